import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BUILTIN_BOUNDS, displayParamValue, formatParamValue, paramBounds, paramValueAsStored, sameAsStored, unpackParamPck } from './paramPck.js'

// Crafted pack files: a header, then entries given field by field so that faults can be placed exactly.
const INT8 = 1
const INT16 = 2
const INT32 = 3
const FLOAT = 4

function valueBytes(type, value) {
  const size = { [INT8]: 1, [INT16]: 2, [INT32]: 4, [FLOAT]: 4 }[type]
  const view = new DataView(new ArrayBuffer(size))
  if (type === INT8) view.setInt8(0, value)
  if (type === INT16) view.setInt16(0, value, true)
  if (type === INT32) view.setInt32(0, value, true)
  if (type === FLOAT) view.setFloat32(0, value, true)
  return [...new Uint8Array(view.buffer)]
}

// {type, shared = 0, chars, value, def (written with the default flag), flag (set the flag only)}
function entry({ type, shared = 0, chars, value, def, flag = def !== undefined }) {
  return [
    type | (flag ? 0x10 : 0),
    shared | ((chars.length - 1) << 4),
    ...[...chars].map((c) => c.charCodeAt(0)),
    ...valueBytes(type, value),
    ...(def === undefined ? [] : valueBytes(type, def)),
  ]
}

function pck({ magic = 0x671c, count, total = count, body }) {
  return Uint8Array.from([magic & 255, magic >> 8, count & 255, count >> 8, total & 255, total >> 8, ...body])
}

const warnings = () => console.warn.mock.calls.map((args) => args.join(' '))

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}))
afterEach(() => vi.restoreAllMocks())

describe('unpackParamPck', () => {
  it('reads every value type, defaults only where flagged, and names built from shared prefixes', () => {
    const body = [
      ...entry({ type: FLOAT, chars: 'ATC_RAT_PIT_D', value: 0.004, def: 0.0036 }),
      ...entry({ type: FLOAT, shared: 8, chars: 'RLL_P', value: 0.135 }),
      ...entry({ type: INT8, chars: 'FLTMODE1', value: -5, def: 0 }),
      ...entry({ type: INT16, shared: 7, chars: '_CH', value: -30000 }),
      ...entry({ type: INT32, chars: 'LOG_BITMASK', value: -2000000000, def: 176126 }),
    ]
    const pack = unpackParamPck(pck({ count: 5, total: 5, body }))
    expect(pack).toMatchObject({ withDefaults: true, count: 5, total: 5, complete: true })
    expect(pack.entries.map(({ name, value, default: d, mavType }) => [name, value, d, mavType])).toEqual([
      ['ATC_RAT_PIT_D', Math.fround(0.004), Math.fround(0.0036), 9],
      ['ATC_RAT_RLL_P', Math.fround(0.135), Math.fround(0.135), 9],
      ['FLTMODE1', -5, 0, 2],
      ['FLTMODE_CH', -30000, -30000, 4],
      ['LOG_BITMASK', -2000000000, 176126, 6],
    ])
    expect(console.warn).not.toHaveBeenCalled()
  })

  it('ignores the default flag in a file without defaults (no default bytes follow there)', () => {
    const body = [...entry({ type: INT8, chars: 'A', value: 3, flag: true }), ...entry({ type: INT8, chars: 'B', value: 4 })]
    const pack = unpackParamPck(pck({ magic: 0x671b, count: 2, body }))
    expect(pack.withDefaults).toBe(false)
    expect(pack.entries.map((e) => [e.name, e.value, e.default])).toEqual([['A', 3, 3], ['B', 4, 4]])
    expect(pack.complete).toBe(true)
  })

  it('skips zero padding before entries and after the last one', () => {
    const body = [0, 0, ...entry({ type: INT16, chars: 'RTL_ALT', value: 1500 }), 0, ...entry({ type: INT8, chars: 'SIMPLE', value: 1 }), 0, 0, 0]
    const pack = unpackParamPck(pck({ count: 2, body }))
    expect(pack.entries.map((e) => e.name)).toEqual(['RTL_ALT', 'SIMPLE'])
    expect(pack.complete).toBe(true)
  })

  const two = [...entry({ type: INT16, chars: 'RTL_ALT', value: 1500 }), ...entry({ type: FLOAT, shared: 4, chars: 'SPEED', value: 5 })]
  const cutAt = (bytes, drop) => bytes.slice(0, bytes.length - drop)

  // Damaged files keep what they read so far but never pass as the whole set.
  it.each([
    ['the last entry cut inside its value', pck({ count: 2, body: cutAt(two, 2) }), ['RTL_ALT'], 'Count mismatch: expected 2, got 1'],
    ['the last entry cut inside its name', pck({ count: 2, body: cutAt(two, 7) }), ['RTL_ALT'], 'Count mismatch: expected 2, got 1'],
    ['the default of a flagged entry missing', pck({ count: 1, body: cutAt(entry({ type: INT32, chars: 'X', value: 1, def: 2 }), 4) }), [], 'Count mismatch: expected 1, got 0'],
    ['a lone type byte at the end', pck({ count: 3, body: [...two, FLOAT] }), ['RTL_ALT', 'RTL_SPEED'], 'Count mismatch: expected 3, got 2'],
    ['fewer entries than the header counts', pck({ count: 3, body: two }), ['RTL_ALT', 'RTL_SPEED'], 'Count mismatch: expected 3, got 2'],
    ['more entries than the header counts', pck({ count: 1, body: two }), ['RTL_ALT', 'RTL_SPEED'], 'Count mismatch: expected 1, got 2'],
    ['a shared prefix longer than the previous name', pck({ count: 2, body: [...entry({ type: INT8, chars: 'AB', value: 1 }), ...entry({ type: INT8, shared: 5, chars: 'C', value: 1 })] }), ['AB'], 'Count mismatch: expected 2, got 1'],
    ['fewer parameters than the vehicle has', pck({ count: 2, total: 900, body: two }), ['RTL_ALT', 'RTL_SPEED'], null],
  ])('%s: keeps the entries read, not complete', (_, bytes, names, warning) => {
    const pack = unpackParamPck(bytes)
    expect(pack.entries.map((e) => e.name)).toEqual(names)
    expect(pack.complete).toBe(false)
    expect(warnings()).toEqual(warning ? ['[paramPck] ' + warning] : [])
  })

  it.each([
    ['an empty file', new Uint8Array(0), []],
    ['a file shorter than its header', Uint8Array.from([0x1c, 0x67, 1, 0, 1]), []],
    ['a wrong magic', pck({ magic: 0x1234, count: 0, body: [] }), ['[paramPck] Invalid magic: 0x1234']],
    ['an unknown value type, even after good entries', pck({ count: 3, body: [...two, 0x05, 0x00, 65, 0] }), ['[paramPck] Unknown type: 5']],
  ])('%s gives no result', (_, bytes, logged) => {
    expect(unpackParamPck(bytes)).toBeNull()
    expect(warnings()).toEqual(logged)
  })

  it('reads names byte by byte, one character each', () => {
    const pack = unpackParamPck(pck({ count: 1, body: [INT8, 0x10, 0xe9, 0x41, 7] }))
    expect(pack.entries[0].name).toBe('\u00e9A')
  })
})

