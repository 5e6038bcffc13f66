import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { desktopAPI as api } from '../services/desktopAPI.js'
import { mavlinkService } from '../services/mavlinkService.js'
import { deferred } from '../services/rtk/fakeNtripApi.js'
import { frame1005, frameOfLength } from '../services/rtk/rtcmTestFrames.js'
import { CONFIG_KEY, useRtkStore } from './rtk.js'

const fake = vi.hoisted(() => ({ telemetry: null }))

vi.mock('../services/desktopAPI.js', async (importOriginal) => {
  const { createFakeNtripApi } = await import('../services/rtk/fakeNtripApi.js')
  const desktopAPI = createFakeNtripApi()
  return { ...(await importOriginal()), desktopAPI, default: desktopAPI }
})
vi.mock('../services/mavlinkService.js', async () => {
  const { createFakeMavlink } = await import('../services/rtk/fakeNtripApi.js')
  return { mavlinkService: createFakeMavlink() }
})
vi.mock('./telemetry.js', async () => {
  const { reactive } = await import('vue')
  fake.telemetry = reactive({ gpsFix: '3D Fix', position: { lat: null, lng: null }, gpsAltMsl: 0 })
  return { useTelemetryStore: () => fake.telemetry }
})

const PASSWORD = 'pa55-w0rd'
const savedConfig = () => JSON.parse(localStorage.getItem(CONFIG_KEY))

function ntripStore() {
  const rtk = useRtkStore()
  rtk.sourceType = 'ntrip'
  rtk.ntripConfig = { ...rtk.ntripConfig, host: 'caster.test', mountpoint: 'MNT', username: 'rover', password: PASSWORD, useTls: true }
  return rtk
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
  api.ntripConnect.mockReset().mockResolvedValue('1')
  api.ntripSendGga.mockClear()
  api.ntripClose.mockClear()
  mavlinkService.sent.length = 0
  Object.assign(fake.telemetry, { gpsFix: '3D Fix', position: { lat: null, lng: null }, gpsAltMsl: 0 })
})

afterEach(async () => {
  await useRtkStore().disconnect()
  vi.useRealTimers()
})

describe('the saved configuration', () => {
  it('keeps the source and TLS choice but never the password, plain or Base64', async () => {
    const rtk = ntripStore()
    await rtk.connect()
    expect(api.ntripConnect).toHaveBeenCalledWith(expect.objectContaining({ password: PASSWORD, useTls: true }))
    const raw = localStorage.getItem(CONFIG_KEY)
    expect(savedConfig()).toMatchObject({ sourceType: 'ntrip', ntripConfig: { host: 'caster.test', useTls: true, sendGga: true } })
    expect(savedConfig().ntripConfig).not.toHaveProperty('password')
    expect(raw).not.toContain(PASSWORD)
    expect(raw).not.toContain(btoa(`rover:${PASSWORD}`))
    expect(rtk.ntripConfig.password).toBe(PASSWORD)
  })

  it('merges what was saved over the defaults and takes over a password an older version saved', () => {
    localStorage.setItem(CONFIG_KEY, JSON.stringify({ sourceType: 'tcp', tcpConfig: { port: 9000 }, ntripConfig: { host: 'c', password: 'old' } }))
    const rtk = useRtkStore()
    expect(rtk.sourceType).toBe('tcp')
    expect(rtk.tcpConfig).toEqual({ host: '127.0.0.1', port: 9000 })
    expect(rtk.ntripConfig).toMatchObject({ host: 'c', password: 'old', port: 2101, useTls: false, sendGga: true })
  })

  it('ignores a damaged entry', () => {
    localStorage.setItem(CONFIG_KEY, '{"sourceType":')
    expect(useRtkStore().sourceType).toBe('serial')
  })
})

