// @vitest-environment node
// The .tlog walk over logs with junk between their records, as a recorder on a noisy radio, files
// cut and joined or a disk error leave them: a false start byte in the junk takes no record with
// it, and every record comes out once, in order, with the time of its own stamp.
import { describe, expect, it } from 'vitest'
import fc from 'fast-check'
import table from 'virtual:mavlink-table'
import { buildTlog } from '../../../tests/peers/vehicle/tlog.mjs'
import { checksumHolds } from '../mavlink/codec.js'
import { V2_START, concatBytes, mavlinkInput } from '../mavlink/fuzzFrames.js'
import { SNAPSHOT_SPACING_MS, parseTlogBuffer } from './tlogParse.js'

const input = mavlinkInput(table)
const RUNS = { seed: 0x746c6f67, numRuns: 300 }
const FIRST_STAMP_MS = Date.UTC(2026, 2, 1, 6, 0, 0)

const arrayBufferOf = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)
const parse = (bytes) => parseTlogBuffer(arrayBufferOf(bytes), { table })

// What the walk takes as a frame: a message of the table with a payload length it can have and a
// checksum that holds, signed or not.
function walkTakes(buf, pos) {
  const c = input.candidateAt(buf, pos)
  if (!c || !c.complete || !c.msg) return false
  if (c.v2 ? c.length > c.msg.fullLen : c.length !== c.msg.baseLen) return false
  return checksumHolds(buf, pos, c.msg.crcExtra)
}

function stampOf(us) {
  const stamp = new Uint8Array(8)
  const view = new DataView(stamp.buffer)
  view.setUint32(0, Math.floor(us / 0x100000000))
  view.setUint32(4, us % 0x100000000)
  return stamp
}

// Records of valid frames (MAVLink 1, 2 and signed), each stamped at least a snapshot's spacing
// after the last so that every record read makes a snapshot, with junk before, between and after
// them. Junk is mended (its start byte cleared) wherever the walk would take a frame there.
const junkedLog = input.stream().chain(({ frames }) => fc.tuple(
  fc.array(fc.integer({ min: SNAPSHOT_SPACING_MS, max: 5000 }), { minLength: frames.length, maxLength: frames.length }),
  fc.array(fc.integer({ min: 0, max: 999 }), { minLength: frames.length, maxLength: frames.length }),
  fc.array(input.hostile, { minLength: frames.length + 1, maxLength: frames.length + 1 }),
).map(([gaps, micros, junk]) => {
  const pieces = []
  const records = []
  let at = 0
  let ms = FIRST_STAMP_MS
  const add = (bytes, isJunk) => {
    pieces.push({ bytes, isJunk })
    at += bytes.length
  }
  frames.forEach((frame, i) => {
    add(junk[i], true)
    ms += gaps[i]
    add(stampOf(ms * 1000 + micros[i]), false)
    records.push({ offset: at, timeMs: ms, frame })
    add(frame.bytes, false)
  })
  add(junk.at(-1), true)
  const bytes = concatBytes(pieces.map((p) => p.bytes))
  const isJunk = new Uint8Array(bytes.length)
  at = 0
  for (const p of pieces) {
    if (p.isJunk) isJunk.fill(1, at, at + p.bytes.length)
    at += p.bytes.length
  }
  // From the end backwards: a candidate depends only on the bytes at and after its start.
  for (let pos = bytes.length - 1; pos >= 0; pos--) if (isJunk[pos] && walkTakes(bytes, pos)) bytes[pos] = 0
  return { bytes, records }
}))

function expectEveryRecord({ bytes, records }) {
  const raw = parse(bytes)
  const read = records.filter((r) => !r.frame.signed)
  expect(raw.parsedMessages).toBe(read.length)
  expect(Array.from(raw.times)).toEqual(read.map((r) => r.timeMs))
  // Each snapshot follows its record: the latest frame of the record's message is the record's own.
  const column = (r) => raw.offsets[raw.messageNames.indexOf(input.candidateAt(r.frame.bytes, 0).msg.name)]
  expect(read.map((r, i) => column(r)[i])).toEqual(read.map((r) => r.offset))
}

describe('parseTlogBuffer over logs with junk between records', () => {
  it('reads every valid record once, in order, with its time', () => {
    fc.assert(fc.property(junkedLog, expectEveryRecord), RUNS)
  })
})

// Junk put between two records of a clean log: the result is the clean log's, frame offsets moved
// by the junk.
describe('parseTlogBuffer behind junk', () => {
  const clean = buildTlog({ seed: 4, durationS: 10 })
  // Every record of the clean log is stamped MAVLink 2: where record i begins.
  const recordStarts = []
  for (let pos = 0; pos < clean.bytes.length; pos += 8 + 10 + clean.bytes[pos + 9] + 2) recordStarts.push(pos)
  const records = recordStarts.length
  const longMessage = table.messages.find(([, , , , fullLen]) => fullLen === 255)
  const v2Header = (id, length) => [V2_START, length, 0, 0, 0, 1, 1, id & 0xff, (id >> 8) & 0xff, id >> 16]
  const spanOf = (first, count) => recordStarts[first + count] - recordStarts[first]

  it.each([
    // Its id and length fit: only its checksum, at the end of the length it announced, fails.
    ['a junk 0xFD announcing a length that covers the next two records', 20,
      () => v2Header(longMessage[0], spanOf(21, 2))],
    ['a junk 0xFD announcing more bytes than the file has left', records - 2, () => v2Header(longMessage[0], 255)],
  ])('%s: every record still read, with its time', (_, before, junkOf) => {
    const junk = Uint8Array.from(junkOf())
    const at = recordStarts[before + 1]
    const bytes = concatBytes([clean.bytes.subarray(0, at), junk, clean.bytes.subarray(at)])
    const want = parse(clean.bytes)
    const got = parse(bytes)
    const summary = (raw) => [raw.totalPackets, raw.parsedMessages, raw.startTime, raw.endTime, raw.count]
    expect(summary(got)).toEqual(summary(want))
    expect(summary(got).slice(0, 2)).toEqual([clean.manifest.frames, clean.manifest.accepted])
    expect([got.times, got.lats, got.modeIndex, got.armed]).toEqual([want.times, want.lats, want.modeIndex, want.armed])
    const moved = want.offsets.map((column) => column.map((offset) => (offset >= at ? offset + junk.length : offset)))
    expect(got.offsets).toEqual(moved)
  })
})
