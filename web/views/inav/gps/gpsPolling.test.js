import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { GPS_POLL_MS, createGpsPoller } from './gpsPolling.js'

// A service whose reads stay out until the test answers them.
function fakeService() {
  const pending = { loadGpsData: [], loadAdsbList: [] }
  const read = (name) => vi.fn(() => new Promise((resolve, reject) => pending[name].push({ resolve, reject })))
  return { pending, loadGpsData: read('loadGpsData'), loadAdsbList: read('loadAdsbList') }
}

let service
let state
let onAdsb
let poller
beforeEach(() => {
  vi.useFakeTimers()
  service = fakeService()
  state = { gps: true, adsb: false }
  onAdsb = vi.fn()
  poller = createGpsPoller({ service, gpsActive: () => state.gps, adsbShown: () => state.adsb, onAdsb })
})
afterEach(() => {
  poller.stop()
  vi.useRealTimers()
})

const periods = (n) => vi.advanceTimersByTimeAsync(n * GPS_POLL_MS)

describe('the GPS page polling', () => {
  it('never has two GPS reads out, and asks again once one is answered', async () => {
    poller.start()
    await periods(3)
    expect(service.loadGpsData).toHaveBeenCalledTimes(1)
    service.pending.loadGpsData[0].resolve()
    await periods(1)
    expect(service.loadGpsData).toHaveBeenCalledTimes(2)
    service.pending.loadGpsData[1].reject(new Error('MSP timeout'))
    await periods(1)
    expect(service.loadGpsData).toHaveBeenCalledTimes(3)
  })

  it('reads the GPS only while its sensor is active', async () => {
    state.gps = false
    poller.start()
    await periods(4)
    expect(service.loadGpsData).not.toHaveBeenCalled()
    state.gps = true
    await periods(1)
    expect(service.loadGpsData).toHaveBeenCalledTimes(1)
  })

  it('reads the ADS-B list only where it is shown, and redraws after each answer', async () => {
    poller.start()
    await periods(3)
    expect(service.loadAdsbList).not.toHaveBeenCalled()
    state.adsb = true
    await periods(2)
    expect(service.loadAdsbList).toHaveBeenCalledTimes(1)
    service.pending.loadAdsbList[0].resolve()
    await periods(0)
    expect(onAdsb).toHaveBeenCalledTimes(1)
  })

  it('asks nothing after a stop and ignores an answer that comes later', async () => {
    state.adsb = true
    poller.start()
    await periods(1)
    poller.stop()
    service.pending.loadAdsbList[0].resolve()
    await periods(5)
    expect(onAdsb).not.toHaveBeenCalled()
    expect([service.loadGpsData.mock.calls.length, service.loadAdsbList.mock.calls.length]).toEqual([1, 1])
  })
})
