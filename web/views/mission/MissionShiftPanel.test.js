import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { METRES_PER_DEGREE } from '../../services/mission/planners.js'
import { useMissionStore } from '../../stores/mission.js'
import MissionShiftPanel from './MissionShiftPanel.vue'

let pinia
let store
let view
let events
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  store = useMissionStore()
})
afterEach(() => {
  view?.unmount()
  view = null
  vi.useRealTimers()
})

async function settle() {
  await nextTick()
  await nextTick()
}

async function open() {
  events = { preview: [], close: 0 }
  view = mount(MissionShiftPanel, {
    plugins: [pinia],
    props: { onPreview: (value) => events.preview.push(value), onClose: () => events.close++ },
  })
  await settle()
}

const control = (name) => document.querySelector(`[data-field="${name}"] input, [data-field="${name}"] select`)
const button = (test) => document.querySelector(`[data-test="${test}"]`)
const shownText = (test) => document.querySelector(`[data-test="${test}"]`)?.textContent.trim() ?? ''
const applyButton = () => button('shift-apply')

async function set(name, value) {
  const input = control(name)
  if (input.type === 'checkbox') input.click()
  else {
    input.value = String(value)
    input.dispatchEvent(new Event('change'))
  }
  await settle()
}

// Choice lists hold the option's position; pick by its visible text.
async function choose(name, text) {
  const select = control(name)
  select.value = String([...select.options].findIndex((o) => o.textContent === text))
  select.dispatchEvent(new Event('change'))
  await settle()
}

const mission = (...points) => store.addWaypoints(points.map(([lat, lng]) => ({ lat, lng, alt: 30 })))

