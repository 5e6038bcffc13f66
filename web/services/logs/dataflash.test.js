// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { CRAFTED, dataflashBytes, fmt, message } from '../../../tests/peers/vehicle/dataflash.mjs'
import { latin, parseDataflash, parseDataflashSlices, transferList } from './dataflash.js'

const log = (...parts) => Buffer.concat(parts)
const parse = (bytes) => parseDataflash(new Uint8Array(bytes))
const sliced = (bytes, size) => () => {
  const pieces = []
  for (let at = 0; at < bytes.length; at += size) pieces.push(new Uint8Array(bytes.subarray(at, at + size)))
  return pieces
}
// One field of type 9 named Val (plus TimeUS): the parsed column.
const oneField = (ch, raw) => {
  const body = Buffer.concat([Buffer.alloc(8), Buffer.from(raw)])
  const bytes = log(fmt({ type: 9, name: 'ONE', format: `Q${ch}`, labels: 'TimeUS,Val' }), Buffer.from([0xa3, 0x95, 9]), body)
  return parse(bytes).messages.ONE.Val
}
const le = (bytes) => Buffer.from(bytes)
const i32 = (v) => { const b = Buffer.alloc(4); b.writeInt32LE(v); return b }
const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b }
const f32 = (v) => { const b = Buffer.alloc(4); b.writeFloatLE(v); return b }
const f64 = (v) => { const b = Buffer.alloc(8); b.writeDoubleLE(v); return b }
const i64 = (v) => { const b = Buffer.alloc(8); b.writeBigInt64LE(v); return b }
const u64 = (v) => { const b = Buffer.alloc(8); b.writeBigUInt64LE(v); return b }
const text = (s, n) => { const b = Buffer.alloc(n); b.write(s, 'latin1'); return b }

describe('format characters: bytes → column type and value', () => {
  it.each([
    ['b', le([0xfe]), Float32Array, -2],
    ['B', le([0xfe]), Float32Array, 254],
    ['M', le([5]), Float32Array, 5],
    ['h', le([0x00, 0x80]), Float32Array, -32768],
    ['H', le([0xff, 0xff]), Float32Array, 65535],
    ['i', i32(16_777_217), Float64Array, 16_777_217],
    ['i', i32(-2_147_483_648), Float64Array, -2_147_483_648],
    ['I', u32(4_294_967_295), Float64Array, 4_294_967_295],
    ['f', f32(1.5), Float32Array, 1.5],
    ['d', f64(0.1), Float64Array, 0.1],
    ['c', le([0x9c, 0xff]), Float32Array, -1],
    ['C', le([0x10, 0x27]), Float32Array, 100],
    ['e', i32(-1_677_721_701), Float64Array, -16_777_217.01],
    ['E', u32(4_294_967_295), Float64Array, 42_949_672.95],
    ['L', i32(-1_799_999_999), Float64Array, -179.9999999],
    ['q', i64(-(2n ** 53n) + 1n), Float64Array, -(2 ** 53) + 1],
    ['Q', u64(2n ** 52n + 3n), Float64Array, 2 ** 52 + 3],
  ])('%s %o', (ch, raw, Type, value) => {
    const column = oneField(ch, raw)
    expect(column).toBeInstanceOf(Type)
    expect(column[0]).toBeCloseTo(value, 10)
    if (Type === Float64Array) expect(column[0]).toBe(value)
  })

  it.each([
    ['n', text('AB\0C', 4), 'ABC'],
    ['N', text('RATE_RLL_P', 16), 'RATE_RLL_P'],
    ['Z', Buffer.from([0x80, 0x41, 0xe9, 0x9f, 0, 0x42, ...Buffer.alloc(58)]), '€AéŸ' + 'B'],
  ])('%s %o reads a text without NULs, one Windows-1252 character per byte', (ch, raw, value) => {
    expect(oneField(ch, raw)).toEqual([value])
  })

  it('a reads 32 signed 16-bit integers and A copies 64 bytes', () => {
    const ints = Array.from({ length: 32 }, (_, k) => (k % 2 ? -k : k) * 1000)
    const bytes = log(fmt({ type: 9, name: 'ARR', format: 'QaA', labels: 'TimeUS,Ints,Raw' }),
      message(9, 'QaA', [1, ints, Array.from({ length: 64 }, (_, k) => 255 - k)]))
    const { Ints, Raw } = parse(bytes).messages.ARR
    expect(Ints[0]).toBeInstanceOf(Int16Array)
    expect([...Ints[0]]).toEqual(ints)
    expect(Raw[0]).toBeInstanceOf(Uint8Array)
    expect(Raw[0][0]).toBe(255)
    expect(Raw[0][63]).toBe(192)
  })

  it.each(['TimeUS', 'Lat', 'Lng', 'GMS', 'GWk', 'T'])('%s stays in a 64-bit column whatever its character', (label) => {
    const bytes = log(fmt({ type: 9, name: 'W', format: 'f', labels: label }), message(9, 'f', [0.1]))
    expect(parse(bytes).messages.W[label]).toBeInstanceOf(Float64Array)
  })

  it('takes fields pairwise up to the shorter of labels and format; an unknown character ends the fields', () => {
    const bytes = log(
      fmt({ type: 1, name: 'MORE', format: 'QBB', labels: 'TimeUS,A', length: 13 }), message(1, 'QBB', [1, 2, 3]),
      fmt({ type: 2, name: 'UNK', format: 'QxB', labels: 'TimeUS,X,B', length: 13 }), Buffer.from([0xa3, 0x95, 2, ...Buffer.alloc(10)]),
    )
    const { MORE, UNK } = parse(bytes).messages
    expect(Object.keys(MORE)).toEqual(['count', 'TimeUS', 'A'])
    expect(Object.keys(UNK)).toEqual(['count', 'TimeUS'])
  })

  it('latin removes every NUL', () => expect(latin(Uint8Array.from([0, 65, 0, 66, 0]), 0, 5)).toBe('AB'))
})

