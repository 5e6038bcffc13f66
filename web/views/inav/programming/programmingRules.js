// What the programming page knows of the controller's logic: its operations (the operands each uses and
// the kind of result), the operand types with their choices and defaults, and the edits of a condition
// or a programming PID, each giving a new list in which only the edited row changed.
//
//   operationGroups(tr)                        // [{ group, label, options: [{ value, label }] }], sorted
//   setOperation(conditions, 3, 12)           // condition 3 becomes "NOT" with both operands Value 0
//   activatorChoices(conditions, 3)           // [{ value: -1 }, { value: 0 }, { value: 7, disabled: true }]
import { parseInavNumber } from '../../../components/inavNumber.js'

export const LOGIC_CONDITION_COUNT = 64
export const GVAR_COUNT = 8
export const ALWAYS = -1

export const EMPTY_CONDITION = Object.freeze({
  enabled: 0, activatorId: ALWAYS, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0,
})
export const EMPTY_PID = Object.freeze({
  enabled: 0, setpointType: 0, setpointValue: 0, measurementType: 0, measurementValue: 0, gainP: 0, gainI: 0, gainD: 0, gainFF: 0,
})

// Operands used: 0 none, 1 A, 2 A and B. Result: what the status of the condition means.
const op = (id, group, operands, result) => ({ id, group, operands, result })
export const OPERATIONS = Object.freeze([
  op(0, 'active', 0, 'boolean'),
  ...[1, 2, 3, 50, 51].map((id) => op(id, 'comparison', 2, 'boolean')),
  ...[43, 44].map((id) => op(id, 'comparison', 2, 'raw')),
  ...[4, 5, 6].map((id) => op(id, 'rcSwitch', 1, 'boolean')),
  ...[7, 8, 9, 10, 11, 13, 47, 48, 49].map((id) => op(id, 'logicSwitches', 2, 'boolean')),
  op(12, 'logicSwitches', 1, 'boolean'),
  ...[14, 15, 16, 17, 40, 33, 34, 35, 36, 37].map((id) => op(id, 'maths', 2, 'raw')),
  ...[18, 19, 20].map((id) => op(id, 'variables', 2, 'none')),
  op(21, 'flightParameter', 2, 'none'),
  ...[22, 24, 26, 27, 28, 54].map((id) => op(id, 'flightParameter', 0, 'boolean')),
  ...[23, 29, 25, 30, 31, 32, 41, 56, 42, 53, 55].map((id) => op(id, 'flightParameter', 1, 'boolean')),
  ...[38, 45, 46].map((id) => op(id, 'flightParameter', 2, 'boolean')),
  ...[39, 52].map((id) => op(id, 'flightParameter', 1, 'raw')),
])
const OPERATION_BY_ID = new Map(OPERATIONS.map((o) => [o.id, o]))
export const operationOf = (id) => OPERATION_BY_ID.get(id) ?? null

const ids = (count) => Array.from({ length: count }, (_, i) => i)
// kind: number (a box), range (numbers from..to), list (named values, translated by `list`).
export const OPERAND_TYPES = Object.freeze([
  { id: 0, kind: 'number', min: -1000000, max: 1000000, default: 0 },
  { id: 1, kind: 'range', from: 1, to: 34, default: 1 },
  { id: 2, kind: 'list', list: 'flight', values: ids(50), default: 0 },
  { id: 3, kind: 'list', list: 'flightMode', values: ids(16), default: 0 },
  { id: 4, kind: 'range', from: 0, to: 63, default: 0 },
  { id: 5, kind: 'range', from: 0, to: 7, default: 0 },
  { id: 6, kind: 'range', from: 0, to: 3, default: 0 },
  { id: 7, kind: 'list', list: 'waypoint', values: ids(14), default: 0 },
])
export const operandTypeOf = (id) => OPERAND_TYPES.find((type) => type.id === id) ?? null

