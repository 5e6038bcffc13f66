// The parse result as its readers see it, over the worker's columns and the file buffer:
// `points[i]` is decoded on access (a few kept), the fast columns serve readers that walk every
// snapshot. Snapshots share the message objects that did not change between them; both are frozen.
//
//   const result = createTlogResult(raw, { table })
//   result.points.length; result.points[i].VFR_HUD.alt; result.column('VFR_HUD', 'alt')
//   seekIndexForTime(result, result.startTime + 60_000)

import { createMavlinkCodec } from '../mavlink/codec.js'
import { ARMED_UNKNOWN } from './tlogParse.js'

export function createTlogResult(raw, { table }) {
  const codec = createMavlinkCodec({ table })
  const bytes = new Uint8Array(raw.buffer)
  const count = raw.count
  const messages = new Bounded(MESSAGE_CACHE)
  const snapshots = new Bounded(SNAPSHOT_CACHE)
  const columns = new Map()
  let modes = null

  const messageAt = (offset) => {
    let fields = messages.get(offset)
    if (!fields) {
      fields = decodeAt(codec, bytes, offset)
      messages.set(offset, fields)
    }
    return fields
  }

  const snapshotAt = (i) => {
    let snapshot = snapshots.get(i)
    if (snapshot) return snapshot
    snapshot = {}
    for (let n = 0; n < raw.messageNames.length; n++) {
      const offset = raw.offsets[n][i]
      if (offset >= 0) snapshot[raw.messageNames[n]] = messageAt(offset)
    }
    if (raw.armed[i] !== ARMED_UNKNOWN) {
      snapshot._mode = raw.modeKeys[raw.modeIndex[i]]
      snapshot._armed = raw.armed[i] === 1
    }
    snapshot._time = raw.times[i]
    snapshot._lat = raw.lats[i]
    snapshot._lng = raw.lngs[i]
    Object.freeze(snapshot)
    snapshots.set(i, snapshot)
    return snapshot
  }

  return {
    points: lazyList(count, snapshotAt),
    events: raw.events,
    waypoints: raw.waypoints,
    missionItems: raw.missionItems,
    startTime: raw.startTime,
    endTime: raw.endTime,
    duration: raw.endTime - raw.startTime,
    vehicleType: raw.vehicleType,
    totalPackets: raw.totalPackets,
    parsedMessages: raw.parsedMessages,
    hasGps: raw.hasGps,
    times: raw.times,
    lats: raw.lats,
    lngs: raw.lngs,

    // One value per snapshot, NaN where the message or a numeric field is missing.
    column(messageName, fieldName) {
      const key = `${messageName}.${fieldName}`
      let values = columns.get(key)
      if (values) return values
      values = new Float64Array(count).fill(NaN)
      const n = raw.messageNames.indexOf(messageName)
      if (n >= 0) {
        const offsets = raw.offsets[n]
        let lastOffset = -1
        let value = NaN
        for (let i = 0; i < count; i++) {
          const offset = offsets[i]
          if (offset < 0) continue
          if (offset !== lastOffset) {
            value = numeric(decodeAt(codec, bytes, offset)?.[fieldName])
            lastOffset = offset
          }
          values[i] = value
        }
      }
      columns.set(key, values)
      return values
    },

    // Mode key per snapshot (undefined before the first vehicle heartbeat).
    get modes() {
      if (!modes) modes = Array.from({ length: count }, (_, i) => this.modeAt(i))
      return modes
    },

    modeAt(i) {
      return raw.armed[i] === ARMED_UNKNOWN ? undefined : raw.modeKeys[raw.modeIndex[i]]
    },
  }
}

// Index of the first snapshot, in snapshot order, whose time is at or after timeMs; the last one
// when all lie before it, -1 without snapshots. Times rise within runs that a clock jump back ends.
export function seekIndexForTime(result, timeMs) {
  const times = result.times
  if (!times.length) return -1
  for (const [from, to] of runsOf(times)) {
    if (times[to - 1] < timeMs) continue
    let lo = from
    let hi = to - 1
    while (lo < hi) {
      const mid = (lo + hi) >> 1
      if (times[mid] >= timeMs) hi = mid
      else lo = mid + 1
    }
    return lo
  }
  return times.length - 1
}

const runCache = new WeakMap()

function runsOf(times) {
  let runs = runCache.get(times)
  if (runs) return runs
  runs = []
  let from = 0
  for (let i = 1; i < times.length; i++) {
    if (times[i] < times[i - 1]) {
      runs.push([from, i])
      from = i
    }
  }
  runs.push([from, times.length])
  runCache.set(times, runs)
  return runs
}

// The message's own fields in definition order, without the decoder's bookkeeping.
function decodeAt(codec, bytes, offset) {
  const message = codec.parse(bytes.subarray(offset, offset + frameLength(bytes, offset)))[0]
  if (!message || !message.fieldNames) return null
  const fields = {}
  for (const key of message.fieldNames) fields[key] = message[key]
  return Object.freeze(fields)
}

function frameLength(bytes, offset) {
  if (bytes[offset] === 0xfe) return 8 + bytes[offset + 1]
  return 12 + bytes[offset + 1] + (bytes[offset + 2] & 1 ? 13 : 0)
}

function numeric(value) {
  if (typeof value === 'number') return value
  if (typeof value === 'bigint') return Number(value)
  return NaN
}

// An array-like whose items are made when read.
function lazyList(length, itemAt) {
  const target = {
    length,
    at(i) {
      const index = i < 0 ? length + i : i
      return index >= 0 && index < length ? itemAt(index) : undefined
    },
    *[Symbol.iterator]() {
      for (let i = 0; i < length; i++) yield itemAt(i)
    },
    forEach(fn) {
      for (let i = 0; i < length; i++) fn(itemAt(i), i)
    },
    map(fn) {
      const out = new Array(length)
      for (let i = 0; i < length; i++) out[i] = fn(itemAt(i), i)
      return out
    },
    slice(from = 0, to = length) {
      const start = from < 0 ? Math.max(0, length + from) : Math.min(from, length)
      const end = to < 0 ? Math.max(0, length + to) : Math.min(to, length)
      const out = []
      for (let i = start; i < end; i++) out.push(itemAt(i))
      return out
    },
  }
  return new Proxy(target, {
    get(t, key, receiver) {
      if (typeof key === 'string') {
        const index = indexOf(key)
        if (index >= 0) return index < length ? itemAt(index) : undefined
      }
      return Reflect.get(t, key, receiver)
    },
    has(t, key) {
      if (typeof key === 'string') {
        const index = indexOf(key)
        if (index >= 0) return index < length
      }
      return Reflect.has(t, key)
    },
  })
}

function indexOf(key) {
  const c = key.charCodeAt(0)
  if (c < 48 || c > 57) return -1
  const n = Number(key)
  return Number.isInteger(n) && String(n) === key ? n : -1
}

// A map of at most `limit` entries that lets the oldest go first.
class Bounded {
  constructor(limit) {
    this.limit = limit
    this.map = new Map()
  }

  get(key) {
    return this.map.get(key)
  }

  set(key, value) {
    if (this.map.size >= this.limit) this.map.delete(this.map.keys().next().value)
    this.map.set(key, value)
  }
}

const MESSAGE_CACHE = 512
const SNAPSHOT_CACHE = 64
