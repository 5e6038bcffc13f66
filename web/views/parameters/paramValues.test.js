import { describe, expect, it } from 'vitest'
import { bitIsSet, checkEdit, editRange, toggleBit, valueText } from './paramValues.js'

const BITS = [{ bit: 0, label: 'A' }, { bit: 1, label: 'B' }, { bit: 2, label: 'C' }]
const MODES = [{ value: 0, label: 'Stabilize' }, { value: 6, label: 'RTL' }]

describe('value text', () => {
  it.each([
    ['a bit mask with two of three listed bits set', 5, { bits: BITS }, '5 (2/3)'],
    ['a bit mask with an unlisted bit set', 8, { bits: BITS }, '8 (0/3)'],
    ['a bit mask above bit 31', 2 ** 40 + 1, { bits: [{ bit: 0 }, { bit: 40 }] }, `${2 ** 40 + 1} (2/2)`],
    ['an enumeration value with a label', 6, { values: MODES }, '6 - RTL'],
    ['an enumeration value without one', 3, { values: MODES }, '3'],
    ['a plain single-precision value, as few digits as read back the same', Math.fround(0.1), {}, '0.1'],
    ['a tiny value', 1e-7, {}, '1e-7'],
  ])('%s', (_, value, meta, text) => {
    expect(valueText(value, meta)).toBe(text)
  })
})

describe('bits', () => {
  it.each([
    [5, 1, 7],
    [7, 1, 5],
    [0, 0, 1],
    [2 ** 31, 31, 0],
    [0, 35, 2 ** 35],
  ])('toggling bit %s of %s gives %s', (value, bit, result) => {
    expect(toggleBit(value, bit)).toBe(result)
    expect(bitIsSet(result, bit)).toBe(!bitIsSet(value, bit))
  })
})

describe('checking an edit', () => {
  const INT8 = 2
  const UINT16 = 3
  const INT16 = 4
  const REAL32 = 9
  it.each([
    ['a fraction for an INT16', '2.5', { mavType: INT16 }, { ok: false, reason: 'wholeOnly' }],
    ['a whole number for an INT16 written with a fraction', '3.0', { mavType: INT16 }, { ok: true, value: 3, outOfRange: false }],
    ['a fraction for a REAL32', '2.5', { mavType: REAL32 }, { ok: true, value: 2.5, outOfRange: false }],
    ['128 for an INT8', '128', { mavType: INT8 }, { ok: false, reason: 'typeLimits', limits: [-128, 127] }],
    ['-1 for a UINT16', '-1', { mavType: UINT16 }, { ok: false, reason: 'typeLimits', limits: [0, 65535] }],
    ['-128 for an INT8', '-128', { mavType: INT8 }, { ok: true, value: -128, outOfRange: false }],
    ['a value above the range', '20', { mavType: REAL32, range: [0, 10] }, { ok: true, value: 20, outOfRange: true }],
    ['the range maximum', '10', { mavType: REAL32, range: [0, 10] }, { ok: true, value: 10, outOfRange: false }],
    ['an empty field', ' ', { mavType: REAL32 }, { ok: false, reason: 'notNumber' }],
    ['text', '12abc', { mavType: REAL32 }, { ok: false, reason: 'notNumber' }],
  ])('%s', (_, text, param, result) => {
    expect(checkEdit(text, param)).toEqual(result)
  })

  it.each([
    ['the metadata range first', [0, 5], { min: 0, max: 1 }, [0, 5]],
    ['else the record\'s own bounds', null, { min: 925, max: 1100 }, [925, 1100]],
    ['no range for an unbounded record', null, { min: -Infinity, max: Infinity }, null],
  ])('takes %s', (_, meta, record, range) => {
    expect(editRange(meta, record)).toEqual(range)
  })
})
