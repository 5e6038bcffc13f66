// MAVLink 1/2 frame codec driven by the generated message table (virtual:mavlink-table): one
// generic field walker for every message of the dialect.
//
//   const codec = createMavlinkCodec({ table })
//   link.write(codec.encode('HEARTBEAT', { type: 6, autopilot: 8, mavlink_version: 3 }))
//   for (const item of codec.parse(bytes)) item.name === BAD_DATA ? noteError(item.reason) : route(item)
//
// A decoded message: { name, header: { msgId, srcSystem, srcComponent, seq }, <field values>,
// fieldNames, rawFrame (a view of the block handed to parse), rawPayload }. A failed frame: { name: BAD_DATA,
// header: { msgId: -1 }, reason, bytes (the bytes dropped, also a view: noise must not cost a copy) }.

export const BAD_DATA = 'bad_data'

export function createMavlinkCodec({ systemId = 255, componentId = 190, table } = {}) {
  if (!table || !Array.isArray(table.messages)) throw new Error('MAVLink codec needs the message table')
  const { byId, byName } = indexTable(table)
  let seq = 0
  let pending = EMPTY
  let examined = 0

  return {
    encode(name, fields = {}) {
      const msg = byName.get(name)
      if (!msg) throw new Error(`Unknown MAVLink message ${name}`)
      const payload = new Uint8Array(msg.fullLen)
      const view = new DataView(payload.buffer)
      for (const f of msg.fields) writeField(view, payload, f, f.key in fields ? fields[f.key] : fields[f.name])
      let len = payload.length
      while (len > 1 && payload[len - 1] === 0) len--
      const frame = new Uint8Array(V2_HEADER + len + 2)
      frame.set([V2_START, len, 0, 0, seq, systemId & 0xff, componentId & 0xff, msg.id & 0xff, (msg.id >> 8) & 0xff, msg.id >> 16])
      frame.set(payload.subarray(0, len), V2_HEADER)
      const crc = crc16Mcrf4xx([msg.crcExtra], crc16Mcrf4xx(frame.subarray(1, V2_HEADER + len)))
      frame[V2_HEADER + len] = crc & 0xff
      frame[V2_HEADER + len + 1] = crc >> 8
      seq = (seq + 1) & 0xff
      return frame
    },

    // Every complete frame now buffered, in order; an incomplete tail waits for the next call.
    // A candidate that fails a check is dropped by its start byte only, its item carrying the bytes
    // up to the next start byte, so that a false start byte in noise takes no good frame with it.
    parse(bytes) {
      const buf = concat(pending, bytes)
      examined += buf.length
      const out = []
      let pos = 0
      while (pos < buf.length) {
        const first = buf[pos]
        let reason
        if (first !== V2_START && first !== V1_START) {
          reason = `Bad prefix (${first})`
        } else {
          const headerLen = first === V2_START ? V2_HEADER : V1_HEADER
          if (pos + headerLen > buf.length) break
          const msg = byId.get(messageIdAt(buf, pos))
          reason = headerFault(buf, pos, msg)
          if (!reason) {
            const signed = first === V2_START && buf[pos + 2] & INCOMPAT_SIGNED
            const crcAt = headerLen + buf[pos + 1]
            const size = crcAt + 2 + (signed ? SIGNATURE_LEN : 0)
            if (pos + size > buf.length) break
            // A view, not a copy: every block handed to parse is a fresh array the caller lets go of.
            const frame = buf.subarray(pos, pos + size)
            examined += crcAt
            const received = frame[crcAt] | (frame[crcAt + 1] << 8)
            const computed = crcWithExtra(frame, crcAt, msg.crcExtra)
            if (received === computed) {
              // A signed frame whose checksum holds is a frame all the same: taken whole, then rejected.
              out.push(signed ? badData(signedFault(frame[1]), frame) : decodeFrame(frame, msg, headerLen))
              pos += size
              continue
            }
            reason = signed ? signedFault(frame[1]) : `invalid MAVLink CRC in msgID ${msg.id}: got 0x${hex16(received)}, expected 0x${hex16(computed)}`
          }
        }
        const next = nextStartByte(buf, pos + 1)
        out.push(badData(reason, buf.subarray(pos, next)))
        pos = next
      }
      pending = buf.slice(pos)
      return out
    },

    reset() {
      pending = EMPTY
      seq = 0
    },

    // Bytes of a frame begun but not complete, kept for the next call.
    get buffered() {
      return pending.length
    },

    // Bytes parse has scanned, copied or checksummed so far: its work, which noise must not make
    // grow faster than the input.
    get bytesExamined() {
      return examined
    },
  }
}

