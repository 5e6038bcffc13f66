// The MSP service's load and save operations, one per INAV page task. Each is a fixed sequence of
// requests and of setting reads and writes by name; results land in the store "inavFc" through the
// reply decoder, and saves end with an EEPROM write and, where the change needs it, a reboot.
//
//   installOperations(MspService.prototype)
//   await mspService.loadConfigurationData()
//   await mspService.saveConfigurationAndReboot()   // or rejects: "Save failed at MSP_SET_VTX_CONFIG: …"
//
// Every request is awaited before the next; the first failure rejects the operation, except for steps
// that are skipped (logged) or ignored. A read of a load that times out is asked again twice at most;
// nothing a save sends is ever sent twice. A failed step of a save names itself in the error, and
// nothing after it, the EEPROM write included, is sent.
import { CONFIG_SETTING_NAMES, GEOZONE_SHAPE, PID_SETTING_NAMES, RECEIVER_SETTING_NAMES } from '../../stores/inavFc.js'
import {
  ADVANCED_TUNING_SETTING_KEYS, LED_DIRECTION_LETTERS, LED_FUNCTION_LETTERS, LED_OVERLAY_LETTERS,
} from '../inav/inavTables.js'
import { MSP_CODES as C, mspCodeName } from './mspCodes.js'
import { encodeRequest, u16, u32, u8, zeros } from './mspEncoder.js'
import { NOT_RUNNING, readWithRetries } from './mspSettings.js'
import { errorText } from '../transports/base.js'

export function installOperations(target) {
  for (const [name, definition] of Object.entries(OPERATIONS)) {
    Object.defineProperty(target, name, { value: publicOperation(definition), writable: true, configurable: true })
  }
}

const SAVE_FAILED = 'Save failed at'

const DEFAULT_TIMEOUT_MS = 2000
const STATUS_TIMEOUT_MS = 1000
// Cycle time, I2C errors, sensors, CPU load, profiles and then the arming flags.
const STATUS_ARMING_FLAGS_END = 13
const SERVO_RULE_SLOTS = 32
const MOTOR_RULE_SLOTS = 8
const LOGIC_CONDITION_SLOTS = 64
const SAFEHOME_SLOTS = 8
const FW_APPROACH_SLOTS = 17
const GEOZONE_SLOTS = 63
const WP_ACTION_JUMP = 6
const DATAFLASH_CHUNK = 4096
const OUTPUT_USAGE_BITS = (1 << 2) | (1 << 3) | (1 << 24) // motor, servo, LED
const EMPTY_SERVO_RULE = { target: 0, input: 0, rate: 0, speed: 0, condition: -1 }
const EMPTY_MOTOR_RULE = { throttle: 0, roll: 0, pitch: 0, yaw: 0 }
const DEFAULT_LOGIC_CONDITION = {
  enabled: 0, activatorId: -1, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0,
}
// Read for their option names only: the values belong to records the controller sends by code.
const CONFIG_OPTIONS_ONLY = ['bat_voltage_src', 'current_meter_scale', 'vtx_power', 'vtx_low_power_disarm']
const MAG_ALIGNMENT_SETTINGS = ['align_mag_roll', 'align_mag_pitch', 'align_mag_yaw']
// With the divisor that turns each into the page's unit.
const MISSION_SETTINGS = [['nav_fw_land_approach_length', 1], ['safehome_max_distance', 100], ['nav_fw_loiter_radius', 1]]

// Motor tests and raw receiver values that are still outstanding, per service: a later call shares them.
const outstanding = new WeakMap()

// One operation's state: the service, the store as it was when the operation began, and whether it saves.
class Run {
  constructor(service, saving) {
    this.service = service
    this.fc = service._fc
    this.settings = service._settings
    this.codec = service._codec
    this.saving = saving
  }

  // False once the service stopped or started anew: what this run read belongs to the old connection.
  get live() {
    return this.service._codec === this.codec
  }

  async guard(step, task) {
    try {
      return await task()
    } catch (error) {
      throw this.saving ? saveFailure(step, error) : error
    }
  }

  request(code, { payload = null, timeout = DEFAULT_TIMEOUT_MS, ...options } = {}) {
    return this.guard(mspCodeName(code), () => this.service.send(code, payload, { timeout, ...options }))
  }

  // A request that only asks: a load asks again when the reply does not come in time (twice at most);
  // a save sends each of its requests once.
  read(code, options) {
    return this.saving ? this.request(code, options) : readWithRetries(() => this.request(code, options))
  }

  perform(step, args = []) {
    return typeof step === 'string' ? OPERATIONS[step].body(this) : step(this, ...args)
  }
}

function publicOperation({ body, saving, whenStopped }) {
  return async function operation(...args) {
    if (!this.isRunning) {
      if (whenStopped) return whenStopped()
      throw new Error(NOT_RUNNING)
    }
    return body(new Run(this, saving), ...args)
  }
}

function saveFailure(step, error) {
  if (error?.saveStep) return error
  const failure = new Error(`${SAVE_FAILED} ${step}: ${errorText(error)}`, { cause: error })
  failure.saveStep = step
  return failure
}

// Steps: an operation's name, or a function of the run and the operation's arguments.
const load = (...steps) => ({ saving: false, body: sequence(steps) })
const save = (...steps) => ({ saving: true, body: sequence(steps) })
const quiet = (definition) => ({ ...definition, whenStopped: () => undefined })

function sequence(steps) {
  return async (run, ...args) => {
    let result
    for (const step of steps) result = await run.perform(step, args)
    return result
  }
}

