import { describe, expect, it } from 'vitest'
import { exportSummary, exportText, exportedParams, visibleChips } from './exportSelection.js'

const p = (name, value, def = value) => ({ name, value, default: def })
const t = (key, values = {}) => `${key}${Object.keys(values).length ? JSON.stringify(values) : ''}`

describe('export', () => {
  // A full download with defaults: only the values changed from the firmware defaults differ.
  const PARAMS = [p('RTL_SPEED', 500), p('ATC_RAT_RLL_P', 0.2, 0.135), p('RTL_ALT', 3000, 1500), p('BATT_CAPACITY', 3300), p('SIMPLE', 0)]
  const ALL = new Set(['ATC', 'BATT', 'RTL', 'SIMPLE'])

  it('without the default values holds only the parameters changed from the firmware defaults, sorted by name', () => {
    expect(exportText(exportedParams(PARAMS, ALL, true))).toBe('ATC_RAT_RLL_P,0.2\nRTL_ALT,3000')
  })

  it('holds only the chosen groups, defaults included unless excluded', () => {
    expect(exportText(exportedParams(PARAMS, new Set(['RTL', 'SIMPLE']), false))).toBe('RTL_ALT,3000\nRTL_SPEED,500\nSIMPLE,0')
    expect(exportedParams(PARAMS, new Set(), false)).toEqual([])
  })

  it.each([
    [5, 4, 4, 'parameters.exportSummary{"count":5}'],
    [3, 2, 4, 'parameters.exportSummary{"count":3} · parameters.exportGroups{"selected":2,"total":4}'],
    [0, 0, 4, 'parameters.exportNone'],
  ])('summarises %s parameters of %s of %s groups', (count, selected, total, text) => {
    expect(exportSummary(t, count, selected, total)).toBe(text)
  })

  it('filters the chips by the upper-cased search only when there are more than twelve groups', () => {
    const few = ['ATC', 'BATT', 'RTL'].map((prefix) => ({ prefix, count: 1 }))
    expect(visibleChips(few, 'rt')).toEqual(few)
    const many = [...'ABCDEFGHIJKL'].map((c) => ({ prefix: `G${c}`, count: 1 })).concat({ prefix: 'RTL', count: 2 })
    expect(visibleChips(many, ' rt ').map((g) => g.prefix)).toEqual(['RTL'])
    expect(visibleChips(many, '')).toHaveLength(13)
  })
})