// CRC-16/MCRF4XX (the MAVLink X.25 checksum); pass the previous result as crc to continue.
export function crc16Mcrf4xx(bytes, crc = 0xffff) {
  for (let i = 0; i < bytes.length; i++) {
    let t = (bytes[i] ^ crc) & 0xff
    t = (t ^ (t << 4)) & 0xff
    crc = ((crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4)) & 0xffff
  }
  return crc
}

// Text of a char[n] field: every NUL removed, not only the padding.
export function mavlinkText(bytes) {
  return TEXT_DECODER.decode(bytes).replace(/\0/g, '')
}

const V1_START = 0xfe
const V2_START = 0xfd
const V1_HEADER = 6
const V2_HEADER = 10
const SIGNATURE_LEN = 13
const INCOMPAT_SIGNED = 0x01
const EMPTY = new Uint8Array(0)
const TEXT_DECODER = new TextDecoder()
const TEXT_ENCODER = new TextEncoder()
// Keys of a decoded message that are not fields; a field of the same name is kept under name + '_'.
const META_KEYS = new Set(['name', 'header', 'fieldNames', 'rawFrame', 'rawPayload'])

const TYPES = {
  uint8: { size: 1, get: (v, o) => v.getUint8(o), set: (v, o, x) => v.setUint8(o, toNumber(x)) },
  char: { size: 1, get: (v, o) => v.getUint8(o), set: (v, o, x) => v.setUint8(o, toNumber(x)) },
  int8: { size: 1, get: (v, o) => v.getInt8(o), set: (v, o, x) => v.setInt8(o, toNumber(x)) },
  uint16: { size: 2, get: (v, o) => v.getUint16(o, true), set: (v, o, x) => v.setUint16(o, toNumber(x), true) },
  int16: { size: 2, get: (v, o) => v.getInt16(o, true), set: (v, o, x) => v.setInt16(o, toNumber(x), true) },
  uint32: { size: 4, get: (v, o) => v.getUint32(o, true), set: (v, o, x) => v.setUint32(o, toNumber(x), true) },
  int32: { size: 4, get: (v, o) => v.getInt32(o, true), set: (v, o, x) => v.setInt32(o, toNumber(x), true) },
  uint64: { size: 8, get: (v, o) => v.getBigUint64(o, true), set: (v, o, x) => v.setBigUint64(o, toBigInt(x), true) },
  int64: { size: 8, get: (v, o) => v.getBigInt64(o, true), set: (v, o, x) => v.setBigInt64(o, toBigInt(x), true) },
  float: { size: 4, get: (v, o) => v.getFloat32(o, true), set: (v, o, x) => v.setFloat32(o, toFloat(x), true) },
  double: { size: 8, get: (v, o) => v.getFloat64(o, true), set: (v, o, x) => v.setFloat64(o, toFloat(x), true) },
}

const [T_UINT8, T_INT8, T_UINT16, T_INT16, T_UINT32, T_INT32, T_FLOAT, T_DOUBLE, T_UINT64, T_INT64] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]
// char decodes as uint8: char arrays stay bytes for mavlinkText.
const TYPE_CODES = {
  uint8: T_UINT8, char: T_UINT8, int8: T_INT8, uint16: T_UINT16, int16: T_INT16, uint32: T_UINT32,
  int32: T_INT32, float: T_FLOAT, double: T_DOUBLE, uint64: T_UINT64, int64: T_INT64,
}

