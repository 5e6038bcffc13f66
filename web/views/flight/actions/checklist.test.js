import { beforeAll, describe, expect, it } from 'vitest'
import { loadLocaleMessages, t } from '../../../locales/index.js'
import { createTelemetry } from '../../../services/telemetryHandler.js'
import { checklist } from './checklist.js'

// A vehicle ready to fly: every automatic row passes.
const ready = () => ({
  ...createTelemetry(),
  gpsFix: '3D Fix', gpsSatCount: 12, batteryVoltage: 16.42, batteryPercent: 80,
  sensors: createTelemetry().sensors.map((sensor) => ({ ...sensor, healthy: true })),
  rcChannels: [{ name: 'CH1', value: 1500 }], signalStrength: 70, prearmReady: true, rcReceiverHealthy: null, altitude: 0.4,
})
const ALL_TICKED = { propellers: true, surroundings: true, flightPlan: true }
const rowsOf = (fields, ticks = {}) => {
  const list = checklist({ ...ready(), ...fields }, ticks, t)
  return Object.fromEntries(list.rows.map((row) => [row.key, [row.state, row.value]]))
}

beforeAll(() => loadLocaleMessages('en'))

describe('pre-flight checklist', () => {
  it('lists the twelve rows, all passing for a ready vehicle with every tick', () => {
    const list = checklist(ready(), ALL_TICKED, t)
    expect(list.rows.map((row) => [row.key, row.label])).toEqual([
      ['gps', 'GPS Fix'], ['gpsSats', 'Satellite Count'], ['battery', 'Battery Level'], ['imu', 'IMU Sensor'],
      ['compass', 'Compass'], ['baro', 'Barometer'], ['radio', 'RC Signal'], ['prearm', 'Prearm Check'],
      ['altitude', 'Ground Altitude'], ['propellers', 'Propellers secure?'], ['surroundings', 'Area clear & safe?'],
      ['flightPlan', 'Flight plan confirmed?'],
    ])
    expect([list.passed, list.total, list.allPass]).toEqual([12, 12, true])
    expect(rowsOf({}, ALL_TICKED)).toMatchObject({
      gps: ['pass', '3D Fix (12 sat)'], battery: ['pass', '16.4V / 80%'], imu: ['pass', 'OK'], radio: ['pass', 'RSSI 70%'],
      prearm: ['pass', 'Ready'], altitude: ['pass', '0.4m'], propellers: ['pass', 'Done'],
    })
  })

  it.each([
    ['5 satellites and a 2-D fix warn', { gpsFix: '2D Fix', gpsSatCount: 5 },
      { gps: ['warn', '2D Fix (5 sat)'], gpsSats: ['warn', '5'] }],
    ['3 satellites without a fix fail', { gpsFix: 'No Fix', gpsSatCount: 3 }, { gps: ['fail', 'No Fix (3 sat)'], gpsSats: ['fail', '3'] }],
    ['an RTK fix passes', { gpsFix: 'RTK Float', gpsSatCount: 6 }, { gps: ['pass', 'RTK Float (6 sat)'], gpsSats: ['pass', '6'] }],
    ['a battery at 15 % warns', { batteryPercent: 15 }, { battery: ['warn', '16.4V / 15%'] }],
    ['a battery at 10 % fails', { batteryPercent: 10 }, { battery: ['fail', '16.4V / 10%'] }],
    ['no battery voltage fails', { batteryVoltage: 0 }, { battery: ['fail', '---'] }],
    ['a failing barometer', { sensors: ready().sensors.map((s) => ({ ...s, healthy: s.id !== 'barometer' })) },
      { baro: ['fail', 'Fault'], imu: ['pass', 'OK'] }],
    ['a vehicle without the pre-arm bit, in standby', { prearmReady: null, systemStatus: 3 }, { prearm: ['fail', '---'] }],
    ['failing pre-arm checks', { prearmReady: false, systemStatus: 4 }, { prearm: ['fail', 'Not Ready'] }],
    ['a receiver reported lost though channels hold values', { rcReceiverHealthy: false, signalStrength: 60 },
      { radio: ['fail', 'RSSI 60%'] }],
    ['a receiver reported healthy without RSSI', { rcReceiverHealthy: true, signalStrength: 0 }, { radio: ['pass', '---'] }],
    ['held channels without a signal and no receiver bit', { signalStrength: 0 }, { radio: ['fail', '---'] }],
    ['no channels but a signal and no receiver bit', { rcChannels: [{ name: 'CH1', value: 0 }] }, { radio: ['fail', 'RSSI 70%'] }],
    ['4.9 m below the start', { altitude: -4.9 }, { altitude: ['pass', '-4.9m'] }],
    ['5 m up', { altitude: 5 }, { altitude: ['fail', '5.0m'] }],
  ])('%s', (_, fields, expected) => {
    expect(rowsOf(fields)).toMatchObject(expected)
  })

  it('counts warning and manual rows as not passed until ticked', () => {
    const list = checklist({ ...ready(), gpsFix: '2D Fix', gpsSatCount: 5 }, { propellers: true }, t)
    expect([list.passed, list.allPass]).toEqual([8, false])
    expect(list.rows.slice(-3).map((row) => [row.state, row.value])).toEqual([['pass', 'Done'], ['manual', ''], ['manual', '']])
  })
})
