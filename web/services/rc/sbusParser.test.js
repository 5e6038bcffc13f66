import { describe, expect, it } from 'vitest'
import { SbusParser } from './sbusParser.js'
import { RAW_AS_US, packChannels, sbusFrame } from './testFrames.js'

const ALL_992 = new Array(16).fill(992)
const ALL_1500 = new Array(16).fill(1500)
// Channel 1 raw 0x70F puts a 0x0F in the first data byte, where a reader that joins late may start.
const LOOKS_LIKE_START = [0x70f, ...new Array(15).fill(992)]

function decode(bytes, pieces = 1) {
  const got = []
  const parser = new SbusParser((values, failsafe) => got.push([values, failsafe]))
  const size = Math.ceil(bytes.length / pieces)
  for (let at = 0; at < bytes.length; at += size) parser.feed(Uint8Array.from(bytes.slice(at, at + size)))
  return got
}

describe('SbusParser', () => {
  it('packs channel values as the public layout has them', () => {
    expect(packChannels(ALL_992).slice(0, 6)).toEqual([0xe0, 0x03, 0x1f, 0xf8, 0xc0, 0x07])
  })

  // name, bytes, pieces, [values, failsafe] per update
  it.each([
    ['scale points, out-of-range raws held to 1000..2000', sbusFrame(), 1, [[RAW_AS_US, false]]],
    ['a byte at a time', sbusFrame(), 25, [[RAW_AS_US, false]]],
    ['failsafe flag 0x08: values taken, failsafe passed on', sbusFrame({ raws: ALL_992, flags: 0x08 }), 1, [[ALL_1500, true]]],
    ['frame-lost flag 0x04: dropped', sbusFrame({ flags: 0x04 }), 1, []],
    ['digital channels 17 and 18 set: ignored', sbusFrame({ raws: ALL_992, flags: 0x03 }), 1, [[ALL_1500, false]]],
    ['end byte not 0x00: dropped', sbusFrame({ end: 0x04 }), 1, []],
    ['bad end byte, then a good frame', [...sbusFrame({ end: 0xff }), ...sbusFrame({ raws: ALL_992 })], 1, [[ALL_1500, false]]],
    ['noise before the start byte', [0x00, 0xff, ...sbusFrame({ raws: ALL_992 })], 4, [[ALL_1500, false]]],
    [
      'joining mid-frame at a data byte 0x0F loses none of the frames that follow',
      [...sbusFrame({ raws: LOOKS_LIKE_START }).slice(1), ...sbusFrame(), ...sbusFrame({ raws: ALL_992 })],
      1,
      [[RAW_AS_US, false], [ALL_1500, false]],
    ],
  ])('%s', (name, bytes, pieces, updates) => {
    expect(decode(bytes, pieces)).toEqual(updates)
  })
})
