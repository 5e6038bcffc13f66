// Our own RTCM 3 generator for the tests, written from the RTCM 10403 transport layer: CRC-24Q
// frames, the 1005 stationary reference point, MSM-sized observation frames (1077 GPS, 1087
// GLONASS, 1097 Galileo, 1127 BeiDou), 4072 and a second's realistic mix, plus corruption helpers.
// Content after the message number of MSM and 4072 frames is seeded noise: only the size and the
// framing matter to a relay.
//
//   const frames = epochFrames(3, { base: { lat: 45, lng: -10, alt: 100 } })
//   const bad = corruptByte(frames[0], 10)

import { createPrng } from '../relay/relay.mjs'

export const PREAMBLE = 0xd3
export const MAX_PAYLOAD = 1023
// Bytes around the payload: preamble, two length bytes, three CRC bytes.
export const FRAME_OVERHEAD = 6
export const MSM_NUMBERS = Object.freeze([1077, 1087, 1097, 1127])
// Where 1005's ECEF fields start, counted in bits from the preamble's first bit.
export const ECEF_BITS = Object.freeze({ x: 58, y: 98, z: 138 })
export const DEFAULT_BASE = Object.freeze({ lat: 45, lng: -10, alt: 100 })

const WGS84_A = 6378137
const WGS84_F = 1 / 298.257223563
const WGS84_E2 = WGS84_F * (2 - WGS84_F)

const CRC24Q_TABLE = (() => {
  const table = new Int32Array(256)
  for (let i = 0; i < 256; i++) {
    let crc = i << 16
    for (let bit = 0; bit < 8; bit++) {
      crc <<= 1
      if (crc & 0x1000000) crc ^= 0x1864cfb
    }
    table[i] = crc & 0xffffff
  }
  return table
})()

export function crc24q(bytes) {
  let crc = 0
  for (const b of bytes) crc = ((crc << 8) & 0xffffff) ^ CRC24Q_TABLE[((crc >>> 16) ^ b) & 0xff]
  return crc
}

// payload: its first 12 bits are the message number.
export function rtcmFrame(payload) {
  const length = payload.length
  if (length > MAX_PAYLOAD) throw new RangeError(`an RTCM 3 payload holds at most ${MAX_PAYLOAD} bytes, not ${length}`)
  const frame = Buffer.alloc(length + FRAME_OVERHEAD)
  frame[0] = PREAMBLE
  frame[1] = length >> 8
  frame[2] = length & 0xff
  Buffer.from(payload).copy(frame, 3)
  const crc = crc24q(frame.subarray(0, length + 3))
  frame[length + 3] = crc >>> 16
  frame[length + 4] = (crc >>> 8) & 0xff
  frame[length + 5] = crc & 0xff
  return frame
}

export const messageNumber = (frame) => (frame[3] << 4) | (frame[4] >> 4)
export const payloadLength = (frame) => ((frame[1] & 3) << 8) | frame[2]

export function ecefFromGeodetic({ lat, lng, alt = 0 }) {
  const phi = (lat * Math.PI) / 180
  const lambda = (lng * Math.PI) / 180
  const sinPhi = Math.sin(phi)
  const n = WGS84_A / Math.sqrt(1 - WGS84_E2 * sinPhi * sinPhi)
  return {
    x: (n + alt) * Math.cos(phi) * Math.cos(lambda),
    y: (n + alt) * Math.cos(phi) * Math.sin(lambda),
    z: (n * (1 - WGS84_E2) + alt) * sinPhi,
  }
}

export const frame1005 = ({ lat, lng, alt = 0 }, options) => frame1005Ecef(ecefFromGeodetic({ lat, lng, alt }), options)

// x, y, z in metres; stored in units of 0.1 mm as the standard's DF025-DF027.
// gps, glonass, galileo: the DF022-DF024 service flags (0 or 1).
export function frame1005Ecef({ x, y, z }, { stationId = 1, gps = 1, glonass = 1, galileo = 1 } = {}) {
  const bits = new BitWriter(19)
  bits.put(12, 1005)
  bits.put(12, stationId) // DF003
  bits.put(6, 0) // DF021 ITRF realisation year
  bits.put(1, gps) // DF022
  bits.put(1, glonass) // DF023
  bits.put(1, galileo) // DF024
  bits.put(1, 0) // DF141 real station
  bits.putSigned(38, Math.round(x * 10000)) // DF025
  bits.put(1, 0) // DF142 single receiver oscillator
  bits.put(1, 0) // DF001 reserved
  bits.putSigned(38, Math.round(y * 10000)) // DF026
  bits.put(2, 0) // DF364 quarter cycle indicator
  bits.putSigned(38, Math.round(z * 10000)) // DF027
  return rtcmFrame(bits.bytes)
}

