// Decodes MSP reply payloads into the store "inavFc". The MSP service runs it as the codec's frame
// hook, for every good frame, also for replies nobody waits for any more.
//
//   decodeReply(code, payload, fc)   // applies the row for that code; other codes change nothing
//
// A payload too short for its layout throws at the first missing field. Rows that assign members of a
// record one by one keep what was assigned before; rows that replace a record keep the old one.
import {
  GEOZONE_SHAPE, PID_NAMES, createFwApproach, createGeozone, createGeozoneVertex, createSafehome, createWaypoint,
} from '../../stores/inavFc.js'
import {
  BAUD_RATES, LED_DIRECTION_LETTERS, LED_FUNCTION_LETTERS, LED_OVERLAY_LETTERS, serialFunctionNames,
} from '../inav/inavTables.js'
import { MSP_CODES } from './mspCodes.js'

export function decodeReply(code, payload, fc) {
  const decode = DECODERS.get(code)
  if (decode) decode(new PayloadReader(payload), fc)
}

// Little-endian reads over one payload; a read beyond its end throws.
export class PayloadReader {
  constructor(payload) {
    this.bytes = payload instanceof Uint8Array ? payload : Uint8Array.from(payload)
    this.view = new DataView(this.bytes.buffer, this.bytes.byteOffset, this.bytes.byteLength)
    this.offset = 0
  }

  get length() { return this.bytes.length }
  get remaining() { return this.bytes.length - this.offset }

  u8() { return this._take(1, () => this.view.getUint8(this.offset)) }
  i8() { return this._take(1, () => this.view.getInt8(this.offset)) }
  u16() { return this._take(2, () => this.view.getUint16(this.offset, true)) }
  i16() { return this._take(2, () => this.view.getInt16(this.offset, true)) }
  u32() { return this._take(4, () => this.view.getUint32(this.offset, true)) }
  i32() { return this._take(4, () => this.view.getInt32(this.offset, true)) }

  seek(offset) {
    this.offset = offset
    return this
  }

  // Exactly n characters.
  chars(n) {
    return this._take(n, () => String.fromCharCode(...this.bytes.subarray(this.offset, this.offset + n)))
  }

  // Up to n characters, as far as the payload reaches.
  upTo(n) {
    return this.chars(Math.min(n, this.remaining))
  }

  // Characters up to a zero byte (consumed) or the payload end, within at most n bytes.
  text(n = this.remaining) {
    const end = this.offset + Math.min(n, this.remaining)
    let zero = this.offset
    while (zero < end && this.bytes[zero] !== 0) zero++
    const value = String.fromCharCode(...this.bytes.subarray(this.offset, zero))
    this.offset = Math.min(zero + 1, end)
    return value
  }

  // As many whole records of the given size as the payload holds from here.
  records(size, read) {
    const out = []
    for (let n = Math.floor(this.remaining / size); n > 0; n--) out.push(read(this))
    return out
  }

  _take(n, read) {
    if (this.offset + n > this.bytes.length) {
      throw new RangeError(`payload too short: ${n} bytes wanted at offset ${this.offset}, ${this.bytes.length} in all`)
    }
    const value = read()
    this.offset += n
    return value
  }
}

const round2 = (x) => Math.round(x * 100) / 100
const bit = (value, n) => ((value >>> n) & 1) === 1
const steps = (step) => 900 + 25 * step
const repeat = (n, read) => Array.from({ length: n }, read)
// Assigns each member to the record as soon as it is read.
const inPlace = (record, fields) => {
  for (const [name, read] of fields) record[name] = read()
}
const readAll = (fields) => Object.fromEntries(fields.map(([name, read]) => [name, read()]))
const fieldsOf = (r, layout) => layout.map(([name, type, scale]) => [name, scale ? () => scale(r[type]()) : () => r[type]()])
const replaceRecord = (fc, member, r, layout) => { fc[member] = { ...fc[member], ...readAll(fieldsOf(r, layout)) } }
const inPlaceRecord = (fc, member, r, layout) => inPlace(fc[member], fieldsOf(r, layout))

const hundredths = (v) => round2(v / 100)
const tenths = (v) => v / 10
const timesTen = (v) => v * 10

// Debug text still waiting for its zero byte, per store; a line may span frames and outlives a connection.
const pendingDebugLines = new WeakMap()
const DEBUG_TRACE_LIMIT = 64 * 1024
const DEBUG_LINE_LIMIT = 4096

function logicCondition(r) {
  return readAll([
    ['enabled', () => r.i8()], ['activatorId', () => r.i8()], ['operation', () => r.u8()],
    ['operandAType', () => r.u8()], ['operandAValue', () => r.i32()], ['operandBType', () => r.u8()],
    ['operandBValue', () => r.i32()], ['flags', () => r.i8()],
  ])
}

