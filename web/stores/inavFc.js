// The store "inavFc": the picture of the connected INAV flight controller, one record per MSP message
// family. The reply decoder fills it, the INAV pages edit it and the service's save operations write it
// back. The connection store calls `reset` whenever the link goes down, so a new connection starts
// from the initial values.
import { defineStore } from 'pinia'
import { markRaw, ref } from 'vue'
import { ADVANCED_TUNING_SETTING_KEYS, PLATFORM, flightModeName } from '../services/inav/inavTables.js'

export const ARMING_FLAGS = Object.freeze({ ARMED: 4, BLOCKED_ACC_NOT_CALIBRATED: 8192 })
export const BOX = Object.freeze({ ARM: 0, FAILSAFE: 27 })
export const FEATURE_BIT = Object.freeze({ BLACKBOX: 19 })
export const MAX_SERVO_RATE = 125
export const MIN_SERVO_RATE = 0
export const PID_NAMES = Object.freeze([
  'Roll', 'Pitch', 'Yaw', 'Position Z', 'Position XY', 'Velocity XY', 'Surface', 'Level', 'Heading Hold',
  'Velocity Z', 'Nav Heading',
])
export const PID_TERM = Object.freeze({ P: 0, I: 1, D: 2, FF: 3 })
export const SDCARD_STATE = Object.freeze({ NOT_PRESENT: 0, FATAL: 1, CARD_INIT: 2, FS_INIT: 3, READY: 4 })

// The setting groups the service reads and writes by name.
export const CONFIG_SETTING_NAMES = Object.freeze([
  'acc_hardware', 'mag_hardware', 'baro_hardware', 'pitot_hardware', 'rangefinder_hardware', 'opflow_hardware',
  'i2c_speed', 'vbat_meter_type', 'current_meter_type', 'bat_voltage_src', 'current_meter_scale', 'vtx_power',
  'vtx_low_power_disarm', 'gimbal_sensitivity', 'gimbal_pan_channel', 'gimbal_tilt_channel', 'gimbal_roll_channel',
  'headtracker_type', 'headtracker_pan_ratio', 'headtracker_tilt_ratio', 'headtracker_roll_ratio',
])
export const RECEIVER_SETTING_NAMES = Object.freeze([
  'rssi_source', 'receiver_type', 'serialrx_provider', 'serialrx_inverted', 'serialrx_halfduplex', 'frsky_pitch_roll',
  'smartport_fuel_unit', 'rc_filter_smoothing_factor',
])
export const PID_SETTING_NAMES = Object.freeze([
  'gyro_main_lpf_hz', 'gyro_dyn_lpf_min_hz', 'gyro_dyn_lpf_max_hz', 'gyro_dyn_lpf_curve_expo',
  'dynamic_gyro_notch_min_hz', 'dynamic_gyro_notch_q', 'setpoint_kalman_q', 'dterm_lpf_hz', 'rpm_gyro_filter_enabled',
  'rpm_gyro_min_hz', 'mc_iterm_relax_cutoff', 'antigravity_gain', 'antigravity_accelerator', 'antigravity_cutoff_lpf_hz',
  'd_boost_min', 'd_boost_max', 'd_boost_max_at_acceleration', 'd_boost_gyro_delta_lpf_hz', 'tpa_rate',
  'tpa_breakpoint', 'fw_tpa_time_constant', 'fw_level_pitch_trim', 'fw_yaw_iterm_freeze_bank_angle',
  'max_angle_inclination_rll', 'max_angle_inclination_pit', 'heading_hold_rate_limit', 'dynamic_gyro_notch_mode',
])
const OUTPUT_SETTING_DEFAULTS = {
  motorstop_on_low: 0, throttle_idle: 5, throttle_scale: 1, motor_poles: 14, motor_direction_inverted: 0,
}
const MIXER_SETTING_DEFAULTS = { motor_direction_inverted: 0, mixer_control_profile_linking: 0 }

const RC_CHANNEL_COUNT = 32
const RC_MAP_LETTERS = ['A', 'E', 'R', 'T']
const ACC_GAIN_UNCALIBRATED = 4096
const FW_APPROACH_SLOTS = 17

