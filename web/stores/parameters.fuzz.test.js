import fc from 'fast-check'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useParametersStore } from './parameters.js'
import { useVehiclesStore } from './vehicles.js'

const RUNS = { seed: 0x706172, numRuns: 200 }
const MAV_TYPES = [2, 4, 6, 9]

// A vehicle holding these records, and the parameters store over it.
function storeWith(records) {
  const vehicles = useVehiclesStore()
  const device = vehicles.ensureDevice(1, 1)
  device.paramState.params = records.map((r) => ({ ...r, default: r.value, min: -Infinity, max: Infinity }))
  device.paramState.paramTotal = records.length
  device.paramState.receivedIndices = new Set(records.map((_, i) => i))
  return useParametersStore()
}

const name = fc.stringMatching(/^[A-Z][A-Z0-9_]{0,15}$/)
const record = fc.record({ name, mavType: fc.constantFrom(...MAV_TYPES), value: fc.float({ noNaN: true, noDefaultInfinity: true }) })
  .map((r) => (r.mavType === 9 ? r : { ...r, value: Math.round(r.value) % 100000 }))
const records = fc.uniqueArray(record, { maxLength: 30, selector: (r) => r.name })

// Value texts a file may hold, sound and not: numbers of every size, and what only looks like one.
const valueText = fc.oneof(
  fc.double().map(String),
  fc.float().map(String),
  fc.integer().map(String),
  fc.stringMatching(/^-?[0-9.eE+-]{1,12}$/),
  fc.constantFrom('1e999', '-1e39', '3.5e38', '0x10', '1.2.3', '--1', 'NaN', 'Infinity', '.', 'e5', '5e'),
)
const separator = fc.constantFrom(',', ' ', '\t', ', ', ',,', ' \t ', '\u00a0', '\u3000')
const lineOf = (names) => fc.oneof(
  { weight: 6, arbitrary: fc.tuple(names, separator, valueText, fc.constantFrom('', ' # note', '\r', ',extra')).map((parts) => parts.join('')) },
  fc.constantFrom('', '#', '# RTL_ALT,100', '   ', '\r'),
  fc.string({ unit: 'binary', maxLength: 40 }),
  // Long runs of what a line is made of, for a matcher that might look back over them.
  fc.tuple(fc.nat(5000), fc.constantFrom('A', ' ', ',', '9', '-', 'e')).map(([n, c]) => `A${c.repeat(n)} ${'9'.repeat(n)}`),
)

beforeEach(() => setActivePinia(createPinia()))

describe('parameter-file import under hostile files', () => {
  it('reads an exported file back as the same values', () => {
    fc.assert(fc.property(records, (list) => {
      setActivePinia(createPinia())
      const store = storeWith(list)
      const rows = store.previewImport(store.exportParams())
      expect(rows.map((r) => [r.name, r.status])).toEqual(list.map((r) => [r.name, 'same']).sort(([a], [b]) => a.localeCompare(b)))
    }), RUNS)
  })

  it('takes from any text only lines with a name and a value the vehicle can hold, the first of each name', () => {
    // Lines about the vehicle's own parameters, about unknown ones, and junk.
    const fileFor = (list) => fc.array(lineOf(list.length ? fc.oneof(fc.constantFrom(...list.map((r) => r.name)), name) : name), { maxLength: 60, size: 'max' })
    fc.assert(fc.property(records.chain((list) => fc.tuple(fc.constant(list), fileFor(list))), ([list, lines]) => {
      setActivePinia(createPinia())
      const store = storeWith(list)
      const text = lines.join('\n')
      const rows = store.previewImport(text)
      expect(new Set(rows.map((r) => r.name)).size).toBe(rows.length)
      for (const row of rows) {
        expect(row.name).toMatch(/^[A-Za-z0-9_]+$/)
        expect(Number.isFinite(Math.fround(row.fileValue))).toBe(true)
        expect(row.status === 'missing').toBe(!list.some((r) => r.name === row.name))
      }
      expect(store.importParams(text).loaded).toBe(store.modifiedCount)
      expect(store.params.every((p) => Number.isFinite(Math.fround(p.value)))).toBe(true)
    }), RUNS)
  })
})

describe('parameter-file import: files fuzzing found', () => {
  it.each([
    ['a value beyond double precision', 'A,1e999', []],
    ['a value beyond single precision', 'A -1e39', []],
    ['such a value before a sound line of the same name', 'A,1e999\nA,2', [2]],
  ])('%s', (_, text, values) => {
    const store = storeWith([{ name: 'A', mavType: 9, value: 1 }])
    expect(store.previewImport(text).map((row) => row.fileValue)).toEqual(values)
  })
})
