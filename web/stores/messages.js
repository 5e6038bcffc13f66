// The store "messages": every MAVLink message the service decodes, for the message inspector. The
// connection store hands it to the MAVLink service, which records into it and runs its rate timer.
//
// Messages arrive by the thousand a second, so recording touches no reactive state: records go into
// a fixed ring and counters of plain objects, and the reactive members are published from them at
// most once per animation frame.
import { defineStore } from 'pinia'
import { computed, markRaw, shallowRef } from 'vue'
import table from 'virtual:mavlink-table'
import { mavlinkText } from '../services/mavlink/codec.js'

export const HELD_MESSAGES = 2000
const RATE_TICK_MS = 1000
// A hidden window gets no animation frames; a timer publishes then.
const HIDDEN_WINDOW_PUBLISH_MS = 250

export const useMessagesStore = defineStore('messages', () => {
  const ring = new Array(HELD_MESSAGES)
  let next = 0
  let held = 0
  const live = new Map() // name -> {count, lastTime, rate, msgId, lastMsg}
  const countsAtTick = new Map()
  let rateTimer = null
  let clock = null
  let lastTickAt = 0

  const version = shallowRef(0)
  const messageStats = shallowRef(markRaw({}))
  const statsList = shallowRef(markRaw([]))
  const messageNames = shallowRef(markRaw([]))
  // Read only when shown: a copy of the ring, oldest first.
  const messages = computed(() => {
    void version.value
    const start = held < HELD_MESSAGES ? 0 : next
    const out = new Array(held)
    for (let i = 0; i < held; i++) out[i] = ring[(start + i) % HELD_MESSAGES]
    return markRaw(out)
  })

  const publisher = framePublisher(publish)

  function recordMessage(message) {
    const record = new MessageRecord(message, Date.now())
    ring[next] = record
    next = (next + 1) % HELD_MESSAGES
    if (held < HELD_MESSAGES) held++
    let stats = live.get(record.name)
    if (!stats) {
      stats = { count: 0, lastTime: 0, rate: 0, msgId: record.msgId, lastMsg: null }
      live.set(record.name, stats)
    }
    stats.count++
    stats.lastTime = record.timestamp
    stats.lastMsg = record
    publisher.schedule()
  }

  // now: a monotonic clock in milliseconds; a tick divides by the time it measured, so a late or
  // early timer still gives messages per second.
  function startRateCalc({ now = () => performance.now() } = {}) {
    stopRateCalc()
    // Counts from an earlier link are not this link's traffic.
    for (const [name, stats] of live) countsAtTick.set(name, stats.count)
    clock = now
    lastTickAt = now()
    rateTimer = setInterval(() => tick(now()), RATE_TICK_MS)
  }

  function stopRateCalc() {
    clearInterval(rateTimer)
    rateTimer = null
  }

  function tick(at) {
    const seconds = (at - lastTickAt) / 1000
    lastTickAt = at
    if (!(seconds > 0)) return
    for (const [name, stats] of live) {
      stats.rate = (stats.count - (countsAtTick.get(name) ?? 0)) / seconds
      countsAtTick.set(name, stats.count)
    }
    publisher.schedule()
  }

  function clear() {
    ring.fill(undefined)
    next = 0
    held = 0
    live.clear()
    countsAtTick.clear()
    // The next tick's second starts here, or it would count part of one over the whole.
    if (rateTimer !== null) lastTickAt = clock()
    publisher.cancel()
    publish()
  }

  function publish() {
    const byName = {}
    const list = []
    for (const [name, stats] of live) {
      const entry = { count: stats.count, lastTime: stats.lastTime, rate: stats.rate, msgId: stats.msgId, lastMsg: stats.lastMsg }
      byName[name] = entry
      list.push({ name, ...entry })
    }
    list.sort((a, b) => b.rate - a.rate || b.count - a.count)
    messageStats.value = markRaw(byName)
    statsList.value = markRaw(list)
    messageNames.value = markRaw(list.map((s) => s.name))
    version.value++
  }

  return { messages, messageStats, statsList, messageNames, recordMessage, startRateCalc, stopRateCalc, clear }
})

// The frame's bytes as upper-case hexadecimal pairs, separated by single spaces.
export function hexText(bytes) {
  if (!bytes?.length) return ''
  let out = HEX[bytes[0]]
  for (let i = 1; i < bytes.length; i++) out += ' ' + HEX[bytes[i]]
  return out
}

const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).toUpperCase().padStart(2, '0'))
const NOT_FIELDS = new Set(['name', 'header', 'fieldNames', 'rawFrame', 'rawPayload'])

// One received message. The field record and the hex text are made when first read: most records
// are never looked at.
class MessageRecord {
  constructor(message, timestamp) {
    const header = message.header ?? {}
    this.timestamp = timestamp
    this.msgId = header.msgId ?? 0
    this.name = message.name || `MSG_${this.msgId}`
    this.srcSystem = header.srcSystem ?? 0
    this.srcComponent = header.srcComponent ?? 0
    this.rawBytes = message.rawFrame ?? null
    this.rawLength = this.rawBytes?.length ?? 0
    this.message = message
    this.fieldRecord = null
  }

  get rawHex() {
    return hexText(this.rawBytes)
  }

  get fields() {
    if (this.fieldRecord) return this.fieldRecord
    const message = this.message
    const names = message.fieldNames ?? Object.keys(message).filter((key) => !NOT_FIELDS.has(key))
    const texts = charArrayFields(this.msgId)
    const fields = {}
    for (const name of names) {
      const value = message[name]
      fields[name] = texts?.has(name) && value instanceof Uint8Array ? mavlinkText(value) : value
    }
    return (this.fieldRecord = fields)
  }
}

// Records are never made reactive: marked once here, through the prototype, not once per message.
markRaw(MessageRecord.prototype)

let charFieldsById = null

// The char[n] fields of a message id: the decoder hands them over as bytes, the inspector shows text.
function charArrayFields(msgId) {
  if (!charFieldsById) {
    charFieldsById = new Map()
    for (const [id, , , , , rows] of table.messages) {
      const keys = rows.filter(([, type, arrayLen]) => type === 'char' && arrayLen).map(([name]) => (NOT_FIELDS.has(name) ? name + '_' : name))
      if (keys.length) charFieldsById.set(id, new Set(keys))
    }
  }
  return charFieldsById.get(msgId)
}

// Calls publish once at the next animation frame, however often it is scheduled before then.
function framePublisher(publish) {
  let frame = null
  let timer = null
  const cancel = () => {
    if (frame !== null) globalThis.cancelAnimationFrame?.(frame)
    clearTimeout(timer)
    frame = timer = null
  }
  const run = () => {
    cancel()
    publish()
  }
  return {
    schedule() {
      if (timer !== null) return
      if (typeof globalThis.requestAnimationFrame === 'function') frame = globalThis.requestAnimationFrame(run)
      timer = setTimeout(run, HIDDEN_WINDOW_PUBLISH_MS)
    },
    cancel,
  }
}