const byText = (a, b) => a.label.toLowerCase().localeCompare(b.label.toLowerCase())

// tr(key) → text, keys 'group.<group>' and 'operation.<id>'. Groups by name, then operations by name.
export function operationGroups(tr) {
  const groups = new Map()
  for (const o of OPERATIONS) {
    if (!groups.has(o.group)) groups.set(o.group, { group: o.group, label: tr(`group.${o.group}`), options: [] })
    groups.get(o.group).options.push({ value: o.id, label: tr(`operation.${o.id}`) })
  }
  const sorted = [...groups.values()].sort(byText)
  for (const group of sorted) group.options.sort(byText)
  return sorted
}

// The value choices of a range or list type (none for a number): ranges in numeric order, lists by
// text. tr(key) → text, keys '<list>.<id>'. A current value outside them stays choosable.
export function operandChoices(typeId, tr, current = null) {
  const type = operandTypeOf(typeId)
  if (!type || type.kind === 'number') return []
  if (type.kind === 'range') {
    const choices = ids(type.to - type.from + 1).map((i) => ({ value: type.from + i, label: String(type.from + i) }))
    return withCurrent(choices, current, (v) => String(v), (a, b) => a.value - b.value)
  }
  const choices = type.values.map((value) => ({ value, label: tr(`${type.list}.${value}`) })).sort(byText)
  return withCurrent(choices, current, (v) => String(v), null)
}

function withCurrent(choices, current, label, order) {
  if (!Number.isInteger(current) || choices.some((c) => c.value === current)) return choices
  const all = [...choices, { value: current, label: label(current) }]
  return order ? all.sort(order) : all
}

// "Always", every enabled condition, and the row's own activator when that one is disabled (marked).
export function activatorChoices(conditions, index) {
  const current = conditions[index]?.activatorId ?? ALWAYS
  const choices = [{ value: ALWAYS, disabled: false }]
  conditions.forEach((c, i) => {
    if (c?.enabled) choices.push({ value: i, disabled: false })
    else if (i === current) choices.push({ value: i, disabled: true })
  })
  return choices
}

// The whole-number part of a typed value within the Value type's bounds; null: not a number, keep
// what is stored.
export const parseOperandNumber = (text) => parseInavNumber(text, OPERAND_TYPES[0])
export const parseGain = (text) => parseInavNumber(text, { min: 0, max: 32767 })

// Which operands a condition shows: 'A' and 'B' as its operation uses them.
export function usedOperands(condition) {
  const count = operationOf(condition.operation)?.operands ?? 0
  return ['A', 'B'].slice(0, count)
}

// What the status column shows: { dot: lit } for an enabled boolean condition, { number } for a raw
// result, null otherwise.
export function conditionStatus(condition, value) {
  const result = operationOf(condition.operation)?.result
  if (result === 'boolean') return condition.enabled ? { dot: Number(value) !== 0 } : null
  if (result === 'raw') return { number: Number(value) || 0 }
  return null
}

// The list with row `index` patched; rows missing up to it are first filled with `empty` ones.
export function updateRow(list, index, patch, empty) {
  const next = list.map((row) => ({ ...row }))
  while (next.length <= index) next.push({ ...empty })
  next[index] = { ...next[index], ...patch }
  return next
}

export const updateCondition = (conditions, index, patch) => updateRow(conditions, index, patch, EMPTY_CONDITION)
export const updatePid = (pids, index, patch) => updateRow(pids, index, patch, EMPTY_PID)

// A new operation clears both operands to Value 0.
export const setOperation = (conditions, index, operation) => updateCondition(conditions, index, {
  operation, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0,
})

// field: the operand's stem ('operandA', 'operandB', 'setpoint', 'measurement'); its value becomes the
// type's default.
export const operandTypePatch = (field, typeId) => ({ [`${field}Type`]: typeId, [`${field}Value`]: operandTypeOf(typeId)?.default ?? 0 })
