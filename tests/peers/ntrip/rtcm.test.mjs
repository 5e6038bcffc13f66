// The generator against the standard's own numbers: CRC-24Q check values, the 1005 example frame
// of RTCM 10403, and a geodetic point read back from the frame bits by a decoder written here.
import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import {
  ECEF_BITS, MAX_PAYLOAD, corruptByte, corruptLength, crc24q, epochFrames, frame1005, frame1005Ecef, messageNumber,
  msmFrame, splitFrames,
} from './rtcm.mjs'

// The 1005 example of RTCM 10403: station 2003, GPS only, X 1114104.5999, Y -4850729.7108, Z 3975521.4643.
const STANDARD_1005 = 'd300133ed7d30202980edeef34b4bd62ac0941986f33360b98'

describe('CRC-24Q', () => {
  for (const [name, bytes, crc] of [
    ['the catalogue check string', Buffer.from('123456789'), 0xcde703],
    ['no bytes', Buffer.alloc(0), 0],
    ['the standard 1005 frame', Buffer.from(STANDARD_1005, 'hex').subarray(0, 22), 0x360b98],
  ]) {
    it(name, () => assert.equal(crc24q(bytes), crc))
  }
})

describe('1005', () => {
  it('reproduces the standard example byte for byte', () => {
    const frame = frame1005Ecef({ x: 1114104.5999, y: -4850729.7108, z: 3975521.4643 }, { stationId: 2003, glonass: 0, galileo: 0 })
    assert.equal(frame.toString('hex'), STANDARD_1005)
  })

  it('45°, -10°, 100 m comes back from the frame bits; Y carries the sign bit', () => {
    const frame = frame1005({ lat: 45, lng: -10, alt: 100 })
    const y = field38(frame, ECEF_BITS.y)
    assert.ok(y < 0)
    assert.equal(frame[ECEF_BITS.y >> 3] & (0x80 >> (ECEF_BITS.y & 7)), 0x80 >> (ECEF_BITS.y & 7))
    const back = geodetic(field38(frame, ECEF_BITS.x) / 1e4, y / 1e4, field38(frame, ECEF_BITS.z) / 1e4)
    assert.ok(Math.abs(back.lat - 45) < 1e-7 && Math.abs(back.lng + 10) < 1e-7, JSON.stringify(back))
    assert.ok(Math.abs(back.alt - 100) < 0.01, JSON.stringify(back))
  })
})

describe('frames and epochs', () => {
  it('payload lengths 3 and 1023 frame with the number in the first 12 bits', () => {
    for (const length of [3, MAX_PAYLOAD]) {
      const frame = msmFrame(1127, length)
      assert.equal(frame.length, length + 6)
      assert.equal(messageNumber(frame), 1127)
      assert.equal(splitFrames(frame).frames.length, 1)
    }
    assert.throws(() => msmFrame(1077, MAX_PAYLOAD + 1), RangeError)
  })

  it('ten seconds hold every kind, sizes both sides of 180 bytes and one near 1023', () => {
    const frames = Array.from({ length: 10 }, (_, epoch) => epochFrames(epoch)).flat()
    assert.deepEqual(new Set(frames.map(messageNumber)), new Set([1005, 1077, 1087, 1097, 1127, 4072]))
    assert.equal(frames.filter((f) => messageNumber(f) === 1005).length, 2)
    assert.ok(frames.some((f) => f.length <= 180) && frames.some((f) => f.length > 720))
    assert.ok(frames.some((f) => f.length > 1000))
    assert.deepEqual(splitFrames(Buffer.concat(frames)), { frames, bad: 0 })
  })

  it('a corrupted byte or length loses exactly that frame', () => {
    const frames = epochFrames(1)
    for (const broken of [corruptByte(frames[1]), corruptLength(frames[1])]) {
      const { frames: found } = splitFrames(Buffer.concat([frames[0], broken, ...frames.slice(2)]))
      assert.deepEqual(found, [frames[0], ...frames.slice(2)])
    }
  })
})

// A 38-bit two's-complement field at a bit offset of the frame.
function field38(frame, bit) {
  let value = 0n
  for (let i = 0; i < 38; i++) value = (value << 1n) | BigInt((frame[(bit + i) >> 3] >> (7 - ((bit + i) & 7))) & 1)
  return Number(BigInt.asIntN(38, value))
}

// ECEF to WGS-84 by Bowring's closed form (another route than the generator's).
function geodetic(x, y, z) {
  const a = 6378137
  const f = 1 / 298.257223563
  const b = a * (1 - f)
  const e2 = f * (2 - f)
  const ep2 = (a * a - b * b) / (b * b)
  const p = Math.hypot(x, y)
  const theta = Math.atan2(z * a, p * b)
  const lat = Math.atan2(z + ep2 * b * Math.sin(theta) ** 3, p - e2 * a * Math.cos(theta) ** 3)
  const n = a / Math.sqrt(1 - e2 * Math.sin(lat) ** 2)
  return { lat: (lat * 180) / Math.PI, lng: (Math.atan2(y, x) * 180) / Math.PI, alt: p / Math.cos(lat) - n }
}
