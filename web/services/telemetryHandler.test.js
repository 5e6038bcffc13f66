import { describe, expect, it } from 'vitest'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from './mavlink/codec.js'
import {
  baseLabel, createTelemetry, FLIGHT_MODE_PWM_SLOTS, getFlightModeKey, getFlightModesForFamily, gpsFixName,
  TelemetryHandler,
} from './telemetryHandler.js'

// A message as the service receives it: encoded by the vehicle, parsed back.
const received = (name, fields = {}) =>
  createMavlinkCodec({ systemId: 1, componentId: 1, table }).parse(
    createMavlinkCodec({ systemId: 1, componentId: 1, table }).encode(name, fields))[0]
const HANDLERS = {
  HEARTBEAT: 'handleHeartbeat', SYS_STATUS: 'handleSysStatus', GPS_RAW_INT: 'handleGpsRawInt',
  GLOBAL_POSITION_INT: 'handleGlobalPositionInt', ATTITUDE: 'handleAttitude', ATTITUDE_TARGET: 'handleAttitudeTarget',
  PID_TUNING: 'handlePidTuning', VFR_HUD: 'handleVfrHud', RC_CHANNELS: 'handleRcChannels',
  SERVO_OUTPUT_RAW: 'handleServoOutputRaw', AUTOPILOT_VERSION: 'handleAutopilotVersion', WIND: 'handleWind',
  VIBRATION: 'handleVibration', EKF_STATUS_REPORT: 'handleEkfStatusReport', BATTERY2: 'handleBattery2',
  POWER_STATUS: 'handlePowerStatus', TERRAIN_REPORT: 'handleTerrainReport', DISTANCE_SENSOR: 'handleDistanceSensor',
  NAV_CONTROLLER_OUTPUT: 'handleNavControllerOutput', MOUNT_STATUS: 'handleMountStatus', GPS_RTK: 'handleGpsRtk',
}
const handler = new TelemetryHandler({ hrNow: () => 1234.5 })
const feed = (telemetry, ...messages) => {
  for (const msg of messages) handler[HANDLERS[msg.name]](msg, telemetry)
  return telemetry
}
const after = (name, fields) => feed(createTelemetry(), received(name, fields))
const hb = (fields) => received('HEARTBEAT', { type: 2, autopilot: 3, mavlink_version: 3, ...fields })
const rad = (d) => (d * Math.PI) / 180

