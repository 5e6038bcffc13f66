import { describe, expect, it } from 'vitest'
import { renumberItems } from './renumber.js'

// [seq, command, param1]: 16 a waypoint, 177 a jump to the seq in param1; seq null for a new row.
const rows = (list) => list.map(([seq, command, param1 = 0]) => ({ seq, command, param1, lat: 1, lng: 2 }))
const pairs = (items) => items.map((item) => [item.seq, item.command, item.param1])

describe('renumberItems', () => {
  it.each([
    ['holes close up', [[0, 16], [1, 16], [2, 16], [5, 16]], [[1, 16, 0], [2, 16, 0], [3, 16, 0], [4, 16, 0]]],
    ['a jump follows its target past a hole', [[1, 16], [2, 16], [5, 16], [6, 177, 5]], [[1, 16, 0], [2, 16, 0], [3, 16, 0], [4, 177, 3]]],
    ['a row inserted before the target', [[null, 16], [1, 16], [2, 16], [3, 177, 2]], [[1, 16, 0], [2, 16, 0], [3, 16, 0], [4, 177, 3]]],
    ['a removed target: the row that took its place', [[1, 16], [3, 16], [4, 177, 2]], [[1, 16, 0], [2, 16, 0], [3, 177, 2]]],
    ['a removed last target: the last row', [[1, 177, 3], [2, 16]], [[1, 177, 2], [2, 16, 0]]],
    ['a reversed list', [[3, 16], [2, 177, 3], [1, 16]], [[1, 16, 0], [2, 177, 1], [3, 16, 0]]],
    ['a new jump names the old numbering', [[1, 16], [null, 177, 2], [2, 16]], [[1, 16, 0], [2, 177, 3], [3, 16, 0]]],
    ['copies (new rows) leave targets to the originals', [[1, 16], [2, 177, 1], [null, 16], [null, 177, 1]], [[1, 16, 0], [2, 177, 1], [3, 16, 0], [4, 177, 1]]],
    ['a duplicated seq: the first row keeps it', [[1, 16], [1, 16], [2, 177, 1]], [[1, 16, 0], [2, 16, 0], [3, 177, 1]]],
  ])('%s', (_, before, after) => {
    expect(pairs(renumberItems(rows(before)))).toEqual(after)
  })

  it('keeps the rows that did not change, and leaves the input alone', () => {
    const before = rows([[1, 16], [3, 16]])
    const after = renumberItems(before)
    expect(after[0]).toBe(before[0])
    expect(after[1]).not.toBe(before[1])
    expect(before[1].seq).toBe(3)
  })

  it('leaves a jump without a number target as it is', () => {
    expect(pairs(renumberItems(rows([[2, 177, Number.NaN]])))).toEqual([[1, 177, Number.NaN]])
  })
})
