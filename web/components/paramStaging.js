// The staging rule of the setup pages' fields: a field's text becomes a staged parameter value only
// when it is a number within the field's range on a parameter the vehicle has. An empty field, text
// that is no number and a value outside the range stage nothing.
//
//   fieldValue('1500', { min: 800, max: 2200 })   // 1500; '', 'abc', '5000' give null
//   stageField({ has, applyInlineEdit }, 'SERVO1_MIN', '1100', { min: 800, max: 2200 })   // true when staged

// A typed "−" (U+2212) counts as the minus sign.
export const MINUS = /^[-\u2212]/

// The number a field's text holds, or null for an empty field or anything that is not a number.
export function parseField(input) {
  if (typeof input === 'number') return Number.isFinite(input) ? input : null
  const text = String(input ?? '').trim().replace(MINUS, '-')
  if (!text || text === '-') return null
  const value = Number(text)
  return Number.isFinite(value) ? value : null
}

// range: {min, max}, either end optional; none takes every number.
export function inRange(value, range) {
  if (!range) return true
  return !(range.min !== undefined && value < range.min) && !(range.max !== undefined && value > range.max)
}

export function fieldValue(input, range) {
  const value = parseField(input)
  return value !== null && inRange(value, range) ? value : null
}

// Stages a field's value; true when taken. params: {has(name), applyInlineEdit(name, text)} (the
// parameters store remembers the loaded value and unstages a value equal to it).
export function stageField(params, name, input, range) {
  const value = fieldValue(input, range)
  if (value === null || !params.has(name)) return false
  params.applyInlineEdit(name, String(value))
  return true
}