describe('connect and disconnect', () => {
  it('goes connecting, then connected, and copies the statistics', async () => {
    const rtk = ntripStore()
    const answer = deferred()
    api.ntripConnect.mockReturnValue(answer.promise)
    const connecting = rtk.connect()
    expect(rtk.status).toBe('connecting')
    answer.resolve('1')
    await connecting
    expect(rtk.connected).toBe(true)
    api.fire('onNtripData', '1', Array.from(frame1005({ lat: 45, lng: -10, alt: 100 })))
    expect(rtk.messagesCount).toEqual({ Rtcm1005: 1 })
    expect(rtk.basePosition.lat).toBeCloseTo(45, 7)
    expect(rtk.bytesInjected).toBe(rtk.bytesRx)
    await vi.advanceTimersByTimeAsync(1000)
    expect(rtk.bps).toBe(rtk.bytesRx)
  })

  it('shows a refused connect as the error and stays disconnected', async () => {
    const rtk = ntripStore()
    api.ntripConnect.mockRejectedValue('HTTP/1.1 401 Unauthorized')
    await expect(rtk.connect()).rejects.toThrow('HTTP/1.1 401 Unauthorized')
    expect(rtk.error).toBe('HTTP/1.1 401 Unauthorized')
    expect(rtk.status).toBe('disconnected')
    expect(localStorage.getItem(CONFIG_KEY)).toBeNull()
  })

  it('refuses a source type it does not know', async () => {
    const rtk = useRtkStore()
    rtk.sourceType = 'carrier-pigeon'
    await expect(rtk.connect()).rejects.toThrow('Unknown source type: carrier-pigeon')
    expect(rtk.status).toBe('disconnected')
  })

  it('stays disconnected when Disconnect comes while the caster answers', async () => {
    const rtk = ntripStore()
    const answer = deferred()
    api.ntripConnect.mockReturnValue(answer.promise)
    const connecting = rtk.connect()
    await rtk.disconnect()
    answer.resolve('3')
    await connecting
    await vi.advanceTimersByTimeAsync(0)
    expect(rtk.status).toBe('disconnected')
    expect(rtk.error).toBeNull()
    expect(api.ntripClose).toHaveBeenCalledWith('3')
    expect(api.subscriberCounts()).toEqual([0, 0, 0])
  })

  it('turns disconnected when the caster closes, and a new Connect starts a clean run', async () => {
    const rtk = ntripStore()
    await rtk.connect()
    api.fire('onNtripData', '1', Array.from(frameOfLength(1087, 60)))
    await vi.advanceTimersByTimeAsync(1000)
    expect(rtk.glonassActive).toBe(true)
    api.fire('onNtripClosed', '1')
    expect(rtk.status).toBe('disconnected')
    expect(rtk.glonassActive).toBe(false)
    api.ntripConnect.mockResolvedValue('2')
    await rtk.connect()
    expect(rtk.status).toBe('connected')
    expect(api.subscriberCounts()).toEqual([1, 1, 1])
    expect(rtk.messagesCount).toEqual({})
  })
})

describe('what the store reads from telemetry', () => {
  it('marks each constellation active until its window has passed since its last frame', async () => {
    const rtk = ntripStore()
    await rtk.connect()
    api.fire('onNtripData', '1', Array.from(frameOfLength(1087, 60)))
    api.fire('onNtripData', '1', Array.from(frameOfLength(4072, 60)))
    await vi.advanceTimersByTimeAsync(1000)
    expect([rtk.gpsActive, rtk.glonassActive, rtk.baseActive]).toEqual([false, true, true])
    await vi.advanceTimersByTimeAsync(5000)
    expect([rtk.glonassActive, rtk.baseActive]).toEqual([false, true])
    await vi.advanceTimersByTimeAsync(15000)
    expect(rtk.baseActive).toBe(false)
  })

  it('reports the vehicle position to the caster once it has one', async () => {
    const rtk = ntripStore()
    await rtk.connect()
    await vi.advanceTimersByTimeAsync(30000)
    expect(api.ntripSendGga).not.toHaveBeenCalled()
    Object.assign(fake.telemetry, { position: { lat: 47.1, lng: 8.5 }, gpsAltMsl: 430.2 })
    await vi.advanceTimersByTimeAsync(30000)
    expect(api.ntripSendGga.mock.calls).toEqual([['1', 47.1, 8.5, 430.2]])
  })

  it.each([
    ['RTK Fixed', 'fixed'],
    ['RTK Float', 'float'],
    ['3D Fix', 'none'],
  ])('gpsFix %s is the fix type %s', (gpsFix, type) => {
    fake.telemetry.gpsFix = gpsFix
    expect(useRtkStore().rtkFixType).toBe(type)
  })
})
