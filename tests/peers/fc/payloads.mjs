// What the test flight controller answers to each MSP code: replies encoded from its state, writes
// decoded into it. A write whose payload does not have the size its layout gives, or that names a
// slot the controller does not have, is refused with an error reply and changes nothing.

import { Reader, Refusal, Writer, exactSize, layoutSize, pack, refuseUnless } from './bytes.mjs'
import { MSP } from './codes.mjs'
import { ARMED, CIRCULAR, DEFAULT_LOGIC_CONDITION, LIMITS, RECEIVER_TYPE, defaultState, syncReceiverType } from './state.mjs'
import { SETTINGS_HANDLERS } from './settings.mjs'

export const REFUSED = Symbol('refused')

// ctx: { state, save(), reboot(), resetConfig(), persist(group), refusesSetting(name), sensors()
// (the live sensor readings now: raw IMU, altitude, sonar, air speed, temperatures, debug),
// refuseWhileArmed (true: the commands below that store, reset or calibrate are refused while
// armed), recordAccPosition(), startCalibration('mag' | 'opflow'), tookRc() (an MSP_SET_RAW_RC
// wrote the channels) }. Returns the reply payload, or REFUSED for an error reply. A handler
// fault is thrown on to the caller.
export function answer(ctx, code, payload) {
  const handler = HANDLERS[code]
  if (!handler) return REFUSED
  try {
    return Buffer.from(handler(ctx.state, Buffer.from(payload), ctx) ?? [])
  } catch (error) {
    // A payload that ends early is the sender's fault, as is a refused write.
    if (error instanceof Refusal || error instanceof RangeError) return REFUSED
    throw error
  }
}

// 'midrc i16, minthrottle u16, - u8' → [['midrc', 'i16'], ['minthrottle', 'u16'], [null, 'u8']]
const L = (fields) => fields.split(',').map((field) => {
  const [key, type] = field.trim().split(/\s+/)
  return [key === '-' ? null : key, type]
})

const w = () => new Writer()
const numbers = (type, list) => list.reduce((out, value) => out.int(type, value), w()).done()

// Replies of one record, writes of the same layout into it.
const record = (group, layout) => (s) => pack(layout, s[group])
const list = (group, layout) => (s) => w().records(layout, s[group]).done()
const setRecord = (group, layout) => (s, p) => {
  exactSize(p, layoutSize(layout))
  new Reader(p).record(layout, s[group])
}
// A write of one slot: u8 slot, then the record.
const setSlot = (group, layout) => (s, p) => {
  exactSize(p, 1 + layoutSize(layout))
  refuseUnless(p[0] < s[group].length, `no slot ${p[0]} in ${group}`)
  new Reader(p.subarray(1)).record(layout, s[group][p[0]])
}
// An indexed read: u8 index, answered with the record (after the index when `echo`).
const getSlot = (group, layout, { echo = true } = {}) => (s, p) => {
  exactSize(p, 1)
  const entry = s[group][p[0]]
  refuseUnless(entry, `no slot ${p[0]} in ${group}`)
  const out = w()
  if (echo) out.u8(p[0])
  return out.record(layout, entry).done()
}

// "8.0.0" → [8, 0, 0]; a missing or non-numeric part counts as 0.
const versionNumbers = (text) => [0, 1, 2].map((i) => Number.parseInt(text.split('.')[i], 10) || 0)
const atLeast = (s, major) => versionNumbers(s.identity.version)[0] >= major

// Channel steps are 25 µs from 900; aux channel 0 is channel 5.
const stepUs = (step) => 900 + 25 * step
const FIRST_AUX_CHANNEL = 4

// A mode range is in use when it starts below its end, and active while its channel reads
// between its two ends.
function rangeActive(s, range) {
  if (range.startStep >= range.endStep) return false
  const value = s.rc.channels[range.auxChannelIndex + FIRST_AUX_CHANNEL]
  return value !== undefined && value >= stepUs(range.startStep) && value <= stepUs(range.endStep)
}

// Permanent ids of the modes active now: those the state names and those a range turns on.
export function activeModeIds(s) {
  const ids = new Set(s.status.activeModes)
  for (const range of s.modeRanges) if (rangeActive(s, range)) ids.add(range.id)
  return [...ids]
}

// Bit k of word w: mode number 32·w + k of the mode list.
function modeWords(s) {
  const words = [0, 0, 0]
  for (const id of activeModeIds(s)) {
    const index = s.boxIds.indexOf(id)
    if (index >= 0 && index < 96) words[index >> 5] = (words[index >> 5] | (1 << (index & 31))) >>> 0
  }
  return words
}

const MOTOR_UNUSED = 2000
const usedMotors = (s) => s.motorMixer.filter((rule) => rule.throttle !== MOTOR_UNUSED).length
const usedServos = (s) => new Set(s.servoMixer.filter((rule) => rule.rate !== 0).map((rule) => rule.target)).size

const dataflashByte = (flash, address) => (flash.data ? flash.data[address] : (7 * address + 3) & 0xff)
const MAX_FLASH_CHUNK = 4096

