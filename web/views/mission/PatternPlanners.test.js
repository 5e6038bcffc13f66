import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { CAMERA_STORAGE_KEY, METRES_PER_DEGREE } from '../../services/mission/planners.js'
import CirclePlanner from './CirclePlanner.vue'
import CorridorPlanner from './CorridorPlanner.vue'
import SurveyPlanner from './SurveyPlanner.vue'

// A rectangle east × north metres with its south-west corner at (lat, lng).
function rectangle(east, north, lat = 47, lng = 8) {
  const k = METRES_PER_DEGREE * Math.cos((lat * Math.PI) / 180)
  const at = (x, y) => ({ lat: lat + y / METRES_PER_DEGREE, lng: lng + x / k })
  return [at(0, 0), at(east, 0), at(east, north), at(0, north)]
}
const line = (count, step = 0.001) => Array.from({ length: count }, (_, i) => ({ lat: 47, lng: 8 + i * step }))

let view
let events
let logged
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  localStorage.clear()
  logged = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  view?.unmount()
  view = null
  logged.mockRestore()
})

async function settle() {
  await nextTick()
  await nextTick()
}

async function open(component, props) {
  events = { preview: [], apply: [], cancel: 0, useExisting: 0 }
  view = mount(component, {
    props: {
      ...props,
      onPreview: (value) => events.preview.push(value),
      onApply: (value) => events.apply.push(value),
      onCancel: () => events.cancel++,
      onUseExistingWps: () => events.useExisting++,
    },
  })
  await settle()
}

const field = (name) => document.querySelector(`[data-field="${name}"] input, [data-field="${name}"] select`)
const shown = (name) => Number(field(name).value)
const lastPreview = () => events.preview.at(-1)
const button = (test) => document.querySelector(`[data-test="${test}"]`)
const message = () => document.querySelector('[data-test="planner-message"]')?.textContent.trim() ?? ''

async function type(name, value) {
  const input = field(name)
  input.value = String(value)
  input.dispatchEvent(new Event('change'))
  await settle()
}

async function click(test) {
  button(test).click()
  await settle()
}

describe('survey camera rules', () => {
  // Each rule's change would set off the other, which rounds it back to a neighbouring value.
  it.each([
    // [what, altitude, changed input, its value, expected spacing, expected sidelap]
    ['a sidelap whose spacing is clamped to 1 m keeps the typed sidelap', 5, 'sidelap', 95, 1, 95],
    ['a typed spacing at 500 m keeps the spacing', 500, 'spacing', 28.3, 28.3, 96],
    ['a sidelap sets the spacing from the 70 m footprint', 50, 'sidelap', 70, 21, 70],
  ])('%s', async (_, altitude, name, value, spacing, sidelap) => {
    await open(SurveyPlanner, { polygon: rectangle(200, 100) })
    await type('altitude', altitude)
    await type(name, value)
    expect([shown('spacing'), shown('sidelap')]).toEqual([spacing, sidelap])
    // Settled: nothing moves on a later cycle.
    await settle()
    expect([shown('spacing'), shown('sidelap')]).toEqual([spacing, sidelap])
    expect(lastPreview().stats.lineCount).toBe(Math.ceil((100 - spacing / 2) / spacing))
  })

  it('an altitude change moves the spacing, and the sidelap stays as set', async () => {
    await open(SurveyPlanner, { polygon: rectangle(200, 100) })
    await type('altitude', 100)
    expect([shown('spacing'), shown('sidelap')]).toEqual([56, 60])
  })

  it('saves the camera on every change and reads it back in a new panel', async () => {
    await open(SurveyPlanner, { polygon: [] })
    await type('focalLength', 8)
    await type('imageWidth', 6000)
    expect(JSON.parse(localStorage.getItem(CAMERA_STORAGE_KEY))).toMatchObject({ focalLength: 8, imageWidth: 6000, sensorWidth: 6.3 })
    view.unmount()
    await open(SurveyPlanner, { polygon: [] })
    expect([shown('focalLength'), shown('imageWidth')]).toEqual([8, 6000])
  })

  it('shows the trigger distance and ground sample distance of the default camera at 50 m', async () => {
    await open(SurveyPlanner, { polygon: [] })
    expect(button('survey-trigger').textContent).toContain('15.7 m')
    expect(button('survey-gsd').textContent).toBe('GSD 1.75 cm/px')
  })

  it('keeps a typed value inside the input range and shows what was kept', async () => {
    await open(SurveyPlanner, { polygon: rectangle(200, 100) })
    await type('spacing', 0.2)
    expect(shown('spacing')).toBe(1)
    await type('altitude', 'x')
    expect(shown('altitude')).toBe(50)
  })
})

