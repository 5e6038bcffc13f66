import { describe, expect, it } from 'vitest'
import { elapsedMs, nameWithoutExtension } from './replayText.js'

describe('clock text', () => {
  // A log whose stamps were all unknown has startTime 0: the elapsed time must not be the epoch.
  it.each([
    [1700000005000, 1700000000000, 5000],
    [1700000005000, 0, 0],
    [0, 1700000000000, 0],
    [1699999999000, 1700000000000, 0],
  ])('elapsed of %s from %s is %s', (time, start, ms) => expect(elapsedMs(time, start)).toBe(ms))
})

describe('file list text', () => {
  it.each([
    ['2026-03-01 14-05-09.tlog', '2026-03-01 14-05-09'],
    ['flight.tlog.tlog', 'flight.tlog'],
    ['notes.TLOG', 'notes.TLOG'],
  ])('renaming %s starts from %s', (name, shown) => expect(nameWithoutExtension(name)).toBe(shown))
})
