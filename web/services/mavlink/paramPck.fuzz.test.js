import fc from 'fast-check'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PCK_MAGIC, PCK_MAGIC_WITH_DEFAULTS, unpackParamPck } from './paramPck.js'

const RUNS = { seed: 0x70636b, numRuns: 300 }
const HEADER_SIZE = 6

// Value types of the pack and the values each can hold.
const TYPES = {
  1: { size: 1, value: fc.integer({ min: -128, max: 127 }), write: (v, x) => v.setInt8(0, x) },
  2: { size: 2, value: fc.integer({ min: -32768, max: 32767 }), write: (v, x) => v.setInt16(0, x, true) },
  3: { size: 4, value: fc.integer({ min: -(2 ** 31), max: 2 ** 31 - 1 }), write: (v, x) => v.setInt32(0, x, true) },
  4: { size: 4, value: fc.float(), write: (v, x) => v.setFloat32(0, x, true) },
}
const valueBytes = (type, value) => {
  const view = new DataView(new ArrayBuffer(TYPES[type].size))
  TYPES[type].write(view, value)
  return [...new Uint8Array(view.buffer)]
}

// Names of a small alphabet too, so that neighbours share long prefixes.
const name = fc.oneof(fc.stringMatching(/^[A-Z][A-Z0-9_]{0,15}$/), fc.stringMatching(/^A[AB_]{0,15}$/))
const parameter = fc.constantFrom(1, 2, 3, 4).chain((type) => fc.record({
  name, type: fc.constant(type), value: TYPES[type].value, def: fc.option(TYPES[type].value, { nil: undefined }),
}))
const pack = fc.record({
  withDefaults: fc.boolean(),
  parameters: fc.uniqueArray(parameter, { minLength: 1, maxLength: 40, size: 'max', selector: (p) => p.name })
    .map((list) => list.sort((a, b) => (a.name < b.name ? -1 : 1))),
  // Zero bytes before each entry, as a vehicle pads its file.
  padding: fc.array(fc.constantFrom(0, 0, 0, 1, 3), { minLength: 1, maxLength: 5 }),
})

// The file a vehicle writes for these parameters, written apart from the reader: {bytes, ends, entries}
// with the offset after each entry and what the reader must give back.
function packFile({ withDefaults, parameters, padding }) {
  const body = []
  const ends = []
  let previous = ''
  parameters.forEach((p, i) => {
    body.push(...new Array(padding[i % padding.length]).fill(0))
    let shared = 0
    while (shared < 15 && shared < p.name.length - 1 && previous[shared] === p.name[shared]) shared++
    const fresh = p.name.slice(shared)
    const flagged = withDefaults && p.def !== undefined
    body.push(p.type | (flagged ? 0x10 : 0), shared | ((fresh.length - 1) << 4), ...Array.from(fresh, (c) => c.charCodeAt(0)))
    body.push(...valueBytes(p.type, p.value), ...(flagged ? valueBytes(p.type, p.def) : []))
    ends.push(HEADER_SIZE + body.length)
    previous = p.name
  })
  const magic = withDefaults ? PCK_MAGIC_WITH_DEFAULTS : PCK_MAGIC
  const count = parameters.length
  const bytes = Uint8Array.from([magic & 0xff, magic >> 8, count & 0xff, count >> 8, count & 0xff, count >> 8, ...body])
  const stored = (p, v) => (p.type === 4 ? Math.fround(v) : v)
  const entries = parameters.map((p) => ({
    name: p.name, value: stored(p, p.value), default: stored(p, withDefaults && p.def !== undefined ? p.def : p.value), packType: p.type,
  }))
  return { bytes, ends, entries }
}
const read = (bytes) => {
  const result = unpackParamPck(bytes)
  return result && { ...result, entries: result.entries.map(({ name, value, default: d, packType }) => ({ name, value, default: d, packType })) }
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}))
afterEach(() => vi.restoreAllMocks())

describe('parameter pack under damaged files', () => {
  it('reads a whole file back as the complete set, in file order', () => {
    fc.assert(fc.property(pack, (p) => {
      const { bytes, entries } = packFile(p)
      expect(read(bytes)).toMatchObject({ entries, complete: true, count: entries.length })
    }), RUNS)
  })

  it('reads a file cut anywhere before its last entry ends as the entries before the cut, never complete', () => {
    fc.assert(fc.property(pack, fc.nat(), (p, at) => {
      const { bytes, ends, entries } = packFile(p)
      const cut = HEADER_SIZE + (at % (ends.at(-1) - HEADER_SIZE))
      const whole = ends.filter((end) => end <= cut).length
      expect(read(bytes.subarray(0, cut))).toMatchObject({ entries: entries.slice(0, whole), complete: false })
    }), RUNS)
  })

  it('reads bytes after the last entry as padding when they are zero, else never as the complete set', () => {
    const tail = fc.oneof(fc.uint8Array({ minLength: 1, maxLength: 64, size: 'max' }), fc.nat(63).map((n) => new Uint8Array(n + 1)))
    fc.assert(fc.property(pack, tail, (p, after) => {
      const { bytes, entries } = packFile(p)
      const result = read(Uint8Array.from([...bytes, ...after]))
      if (result === null) return
      expect(result.entries.slice(0, entries.length)).toEqual(entries)
      expect(result.complete).toBe(after.every((b) => b === 0))
    }), RUNS)
  })

  it('gives no result or a set of well-formed entries for any bytes at all', () => {
    const header = fc.constantFrom(PCK_MAGIC, PCK_MAGIC_WITH_DEFAULTS).map((m) => [m & 0xff, m >> 8])
    const file = fc.oneof(fc.uint8Array({ maxLength: 600, size: 'max' }), fc.tuple(header, fc.uint8Array({ maxLength: 600, size: 'max' })).map(([h, rest]) => Uint8Array.from([...h, ...rest])))
    fc.assert(fc.property(file, (bytes) => {
      const result = read(bytes)
      if (result === null) return
      for (const entry of result.entries) {
        expect(entry.name.length).toBeGreaterThan(0)
        expect(entry.name.length).toBeLessThanOrEqual(31)
        expect(TYPES[entry.packType]).toBeDefined()
      }
      expect(result.entries.length).toBeLessThanOrEqual(Math.floor((bytes.length - HEADER_SIZE) / 4))
    }), RUNS)
  })
})
