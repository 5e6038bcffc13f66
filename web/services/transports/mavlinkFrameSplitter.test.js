import { describe, expect, it } from 'vitest'
import { MavlinkFrameSplitter } from './mavlinkFrameSplitter.js'

// Frames with the right lengths; the splitter reads headers only, so payload and checksum are filler.
const v2 = (payloadLength, { signed = false, fill = 0x11 } = {}) => [
  0xfd, payloadLength, signed ? 0x01 : 0x00, 0, 7, 1, 1, 0, 0, 0,
  ...Array(payloadLength).fill(fill), 0xaa, 0xbb, ...(signed ? Array(13).fill(0x5e) : []),
]
const v1 = (payloadLength, fill = 0x22) => [0xfe, payloadLength, 3, 1, 1, 0, ...Array(payloadLength).fill(fill), 0xaa, 0xbb]

function splitter() {
  const frames = []
  const s = new MavlinkFrameSplitter((f) => frames.push(f))
  return { s, frames }
}

describe('MAVLink frame splitter', () => {
  it('emits a frame fed in two halves once, after the second half', () => {
    const { s, frames } = splitter()
    const frame = v2(9)
    s.feed(new Uint8Array(frame.slice(0, 8)))
    expect(frames).toEqual([])
    s.feed(new Uint8Array(frame.slice(8)))
    expect(frames).toEqual([new Uint8Array(frame)])
  })

  it('keeps nothing of garbage without a start byte', () => {
    const { s, frames } = splitter()
    s.feed([0x00, 0x41, 0x42, 0x7f, 0xff])
    expect(s._buf.length).toBe(0)
    s.feed(v1(2))
    expect(frames).toEqual([new Uint8Array(v1(2))])
  })

  it.each([
    ['a signed MAVLink 2 frame with its 13 signature bytes', v2(4, { signed: true }), 10 + 4 + 2 + 13],
    ['a MAVLink 1 frame', v1(5), 6 + 5 + 2],
    ['a MAVLink 2 frame without payload', v2(0), 12],
  ])('emits %s', (_, frame, length) => {
    const { s, frames } = splitter()
    s.feed(frame)
    expect(frames).toHaveLength(1)
    expect(frames[0]).toHaveLength(length)
  })

  it('cuts one block holding junk, two frames and a half into frames, in order', () => {
    const { s, frames } = splitter()
    const third = v2(20, { fill: 0x33 })
    s.feed([0x01, 0x02, ...v1(3), 0x09, ...v2(6), ...third.slice(0, 12)])
    expect(frames).toEqual([new Uint8Array(v1(3)), new Uint8Array(v2(6))])
    s.feed(third.slice(12))
    expect(frames[2]).toEqual(new Uint8Array(third))
  })

  it('hands out copies, untouched by later changes to the fed block', () => {
    const { s, frames } = splitter()
    const block = new Uint8Array(v2(2))
    s.feed(block)
    block.fill(0)
    expect(frames[0]).toEqual(new Uint8Array(v2(2)))
  })

  it('drops a partial frame on reset', () => {
    const { s, frames } = splitter()
    const frame = v2(9)
    s.feed(frame.slice(0, 5))
    s.reset()
    s.feed(frame.slice(5))
    expect(frames).toEqual([])
  })
})
