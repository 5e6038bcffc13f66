import { describe, expect, it } from 'vitest'
import {
  armingBlockers, attitudeReadouts, batteryReadouts, controllerSummary, craftRotation, gpsReadouts, yawOffsetFor, yawOffsetText,
} from './statusDisplay.js'

const values = (rows) => Object.fromEntries(rows.map((r) => [r.key, r.value ?? r.valueKey]))

describe('status readouts', () => {
  it.each([
    [[1.25, -20.04, 90], { roll: '1.3°', pitch: '-20.0°', heading: '90°' }],
    [[0, 0, -90], { roll: '0.0°', pitch: '0.0°', heading: '270°' }],
    [[0, 0, 725], { heading: '5°' }],
    [[0, 0, -360], { heading: '0°' }],
  ])('attitude %j reads %j', (kinematics, expected) => {
    expect(attitudeReadouts(kinematics)).toMatchObject(expected)
  })

  it('battery values carry their units, watt-hours from milliwatt-hours and RSSI in per cent of 1023', () => {
    const analog = { cell_count: 4, voltage: 16.2, battery_percentage: 92, amperage: 3.5, power: 56.7, mAhdrawn: 120, mWhdrawn: 1900, rssi: 870 }
    expect(values(batteryReadouts(analog))).toEqual({
      battCells: '4', battVoltage: '16.20 V', battPercent: '92%', battCurrent: '3.50 A', battPower: '56.70 W',
      battDrawn: '120 mAh', battWhDrawn: '1.90 Wh', rssi: '85%',
    })
    expect(values(batteryReadouts({ rssi: 1023, amperage: -0.5 }))).toMatchObject({ rssi: '100%', battCurrent: '-0.50 A' })
  })

  it.each([
    [{ fix: 2, numSat: 11, lat: 473977418, lon: -1224194157 }, { gpsFix: 'gpsFix3D', gpsSats: '11', gpsLat: '47.397742°', gpsLon: '-122.419416°' }],
    [{ fix: 3 }, { gpsFix: 'gpsFix3D' }],
    [{ fix: 1 }, { gpsFix: 'gpsFix2D' }],
    [{ fix: 0 }, { gpsFix: 'gpsFixNone', gpsLat: '0.000000°' }],
  ])('GPS %j reads %j', (gps, expected) => {
    expect(values(gpsReadouts(gps))).toMatchObject(expected)
  })

  it('lists every arming blocker in order, failing the ones whose bit is set', () => {
    const flags = (1 << 9) | (1 << 26) | (1 << 2) | (1 << 14)
    expect(armingBlockers(flags).filter((b) => b.failed).map((b) => b.key)).toEqual(['BLOCKED_SENSORS_CALIBRATING', 'BLOCKED_INVALID_SETTING'])
    expect(armingBlockers(0).map((b) => b.key)).toEqual([
      'BLOCKED_UAV_NOT_LEVEL', 'BLOCKED_SENSORS_CALIBRATING', 'BLOCKED_SYSTEM_OVERLOADED', 'BLOCKED_NAVIGATION_SAFETY',
      'BLOCKED_COMPASS_NOT_CALIBRATED', 'BLOCKED_ACCELEROMETER_NOT_CALIBRATED', 'BLOCKED_HARDWARE_FAILURE', 'BLOCKED_INVALID_SETTING',
    ])
  })

  it.each([
    [{ flightControllerIdentifier: 'INAV', flightControllerVersion: '8.1.0', target: 'MATEKF405', boardIdentifier: 'MKF4' }, 'INAV 8.1.0 · MATEKF405'],
    [{ flightControllerIdentifier: 'INAV', flightControllerVersion: '8.1.0', target: '', boardIdentifier: 'MKF4' }, 'INAV 8.1.0 · MKF4'],
    [{ flightControllerIdentifier: 'INAV', flightControllerVersion: '8.1.0', target: '', boardIdentifier: '' }, 'INAV 8.1.0'],
    [{ flightControllerIdentifier: '', flightControllerVersion: '0.0.0', target: 'X' }, ''],
  ])('the controller %j reads "%s"', (config, text) => {
    expect(controllerSummary(config)).toBe(text)
  })
})

describe('the craft view', () => {
  it('pitches and rolls the model against the attitude and turns its pivot by the heading less the offset', () => {
    const r = craftRotation({ roll: 30, pitch: -45, yaw: 90 }, -90)
    expect(r.modelX).toBeCloseTo(Math.PI / 4)
    expect(r.modelZ).toBeCloseTo(-Math.PI / 6)
    expect(r.pivotY).toBeCloseTo(0)
  })

  it('"Reset Yaw" faces the craft forward and shows its offset in whole degrees', () => {
    const offset = yawOffsetFor(123.6)
    expect(craftRotation({ yaw: 123.6 }, offset).pivotY).toBeCloseTo(0)
    expect([yawOffsetText(offset), yawOffsetText(0), yawOffsetText(yawOffsetFor(0))]).toEqual(['-124', '0', '0'])
  })
})
