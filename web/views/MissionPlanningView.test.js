import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { mount } from '../components/mountForTest.js'
import { useDialogState } from '../components/useDialog.js'
import { loadLocaleMessages } from '../locales/index.js'
import { destinationPoint } from '../services/missionModel.js'
import { useMissionStore } from '../stores/mission.js'

const stand = vi.hoisted(() => ({ connection: null, telemetry: null, requestHomePosition: null }))
vi.mock('../stores/connection.js', () => ({ useConnectionStore: () => stand.connection }))
vi.mock('../stores/telemetry.js', () => ({ useTelemetryStore: () => stand.telemetry }))
vi.mock('../services/mavlinkService.js', () => ({ mavlinkService: { requestHomePosition: (...args) => stand.requestHomePosition(...args) } }))
// The guard's own states are its own tests' matter: here the page is shown.
vi.mock('../components/ConnectionGuard.vue', () => ({ default: { setup: (_, { slots }) => () => slots.default?.() } }))
vi.mock('../services/maps/cachedTileLayer.js', async () => {
  const L = (await import('leaflet')).default
  return { createCachedTileLayer: (url, options) => L.layerGroup([], options) }
})

const { default: MissionPlanningView } = await import('./MissionPlanningView.vue')

const HOME = { lat: 47.3977, lng: 8.5456 }
let pinia
let mission
let view

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.stubGlobal('fetch', vi.fn(async () => ({ ok: false, status: 503, json: async () => ({}) })))
  pinia = createPinia()
  setActivePinia(pinia)
  stand.connection = reactive({ connected: false, openSettings: () => {} })
  stand.telemetry = reactive({ vehicleType: 'copter', armed: false, position: { lat: 0, lng: 0 }, gpsAltMsl: 0, firmwareInfo: null })
  stand.requestHomePosition = vi.fn(async () => {})
  mission = useMissionStore()
})
afterEach(() => {
  view?.unmount()
  view = null
  document.body.innerHTML = ''
  localStorage.clear()
  vi.unstubAllGlobals()
})

async function open() {
  view = mount(MissionPlanningView, { plugins: [pinia] })
  await nextTick()
  return view
}

const $ = (selector) => document.querySelector(selector)
const byTest = (name) => $(`[data-test="${name}"]`)
const click = async (element) => {
  element.click()
  await nextTick()
}
const mapClick = async () => {
  $('.leaflet-container').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 200, clientY: 150 }))
  await nextTick()
}
const press = async (key, init = {}) => {
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }))
  await nextTick()
}
const waypoints = (count) => mission.addWaypoints(Array.from({ length: count }, (_, i) => ({ ...destinationPoint(HOME.lat, HOME.lng, 0, 100 * (i + 1)), alt: 40 })))

describe('the planning page', () => {
  it.each([
    ['mission', (s) => s.items.length, 'Waypoint List'],
    ['rally', (s) => s.rallyPoints.length, 'Rally Points'],
    ['fence', (s) => s.fencePoints.length, 'Geofence'],
  ])('on the %s tab a map click adds to its list', async (tab, count, title) => {
    await open()
    await click($(`[data-tab="${tab}"]`))
    await mapClick()
    expect(count(mission)).toBe(1)
    expect(byTest('side-panel').textContent).toContain(title)
    expect(byTest('side-count').textContent).toBe('1')
  })

  it('opening a tool closes the other and drops its drawing; pressing it again closes it', async () => {
    await open()
    await click($('[data-tool="survey"]'))
    await mapClick()
    await mapClick()
    expect($('[data-panel="survey"]')).not.toBeNull()
    expect(byTest('drawing-count').textContent).toContain('2')
    expect(mission.items).toHaveLength(0)

    await click($('[data-tool="corridor"]'))
    expect($('[data-panel="survey"]')).toBeNull()
    expect($('[data-panel="corridor"]')).not.toBeNull()
    expect(byTest('drawing-count').textContent).toContain('0')

    await click($('[data-tool="corridor"]'))
    expect($('[data-open-tool]')).toBeNull()
    await mapClick()
    expect(mission.items).toHaveLength(1)
  })

  it('in set-home mode a map click places home, without an altitude, and adds no waypoint', async () => {
    await open()
    await click(byTest('set-home'))
    expect(byTest('drawing-overlay').textContent).toContain('Click map to set Home position')
    await mapClick()
    expect(mission.hasHome).toBe(true)
    expect(mission.homePosition.alt).toBe(null)
    expect(mission.items).toHaveLength(0)
    expect(byTest('drawing-overlay')).toBeNull()
  })

  it('Delete with the upload confirmation open removes nothing; closed, it removes the selection', async () => {
    stand.connection.connected = true
    mission.setHome(HOME.lat, HOME.lng, 400)
    waypoints(3)
    mission.selectRange([1])
    await open()
    await click(byTest('upload-fc'))
    expect(byTest('upload-confirm')).not.toBeNull()
    await press('Delete')
    await press('Backspace')
    await press('z', { ctrlKey: true })
    expect(mission.items).toHaveLength(3)

    await click([...document.querySelectorAll('.bm-footer button')].find((b) => b.textContent.includes('Cancel')))
    // The dialog is gone once its closing transition ends.
    await vi.waitFor(() => expect(byTest('upload-confirm')).toBeNull())
    await press('Delete')
    expect(mission.items).toHaveLength(2)
    await press('Z', { ctrlKey: true })
    expect(mission.items).toHaveLength(3)
    await press('Z', { ctrlKey: true, shiftKey: true })
    expect(mission.items).toHaveLength(2)
  })

  it('Clear Local empties the mission at once, and Ctrl+Z in a number field brings it back', async () => {
    waypoints(3)
    await open()
    await click(byTest('clear-local'))
    expect(mission.items).toHaveLength(0)
    await click($('[data-tool="survey"]'))
    const field = $('[data-panel="survey"] input[type="number"]')
    field.focus()
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }))
    await nextTick()
    expect(mission.items).toHaveLength(3)
    // Delete in the field is the field's own
    mission.selectRange([0])
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }))
    expect(mission.items).toHaveLength(3)
  })

  it('the upload confirmation refuses a mission without home', async () => {
    stand.connection.connected = true
    waypoints(2)
    await open()
    await click(byTest('upload-fc'))
    expect(byTest('upload-confirm-go').disabled).toBe(true)
    expect(byTest('upload-findings').textContent).toContain('Home not set')
  })

  it.each([[false, 3], [true, 2]])('a right-click on a rally point asks first; answered %s, %i are left', async (answer, left) => {
    for (const metres of [100, 200, 300]) {
      const p = destinationPoint(HOME.lat, HOME.lng, 90, metres)
      mission.addRallyPoint(p.lat, p.lng, 30)
    }
    await open()
    await click($('[data-tab="rally"]'))
    const rally = document.querySelectorAll('.mm-rally')[1]
    rally.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }))
    await nextTick()
    const { state, close } = useDialogState()
    expect(state.visible).toBe(true)
    expect(state.message).toContain('Remove rally point 2?')
    expect(mission.rallyPoints).toHaveLength(3)
    close(answer)
    await vi.waitFor(() => expect(mission.rallyPoints).toHaveLength(left))
    expect(byTest('context-menu')).toBeNull()
  })

  it('asks the vehicle for its home when shown while connected and when the link comes up', async () => {
    await open()
    expect(stand.requestHomePosition).not.toHaveBeenCalled()
    stand.connection.connected = true
    await nextTick()
    await vi.waitFor(() => expect(stand.requestHomePosition).toHaveBeenCalledOnce())
  })
})