describe('values', () => {
  it.each([
    [0, '0'],
    [-0, '0'],
    [1500, '1500'],
    [-2.5, '-2.5'],
    [Math.fround(0.1), '0.10000000149011612'],
    [0.000001, '0.000001'],
    [1e-7, '1e-7'],
    [-2.5e-7, '-2.5e-7'],
    [123456789012345680000, '123456789012345680000'],
    [1e21, '1e+21'],
  ])('%s is shown as %s', (value, text) => {
    expect(formatParamValue(value)).toBe(text)
    // -0 reads back as 0, which the vehicle holds the same.
    expect(Number(text) === value).toBe(true)
  })

  it.each([
    [Math.fround(0.1), '0.1'],
    [Math.fround(8.835), '8.835'],
    [Math.fround(-1.401), '-1.401'],
    [Math.fround(1e-7), '1e-7'],
    [Math.fround(123456.789), '123456.79'],
    [0.1, '0.1'],
    [1500, '1500'],
    [-0, '0'],
    [null, ''],
  ])('%s reads as %s', (value, text) => {
    expect(displayParamValue(value)).toBe(text)
    // What a person reads is still the value the vehicle keeps.
    if (typeof value === 'number') expect(Math.fround(Number(text)) === Math.fround(value)).toBe(true)
  })

  it.each([
    // type, sent, echoed, same
    [2, 3.4, 3, true],
    [2, 2.5, 3, true],
    [2, -2.5, -3, true],
    [2, 200, 127, false],
    [4, 40000, 32767, false],
    [6, 16777217, 16777216, true],
    [9, 0.1, Math.fround(0.1), true],
    [9, 0.1, 0.1000001, false],
    [9, 1, 1.0000001, false],
  ])('type %i: sent %s, vehicle holds %s -> same %s', (type, sent, held, same) => {
    expect(sameAsStored(type, held, sent)).toBe(same)
  })

  it('takes integers as rounded and REAL32 in single precision', () => {
    expect([paramValueAsStored(6, -7.5), paramValueAsStored(4, 12.49), paramValueAsStored(9, 0.2)]).toEqual([-8, 12, Math.fround(0.2)])
  })

  it('bounds the listed parameters and leaves the rest unbounded', () => {
    expect(Object.keys(BUILTIN_BOUNDS)).toHaveLength(33)
    expect(paramBounds('FS_THR_VALUE')).toEqual({ min: 925, max: 1100 })
    expect(paramBounds('RTL_ALT')).toEqual({ min: -Infinity, max: Infinity })
  })
})