const read = (code, timeout) => (run) => run.read(code, { timeout })
// A request that makes the controller do something: never sent twice, even by a load.
const command = (code, timeout) => (run) => run.request(code, { timeout })
// A live value a page polls on its own timer: its next tick asks again, so a lost reply is not waited for.
const live = command
const write = (code, timeout) => (run) => run.request(code, { payload: encodeRequest(code, run.fc), timeout })
const EEPROM = (run) => run.guard('MSP_EEPROM_WRITE', () => run.service.saveToEeprom())
const REBOOT = (run) => run.service.reboot()

function skipped(name) {
  return async (run) => {
    try {
      await run.perform(name)
    } catch (error) {
      console.warn(`[MSP] ${name} skipped:`, errorText(error))
    }
  }
}

function ignored(step) {
  return async (run, ...args) => {
    try {
      await run.perform(step, args)
    } catch {
      // This step only adds to what the page shows.
    }
  }
}

// One request per entry of the list the store gives, each with the payload of its position and entry.
function perEntry(code, timeout, list, payload) {
  return async (run, ...args) => {
    const entries = [...list(run.fc, ...args)]
    for (const [i, entry] of entries.entries()) await run.request(code, { payload: payload(i, entry, run.fc), timeout })
  }
}

// A call while an earlier one of the same kind is outstanding shares its reply; its own values are not sent.
function shared(run, kind, task) {
  let pending = outstanding.get(run.service)
  if (!pending) outstanding.set(run.service, (pending = new Map()))
  if (pending.has(kind)) return pending.get(kind)
  const request = task().finally(() => pending.delete(kind))
  pending.set(kind, request)
  return request
}

// A final call (the resting values that end a test) is never merged away: it waits for the outstanding
// one of its kind, whatever that one's outcome, and is then sent with its own values. Calls made while it
// is outstanding share it.
function following(run, kind, task) {
  let pending = outstanding.get(run.service)
  if (!pending) outstanding.set(run.service, (pending = new Map()))
  const before = pending.get(kind)
  const request = (before ? before.then(() => undefined, () => undefined) : Promise.resolve()).then(task)
    .finally(() => { if (pending.get(kind) === request) pending.delete(kind) })
  pending.set(kind, request)
  return request
}

// Setting groups. "entries" groups keep {value, options, available[, min, max, type]} per name; "flat"
// groups keep the value under the name and an availability map beside it.
function entryGroup(member, names, { limits = false, optionsOnly = [] } = {}) {
  return settingGroup(member, names, {
    copy: (record) => ({ ...record }),
    wantsValue: (name) => !optionsOnly.includes(name),
    fill(record, name, info, value) {
      const entry = { ...record[name], options: optionNames(info), available: true }
      if (limits) Object.assign(entry, { min: info.min, max: info.max, type: info.type })
      if (value !== undefined) entry.value = value
      record[name] = entry
    },
    writable: (record, name) => record[name]?.available === true && !optionsOnly.includes(name),
    valueOf: (record, name) => record[name].value,
  })
}

function flatGroup(member, names, { limits = false, options = [], writeOrder = names } = {}) {
  return settingGroup(member, names, {
    copy: (record) => ({
      ...record,
      available: { ...record.available },
      ...(limits ? { limits: { ...record.limits } } : {}),
      ...(options.length ? { options: { ...record.options } } : {}),
    }),
    wantsValue: () => true,
    fill(record, name, info, value) {
      record.available[name] = true
      if (limits) record.limits[name] = { min: info.min, max: info.max, type: info.type }
      if (options.includes(name)) record.options[name] = optionNames(info)
      if (value !== undefined) record[name] = value
    },
    writable: (record, name) => record.available?.[name] === true,
    valueOf: (record, name) => record[name],
  }, writeOrder)
}

// The names of a flat group that keeps no list of its own: those of its availability map.
const availabilityNames = (member) => (fc) => Object.keys(fc[member].available)

function settingGroup(member, names, shape, writeOrder = names) {
  const namesOf = (fc, list) => (typeof list === 'function' ? list(fc) : list)
  return {
    // A setting that could not be read keeps its entry from before and fails the load once the rest of
    // the group is in: the page must not take it for one the controller lacks, nor its old value for current.
    load: quiet(load(async (run) => {
      const record = shape.copy(run.fc[member])
      let failure = null
      for (const name of namesOf(run.fc, names)) {
        try {
          const info = await run.settings.info(name)
          if (!info) continue
          const value = shape.wantsValue(name) ? (await run.service.getSetting(name))?.value : undefined
          shape.fill(record, name, info, value)
        } catch (error) {
          if (!run.live) return
          failure ??= error
        }
      }
      if (!run.live) return
      run.fc[member] = record
      if (failure) throw failure
    })),
    save: quiet(save(async (run) => {
      const record = run.fc[member]
      const pairs = namesOf(run.fc, writeOrder).filter((name) => shape.writable(record, name))
        .map((name) => [name, shape.valueOf(record, name)])
      await writeSettings(run, pairs)
    })),
  }
}

// Writes every pair, also after a failure, then fails with the first: a setting the controller does
// not have is skipped, any other failed write keeps the save from being reported as done.
async function writeSettings(run, pairs, onFailure = () => {}) {
  let failure = null
  for (const [name, value] of pairs) {
    const { error, unknown } = await run.settings.trySet(name, value)
    if (!error) continue
    onFailure(name, error)
    if (!unknown) failure ??= saveFailure(`setting ${name}`, error)
  }
  if (failure) throw failure
}

const optionNames = (info) => (info.table ? [...info.table.values] : [])
const integer = (value) => Number.parseInt(String(value), 10)

// NaN for a setting the controller does not have; a read that failed rejects the operation.
async function readInteger(run, name) {
  const result = await run.service.getSetting(name)
  return result ? integer(result.value) : Number.NaN
}

