import { describe, expect, it } from 'vitest'
import { createPinia } from 'pinia'
import { useInavFcStore } from '../../stores/inavFc.js'
import { MSP_CODES } from './mspCodes.js'
import { decodeReply } from './mspDecoder.js'
import { ENCODED_CODE_NAMES, encodeRequest } from './mspEncoder.js'

// Little-endian payload pieces, written independently of the encoder's own.
const u8 = (...v) => v.map((x) => x & 0xff)
const u16 = (...v) => v.flatMap((x) => [x & 0xff, (x >> 8) & 0xff])
const u32 = (...v) => v.flatMap((x) => [x & 0xff, (x >>> 8) & 0xff, (x >>> 16) & 0xff, (x >>> 24) & 0xff])
const cat = (...parts) => parts.flat()

const newStore = () => useInavFcStore(createPinia())
const encode = (name, fc) => encodeRequest(MSP_CODES[name], fc)
// Sets members by dotted path, e.g. 'OSD_DATA.alarms'; a record given as an object is merged into the old one.
function storeWith(model) {
  const fc = newStore()
  for (const [path, value] of Object.entries(model)) {
    const keys = path.split('.')
    const last = keys.pop()
    const owner = keys.reduce((record, key) => record[key], fc)
    const old = owner[last]
    owner[last] = value && typeof value === 'object' && !Array.isArray(value) && old && typeof old === 'object'
      ? { ...old, ...value }
      : value
  }
  return fc
}
const at = (fc, path) => path.split('.').reduce((value, key) => value[key], fc)

const STEPPED_CHANNELS = Array.from({ length: 32 }, (_, i) => 1000 + 25 * i)