describe('fields from each message', () => {
  it.each([
    ['HEARTBEAT', { type: 1, autopilot: 3, base_mode: 128 | 81, custom_mode: 10, system_status: 4 },
      { armed: true, vehicleType: 'plane', autopilotType: 3, flightMode: 'auto', systemStatus: 4 }],
    ['SYS_STATUS', { voltage_battery: 12587, current_battery: 1234, battery_remaining: 77, load: 456, drop_rate_comm: 1234, errors_comm: 9 },
      { batteryVoltage: 12.59, batteryCurrent: 12.3, batteryPercent: 77, cpuLoad: 45.6, commDropRate: 12.3, commErrors: 9 }],
    ['GPS_RAW_INT', { fix_type: 3, satellites_visible: 11, eph: 121, epv: 187, vel: 1234, cog: 35999, alt: 123456 },
      { gpsFix: '3D Fix', gpsSatCount: 11, gpsHdop: 1.2, gpsVdop: 1.9, gpsVel: 12.3, gpsCog: 360, gpsAltMsl: 123.5 }],
    ['GLOBAL_POSITION_INT', { lat: 473977420, lon: 85455940, relative_alt: 12345, hdg: 9050 },
      { altitude: 12.3, position: { lat: 47.397742, lng: 8.545594 }, gpsHeading: 90.5 }],
    ['VFR_HUD', { groundspeed: 12.34, airspeed: 13.06, climb: -1.26 }, { groundSpeed: 12.3, airspeed: 13.1, climbRate: -1.3 }],
    ['WIND', { speed: 4.56, direction: 271.6 }, { windSpeed: 4.6, windDirection: 272 }],
    ['VIBRATION', { vibration_x: 1.26, vibration_y: 2.01, vibration_z: 30.44, clipping_0: 1, clipping_1: 2, clipping_2: 3 },
      { vibX: 1.3, vibY: 2, vibZ: 30.4, clipping0: 1, clipping1: 2, clipping2: 3 }],
    ['EKF_STATUS_REPORT', { velocity_variance: 0.12345, pos_horiz_variance: 0.5, pos_vert_variance: 0.0004, compass_variance: 1, terrain_alt_variance: 0.25, flags: 831 },
      { ekfVelocity: 0.123, ekfPosHoriz: 0.5, ekfPosVert: 0, ekfCompass: 1, ekfTerrain: 0.25, ekfFlags: 831 }],
    ['BATTERY2', { voltage: 11105, current_battery: 2345 }, { battery2Voltage: 11.11, battery2Current: 23.5 }],
    ['BATTERY2', { voltage: 11105, current_battery: -1 }, { battery2Voltage: 11.11, battery2Current: 0 }],
    ['POWER_STATUS', { Vcc: 5012, Vservo: 4987 }, { vcc: 5.01, vservo: 4.99 }],
    ['TERRAIN_REPORT', { current_height: 42.37, pending: 3, loaded: 120 }, { terrainHeight: 42.4, terrainPending: 3, terrainLoaded: 120 }],
    ['DISTANCE_SENSOR', { current_distance: 1234 }, { rangefinderDist: 12.34 }],
    ['NAV_CONTROLLER_OUTPUT', { nav_bearing: 45, target_bearing: -90, wp_dist: 150 }, { navBearing: 45, targetBearing: -90, wpDist: 150 }],
    ['MOUNT_STATUS', { pointing_a: -4512, pointing_b: 120, pointing_c: 9000 }, { gimbalPitch: -45.1, gimbalRoll: 1.2, gimbalYaw: 90 }],
    ['GPS_RTK', { rtk_health: 1, nsats: 14, iar_num_hypotheses: 2, time_last_baseline_ms: 250, baseline_a_mm: 1500, baseline_b_mm: -250, baseline_c_mm: 3, accuracy: 20 },
      { rtkFixType: 'float', rtkNumSats: 14, rtkIar: 2, rtkAge: 250, rtkBaselineN: 1.5, rtkBaselineE: -0.25, rtkBaselineD: 0.003, rtkAccuracy: 0.02 }],
    ['GPS_RTK', { rtk_health: 2 }, { rtkFixType: 'fixed' }],
    ['AUTOPILOT_VERSION', { flight_sw_version: (4 << 24) | (5 << 16) | (1 << 8) | 255, flight_custom_version: [0x1a, 0x2b, 0x3c, 0x4d, 0xff, 0, 0, 0], board_version: 0 },
      { firmwareInfo: { softwareName: '---', version: 'V4.5.1', gitHash: '1a2b3c4d', deviceName: '---', boardVersion: '', frameType: '---' } }],
  ])('%s %j', (name, fields, expected) => {
    expect(after(name, fields)).toMatchObject(expected)
  })

  it('turns the attitude into degrees', () => {
    const { attitude } = after('ATTITUDE', { roll: rad(10), pitch: rad(-5), yaw: rad(90), rollspeed: rad(1), yawspeed: rad(-2) })
    const expected = { roll: 10, pitch: -5, yaw: 90, rollspeed: 1, pitchspeed: 0, yawspeed: -2 }
    for (const [axis, value] of Object.entries(expected)) expect(attitude[axis]).toBeCloseTo(value, 4)
  })

  it('ignores sentinel speeds, course, heading, battery percent and second-battery current', () => {
    const telemetry = after('GPS_RAW_INT', { vel: 500, cog: 9000 })
    feed(telemetry,
      received('GPS_RAW_INT', { vel: 65535, cog: 65535 }),
      received('GLOBAL_POSITION_INT', { hdg: 4500 }), received('GLOBAL_POSITION_INT', { hdg: 65535 }),
      received('SYS_STATUS', { battery_remaining: 55 }), received('SYS_STATUS', { battery_remaining: -1 }),
      received('BATTERY2', { current_battery: 500 }), received('BATTERY2', { current_battery: -1 }))
    expect(telemetry).toMatchObject({ gpsVel: 5, gpsCog: 90, gpsHeading: 45, batteryPercent: 55, battery2Current: 5 })
  })

  it.each([[0, 'No GPS'], [2, '2D Fix'], [4, 'DGPS'], [5, 'RTK Float'], [6, 'RTK Fixed'], [8, 'Type 8']])('names fix type %i %j',
    (fixType, name) => {
      expect(gpsFixName(fixType)).toBe(name)
      expect(after('GPS_RAW_INT', { fix_type: fixType }).gpsFix).toBe(name)
    })

  it('marks sensors healthy by their health bits, and absent sensors healthy whatever their bit', () => {
    const present = 1 | 2 | 4 | 8 | 256 // no GPS, no optical flow
    const health = 1 | 4 | 32 // accelerometer and barometer failing, GPS bit set though absent
    const sensors = after('SYS_STATUS', { onboard_control_sensors_present: present, onboard_control_sensors_health: health }).sensors
    expect(Object.fromEntries(sensors.map((s) => [s.id, s.healthy]))).toEqual({
      imu: false, compass: true, barometer: false, gps: true, opticalFlow: true, rangefinder: false,
    })
    expect(sensors[0]).toEqual({ id: 'imu', nameKey: 'sensors.imu', healthy: false })
  })

  it.each([
    ['neither bit present', 0, 0x10010000, { prearmReady: null, rcReceiverHealthy: null }],
    ['both present and healthy', 0x10010000, 0x10010000, { prearmReady: true, rcReceiverHealthy: true }],
    ['both present, pre-arm failing', 0x10010000, 0x10000, { prearmReady: false, rcReceiverHealthy: true }],
    ['receiver present and lost, no pre-arm bit', 0x10000, 0, { prearmReady: null, rcReceiverHealthy: false }],
  ])('reads the pre-arm and RC-receiver bits with %s', (_, present, health, expected) => {
    const telemetry = after('SYS_STATUS', { onboard_control_sensors_present: present, onboard_control_sensors_health: health })
    expect({ prearmReady: telemetry.prearmReady, rcReceiverHealthy: telemetry.rcReceiverHealthy }).toEqual(expected)
  })

  it('keeps RC channels at their last value for absent, zero or 65535 raw values, and scales RSSI', () => {
    const telemetry = after('RC_CHANNELS', { chan1_raw: 1100, chan2_raw: 1900, chan16_raw: 2000, rssi: 254 })
    expect(telemetry.signalStrength).toBe(100)
    feed(telemetry, received('RC_CHANNELS', { chan1_raw: 0, chan2_raw: 65535, chan3_raw: 1500, rssi: 255 }))
    expect(telemetry.rcChannels.slice(0, 3)).toEqual([{ name: 'CH1', value: 1100 }, { name: 'CH2', value: 1900 }, { name: 'CH3', value: 1500 }])
    expect(telemetry.rcChannels[15]).toEqual({ name: 'CH16', value: 2000 })
    expect(telemetry.signalStrength).toBe(0)
    expect(after('RC_CHANNELS', { rssi: 1 }).signalStrength).toBe(0) // 100 / 254 rounds to 0
    expect(after('RC_CHANNELS', { rssi: 200 }).signalStrength).toBe(79)
  })

  it('takes twelve servo outputs', () => {
    const fields = Object.fromEntries(Array.from({ length: 16 }, (_, i) => [`servo${i + 1}_raw`, 1000 + i]))
    const { motorOutputs } = after('SERVO_OUTPUT_RAW', fields)
    expect(motorOutputs).toHaveLength(12)
    expect(motorOutputs[0]).toEqual({ name: 'M1', value: 1000 })
    expect(motorOutputs[11]).toEqual({ name: 'M12', value: 1011 })
  })

  it('turns the attitude target quaternion into angles and rates', () => {
    const half = rad(30) / 2 // 30° of yaw
    const target = after('ATTITUDE_TARGET', { q: [Math.cos(half), 0, 0, Math.sin(half)], body_roll_rate: rad(10), thrust: 0.5 }).attitudeTarget
    expect(target.roll).toBeCloseTo(0)
    expect(target.pitch).toBeCloseTo(0)
    expect(target.yaw).toBeCloseTo(30, 4)
    expect(target.rollRate).toBeCloseTo(10, 4)
    expect(target).toMatchObject({ pitchRate: 0, yawRate: 0, ts: 1234.5 })
    expect(target.thrust).toBeCloseTo(0.5)
  })

  it('clamps the pitch of a quaternion slightly over unit length', () => {
    const telemetry = createTelemetry()
    handler.handleAttitudeTarget({ name: 'ATTITUDE_TARGET', q: [0.7072, 0, 0.7072, 0] }, telemetry)
    expect(telemetry.attitudeTarget.pitch).toBe(90)
  })

  it('keeps the latest PID sample per axis and the newest 500 in history, ignoring unknown axes', () => {
    const telemetry = createTelemetry()
    for (let i = 0; i < 510; i++) feed(telemetry, received('PID_TUNING', { axis: 1, desired: i, achieved: i / 2, P: 0.25 }))
    feed(telemetry, received('PID_TUNING', { axis: 6, desired: 1 }), received('PID_TUNING', { axis: 7, desired: 1 }))
    expect(telemetry.pidTuning.roll).toEqual({ desired: 509, achieved: 254.5, FF: 0, P: 0.25, I: 0, D: 0, SRate: 0, PDmod: 0, ts: 1234.5 })
    expect(telemetry.pidTuningHistory.roll).toHaveLength(500)
    expect(telemetry.pidTuningHistory.roll[0].desired).toBe(10)
    expect(Object.keys(telemetry.pidTuning)).toEqual(['roll', 'landing'])
  })
})

