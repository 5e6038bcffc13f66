import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import table from 'virtual:mavlink-table'
import { watch } from 'vue'
import { createMavlinkCodec, crc16Mcrf4xx } from './mavlink/codec.js'
import {
  FAILURES_BEFORE_ALERT, FLUSH_DELAY_MS, FLUSH_THRESHOLD_BYTES, MAX_BATCH_BYTES, MAX_RETAINED_BYTES,
  createFrameSplitter, createTlogRecorder, frameRules, localLogName,
} from './tlogRecorder.js'
import { deferred } from './transports/fakeDesktopApi.js'

const RULES = frameRules(table)
const HEARTBEAT = 0
const SYS_STATUS = 1
const ATTITUDE = 30
const FILE_TRANSFER_PROTOCOL = 110 // up to 254 payload bytes
const UNKNOWN_ID = 0xabcde
const PATH = '/data/com.orvane.pellan/tlogs/2026-03-01 14-05-09.tlog'
const T0 = Date.UTC(2026, 2, 1, 13, 5, 9, 123)

// A frame as it goes over the link, checksum over header and payload plus the message's CRC_EXTRA.
function frame({ v = 2, msgId = HEARTBEAT, length = 9, seq = 0, signed = false, fill = 0x10, badCrc = false } = {}) {
  const payload = Array.from({ length }, (_, i) => (fill + i) & 0xff)
  const header = v === 1
    ? [0xfe, length, seq, 1, 1, msgId]
    : [0xfd, length, signed ? 1 : 0, 0, seq, 1, 1, msgId & 0xff, (msgId >> 8) & 0xff, msgId >> 16]
  const body = [...header, ...payload]
  let crc = crc16Mcrf4xx(body.slice(1))
  if (RULES.has(msgId)) crc = crc16Mcrf4xx([RULES.get(msgId).crcExtra], crc)
  if (badCrc) crc ^= 0x0101
  return [...body, crc & 0xff, crc >> 8, ...(signed ? Array(13).fill(0x5e) : [])]
}

const bytes = (...parts) => new Uint8Array(parts.flat())

function split(chunks) {
  const frames = []
  const splitter = createFrameSplitter(RULES, (f) => frames.push(Array.from(f)))
  for (const chunk of chunks) splitter.feed(chunk)
  return { frames, splitter }
}

const byteByByte = (stream) => Array.from(stream, (b) => [b])

