import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPlayback, stepDelay } from './playback.js'

const T0 = 1700000000000

describe('step delay', () => {
  it.each([
    [T0, T0 + 200, 8, 25],
    [T0, T0 + 200, 0.5, 400],
    [T0, T0 + 200, 1, 200],
    [T0 + 5000, T0, 1, 5],
    [T0, T0 + 20, 8, 5],
    [0, T0, 1, 5],
  ])('from %s to %s at %sx waits %s ms', (a, b, speed, ms) => expect(stepDelay(a, b, speed)).toBe(ms))
})

describe('playback', () => {
  let times
  let changes
  let playback
  beforeEach(() => {
    vi.useFakeTimers()
    times = [0, 200, 400, 600, 800].map((d) => T0 + d)
    changes = []
    playback = createPlayback({ count: () => times.length, timeAt: (i) => times[i], onChange: (s) => changes.push(s), timers: globalThis })
  })
  afterEach(() => vi.useRealTimers())

  it('steps through the snapshots in log time and stops at the last', () => {
    playback.play()
    vi.advanceTimersByTime(199)
    expect(playback.state.index).toBe(0)
    vi.advanceTimersByTime(1)
    expect(playback.state.index).toBe(1)
    vi.advanceTimersByTime(600)
    expect(playback.state).toMatchObject({ index: 4, playing: false })
    vi.advanceTimersByTime(1000)
    expect(playback.state.index).toBe(4)
  })

  it('restarts from the beginning when played at the end', () => {
    playback.seek(4)
    playback.play()
    expect(playback.state).toMatchObject({ index: 0, playing: true })
  })

  it('continues from a seek made during playback, with the new speed', () => {
    playback.play()
    vi.advanceTimersByTime(100)
    playback.seek(2)
    playback.setSpeed(2)
    vi.advanceTimersByTime(99)
    expect(playback.state.index).toBe(2)
    vi.advanceTimersByTime(1)
    expect(playback.state.index).toBe(3)
  })

  it('does not move while paused, and a seek then only moves the cursor', () => {
    playback.play()
    playback.pause()
    playback.seek(3)
    vi.advanceTimersByTime(5000)
    expect(playback.state).toMatchObject({ index: 3, playing: false })
    expect(changes.at(-1)).toMatchObject({ index: 3, playing: false })
  })

  it('clamps a seek into the log and ignores speeds it does not offer', () => {
    playback.seek(99)
    expect(playback.state.index).toBe(4)
    playback.seek(-3)
    expect(playback.state.index).toBe(0)
    playback.setSpeed(3)
    expect(playback.state.speed).toBe(1)
  })

  it('plays nothing without snapshots', () => {
    times = []
    playback.play()
    expect(playback.state.playing).toBe(false)
  })
})