const CONFIG_GROUP = entryGroup('CONFIG_SETTINGS', CONFIG_SETTING_NAMES, { optionsOnly: CONFIG_OPTIONS_ONLY })
const RECEIVER_GROUP = entryGroup('RECEIVER_SETTINGS', RECEIVER_SETTING_NAMES, { limits: true })
const ADV_TUNING_GROUP = entryGroup('ADV_TUNING_SETTINGS', ADVANCED_TUNING_SETTING_KEYS, { limits: true })
const NOTCH_MODE = 'dynamic_gyro_notch_mode'
const PID_GROUP = flatGroup('PID_SETTINGS', PID_SETTING_NAMES, {
  limits: true,
  options: [NOTCH_MODE],
  writeOrder: PID_SETTING_NAMES.filter((n) => n !== NOTCH_MODE)
    .flatMap((n) => (n === 'gyro_dyn_lpf_curve_expo' ? [n, NOTCH_MODE] : [n])),
})
const OUTPUT_GROUP = flatGroup('OUTPUT_SETTINGS', availabilityNames('OUTPUT_SETTINGS'))
const MIXER_GROUP = flatGroup('MIXER_SETTINGS', availabilityNames('MIXER_SETTINGS'))

// Per-entry payloads.
const slots = (rules, count, empty) => Array.from({ length: count }, (_, i) => rules[i] ?? empty)
const rangeStep = (microseconds) => Math.round((microseconds - 900) / 25)
const letters = (value) => (Array.isArray(value) ? value : [...String(value ?? '')])
const clamp = (v, min, max) => Math.min(max, Math.max(min, Number(v) || 0))

const servoRulePayload = (slot, r) => [
  ...u8(slot, r.target, r.input), ...u16(r.rate), ...u8(r.speed, r.condition ?? -1),
]
const motorRulePayload = (slot, r) => [
  ...u8(slot), ...u16(...[r.throttle, r.roll, r.pitch, r.yaw].map((v) => Math.round(1000 * (Number(v) + 2)))),
]
const servoConfigPayload = (i, s) => [...u8(i), ...u16(s.min, s.max, s.middle), ...u8(clamp(s.rate, -128, 127))]
const modeRangePayload = (slot, r) => u8(slot, r.id, r.auxChannelIndex, rangeStep(r.range.start), rangeStep(r.range.end))
const adjustmentRangePayload = (slot, r) => u8(
  slot, r.slotIndex, r.auxChannelIndex, rangeStep(r.range.start), rangeStep(r.range.end), r.adjustmentFunction,
  r.auxSwitchChannelIndex,
)
const logicConditionPayload = (i, c) => [
  ...u8(i, c.enabled ? 1 : 0, c.activatorId, c.operation, c.operandAType), ...u32(c.operandAValue),
  ...u8(c.operandBType), ...u32(c.operandBValue), ...u8(c.flags),
]
const programmingPidPayload = (i, p) => [
  ...u8(i, p.enabled ? 1 : 0, p.setpointType), ...u32(p.setpointValue), ...u8(p.measurementType),
  ...u32(p.measurementValue), ...u16(p.gainP, p.gainI, p.gainD, p.gainFF),
]

function ledPayload(index, led) {
  const functions = letters(led.functions)
  const directions = letters(led.directions)
  const functionIndex = functions.map((f) => LED_FUNCTION_LETTERS.indexOf(f)).find((i) => i >= 0) ?? 0
  let word = (led.y & 0x0f) | ((led.x & 0x0f) << 4) | (functionIndex << 8) | ((led.color & 0x0f) << 24)
  LED_OVERLAY_LETTERS.forEach((letter, k) => { if (functions.includes(letter)) word |= 1 << (16 + k) })
  let extra = (Number(led.parameters) & 0x3f) << 2
  LED_DIRECTION_LETTERS.forEach((letter, k) => {
    if (!directions.includes(letter)) return
    if (k < 4) word |= 1 << (28 + k)
    else extra |= 1 << (k - 4)
  })
  return [...u8(index), ...u32(word >>> 0), ...u8(extra)]
}

function waypointPayload(number, wp) {
  const target = wp.getAction() === WP_ACTION_JUMP ? wp.getP1() + 1 : wp.getP1()
  return [
    ...u8(number, wp.getAction()), ...u32(wp.getLat(), wp.getLon(), wp.getAlt()), ...u16(target, wp.getP2(), wp.getP3()),
    ...u8(wp.getEndMission()),
  ]
}

const safehomePayload = (slot, home) => (home ? [...u8(slot, 1), ...u32(home.getLat(), home.getLon())] : [...u8(slot), ...zeros(9)])
const fwApproachPayload = (slot, a) => (a
  ? [...u8(slot), ...u32(a.approachAlt, a.landAlt), ...u8(a.approachDirection), ...u16(a.landHeading1, a.landHeading2), ...u8(a.isSeaLevelRef)]
  : [...u8(slot), ...zeros(14)])
const isCircle = (zone) => zone.getShape() === GEOZONE_SHAPE.CIRCULAR
const geozonePayload = (slot, z) => (z
  ? [...u8(slot, z.type, z.shape), ...u32(z.minAltitude, z.maxAltitude), ...u8(z.isSeaLevelRef, z.fenceAction, isCircle(z) ? 2 : z.getVerticesCount())]
  : [...u8(slot), ...zeros(13)])
const vertexPayload = (slot, v, zone) => [
  ...u8(slot, v), ...u32(zone.vertices[v].lat, zone.vertices[v].lon), ...(isCircle(zone) ? u32(zone.radius) : []),
]

// The distinct timers of the usable outputs, ascending; those are the timers a mode can be set for.
function outputTimers(outputs) {
  const usable = outputs.filter((o) => (o.usageFlags & OUTPUT_USAGE_BITS) !== 0).length
  return [...new Set(outputs.slice(0, usable).map((o) => o.timerId))].sort((a, b) => a - b)
}

