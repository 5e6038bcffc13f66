// How a parameter's value reads in the table and what the edit dialog lets through.
//
//   valueText(5, { bits: [{ bit: 0 }, { bit: 1 }, { bit: 2 }] })     // "5 (2/3)"
//   toggleBit(5, 1)                                                 // 7
//   checkEdit('2.5', { mavType: 4, range: [0, 10] })                // { ok: false, reason: 'wholeOnly' }
import { displayParamValue } from '../../services/mavlink/paramPck.js'

// values: [{value, label}] of an enumeration; bits: [{bit, label}] of a bit mask.
export function valueText(value, { values = [], bits = [] } = {}) {
  const text = displayParamValue(value)
  if (bits.length) return `${text} (${bits.filter(({ bit }) => bitIsSet(value, bit)).length}/${bits.length})`
  const label = values.find((v) => v.value === value)?.label
  return label ? `${text} - ${label}` : text
}

// Bits above 31 are beyond JavaScript's bitwise operators, so the arithmetic goes through powers of two.
export function bitIsSet(value, bit) {
  const whole = Math.trunc(Number(value))
  return Number.isFinite(whole) && Math.floor(Math.abs(whole) / 2 ** bit) % 2 === 1
}

export function toggleBit(value, bit) {
  const whole = Math.trunc(Number(value)) || 0
  return bitIsSet(whole, bit) ? whole - 2 ** bit : whole + 2 ** bit
}

export function isIntegerType(mavType) {
  return Object.hasOwn(TYPE_LIMITS, mavType)
}

// The edit field's text against the parameter: {ok: false, reason, limits?} when it cannot be staged
// ("notNumber", "wholeOnly", or "typeLimits" beyond what the type holds); else {ok: true, value,
// outOfRange} with outOfRange true when it lies outside range [min, max] (null: no range).
export function checkEdit(text, { mavType, range = null } = {}) {
  const trimmed = String(text ?? '').trim()
  const value = trimmed === '' ? NaN : Number(trimmed)
  if (!Number.isFinite(value)) return { ok: false, reason: 'notNumber' }
  const limits = TYPE_LIMITS[mavType]
  if (limits) {
    if (!Number.isInteger(value)) return { ok: false, reason: 'wholeOnly' }
    if (value < limits[0] || value > limits[1]) return { ok: false, reason: 'typeLimits', limits }
  }
  const [min, max] = range ?? [-Infinity, Infinity]
  return { ok: true, value, outOfRange: value < min || value > max }
}

// The bounds to check an edit against: the metadata's range, else the record's own when bounded.
export function editRange(metaRange, record) {
  if (Array.isArray(metaRange) && metaRange.length === 2) return metaRange
  if (Number.isFinite(record?.min) && Number.isFinite(record?.max)) return [record.min, record.max]
  return null
}

// MAVLink integer parameter types and what each holds. The 64-bit ones travel in a float field and
// are limited by it rather than by their width.
const TYPE_LIMITS = {
  1: [0, 255],
  2: [-128, 127],
  3: [0, 65535],
  4: [-32768, 32767],
  5: [0, 4294967295],
  6: [-2147483648, 2147483647],
  7: [0, Number.MAX_SAFE_INTEGER],
  8: [-Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
}
