import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useLogsStore } from './logs.js'

beforeEach(() => setActivePinia(createPinia()))

describe('the log list', () => {
  it('keeps one entry per id in id order, and none after the entry of an empty list', () => {
    const logs = useLogsStore()
    logs.receiveLogEntry(2, 2, 2, 200, 20)
    logs.receiveLogEntry(1, 2, 2, 100, 10)
    logs.receiveLogEntry(2, 2, 2, 300, 30)
    expect(logs.logs).toEqual([{ id: 1, timeUtc: 100, size: 10 }, { id: 2, timeUtc: 300, size: 30 }])
    logs.receiveLogEntry(0, 0, 0, 0, 0)
    expect(logs.logs).toEqual([])
  })
})
