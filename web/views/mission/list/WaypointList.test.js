import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'
import WaypointList from './WaypointList.vue'

const connection = vi.hoisted(() => ({ connected: false }))
vi.mock('../../../stores/connection.js', () => ({ useConnectionStore: () => connection }))

// Counts the rows' mountings and redraws, to show what a change makes the list draw again.
const draws = { mounted: 0, updated: 0 }
const countRows = {
  install(app) {
    app.mixin({
      mounted() { if (this.$options.__name === 'WaypointRow') draws.mounted++ },
      updated() { if (this.$options.__name === 'WaypointRow') draws.updated++ },
    })
  },
}

let pinia
let mission
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  mission = useMissionStore()
  mission.setHome(22.3784897, 113.548528, 12)
  draws.mounted = 0
  draws.updated = 0
  connection.connected = false
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

const grid = (count) => Array.from({ length: count }, (_, i) => ({ lat: 22.38 + Math.floor(i / 50) * 0.0005, lng: 113.55 + (i % 50) * 0.0005, alt: 40 + (i % 7) }))
const rows = () => [...document.querySelectorAll('[data-test="waypoint-row"]')]

async function show(props = {}) {
  view = mount(WaypointList, { props, plugins: [pinia, countRows] })
  await nextTick()
}

async function click(element, init = {}, type = 'click') {
  element.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: 40, clientY: 60, ...init }))
  await nextTick()
}

describe('a list of 2,000 rows', () => {
  beforeEach(() => mission.addWaypoints(grid(2000)))

  it('draws every row once and redraws only the rows a change concerns', async () => {
    await show()
    expect(rows()).toHaveLength(2000)
    expect(draws).toEqual({ mounted: 2000, updated: 0 })

    await click(rows()[10])
    expect(draws.updated).toBe(1)
    // Row 20 joins the selection and takes the row buttons from row 10.
    await click(rows()[20], { ctrlKey: true })
    expect(draws.updated).toBe(3)
    expect(document.querySelector('[data-test="selection-bar"]').textContent).toContain('2 selected')

    // The last row's altitude: its own chip changes, nothing before it does.
    mission.updateWaypoint(1999, { alt: 99 })
    await nextTick()
    expect(draws.updated).toBe(4)
    expect(rows()[1999].textContent).toContain('99m')
  }, 60000) // 2,000 rows take happy-dom some seconds on a loaded machine; the test counts, it does not time
})

describe('row actions', () => {
  beforeEach(() => mission.addWaypoints(grid(3)))

  it('opens the menu for the row under the pointer, selecting it first', async () => {
    const onMenu = vi.fn()
    connection.connected = true
    await show({ onMenu })
    await click(rows()[1], {}, 'contextmenu')
    expect(mission.selectedIndex).toBe(1)
    const [{ x, y, index, items }] = onMenu.mock.calls[0]
    expect({ x, y, index }).toEqual({ x: 40, y: 60, index: 1 })
    expect(items.filter((item) => item.action).map((item) => [item.action, !!item.disabled])).toEqual([
      ['edit', false], ['insert-above', false], ['insert-below', false], ['move-up', false], ['move-down', false],
      ['fly-to', false], ['delete', false],
    ])
  })

  it('keeps a multiple selection when the right-click is on one of its rows', async () => {
    const onMenu = vi.fn()
    mission.selectRange([0, 2])
    await show({ onMenu })
    await click(rows()[0], {}, 'contextmenu')
    expect([...mission.selectedIndices]).toEqual([0, 2])
    expect(onMenu.mock.calls[0][0].items.at(-1)).toMatchObject({ action: 'delete-selected', label: 'Delete selected (2)' })
  })

  it('opens the editor on a double-click and shows the findings of a row', async () => {
    const onEdit = vi.fn()
    const findings = new Map([[2, [{ key: 'mission.warn.noLandOrRTL', params: {} }, { key: 'mission.warn.altJump', params: { from: 2, to: 3, delta: 120 } }]]])
    await show({ onEdit, findings })
    await click(rows()[2], {}, 'dblclick')
    expect(onEdit).toHaveBeenCalledWith(2)
    expect(mission.selectedIndex).toBe(2)
    expect(document.querySelectorAll('[data-test="row-findings"]')).toHaveLength(1)
    expect(rows()[2].querySelector('[data-test="row-findings"]').title.split('\n')).toHaveLength(2)
  })

  // The first click ends a multiple selection, its bar goes and the rows move up under the pointer.
  it('opens the row a double-click began on, though its second click lands on the next row', async () => {
    const onEdit = vi.fn()
    mission.selectRange([0, 1])
    await show({ onEdit })
    expect(document.querySelector('[data-test="selection-bar"]')).not.toBeNull()
    await click(rows()[1], { detail: 1 })
    expect(document.querySelector('[data-test="selection-bar"]')).toBeNull()
    await click(rows()[2], { detail: 2 })
    await click(rows()[2], { detail: 2 }, 'dblclick')
    expect(onEdit.mock.calls).toEqual([[1]])
    expect(mission.selectedIndex).toBe(1)
    // Quick clicks elsewhere are clicks of their own, whatever count they carry.
    await click(rows()[0], { detail: 3, clientY: 140, ctrlKey: true })
    expect([...mission.selectedIndices].sort()).toEqual([0, 1])
  })

  it('shows the row buttons on the row under the pointer and acts on that row', async () => {
    await show()
    const second = mission.items[1]
    await click(rows()[1].querySelector('.wr-name'), {}, 'mouseover')
    expect(rows().map((row) => !!row.querySelector('[data-action]'))).toEqual([false, true, false])
    await click(rows()[1].querySelector('[data-action="move-up"]'))
    expect(mission.items[0]).toMatchObject({ lat: second.lat, lng: second.lng, seq: 1 })
    // A quick second press is a press of its own, not half of a double-click.
    await click(rows()[0].querySelector('[data-action="move-down"]'), { detail: 1 })
    await click(rows()[1].querySelector('[data-action="move-down"]'), { detail: 2 })
    expect(mission.items[2]).toMatchObject({ lat: second.lat, lng: second.lng, seq: 3 })
    await click(rows()[2].querySelector('[data-action="move-up"]'), { detail: 1 })
    await click(rows()[1].querySelector('[data-action="move-up"]'), { detail: 2 })
    await click(rows()[0].querySelector('[data-action="remove"]'))
    expect(mission.items).toHaveLength(2)
  })

  it('offers a takeoff and an RTL only while the mission has none', async () => {
    await show()
    const button = (text) => [...document.querySelectorAll('.wl-actions button')].find((b) => b.textContent.trim() === text)
    expect(button('+ Takeoff').disabled).toBe(false)
    button('+ Takeoff').click()
    button('+ RTL').click()
    await nextTick()
    expect(mission.items.map((item) => item.command)).toEqual([22, 16, 16, 16, 20])
    expect([button('+ Takeoff').disabled, button('+ Takeoff').title]).toEqual([true, 'Mission already has a takeoff command'])
    expect([button('+ RTL').disabled, button('+ RTL').title]).toEqual([true, 'Mission already has an RTL command'])
  })
})

it('says how to start on an empty mission', async () => {
  await show()
  expect(document.querySelector('.wl-empty').textContent).toBe('Click on the map to add waypoints')
  expect([...document.querySelectorAll('.wl-actions button')].at(-1).disabled).toBe(true)
})
