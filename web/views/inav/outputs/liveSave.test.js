import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createLiveSave } from './liveSave.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

it.each([
  ['allowed: one send 100 ms after the first change of a burst', true, [0, 1]],
  ['armed or under the motor test: nothing', false, [0, 0]],
])('%s', async (_, allowed, counts) => {
  const save = vi.fn(() => Promise.resolve())
  const live = createLiveSave({ save, allowed: () => allowed })
  live.changed()
  await vi.advanceTimersByTimeAsync(60)
  live.changed()
  await vi.advanceTimersByTimeAsync(39)
  const before = save.mock.calls.length
  await vi.advanceTimersByTimeAsync(1)
  expect([before, save.mock.calls.length]).toEqual(counts)
})

it('logs a failed live save', async () => {
  const log = vi.fn()
  const live = createLiveSave({ save: () => Promise.reject(new Error('timeout')), allowed: () => true, log })
  live.changed()
  await vi.advanceTimersByTimeAsync(100)
  expect(log).toHaveBeenCalledWith('[Outputs] live save failed:', expect.any(Error))
})
