// What the configuration page shows and stores, worked out apart from the cards: the number boxes with
// their ranges and wire fields, the battery capacity shares in per cent, the video-transmitter and
// setting choices, the I2C speed note and the feature labels and tooltips.
import { INAV_NUMBER_FIELDS as FIELDS, parseInavNumber } from '../../../components/inavNumber.js'
import { FEATURE_LIST, FEATURE_PAGE_ORDER, VTX_BANDS, VTX_BAND_RANGE, VTX_CHANNEL_RANGE, vtxPowerRange } from '../../../services/inav/inavTables.js'

// The record number boxes: the record and field each edits and how typed text is read (the shared
// number-box rules: range, whole or decimal, wire field, stored form); `show` gives the box's form of
// what is stored.
export const RECORD_NUMBER_BOXES = Object.freeze({
  vbatscale: box('MISC', 'vbatscale', FIELDS.vbatscale),
  currentScale: box('CURRENT_METER_CONFIG', 'scale', FIELDS.currentScale),
  currentOffset: box('CURRENT_METER_CONFIG', 'offset', FIELDS.currentOffset, (stored) => Number(stored) / 10),
  batteryCells: box('MISC', 'battery_cells', { min: 0, max: 12, wire: 'u8' }),
  ...Object.fromEntries(['vbatdetectcellvoltage', 'vbatmincellvoltage', 'vbatmaxcellvoltage', 'vbatwarningcellvoltage']
    .map((field) => [field, box('MISC', field, FIELDS.cellVoltage)])),
  batteryCapacity: box('MISC', 'battery_capacity', FIELDS.batteryCapacity),
})

// Per-cent boxes of a share of the battery capacity.
export const CAPACITY_SHARE_FIELDS = Object.freeze(['battery_capacity_warning', 'battery_capacity_critical'])

const WIRE_OF_TYPE = { uint8_t: 'u8', int8_t: 'i8', uint16_t: 'u16', int16_t: 'i16', uint32_t: 'u32' }

// Setting number boxes, bounded by the page's range where it has one and else by the setting's
// field on the wire, and by the limits the controller describes; a text that is not a number stores 0.
export const SETTING_NUMBER_BOXES = Object.freeze({
  gimbal_sensitivity: { min: -128, max: 127, wire: 'i8' },
  gimbal_pan_channel: { min: 0, max: 255, wire: 'u8' },
  gimbal_tilt_channel: { min: 0, max: 255, wire: 'u8' },
  gimbal_roll_channel: { min: 0, max: 255, wire: 'u8' },
  headtracker_pan_ratio: { min: 0, max: 5, decimal: true, step: 0.01 },
  headtracker_tilt_ratio: { min: 0, max: 5, decimal: true, step: 0.01 },
  headtracker_roll_ratio: { decimal: true, step: 0.01 },
})

// The value a record box stores for the typed text, or null to keep what is stored.
export function storedFromText(boxName, text) {
  const { parse } = RECORD_NUMBER_BOXES[boxName]
  const typed = parseInavNumber(text, parse)
  return typed === null || !parse.toStored ? typed : parse.toStored(typed)
}

export function shownValue(boxName, stored) {
  return RECORD_NUMBER_BOXES[boxName].show(stored)
}

export function settingNumberBox(name, entry) {
  const box = SETTING_NUMBER_BOXES[name]
  const described = Number.isFinite(entry?.min) && Number.isFinite(entry?.max) && entry.max >= entry.min
  if (!described) return box
  return {
    ...box, min: Math.max(box.min ?? -Infinity, entry.min), max: Math.min(box.max ?? Infinity, entry.max), wire: WIRE_OF_TYPE[entry.type] ?? box.wire ?? null,
  }
}

export function settingFromText(name, entry, text) {
  return parseInavNumber(text, { ...settingNumberBox(name, entry), empty: 0 }) ?? 0
}

// round(100 × stored / capacity), and nothing while the capacity is 0.
export function capacityPercent(stored, capacity) {
  const total = Number(capacity)
  return total > 0 ? Math.round((100 * Number(stored)) / total) : null
}

// The whole part of percent × capacity / 100; null when the text is no number.
export function capacityFromPercent(text, capacity) {
  const percent = parseInavNumber(text, FIELDS.capacityPercent)
  return percent === null ? null : FIELDS.capacityPercent.toStored(percent, { capacity })
}

// Choices are { value, label } or { value, key } (a catalogue key under inav.configuration).
export function settingChoices(entry) {
  return (entry?.options ?? []).map((label, value) => ({ value, label }))
}

export function voltageSourceChoices(entry) {
  const named = settingChoices(entry)
  return named.length ? named : [{ value: 0, key: 'voltageSourceRaw' }, { value: 1, key: 'voltageSourceSag' }]
}

export const bandOutOfRange = (band) => !(band >= VTX_BAND_RANGE.min && band <= VTX_BAND_RANGE.max)

export function bandChoices(band) {
  const bands = VTX_BANDS.map((b) => ({ value: b.id, label: b.name }))
  return bandOutOfRange(band) ? [{ value: 0, key: 'vtxNoBand' }, ...bands] : bands
}

export function channelChoices(channel) {
  return withCurrent(numbers(VTX_CHANNEL_RANGE), channel)
}

export function powerChoices(deviceType, power) {
  return withCurrent(numbers(vtxPowerRange(deviceType)), power)
}

export function lowPowerChoices(entry) {
  const named = settingChoices(entry)
  return named.length ? named : ['lowPowerOff', 'lowPowerOn', 'lowPowerUntilFirstArm'].map((key, value) => ({ value, key }))
}

// 'suggested' (400 kHz), 'tooLow' (slower), or null (800 kHz or no name).
export function i2cSpeedNote(name) {
  if (!name || name === '800KHZ') return null
  return name === '400KHZ' ? 'suggested' : 'tooLow'
}

// The features of the "Features" card in the page's order; VBAT and CURRENT_METER sit with their sensors.
export const FEATURES_CARD = Object.freeze(FEATURE_PAGE_ORDER
  .map((name) => FEATURE_LIST.find((f) => f.name === name))
  .filter((f) => f && f.group === 'other'))

export function featureLabel(name, { t, te }) {
  const key = `inav.configuration.feature.${name}`
  return te(key) ? t(key) : name.replaceAll('_', ' ')
}

// The manual-enabling line for features that show their name, the tip for those that have one, an
// empty line between them; empty when neither applies.
export function featureTooltip(feature, { t }) {
  const parts = []
  if (feature.tipShowsName) parts.push(t('inav.configuration.featureManualHeader', { name: feature.name }))
  if (feature.hasTip) parts.push(t(`inav.configuration.featureTip.${feature.name}`))
  return parts.join('\n\n')
}

function box(record, field, parse, show = (stored) => stored) {
  return Object.freeze({ record, field, parse, show })
}

function numbers({ min, max }) {
  return Array.from({ length: max - min + 1 }, (_, i) => ({ value: min + i, label: String(min + i) }))
}

// A value the controller holds outside the list is offered too, so the chooser shows it as it is.
function withCurrent(choices, current) {
  if (!Number.isInteger(current) || choices.some((c) => c.value === current)) return choices
  return [{ value: current, label: String(current) }, ...choices]
}
