// The codec's frame parser under generated hostile input: whatever the bytes and however a link
// cuts them, parse neither throws nor holds more than one frame nor works harder as noise grows,
// and every valid frame in the noise comes out once, in order, decoded as it would be alone.
import { describe, expect, it } from 'vitest'
import fc from 'fast-check'
import table from 'virtual:mavlink-table'
import { BAD_DATA, createMavlinkCodec } from './codec.js'
import { MAX_FRAME_BYTES, blockSizes, concatBytes, cutIntoBlocks, mavlinkInput } from './fuzzFrames.js'

const input = mavlinkInput(table)
const RUNS = { seed: 0x6d61766c, numRuns: 300 }
// The reason forms the parse-error categories of the vehicle link rely on.
const REASON = /^(Bad prefix \(\d+\)$|Invalid MAVLink message length|Unknown MAVLink message ID \(\d+\)$|invalid MAVLink CRC in msgID \d+)/

const vehicle = () => createMavlinkCodec({ systemId: 1, componentId: 1, table })
const hex = (bytes) => Buffer.from(bytes).toString('hex')

// Blocks as a link may hand them over: views into a larger buffer, plain arrays, ArrayBuffers.
const blockKinds = fc.array(fc.constantFrom('view', 'array', 'buffer'), { minLength: 1, maxLength: 4 })
function asKind(block, kind) {
  if (kind === 'array') return Array.from(block)
  if (kind === 'buffer') return block.slice().buffer
  return block
}

function parseAll(codec, bytes, sizes, kinds = ['view']) {
  return cutIntoBlocks(bytes, sizes).flatMap((block, i) => codec.parse(asKind(block, kinds[i % kinds.length])))
}

function expectWellFormed(items) {
  for (const item of items) {
    if (item.name === BAD_DATA) {
      expect(item.header.msgId).toBe(-1)
      expect(item.reason).toMatch(REASON)
      expect(item.bytes.length).toBeGreaterThan(0)
    } else {
      expect(item.rawFrame.length).toBeGreaterThan(0)
      expect(item.fieldNames).toBeInstanceOf(Array)
    }
  }
}

function expectBounded(bytes, sizes) {
  const codec = vehicle()
  const blocks = cutIntoBlocks(bytes, sizes)
  let mostHeld = 0
  for (const block of blocks) {
    codec.parse(block)
    mostHeld = Math.max(mostHeld, codec.buffered)
  }
  expect(mostHeld).toBeLessThan(MAX_FRAME_BYTES)
  // A candidate is checksummed at most once and the held bytes are copied once per call, so
  // neither can cost more than a frame's length per input byte and per call.
  expect(codec.bytesExamined).toBeLessThanOrEqual(MAX_FRAME_BYTES * (bytes.length + blocks.length))
}

// What the parse found: decoded messages, and bad-data items that are one whole frame whose
// checksum holds (the signed frames the link does not take).
function foundFrames(items) {
  return items.filter((item) => item.name !== BAD_DATA || input.frameHolds(item.bytes, 0) && input.candidateAt(item.bytes, 0).size === item.bytes.length)
}

function expectResynchronised({ bytes, frames }, sizes) {
  const codec = vehicle()
  const items = parseAll(codec, bytes, sizes)
  expect(foundFrames(items).map((item) => hex(item.rawFrame ?? item.bytes))).toEqual(frames.map((f) => hex(f.bytes)))
  // Every byte is in exactly one item, in the order it came.
  expect(codec.buffered).toBe(0)
  expect(hex(concatBytes(items.map((item) => item.rawFrame ?? item.bytes)))).toBe(hex(bytes))
  expect(items.filter((item) => item.name !== BAD_DATA).length).toBe(frames.filter((f) => !f.signed).length)
}

function expectDecodedAsAlone({ bytes, frames }, sizes) {
  const decoded = parseAll(vehicle(), bytes, sizes).filter((item) => item.name !== BAD_DATA)
  const alone = frames.filter((f) => !f.signed).map((f) => vehicle().parse(f.bytes.slice()))
  expect(alone.every((items) => items.length === 1)).toBe(true)
  expect(decoded).toEqual(alone.map(([message]) => message))
}

describe('MAVLink parse under hostile input', () => {
  it('never throws and gives only messages and well-formed bad-data items, whatever the bytes and blocks', () => {
    fc.assert(fc.property(input.hostile, blockSizes, blockKinds, (bytes, sizes, kinds) => {
      expectWellFormed(parseAll(vehicle(), bytes, sizes, kinds))
    }), RUNS)
  })

  it('holds less than one frame and examines each byte a bounded number of times', () => {
    fc.assert(fc.property(fc.oneof(input.hostile, input.longNoise), blockSizes, expectBounded), { ...RUNS, numRuns: 100 })
  })

  it('finds every valid frame in noise once and in order, and accounts for every byte', () => {
    fc.assert(fc.property(input.stream(), blockSizes, expectResynchronised), RUNS)
  })

  it('decodes a frame found in noise as it decodes the frame alone', () => {
    fc.assert(fc.property(input.stream(), blockSizes, expectDecodedAsAlone), RUNS)
  })
})

// Counterexamples the properties found, as they were shrunk: each a false start, and the frame
// (if any) that must come out behind it.
describe('MAVLink parse after a false start', () => {
  const heartbeat = [0xfd, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 43, 183]
  const signedHeartbeat = [0xfd, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 12, 155, ...new Array(13).fill(0)]
  it.each([
    ['a stray start byte whose header reads as signed', [0xfd], signedHeartbeat, true],
    ['a MAVLink 1 header of a length its message cannot have', [0xfe, 0, 0, 0, 0, 0], heartbeat, false],
    ['a MAVLink 2 header whose checksum fails within the next frame', [0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0], heartbeat, false],
    ['a MAVLink 1 header of a fitting length whose checksum fails within the next frame', [0xfe, 25, 0, 0, 0, 22], signedHeartbeat, true],
    // Not a frame at all: its checksum holds, but over an incompatibility flag MAVLink 2 does not define.
    ['a checksum that holds over an undefined incompatibility flag', [0xfd, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 101, 239], null, false],
  ])('loses no frame and takes no false one behind %s', (_, falseStart, frame, signed) => {
    const frames = frame ? [{ bytes: Uint8Array.from(frame), signed }] : []
    const bytes = concatBytes([Uint8Array.from(falseStart), ...frames.map((f) => f.bytes), new Uint8Array(MAX_FRAME_BYTES)])
    for (const sizes of [[bytes.length], [1]]) expectResynchronised({ bytes, frames }, sizes)
  })
})
