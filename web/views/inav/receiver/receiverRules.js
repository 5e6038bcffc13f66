// What the receiver page shows and stores, worked out from the store's records: the channel map as
// letters, the RSSI and setting choices, which cards show for the receiver in use, the channel bars,
// the number boxes' rules and the throttle curve's geometry.
import { parseInavNumber } from '../../../components/inavNumber.js'

// The functions in the order RC_MAP holds them: roll, pitch, yaw, throttle.
export const MAP_LETTERS = ['A', 'E', 'R', 'T']
export const MAP_TEXT_MAX = 8
// Presets of the channel map chooser: catalogue key and map text.
export const MAP_PRESETS = [
  { key: 'mapPresetDefault', text: 'AETR' },
  { key: 'mapPresetFutaba', text: 'AETR' },
  { key: 'mapPresetJr', text: 'TAER' },
]

export const BAR_COLORS = [
  '#f1453d', '#673fb4', '#2b98f0', '#1fbcd2', '#159588', '#50ae55', '#cdda49', '#fdc02f',
  '#fc5830', '#785549', '#9e9e9e', '#617d8a', '#cf267d', '#7a1464', '#3a7a14', '#14407a',
]
const BAR_LOW = 800
const BAR_SPAN = 1400
const FIRST_RSSI_CHANNEL = 5
const FRSKY_PROVIDERS = new Set(['SBUS', 'FPORT', 'FPORT2', 'FBUS'])

// The boxes of record fields: where each value lives and the range it is clamped to.
export const NUMBER_FIELDS = {
  throttleMid: { record: 'RC_tuning', field: 'throttle_MID', min: 0, max: 1, decimal: true, step: 0.01 },
  throttleExpo: { record: 'RC_tuning', field: 'throttle_EXPO', min: 0, max: 1, decimal: true, step: 0.01 },
  deadband: { record: 'RC_deadband', field: 'deadband', min: 0, max: 32, step: 1 },
  yawDeadband: { record: 'RC_deadband', field: 'yaw_deadband', min: 0, max: 100, step: 1 },
}

// The text of a map: position n holds the letter of the function on channel n. Null when the map is
// not one channel per function among the first four.
export function mapText(rcMap) {
  const letters = []
  MAP_LETTERS.forEach((letter, i) => { letters[rcMap?.[i]] = letter })
  const text = Array.from({ length: MAP_LETTERS.length }, (_, n) => letters[n] ?? '').join('')
  return text.length === MAP_LETTERS.length ? text : null
}

// The map of a valid text (the store's isRcMapValid): entry i is the channel of function i.
export const mapFromText = (text) => MAP_LETTERS.map((letter) => text.indexOf(letter))

// "Disabled", then channel 5 up to the active channel count; a stored channel beyond them stays listed.
export function rssiChannelChoices(activeChannels, current) {
  const choices = [{ value: 0, key: 'rssiDisabled' }]
  for (let n = FIRST_RSSI_CHANNEL; n <= activeChannels; n++) choices.push({ value: n, channel: n })
  if (current > 0 && !choices.some((c) => c.value === current)) choices.push({ value: current, channel: current })
  return choices
}

// The value names of a setting as choices (value = index); the provider's sorted by name.
export function settingChoices(entry, { sorted = false } = {}) {
  const choices = (entry?.options ?? []).map((label, value) => ({ value, label }))
  return sorted ? choices.sort((a, b) => a.label.localeCompare(b.label)) : choices
}

export const settingName = (entry) => entry?.options?.[entry.value] ?? null

// Which parts of the page the receiver in use brings.
export function shownParts(settings) {
  const type = settingName(settings?.receiver_type)
  const serial = type === 'SERIAL'
  return {
    serial,
    frsky: serial && FRSKY_PROVIDERS.has(settingName(settings?.serialrx_provider)),
    controlSticks: type === 'MSP',
  }
}

// The slider's ends: the setting's own where it gives a range, else 0..100.
export function smoothingRange(entry) {
  const min = Number.isFinite(entry?.min) ? entry.min : 0
  const max = Number.isFinite(entry?.max) && entry.max > min ? entry.max : 100
  return { min, max }
}

// The value a typed box stores: clamped to its range; text that is no number stores 0.
export function fieldFromText(box, text) {
  const { min, max, decimal = false } = NUMBER_FIELDS[box]
  const value = parseInavNumber(text, { min, max, decimal, empty: 0 }) ?? 0
  return decimal ? Math.round(value * 100) / 100 : value
}

// One bar per active channel: label (a catalogue key or a channel number), value, width in per cent.
export function channelBars(rc) {
  const count = Math.max(0, Math.min(rc?.active_channels ?? 0, rc?.channels?.length ?? 0))
  return Array.from({ length: count }, (_, i) => ({
    index: i,
    key: ['barRoll', 'barPitch', 'barYaw', 'barThrottle'][i] ?? null,
    channel: i + 1,
    value: rc.channels[i],
    width: barWidth(rc.channels[i]),
    color: BAR_COLORS[i % BAR_COLORS.length],
  }))
}

export function barWidth(value) {
  const width = ((Number(value) - BAR_LOW) / BAR_SPAN) * 100
  return Number.isFinite(width) ? Math.min(100, Math.max(0, width)) : 0
}

export const CURVE = { width: 200, height: 117, color: '#37a8db', lineWidth: 2 }

// The two quadratic pieces of the throttle curve, each { from, control, to } as [x, y] in canvas
// pixels; null when mid or expo is outside 0..1.
export function throttleCurve(mid, expo) {
  const inRange = (v) => typeof v === 'number' && v >= 0 && v <= 1
  if (!inRange(mid) || !inRange(expo)) return null
  const { width: w, height: h } = CURVE
  const t = w * mid
  const s = h - 0.585 * t
  return [
    { from: [0, h], control: [t / 2, h - 0.5 * (h - s) * (expo + 1)], to: [t, s] },
    { from: [t, s], control: [t + 0.5 * (w - t), (s / 2) * (expo + 1)], to: [w, 0] },
  ]
}