// [write code, read code, model, how the write payload becomes the read reply (when the layouts differ)].
// Every value differs from its neighbours so that a swapped or shifted field shows.
const ROUND_TRIPS = [
  ['MSP2_SET_CF_SERIAL_CONFIG', 'MSP2_CF_SERIAL_CONFIG', {
    'SERIAL_CONFIG.ports': [
      { identifier: 20, functions: ['MSP'], msp_baudrate: '115200', sensors_baudrate: 'AUTO', telemetry_baudrate: 'AUTO', peripherals_baudrate: 'AUTO' },
      { identifier: 1, functions: ['GPS', 'TELEMETRY_LTM', 'RX_SERIAL', 'HEADTRACKER'], msp_baudrate: '2400', sensors_baudrate: '57600', telemetry_baudrate: '921600', peripherals_baudrate: '250000' },
    ],
  }],
  ['MSP_SET_FEATURE', 'MSP_FEATURE', { FEATURES: 0x80080401 }],
  ['MSP2_SET_BLACKBOX_CONFIG', 'MSP2_BLACKBOX_CONFIG', {
    BLACKBOX: { blackboxDevice: 2, blackboxRateNum: 3, blackboxRateDenom: 700, blackboxIncludeFlags: 0xdeadbeef },
  }, (payload) => [1, ...payload]],
  ['MSP_SET_CALIBRATION_DATA', 'MSP_CALIBRATION_DATA', {
    CALIBRATION_DATA: {
      accZero: { X: -1, Y: 2, Z: -3 }, accGain: { X: 4096, Y: 4095, Z: 4097 }, magZero: { X: 300, Y: -301, Z: 302 },
      opflow: { Scale: 1.75 }, magGain: { X: 7, Y: 8, Z: 9 },
    },
  }, (payload) => [0, ...payload]],
  ['MSPV2_INAV_SET_MISC', 'MSPV2_INAV_MISC', {
    MISC: {
      midrc: 1490, minthrottle: 1100, maxthrottle: 1950, mincommand: 980, failsafe_throttle: 1010, gps_type: 2,
      sensors_baudrate: 5, gps_ubx_sbas: -1, rssi_channel: 8, mag_declination: -2.5, vbatscale: 1100, voltage_source: 1,
      battery_cells: 4, vbatdetectcellvoltage: 4.3, vbatmincellvoltage: 3.3, vbatmaxcellvoltage: 4.2,
      vbatwarningcellvoltage: 3.57, battery_capacity: 2200, battery_capacity_warning: 500, battery_capacity_critical: 70000,
      battery_capacity_unit: 'mWh',
    },
  }],
  ['MSP_SET_3D', 'MSP_3D', { REVERSIBLE_MOTORS: { deadband_low: 1406, deadband_high: 1514, neutral: 1460 } }],
  ['MSP_SET_ADVANCED_CONFIG', 'MSP_ADVANCED_CONFIG', {
    ADVANCED_CONFIG: { gyroSyncDenominator: 2, pidProcessDenom: 3, useUnsyncedPwm: 1, motorPwmProtocol: 6, motorPwmRate: 16000, servoPwmRate: 333, gyroSync: 1 },
  }],
  ['MSP2_INAV_SET_MIXER', 'MSP2_INAV_MIXER', {
    MIXER_CONFIG: { yawMotorDirection: -1, yawJumpPreventionLimit: 200, motorStopOnLow: 1, platformType: 1, hasFlaps: 1, appliedMixerPreset: 14 },
  }],
  ['MSP_SET_SENSOR_ALIGNMENT', 'MSP_SENSOR_ALIGNMENT', { SENSOR_ALIGNMENT: { align_gyro: 1, align_acc: 2, align_mag: 3, align_opflow: 4 } }],
  ['MSP_SET_BOARD_ALIGNMENT', 'MSP_BOARD_ALIGNMENT', { BOARD_ALIGNMENT: { roll: -10, pitch: 20, yaw: -1800 } }],
  ['MSP_SET_CURRENT_METER_CONFIG', 'MSP_CURRENT_METER_CONFIG', { CURRENT_METER_CONFIG: { scale: 400, offset: -5, type: 1, capacity: 2200 } }],
  ['MSP_SET_ACC_TRIM', 'MSP_ACC_TRIM', { 'CONFIG.accelerometerTrims': [-3, 700] }],
  ['MSP_SET_FAILSAFE_CONFIG', 'MSP_FAILSAFE_CONFIG', {
    FAILSAFE_CONFIG: {
      failsafe_delay: 5, failsafe_off_delay: 10, failsafe_throttle: 1000, failsafe_kill_switch: 1,
      failsafe_throttle_low_delay: 100, failsafe_procedure: 2, failsafe_recovery_delay: 6, failsafe_fw_roll_angle: 200,
      failsafe_fw_pitch_angle: 101, failsafe_fw_yaw_rate: 45, failsafe_stick_motion_threshold: 50,
      failsafe_min_distance: 500, failsafe_min_distance_procedure: 3,
    },
  }],
  ['MSP2_SET_PID', 'MSP2_PID', { PIDs: Array.from({ length: 11 }, (_, k) => [k, 10 + k, 20 + k, 230 + k]) }],
  ['MSP_SET_PID_ADVANCED', 'MSP_PID_ADVANCED', {
    PID_ADVANCED: {
      rollPitchItermIgnoreRate: 10, yawItermIgnoreRate: 20, yawPLimit: 300, dtermSetpointWeight: 7, pidSumLimit: 500,
      axisAccelerationLimitRollPitch: 1200, axisAccelerationLimitYaw: 360,
    },
  }],
  ['MSP_SET_RC_TUNING', 'MSP_RC_TUNING', {
    RC_tuning: {
      RC_RATE: 1.2, RC_EXPO: 0.29, roll_rate: 200, pitch_rate: 310, yaw_rate: 400, dynamic_THR_PID: 5, throttle_MID: 0.57,
      throttle_EXPO: 0.2, dynamic_THR_breakpoint: 1500, RC_YAW_EXPO: 0.07,
    },
  }],
  ['MSPV2_INAV_SET_RATE_PROFILE', 'MSPV2_INAV_RATE_PROFILE', {
    RC_tuning: {
      throttle_MID: 0.5, throttle_EXPO: 0.01, dynamic_THR_PID: 10, dynamic_THR_breakpoint: 1600, RC_EXPO: 0.7,
      RC_YAW_EXPO: 0.2, roll_rate: 200, pitch_rate: 300, yaw_rate: 410, manual_RC_EXPO: 0.29, manual_RC_YAW_EXPO: 0.3,
      manual_roll_rate: 100, manual_pitch_rate: 101, manual_yaw_rate: 102,
    },
  }],
  ['MSP2_INAV_SET_RATE_DYNAMICS', 'MSP2_INAV_RATE_DYNAMICS', {
    RATE_DYNAMICS: { sensitivityCenter: 1, sensitivityEnd: 2, correctionCenter: 3, correctionEnd: 4, weightCenter: 5, weightEnd: 6 },
  }],
  ['MSP_SET_RX_MAP', 'MSP_RX_MAP', { RC_MAP: [1, 2, 3, 0, 4, 5, 6, 7] }],
  ['MSP_SET_RX_CONFIG', 'MSP_RX_CONFIG', {
    RX_CONFIG: {
      serialrx_provider: 9, maxcheck: 1900, midrc: 1500, mincheck: 1050, spektrum_sat_bind: 3, rx_min_usec: 885,
      rx_max_usec: 2115, spirx_protocol: 1, spirx_id: 0x01020304, spirx_channel_count: 8, receiver_type: 2,
    },
  }],
  ['MSP_SET_RC_DEADBAND', 'MSP_RC_DEADBAND', {
    RC_deadband: { deadband: 5, yaw_deadband: 10, alt_hold_deadband: 50 }, 'REVERSIBLE_MOTORS.deadband_throttle': 300,
  }],
  ['MSP_SET_RAW_RC', 'MSP_RC', { 'RC.channels': STEPPED_CHANNELS }],
  ['MSP2_INAV_EZ_TUNE_SET', 'MSP2_INAV_EZ_TUNE', {
    EZ_TUNE: { enabled: 1, filterHz: 300, axisRatio: 100, response: 71, damping: 35, stability: 50, aggressiveness: 31, rate: 72, expo: 51, snappiness: 32 },
  }],
  ['MSP2_INAV_OSD_SET_ALARMS', 'MSP2_INAV_OSD_ALARMS', {
    'OSD_DATA.alarms': {
      rssi: 20, fly_minutes: 10, max_altitude: 500, dist: 1000, max_neg_altitude: 50, gforce: 300, gforce_axis_min: -2,
      gforce_axis_max: 3, current: 40, imu_temp_alarm_min: -10, imu_temp_alarm_max: 60, baro_temp_alarm_min: -5,
      baro_temp_alarm_max: 70, adsb_distance_warning: 200, adsb_distance_alert: 100,
    },
  }],
  ['MSP2_INAV_OSD_SET_PREFERENCES', 'MSP2_INAV_OSD_PREFERENCES', {
    'OSD_DATA.preferences': {
      video_system: 1, main_voltage_decimals: 2, ahi_reverse_roll: 1, crosshairs_style: 3, left_sidebar_scroll: 4,
      right_sidebar_scroll: 5, sidebar_scroll_arrows: 1, units: 0, stats_energy_unit: 1, adsb_warning_style: 2,
    },
  }],
]