describe('frame splitter', () => {
  const mixed = [frame({ seq: 1 }), frame({ signed: true, msgId: ATTITUDE, length: 28 }), frame({ v: 1, msgId: SYS_STATUS, length: 31 })]

  it('builds frames the MAVLink codec accepts', () => {
    const codec = createMavlinkCodec({ table })
    expect(codec.parse(bytes(frame(), frame({ v: 1, msgId: SYS_STATUS, length: 31 }))).map((m) => m.name))
      .toEqual(['HEARTBEAT', 'SYS_STATUS'])
  })

  it('gives every MAVLink 2, signed and MAVLink 1 frame whole, wherever the link cut the stream', () => {
    const stream = bytes(...mixed)
    for (let cut = 0; cut <= stream.length; cut++) {
      expect(split([stream.subarray(0, cut), stream.subarray(cut)]).frames, `cut at ${cut}`).toEqual(mixed)
    }
    expect(split(byteByByte(stream)).frames).toEqual(mixed)
  })

  const good = [frame({ seq: 7 }), frame({ msgId: ATTITUDE, length: 28, seq: 8 })]
  const heartbeats = Array.from({ length: 14 }, (_, seq) => frame({ seq }))
  it.each([
    ['bytes without a start byte', [0x00, 0x41, 0x7f], good],
    ['a stray MAVLink 2 start byte', [0xfd], good],
    ['a stray MAVLink 1 start byte', [0xfe], good],
    ['stray start bytes of both kinds in a row', [0xfe, 0xfd, 0xfe], good],
    ['a frame with a broken checksum', frame({ msgId: ATTITUDE, length: 28, badCrc: true }), good],
    ['a frame cut short by the link', frame({ msgId: ATTITUDE, length: 28 }).slice(0, 25), good],
    ['a header with a length its message cannot have', [0xfd, 230, 0, 0, 0, 1, 1, HEARTBEAT, 0, 0, 0x33], heartbeats],
    ['a MAVLink 1 header with a length its message cannot have', [0xfe, 200, 0, 1, 1, SYS_STATUS], heartbeats],
    // The claimed frame reaches over the good ones behind it; they come once its checksum has failed.
    ['a header claiming a long frame', [0xfd, 250, 0, 0, 0, 1, 1, FILE_TRANSFER_PROTOCOL, 0, 0], heartbeats],
    // An id outside the table cannot be checked, but flags MAVLink 2 does not define give the noise away.
    ['noise with an unknown id and undefined incompatibility flags', [0xfd, 250, 0x84, 0, 0, 1, 1, 0x12, 0x34, 0x56], heartbeats],
  ])('loses no good frame behind %s', (_, noise, frames) => {
    const stream = bytes(noise, ...frames, [0xfd, 0x01])
    expect(split([stream]).frames).toEqual(frames)
    expect(split(byteByByte(stream)).frames).toEqual(frames)
  })

  it('passes a frame of a message id outside the table on unchecked', () => {
    const unknown = frame({ msgId: UNKNOWN_ID, length: 4, badCrc: true })
    expect(split([bytes(unknown, good[0])]).frames).toEqual([unknown, good[0]])
  })

  it('at the end gives the complete frames still held behind a start byte that never completed', () => {
    const real = frame({ msgId: ATTITUDE, length: 28 })
    const { frames, splitter } = split([bytes([0xfd, 250, 0, 0, 0, 1, 1, FILE_TRANSFER_PROTOCOL, 0, 0], ...good, real.slice(0, 20))])
    expect(frames).toEqual([])
    splitter.end()
    expect(frames).toEqual(good)
    splitter.feed(bytes(real.slice(20)))
    expect(frames).toEqual(good)
  })
})

// The connection store's hooks over a fake link: `receive` delivers bytes, `send` runs the send hooks.
function fakeLink() {
  const data = new Set()
  const sends = new Set()
  return {
    hooks: {
      onData: (h) => data.add(h), offData: (h) => data.delete(h), onSend: (h) => sends.add(h), offSend: (h) => sends.delete(h),
    },
    receive: (b) => data.forEach((h) => h(new Uint8Array(b))),
    send: (b) => sends.forEach((h) => h(b)),
    handlers: () => [data.size, sends.size],
  }
}

function fakeApi() {
  return {
    tlogStart: vi.fn(async () => PATH),
    tlogAppend: vi.fn(async () => null),
    tlogStop: vi.fn(async () => PATH),
    tlogShowFolder: vi.fn(async () => null),
  }
}

const stamp = (ms) => {
  const out = new Uint8Array(8)
  new DataView(out.buffer).setBigUint64(0, BigInt(ms) * 1000n, false)
  return Array.from(out)
}

// A record as the log holds it.
const rec = (ms, data) => [...stamp(ms), ...data]

const appended = (calls) => calls.flatMap(([data]) => Array.from(data))