describe('survey panel', () => {
  it('previews on every change of the polygon, also when a vertex moves in place', async () => {
    await open(SurveyPlanner, { polygon: rectangle(200, 100).slice(0, 2) })
    expect(lastPreview()).toBeNull()
    expect(button('planner-hint').textContent).toBe('Click on map to draw survey polygon, right-click to finish')
    view.props.polygon = rectangle(200, 100)
    await settle()
    expect(lastPreview().waypoints).toHaveLength(8)
    expect(button('planner-hint')).toBeNull()
    view.props.polygon[2].lat += 100 / METRES_PER_DEGREE
    view.props.polygon[3].lat += 100 / METRES_PER_DEGREE
    await settle()
    expect(lastPreview().stats.lineCount).toBe(8)
  })

  it('shows the statistics, with the loop mark when closed', async () => {
    await open(SurveyPlanner, { polygon: rectangle(200, 100) })
    document.querySelector('[data-field="closeLoop"] input').click()
    await settle()
    const stats = Object.fromEntries([...document.querySelectorAll('[data-stat]')].map((row) => [row.dataset.stat, row.querySelector('dd').textContent]))
    // 4 passes of 220 m, 3 turns of 25 m and 75 m back to the start.
    expect(stats).toEqual({ lines: '4', waypoints: '9 ⟲', totalDistance: '1.03 km', area: '2.00 ha' })
  })

  it('offers the mission\'s waypoints while fewer than 3 vertices are drawn', async () => {
    await open(SurveyPlanner, { polygon: [] })
    expect(button('planner-apply').disabled).toBe(true)
    await click('survey-use-existing')
    expect(events.useExisting).toBe(1)
    view.props.polygon = rectangle(200, 100)
    await settle()
    expect(button('survey-use-existing')).toBeNull()
  })

  it('auto angle turns the lines along a long north-south strip', async () => {
    await open(SurveyPlanner, { polygon: rectangle(60, 1000) })
    await click('survey-auto-angle')
    expect(shown('angle')).toBe(90)
    expect(lastPreview().stats.lineCount).toBe(2)
  })
})

describe('pattern planners', () => {
  const planners = [
    // [name, component, drawing prop, a drawing that works, one that yields no waypoints or null]
    ['survey', SurveyPlanner, 'polygon', rectangle(200, 100), rectangle(200, 10)],
    ['corridor', CorridorPlanner, 'path', line(3), null],
    ['circle', CirclePlanner, 'center', { lat: 47, lng: 8 }, null],
  ]

  it.each(planners)('%s: Apply hands on the previewed result, only with waypoints', async (_, component, prop, good, empty) => {
    await open(component, { [prop]: good })
    await click('planner-apply')
    expect(events.apply).toEqual([lastPreview()])
    expect(events.apply[0].waypoints.length).toBeGreaterThan(0)
    if (empty) {
      await type('spacing', 25)
      view.props[prop] = empty
      await settle()
      expect(lastPreview().waypoints).toEqual([])
      await click('planner-apply')
      expect(events.apply).toHaveLength(1)
    }
    await click('planner-cancel')
    expect(events.cancel).toBe(1)
  })

  const capText = 'A line spacing of 1 m gives more than 20000 waypoints; widen the spacing'
  it.each([
    // [what, component, props, inputs typed (or new props) that make it fail, log tag, message]
    ['survey past the waypoint cap', SurveyPlanner, { polygon: rectangle(20000, 20000) }, [['spacing', 1]], 'Survey', capText],
    ['corridor past the waypoint cap', CorridorPlanner, { path: line(11) }, [['spacing', 1], ['width', 2000]], 'Corridor', capText],
    ['circle without a latitude', CirclePlanner, { center: { lat: 47, lng: 8 } }, { center: { lat: null, lng: 8 } }, 'Circle',
      'Circle center must have lat and lng'],
  ])('%s: the preview becomes null, the failure is logged and its message shown', async (_, component, props, change, tag, text) => {
    await open(component, props)
    expect(lastPreview().waypoints.length).toBeGreaterThan(0)
    if (Array.isArray(change)) for (const [name, value] of change) await type(name, value)
    else Object.assign(view.props, change)
    await settle()
    expect(lastPreview()).toBeNull()
    expect(logged).toHaveBeenCalledWith(`[${tag}] Generation failed:`, expect.any(Error))
    expect(message()).toBe(text)
    expect(document.querySelector('[data-test="planner-stats"]')).toBeNull()
    // Apply after a failure regenerates, fails again and hands nothing on.
    await click('planner-apply')
    expect(events.apply).toEqual([])
  })

  it('circle: the chosen command and direction reach the waypoints', async () => {
    await open(CirclePlanner, { center: { lat: 47, lng: 8 } })
    await type('points', 4)
    const select = field('command')
    select.value = '1'
    select.dispatchEvent(new Event('change'))
    field('direction').value = '1'
    field('direction').dispatchEvent(new Event('change'))
    await settle()
    const points = lastPreview().waypoints
    expect(points.map((p) => p.command)).toEqual([82, 82, 82, 82])
    // Counterclockwise from north: the second point lies west.
    expect(points[1].lng).toBeLessThan(8)
  })
})