// Compound steps.
const MIXER_RULES = [
  (run) => {
    const fc = run.fc
    fc.MIXER_CONFIG = { ...fc.MIXER_CONFIG, numberOfMotors: fc.MOTOR_RULES.length, numberOfServos: fc.SERVO_RULES.length }
  },
  write(C.MSP2_INAV_SET_MIXER, 2500),
  // Every slot is written, so that rules left over from an earlier mixer are cleared.
  perEntry(C.MSP2_INAV_SET_SERVO_MIXER, 2500,
    (fc) => slots(fc.SERVO_RULES.filter((r) => r.rate !== 0), SERVO_RULE_SLOTS, EMPTY_SERVO_RULE), servoRulePayload),
  perEntry(C.MSP2_COMMON_SET_MOTOR_MIXER, 2500,
    (fc) => slots(fc.MOTOR_RULES.filter((r) => r.throttle !== 0), MOTOR_RULE_SLOTS, EMPTY_MOTOR_RULE), motorRulePayload),
]

const timerOutputModes = perEntry(C.MSP2_INAV_SET_TIMER_OUTPUT_MODE, 2500,
  (fc) => outputTimers(fc.OUTPUT_MAPPING).filter((t) => fc.TIMER_OVERRIDES[t] !== undefined).map((t) => [t, fc.TIMER_OVERRIDES[t]]),
  (_, [timer, mode]) => u8(timer, mode))

async function applyFeatures(run, features) {
  if (!features?.length) return
  const { data } = await run.perform('loadFeatures')
  // Writing a mask the controller never gave would switch off every feature not named here.
  if (data.length < 4) throw saveFailure(mspCodeName(C.MSP_FEATURE), new Error('the feature mask is not available'))
  let mask = run.fc.FEATURES >>> 0
  for (const { bit, state } of features) mask = (state ? mask | (1 << bit) : mask & ~(1 << bit)) >>> 0
  run.fc.FEATURES = mask
  await run.perform('saveFeatures')
}

function gpsSettings(run, entries = []) {
  const pairs = entries.filter((e) => e.value !== undefined && e.value !== null).map((e) => [e.name, e.value])
  return writeSettings(run, pairs, (name, error) => console.warn('[MSP] gps setSetting failed for', name, errorText(error)))
}

async function loadLogicConditions(run) {
  const fc = run.fc
  fc.LOGIC_CONDITIONS = []
  fc.LOGIC_CONDITIONS_CONFIGURED_MASK = null
  await ignored(read(C.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED, 500))(run)
  const mask = fc.LOGIC_CONDITIONS_CONFIGURED_MASK
  const configured = (n) => ((n < 32 ? mask.lower >>> n : mask.upper >>> (n - 32)) & 1) === 1
  for (let n = 0; n < LOGIC_CONDITION_SLOTS; n++) {
    if (!mask || configured(n)) {
      await run.read(C.MSP2_INAV_LOGIC_CONDITIONS_SINGLE, { payload: [n], timeout: 1500 })
    }
    // The list is saved by position: a reply that carried no condition must not shift the ones after it.
    if (fc.LOGIC_CONDITIONS.length <= n) fc.LOGIC_CONDITIONS.push({ ...DEFAULT_LOGIC_CONDITION })
  }
}

async function loadOsdLayouts(run) {
  const osd = run.fc.OSD_DATA
  await run.read(C.MSP2_INAV_OSD_LAYOUTS, { timeout: 2500 })
  try {
    for (let n = 0; n < osd.layout_count; n++) {
      osd.pending_layout = n
      await run.read(C.MSP2_INAV_OSD_LAYOUTS, { payload: [n], timeout: 2500 })
    }
  } finally {
    osd.pending_layout = null
  }
  osd.items = osd.layouts[osd.selected_layout] ?? []
}

async function loadCustomOsdElements(run) {
  await run.read(C.MSP2_INAV_CUSTOM_OSD_ELEMENTS, { timeout: 2500 })
  const count = run.fc.OSD_CUSTOM_ELEMENTS.settings.customElementsCount
  for (let n = 0; n < count; n++) await run.read(C.MSP2_INAV_CUSTOM_OSD_ELEMENT, { payload: [n], timeout: 2500 })
}

function customOsdElementPayload(fc, index, parts = [], visibility = {}, text = '') {
  const { customElementParts, customElementTextSize } = fc.OSD_CUSTOM_ELEMENTS.settings
  const chars = String(text ?? '')
  return [
    ...u8(index),
    ...Array.from({ length: customElementParts }, (_, k) => [...u8(parts[k]?.type ?? 0), ...u16(parts[k]?.value ?? 0)]).flat(),
    ...u8(visibility?.type ?? 0), ...u16(visibility?.value ?? 0),
    ...Array.from({ length: customElementTextSize }, (_, k) => (k < chars.length ? chars.charCodeAt(k) & 0xff : 0)),
  ]
}

async function saveLedStrip(run, indexes) {
  const fc = run.fc
  const wanted = indexes == null ? null : new Set(indexes)
  for (const [i, led] of fc.LED_STRIP.entries()) {
    if (!wanted || wanted.has(i)) await run.request(C.MSP2_INAV_SET_LED_STRIP_CONFIG_EX, { payload: ledPayload(i, led), timeout: 2500 })
  }
  if (fc.LED_COLORS.length > 0) {
    const payload = fc.LED_COLORS.flatMap((c) => [...u16(c.h), ...u8(c.s, c.v)])
    await run.request(C.MSP_SET_LED_COLORS, { payload, timeout: 2500 })
  }
  for (const m of fc.LED_MODE_COLORS) {
    await run.request(C.MSP_SET_LED_STRIP_MODECOLOR, { payload: u8(m.mode, m.direction, m.color), timeout: 2500 })
  }
}

