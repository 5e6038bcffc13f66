// What the radio page shows: channel bars and markers, stick positions and roles, the receiver
// ports, the protocol boxes and the calibration's steps and table.
//
//   barPercent(1500)                       // 50
//   barBox(25, true)                       // { left: 75, width: 25 }: a reversed bar grows from the right
//   stickRoles(get)                        // { roll: 1, pitch: 2, throttle: 3, yaw: 4 } from RCMAP_*
import { RX_PRESETS, RC_PROTOCOL_BITS, SERIAL_BAUDS, SERIAL_PORT_NAMES, SERIAL_PROTOCOLS } from '../../services/basicConfig.js'

export const PULSE_MIN = 800
export const PULSE_MAX = 2200
export const CHANNEL_COUNT = 16
export const STICK_ROLES = Object.freeze(['roll', 'pitch', 'throttle', 'yaw'])
const ROLE_PARAMS = { roll: 'RCMAP_ROLL', pitch: 'RCMAP_PITCH', throttle: 'RCMAP_THROTTLE', yaw: 'RCMAP_YAW' }
const ROLE_DEFAULTS = { roll: 1, pitch: 2, throttle: 3, yaw: 4 }
const SPAN = PULSE_MAX - PULSE_MIN

const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x))

export const isValidPulse = (p) => typeof p === 'number' && p >= PULSE_MIN && p <= PULSE_MAX

// 0..100 across the valid pulse range; 0 for no value.
export function barPercent(p) {
  if (!p) return 0
  return clamp(((p - PULSE_MIN) / SPAN) * 100, 0, 100)
}

// Where a percent sits on a bar drawn from the right when the channel is reversed.
export const markerPercent = (percent, reversed) => (reversed ? 100 - percent : percent)

// The filled part of a bar, in percent of its width.
export const barBox = (percent, reversed) => ({ left: reversed ? 100 - percent : 0, width: percent })

// −1..1 around 1500; 0 for no value.
export function stickAxis(p) {
  if (!p) return 0
  return clamp((p - 1500) / 700, -1, 1)
}

// −1 (bottom) .. 1 over the whole range; −1 for no value.
export function throttleAxis(p) {
  if (!p) return -1
  return clamp(((p - PULSE_MIN) / SPAN) * 2 - 1, -1, 1)
}

// The channel (1..16) of each stick role; a missing or impossible mapping falls back to the default.
export function stickRoles(get) {
  return Object.fromEntries(STICK_ROLES.map((role) => {
    const ch = get(ROLE_PARAMS[role])
    return [role, Number.isInteger(ch) && ch >= 1 && ch <= CHANNEL_COUNT ? ch : ROLE_DEFAULTS[role]]
  }))
}

// channel number -> role, for the channels that carry one (the first role wins a shared channel).
export function rolesByChannel(roles) {
  const byChannel = {}
  for (const role of STICK_ROLES) byChannel[roles[role]] ??= role
  return byChannel
}

// values: the 16 pulses (0 for none).
export const noSignal = (values) => !values.slice(0, 4).some((v) => v > 0)

// The two sticks from the live pulses: x and y in −1..1, y upwards.
export function stickPositions(values, roles) {
  const at = (role) => values[roles[role] - 1]
  return {
    left: { x: stickAxis(at('yaw')), y: throttleAxis(at('throttle')) },
    right: { x: stickAxis(at('roll')), y: stickAxis(at('pitch')) },
  }
}

// The disc and dot of a stick canvas, in canvas pixels (canvas y grows downwards).
export function stickGeometry(width, height, axis) {
  const radius = Math.max(0, Math.min(width, height) / 2 - 16)
  const cx = width / 2
  const cy = height / 2
  return { cx, cy, radius, dotX: cx + axis.x * 0.88 * radius, dotY: cy - axis.y * 0.88 * radius, dotRadius: 8 }
}

