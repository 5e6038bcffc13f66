import { describe, expect, it } from 'vitest'
import { ADJUSTMENT_FUNCTIONS, functionOptions, saveRows, setEnabled, updateRow, withEnabled } from './adjustmentRows.js'

const row = (start, end, extra = {}) => ({
  slotIndex: 1, auxChannelIndex: 2, range: { start, end }, adjustmentFunction: 6, auxSwitchChannelIndex: 3, ...extra,
})
const EMPTY = { slotIndex: 0, auxChannelIndex: 0, range: { start: 900, end: 900 }, adjustmentFunction: 0, auxSwitchChannelIndex: 0 }

describe('adjustment rows', () => {
  it('are enabled when their range has a width', () => {
    expect(withEnabled([row(1300, 1700), row(900, 900), row(1500, 1500)]).map((r) => r.enabled)).toEqual([true, false, false])
  })

  it.each([
    ['an empty row enabled gets 1300..1700', row(900, 900, { enabled: false }), true, { start: 1300, end: 1700 }],
    ['a row enabled again keeps the range it had', row(1000, 1200, { enabled: false }), true, { start: 1000, end: 1200 }],
    ['a row disabled keeps its values on the page', row(1000, 1200, { enabled: true }), false, { start: 1000, end: 1200 }],
  ])('%s', (_, given, on, expectedRange) => {
    const [changed, other] = setEnabled([given, row(900, 900)], 0, on)
    expect([changed.enabled, changed.range, changed.adjustmentFunction]).toEqual([on, expectedRange, 6])
    expect(other).toEqual(row(900, 900))
  })

  it('sends enabled rows as they stand and disabled ones as empty ranges, up to the reported count', () => {
    const rows = [row(1300, 1700, { enabled: true }), row(1300, 1700, { enabled: false }), row(900, 900, { enabled: false })]
    expect(saveRows(rows, 4)).toEqual([row(1300, 1700), EMPTY, EMPTY, EMPTY])
  })

  it('disabling a row sends it empty; enabling it after that load shows 1300..1700', () => {
    const loaded = withEnabled([row(1000, 1200)])
    const sent = saveRows(setEnabled(loaded, 0, false), 1)
    expect(sent).toEqual([EMPTY])
    expect(setEnabled(withEnabled(sent), 0, true)[0].range).toEqual({ start: 1300, end: 1700 })
  })

  it('changes one field of one row into a new list', () => {
    const rows = [row(900, 900), row(1300, 1700)]
    const changed = updateRow(rows, 1, { adjustmentFunction: 54 })
    expect(changed.map((r) => r.adjustmentFunction)).toEqual([6, 54])
    expect(rows[1].adjustmentFunction).toBe(6)
  })

  it('offers "No changes" first, then each group in one block, every function once', () => {
    const options = functionOptions((key) => key, (group) => `[${group}]`)
    expect(options[0]).toEqual({ value: 0, label: 'noChanges', group: undefined })
    const groups = options.slice(1).map((o) => o.group).filter((g, i, all) => g !== all[i - 1])
    expect(groups).toEqual(['[ratesExpo]', '[pidTuning]', '[navigationFlight]', '[misc]'])
    expect(new Set(ADJUSTMENT_FUNCTIONS.map((f) => f.value)).size).toBe(ADJUSTMENT_FUNCTIONS.length)
  })
})