async function loadWaypoints(run) {
  const fc = run.fc
  const mission = fc.MISSION_PLANNER
  mission.reinit()
  fc.bumpMissionRev()
  await run.read(C.MSP_WP_GETINFO)
  const count = mission.getCountBusyPoints()
  for (let k = 1; k <= count; k++) await run.read(C.MSP_WP, { payload: [k] })
  // The controller counts from 1, the list from 0; jump targets are waypoint numbers too.
  for (const wp of mission.get()) {
    wp.setNumber(wp.getNumber() - 1)
    if (wp.getAction() === WP_ACTION_JUMP) wp.p1 = wp.getP1() - 1
  }
}

async function saveWaypoints(run) {
  for (const [i, wp] of run.fc.MISSION_PLANNER.get().entries()) {
    await run.request(C.MSP_SET_WP, { payload: waypointPayload(i + 1, wp) })
  }
  await run.request(C.MSP_WP_GETINFO)
}

function slotReads(code, count, collection) {
  return async (run) => {
    run.fc[collection].flush()
    run.fc.bumpMissionRev()
    for (let i = 0; i < count; i++) await run.read(code, { payload: [i] })
  }
}

function slotWrites(code, count, collection, payload) {
  return perEntry(code, DEFAULT_TIMEOUT_MS,
    (fc) => Array.from({ length: count }, (_, i) => fc[collection].get()[i]), payload)
}

async function loadGeozones(run) {
  const zones = run.fc.GEOZONES
  zones.flush()
  run.fc.bumpMissionRev()
  for (let z = 0; z < GEOZONE_SLOTS; z++) {
    await run.read(C.MSP2_INAV_GEOZONE, { payload: [z] })
    const zone = zones.at(z)
    const vertices = zone ? zone.getVerticesCount() : 0
    for (let v = 0; v < vertices; v++) await run.read(C.MSP2_INAV_GEOZONE_VERTEX, { payload: [z, v] })
  }
}

async function saveGeozones(run) {
  const zones = run.fc.GEOZONES
  for (let z = 0; z < GEOZONE_SLOTS; z++) {
    const zone = zones.at(z)
    await run.request(C.MSP2_INAV_SET_GEOZONE, { payload: geozonePayload(z, zone) })
    const vertices = zone ? zone.getVerticesCount() : 0
    for (let v = 0; v < vertices; v++) await run.request(C.MSP2_INAV_SET_GEOZONE_VERTICE, { payload: vertexPayload(z, v, zone) })
  }
}

async function missionSettings(run) {
  const values = {}
  for (const [name, divisor] of MISSION_SETTINGS) {
    const value = await readInteger(run, name)
    if (Number.isFinite(value)) values[name] = value / divisor
  }
  return values
}

async function saveMissionAndApproach(run, { saveEeprom = false, multiMissionIndex = 0 } = {}) {
  await run.perform('saveWaypoints')
  await run.perform('saveFwApproach')
  if (!saveEeprom) return
  await run.perform('saveEepromMission')
  await run.service.setSetting('nav_wp_multi_mission_index', multiMissionIndex)
  await EEPROM(run)
}

async function dataflashRead(run, address) {
  const { data } = await run.read(C.MSP_DATAFLASH_READ, { payload: [...u32(address), ...u16(DATAFLASH_CHUNK)], timeout: 5000 })
  if (data.length < 4) return { chunkAddress: -1, bytes: new Uint8Array(0) }
  const chunkAddress = new DataView(data.buffer, data.byteOffset, 4).getUint32(0, true)
  return { chunkAddress, bytes: data.slice(4) }
}

// { final: true } for the resting values that end the test: sent after any outstanding send, never merged.
function sendMotorTest(run, values = [], fill = 1000, { final = false } = {}) {
  const payload = u16(...Array.from({ length: 8 }, (_, i) => values[i] ?? fill))
  return (final ? following : shared)(run, 'motorTest', () => run.request(C.MSP_SET_MOTOR, { payload, timeout: 250 }))
}

// { final: true } for the rest frame that ends the control sticks: it follows an outstanding frame and, unlike
// the stream's frames, reports a failure. A stream frame resolves true once the controller answered it
// (the page's sign that its values are taken) and undefined when it was not answered.
function setRawRx(run, channels, { final = false } = {}) {
  const payload = encodeRequest(C.MSP_SET_RAW_RC, channels)
  const send = () => run.request(C.MSP_SET_RAW_RC, { payload, timeout: 100 })
  if (final) return following(run, 'rawRc', send)
  return shared(run, 'rawRc', () => send().then(() => true, () => undefined))
}

// Its own request, never one shared with a poll already under way: the armed check wants the state of
// now, and a reply without the arming flags fails it instead of leaving the last poll's value standing.
async function loadStatus(run) {
  const reply = await run.read(C.MSPV2_INAV_STATUS, { timeout: STATUS_TIMEOUT_MS, dedupe: false })
  if (reply.data.length < STATUS_ARMING_FLAGS_END) throw new Error('MSPV2_INAV_STATUS carried no arming flags')
  return reply
}