describe('write payloads read back through the reply decoder', () => {
  it.each(ROUND_TRIPS)('%s gives %s the same model values', (write, read, model, toReply = (p) => p) => {
    const payload = encode(write, storeWith(model))
    expect(payload).toBeInstanceOf(Uint8Array)
    const back = newStore()
    decodeReply(MSP_CODES[read], Uint8Array.from(toReply([...payload])), back)
    for (const [path, value] of Object.entries(model)) expect(at(back, path), path).toMatchObject(value)
  })
})

describe('payload sizes', () => {
  it('encodes exactly the shared writes, each known to the code table', () => {
    expect(ENCODED_CODE_NAMES).toHaveLength(26)
    for (const name of ENCODED_CODE_NAMES) expect(MSP_CODES[name], name).toBeTypeOf('number')
  })

  // The initial model, with two serial ports and a four-channel map.
  it.each([
    ['MSP2_SET_CF_SERIAL_CONFIG', 18], ['MSP_SET_FEATURE', 4], ['MSP2_SET_BLACKBOX_CONFIG', 9],
    ['MSP_SET_CALIBRATION_DATA', 26], ['MSPV2_INAV_SET_MISC', 41], ['MSP_SET_3D', 6], ['MSP_SET_ADVANCED_CONFIG', 9],
    ['MSP2_INAV_SET_MIXER', 9], ['MSP_SET_SENSOR_ALIGNMENT', 4], ['MSP_SET_BOARD_ALIGNMENT', 6],
    ['MSP_SET_CURRENT_METER_CONFIG', 7], ['MSP_SET_VTX_CONFIG', 5], ['MSP_SET_ACC_TRIM', 4],
    ['MSP_SET_FAILSAFE_CONFIG', 20], ['MSP2_SET_PID', 44], ['MSP_SET_PID_ADVANCED', 17], ['MSP_SET_RC_TUNING', 11],
    ['MSPV2_INAV_SET_RATE_PROFILE', 15], ['MSP2_INAV_SET_RATE_DYNAMICS', 6], ['MSP_SET_RX_MAP', 4],
    ['MSP_SET_RX_CONFIG', 24], ['MSP_SET_RC_DEADBAND', 5], ['MSP_SET_RAW_RC', 64], ['MSP2_INAV_EZ_TUNE_SET', 11],
    ['MSP2_INAV_OSD_SET_ALARMS', 29], ['MSP2_INAV_OSD_SET_PREFERENCES', 10],
  ])('%s is %i bytes', (name, size) => {
    const port = { identifier: 0, functions: [], msp_baudrate: 'AUTO', sensors_baudrate: 'AUTO', telemetry_baudrate: 'AUTO', peripherals_baudrate: 'AUTO' }
    const fc = storeWith({ 'SERIAL_CONFIG.ports': [port, port], RC_MAP: [0, 1, 3, 2] })
    expect(encode(name, fc)).toHaveLength(size)
  })

  it.each([['MSP_SET_WP'], ['MSP_FEATURE'], ['MSP2_INAV_SET_SERVO_MIXER'], ['MSP_EEPROM_WRITE']])('has no payload for %s', (name) => {
    expect(encode(name, newStore())).toBeNull()
  })

  it('has no payload for a code outside the table', () => {
    expect(encodeRequest(9999, newStore())).toBeNull()
  })
})

