// A small RTCM 3 encoder for the tests, written from the frame layout: bits are packed MSB first,
// the CRC is computed bit by bit (not from the parser's table).

export function crc24qBitwise(bytes) {
  let crc = 0
  for (const byte of bytes) {
    crc ^= byte << 16
    for (let k = 0; k < 8; k++) {
      crc <<= 1
      if (crc & 0x1000000) crc ^= 0x1864cfb
    }
  }
  return crc & 0xffffff
}

export function rtcmFrame(payload) {
  const body = Uint8Array.from(payload)
  const frame = new Uint8Array(body.length + 6)
  frame[0] = 0xd3
  frame[1] = (body.length >> 8) & 3
  frame[2] = body.length & 0xff
  frame.set(body, 3)
  const crc = crc24qBitwise(frame.subarray(0, body.length + 3))
  frame[body.length + 3] = crc >> 16
  frame[body.length + 4] = (crc >> 8) & 0xff
  frame[body.length + 5] = crc & 0xff
  return frame
}

// A payload of the given length whose first 12 bits are the number; the rest a counting pattern.
export function payloadOf(number, length) {
  const payload = new Uint8Array(length)
  for (let i = 2; i < length; i++) payload[i] = (i * 37 + number) & 0xff
  if (length > 0) payload[0] = number >> 4
  if (length > 1) payload[1] = ((number & 15) << 4) | (payload[1] & 15)
  return payload
}

// A whole frame of `frameLength` bytes (payload frameLength - 6).
export const frameOfLength = (number, frameLength) => rtcmFrame(payloadOf(number, frameLength - 6))

export function ecefFromGeodetic({ lat, lng, alt }) {
  const a = 6378137
  const f = 1 / 298.257223563
  const e2 = f * (2 - f)
  const phi = (lat * Math.PI) / 180
  const lambda = (lng * Math.PI) / 180
  const n = a / Math.sqrt(1 - e2 * Math.sin(phi) ** 2)
  return {
    x: (n + alt) * Math.cos(phi) * Math.cos(lambda),
    y: (n + alt) * Math.cos(phi) * Math.sin(lambda),
    z: (n * (1 - e2) + alt) * Math.sin(phi),
  }
}

// Message 1005 with the given ECEF point in metres; the fields around the coordinates are zero.
export function frame1005Ecef({ x, y, z }, number = 1005) {
  const bits = new BitWriter(19)
  bits.put(number, 12)
  bits.put(2003, 12) // station id
  bits.put(0, 6 + 1 + 1 + 1 + 1) // ITRF year, GPS, GLONASS, Galileo, reference-station indicator
  bits.putSigned38(Math.round(x * 10000))
  bits.put(0, 2) // single-receiver oscillator, reserved
  bits.putSigned38(Math.round(y * 10000))
  bits.put(0, 2) // quarter cycle indicator
  bits.putSigned38(Math.round(z * 10000))
  return rtcmFrame(bits.bytes)
}

export const frame1005 = (point) => frame1005Ecef(ecefFromGeodetic(point))

class BitWriter {
  constructor(size) {
    this.bytes = new Uint8Array(size)
    this.at = 0
  }

  put(value, count) {
    for (let i = count - 1; i >= 0; i--) this._bit(Math.floor(value / 2 ** i) % 2)
  }

  putSigned38(value) {
    this.put(value < 0 ? value + 2 ** 38 : value, 38)
  }

  _bit(bit) {
    if (bit) this.bytes[this.at >> 3] |= 0x80 >> (this.at & 7)
    this.at += 1
  }
}

export function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const part of parts) {
    out.set(part, at)
    at += part.length
  }
  return out
}
