// Builds MSP write payloads from the store "inavFc". The MSP service and the INAV pages that write a
// configuration themselves send what this returns.
//
//   encodeRequest(code, fc)        // Uint8Array for the codes below, null for every other code
//   encodeRequest(MSP_SET_RAW_RC, [1500, 1500, 1000, 1500])   // channel values instead of the store
//
// Fields are little-endian; a value wider than its field keeps its low bits, so a negative value goes
// out in two's complement and a fraction is cut to its integer part. Values that are not numbers go out as 0.
import { BAUD_RATES, serialFunctionMask } from '../inav/inavTables.js'
import { MSP_CODES } from './mspCodes.js'

export function encodeRequest(code, fc) {
  const encode = ENCODERS.get(code)
  return encode ? Uint8Array.from(encode(fc)) : null
}

// Little-endian fields, one per value, as byte lists; concatenate them into a payload.
export const u8 = field(1)
export const u16 = field(2)
export const u32 = field(4)
export const zeros = (n) => new Array(n).fill(0)

// Scalings at the edge: the model keeps volts, degrees and rates, the wire keeps integers.
export const times100 = (v) => Math.round(Number(v) * 100)
export const tenth = (v) => Math.round(Number(v) / 10)

function field(size) {
  return (...values) => values.flatMap((value) => {
    const n = Number(value)
    return Array.from({ length: size }, (_, k) => (n >>> (8 * k)) & 0xff)
  })
}

const of = (record, names) => names.map((name) => record[name])
const xyz = (v) => u16(v.X, v.Y, v.Z)
const baudIndex = (text) => Math.max(0, BAUD_RATES.indexOf(text))
const BAUD_FIELDS = ['msp_baudrate', 'sensors_baudrate', 'telemetry_baudrate', 'peripherals_baudrate']
const VTX_NO_BAND = 6000

// The adsb_warning_style byte exists from INAV 9 on; an unknown version gets the longer layout.
function hasAdsbWarningStyle(version) {
  if (!version || version === '0.0.0') return true
  return Number.parseInt(version, 10) >= 9
}