const SCRATCH = new Uint8Array(256)
const SCRATCH_VIEW = new DataView(SCRATCH.buffer)

const indexCache = new WeakMap()

// Table rows: [id, name, crcExtra, baseLen, fullLen, [[field, type, arrayLen, offset, ext], ...] in
// wire order, [wire index of each field in definition order]].
function indexTable(table) {
  let index = indexCache.get(table)
  if (index) return index
  index = { byId: new Map(), byName: new Map() }
  for (const [id, name, crcExtra, baseLen, fullLen, rows, order] of table.messages) {
    const fields = rows.map(([fname, type, arrayLen, offset, ext]) => {
      if (!TYPES[type]) throw new Error(`MAVLink table: unknown field type ${type} in ${name}`)
      const key = META_KEYS.has(fname) ? fname + '_' : fname
      return { name: fname, key, type: TYPES[type], typeName: type, code: TYPE_CODES[type], arrayLen, offset, ext: !!ext }
    })
    const msg = { id, name, crcExtra, baseLen, fullLen, fields, fieldNames: order.map((i) => fields[i].key) }
    index.byId.set(id, msg)
    index.byName.set(name, msg)
  }
  indexCache.set(table, index)
  return index
}

// Bytes the frame at pos occupies, or 0 while its header is still incomplete.
export function frameSize(buf, pos) {
  if (buf[pos] === V1_START) return pos + 1 < buf.length ? V1_HEADER + buf[pos + 1] + 2 : 0
  if (pos + 2 >= buf.length) return 0
  const signature = buf[pos + 2] & INCOMPAT_SIGNED ? SIGNATURE_LEN : 0
  return V2_HEADER + buf[pos + 1] + 2 + signature
}

// Why the complete header at pos cannot begin a frame of the table, or '' when it can: only a
// candidate that passes is worth its checksum.
function headerFault(buf, pos, msg) {
  const v2 = buf[pos] === V2_START
  const len = buf[pos + 1]
  // MAVLink 2 defines one incompatibility flag; a header with any other is noise.
  if (v2 && buf[pos + 2] & ~INCOMPAT_SIGNED) return `Bad prefix (${V2_START})`
  let fault = ''
  if (!msg) fault = `Unknown MAVLink message ID (${messageIdAt(buf, pos)})`
  else if (v2 ? len > msg.fullLen : len !== msg.baseLen) {
    fault = `Invalid MAVLink message length: ${len} bytes for ${msg.name} (expected ${v2 ? `at most ${msg.fullLen}` : msg.baseLen})`
  }
  return fault && v2 && buf[pos + 2] & INCOMPAT_SIGNED ? signedFault(len) : fault
}

function signedFault(len) {
  return `Invalid MAVLink message length: signed frame (${len} payload bytes) not supported`
}

// A frame whose checks hold, decoded into its message.
function decodeFrame(frame, msg, headerLen) {
  const v2 = headerLen === V2_HEADER
  const msgId = msg.id
  const crcAt = headerLen + frame[1]
  const payload = new Uint8Array(msg.fullLen)
  payload.set(frame.subarray(headerLen, crcAt))
  // Scalars are read from one shared zero-extended copy: no DataView per frame.
  SCRATCH.set(payload)
  const header = v2
    ? { msgId, srcSystem: frame[5], srcComponent: frame[6], seq: frame[4] }
    : { msgId, srcSystem: frame[3], srcComponent: frame[4], seq: frame[2] }
  const out = { name: msg.name, header }
  const view = SCRATCH_VIEW
  const fields = msg.fields
  for (let i = 0; i < fields.length; i++) {
    const f = fields[i]
    out[f.key] = f.arrayLen ? readArray(view, payload, f) : readScalar(view, f.code, f.offset)
  }
  out.fieldNames = msg.fieldNames
  out.rawFrame = frame
  out.rawPayload = payload
  return out
}