// One monitor row. cal: { state, min, max, mid } of this channel in the calibration (0 = none).
export function channelRow(n, value, { reversed, role, cal }) {
  const percent = barPercent(value)
  const row = { n, role, reversed, value, text: value > 0 ? String(value) : '---', bar: barBox(percent, reversed), range: null, mid: null }
  const recording = cal && ['recording', 'centering', 'confirming', 'saving', 'done'].includes(cal.state)
  const min = cal?.min ?? 0
  const max = cal?.max ?? 0
  if (recording && min > 0 && max > 0) {
    row.range = {
      min, max,
      minAt: markerPercent(barPercent(min), reversed),
      maxAt: markerPercent(barPercent(max), reversed),
    }
  }
  const mid = cal?.mid ?? 0
  if (cal && ['confirming', 'saving', 'done'].includes(cal.state) && mid > 0) row.mid = { value: mid, at: markerPercent(barPercent(mid), reversed) }
  return row
}

// The transforms that place a row's bar pieces on a full-width layer (percent of the bar's width):
// moving and scaling a layer is only a repaint, where left and width would lay the row out again.
export function barTransforms(row) {
  const span = (from, width) => `translateX(${from.toFixed(2)}%) scaleX(${(width / 100).toFixed(4)})`
  const at = (x) => `translateX(${x.toFixed(2)}%)`
  return {
    fill: span(row.bar.left, row.bar.width),
    range: row.range ? span(Math.min(row.range.minAt, row.range.maxAt), Math.abs(row.range.maxAt - row.range.minAt)) : null,
    min: row.range ? at(row.range.minAt) : null,
    max: row.range ? at(row.range.maxAt) : null,
    mid: row.mid ? at(row.mid.at) : null,
  }
}

// ---- calibration card ----

export const CAL_STEPS = [1, 2, 3, 4, 5, 6].map((n) => `radio.calStep${n}`)
const ACTIVE_STEPS = {
  idle: [1, 2], prompting: [1, 2], recording: [3, 4], centering: [5], confirming: [6], saving: [6], done: [6],
}
export const activeSteps = (state) => ACTIVE_STEPS[state] ?? []

// The status line: the staged message once done, else the state's own line.
export function statusLine(state, message) {
  if (state === 'done' && message) return message
  return { key: `radio.status.${state}`, params: {} }
}

// The confirmation table: two halves of eight channels, "---" for none.
export function calibrationTable(cal) {
  const cell = (v) => (v > 0 ? String(v) : '---')
  const row = (i) => ({ ch: i + 1, min: cell(cal.min[i]), mid: cell(cal.mid[i]), max: cell(cal.max[i]) })
  return [0, 8].map((start) => Array.from({ length: 8 }, (_, k) => row(start + k)))
}

// ---- receiver quick configuration ----

const PROTOCOL_BY_VALUE = new Map(SERIAL_PROTOCOLS.map((p) => [p.value, p]))
const BAUD_BY_VALUE = new Map(SERIAL_BAUDS.map((b) => [b.value, b]))

export const rxPresets = () => Object.entries(RX_PRESETS).map(([key, preset]) => ({ key, ...preset }))

// Serial ports 1..9 the vehicle has; port 1 is left out on the maker's own boards (its USB link).
export function receiverPorts(get, deviceName) {
  const ownBoard = String(deviceName ?? '').toLowerCase().startsWith('orvane')
  const ports = []
  for (let n = ownBoard ? 2 : 1; n <= 9; n++) {
    const protocol = get(`SERIAL${n}_PROTOCOL`)
    if (protocol === undefined) continue
    ports.push({ n, name: SERIAL_PORT_NAMES[n] ?? `PORT${n}`, protocol, protocolKey: PROTOCOL_BY_VALUE.get(protocol)?.labelKey ?? null })
  }
  return ports
}

// The two rows the preset changes on port n: value and its label (a key for the protocol).
export function presetChanges(n, preset) {
  return [
    { name: `SERIAL${n}_PROTOCOL`, value: preset.protocol, labelKey: PROTOCOL_BY_VALUE.get(preset.protocol)?.labelKey ?? null, label: String(preset.protocol) },
    { name: `SERIAL${n}_BAUD`, value: preset.baud, labelKey: null, label: BAUD_BY_VALUE.get(preset.baud)?.label ?? String(preset.baud) },
  ]
}

// ---- RC protocols ----

// One box per offered bit of value; label(bit) gives its text.
export const protocolBoxes = (value, label) => RC_PROTOCOL_BITS.map(({ bit }) => ({ bit, label: label(bit), on: (value & (2 ** bit)) !== 0 }))

export const toggleBit = (value, bit) => (value & (2 ** bit) ? value - 2 ** bit : value + 2 ** bit)
