import { describe, expect, it } from 'vitest'
import { localDate, localDateTime } from './timeText.js'

describe('service times in local time', () => {
  it.each([
    ['the service form', '2026-05-01 10:20:30', new Date(2026, 4, 1, 10, 20, 30).toLocaleString()],
    ['an ISO time', '2026-05-01T10:20:30Z', new Date(Date.UTC(2026, 4, 1, 10, 20, 30)).toLocaleString()],
    ['milliseconds', Date.UTC(2026, 0, 2), new Date(Date.UTC(2026, 0, 2)).toLocaleString()],
    ['a text that is no date, as sent', 'yesterday', 'yesterday'],
    ['an empty text', '', '-'],
    ['nothing', null, '-'],
  ])('%s', (_, value, shown) => {
    expect(localDateTime(value)).toBe(shown)
  })

  it('takes the fallback for empty times', () => {
    expect(localDateTime(undefined, 'Not set')).toBe('Not set')
  })

  it.each([
    ['the service form', '2026-05-01 10:20:30', '2026-05-01'],
    ['a text that is no date, as sent', 'yesterday', 'yesterday'],
    ['nothing', null, '-'],
  ])('dates only: %s', (_, value, shown) => {
    expect(localDate(value)).toBe(shown)
  })
})