// [code, label, model, expected payload]
const BYTE_CASES = [
  ['MSP_SET_VTX_CONFIG', 'band 0', { VTX_CONFIG: { band: 0, channel: 4, power: 2, pitmode: 0, low_power_disarm: 1 } }, cat(u16(6000), u8(2, 0, 1))],
  ['MSP_SET_VTX_CONFIG', 'band 2, channel 3', { VTX_CONFIG: { band: 2, channel: 3, power: 1, pitmode: 0, low_power_disarm: 0 } }, cat(u16(10), u8(1, 0, 0))],
  ['MSP_SET_VTX_CONFIG', 'pit mode on', { VTX_CONFIG: { band: 5, channel: 8, power: 3, pitmode: 1, low_power_disarm: 2 } }, cat(u16(39), u8(3, 1, 2))],
  ['MSP2_INAV_SET_MIXER', 'no preset applied', { MIXER_CONFIG: { yawMotorDirection: -1, appliedMixerPreset: -1 } }, cat(u8(0xff, 0, 0, 0, 0), u16(0xffff), u8(0, 0))],
  ['MSP_SET_CALIBRATION_DATA', 'optical-flow scale without a flags byte', {
    CALIBRATION_DATA: {
      accZero: { X: 1, Y: 2, Z: 3 }, accGain: { X: 4, Y: 5, Z: 6 }, magZero: { X: 7, Y: 8, Z: 9 }, opflow: { Scale: 1.5 }, magGain: { X: 10, Y: 11, Z: 12 },
    },
  }, u16(1, 2, 3, 4, 5, 6, 7, 8, 9, 384, 10, 11, 12)],
  ['MSP_SET_ACC_TRIM', 'trims absent', { 'CONFIG.accelerometerTrims': undefined }, u16(0, 0)],
  ['MSP2_SET_PID', 'entries that are not whole numbers', { PIDs: [['40', 'x', null, 23.9], [1, 2]] }, u8(40, 0, 0, 23, 1, 2, 0, 0)],
  ['MSP_SET_RC_TUNING', 'scaled values rounded, not cut', {
    RC_tuning: { RC_RATE: 1, RC_EXPO: 0.29, roll_rate: 205, pitch_rate: 204, yaw_rate: 0, dynamic_THR_PID: 0, throttle_MID: 0.57, throttle_EXPO: 0, dynamic_THR_breakpoint: 0, RC_YAW_EXPO: 0 },
  }, cat(u8(100, 29, 21, 20, 0, 0, 57, 0), u16(0), u8(0))],
  ['MSP2_SET_CF_SERIAL_CONFIG', 'unknown names and baud rates', {
    'SERIAL_CONFIG.ports': [{ identifier: 30, functions: ['GPS', 'NOT_A_FUNCTION', 'LOG'], msp_baudrate: '123', sensors_baudrate: '9600', telemetry_baudrate: undefined, peripherals_baudrate: 'AUTO' }],
  }, cat(u8(30), u32(2 | (1 << 15)), u8(0, 4, 0, 0))],
  ['MSP2_INAV_OSD_SET_ALARMS', 'negative values, last byte 0', {
    'OSD_DATA.alarms': {
      rssi: 1, fly_minutes: 2, max_altitude: 3, dist: 4, max_neg_altitude: 5, gforce: 6, gforce_axis_min: -7, gforce_axis_max: 8,
      current: 9, imu_temp_alarm_min: -10, imu_temp_alarm_max: 11, baro_temp_alarm_min: -12, baro_temp_alarm_max: 13,
      adsb_distance_warning: 14, adsb_distance_alert: 15,
    },
  }, cat(u8(1), u16(2, 3, 4, 5, 6, -7, 8), u8(9), u16(-10, 11, -12, 13, 14, 15), u8(0))],
]

