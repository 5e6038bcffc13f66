// Hostile MSP streams for the property tests: frames built apart from the codec's encoder, damaged
// copies of them, noise, and a reader that says which frames a stream holds when the only frame
// starts in it are the ones the generator placed.
import fc from 'fast-check'
import { crc8DvbS2 } from './mspCodec.js'

const BEGIN = 0x24
const PROTO_V1 = 0x4d
const PROTO_V2 = 0x58
const JUMBO = 255

const xor = (bytes, sum = 0) => bytes.reduce((a, b) => a ^ b, sum)
const le16 = (n) => [n & 0xff, (n >> 8) & 0xff]

// Bytes a parser must treat with care come often; the rest of the range stays reachable.
export const hostileByte = fc.oneof(
  fc.constantFrom(BEGIN, PROTO_V1, PROTO_V2, 0x3e, 0x3c, 0x21, JUMBO, 0x00),
  fc.integer({ min: 0, max: 255 }),
)
export const hostileBytes = (minLength, maxLength) => fc.array(hostileByte, { minLength, maxLength, size: 'max' })

// {kind, code, payload, direction, flag} -> the frame's bytes, as a flight controller writes them.
export function frameBytes({ kind, code, payload, direction = 0x3e, flag = 0 }) {
  const n = payload.length
  if (kind === 'v2') {
    const body = [flag, ...le16(code), ...le16(n), ...payload]
    return [BEGIN, PROTO_V2, direction, ...body, crc8DvbS2(body)]
  }
  const body = kind === 'jumbo' ? [JUMBO, code, ...le16(n), ...payload] : [n, code, ...payload]
  return [BEGIN, PROTO_V1, direction, ...body, xor(body)]
}

const direction = fc.oneof(fc.constantFrom(0x3e, 0x21), fc.integer({ min: 0, max: 255 }))
const frameOf = (kind, code, payload, flag = fc.constant(0)) => fc.record({ kind: fc.constant(kind), code, payload, direction, flag })

// Valid reply frames of every layout; payloads mostly short so that a stream holds many frames.
export const mspFrame = fc.oneof(
  { arbitrary: frameOf('v1', fc.integer({ min: 0, max: 255 }), hostileBytes(0, 254)), weight: 3 },
  { arbitrary: frameOf('jumbo', fc.integer({ min: 0, max: 255 }), hostileBytes(255, 600)), weight: 1 },
  { arbitrary: frameOf('v2', fc.integer({ min: 0, max: 0xffff }), hostileBytes(0, 600), fc.integer({ min: 0, max: 255 })), weight: 3 },
)

// One segment of a stream: {bytes, start} where start says whether its first byte opens a frame.
const valid = mspFrame.map((f) => ({ bytes: frameBytes(f), start: true }))
// A byte after the start marker replaced: a wrong checksum, or a size that no longer fits.
const mutated = fc.tuple(mspFrame, fc.nat(), fc.integer({ min: 1, max: 255 })).map(([f, at, flip]) => {
  const bytes = frameBytes(f)
  const i = 2 + (at % (bytes.length - 2))
  bytes[i] ^= flip
  return { bytes, start: true }
})
// The frame stops early: whatever follows is read as the rest of it.
const truncated = fc.tuple(mspFrame, fc.nat()).map(([f, at]) => {
  const bytes = frameBytes(f)
  return { bytes: bytes.slice(0, 2 + (at % (bytes.length - 2))), start: true }
})
// The size field announces more than the frame carries, up to the largest size the layout can say.
const oversized = fc.tuple(mspFrame, fc.integer({ min: 1, max: 0xffff })).map(([f, more]) => {
  const bytes = frameBytes(f)
  if (f.kind === 'v1') bytes[3] = Math.min(254, f.payload.length + more)
  else bytes.splice(f.kind === 'v2' ? 6 : 5, 2, ...le16(Math.min(0xffff, f.payload.length + more)))
  return { bytes, start: true }
})
const noise = hostileBytes(0, 300).map((bytes) => ({ bytes, start: false }))

export const streamSegment = fc.oneof(
  { arbitrary: valid, weight: 4 },
  { arbitrary: noise, weight: 3 },
  { arbitrary: mutated, weight: 1 },
  { arbitrary: truncated, weight: 1 },
  { arbitrary: oversized, weight: 1 },
)

// {bytes, starts}: the segments joined. A "$M" or "$X" that is not a placed start loses its "$", so the
// reader below knows every place a frame can begin.
export function joinSegments(segments) {
  const bytes = segments.flatMap((segment) => segment.bytes)
  const starts = []
  let at = 0
  for (const segment of segments) {
    if (segment.start) starts.push(at)
    at += segment.bytes.length
  }
  const placed = new Set(starts)
  for (let i = 0; i + 1 < bytes.length; i++) {
    if (bytes[i] === BEGIN && (bytes[i + 1] === PROTO_V1 || bytes[i + 1] === PROTO_V2) && !placed.has(i)) bytes[i] ^= 0x01
  }
  return { bytes: Uint8Array.from(bytes), starts }
}

// The frames a byte-at-a-time reader without look-back delivers, given every offset where a frame
// may begin: a frame runs as far as its size fields say, and bytes inside it start nothing.
export function framesAt(bytes, starts) {
  const frames = []
  let free = 0
  for (const s of starts) {
    if (s < free) continue
    const frame = readFrame(bytes, s)
    if (!frame) break
    if (frame.good) frames.push({ code: frame.code, payload: frame.payload })
    free = frame.end
  }
  return frames
}

// {end, code, payload, good} of the frame at offset s, or null when the stream ends inside it.
function readFrame(b, s) {
  const v2 = b[s + 1] === PROTO_V2
  const headerEnd = v2 ? s + 8 : b[s + 3] === JUMBO ? s + 7 : s + 5
  if (headerEnd > b.length) return null
  const code = v2 ? b[s + 4] | (b[s + 5] << 8) : b[s + 4]
  const n = v2 ? b[s + 6] | (b[s + 7] << 8) : b[s + 3] === JUMBO ? b[s + 5] | (b[s + 6] << 8) : b[s + 3]
  const end = headerEnd + n + 1
  if (end > b.length) return null
  const payload = [...b.subarray(headerEnd, headerEnd + n)]
  let sum
  if (v2) sum = crc8DvbS2(b.subarray(s + 3, headerEnd + n))
  // A v1 frame counts as jumbo for its checksum by its payload length alone.
  else if (n >= JUMBO) sum = xor(payload, JUMBO ^ code ^ b[s + 5] ^ b[s + 6])
  else sum = xor(payload, n ^ code)
  return { end, code, payload, good: sum === b[end - 1] }
}

// Block sizes to cut a stream into; the blocks come as views, array buffers and plain arrays.
export const blockSizes = fc.array(fc.integer({ min: 1, max: 700 }), { minLength: 1, maxLength: 8 })

export function* blocks(bytes, sizes) {
  for (let at = 0, k = 0; at < bytes.length; k++) {
    const size = sizes[k % sizes.length]
    const view = bytes.subarray(at, at + size)
    yield k % 3 === 0 ? view : k % 3 === 1 ? view.slice().buffer : [...view]
    at += size
  }
}
