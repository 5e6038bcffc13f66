// What the Basic configuration tabs show and accept, apart from the components: which edits are
// staged, how descriptions are cut, where the mode-switch needle and the servo bars sit, which
// warnings show, the arming and fence boxes, the roll/pitch match offer and the pre-arm check's verdict.
import { sameAsStored } from '../../services/mavlink/paramPck.js'
import { FLIGHT_MODE_PWM_SLOTS } from '../../services/telemetryHandler.js'
import {
  ARMING_CHECK_BITS, FENCE_TYPE_BITS, MAVLINK_PROTOCOLS, RC_OPTION_GROUPS, ROLL_PITCH_LINKS, SERIAL_BAUDS,
  SERIAL_PORT_NAMES, SERIAL_PROTOCOLS, SERVO_FUNCTION_GROUPS,
} from '../../services/basicConfig.js'

// ---- Tabs ----

// [id, label key, shown for: "copter" only, "motors" (a copter or a QuadPlane), else everyone]
const TABS = [
  ['frame', 'tabFrame', 'copter'], ['serial', 'tabSerial'], ['servo', 'tabServo'], ['channels', 'tabChannels'],
  ['modes', 'tabModes'], ['initParams', 'tabInitParams', 'copter'], ['safety', 'tabSafety'], ['failsafe', 'tabFailsafe'],
  ['tuning', 'tabTuning'], ['motorTest', 'tabMotorTest', 'motors'],
]
export const FIRST_TAB = 'serial'

// The tabs of a vehicle family as {id, labelKey}; frame and the calculator are for copters only,
// the motor test for the vehicles with lift motors (copters and QuadPlanes, Q_ENABLE > 0).
export function basicTabs(family, { quadPlane = false } = {}) {
  const copter = family === 'copter'
  const shown = { copter, motors: copter || quadPlane }
  return TABS.filter(([, , rule]) => !rule || shown[rule]).map(([id, key]) => ({ id, labelKey: `basic.${key}` }))
}

// The family the tables are chosen by: the telemetry's vehicle type, copter when there is none.
export const familyOf = (vehicleType) => vehicleType || 'copter'

// ---- Descriptions ----

const DESCRIPTION_MAX = 140
const SENTENCE_MIN = 10
// A full stop ends a sentence before a space or the end (not inside "0.5"); the Chinese one always.
const SENTENCE_END = /\.(?=\s|$)|。/

// A parameter description cut for a row: its first sentence when that is 10 to `max` (140)
// characters long, else the whole text up to `max`, else `max` characters back to a word boundary and "…".
export function trimDescription(text, max = DESCRIPTION_MAX) {
  const whole = String(text ?? '').trim()
  const end = SENTENCE_END.exec(whole)
  const sentence = end ? whole.slice(0, end.index + 1) : ''
  if (sentence.length >= SENTENCE_MIN && sentence.length <= max) return sentence
  if (whole.length <= max) return whole
  const cut = whole.slice(0, max)
  // A cut that falls between two words keeps the last of them whole.
  const space = /\s/.test(whole[max]) ? cut.length : cut.search(/\s\S*$/)
  return `${(space > 0 ? cut.slice(0, space) : cut).trimEnd()}…`
}

// ---- Serial ports ----

const PROTOCOL_BY_VALUE = new Map(SERIAL_PROTOCOLS.map((p) => [p.value, p]))
const BAUD_BY_VALUE = new Map(SERIAL_BAUDS.map((b) => [b.value, b]))
const MAX_MAVLINK_PORTS = 4

// Ports 1 to 9 that have both parameters. get(name): the parameter's value, undefined when missing.
export function serialRows(get) {
  const rows = []
  for (let n = 1; n <= 9; n++) {
    const protocol = get(`SERIAL${n}_PROTOCOL`)
    const baud = get(`SERIAL${n}_BAUD`)
    if (protocol === undefined || baud === undefined) continue
    rows.push({
      n,
      portName: SERIAL_PORT_NAMES[n] ?? `PORT${n}`,
      protocol,
      baud,
      protocolKey: (PROTOCOL_BY_VALUE.get(protocol) ?? PROTOCOL_BY_VALUE.get(-1)).labelKey,
      baudLabel: BAUD_BY_VALUE.get(baud)?.label ?? String(baud),
      active: protocol !== -1,
    })
  }
  return rows
}

// The count of listed MAVLink ports when more than are recommended, else 0.
export function mavlinkPortWarning(rows) {
  const count = rows.filter((r) => MAVLINK_PROTOCOLS.includes(r.protocol)).length
  return count > MAX_MAVLINK_PORTS ? count : 0
}

// ---- Servo outputs ----

const SERVO_DEFAULTS = { MIN: 1000, TRIM: 1500, MAX: 2000 }
export const SERVO_PWM_RANGE = Object.freeze({ min: 800, max: 2200 })
const SERVO_FUNCTIONS = new Map(SERVO_FUNCTION_GROUPS.flatMap((g) => g.options.map((o) => [o.value, o])))

// Outputs 1 to 16 that have SERVOn_FUNCTION, with the live output (motorOutputs, 12 of them).
export function servoRows(get, outputs = []) {
  const rows = []
  for (let n = 1; n <= 16; n++) {
    const fn = get(`SERVO${n}_FUNCTION`)
    if (fn === undefined) continue
    const [min, trim, max] = ['MIN', 'TRIM', 'MAX'].map((f) => get(`SERVO${n}_${f}`) ?? SERVO_DEFAULTS[f])
    const pwm = outputs[n - 1]?.value ?? 0
    rows.push({
      n,
      fn,
      fnKey: SERVO_FUNCTIONS.get(fn)?.labelKey ?? null,
      min,
      trim,
      max,
      reversed: get(`SERVO${n}_REVERSED`) === 1,
      pwm,
      bar: servoBar(pwm, min, trim, max),
      badRange: min >= trim || trim >= max,
    })
  }
  return rows
}

