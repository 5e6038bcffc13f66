import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '../components/mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'

// The service records every registration, each with its own end.
const fakes = vi.hoisted(() => ({ registrations: [], homeRequests: 0 }))
vi.mock('../services/mavlinkService.js', () => ({
  mavlinkService: {
    setMissionStore: vi.fn((store) => {
      const registration = { store, end: vi.fn() }
      fakes.registrations.push(registration)
      return registration.end
    }),
    requestHomePosition: vi.fn(() => { fakes.homeRequests += 1 }),
  },
}))
vi.mock('../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useConnectionStore: defineStore('connection', () => ({ connected: ref(false) })) }
})
vi.mock('../stores/parameters.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useParametersStore: defineStore('parameters', () => ({ isComplete: ref(false) })) }
})
// The cards have their own tests; here they only take their place.
const standIn = (name) => ({ __esModule: true, default: defineComponent({ name: `StandIn-${name}`, setup: (_, { expose }) => { expose({ updateHome() {} }); return () => h('div', { 'data-card': name }) } }) })
vi.mock('./flight/TelemetryMapWrapper.vue', () => standIn('map'))
vi.mock('./flight/FlightActionsPanel.vue', () => standIn('actions'))
vi.mock('./flight/RCInputPanel.vue', () => standIn('rc'))
vi.mock('./flight/KeyboardGamepadPanel.vue', () => standIn('keys'))
vi.mock('./flight/page/HudOverlay.vue', () => standIn('hud'))
vi.mock('./flight/page/MissionChangesBar.vue', () => standIn('bar'))
vi.mock('./flight/page/TelemetryDataGrid.vue', () => standIn('grid'))
vi.mock('./flight/page/GimbalControl.vue', () => standIn('gimbal'))

const { mavlinkService } = await import('../services/mavlinkService.js')
const { useConnectionStore } = await import('../stores/connection.js')
const { useParametersStore } = await import('../stores/parameters.js')
const { useMissionStore } = await import('../stores/mission.js')
const { default: FlightTelemetryView } = await import('./FlightTelemetryView.vue')

// The mission store with its transfers recorded instead of run.
function missionWithTransfers() {
  const mission = useMissionStore()
  const downloads = []
  for (const [name, kind] of [['downloadMission', 'mission'], ['downloadFence', 'fence'], ['downloadRally', 'rally']]) {
    mission[name] = vi.fn(async () => { downloads.push(kind) })
  }
  return { mission, downloads }
}
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await nextTick()
}

describe('flight data page', () => {
  let wrapper
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    setActivePinia(createPinia())
    fakes.registrations.length = 0
    fakes.homeRequests = 0
    mavlinkService.setMissionStore.mockClear()
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  it('lays out the three columns, each folding away under its toggle', async () => {
    wrapper = mount(FlightTelemetryView)
    const cards = [...wrapper.host.querySelectorAll('[data-card]')].map((e) => e.dataset.card)
    expect(cards).toEqual(['actions', 'rc', 'keys', 'map', 'hud', 'bar', 'grid', 'gimbal'])
    const toggle = wrapper.host.querySelector('[data-test="flight-left-toggle"]')
    expect(toggle.title).toBe('Collapse')
    toggle.click()
    await nextTick()
    expect(toggle.title).toBe('Expand')
    expect(wrapper.host.querySelector('[data-test="flight-left"]').classList.contains('collapsed')).toBe(true)
    expect(wrapper.host.querySelector('[data-test="flight-right"]').classList.contains('collapsed')).toBe(false)
  })

  it('syncs once the parameters complete after the link came up, and not again on a reconnect', async () => {
    const { downloads } = missionWithTransfers()
    const connection = useConnectionStore()
    const parameters = useParametersStore()
    connection.connected = true
    wrapper = mount(FlightTelemetryView)
    await settle()
    expect(fakes.homeRequests).toBe(0)
    parameters.isComplete = true
    await settle()
    expect(fakes.homeRequests).toBe(1)
    expect(downloads).toEqual(['mission', 'fence', 'rally'])
    connection.connected = false
    await settle()
    connection.connected = true
    await settle()
    expect(fakes.homeRequests).toBe(1)
    expect(downloads).toEqual(['mission', 'fence', 'rally'])
  })

  it('waits for the link when the parameters are complete first', async () => {
    const { downloads } = missionWithTransfers()
    useParametersStore().isComplete = true
    wrapper = mount(FlightTelemetryView)
    await settle()
    expect(downloads).toEqual([])
    useConnectionStore().connected = true
    await settle()
    expect(downloads).toEqual(['mission', 'fence', 'rally'])
  })

  it('flight, planning, flight: keeps the edited mission and every registration but its own', async () => {
    const { mission, downloads } = missionWithTransfers()
    Object.assign(useConnectionStore(), { connected: true })
    Object.assign(useParametersStore(), { isComplete: true })
    mission.addFencePoint(47.1, 8.5)
    mission.addRallyPoint(47.2, 8.6, 30)

    wrapper = mount(FlightTelemetryView)
    await settle()
    const first = fakes.registrations[0]
    expect(first.store).toBe(mission)
    wrapper.unmount()
    wrapper = null
    expect(first.end).toHaveBeenCalledTimes(1)

    // On the planning page: another registration, and the mission edited there.
    const planning = mavlinkService.setMissionStore(mission)
    mission.addWaypoint(47.3, 8.7, 40)
    expect(mission.isDirty).toBe(true)
    downloads.length = 0

    wrapper = mount(FlightTelemetryView)
    await settle()
    expect(downloads).toEqual(['fence', 'rally'])
    wrapper.unmount()
    wrapper = null
    expect(fakes.registrations[2].end).toHaveBeenCalledTimes(1)
    expect(planning).not.toHaveBeenCalled()
    expect(mavlinkService.setMissionStore).not.toHaveBeenCalledWith(null)
    expect(mission.items.map((i) => [i.lat, i.lng])).toEqual([[47.3, 8.7]])
    expect(mission.fencePoints).toHaveLength(1)
    expect(mission.rallyPoints).toHaveLength(1)
  })
})