describe('heartbeat', () => {
  it.each([
    ['copter mode without a key', { type: 2, custom_mode: 12 }, 'MODE_12', 'copter'],
    ['copter loiter', { type: 13, custom_mode: 5 }, 'loiter', 'copter'],
    ['rover hold', { type: 10, custom_mode: 4 }, 'hold', 'rover'],
    ['sub surface', { type: 12, custom_mode: 9 }, 'surface', 'sub'],
    ['tracker with copter names', { type: 5, custom_mode: 16 }, 'posHold', 'tracker'],
    ['unknown type as copter', { type: 27, custom_mode: 6 }, 'rtl', 'copter'],
    ['PX4 mission', { autopilot: 12, custom_mode: 4 * 2 ** 16 + 4 * 2 ** 24 }, 'autoMission', 'copter'],
    ['PX4 auto without sub-mode', { autopilot: 12, custom_mode: 4 * 2 ** 16 }, 'auto', 'copter'],
    ['PX4 position', { autopilot: 12, custom_mode: 3 * 2 ** 16 }, 'posCtl', 'copter'],
    ['PX4 unknown main mode', { autopilot: 12, custom_mode: 9 * 2 ** 16 }, `MODE_${9 * 2 ** 16}`, 'copter'],
    ['generic autopilot', { autopilot: 0, custom_mode: 3 }, 'MODE_3', 'copter'],
  ])('%s', (_, fields, flightMode, vehicleType) => {
    expect(feed(createTelemetry(), hb(fields))).toMatchObject({ flightMode, vehicleType })
  })

  it.each([
    [1, 'plane'], [19, 'plane'], [25, 'plane'], [3, 'copter'], [29, 'copter'], [11, 'rover'], [26, 'copter'],
  ])('types MAV_TYPE %i as %s', (type, family) => {
    expect(feed(createTelemetry(), hb({ type })).vehicleType).toBe(family)
  })

  it('empties the pre-arm list only on the change to armed', () => {
    const telemetry = { ...createTelemetry(), prearmErrors: ['Compass not calibrated'] }
    feed(telemetry, hb({ base_mode: 81 }))
    expect(telemetry.prearmErrors).toEqual(['Compass not calibrated'])
    feed(telemetry, hb({ base_mode: 209 }))
    expect(telemetry).toMatchObject({ armed: true, prearmErrors: [] })
    telemetry.prearmErrors = ['later']
    feed(telemetry, hb({ base_mode: 209 }))
    expect(telemetry.prearmErrors).toEqual(['later'])
  })

  it('changes nothing for a ground station', () => {
    expect(feed(createTelemetry(), hb({ type: 6, base_mode: 128, custom_mode: 3 }))).toEqual(createTelemetry())
  })
})

