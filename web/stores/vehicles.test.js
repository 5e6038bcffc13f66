import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { watch, nextTick } from 'vue'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from '../services/mavlink/codec.js'
import { TelemetryHandler } from '../services/telemetryHandler.js'
import { StatusTextParser } from '../services/statusTextParser.js'
import { fromDeviceId, getDeviceId, useVehiclesStore } from './vehicles.js'

// A message as the service receives it: encoded by the sender, parsed back.
const received = (name, fields, { sys = 1, comp = 1 } = {}) =>
  createMavlinkCodec({ systemId: sys, componentId: comp, table }).parse(
    createMavlinkCodec({ systemId: sys, componentId: comp, table }).encode(name, fields))[0]
const heartbeat = (fields = {}, from) =>
  received('HEARTBEAT', { type: 2, autopilot: 3, base_mode: 81, custom_mode: 5, system_status: 4, mavlink_version: 3, ...fields }, from)

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('device identity', () => {
  it.each([[1, 1, 257], [1, 154, 410], [255, 190, 65470], [0, 0, 0]])('packs %i/%i as %i and back', (sysid, compid, id) => {
    expect(getDeviceId(sysid, compid)).toBe(id)
    expect(fromDeviceId(id)).toEqual({ sysid, compid })
  })
})

describe('deviceForMessage', () => {
  it.each([
    ['a copter', heartbeat(), 257],
    ['a second component', heartbeat({}, { sys: 1, comp: 154 }), 410],
    ['another vehicle', heartbeat({ type: 1 }, { sys: 7, comp: 1 }), 7 * 256 + 1],
  ])('creates a device on the heartbeat of %s', (_, msg, id) => {
    const vehicles = useVehiclesStore()
    const device = vehicles.deviceForMessage(msg)
    expect(device.id).toBe(id)
    expect([...vehicles.devices.keys()]).toEqual([id])
    expect(device.telemetry.flightMode).toBe('---')
    expect(device.paramState).toMatchObject({ params: [], paramTotal: 0, loading: false, needsReloadOnReconnect: false })
  })

  it.each([
    ['a ground station', heartbeat({ type: 6 })],
    ['an invalid autopilot', heartbeat({ autopilot: 8 })],
    ['system 255', heartbeat({}, { sys: 255, comp: 1 })],
  ])('creates nothing on the heartbeat of %s', (_, msg) => {
    const vehicles = useVehiclesStore()
    expect(vehicles.deviceForMessage(msg)).toBeNull()
    expect(vehicles.devices.size).toBe(0)
    expect(vehicles.activeDeviceId).toBeNull()
  })

  it('attributes other messages to the exact component, else to the vehicle, else to nothing', () => {
    const vehicles = useVehiclesStore()
    const status = (from) => received('SYS_STATUS', { voltage_battery: 12000 }, from)
    expect(vehicles.deviceForMessage(status())).toBeNull()
    vehicles.deviceForMessage(heartbeat())
    const gimbal = vehicles.deviceForMessage(heartbeat({ type: 26 }, { sys: 1, comp: 154 }))
    expect(vehicles.deviceForMessage(status({ sys: 1, comp: 154 }))).toStrictEqual(gimbal)
    expect(vehicles.deviceForMessage(status({ sys: 1, comp: 200 })).id).toBe(257)
    expect(vehicles.deviceForMessage(status({ sys: 2, comp: 1 }))).toBeNull()
    expect(vehicles.deviceForMessage(status({ sys: 255, comp: 1 }))).toBeNull()
  })
})

describe('active device', () => {
  it('is the first device created and stays so until another is selected', () => {
    const vehicles = useVehiclesStore()
    vehicles.ensureDevice(1, 1)
    vehicles.ensureDevice(2, 1)
    expect(vehicles.activeDeviceId).toBe(257)
    expect(vehicles.activeDevice.sysid).toBe(1)
    vehicles.selectDevice(2, 1)
    expect(vehicles.activeDevice.id).toBe(513)
    vehicles.selectDevice(9, 9)
    expect(vehicles.activeDeviceId).toBe(513)
    expect(vehicles.deviceList.map((d) => d.id)).toEqual([257, 513])
  })

  it('falls to the first remaining device when the active one is removed', () => {
    const vehicles = useVehiclesStore()
    for (const sysid of [1, 2, 3]) vehicles.ensureDevice(sysid, 1)
    vehicles.selectDevice(2, 1)
    vehicles.removeDevice(1, 1)
    expect(vehicles.activeDeviceId).toBe(513)
    vehicles.removeDevice(2, 1)
    expect(vehicles.activeDeviceId).toBe(769)
    vehicles.removeDevice(3, 1)
    expect(vehicles.activeDevice).toBeNull()
  })

  it('keeps the record of an existing device and finds devices by id and system', () => {
    const vehicles = useVehiclesStore()
    const first = vehicles.ensureDevice(1, 1)
    first.telemetry.failsafe = 'Radio'
    vehicles.ensureDevice(1, 154)
    expect(vehicles.ensureDevice(1, 1).telemetry.failsafe).toBe('Radio')
    expect(vehicles.getDevice(1, 154).compid).toBe(154)
    expect(vehicles.getDevice(1, 2)).toBeNull()
    expect(vehicles.getDeviceBySysid(1).compid).toBe(1)
    expect(vehicles.getDeviceBySysid(4)).toBeNull()
  })

  it.each([[3, 'ardupilot'], [12, 'px4'], [0, undefined]])('offers the firmware plugin of autopilot %i', (autopilot, id) => {
    const vehicles = useVehiclesStore()
    expect(vehicles.activeFirmwarePlugin).toBeNull()
    new TelemetryHandler().handleHeartbeat(heartbeat({ autopilot }), vehicles.ensureDevice(1, 1).telemetry)
    vi.advanceTimersToNextFrame()
    expect(vehicles.activeFirmwarePlugin?.id).toBe(id)
  })

  it('clearAll forgets every device, the active one and any telemetry not yet published', async () => {
    const vehicles = useVehiclesStore()
    const telemetry = vehicles.ensureDevice(1, 1).telemetry
    vehicles.ensureDevice(2, 1)
    new TelemetryHandler().handleHeartbeat(heartbeat(), telemetry)
    vehicles.clearAll()
    expect(vehicles.devices.size).toBe(0)
    expect(vehicles.activeDeviceId).toBeNull()
    expect(vehicles.activeDevice).toBeNull()
    expect(vi.getTimerCount()).toBe(0)
    expect(vehicles.ensureDevice(3, 1).id).toBe(769)
    expect(vehicles.activeDeviceId).toBe(769)
  })
})

