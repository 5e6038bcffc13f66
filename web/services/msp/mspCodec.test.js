import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MSP_CODES } from './mspCodes.js'
import { MspCodec, STATE, crc8DvbS2 } from './mspCodec.js'

const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0))
const xor = (bytes) => bytes.reduce((a, b) => a ^ b, 0)
const range = (n, f = (i) => i & 0xff) => Array.from({ length: n }, (_, i) => f(i))

// Reply frames as a flight controller writes them, built apart from the codec's own encoder.
const v1 = (code, payload = [], dir = '>') => {
  const body = [payload.length, code, ...payload]
  return [...ascii(`$M${dir}`), ...body, xor(body)]
}
const jumbo = (code, payload, dir = '>') => {
  const body = [255, code, payload.length & 0xff, payload.length >> 8, ...payload]
  return [...ascii(`$M${dir}`), ...body, xor(body)]
}
const v2 = (code, payload = [], dir = '>') => {
  const body = [0, code & 0xff, code >> 8, payload.length & 0xff, payload.length >> 8, ...payload]
  return [...ascii(`$X${dir}`), ...body, crc8DvbS2(body)]
}
const corrupt = (frame) => [...frame.slice(0, -1), frame.at(-1) ^ 0x01]

function harness({ write } = {}) {
  const written = []
  const frames = []
  const writer = vi.fn(write ?? ((bytes) => { written.push([...bytes]) }))
  const codec = new MspCodec(writer, { onFrame: (code, data) => frames.push({ code, data: [...data] }) })
  return { codec, written, frames, writer }
}
// A request starts one timer turn after it is made; a 0 ms timer set inside a fake-timer turn counts as 1 ms.
const flush = () => vi.advanceTimersByTimeAsync(1)
// Settles a promise now, so a test can check whether it has settled without waiting on it.
const watch = (promise) => {
  const seen = { settled: false }
  promise.then((value) => Object.assign(seen, { settled: true, value }), (error) => Object.assign(seen, { settled: true, error }))
  return seen
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('crc8DvbS2', () => {
  it('gives the CRC-8/DVB-S2 check value and continues from a previous result', () => {
    expect(crc8DvbS2(ascii('123456789'))).toBe(0xbc)
    expect(crc8DvbS2(ascii('6789'), crc8DvbS2(ascii('12345')))).toBe(0xbc)
  })
})

describe('request frames', () => {
  it.each([
    ['v2 without payload', 1, null, {}, [0x24, 0x58, 0x3c, 0x00, 0x01, 0x00, 0x00, 0x00, 0x45]],
    ['v1 without payload', 1, null, { protocolVersion: 1 }, [0x24, 0x4d, 0x3c, 0x00, 0x01, 0x01]],
    ['v1 with payload', 200, [0xdc, 0x05], { protocolVersion: 1 }, v1(200, [0xdc, 0x05], '<')],
    ['v2 with payload', MSP_CODES.MSPV2_SET_SETTING, [0, 7, 0, 3], {}, v2(4100, [0, 7, 0, 3], '<')],
    ['a code above 255 asked as v1', MSP_CODES.MSP2_INAV_MIXER, null, { protocolVersion: 1 }, v2(8208, [], '<')],
    ['a payload too long for v1', 87, range(300), { protocolVersion: 1 }, v2(87, range(300), '<')],
  ])('%s', async (_, code, payload, options, bytes) => {
    const { codec, written } = harness()
    codec.send(code, payload, { ...options, expectReply: false })
    await flush()
    expect(written).toEqual([bytes])
  })
})

describe('receiving frames', () => {
  const frameCases = [
    ['a v1 reply', v1(101, [1, 2, 3]), 101, [1, 2, 3]],
    ['a v1 reply without payload', v1(250), 250, []],
    ['a v2 reply', v2(8192, range(20)), 8192, range(20)],
    ['a v2 reply without payload', v2(4103), 4103, []],
    ['a v1 jumbo reply', jumbo(71, range(300, (i) => (i * 7) & 0xff)), 71, range(300, (i) => (i * 7) & 0xff)],
    ['an error reply', v2(8208, [], '!'), 8208, []],
    ['a v1 reply whose payload holds "$M>"', v1(100, ascii('$M>x')), 100, ascii('$M>x')],
  ]

  it.each(frameCases)('delivers %s fed whole, byte by byte and split at every byte', (_, frame, code, payload) => {
    const { codec, frames } = harness()
    codec.feed(Uint8Array.from(frame))
    for (const byte of frame) codec.feed([byte])
    for (let cut = 1; cut < frame.length; cut++) {
      codec.feed(Uint8Array.from(frame.slice(0, cut)))
      codec.feed(Uint8Array.from(frame.slice(cut)).buffer)
    }
    expect(frames).toHaveLength(frame.length + 1)
    expect(frames.every((f) => f.code === code && f.data.length === payload.length)).toBe(true)
    expect(frames[0].data).toEqual(payload)
    expect(codec.packetError).toBe(0)
    expect(codec.state).toBe(STATE.IDLE)
  })

  it.each([
    ['v1', v1(101, [1, 2, 3])],
    ['v1 without payload', v1(101)],
    ['v2', v2(8192, [9, 9])],
    ['jumbo', jumbo(71, range(256))],
  ])('drops a %s frame with a wrong checksum, counts it, and parses the next one', (_, frame) => {
    const { codec, frames } = harness()
    codec.feed([...corrupt(frame), ...v1(108, [1, 0, 2, 0, 3, 0])])
    expect(codec.packetError).toBe(1)
    expect(frames).toEqual([{ code: 108, data: [1, 0, 2, 0, 3, 0] }])
  })

  it('skips garbage and broken frame starts between frames', () => {
    const { codec, frames } = harness()
    codec.feed([0x00, 0xff, ...ascii('hello$'), 0x41, ...v1(1, [0, 2, 5]), ...ascii('$Q$'), 0x00, ...v2(2, ascii('INAV'))])
    expect(frames).toEqual([{ code: 1, data: [0, 2, 5] }, { code: 2, data: ascii('INAV') }])
    expect(codec.packetError).toBe(0)
  })

  it('does not hang on a jumbo frame that announces no payload', () => {
    const { codec, frames } = harness()
    codec.feed([...ascii('$M>'), 255, 71, 0, 0, 0xaa, ...v1(1, [0, 2, 5])])
    expect(frames).toEqual([{ code: 1, data: [0, 2, 5] }])
  })

  it('stamps the time of the last good frame only', () => {
    const { codec } = harness()
    expect(codec.lastFrameReceivedMs).toBe(0)
    vi.setSystemTime(50_000)
    codec.feed(v1(1, [0, 2, 5]))
    vi.setSystemTime(60_000)
    codec.feed(corrupt(v1(1, [0, 2, 5])))
    expect(codec.lastFrameReceivedMs).toBe(50_000)
  })

  it('hands the frame hook a copy and still completes the request when the hook throws', async () => {
    const codec = new MspCodec(() => {}, {
      onFrame: (code, data) => {
        data.fill(0)
        throw new Error('decoder broke')
      },
    })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const reply = codec.send(3)
    await flush()
    codec.feed(v1(3, [8, 1, 2]))
    expect([...(await reply).data]).toEqual([8, 1, 2])
    expect(error).toHaveBeenCalledTimes(1)
    error.mockRestore()
  })
})

describe('sending and waiting', () => {
  it('resolves a request with the reply of its code', async () => {
    const { codec } = harness()
    const reply = codec.send(MSP_CODES.MSP_FC_VERSION)
    await flush()
    codec.feed(v2(3, [8, 1, 0]))
    await expect(reply).resolves.toEqual({ code: 3, data: Uint8Array.from([8, 1, 0]) })
  })

  it('keeps one request in flight and sends the next after the reply, in call order', async () => {
    const { codec, written } = harness()
    const first = watch(codec.send(101))
    const second = watch(codec.send(108))
    await flush()
    expect(written).toEqual([v2(101, [], '<')])
    codec.feed(v2(108, [1, 0])) // nobody waits for it yet
    await flush()
    expect(second.settled).toBe(false)
    codec.feed(v2(101, [7]))
    await flush()
    expect(first.value.data).toEqual(Uint8Array.from([7]))
    expect(written).toEqual([v2(101, [], '<'), v2(108, [], '<')])
    codec.feed(v2(108, [2, 0]))
    await flush()
    expect(second.value.data).toEqual(Uint8Array.from([2, 0]))
  })

  it('merges requests of one code with equal payloads into one frame and one reply', async () => {
    const { codec, written } = harness()
    const a = codec.send(101)
    const b = codec.send(101)
    const c = codec.send(118, [3])
    const d = codec.send(118, [3])
    expect(b).toBe(a)
    expect(d).toBe(c)
    await flush()
    codec.feed(v2(101, [1]))
    await flush()
    codec.feed(v2(118, [3, 1]))
    expect((await a).data).toEqual((await b).data)
    expect((await c).data).toEqual(Uint8Array.from([3, 1]))
    expect(written).toEqual([v2(101, [], '<'), v2(118, [3], '<')])
  })

  it.each([
    ['different payloads', [[0xdc, 0x05], [0xe8, 0x03]], {}],
    ['dedupe switched off', [[0xdc, 0x05], [0xdc, 0x05]], { dedupe: false }],
  ])('sends writes of one code with %s as separate requests, oldest first', async (_, payloads, options) => {
    const { codec, written } = harness()
    const replies = payloads.map((p) => codec.send(MSP_CODES.MSP_SET_MOTOR, p, options))
    expect(replies[1]).not.toBe(replies[0])
    await flush()
    codec.feed(v2(214, []))
    await flush()
    codec.feed(v2(214, [1]))
    const results = await Promise.all(replies)
    expect(results.map((r) => [...r.data])).toEqual([[], [1]])
    expect(written).toEqual(payloads.map((p) => v2(214, p, '<')))
  })

  it('runs a request again once the merged one has settled', async () => {
    const { codec, written } = harness()
    const first = codec.send(101)
    await flush()
    codec.feed(v2(101, [1]))
    await first
    const again = codec.send(101)
    expect(again).not.toBe(first)
    await flush()
    expect(written).toHaveLength(2)
  })

  it('resolves without waiting for a reply when none is expected', async () => {
    const { codec, written, frames } = harness()
    const reply = codec.send(MSP_CODES.MSP_SET_REBOOT, null, { expectReply: false, dedupe: false })
    await flush()
    await expect(reply).resolves.toEqual({ code: 68, data: new Uint8Array(0) })
    expect(written).toEqual([v2(68, [], '<')])
    codec.feed(v2(68, []))
    expect(frames).toHaveLength(1) // only the hook saw it
    expect(codec._waiters.size).toBe(0)
  })

  it('waits for an asynchronous write before resolving a request that expects no reply', async () => {
    let finish
    const { codec } = harness({ write: () => new Promise((resolve) => { finish = resolve }) })
    const reply = watch(codec.send(68, null, { expectReply: false }))
    await flush()
    expect(reply.settled).toBe(false)
    finish()
    await flush()
    expect(reply.value.data).toHaveLength(0)
  })

  it.each([
    ['throws', () => { throw new Error('port closed') }],
    ['rejects', () => Promise.reject(new Error('port closed'))],
  ])('rejects with the write error when the write %s, and moves on', async (_, failing) => {
    const write = vi.fn(failing)
    const { codec } = harness({ write })
    const first = watch(codec.send(101))
    const second = watch(codec.send(108))
    await flush()
    await flush()
    expect(first.error.message).toBe('port closed')
    expect(second.error.message).toBe('port closed')
    expect(write).toHaveBeenCalledTimes(2)
    expect(codec._waiters.size).toBe(0)
  })
})

describe('time-outs', () => {
  it('rejects after the default 2000 ms and lets the next request go', async () => {
    const { codec, written } = harness()
    const late = watch(codec.send(101))
    const next = watch(codec.send(108))
    await vi.advanceTimersByTimeAsync(1999)
    expect(late.settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(late.error.message).toBe('MSP timeout waiting for code 101')
    await flush()
    expect(written).toEqual([v2(101, [], '<'), v2(108, [], '<')])
    codec.feed(v2(101, [1])) // the late reply finds nobody waiting
    await flush()
    expect(next.settled).toBe(false)
    codec.feed(v2(108, [2]))
    await flush()
    expect(next.value.data).toEqual(Uint8Array.from([2]))
  })

  it('hands a late reply to the next request of the same code', async () => {
    const { codec } = harness()
    const first = watch(codec.send(118, [1], { timeout: 500 }))
    await vi.advanceTimersByTimeAsync(500)
    expect(first.error.message).toBe('MSP timeout waiting for code 118')
    const second = codec.send(118, [2])
    await flush()
    codec.feed(v2(118, [1, 0xaa]))
    expect([...(await second).data]).toEqual([1, 0xaa])
  })

  it('waits without end when the time-out is 0', async () => {
    const { codec } = harness()
    const reply = watch(codec.send(101, null, { timeout: 0 }))
    await vi.advanceTimersByTimeAsync(600_000)
    expect(reply.settled).toBe(false)
    codec.feed(v2(101, []))
    await flush()
    expect(reply.settled).toBe(true)
  })
})

describe('error replies', () => {
  it.each([
    ['a read', MSP_CODES.MSP_FC_VARIANT, null, null],
    ['an indexed read', MSP_CODES.MSP_WP, [1], null],
    ['a code outside the table', 300, null, null],
    ['a write with a payload', MSP_CODES.MSP_SET_RAW_RC, [0xdc, 0x05], 'MSP_SET_RAW_RC refused by the flight controller'],
    ['a setting write', MSP_CODES.MSPV2_SET_SETTING, [0, 1, 0, 5], 'MSPV2_SET_SETTING refused by the flight controller'],
    ['an acknowledged command without payload', MSP_CODES.MSP_EEPROM_WRITE, null, 'MSP_EEPROM_WRITE refused by the flight controller'],
    ['a command outside both groups', MSP_CODES.MSP_DATAFLASH_ERASE, null, 'MSP_DATAFLASH_ERASE refused by the flight controller'],
    ['a write outside the table', 300, [1], 'MSP code 300 refused by the flight controller'],
  ])('to %s', async (_, code, payload, refusal) => {
    const { codec } = harness()
    const reply = codec.send(code, payload)
    await flush()
    codec.feed(v2(code, [], '!'))
    if (refusal) await expect(reply).rejects.toThrow(refusal)
    else await expect(reply).resolves.toEqual({ code, data: new Uint8Array(0) })
  })
})

describe('reset', () => {
  it('rejects every pending request, returns the parser to idle and clears the error count', async () => {
    const { codec } = harness()
    const running = watch(codec.send(101))
    const queued = watch(codec.send(108))
    await flush()
    codec.feed(corrupt(v1(1)))
    vi.setSystemTime(1234)
    codec.feed(v1(1))
    codec.feed(ascii('$M>').concat([3, 101, 1])) // half a frame
    codec.reset()
    await flush()
    expect(running.error.message).toBe('MSP queue reset')
    expect(queued.error.message).toBe('MSP queue reset')
    expect(codec._waiters.size).toBe(0)
    expect(codec.state).toBe(STATE.IDLE)
    expect(codec.packetError).toBe(0)
    expect(codec.lastFrameReceivedMs).toBe(1234)
  })

  it('drops a half-received frame so the next whole frame parses', async () => {
    const { codec, frames } = harness()
    codec.feed([...ascii('$M>'), 3, 101, 1])
    codec.reset()
    codec.feed(v1(108, [1, 2]))
    expect(frames).toEqual([{ code: 108, data: [1, 2] }])
  })

  it('lets a late reply to a request from before the reset answer the same code after it', async () => {
    const { codec, written } = harness()
    watch(codec.send(101))
    await flush()
    codec.reset()
    const after = codec.send(101)
    await flush()
    expect(written).toHaveLength(2)
    codec.feed(v2(101, [5]))
    expect([...(await after).data]).toEqual([5])
  })
})
