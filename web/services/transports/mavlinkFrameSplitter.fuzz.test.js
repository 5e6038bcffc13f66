// The link layer's frame splitter under generated hostile input. It cuts by headers alone, so any
// start byte begins a frame: whatever the bytes and however a link cuts them, it neither throws nor
// holds more than one frame nor works harder as noise grows, and what it hands out is the input cut
// at start bytes into frames of their announced lengths, nothing skipped but bytes before a start byte.
import { describe, expect, it } from 'vitest'
import fc from 'fast-check'
import table from 'virtual:mavlink-table'
import { MAX_FRAME_BYTES, V1_START, V2_START, blockSizes, cutIntoBlocks, mavlinkInput } from '../mavlink/fuzzFrames.js'
import { MavlinkFrameSplitter } from './mavlinkFrameSplitter.js'

const input = mavlinkInput(table)
const RUNS = { seed: 0x73706c74, numRuns: 300 }
const isStart = (b) => b === V2_START || b === V1_START
const hex = (bytes) => Buffer.from(bytes).toString('hex')

function split(bytes, sizes) {
  const frames = []
  const splitter = new MavlinkFrameSplitter((frame) => frames.push(frame))
  const blocks = cutIntoBlocks(bytes, sizes)
  let mostHeld = 0
  for (const block of blocks) {
    splitter.feed(block)
    mostHeld = Math.max(mostHeld, splitter.buffered)
  }
  expect(mostHeld).toBeLessThan(MAX_FRAME_BYTES)
  return { frames, splitter, blocks }
}

function expectBounded(bytes, sizes) {
  const { splitter, blocks } = split(bytes, sizes)
  expect(splitter.bytesExamined).toBeLessThanOrEqual(MAX_FRAME_BYTES * (bytes.length + blocks.length))
}

// Each frame sits in the input after bytes without a start byte, as long as its header says; what
// is held at the end begins at the next start byte.
function expectCutAtStartBytes(bytes, sizes) {
  const { frames, splitter } = split(bytes, sizes)
  let at = 0
  for (const frame of frames) {
    while (at < bytes.length && !isStart(bytes[at])) at++
    const size = input.candidateAt(frame, 0)?.size
    expect(frame.length).toBe(size)
    expect(hex(frame)).toBe(hex(bytes.subarray(at, at + size)))
    at += size
  }
  while (at < bytes.length && !isStart(bytes[at])) at++
  expect(splitter.buffered).toBe(bytes.length - at)
}

function expectResynchronised({ bytes, frames }, sizes) {
  expect(split(bytes, sizes).frames.map(hex)).toEqual(frames.map((f) => hex(f.bytes)))
}

describe('link frame splitter under hostile input', () => {
  it('never throws, holds less than one frame and examines each byte a bounded number of times', () => {
    fc.assert(fc.property(fc.oneof(input.hostile, input.longNoise), blockSizes, expectBounded), { ...RUNS, numRuns: 150 })
  })

  it('cuts any bytes at start bytes into frames of their announced lengths, however the blocks fall', () => {
    fc.assert(fc.property(input.hostile, blockSizes, expectCutAtStartBytes), RUNS)
  })

  // Every start byte begins a frame here, so the noise around the frames carries none.
  it('finds every frame in noise without start bytes once and in order', () => {
    fc.assert(fc.property(input.stream({ accepts: () => true }), blockSizes, expectResynchronised), RUNS)
  })
})
