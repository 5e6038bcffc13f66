import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MspRequestQueue } from './mspRequestQueue.js'

// A task the test finishes by hand, recording when it started.
function manualTask(log, name) {
  const task = { started: false }
  task.run = vi.fn(() => {
    log.push(name)
    task.started = true
    return new Promise((resolve, reject) => Object.assign(task, { resolve, reject }))
  })
  return task
}
const settled = (promise) => {
  const seen = { done: false }
  promise.then((value) => Object.assign(seen, { done: true, value }), (error) => Object.assign(seen, { done: true, error }))
  return seen
}
const turn = () => vi.advanceTimersByTimeAsync(1)

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('MspRequestQueue', () => {
  it('starts each task on a later turn, one at a time, in call order', async () => {
    const queue = new MspRequestQueue()
    const log = []
    const [a, b, c] = ['a', 'b', 'c'].map((name) => manualTask(log, name))
    const results = [a, b, c].map((t, i) => settled(queue.enqueue(String(i), t.run)))
    expect(log).toEqual([])
    await turn()
    expect(log).toEqual(['a'])
    a.resolve(1)
    await turn()
    expect(log).toEqual(['a', 'b'])
    b.reject(new Error('b failed'))
    await turn()
    c.resolve(3)
    await turn()
    expect(results.map((r) => r.value ?? r.error.message)).toEqual([1, 'b failed', 3])
  })

  it('shares one promise among callers of one key until it settles; without dedupe every call runs', async () => {
    const queue = new MspRequestQueue()
    const task = vi.fn(async () => 'reply')
    const first = queue.enqueue('101', task)
    expect(queue.enqueue('101', task)).toBe(first)
    const unmerged = queue.enqueue('101', task, { dedupe: false })
    expect(unmerged).not.toBe(first)
    await turn()
    await turn()
    await expect(first).resolves.toBe('reply')
    await expect(unmerged).resolves.toBe('reply')
    expect(task).toHaveBeenCalledTimes(2)
    queue.enqueue('101', task)
    await turn()
    expect(task).toHaveBeenCalledTimes(3)
  })

  it('on reset rejects the running and queued requests, keeps the running task going and drains after it', async () => {
    const queue = new MspRequestQueue()
    const log = []
    const running = manualTask(log, 'running')
    const queued = manualTask(log, 'queued')
    const later = manualTask(log, 'later')
    const runningResult = settled(queue.enqueue('1', running.run))
    const queuedResult = settled(queue.enqueue('2', queued.run))
    await turn()
    queue.reset()
    await turn()
    expect(runningResult.error.message).toBe('MSP queue reset')
    expect(queuedResult.error.message).toBe('MSP queue reset')
    const laterResult = settled(queue.enqueue('1', later.run)) // not merged with the forgotten request
    await turn()
    expect(log).toEqual(['running', 'later'])
    running.resolve('stale')
    later.resolve('fresh')
    await turn()
    expect(runningResult.error.message).toBe('MSP queue reset')
    expect(laterResult.value).toBe('fresh')
    expect(queued.run).not.toHaveBeenCalled()
  })

  it('sends nothing for a request reset before its turn came', async () => {
    const queue = new MspRequestQueue()
    const log = []
    const task = manualTask(log, 'reset before its turn')
    const result = settled(queue.enqueue('1', task.run))
    queue.reset()
    await turn()
    expect(result.error.message).toBe('MSP queue reset')
    expect(task.run).not.toHaveBeenCalled()
  })
})