describe('crafted files', () => {
  const part = (name, format, labels, type = 1) => fmt({ type, name, format, labels })

  it('junk before the first message parses as if it were absent', () => {
    const body = log(part('ATT', 'QB', 'TimeUS,Roll'), message(1, 'QB', [5, 7]))
    expect(parse(log(Buffer.from([1, 2, 0xa3, 3, 0x95]), body))).toEqual(parse(body))
  })

  it('a file cut in a message keeps the messages before it', () => {
    const bytes = log(part('ATT', 'QB', 'TimeUS,Roll'), message(1, 'QB', [5, 7]), message(1, 'QB', [6, 8]).subarray(0, 8))
    expect(parse(bytes).messages.ATT.count).toBe(1)
  })

  it('a type without FMT is stepped over 3 bytes at a time, its body searched for headers', () => {
    const hidden = message(1, 'QB', [9, 4])
    const bytes = log(part('ATT', 'QB', 'TimeUS,Roll'), Buffer.from([0xa3, 0x95, 77]), hidden)
    expect([...parse(bytes).messages.ATT.Roll]).toEqual([4])
  })

  it('a file without FMT records gives an empty result', () => {
    expect(parse(Buffer.from([0xa3, 0x95, 1, 2, 3, 4, 5]))).toEqual({
      formats: {}, messages: {},
      metadata: { durationUs: 0, totalMessages: 0, firmware: '', startTimeUtc: null, modes: [], events: [], errors: [], params: {} },
    })
  })

  it('builds the summary from MODE (ModeNum before Mode), EV, ERR, PARM (later wins), MSG and GPS', () => {
    const bytes = log(
      part('MODE', 'QMB', 'TimeUS,Mode,ModeNum', 1), message(1, 'QMB', [100, 99, 5]),
      part('EV', 'QB', 'TimeUS,Id', 2), message(2, 'QB', [200, 10]),
      part('ERR', 'QBB', 'TimeUS,Subsys,ECode', 3), message(3, 'QBB', [300, 16, 2]),
      part('PARM', 'QNf', 'TimeUS,Name,Value', 4), message(4, 'QNf', [1, 'A_P', 1]), message(4, 'QNf', [2, '', 5]), message(4, 'QNf', [3, 'A_P', 2]),
      part('MSG', 'QZ', 'TimeUS,Message', 5), message(5, 'QZ', [1, 'Frame: QUAD']), message(5, 'QZ', [2, '  ArduPlane V4.5.1  ']),
      part('GPS', 'QIH', 'TimeUS,GMS,GWk', 6), message(6, 'QIH', [400, 0, 2000]), message(6, 'QIH', [1400, 1000, 2000]),
    )
    expect(parse(bytes).metadata).toEqual({
      durationUs: 1000, totalMessages: 10, firmware: 'ArduPlane V4.5.1', startTimeUtc: 1_525_564_800_000,
      modes: [{ timeUs: 100, mode: 5 }], events: [{ timeUs: 200, id: 10 }], errors: [{ timeUs: 300, subsys: 16, code: 2 }],
      params: { A_P: 2 },
    })
  })

  it('keeps markup and formulas in labels and texts as they are', () => {
    const { messages } = parse(CRAFTED.markup())
    expect(Object.keys(messages.MKUP)).toEqual(['count', 'TimeUS', '<b>x</b> & <img src=x onerror=alert(1)>', '=Note'])
    expect(messages.MSG.Message).toEqual(['<b>x</b> & <img src=x onerror=alert(1)>', '=HYPERLINK("http://x","y")'])
  })

  // Each mended fault, with what a sound parse gives.
  it.each([
    ['32-bit integers and positions keep every digit', 'wideIntegers', {
      WIDE: { count: 2, TimeUS: [1, 2], Sig: [16_777_217, -2_147_483_648], Uns: [4_294_967_295, 16_777_217], Pos: [-179.9999999, 89.1234567], Cent: [167_772.17, -21_474_836.48] },
    }],
    ['an FMT of length 0 is ignored and the scan goes on', 'fmtLengthZero', { GOOD: { count: 1, TimeUS: [5], Val: [9] } }],
    ['an FMT whose fields do not fit its length is ignored', 'fieldsPastLength', { GOOD: { count: 1, TimeUS: [5], Val: [9] } }],
    ['a later FMT applies from where it stands; one name keeps one record', 'fmtReplaced', {
      ONE: { count: 4, TimeUS: [10, 20, 30, 40], Val: [1, 2, 16_777_217, 4], Extra: [NaN, NaN, 0.5, 1.5] },
    }],
    ['a renamed type files its messages under the name in force', 'fmtRenamed', {
      OLD: { count: 1, TimeUS: [10], Val: [1] }, NEW: { count: 2, TimeUS: [20, 30], Val: [-2, -3] },
    }],
    ['a message before its FMT is skipped in both passes', 'beforeFmt', { LATE: { count: 1, TimeUS: [2], Val: [2] } }],
  ])('%s', (_, name, expected) => {
    const { messages } = parse(CRAFTED[name]())
    const plain = Object.fromEntries(Object.entries(messages).map(([type, record]) =>
      [type, Object.fromEntries(Object.entries(record).map(([label, column]) => [label, ArrayBuffer.isView(column) ? [...column] : column]))]))
    expect(plain).toEqual(expected)
  })

  it('a later FMT keeps the format of the name in formats', () => {
    expect(parse(CRAFTED.fmtReplaced()).formats.ONE).toEqual({ typeId: 1, length: 19, formatStr: 'QIf', labels: ['TimeUS', 'Val', 'Extra'] })
  })

  it('the start time comes from the first GPS row with a week number, not the first row', () => {
    expect(parse(CRAFTED.gpsNoFixFirst()).metadata.startTimeUtc).toBe(1_525_564_800_000)
  })

  it('a type described again with a longer length past the end of the file writes no row beyond its count', () => {
    const bytes = log(part('ONE', 'QB', 'TimeUS,Val'), message(1, 'QB', [1, 1]), part('ONE', 'QI', 'TimeUS,Val'), message(1, 'QB', [2, 2]))
    const { ONE } = parse(bytes).messages
    expect(ONE.count).toBe(1)
    expect(ONE.TimeUS.length).toBe(1)
  })
})

