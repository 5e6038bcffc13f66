import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { createTelemetry, TelemetryHandler } from '../services/telemetryHandler.js'
import { useTelemetryStore } from './telemetry.js'
import { useVehiclesStore } from './vehicles.js'

const OPERATIONS = [
  ['updateSensorHealth', ['gps', true], (t) => t.sensors.find((s) => s.id === 'gps').healthy, true],
  ['updateAttitude', [1, 2, 3], (t) => t.attitude, { roll: 1, pitch: 2, yaw: 3, rollspeed: 0, pitchspeed: 0, yawspeed: 0 }],
  ['updatePosition', [47.1, 8.2], (t) => t.position, { lat: 47.1, lng: 8.2 }],
  ['addStatusMessage', [4, 'Hello'], (t) => t.statusMessages, [{ severity: 4, text: 'Hello', timestamp: 1_700_000_000_000 }]],
  ['setPrearmErrors', [['Baro']], (t) => t.prearmErrors, ['Baro']],
  ['updateFirmwareInfo', [{ frameType: 'X' }], (t) => t.firmwareInfo.frameType, 'X'],
]

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
})
afterEach(() => vi.useRealTimers())

describe('without an active device', () => {
  it('reports every initial value', () => {
    const telemetry = useTelemetryStore()
    const initial = createTelemetry()
    for (const field of ['lastHeartbeatTime', 'flightMode', 'armed', 'systemStatus', 'batteryPercent', 'altitude',
      'groundSpeed', 'failsafe', 'gpsFix', 'position', 'sensors', 'rcChannels', 'firmwareInfo', 'linkQualityGcs', 'linkStats',
      'rtkFixType', 'attitudeTarget', 'pidTuningHistory']) {
      expect(telemetry[field], field).toEqual(initial[field])
    }
    expect(telemetry.allSensorsHealthy).toBe(false)
  })

  it.each(OPERATIONS)('%s does nothing', (name, args) => {
    const telemetry = useTelemetryStore()
    expect(() => telemetry[name](...args)).not.toThrow()
    expect(useVehiclesStore().devices.size).toBe(0)
  })
})

describe('with an active device', () => {
  it.each(OPERATIONS)('%s applies to the active device', (name, args, read, expected) => {
    const telemetry = useTelemetryStore()
    const vehicles = useVehiclesStore()
    vehicles.ensureDevice(1, 1)
    const other = vehicles.ensureDevice(2, 1)
    telemetry[name](...args)
    vi.advanceTimersToNextFrame()
    expect(read(vehicles.activeDevice.telemetry)).toEqual(expected)
    expect(read(other.telemetry)).toEqual(read(createTelemetry()))
  })

  it('follows the selected device, one animation frame after the messages', () => {
    const telemetry = useTelemetryStore()
    const vehicles = useVehiclesStore()
    const handler = new TelemetryHandler()
    const heartbeat = (custom_mode) => ({ name: 'HEARTBEAT', type: 2, autopilot: 3, base_mode: 0, custom_mode, system_status: 4 })
    const first = vehicles.ensureDevice(1, 1).telemetry
    expect(telemetry.flightMode).toBe('---')
    handler.handleHeartbeat(heartbeat(5), first)
    handler.handleHeartbeat(heartbeat(6), vehicles.ensureDevice(2, 1).telemetry)
    expect(telemetry.flightMode).toBe('---')
    vi.advanceTimersToNextFrame()
    expect(telemetry.flightMode).toBe('loiter')
    vehicles.selectDevice(2, 1)
    expect(telemetry.flightMode).toBe('rtl')
    vehicles.clearAll()
    expect(telemetry.flightMode).toBe('---')
  })

  it('keeps working on a device record that holds only some fields', () => {
    const vehicles = useVehiclesStore()
    vehicles.devices.set(257, { telemetry: { statusMessages: [] } })
    vehicles.activeDeviceId = 257
    const telemetry = useTelemetryStore()
    telemetry.addStatusMessage(3, 'Takeoff: Failed')
    expect(telemetry.statusMessages[0]).toMatchObject({ severity: 3, text: 'Takeoff: Failed' })
    expect(telemetry.gpsFix).toBe('No GPS')
  })
})

