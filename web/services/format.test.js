import { describe, expect, it } from 'vitest'
import { byteSize, clockTime, dateStamp, dateTime, duration, fileSize, storageSize } from './format.js'

const MIB = 1048576

describe('byte sizes', () => {
  it.each([
    [0, '0 B'],
    [500, '500 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [MIB, '1.0 MB'],
    [5 * MIB + 1, '5.0 MB'],
    [5 * MIB + 104858, '5.1 MB'],
    [524288000, '500.0 MB'],
  ])('%s bytes read %s', (n, text) => expect(byteSize(n)).toBe(text))

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [MIB, '1.0 MB'],
    [104857600, '100.0 MB'],
    [-1, '—'],
    [NaN, '—'],
    [undefined, '—'],
  ])('a file of %s bytes reads %s', (bytes, text) => expect(fileSize(bytes)).toBe(text))

  it.each([
    [undefined, '—'],
    [null, '—'],
    ['', '—'],
    [-1, '—'],
    [Infinity, '—'],
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [MIB, '1.00 MB'],
    [5.5 * MIB, '5.50 MB'],
    [1073741824, '1.00 GB'],
  ])('a vehicle file of %j bytes reads %j', (size, expected) => expect(storageSize(size)).toBe(expected))
})

describe('durations', () => {
  it.each([
    [0, '00:00'],
    [59999, '00:59'],
    [61000, '01:01'],
    [3599000, '59:59'],
    [3600000, '1:00:00'],
    [3723000, '1:02:03'],
    [-5000, '00:00'],
    [NaN, '00:00'],
  ])('%s ms reads %s', (ms, text) => expect(duration(ms)).toBe(text))
})

describe('dates and times', () => {
  it.each([
    [new Date(2026, 0, 2, 7, 5, 9).getTime(), {}, '07:05:09'],
    [new Date(2026, 0, 2, 3, 4, 5, 6).getTime(), { milliseconds: true }, '03:04:05.006'],
    [new Date(2026, 0, 2, 23, 59, 59, 999).getTime(), { milliseconds: true }, '23:59:59.999'],
  ])('the local time of %s with %j is %s', (time, options, text) => expect(clockTime(time, options)).toBe(text))

  it('writes a day with two-digit month and day', () => {
    expect(dateStamp(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05')
  })

  it.each([
    ['to the minute', new Date(2026, 2, 1, 14, 5, 9).getTime(), '2026-03-01 14:05'],
    ['unknown (0) as a dash', 0, '—'],
    ['beyond the dates a clock can hold as a dash', 1e17, '—'],
  ])('shows a local time %s', (_, time, text) => expect(dateTime(time)).toBe(text))
})
