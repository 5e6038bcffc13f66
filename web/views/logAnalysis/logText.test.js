import { describe, expect, it } from 'vitest'
import { cellText, chartTime, countText, escapeHtml, statNumber, tableTime } from './logText.js'

describe('time texts', () => {
  it.each([
    [0, '0.0s'],
    [5.25, '5.3s'],
    [59.94, '59.9s'],
    // Rounded before the minute is split off: never "60.0s" or "0:60.0".
    [59.96, '1:00.0'],
    [60, '1:00.0'],
    [125.44, '2:05.4'],
    [119.97, '2:00.0'],
    [3600, '60:00.0'],
  ])('chart time of %s s reads %s', (seconds, text) => {
    expect(chartTime(seconds)).toBe(text)
  })

  it.each([
    [0, '0:00.000'],
    [1234567, '0:01.235'],
    [61_000_000, '1:01.000'],
    [59_999_600, '1:00.000'],
    [754_321_000, '12:34.321'],
    [undefined, ''],
  ])('table time of %s µs reads %s', (timeUs, text) => {
    expect(tableTime(timeUs)).toBe(text)
  })
})

describe('cell and statistics texts', () => {
  it.each([
    [undefined, ''],
    [null, ''],
    [12, '12'],
    [-3, '-3'],
    [16777217, '16777217'],
    [1.5, '1.5000'],
    [-0.00004, '-0.0000'],
    ['Ard\0\0', 'Ard'],
    [new Int16Array([1, -2]), '1,-2'],
  ])('cell %o reads %s', (value, text) => {
    expect(cellText(value)).toBe(text)
  })

  it.each([
    [0, '0'],
    [1234.56, '1234.6'],
    [-1000, '-1000.0'],
    [999.9996, '1000.000'],
    [1, '1.000'],
    [12.3456, '12.346'],
    [0.5, '0.500000'],
    [-0.0001234, '-0.000123'],
  ])('statistic %s reads %s', (value, text) => {
    expect(statNumber(value)).toBe(text)
  })

  it('groups counts by the locale', () => {
    expect(countText(1234567, 'en')).toBe('1,234,567')
  })

  it('escapes every character that would make markup', () => {
    expect(escapeHtml('<img src=x onerror="a()">&\'')).toBe('&lt;img src=x onerror=&quot;a()&quot;&gt;&amp;&#39;')
  })
})
