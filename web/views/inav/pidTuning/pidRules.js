// The arithmetic of the PID tuning page: gains, setting limits and typed values, the Ez Tune previews
// and the expo curve. Everything here is pure; the cards call it with the store's records.
import { parseInavNumber } from '../../../components/inavNumber.js'

export const GAIN_MAX = 255
// The slider share given to the usual gains, per term P, I, D, FF.
export const GAIN_NORMAL_MAX = Object.freeze([110, 110, 60, 150])
export const GAIN_TERMS = Object.freeze(['P', 'I', 'D', 'FF'])

// Filter sliders whose usual values get most of the travel.
export const SETTING_NORMAL_MAX = Object.freeze({
  gyro_main_lpf_hz: 250,
  gyro_dyn_lpf_min_hz: 150,
  gyro_dyn_lpf_max_hz: 500,
  dynamic_gyro_notch_min_hz: 150,
  dynamic_gyro_notch_q: 300,
  setpoint_kalman_q: 500,
  dterm_lpf_hz: 200,
  d_boost_gyro_delta_lpf_hz: 160,
})

// Limits of a setting the controller did not describe.
const UNKNOWN_LIMITS = Object.freeze({ min: 0, max: 65535, type: '' })

// The PID bank names in the catalogue, by bank index.
export const BANK_KEYS = Object.freeze([
  'roll', 'pitch', 'yaw', 'positionZ', 'positionXy', 'velocityXy', 'surface', 'level', 'headingHold', 'velocityZ',
  'navHeading',
])

// The additional gains table: groups of banks, each with the terms that may be edited.
export const OTHER_GAIN_GROUPS = Object.freeze([
  { key: 'altitude', rows: [{ bank: 3, terms: ['P', 'I', 'D'] }, { bank: 9, terms: ['P', 'I', 'D'], label: 'vel' }] },
  { key: 'heading', rows: [{ bank: 8, terms: ['P'] }, { bank: 10, terms: ['P', 'I', 'D'] }] },
  { key: 'gpsNavigation', rows: [{ bank: 4, terms: ['P'] }, { bank: 5, terms: ['P', 'I', 'D', 'FF'] }, { bank: 6, terms: ['P', 'I', 'D'] }] },
])
export const LEVEL_BANK = 7

// The PID banks with one gain set: the typed or slid value's whole part, within 0..255.
export function withGain(pids, bank, term, value) {
  const index = GAIN_TERMS.indexOf(term)
  const read = Math.trunc(Number(value))
  const gain = Number.isFinite(read) ? Math.min(GAIN_MAX, Math.max(0, read)) : 0
  return pids.map((row, b) => (b === bank ? row.map((v, t) => (t === index ? gain : v)) : row))
}

// The limits of a PID setting as the controller described it; decimal for a float setting.
export function settingLimits(record, name) {
  const known = record?.limits?.[name]
  const { min, max, type } = known && Number.isFinite(known.min) && Number.isFinite(known.max) ? known : UNKNOWN_LIMITS
  return { min, max, decimal: type === 'float' }
}

// A number box's text as the value to store: within the setting's limits, and text that is no number
// counts as 0 (which the limits may raise). Whole settings keep the whole part.
export function settingFromText(text, limits) {
  const zero = Math.min(limits.max, Math.max(limits.min, 0))
  return parseInavNumber(text, { ...limits, empty: zero }) ?? zero
}

// A float setting comes back as the nearest single-precision number: shown to three decimals.
export const shownSetting = (value, { decimal }) => (decimal && Number.isFinite(value) ? Number(value.toFixed(3)) : value)

// Base gains of the Ez Tune previews, per term P, I, D, FF.
const EZ_BASE_ROLL = [40, 75, 23, 100]
const EZ_BASE_YAW = [45, 80, 0, 100]
const EZ_TERM_SOURCES = ['response', 'stability', 'damping', 'aggressiveness']

// What Ez Tune makes of its sliders: the gains per axis, the rates in deg/s and the expo in per cent.
export function ezTunePreview(ez) {
  const values = EZ_TERM_SOURCES.map((name) => Number(ez[name]) || 0)
  const axisRatio = Number(ez.axisRatio) || 0
  // Whole-number forms of the previews' products, so no rounding error can drop a gain by one.
  const roll = EZ_BASE_ROLL.map((base, i) => Math.floor((base * values[i]) / 100))
  const pitch = EZ_BASE_ROLL.map((base, i) => Math.floor((axisRatio * base * values[i]) / 10000))
  const yaw = EZ_BASE_YAW.map((base, i) => Math.floor((base * (100 + values[i])) / 200))
  const rateStep = Math.floor(map(Number(ez.rate) || 0, 0, 200, 30, 90))
  return {
    roll, pitch, yaw,
    rollRate: 10 * rateStep,
    pitchRate: 10 * rateStep,
    yawRate: 10 * (rateStep - 10),
    expo: Math.floor(map(Number(ez.expo) || 0, 0, 200, 40, 100)),
  }
}

// The expo curve on a w × h canvas: a quadratic from the bottom left to the top right whose control
// point rises towards the straight line as the expo falls.
export function expoCurve(expo, width, height) {
  const e = Math.min(1, Math.max(0, Number(expo) || 0))
  return { start: [0, height], control: [width / 2, height - (height / 2) * (1 - e)], end: [width, 0] }
}

function map(x, a, b, c, d) {
  return ((d - c) * (x - a)) / (b - a) + c
}