// A frame of message `number` with payloadLength bytes (3..1023): the number, then seeded noise.
export function msmFrame(number, payloadLength, seed = `${number}/${payloadLength}`) {
  return numberedFrame(number, payloadLength, seed)
}

export const frame4072 = (payloadLength, seed = `4072/${payloadLength}`) => numberedFrame(4072, payloadLength, seed)

// One second of a base station's output: the four MSM7 frames with varying sizes (1077 the
// largest), a 1005 every 5th epoch (0, 5, 10...), a 4072 every 4th (2, 6, 10...) and, every 10th epoch, a
// 1077 close to the largest payload. The same seed gives the same frames.
export function epochFrames(seed, { base = DEFAULT_BASE } = {}) {
  const random = createPrng(`epoch/${seed}`)
  const size = (low, high) => low + Math.floor(random() * (high - low + 1))
  const epoch = Number.isInteger(seed) ? seed : Math.floor(random() * 1e6)
  const frames = []
  if (epoch % 5 === 0) frames.push('x' in base ? frame1005Ecef(base) : frame1005(base))
  const gpsSize = epoch % 10 === 7 ? size(1000, MAX_PAYLOAD) : size(300, 600)
  frames.push(msmFrame(1077, gpsSize, `${seed}/1077`))
  frames.push(msmFrame(1087, size(150, 400), `${seed}/1087`))
  frames.push(msmFrame(1097, size(120, 450), `${seed}/1097`))
  frames.push(msmFrame(1127, size(60, 400), `${seed}/1127`))
  if (epoch % 4 === 2) frames.push(frame4072(size(20, 250), `${seed}/4072`))
  return frames
}

// A copy of frame with byte index flipped (by default one in the middle of the payload).
export function corruptByte(frame, index = 3 + (payloadLength(frame) >> 1)) {
  const copy = Buffer.from(frame)
  copy[index] ^= 0x5a
  return copy
}

// A copy of frame whose length field says another length (by default a longer one, so a reader
// that trusts it swallows what follows); the CRC no longer matches.
export function corruptLength(frame, length = (payloadLength(frame) + 100) % (MAX_PAYLOAD + 1)) {
  const copy = Buffer.from(frame)
  copy[1] = (copy[1] & 0xfc) | (length >> 8)
  copy[2] = length & 0xff
  return copy
}

// Splits a byte stream into the frames it holds, dropping what is not a whole frame with a good
// CRC (rescanning from the byte after a false preamble). { frames, bad } with bad = frames dropped.
export function splitFrames(bytes) {
  const frames = []
  let bad = 0
  let i = 0
  while (i < bytes.length) {
    if (bytes[i] !== PREAMBLE) { i++; continue }
    if (i + 3 > bytes.length) break
    const end = i + payloadLength(bytes.subarray(i)) + FRAME_OVERHEAD
    if (end > bytes.length) break
    const crc = (bytes[end - 3] << 16) | (bytes[end - 2] << 8) | bytes[end - 1]
    if (crc24q(bytes.subarray(i, end - 3)) === crc) {
      frames.push(Buffer.from(bytes.subarray(i, end)))
      i = end
    } else {
      bad++
      i++
    }
  }
  return { frames, bad }
}

function numberedFrame(number, length, seed) {
  if (!(length >= 3 && length <= MAX_PAYLOAD)) throw new RangeError(`a payload of 3..${MAX_PAYLOAD} bytes, not ${length}`)
  const random = createPrng(seed)
  const payload = Buffer.alloc(length)
  for (let i = 1; i < length; i++) payload[i] = Math.floor(random() * 256)
  payload[0] = number >> 4
  payload[1] = ((number & 0xf) << 4) | (payload[1] & 0x0f)
  return rtcmFrame(payload)
}

// Big-endian bit packing, most significant bit first, as RTCM 3 fields are laid out.
class BitWriter {
  #bit = 0
  constructor(byteLength) { this.bytes = Buffer.alloc(byteLength) }

  put(width, value) {
    const v = BigInt.asUintN(width, BigInt(value))
    for (let i = width - 1; i >= 0; i--, this.#bit++) {
      if ((v >> BigInt(i)) & 1n) this.bytes[this.#bit >> 3] |= 0x80 >> (this.#bit & 7)
    }
  }

  putSigned(width, value) {
    const limit = 2n ** BigInt(width - 1)
    if (BigInt(value) >= limit || BigInt(value) < -limit) throw new RangeError(`${value} does not fit ${width} signed bits`)
    this.put(width, value)
  }
}
