import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cancelTlogParse, parseTlog } from './tlogParseClient.js'

// Stands in for the module worker: records what it is sent and lets the test answer.
class FakeWorker {
  static made = []
  constructor(url, options) {
    this.url = String(url)
    this.options = options
    this.sent = []
    this.terminated = false
    FakeWorker.made.push(this)
  }
  postMessage(data, transfer) { this.sent.push({ data, transfer }) }
  terminate() { this.terminated = true }
  reply(data) { this.onmessage?.({ data }) }
  fail(message) {
    const event = { message, preventDefault: vi.fn() }
    this.onerror?.(event)
    return event
  }
}

// The smallest raw answer the worker gives for a log without frames.
const emptyRaw = () => ({
  buffer: new ArrayBuffer(0), count: 0, totalPackets: 0, parsedMessages: 0, startTime: 0, endTime: 0, vehicleType: 'copter',
  hasGps: false, events: [], waypoints: [], missionItems: {}, times: new Float64Array(0), lats: new Float64Array(0),
  lngs: new Float64Array(0), modeKeys: [], modeIndex: new Int16Array(0), armed: new Uint8Array(0), messageNames: [], offsets: [],
})

describe('parseTlog', () => {
  beforeEach(() => {
    FakeWorker.made = []
    vi.stubGlobal('Worker', FakeWorker)
  })
  afterEach(() => {
    cancelTlogParse()
    vi.unstubAllGlobals()
  })

  it('sends the buffer by transfer to a module worker, passes progress on and resolves with the result', async () => {
    const progress = []
    const buffer = new ArrayBuffer(16)
    const parsing = parseTlog(buffer, { onProgress: (p) => progress.push(p) })
    const worker = FakeWorker.made[0]
    expect(worker.options).toEqual({ type: 'module' })
    expect(worker.url).toMatch(/tlogParser\.worker\.js/)
    expect(worker.sent).toEqual([{ data: { command: 'parse', buffer }, transfer: [buffer] }])
    worker.reply({ type: 'progress', percent: 10 })
    worker.reply({ type: 'progress', percent: 60 })
    worker.reply({ type: 'done', result: { ...emptyRaw(), totalPackets: 7 } })
    const result = await parsing
    expect(progress).toEqual([10, 60])
    expect(result.totalPackets).toBe(7)
    expect(result.points.length).toBe(0)
    expect(worker.terminated).toBe(true)
  })

  it('sends a view into a larger buffer as a buffer of its own bytes', () => {
    const whole = Uint8Array.from([9, 9, 1, 2, 3, 9])
    parseTlog(whole.subarray(2, 5)).catch(() => {})
    const sent = FakeWorker.made[0].sent[0].data.buffer
    expect([...new Uint8Array(sent)]).toEqual([1, 2, 3])
  })

  it('hands a stored log\'s address to the worker, which fetches the bytes itself', async () => {
    const address = 'pellan://localhost/__bytes/00ff'
    const parsing = parseTlog({ address })
    const worker = FakeWorker.made[0]
    expect(worker.sent).toEqual([{ data: { command: 'parse', address }, transfer: [] }])
    worker.reply({ type: 'done', result: { ...emptyRaw(), totalPackets: 3 } })
    expect((await parsing).totalPackets).toBe(3)
  })

  it('resolves with nothing for a file of no bytes and ends the worker', async () => {
    const parsing = parseTlog({ address: 'pellan://localhost/__bytes/00ff' })
    FakeWorker.made[0].reply({ type: 'empty' })
    expect(await parsing).toBeNull()
    expect(FakeWorker.made[0].terminated).toBe(true)
  })

  it.each([
    ['an error answer', (w) => w.reply({ type: 'error', message: 'bad bytes' }), 'bad bytes'],
    ['a worker failure with a message', (w) => w.fail('script failed'), 'script failed'],
    ['a worker failure without one', (w) => w.fail(''), 'Worker error'],
  ])('rejects on %s and ends the worker', async (_, happen, message) => {
    const parsing = parseTlog(new ArrayBuffer(16))
    happen(FakeWorker.made[0])
    await expect(parsing).rejects.toThrow(message)
    expect(FakeWorker.made[0].terminated).toBe(true)
  })

  it('a new parse cancels the running one, whose late answers are ignored', async () => {
    const first = parseTlog(new ArrayBuffer(16))
    const second = parseTlog(new ArrayBuffer(16))
    await expect(first).rejects.toThrow('Tlog parse cancelled')
    const [old, current] = FakeWorker.made
    expect([old.terminated, current.terminated]).toEqual([true, false])
    old.reply({ type: 'done', result: { ...emptyRaw(), totalPackets: 1 } })
    current.reply({ type: 'done', result: { ...emptyRaw(), totalPackets: 2 } })
    expect((await second).totalPackets).toBe(2)
  })

  it('cancelTlogParse ends the running parse and rejects it', async () => {
    const parsing = parseTlog(new ArrayBuffer(16))
    cancelTlogParse()
    await expect(parsing).rejects.toThrow('Tlog parse cancelled')
    expect(FakeWorker.made[0].terminated).toBe(true)
    cancelTlogParse()
  })
})