describe('distance travelled', () => {
  const at = (lat, lng) => received('GLOBAL_POSITION_INT', { lat: Math.round(lat * 1e7), lon: Math.round(lng * 1e7) })
  const METRE = 1 / 111195 // degrees of latitude per metre on the 6371 km sphere

  it('adds nothing for moves under 0.5 m from the anchor, then the whole distance at once', () => {
    const telemetry = feed(createTelemetry(), at(47, 8))
    for (let i = 1; i <= 4; i++) feed(telemetry, at(47 + i * 0.1 * METRE, 8))
    expect(telemetry.distanceTraveled).toBe(0)
    feed(telemetry, at(47 + 0.6 * METRE, 8))
    expect(telemetry.distanceTraveled).toBeCloseTo(0.6, 1)
    feed(telemetry, at(47 + 100.6 * METRE, 8))
    expect(telemetry.distanceTraveled).toBeCloseTo(100.6, 1)
  })

  it('does not anchor at a zero coordinate', () => {
    const telemetry = feed(createTelemetry(), at(0, 0), at(47, 0), at(47, 8), at(47 + 10 * METRE, 8))
    expect(telemetry.distanceTraveled).toBeCloseTo(10, 1)
    feed(telemetry, at(0, 8))
    expect(telemetry.distanceTraveled).toBeCloseTo(10, 1)
  })
})