// The bar's fill and trim mark, both 0 to 1.
export function servoBar(pwm, min, trim, max) {
  if (max <= min) return { fill: 0, trim: 0.5 }
  return { fill: clamp01((pwm - min) / (max - min)), trim: (trim - min) / (max - min) }
}

// ---- RC channels ----

const RC_OPTIONS = new Map(RC_OPTION_GROUPS.flatMap((g) => g.options.map((o) => [o.value, o])))

// Channels 5 to 16 that have RCn_OPTION, with the live input (rcChannels, 16 of them).
export function channelRows(get, channels = []) {
  const rows = []
  for (let n = 5; n <= 16; n++) {
    const option = get(`RC${n}_OPTION`)
    if (option === undefined) continue
    const pwm = channels[n - 1]?.value ?? 0
    rows.push({ n, option, optionKey: RC_OPTIONS.get(option)?.key ?? null, pwm, bar: pwm > 0 ? clamp01((pwm - 800) / 1400) : 0, active: option !== 0 })
  }
  return rows
}

// ---- Flight modes ----

// Rovers keep their switch in MODE_CH and MODE1..6, the others in FLTMODE_CH and FLTMODE1..6.
export function modeParams(family) {
  const prefix = family === 'rover' ? 'MODE' : 'FLTMODE'
  return { channel: `${prefix}_CH`, slots: [1, 2, 3, 4, 5, 6].map((n) => `${prefix}${n}`) }
}

// "1000–1230" … "1750–2200": the switch positions' edges, the first from 1000.
export const MODE_BANDS = FLIGHT_MODE_PWM_SLOTS.map(({ slot, min, max }) => ({ slot, low: min || 1000, high: max, label: `${min || 1000}–${max}` }))

// The slot whose band holds the live PWM, 0 for none (or no signal).
export function modeSlotOf(pwm) {
  if (!(pwm > 0)) return 0
  return FLIGHT_MODE_PWM_SLOTS.find((b) => pwm >= b.min && pwm <= b.max)?.slot ?? 0
}

// Where the needle stands over the six equal bands, in percent; null without a signal.
export function needlePercent(pwm) {
  if (!(pwm > 0)) return null
  const index = FLIGHT_MODE_PWM_SLOTS.findIndex((b) => pwm <= b.max)
  if (index < 0) return 100
  const { low, high } = MODE_BANDS[index]
  return Math.min(100, Math.max(0, ((index + (pwm - low) / (high - low)) / 6) * 100))
}

// ---- Safety ----

// The boxes of a bit mask: with `allBit` set, every other box shows checked and cannot be changed.
function bitBoxes(bits, value, allBit) {
  const all = allBit !== undefined && hasBit(value, allBit)
  return bits.map(({ bit, labelKey }) => ({
    bit,
    labelKey,
    checked: hasBit(value, bit) || (all && bit !== allBit),
    disabled: all && bit !== allBit,
  }))
}

// ARMING_CHECK reads 1 (all checks) when the vehicle lacks it.
export const armingBoxes = (value = 1) => bitBoxes(ARMING_CHECK_BITS, value, 0)
export const fenceBoxes = (value = 0) => bitBoxes(FENCE_TYPE_BITS, value)

export const toggleBit = (value, bit) => ((value ^ (1 << bit)) >>> 0)
const hasBit = (value, bit) => ((value >>> bit) & 1) === 1

// A change that leaves the vehicle without any arming check is asked about first.
export const armingChangeNeedsQuestion = (before, after) => after === 0 && before !== 0

// ---- Tuning ----

const PITCH_OF = new Map(ROLL_PITCH_LINKS)

// After a roll parameter changed from `before`: its pitch partner, when that still held the same
// value (the two were matched and are worth keeping so), else null.
export function matchOffer(name, before, get) {
  const pitch = PITCH_OF.get(name)
  return pitch && get(pitch) !== undefined && get(pitch) === before ? pitch : null
}

export const rollPartnerOf = (pitch) => ROLL_PITCH_LINKS.find(([, p]) => p === pitch)?.[0] ?? null

// ---- Initial parameters ----

// The calculator's rows (and the safety preset's, when asked) against what the vehicle holds;
// record(name): the parameter {value, mavType} or null. A REAL32 holding 0.35 in single precision
// holds the recommended 0.35.
export function initialRows(calculated, preset, record) {
  return [...calculated, ...(preset ?? [])].map(({ param, value }) => {
    const held = record(param)
    const current = held?.value
    return { param, recommended: value, current, exists: Boolean(held), differs: Boolean(held) && !sameAsStored(held.mavType, current, value) }
  })
}

// ---- Pre-arm check ----

export const PREARM_WINDOW_MS = 3000
const MAV_RESULT_ACCEPTED = 0
const MAV_RESULT_TIMEOUT = -1

// Runs one pre-arm check: send() resolves the command's MAV_RESULT, wait(ms) a timer, errors() the
// vehicle's pre-arm errors now. The vehicle is ready only when it accepted the check and named no
// error within the window; the verdict is {state: "ready" | "issues" | "rejected" | "noAnswer", result}.
export async function runPrearmCheck({ send, wait, errors }) {
  const [result] = await Promise.all([send(), wait(PREARM_WINDOW_MS)])
  if (result === MAV_RESULT_TIMEOUT) return { state: 'noAnswer', result }
  if (result !== MAV_RESULT_ACCEPTED) return { state: 'rejected', result }
  return { state: errors().length ? 'issues' : 'ready', result }
}

// ---- Helpers ----

function clamp01(x) {
  return Math.min(1, Math.max(0, x))
}