const OPERATIONS = {
  // Serial ports, GPS and features.
  loadSerialPorts: load(read(C.MSP2_CF_SERIAL_CONFIG)),
  saveSerialPorts: save(write(C.MSP2_SET_CF_SERIAL_CONFIG), EEPROM),
  loadFeatures: load(read(C.MSP_FEATURE)),
  saveFeatures: save(write(C.MSP_SET_FEATURE)),
  applyFeatures: save(applyFeatures),
  loadGpsConfig: load('loadFeatures', 'loadSerialPorts', 'loadMiscV2'),
  loadGpsData: load(read(C.MSP_RAW_GPS, 1000), read(C.MSP_COMP_GPS, 1000), read(C.MSP_GPSSTATISTICS, 1000)),
  loadAdsbList: load(read(C.MSP2_ADSB_VEHICLE_LIST, 1500)),
  saveGpsAndReboot: save('saveFeatures', write(C.MSPV2_INAV_SET_MISC), write(C.MSP2_SET_CF_SERIAL_CONFIG), gpsSettings, EEPROM, REBOOT),

  // Mixer and outputs.
  loadMixerConfig: load(read(C.MSP2_INAV_MIXER, 3000)),
  loadServoMixRules: load(read(C.MSP2_INAV_SERVO_MIXER, 3000)),
  loadMotorMixRules: load(read(C.MSP2_COMMON_MOTOR_MIXER, 3000)),
  loadOutputMappingExt: load(read(C.MSPV2_INAV_OUTPUT_MAPPING_EXT2, 3000)),
  loadMotors: load(read(C.MSP_MOTOR, 3000)),
  loadTimerOutputModes: load(read(C.MSP2_INAV_TIMER_OUTPUT_MODE, 3000)),
  loadMixerData: load('loadMixerConfig', 'loadServoMixRules', 'loadMotorMixRules', skipped('loadMotors'),
    skipped('loadOutputMappingExt'), skipped('loadTimerOutputModes'), skipped('loadMixerSettings')),
  loadMixerSettings: MIXER_GROUP.load,
  saveMixerSettings: MIXER_GROUP.save,
  // The mixer record with every servo and motor rule slot; the welcome-wizard presets write theirs with it.
  _writeMixerRules: save(...MIXER_RULES),
  saveMixerAndReboot: save('_writeMixerRules', timerOutputModes, 'saveMixerSettings', EEPROM, REBOOT),
  loadAdvancedConfig: load(read(C.MSP_ADVANCED_CONFIG)),
  loadMiscV2: load(read(C.MSPV2_INAV_MISC)),
  load3dConfig: load(read(C.MSP_3D)),
  loadServoConfiguration: load(read(C.MSP2_INAV_SERVO_CONFIG)),
  loadServos: load(read(C.MSP_SERVO, 1000)),
  loadRawImu: load(live(C.MSP_RAW_IMU, 1000)),
  loadAltitude: load(live(C.MSP_ALTITUDE, 1000)),
  loadSonar: load(live(C.MSP_SONAR, 1000)),
  loadAirSpeed: load(live(C.MSPV2_INAV_AIR_SPEED, 1000)),
  loadTemperatures: load(live(C.MSP2_INAV_TEMPERATURES, 1000)),
  loadDebug: load(live(C.MSP2_INAV_DEBUG, 1000)),
  saveAdvancedConfig: save(write(C.MSP_SET_ADVANCED_CONFIG, 1500)),
  saveMiscV2: save(write(C.MSPV2_INAV_SET_MISC, 1500)),
  save3dConfig: save(write(C.MSP_SET_3D, 1500)),
  sendServoConfigurations: save(perEntry(C.MSP2_INAV_SET_SERVO_CONFIG, 1500, (fc) => fc.SERVO_CONFIG, servoConfigPayload)),
  sendMotorTest: load(sendMotorTest),
  loadOutputSettings: OUTPUT_GROUP.load,
  saveOutputSettings: OUTPUT_GROUP.save,
  loadOutputsData: load('loadMiscV2', 'loadFeatures', 'load3dConfig', 'loadMotors', 'loadMotorMixRules', 'loadServoMixRules',
    'loadMixerConfig', 'loadServoConfiguration', 'loadOutputMappingExt', 'loadAdvancedConfig', skipped('loadOutputSettings')),
  saveOutputsLive: save('sendServoConfigurations', 'saveAdvancedConfig', 'saveMiscV2', 'save3dConfig'),
  saveOutputs: save('saveOutputsLive', 'saveFeatures', 'saveOutputSettings', EEPROM),
  saveOutputsAndReboot: save('saveOutputs', REBOOT),

  // Status, sensors, calibration and configuration.
  loadStatus: load(loadStatus),
  loadCalibrationData: load(read(C.MSP_CALIBRATION_DATA)),
  loadSensorConfig: load(read(C.MSP_SENSOR_CONFIG)),
  triggerAccCalibration: load(command(C.MSP_ACC_CALIBRATION, 1500)),
  triggerMagCalibration: load(command(C.MSP_MAG_CALIBRATION, 1500)),
  triggerOpflowCalibration: load(command(C.MSP2_INAV_OPFLOW_CALIBRATION, 1500)),
  saveCalibrationData: save(write(C.MSP_SET_CALIBRATION_DATA, 2500)),
  saveCalibrationAndReboot: save('saveCalibrationData', EEPROM, REBOOT),
  loadSensorAlignment: load(read(C.MSP_SENSOR_ALIGNMENT)),
  loadBoardAlignment: load(read(C.MSP_BOARD_ALIGNMENT)),
  loadCurrentMeterConfig: load(read(C.MSP_CURRENT_METER_CONFIG)),
  loadVtxConfig: load(read(C.MSP_VTX_CONFIG)),
  loadAccTrim: load(read(C.MSP_ACC_TRIM)),
  saveSensorAlignment: save(write(C.MSP_SET_SENSOR_ALIGNMENT, 1500)),
  saveBoardAlignment: save(write(C.MSP_SET_BOARD_ALIGNMENT, 1500)),
  saveCurrentMeterConfig: save(write(C.MSP_SET_CURRENT_METER_CONFIG, 1500)),
  saveVtxConfig: save(write(C.MSP_SET_VTX_CONFIG, 1500)),
  saveAccTrim: save(write(C.MSP_SET_ACC_TRIM, 1500)),
  loadConfigSettings: CONFIG_GROUP.load,
  saveConfigSettings: CONFIG_GROUP.save,
  // The trim too: the save writes it back.
  loadConfigurationData: load('loadFeatures', 'loadSensorAlignment', 'loadAdvancedConfig', 'loadVtxConfig', 'loadBoardAlignment',
    'loadAccTrim', 'loadCurrentMeterConfig', 'loadMiscV2', skipped('loadConfigSettings')),
  saveConfigurationAndReboot: save('saveFeatures', 'saveSensorAlignment', 'saveBoardAlignment', 'saveAccTrim', 'saveAdvancedConfig',
    'saveVtxConfig', 'saveCurrentMeterConfig', 'saveMiscV2', 'saveConfigSettings', EEPROM, REBOOT),
  loadMagnetometerData: load('loadMixerConfig', 'loadBoardAlignment', 'loadSensorAlignment', async (run) => {
    const values = {}
    for (const name of MAG_ALIGNMENT_SETTINGS) values[name] = (await readInteger(run, name)) || 0
    return values
  }),
  saveMagnetometerAndReboot: save('saveBoardAlignment', 'saveSensorAlignment',
    (run, { alignMagRoll, alignMagPitch, alignMagYaw } = {}) => writeSettings(run,
      [alignMagRoll, alignMagPitch, alignMagYaw].map((v, i) => [MAG_ALIGNMENT_SETTINGS[i], integer(v)])),
    EEPROM, REBOOT),
  loadFailsafeConfig: load(read(C.MSP_FAILSAFE_CONFIG)),
  saveFailsafeConfig: save(write(C.MSP_SET_FAILSAFE_CONFIG, 1500)),
  saveFailsafeAndReboot: save('saveFailsafeConfig', EEPROM, REBOOT),

  // Onboard logging.
  loadOnboardLogging: load(read(C.MSP_FEATURE), read(C.MSP_DATAFLASH_SUMMARY), read(C.MSP_SDCARD_SUMMARY), read(C.MSP2_BLACKBOX_CONFIG)),
  loadDataflashSummary: load(read(C.MSP_DATAFLASH_SUMMARY)),
  loadSdcardSummary: load(read(C.MSP_SDCARD_SUMMARY)),
  saveBlackboxConfig: save(write(C.MSP2_SET_BLACKBOX_CONFIG)),
  eraseDataflash: load(command(C.MSP_DATAFLASH_ERASE, 4000)),
  dataflashRead: load(dataflashRead),

  // Tuning.
  loadPidData: load(read(C.MSP2_PID)),
  loadPidAdvanced: load(read(C.MSP_PID_ADVANCED)),
  loadRateProfile: load(read(C.MSPV2_INAV_RATE_PROFILE)),
  loadRateDynamics: load(read(C.MSP2_INAV_RATE_DYNAMICS)),
  loadEzTune: load(read(C.MSP2_INAV_EZ_TUNE)),
  savePidData: save(write(C.MSP2_SET_PID, 1500)),
  savePidAdvanced: save(write(C.MSP_SET_PID_ADVANCED, 1500)),
  saveRateProfile: save(write(C.MSPV2_INAV_SET_RATE_PROFILE, 1500)),
  saveRateDynamics: save(write(C.MSP2_INAV_SET_RATE_DYNAMICS, 1500)),
  saveEzTune: save(write(C.MSP2_INAV_EZ_TUNE_SET, 1500)),
  resetCurrentPid: load(command(C.MSP_SET_RESET_CURR_PID, 1500)),
  loadPidSettings: PID_GROUP.load,
  savePidSettings: PID_GROUP.save,
  loadPidTuningData: load('loadPidData', 'loadRateDynamics', 'loadRateProfile', 'loadEzTune', skipped('loadMixerConfig'),
    skipped('loadPidAdvanced'), skipped('loadPidSettings')),
  savePidTuning: save('savePidData', 'saveRateProfile', 'saveRateDynamics', 'saveEzTune', 'savePidSettings', EEPROM),
  loadAdvancedTuningSettings: ADV_TUNING_GROUP.load,
  loadAdvancedTuningData: ADV_TUNING_GROUP.load,
  saveAdvancedTuningSettings: ADV_TUNING_GROUP.save,
  saveAdvancedTuningAndReboot: save('saveAdvancedTuningSettings', EEPROM, REBOOT),

  // Receiver, modes and adjustments.
  loadRcData: load(read(C.MSP_RC, 1000)),
  loadRcMap: load(read(C.MSP_RX_MAP)),
  loadRxConfig: load(read(C.MSP_RX_CONFIG)),
  loadRcDeadband: load(read(C.MSP_RC_DEADBAND)),
  saveRcMap: save(write(C.MSP_SET_RX_MAP, 1500)),
  saveRcDeadband: save(write(C.MSP_SET_RC_DEADBAND, 1500)),
  saveRxConfig: save(write(C.MSP_SET_RX_CONFIG, 1500)),
  setRawRx: quiet(load(setRawRx)),
  loadReceiverSettings: RECEIVER_GROUP.load,
  saveReceiverSettings: RECEIVER_GROUP.save,
  loadReceiverData: load('loadMiscV2', 'loadRcData', 'loadRcMap', 'loadRxConfig', 'loadRcDeadband', 'loadRateProfile',
    skipped('loadReceiverSettings')),
  saveReceiverAndReboot: save('saveRateProfile', 'saveRcMap', 'saveMiscV2', 'saveRcDeadband', 'saveReceiverSettings', EEPROM, REBOOT),
  loadModeRanges: load(read(C.MSP_MODE_RANGES)),
  loadAuxiliaryData: load('loadModeRanges', read(C.MSP_BOXIDS), (run) => run.fc.generateAuxConfig(), read(C.MSP_RC)),
  sendModeRanges: save(perEntry(C.MSP_SET_MODE_RANGE, 1500, (fc) => fc.MODE_RANGES, modeRangePayload)),
  saveModeRangesAndEeprom: save('sendModeRanges', EEPROM),
  loadAdjustmentRanges: load(read(C.MSP_ADJUSTMENT_RANGES)),
  loadAdjustmentsData: load('loadAdjustmentRanges', read(C.MSP_RC)),
  sendAdjustmentRanges: save(perEntry(C.MSP_SET_ADJUSTMENT_RANGE, 1500, (fc) => fc.ADJUSTMENT_RANGES, adjustmentRangePayload)),
  saveAdjustmentRangesAndEeprom: save('sendAdjustmentRanges', EEPROM),

  // Programming.
  loadLogicConditions: load(loadLogicConditions),
  loadLogicConditionsStatus: load(read(C.MSP2_INAV_LOGIC_CONDITIONS_STATUS, 1500)),
  loadGlobalVariablesStatus: load(read(C.MSP2_INAV_GVAR_STATUS, 1500)),
  loadProgrammingPidStatus: load(read(C.MSP2_INAV_PROGRAMMING_PID_STATUS, 1500)),
  loadProgrammingPid: load(read(C.MSP2_INAV_PROGRAMMING_PID, 3000)),
  loadProgrammingData: load('loadLogicConditions', 'loadGlobalVariablesStatus', 'loadProgrammingPidStatus', 'loadProgrammingPid'),
  saveProgramming: save(
    perEntry(C.MSP2_INAV_SET_LOGIC_CONDITIONS, 2500, (fc) => fc.LOGIC_CONDITIONS, logicConditionPayload),
    perEntry(C.MSP2_INAV_SET_PROGRAMMING_PID, 2500, (fc) => fc.PROGRAMMING_PID, programmingPidPayload),
    EEPROM),
  pollProgrammingStatus: quiet(load(ignored(sequence(['loadLogicConditionsStatus', 'loadGlobalVariablesStatus', 'loadProgrammingPidStatus'])))),

  // On-screen display and LED strip.
  loadOsdData: load('loadSerialPorts', ignored(read(C.MSP_RX_CONFIG, 1500)), ignored(read(C.MSP_SENSOR_CONFIG, 1500)),
    ignored('loadFeatures'), ignored('loadServoMixRules'), loadOsdLayouts, read(C.MSP2_INAV_OSD_ALARMS, 2500),
    read(C.MSP2_INAV_OSD_PREFERENCES, 2500), loadCustomOsdElements, ignored(read(C.MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED, 700))),
  saveOsdItem: save((run, layout, index, item) => run.request(C.MSP2_INAV_OSD_SET_LAYOUT_ITEM, {
    payload: [...u8(layout, index), ...u16((item.isVisible ? 8192 : 0) | ((item.y & 63) << 6) | (item.x & 63))],
    timeout: 1500,
  })),
  saveOsdConfig: save(write(C.MSP2_INAV_OSD_SET_ALARMS, 1500), write(C.MSP2_INAV_OSD_SET_PREFERENCES, 1500)),
  saveOsdCustomElement: save((run, index, parts, visibility, text) => run.request(C.MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS, {
    payload: customOsdElementPayload(run.fc, index, parts, visibility, text), timeout: 1500,
  })),
  sendOsdCharacter: save((run, payload, protocolVersion = 2) => run.request(C.MSP_OSD_CHAR_WRITE, { payload, timeout: 3000, protocolVersion })),
  saveOsdToEeprom: save(EEPROM),
  loadLedStripConfig: load(read(C.MSP2_INAV_LED_STRIP_CONFIG_EX, 3000)),
  loadLedColors: load(read(C.MSP_LED_COLORS, 3000)),
  loadLedModeColors: load(read(C.MSP_LED_STRIP_MODECOLOR, 3000)),
  loadLedStripData: load('loadLedStripConfig', 'loadLedColors', 'loadLedModeColors'),
  saveLedStrip: save(saveLedStrip, EEPROM),

  // Mission.
  getMissionInfo: load(read(C.MSP_WP_GETINFO)),
  loadWaypoints: load(loadWaypoints),
  saveWaypoints: save(saveWaypoints),
  loadEepromMission: load((run) => run.request(C.MSP_WP_MISSION_LOAD, { payload: [0] })),
  saveEepromMission: save((run) => run.request(C.MSP_WP_MISSION_SAVE, { payload: [0] })),
  loadSafehomes: load(slotReads(C.MSP2_INAV_SAFEHOME, SAFEHOME_SLOTS, 'SAFEHOMES')),
  saveSafehomes: save(slotWrites(C.MSP2_INAV_SET_SAFEHOME, SAFEHOME_SLOTS, 'SAFEHOMES', safehomePayload)),
  loadFwApproach: load(slotReads(C.MSP2_INAV_FW_APPROACH, FW_APPROACH_SLOTS, 'FW_APPROACH')),
  saveFwApproach: save(slotWrites(C.MSP2_INAV_SET_FW_APPROACH, FW_APPROACH_SLOTS, 'FW_APPROACH', fwApproachPayload)),
  loadGeozones: load(loadGeozones),
  saveGeozones: save(saveGeozones),
  loadMissionData: load('getMissionInfo', 'loadSafehomes', 'loadFwApproach',
    (run, includeGeozones = false) => (includeGeozones ? run.perform('loadGeozones') : undefined), missionSettings),
  saveMissionAndApproach: save(saveMissionAndApproach),
  saveSafehomesAndApproach: save('saveSafehomes', 'saveFwApproach', EEPROM),
  saveGeozonesAndReboot: save('saveGeozones', EEPROM, REBOOT),
}

// Every operation a service gets, by name.
export const OPERATION_NAMES = Object.freeze(Object.keys(OPERATIONS).filter((name) => !name.startsWith('_')))

