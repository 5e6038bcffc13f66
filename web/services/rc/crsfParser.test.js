import { describe, expect, it } from 'vitest'
import { CrsfParser, crc8DvbS2 } from './crsfParser.js'
import { RAW_AS_US, crsfFrame, packChannels } from './testFrames.js'

const ALL_992 = new Array(16).fill(992)
const ALL_1500 = new Array(16).fill(1500)
// A link-statistics frame: type 0x14, 10 payload bytes, good CRC.
const LINK_STATS = crsfFrame({ type: 0x14, payload: [100, 100, 90, 10, 0, 4, 2, 90, 10, 0] })

function decode(bytes, pieces = 1) {
  const got = []
  const parser = new CrsfParser((values, failsafe) => got.push([values, failsafe]))
  const size = Math.ceil(bytes.length / pieces)
  for (let at = 0; at < bytes.length; at += size) parser.feed(Uint8Array.from(bytes.slice(at, at + size)))
  return got.map(([values]) => values)
}

describe('CrsfParser', () => {
  it('CRC-8/DVB-S2 of the check string is 0xBC', () => {
    expect(crc8DvbS2(new TextEncoder().encode('123456789'))).toBe(0xbc)
  })

  it('the known all-992 frame decodes to 1500 on every channel', () => {
    const frame = [0xc8, 0x18, 0x16, ...packChannels(ALL_992)]
    frame.push(crc8DvbS2(frame.slice(2)))
    expect(frame.slice(3, 9)).toEqual([0xe0, 0x03, 0x1f, 0xf8, 0xc0, 0x07])
    expect(decode(frame)).toEqual([ALL_1500])
  })

  // name, bytes, pieces the bytes arrive in, channel updates
  it.each([
    ['scale points, out-of-range raws held to 1000..2000', crsfFrame(), 1, [RAW_AS_US]],
    ['the same frame a byte at a time', crsfFrame(), 26, [RAW_AS_US]],
    ['sync byte 0xEE', crsfFrame({ raws: ALL_992, sync: 0xee }), 1, [ALL_1500]],
    ['noise before the sync byte', [0x00, 0x16, 0x55, ...crsfFrame({ raws: ALL_992 })], 3, [ALL_1500]],
    ['link statistics (type 0x14) between two channel frames', [...crsfFrame(), ...LINK_STATS, ...crsfFrame({ raws: ALL_992 })], 1, [RAW_AS_US, ALL_1500]],
    ['a wrong CRC', crsfFrame({ crcDelta: 1 }), 1, []],
    ['a wrong CRC, then a good frame', [...crsfFrame({ crcDelta: 1 }), ...crsfFrame({ raws: ALL_992 })], 1, [ALL_1500]],
    ['channels type with a short payload', crsfFrame({ payload: packChannels(ALL_992).slice(0, 21) }), 1, []],
    ['length 0x01 drops the frame', [0xc8, 0x01, ...crsfFrame({ raws: ALL_992 })], 1, [ALL_1500]],
    ['length 0x40 drops the frame', [0xc8, 0x40, ...crsfFrame({ raws: ALL_992 })], 1, [ALL_1500]],
    ['length 0x3E (64-byte frame) is taken as a frame', [0xc8, 0x3e, ...new Array(63).fill(0), ...crsfFrame({ raws: ALL_992 })], 1, [ALL_1500]],
    ['a length byte of 0xC8 restarts the frame at it', [0xc8, ...crsfFrame()], 1, [RAW_AS_US]],
  ])('%s', (name, bytes, pieces, updates) => {
    expect(decode(bytes, pieces)).toEqual(updates)
  })

  it('reset drops a partial frame', () => {
    const got = []
    const parser = new CrsfParser((values) => got.push(values))
    parser.feed(crsfFrame().slice(0, 10))
    parser.reset()
    parser.feed(crsfFrame({ raws: ALL_992 }))
    expect(got).toEqual([ALL_1500])
  })
})
