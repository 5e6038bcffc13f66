// The receiver peer against known bytes of the public formats, and seen from the reading end of its pty.
import assert from 'node:assert/strict'
import { constants, openSync } from 'node:fs'
import tty from 'node:tty'
import { describe, it } from 'node:test'

import { hasPtyBridge } from '../relay/pty.mjs'
import { crc8DvbS2, crsfChannelsFrame, rawFromMicroseconds, sbusFrame, startReceiver } from './receiver.mjs'

const CENTRE = new Array(16).fill(1500)
// 16 channels of raw 992 (sticks centred), 11 bits each, least significant bit first.
const PACKED_992 = 'e0031ff8c0073ef0810f7c'.repeat(2)

describe('frames', () => {
  it('CRC-8/DVB-S2 of the check string is 0xBC', () => {
    assert.equal(crc8DvbS2(Buffer.from('123456789')), 0xbc)
  })

  for (const [name, frame, hex] of [
    ['CRSF, centred sticks', crsfChannelsFrame(CENTRE), `c81816${PACKED_992}ad`],
    ['SBUS, centred sticks', sbusFrame(CENTRE), `0f${PACKED_992}0000`],
    ['SBUS, failsafe', sbusFrame(CENTRE, { failsafe: true }), `0f${PACKED_992}0800`],
  ]) {
    it(name, () => assert.equal(frame.toString('hex'), hex))
  }

  for (const [us, raw] of [[1000, 172], [1500, 992], [2000, 1811]]) {
    it(`${us} µs is raw ${raw}`, () => assert.equal(rawFromMicroseconds(us), raw))
  }
})

// Reads the pty for ms milliseconds.
function reading(path) {
  const input = new tty.ReadStream(openSync(path, constants.O_RDWR | constants.O_NOCTTY))
  input.setRawMode(true)
  let chunks = []
  input.on('data', (d) => chunks.push(d))
  return {
    during: (ms) => new Promise((resolve) => setTimeout(() => {
      const got = Buffer.concat(chunks)
      chunks = []
      resolve(got)
    }, ms)),
    close: () => input.destroy(),
  }
}

// CRSF frames by sync and length: [type, frame, CRC good].
function crsfFrames(bytes) {
  const frames = []
  for (let at = 0; at + 2 <= bytes.length;) {
    if (bytes[at] !== 0xc8) { at += 1; continue }
    const end = at + bytes[at + 1] + 2
    if (end > bytes.length) break
    const frame = bytes.subarray(at, end)
    frames.push([frame[2], frame, crc8DvbS2(frame.subarray(2, -1)) === frame.at(-1)])
    at = end
  }
  return frames
}

describe('over a pty', { skip: !hasPtyBridge() }, () => {
  it('CRSF: channel frames at the rate, link statistics now and then, a bad CRC on request', async () => {
    const rx = await startReceiver({ protocol: 'crsf', rateHz: 50 })
    const line = reading(rx.path)
    try {
      await line.during(100)
      const frames = crsfFrames(await line.during(600))
      const channels = frames.filter(([type]) => type === 0x16)
      assert.ok(channels.length >= 20 && channels.length <= 40, `${channels.length} channel frames in 600 ms`)
      assert.ok(channels.every(([, frame, good]) => good && frame.equals(crsfChannelsFrame(CENTRE))))
      assert.ok(frames.some(([type, , good]) => type === 0x14 && good))

      const values = CENTRE.map((v, i) => 1000 + i * 60)
      rx.setChannels(values)
      rx.sendBadCrc()
      const after = crsfFrames(await line.during(200)).filter(([type]) => type === 0x16)
      assert.equal(after.filter(([, , good]) => !good).length, 1)
      assert.ok(after.filter(([, , good]) => good).every(([, frame]) => frame.equals(crsfChannelsFrame(values))))
    } finally {
      line.close()
      await rx.close()
    }
  })

  it('silence stops every byte and resume brings the frames back', async () => {
    const rx = await startReceiver({ protocol: 'crsf', rateHz: 100 })
    const line = reading(rx.path)
    try {
      await line.during(100)
      rx.silence()
      await line.during(50)
      assert.equal((await line.during(300)).length, 0)
      rx.resume()
      assert.ok(crsfFrames(await line.during(200)).length > 5)
    } finally {
      line.close()
      await rx.close()
    }
  })

  it('CRSF failsafe: channel frames stop, link statistics go on', async () => {
    const rx = await startReceiver({ protocol: 'crsf', rateHz: 100 })
    const line = reading(rx.path)
    try {
      rx.setFailsafe(true)
      await line.during(50)
      const types = crsfFrames(await line.during(400)).map(([type]) => type)
      assert.ok(types.length > 0 && types.every((type) => type === 0x14), JSON.stringify(types))
    } finally {
      line.close()
      await rx.close()
    }
  })

  it('SBUS: 25-byte frames, the failsafe flag on request', async () => {
    const rx = await startReceiver({ protocol: 'sbus', rateHz: 50 })
    const line = reading(rx.path)
    try {
      await line.during(100)
      rx.setFailsafe(true)
      await line.during(50)
      const got = (await line.during(300)).toString('hex')
      const count = (frame) => got.split(frame.toString('hex')).length - 1
      assert.ok(count(sbusFrame(CENTRE, { failsafe: true })) >= 10, got)
      assert.equal(count(sbusFrame(CENTRE)), 0)
    } finally {
      line.close()
      await rx.close()
    }
  })
})
