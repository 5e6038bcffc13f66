// MAVLink framing for the test peers, on node-mavlink's codec and the ardupilotmega dialect (with
// the common, standard and minimal sets it includes). Field names are node-mavlink's camelCase
// names without the leading underscore of the command parameters (param1, not _param1; the x, y
// and z of COMMAND_INT are its param5, param6 and param7).

import nodeMavlink from 'node-mavlink'

const { MavLinkPacketSplitter, MavLinkPacketParser, MavLinkProtocolV2, x25crc, minimal, standard, common, ardupilotmega } = nodeMavlink

// Message classes by id and by MAVLink name.
export const REGISTRY = { ...minimal.REGISTRY, ...standard.REGISTRY, ...common.REGISTRY, ...ardupilotmega.REGISTRY }
export const MESSAGES = Object.fromEntries(Object.values(REGISTRY).map((clazz) => [clazz.MSG_NAME, clazz]))

export const messageId = (name) => messageClass(name).MSG_ID

// A message object with every field set: the given ones, zero (or empty) for the rest.
export function makeMessage(name, fields = {}) {
  const clazz = messageClass(name)
  const message = new clazz()
  const known = new Set()
  for (const field of clazz.FIELDS) {
    const key = fieldKey(field)
    known.add(key)
    message[field.name] = key in fields ? fields[key] : zeroOf(field)
  }
  for (const key of Object.keys(fields)) {
    if (!known.has(key)) throw new Error(`${name} has no field ${key}`)
  }
  return message
}

// One MAVLink 2 frame, unsigned. node-mavlink cuts an all-zero payload to nothing; MAVLink 2
// keeps the first payload byte, so such a frame is rebuilt with it.
export function encodeFrame(message, { seq, systemId, componentId }) {
  const frame = new MavLinkProtocolV2(systemId, componentId).serialize(message, seq)
  if (frame[1] > 0) return frame
  const kept = Buffer.concat([frame.subarray(0, 10), Buffer.from([0]), Buffer.alloc(2)])
  kept[1] = 1
  kept.writeUInt16LE(x25crc(kept, 1, 2, message.constructor.MAGIC_NUMBER), kept.length - 2)
  return kept
}

// An unsigned MAVLink 2 frame of encodeFrame again with another sequence number, and so another
// checksum; the frame itself is left as it was.
export function restamp(frame, seq) {
  const out = Buffer.from(frame)
  out[4] = seq
  const clazz = REGISTRY[out.readUIntLE(7, 3)]
  out.writeUInt16LE(x25crc(out, 1, 2, clazz.MAGIC_NUMBER), out.length - 2)
  return out
}

// Splits received bytes into frames. onFrame gets a decoded record per good frame, in order:
// { name, msgId, sysid, compid, seq, protocol (1 or 2), signed, fields, bytes }.
export class FrameDecoder {
  #splitter
  #stats = { frames: 0, badCrc: 0 }

  constructor(onFrame) {
    this.#splitter = new MavLinkPacketSplitter({}, { onCrcError: () => { this.#stats.badCrc += 1 } })
    const parser = this.#splitter.pipe(new MavLinkPacketParser())
    parser.on('data', (packet) => {
      this.#stats.frames += 1
      onFrame(toRecord(packet))
    })
  }

  push(bytes) {
    this.#splitter.write(Buffer.from(bytes))
  }

  // frames decoded, frames dropped for a bad checksum, frames of ids outside the dialects.
  get stats() {
    return { ...this.#stats, unknown: this.#splitter.unknownPackagesCount }
  }

  close() {
    this.#splitter.destroy()
  }
}

// A record as plain JSON: 64-bit numbers as decimal text, the frame's bytes as hex.
export function recordToJson(record) {
  return JSON.parse(JSON.stringify({ ...record, bytes: Buffer.from(record.bytes).toString('hex') }, (_, v) => (typeof v === 'bigint' ? v.toString() : v)))
}

// Does a record match? A name, a predicate, or an object whose keys are compared with the
// record's header keys (name, msgId, sysid, compid, seq, protocol) or else its fields.
export function matches(record, match) {
  if (match === undefined || match === null) return true
  if (typeof match === 'string') return record.name === match
  if (typeof match === 'function') return Boolean(match(record))
  return Object.entries(match).every(([key, want]) => {
    const got = key in HEADER_KEYS ? record[key] : record.fields[key]
    return got === want || (typeof got === 'bigint' && String(got) === String(want))
  })
}

const HEADER_KEYS = { name: 1, msgId: 1, sysid: 1, compid: 1, seq: 1, protocol: 1 }

function toRecord(packet) {
  const { header } = packet
  const clazz = REGISTRY[header.msgid]
  const fields = {}
  if (clazz) {
    const data = packet.protocol.data(packet.payload, clazz)
    for (const field of clazz.FIELDS) fields[fieldKey(field)] = data[field.name]
  }
  return {
    name: clazz?.MSG_NAME ?? `UNKNOWN_${header.msgid}`,
    msgId: header.msgid,
    sysid: header.sysid,
    compid: header.compid,
    seq: header.seq,
    protocol: packet.protocol instanceof MavLinkProtocolV2 ? 2 : 1,
    signed: packet.signature !== null,
    fields,
    bytes: packet.buffer,
  }
}

function messageClass(name) {
  const clazz = MESSAGES[name]
  if (!clazz) throw new Error(`unknown MAVLink message ${name}`)
  return clazz
}

const fieldKey = (field) => field.name.replace(/^_/, '')

function zeroOf(field) {
  const wide = field.type.startsWith('int64') || field.type.startsWith('uint64')
  if (field.type === 'char[]') return ''
  if (field.type.endsWith('[]')) return Array(field.length).fill(wide ? 0n : 0)
  return wide ? 0n : 0
}

// The frames an endpoint received, in order, with waiting for one to come.
export class FrameLog {
  #frames = []
  #waiters = new Set()

  // Numbers the record (index) and stamps it (time, ms since the epoch).
  add(record) {
    record.index = this.#frames.length
    record.time = Date.now()
    this.#frames.push(record)
    for (const waiter of [...this.#waiters]) if (waiter.predicate(record)) waiter.done(record)
  }

  frames(match, { since = 0 } = {}) {
    return this.#frames.slice(since).filter((r) => matches(r, match))
  }

  // The index the next frame will get: pass it as `since` to look only at later frames.
  mark() { return this.#frames.length }

  // The first frame from `since` on that passes the predicate, already there or still to come.
  waitFor(predicate, what, { since = 0, timeoutMs = 5000 } = {}) {
    const found = this.#frames.slice(since).find(predicate)
    if (found) return Promise.resolve(found)
    return new Promise((resolve, reject) => {
      const finish = () => {
        clearTimeout(timer)
        this.#waiters.delete(waiter)
      }
      const waiter = {
        predicate,
        done: (record) => { finish(); resolve(record) },
        fail: (error) => { finish(); reject(error) },
      }
      const timer = setTimeout(() => {
        const seen = [...new Set(this.#frames.slice(since).map((r) => r.name))].join(', ') || 'nothing'
        waiter.fail(new Error(`no frame matching ${describe(what)} within ${timeoutMs} ms (seen: ${seen})`))
      }, timeoutMs)
      this.#waiters.add(waiter)
    })
  }

  failWaiters(error) {
    for (const waiter of [...this.#waiters]) waiter.fail(error)
  }
}

function describe(match) {
  if (typeof match === 'function') return match.name || 'a predicate'
  return JSON.stringify(match)
}
