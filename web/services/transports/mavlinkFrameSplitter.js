// Cuts a received byte stream into whole MAVLink frames by their headers; checksums are not checked.
const MAVLINK2_STX = 0xfd
const MAVLINK1_STX = 0xfe
const MAVLINK2_HEADER = 10
const MAVLINK1_HEADER = 6
const CHECKSUM = 2
const SIGNATURE = 13
const FLAG_SIGNED = 0x01

export class MavlinkFrameSplitter {
  constructor(onPacket) {
    this._onPacket = onPacket
    this._buf = new Uint8Array(0)
    this._examined = 0
  }

  feed(bytes) {
    this._buf = this._buf.length ? concat(this._buf, bytes) : Uint8Array.from(bytes)
    this._examined += this._buf.length
    while (this._buf.length) {
      const start = this._buf.findIndex((b) => b === MAVLINK2_STX || b === MAVLINK1_STX)
      if (start < 0) {
        this._buf = new Uint8Array(0)
        return
      }
      if (start > 0) this._buf = this._buf.subarray(start)
      const length = frameLength(this._buf)
      if (length === null || this._buf.length < length) return
      const frame = this._buf.slice(0, length)
      this._buf = this._buf.subarray(length)
      this._onPacket(frame)
    }
  }

  reset() {
    this._buf = new Uint8Array(0)
  }

  // Bytes of a frame begun but not complete, kept for the next feed.
  get buffered() {
    return this._buf.length
  }

  // Bytes copied and scanned so far: work that noise must not make grow faster than the input.
  get bytesExamined() {
    return this._examined
  }
}

// null while the header is still incomplete.
function frameLength(buf) {
  if (buf[0] === MAVLINK2_STX) {
    if (buf.length < MAVLINK2_HEADER) return null
    return MAVLINK2_HEADER + buf[1] + CHECKSUM + (buf[2] & FLAG_SIGNED ? SIGNATURE : 0)
  }
  if (buf.length < MAVLINK1_HEADER) return null
  return MAVLINK1_HEADER + buf[1] + CHECKSUM
}

function concat(a, b) {
  const out = new Uint8Array(a.length + b.length)
  out.set(a)
  out.set(b, a.length)
  return out
}
