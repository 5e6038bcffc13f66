import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Transport, toBytes } from './base.js'

// A transport whose reconnect attempts the test scripts: each call takes the next outcome.
class ScriptedTransport extends Transport {
  constructor(outcomes = []) {
    super()
    this.outcomes = outcomes
    this.attemptTimes = []
    this.states = []
    this.onStateChange((s) => this.states.push(s))
    this.attempt = async () => {
      this.attemptTimes.push(Date.now())
      const outcome = this.outcomes.shift() ?? 'fail'
      if (outcome === 'fail') throw new Error('device gone')
      this._markConnected()
    }
  }

  linkUpFor(ms) {
    this._markConnected()
    vi.advanceTimersByTime(ms)
  }

  // The delays between the loss and each attempt, in seconds.
  delays(lostAt) {
    let previous = lostAt
    return this.attemptTimes.map((t) => {
      const d = (t - previous) / 1000
      previous = t
      return d
    })
  }
}

let warn

beforeEach(() => {
  vi.useFakeTimers()
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('reconnect series', () => {
  it('waits 1, 2, 4, 8, 16 s, then 30 s, gives up after ten failures and reports "disconnected" once', async () => {
    const t = new ScriptedTransport()
    t.linkUpFor(20000)
    const lostAt = Date.now()
    t._scheduleReconnect(t.attempt)
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000)
    expect(t.delays(lostAt)).toEqual([1, 2, 4, 8, 16, 30, 30, 30, 30, 30])
    const giveUps = warn.mock.calls.filter((c) => c[0] === '[Transport] Giving up after 10 failed attempts')
    expect(giveUps).toHaveLength(1)
    expect(warn).toHaveBeenCalledWith('[Transport] Reconnect failed:', 'device gone')
    expect(t.states.at(-1)).toBe('disconnected')
    expect(t.states.filter((s) => s === 'disconnected')).toHaveLength(1)
    expect(t._reconnectAttempt).toBe(0)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('emits "connecting" at every scheduled attempt', async () => {
    const t = new ScriptedTransport(['fail', 'ok'])
    t._scheduleReconnect(t.attempt)
    await vi.advanceTimersByTimeAsync(3000)
    expect(t.states).toEqual(['connecting', 'connecting', 'connected'])
  })

  it('starts a fresh series for a link that was up more than 5 s, and continues it for one that dropped sooner', async () => {
    const t = new ScriptedTransport(['ok', 'ok'])
    t.linkUpFor(20000)
    let lostAt = Date.now()
    t._scheduleReconnect(t.attempt)
    await vi.advanceTimersByTimeAsync(1000)
    expect(t.delays(lostAt)).toEqual([1])

    vi.advanceTimersByTime(3000) // up again, but only for 3 s
    lostAt = Date.now()
    t.attemptTimes = []
    t._scheduleReconnect(t.attempt)
    await vi.advanceTimersByTimeAsync(2000)
    expect(t.delays(lostAt)).toEqual([2])

    vi.advanceTimersByTime(6000) // this time stable
    lostAt = Date.now()
    t.attemptTimes = []
    t._scheduleReconnect(t.attempt)
    await vi.advanceTimersByTimeAsync(1000)
    expect(t.delays(lostAt)).toEqual([1])
  })

  it('never runs more than ten attempts, however long failing attempts take after a short-lived link', async () => {
    const t = new ScriptedTransport()
    t.linkUpFor(1000)
    t._scheduleReconnect(t.attempt)
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000)
    expect(t.attemptTimes).toHaveLength(10)
    expect(t.states.at(-1)).toBe('disconnected')
  })

  it('runs no attempt once the user has disconnected, and stops after a failure seen after the disconnect', async () => {
    const pending = new ScriptedTransport()
    pending._scheduleReconnect(pending.attempt)
    pending._userDisconnected = true
    await vi.advanceTimersByTimeAsync(60000)
    expect(pending.attemptTimes).toEqual([])

    const failing = new ScriptedTransport()
    failing.attempt = async () => {
      failing.attemptTimes.push(Date.now())
      failing._userDisconnected = true
      throw new Error('gone')
    }
    failing._scheduleReconnect(failing.attempt)
    await vi.advanceTimersByTimeAsync(60000)
    expect(failing.attemptTimes).toHaveLength(1)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('_cancelReconnect clears the timer and the count but keeps the connect time', async () => {
    const t = new ScriptedTransport()
    t.linkUpFor(100)
    const connectedAt = t._lastConnectedAt
    t._reconnectAttempt = 3
    t._reconnectTimer = setTimeout(() => t.attempt(), 1000)
    t._cancelReconnect()
    await vi.advanceTimersByTimeAsync(5000)
    expect(t.attemptTimes).toEqual([])
    expect(t._reconnectAttempt).toBe(0)
    expect(t._lastConnectedAt).toBe(connectedAt)
  })
})

describe('Transport base', () => {
  it.each(['connect', 'disconnect', 'send'])('%s is not implemented', async (member) => {
    await expect(new Transport()[member]()).rejects.toThrow('not implemented')
    expect(Transport.isSupported()).toBe(false)
  })

  it('keeps one handler per kind and survives a throwing one', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const t = new Transport()
    const first = vi.fn()
    const second = vi.fn(() => {
      throw new Error('page bug')
    })
    t.onStateChange(first)
    t.onStateChange(second)
    expect(() => t._markConnected()).not.toThrow()
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledWith('connected')
    expect(error.mock.calls[0][0]).toMatch(/^\[Transport\]/)
  })

  it.each([
    ['a byte array', new Uint8Array([1, 2, 3])],
    ['a plain array', [1, 2, 3]],
    ['an ArrayBuffer', new Uint8Array([1, 2, 3]).buffer],
    ['a view into a larger buffer', new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)],
    ['a DataView', new DataView(new Uint8Array([1, 2, 3]).buffer)],
  ])('toBytes takes %s', (_, input) => {
    expect([...toBytes(input)]).toEqual([1, 2, 3])
  })
})
