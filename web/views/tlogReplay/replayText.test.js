import { describe, expect, it } from 'vitest'
import { elapsedMs, formatClock, formatFileSize, formatModified, nameWithoutExtension } from './replayText.js'

describe('clock text', () => {
  it.each([
    [0, '00:00'],
    [59999, '00:59'],
    [61000, '01:01'],
    [3599000, '59:59'],
    [3600000, '1:00:00'],
    [3723000, '1:02:03'],
    [-5000, '00:00'],
    [NaN, '00:00'],
  ])('%s ms reads %s', (ms, text) => expect(formatClock(ms)).toBe(text))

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
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [104857600, '100.0 MB'],
  ])('%s bytes read %s', (bytes, text) => expect(formatFileSize(bytes)).toBe(text))

  it('shows the local modification time to the minute, and an unknown time as a dash', () => {
    const local = new Date(2026, 2, 1, 14, 5, 9).getTime()
    expect(formatModified(local)).toBe('2026-03-01 14:05')
    expect(formatModified(0)).toBe('—')
  })

  it.each([
    ['2026-03-01 14-05-09.tlog', '2026-03-01 14-05-09'],
    ['flight.tlog.tlog', 'flight.tlog'],
    ['notes.TLOG', 'notes.TLOG'],
  ])('renaming %s starts from %s', (name, shown) => expect(nameWithoutExtension(name)).toBe(shown))
})