describe('payload bytes', () => {
  it.each(BYTE_CASES)('%s, %s', (name, _, model, expected) => {
    expect([...encode(name, storeWith(model))]).toEqual(expected)
  })

  it.each([['mAh', 0], ['mWh', 1], ['Wh', 1]])('ends MISC for a capacity in %s with %i', (unit, last) => {
    expect([...encode('MSPV2_INAV_SET_MISC', storeWith({ 'MISC.battery_capacity_unit': unit }))].at(-1)).toBe(last)
  })

  it.each([['8.1.0', 9], ['8.9.9', 9], ['9.0.0', 10], ['10.1.0', 10], ['', 10], ['0.0.0', 10]])(
    'writes OSD preferences for firmware "%s" in %i bytes', (version, size) => {
      const fc = storeWith({ 'CONFIG.flightControllerVersion': version, 'OSD_DATA.preferences.adsb_warning_style': 2 })
      const payload = encode('MSP2_INAV_OSD_SET_PREFERENCES', fc)
      expect(payload).toHaveLength(size)
      if (size === 10) expect(payload[9]).toBe(2)
    },
  )

  it('takes raw channel values from a plain list as well as from the model', () => {
    expect([...encodeRequest(MSP_CODES.MSP_SET_RAW_RC, [1500, 1000, 2000])]).toEqual(u16(1500, 1000, 2000))
    expect([...encode('MSP_SET_RAW_RC', storeWith({ 'RC.channels': [1234, 1700] }))]).toEqual(u16(1234, 1700))
  })
})