describe('publishing telemetry', () => {
  it('shows writes to direct readers at once and to watchers once per animation frame', async () => {
    const vehicles = useVehiclesStore()
    const telemetry = vehicles.ensureDevice(1, 1).telemetry
    const seen = []
    watch(() => vehicles.activeDevice.telemetry.groundSpeed, (v) => seen.push(v), { flush: 'sync' })
    const handler = new TelemetryHandler()
    for (const speed of [1, 2, 3]) handler.handleVfrHud(received('VFR_HUD', { groundspeed: speed }), telemetry)
    expect(telemetry.groundSpeed).toBe(3)
    expect(seen).toEqual([])
    vi.advanceTimersToNextFrame()
    expect(seen).toEqual([3])
    handler.handleVfrHud(received('VFR_HUD', { groundspeed: 4 }), telemetry)
    handler.handleVfrHud(received('VFR_HUD', { groundspeed: 3 }), telemetry)
    vi.advanceTimersToNextFrame()
    expect(seen).toEqual([3]) // back where it was: nothing to tell
  })

  it('publishes changes inside containers, and one render sees a whole message', async () => {
    const vehicles = useVehiclesStore()
    const telemetry = vehicles.ensureDevice(1, 1).telemetry
    const channel = []
    const renders = []
    watch(() => vehicles.activeDevice.telemetry.rcChannels[0].value, (v) => channel.push(v), { flush: 'sync' })
    watch(() => [vehicles.activeDevice.telemetry.rcChannels[1].value, vehicles.activeDevice.telemetry.signalStrength],
      (v) => renders.push(v))
    new TelemetryHandler().handleRcChannels(received('RC_CHANNELS', { chan1_raw: 1500, chan2_raw: 1100, rssi: 127 }), telemetry)
    vi.advanceTimersToNextFrame()
    await nextTick()
    expect(channel).toEqual([1500])
    expect(renders).toEqual([[1100, 50]])
  })

  it('lets the handlers build on their own writes before the frame is published', () => {
    const vehicles = useVehiclesStore()
    const telemetry = vehicles.ensureDevice(1, 1).telemetry
    const parser = new StatusTextParser()
    for (let i = 0; i < 3; i++) parser.handleStatusText('PreArm: Compass not calibrated', 4, telemetry)
    const handler = new TelemetryHandler()
    for (const lat of [470000000, 470000900, 470001800]) handler.handleGlobalPositionInt(received('GLOBAL_POSITION_INT', { lat, lon: 80000000 }), telemetry)
    vi.advanceTimersToNextFrame()
    expect(vehicles.activeDevice.telemetry.prearmErrors).toEqual(['Compass not calibrated'])
    expect(vehicles.activeDevice.telemetry.statusMessages).toHaveLength(3)
    expect(vehicles.activeDevice.telemetry.distanceTraveled).toBeCloseTo(20, 0)
  })

  it('still publishes when the window gets no animation frames', () => {
    const vehicles = useVehiclesStore()
    const telemetry = vehicles.ensureDevice(1, 1).telemetry
    const seen = []
    watch(() => vehicles.activeDevice.telemetry.armed, (v) => seen.push(v), { flush: 'sync' })
    const raf = vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation(() => 1)
    new TelemetryHandler().handleHeartbeat(heartbeat({ base_mode: 209 }), telemetry)
    vi.advanceTimersByTime(249)
    expect(seen).toEqual([])
    vi.advanceTimersByTime(1)
    expect(seen).toEqual([true])
    raf.mockRestore()
  })
})