const SENSOR_STATUS = L('isHardwareHealthy u8, gyroHwStatus u8, accHwStatus u8, magHwStatus u8, baroHwStatus u8, gpsHwStatus u8, rangeHwStatus u8, speedHwStatus u8, flowHwStatus u8')
const RAW_GPS = L('fix u8, numSat u8, lat i32, lon i32, alt i16, speed u16, groundCourse u16, hdop u16')
const COMP_GPS = L('distanceToHome u16, directionToHome u16, update u8')
const GPS_STATISTICS = L('messageDt u16, errors u32, timeouts u32, packetCount u32, hdop u16, eph u16, epv u16, hwVersion u32')
const ATTITUDE = L('roll i16, pitch i16, yaw i16')
const ALTITUDE = L('altitude i32, vario i16, baroAltitude i32')
const ADSB_VEHICLE = L('icao u32, lat i32, lon i32, altCM i32, heading u16, tslc u8, emitterType u8, ttl u8')
const SERIAL_PORT = L('identifier u8, functionMask u32, mspBaud u8, sensorsBaud u8, telemetryBaud u8, peripheralsBaud u8')
const MISC = L(`midrc i16, minthrottle u16, maxthrottle u16, mincommand u16, failsafeThrottle u16, gpsType u8,
  sensorsBaudrate u8, gpsUbxSbas i8, rssiChannel u8, magDeclination i16, vbatscale u16, voltageSource u8, batteryCells u8,
  vbatDetectCellVoltage u16, vbatMinCellVoltage u16, vbatMaxCellVoltage u16, vbatWarningCellVoltage u16,
  batteryCapacity u32, batteryCapacityWarning u32, batteryCapacityCritical u32, batteryCapacityUnit u8`)
const CALIBRATION = L(`accZero.0 i16, accZero.1 i16, accZero.2 i16, accGain.0 i16, accGain.1 i16, accGain.2 i16,
  magZero.0 i16, magZero.1 i16, magZero.2 i16, opflowScale i16, magGain.0 i16, magGain.1 i16, magGain.2 i16`)
const SENSOR_CONFIG = L('accelerometer u8, barometer u8, magnetometer u8, pitot u8, rangefinder u8, opflow u8')
const SENSOR_ALIGNMENT = L('gyro u8, acc u8, mag u8, opflow u8')
const BOARD_ALIGNMENT = L('roll i16, pitch i16, yaw i16')
const CURRENT_METER = L('scale i16, offset i16, type u8, capacity i16')
const VTX = L('deviceType u8, band u8, channel u8, power u8, pitmode u8, - u8, lowPowerDisarm u8')
const ACC_TRIM = L('0 i16, 1 i16')
const FAILSAFE = L(`delay u8, offDelay u8, throttle u16, killSwitch u8, throttleLowDelay u16, procedure u8, recoveryDelay u8,
  fwRollAngle i16, fwPitchAngle i16, fwYawRate i16, stickMotionThreshold u16, minDistance u16, minDistanceProcedure u8`)
const RX_CONFIG = L(`serialrxProvider u8, maxcheck u16, midrc u16, mincheck u16, spektrumSatBind u8, rxMinUsec u16,
  rxMaxUsec u16, - u32, spirxProtocol u8, spirxId u32, spirxChannelCount u8, - u8, receiverType u8`)
const RC_DEADBAND = L('deadband u8, yawDeadband u8, altHoldDeadband u8, deadbandThrottle u16')
const REVERSIBLE_MOTORS = L('deadbandLow u16, deadbandHigh u16, neutral u16')
const ADVANCED_CONFIG = L('gyroSyncDenominator u8, pidProcessDenom u8, useUnsyncedPwm u8, motorPwmProtocol u8, motorPwmRate u16, servoPwmRate u16, gyroSync u8')
const SDCARD = L('supported u8, state u8, filesystemLastError u8, freeSizeKB u32, totalSizeKB u32')
const BLACKBOX = L('device u8, rateNum u16, rateDenom u16, includeFlags u32')
const MODE_RANGE = L('id u8, auxChannelIndex u8, startStep u8, endStep u8')
const ADJUSTMENT_RANGE = L('slotIndex u8, auxChannelIndex u8, startStep u8, endStep u8, adjustmentFunction u8, auxSwitchChannelIndex u8')
const MIXER = L('yawMotorDirection i8, yawJumpPreventionLimit u8, motorStopOnLow u8, platformType i8, hasFlaps i8, appliedMixerPreset i16')
const SERVO_RULE = L('target u8, input u8, rate i16, speed u8, condition i8')
const MOTOR_RULE = L('throttle u16, roll u16, pitch u16, yaw u16')
const SERVO_CONFIG = L('min i16, max i16, middle i16, rate i8')
const OUTPUT = L('timerId u8, usageFlags u32, specialLabels u8')
const TIMER_MODE = L('timer u8, mode u8')
const LOGIC_CONDITION = L('enabled i8, activatorId i8, operation u8, operandAType u8, operandAValue i32, operandBType u8, operandBValue i32, flags i8')
const PROGRAMMING_PID = L('enabled i8, setpointType i8, setpointValue i32, measurementType i8, measurementValue i32, gainP i16, gainI i16, gainD i16, gainFF i16')
const PID_BANK = L('0 u8, 1 u8, 2 u8, 3 u8')
const PID_ADVANCED = L(`rollPitchItermIgnoreRate u16, yawItermIgnoreRate u16, yawPLimit u16, - u8, - u8, - u8, dtermSetpointWeight u8,
  pidSumLimit u16, - u8, axisAccelerationLimitRollPitch u16, axisAccelerationLimitYaw u16`)
