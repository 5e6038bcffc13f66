import fc from 'fast-check'
import { createPinia, setActivePinia } from 'pinia'
import { toRaw } from 'vue'
import { describe, expect, it } from 'vitest'
import { useInavFcStore } from '../../stores/inavFc.js'
import { MSP_CODES } from './mspCodes.js'
import { DECODED_CODE_NAMES, decodeReply } from './mspDecoder.js'

const RUNS = { seed: 0x6d7364, numRuns: 200 }
const SHORT_PAYLOAD = /^payload too short/

const freshStore = () => {
  setActivePinia(createPinia())
  return useInavFcStore()
}

// The length of the shortest all-zero payload a row decodes without running out: the layout's fixed part.
const layoutLength = (code) => {
  const store = freshStore()
  for (let n = 0; n < 1024; n++) {
    try {
      decodeReply(code, new Uint8Array(n), store)
      return n
    } catch {
      // still too short
    }
  }
  return 1024
}
// Twice the layout, and never less than a few records of any list row.
const ROWS = DECODED_CODE_NAMES.map((name) => ({ name, code: MSP_CODES[name], longest: Math.max(64, 2 * layoutLength(MSP_CODES[name])) }))

const INITIAL = JSON.parse(JSON.stringify(freshStore().$state))

// The kind of a value as the pages rely on it; null and a record may stand for each other.
const kindOf = (value) => (Array.isArray(value) ? 'list' : value === null || typeof value === 'object' ? 'record' : typeof value)

// Where a model's shape differs from the one it started with: new members, members of another kind,
// records that lost or gained fields, lists with holes.
function shapeFaults(initial, now, path = 'fc', seen = new Set()) {
  if (now === null || typeof now !== 'object' || seen.has(now)) return []
  seen.add(now)
  const faults = []
  if (Array.isArray(now)) {
    for (let i = 0; i < now.length; i++) {
      if (!(i in now)) faults.push(`${path}[${i}] is a hole`)
      else faults.push(...shapeFaults(undefined, now[i], `${path}[${i}]`, seen))
    }
    return faults
  }
  // A record that started with named fields keeps exactly those; one that started empty is a dictionary.
  const fixed = initial && typeof initial === 'object' && !Array.isArray(initial) && Object.keys(initial).length > 0
  if (fixed) {
    const before = Object.keys(initial).sort().join()
    const after = Object.keys(now).sort().join()
    if (before !== after) faults.push(`${path} has fields ${after}, started with ${before}`)
  }
  for (const [key, value] of Object.entries(now)) {
    const old = fixed ? initial[key] : undefined
    if (fixed && old !== undefined && kindOf(old) !== kindOf(value)) faults.push(`${path}.${key} became a ${kindOf(value)}`)
    faults.push(...shapeFaults(old, value, `${path}.${key}`, seen))
  }
  return faults
}

// A store seen through a guard that notes every member written which the store does not have.
function guardedStore() {
  const store = freshStore()
  const members = new Set(Object.keys(store))
  const strays = []
  const guard = new Proxy(store, {
    set(target, key, value) {
      if (!members.has(key)) strays.push(String(key))
      return Reflect.set(target, key, value)
    },
    defineProperty(target, key, descriptor) {
      if (!members.has(key)) strays.push(String(key))
      return Reflect.defineProperty(target, key, descriptor)
    },
  })
  const records = () => Object.fromEntries(Object.keys(INITIAL).map((name) => [name, toRaw(store.$state[name])]))
  return { store, guard, strays, faults: () => shapeFaults(INITIAL, records()) }
}

// Decodes one reply; anything thrown other than the reader's own "payload too short" is returned.
function decodeQuietly(code, payload, fc) {
  try {
    decodeReply(code, payload, fc)
    return null
  } catch (error) {
    return error instanceof RangeError && SHORT_PAYLOAD.test(error.message) ? null : error
  }
}

const row = fc.constantFrom(...ROWS)
// Replies whose decoding reads what earlier replies left in the model: counts, sizes, zones.
const LINKED = ['MSP2_INAV_OSD_LAYOUTS', 'MSP2_INAV_CUSTOM_OSD_ELEMENTS', 'MSP2_INAV_CUSTOM_OSD_ELEMENT', 'MSP2_INAV_GEOZONE',
  'MSP2_INAV_GEOZONE_VERTEX', 'MSP_DEBUGMSG', 'MSP_RC', 'MSP2_INAV_LOGIC_CONDITIONS_SINGLE']
const linkedRow = fc.constantFrom(...ROWS.filter(({ name }) => LINKED.includes(name)))
// Small values often, so that indices and counts point at what is there.
const payloadByte = fc.oneof(fc.integer({ min: 0, max: 3 }), fc.integer({ min: 0, max: 255 }))

describe('MSP reply decoders under hostile replies', () => {
  it('take replies of every length up to twice their layout without a stray error or a write outside the model', () => {
    const rowAndContent = row.chain((r) => fc.tuple(fc.constant(r), fc.uint8Array({ minLength: r.longest, maxLength: r.longest })))
    fc.assert(fc.property(rowAndContent, ([{ code, longest }, content]) => {
      const { guard, strays, faults } = guardedStore()
      const errors = []
      for (let n = 0; n <= longest; n++) {
        const error = decodeQuietly(code, content.subarray(0, n), guard)
        if (error) errors.push(`${n} bytes: ${error}`)
      }
      expect(errors).toEqual([])
      expect(strays).toEqual([])
      expect(faults()).toEqual([])
    }), RUNS)
  })

  it('keep the model in shape over any sequence of replies, each reading what the ones before it left', () => {
    const anyRow = fc.oneof({ arbitrary: row, weight: 1 }, { arbitrary: linkedRow, weight: 4 })
    const reply = fc.tuple(anyRow, fc.array(payloadByte, { maxLength: 160, size: 'max' }).map((b) => Uint8Array.from(b)))
    fc.assert(fc.property(fc.array(reply, { minLength: 1, maxLength: 40, size: 'max' }), (replies) => {
      const { guard, strays, faults } = guardedStore()
      const errors = replies.map(([{ code, name }, payload]) => [name, decodeQuietly(code, payload, guard)]).filter(([, e]) => e)
      expect(errors).toEqual([])
      expect(strays).toEqual([])
      expect(faults()).toEqual([])
    }), RUNS)
  })
})

describe('MSP reply decoders: replies fuzzing found', () => {
  const zeros = (n) => new Array(n).fill(0)
  it.each([
    ['a vertex beyond the one a circular zone has room for', [
      ['MSP2_INAV_GEOZONE', [...zeros(13), 1]],
      ['MSP2_INAV_GEOZONE_VERTEX', [0, 2, ...zeros(8)]],
    ]],
  ])('%s leaves the model in shape', (_, replies) => {
    const { guard, faults } = guardedStore()
    for (const [name, payload] of replies) expect(decodeQuietly(MSP_CODES[name], Uint8Array.from(payload), guard)).toBeNull()
    expect(faults()).toEqual([])
  })
})
