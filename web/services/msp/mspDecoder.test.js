import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useInavFcStore } from '../../stores/inavFc.js'
import { DECODED_REPLY_CODES, MSP_CODES } from './mspCodes.js'
import { DECODED_CODE_NAMES, decodeReply } from './mspDecoder.js'

// Little-endian payload pieces.
const u8 = (...v) => v.map((x) => x & 0xff)
const u16 = (...v) => v.flatMap((x) => [x & 0xff, (x >> 8) & 0xff])
const u32 = (...v) => v.flatMap((x) => [x & 0xff, (x >>> 8) & 0xff, (x >>> 16) & 0xff, (x >>> 24) & 0xff])
const [i8, i16, i32] = [u8, u16, u32]
const str = (s) => Array.from(s, (c) => c.charCodeAt(0))
const cat = (...parts) => parts.flat()

const decode = (name, payload, fc) => decodeReply(MSP_CODES[name], Uint8Array.from(payload), fc)
const at = (fc, path) => path.split('.').reduce((value, key) => value[key], fc)
const snapshot = (fc) => JSON.parse(JSON.stringify(fc.$state))

let fc
beforeEach(() => {
  setActivePinia(createPinia())
  fc = useInavFcStore()
})

// [code, payload label, payload, expected values by store path]. `$throws` marks a payload too short for a
// layout without a length test; `$unchanged` lists records that must keep their value from before.
const CASES = [
  ['MSP_API_VERSION', 'full', u8(0, 2, 5), { 'CONFIG.mspProtocolVersion': 0, 'CONFIG.apiVersion': '2.5.0' }],
  ['MSP_API_VERSION', 'short', u8(3), { $throws: true, 'CONFIG.mspProtocolVersion': 3, 'CONFIG.apiVersion': '0.0.0' }],
  ['MSP_FC_VARIANT', 'full', str('INAV'), { 'CONFIG.flightControllerIdentifier': 'INAV' }],
  ['MSP_FC_VARIANT', 'short', str('IN'), { $throws: true, 'CONFIG.flightControllerIdentifier': '' }],
  ['MSP_FC_VERSION', 'full', u8(8, 1, 2), { 'CONFIG.flightControllerVersion': '8.1.2' }],
  ['MSP_BUILD_INFO', 'full', str('Jan 10 202512:34:56extra'), { 'CONFIG.buildInfo': 'Jan 10 2025 12:34:56' }],
  ['MSP_BUILD_INFO', 'short', str('Jan 10'), { 'CONFIG.buildInfo': 'Jan 10 ' }],
  ['MSP_BOARD_INFO', 'full', cat(str('MTKS'), u16(2), u8(1, 2, 8), str('MATEKF40x')), {
    'CONFIG.boardIdentifier': 'MTKS', 'CONFIG.boardVersion': 2, 'CONFIG.osdUsed': 1, 'CONFIG.commCompatability': 2,
    'CONFIG.target': 'MATEKF40',
  }],
  ['MSP_BOARD_INFO', 'target cut short', cat(str('MTKS'), u16(2), u8(1, 2, 10), str('MATEK')), { 'CONFIG.target': 'MATEK' }],
  ['MSP_BOARD_INFO', 'identifier only', cat(str('MTKS'), u8(1)), { 'CONFIG.boardIdentifier': 'MTKS', 'CONFIG.boardVersion': 0 }],
  ['MSP_NAME', 'full', cat(str('my quad'), u8(0), str('junk')), { 'CONFIG.name': 'my quad' }],
  ['MSP_BOXIDS', 'full', u8(0, 1, 27), { AUX_CONFIG_IDS: [0, 1, 27] }],

  ['MSPV2_INAV_STATUS', '13 bytes', cat(u16(1000, 3, 0x2f, 12), u8(0x21), u32(0x05000004)), {
    'CONFIG.cycleTime': 1000, 'CONFIG.i2cError': 3, 'CONFIG.activeSensors': 0x2f, 'CONFIG.cpuload': 12,
    'CONFIG.profile': 1, 'CONFIG.battery_profile': 2, 'CONFIG.armingFlags': 0x05000004, 'CONFIG.armed': true,
    'CONFIG.mixer_profile': 5,
  }],
  ['MSPV2_INAV_STATUS', 'with a tail', cat(u16(1000, 0, 0, 0), u8(0), u32(8192), u8(0xaa, 0x31)), {
    'CONFIG.armingFlags': 8192, 'CONFIG.armed': false, 'CONFIG.mixer_profile': 1,
  }],
  ['MSPV2_INAV_STATUS', 'short', cat(u16(1000, 3), u8(1)), {
    $throws: true, 'CONFIG.cycleTime': 1000, 'CONFIG.i2cError': 3, 'CONFIG.activeSensors': 0, 'CONFIG.mixer_profile': 0,
  }],
  ['MSPV2_INAV_ANALOG', 'full', cat(u8(0x49), u16(1680), i16(-150), i32(2520, 1200, 13000), u32(2200), u8(87), u16(900)), {
    ANALOG: {
      battery_full_when_plugged_in: true, use_capacity_thresholds: false, battery_state: 2, cell_count: 4,
      voltage: 16.8, amperage: -1.5, power: 25.2, mAhdrawn: 1200, mWhdrawn: 13000, battery_remaining_capacity: 2200,
      battery_percentage: 87, rssi: 900,
    },
  }],
  ['MSP_ANALOG', 'full', cat(u8(168), u16(1200, 512), i16(1234)), {
    'ANALOG.voltage': 16.8, 'ANALOG.mAhdrawn': 1200, 'ANALOG.rssi': 512, 'ANALOG.amperage': 12.34,
  }],
  ['MSP_ANALOG', 'short', cat(u8(168), u16(1200, 512), u8(1)), { $unchanged: ['ANALOG'] }],
  ['MSP_SENSOR_STATUS', 'full', u8(1, 1, 1, 0, 1, 2, 0, 3, 0), {
    SENSOR_STATUS: {
      isHardwareHealthy: 1, gyroHwStatus: 1, accHwStatus: 1, magHwStatus: 0, baroHwStatus: 1, gpsHwStatus: 2,
      rangeHwStatus: 0, speedHwStatus: 3, flowHwStatus: 0,
    },
  }],
  ['MSP_ACTIVEBOXES', 'one word', u32(2), { 'CONFIG.mode': [2, 0, 0] }],
  ['MSP_ACTIVEBOXES', 'four words and a byte', cat(u32(1, 0x80000000, 3, 4), u8(9)), { 'CONFIG.mode': [1, 0x80000000, 3] }],
  ['MSP_RAW_GPS', 'full', cat(u8(3, 12), i32(-123456789, 1234567890), i16(-12), u16(520, 3599, 110)), {
    'GPS_DATA.fix': 3, 'GPS_DATA.numSat': 12, 'GPS_DATA.lat': -123456789, 'GPS_DATA.lon': 1234567890,
    'GPS_DATA.alt': -12, 'GPS_DATA.speed': 520, 'GPS_DATA.ground_course': 3599, 'GPS_DATA.hdop': 110,
  }],
  ['MSP_COMP_GPS', 'full', cat(u16(350, 270), u8(1)), { 'GPS_DATA.distanceToHome': 350, 'GPS_DATA.directionToHome': 270, 'GPS_DATA.update': 1 }],
  ['MSP_GPSSTATISTICS', 'full', cat(u16(100), u32(1, 2, 3), u16(110, 200, 300), u32(0x1234)), {
    'GPS_DATA.messageDt': 100, 'GPS_DATA.errors': 1, 'GPS_DATA.timeouts': 2, 'GPS_DATA.packetCount': 3,
    'GPS_DATA.hdop': 110, 'GPS_DATA.eph': 200, 'GPS_DATA.epv': 300, 'GPS_DATA.hwVersion': 0x1234,
  }],
  ['MSP_GPSSTATISTICS', 'without hardware version', cat(u16(100), u32(1, 2, 3), u16(110, 200, 300)), { 'GPS_DATA.hwVersion': 0 }],
  ['MSP_ATTITUDE', 'full', i16(-125, 34, 270), { 'SENSOR_DATA.kinematics': [-12.5, 3.4, 270] }],
  ['MSP_ALTITUDE', 'full', cat(i32(12345), i16(-10), i32(-678)), { 'SENSOR_DATA.altitude': 123.45, 'SENSOR_DATA.barometer': -6.78 }],
  ['MSP_ALTITUDE', 'without barometer', cat(i32(-5), i16(0)), { 'SENSOR_DATA.altitude': -0.05, 'SENSOR_DATA.barometer': 0 }],
  ['MSP2_ADSB_VEHICLE_LIST', 'full', cat(u8(1, 4), u32(10, 20), u8(0x41, 0x01, 0x42, 0x20), u32(0xabcdef), i32(1, -2, 3), u16(90), u8(5, 1, 10)), {
    ADSB_VEHICLES: {
      vehiclesCount: 1, callsignLength: 4, vehiclePacketCount: 10, heartbeatPacketCount: 20,
      vehicles: [{ callsign: 'AB ', icao: 0xabcdef, lat: 1, lon: -2, altCM: 3, headingDegrees: 90, tslc: 5, emitterType: 1, ttl: 10 }],
    },
  }],
  ['MSP2_ADSB_VEHICLE_LIST', 'a vehicle cut short', cat(u8(1, 4), u32(10, 20), str('ABCD'), u32(1)), { $throws: true, $unchanged: ['ADSB_VEHICLES'] }],

  ['MSP_RAW_IMU', 'full', i16(512, -1024, 0, 100, -50, 0, 1090, 0, -545), {
    'SENSOR_DATA.accelerometer': [1, -2, 0], 'SENSOR_DATA.gyroscope': [100, -50, 0], 'SENSOR_DATA.magnetometer': [1, 0, -0.5],
  }],
  ['MSP_RAW_IMU', 'without magnetometer', i16(512, 0, 0, 1, 2, 3), { 'SENSOR_DATA.gyroscope': [1, 2, 3], 'SENSOR_DATA.magnetometer': [0, 0, 0] }],
  ['MSP_SONAR', 'full', i32(-1), { 'SENSOR_DATA.sonar': -1 }],
  ['MSP_SONAR', 'short', u8(1, 2, 3), { 'SENSOR_DATA.sonar': 0 }],
  ['MSPV2_INAV_AIR_SPEED', 'full', i32(1500), { 'SENSOR_DATA.air_speed': 1500 }],
  ['MSP2_INAV_TEMPERATURES', 'two sensors', i16(215, -50), { 'SENSOR_DATA.temperature': [21.5, -5, 0, 0, 0, 0, 0, 0] }],
  ['MSP_DEBUG', 'five values', i16(1, -2, 3, 4, 5), { 'SENSOR_DATA.debug': [1, -2, 3, 4, 0, 0, 0, 0] }],
  ['MSP2_INAV_DEBUG', 'nine values', i32(1, 2, 3, 4, 5, 6, 7, -8, 9), { 'SENSOR_DATA.debug': [1, 2, 3, 4, 5, 6, 7, -8] }],
  ['MSP_DEBUGMSG', 'two lines', cat(str('ok'), u8(0), str('x'), u8(0)), { DEBUG_TRACE: 'ok\n' }],
  ['MSP_SERVO', 'two servos and a byte', cat(u16(1500, 1000), u8(7)), { SERVO_DATA: [1500, 1000] }],
  ['MSP_MOTOR', 'four motors', u16(1000, 1100, 1200, 1300), { MOTOR_DATA: [1000, 1100, 1200, 1300] }],
  ['MSP_RC', 'four channels', u16(1500, 1501, 1000, 2000), {
    'RC.active_channels': 4, 'RC.channels': [1500, 1501, 1000, 2000, ...new Array(28).fill(0)],
  }],
  ['MSP_RC', '34 channels', u16(...new Array(34).fill(1234)), { 'RC.active_channels': 34, 'RC.channels': new Array(32).fill(1234) }],

  ['MSP_FEATURE', 'full', u32(0x80000001), { FEATURES: 0x80000001 }],
  ['MSP_FEATURE', 'short', u8(1, 2, 3), { FEATURES: 0 }],
  ['MSP2_CF_SERIAL_CONFIG', 'two ports and a partial one', cat(u8(20), u32(1), u8(8, 0, 0, 0), u8(0), u32(0b1000010), u8(5, 8, 0, 10), u8(1, 2, 3, 4)), {
    'SERIAL_CONFIG.ports': [
      { identifier: 20, functions: ['MSP'], msp_baudrate: '115200', sensors_baudrate: 'AUTO', telemetry_baudrate: 'AUTO', peripherals_baudrate: 'AUTO' },
      { identifier: 0, functions: ['GPS', 'RX_SERIAL'], msp_baudrate: '19200', sensors_baudrate: '115200', telemetry_baudrate: 'AUTO', peripherals_baudrate: '250000' },
    ],
  }],
  ['MSPV2_INAV_MISC', 'full', cat(i16(1500), u16(1100, 2000, 1000, 1000), u8(2, 5), i8(-1), u8(8), i16(-25), u16(1100), u8(0, 4), u16(430, 330, 420, 350), u32(2200, 500, 200), u8(1)), {
    MISC: {
      midrc: 1500, minthrottle: 1100, maxthrottle: 2000, mincommand: 1000, failsafe_throttle: 1000, gps_type: 2,
      sensors_baudrate: 5, gps_ubx_sbas: -1, rssi_channel: 8, mag_declination: -2.5, vbatscale: 1100, voltage_source: 0,
      battery_cells: 4, vbatdetectcellvoltage: 4.3, vbatmincellvoltage: 3.3, vbatmaxcellvoltage: 4.2,
      vbatwarningcellvoltage: 3.5, battery_capacity: 2200, battery_capacity_warning: 500, battery_capacity_critical: 200,
      battery_capacity_unit: 'mWh',
    },
  }],
  ['MSPV2_INAV_MISC', 'short', cat(i16(1400), u16(1100, 2000)), { $throws: true, $unchanged: ['MISC'] }],
  ['MSP_CALIBRATION_DATA', 'full', cat(u8(0b101101), i16(1, 2, 3, 4096, 4095, 4097, -4, -5, -6, 512, 7, 8, 9)), {
    CALIBRATION_DATA: {
      acc: { Pos0: true, Pos1: false, Pos2: true, Pos3: true, Pos4: false, Pos5: true },
      accZero: { X: 1, Y: 2, Z: 3 }, accGain: { X: 4096, Y: 4095, Z: 4097 }, magZero: { X: -4, Y: -5, Z: -6 },
      opflow: { Scale: 2 }, magGain: { X: 7, Y: 8, Z: 9 },
    },
  }],
  ['MSP_CALIBRATION_DATA', 'without magnetometer gains', cat(u8(1), i16(1, 2, 3, 4, 5, 6, 7, 8, 9, 256)), {
    'CALIBRATION_DATA.opflow.Scale': 1, 'CALIBRATION_DATA.magGain': { X: 0, Y: 0, Z: 0 },
  }],
  ['MSP_SENSOR_CONFIG', 'full', u8(1, 2, 3, 4, 5, 6), {
    SENSOR_CONFIG: { accelerometer: 1, barometer: 2, magnetometer: 3, pitot: 4, rangefinder: 5, opflow: 6 },
  }],
  ['MSP_SENSOR_ALIGNMENT', 'full', u8(1, 2, 3, 4), { SENSOR_ALIGNMENT: { align_gyro: 1, align_acc: 2, align_mag: 3, align_opflow: 4 } }],
  ['MSP_BOARD_ALIGNMENT', 'full', i16(-10, 20, 1800), { BOARD_ALIGNMENT: { roll: -10, pitch: 20, yaw: 1800 } }],
  ['MSP_BOARD_ALIGNMENT', 'short', i16(-10, 20), { $throws: true, $unchanged: ['BOARD_ALIGNMENT'] }],
  ['MSP_CURRENT_METER_CONFIG', 'full', cat(i16(400, -5), u8(1), i16(2200)), { CURRENT_METER_CONFIG: { scale: 400, offset: -5, type: 1, capacity: 2200 } }],
  ['MSP_VTX_CONFIG', 'a device', u8(3, 2, 5, 1, 0, 9, 1), {
    VTX_CONFIG: { device_type: 3, band: 2, channel: 5, power: 1, pitmode: 0, low_power_disarm: 1 },
  }],
  ['MSP_VTX_CONFIG', 'no device', u8(255, 2, 5, 1, 0, 9, 1), {
    VTX_CONFIG: { device_type: 255, band: 0, channel: 0, power: 0, pitmode: 0, low_power_disarm: 0 },
  }],
  ['MSP_ACC_TRIM', 'full', i16(-3, 7), { 'CONFIG.accelerometerTrims': [-3, 7] }],
  // The fixed-wing angles and yaw rate are signed on the controller (a roll of -200 is its default).
  ['MSP_FAILSAFE_CONFIG', 'full', cat(u8(5, 10), u16(1000), u8(1), u16(100), u8(2, 5), i16(-200, 100, -45), u16(50, 500), u8(3)), {
    FAILSAFE_CONFIG: {
      failsafe_delay: 5, failsafe_off_delay: 10, failsafe_throttle: 1000, failsafe_kill_switch: 1,
      failsafe_throttle_low_delay: 100, failsafe_procedure: 2, failsafe_recovery_delay: 5, failsafe_fw_roll_angle: -200,
      failsafe_fw_pitch_angle: 100, failsafe_fw_yaw_rate: -45, failsafe_stick_motion_threshold: 50,
      failsafe_min_distance: 500, failsafe_min_distance_procedure: 3,
    },
  }],
  ['MSP_RX_MAP', 'full', u8(0, 1, 3, 2), { RC_MAP: [0, 1, 3, 2] }],
  ['MSP_RX_CONFIG', 'full', cat(u8(9), u16(1900, 1500, 1050), u8(0), u16(885, 2115), u8(9, 9, 9, 9), u8(1), u32(0x01020304), u8(8, 9, 2)), {
    RX_CONFIG: {
      serialrx_provider: 9, maxcheck: 1900, midrc: 1500, mincheck: 1050, spektrum_sat_bind: 0, rx_min_usec: 885,
      rx_max_usec: 2115, spirx_protocol: 1, spirx_id: 0x01020304, spirx_channel_count: 8, receiver_type: 2,
    },
  }],
  ['MSP_RX_CONFIG', 'without receiver type', cat(u8(9), u16(1900, 1500, 1050), u8(0), u16(885, 2115), u8(9, 9, 9, 9), u8(1), u32(7), u8(8)), {
    'RX_CONFIG.spirx_channel_count': 8, 'RX_CONFIG.receiver_type': 0,
  }],
  ['MSP_RC_DEADBAND', 'full', cat(u8(5, 10, 50), u16(30)), {
    RC_deadband: { deadband: 5, yaw_deadband: 10, alt_hold_deadband: 50 }, 'REVERSIBLE_MOTORS.deadband_throttle': 30,
  }],
  ['MSP_RC_DEADBAND', 'without throttle deadband', u8(5, 10, 50, 1), { 'RC_deadband.deadband': 5, 'REVERSIBLE_MOTORS.deadband_throttle': 0 }],
  ['MSP_3D', 'full', u16(1406, 1514, 1460), { REVERSIBLE_MOTORS: { deadband_low: 1406, deadband_high: 1514, neutral: 1460, deadband_throttle: 0 } }],
  ['MSP_ADVANCED_CONFIG', 'full', cat(u8(1, 1, 0, 6), u16(400, 50), u8(1)), {
    ADVANCED_CONFIG: { gyroSyncDenominator: 1, pidProcessDenom: 1, useUnsyncedPwm: 0, motorPwmProtocol: 6, motorPwmRate: 400, servoPwmRate: 50, gyroSync: 1 },
  }],
  ['MSP_SDCARD_SUMMARY', 'full', cat(u8(1, 4, 0), u32(1000, 2000)), {
    SDCARD: { supported: true, state: 4, filesystemLastError: 0, freeSizeKB: 1000, totalSizeKB: 2000 },
  }],
  ['MSP_SDCARD_SUMMARY', 'short', cat(u8(1, 4, 0), u32(1000), u8(1, 2)), { $unchanged: ['SDCARD'] }],
  ['MSP2_BLACKBOX_CONFIG', 'full', cat(u8(1, 2), u16(1, 2), u32(0xff)), {
    BLACKBOX: { supported: true, blackboxDevice: 2, blackboxRateNum: 1, blackboxRateDenom: 2, blackboxIncludeFlags: 0xff },
  }],
  ['MSP_DATAFLASH_SUMMARY', 'supported, not ready', cat(u8(2), u32(512, 1 << 24, 4096)), {
    DATAFLASH: { ready: false, supported: true, sectors: 512, totalSize: 1 << 24, usedSize: 4096 },
  }],
  ['MSP_DATAFLASH_SUMMARY', 'ready', cat(u8(1), u32(1, 2, 3)), { 'DATAFLASH.ready': true, 'DATAFLASH.supported': true }],
  ['MSP_MODE_RANGES', 'two ranges and a partial one', u8(0, 0, 32, 48, 1, 1, 0, 48, 9, 9), {
    MODE_RANGES: [
      { id: 0, auxChannelIndex: 0, range: { start: 1700, end: 2100 } },
      { id: 1, auxChannelIndex: 1, range: { start: 900, end: 2100 } },
    ],
  }],
  ['MSP_ADJUSTMENT_RANGES', 'full', u8(0, 2, 4, 8, 12, 3), {
    ADJUSTMENT_RANGES: [{ slotIndex: 0, auxChannelIndex: 2, range: { start: 1000, end: 1100 }, adjustmentFunction: 12, auxSwitchChannelIndex: 3 }],
  }],

  ['MSP2_INAV_MIXER', 'full', cat(i8(-1), u8(20, 1), i8(1, 1), i16(14), i8(1, 4)), {
    MIXER_CONFIG: {
      yawMotorDirection: -1, yawJumpPreventionLimit: 20, motorStopOnLow: 1, platformType: 1, hasFlaps: 1,
      appliedMixerPreset: 14, numberOfMotors: 1, numberOfServos: 4,
    },
  }],
  ['MSP2_INAV_SERVO_MIXER', 'a rule and an empty slot', cat(u8(1, 0), i16(-50), u8(0), i8(-1), u8(2, 1), i16(0), u8(0), i8(-1)), {
    SERVO_RULES: [{ target: 1, input: 0, rate: -50, speed: 0, condition: -1 }],
  }],
  ['MSP2_COMMON_MOTOR_MIXER', 'empty, full, throttle-less and full slots', u16(65535, 65535, 65535, 65535, 1000, 2000, 2000, 2000, 2000, 1000, 3000, 2500, 3000, 1000, 3000, 1000), {
    MOTOR_RULES: [{ throttle: -1, roll: 0, pitch: 0, yaw: 0 }, { throttle: 1, roll: -1, pitch: 1, yaw: -1 }],
  }],
  ['MSP2_INAV_SERVO_CONFIG', 'full', cat(i16(1000, 2000, 1500), i8(-100)), { SERVO_CONFIG: [{ min: 1000, max: 2000, middle: 1500, rate: -100 }] }],
  ['MSPV2_INAV_OUTPUT_MAPPING_EXT2', 'full', cat(u8(1), u32(12), u8(0), u8(2), u32(1 << 24), u8(1)), {
    OUTPUT_MAPPING: [{ timerId: 1, usageFlags: 12, specialLabels: 0 }, { timerId: 2, usageFlags: 1 << 24, specialLabels: 1 }],
  }],
  ['MSP2_INAV_TIMER_OUTPUT_MODE', 'full', u8(0, 1, 3, 2), { TIMER_OVERRIDES: { 0: 1, 3: 2 } }],

  ['MSP2_INAV_LOGIC_CONDITIONS', 'a condition and a partial one', cat(i8(1, -1), u8(3, 1), i32(-5), u8(0), i32(100), i8(2), u8(1, 2, 3)), {
    LOGIC_CONDITIONS: [{ enabled: 1, activatorId: -1, operation: 3, operandAType: 1, operandAValue: -5, operandBType: 0, operandBValue: 100, flags: 2 }],
  }],
  ['MSP2_INAV_LOGIC_CONDITIONS_SINGLE', 'full', cat(i8(0, 2), u8(1, 0), i32(0), u8(0), i32(0), i8(0)), { 'LOGIC_CONDITIONS.0.activatorId': 2 }],
  ['MSP2_INAV_LOGIC_CONDITIONS_SINGLE', 'short', u8(0, 2, 1), { LOGIC_CONDITIONS: [] }],
  ['MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 'full', u32(5, 0x80000000), { LOGIC_CONDITIONS_CONFIGURED_MASK: { lower: 5, upper: 0x80000000 } }],
  ['MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 'short', u8(5, 0, 0, 0, 1, 0, 0), { LOGIC_CONDITIONS_CONFIGURED_MASK: null }],
  ['MSP2_INAV_LOGIC_CONDITIONS_STATUS', 'full', i32(1, -1), { LOGIC_CONDITIONS_STATUS: [1, -1] }],
  ['MSP2_INAV_GVAR_STATUS', 'full', i32(7, -70000), { GLOBAL_VARIABLES_STATUS: [7, -70000] }],
  ['MSP2_INAV_PROGRAMMING_PID', 'full', cat(i8(1, 0), i32(100), i8(1), i32(-5), i16(10, 20, -30, 40)), {
    PROGRAMMING_PID: [{ enabled: 1, setpointType: 0, setpointValue: 100, measurementType: 1, measurementValue: -5, gainP: 10, gainI: 20, gainD: -30, gainFF: 40 }],
  }],
  ['MSP2_INAV_PROGRAMMING_PID_STATUS', 'full', i32(3), { PROGRAMMING_PID_STATUS: [3] }],

  ['MSP2_PID', 'twelve banks', u8(...new Array(12).fill([40, 30, 23, 60]).flat()), { PIDs: new Array(11).fill([40, 30, 23, 60]) }],
  ['MSP2_PID', 'two banks', u8(1, 2, 3, 4, 5, 6, 7, 8), { 'PIDs.0': [1, 2, 3, 4], 'PIDs.1': [5, 6, 7, 8], 'PIDs.2': [0, 0, 0, 0] }],
  ['MSP_PID_ADVANCED', 'full', cat(u16(10, 20, 300), u8(9, 9, 9, 7), u16(500), u8(9), u16(1200, 360)), {
    PID_ADVANCED: {
      rollPitchItermIgnoreRate: 10, yawItermIgnoreRate: 20, yawPLimit: 300, dtermSetpointWeight: 7, pidSumLimit: 500,
      axisAccelerationLimitRollPitch: 1200, axisAccelerationLimitYaw: 360,
    },
  }],
  ['MSP_PID_ADVANCED', 'short', u16(10, 20, 300), { $throws: true, $unchanged: ['PID_ADVANCED'] }],
  ['MSP_RC_TUNING', 'full', cat(u8(100, 70, 20, 30, 40, 5, 50, 20), u16(1500), u8(7)), {
    'RC_tuning.RC_RATE': 1, 'RC_tuning.RC_EXPO': 0.7, 'RC_tuning.roll_pitch_rate': 0, 'RC_tuning.roll_rate': 200,
    'RC_tuning.pitch_rate': 300, 'RC_tuning.yaw_rate': 400, 'RC_tuning.dynamic_THR_PID': 5, 'RC_tuning.throttle_MID': 0.5,
    'RC_tuning.throttle_EXPO': 0.2, 'RC_tuning.dynamic_THR_breakpoint': 1500, 'RC_tuning.RC_YAW_EXPO': 0.07,
  }],
  ['MSPV2_INAV_RATE_PROFILE', 'full', cat(u8(50, 0, 10), u16(1500), u8(70, 20, 20, 30, 40, 70, 20, 100, 101, 102)), {
    RC_tuning: {
      RC_RATE: 100, RC_EXPO: 0.7, roll_pitch_rate: 0, roll_rate: 200, pitch_rate: 300, yaw_rate: 400, dynamic_THR_PID: 10,
      throttle_MID: 0.5, throttle_EXPO: 0, dynamic_THR_breakpoint: 1500, RC_YAW_EXPO: 0.2, manual_RC_EXPO: 0.7,
      manual_RC_YAW_EXPO: 0.2, manual_roll_rate: 100, manual_pitch_rate: 101, manual_yaw_rate: 102,
    },
  }],
  ['MSP2_INAV_RATE_DYNAMICS', 'full', u8(1, 2, 3, 4, 5, 6), {
    RATE_DYNAMICS: { sensitivityCenter: 1, sensitivityEnd: 2, correctionCenter: 3, correctionEnd: 4, weightCenter: 5, weightEnd: 6 },
  }],
  ['MSP2_INAV_EZ_TUNE', 'full', cat(u8(1), u16(300), u8(100, 71, 35, 50, 31, 70, 50, 32)), {
    EZ_TUNE: { enabled: 1, filterHz: 300, axisRatio: 100, response: 71, damping: 35, stability: 50, aggressiveness: 31, rate: 70, expo: 50, snappiness: 32 },
  }],

  ['MSP2_INAV_OSD_ALARMS', 'full', cat(u8(20), u16(10, 500, 1000, 50, 300), i16(-2, 3), u8(40), i16(-10, 60, -5, 70, 200, 100)), {
    'OSD_DATA.alarms': {
      rssi: 20, batt_cap: null, fly_minutes: 10, max_altitude: 500, dist: 1000, max_neg_altitude: 50, gforce: 300,
      gforce_axis_min: -2, gforce_axis_max: 3, current: 40, imu_temp_alarm_min: -10, imu_temp_alarm_max: 60,
      baro_temp_alarm_min: -5, baro_temp_alarm_max: 70, adsb_distance_warning: 200, adsb_distance_alert: 100,
    },
  }],
  ['MSP2_INAV_OSD_ALARMS', 'without ADS-B', cat(u8(20), u16(10, 500, 1000, 50, 300), i16(-2, 3), u8(40), i16(-10, 60, -5, 70)), {
    'OSD_DATA.alarms.baro_temp_alarm_max': 70, 'OSD_DATA.alarms.adsb_distance_warning': 0,
  }],
  ['MSP2_INAV_OSD_PREFERENCES', 'full', u8(1, 2, 1, 1, 1, 1, 1, 0, 1, 2), {
    'OSD_DATA.supported': true,
    'OSD_DATA.preferences': {
      video_system: 1, main_voltage_decimals: 2, ahi_reverse_roll: 1, crosshairs_style: 1, left_sidebar_scroll: 1,
      right_sidebar_scroll: 1, sidebar_scroll_arrows: 1, units: 0, stats_energy_unit: 1, adsb_warning_style: 2,
    },
  }],
  ['MSP2_INAV_OSD_PREFERENCES', 'eight bytes', u8(1, 2, 1, 1, 1, 1, 1, 0), {
    'OSD_DATA.supported': true, 'OSD_DATA.preferences.stats_energy_unit': 0, 'OSD_DATA.preferences.adsb_warning_style': 0,
  }],
  ['MSP2_INAV_CUSTOM_OSD_ELEMENTS', 'full', u8(8, 16, 3), {
    OSD_CUSTOM_ELEMENTS: { settings: { customElementsCount: 8, customElementTextSize: 16, customElementParts: 3 }, items: [] },
  }],

  ['MSP2_INAV_LED_STRIP_CONFIG_EX', 'two LEDs', cat(u32(0x57050153), u8(0x26), u32(0x00000800), u8(0)), {
    LED_STRIP: [
      { y: 3, x: 5, functions: ['f', 't', 'b'], color: 7, directions: ['n', 's', 'd'], parameters: 9 },
      { y: 0, x: 0, functions: [], color: 0, directions: [], parameters: 0 },
    ],
  }],
  ['MSP_LED_COLORS', 'full', cat(u16(359), u8(255, 128)), { LED_COLORS: [{ h: 359, s: 255, v: 128 }] }],
  ['MSP_LED_STRIP_MODECOLOR', 'full', u8(0, 1, 2, 3, 4, 5), { LED_MODE_COLORS: [{ mode: 0, direction: 1, color: 2 }, { mode: 3, direction: 4, color: 5 }] }],
]

describe('decodeReply over a table of payloads', () => {
  it.each(CASES)('%s, %s payload', (name, _, payload, expected) => {
    const { $throws, $unchanged = [], ...values } = expected
    const before = snapshot(fc)
    if ($throws) expect(() => decode(name, payload, fc)).toThrow(RangeError)
    else decode(name, payload, fc)
    for (const [path, value] of Object.entries(values)) expect(at(fc, path), path).toEqual(value)
    for (const record of $unchanged) expect(snapshot(fc)[record], record).toEqual(before[record])
  })

  it('has a row for every decoded code and for no other', () => {
    expect([...DECODED_CODE_NAMES].sort()).toEqual([...DECODED_REPLY_CODES].sort())
  })

  it.each(DECODED_REPLY_CODES)('%s: an empty reply fails, if at all, only as a short payload', (name) => {
    try {
      decode(name, [], fc)
    } catch (error) {
      expect(error).toBeInstanceOf(RangeError)
    }
  })

  it.each(CASES.filter(([, label]) => label === 'full'))('%s: every truncated full payload fails, if at all, only as a short payload', (name, _, payload) => {
    for (let n = 0; n < payload.length; n++) {
      setActivePinia(createPinia())
      try {
        decode(name, payload.slice(0, n), useInavFcStore())
      } catch (error) {
        expect(error, `${n} bytes`).toBeInstanceOf(RangeError)
      }
    }
  })

  it.each([['MSP_EEPROM_WRITE', u8(1, 2, 3)], ['MSP_SET_RAW_RC', u16(1500)], ['a code outside the table', u8(1)]])(
    '%s changes nothing', (name, payload) => {
      const before = snapshot(fc)
      decodeReply(MSP_CODES[name] ?? 9999, Uint8Array.from(payload), fc)
      expect(snapshot(fc)).toEqual(before)
    },
  )
})

describe('rows that build on earlier replies', () => {
  it('joins a debug line split across frames and drops one-character lines', () => {
    decode('MSP_DEBUGMSG', str('hel'), fc)
    expect(fc.DEBUG_TRACE).toBe('')
    decode('MSP_DEBUGMSG', cat(str('lo'), u8(0), str('y'), u8(0), str('ab')), fc)
    decode('MSP_DEBUGMSG', u8(0), fc)
    expect(fc.DEBUG_TRACE).toBe('hello\nab\n')
  })

  it('marks the flash unsupported and zeroes it when the summary is short', () => {
    decode('MSP_DATAFLASH_SUMMARY', cat(u8(3), u32(512, 4096, 100)), fc)
    decode('MSP_DATAFLASH_SUMMARY', cat(u8(3), u32(512, 4096), u8(1, 2, 3)), fc)
    expect(fc.DATAFLASH).toEqual({ ready: false, supported: false, sectors: 0, totalSize: 0, usedSize: 0 })
  })

  it('empties and refills the logic conditions and programming PIDs in place', () => {
    const conditions = fc.LOGIC_CONDITIONS
    const condition = cat(i8(1, -1), u8(0, 0), i32(0), u8(0), i32(0), i8(0))
    decode('MSP2_INAV_LOGIC_CONDITIONS', cat(condition, condition), fc)
    decode('MSP2_INAV_LOGIC_CONDITIONS', condition, fc)
    expect(fc.LOGIC_CONDITIONS).toBe(conditions)
    expect(fc.LOGIC_CONDITIONS).toHaveLength(1)
    const pid = cat(i8(1, 0), i32(0), i8(0), i32(0), i16(0, 0, 0, 0))
    decode('MSP2_INAV_PROGRAMMING_PID', cat(pid, pid), fc)
    decode('MSP2_INAV_PROGRAMMING_PID', [], fc)
    expect(fc.PROGRAMMING_PID).toHaveLength(0)
  })

  it('lists the layouts from a count reply and fills the pending layout from the next one', () => {
    decode('MSP2_INAV_OSD_LAYOUTS', u8(3, 70), fc)
    expect([fc.OSD_DATA.layout_count, fc.OSD_DATA.item_count, fc.OSD_DATA.layouts]).toEqual([3, 70, [[], [], []]])
    const words = u16(...Array.from({ length: 70 }, (_, i) => (i === 1 ? (1 << 13) | (2 << 6) | 5 : 0)))
    fc.OSD_DATA.pending_layout = 2
    decode('MSP2_INAV_OSD_LAYOUTS', words, fc)
    expect(fc.OSD_DATA.layouts[2]).toHaveLength(70)
    expect(fc.OSD_DATA.layouts[2][1]).toEqual({ x: 5, y: 2, position: 65, isVisible: true })
    expect(fc.OSD_DATA.items).toEqual([]) // layout 0 is the one shown
    fc.OSD_DATA.pending_layout = null
    decode('MSP2_INAV_OSD_LAYOUTS', words, fc)
    expect(fc.OSD_DATA.items).toBe(fc.OSD_DATA.layouts[0])
  })

  it('reads custom OSD elements by the sizes the element count reply announced', () => {
    decode('MSP2_INAV_CUSTOM_OSD_ELEMENTS', u8(8, 6, 2), fc)
    decode('MSP2_INAV_CUSTOM_OSD_ELEMENT', cat(u8(1), u16(300), u8(2), u16(7), u8(3), u16(1), str('HI'), u8(0, 65, 65, 65)), fc)
    expect(fc.OSD_CUSTOM_ELEMENTS.items).toEqual([{
      customElementItems: [{ type: 1, value: 300 }, { type: 2, value: 7 }],
      customElementVisibility: { type: 3, value: 1 },
      customElementText: 'HI',
    }])
    decode('MSP2_INAV_CUSTOM_OSD_ELEMENTS', [], fc)
    expect(fc.OSD_CUSTOM_ELEMENTS).toEqual({ settings: { customElementsCount: 0, customElementTextSize: 0, customElementParts: 0 }, items: [] })
  })
})

describe('mission replies', () => {
  it('takes the mission info and appends waypoints as numbered by the controller, raising the revision', () => {
    decode('MSP_WP_GETINFO', u8(0, 60, 1, 2), fc)
    decode('MSP_WP', cat(u8(1, 1), i32(473977000, 85456000, 5000), i16(0, 0, 0), u8(0)), fc)
    decode('MSP_WP', cat(u8(2, 6), i32(0, 0, 0), i16(1, 3, 0), u8(165)), fc)
    const planner = fc.MISSION_PLANNER
    expect([planner.maxWaypoints, planner.validMission, planner.getCountBusyPoints()]).toEqual([60, 1, 2])
    expect(planner.get().map((w) => [w.getNumber(), w.getAction(), w.getLat(), w.getP1(), w.getP2(), w.getEndMission()]))
      .toEqual([[1, 1, 473977000, 0, 0, 0], [2, 6, 0, 1, 3, 165]])
    expect(fc.MISSION_REV).toBe(3)
  })

  it('keeps only enabled safe homes, numbered by position', () => {
    decode('MSP2_INAV_SAFEHOME', cat(u8(0, 0), i32(1, 2)), fc)
    decode('MSP2_INAV_SAFEHOME', cat(u8(3, 1), i32(-10, 20)), fc)
    expect(fc.SAFEHOMES.get().map((s) => [s.getNumber(), s.getEnabled(), s.getLat(), s.getLon()])).toEqual([[0, 1, -10, 20]])
    expect(fc.MISSION_REV).toBe(1)
  })

  it('appends a fixed-wing approach after the slots the model starts with', () => {
    decode('MSP2_INAV_FW_APPROACH', cat(u8(4), i32(1500, -200), u8(1), i16(90, -270), u8(1)), fc)
    expect(fc.FW_APPROACH.get()).toHaveLength(18)
    expect(fc.FW_APPROACH.at(17)).toMatchObject({
      number: 17, approachAlt: 1500, landAlt: -200, approachDirection: 1, landHeading1: 90, landHeading2: -270, isSeaLevelRef: 1,
    })
  })

  it('adds zones with room for their vertices and fills the vertices of known zones only', () => {
    const zone = (shape, count) => cat(u8(7, 1, shape), i32(0, 10000), u8(0), i8(3), u8(count))
    decode('MSP2_INAV_GEOZONE', [], fc)
    decode('MSP2_INAV_GEOZONE', zone(1, 0), fc)
    expect(fc.GEOZONES.geozoneCount()).toBe(0)
    decode('MSP2_INAV_GEOZONE', zone(0, 1), fc)
    decode('MSP2_INAV_GEOZONE', zone(1, 4), fc)
    expect(fc.GEOZONES.get().map((z) => [z.number, z.getShape(), z.getVerticesCount(), z.radius])).toEqual([[0, 0, 1, 0], [1, 1, 4, 0]])
    decode('MSP2_INAV_GEOZONE_VERTEX', cat(u8(0, 0), i32(11, 22), u32(5000)), fc)
    decode('MSP2_INAV_GEOZONE_VERTEX', cat(u8(1, 3), i32(33, 44), u32(9)), fc)
    decode('MSP2_INAV_GEOZONE_VERTEX', cat(u8(2, 0), i32(55, 66)), fc)
    decode('MSP2_INAV_GEOZONE_VERTEX', [], fc)
    const [circle, polygon] = fc.GEOZONES.get()
    expect([circle.vertices[0], circle.radius]).toEqual([{ number: 0, lat: 11, lon: 22 }, 5000])
    expect([polygon.vertices[3], polygon.radius]).toEqual([{ number: 3, lat: 33, lon: 44 }, 0])
    expect(fc.MISSION_REV).toBe(4)
  })
})