const RC_TUNING = L('rcRate u8, rcExpo u8, rollRate u8, pitchRate u8, yawRate u8, dynThrPid u8, throttleMid u8, throttleExpo u8, tpaBreakpoint u16, rcYawExpo u8')
const RATE_PROFILE = L(`throttleMid u8, throttleExpo u8, dynThrPid u8, tpaBreakpoint u16, rcExpo u8, rcYawExpo u8, rollRate u8,
  pitchRate u8, yawRate u8, manualRcExpo u8, manualRcYawExpo u8, manualRollRate u8, manualPitchRate u8, manualYawRate u8`)
const RATE_DYNAMICS = L('sensitivityCenter u8, sensitivityEnd u8, correctionCenter u8, correctionEnd u8, weightCenter u8, weightEnd u8')
const EZ_TUNE = L('enabled u8, filterHz u16, axisRatio u8, response u8, damping u8, stability u8, aggressiveness u8, rate u8, expo u8, snappiness u8')
const WAYPOINT = L('action u8, lat i32, lon i32, alt i32, p1 i16, p2 i16, p3 i16, flag u8')
const SAFEHOME = L('enabled u8, lat i32, lon i32')
const FW_APPROACH = L('approachAlt i32, landAlt i32, approachDirection u8, landHeading1 i16, landHeading2 i16, isSeaLevelRef u8')
const GEOZONE = L('type u8, shape u8, minAltitude i32, maxAltitude i32, isSeaLevelRef u8, fenceAction i8, vertexCount u8')
const OSD_ALARMS = L(`rssi u8, flyMinutes u16, maxAltitude u16, dist u16, maxNegAltitude u16, gforce u16, gforceAxisMin i16,
  gforceAxisMax i16, current u8, imuTempMin i16, imuTempMax i16, baroTempMin i16, baroTempMax i16, adsbDistanceWarning i16,
  adsbDistanceAlert i16`)
const OSD_PREFERENCES = L(`videoSystem u8, mainVoltageDecimals u8, ahiReverseRoll u8, crosshairsStyle u8, leftSidebarScroll u8,
  rightSidebarScroll u8, sidebarScrollArrows u8, units u8, statsEnergyUnit u8, adsbWarningStyle u8`)
const LED = L('word u32, extra u8')
const LED_COLOR = L('h u16, s u8, v u8')
const LED_MODE_COLOR = L('mode u8, direction u8, color u8')

// The adsb warning style exists from INAV 9 on.
const osdPreferences = (s) => (atLeast(s, 9) ? OSD_PREFERENCES : OSD_PREFERENCES.slice(0, -1))

// A command refused while armed, unless the test switched that refusal off.
const unlessArmed = (handler) => (s, p, ctx) => {
  refuseUnless(!(ctx.refuseWhileArmed && s.status.armingFlags & ARMED), 'armed')
  return handler(s, p, ctx)
}

const selectProfile = (key, count) => (s, p) => {
  exactSize(p, 1)
  refuseUnless(p[0] < count, `no ${key} profile ${p[0]}`)
  s.profiles[key] = p[0]
}

