import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  CONFIG_SETTING_NAMES, PID_SETTING_NAMES, RECEIVER_SETTING_NAMES, createGeozone, createGeozoneVertex, createSafehome,
  createWaypoint, useInavFcStore,
} from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import { ADVANCED_TUNING_SETTING_KEYS } from '../inav/inavTables.js'
import { MspService } from '../mspService.js'
import { crc8DvbS2 } from './mspCodec.js'
import { MSP_CODES as C, mspCodeName } from './mspCodes.js'
import { OPERATION_NAMES } from './mspOperations.js'

const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0))
const u16 = (...v) => v.flatMap((x) => [x & 0xff, (x >> 8) & 0xff])
const u32 = (...v) => v.flatMap((x) => [x & 0xff, (x >>> 8) & 0xff, (x >>> 16) & 0xff, (x >>> 24) & 0xff])
const readU32 = (b) => (b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)) >>> 0
const zeros = (n) => new Array(n).fill(0)
const REFUSE = Symbol('refuse')
const TYPE_NUMBERS = { uint8_t: 0, int16_t: 3 }
const POLLED = [
  C.MSPV2_INAV_STATUS, C.MSPV2_INAV_ANALOG, C.MSP_SENSOR_STATUS, C.MSP_ACTIVEBOXES, C.MSP_RAW_GPS, C.MSP_ALTITUDE,
  C.MSP_ATTITUDE, C.MSP_DATAFLASH_SUMMARY,
]

function v2Frame(code, payload, direction) {
  const body = [0, code & 0xff, code >> 8, payload.length & 0xff, payload.length >> 8, ...payload]
  return [...ascii(`$X${direction}`), ...body, crc8DvbS2(body)]
}

// The flight controller's mission as it answers it: three waypoints, the third a jump to its waypoint 2;
// safe homes in slots 0 and 3; one polygon geozone in slot 0.
const FC_WAYPOINTS = [
  [1, 1, 473977420, 85455940, 5000, 0, 0, 0, 0],
  [2, 1, 473977000, 85456000, 6000, 0, 0, 0, 0],
  [3, 6, 0, 0, 0, 2, 1, 0, 165],
]
const FC_SAFEHOMES = { 0: [473977420, 85455940], 3: [473970000, 85450000] }

// Known settings by name: type (uint8_t or int16_t), value, and for a lookup setting its value names.
const FC_SETTINGS = {
  align_mag_roll: { value: 900 },
  align_mag_pitch: { value: -450 },
  nav_fw_land_approach_length: { value: 3500 },
  safehome_max_distance: { value: 20050 },
  nav_wp_multi_mission_index: { type: 'uint8_t', value: 0 },
  gps_ublox_use_galileo: { type: 'uint8_t', value: 0 },
}

// The flight controller at the other end of the link facade: it reads each written v2 request and
// answers it like INAV would. `on(code, answer)` replaces an answer: bytes, null for silence or REFUSE.
function fakeFc({ settings = FC_SETTINGS } = {}) {
  const handlers = new Set()
  const state = { features: 0x400 }
  const known = Object.entries(settings).map(([name, s], i) => ({
    name, index: 100 + i, type: 'int16_t', min: -1000, max: 30000, ...s,
    ...(s.values ? { type: 'uint8_t', mode: 64, min: 0, max: s.values.length - 1 } : {}),
  }))
  const settingAt = (p) => known.find((s) => s.index === (p[1] | (p[2] << 8)))
  const valueBytes = (s) => (s.type === 'uint8_t' ? [s.value & 0xff] : u16(s.value))
  const valueOf = (s, bytes) => (s.type === 'uint8_t' ? bytes[0] : ((bytes[0] | (bytes[1] << 8)) << 16) >> 16)
  const answers = {
    [C.MSP_FEATURE]: () => u32(state.features),
    [C.MSP_SET_FEATURE]: (p) => { state.features = readU32(p); return [] },
    [C.MSP_SET_REBOOT]: () => null,
    [C.MSP2_COMMON_SETTING_INFO]: (p) => {
      const s = known.find((e) => e.name === String.fromCharCode(...p.slice(0, -1)))
      if (!s) return REFUSE
      return [...ascii(s.name), 0, ...u16(0), TYPE_NUMBERS[s.type], 0, s.mode ?? 0, ...u32(s.min), ...u32(s.max),
        ...u16(s.index), 0, 0, ...(s.values ?? []).flatMap((v) => [...ascii(v), 0])]
    },
    [C.MSPV2_SETTING]: (p) => valueBytes(settingAt(p)),
    [C.MSPV2_SET_SETTING]: (p) => { settingAt(p).value = valueOf(settingAt(p), p.slice(3)); return [] },
    [C.MSP_WP_GETINFO]: () => [0, 120, 1, FC_WAYPOINTS.length],
    [C.MSP_WP]: ([k]) => {
      const [n, action, lat, lon, alt, p1, p2, p3, flag] = FC_WAYPOINTS[k - 1]
      return [n, action, ...u32(lat, lon, alt), ...u16(p1, p2, p3), flag]
    },
    [C.MSP2_INAV_SAFEHOME]: ([i]) => [i, FC_SAFEHOMES[i] ? 1 : 0, ...u32(...(FC_SAFEHOMES[i] ?? [0, 0]))],
    [C.MSP2_INAV_FW_APPROACH]: ([i]) => [i, ...u32(i * 100, 0), 0, ...u16(0, 0), 0],
    [C.MSP2_INAV_GEOZONE]: ([z]) => (z === 0 ? [0, 1, 1, ...u32(100, 5000), 0, 2, 3] : [z, ...zeros(13)]),
    [C.MSP2_INAV_GEOZONE_VERTEX]: ([z, v]) => [z, v, ...u32(473970000 + v, 85450000 + v)],
    [C.MSP2_INAV_LOGIC_CONDITIONS_SINGLE]: ([n]) => [1, -1 & 0xff, n, 0, ...u32(n), 0, ...u32(0), 0],
    [C.MSP2_INAV_OSD_LAYOUTS]: (p) => (p.length === 0 ? [2, 3] : u16(p[0] * 100 + 1, p[0] * 100 + 2, p[0] * 100 + 3)),
    [C.MSP2_INAV_CUSTOM_OSD_ELEMENTS]: () => [2, 4, 1],
    [C.MSP2_INAV_CUSTOM_OSD_ELEMENT]: ([n]) => [1, ...u16(n), 0, ...u16(0), ...ascii('AB'), 0, 0],
  }
  const fc = {
    connected: true,
    transportType: 'serial',
    state,
    settingAt,
    valueOf,
    requests: [],
    send: vi.fn(async (bytes) => {
      const frame = [...bytes]
      const v1 = frame[1] === 0x4d
      const request = v1
        ? { code: frame[4], payload: frame.slice(5, -1), at: Date.now() }
        : { code: frame[4] | (frame[5] << 8), payload: frame.slice(8, -1), at: Date.now() }
      fc.requests.push(request)
      const answer = answers[request.code] ?? (() => (POLLED.includes(request.code) ? zeros(32) : []))
      const reply = answer(request.payload)
      if (reply === null) return
      const out = reply === REFUSE ? v2Frame(request.code, [], '!') : v2Frame(request.code, reply, '>')
      queueMicrotask(() => { for (const handler of [...handlers]) handler(Uint8Array.from(out)) })
    }),
    on(code, answer) {
      answers[code] = answer
    },
    // The first replies to requests of that code as given (null: none, REFUSE: an error reply), then as before.
    script(code, replies) {
      const answer = answers[code] ?? (() => [])
      let asked = 0
      answers[code] = (p) => (asked < replies.length ? replies[asked++] : answer(p))
    },
    // No answer to the requests of that code whose payload matches.
    silence(code, matches) {
      const answer = answers[code]
      answers[code] = (p) => (matches(p) ? null : answer(p))
    },
    onData: (handler) => handlers.add(handler),
    offData: (handler) => handlers.delete(handler),
  }
  return fc
}

let service
let inavFc
let session
let link
let trace
let log

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  inavFc = useInavFcStore()
  session = useInavSessionStore()
  service = new MspService()
  trace = []
  log = { warn: vi.spyOn(console, 'warn').mockImplementation(() => {}), error: vi.spyOn(console, 'error').mockImplementation(() => {}) }
})