describe('recorder in the desktop shell', () => {
  let api
  let link
  let alert
  let recorder

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 })
    api = fakeApi()
    link = fakeLink()
    alert = vi.fn(async () => undefined)
    recorder = createTlogRecorder({
      api: () => api, desktop: () => true, loadTable: async () => table, alert, t: (key, values) => `${key} ${values.error}`,
    })
  })

  afterEach(() => {
    vi.useRealTimers()
  })

  it('records received frames and sent blocks with their times, in the order they passed, 200 ms after the first', async () => {
    await recorder.start(link.hooks)
    expect([recorder.recording, recorder.filePath, link.handlers()]).toEqual([true, PATH, [1, 1]])
    const [a, b] = [frame({ seq: 1 }), frame({ msgId: ATTITUDE, length: 28, seq: 2 })]
    link.receive([0x55, ...a, ...b.slice(0, 5)])
    vi.advanceTimersByTime(150)
    link.send([1, 2, 3]) // a block as it is, frame or not
    link.receive(b.slice(5))
    vi.advanceTimersByTime(FLUSH_DELAY_MS - 151)
    expect(api.tlogAppend).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(api.tlogAppend).toHaveBeenCalledTimes(1)
    expect(appended(api.tlogAppend.mock.calls)).toEqual([...rec(T0, a), ...rec(T0 + 150, [1, 2, 3]), ...rec(T0 + 150, b)])
    expect(recorder.bytesWritten).toBe(3 * 8 + a.length + 3 + b.length)
    expect(recorder.bytesWrittenFormatted).toBe(`${recorder.bytesWritten} B`)
  })

  // Every change of the count redraws the top bar; a redraw per frame on a busy link stalls the window.
  it('moves its public count once per batch, not with every record, and counts the last ones at the stop', async () => {
    await recorder.start(link.hooks)
    const counts = []
    watch(() => recorder.bytesWritten, (n) => counts.push(n), { flush: 'sync' })
    for (let i = 0; i < 50; i++) {
      link.send([i, i, i, i])
      link.receive(frame({ seq: i }))
    }
    expect(recorder.bytesWritten).toBe(0)
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    const batch = 50 * (rec(T0, [0, 0, 0, 0]).length + rec(T0, frame()).length)
    expect(counts).toEqual([batch])
    link.send([1, 2])
    await recorder.stop()
    expect(counts).toEqual([batch, batch + rec(T0, [1, 2]).length])
  })

  it('flushes at once when 32768 bytes are pending, and not before', async () => {
    await recorder.start(link.hooks)
    const block = Array(1016).fill(7) // 1024 bytes a record
    for (let i = 0; i < FLUSH_THRESHOLD_BYTES / 1024 - 1; i++) link.send(block)
    await vi.advanceTimersByTimeAsync(0)
    expect(api.tlogAppend).not.toHaveBeenCalled()
    link.send(block)
    expect(api.tlogAppend).toHaveBeenCalledTimes(1)
    expect(api.tlogAppend.mock.calls[0][0]).toHaveLength(FLUSH_THRESHOLD_BYTES)
  })

  it('writes the pending records before it stops the log, then records nothing more', async () => {
    await recorder.start(link.hooks)
    for (let i = 0; i < 5; i++) link.send([i])
    // A good frame held behind a header that never completed is kept, the incomplete frame dropped.
    const held = frame({ seq: 3 })
    link.receive([0xfd, 250, 0, 0, 0, 1, 1, FILE_TRANSFER_PROTOCOL, 0, 0, ...held, ...frame().slice(0, 10)])
    const order = []
    api.tlogAppend.mockImplementation(async () => { order.push('append') })
    api.tlogStop.mockImplementation(async () => { order.push('stop'); return PATH })
    await expect(recorder.stop()).resolves.toBe(PATH)
    expect(order).toEqual(['append', 'stop'])
    expect(appended(api.tlogAppend.mock.calls)).toEqual([...[0, 1, 2, 3, 4].flatMap((i) => rec(T0, [i])), ...rec(T0, held)])
    expect([recorder.recording, recorder.filePath, link.handlers()]).toEqual([false, null, [0, 0]])
    link.send([9])
    link.receive(frame())
    await vi.advanceTimersByTimeAsync(1000)
    expect(api.tlogAppend).toHaveBeenCalledTimes(1)
    await expect(recorder.stop()).resolves.toBeNull()
    expect(api.tlogStop).toHaveBeenCalledTimes(1)
  })

  it('registers its handlers once when started again, also while the first start waits for its file', async () => {
    const answer = deferred()
    api.tlogStart.mockReturnValueOnce(answer.promise)
    const first = recorder.start(link.hooks)
    const second = recorder.start(link.hooks)
    answer.resolve(PATH)
    await Promise.all([first, second])
    await recorder.start(link.hooks)
    expect(api.tlogStart).toHaveBeenCalledTimes(1)
    expect(link.handlers()).toEqual([1, 1])
    link.send([1])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    expect(appended(api.tlogAppend.mock.calls)).toEqual(rec(T0, [1]))
  })

  it.each([
    ['rejects', () => Promise.reject('Permission denied'), 'Permission denied'],
    ['answers no path', async () => null, undefined],
  ])('stays off when tlog_start %s', async (_, answer, rejection) => {
    api.tlogStart.mockImplementation(answer)
    const started = recorder.start(link.hooks)
    if (rejection) await expect(started).rejects.toBe(rejection)
    else await started
    expect([recorder.recording, recorder.filePath, link.handlers()]).toEqual([false, null, [0, 0]])
  })

  it('keeps a failed batch and writes it again ahead of later records, one append at a time', async () => {
    await recorder.start(link.hooks)
    const first = deferred()
    api.tlogAppend.mockReturnValueOnce(first.promise)
    link.send([1])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    link.send([2])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    expect(api.tlogAppend).toHaveBeenCalledTimes(1) // the first is still being written
    first.reject('No space left on device')
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    expect(api.tlogAppend).toHaveBeenCalledTimes(2)
    expect(Array.from(api.tlogAppend.mock.calls[1][0])).toEqual([...rec(T0, [1]), ...rec(T0 + FLUSH_DELAY_MS, [2])])
    expect(recorder.bytesDropped).toBe(0)
    expect(alert).not.toHaveBeenCalled()
  })

  it('tells the user once, after appends failed several times in a row, and goes on trying', async () => {
    await recorder.start(link.hooks)
    api.tlogAppend.mockRejectedValue('Input/output error')
    link.send([1])
    for (let i = 1; i < FAILURES_BEFORE_ALERT; i++) await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    expect(alert).not.toHaveBeenCalled()
    for (let i = 0; i < 5; i++) {
      link.send(Array(FLUSH_THRESHOLD_BYTES).fill(0)) // over the threshold, yet no faster than the timer
      await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    }
    expect(api.tlogAppend).toHaveBeenCalledTimes(FAILURES_BEFORE_ALERT + 4)
    expect(alert).toHaveBeenCalledTimes(1)
    expect(alert.mock.calls[0][0]).toBe('topbar.tlogAppendFailed Input/output error')
    api.tlogAppend.mockResolvedValue(null)
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    const big = (i) => rec(T0 + (FAILURES_BEFORE_ALERT - 1 + i) * FLUSH_DELAY_MS, Array(FLUSH_THRESHOLD_BYTES).fill(0))
    expect(appended(api.tlogAppend.mock.calls.slice(-1))).toEqual([...rec(T0, [1]), ...[0, 1, 2, 3, 4].flatMap(big)])
    expect(recorder.bytesDropped).toBe(0)
  })

  it('drops the oldest whole records beyond 8 MiB kept for retrying, counts them, and sends the rest in batches', async () => {
    // Only a summary of each append is kept: megabyte batches held by a mock would fill the memory.
    const appends = []
    let failing = true
    api.tlogAppend = async (data) => {
      appends.push({ failing, first: data[8], length: data.length, stamp: Array.from(data.slice(0, 8)) })
      if (failing) throw 'Input/output error'
    }
    await recorder.start(link.hooks)
    const record = MAX_BATCH_BYTES
    const kept = MAX_RETAINED_BYTES / record
    const blocks = kept + 2
    for (let i = 0; i < blocks; i++) {
      link.send(new Uint8Array(record - 8).fill(i))
      await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    }
    expect(recorder.bytesDropped).toBe((blocks - kept) * record)
    expect(appends.every((a) => a.length <= MAX_BATCH_BYTES)).toBe(true)
    failing = false
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    const sent = appends.filter((a) => !a.failing)
    expect(sent.map((a) => [a.first, a.length])).toEqual(Array.from({ length: kept }, (_, i) => [blocks - kept + i, record]))
    expect(sent[0].stamp).toEqual(stamp(T0 + (blocks - kept) * FLUSH_DELAY_MS))
  }, 20000) // some 18 MiB go through the conversion for the back end

  it('counts a batch whose append fails after the stop as lost, and tells the user', async () => {
    await recorder.start(link.hooks)
    const inFlight = deferred()
    api.tlogAppend.mockReturnValueOnce(inFlight.promise).mockRejectedValueOnce('Stale file handle')
    link.send([1])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    link.send([2, 2])
    const stopped = recorder.stop()
    expect(api.tlogAppend).toHaveBeenCalledTimes(2) // the last records go at once, behind the first
    await stopped
    inFlight.reject('Stale file handle')
    await vi.advanceTimersByTimeAsync(0)
    expect(alert).toHaveBeenCalledTimes(1)
    expect(recorder.bytesDropped).toBe(rec(T0, [1]).length + rec(T0 + FLUSH_DELAY_MS, [2, 2]).length)
  })

  it('opens the log folder through the back end', async () => {
    await recorder.showFolder()
    expect(api.tlogShowFolder).toHaveBeenCalledTimes(1)
  })
})

