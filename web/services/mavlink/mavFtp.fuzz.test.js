import fc from 'fast-check'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DATA_SIZE, HEADER_SIZE, MavFtpClient, NAK_CODES, OPCODES as OP, PAYLOAD_SIZE, decodePayload, parseListing } from './mavFtp.js'

const RUNS = { seed: 0x667470, numRuns: 150 }
// Room for fast-check to shrink a failure down to the case it prints: it replays many whole reads.
const SHRINK_MS = 120_000
const VEHICLE = 1
const SESSION = 3
// Simulated time a read may take before it counts as hung, and requests before it counts as running away.
const HANG_MS = 10 * 60 * 1000
const REQUEST_LIMIT = 2000

function payloadOf({ seq, session = SESSION, opcode = OP.ACK, reqOpcode = 0, size, burstComplete = false, offset = 0, data = [] }) {
  const payload = new Uint8Array(PAYLOAD_SIZE)
  const view = new DataView(payload.buffer)
  view.setUint16(0, seq & 0xffff, true)
  payload.set([session & 0xff, opcode, size ?? data.length, reqOpcode, burstComplete ? 1 : 0], 2)
  view.setUint32(8, offset >>> 0, true)
  payload.set(data.slice(0, DATA_SIZE), HEADER_SIZE)
  return payload
}
const le32 = (n) => [n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, n >>> 24]

// What the vehicle does to one file-data answer it was about to send. Honest moves change the
// framing but never claim a byte the file does not hold at that offset; forged ones claim anything.
const honestMove = fc.oneof(
  { weight: 8, arbitrary: fc.constant({ kind: 'good' }) },
  fc.constant({ kind: 'drop' }),
  fc.constant({ kind: 'twice' }),
  fc.record({ kind: fc.constant('late'), delay: fc.integer({ min: 1, max: 4000 }) }),
  fc.record({ kind: fc.constant('shifted'), by: fc.integer({ min: -400, max: 400 }) }),
  fc.record({ kind: fc.constant('shortened'), to: fc.nat(110) }),
  fc.record({ kind: fc.constant('eof'), at: fc.nat(1500) }),
  fc.record({ kind: fc.constant('misaddressed'), field: fc.constantFrom('seq', 'session', 'reqOpcode', 'srcSystem') }),
  fc.record({ kind: fc.constant('nak'), code: fc.constantFrom(NAK_CODES.Fail, NAK_CODES.InvalidSession, NAK_CODES.InvalidDataSize) }),
)
const forgedMove = fc.oneof(
  honestMove,
  fc.record({ kind: fc.constant('forged'), at: fc.nat(1500), size: fc.nat(255), data: fc.uint8Array({ maxLength: DATA_SIZE, size: 'max' }) }),
  fc.record({ kind: fc.constant('junk'), payload: fc.uint8Array({ maxLength: 300, size: 'max' }) }),
)