function ledStripEntry(r) {
  const word = r.u32()
  const extra = r.u8()
  const functionIndex = (word >>> 8) & 0xff
  const functions = functionIndex < LED_FUNCTION_LETTERS.length ? [LED_FUNCTION_LETTERS[functionIndex]] : []
  LED_OVERLAY_LETTERS.forEach((letter, k) => { if (bit(word, 16 + k)) functions.push(letter) })
  const directionBits = ((word >>> 28) & 0x0f) | ((extra & 0x03) << 4)
  return {
    y: word & 0x0f,
    x: (word >>> 4) & 0x0f,
    functions,
    color: (word >>> 24) & 0x0f,
    directions: LED_DIRECTION_LETTERS.filter((_, k) => bit(directionBits, k)),
    parameters: extra >>> 2,
  }
}

function osdLayoutItems(r, fc) {
  const width = fc.OSD_DATA.display_size?.x || 30
  return repeat(fc.OSD_DATA.item_count, () => {
    const word = r.u16()
    const x = word & 0x3f
    const y = (word >>> 6) & 0x3f
    return { x, y, position: y * width + x, isVisible: bit(word, 13) }
  })
}

const ROWS = {
  // Identity and handshake.
  MSP_API_VERSION: (r, fc) => {
    fc.CONFIG.mspProtocolVersion = r.u8()
    fc.CONFIG.apiVersion = `${r.u8()}.${r.u8()}.0`
  },
  MSP_FC_VARIANT: (r, fc) => { fc.CONFIG.flightControllerIdentifier = r.chars(4) },
  MSP_FC_VERSION: (r, fc) => { fc.CONFIG.flightControllerVersion = [r.u8(), r.u8(), r.u8()].join('.') },
  MSP_BUILD_INFO: (r, fc) => { fc.CONFIG.buildInfo = `${r.upTo(11)} ${r.upTo(8)}` },
  MSP_BOARD_INFO: (r, fc) => {
    fc.CONFIG.boardIdentifier = r.upTo(4)
    if (r.length < 6) return
    fc.CONFIG.boardVersion = r.seek(4).u16()
    if (r.remaining < 3) return
    fc.CONFIG.osdUsed = r.u8()
    fc.CONFIG.commCompatability = r.u8()
    fc.CONFIG.target = r.upTo(r.u8())
  },
  MSP_NAME: (r, fc) => { fc.CONFIG.name = r.text() },
  MSP_BOXIDS: (r, fc) => { fc.AUX_CONFIG_IDS = [...r.bytes] },

  // Status and telemetry.
  MSPV2_INAV_STATUS: (r, fc) => {
    inPlaceRecord(fc, 'CONFIG', r, [['cycleTime', 'u16'], ['i2cError', 'u16'], ['activeSensors', 'u16'], ['cpuload', 'u16']])
    const profiles = r.u8()
    fc.CONFIG.profile = profiles & 0x0f
    fc.CONFIG.battery_profile = profiles >>> 4
    fc.CONFIG.armingFlags = r.u32()
    fc.CONFIG.armed = (fc.CONFIG.armingFlags & 4) !== 0
    fc.CONFIG.mixer_profile = r.bytes[r.length - 1] & 0x0f
  },
  MSPV2_INAV_ANALOG: (r, fc) => {
    const flags = r.u8()
    Object.assign(fc.ANALOG, {
      battery_full_when_plugged_in: bit(flags, 0),
      use_capacity_thresholds: bit(flags, 1),
      battery_state: (flags >>> 2) & 0x03,
      cell_count: flags >>> 4,
    })
    inPlaceRecord(fc, 'ANALOG', r, [
      ['voltage', 'u16', (v) => v / 100], ['amperage', 'i16', (v) => v / 100], ['power', 'i32', (v) => v / 100],
      ['mAhdrawn', 'i32'], ['mWhdrawn', 'i32'], ['battery_remaining_capacity', 'u32'], ['battery_percentage', 'u8'],
      ['rssi', 'u16'],
    ])
  },
  MSP_ANALOG: (r, fc) => {
    if (r.length < 7) return
    inPlaceRecord(fc, 'ANALOG', r, [
      ['voltage', 'u8', tenths], ['mAhdrawn', 'u16'], ['rssi', 'u16'], ['amperage', 'i16', (v) => v / 100],
    ])
  },
  MSP_SENSOR_STATUS: (r, fc) => inPlaceRecord(fc, 'SENSOR_STATUS', r,
    Object.keys(fc.SENSOR_STATUS).map((name) => [name, 'u8'])),
  MSP_ACTIVEBOXES: (r, fc) => {
    const words = r.records(4, () => r.u32()).slice(0, 3)
    fc.CONFIG.mode = [0, 1, 2].map((i) => words[i] ?? 0)
  },
  MSP_RAW_GPS: (r, fc) => inPlaceRecord(fc, 'GPS_DATA', r, [
    ['fix', 'u8'], ['numSat', 'u8'], ['lat', 'i32'], ['lon', 'i32'], ['alt', 'i16'], ['speed', 'u16'],
    ['ground_course', 'u16'], ['hdop', 'u16'],
  ]),
  MSP_COMP_GPS: (r, fc) => inPlaceRecord(fc, 'GPS_DATA', r, [['distanceToHome', 'u16'], ['directionToHome', 'u16'], ['update', 'u8']]),
  MSP_GPSSTATISTICS: (r, fc) => {
    inPlaceRecord(fc, 'GPS_DATA', r, [
      ['messageDt', 'u16'], ['errors', 'u32'], ['timeouts', 'u32'], ['packetCount', 'u32'], ['hdop', 'u16'],
      ['eph', 'u16'], ['epv', 'u16'],
    ])
    fc.GPS_DATA.hwVersion = r.length >= 24 ? r.seek(20).u32() : 0
  },
  MSP_ATTITUDE: (r, fc) => { fc.SENSOR_DATA.kinematics = [r.i16() / 10, r.i16() / 10, r.i16()] },
  MSP_ALTITUDE: (r, fc) => {
    fc.SENSOR_DATA.altitude = hundredths(r.i32())
    if (r.length >= 10) fc.SENSOR_DATA.barometer = hundredths(r.seek(6).i32())
  },
  MSP2_ADSB_VEHICLE_LIST: (r, fc) => {
    const header = readAll(fieldsOf(r, [
      ['vehiclesCount', 'u8'], ['callsignLength', 'u8'], ['vehiclePacketCount', 'u32'], ['heartbeatPacketCount', 'u32'],
    ]))
    const vehicles = repeat(header.vehiclesCount, () => ({
      callsign: r.chars(header.callsignLength).replace(/[^\x20-\x7e]/g, ''),
      ...readAll(fieldsOf(r, [
        ['icao', 'u32'], ['lat', 'i32'], ['lon', 'i32'], ['altCM', 'i32'], ['headingDegrees', 'u16'], ['tslc', 'u8'],
        ['emitterType', 'u8'], ['ttl', 'u8'],
      ])),
    }))
    fc.ADSB_VEHICLES = { ...header, vehicles }
  },

  // Sensors and live values.
  MSP_RAW_IMU: (r, fc) => {
    const triple = (scale) => [scale(r.i16()), scale(r.i16()), scale(r.i16())]
    if (r.length >= 6) fc.SENSOR_DATA.accelerometer = triple((v) => v / 512)
    // The controller already sends the gyro rate in degrees per second.
    if (r.length >= 12) fc.SENSOR_DATA.gyroscope = triple((v) => v)
    if (r.length >= 18) fc.SENSOR_DATA.magnetometer = triple((v) => v / 1090)
  },
  MSP_SONAR: (r, fc) => { if (r.length >= 4) fc.SENSOR_DATA.sonar = r.i32() },
  MSPV2_INAV_AIR_SPEED: (r, fc) => { if (r.length >= 4) fc.SENSOR_DATA.air_speed = r.i32() },
  MSP2_INAV_TEMPERATURES: (r, fc) => {
    const values = r.records(2, () => r.i16() / 10).slice(0, 8)
    fc.SENSOR_DATA.temperature = fc.SENSOR_DATA.temperature.map((old, i) => values[i] ?? old)
  },
  MSP_DEBUG: (r, fc) => {
    const values = r.records(2, () => r.i16()).slice(0, 4)
    fc.SENSOR_DATA.debug = fc.SENSOR_DATA.debug.map((old, i) => values[i] ?? old)
  },
  MSP2_INAV_DEBUG: (r, fc) => {
    const values = r.records(4, () => r.i32()).slice(0, 8)
    fc.SENSOR_DATA.debug = fc.SENSOR_DATA.debug.map((old, i) => values[i] ?? old)
  },
  MSP_DEBUGMSG: (r, fc) => {
    let line = pendingDebugLines.get(fc) ?? ''
    let trace = fc.DEBUG_TRACE
    for (const byte of r.bytes) {
      if (byte !== 0) {
        if (line.length < DEBUG_LINE_LIMIT) line += String.fromCharCode(byte)
        continue
      }
      if (line.length > 1) trace += `${line}\n`
      line = ''
    }
    pendingDebugLines.set(fc, line)
    if (trace !== fc.DEBUG_TRACE) fc.DEBUG_TRACE = trace.length > DEBUG_TRACE_LIMIT ? trace.slice(-DEBUG_TRACE_LIMIT) : trace
  },
  MSP_SERVO: (r, fc) => { fc.SERVO_DATA = r.records(2, () => r.u16()) },
  MSP_MOTOR: (r, fc) => { fc.MOTOR_DATA = r.records(2, () => r.u16()) },
  MSP_RC: (r, fc) => {
    const values = r.records(2, () => r.u16())
    const channels = [...fc.RC.channels]
    values.slice(0, channels.length).forEach((v, i) => { channels[i] = v })
    fc.RC = { active_channels: values.length, channels }
  },

  // Configuration records.
  MSP_FEATURE: (r, fc) => { if (r.length >= 4) fc.FEATURES = r.u32() },
  MSP2_CF_SERIAL_CONFIG: (r, fc) => {
    const ports = r.records(9, () => ({
      identifier: r.u8(),
      functions: serialFunctionNames(r.u32()),
      msp_baudrate: BAUD_RATES[r.u8()],
      sensors_baudrate: BAUD_RATES[r.u8()],
      telemetry_baudrate: BAUD_RATES[r.u8()],
      peripherals_baudrate: BAUD_RATES[r.u8()],
    }))
    fc.SERIAL_CONFIG = { ports }
  },
  MSPV2_INAV_MISC: (r, fc) => {
    replaceRecord(fc, 'MISC', r, [
      ['midrc', 'i16'], ['minthrottle', 'u16'], ['maxthrottle', 'u16'], ['mincommand', 'u16'], ['failsafe_throttle', 'u16'],
      ['gps_type', 'u8'], ['sensors_baudrate', 'u8'], ['gps_ubx_sbas', 'i8'], ['rssi_channel', 'u8'],
      ['mag_declination', 'i16', tenths], ['vbatscale', 'u16'], ['voltage_source', 'u8'], ['battery_cells', 'u8'],
      ['vbatdetectcellvoltage', 'u16', (v) => v / 100], ['vbatmincellvoltage', 'u16', (v) => v / 100],
      ['vbatmaxcellvoltage', 'u16', (v) => v / 100], ['vbatwarningcellvoltage', 'u16', (v) => v / 100],
      ['battery_capacity', 'u32'], ['battery_capacity_warning', 'u32'], ['battery_capacity_critical', 'u32'],
      ['battery_capacity_unit', 'u8', (v) => (v ? 'mWh' : 'mAh')],
    ])
  },
  MSP_CALIBRATION_DATA: (r, fc) => {
    const cal = fc.CALIBRATION_DATA
    const flags = r.u8()
    cal.acc = Object.fromEntries(repeat(6, (_, i) => [`Pos${i}`, bit(flags, i)]))
    const xyz = () => ({ X: r.i16(), Y: r.i16(), Z: r.i16() })
    cal.accZero = xyz()
    cal.accGain = xyz()
    cal.magZero = xyz()
    cal.opflow = { Scale: r.i16() / 256 }
    if (r.length >= 27) cal.magGain = xyz()
  },
  MSP_SENSOR_CONFIG: (r, fc) => replaceRecord(fc, 'SENSOR_CONFIG', r,
    ['accelerometer', 'barometer', 'magnetometer', 'pitot', 'rangefinder', 'opflow'].map((name) => [name, 'u8'])),
  MSP_SENSOR_ALIGNMENT: (r, fc) => replaceRecord(fc, 'SENSOR_ALIGNMENT', r,
    ['align_gyro', 'align_acc', 'align_mag', 'align_opflow'].map((name) => [name, 'u8'])),
  MSP_BOARD_ALIGNMENT: (r, fc) => replaceRecord(fc, 'BOARD_ALIGNMENT', r, [['roll', 'i16'], ['pitch', 'i16'], ['yaw', 'i16']]),
  MSP_CURRENT_METER_CONFIG: (r, fc) => replaceRecord(fc, 'CURRENT_METER_CONFIG', r,
    [['scale', 'i16'], ['offset', 'i16'], ['type', 'u8'], ['capacity', 'i16']]),
  MSP_VTX_CONFIG: (r, fc) => {
    const record = { ...fc.VTX_CONFIG, device_type: r.u8() }
    if (record.device_type !== 255 && r.length >= 7) {
      Object.assign(record, readAll(fieldsOf(r, [['band', 'u8'], ['channel', 'u8'], ['power', 'u8'], ['pitmode', 'u8']])))
      record.low_power_disarm = r.seek(6).u8()
    }
    fc.VTX_CONFIG = record
  },
  MSP_ACC_TRIM: (r, fc) => { fc.CONFIG = { ...fc.CONFIG, accelerometerTrims: [r.i16(), r.i16()] } },
  MSP_FAILSAFE_CONFIG: (r, fc) => replaceRecord(fc, 'FAILSAFE_CONFIG', r, [
    ['failsafe_delay', 'u8'], ['failsafe_off_delay', 'u8'], ['failsafe_throttle', 'u16'], ['failsafe_kill_switch', 'u8'],
    ['failsafe_throttle_low_delay', 'u16'], ['failsafe_procedure', 'u8'], ['failsafe_recovery_delay', 'u8'],
    ['failsafe_fw_roll_angle', 'i16'], ['failsafe_fw_pitch_angle', 'i16'], ['failsafe_fw_yaw_rate', 'i16'],
    ['failsafe_stick_motion_threshold', 'u16'], ['failsafe_min_distance', 'u16'], ['failsafe_min_distance_procedure', 'u8'],
  ]),
  MSP_RX_MAP: (r, fc) => { fc.RC_MAP = [...r.bytes] },
  MSP_RX_CONFIG: (r, fc) => {
    const head = readAll(fieldsOf(r, [
      ['serialrx_provider', 'u8'], ['maxcheck', 'u16'], ['midrc', 'u16'], ['mincheck', 'u16'], ['spektrum_sat_bind', 'u8'],
      ['rx_min_usec', 'u16'], ['rx_max_usec', 'u16'],
    ]))
    r.seek(r.offset + 4)
    const spirx = readAll(fieldsOf(r, [['spirx_protocol', 'u8'], ['spirx_id', 'u32'], ['spirx_channel_count', 'u8']]))
    const tail = r.length >= 24 ? { receiver_type: r.seek(23).u8() } : {}
    fc.RX_CONFIG = { ...fc.RX_CONFIG, ...head, ...spirx, ...tail }
  },
  MSP_RC_DEADBAND: (r, fc) => {
    replaceRecord(fc, 'RC_deadband', r, [['deadband', 'u8'], ['yaw_deadband', 'u8'], ['alt_hold_deadband', 'u8']])
    if (r.length >= 5) fc.REVERSIBLE_MOTORS = { ...fc.REVERSIBLE_MOTORS, deadband_throttle: r.seek(3).u16() }
  },
  MSP_3D: (r, fc) => replaceRecord(fc, 'REVERSIBLE_MOTORS', r, [['deadband_low', 'u16'], ['deadband_high', 'u16'], ['neutral', 'u16']]),
  MSP_ADVANCED_CONFIG: (r, fc) => replaceRecord(fc, 'ADVANCED_CONFIG', r, [
    ['gyroSyncDenominator', 'u8'], ['pidProcessDenom', 'u8'], ['useUnsyncedPwm', 'u8'], ['motorPwmProtocol', 'u8'],
    ['motorPwmRate', 'u16'], ['servoPwmRate', 'u16'], ['gyroSync', 'u8'],
  ]),
  MSP_SDCARD_SUMMARY: (r, fc) => {
    if (r.length < 11) return
    fc.SDCARD.supported = bit(r.u8(), 0)
    inPlaceRecord(fc, 'SDCARD', r, [['state', 'u8'], ['filesystemLastError', 'u8'], ['freeSizeKB', 'u32'], ['totalSizeKB', 'u32']])
  },
  MSP2_BLACKBOX_CONFIG: (r, fc) => {
    if (r.length < 10) return
    fc.BLACKBOX.supported = bit(r.u8(), 0)
    inPlaceRecord(fc, 'BLACKBOX', r, [
      ['blackboxDevice', 'u8'], ['blackboxRateNum', 'u16'], ['blackboxRateDenom', 'u16'], ['blackboxIncludeFlags', 'u32'],
    ])
  },
  MSP_DATAFLASH_SUMMARY: (r, fc) => {
    const flash = fc.DATAFLASH
    if (r.length < 13) {
      Object.assign(flash, { ready: false, supported: false, sectors: 0, totalSize: 0, usedSize: 0 })
      return
    }
    const flags = r.u8()
    flash.ready = bit(flags, 0)
    flash.supported = bit(flags, 1) || flash.ready
    inPlaceRecord(fc, 'DATAFLASH', r, [['sectors', 'u32'], ['totalSize', 'u32'], ['usedSize', 'u32']])
  },
  MSP_MODE_RANGES: (r, fc) => {
    fc.MODE_RANGES = r.records(4, () => ({
      id: r.u8(), auxChannelIndex: r.u8(), range: { start: steps(r.u8()), end: steps(r.u8()) },
    }))
  },
  MSP_ADJUSTMENT_RANGES: (r, fc) => {
    fc.ADJUSTMENT_RANGES = r.records(6, () => ({
      slotIndex: r.u8(),
      auxChannelIndex: r.u8(),
      range: { start: steps(r.u8()), end: steps(r.u8()) },
      adjustmentFunction: r.u8(),
      auxSwitchChannelIndex: r.u8(),
    }))
  },

  // Mixer and outputs.
  MSP2_INAV_MIXER: (r, fc) => replaceRecord(fc, 'MIXER_CONFIG', r, [
    ['yawMotorDirection', 'i8'], ['yawJumpPreventionLimit', 'u8'], ['motorStopOnLow', 'u8'], ['platformType', 'i8'],
    ['hasFlaps', 'i8'], ['appliedMixerPreset', 'i16'], ['numberOfMotors', 'i8'], ['numberOfServos', 'i8'],
  ]),
  MSP2_INAV_SERVO_MIXER: (r, fc) => {
    const rules = r.records(6, () => ({ target: r.u8(), input: r.u8(), rate: r.i16(), speed: r.u8(), condition: r.i8() }))
    fc.SERVO_RULES = rules.filter((rule) => rule.rate !== 0)
  },
  MSP2_COMMON_MOTOR_MIXER: (r, fc) => {
    const raw = r.records(8, () => [r.u16(), r.u16(), r.u16(), r.u16()])
    fc.MOTOR_RULES = raw
      .filter((values) => !values.every((v) => v === 0xffff))
      .map(([throttle, roll, pitch, yaw]) => ({
        throttle: throttle / 1000 - 2, roll: roll / 1000 - 2, pitch: pitch / 1000 - 2, yaw: yaw / 1000 - 2,
      }))
      .filter((rule) => rule.throttle !== 0)
  },
  MSP2_INAV_SERVO_CONFIG: (r, fc) => {
    fc.SERVO_CONFIG = r.records(7, () => ({ min: r.i16(), max: r.i16(), middle: r.i16(), rate: r.i8() }))
  },
  MSPV2_INAV_OUTPUT_MAPPING_EXT2: (r, fc) => {
    fc.OUTPUT_MAPPING = r.records(6, () => ({ timerId: r.u8(), usageFlags: r.u32(), specialLabels: r.u8() }))
  },
  MSP2_INAV_TIMER_OUTPUT_MODE: (r, fc) => {
    fc.TIMER_OVERRIDES = Object.fromEntries(r.records(2, () => [r.u8(), r.u8()]))
  },

  // Programming.
  MSP2_INAV_LOGIC_CONDITIONS: (r, fc) => {
    fc.LOGIC_CONDITIONS.splice(0, fc.LOGIC_CONDITIONS.length, ...r.records(14, logicCondition))
  },
  MSP2_INAV_LOGIC_CONDITIONS_SINGLE: (r, fc) => { if (r.length >= 14) fc.LOGIC_CONDITIONS.push(logicCondition(r)) },
  MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED: (r, fc) => {
    fc.LOGIC_CONDITIONS_CONFIGURED_MASK = r.length >= 8 ? { lower: r.u32(), upper: r.u32() } : null
  },
  MSP2_INAV_LOGIC_CONDITIONS_STATUS: (r, fc) => { fc.LOGIC_CONDITIONS_STATUS = r.records(4, () => r.i32()) },
  MSP2_INAV_GVAR_STATUS: (r, fc) => { fc.GLOBAL_VARIABLES_STATUS = r.records(4, () => r.i32()) },
  MSP2_INAV_PROGRAMMING_PID: (r, fc) => {
    const pids = r.records(19, () => readAll(fieldsOf(r, [
      ['enabled', 'i8'], ['setpointType', 'i8'], ['setpointValue', 'i32'], ['measurementType', 'i8'],
      ['measurementValue', 'i32'], ['gainP', 'i16'], ['gainI', 'i16'], ['gainD', 'i16'], ['gainFF', 'i16'],
    ])))
    fc.PROGRAMMING_PID.splice(0, fc.PROGRAMMING_PID.length, ...pids)
  },
  MSP2_INAV_PROGRAMMING_PID_STATUS: (r, fc) => { fc.PROGRAMMING_PID_STATUS = r.records(4, () => r.i32()) },

  // Tuning.
  MSP2_PID: (r, fc) => {
    const banks = r.records(4, () => [r.u8(), r.u8(), r.u8(), r.u8()])
    fc.PIDs = fc.PIDs.map((old, k) => (k < banks.length && k < PID_NAMES.length ? banks[k] : old))
  },
  MSP_PID_ADVANCED: (r, fc) => {
    const at = (offset, type) => () => r.seek(offset)[type]()
    fc.PID_ADVANCED = {
      ...fc.PID_ADVANCED,
      ...readAll([
        ['rollPitchItermIgnoreRate', at(0, 'u16')], ['yawItermIgnoreRate', at(2, 'u16')], ['yawPLimit', at(4, 'u16')],
        ['dtermSetpointWeight', at(9, 'u8')], ['pidSumLimit', at(10, 'u16')], ['axisAccelerationLimitRollPitch', at(13, 'u16')],
        ['axisAccelerationLimitYaw', at(15, 'u16')],
      ]),
    }
  },
  MSP_RC_TUNING: (r, fc) => {
    fc.RC_tuning = {
      ...fc.RC_tuning,
      roll_pitch_rate: 0,
      ...readAll(fieldsOf(r, [
        ['RC_RATE', 'u8', hundredths], ['RC_EXPO', 'u8', hundredths], ['roll_rate', 'u8', timesTen],
        ['pitch_rate', 'u8', timesTen], ['yaw_rate', 'u8', timesTen], ['dynamic_THR_PID', 'u8'],
        ['throttle_MID', 'u8', hundredths], ['throttle_EXPO', 'u8', hundredths], ['dynamic_THR_breakpoint', 'u16'],
        ['RC_YAW_EXPO', 'u8', hundredths],
      ])),
    }
  },
  MSPV2_INAV_RATE_PROFILE: (r, fc) => {
    fc.RC_tuning = {
      ...fc.RC_tuning,
      RC_RATE: 100,
      roll_pitch_rate: 0,
      ...readAll(fieldsOf(r, [
        ['throttle_MID', 'u8', hundredths], ['throttle_EXPO', 'u8', hundredths], ['dynamic_THR_PID', 'u8'],
        ['dynamic_THR_breakpoint', 'u16'], ['RC_EXPO', 'u8', hundredths], ['RC_YAW_EXPO', 'u8', hundredths],
        ['roll_rate', 'u8', timesTen], ['pitch_rate', 'u8', timesTen], ['yaw_rate', 'u8', timesTen],
        ['manual_RC_EXPO', 'u8', hundredths], ['manual_RC_YAW_EXPO', 'u8', hundredths], ['manual_roll_rate', 'u8'],
        ['manual_pitch_rate', 'u8'], ['manual_yaw_rate', 'u8'],
      ])),
    }
  },
  MSP2_INAV_RATE_DYNAMICS: (r, fc) => replaceRecord(fc, 'RATE_DYNAMICS', r,
    ['sensitivityCenter', 'sensitivityEnd', 'correctionCenter', 'correctionEnd', 'weightCenter', 'weightEnd'].map((n) => [n, 'u8'])),
  MSP2_INAV_EZ_TUNE: (r, fc) => replaceRecord(fc, 'EZ_TUNE', r, [
    ['enabled', 'u8'], ['filterHz', 'u16'], ['axisRatio', 'u8'], ['response', 'u8'], ['damping', 'u8'], ['stability', 'u8'],
    ['aggressiveness', 'u8'], ['rate', 'u8'], ['expo', 'u8'], ['snappiness', 'u8'],
  ]),

  // Mission.
  MSP_WP_GETINFO: (r, fc) => {
    const [maxWaypoints, valid, count] = [r.seek(1).u8(), r.u8(), r.u8()]
    fc.MISSION_PLANNER.setMaxWaypoints(maxWaypoints)
    fc.MISSION_PLANNER.setValidMission(valid)
    fc.MISSION_PLANNER.setCountBusyPoints(count)
    fc.bumpMissionRev()
  },
  MSP_WP: (r, fc) => {
    fc.MISSION_PLANNER.put(createWaypoint(r.u8(), r.u8(), r.i32(), r.i32(), r.i32(), r.i16(), r.i16(), r.i16(), r.u8()))
    fc.bumpMissionRev()
  },
  MSP2_INAV_SAFEHOME: (r, fc) => {
    const [number, enabled, lat, lon] = [r.u8(), r.u8(), r.i32(), r.i32()]
    if (enabled === 0) return
    fc.SAFEHOMES.put(createSafehome(number, enabled, lat, lon))
    fc.bumpMissionRev()
  },
  MSP2_INAV_FW_APPROACH: (r, fc) => {
    fc.FW_APPROACH.put(createFwApproach(r.u8(), r.i32(), r.i32(), r.u8(), r.i16(), r.i16(), r.u8()))
    fc.bumpMissionRev()
  },
  MSP2_INAV_GEOZONE: (r, fc) => {
    if (r.length === 0) return
    const [number, type, shape, minAltitude, maxAltitude, isSeaLevelRef, fenceAction, vertexCount] = [
      r.u8(), r.u8(), r.u8(), r.i32(), r.i32(), r.u8(), r.i8(), r.u8(),
    ]
    if (vertexCount === 0) return
    const room = shape === GEOZONE_SHAPE.CIRCULAR ? 1 : vertexCount
    const vertices = repeat(room, (_, i) => createGeozoneVertex(i, 0, 0))
    fc.GEOZONES.put(createGeozone(type, shape, minAltitude, maxAltitude, isSeaLevelRef, 0, fenceAction, vertices, number))
    fc.bumpMissionRev()
  },
  MSP2_INAV_GEOZONE_VERTEX: (r, fc) => {
    if (r.length === 0) return
    const [zoneIndex, vertexIndex, lat, lon] = [r.u8(), r.u8(), r.i32(), r.i32()]
    if (zoneIndex >= fc.GEOZONES.geozoneCount()) return
    const zone = fc.GEOZONES.at(zoneIndex)
    // A vertex beyond the room its zone announced would leave holes in the zone's vertex list.
    if (vertexIndex >= zone.getVerticesCount()) return
    zone.setVertex(vertexIndex, createGeozoneVertex(vertexIndex, lat, lon))
    if (zone.getShape() === GEOZONE_SHAPE.CIRCULAR && r.length >= 14) zone.setRadius(r.u32())
    fc.bumpMissionRev()
  },

  // On-screen display.
  MSP2_INAV_OSD_LAYOUTS: (r, fc) => {
    const osd = fc.OSD_DATA
    if (r.length === 2) {
      osd.layout_count = r.u8()
      osd.item_count = r.u8()
      osd.layouts = [...osd.layouts, ...repeat(Math.max(0, osd.layout_count - osd.layouts.length), () => [])]
      return
    }
    const items = osdLayoutItems(r, fc)
    const index = osd.pending_layout ?? 0
    const layouts = [...osd.layouts]
    layouts[index] = items
    osd.layouts = layouts
    if (index === osd.selected_layout) osd.items = items
  },
  MSP2_INAV_OSD_ALARMS: (r, fc) => {
    const alarms = fc.OSD_DATA.alarms
    inPlace(alarms, fieldsOf(r, [
      ['rssi', 'u8'], ['fly_minutes', 'u16'], ['max_altitude', 'u16'], ['dist', 'u16'], ['max_neg_altitude', 'u16'],
      ['gforce', 'u16'], ['gforce_axis_min', 'i16'], ['gforce_axis_max', 'i16'], ['current', 'u8'],
      ['imu_temp_alarm_min', 'i16'], ['imu_temp_alarm_max', 'i16'], ['baro_temp_alarm_min', 'i16'],
      ['baro_temp_alarm_max', 'i16'],
    ]))
    if (r.remaining >= 2) alarms.adsb_distance_warning = r.i16()
    if (r.remaining >= 2) alarms.adsb_distance_alert = r.i16()
  },
  MSP2_INAV_OSD_PREFERENCES: (r, fc) => {
    const preferences = fc.OSD_DATA.preferences
    inPlace(preferences, fieldsOf(r, [
      'video_system', 'main_voltage_decimals', 'ahi_reverse_roll', 'crosshairs_style', 'left_sidebar_scroll',
      'right_sidebar_scroll', 'sidebar_scroll_arrows', 'units',
    ].map((name) => [name, 'u8'])))
    preferences.stats_energy_unit = r.remaining >= 1 ? r.u8() : 0
    preferences.adsb_warning_style = r.remaining >= 1 ? r.u8() : 0
    fc.OSD_DATA.supported = true
  },
  MSP2_INAV_CUSTOM_OSD_ELEMENTS: (r, fc) => {
    const custom = fc.OSD_CUSTOM_ELEMENTS
    custom.items = []
    custom.settings = r.length === 0
      ? { customElementsCount: 0, customElementTextSize: 0, customElementParts: 0 }
      : readAll(fieldsOf(r, [['customElementsCount', 'u8'], ['customElementTextSize', 'u8'], ['customElementParts', 'u8']]))
  },
  MSP2_INAV_CUSTOM_OSD_ELEMENT: (r, fc) => {
    const { customElementParts, customElementTextSize } = fc.OSD_CUSTOM_ELEMENTS.settings
    const customElementItems = repeat(customElementParts, () => ({ type: r.u8(), value: r.u16() }))
    const customElementVisibility = { type: r.u8(), value: r.u16() }
    const customElementText = r.chars(customElementTextSize).split('\0')[0]
    fc.OSD_CUSTOM_ELEMENTS.items.push({ customElementItems, customElementVisibility, customElementText })
  },

  // LED strip.
  MSP2_INAV_LED_STRIP_CONFIG_EX: (r, fc) => { fc.LED_STRIP = r.records(5, ledStripEntry) },
  MSP_LED_COLORS: (r, fc) => { fc.LED_COLORS = r.records(4, () => ({ h: r.u16(), s: r.u8(), v: r.u8() })) },
  MSP_LED_STRIP_MODECOLOR: (r, fc) => {
    fc.LED_MODE_COLORS = r.records(3, () => ({ mode: r.u8(), direction: r.u8(), color: r.u8() }))
  },
}

const DECODERS = new Map(Object.entries(ROWS).map(([name, decode]) => [MSP_CODES[name], decode]))

// The codes this decoder has a row for, by name.
export const DECODED_CODE_NAMES = Object.freeze(Object.keys(ROWS))