describe('a generated flight', () => {
  const { bytes, manifest } = dataflashBytes({ seconds: 8, seed: 3 })
  const whole = parse(bytes)

  it('gives every type the writer wrote, and the summary it describes', () => {
    const counts = Object.fromEntries(Object.entries(whole.messages).map(([name, record]) => [name, record.count]))
    expect(counts).toEqual(manifest.counts)
    expect(whole.metadata).toMatchObject({ firmware: manifest.firmware, startTimeUtc: manifest.startTimeUtc, modes: manifest.modes, params: manifest.params })
    expect(whole.metadata.durationUs).toBe(8e6)
  })

  it.each([3, 88, 89, 90, 511, 513, 4096])('gives the same result read in slices of %i bytes', async (size) => {
    expect(await parseDataflashSlices(sliced(bytes, size), bytes.length)).toEqual(whole)
  })

  it('reads slices from an async source, twice', async () => {
    let asked = 0
    const slices = () => {
      asked++
      return (async function* pieces() { for (const piece of sliced(bytes, 65536)()) yield piece })()
    }
    expect(await parseDataflashSlices(slices, bytes.length)).toEqual(whole)
    expect(asked).toBe(2)
  })

  it('posts rising progress: up to 29 while counting, 30 and 35 around the allocation, then up to 95, then 100', () => {
    const seen = []
    parseDataflash(new Uint8Array(bytes), { onProgress: (p) => seen.push(p) })
    expect([...seen].sort((a, b) => a - b)).toEqual(seen)
    expect(seen.slice(seen.indexOf(30) - 1, seen.indexOf(30) + 2)).toEqual([seen[seen.indexOf(30) - 1], 30, 35])
    expect(seen[seen.indexOf(30) - 1]).toBeLessThanOrEqual(29)
    expect(seen.at(-2)).toBeLessThanOrEqual(95)
    expect(seen.at(-1)).toBe(100)
    expect(seen.length).toBeLessThan(50)
  })

  it('lists the buffer of every numeric column for the transfer', () => {
    const list = transferList(whole)
    expect(list).toContain(whole.messages.IMU.TimeUS.buffer)
    expect(list).toContain(whole.messages.GPS.Lat.buffer)
    expect(list.every((buffer) => buffer instanceof ArrayBuffer)).toBe(true)
  })
})
