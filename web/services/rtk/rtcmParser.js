// RTCM 3 transport frames, one byte at a time: 0xD3, 10-bit length, payload, CRC-24Q.
// A candidate whose CRC fails gives back every byte after its 0xD3, so a corrupted length byte
// costs only that frame and not the good frames it would have swallowed.

const PREAMBLE = 0xd3
const BUFFER_SIZE = 4096
const HEADER_SIZE = 3
const CRC_SIZE = 3

const WGS84_A = 6378137
const WGS84_F = 1 / 298.257223563
const WGS84_E2 = WGS84_F * (2 - WGS84_F)

export const CRC24Q_TABLE = buildCrcTable()

export function crc24q(bytes, start = 0, end = bytes.length) {
  let crc = 0
  for (let i = start; i < end; i++) crc = ((crc << 8) & 0xffffff) ^ CRC24Q_TABLE[(crc >>> 16) ^ bytes[i]]
  return crc
}

export class RtcmParser {
  constructor() {
    this._packet = new Uint8Array(BUFFER_SIZE)
    this._step = 0
    this._payloadLen = 0
    this._msgLenCount = 0
    this._pos = 0
    // Bytes given back by a failed candidate, read before anything newer; two buffers so that a
    // failure during the replay can put its own bytes in front of the rest without allocating.
    this._replay = new Uint8Array(BUFFER_SIZE * 2)
    this._spare = new Uint8Array(BUFFER_SIZE * 2)
    this._replayStart = 0
    this._replayEnd = 0
  }

  get packet() {
    return this._packet
  }

  get length() {
    return this._payloadLen + HEADER_SIZE + CRC_SIZE
  }

  // Bytes waiting to be read again; resume() goes on with them.
  get pending() {
    return this._replayEnd - this._replayStart
  }

  reset() {
    this._step = 0
    this._replayStart = 0
    this._replayEnd = 0
  }

  // The message number of the frame this byte completed with a good CRC, else 0. While bytes
  // given back are pending the new byte queues behind them; call resume() until pending is 0.
  read(byte) {
    if (this.pending === 0) return this._step1(byte & 0xff)
    this._queue(byte & 0xff)
    return this.resume()
  }

  // Reads the pending bytes until one completes a frame (its number) or none are left (0).
  resume() {
    while (this._replayStart < this._replayEnd) {
      const number = this._step1(this._replay[this._replayStart++])
      if (number > 0) return number
    }
    this._replayStart = 0
    this._replayEnd = 0
    return 0
  }

  // {lat, lng, alt} of a completed 1005 or 1006 frame, else null.
  extractBasePosition() {
    const number = this._messageNumber()
    if (number !== 1005 && number !== 1006) return null
    const x = readInt38(this._packet, 58) * 0.0001
    const y = readInt38(this._packet, 98) * 0.0001
    const z = readInt38(this._packet, 138) * 0.0001
    return geodeticFromEcef(x, y, z)
  }

  _step1(byte) {
    const p = this._packet
    switch (this._step) {
      case 0:
        if (byte === PREAMBLE) {
          p[0] = byte
          this._step = 1
        }
        return 0
      case 1:
        p[1] = byte
        this._step = 2
        return 0
      case 2:
        p[2] = byte
        this._payloadLen = ((p[1] & 3) << 8) | byte
        this._msgLenCount = 0
        this._step = 3
        return 0
      case 3:
        if (this._msgLenCount < this._payloadLen) {
          p[HEADER_SIZE + this._msgLenCount++] = byte
          return 0
        }
        this._pos = HEADER_SIZE + this._payloadLen
        p[this._pos++] = byte
        this._step = 4
        return 0
      case 4:
        p[this._pos++] = byte
        this._step = 5
        return 0
      default: {
        p[this._pos++] = byte
        this._step = 0
        const end = HEADER_SIZE + this._payloadLen
        const expected = (p[end] << 16) | (p[end + 1] << 8) | p[end + 2]
        if (crc24q(p, 0, end) !== expected) {
          this._giveBack(1, end + CRC_SIZE)
          return 0
        }
        return this._messageNumber()
      }
    }
  }

  _messageNumber() {
    if (this._payloadLen < 2) return 0
    return (this._packet[3] << 4) | (this._packet[4] >> 4)
  }

  _queue(byte) {
    if (this._replayEnd === this._replay.length) this._compact()
    this._replay[this._replayEnd++] = byte
  }

  _compact() {
    this._replay.copyWithin(0, this._replayStart, this._replayEnd)
    this._replayEnd -= this._replayStart
    this._replayStart = 0
  }

  // Packet bytes [from, to) go in front of whatever is still pending.
  _giveBack(from, to) {
    const next = this._spare
    let n = 0
    for (let i = from; i < to; i++) next[n++] = this._packet[i]
    for (let i = this._replayStart; i < this._replayEnd; i++) next[n++] = this._replay[i]
    this._spare = this._replay
    this._replay = next
    this._replayStart = 0
    this._replayEnd = n
  }
}

// WGS-84 geodetic coordinates of an ECEF point (metres), by fixed-point iteration.
export function geodeticFromEcef(x, y, z) {
  const p2 = x * x + y * y
  let zi = z
  let previous = 0
  let n = WGS84_A
  for (let i = 0; i < 20 && Math.abs(zi - previous) >= 0.0001; i++) {
    previous = zi
    const s = zi / Math.sqrt(p2 + zi * zi)
    n = WGS84_A / Math.sqrt(1 - WGS84_E2 * s * s)
    zi = z + n * WGS84_E2 * s
  }
  let lat
  let lng
  if (p2 > 1e-12) {
    lat = (Math.atan(zi / Math.sqrt(p2)) * 180) / Math.PI
    lng = (Math.atan2(y, x) * 180) / Math.PI
  } else {
    lat = z > 0 ? 90 : -90
    lng = 0
  }
  return { lat, lng, alt: Math.sqrt(p2 + zi * zi) - n }
}

// A 38-bit two's-complement field: its first 32 bits signed, times 64, plus its last 6 bits.
function readInt38(bytes, bit) {
  const high = readBits(bytes, bit, 32) | 0
  return high * 64 + readBits(bytes, bit + 32, 6)
}

function readBits(bytes, bit, count) {
  let value = 0
  for (let i = 0; i < count; i++) {
    const at = bit + i
    value = value * 2 + ((bytes[at >> 3] >> (7 - (at & 7))) & 1)
  }
  return value
}

function buildCrcTable() {
  const table = new Uint32Array(256)
  for (let i = 0; i < 256; i++) {
    let crc = i << 16
    for (let k = 0; k < 8; k++) {
      crc <<= 1
      if (crc & 0x1000000) crc ^= 0x1864cfb
    }
    table[i] = crc & 0xffffff
  }
  return table
}
