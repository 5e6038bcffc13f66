// GPS_RTCM_DATA reassembly by the MAVLink message's rules, the fix it gives, and the whole vehicle
// taking corrections from a ground station over TCP.
import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import { epochFrames, msmFrame } from '../ntrip/rtcm.mjs'
import { connectGcs } from './gcs.mjs'
import { FIX_3D, FIX_RTK_FIXED, FIX_RTK_FLOAT, RtkReceiver } from './rtk.mjs'
import { openLink } from './vehicle.mjs'

// GPS_RTCM_DATA field sets for one frame, cut into 180-byte pieces; a frame that fills its last
// piece gets an empty one after it (when under four pieces) so that the receiver knows it ended.
function messages(frame, sequence) {
  if (frame.length <= 180) return [{ flags: sequence << 3, len: frame.length, data: [...frame] }]
  const pieces = []
  for (let at = 0; at < frame.length; at += 180) pieces.push(frame.subarray(at, at + 180))
  if (frame.length % 180 === 0 && pieces.length < 4) pieces.push(Buffer.alloc(0))
  return pieces.map((piece, i) => ({ flags: 1 | (i << 1) | (sequence << 3), len: piece.length, data: [...piece] }))
}

const sized = (n) => msmFrame(1077, n - 6, `size/${n}`)

describe('reassembly', () => {
  for (const size of [180, 181, 360, 700, 720]) {
    it(`a ${size}-byte frame comes back whole`, () => {
      const rtk = new RtkReceiver()
      const frames = messages(sized(size), 5).flatMap((m) => rtk.receive(m))
      assert.deepEqual(frames, [sized(size)])
      assert.equal(rtk.record.bad, 0)
    })
  }

  it('fragments out of order within one sequence are put in order', () => {
    const rtk = new RtkReceiver()
    const [a, b, c] = messages(sized(500), 9)
    assert.deepEqual([c, a, b].flatMap((m) => rtk.receive(m)), [sized(500)])
  })

  it('a frame missing a fragment is dropped when the next sequence starts, and counted', () => {
    const rtk = new RtkReceiver()
    const [first, , third] = messages(sized(400), 30)
    const next = messages(sized(200), 31)
    const got = [first, third, ...next].flatMap((m) => rtk.receive(m))
    assert.deepEqual(got, [sized(200)])
    assert.equal(rtk.record.bad, 2)
  })

  it('the sequence wraps from 31 to 0 with nothing lost', () => {
    const rtk = new RtkReceiver()
    const frames = Array.from({ length: 40 }, (_, i) => sized(181 + i * 13))
    const got = frames.flatMap((frame, i) => messages(frame, i & 31)).flatMap((m) => rtk.receive(m))
    assert.deepEqual(got, frames)
    assert.deepEqual(rtk.record.bytes(), Buffer.concat(frames))
    assert.equal(rtk.record.bad, 0)
  })

  it('two full fragments with no end are not a frame yet', () => {
    const rtk = new RtkReceiver()
    assert.deepEqual(messages(sized(360), 1).slice(0, 2).flatMap((m) => rtk.receive(m)), [])
  })
})

describe('fix', () => {
  const feed = (rtk, frames, now) => frames.forEach((frame) => messages(frame, 0).forEach((m) => rtk.receive(m, now)))

  it('3D, then Float on corrections, Fixed with a base and 10 MSM frames in 5 s, back after 10 s without', () => {
    const rtk = new RtkReceiver()
    assert.equal(rtk.fixType(FIX_3D, 0), FIX_3D)
    feed(rtk, epochFrames(1), 0)
    assert.equal(rtk.fixType(FIX_3D, 0), FIX_RTK_FLOAT, 'no base position yet')
    feed(rtk, epochFrames(0), 1000)
    assert.equal(rtk.fixType(FIX_3D, 1000), FIX_RTK_FLOAT, 'eight MSM frames')
    feed(rtk, epochFrames(2), 2000)
    assert.equal(rtk.fixType(FIX_3D, 2000), FIX_RTK_FIXED)
    assert.equal(rtk.fixType(FIX_3D, 6500), FIX_RTK_FLOAT, 'older MSM frames left the window')
    assert.equal(rtk.fixType(FIX_3D, 12_000), FIX_3D)
    assert.equal(rtk.fixType(2, 2000), 2, 'no RTK without a fix of its own')
  })

  it('frames with a bad CRC are recorded but give no corrections', () => {
    const rtk = new RtkReceiver()
    const frame = sized(100)
    frame[50] ^= 1
    feed(rtk, [frame], 0)
    assert.equal(rtk.record.badCrc, 1)
    assert.deepEqual(rtk.record.frames, [frame])
    assert.equal(rtk.fixType(FIX_3D, 0), FIX_3D)
  })
})

describe('vehicle', () => {
  for (const identity of ['arducopter', 'px4']) {
    it(`${identity}: records the frames, reports RTK Fixed and GPS_RTK`, async () => {
      const link = await openLink({ transport: 'tcp' })
      const vehicle = link.addVehicle({ identity, streams: { GPS_RAW_INT: 10 } })
      const gcs = await connectGcs({ transport: 'tcp', port: link.address.port })
      try {
        const frames = [0, 1, 2].flatMap((epoch) => epochFrames(epoch))
        const emitted = []
        vehicle.on('rtcm', (frame) => emitted.push(frame))
        const sent = frames.flatMap((frame, i) => messages(frame, i & 31))
        for (const fields of sent) gcs.send('GPS_RTCM_DATA', fields)
        await gcs.waitForFrame({ name: 'GPS_RAW_INT', fixType: FIX_RTK_FIXED }, { timeoutMs: 3000 })
        const rtk = await gcs.waitForFrame({ name: 'GPS_RTK', rtkHealth: 2 }, { timeoutMs: 3000 })
        assert.equal(rtk.fields.iarNumHypotheses, 1)
        assert.deepEqual(vehicle.rtcm.bytes(), Buffer.concat(frames))
        assert.deepEqual(emitted, frames)
        assert.equal(vehicle.rtcm.messages, sent.length)
      } finally {
        await gcs.close()
        await link.close()
      }
    })
  }
})