describe('recorder in a browser', () => {
  let link
  let stream
  let picker
  let errors

  function browserRecorder(showSaveFilePicker = picker) {
    return createTlogRecorder({
      api: () => { throw new Error('no back end in a browser') },
      desktop: () => false,
      win: () => ({ showSaveFilePicker }),
      loadTable: async () => table,
    })
  }

  beforeEach(() => {
    vi.useFakeTimers({ now: new Date(2026, 2, 1, 14, 5, 9) })
    link = fakeLink()
    stream = { write: vi.fn(async () => {}), close: vi.fn(async () => {}) }
    picker = vi.fn(async () => ({ name: 'flight.tlog', createWritable: async () => stream }))
    errors = vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
  })

  it('records into the picked file and closes it at the stop', async () => {
    const recorder = browserRecorder()
    expect(recorder.isSupported()).toBe(true)
    await recorder.start(link.hooks)
    expect(picker).toHaveBeenCalledWith({
      suggestedName: '2026-03-01 14-05-09.tlog',
      types: [{ description: 'MAVLink Telemetry Log', accept: { 'application/octet-stream': ['.tlog'] } }],
    })
    expect(recorder.filePath).toBe('flight.tlog')
    link.send([1])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    link.send([2])
    await expect(recorder.stop()).resolves.toBe('flight.tlog')
    expect(stream.write.mock.calls.map(([block]) => Array.from(block.slice(8)))).toEqual([[1], [2]])
    expect(stream.close).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['a cancelled picker', Object.assign(new Error('The user aborted a request.'), { name: 'AbortError' }), []],
    ['a refused picker', new Error('Not allowed'), ['[Tlog] showSaveFilePicker error:']],
  ])('stays off after %s', async (_, failure, logged) => {
    const recorder = browserRecorder(vi.fn(async () => { throw failure }))
    await recorder.start(link.hooks)
    expect([recorder.recording, link.handlers()]).toEqual([false, [0, 0]])
    expect(errors.mock.calls.map(([text]) => text)).toEqual(logged)
  })

  it('logs failed writes and a failed close and goes on', async () => {
    stream.write.mockRejectedValueOnce(new Error('disk full'))
    stream.close.mockRejectedValueOnce(new Error('gone'))
    const recorder = browserRecorder()
    await recorder.start(link.hooks)
    link.send([1])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    link.send([2])
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS)
    expect(stream.write).toHaveBeenCalledTimes(2)
    expect(Array.from(stream.write.mock.calls[1][0].slice(8))).toEqual([2])
    await expect(recorder.stop()).resolves.toBe('flight.tlog')
    expect(errors.mock.calls.map(([text]) => text)).toEqual(['[Tlog] Stream write error:', '[Tlog] Stream close error:'])
  })

  it('is not offered without the save-file picker, and opens no folder', async () => {
    const recorder = browserRecorder(null)
    expect(recorder.isSupported()).toBe(false)
    await recorder.showFolder()
  })
})

describe('texts', () => {
  it('names a log by its local start time', () => {
    expect(localLogName(new Date(2026, 0, 2, 3, 4, 5))).toBe('2026-01-02 03-04-05.tlog')
  })
})