describe('mission shift panel', () => {
  it.each([
    // [what, set-up, steps, Apply enabled, hint or message shown]
    ['no waypoints', () => {}, [['distance', 100]], false, ['planner-hint', 'No waypoints to shift']],
    ['no distance yet', () => mission([47, 8]), [], false, null],
    ['a distance', () => mission([47, 8]), [['distance', 100]], true, null],
    ['Home chosen but not set', () => mission([47, 8]), [['distance', 100], ['reference', 'Home']], false,
      ['planner-message', 'The chosen reference point is not set']],
    ['an east shift near a pole', () => mission([89.95, 8]), [['distance', 100], ['bearing', 90]], false,
      ['planner-message', 'The reference point lies within 0.1° of a pole, where an east–west shift cannot be worked out']],
    ['a north shift near a pole', () => mission([89.95, 8]), [['offsetMode', 'Cartesian'], ['north', 50]], true, null],
    ['Cartesian with east only', () => mission([47, 8]), [['offsetMode', 'Cartesian'], ['east', -20]], true, null],
  ])('Apply with %s', async (_, setUp, steps, enabled, shown) => {
    setUp()
    await open()
    for (const [name, value] of steps) {
      if (typeof value === 'string') await choose(name, value)
      else await set(name, value)
    }
    expect(applyButton().disabled).toBe(!enabled)
    if (shown) expect(shownText(shown[0])).toBe(shown[1])
    else expect(shownText('planner-message')).toBe('')
    // The preview goes to the map exactly while Apply could act.
    expect(events.preview.at(-1) !== null).toBe(enabled)
  })

  it('moves the mission and home at the equator as one undo step, then reads "Applied ✓" for 1,800 ms', async () => {
    vi.useFakeTimers()
    mission([0, 10], [0.001, 10.001])
    store.setHome(0, 9.999)
    const before = store.items
    await open()
    await set('distance', 100)
    await set('bearing', 90)
    expect(events.preview.at(-1).home.lng).toBeCloseTo(9.999 + 100 / METRES_PER_DEGREE, 12)
    applyButton().click()
    await settle()
    // cos 0 = 1: 100 m east at the equator is 100 / 111,320 degrees.
    expect(store.items.map((item) => item.lng - 10)).toEqual([
      expect.closeTo(100 / METRES_PER_DEGREE, 12), expect.closeTo(0.001 + 100 / METRES_PER_DEGREE, 12),
    ])
    expect(store.homePosition.lng).toBeCloseTo(9.999 + 100 / METRES_PER_DEGREE, 12)
    expect([Number(control('distance').value), Number(control('bearing').value)]).toEqual([0, 0])
    expect(events.preview.at(-1)).toBeNull()
    expect(applyButton().textContent.trim()).toBe('Applied ✓')
    vi.advanceTimersByTime(1799)
    await settle()
    expect(applyButton().textContent.trim()).toBe('Applied ✓')
    vi.advanceTimersByTime(1)
    await settle()
    expect(applyButton().textContent.trim()).toBe('Apply')
    store.undo()
    expect(store.items).toBe(before)
    expect(store.homePosition).toMatchObject({ lat: 0, lng: 9.999 })
  })

  it('leaves home where it is with Include Home unticked, and previews without it', async () => {
    mission([47, 8])
    store.setHome(47, 7.99)
    await open()
    await set('includeHome')
    await set('distance', 100)
    expect(events.preview.at(-1)).toMatchObject({ home: null, points: [{ lat: expect.closeTo(47 + 100 / METRES_PER_DEGREE, 12) }] })
    applyButton().click()
    await settle()
    expect(store.homePosition).toMatchObject({ lat: 47, lng: 7.99 })
    expect(store.items[0].lat).toBeCloseTo(47 + 100 / METRES_PER_DEGREE, 12)
  })

  it.each([
    // [where, choices, seqs after the copy, where the copies sit]
    ['at the end', [], [1, 2, 3, 4, 5, 6], [47, 47.1, 47.2, 47 + 0.5 / 1.1132, 47.1 + 0.5 / 1.1132, 47.2 + 0.5 / 1.1132]],
    ['after WP 1', [['placement', 'After WP #']], [1, 2, 3, 4, 5, 6], [47, 47 + 0.5 / 1.1132, 47.1 + 0.5 / 1.1132, 47.2 + 0.5 / 1.1132, 47.1, 47.2]],
    ['after WP 2', [['placement', 'After WP #'], ['afterSeq', '2']], [1, 2, 3, 4, 5, 6], [47, 47.1, 47 + 0.5 / 1.1132, 47.1 + 0.5 / 1.1132, 47.2 + 0.5 / 1.1132, 47.2]],
  ])('copies the mission %s, as one undo step', async (_, choices, seqs, lats) => {
    mission([47, 8], [47.1, 8], [47.2, 8])
    const before = store.items
    await open()
    await choose('action', 'Copy')
    for (const [name, text] of choices) await choose(name, text)
    await set('distance', 50000)
    applyButton().click()
    await settle()
    expect(store.items.map((item) => item.seq)).toEqual(seqs)
    store.items.forEach((item, i) => expect(item.lat).toBeCloseTo(lats[i], 9))
    store.undo()
    expect(store.items).toBe(before)
  })

  it('Reset returns the offsets to 0 without applying; Cancel clears the preview and closes', async () => {
    mission([47, 8])
    const before = store.items
    await open()
    await set('distance', 100)
    expect(events.preview.at(-1)).not.toBeNull()
    button('shift-reset').click()
    await settle()
    expect(Number(control('distance').value)).toBe(0)
    expect(events.preview.at(-1)).toBeNull()
    await set('distance', 100)
    button('shift-cancel').click()
    await settle()
    expect([events.preview.at(-1), events.close]).toEqual([null, 1])
    expect(store.items).toBe(before)
  })

  it('gives no preview with Live Preview off, and Apply still acts', async () => {
    mission([47, 8])
    await open()
    await set('livePreview')
    await set('distance', 100)
    expect(events.preview.at(-1)).toBeNull()
    expect(applyButton().disabled).toBe(false)
  })
})