// A vehicle holding one file, answering the client's data requests through the moves in turn. It
// notes every byte an answer claims at an offset, and whether an answer could have ended the file early.
function hostileVehicle(file, moves) {
  const claims = new Map()
  const seen = { endedEarly: false, requests: 0, runaway: false }
  let client = null
  let turn = 0
  const deliver = (fields, { delay = 0, from = VEHICLE, payload = payloadOf(fields) } = {}) => {
    if (fields?.opcode !== OP.NAK) {
      const data = payload.subarray(HEADER_SIZE, HEADER_SIZE + Math.min(payload[4] ?? 0, DATA_SIZE))
      const offset = payload.length >= HEADER_SIZE ? new DataView(payload.buffer).getUint32(8, true) : 0
      data.forEach((byte, i) => claims.set(offset + i, (claims.get(offset + i) ?? new Set()).add(byte)))
      if (data.length === 0) seen.endedEarly = true
    }
    const message = { name: 'FILE_TRANSFER_PROTOCOL', header: { srcSystem: from, srcComponent: 1 }, payload }
    const send = () => client.handleMessage(message)
    if (delay) setTimeout(send, delay)
    else queueMicrotask(send)
  }
  const reply = (req, fields) => deliver({ seq: req.seq + 1, reqOpcode: req.opcode, offset: req.offset, ...fields })
  const nak = (req, code, fields = {}) => reply(req, { opcode: OP.NAK, data: [code], ...fields })

  // One chunk answer as the vehicle means it, then what the move makes of it.
  const answerChunk = (req, seq, offset, size, burstComplete) => {
    const move = moves[turn++ % moves.length]
    const honest = { seq, reqOpcode: req.opcode, offset, burstComplete, data: file.subarray(offset, offset + size) }
    switch (move.kind) {
      case 'drop': return
      case 'twice': deliver(honest); return deliver(honest)
      case 'late': return deliver(honest, { delay: move.delay })
      case 'shifted': {
        const at = Math.max(0, offset + move.by)
        return deliver({ ...honest, offset: at, data: file.subarray(at, at + size) })
      }
      case 'shortened': return deliver({ ...honest, data: honest.data.subarray(0, move.to) })
      case 'eof':
        if (move.at < file.length) seen.endedEarly = true
        return deliver({ ...honest, opcode: OP.NAK, offset: move.at, data: [NAK_CODES.EOF] })
      case 'misaddressed': {
        if (move.field === 'srcSystem') return deliver(honest, { from: VEHICLE + 1 })
        const wrong = { seq: seq + 7, session: SESSION + 1, reqOpcode: OP.CalcFileCRC32 }
        return deliver({ ...honest, [move.field]: wrong[move.field] })
      }
      case 'nak': return deliver({ ...honest, opcode: OP.NAK, data: [move.code] })
      case 'forged': return deliver({ ...honest, offset: move.at, size: move.size, data: move.data })
      case 'junk': return deliver(null, { payload: move.payload })
      default: return deliver(honest)
    }
  }

  const onRequest = (message) => {
    // Going quiet ends a loop of requests that would otherwise never give the timers a turn.
    if (++seen.requests > REQUEST_LIMIT) {
      seen.runaway = true
      return undefined
    }
    const req = decodePayload(message.payload)
    switch (req.opcode) {
      case OP.OpenFileRO: return reply(req, { data: le32(file.length) })
      case OP.ReadFile:
        if (req.offset >= file.length) return nak(req, NAK_CODES.EOF)
        return answerChunk(req, req.seq + 1, req.offset, req.size, false)
      case OP.BurstReadFile: {
        if (req.offset >= file.length) return nak(req, NAK_CODES.EOF)
        let seq = req.seq
        for (let offset = req.offset; offset < file.length; offset += req.size) {
          answerChunk(req, ++seq, offset, req.size, offset + req.size >= file.length)
        }
        return undefined
      }
      default: return reply(req, {})
    }
  }
  client = new MavFtpClient(onRequest, VEHICLE, 1, { random: () => 0.25 })
  return { client, claims, seen }
}

// Runs simulated time until the read settles; {value} or {error}, or {hung} when it never does.
async function settle(promise, seen) {
  let state = null
  promise.then((value) => { state = { value } }, (error) => { state = { error } })
  for (let t = 0; !state && !seen.runaway && t < HANG_MS; t += 250) await vi.advanceTimersByTimeAsync(250)
  return state ?? { hung: true }
}

const file = fc.uint8Array({ minLength: 1, maxLength: 1200, size: 'max' })
const moves = (move) => fc.array(move, { minLength: 1, maxLength: 24, size: 'max' })
const modes = [['burst', true], ['sequential', false]]

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

// Reads the file from the vehicle and checks what any read must hold: it ends, without flooding the
// vehicle, in a clear error or in bytes. Returns the bytes (null after an error) and what the vehicle saw.
async function readFrom(bytes, plan, burst) {
  const { client, claims, seen } = hostileVehicle(bytes, plan)
  const result = await settle(client.getFile('/f.bin', burst), seen)
  expect(seen.runaway).toBe(false)
  expect(result.hung).toBeUndefined()
  if (result.error) expect(result.error.message).toMatch(/^FTP/)
  return { got: result.error ? null : [...result.value], claims, seen }
}

// From an honest vehicle: the file, or a prefix of it when an answer said it ended there.
async function honestRead(bytes, plan, burst) {
  const { got, seen } = await readFrom(bytes, plan, burst)
  if (got === null) return
  expect(got).toEqual([...bytes.subarray(0, got.length)])
  if (!seen.endedEarly) expect(got.length).toBe(bytes.length)
}

