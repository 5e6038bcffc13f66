// The recorder's frame splitter under generated hostile input: whatever the bytes and however a link
// cuts them, it neither throws nor holds more than one frame nor works harder as noise grows, and it
// records every valid frame in the noise once, in order.
import { describe, expect, it } from 'vitest'
import fc from 'fast-check'
import table from 'virtual:mavlink-table'
import { MAX_FRAME_BYTES, blockSizes, cutIntoBlocks, mavlinkInput } from './mavlink/fuzzFrames.js'
import { createFrameSplitter, frameRules } from './tlogRecorder.js'

const input = mavlinkInput(table)
const RULES = frameRules(table)
const RUNS = { seed: 0x746c6f67, numRuns: 300 }
const hex = (bytes) => Buffer.from(bytes).toString('hex')

// What the splitter must hand on: frames whose checks hold, and whole frames of ids outside the
// table, which cannot be checked.
function recordable(buf, pos) {
  if (input.frameHolds(buf, pos)) return true
  const c = input.candidateAt(buf, pos)
  return !!c && c.complete && !(c.flags & ~1) && !c.msg
}

function split(bytes, sizes) {
  const frames = []
  const splitter = createFrameSplitter(RULES, (frame) => frames.push(hex(frame)))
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
  splitter.end()
  // A candidate is checksummed at most once and the held bytes are copied once per feed.
  expect(splitter.bytesExamined).toBeLessThanOrEqual(MAX_FRAME_BYTES * (bytes.length + blocks.length))
}

function expectResynchronised({ bytes, frames }, sizes) {
  const { frames: found, splitter } = split(bytes, sizes)
  splitter.end()
  expect(found).toEqual(frames.map((f) => hex(f.bytes)))
  expect(splitter.buffered).toBe(0)
}

describe('recorder frame splitter under hostile input', () => {
  it('never throws, holds less than one frame and examines each byte a bounded number of times', () => {
    fc.assert(fc.property(fc.oneof(input.hostile, input.longNoise), blockSizes, expectBounded), { ...RUNS, numRuns: 150 })
  })

  it('records every valid frame in noise once and in order, also those behind a candidate still open at the end', () => {
    fc.assert(fc.property(input.stream({ accepts: recordable, tail: false }), blockSizes, expectResynchronised), RUNS)
  })
})