const HANDLERS = {
  // Identity and handshake.
  [MSP.MSP_API_VERSION]: (s) => [s.identity.mspProtocolVersion, ...versionNumbers(s.identity.apiVersion).slice(0, 2)],
  [MSP.MSP_FC_VARIANT]: (s) => w().text(s.identity.variant, 4).done(),
  [MSP.MSP_FC_VERSION]: (s) => versionNumbers(s.identity.version),
  [MSP.MSP_BOARD_INFO]: (s) => {
    const id = s.identity
    return w().text(id.boardIdentifier, 4).u16(id.boardVersion).u8(id.osdUsed).u8(id.commCapabilities)
      .u8(id.target.length).text(id.target).done()
  },
  [MSP.MSP_BUILD_INFO]: (s) => w().text(s.identity.buildDate, 11).text(s.identity.buildTime, 8).text(s.identity.gitRevision, 7).done(),
  [MSP.MSP_NAME]: (s) => w().text(s.name).done(),
  [MSP.MSP_BOXIDS]: (s) => s.boxIds,

  // Status and telemetry.
  [MSP.MSPV2_INAV_STATUS]: (s) => {
    const st = s.status
    const out = w().u16(st.cycleTime).u16(st.i2cErrors).u16(st.activeSensors).u16(st.cpuLoad)
      .u8((s.profiles.control & 0x0f) | ((s.profiles.battery & 0x0f) << 4)).u32(st.armingFlags)
    for (const word of modeWords(s)) out.u32(word)
    return out.u8(s.profiles.mixer & 0x0f).done()
  },
  [MSP.MSP_ACTIVEBOXES]: (s) => numbers('u32', modeWords(s)),
  [MSP.MSPV2_INAV_ANALOG]: (s) => {
    const a = s.analog
    const flags = (a.batteryFullWhenPluggedIn & 1) | ((a.useCapacityThresholds & 1) << 1) | ((a.batteryState & 3) << 2) | ((a.cellCount & 15) << 4)
    return w().u8(flags).u16(a.voltage).int('i16', a.amperage).int('i32', a.power).int('i32', a.mAhDrawn)
      .int('i32', a.mWhDrawn).u32(a.remainingCapacity).u8(a.percentage).u16(a.rssi).done()
  },
  [MSP.MSP_ANALOG]: (s) => {
    const a = s.analog
    return w().u8(Math.min(255, Math.round(a.voltage / 10))).u16(a.mAhDrawn).u16(a.rssi).int('i16', a.amperage).done()
  },
  [MSP.MSP_SENSOR_STATUS]: record('sensorStatus', SENSOR_STATUS),
  [MSP.MSP_RAW_GPS]: record('gps', RAW_GPS),
  [MSP.MSP_COMP_GPS]: record('gps', COMP_GPS),
  [MSP.MSP_GPSSTATISTICS]: record('gpsStatistics', GPS_STATISTICS),
  [MSP.MSP_ATTITUDE]: record('attitude', ATTITUDE),
  [MSP.MSP_ALTITUDE]: (s, p, ctx) => pack(ALTITUDE, ctx.sensors().altitude),
  [MSP.MSP2_ADSB_VEHICLE_LIST]: (s) => {
    const { adsb } = s
    const out = w().u8(adsb.vehicles.length).u8(adsb.callsignLength).u32(adsb.vehiclePacketCount).u32(adsb.heartbeatPacketCount)
    for (const vehicle of adsb.vehicles) out.text(vehicle.callsign, adsb.callsignLength).record(ADSB_VEHICLE, vehicle)
    return out.done()
  },

  // Sensors and live values.
  [MSP.MSP_RAW_IMU]: (s, p, ctx) => {
    const { acc, gyro, mag } = ctx.sensors().rawImu
    return numbers('i16', [...acc, ...gyro, ...mag])
  },
  [MSP.MSP_SONAR]: (s, p, ctx) => numbers('i32', [ctx.sensors().sonar]),
  [MSP.MSPV2_INAV_AIR_SPEED]: (s, p, ctx) => numbers('i32', [ctx.sensors().airSpeed]),
  [MSP.MSP2_INAV_TEMPERATURES]: (s, p, ctx) => numbers('i16', ctx.sensors().temperatures),
  [MSP.MSP_DEBUG]: (s) => numbers('i16', s.debug),
  [MSP.MSP2_INAV_DEBUG]: (s, p, ctx) => numbers('i32', ctx.sensors().debug32),
  [MSP.MSP_DEBUGMSG]: (s) => w().text(s.debugMessage).u8(0).done(),
  [MSP.MSP_SERVO]: (s) => numbers('u16', s.servos),
  [MSP.MSP_MOTOR]: (s) => numbers('u16', s.motors),
  [MSP.MSP_RC]: (s) => numbers('u16', s.rc.channels),
  // Channels over MSP count only while the receiver is MSP; otherwise they are acknowledged and
  // ignored, as the receiver owns the channels.
  [MSP.MSP_SET_RAW_RC]: (s, p, ctx) => {
    refuseUnless(p.length % 2 === 0 && p.length / 2 <= s.rc.channels.length, `${p.length} bytes of channels`)
    if (s.rxConfig.receiverType !== RECEIVER_TYPE.MSP) return
    const r = new Reader(p)
    for (let i = 0; r.remaining; i++) s.rc.channels[i] = r.u16()
    ctx.tookRc?.()
  },
  // Motors are never driven from outside while armed, whatever refuseWhileArmed says.
  [MSP.MSP_SET_MOTOR]: (s, p) => {
    refuseUnless(!(s.status.armingFlags & ARMED), 'armed')
    exactSize(p, 16)
    const r = new Reader(p)
    for (let i = 0; i < 8; i++) s.motors[i] = r.u16()
  },

  // Configuration records.
  [MSP.MSP_FEATURE]: (s) => numbers('u32', [s.features]),
  [MSP.MSP_SET_FEATURE]: (s, p) => {
    exactSize(p, 4)
    s.features = new Reader(p).int('u32')
  },
  [MSP.MSP2_CF_SERIAL_CONFIG]: list('serialPorts', SERIAL_PORT),
  [MSP.MSP2_SET_CF_SERIAL_CONFIG]: (s, p) => {
    const size = layoutSize(SERIAL_PORT)
    refuseUnless(p.length > 0 && p.length % size === 0, `${p.length} bytes of serial ports`)
    const r = new Reader(p)
    const ports = Array.from({ length: p.length / size }, () => r.record(SERIAL_PORT))
    const targets = ports.map((port) => s.serialPorts.find((known) => known.identifier === port.identifier))
    refuseUnless(targets.every(Boolean), 'a serial port the controller does not have')
    ports.forEach((port, i) => Object.assign(targets[i], port))
  },
  [MSP.MSPV2_INAV_MISC]: record('misc', MISC),
  [MSP.MSPV2_INAV_SET_MISC]: setRecord('misc', MISC),
  [MSP.MSP_CALIBRATION_DATA]: (s) => w().u8(s.calibration.accPositions).record(CALIBRATION, s.calibration).done(),
  [MSP.MSP_SET_CALIBRATION_DATA]: setRecord('calibration', CALIBRATION),
  [MSP.MSP_SENSOR_CONFIG]: record('sensorConfig', SENSOR_CONFIG),
  [MSP.MSP_SENSOR_ALIGNMENT]: record('sensorAlignment', SENSOR_ALIGNMENT),
  [MSP.MSP_SET_SENSOR_ALIGNMENT]: setRecord('sensorAlignment', SENSOR_ALIGNMENT),
  [MSP.MSP_BOARD_ALIGNMENT]: record('boardAlignment', BOARD_ALIGNMENT),
  [MSP.MSP_SET_BOARD_ALIGNMENT]: setRecord('boardAlignment', BOARD_ALIGNMENT),
  [MSP.MSP_CURRENT_METER_CONFIG]: record('currentMeter', CURRENT_METER),
  [MSP.MSP_SET_CURRENT_METER_CONFIG]: setRecord('currentMeter', CURRENT_METER),
  [MSP.MSP_VTX_CONFIG]: record('vtx', VTX),
  [MSP.MSP_SET_VTX_CONFIG]: (s, p) => {
    exactSize(p, 5)
    const r = new Reader(p)
    const word = r.u16()
    // Below 5 bands of 8 channels the word is band and channel; above, a frequency without a band.
    if (word < 40) Object.assign(s.vtx, { band: (word >> 3) + 1, channel: (word & 7) + 1 })
    else s.vtx.band = 0
    Object.assign(s.vtx, { power: r.u8(), pitmode: r.u8(), lowPowerDisarm: r.u8() })
  },
  [MSP.MSP_ACC_TRIM]: record('accTrim', ACC_TRIM),
  [MSP.MSP_SET_ACC_TRIM]: setRecord('accTrim', ACC_TRIM),
  [MSP.MSP_FAILSAFE_CONFIG]: record('failsafe', FAILSAFE),
  [MSP.MSP_SET_FAILSAFE_CONFIG]: setRecord('failsafe', FAILSAFE),
  [MSP.MSP_RX_MAP]: (s) => s.rxMap,
  [MSP.MSP_SET_RX_MAP]: (s, p) => {
    exactSize(p, s.rxMap.length)
    s.rxMap = [...p]
  },
  [MSP.MSP_RX_CONFIG]: record('rxConfig', RX_CONFIG),
  [MSP.MSP_SET_RX_CONFIG]: (s, p) => {
    setRecord('rxConfig', RX_CONFIG)(s, p)
    syncReceiverType(s, 'rxConfig')
  },
  [MSP.MSP_RC_DEADBAND]: record('rcDeadband', RC_DEADBAND),
  [MSP.MSP_SET_RC_DEADBAND]: setRecord('rcDeadband', RC_DEADBAND),
  [MSP.MSP_3D]: record('reversibleMotors', REVERSIBLE_MOTORS),
  [MSP.MSP_SET_3D]: setRecord('reversibleMotors', REVERSIBLE_MOTORS),
  [MSP.MSP_ADVANCED_CONFIG]: record('advancedConfig', ADVANCED_CONFIG),
  [MSP.MSP_SET_ADVANCED_CONFIG]: setRecord('advancedConfig', ADVANCED_CONFIG),
  [MSP.MSP_SDCARD_SUMMARY]: record('sdcard', SDCARD),
  [MSP.MSP2_BLACKBOX_CONFIG]: (s) => w().u8(s.blackbox.supported).record(BLACKBOX, s.blackbox).done(),
  [MSP.MSP2_SET_BLACKBOX_CONFIG]: setRecord('blackbox', BLACKBOX),
  [MSP.MSP_DATAFLASH_SUMMARY]: (s) => {
    const f = s.dataflash
    return w().u8((f.ready & 1) | ((f.supported & 1) << 1)).u32(f.sectors).u32(f.totalSize).u32(f.usedSize).done()
  },
  [MSP.MSP_DATAFLASH_READ]: (s, p) => {
    const r = new Reader(p)
    const address = r.int('u32')
    const asked = r.remaining >= 2 ? r.u16() : MAX_FLASH_CHUNK
    const f = s.dataflash
    const size = Math.max(0, Math.min(asked, MAX_FLASH_CHUNK, f.usedSize - address))
    return w().u32(address).bytes(Array.from({ length: size }, (_, i) => dataflashByte(f, address + i))).done()
  },
  [MSP.MSP_DATAFLASH_ERASE]: (s) => { s.dataflash.usedSize = 0 },
  [MSP.MSP_MODE_RANGES]: list('modeRanges', MODE_RANGE),
  [MSP.MSP_SET_MODE_RANGE]: setSlot('modeRanges', MODE_RANGE),
  [MSP.MSP_ADJUSTMENT_RANGES]: list('adjustmentRanges', ADJUSTMENT_RANGE),
  [MSP.MSP_SET_ADJUSTMENT_RANGE]: setSlot('adjustmentRanges', ADJUSTMENT_RANGE),

  // Mixer and outputs. The motor and servo counts follow from the rules, as on the controller.
  [MSP.MSP2_INAV_MIXER]: (s) => w().record(MIXER, s.mixer).int('i8', usedMotors(s)).int('i8', usedServos(s)).done(),
  [MSP.MSP2_INAV_SET_MIXER]: setRecord('mixer', [...MIXER, [null, 'u8'], [null, 'u8']]),
  [MSP.MSP2_INAV_SERVO_MIXER]: list('servoMixer', SERVO_RULE),
  [MSP.MSP2_INAV_SET_SERVO_MIXER]: setSlot('servoMixer', SERVO_RULE),
  [MSP.MSP2_COMMON_MOTOR_MIXER]: list('motorMixer', MOTOR_RULE),
  [MSP.MSP2_COMMON_SET_MOTOR_MIXER]: setSlot('motorMixer', MOTOR_RULE),
  [MSP.MSP2_INAV_SERVO_CONFIG]: list('servoConfig', SERVO_CONFIG),
  [MSP.MSP2_INAV_SET_SERVO_CONFIG]: setSlot('servoConfig', SERVO_CONFIG),
  [MSP.MSPV2_INAV_OUTPUT_MAPPING_EXT2]: list('outputs', OUTPUT),
  [MSP.MSP2_INAV_TIMER_OUTPUT_MODE]: list('timerOutputModes', TIMER_MODE),
  [MSP.MSP2_INAV_SET_TIMER_OUTPUT_MODE]: (s, p) => {
    exactSize(p, 2)
    const entry = s.timerOutputModes.find((t) => t.timer === p[0])
    refuseUnless(entry, `no timer ${p[0]}`)
    entry.mode = p[1]
  },

  // Programming.
  [MSP.MSP2_INAV_LOGIC_CONDITIONS]: list('logicConditions', LOGIC_CONDITION),
  [MSP.MSP2_INAV_SET_LOGIC_CONDITIONS]: setSlot('logicConditions', LOGIC_CONDITION),
  [MSP.MSP2_INAV_LOGIC_CONDITIONS_SINGLE]: getSlot('logicConditions', LOGIC_CONDITION, { echo: false }),
  [MSP.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED]: (s) => {
    const words = [0, 0]
    const blank = pack(LOGIC_CONDITION, DEFAULT_LOGIC_CONDITION)
    s.logicConditions.forEach((condition, k) => {
      if (k < 64 && !pack(LOGIC_CONDITION, condition).equals(blank)) words[k >> 5] = (words[k >> 5] | (1 << (k & 31))) >>> 0
    })
    return numbers('u32', words)
  },
  [MSP.MSP2_INAV_LOGIC_CONDITIONS_STATUS]: (s) => numbers('i32', s.logicConditionsStatus),
  [MSP.MSP2_INAV_GVAR_STATUS]: (s) => numbers('i32', s.gvarStatus),
  [MSP.MSP2_INAV_PROGRAMMING_PID]: list('programmingPids', PROGRAMMING_PID),
  [MSP.MSP2_INAV_SET_PROGRAMMING_PID]: setSlot('programmingPids', PROGRAMMING_PID),
  [MSP.MSP2_INAV_PROGRAMMING_PID_STATUS]: (s) => numbers('i32', s.programmingPidStatus),

  // Tuning.
  [MSP.MSP2_PID]: list('pids', PID_BANK),
  [MSP.MSP2_SET_PID]: (s, p) => {
    exactSize(p, s.pids.length * layoutSize(PID_BANK))
    const r = new Reader(p)
    for (const bank of s.pids) r.record(PID_BANK, bank)
  },
  [MSP.MSP_SET_RESET_CURR_PID]: (s) => { s.pids = defaultState().pids },
  [MSP.MSP_PID_ADVANCED]: record('pidAdvanced', PID_ADVANCED),
  [MSP.MSP_SET_PID_ADVANCED]: setRecord('pidAdvanced', PID_ADVANCED),
  [MSP.MSP_RC_TUNING]: record('rcTuning', RC_TUNING),
  [MSP.MSP_SET_RC_TUNING]: setRecord('rcTuning', RC_TUNING),
  [MSP.MSPV2_INAV_RATE_PROFILE]: record('rcTuning', RATE_PROFILE),
  [MSP.MSPV2_INAV_SET_RATE_PROFILE]: setRecord('rcTuning', RATE_PROFILE),
  [MSP.MSP2_INAV_RATE_DYNAMICS]: record('rateDynamics', RATE_DYNAMICS),
  [MSP.MSP2_INAV_SET_RATE_DYNAMICS]: setRecord('rateDynamics', RATE_DYNAMICS),
  [MSP.MSP2_INAV_EZ_TUNE]: record('ezTune', EZ_TUNE),
  [MSP.MSP2_INAV_EZ_TUNE_SET]: setRecord('ezTune', EZ_TUNE),

  // Profiles.
  [MSP.MSP_SELECT_SETTING]: selectProfile('control', LIMITS.profiles),
  [MSP.MSP2_INAV_SELECT_BATTERY_PROFILE]: selectProfile('battery', LIMITS.batteryProfiles),
  [MSP.MSP2_INAV_SELECT_MIXER_PROFILE]: selectProfile('mixer', LIMITS.mixerProfiles),

  // Mission: waypoints are numbered from 1; writing number n ends the mission at n.
  [MSP.MSP_WP_GETINFO]: (s) => {
    const wps = s.mission.waypoints
    const valid = wps.length > 0 && wps.at(-1).flag === 0xa5 ? 1 : 0
    return [0, s.mission.maxWaypoints, valid, wps.length]
  },
  [MSP.MSP_WP]: (s, p) => {
    exactSize(p, 1)
    const wp = s.mission.waypoints[p[0] - 1]
    refuseUnless(p[0] >= 1 && wp, `no waypoint ${p[0]}`)
    return w().u8(p[0]).record(WAYPOINT, wp).done()
  },
  [MSP.MSP_SET_WP]: (s, p) => {
    exactSize(p, 1 + layoutSize(WAYPOINT))
    const number = p[0]
    const wps = s.mission.waypoints
    refuseUnless(number >= 1 && number <= s.mission.maxWaypoints && number <= wps.length + 1, `waypoint ${number} after ${wps.length}`)
    wps.length = number - 1
    wps.push(new Reader(p.subarray(1)).record(WAYPOINT))
  },
  [MSP.MSP_WP_MISSION_LOAD]: (s, p) => {
    exactSize(p, 1)
    s.mission.waypoints = structuredClone(s.storedMission)
  },
  [MSP.MSP_WP_MISSION_SAVE]: (s, p, ctx) => {
    exactSize(p, 1)
    s.storedMission = structuredClone(s.mission.waypoints)
    ctx.persist('storedMission')
  },
  [MSP.MSP2_INAV_SAFEHOME]: getSlot('safehomes', SAFEHOME),
  [MSP.MSP2_INAV_SET_SAFEHOME]: setSlot('safehomes', SAFEHOME),
  [MSP.MSP2_INAV_FW_APPROACH]: getSlot('fwApproach', FW_APPROACH),
  [MSP.MSP2_INAV_SET_FW_APPROACH]: setSlot('fwApproach', FW_APPROACH),
  [MSP.MSP2_INAV_GEOZONE]: getSlot('geozones', GEOZONE),
  [MSP.MSP2_INAV_SET_GEOZONE]: (s, p) => {
    setSlot('geozones', GEOZONE)(s, p)
    s.geozones[p[0]].vertices = []
  },
  [MSP.MSP2_INAV_GEOZONE_VERTEX]: (s, p) => {
    exactSize(p, 2)
    const [zoneIndex, vertexIndex] = p
    const vertex = s.geozones[zoneIndex]?.vertices[vertexIndex]
    refuseUnless(vertex, `no vertex ${vertexIndex} in zone ${zoneIndex}`)
    const out = w().u8(zoneIndex).u8(vertexIndex).int('i32', vertex.lat).int('i32', vertex.lon)
    if (s.geozones[zoneIndex].shape === CIRCULAR) out.u32(vertex.radius)
    return out.done()
  },
  // A circle is one centre vertex with its radius; a polygon has vertexCount corners.
  [MSP.MSP2_INAV_SET_GEOZONE_VERTICE]: (s, p) => {
    const zone = s.geozones[p[0]]
    refuseUnless(zone && zone.vertexCount > 0, `no zone ${p[0]}`)
    const circle = zone.shape === CIRCULAR
    exactSize(p, circle ? 14 : 10)
    refuseUnless(p[1] < (circle ? 1 : zone.vertexCount), `no vertex ${p[1]} in zone ${p[0]}`)
    const r = new Reader(p.subarray(2))
    zone.vertices[p[1]] = { lat: r.int('i32'), lon: r.int('i32'), ...(circle ? { radius: r.int('u32') } : {}) }
  },

  // On-screen display.
  [MSP.MSP2_INAV_OSD_LAYOUTS]: (s, p) => {
    if (p.length === 0) return [s.osd.layouts.length, s.osd.itemCount]
    const layout = s.osd.layouts[p[0]]
    refuseUnless(layout, `no OSD layout ${p[0]}`)
    return numbers('u16', layout)
  },
  [MSP.MSP2_INAV_OSD_SET_LAYOUT_ITEM]: (s, p) => {
    exactSize(p, 4)
    const layout = s.osd.layouts[p[0]]
    refuseUnless(layout && p[1] < s.osd.itemCount, `no OSD item ${p[1]} in layout ${p[0]}`)
    layout[p[1]] = p.readUInt16LE(2)
  },
  [MSP.MSP2_INAV_OSD_ALARMS]: (s) => pack(OSD_ALARMS, s.osd.alarms),
  [MSP.MSP2_INAV_OSD_SET_ALARMS]: (s, p) => setRecord('alarms', [...OSD_ALARMS, [null, 'u8']])(s.osd, p),
  [MSP.MSP2_INAV_OSD_PREFERENCES]: (s) => pack(osdPreferences(s), s.osd.preferences),
  [MSP.MSP2_INAV_OSD_SET_PREFERENCES]: (s, p) => setRecord('preferences', osdPreferences(s))(s.osd, p),
  [MSP.MSP_OSD_CHAR_WRITE]: () => {},
  [MSP.MSP2_INAV_CUSTOM_OSD_ELEMENTS]: (s) => [s.customOsd.elements.length, s.customOsd.textSize, s.customOsd.partCount],
  [MSP.MSP2_INAV_CUSTOM_OSD_ELEMENT]: (s, p) => {
    exactSize(p, 1)
    const { textSize, elements } = s.customOsd
    const element = elements[p[0]]
    refuseUnless(element, `no custom OSD element ${p[0]}`)
    const out = w()
    for (const part of element.parts) out.u8(part.type).u16(part.value)
    return out.u8(element.visibilityType).u16(element.visibilityValue).text(element.text, textSize).done()
  },
  [MSP.MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS]: (s, p) => {
    const { textSize, partCount, elements } = s.customOsd
    exactSize(p, 1 + 3 * partCount + 3 + textSize)
    refuseUnless(p[0] < elements.length, `no custom OSD element ${p[0]}`)
    const r = new Reader(p.subarray(1))
    const parts = Array.from({ length: partCount }, () => ({ type: r.u8(), value: r.u16() }))
    elements[p[0]] = { parts, visibilityType: r.u8(), visibilityValue: r.u16(), text: r.text() }
  },

  // LED strip.
  [MSP.MSP2_INAV_LED_STRIP_CONFIG_EX]: (s) => w().records(LED, s.led.strip).done(),
  [MSP.MSP2_INAV_SET_LED_STRIP_CONFIG_EX]: (s, p) => setSlot('strip', LED)(s.led, p),
  [MSP.MSP_LED_COLORS]: (s) => w().records(LED_COLOR, s.led.colors).done(),
  [MSP.MSP_SET_LED_COLORS]: (s, p) => {
    const size = layoutSize(LED_COLOR)
    refuseUnless(p.length > 0 && p.length % size === 0 && p.length / size <= s.led.colors.length, `${p.length} bytes of LED colours`)
    const r = new Reader(p)
    for (let i = 0; r.remaining; i++) r.record(LED_COLOR, s.led.colors[i])
  },
  [MSP.MSP_LED_STRIP_MODECOLOR]: (s) => w().records(LED_MODE_COLOR, s.led.modeColors).done(),
  [MSP.MSP_SET_LED_STRIP_MODECOLOR]: (s, p) => {
    exactSize(p, 3)
    const entry = s.led.modeColors.find((m) => m.mode === p[0] && m.direction === p[1])
    refuseUnless(entry, `no LED mode ${p[0]} direction ${p[1]}`)
    entry.color = p[2]
  },

  // Commands.
  [MSP.MSP_EEPROM_WRITE]: unlessArmed((s, p, ctx) => { ctx.save() }),
  // The controller never reboots while armed.
  [MSP.MSP_SET_REBOOT]: (s, p, ctx) => {
    refuseUnless(!(s.status.armingFlags & ARMED), 'armed')
    ctx.reboot()
  },
  [MSP.MSP_RESET_CONF]: unlessArmed((s, p, ctx) => { ctx.resetConfig() }),
  [MSP.MSP_ACC_CALIBRATION]: unlessArmed((s, p, ctx) => { ctx.recordAccPosition() }),
  [MSP.MSP_MAG_CALIBRATION]: unlessArmed((s, p, ctx) => { ctx.startCalibration('mag') }),
  [MSP.MSP2_INAV_OPFLOW_CALIBRATION]: unlessArmed((s, p, ctx) => { ctx.startCalibration('opflow') }),

  ...SETTINGS_HANDLERS,
  [MSP.MSPV2_SET_SETTING]: (s, p, ctx) => {
    SETTINGS_HANDLERS[MSP.MSPV2_SET_SETTING](s, p, ctx)
    syncReceiverType(s, 'settings')
  },
}