export const useInavFcStore = defineStore('inavFc', () => {
  const records = Object.fromEntries(Object.entries(INITIAL_RECORDS).map(([name, make]) => [name, ref(make())]))
  const MISSION_PLANNER = ref(null)
  const SAFEHOMES = ref(null)
  const FW_APPROACH = ref(null)
  const GEOZONES = ref(null)
  const MISSION_REV = ref(0)
  resetMissionState()

  function bumpMissionRev() {
    MISSION_REV.value++
  }

  // The collections are plain objects; views redraw on MISSION_REV.
  function resetMissionState() {
    MISSION_PLANNER.value = markRaw(new MissionPlanner())
    SAFEHOMES.value = markRaw(new SafehomeCollection())
    GEOZONES.value = markRaw(new GeozoneCollection())
    const approaches = markRaw(new FwApproachCollection())
    for (let i = 0; i < FW_APPROACH_SLOTS; i++) approaches.put(createFwApproach(i))
    FW_APPROACH.value = approaches
    MISSION_REV.value = 0
  }

  function isModeBitSet(index) {
    if (!Number.isInteger(index) || index < 0) return false
    const word = records.CONFIG.value.mode[Math.floor(index / 32)]
    return word !== undefined && ((word >>> (index % 32)) & 1) === 1
  }

  function getModeId(name) {
    return records.AUX_CONFIG.value.indexOf(name)
  }

  const isModeEnabled = (name) => isModeBitSet(getModeId(name))

  function isAccCalibrated() {
    const { accGain, accZero } = records.CALIBRATION_DATA.value
    const factoryValues = [accGain.X, accGain.Y, accGain.Z].every((g) => g === ACC_GAIN_UNCALIBRATED)
      && [accZero.X, accZero.Y, accZero.Z].every((z) => z === 0)
    const blocked = (records.CONFIG.value.armingFlags & ARMING_FLAGS.BLOCKED_ACC_NOT_CALIBRATED) !== 0
    return !factoryValues && !blocked
  }

  function generateAuxConfig() {
    records.AUX_CONFIG.value = records.AUX_CONFIG_IDS.value.map(flightModeName).filter((name) => name !== undefined)
  }

  function isRcMapValid(text) {
    return typeof text === 'string' && text.length === RC_MAP_LETTERS.length
      && [...text].sort().join('') === [...RC_MAP_LETTERS].sort().join('')
  }

  function reset() {
    for (const [name, make] of Object.entries(INITIAL_RECORDS)) records[name].value = make()
    resetMissionState()
  }

  // Puts whole records back, e.g. the values a page loaded when the user discards the page's edits.
  function restoreRecords(copies) {
    for (const [name, value] of Object.entries(copies)) {
      if (records[name]) records[name].value = value
    }
  }

  const platform = () => records.MIXER_CONFIG.value.platformType

  return {
    ...records,
    MISSION_PLANNER, SAFEHOMES, FW_APPROACH, GEOZONES, MISSION_REV,
    bumpMissionRev,
    resetMissionState,
    isModeActive: isModeEnabled,
    isModeBitSet,
    getModeId,
    isModeEnabled,
    isAccCalibrated,
    setServoRules: (rules) => { records.SERVO_RULES.value = rules },
    setMotorRules: (rules) => { records.MOTOR_RULES.value = rules },
    generateAuxConfig,
    isAirplane: () => platform() === PLATFORM.AIRPLANE,
    isMultirotor: () => platform() === PLATFORM.MULTIROTOR || platform() === PLATFORM.TRICOPTER,
    isRpyFfComponentUsed: () => true,
    isRpyDComponentUsed: () => true,
    getPidNames: () => [...PID_NAMES],
    getRcMapLetters: () => [...RC_MAP_LETTERS],
    isRcMapValid,
    reset,
    restoreRecords,
  }
})

const zeros = (n) => new Array(n).fill(0)
const each = (names, make) => Object.fromEntries(names.map((name) => [name, make(name)]))
const xyz = () => ({ X: 0, Y: 0, Z: 0 })
const withAvailability = (defaults) => ({ ...defaults, available: each(Object.keys(defaults), () => false) })
const settingEntry = () => ({ value: 0, options: [], available: false, min: 0, max: 0, type: '' })