afterEach(() => {
  service.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

// Starts the service on a fake controller, lets the handshake finish, then records what operations send
// (polls go past the recorder) and stands in for the reboot, whose own behaviour the service tests cover.
async function started(fc = fakeFc()) {
  link = fc
  service.start(fc, inavFc, session)
  await vi.advanceTimersByTimeAsync(40)
  const send = service.send.bind(service)
  vi.spyOn(service, 'send').mockImplementation((code, payload = null, options = {}) => {
    trace.push({ code, payload: [...(payload ?? [])], options, at: Date.now() })
    return send(code, payload, options)
  })
  vi.spyOn(service, 'reboot').mockImplementation(async () => { trace.push({ reboot: true }) })
  return fc
}

// Runs an operation on fake time until it settles: {value} or {error}, and when that was.
async function call(name, ...args) {
  const t0 = Date.now()
  let outcome
  service[name](...args).then((value) => { outcome = { value } }, (error) => { outcome = { error } })
  while (!outcome && Date.now() - t0 < 120000) await vi.advanceTimersByTimeAsync(10)
  return { ...outcome, ms: Date.now() - t0 }
}

async function ok(name, ...args) {
  const { value, error } = await call(name, ...args)
  if (error) throw error
  return value
}

// Indexed reads show their index, setting traffic its name, everything else its code and time-out.
const INDEXED = new Set([
  C.MSP_WP, C.MSP2_INAV_SAFEHOME, C.MSP2_INAV_FW_APPROACH, C.MSP2_INAV_GEOZONE, C.MSP2_INAV_GEOZONE_VERTEX,
  C.MSP2_INAV_LOGIC_CONDITIONS_SINGLE, C.MSP2_INAV_OSD_LAYOUTS, C.MSP2_INAV_CUSTOM_OSD_ELEMENT, C.MSP_WP_MISSION_LOAD,
  C.MSP_WP_MISSION_SAVE,
])

function describeRequest(r) {
  if (r.reboot) return 'reboot'
  if (r.code === C.MSP2_COMMON_SETTING_INFO) return `info ${String.fromCharCode(...r.payload.slice(0, -1))}`
  const setting = link.settingAt(r.payload)
  if (r.code === C.MSPV2_SETTING) return `get ${setting.name}`
  if (r.code === C.MSPV2_SET_SETTING) return `set ${setting.name}=${link.valueOf(setting, r.payload.slice(3))}`
  const index = INDEXED.has(r.code) && r.payload.length > 0 ? `[${r.payload}]` : ''
  return `${mspCodeName(r.code)}${index}@${r.options.timeout}`
}

const sequence = () => trace.map(describeRequest)
const payloads = (code) => trace.filter((r) => r.code === code).map((r) => r.payload)
const logged = (spy, text) => spy.mock.calls.filter((c) => String(c[0]).startsWith(text))

// The store as a page leaves it before saving.
function fillStore(fc) {
  fc.SERVO_CONFIG = [{ min: 1000, max: 2000, middle: 1500, rate: 100 }, { min: 900, max: 2100, middle: 1400, rate: -300 }]
  fc.SERVO_RULES = [
    { target: 2, input: 0, rate: -50, speed: 0, condition: -1 }, { target: 3, input: 1, rate: 0, speed: 0, condition: 0 },
    { target: 4, input: 1, rate: 100, speed: 10 },
  ]
  fc.MOTOR_RULES = [{ throttle: 1, roll: -1, pitch: 0.5, yaw: 0 }, { throttle: 0, roll: 1, pitch: 1, yaw: 1 }]
  // Three usable outputs on timers 2, 1, 2; the unusable fourth's timer 5 is not offered.
  fc.OUTPUT_MAPPING = [
    { timerId: 2, usageFlags: 4, specialLabels: 0 }, { timerId: 1, usageFlags: 8, specialLabels: 0 },
    { timerId: 2, usageFlags: 1 << 24, specialLabels: 0 }, { timerId: 5, usageFlags: 0, specialLabels: 0 },
  ]
  fc.TIMER_OVERRIDES = { 2: 1, 5: 2 }
  fc.MODE_RANGES = [
    { id: 0, auxChannelIndex: 0, range: { start: 1300, end: 1700 } }, { id: 1, auxChannelIndex: 2, range: { start: 900, end: 2100 } },
  ]
  fc.ADJUSTMENT_RANGES = [
    { slotIndex: 1, auxChannelIndex: 3, range: { start: 1500, end: 2100 }, adjustmentFunction: 5, auxSwitchChannelIndex: 2 },
  ]
  fc.LOGIC_CONDITIONS = [
    { enabled: 1, activatorId: -1, operation: 3, operandAType: 1, operandAValue: -2, operandBType: 0, operandBValue: 70000, flags: 0 },
    { enabled: 0, activatorId: -1, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0 },
  ]
  fc.PROGRAMMING_PID = [{
    enabled: 1, setpointType: 1, setpointValue: 300, measurementType: 2, measurementValue: -5, gainP: 10, gainI: 20, gainD: 30,
    gainFF: -40,
  }]
  fc.LED_STRIP = [
    { x: 3, y: 2, functions: ['f', 't', 'w'], color: 5, directions: ['n', 'u'], parameters: 9 },
    { x: 0, y: 0, functions: 'cb', color: 1, directions: 'ed', parameters: 0 },
  ]
  fc.LED_COLORS = [{ h: 300, s: 255, v: 128 }]
  fc.LED_MODE_COLORS = [{ mode: 0, direction: 1, color: 2 }]
  fc.MISSION_PLANNER.put(createWaypoint(0, 1, 473977420, 85455940, 5000, 0, 0, 0, 0))
  fc.MISSION_PLANNER.put(createWaypoint(1, 6, 0, 0, 0, 0, 3, 0, 165))
  fc.SAFEHOMES.put(createSafehome(0, 1, 473977420, 85455940))
  fc.SAFEHOMES.put(createSafehome(3, 1, 473970000, 85450000))
  Object.assign(fc.FW_APPROACH.at(0), { approachAlt: 3000, landAlt: 500, approachDirection: 1, landHeading1: 90, landHeading2: -270, isSeaLevelRef: 1 })
  const square = [0, 1, 2].map((v) => createGeozoneVertex(v, 473970000 + v, 85450000 + v))
  fc.GEOZONES.put(createGeozone(1, 1, 100, 5000, 0, 0, 2, square, 0))
  fc.GEOZONES.put(createGeozone(0, 0, 0, 1000, 1, 5000, 1, [createGeozoneVertex(0, 10, 20)], 1))
  fc.OSD_CUSTOM_ELEMENTS.settings = { customElementsCount: 0, customElementTextSize: 4, customElementParts: 2 }
}

const at = (name, timeout = 2000) => `${name}@${timeout}`
const rep = (n, make) => Array.from({ length: n }, (_, i) => make(i))
// A group read asks for each name and reads the value of those the controller knows.
const infos = (names) => names.flatMap((n) => (FC_SETTINGS[n] ? [`info ${n}`, `get ${n}`] : [`info ${n}`]))
const EEPROM = at('MSP_EEPROM_WRITE', 8000)
const REBOOT = 'reboot'
const OUTPUT_NAMES = ['motorstop_on_low', 'throttle_idle', 'throttle_scale', 'motor_poles', 'motor_direction_inverted']
const MIXER_NAMES = ['motor_direction_inverted', 'mixer_control_profile_linking']
const MIXER_WRITES = [at('MSP2_INAV_SET_MIXER', 2500), ...rep(32, () => at('MSP2_INAV_SET_SERVO_MIXER', 2500)),
  ...rep(8, () => at('MSP2_COMMON_SET_MOTOR_MIXER', 2500))]
const SERVO_CONFIG_WRITES = rep(2, () => at('MSP2_INAV_SET_SERVO_CONFIG', 1500))
const OUTPUTS_LIVE = [...SERVO_CONFIG_WRITES, at('MSP_SET_ADVANCED_CONFIG', 1500), at('MSPV2_INAV_SET_MISC', 1500), at('MSP_SET_3D', 1500)]
const LOGIC_READS = [at('MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 500), ...rep(64, (n) => at(`MSP2_INAV_LOGIC_CONDITIONS_SINGLE[${n}]`, 1500))]
const SAFEHOME_READS = rep(8, (i) => at(`MSP2_INAV_SAFEHOME[${i}]`))
const APPROACH_READS = rep(17, (i) => at(`MSP2_INAV_FW_APPROACH[${i}]`))
const GEOZONE_READS = [at('MSP2_INAV_GEOZONE[0]'), ...rep(3, (v) => at(`MSP2_INAV_GEOZONE_VERTEX[0,${v}]`)),
  ...rep(62, (z) => at(`MSP2_INAV_GEOZONE[${z + 1}]`))]
const GEOZONE_WRITES = [at('MSP2_INAV_SET_GEOZONE'), ...rep(3, () => at('MSP2_INAV_SET_GEOZONE_VERTICE')), at('MSP2_INAV_SET_GEOZONE'),
  at('MSP2_INAV_SET_GEOZONE_VERTICE'), ...rep(61, () => at('MSP2_INAV_SET_GEOZONE'))]
const WAYPOINT_WRITES = [at('MSP_SET_WP'), at('MSP_SET_WP'), at('MSP_WP_GETINFO')]
const SAFEHOME_WRITES = rep(8, () => at('MSP2_INAV_SET_SAFEHOME'))
const APPROACH_WRITES = rep(17, () => at('MSP2_INAV_SET_FW_APPROACH'))
const OSD_LOAD = [
  at('MSP2_CF_SERIAL_CONFIG'), at('MSP_RX_CONFIG', 1500), at('MSP_SENSOR_CONFIG', 1500), at('MSP_FEATURE'),
  at('MSP2_INAV_SERVO_MIXER', 3000), at('MSP2_INAV_OSD_LAYOUTS', 2500), at('MSP2_INAV_OSD_LAYOUTS[0]', 2500),
  at('MSP2_INAV_OSD_LAYOUTS[1]', 2500), at('MSP2_INAV_OSD_ALARMS', 2500), at('MSP2_INAV_OSD_PREFERENCES', 2500),
  at('MSP2_INAV_CUSTOM_OSD_ELEMENTS', 2500), at('MSP2_INAV_CUSTOM_OSD_ELEMENT[0]', 2500),
  at('MSP2_INAV_CUSTOM_OSD_ELEMENT[1]', 2500), at('MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 700),
]

// [operation, arguments, requests in order]. The controller knows only the settings of FC_SETTINGS, so
// every group read asks for each name once and finds none available to write.
const SEQUENCES = [
  // Serial ports, GPS and features.
  ['loadSerialPorts', [], [at('MSP2_CF_SERIAL_CONFIG')]],
  ['saveSerialPorts', [], [at('MSP2_SET_CF_SERIAL_CONFIG'), EEPROM]],
  ['loadFeatures', [], [at('MSP_FEATURE')]],
  ['saveFeatures', [], [at('MSP_SET_FEATURE')]],
  ['applyFeatures', [[{ bit: 19, state: true }]], [at('MSP_FEATURE'), at('MSP_SET_FEATURE')]],
  ['applyFeatures', [[]], []],
  ['loadGpsConfig', [], [at('MSP_FEATURE'), at('MSP2_CF_SERIAL_CONFIG'), at('MSPV2_INAV_MISC')]],
  ['loadGpsData', [], [at('MSP_RAW_GPS', 1000), at('MSP_COMP_GPS', 1000), at('MSP_GPSSTATISTICS', 1000)]],
  ['loadAdsbList', [], [at('MSP2_ADSB_VEHICLE_LIST', 1500)]],
  ['saveGpsAndReboot', [[{ name: 'gps_ublox_use_galileo', value: 1 }, { name: 'gps_auto_baud', value: null }, { name: 'gps_sbas_mode', value: 2 }]], [
    at('MSP_SET_FEATURE'), at('MSPV2_INAV_SET_MISC'), at('MSP2_SET_CF_SERIAL_CONFIG'), 'info gps_ublox_use_galileo',
    'set gps_ublox_use_galileo=1', 'info gps_sbas_mode', EEPROM, REBOOT,
  ]],

  // Mixer and outputs.
  ['loadMixerConfig', [], [at('MSP2_INAV_MIXER', 3000)]],
  ['loadServoMixRules', [], [at('MSP2_INAV_SERVO_MIXER', 3000)]],
  ['loadMotorMixRules', [], [at('MSP2_COMMON_MOTOR_MIXER', 3000)]],
  ['loadOutputMappingExt', [], [at('MSPV2_INAV_OUTPUT_MAPPING_EXT2', 3000)]],
  ['loadMotors', [], [at('MSP_MOTOR', 3000)]],
  ['loadTimerOutputModes', [], [at('MSP2_INAV_TIMER_OUTPUT_MODE', 3000)]],
  ['loadMixerData', [], [
    at('MSP2_INAV_MIXER', 3000), at('MSP2_INAV_SERVO_MIXER', 3000), at('MSP2_COMMON_MOTOR_MIXER', 3000), at('MSP_MOTOR', 3000),
    at('MSPV2_INAV_OUTPUT_MAPPING_EXT2', 3000), at('MSP2_INAV_TIMER_OUTPUT_MODE', 3000), ...infos(MIXER_NAMES),
  ]],
  ['loadMixerSettings', [], infos(MIXER_NAMES)],
  ['saveMixerSettings', [], []],
  ['saveMixerAndReboot', [], [...MIXER_WRITES, at('MSP2_INAV_SET_TIMER_OUTPUT_MODE', 2500), EEPROM, REBOOT]],
  ['loadAdvancedConfig', [], [at('MSP_ADVANCED_CONFIG')]],
  ['loadMiscV2', [], [at('MSPV2_INAV_MISC')]],
  ['load3dConfig', [], [at('MSP_3D')]],
  ['loadServoConfiguration', [], [at('MSP2_INAV_SERVO_CONFIG')]],
  ['loadServos', [], [at('MSP_SERVO', 1000)]],
  ['loadRawImu', [], [at('MSP_RAW_IMU', 1000)]],
  ['loadAltitude', [], [at('MSP_ALTITUDE', 1000)]],
  ['loadSonar', [], [at('MSP_SONAR', 1000)]],
  ['loadAirSpeed', [], [at('MSPV2_INAV_AIR_SPEED', 1000)]],
  ['loadTemperatures', [], [at('MSP2_INAV_TEMPERATURES', 1000)]],
  ['loadDebug', [], [at('MSP2_INAV_DEBUG', 1000)]],
  ['saveAdvancedConfig', [], [at('MSP_SET_ADVANCED_CONFIG', 1500)]],
  ['saveMiscV2', [], [at('MSPV2_INAV_SET_MISC', 1500)]],
  ['save3dConfig', [], [at('MSP_SET_3D', 1500)]],
  ['sendServoConfigurations', [], SERVO_CONFIG_WRITES],
  ['sendMotorTest', [[1100]], [at('MSP_SET_MOTOR', 250)]],
  ['loadOutputSettings', [], infos(OUTPUT_NAMES)],
  ['saveOutputSettings', [], []],
  ['loadOutputsData', [], [
    at('MSPV2_INAV_MISC'), at('MSP_FEATURE'), at('MSP_3D'), at('MSP_MOTOR', 3000), at('MSP2_COMMON_MOTOR_MIXER', 3000),
    at('MSP2_INAV_SERVO_MIXER', 3000), at('MSP2_INAV_MIXER', 3000), at('MSP2_INAV_SERVO_CONFIG'),
    at('MSPV2_INAV_OUTPUT_MAPPING_EXT2', 3000), at('MSP_ADVANCED_CONFIG'), ...infos(OUTPUT_NAMES),
  ]],
  ['saveOutputsLive', [], OUTPUTS_LIVE],
  ['saveOutputs', [], [...OUTPUTS_LIVE, at('MSP_SET_FEATURE'), EEPROM]],
  ['saveOutputsAndReboot', [], [...OUTPUTS_LIVE, at('MSP_SET_FEATURE'), EEPROM, REBOOT]],

  // Status, sensors, calibration and configuration.
  ['loadStatus', [], [at('MSPV2_INAV_STATUS', 1000)]],
  ['loadCalibrationData', [], [at('MSP_CALIBRATION_DATA')]],
  ['loadSensorConfig', [], [at('MSP_SENSOR_CONFIG')]],
  ['triggerAccCalibration', [], [at('MSP_ACC_CALIBRATION', 1500)]],
  ['triggerMagCalibration', [], [at('MSP_MAG_CALIBRATION', 1500)]],
  ['triggerOpflowCalibration', [], [at('MSP2_INAV_OPFLOW_CALIBRATION', 1500)]],
  ['saveCalibrationData', [], [at('MSP_SET_CALIBRATION_DATA', 2500)]],
  ['saveCalibrationAndReboot', [], [at('MSP_SET_CALIBRATION_DATA', 2500), EEPROM, REBOOT]],
  ['loadSensorAlignment', [], [at('MSP_SENSOR_ALIGNMENT')]],
  ['loadBoardAlignment', [], [at('MSP_BOARD_ALIGNMENT')]],
  ['loadCurrentMeterConfig', [], [at('MSP_CURRENT_METER_CONFIG')]],
  ['loadVtxConfig', [], [at('MSP_VTX_CONFIG')]],
  ['loadAccTrim', [], [at('MSP_ACC_TRIM')]],
  ['saveSensorAlignment', [], [at('MSP_SET_SENSOR_ALIGNMENT', 1500)]],
  ['saveBoardAlignment', [], [at('MSP_SET_BOARD_ALIGNMENT', 1500)]],
  ['saveCurrentMeterConfig', [], [at('MSP_SET_CURRENT_METER_CONFIG', 1500)]],
  ['saveVtxConfig', [], [at('MSP_SET_VTX_CONFIG', 1500)]],
  ['saveAccTrim', [], [at('MSP_SET_ACC_TRIM', 1500)]],
  ['loadConfigSettings', [], infos(CONFIG_SETTING_NAMES)],
  ['saveConfigSettings', [], []],
  ['loadConfigurationData', [], [
    at('MSP_FEATURE'), at('MSP_SENSOR_ALIGNMENT'), at('MSP_ADVANCED_CONFIG'), at('MSP_VTX_CONFIG'), at('MSP_BOARD_ALIGNMENT'),
    at('MSP_ACC_TRIM'), at('MSP_CURRENT_METER_CONFIG'), at('MSPV2_INAV_MISC'), ...infos(CONFIG_SETTING_NAMES),
  ]],
  ['saveConfigurationAndReboot', [], [
    at('MSP_SET_FEATURE'), at('MSP_SET_SENSOR_ALIGNMENT', 1500), at('MSP_SET_BOARD_ALIGNMENT', 1500), at('MSP_SET_ACC_TRIM', 1500),
    at('MSP_SET_ADVANCED_CONFIG', 1500), at('MSP_SET_VTX_CONFIG', 1500), at('MSP_SET_CURRENT_METER_CONFIG', 1500),
    at('MSPV2_INAV_SET_MISC', 1500), EEPROM, REBOOT,
  ]],
  ['loadMagnetometerData', [], [
    at('MSP2_INAV_MIXER', 3000), at('MSP_BOARD_ALIGNMENT'), at('MSP_SENSOR_ALIGNMENT'), 'info align_mag_roll', 'get align_mag_roll',
    'info align_mag_pitch', 'get align_mag_pitch', 'info align_mag_yaw',
  ]],
  ['saveMagnetometerAndReboot', [{ alignMagRoll: '1800.7', alignMagPitch: -900, alignMagYaw: 0 }], [
    at('MSP_SET_BOARD_ALIGNMENT', 1500), at('MSP_SET_SENSOR_ALIGNMENT', 1500), 'info align_mag_roll', 'set align_mag_roll=1800',
    'info align_mag_pitch', 'set align_mag_pitch=-900', 'info align_mag_yaw', EEPROM, REBOOT,
  ]],
  ['loadFailsafeConfig', [], [at('MSP_FAILSAFE_CONFIG')]],
  ['saveFailsafeConfig', [], [at('MSP_SET_FAILSAFE_CONFIG', 1500)]],
  ['saveFailsafeAndReboot', [], [at('MSP_SET_FAILSAFE_CONFIG', 1500), EEPROM, REBOOT]],

  // Onboard logging.
  ['loadOnboardLogging', [], [at('MSP_FEATURE'), at('MSP_DATAFLASH_SUMMARY'), at('MSP_SDCARD_SUMMARY'), at('MSP2_BLACKBOX_CONFIG')]],
  ['loadDataflashSummary', [], [at('MSP_DATAFLASH_SUMMARY')]],
  ['loadSdcardSummary', [], [at('MSP_SDCARD_SUMMARY')]],
  ['saveBlackboxConfig', [], [at('MSP2_SET_BLACKBOX_CONFIG')]],
  ['eraseDataflash', [], [at('MSP_DATAFLASH_ERASE', 4000)]],
  ['dataflashRead', [0], [at('MSP_DATAFLASH_READ', 5000)]],

  // Tuning.
  ['loadPidData', [], [at('MSP2_PID')]],
  ['loadPidAdvanced', [], [at('MSP_PID_ADVANCED')]],
  ['loadRateProfile', [], [at('MSPV2_INAV_RATE_PROFILE')]],
  ['loadRateDynamics', [], [at('MSP2_INAV_RATE_DYNAMICS')]],
  ['loadEzTune', [], [at('MSP2_INAV_EZ_TUNE')]],
  ['savePidData', [], [at('MSP2_SET_PID', 1500)]],
  ['savePidAdvanced', [], [at('MSP_SET_PID_ADVANCED', 1500)]],
  ['saveRateProfile', [], [at('MSPV2_INAV_SET_RATE_PROFILE', 1500)]],
  ['saveRateDynamics', [], [at('MSP2_INAV_SET_RATE_DYNAMICS', 1500)]],
  ['saveEzTune', [], [at('MSP2_INAV_EZ_TUNE_SET', 1500)]],
  ['resetCurrentPid', [], [at('MSP_SET_RESET_CURR_PID', 1500)]],
  ['loadPidSettings', [], infos(PID_SETTING_NAMES)],
  ['savePidSettings', [], []],
  ['loadPidTuningData', [], [
    at('MSP2_PID'), at('MSP2_INAV_RATE_DYNAMICS'), at('MSPV2_INAV_RATE_PROFILE'), at('MSP2_INAV_EZ_TUNE'), at('MSP2_INAV_MIXER', 3000),
    at('MSP_PID_ADVANCED'), ...infos(PID_SETTING_NAMES),
  ]],
  ['savePidTuning', [], [
    at('MSP2_SET_PID', 1500), at('MSPV2_INAV_SET_RATE_PROFILE', 1500), at('MSP2_INAV_SET_RATE_DYNAMICS', 1500),
    at('MSP2_INAV_EZ_TUNE_SET', 1500), EEPROM,
  ]],
  ['loadAdvancedTuningSettings', [], infos(ADVANCED_TUNING_SETTING_KEYS)],
  ['loadAdvancedTuningData', [], infos(ADVANCED_TUNING_SETTING_KEYS)],
  ['saveAdvancedTuningSettings', [], []],
  ['saveAdvancedTuningAndReboot', [], [EEPROM, REBOOT]],

  // Receiver, modes and adjustments.
  ['loadRcData', [], [at('MSP_RC', 1000)]],
  ['loadRcMap', [], [at('MSP_RX_MAP')]],
  ['loadRxConfig', [], [at('MSP_RX_CONFIG')]],
  ['loadRcDeadband', [], [at('MSP_RC_DEADBAND')]],
  ['saveRcMap', [], [at('MSP_SET_RX_MAP', 1500)]],
  ['saveRcDeadband', [], [at('MSP_SET_RC_DEADBAND', 1500)]],
  ['saveRxConfig', [], [at('MSP_SET_RX_CONFIG', 1500)]],
  ['setRawRx', [[1500, 1500, 1000, 1500]], [at('MSP_SET_RAW_RC', 100)]],
  ['loadReceiverSettings', [], infos(RECEIVER_SETTING_NAMES)],
  ['saveReceiverSettings', [], []],
  ['loadReceiverData', [], [
    at('MSPV2_INAV_MISC'), at('MSP_RC', 1000), at('MSP_RX_MAP'), at('MSP_RX_CONFIG'), at('MSP_RC_DEADBAND'),
    at('MSPV2_INAV_RATE_PROFILE'), ...infos(RECEIVER_SETTING_NAMES),
  ]],
  // The receiver configuration record is not written back: the receiver settings by name hold its fields.
  ['saveReceiverAndReboot', [], [
    at('MSPV2_INAV_SET_RATE_PROFILE', 1500), at('MSP_SET_RX_MAP', 1500), at('MSPV2_INAV_SET_MISC', 1500),
    at('MSP_SET_RC_DEADBAND', 1500), EEPROM, REBOOT,
  ]],
  ['loadModeRanges', [], [at('MSP_MODE_RANGES')]],
  ['loadAuxiliaryData', [], [at('MSP_MODE_RANGES'), at('MSP_BOXIDS'), at('MSP_RC')]],
  ['sendModeRanges', [], rep(2, () => at('MSP_SET_MODE_RANGE', 1500))],
  ['saveModeRangesAndEeprom', [], [...rep(2, () => at('MSP_SET_MODE_RANGE', 1500)), EEPROM]],
  ['loadAdjustmentRanges', [], [at('MSP_ADJUSTMENT_RANGES')]],
  ['loadAdjustmentsData', [], [at('MSP_ADJUSTMENT_RANGES'), at('MSP_RC')]],
  ['sendAdjustmentRanges', [], [at('MSP_SET_ADJUSTMENT_RANGE', 1500)]],
  ['saveAdjustmentRangesAndEeprom', [], [at('MSP_SET_ADJUSTMENT_RANGE', 1500), EEPROM]],

  // Programming.
  ['loadLogicConditions', [], LOGIC_READS],
  ['loadLogicConditionsStatus', [], [at('MSP2_INAV_LOGIC_CONDITIONS_STATUS', 1500)]],
  ['loadGlobalVariablesStatus', [], [at('MSP2_INAV_GVAR_STATUS', 1500)]],
  ['loadProgrammingPidStatus', [], [at('MSP2_INAV_PROGRAMMING_PID_STATUS', 1500)]],
  ['loadProgrammingPid', [], [at('MSP2_INAV_PROGRAMMING_PID', 3000)]],
  ['loadProgrammingData', [], [
    ...LOGIC_READS, at('MSP2_INAV_GVAR_STATUS', 1500), at('MSP2_INAV_PROGRAMMING_PID_STATUS', 1500), at('MSP2_INAV_PROGRAMMING_PID', 3000),
  ]],
  ['saveProgramming', [], [...rep(2, () => at('MSP2_INAV_SET_LOGIC_CONDITIONS', 2500)), at('MSP2_INAV_SET_PROGRAMMING_PID', 2500), EEPROM]],
  ['pollProgrammingStatus', [], [
    at('MSP2_INAV_LOGIC_CONDITIONS_STATUS', 1500), at('MSP2_INAV_GVAR_STATUS', 1500), at('MSP2_INAV_PROGRAMMING_PID_STATUS', 1500),
  ]],

  // On-screen display and LED strip.
  ['loadOsdData', [], OSD_LOAD],
  ['saveOsdItem', [0, 3, { x: 1, y: 1, isVisible: true }], [at('MSP2_INAV_OSD_SET_LAYOUT_ITEM', 1500)]],
  ['saveOsdConfig', [], [at('MSP2_INAV_OSD_SET_ALARMS', 1500), at('MSP2_INAV_OSD_SET_PREFERENCES', 1500)]],
  ['saveOsdCustomElement', [0, [], {}, ''], [at('MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS', 1500)]],
  ['sendOsdCharacter', [[0, 1, 2]], [at('MSP_OSD_CHAR_WRITE', 3000)]],
  ['saveOsdToEeprom', [], [EEPROM]],
  ['loadLedStripConfig', [], [at('MSP2_INAV_LED_STRIP_CONFIG_EX', 3000)]],
  ['loadLedColors', [], [at('MSP_LED_COLORS', 3000)]],
  ['loadLedModeColors', [], [at('MSP_LED_STRIP_MODECOLOR', 3000)]],
  ['loadLedStripData', [], [at('MSP2_INAV_LED_STRIP_CONFIG_EX', 3000), at('MSP_LED_COLORS', 3000), at('MSP_LED_STRIP_MODECOLOR', 3000)]],
  ['saveLedStrip', [], [
    ...rep(2, () => at('MSP2_INAV_SET_LED_STRIP_CONFIG_EX', 2500)), at('MSP_SET_LED_COLORS', 2500), at('MSP_SET_LED_STRIP_MODECOLOR', 2500), EEPROM,
  ]],
  ['saveLedStrip', [new Set([1])], [
    at('MSP2_INAV_SET_LED_STRIP_CONFIG_EX', 2500), at('MSP_SET_LED_COLORS', 2500), at('MSP_SET_LED_STRIP_MODECOLOR', 2500), EEPROM,
  ]],

  // Mission.
  ['getMissionInfo', [], [at('MSP_WP_GETINFO')]],
  ['loadWaypoints', [], [at('MSP_WP_GETINFO'), at('MSP_WP[1]'), at('MSP_WP[2]'), at('MSP_WP[3]')]],
  ['saveWaypoints', [], WAYPOINT_WRITES],
  ['loadEepromMission', [], [at('MSP_WP_MISSION_LOAD[0]')]],
  ['saveEepromMission', [], [at('MSP_WP_MISSION_SAVE[0]')]],
  ['loadSafehomes', [], SAFEHOME_READS],
  ['saveSafehomes', [], SAFEHOME_WRITES],
  ['loadFwApproach', [], APPROACH_READS],
  ['saveFwApproach', [], APPROACH_WRITES],
  ['loadGeozones', [], GEOZONE_READS],
  ['saveGeozones', [], GEOZONE_WRITES],
  ['loadMissionData', [], [
    at('MSP_WP_GETINFO'), ...SAFEHOME_READS, ...APPROACH_READS, 'info nav_fw_land_approach_length', 'get nav_fw_land_approach_length',
    'info safehome_max_distance', 'get safehome_max_distance', 'info nav_fw_loiter_radius',
  ]],
  ['loadMissionData', [true], [
    at('MSP_WP_GETINFO'), ...SAFEHOME_READS, ...APPROACH_READS, ...GEOZONE_READS, 'info nav_fw_land_approach_length',
    'get nav_fw_land_approach_length', 'info safehome_max_distance', 'get safehome_max_distance', 'info nav_fw_loiter_radius',
  ]],
  ['saveMissionAndApproach', [], [...WAYPOINT_WRITES, ...APPROACH_WRITES]],
  ['saveMissionAndApproach', [{ saveEeprom: true, multiMissionIndex: 2 }], [
    ...WAYPOINT_WRITES, ...APPROACH_WRITES, at('MSP_WP_MISSION_SAVE[0]'), 'info nav_wp_multi_mission_index',
    'set nav_wp_multi_mission_index=2', EEPROM,
  ]],
  ['saveSafehomesAndApproach', [], [...SAFEHOME_WRITES, ...APPROACH_WRITES, EEPROM]],
  ['saveGeozonesAndReboot', [], [...GEOZONE_WRITES, EEPROM, REBOOT]],
]

describe('MSP operations: request sequences', () => {
  it.each(SEQUENCES)('%s %j sends its requests in order with their time-outs', async (name, args, expected) => {
    await started()
    fillStore(inavFc)
    await ok(name, ...args)
    expect(sequence()).toEqual(expected)
  })

  it('lists every operation of the service', () => {
    expect(new Set(SEQUENCES.map(([name]) => name))).toEqual(new Set(OPERATION_NAMES))
    for (const name of OPERATION_NAMES) expect(typeof MspService.prototype[name]).toBe('function')
  })

  it('passes the time-out on to the codec: a silent controller fails a VTX save after 1500 ms', async () => {
    const fc = await started()
    fc.on(C.MSP_SET_VTX_CONFIG, () => null)
    const { error, ms } = await call('saveVtxConfig')
    expect(error.message).toBe('Save failed at MSP_SET_VTX_CONFIG: MSP timeout waiting for code 89')
    expect(ms).toBeGreaterThanOrEqual(1500)
    expect(ms).toBeLessThan(1600)
  })

  it('sends an OSD character in the protocol version the caller names, 2 by default', async () => {
    await started()
    await ok('sendOsdCharacter', [1, 2])
    await ok('sendOsdCharacter', [3, 4], 1)
    expect(trace.map((r) => [r.payload, r.options.protocolVersion])).toEqual([[[1, 2], 2], [[3, 4], 1]])
  })
})

const LED_0 = [0, 0x32, 0x01, 0x21, 0x15, 0x01 | (9 << 2)]
// "cb": colour function, overlay b (bit 18); colour 1; directions e (bit 29) and d (extra bit 1).
const LED_1 = [1, ...u32((1 << 18) | (1 << 24) | (1 << 29)), 0x02]

// [operation, arguments, code, number of requests of that code, the payloads of the first ones].
const PAYLOADS = [
  ['saveMixerAndReboot', [], C.MSP2_INAV_SET_SERVO_MIXER, 32, [
    [0, 2, 0, 0xce, 0xff, 0, 255], [1, 4, 1, 100, 0, 10, 255], [2, 0, 0, 0, 0, 0, 255],
  ]],
  ['saveMixerAndReboot', [], C.MSP2_COMMON_SET_MOTOR_MIXER, 8, [[0, ...u16(3000, 1000, 2500, 2000)], [1, ...u16(2000, 2000, 2000, 2000)]]],
  ['saveMixerAndReboot', [], C.MSP2_INAV_SET_TIMER_OUTPUT_MODE, 1, [[2, 1]]],
  ['sendServoConfigurations', [], C.MSP2_INAV_SET_SERVO_CONFIG, 2, [[0, ...u16(1000, 2000, 1500), 100], [1, ...u16(900, 2100, 1400), 0x80]]],
  ['sendModeRanges', [], C.MSP_SET_MODE_RANGE, 2, [[0, 0, 0, 16, 32], [1, 1, 2, 0, 48]]],
  ['sendAdjustmentRanges', [], C.MSP_SET_ADJUSTMENT_RANGE, 1, [[0, 1, 3, 24, 48, 5, 2]]],
  ['saveProgramming', [], C.MSP2_INAV_SET_LOGIC_CONDITIONS, 2, [
    [0, 1, 255, 3, 1, ...u32(-2), 0, ...u32(70000), 0], [1, 0, 255, 0, 0, ...zeros(4), 0, ...zeros(4), 0],
  ]],
  ['saveProgramming', [], C.MSP2_INAV_SET_PROGRAMMING_PID, 1, [[0, 1, 1, ...u32(300), 2, ...u32(-5), ...u16(10, 20, 30, -40)]]],
  ['saveLedStrip', [], C.MSP2_INAV_SET_LED_STRIP_CONFIG_EX, 2, [LED_0, LED_1]],
  ['saveLedStrip', [[1]], C.MSP2_INAV_SET_LED_STRIP_CONFIG_EX, 1, [LED_1]],
  ['saveLedStrip', [], C.MSP_SET_LED_COLORS, 1, [[...u16(300), 255, 128]]],
  ['saveLedStrip', [], C.MSP_SET_LED_STRIP_MODECOLOR, 1, [[0, 1, 2]]],
  ['saveOsdItem', [1, 7, { x: 65, y: 3, isVisible: true }], C.MSP2_INAV_OSD_SET_LAYOUT_ITEM, 1, [[1, 7, ...u16(8192 | (3 << 6) | 1)]]],
  ['saveOsdItem', [0, 2, { x: 4, y: 70, isVisible: false }], C.MSP2_INAV_OSD_SET_LAYOUT_ITEM, 1, [[0, 2, ...u16((6 << 6) | 4)]]],
  ['saveOsdCustomElement', [2, [{ type: 1, value: 300 }], { type: 2, value: 7 }, 'ABCDEF'], C.MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS, 1, [
    [2, 1, ...u16(300), 0, 0, 0, 2, ...u16(7), ...ascii('ABCD')],
  ]],
  ['saveOsdCustomElement', [0, [], { type: 0, value: 0 }, 'A'], C.MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS, 1, [[0, ...zeros(6), ...zeros(3), 65, 0, 0, 0]]],
  // The list numbers from 0 and the controller from 1: the jump to list waypoint 0 goes out as a jump to 1.
  ['saveWaypoints', [], C.MSP_SET_WP, 2, [
    [1, 1, ...u32(473977420, 85455940, 5000), ...u16(0, 0, 0), 0], [2, 6, ...u32(0, 0, 0), ...u16(1, 3, 0), 165],
  ]],
  ['saveSafehomes', [], C.MSP2_INAV_SET_SAFEHOME, 8, [
    [0, 1, ...u32(473977420, 85455940)], [1, 1, ...u32(473970000, 85450000)], [2, ...zeros(9)], [3, ...zeros(9)],
  ]],
  ['saveFwApproach', [], C.MSP2_INAV_SET_FW_APPROACH, 17, [[0, ...u32(3000, 500), 1, ...u16(90, -270), 1], [1, ...zeros(14)]]],
  ['saveGeozones', [], C.MSP2_INAV_SET_GEOZONE, 63, [[0, 1, 1, ...u32(100, 5000), 0, 2, 3], [1, 0, 0, ...u32(0, 1000), 1, 1, 2], [2, ...zeros(13)]]],
  ['saveGeozones', [], C.MSP2_INAV_SET_GEOZONE_VERTICE, 4, [
    [0, 0, ...u32(473970000, 85450000)], [0, 1, ...u32(473970001, 85450001)], [0, 2, ...u32(473970002, 85450002)],
    [1, 0, ...u32(10, 20, 5000)],
  ]],
  ['sendMotorTest', [[1100, 1200], 1050], C.MSP_SET_MOTOR, 1, [u16(1100, 1200, 1050, 1050, 1050, 1050, 1050, 1050)]],
  ['sendMotorTest', [[1100]], C.MSP_SET_MOTOR, 1, [u16(1100, 1000, 1000, 1000, 1000, 1000, 1000, 1000)]],
  ['setRawRx', [[1500, 1000]], C.MSP_SET_RAW_RC, 1, [u16(1500, 1000)]],
  ['dataflashRead', [0x12345], C.MSP_DATAFLASH_READ, 1, [[...u32(0x12345), 0x00, 0x10]]],
]

describe('MSP operations: payloads built entry by entry', () => {
  it.each(PAYLOADS)('%s %j sends %s as its layout', async (name, args, code, count, first) => {
    await started()
    fillStore(inavFc)
    await ok(name, ...args)
    const sent = payloads(code)
    expect(sent).toHaveLength(count)
    expect(sent.slice(0, first.length)).toEqual(first)
  })

  it('writes no timer output mode when the output mapping is empty, and no colours when there are none', async () => {
    await started()
    fillStore(inavFc)
    inavFc.OUTPUT_MAPPING = []
    inavFc.LED_COLORS = []
    await ok('saveMixerAndReboot')
    await ok('saveLedStrip')
    expect(payloads(C.MSP2_INAV_SET_TIMER_OUTPUT_MODE)).toEqual([])
    expect(payloads(C.MSP_SET_LED_COLORS)).toEqual([])
  })

  it('sets the mixer record\'s motor and servo counts to the rule counts before writing it', async () => {
    await started()
    fillStore(inavFc)
    await ok('saveMixerAndReboot')
    expect(inavFc.MIXER_CONFIG).toMatchObject({ numberOfMotors: 2, numberOfServos: 3 })
  })
})

describe('MSP operations: mission lists', () => {
  it('downloads the waypoints renumbered from 0, jump targets included', async () => {
    await started()
    await ok('loadWaypoints')
    const list = inavFc.MISSION_PLANNER.get()
    expect(list.map((w) => [w.getNumber(), w.getAction(), w.getP1(), w.getEndMission()])).toEqual([[0, 1, 0, 0], [1, 1, 0, 0], [2, 6, 1, 165]])
  })

  it('uploads a list of 4 once each, numbered 1 to 4, the fourth with flag 165, then asks for the mission info', async () => {
    await started()
    for (let i = 0; i < 4; i++) inavFc.MISSION_PLANNER.put(createWaypoint(i, 1, i, i, 100, 0, 0, 0, i === 3 ? 165 : 0))
    await ok('saveWaypoints')
    expect(trace.map((r) => [mspCodeName(r.code), r.payload[0], r.payload.at(-1)])).toEqual([
      ['MSP_SET_WP', 1, 0], ['MSP_SET_WP', 2, 0], ['MSP_SET_WP', 3, 0], ['MSP_SET_WP', 4, 165], ['MSP_WP_GETINFO', undefined, undefined],
    ])
  })

  it('moves safe homes read from slots 0 and 3 into slots 0 and 1 and clears slots 2 to 7 on saving', async () => {
    await started()
    await ok('loadSafehomes')
    expect(inavFc.SAFEHOMES.get().map((h) => h.getNumber())).toEqual([0, 1])
    await ok('saveSafehomes')
    const sent = payloads(C.MSP2_INAV_SET_SAFEHOME)
    expect(sent.map((p) => [p[0], p[1]])).toEqual([[0, 1], [1, 1], ...rep(6, (i) => [i + 2, 0])])
    expect(sent[1].slice(2)).toEqual(u32(473970000, 85450000))
  })

  it('reads the geozone in slot 0 with its vertices', async () => {
    await started()
    await ok('loadGeozones')
    expect(inavFc.GEOZONES.geozoneCount()).toBe(1)
    expect(inavFc.GEOZONES.at(0).vertices.map((v) => [v.lat, v.lon])).toEqual(rep(3, (v) => [473970000 + v, 85450000 + v]))
  })

  it('returns the mission settings read, scaled, leaving out those it could not read', async () => {
    await started()
    await expect(ok('loadMissionData')).resolves.toEqual({ nav_fw_land_approach_length: 3500, safehome_max_distance: 200.5 })
  })
})

describe('MSP operations: logic conditions', () => {
  it('with the configured mask 0x5 reads conditions 0 and 2 and gives the other 62 the default', async () => {
    const fc = await started()
    fc.on(C.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED, () => u32(0x5, 0))
    inavFc.LOGIC_CONDITIONS = [{ enabled: 1 }]
    await ok('loadLogicConditions')
    expect(sequence()).toEqual([
      at('MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 500), at('MSP2_INAV_LOGIC_CONDITIONS_SINGLE[0]', 1500),
      at('MSP2_INAV_LOGIC_CONDITIONS_SINGLE[2]', 1500),
    ])
    const list = inavFc.LOGIC_CONDITIONS
    expect(list).toHaveLength(64)
    expect([list[0].operation, list[2].operation]).toEqual([0, 2])
    expect(list[1]).toEqual({
      enabled: 0, activatorId: -1, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0,
    })
    expect(inavFc.LOGIC_CONDITIONS_CONFIGURED_MASK).toEqual({ lower: 5, upper: 0 })
  })

  it('keeps every condition at its position when a configured one comes back empty', async () => {
    const fc = await started()
    fc.on(C.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED, () => u32(0x5, 0))
    fc.on(C.MSP2_INAV_LOGIC_CONDITIONS_SINGLE, ([n]) => (n === 0 ? REFUSE : [1, 0xff, n, 0, ...u32(0), 0, ...u32(0), 0]))
    await ok('loadLogicConditions')
    expect(inavFc.LOGIC_CONDITIONS[2].operation).toBe(2)
    expect(inavFc.LOGIC_CONDITIONS[0].enabled).toBe(0)
  })

  it('reads all 64 singly when the mask cannot be read', async () => {
    const fc = await started()
    fc.on(C.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED, () => null)
    const { value, error, ms } = await call('loadLogicConditions')
    expect([value, error]).toEqual([undefined, undefined])
    expect(ms).toBeGreaterThanOrEqual(500)
    expect(payloads(C.MSP2_INAV_LOGIC_CONDITIONS_SINGLE)).toEqual(rep(64, (n) => [n]))
    expect(inavFc.LOGIC_CONDITIONS.map((c) => c.operation)).toEqual(rep(64, (n) => n))
  })
})

describe('MSP operations: on-screen display', () => {
  it('reads every layout into its place, shows the selected one and clears the pending mark', async () => {
    await started()
    inavFc.OSD_DATA.selected_layout = 1
    await ok('loadOsdData')
    const osd = inavFc.OSD_DATA
    expect(osd.pending_layout).toBeNull()
    expect(osd.layouts.map((items) => items.map((i) => i.x))).toEqual([[1, 2, 3], [101 & 63, 102 & 63, 103 & 63]])
    expect(osd.items).toBe(osd.layouts[1])
    expect(inavFc.OSD_CUSTOM_ELEMENTS.items.map((e) => e.customElementText)).toEqual(['AB', 'AB'])
  })

  it('goes on past the steps whose failures it ignores', async () => {
    const fc = await started()
    for (const code of [C.MSP_RX_CONFIG, C.MSP_SENSOR_CONFIG, C.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED]) fc.on(code, () => null)
    fc.on(C.MSP_FEATURE, () => null)
    const { error } = await call('loadOsdData')
    expect(error).toBeUndefined()
    const silent = new Set([at('MSP_RX_CONFIG', 1500), at('MSP_SENSOR_CONFIG', 1500), at('MSP_FEATURE'), at('MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 700)])
    expect(sequence()).toEqual(OSD_LOAD.flatMap((r) => (silent.has(r) ? [r, r, r] : [r])))
    expect(log.warn).not.toHaveBeenCalled()
  })

  it('clears the pending mark also when a layout read fails', async () => {
    const fc = await started()
    fc.on(C.MSP2_INAV_OSD_LAYOUTS, (p) => (p.length === 0 ? [2, 3] : null))
    const { error } = await call('loadOsdData')
    expect(error.message).toBe(`MSP timeout waiting for code ${C.MSP2_INAV_OSD_LAYOUTS}`)
    expect(inavFc.OSD_DATA.pending_layout).toBeNull()
  })
})

describe('MSP operations: failures', () => {
  it('rejects a load with the error of a read that timed out three times, and sends nothing after it', async () => {
    const fc = await started()
    fc.on(C.MSP2_CF_SERIAL_CONFIG, () => null)
    const { error, ms } = await call('loadGpsConfig')
    expect(error.message).toBe(`MSP timeout waiting for code ${C.MSP2_CF_SERIAL_CONFIG}`)
    expect(ms).toBeGreaterThanOrEqual(3 * 2000)
    expect(sequence()).toEqual([at('MSP_FEATURE'), ...rep(3, () => at('MSP2_CF_SERIAL_CONFIG'))])
  })

  it('goes on past a skipped step with one "skipped" line: a controller without timer output modes', async () => {
    const fc = await started()
    fc.on(C.MSP2_INAV_TIMER_OUTPUT_MODE, () => null)
    const { error, ms } = await call('loadMixerData')
    expect(error).toBeUndefined()
    expect(ms).toBeGreaterThanOrEqual(3000)
    expect(logged(log.warn, '[MSP]')).toEqual([
      ['[MSP] loadTimerOutputModes skipped:', `MSP timeout waiting for code ${C.MSP2_INAV_TIMER_OUTPUT_MODE}`],
    ])
    expect(sequence().slice(-2)).toEqual(infos(MIXER_NAMES))
  })

  // [operation, arguments, failing code, answer, error text, the last request sent].
  it.each([
    ['saveConfigurationAndReboot', [], C.MSP_SET_VTX_CONFIG, null,
      'Save failed at MSP_SET_VTX_CONFIG: MSP timeout waiting for code 89', at('MSP_SET_VTX_CONFIG', 1500)],
    ['saveConfigurationAndReboot', [], C.MSP_SET_VTX_CONFIG, REFUSE,
      'Save failed at MSP_SET_VTX_CONFIG: MSP_SET_VTX_CONFIG refused by the flight controller', at('MSP_SET_VTX_CONFIG', 1500)],
    ['saveMixerAndReboot', [], C.MSP2_COMMON_SET_MOTOR_MIXER, REFUSE,
      'Save failed at MSP2_COMMON_SET_MOTOR_MIXER: MSP2_COMMON_SET_MOTOR_MIXER refused by the flight controller',
      at('MSP2_COMMON_SET_MOTOR_MIXER', 2500)],
    ['saveFailsafeAndReboot', [], C.MSP_EEPROM_WRITE, REFUSE,
      'Save failed at MSP_EEPROM_WRITE: MSP_EEPROM_WRITE refused by the flight controller', EEPROM],
    ['saveMissionAndApproach', [{ saveEeprom: true }], C.MSP2_INAV_SET_FW_APPROACH, REFUSE,
      'Save failed at MSP2_INAV_SET_FW_APPROACH: MSP2_INAV_SET_FW_APPROACH refused by the flight controller',
      at('MSP2_INAV_SET_FW_APPROACH')],
    ['applyFeatures', [[{ bit: 19, state: true }]], C.MSP_FEATURE, [],
      'Save failed at MSP_FEATURE: the feature mask is not available', at('MSP_FEATURE')],
  ])('%s %j failing at code %i names the step, sends nothing after it and never reports done', async (name, args, code, answer, text, last) => {
    const fc = await started()
    fillStore(inavFc)
    fc.on(code, () => answer)
    const { value, error } = await call(name, ...args)
    expect(value).toBeUndefined()
    expect(error.message).toBe(text)
    expect(error.cause).toBeInstanceOf(Error)
    expect(sequence().at(-1)).toBe(last)
    expect(sequence().filter((s) => s === last)).toHaveLength(1)
    expect(fc.requests.filter((r) => r.code === C.MSP_EEPROM_WRITE)).toHaveLength(code === C.MSP_EEPROM_WRITE ? 1 : 0)
  })

  it('writes the rest of a setting group after a failed write, then fails the save before the EEPROM write', async () => {
    const fc = await started(fakeFc({ settings: { rssi_source: { value: 1 }, receiver_type: { value: 2 } } }))
    await ok('loadReceiverSettings')
    inavFc.RECEIVER_SETTINGS = {
      ...inavFc.RECEIVER_SETTINGS,
      rssi_source: { ...inavFc.RECEIVER_SETTINGS.rssi_source, value: 3 },
      receiver_type: { ...inavFc.RECEIVER_SETTINGS.receiver_type, value: 4 },
    }
    fc.on(C.MSPV2_SET_SETTING, (p) => {
      const s = fc.settingAt(p)
      if (s.name === 'rssi_source') return REFUSE
      s.value = fc.valueOf(s, p.slice(3))
      return []
    })
    trace.length = 0
    const { error } = await call('saveReceiverAndReboot')
    expect(error.message).toBe('Save failed at setting rssi_source: MSPV2_SET_SETTING refused by the flight controller')
    expect(sequence().slice(-2)).toEqual(['set rssi_source=3', 'set receiver_type=4'])
    expect(trace.some((r) => r.reboot)).toBe(false)
  })
})

describe('MSP operations: lost replies', () => {
  const FEATURE_ON = [[{ bit: 19, state: true }]]
  // [case, operation, arguments, code, scripted answers, error (none: done), requests of that code].
  it.each([
    ['a load\'s read losing one reply', 'loadConfigurationData', [], C.MSP_VTX_CONFIG, [null], null, 2],
    ['a load\'s read losing two replies', 'loadConfigurationData', [], C.MSP_VTX_CONFIG, [null, null], null, 3],
    ['a load\'s read losing three replies', 'loadConfigurationData', [], C.MSP_VTX_CONFIG, [null, null, null],
      `MSP timeout waiting for code ${C.MSP_VTX_CONFIG}`, 3],
    ['a load\'s indexed read losing one reply', 'loadWaypoints', [], C.MSP_WP, [null], null, 4],
    ['a load\'s read answered by an error reply', 'loadVtxConfig', [], C.MSP_VTX_CONFIG, [REFUSE], null, 1],
    ['a load\'s read refused', 'dataflashRead', [0], C.MSP_DATAFLASH_READ, [REFUSE],
      'MSP_DATAFLASH_READ refused by the flight controller', 1],
    ['a save\'s write losing its reply', 'saveConfigurationAndReboot', [], C.MSP_SET_VTX_CONFIG, [null],
      `Save failed at MSP_SET_VTX_CONFIG: MSP timeout waiting for code ${C.MSP_SET_VTX_CONFIG}`, 1],
    ['a save\'s read losing its reply', 'applyFeatures', FEATURE_ON, C.MSP_FEATURE, [null],
      `Save failed at MSP_FEATURE: MSP timeout waiting for code ${C.MSP_FEATURE}`, 1],
    ['a calibration trigger losing its reply', 'triggerAccCalibration', [], C.MSP_ACC_CALIBRATION, [null],
      `MSP timeout waiting for code ${C.MSP_ACC_CALIBRATION}`, 1],
    ['a live sensor read losing its reply', 'loadRawImu', [], C.MSP_RAW_IMU, [null], `MSP timeout waiting for code ${C.MSP_RAW_IMU}`, 1],
  ])('%s: %s', async (_, name, args, code, answers, failure, asked) => {
    const fc = await started()
    fc.script(code, answers)
    const { error } = await call(name, ...args)
    expect(error?.message ?? null).toBe(failure)
    expect(fc.requests.filter((r) => r.code === code)).toHaveLength(asked)
    expect(fc.requests.some((r) => r.code === C.MSP_EEPROM_WRITE)).toBe(false)
  })

  it('keeps the waypoint whose reply came on the second ask', async () => {
    const fc = await started()
    fc.script(C.MSP_WP, [null])
    await ok('loadWaypoints')
    expect(inavFc.MISSION_PLANNER.get().map((w) => w.getAction())).toEqual([1, 1, 6])
  })
})

describe('MSP operations: configuration', () => {
  it('writes back the accelerometer trim it loaded when a feature change is saved', async () => {
    const fc = await started()
    fc.on(C.MSP_ACC_TRIM, () => u16(-3, 7))
    await ok('loadConfigurationData')
    inavFc.FEATURES = (inavFc.FEATURES | (1 << 19)) >>> 0
    await ok('saveConfigurationAndReboot')
    expect(payloads(C.MSP_SET_ACC_TRIM)).toEqual([u16(-3, 7)])
  })
})

describe('MSP operations: status before a hazard', () => {
  const status = (armingFlags) => [...u16(1000, 0, 0, 10), 0x21, ...u32(armingFlags), 0]

  it.each([
    ['armed', 1 << 2, true],
    ['disarmed', 0, false],
  ])('takes a controller reporting itself %s into the store', async (_, flags, armed) => {
    const fc = await started()
    fc.on(C.MSPV2_INAV_STATUS, () => status(flags))
    inavFc.CONFIG.armed = !armed
    await ok('loadStatus')
    expect(inavFc.CONFIG.armed).toBe(armed)
    expect(sequence()).toEqual([at('MSPV2_INAV_STATUS', 1000)])
  })

  it('fails on a reply without the arming flags, leaving the last known state', async () => {
    const fc = await started()
    fc.on(C.MSPV2_INAV_STATUS, () => REFUSE)
    inavFc.CONFIG.armed = true
    const { error } = await call('loadStatus')
    expect(error.message).toBe('MSPV2_INAV_STATUS carried no arming flags')
    expect(inavFc.CONFIG.armed).toBe(true)
  })
})

describe('MSP operations: setting groups', () => {
  const RECEIVER_FC = {
    rssi_source: { value: 5, min: 0, max: 100 },
    receiver_type: { values: ['NONE', 'SERIAL', 'MSP'], value: 1 },
    serialrx_provider: { value: 9 },
  }

  it('fills options, limits, type, availability and value of the settings the controller knows', async () => {
    await started(fakeFc({ settings: RECEIVER_FC }))
    const before = inavFc.RECEIVER_SETTINGS
    await ok('loadReceiverSettings')
    const group = inavFc.RECEIVER_SETTINGS
    expect(group).not.toBe(before)
    expect(group.rssi_source).toEqual({ value: 5, options: [], available: true, min: 0, max: 100, type: 'int16_t' })
    expect(group.receiver_type).toEqual({ value: 1, options: ['NONE', 'SERIAL', 'MSP'], available: true, min: 0, max: 2, type: 'uint8_t' })
    expect(group.serialrx_provider).toMatchObject({ value: 9, available: true })
    expect(group.frsky_pitch_roll).toEqual(before.frsky_pitch_roll)
  })

  it('stores the rest of a group whose setting could not be read, keeps that entry as it was and fails the read', async () => {
    const fc = await started(fakeFc({ settings: RECEIVER_FC }))
    fc.silence(C.MSPV2_SETTING, (p) => fc.settingAt(p).name === 'serialrx_provider')
    const before = inavFc.RECEIVER_SETTINGS
    const { error } = await call('loadReceiverSettings')
    expect(error.message).toBe(`MSP timeout waiting for code ${C.MSPV2_SETTING}`)
    const group = inavFc.RECEIVER_SETTINGS
    expect(group).not.toBe(before)
    expect(group.rssi_source).toMatchObject({ value: 5, available: true })
    expect(group.serialrx_provider).toEqual(before.serialrx_provider)
    expect(sequence().slice(-1)).toEqual(['info rc_filter_smoothing_factor'])
  })

  // [operation, the code whose reply about the setting never comes, setting]: each read of it asked three
  // times, then the operation fails, instead of taking the setting for missing or its value for 0.
  it.each([
    ['loadMagnetometerData', C.MSPV2_SETTING, 'align_mag_pitch'],
    ['loadMissionData', C.MSP2_COMMON_SETTING_INFO, 'nav_fw_land_approach_length'],
    ['loadPidSettings', C.MSP2_COMMON_SETTING_INFO, 'tpa_rate'],
  ])('%s fails when a read of a setting times out', async (name, code, setting) => {
    const fc = await started()
    const about = code === C.MSPV2_SETTING ? (p) => fc.settingAt(p)?.name === setting : (p) => String.fromCharCode(...p) === `${setting}\0`
    fc.silence(code, about)
    const { value, error } = await call(name)
    expect(value).toBeUndefined()
    expect(error.message).toBe(`MSP timeout waiting for code ${code}`)
    expect(fc.requests.filter((r) => r.code === code && about(r.payload))).toHaveLength(3)
  })

  it('reads only the options of the configuration settings whose values other records carry, and never writes them', async () => {
    await started(fakeFc({ settings: { acc_hardware: { values: ['NONE', 'AUTO'], value: 1 }, vtx_power: { values: ['0', '1', '2'], value: 2 } } }))
    await ok('loadConfigSettings')
    expect(sequence().filter((s) => !s.startsWith('info '))).toEqual(['get acc_hardware'])
    expect(inavFc.CONFIG_SETTINGS.vtx_power).toEqual({ value: 0, options: ['0', '1', '2'], available: true })
    trace.length = 0
    await ok('saveConfigSettings')
    expect(sequence()).toEqual(['set acc_hardware=1'])
  })

  it('writes the PID settings it has, the notch mode right after gyro_dyn_lpf_curve_expo, with limits and notch options read', async () => {
    await started(fakeFc({
      settings: {
        dynamic_gyro_notch_mode: { values: ['2D', '3D'], value: 1 }, tpa_rate: { value: 20 }, gyro_dyn_lpf_curve_expo: { value: 5 },
        gyro_main_lpf_hz: { value: 110, min: 0, max: 500 },
      },
    }))
    await ok('loadPidSettings')
    const pid = inavFc.PID_SETTINGS
    expect([pid.gyro_main_lpf_hz, pid.tpa_rate, pid.dynamic_gyro_notch_mode, pid.dterm_lpf_hz]).toEqual([110, 20, 1, 0])
    expect(pid.available).toMatchObject({ gyro_main_lpf_hz: true, dynamic_gyro_notch_mode: true, dterm_lpf_hz: false })
    expect(pid.limits.gyro_main_lpf_hz).toEqual({ min: 0, max: 500, type: 'int16_t' })
    expect(pid.options.dynamic_gyro_notch_mode).toEqual(['2D', '3D'])
    trace.length = 0
    await ok('savePidSettings')
    expect(sequence().filter((s) => s.startsWith('set '))).toEqual([
      'set gyro_main_lpf_hz=110', 'set gyro_dyn_lpf_curve_expo=5', 'set dynamic_gyro_notch_mode=1', 'set tpa_rate=20',
    ])
  })

  it('keeps a flat group\'s values and availability by name', async () => {
    await started(fakeFc({ settings: { throttle_idle: { value: 8 }, motor_poles: { value: 12 } } }))
    await ok('loadOutputSettings')
    expect(inavFc.OUTPUT_SETTINGS).toEqual({
      motorstop_on_low: 0, throttle_idle: 8, throttle_scale: 1, motor_poles: 12, motor_direction_inverted: 0,
      available: { motorstop_on_low: false, throttle_idle: true, throttle_scale: false, motor_poles: true, motor_direction_inverted: false },
    })
    inavFc.OUTPUT_SETTINGS = { ...inavFc.OUTPUT_SETTINGS, motor_poles: 14 }
    trace.length = 0
    await ok('saveOutputSettings')
    expect(sequence().filter((s) => s.startsWith('set '))).toEqual(['set throttle_idle=8', 'set motor_poles=14'])
  })

  it('returns the magnetometer alignment as integers, 0 for one it cannot read', async () => {
    await started()
    await expect(ok('loadMagnetometerData')).resolves.toEqual({ align_mag_roll: 900, align_mag_pitch: -450, align_mag_yaw: 0 })
  })
})

describe('MSP operations: shared and quiet requests', () => {
  it('lets a motor test made while one is outstanding share its reply without sending its own values', async () => {
    const fc = await started()
    fc.on(C.MSP_SET_MOTOR, () => null)
    const first = service.sendMotorTest([1100])
    const second = service.sendMotorTest([1300])
    first.catch(() => {})
    second.catch(() => {})
    await vi.advanceTimersByTimeAsync(300)
    await expect(first).rejects.toThrow(`MSP timeout waiting for code ${C.MSP_SET_MOTOR}`)
    await expect(second).rejects.toThrow(`MSP timeout waiting for code ${C.MSP_SET_MOTOR}`)
    expect(payloads(C.MSP_SET_MOTOR).map((p) => p[0] | (p[1] << 8))).toEqual([1100])
    fc.on(C.MSP_SET_MOTOR, () => [])
    await ok('sendMotorTest', [1300])
    expect(payloads(C.MSP_SET_MOTOR).map((p) => p[0] | (p[1] << 8))).toEqual([1100, 1300])
  })

  it('ignores a failed raw receiver write and shares one outstanding write', async () => {
    const fc = await started()
    fc.on(C.MSP_SET_RAW_RC, () => null)
    const writes = [service.setRawRx([1500]), service.setRawRx([1600])]
    await vi.advanceTimersByTimeAsync(150)
    await expect(Promise.all(writes)).resolves.toEqual([undefined, undefined])
    expect(payloads(C.MSP_SET_RAW_RC)).toEqual([u16(1500)])
  })

  it('tells an answered raw receiver write from an unanswered one', async () => {
    const fc = await started()
    await expect(ok('setRawRx', [1500])).resolves.toBe(true)
    fc.on(C.MSP_SET_RAW_RC, () => null)
    await expect(ok('setRawRx', [1600])).resolves.toBeUndefined()
  })

  it.each([
    ['sendMotorTest', C.MSP_SET_MOTOR, (v) => [[v], 1000, { final: true }], 300],
    ['setRawRx', C.MSP_SET_RAW_RC, (v) => [[v], { final: true }], 150],
  ])('sends a final %s after the outstanding one, with its own values, whatever the first one did', async (name, code, args, waitMs) => {
    const fc = await started()
    fc.on(code, () => null)
    const first = service[name](...args(1300).slice(0, 1))
    const final = service[name](...args(1000))
    const later = service[name](...args(1100).slice(0, 1))
    first.catch(() => {})
    final.catch(() => {})
    later.catch(() => {})
    await vi.advanceTimersByTimeAsync(waitMs / 2)
    fc.on(code, () => [])
    await vi.advanceTimersByTimeAsync(waitMs * 2)
    await final
    await later
    expect(payloads(code).map((p) => p[0] | (p[1] << 8))).toEqual([1300, 1000])
  })

  it('ends a programming status poll quietly at the first failure', async () => {
    const fc = await started()
    fc.on(C.MSP2_INAV_LOGIC_CONDITIONS_STATUS, () => null)
    const { value, error } = await call('pollProgrammingStatus')
    expect([value, error]).toEqual([undefined, undefined])
    expect(sequence()).toEqual(rep(3, () => at('MSP2_INAV_LOGIC_CONDITIONS_STATUS', 1500)))
  })

  it('returns the chunk of a flash read, and address -1 for a reply too short to carry one', async () => {
    const fc = await started()
    fc.on(C.MSP_DATAFLASH_READ, (p) => [...p.slice(0, 4), 7, 8, 9])
    await expect(ok('dataflashRead', 4096)).resolves.toEqual({ chunkAddress: 4096, bytes: new Uint8Array([7, 8, 9]) })
    fc.on(C.MSP_DATAFLASH_READ, () => [1, 2])
    await expect(ok('dataflashRead', 0)).resolves.toEqual({ chunkAddress: -1, bytes: new Uint8Array(0) })
  })

  it('sets and clears feature bits on the mask the controller gave', async () => {
    const fc = await started()
    await ok('applyFeatures', [{ bit: 19, state: true }, { bit: 10, state: false }])
    expect(fc.state.features).toBe(0x80000)
    expect(inavFc.FEATURES).toBe(0x80000)
  })
})

// Setting-group reads and writes, the raw receiver write and the status poll do nothing when stopped.
const QUIET_WHEN_STOPPED = new Set([
  'loadMixerSettings', 'saveMixerSettings', 'loadOutputSettings', 'saveOutputSettings', 'loadConfigSettings', 'saveConfigSettings',
  'loadPidSettings', 'savePidSettings', 'loadAdvancedTuningSettings', 'loadAdvancedTuningData', 'saveAdvancedTuningSettings',
  'loadReceiverSettings', 'saveReceiverSettings', 'setRawRx', 'pollProgrammingStatus',
])

describe('MSP operations: a stopped service', () => {
  it.each(OPERATION_NAMES.filter((n) => !QUIET_WHEN_STOPPED.has(n)))('%s fails with "MspService not running"', async (name) => {
    await expect(service[name]([])).rejects.toThrow(/^MspService not running$/)
  })

  it.each([...QUIET_WHEN_STOPPED])('%s returns without effect', async (name) => {
    const before = JSON.stringify(inavFc.$state)
    await expect(service[name]([1500])).resolves.toBeUndefined()
    expect(JSON.stringify(inavFc.$state)).toBe(before)
  })

  it('fails before changing the store', async () => {
    inavFc.MISSION_PLANNER.put(createWaypoint(0, 1, 0, 0))
    inavFc.LOGIC_CONDITIONS = [{ enabled: 1 }]
    await expect(service.loadWaypoints()).rejects.toThrow('MspService not running')
    await expect(service.loadLogicConditions()).rejects.toThrow('MspService not running')
    expect(inavFc.MISSION_PLANNER.get()).toHaveLength(1)
    expect(inavFc.LOGIC_CONDITIONS).toEqual([{ enabled: 1 }])
  })

  it('keeps what a group read began before the service stopped out of the store', async () => {
    const fc = await started(fakeFc({ settings: { rssi_source: { value: 5 } } }))
    fc.silence(C.MSP2_COMMON_SETTING_INFO, (p) => String.fromCharCode(...p) === 'receiver_type\0')
    const before = inavFc.RECEIVER_SETTINGS
    const reading = service.loadReceiverSettings()
    await vi.advanceTimersByTimeAsync(100)
    expect(sequence()).toEqual(['info rssi_source', 'get rssi_source', 'info receiver_type'])
    service.stop()
    const stoppedAt = Date.now()
    await reading
    expect(inavFc.RECEIVER_SETTINGS).toBe(before)
    expect(fc.requests.filter((r) => r.at >= stoppedAt)).toEqual([])
  })

  it('fails the rest of a save with the step the stop cut off, and writes no EEPROM', async () => {
    const fc = await started()
    fc.on(C.MSP_SET_BOARD_ALIGNMENT, () => null)
    const saving = service.saveConfigurationAndReboot()
    saving.catch(() => {})
    await vi.advanceTimersByTimeAsync(100)
    service.stop()
    await expect(saving).rejects.toThrow(/^Save failed at MSP_SET_BOARD_ALIGNMENT: MSP (codec|queue) reset$/)
    expect(fc.requests.some((r) => r.code === C.MSP_EEPROM_WRITE)).toBe(false)
  })
})