const ROWS = {
  MSP2_SET_CF_SERIAL_CONFIG: (fc) => fc.SERIAL_CONFIG.ports.flatMap((port) => [
    ...u8(port.identifier),
    ...u32(serialFunctionMask(port.functions)),
    ...u8(...BAUD_FIELDS.map((name) => baudIndex(port[name]))),
  ]),
  MSP_SET_FEATURE: (fc) => u32(fc.FEATURES),
  MSP2_SET_BLACKBOX_CONFIG: ({ BLACKBOX: b }) => [
    ...u8(b.blackboxDevice), ...u16(b.blackboxRateNum, b.blackboxRateDenom), ...u32(b.blackboxIncludeFlags),
  ],
  MSP_SET_CALIBRATION_DATA: ({ CALIBRATION_DATA: cal }) => [
    ...xyz(cal.accZero), ...xyz(cal.accGain), ...xyz(cal.magZero), ...u16(Math.round(Number(cal.opflow.Scale) * 256)),
    ...xyz(cal.magGain),
  ],
  MSPV2_INAV_SET_MISC: ({ MISC: m }) => [
    ...u16(...of(m, ['midrc', 'minthrottle', 'maxthrottle', 'mincommand', 'failsafe_throttle'])),
    ...u8(...of(m, ['gps_type', 'sensors_baudrate', 'gps_ubx_sbas', 'rssi_channel'])),
    ...u16(Math.round(Number(m.mag_declination) * 10), m.vbatscale),
    ...u8(m.voltage_source, m.battery_cells),
    ...u16(...of(m, ['vbatdetectcellvoltage', 'vbatmincellvoltage', 'vbatmaxcellvoltage', 'vbatwarningcellvoltage']).map(times100)),
    ...u32(m.battery_capacity, m.battery_capacity_warning, m.battery_capacity_critical),
    ...u8(m.battery_capacity_unit === 'mAh' ? 0 : 1),
  ],
  MSP_SET_3D: ({ REVERSIBLE_MOTORS: r }) => u16(r.deadband_low, r.deadband_high, r.neutral),
  MSP_SET_ADVANCED_CONFIG: ({ ADVANCED_CONFIG: a }) => [
    ...u8(a.gyroSyncDenominator, a.pidProcessDenom, a.useUnsyncedPwm, a.motorPwmProtocol),
    ...u16(a.motorPwmRate, a.servoPwmRate),
    ...u8(a.gyroSync),
  ],
  MSP2_INAV_SET_MIXER: ({ MIXER_CONFIG: m }) => [
    ...u8(...of(m, ['yawMotorDirection', 'yawJumpPreventionLimit', 'motorStopOnLow', 'platformType', 'hasFlaps'])),
    ...u16(m.appliedMixerPreset),
    ...zeros(2),
  ],
  MSP_SET_SENSOR_ALIGNMENT: ({ SENSOR_ALIGNMENT: s }) => u8(s.align_gyro, s.align_acc, s.align_mag, s.align_opflow),
  MSP_SET_BOARD_ALIGNMENT: ({ BOARD_ALIGNMENT: b }) => u16(b.roll, b.pitch, b.yaw),
  MSP_SET_CURRENT_METER_CONFIG: ({ CURRENT_METER_CONFIG: c }) => [...u16(c.scale, c.offset), ...u8(c.type), ...u16(c.capacity)],
  // The pit mode goes back as the model holds it: a fixed 0 would switch pit mode off on every save.
  MSP_SET_VTX_CONFIG: ({ VTX_CONFIG: v }) => [
    ...u16(Number(v.band) > 0 ? 8 * (v.band - 1) + (v.channel - 1) : VTX_NO_BAND),
    ...u8(v.power, v.pitmode, v.low_power_disarm),
  ],
  MSP_SET_ACC_TRIM: ({ CONFIG }) => {
    const [first = 0, second = 0] = CONFIG.accelerometerTrims ?? []
    return u16(first, second)
  },
  MSP_SET_FAILSAFE_CONFIG: ({ FAILSAFE_CONFIG: f }) => [
    ...u8(f.failsafe_delay, f.failsafe_off_delay),
    ...u16(f.failsafe_throttle),
    ...u8(f.failsafe_kill_switch),
    ...u16(f.failsafe_throttle_low_delay),
    ...u8(f.failsafe_procedure, f.failsafe_recovery_delay),
    ...u16(...of(f, [
      'failsafe_fw_roll_angle', 'failsafe_fw_pitch_angle', 'failsafe_fw_yaw_rate', 'failsafe_stick_motion_threshold',
      'failsafe_min_distance',
    ])),
    ...u8(f.failsafe_min_distance_procedure),
  ],
  MSP2_SET_PID: (fc) => fc.PIDs.flatMap((bank) => u8(bank[0], bank[1], bank[2], bank[3])),
  MSP_SET_PID_ADVANCED: ({ PID_ADVANCED: p }) => [
    ...u16(p.rollPitchItermIgnoreRate, p.yawItermIgnoreRate, p.yawPLimit),
    ...zeros(3),
    ...u8(p.dtermSetpointWeight),
    ...u16(p.pidSumLimit),
    ...zeros(1),
    ...u16(p.axisAccelerationLimitRollPitch, p.axisAccelerationLimitYaw),
  ],
  MSP_SET_RC_TUNING: ({ RC_tuning: t }) => [
    ...u8(
      times100(t.RC_RATE), times100(t.RC_EXPO), tenth(t.roll_rate), tenth(t.pitch_rate), tenth(t.yaw_rate),
      t.dynamic_THR_PID, times100(t.throttle_MID), times100(t.throttle_EXPO),
    ),
    ...u16(t.dynamic_THR_breakpoint),
    ...u8(times100(t.RC_YAW_EXPO)),
  ],
  MSPV2_INAV_SET_RATE_PROFILE: ({ RC_tuning: t }) => [
    ...u8(times100(t.throttle_MID), times100(t.throttle_EXPO), t.dynamic_THR_PID),
    ...u16(t.dynamic_THR_breakpoint),
    ...u8(
      times100(t.RC_EXPO), times100(t.RC_YAW_EXPO), tenth(t.roll_rate), tenth(t.pitch_rate), tenth(t.yaw_rate),
      times100(t.manual_RC_EXPO), times100(t.manual_RC_YAW_EXPO), t.manual_roll_rate, t.manual_pitch_rate,
      t.manual_yaw_rate,
    ),
  ],
  MSP2_INAV_SET_RATE_DYNAMICS: ({ RATE_DYNAMICS: r }) => u8(...of(r, [
    'sensitivityCenter', 'sensitivityEnd', 'correctionCenter', 'correctionEnd', 'weightCenter', 'weightEnd',
  ])),
  MSP_SET_RX_MAP: (fc) => u8(...fc.RC_MAP),
  MSP_SET_RX_CONFIG: ({ RX_CONFIG: rx }) => [
    ...u8(rx.serialrx_provider),
    ...u16(rx.maxcheck, rx.midrc, rx.mincheck),
    ...u8(rx.spektrum_sat_bind),
    ...u16(rx.rx_min_usec, rx.rx_max_usec),
    ...zeros(4),
    ...u8(rx.spirx_protocol),
    ...u32(rx.spirx_id),
    ...u8(rx.spirx_channel_count),
    ...zeros(1),
    ...u8(rx.receiver_type),
  ],
  MSP_SET_RC_DEADBAND: (fc) => [
    ...u8(fc.RC_deadband.deadband, fc.RC_deadband.yaw_deadband, fc.RC_deadband.alt_hold_deadband),
    ...u16(fc.REVERSIBLE_MOTORS.deadband_throttle),
  ],
  MSP_SET_RAW_RC: (input) => u16(...(Array.isArray(input) ? input : input.RC.channels)),
  MSP2_INAV_EZ_TUNE_SET: ({ EZ_TUNE: e }) => [
    ...u8(e.enabled),
    ...u16(e.filterHz),
    ...u8(...of(e, ['axisRatio', 'response', 'damping', 'stability', 'aggressiveness', 'rate', 'expo', 'snappiness'])),
  ],
  MSP2_INAV_OSD_SET_ALARMS: ({ OSD_DATA: { alarms: a } }) => [
    ...u8(a.rssi),
    ...u16(...of(a, ['fly_minutes', 'max_altitude', 'dist', 'max_neg_altitude', 'gforce', 'gforce_axis_min', 'gforce_axis_max'])),
    ...u8(a.current),
    ...u16(...of(a, [
      'imu_temp_alarm_min', 'imu_temp_alarm_max', 'baro_temp_alarm_min', 'baro_temp_alarm_max', 'adsb_distance_warning',
      'adsb_distance_alert',
    ])),
    ...zeros(1),
  ],
  MSP2_INAV_OSD_SET_PREFERENCES: ({ OSD_DATA: { preferences: p }, CONFIG }) => [
    ...u8(...of(p, [
      'video_system', 'main_voltage_decimals', 'ahi_reverse_roll', 'crosshairs_style', 'left_sidebar_scroll',
      'right_sidebar_scroll', 'sidebar_scroll_arrows', 'units', 'stats_energy_unit',
    ])),
    ...(hasAdsbWarningStyle(CONFIG.flightControllerVersion) ? u8(p.adsb_warning_style) : []),
  ],
}

const ENCODERS = new Map(Object.entries(ROWS).map(([name, encode]) => [MSP_CODES[name], encode]))

// The codes this encoder builds, by name.
export const ENCODED_CODE_NAMES = Object.freeze(Object.keys(ROWS))