describe('flight-mode functions', () => {
  it('lists a family\'s modes in ascending id without initialising, copter for a family without a table', () => {
    const plane = getFlightModesForFamily('plane')
    expect(plane[0]).toEqual({ id: 0, key: 'manual' })
    expect(plane.map((m) => m.key)).not.toContain('initialising')
    expect(plane.map((m) => m.id)).toEqual([...plane.map((m) => m.id)].sort((a, b) => a - b))
    expect(getFlightModesForFamily('tracker')).toEqual(getFlightModesForFamily('copter'))
    expect(getFlightModesForFamily('copter').at(-1)).toEqual({ id: 28, key: 'turtle' })
  })

  it.each([[3, 'plane', 24, 'thermal'], [3, 'rover', 2, null], [12, 'copter', 6 * 2 ** 16, 'offboard'], [0, 'copter', 0, null]])(
    'getFlightModeKey(%i, %s, %i) is %s', (autopilot, family, mode, key) => {
      expect(getFlightModeKey(autopilot, family, mode)).toBe(key)
    })

  it.each([['Loiter (5)', 'Loiter'], ['  RTL ', 'RTL'], ['(x) Auto', '(x) Auto'], ['', ''], [undefined, '']])(
    'baseLabel(%j) is %j', (text, label) => {
      expect(baseLabel(text)).toBe(label)
    })

  it('covers 0..2200 µs with six adjoining slots', () => {
    expect(FLIGHT_MODE_PWM_SLOTS.map((s) => s.slot)).toEqual([1, 2, 3, 4, 5, 6])
    FLIGHT_MODE_PWM_SLOTS.slice(1).forEach((s, i) => expect(s.min).toBe(FLIGHT_MODE_PWM_SLOTS[i].max + 1))
    expect([FLIGHT_MODE_PWM_SLOTS[0].min, FLIGHT_MODE_PWM_SLOTS[5].max]).toEqual([0, 2200])
  })
})
