import { describe, expect, it } from 'vitest'
import { statusRows } from './statusConsole.js'

const at = (h, m, s) => new Date(2026, 0, 5, h, m, s).getTime()

describe('status console', () => {
  it.each([
    [0, 'sev-error'], [2, 'sev-error'], [3, 'sev-warning'], [4, 'sev-warning'], [5, 'sev-info'], [7, 'sev-info'],
  ])('severity %i shows the %s dot', (severity, dot) => {
    expect(statusRows([{ severity, text: 'x', timestamp: 0 }])[0].dot).toBe(dot)
  })

  it('shows the newest 100 with their 24-hour time, newest first as stored', () => {
    const messages = Array.from({ length: 120 }, (_, i) => ({ severity: 6, text: `m${i}`, timestamp: at(21, 5, 9) }))
    const rows = statusRows(messages)
    expect(rows).toHaveLength(100)
    expect(rows[0]).toMatchObject({ text: 'm0', time: '21:05:09' })
    expect(rows.at(-1).text).toBe('m99')
  })
})
