// CRSF (Crossfire / ExpressLRS) receiver frames to 16 channel values in microseconds.
//
//   const parser = new CrsfParser((values, failsafe) => { ... })
//   parser.feed(bytes)   // any number of bytes, in the order received
//
// Only RC-channels frames (type 0x16) with a good CRC give values; other frames are dropped silently.

export const CRSF_FRAME_TYPE_RC_CHANNELS = 0x16
export const CHANNEL_COUNT = 16

export class CrsfParser {
  static baudRate = 420000
  static baudRates = [115200, 230400, 420000, 921600]
  static serialOptions = Object.freeze({ dataBits: 8, parity: 'none', stopBits: 1 })

  constructor(onChannels = () => {}) {
    this.onChannels = onChannels
    this._frame = new Uint8Array(MAX_FRAME_BYTES)
    this._length = 0
    this._expected = 0
  }

  get baudRate() { return CrsfParser.baudRate }
  get serialOptions() { return CrsfParser.serialOptions }

  feed(bytes) {
    for (const byte of bytes) this._take(byte)
  }

  reset() {
    this._length = 0
    this._expected = 0
  }

  _take(byte) {
    const frame = this._frame
    if (this._length === 0) {
      if (isSync(byte)) frame[this._length++] = byte
      return
    }
    if (this._length === 1) {
      // The length byte counts type, payload and CRC.
      if (byte + 2 > MAX_FRAME_BYTES || byte < 2) {
        this.reset()
        if (isSync(byte)) frame[this._length++] = byte
        return
      }
      frame[this._length++] = byte
      this._expected = byte + 2
      return
    }
    frame[this._length++] = byte
    if (this._length < this._expected) return
    const end = this._expected
    this.reset()
    this._check(frame.subarray(0, end))
  }

  _check(frame) {
    const body = frame.subarray(2, frame.length - 1)
    if (crc8DvbS2(body) !== frame[frame.length - 1]) return
    if (body[0] !== CRSF_FRAME_TYPE_RC_CHANNELS || body.length - 1 < PACKED_CHANNEL_BYTES) return
    this.onChannels(unpackChannels(body, 1), false)
  }
}

// 16 channels of 11 bits, least significant bit first, from bytes[offset]; in microseconds.
export function unpackChannels(bytes, offset) {
  const values = new Array(CHANNEL_COUNT)
  for (let i = 0; i < CHANNEL_COUNT; i++) {
    const bit = i * 11
    const at = offset + (bit >> 3)
    const word = bytes[at] | (bytes[at + 1] << 8) | ((bytes[at + 2] ?? 0) << 16)
    values[i] = rawToMicroseconds((word >> (bit & 7)) & 0x7ff)
  }
  return values
}

// 172 → 1000, 992 → 1500, 1811 → 2000; a receiver's extended range is held to the stick range.
export function rawToMicroseconds(raw) {
  const us = Math.round(((raw - 172) / 1639) * 1000 + 1000)
  return Math.min(2000, Math.max(1000, us))
}

// CRC-8/DVB-S2: polynomial 0xD5, initial 0, no reflection, no final XOR.
export function crc8DvbS2(bytes) {
  let crc = 0
  for (const byte of bytes) crc = CRC_TABLE[crc ^ byte]
  return crc
}

const MAX_FRAME_BYTES = 64
const PACKED_CHANNEL_BYTES = 22
const isSync = (byte) => byte === 0xc8 || byte === 0xee

const CRC_TABLE = Uint8Array.from({ length: 256 }, (_, n) => {
  let crc = n
  for (let bit = 0; bit < 8; bit++) crc = crc & 0x80 ? ((crc << 1) ^ 0xd5) & 0xff : (crc << 1) & 0xff
  return crc
})
