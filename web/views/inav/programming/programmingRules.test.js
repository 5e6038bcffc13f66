import { beforeAll, describe, expect, it } from 'vitest'
import { loadLocaleMessages, t } from '../../../locales/index.js'
import {
  EMPTY_CONDITION, activatorChoices, conditionStatus, operandChoices, operandTypePatch, operationGroups, parseGain,
  parseOperandNumber, setOperation, updateCondition, updatePid, usedOperands,
} from './programmingRules.js'

const tr = (key) => t(`inav.programming.${key}`)
const condition = (patch) => ({ ...EMPTY_CONDITION, ...patch })
const labels = (choices) => choices.map((c) => c.label)

beforeAll(() => loadLocaleMessages('en'))

describe('operation choices', () => {
  it('lists the groups by name and each group by operation name, without regard to case', () => {
    const groups = operationGroups(tr)
    expect(groups.map((g) => g.label)).toEqual(['Active', 'Comparison', 'Logic Switches', 'Maths', 'RC Switch Check', 'Set Flight Parameter', 'Variables'])
    const maths = groups.find((g) => g.group === 'maths')
    expect(labels(maths.options)).toEqual([
      'Basic: Add', 'Basic: Divide', 'Basic: Multiply', 'Basic: Subtract', 'Map Input', 'Map Output', 'Modulo',
      'Trigonometry: Cosine', 'Trigonometry: Sine', 'Trigonometry: Tangent',
    ])
    const flight = labels(groups.find((g) => g.group === 'flightParameter').options)
    expect(flight.slice(flight.indexOf('LED Pin PWM'), flight.indexOf('LED Pin PWM') + 3)).toEqual(['LED Pin PWM', 'Mag calibration', 'Override Arming Safety'])
    expect(labels(groups.find((g) => g.group === 'comparison').options)).toEqual([
      'Approx Equals (A ~ B)', 'Delta (|A| >= B)', 'Equal (A = B)', 'Greater Than (A > B)', 'Lower Than (A < B)', 'Use Highest Value', 'Use Lowest Value',
    ])
    expect(groups.flatMap((g) => g.options)).toHaveLength(57)
  })

  it.each([
    ['Greater Than (A > B)', 2, ['A', 'B']],
    ['NOT', 12, ['A']],
    ['True', 0, []],
    ['Override Arming Safety', 22, []],
    ['Set Heading Target', 39, ['A']],
    ['an operation the page does not know', 99, []],
  ])('%s uses the operands %j', (_, operation, used) => {
    expect(usedOperands(condition({ operation }))).toEqual(used)
  })
})

describe('operand values', () => {
  it('offers RC channels and conditions in numeric order, flight modes and flight values by text', () => {
    expect(labels(operandChoices(1, tr)).slice(8, 12)).toEqual(['9', '10', '11', '12'])
    expect(operandChoices(1, tr)).toHaveLength(34)
    expect(operandChoices(4, tr).map((c) => c.value)).toEqual(Array.from({ length: 64 }, (_, i) => i))
    const modes = labels(operandChoices(3, tr))
    expect(modes).toHaveLength(16)
    expect(modes.slice(0, 4)).toEqual(['Acro', 'Air', 'Altitude Hold', 'Angle'])
    const flight = labels(operandChoices(2, tr))
    expect(flight.filter((l) => l.startsWith('R'))).toEqual(['Rangefinder [cm]', 'Relative Wind Offset [deg]', 'Roll [deg]', 'RSSI'])
    expect(operandChoices(0, tr)).toEqual([])
  })

  it('keeps a value the controller gave outside the choices choosable', () => {
    expect(operandChoices(5, tr, 12).map((c) => c.value)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 12])
    expect(operandChoices(7, tr, 40).at(-1)).toEqual({ value: 40, label: '40' })
  })

  it.each([
    ['Value', 0, 0], ['Get RC Channel', 1, 1], ['Flight', 2, 0], ['Flight Mode', 3, 0], ['Logic Condition', 4, 0],
    ['Get Global Variable', 5, 0], ['Programming PID', 6, 0], ['Waypoints', 7, 0],
  ])('choosing %s sets the value to %s', (_, type, value) => {
    expect(operandTypePatch('operandB', type)).toEqual({ operandBType: type, operandBValue: value })
  })

  it.each([
    ['12.7', 12], ['-3.9', -3], ['2000000', 1000000], ['-1e9', -1000000], ['abc', null], ['', null], [' 40 ', 40],
  ])('a typed value %j stores %j', (text, stored) => {
    expect(parseOperandNumber(text)).toBe(stored)
  })

  it.each([['100', 100], ['40000', 32767], ['-5', 0], ['7.5', 7], ['x', null]])('a typed gain %j stores %j', (text, stored) => {
    expect(parseGain(text)).toBe(stored)
  })
})

describe('the activator chooser', () => {
  it('offers Always and every enabled condition, and a disabled current activator marked as such', () => {
    const conditions = Array.from({ length: 10 }, () => condition())
    conditions[0] = condition({ enabled: 1 })
    conditions[3] = condition({ enabled: 1, activatorId: 7 })
    conditions[9] = condition({ enabled: 1 })
    expect(activatorChoices(conditions, 3)).toEqual([
      { value: -1, disabled: false }, { value: 0, disabled: false }, { value: 3, disabled: false },
      { value: 7, disabled: true }, { value: 9, disabled: false },
    ])
    expect(activatorChoices(conditions, 0).map((c) => c.value)).toEqual([-1, 0, 3, 9])
  })
})

describe('edits', () => {
  it('a new operation clears both operands to Value 0 and keeps the rest of the row', () => {
    const before = [condition(), condition({ enabled: 1, activatorId: 0, operation: 2, operandAType: 2, operandAValue: 12, operandBType: 1, operandBValue: 4, flags: 3 })]
    const after = setOperation(before, 1, 12)
    expect(after[1]).toEqual({ enabled: 1, activatorId: 0, operation: 12, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 3 })
    expect(before[1].operation).toBe(2)
    expect(after[0]).not.toBe(before[0])
  })

  it('fills rows missing up to the edited one with empty ones', () => {
    expect(updateCondition([], 2, { enabled: 1 })).toEqual([EMPTY_CONDITION, EMPTY_CONDITION, { ...EMPTY_CONDITION, enabled: 1 }])
    expect(updatePid([], 1, { gainP: 5 })[0]).toEqual(updatePid([], 0, {})[0])
    expect(updatePid([], 1, { gainP: 5 })[1].gainP).toBe(5)
  })
})

describe('the status column', () => {
  it.each([
    ['an enabled comparison that holds', { enabled: 1, operation: 2 }, 1, { dot: true }],
    ['an enabled comparison that does not', { enabled: 1, operation: 2 }, 0, { dot: false }],
    ['a negative boolean status', { enabled: 1, operation: 7 }, -1, { dot: true }],
    ['a disabled comparison', { enabled: 0, operation: 2 }, 1, null],
    ['a raw result', { enabled: 1, operation: 14 }, -250, { number: -250 }],
    ['a raw result not reported yet', { enabled: 1, operation: 44 }, undefined, { number: 0 }],
    ['an operation without a result', { enabled: 1, operation: 18 }, 5, null],
  ])('%s', (_, patch, value, shown) => {
    expect(conditionStatus(condition(patch), value)).toEqual(shown)
  })
})