// Every record's initial value, made anew for each connection.
const INITIAL_RECORDS = {
  CONFIG: () => ({
    apiVersion: '0.0.0', flightControllerIdentifier: '', flightControllerVersion: '0.0.0', boardIdentifier: '',
    boardVersion: 0, target: '', name: '', buildInfo: '', mspProtocolVersion: 0, osdUsed: 0, commCompatability: 0,
    cycleTime: 0, i2cError: 0, activeSensors: 0, cpuload: 0, profile: 0, battery_profile: 0, mixer_profile: 0,
    armingFlags: 0, armed: false, mode: [0, 0, 0], accelerometerTrims: [0, 0],
  }),
  SERIAL_CONFIG: () => ({ ports: [] }),
  ANALOG: () => ({
    battery_full_when_plugged_in: false, use_capacity_thresholds: false, battery_state: 0, cell_count: 0, voltage: 0,
    amperage: 0, power: 0, mAhdrawn: 0, mWhdrawn: 0, battery_remaining_capacity: 0, battery_percentage: 0, rssi: 0,
  }),
  GPS_DATA: () => each([
    'fix', 'numSat', 'lat', 'lon', 'alt', 'speed', 'ground_course', 'distanceToHome', 'directionToHome', 'update',
    'hdop', 'eph', 'epv', 'messageDt', 'errors', 'timeouts', 'packetCount', 'hwVersion',
  ], () => 0),
  ADSB_VEHICLES: () => ({ vehiclesCount: 0, callsignLength: 0, vehiclePacketCount: 0, heartbeatPacketCount: 0, vehicles: [] }),
  SENSOR_DATA: () => ({
    kinematics: zeros(3), altitude: 0, barometer: 0, sonar: 0, air_speed: 0, accelerometer: zeros(3),
    gyroscope: zeros(3), magnetometer: zeros(3), temperature: zeros(8), debug: zeros(8),
  }),
  DEBUG_TRACE: () => '',
  SENSOR_STATUS: () => each([
    'isHardwareHealthy', 'gyroHwStatus', 'accHwStatus', 'magHwStatus', 'baroHwStatus', 'gpsHwStatus',
    'rangeHwStatus', 'speedHwStatus', 'flowHwStatus',
  ], () => 0),
  DATAFLASH: () => ({ ready: false, supported: false, sectors: 0, totalSize: 0, usedSize: 0 }),
  SDCARD: () => ({ supported: false, state: 0, filesystemLastError: 0, freeSizeKB: 0, totalSizeKB: 0 }),
  BLACKBOX: () => ({ supported: false, blackboxDevice: 0, blackboxRateNum: 1, blackboxRateDenom: 1, blackboxIncludeFlags: 0 }),
  AUX_CONFIG_IDS: () => [],
  AUX_CONFIG: () => [],
  MODE_RANGES: () => [],
  ADJUSTMENT_RANGES: () => [],
  FEATURES: () => 0,
  MIXER_CONFIG: () => ({
    yawMotorDirection: 1, yawJumpPreventionLimit: 0, motorStopOnLow: 0, platformType: 0, hasFlaps: 0,
    appliedMixerPreset: -1, numberOfMotors: 0, numberOfServos: 0,
  }),
  SERVO_RULES: () => [],
  MOTOR_RULES: () => [],
  OUTPUT_MAPPING: () => [],
  TIMER_OVERRIDES: () => ({}),
  MOTOR_DATA: () => [],
  SERVO_DATA: () => [],
  LOGIC_CONDITIONS: () => [],
  LOGIC_CONDITIONS_CONFIGURED_MASK: () => null,
  LOGIC_CONDITIONS_STATUS: () => [],
  GLOBAL_VARIABLES_STATUS: () => [],
  PROGRAMMING_PID: () => [],
  PROGRAMMING_PID_STATUS: () => [],
  CALIBRATION_DATA: () => ({
    acc: each(['Pos0', 'Pos1', 'Pos2', 'Pos3', 'Pos4', 'Pos5'], () => false),
    accZero: xyz(), accGain: xyz(), magZero: xyz(), magGain: xyz(), opflow: { Scale: 0 },
  }),
  SENSOR_CONFIG: () => each(['accelerometer', 'barometer', 'magnetometer', 'pitot', 'rangefinder', 'opflow'], () => 0),
  MIXER_SETTINGS: () => withAvailability(MIXER_SETTING_DEFAULTS),
  MISC: () => ({
    midrc: 1500, minthrottle: 1150, maxthrottle: 1850, mincommand: 1000, failsafe_throttle: 1000, gps_type: 0,
    sensors_baudrate: 0, gps_ubx_sbas: 0, rssi_channel: 0, mag_declination: 0, vbatscale: 0, voltage_source: 0,
    battery_cells: 0, vbatdetectcellvoltage: 0, vbatmincellvoltage: 0, vbatmaxcellvoltage: 0, vbatwarningcellvoltage: 0,
    battery_capacity: 0, battery_capacity_warning: 0, battery_capacity_critical: 0, battery_capacity_unit: 'mAh',
  }),
  REVERSIBLE_MOTORS: () => ({ deadband_low: 1400, deadband_high: 1600, neutral: 1500, deadband_throttle: 0 }),
  ADVANCED_CONFIG: () => ({
    gyroSyncDenominator: 1, pidProcessDenom: 2, useUnsyncedPwm: 0, motorPwmProtocol: 0, motorPwmRate: 400,
    servoPwmRate: 50, gyroSync: 0,
  }),
  SERVO_CONFIG: () => [],
  OUTPUT_SETTINGS: () => withAvailability(OUTPUT_SETTING_DEFAULTS),
  SENSOR_ALIGNMENT: () => ({ align_gyro: 0, align_acc: 0, align_mag: 0, align_opflow: 0 }),
  BOARD_ALIGNMENT: () => ({ roll: 0, pitch: 0, yaw: 0 }),
  CURRENT_METER_CONFIG: () => ({ scale: 0, offset: 0, type: 0, capacity: 0 }),
  VTX_CONFIG: () => ({ device_type: 255, band: 0, channel: 0, power: 0, pitmode: 0, low_power_disarm: 0 }),
  CONFIG_SETTINGS: () => each(CONFIG_SETTING_NAMES, () => ({ value: 0, options: [], available: false })),
  FAILSAFE_CONFIG: () => each([
    'failsafe_delay', 'failsafe_off_delay', 'failsafe_throttle', 'failsafe_kill_switch', 'failsafe_throttle_low_delay',
    'failsafe_procedure', 'failsafe_recovery_delay', 'failsafe_fw_roll_angle', 'failsafe_fw_pitch_angle',
    'failsafe_fw_yaw_rate', 'failsafe_stick_motion_threshold', 'failsafe_min_distance', 'failsafe_min_distance_procedure',
  ], () => 0),
  PIDs: () => PID_NAMES.map(() => zeros(4)),
  PID_ADVANCED: () => each([
    'rollPitchItermIgnoreRate', 'yawItermIgnoreRate', 'yawPLimit', 'axisAccelerationLimitRollPitch',
    'axisAccelerationLimitYaw', 'dtermSetpointWeight', 'pidSumLimit',
  ], () => 0),
  RC_tuning: () => each([
    'RC_RATE', 'RC_EXPO', 'roll_pitch_rate', 'roll_rate', 'pitch_rate', 'yaw_rate', 'dynamic_THR_PID', 'throttle_MID',
    'throttle_EXPO', 'dynamic_THR_breakpoint', 'RC_YAW_EXPO', 'manual_RC_EXPO', 'manual_RC_YAW_EXPO',
    'manual_roll_rate', 'manual_pitch_rate', 'manual_yaw_rate',
  ], () => 0),
  RATE_DYNAMICS: () => ({
    sensitivityCenter: 100, sensitivityEnd: 100, correctionCenter: 10, correctionEnd: 10, weightCenter: 0, weightEnd: 0,
  }),
  EZ_TUNE: () => ({
    enabled: 0, filterHz: 110, axisRatio: 110, response: 70, damping: 35, stability: 50, aggressiveness: 30, rate: 70,
    expo: 50, snappiness: 30,
  }),
  PID_SETTINGS: () => ({
    ...each(PID_SETTING_NAMES, () => 0),
    available: each(PID_SETTING_NAMES, () => false),
    options: { dynamic_gyro_notch_mode: [] },
    limits: {},
  }),
  ADV_TUNING_SETTINGS: () => each(ADVANCED_TUNING_SETTING_KEYS, settingEntry),
  RC: () => ({ active_channels: 0, channels: zeros(RC_CHANNEL_COUNT) }),
  RC_MAP: () => [],
  RX_CONFIG: () => ({
    serialrx_provider: 0, maxcheck: 0, midrc: 1500, mincheck: 0, spektrum_sat_bind: 0, rx_min_usec: 0,
    rx_max_usec: 0, spirx_protocol: 0, spirx_id: 0, spirx_channel_count: 0, receiver_type: 0,
  }),
  RC_deadband: () => ({ deadband: 0, yaw_deadband: 0, alt_hold_deadband: 0 }),
  RECEIVER_SETTINGS: () => each(RECEIVER_SETTING_NAMES, settingEntry),
  OSD_DATA: () => ({
    supported: false,
    preferences: {
      video_system: 0, main_voltage_decimals: 1, ahi_reverse_roll: 0, crosshairs_style: 0, left_sidebar_scroll: 0,
      right_sidebar_scroll: 0, sidebar_scroll_arrows: 0, units: 1, stats_energy_unit: 0, adsb_warning_style: 0,
    },
    alarms: {
      rssi: 0, batt_cap: null, fly_minutes: 0, max_altitude: 0, dist: 0, max_neg_altitude: 0, gforce: 0,
      gforce_axis_min: 0, gforce_axis_max: 0, current: 0, imu_temp_alarm_min: 0, imu_temp_alarm_max: 0,
      baro_temp_alarm_min: 0, baro_temp_alarm_max: 0, adsb_distance_warning: 0, adsb_distance_alert: 0,
    },
    layouts: [],
    layout_count: 1,
    item_count: 0,
    items: [],
    selected_layout: 0,
    display_size: { x: 30, y: 16, total: 480 },
    // The layout whose items the next layout reply carries, while the service loads layouts.
    pending_layout: null,
  }),
  OSD_CUSTOM_ELEMENTS: () => ({
    settings: { customElementsCount: 0, customElementTextSize: 0, customElementParts: 0 },
    items: [],
  }),
  LED_STRIP: () => [],
  LED_COLORS: () => [],
  LED_MODE_COLORS: () => [],
}

