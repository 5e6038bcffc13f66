import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { destinationPoint } from '../../services/missionModel.js'
import { useMissionStore } from '../../stores/mission.js'

const stand = vi.hoisted(() => ({ connection: null, telemetry: null, service: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => stand.connection }))
vi.mock('../../stores/telemetry.js', () => ({ useTelemetryStore: () => stand.telemetry }))
vi.mock('../../services/mavlinkService.js', () => ({ mavlinkService: new Proxy({}, { get: (_, name) => stand.service[name] }) }))
vi.mock('../../services/maps/cachedTileLayer.js', async () => {
  const L = (await import('leaflet')).default
  return { createCachedTileLayer: (url, options) => L.layerGroup([], options) }
})

const { default: TelemetryMap } = await import('./TelemetryMap.vue')
const { flightTrail } = await import('./map/flightTrail.js')

const BASE = { lat: 47.3977, lng: 8.5456 }
const north = (metres) => destinationPoint(BASE.lat, BASE.lng, 0, metres)
// The canvas renderer draws into a context that happy-dom lacks; its drawing calls do nothing here.
const canvasContext = new Proxy({}, { get: (target, name) => (name in target ? target[name] : () => {}) })

let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(canvasContext)
  stand.connection = reactive({ connected: true })
  stand.telemetry = reactive({
    position: { lat: null, lng: null }, attitude: { yaw: 0 }, armed: false, gpsCog: 0, groundSpeed: 0, vehicleType: 'copter', autopilotType: 12,
    flightMode: 'hold', altitude: 0, gpsSatCount: 12, gpsHdop: 0.8, wpDist: 0, gpsFix: '3D Fix',
  })
  stand.service = { sendGuidedGoto: vi.fn(async () => 0) }
  flightTrail.clear()
})
afterEach(() => {
  view?.unmount()
  view = null
  document.body.innerHTML = ''
  localStorage.clear()
  vi.restoreAllMocks()
})

async function open() {
  view = mount(TelemetryMap)
  await nextTick()
  return view
}
const $ = (selector) => document.querySelector(selector)
const byTest = (name) => $(`[data-test="${name}"]`)
async function fly(to) {
  stand.telemetry.position = { lat: to.lat, lng: to.lng }
  await nextTick()
}
const trailText = () => byTest("map-info").lastElementChild.textContent.split(" ")[0]
// Answers the dialog open now, once it is.
async function answer(value) {
  const { state, close } = useDialogState()
  await vi.waitFor(() => expect(state.visible).toBe(true))
  const type = state.type
  close(value)
  await nextTick()
  return type
}

describe('the flight-data map', () => {
  it('keeps its trail when it is shown again, and Clear Trail empties it', async () => {
    await open()
    for (const metres of [0, 10, 20]) await fly(north(metres))
    expect(trailText()).toBe('3')
    view.unmount()
    await open()
    expect(trailText()).toBe('3')
    byTest('map-clear-trail').click()
    await nextTick()
    expect(trailText()).toBe('0')
    await fly(north(30))
    expect(trailText()).toBe('1')
  })

  it('shows the vehicle where it jumped to while the trail holds the jump', async () => {
    await open()
    for (const metres of [0, 10]) await fly(north(metres))
    const far = north(12000)
    await fly(far)
    expect(trailText()).toBe('2')
    expect(byTest('map-info').textContent).toContain(`${far.lat.toFixed(6)}, ${far.lng.toFixed(6)}`)
    expect($('.tm-vehicle-icon')).not.toBe(null)
  })

  it('places and takes away home as the page says', async () => {
    await open()
    view.exposed.updateHome(BASE.lat, BASE.lng)
    expect($('.mm-home')).not.toBe(null)
    view.exposed.updateHome(0, 0)
    expect($('.mm-home')).toBe(null)
  })

  it('flies to a clicked point from the menu and marks the accepted target', async () => {
    useMissionStore().onHomePosition(BASE.lat, BASE.lng, 400)
    await open()
    await fly(BASE)
    $('.leaflet-container').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 120, clientY: 90 }))
    await nextTick()
    const item = $('[data-action="fly-here"]')
    expect(item.disabled).toBe(false)
    item.click()
    expect(await answer('35')).toBe('prompt')
    expect(await answer(true)).toBe('confirm')
    await vi.waitFor(() => expect(stand.service.sendGuidedGoto).toHaveBeenCalledTimes(1))
    expect(stand.service.sendGuidedGoto.mock.calls[0][2]).toBe(35)
    await vi.waitFor(() => expect($('.tm-target')).not.toBe(null))
  })

  it('offers no sending item while the link is down', async () => {
    stand.connection.connected = false
    await open()
    $('.leaflet-container').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 120, clientY: 90 }))
    await nextTick()
    const enabled = [...document.querySelectorAll('[role="menuitem"]:not(:disabled)')].map((item) => item.dataset.action)
    expect(enabled).toEqual(['add-wp', 'add-poi', 'copy'])
  })

  it('asks before removing a point of interest, and keeps the rest', async () => {
    localStorage.setItem('telemetry-map-pois', JSON.stringify([{ ...BASE, name: 'Tower' }, { ...north(100), name: 'Mast' }]))
    await open()
    const tower = [...document.querySelectorAll('.tm-poi')].find((label) => label.textContent === 'Tower')
    tower.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    expect(await answer(true)).toBe('confirm')
    expect(JSON.parse(localStorage.getItem('telemetry-map-pois')).map((poi) => poi.name)).toEqual(['Mast'])
    expect([...document.querySelectorAll('.tm-poi')].map((label) => label.textContent)).toEqual(['Mast'])
  })
})
