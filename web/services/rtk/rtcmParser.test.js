import { describe, expect, it } from 'vitest'
import { RtcmParser, crc24q } from './rtcmParser.js'
import { concat, crc24qBitwise, frame1005, frame1005Ecef, frameOfLength, rtcmFrame } from './rtcmTestFrames.js'

// Every frame number the parser completes in the stream, with a copy of each frame.
function parseAll(bytes, parser = new RtcmParser()) {
  const found = []
  const take = (number) => {
    if (number > 0) found.push({ number, frame: parser.packet.slice(0, parser.length), base: parser.extractBasePosition() })
  }
  for (const byte of bytes) {
    take(parser.read(byte))
    while (parser.pending) take(parser.resume())
  }
  return found
}

const numbers = (bytes) => parseAll(bytes).map((f) => f.number)

// The stream going on: a false 0xD3 can claim up to 1029 bytes, and what it holds is judged once they are in.
const STREAM_GOES_ON = new Uint8Array(1100)

// The example 1005 message of the RTCM 10403 standard (station 2003).
const STANDARD_1005 = Uint8Array.from([
  0xd3, 0x00, 0x13, 0x3e, 0xd7, 0xd3, 0x02, 0x02, 0x98, 0x0e, 0xde, 0xef, 0x34, 0xb4, 0xbd, 0x62,
  0xac, 0x09, 0x41, 0x98, 0x6f, 0x33, 0x36, 0x0b, 0x98,
])

describe('CRC-24Q', () => {
  it.each([
    ['the catalogue check string "123456789"', new TextEncoder().encode('123456789'), 0xcde703],
    ['the standard 1005 example', STANDARD_1005.subarray(0, 22), 0x360b98],
    ['nothing', new Uint8Array(0), 0],
  ])('%s', (_, bytes, expected) => {
    expect(crc24q(bytes)).toBe(expected)
    expect(crc24qBitwise(bytes)).toBe(expected)
  })
})

describe('RtcmParser framing', () => {
  const a = frameOfLength(1077, 120)
  const b = frameOfLength(1087, 90)
  const c = frameOfLength(1097, 300)
  const d = frameOfLength(1127, 60)

  it('finds the standard 1005 example among noise that holds a stray 0xD3', () => {
    expect(numbers(concat([0x00, 0xd3, 0x55, 0x13], STANDARD_1005, STREAM_GOES_ON))).toEqual([1005])
  })

  it('hands over each frame whole', () => {
    const found = parseAll(concat(a, b))
    expect(found.map((f) => Buffer.from(f.frame))).toEqual([Buffer.from(a), Buffer.from(b)])
  })

  it('drops exactly the frame with a corrupted byte', () => {
    const bad = b.slice()
    bad[40] ^= 0x10
    expect(numbers(concat(a, bad, c, d))).toEqual([1077, 1097, 1127])
  })

  it.each([
    ['longer, swallowing the next frames', 0x03],
    ['shorter, ending inside the payload', 0x00],
  ])('a corrupted length byte (%s) costs only that frame', (_, high) => {
    const bad = b.slice()
    bad[1] = high
    bad[2] = high ? 0xff : 0x10
    expect(numbers(concat(a, bad, c, d, STREAM_GOES_ON))).toEqual([1077, 1097, 1127])
  })

  it('finds a frame hidden inside a dropped candidate that itself follows a dropped one', () => {
    // Two false starts, each claiming the longest length, in front of good frames.
    expect(numbers(concat([0xd3, 0x03, 0xff], [0xd3, 0x03, 0xff, 1, 2], a, b, STREAM_GOES_ON))).toEqual([1077, 1087])
  })

  it('takes an empty frame (L = 0) as no message and goes on with the next', () => {
    const empty = rtcmFrame([])
    expect(empty).toHaveLength(6)
    expect(numbers(concat(empty, a, empty, b))).toEqual([1077, 1087])
  })

  it('takes a frame of the longest length', () => {
    expect(numbers(concat(frameOfLength(4072, 1029), a))).toEqual([4072, 1077])
  })
})

describe('RtcmParser base position', () => {
  it('decodes 45°, -10°, 100 m back within 1e-7° and 1 cm (a negative Y sets the sign bit)', () => {
    const frame = frame1005({ lat: 45, lng: -10, alt: 100 })
    expect(frame[3 + Math.floor((98 - 24) / 8)] & (0x80 >> ((98 - 24) % 8))).not.toBe(0)
    const [{ base }] = parseAll(frame)
    expect(base.lat).toBeCloseTo(45, 7)
    expect(base.lng).toBeCloseTo(-10, 7)
    expect(base.alt).toBeCloseTo(100, 2)
  })

  it.each([
    [6356852.3142, 90],
    [-6356852.3142, -90],
    [0, -90],
  ])('X = Y = 0 with Z = %d gives latitude %d and longitude 0', (z, lat) => {
    const [{ base }] = parseAll(frame1005Ecef({ x: 0, y: 0, z }))
    expect(base.lat).toBe(lat)
    expect(base.lng).toBe(0)
  })

  it('reads 1006 like 1005 and nothing from other messages', () => {
    const [with1006, other] = parseAll(concat(frame1005Ecef({ x: 4e6, y: 1e6, z: 4.8e6 }, 1006), frameOfLength(1077, 60)))
    expect(with1006.base.lat).toBeGreaterThan(0)
    expect(other.base).toBeNull()
  })

  it('places the standard example in the eastern United States', () => {
    const [{ base }] = parseAll(STANDARD_1005)
    expect(base.lat).toBeCloseTo(38.8, 0)
    expect(base.lng).toBeCloseTo(-77.1, 0)
  })
})
