import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { GGA_INTERVAL_MS, RtkService } from './rtkService.js'
import { concat, frame1005, frameOfLength } from './rtcmTestFrames.js'
import { createFakeMavlink, createFakeNtripApi, deferred } from './fakeNtripApi.js'

const NTRIP = { host: 'caster.test', port: 2101, mountpoint: 'MNT', username: 'rover', password: 's3cret-pw', sendGga: true }

let api
let mavlink
let service
let statuses

function newService(options = {}) {
  const s = new RtkService({ api, mavlink, ...options })
  s.onStatusChange = (status) => statuses.push(status)
  return s
}

beforeEach(() => {
  vi.useFakeTimers()
  api = createFakeNtripApi()
  mavlink = createFakeMavlink()
  statuses = []
  service = newService()
})

afterEach(async () => {
  await service.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const flush = () => vi.advanceTimersByTimeAsync(0)
const sequenceOf = (flags) => flags >> 3
const fragmentOf = (flags) => (flags >> 1) & 3

describe('relaying frames to the vehicle', () => {
  async function relay(...frames) {
    await service.start('ntrip', { ...NTRIP, sendGga: false })
    for (const frame of frames) api.fire('onNtripData', '1', Array.from(frame))
    return mavlink.sent
  }

  it.each([
    // frame bytes, pieces sent
    [180, [180]],
    [181, [180, 1]],
    [360, [180, 180, 0]],
    [540, [180, 180, 180, 0]],
    [700, [180, 180, 180, 160]],
    [720, [180, 180, 180, 180]],
  ])('a frame of %d bytes goes out as pieces %j of one sequence number', async (length, sizes) => {
    const frame = frameOfLength(1077, length)
    const sent = await relay(frameOfLength(1087, 40), frame)
    const pieces = sent.slice(1)
    expect(pieces.map((p) => p.len)).toEqual(sizes)
    expect(pieces.every((p) => sequenceOf(p.flags) === 1)).toBe(true)
    if (sizes.length === 1) expect(pieces[0].flags & 1).toBe(0)
    else expect(pieces.map((p) => [p.flags & 1, fragmentOf(p.flags)])).toEqual(sizes.map((_, i) => [1, i]))
    expect(Buffer.concat(pieces.map((p) => p.data))).toEqual(Buffer.from(frame))
    expect(service.bytesInjected).toBe(40 + length)
  })

  it.each([721, 1029])('a frame of %d bytes is not sent but counted, and takes no sequence number', async (length) => {
    const sent = await relay(frameOfLength(1077, 100), frameOfLength(1077, length), frameOfLength(1087, 100))
    expect(sent.map((p) => [p.len, sequenceOf(p.flags)])).toEqual([[100, 0], [100, 1]])
    expect(service.framesNotRelayed).toBe(1)
    expect(service.messagesCount).toEqual({ Rtcm1077: 2, Rtcm1087: 1 })
  })

  it('counts the sequence number up to 31 and then from 0', async () => {
    const frames = Array.from({ length: 34 }, () => frameOfLength(1077, 50))
    const sent = await relay(...frames)
    expect(sent.map((p) => sequenceOf(p.flags))).toEqual([...Array.from({ length: 32 }, (_, i) => i), 0, 1])
  })

  it('relays nothing without a running vehicle link, but counts and decodes', async () => {
    mavlink.isRunning = false
    const sent = await relay(frame1005({ lat: 45, lng: -10, alt: 100 }), frameOfLength(1077, 300))
    expect(sent).toEqual([])
    expect(service.bytesInjected).toBe(0)
    expect(service.messagesCount).toEqual({ Rtcm1005: 1, Rtcm1077: 1 })
    expect(service.basePosition.lat).toBeCloseTo(45, 7)
  })

  it('joins frames cut across reads and counts every byte received per second', async () => {
    const stream = concat(frameOfLength(1077, 400), frameOfLength(1097, 200))
    await service.start('ntrip', { ...NTRIP, sendGga: false })
    for (let at = 0; at < stream.length; at += 77) api.fire('onNtripData', '1', Array.from(stream.subarray(at, at + 77)))
    expect(service.messagesCount).toEqual({ Rtcm1077: 1, Rtcm1097: 1 })
    expect(service.bytesRx).toBe(600)
    await vi.advanceTimersByTimeAsync(1000)
    expect(service.bps).toBe(600)
    await vi.advanceTimersByTimeAsync(1000)
    expect(service.bps).toBe(0)
  })
})

describe('system activity windows', () => {
  it.each([
    ['glonass', 1087, 5000],
    ['gps', 1004, 5000],
    ['galileo', 1097, 5000],
    ['beidou', 1127, 5000],
    ['base', 4072, 20000],
  ])('%s is active for %d frames until %d ms after the last', async (key, number, windowMs) => {
    await service.start('ntrip', { ...NTRIP, sendGga: false })
    expect(service.isSystemActive(key)).toBe(false)
    api.fire('onNtripData', '1', Array.from(frameOfLength(number, 30)))
    await vi.advanceTimersByTimeAsync(windowMs - 1)
    expect(service.isSystemActive(key)).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(service.isSystemActive(key)).toBe(false)
  })
})

describe('GGA reports to the caster', () => {
  it('sends one at once and then every 30 s, each with the position of that moment', async () => {
    let position = { lat: -33.5, lng: 151.25, alt: 12.3 }
    await service.start('ntrip', NTRIP, { vehiclePosition: () => position })
    await flush()
    expect(api.ntripSendGga.mock.calls).toEqual([['1', -33.5, 151.25, 12.3]])
    position = { lat: -33.6, lng: 151.3, alt: null }
    await vi.advanceTimersByTimeAsync(GGA_INTERVAL_MS - 1)
    expect(api.ntripSendGga).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(api.ntripSendGga.mock.calls[1]).toEqual(['1', -33.6, 151.3, 0])
  })

  it('sends none until the vehicle has a position', async () => {
    let position = { lat: null, lng: null, alt: 0 }
    await service.start('ntrip', NTRIP, { vehiclePosition: () => position })
    await vi.advanceTimersByTimeAsync(2 * GGA_INTERVAL_MS)
    expect(api.ntripSendGga).not.toHaveBeenCalled()
    position = { lat: 45, lng: -10, alt: 100 }
    await vi.advanceTimersByTimeAsync(GGA_INTERVAL_MS)
    expect(api.ntripSendGga.mock.calls).toEqual([['1', 45, -10, 100]])
  })

  it('sends none when the configuration says so, and a refused report changes nothing', async () => {
    api.ntripSendGga.mockRejectedValue(new Error('Broken pipe'))
    await service.start('ntrip', { ...NTRIP, sendGga: false }, { vehiclePosition: () => ({ lat: 1, lng: 2, alt: 3 }) })
    await vi.advanceTimersByTimeAsync(GGA_INTERVAL_MS)
    expect(api.ntripSendGga).not.toHaveBeenCalled()
    expect(service.isRunning).toBe(true)
  })
})

describe('opening and ending an NTRIP run', () => {
  it('sends the whole configuration, TLS included, with the defaults filled in', async () => {
    await service.start('ntrip', { host: 'caster.test', port: '', useTls: true })
    expect(api.ntripConnect).toHaveBeenCalledWith({
      host: 'caster.test', port: 2101, mountpoint: '', username: '', password: '', ntripV1: false, useTls: true,
    })
    expect(statuses).toEqual(['connected'])
  })

  it('keeps the bytes the link sends before its identifier arrives, and only that link\'s', async () => {
    const answer = deferred()
    api.ntripConnect.mockReturnValue(answer.promise)
    const started = service.start('ntrip', { ...NTRIP, sendGga: false })
    await flush()
    api.fire('onNtripData', '4', Array.from(frameOfLength(1077, 50))) // a link of somebody else
    api.fire('onNtripData', '5', Array.from(frame1005({ lat: 45, lng: -10, alt: 100 })))
    api.fire('onNtripClosed', '4')
    answer.resolve('5')
    await expect(started).resolves.toBe(true)
    expect(service.messagesCount).toEqual({ Rtcm1005: 1 })
    expect(service.basePosition.lng).toBeCloseTo(-10, 7)
    expect(mavlink.sent).toHaveLength(1)
    expect(statuses).toEqual(['connected'])
  })

  it('ends the run when the link closed before its identifier arrived', async () => {
    const answer = deferred()
    api.ntripConnect.mockReturnValue(answer.promise)
    const started = service.start('ntrip', NTRIP)
    await flush()
    api.fire('onNtripClosed', '1')
    answer.resolve('1')
    await started
    expect(statuses).toEqual(['connected', 'disconnected'])
    expect(service.isRunning).toBe(false)
    expect(api.subscriberCounts()).toEqual([0, 0, 0])
  })

  it('closes a link whose connect answers after Disconnect, and stays disconnected', async () => {
    const answer = deferred()
    api.ntripConnect.mockReturnValue(answer.promise)
    const started = service.start('ntrip', NTRIP, { vehiclePosition: () => ({ lat: 1, lng: 2, alt: 3 }) })
    await flush()
    await service.stop()
    answer.resolve('9')
    await expect(started).resolves.toBe(false)
    await flush()
    expect(api.ntripClose).toHaveBeenCalledWith('9')
    expect(statuses).toEqual(['disconnected'])
    expect(service.isRunning).toBe(false)
    expect(api.subscriberCounts()).toEqual([0, 0, 0])
    expect(vi.getTimerCount()).toBe(0)
    expect(api.ntripSendGga).not.toHaveBeenCalled()
  })

  it('after the caster closes, a new start runs with one set of subscriptions and timers', async () => {
    const position = { vehiclePosition: () => ({ lat: 1, lng: 2, alt: 3 }) }
    await service.start('ntrip', NTRIP, position)
    const timers = vi.getTimerCount()
    api.fire('onNtripData', '1', Array.from(frameOfLength(1077, 50)))
    api.fire('onNtripClosed', '1')
    await flush()
    expect(statuses).toEqual(['connected', 'disconnected'])
    expect(api.ntripClose).toHaveBeenCalledWith('1')
    expect(vi.getTimerCount()).toBe(0)

    api.ntripConnect.mockResolvedValue('2')
    await service.start('ntrip', NTRIP, position)
    expect(api.subscriberCounts()).toEqual([1, 1, 1])
    expect(vi.getTimerCount()).toBe(timers)
    expect(service.messagesCount).toEqual({})
    api.fire('onNtripData', '1', Array.from(frameOfLength(1077, 50))) // the old link, late
    api.fire('onNtripData', '2', Array.from(frameOfLength(1087, 50)))
    expect(service.messagesCount).toEqual({ Rtcm1087: 1 })
    await vi.advanceTimersByTimeAsync(GGA_INTERVAL_MS)
    expect(api.ntripSendGga.mock.calls.filter(([id]) => id === '2')).toHaveLength(2)
  })

  it('fails without the desktop bridge', async () => {
    service = newService({ api: createFakeNtripApi({ isDesktop: false }) })
    await expect(service.start('ntrip', NTRIP)).rejects.toThrow('NTRIP is only available in Desktop')
    expect(statuses).toEqual(['disconnected'])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('never lets the password reach an error text or a console line', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const basic = btoa(`${NTRIP.username}:${NTRIP.password}`)
    api.ntripConnect.mockRejectedValueOnce(`Bad NTRIP response: HTTP/1.1 401 ${NTRIP.password} ${basic}`)
    const failed = await service.start('ntrip', NTRIP).catch((e) => e)
    expect(failed.message).toBe('Bad NTRIP response: HTTP/1.1 401 *** ***')

    await service.start('ntrip', NTRIP)
    api.fire('onNtripError', '1', `echo ${NTRIP.password}`)
    expect(logged).toHaveBeenCalledWith('[RTK] NTRIP error:', 'echo ***')
  })
})

describe('transport sources', () => {
  function fakeTransport() {
    const handlers = {}
    return {
      handlers,
      connect: vi.fn(async () => {}),
      disconnect: vi.fn(async () => {}),
      onReceive: (fn) => { handlers.receive = fn },
      onError: (fn) => { handlers.error = fn },
      onStateChange: (fn) => { handlers.state = fn },
    }
  }

  it('relays what the transport receives and follows its state while the run lasts', async () => {
    const transport = fakeTransport()
    const createTransport = vi.fn(() => transport)
    service = newService({ createTransport })
    await service.start('tcp', { host: '127.0.0.1', port: 9000 })
    expect(createTransport).toHaveBeenCalledWith('tcp')
    expect(transport.connect).toHaveBeenCalledWith({ host: '127.0.0.1', port: 9000 })
    transport.handlers.receive(frameOfLength(1127, 80))
    expect(service.messagesCount).toEqual({ Rtcm1127: 1 })
    transport.handlers.state('disconnected')
    transport.handlers.state('connected')
    await service.stop()
    transport.handlers.state('connected')
    expect(statuses).toEqual(['connected', 'disconnected', 'connected', 'disconnected'])
    expect(transport.disconnect).toHaveBeenCalledTimes(1)
  })

  it('a new start ends a run the transport lost without turning the status back to disconnected', async () => {
    const first = fakeTransport()
    const second = fakeTransport()
    const opened = deferred()
    second.connect.mockReturnValue(opened.promise)
    service = newService({ createTransport: vi.fn().mockReturnValueOnce(first).mockReturnValueOnce(second) })
    await service.start('tcp', {})
    first.handlers.state('disconnected')
    statuses.length = 0
    const started = service.start('tcp', {})
    await flush()
    expect(first.disconnect).toHaveBeenCalled()
    expect(statuses).toEqual([])
    opened.resolve()
    await started
    expect(statuses).toEqual(['connected'])
  })

  it('rejects with the transport\'s error and leaves nothing running', async () => {
    const transport = fakeTransport()
    transport.connect.mockRejectedValue(new Error('No serial port selected'))
    service = newService({ createTransport: () => transport })
    await expect(service.start('serial', {})).rejects.toThrow('No serial port selected')
    expect(statuses).toEqual(['disconnected'])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('ends quietly when stopped while the transport connects', async () => {
    const transport = fakeTransport()
    const opened = deferred()
    transport.connect.mockReturnValue(opened.promise)
    transport.disconnect.mockImplementation(async () => opened.reject(new Error('Connection aborted')))
    service = newService({ createTransport: () => transport })
    const started = service.start('serial', { portPath: '/dev/pts/3' })
    await flush()
    await service.stop()
    await expect(started).resolves.toBe(false)
    expect(statuses).toEqual(['disconnected'])
  })
})
