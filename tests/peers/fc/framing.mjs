// MSP frames as the flight controller sees them: v1 "$M" (XOR checksum, jumbo form for payloads of
// 255 bytes or more) and v2 "$X" (CRC-8/DVB-S2), built and parsed here with no help from the
// program's codec.

export const BEGIN = 0x24
export const PROTO_V1 = 0x4d
export const PROTO_V2 = 0x58
export const REQUEST = 0x3c
export const REPLY = 0x3e
export const ERROR = 0x21

const JUMBO = 255
const MAX_PAYLOAD = 0xffff

export function crc8DvbS2(bytes, crc = 0) {
  for (const byte of bytes) {
    crc ^= byte
    for (let bit = 0; bit < 8; bit++) crc = crc & 0x80 ? ((crc << 1) ^ 0xd5) & 0xff : (crc << 1) & 0xff
  }
  return crc
}

const xor = (bytes, sum = 0) => bytes.reduce((acc, byte) => acc ^ byte, sum)

// frame: { version 1 | 2, direction (REQUEST, REPLY or ERROR), code, payload (bytes, default none) }.
export function encodeFrame({ version, direction, code, payload = [] }) {
  const body = Buffer.from(payload)
  if (body.length > MAX_PAYLOAD) throw new RangeError(`an MSP payload holds at most ${MAX_PAYLOAD} bytes, not ${body.length}`)
  if (version === 2) {
    const header = Buffer.from([0, code & 0xff, code >> 8, body.length & 0xff, body.length >> 8])
    const crc = crc8DvbS2(body, crc8DvbS2(header))
    return Buffer.concat([Buffer.from([BEGIN, PROTO_V2, direction]), header, body, Buffer.from([crc])])
  }
  if (version !== 1) throw new Error(`unknown MSP version ${version}`)
  if (code > 0xff) throw new RangeError(`code ${code} does not fit a v1 frame`)
  const header = body.length >= JUMBO
    ? [JUMBO, code, body.length & 0xff, body.length >> 8]
    : [body.length, code]
  return Buffer.concat([Buffer.from([BEGIN, PROTO_V1, direction, ...header]), body, Buffer.from([xor(body, xor(header))])])
}

// Cuts frames out of a byte stream; onFrame gets { version, direction, code, payload, jumbo, ok }
// for every complete frame, ok false when its checksum did not match. Bytes outside frames are
// skipped until the next "$".
export class FrameParser {
  #onFrame
  #state = 'idle'
  #frame = null
  #header = []
  #payload = null
  #received = 0

  constructor(onFrame) {
    this.#onFrame = onFrame
  }

  reset() {
    this.#state = 'idle'
  }

  push(bytes) {
    for (const byte of bytes) this.#step(byte)
  }

  #step(byte) {
    const f = this.#frame
    switch (this.#state) {
      case 'idle':
        if (byte === BEGIN) this.#state = 'proto'
        return
      case 'proto':
        if (byte === PROTO_V1 || byte === PROTO_V2) {
          this.#frame = { version: byte === PROTO_V1 ? 1 : 2, direction: 0, code: 0, jumbo: false }
          this.#header = []
          this.#state = 'direction'
        } else {
          this.#state = 'idle'
        }
        return
      case 'direction':
        f.direction = byte
        this.#state = 'header'
        return
      case 'header':
        this.#header.push(byte)
        this.#headerByte()
        return
      case 'payload':
        this.#payload[this.#received++] = byte
        if (this.#received === this.#payload.length) this.#state = 'checksum'
        return
      case 'checksum':
        this.#finish(byte)
        return
      default:
        this.#state = 'idle'
    }
  }

  // v1: size, code (jumbo: 255, code, size low, size high); v2: flag, code low/high, size low/high.
  #headerByte() {
    const h = this.#header
    const f = this.#frame
    let size
    if (f.version === 1) {
      if (h.length === 2 && h[0] !== JUMBO) size = h[0]
      else if (h.length === 4) size = h[2] | (h[3] << 8)
      else return
      f.jumbo = h[0] === JUMBO
      f.code = h[1]
    } else {
      if (h.length < 5) return
      f.code = h[1] | (h[2] << 8)
      size = h[3] | (h[4] << 8)
    }
    this.#payload = Buffer.alloc(size)
    this.#received = 0
    this.#state = size > 0 ? 'payload' : 'checksum'
  }

  #finish(checksum) {
    const f = this.#frame
    const expected = f.version === 1 ? xor(this.#payload, xor(this.#header)) : crc8DvbS2(this.#payload, crc8DvbS2(this.#header))
    this.#state = 'idle'
    this.#onFrame({ ...f, payload: this.#payload, ok: expected === checksum })
  }
}