// INAV mission lists: waypoints, safe homes, fixed-wing approaches and geozones.

export const GEOZONE_SHAPE = Object.freeze({ CIRCULAR: 0, POLYGON: 1 })

class Waypoint {
  constructor(number, action, lat, lon, alt = 0, p1 = 0, p2 = 0, p3 = 0, endMission = 0) {
    Object.assign(this, { number, action, lat, lon, alt, p1, p2, p3, endMission })
  }

  getNumber() { return this.number }
  setNumber(number) { this.number = number }
  getAction() { return this.action }
  getLat() { return this.lat }
  getLon() { return this.lon }
  getAlt() { return this.alt }
  getP1() { return this.p1 }
  getP2() { return this.p2 }
  getP3() { return this.p3 }
  getEndMission() { return this.endMission }
}

export const createWaypoint = (...fields) => new Waypoint(...fields)

class MissionPlanner {
  constructor() {
    this.reinit()
  }

  reinit() {
    this.waypoints = []
    this.maxWaypoints = 120
    this.validMission = 0
    this.countBusyPoints = 0
  }

  put(waypoint) { this.waypoints.push(waypoint) }
  get() { return this.waypoints }
  getWaypoint(number) { return this.waypoints.find((w) => w.getNumber() === number) }
  getCountBusyPoints() { return this.countBusyPoints }
  setCountBusyPoints(n) { this.countBusyPoints = n }
  setMaxWaypoints(n) { this.maxWaypoints = n }
  setValidMission(v) { this.validMission = v }
}

