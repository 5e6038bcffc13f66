import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createSensorCalibration } from './countdown.js'

describe('the 30-second compass and optical-flow calibrations', () => {
  let trigger
  let reload
  let log
  beforeEach(() => {
    vi.useFakeTimers()
    trigger = vi.fn(async () => {})
    reload = vi.fn(async () => {})
    log = vi.fn()
  })
  afterEach(() => vi.useRealTimers())

  const make = (settleMs) => createSensorCalibration({ trigger, reload, label: 'mag', settleMs, log })

  it.each([
    ['the compass reads its data a second after the count ends', 1000, 31000],
    ['the optical flow reads at once', 0, 30000],
  ])('%s', async (_, settleMs, readAt) => {
    const calibration = make(settleMs)
    await calibration.start()
    expect(trigger).toHaveBeenCalledTimes(1)
    expect(calibration.remaining.value).toBe(30)
    await vi.advanceTimersByTimeAsync(1000)
    expect(calibration.remaining.value).toBe(29)
    await vi.advanceTimersByTimeAsync(readAt - 1001)
    expect(reload).not.toHaveBeenCalled()
    expect(calibration.running.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(reload).toHaveBeenCalledTimes(1)
    expect(calibration.remaining.value).toBe(null)
    await vi.advanceTimersByTimeAsync(60000)
    expect(reload).toHaveBeenCalledTimes(1)
  })

  it('counts down to 0 and shows 0 through the settling second', async () => {
    const calibration = make(1000)
    await calibration.start()
    await vi.advanceTimersByTimeAsync(30000)
    expect(calibration.remaining.value).toBe(0)
  })

  it('a failed start is logged and ends the count without a read', async () => {
    trigger.mockRejectedValueOnce(new Error('MSP_MAG_CALIBRATION timed out'))
    const calibration = make(1000)
    await calibration.start()
    expect(log).toHaveBeenCalledWith('[Calibration] mag start failed:', 'MSP_MAG_CALIBRATION timed out')
    expect(calibration.running.value).toBe(false)
    await vi.advanceTimersByTimeAsync(40000)
    expect(reload).not.toHaveBeenCalled()
  })

  it.each([[10000], [30500]])('stopped after %d ms (the page was left) it reads nothing', async (at) => {
    const calibration = make(1000)
    await calibration.start()
    await vi.advanceTimersByTimeAsync(at)
    calibration.stop()
    expect(calibration.remaining.value).toBe(null)
    await vi.advanceTimersByTimeAsync(60000)
    expect(reload).not.toHaveBeenCalled()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('a second start begins the count again', async () => {
    const calibration = make(1000)
    await calibration.start()
    await vi.advanceTimersByTimeAsync(20000)
    await calibration.start()
    expect(calibration.remaining.value).toBe(30)
    await vi.advanceTimersByTimeAsync(31000)
    expect(reload).toHaveBeenCalledTimes(1)
  })
})
