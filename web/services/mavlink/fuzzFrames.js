// MAVLink-shaped hostile input for the parsers' property tests (fast-check arbitraries): valid
// MAVLink 1, MAVLink 2 and signed frames of the generated message table, and the junk a radio, a
// broken cable or a wrong baud rate delivers around them.
//
//   const input = mavlinkInput(table)
//   fc.assert(fc.property(input.stream({ accepts: input.frameHolds }), blockSizes, (stream, sizes) => {
//     for (const block of cutIntoBlocks(stream.bytes, sizes)) parser.feed(block)
//     // ... the parser found exactly stream.frames
//   }), { seed, numRuns })
import fc from 'fast-check'
import { crc16Mcrf4xx } from './codec.js'

export const V1_START = 0xfe
export const V2_START = 0xfd
// The longest frame there is: signed MAVLink 2 with 255 payload bytes.
export const MAX_FRAME_BYTES = 10 + 255 + 2 + 13

// Block sizes a link may cut a stream into, empty blocks included; cutIntoBlocks uses them in turn.
export const blockSizes = fc.array(
  fc.oneof(fc.integer({ min: 0, max: 4 }), fc.integer({ min: 5, max: 64 }), fc.integer({ min: 65, max: 1024 })),
  { minLength: 1, maxLength: 12 },
)

export function cutIntoBlocks(bytes, sizes) {
  const blocks = []
  let at = 0
  while (at < bytes.length) {
    const before = at
    for (const size of sizes) {
      blocks.push(bytes.subarray(at, at + size))
      at = Math.min(bytes.length, at + size)
    }
    if (at === before) {
      blocks.push(bytes.subarray(at))
      at = bytes.length
    }
  }
  return blocks.length ? blocks : [bytes]
}

export function concatBytes(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const p of parts) {
    out.set(p, at)
    at += p.length
  }
  return out
}

