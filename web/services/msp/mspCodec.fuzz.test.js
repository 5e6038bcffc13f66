import fc from 'fast-check'
import { describe, expect, it } from 'vitest'
import { MspCodec, STATE } from './mspCodec.js'
import { blockSizes, blocks, frameBytes, framesAt, hostileBytes, joinSegments, mspFrame, streamSegment } from './fuzzFrames.js'

const RUNS = { seed: 0x6d7370, numRuns: 300 }
// The largest payload a v2 or jumbo size field can announce.
const SIZE_LIMIT = 0xffff
const STATES = new Set(Object.values(STATE))

// A codec that records its frames and what each feed cost: bytes stepped and the largest buffer held.
function watchedCodec() {
  const frames = []
  const codec = new MspCodec(() => {}, { onFrame: (code, data) => frames.push({ code, payload: [...data] }) })
  const step = codec._step.bind(codec)
  const seen = { steps: 0, largestBuffer: 0, overfilled: false, strayStates: [] }
  codec._step = (byte) => {
    seen.steps++
    step(byte)
  }
  const feed = (bytes, sizes = [bytes.length || 1]) => {
    for (const block of blocks(bytes, sizes)) {
      codec.feed(block)
      seen.largestBuffer = Math.max(seen.largestBuffer, codec.messageBuffer.length)
      seen.overfilled ||= codec.messageLengthReceived > codec.messageBuffer.length
      if (!STATES.has(codec.state)) seen.strayStates.push(codec.state)
    }
  }
  return { codec, frames, seen, feed }
}

const run = (property, options = {}) => fc.assert(property, { ...RUNS, ...options })

describe('MSP parser under hostile input', () => {
  it('finds every frame of a stream of frames, noise and damaged frames exactly once, in order, in blocks of any size', () => {
    run(fc.property(fc.array(streamSegment, { minLength: 1, maxLength: 12 }), blockSizes, (segments, sizes) => {
      const { bytes, starts } = joinSegments(segments)
      const { frames, seen, feed } = watchedCodec()
      feed(bytes, sizes)
      expect(frames).toEqual(framesAt(bytes, starts))
      expect(seen).toMatchObject({ steps: bytes.length, overfilled: false, strayStates: [] })
      expect(seen.largestBuffer).toBeLessThanOrEqual(SIZE_LIMIT)
    }))
  })

  it('decodes a frame split at any two points as it decodes the frame fed whole', () => {
    run(fc.property(mspFrame, fc.nat(), fc.nat(), (f, a, b) => {
      const bytes = Uint8Array.from(frameBytes(f))
      const [first, second] = [a % bytes.length, b % bytes.length].sort((x, y) => x - y)
      const whole = watchedCodec()
      whole.feed(bytes)
      const split = watchedCodec()
      for (const part of [bytes.subarray(0, first), bytes.subarray(first, second), bytes.subarray(second)]) split.feed(part)
      expect(whole.frames).toEqual([{ code: f.code, payload: f.payload }])
      expect(split.frames).toEqual(whole.frames)
    }))
  })

  it('is back in step within one largest frame after any bytes at all', () => {
    run(fc.property(hostileBytes(0, 400), blockSizes, mspFrame, (junk, sizes, f) => {
      const { frames, seen, feed } = watchedCodec()
      // Zeros long enough to end a frame of the largest size begun anywhere in the junk.
      const flush = new Uint8Array(SIZE_LIMIT + 9)
      const frame = Uint8Array.from(frameBytes(f))
      feed(Uint8Array.from(junk), sizes)
      feed(flush)
      feed(frame, sizes)
      expect(frames.at(-1)).toEqual({ code: f.code, payload: f.payload })
      expect(seen).toMatchObject({ steps: junk.length + flush.length + frame.length, overfilled: false, strayStates: [] })
    }), { numRuns: 60 })
  })
})

describe('MSP parser: inputs fuzzing found', () => {
  it.each([
    ['a stray "$" just before a v1 frame', [0x24, 0x24, 0x4d, 0x00, 0x00, 0x00, 0x00], [{ code: 0, payload: [] }]],
    ['three stray "$" before a v2 frame', [0x24, 0x24, 0x24, ...frameBytes({ kind: 'v2', code: 8192, payload: [7] })], [{ code: 8192, payload: [7] }]],
  ])('%s', (_, bytes, expected) => {
    const { frames, feed } = watchedCodec()
    feed(Uint8Array.from(bytes), [1])
    expect(frames).toEqual(expected)
  })
})
