import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPitchSender } from './gimbal.js'

describe('pitch sender', () => {
  let sent
  let sender
  beforeEach(() => {
    vi.useFakeTimers()
    sent = []
    sender = createPitchSender({ send: (pitch) => sent.push([Date.now(), pitch]) })
  })
  afterEach(() => vi.useRealTimers())

  it('sends the first value at once and then at most one every 100 ms, ending with the last', () => {
    const start = Date.now()
    for (let i = 1; i <= 12; i += 1) {
      sender.set(-5 * i)
      vi.advanceTimersByTime(20)
    }
    vi.advanceTimersByTime(500)
    const steps = sent.map(([time, pitch]) => [time - start, pitch])
    expect(steps[0]).toEqual([0, -5])
    expect(steps.at(-1)[1]).toBe(-60)
    expect(steps.length).toBeLessThanOrEqual(4)
    steps.slice(1).forEach(([time], i) => expect(time - steps[i][0]).toBeGreaterThanOrEqual(100))
  })

  it('does not send again a final value that already went', () => {
    sender.set(-10)
    sender.set(-20)
    sender.set(-10)
    vi.advanceTimersByTime(300)
    expect(sent.map(([, pitch]) => pitch)).toEqual([-10])
  })

  it('sends a value pressed again once the interval is over', () => {
    sender.set(0)
    vi.advanceTimersByTime(150)
    sender.set(0)
    expect(sent.map(([, pitch]) => pitch)).toEqual([0, 0])
  })

  it('sends nothing that waits for its slot once cancelled', () => {
    sender.set(-30)
    sender.set(-45)
    sender.cancel()
    vi.advanceTimersByTime(300)
    expect(sent.map(([, pitch]) => pitch)).toEqual([-30])
  })
})