export function mavlinkInput(table) {
  const messages = table.messages.map(([id, name, crcExtra, baseLen, fullLen]) => ({ id, name, crcExtra, baseLen, fullLen }))
  const byId = new Map(messages.map((m) => [m.id, m]))

  // Header facts of a candidate frame at pos, or null when pos holds no start byte or too few
  // bytes follow for a header.
  function candidateAt(buf, pos) {
    const v2 = buf[pos] === V2_START
    if (!v2 && buf[pos] !== V1_START) return null
    const headerLen = v2 ? 10 : 6
    if (pos + headerLen > buf.length) return null
    const flags = v2 ? buf[pos + 2] : 0
    const msgId = v2 ? buf[pos + 7] | (buf[pos + 8] << 8) | (buf[pos + 9] << 16) : buf[pos + 5]
    const length = buf[pos + 1]
    const size = headerLen + length + 2 + (flags & 1 ? 13 : 0)
    return { v2, headerLen, flags, msgId, msg: byId.get(msgId), length, size, complete: pos + size <= buf.length }
  }

  // Whether the bytes at pos are a whole frame a MAVLink receiver must take as one: only the
  // signing flag among the incompatibility flags, a message of the table with a payload length it
  // can have, and a checksum that holds (signed or not).
  function frameHolds(buf, pos) {
    const c = candidateAt(buf, pos)
    if (!c || !c.complete || c.flags & ~1 || !c.msg) return false
    if (c.v2 ? c.length > c.msg.fullLen : c.length !== c.msg.baseLen) return false
    const crcAt = pos + c.headerLen + c.length
    const crc = crc16Mcrf4xx([c.msg.crcExtra], crc16Mcrf4xx(buf.subarray(pos + 1, crcAt)))
    return buf[crcAt] === (crc & 0xff) && buf[crcAt + 1] === crc >> 8
  }

  const byte = fc.integer({ min: 0, max: 255 })
  const anyMessage = fc.constantFrom(...messages)
  const v1Message = fc.constantFrom(...messages.filter((m) => m.id < 256))
  const shortMessage = fc.constantFrom(...messages.filter((m) => m.fullLen < 255))
  const identity = fc.record({ seq: byte, sys: byte, comp: byte })
  const signature = fc.uint8Array({ minLength: 13, maxLength: 13 })
  const payloadOf = (min, max) => fc.uint8Array({ minLength: min, maxLength: max })

  const v2Frame = fc.tuple(anyMessage, identity, byte).chain(([msg, who, compat]) =>
    payloadOf(1, msg.fullLen).map((payload) => ({ bytes: buildFrame({ msg, payload, ...who, compat }), signed: false })))
  const signedFrame = fc.tuple(anyMessage, identity, byte, signature).chain(([msg, who, compat, sig]) =>
    payloadOf(1, msg.fullLen).map((payload) => ({ bytes: buildFrame({ msg, payload, ...who, compat, incompat: 1, signature: sig }), signed: true })))
  const v1Frame = fc.tuple(v1Message, identity).chain(([msg, who]) =>
    payloadOf(msg.baseLen, msg.baseLen).map((payload) => ({ bytes: buildFrame({ v1: true, msg, payload, ...who }), signed: false })))
  const frame = fc.oneof({ arbitrary: v2Frame, weight: 3 }, { arbitrary: v1Frame, weight: 2 }, { arbitrary: signedFrame, weight: 1 })

  // A header of a known message claiming a frame of any length, with nothing of the frame behind it.
  const claimedHeader = fc.oneof(
    fc.tuple(anyMessage, byte, fc.constantFrom(0, 1, 0x84), identity).map(([msg, length, flags, who]) =>
      Uint8Array.of(V2_START, length, flags, 0, who.seq, who.sys, who.comp, msg.id & 0xff, (msg.id >> 8) & 0xff, msg.id >> 16)),
    fc.tuple(v1Message, byte, identity).map(([msg, length, who]) => Uint8Array.of(V1_START, length, who.seq, who.sys, who.comp, msg.id)),
  )
  const truncatedFrame = frame.chain((f) => fc.integer({ min: 1, max: f.bytes.length - 1 }).map((n) => f.bytes.slice(0, n)))
  const damagedFrame = frame.chain((f) => fc.tuple(fc.nat(f.bytes.length - 1), fc.integer({ min: 1, max: 255 })).map(([at, flip]) => {
    const bytes = f.bytes.slice()
    bytes[at] ^= flip
    return bytes
  }))
  // Checksums that hold over headers no receiver may take: a payload longer than the message has,
  // a MAVLink 1 payload of another length, incompatibility flags MAVLink 2 does not define.
  const misfitFrame = fc.oneof(
    fc.tuple(shortMessage, identity).chain(([msg, who]) =>
      payloadOf(msg.fullLen + 1, 255).map((payload) => buildFrame({ msg, payload, ...who }))),
    fc.tuple(v1Message, identity).chain(([msg, who]) =>
      payloadOf(0, 255).filter((p) => p.length !== msg.baseLen).map((payload) => buildFrame({ v1: true, msg, payload, ...who }))),
    fc.tuple(anyMessage, identity, fc.integer({ min: 1, max: 127 })).chain(([msg, who, flags]) =>
      payloadOf(1, msg.fullLen).map((payload) => buildFrame({ msg, payload, ...who, incompat: flags << 1 }))),
  )
  const noisePiece = fc.oneof(
    { arbitrary: fc.uint8Array({ minLength: 1, maxLength: 40 }), weight: 3 },
    { arbitrary: fc.array(fc.constantFrom(V2_START, V1_START, 0x00, 0x01, 0xff), { minLength: 1, maxLength: 12 }).map((b) => Uint8Array.from(b)), weight: 2 },
    { arbitrary: claimedHeader, weight: 2 },
    { arbitrary: truncatedFrame, weight: 2 },
    { arbitrary: damagedFrame, weight: 2 },
    { arbitrary: misfitFrame, weight: 1 },
  )
  const noise = fc.array(noisePiece, { maxLength: 3 }).map(concatBytes)

  // Valid frames with noise before, between and after them. Noise is mended (its start byte
  // cleared) wherever it would begin a candidate `accepts` takes, so the frames are all there is to
  // find. With tail, the stream ends in one longest frame's worth of zero bytes, after which no
  // candidate is still waiting for bytes.
  function stream({ accepts = frameHolds, tail = true } = {}) {
    const part = fc.record({ noise, frame: fc.option(frame, { freq: 5 }) })
    return fc.tuple(fc.array(part, { maxLength: 10 }), noise).map(([parts, last]) => {
      const pieces = []
      const frames = []
      for (const p of parts) {
        pieces.push({ bytes: p.noise, noise: true })
        if (p.frame) {
          pieces.push({ bytes: p.frame.bytes, noise: false })
          frames.push(p.frame)
        }
      }
      pieces.push({ bytes: last, noise: true })
      if (tail) pieces.push({ bytes: new Uint8Array(MAX_FRAME_BYTES), noise: true })
      const bytes = concatBytes(pieces.map((p) => p.bytes))
      const isNoise = new Uint8Array(bytes.length)
      let at = 0
      for (const p of pieces) {
        if (p.noise) isNoise.fill(1, at, at + p.bytes.length)
        at += p.bytes.length
      }
      // From the end backwards: a candidate depends only on the bytes at and after its start.
      for (let pos = bytes.length - 1; pos >= 0; pos--) {
        if (isNoise[pos] && (bytes[pos] === V2_START || bytes[pos] === V1_START) && accepts(bytes, pos)) bytes[pos] = 0
      }
      return { bytes, frames }
    })
  }

  // The same stream shapes, noise left as it came: for properties that hold for any bytes.
  const hostile = fc.oneof(
    fc.uint8Array({ maxLength: 2048 }),
    stream({ accepts: () => false, tail: false }).map((s) => s.bytes),
  )

  // One noise piece over and over, 8 to 32 KB: the shape that makes a rescanning parser quadratic.
  const longNoise = fc.tuple(noisePiece, fc.integer({ min: 8192, max: 32768 })).map(([piece, length]) => {
    const bytes = new Uint8Array(length)
    for (let at = 0; at < length; at += piece.length) bytes.set(piece.subarray(0, length - at), at)
    return bytes
  })

  return { candidateAt, frameHolds, stream, hostile, longNoise }
}

// One frame with its checksum over header and payload plus the message's CRC_EXTRA.
function buildFrame({ v1 = false, msg, payload, seq = 0, sys = 1, comp = 1, incompat = 0, compat = 0, signature = null }) {
  const header = v1
    ? [V1_START, payload.length, seq, sys, comp, msg.id]
    : [V2_START, payload.length, incompat, compat, seq, sys, comp, msg.id & 0xff, (msg.id >> 8) & 0xff, msg.id >> 16]
  const body = concatBytes([Uint8Array.from(header), payload])
  const crc = crc16Mcrf4xx([msg.crcExtra], crc16Mcrf4xx(body.subarray(1)))
  return concatBytes([body, Uint8Array.of(crc & 0xff, crc >> 8), signature ?? new Uint8Array(0)])
}
