import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SHOW_DELAY_MS, useRouteProgress } from './routeProgress.js'

describe('route progress', () => {
  const progress = useRouteProgress()
  beforeEach(() => {
    vi.useFakeTimers()
    progress.reset()
  })
  afterEach(() => vi.useRealTimers())

  it('stays hidden for a load that ends within 120 ms', () => {
    progress.start()
    vi.advanceTimersByTime(SHOW_DELAY_MS - 1)
    progress.done()
    vi.advanceTimersByTime(1000)
    expect(progress.active.value).toBe(false)
  })

  it('shows after 120 ms and hides when the load ends', () => {
    progress.start()
    vi.advanceTimersByTime(SHOW_DELAY_MS)
    expect(progress.active.value).toBe(true)
    progress.done()
    expect(progress.active.value).toBe(false)
  })

  it('stays shown until overlapping loads have all ended', () => {
    progress.start()
    vi.advanceTimersByTime(50)
    progress.start()
    vi.advanceTimersByTime(70)
    expect(progress.active.value).toBe(true)
    progress.done()
    expect(progress.active.value).toBe(true)
    progress.done()
    expect(progress.active.value).toBe(false)
  })

  it('does not count below zero', () => {
    progress.done()
    progress.done()
    progress.start()
    vi.advanceTimersByTime(SHOW_DELAY_MS)
    expect(progress.active.value).toBe(true)
  })

  it('reset clears the count, the timer and the flag', () => {
    progress.start()
    progress.start()
    progress.reset()
    vi.advanceTimersByTime(1000)
    expect(progress.active.value).toBe(false)
    progress.start()
    vi.advanceTimersByTime(SHOW_DELAY_MS)
    progress.done()
    expect(progress.active.value).toBe(false)
  })
})