// From a forging vehicle: no more than the size, and no byte at an offset where no answer claimed it.
async function forgedRead(bytes, plan, burst) {
  const { got, claims } = await readFrom(bytes, plan, burst)
  if (got === null) return
  expect(got.length).toBeLessThanOrEqual(bytes.length)
  expect(got.flatMap((byte, at) => (claims.get(at)?.has(byte) ? [] : [at]))).toEqual([])
}

describe('MAVLink FTP read under a hostile vehicle', { timeout: SHRINK_MS }, () => {
  it.each(modes)('%s: an honest but disorderly vehicle gives the file, a prefix it said ended early, or a clear error', async (_, burst) => {
    await fc.assert(fc.asyncProperty(file, moves(honestMove), (bytes, plan) => honestRead(bytes, plan, burst)), RUNS)
  })

  it.each(modes)('%s: a forging vehicle never gets a byte into the file that no answer claimed, nor more than the size', async (_, burst) => {
    await fc.assert(fc.asyncProperty(file, moves(forgedMove), (bytes, plan) => forgedRead(bytes, plan, burst)), RUNS)
  })
})

describe('MAVLink FTP read: vehicles fuzzing found', () => {
  const pattern = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 0xff)
  it.each([
    ['sequential', 'an answer placed after the offset asked for', honestRead, pattern(300), [{ kind: 'shifted', by: 110 }, { kind: 'good' }]],
    ['sequential', 'an answer claiming more bytes than the file holds', forgedRead, Uint8Array.of(7), [{ kind: 'forged', at: 0, size: 2, data: [] }]],
    ['burst', 'every chunk of every burst past the end of the file', forgedRead, pattern(500), [{ kind: 'forged', at: 1000, size: 1, data: [1] }]],
  ])('%s: %s', async (mode, _, check, bytes, plan) => {
    await check(bytes, plan.map((m) => (m.data ? { ...m, data: Uint8Array.from(m.data) } : m)), mode === 'burst')
  })
})

describe('MAVLink FTP answers and listings of any shape', () => {
  it('decodes a payload of any length to nothing or to data inside it', () => {
    fc.assert(fc.property(fc.uint8Array({ maxLength: 2 * PAYLOAD_SIZE, size: 'max' }), (payload) => {
      const answer = decodePayload(payload)
      if (payload.length < HEADER_SIZE) {
        expect(answer).toBeNull()
        return
      }
      expect(answer.data.length).toBeLessThanOrEqual(Math.min(DATA_SIZE, payload[4]))
      expect([...answer.data]).toEqual([...payload.subarray(HEADER_SIZE, HEADER_SIZE + answer.data.length)])
    }), RUNS)
  })

  // eslint-disable-next-line no-control-regex
  const CONTROL = /[\x00-\x1f]/
  const name = fc.stringMatching(/^[A-Za-z0-9_.\-@ ]{1,40}$/).filter((n) => n !== '.' && n !== '..')
  const record = fc.oneof(
    fc.record({ name, isDirectory: fc.constant(true), size: fc.constant(0) }),
    fc.record({ name, isDirectory: fc.constant(false), size: fc.nat() }),
  )
  const encodeRecord = (r) => [...new TextEncoder().encode(r.isDirectory ? `D${r.name}` : `F${r.name}\t${r.size}`), 0]

  it('lists well-formed records as written, and bytes of any kind as clean entries without throwing', () => {
    fc.assert(fc.property(fc.array(record, { maxLength: 12 }), fc.uint8Array({ maxLength: 300, size: 'max' }), (records, junk) => {
      expect(parseListing(Uint8Array.from(records.flatMap(encodeRecord)))).toEqual({ entries: records, count: records.length })
      const { entries, count } = parseListing(junk)
      expect(count).toBeGreaterThanOrEqual(entries.length)
      for (const entry of entries) {
        expect(entry.name).not.toMatch(CONTROL)
        expect(['', '.', '..']).not.toContain(entry.name)
        expect(entry.size).toBeGreaterThanOrEqual(0)
      }
    }), RUNS)
  })
})