// One switch over small integer codes instead of a call through each type's getter: the decoder
// runs for every field of thousands of frames a second.
function readScalar(view, code, offset) {
  switch (code) {
    case T_UINT8: return view.getUint8(offset)
    case T_INT8: return view.getInt8(offset)
    case T_UINT16: return view.getUint16(offset, true)
    case T_INT16: return view.getInt16(offset, true)
    case T_UINT32: return view.getUint32(offset, true)
    case T_INT32: return view.getInt32(offset, true)
    case T_FLOAT: return view.getFloat32(offset, true)
    case T_DOUBLE: return view.getFloat64(offset, true)
    case T_UINT64: return view.getBigUint64(offset, true)
    default: return view.getBigInt64(offset, true)
  }
}

function readArray(view, payload, f) {
  if (f.code === T_UINT8) return payload.slice(f.offset, f.offset + f.arrayLen)
  const values = new Array(f.arrayLen)
  const size = f.type.size
  for (let i = 0; i < f.arrayLen; i++) values[i] = readScalar(view, f.code, f.offset + i * size)
  return values
}

// The message id in the header of the frame at pos (MAVLink 1 or 2; the header must be there).
export function messageIdAt(buf, pos) {
  return buf[pos] === V2_START ? buf[pos + 7] | (buf[pos + 8] << 8) | (buf[pos + 9] << 16) : buf[pos + 5]
}

// The first MAVLink start byte at or after from, else the end of buf.
function nextStartByte(buf, from) {
  let i = from
  while (i < buf.length && buf[i] !== V2_START && buf[i] !== V1_START) i++
  return i
}

// Whether the checksum of the complete frame at pos holds with the message's CRC_EXTRA.
export function checksumHolds(buf, pos, crcExtra) {
  const frame = buf.subarray(pos)
  const crcAt = (frame[0] === V2_START ? V2_HEADER : V1_HEADER) + frame[1]
  return (frame[crcAt] | (frame[crcAt + 1] << 8)) === crcWithExtra(frame, crcAt, crcExtra)
}

// The frame's checksum over bytes 1..crcAt-1 and the message's CRC_EXTRA, without a copy.
function crcWithExtra(frame, crcAt, crcExtra) {
  let crc = 0xffff
  for (let i = 1; i <= crcAt; i++) {
    const byte = i < crcAt ? frame[i] : crcExtra
    let t = (byte ^ crc) & 0xff
    t = (t ^ (t << 4)) & 0xff
    crc = ((crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4)) & 0xffff
  }
  return crc
}

function writeField(view, payload, f, value) {
  if (value === undefined || value === null) return
  if (!f.arrayLen) return f.type.set(view, f.offset, value)
  if (typeof value === 'string') value = TEXT_ENCODER.encode(value)
  const n = Math.min(f.arrayLen, value.length)
  // Bytes into a byte field in one copy: GPS_RTCM_DATA carries thousands of them a second.
  if (f.code === T_UINT8 && value instanceof Uint8Array) return payload.set(value.subarray(0, n), f.offset)
  for (let i = 0; i < n; i++) f.type.set(view, f.offset + i * f.type.size, value[i])
}

function toNumber(x) {
  return typeof x === 'bigint' ? Number(BigInt.asIntN(64, x)) : Number(x) || 0
}

function toFloat(x) {
  return Number(x)
}

function toBigInt(x) {
  if (typeof x === 'bigint') return x
  const n = Math.trunc(Number(x))
  return Number.isFinite(n) ? BigInt(n) : 0n
}

function badData(reason, bytes) {
  return { name: BAD_DATA, header: { msgId: -1 }, reason, bytes }
}

function concat(a, b) {
  if (b instanceof ArrayBuffer) b = new Uint8Array(b)
  if (!a.length) return b instanceof Uint8Array ? b : Uint8Array.from(b)
  const out = new Uint8Array(a.length + b.length)
  out.set(a)
  out.set(b, a.length)
  return out
}

function hex16(n) {
  return n.toString(16).padStart(4, '0')
}
