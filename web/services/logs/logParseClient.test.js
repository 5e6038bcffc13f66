import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cancelLogParse, parseLog } from './logParseClient.js'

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

const result = (totalMessages) => ({ formats: {}, messages: {}, metadata: { totalMessages } })

describe('parseLog', () => {
  beforeEach(() => {
    FakeWorker.made = []
    vi.stubGlobal('Worker', FakeWorker)
  })
  afterEach(() => {
    cancelLogParse()
    vi.unstubAllGlobals()
  })

  it('transfers a buffer to a module worker, passes progress on and resolves with the result', async () => {
    const progress = []
    const buffer = new ArrayBuffer(16)
    const parsing = parseLog(buffer, { onProgress: (p) => progress.push(p) })
    const worker = FakeWorker.made[0]
    expect(worker.options).toEqual({ type: 'module' })
    expect(worker.url).toMatch(/logParser\.worker\.js/)
    expect(worker.sent).toEqual([{ data: { command: 'parse', buffer }, transfer: [buffer] }])
    worker.reply({ type: 'progress', percent: 30 })
    worker.reply({ type: 'progress', percent: 95 })
    worker.reply({ type: 'done', result: result(7) })
    expect((await parsing).metadata.totalMessages).toBe(7)
    expect(progress).toEqual([30, 95])
    expect(worker.terminated).toBe(true)
  })

  it('hands a File to the worker by reference, nothing transferred', () => {
    const file = new File([new Uint8Array([1, 2, 3])], 'log.bin')
    parseLog(file).catch(() => {})
    expect(FakeWorker.made[0].sent).toEqual([{ data: { command: 'parse', file }, transfer: [] }])
  })

  it('sends a view into a larger buffer as a buffer of its own bytes', () => {
    const whole = Uint8Array.from([9, 9, 1, 2, 3, 9])
    parseLog(whole.subarray(2, 5)).catch(() => {})
    expect([...new Uint8Array(FakeWorker.made[0].sent[0].data.buffer)]).toEqual([1, 2, 3])
  })

  it('rejects what is neither bytes nor a file, starting no worker', async () => {
    await expect(parseLog('log.bin')).rejects.toThrow(TypeError)
    expect(FakeWorker.made).toEqual([])
  })

  it.each([
    ['an error answer', (w) => w.reply({ type: 'error', message: 'bad bytes' }), 'bad bytes'],
    ['a worker failure with a message', (w) => w.fail('script failed'), 'script failed'],
    ['a worker failure without one', (w) => w.fail(''), 'Worker error'],
  ])('rejects on %s and ends the worker', async (_, happen, message) => {
    const parsing = parseLog(new ArrayBuffer(16))
    happen(FakeWorker.made[0])
    await expect(parsing).rejects.toThrow(message)
    expect(FakeWorker.made[0].terminated).toBe(true)
  })

  it('a new parse cancels the running one, whose late answers are ignored', async () => {
    const first = parseLog(new ArrayBuffer(16))
    const second = parseLog(new ArrayBuffer(16))
    await expect(first).rejects.toThrow('Parse cancelled')
    const [old, current] = FakeWorker.made
    expect([old.terminated, current.terminated]).toEqual([true, false])
    old.reply({ type: 'done', result: result(1) })
    current.reply({ type: 'done', result: result(2) })
    expect((await second).metadata.totalMessages).toBe(2)
  })

  it('cancelLogParse ends the running parse and rejects it', async () => {
    const parsing = parseLog(new ArrayBuffer(16))
    cancelLogParse()
    await expect(parsing).rejects.toThrow('Parse cancelled')
    expect(FakeWorker.made[0].terminated).toBe(true)
    cancelLogParse()
  })
})