describe('preflight checklist', () => {
  const healthy = (ids) => createTelemetry().sensors.map((s) => ({ ...s, healthy: ids.includes(s.id) }))
  // The detail as the English bar shows it: fixed words come as catalogue keys.
  const english = (detail) => (typeof detail === 'object' ? i18n.global.t(detail.key, {}, { locale: 'en' }) : detail)
  const rows = (fields) => {
    const vehicles = useVehiclesStore()
    Object.assign(vehicles.ensureDevice(1, 1).telemetry, fields)
    return Object.fromEntries(useTelemetryStore().preflightStatuses.map((r) => [r.key, [r.state, english(r.detail)]]))
  }
  beforeAll(() => loadLocaleMessages('en'))

  it('lists the ten rows with their labels in order', () => {
    const list = useTelemetryStore().preflightStatuses
    expect(list.map((r) => [r.key, r.labelKey])).toEqual([
      ['connection', 'preflight.connection'], ['prearmCheck', 'preflight.prearmCheck'], ['armed', 'preflight.armed'],
      ['imu', 'sensors.imu'], ['compass', 'preflight.magnetometer'], ['barometer', 'sensors.barometer'],
      ['gpsLock', 'preflight.gpsLock'], ['battery', 'preflight.battery'], ['radio', 'preflight.radio'], ['ekf', 'preflight.ekf'],
    ])
  })

  it.each([
    ['a fresh device', {}, {
      connection: ['unknown', ''], prearmCheck: ['unknown', ''], armed: ['warning', 'Disarmed'], imu: ['error', 'Fault'],
      gpsLock: ['error', 'No GPS (0 sat)'], battery: ['unknown', ''], radio: ['unknown', ''], ekf: ['unknown', ''],
    }],
    ['a ready vehicle', {
      systemStatus: 3, armed: true, sensors: healthy(['imu', 'barometer']), gpsFix: '3D Fix', gpsSatCount: 12,
      batteryVoltage: 16.4, batteryPercent: 80, rcChannels: [{ name: 'CH1', value: 1500 }], signalStrength: 90, prearmReady: true,
    }, {
      connection: ['ok', 'Heartbeat OK'], prearmCheck: ['ok', 'Ready'], armed: ['ok', 'Armed'], imu: ['ok', 'Healthy'],
      compass: ['error', 'Fault'], barometer: ['ok', 'Healthy'], gpsLock: ['ok', '3D Fix (12 sat)'],
      battery: ['ok', '16.4V / 80%'], radio: ['ok', 'RSSI 90%'], ekf: ['ok', 'Healthy'],
    }],
    ['a critical vehicle', { systemStatus: 5, gpsFix: '2D Fix', batteryVoltage: 14.8, batteryPercent: 15, prearmReady: false }, {
      connection: ['ok', 'Heartbeat OK'], prearmCheck: ['error', 'Not Ready'], gpsLock: ['warning', '2D Fix (0 sat)'],
      battery: ['warning', '14.8V / 15%'], ekf: ['error', 'Fault'],
    }],
    ['an emergency on a dying battery', { systemStatus: 6, gpsFix: 'RTK Fixed', batteryVoltage: 13.1, batteryPercent: 10 }, {
      prearmCheck: ['unknown', ''], gpsLock: ['ok', 'RTK Fixed (0 sat)'], battery: ['error', '13.1V / 10%'],
    }],
    // A standby state is no pre-arm pass, and channels that kept their last values are no RC link.
    ['a standby vehicle without the pre-arm bit, channels held but no signal', {
      systemStatus: 3, rcChannels: [{ name: 'CH1', value: 1500 }], signalStrength: 0,
    }, { prearmCheck: ['unknown', ''], radio: ['unknown', ''], ekf: ['ok', 'Healthy'] }],
    ['a vehicle reporting its RC receiver lost', {
      rcReceiverHealthy: false, rcChannels: [{ name: 'CH1', value: 1500 }], signalStrength: 40,
    }, { radio: ['error', 'RSSI 40%'] }],
    ['a vehicle reporting its RC receiver healthy without RSSI', { rcReceiverHealthy: true }, { radio: ['ok', ''] }],
    ['a booting vehicle with a percent but no voltage', { systemStatus: 2, gpsFix: 'DGPS', batteryPercent: 50 }, {
      prearmCheck: ['unknown', ''], gpsLock: ['ok', 'DGPS (0 sat)'], battery: ['ok', ''],
    }],
  ])('for %s', (_, fields, expected) => {
    expect(rows(fields)).toMatchObject(expected)
  })

  it('says all sensors are healthy only when every row is', () => {
    const vehicles = useVehiclesStore()
    const telemetry = useTelemetryStore()
    const record = vehicles.ensureDevice(1, 1).telemetry
    record.sensors = healthy(['imu', 'compass', 'barometer', 'gps', 'opticalFlow'])
    expect(telemetry.allSensorsHealthy).toBe(false)
    telemetry.updateSensorHealth('rangefinder', true)
    vi.advanceTimersToNextFrame()
    expect(telemetry.allSensorsHealthy).toBe(true)
  })
})