// A list that numbers each entry by its position.
class NumberedList {
  constructor() {
    this.entries = []
  }

  flush() { this.entries = [] }
  get() { return this.entries }
  at(i) { return this.entries[i] }
  put(entry) {
    entry.number = this.entries.length
    this.entries.push(entry)
  }
}

class Safehome {
  constructor(number, enabled, lat, lon) {
    Object.assign(this, { number, enabled, lat, lon })
  }

  getNumber() { return this.number }
  getEnabled() { return this.enabled }
  getLat() { return this.lat }
  getLon() { return this.lon }
}

export const createSafehome = (number, enabled, lat, lon) => new Safehome(number, enabled, lat, lon)

class SafehomeCollection extends NumberedList {
  getMaxSafehomeCount() { return 8 }
}

export function createFwApproach(number, approachAlt = 0, landAlt = 0, approachDirection = 0, landHeading1 = 0,
  landHeading2 = 0, isSeaLevelRef = 0, elevation = 0) {
  return { number, approachAlt, landAlt, approachDirection, landHeading1, landHeading2, isSeaLevelRef, elevation }
}

class FwApproachCollection extends NumberedList {
  getMaxFwApproachCount() { return FW_APPROACH_SLOTS }
}

class Geozone {
  constructor(type, shape, minAltitude, maxAltitude, isSeaLevelRef, radius, fenceAction, vertices, number) {
    Object.assign(this, { type, shape, minAltitude, maxAltitude, isSeaLevelRef, radius, fenceAction, vertices, number })
  }

  getShape() { return this.shape }
  setVertices(vertices) { this.vertices = vertices }
  getVerticesCount() { return this.vertices.length }
  setVertex(i, vertex) { this.vertices[i] = vertex }
  setRadius(radius) { this.radius = radius }
}

export const createGeozone = (...fields) => new Geozone(...fields)
export const createGeozoneVertex = (number, lat, lon) => ({ number, lat, lon })

class GeozoneCollection extends NumberedList {
  geozoneCount() { return this.entries.length }
  getMaxZones() { return 63 }
  getMaxVertices() { return 126 }
}
