import { describe, expect, it } from 'vitest'
import { visibleRange } from './useVirtualRows.js'

describe('rows in view', () => {
  it.each([
    ['the top of a long list', 0, 340, 10000, [0, 18]],
    ['scrolled to row 100', 3400, 340, 10000, [92, 118]],
    ['the end of the list', 339660, 340, 10000, [9982, 10000]],
    ['a list shorter than the view', 0, 340, 5, [0, 5]],
    ['scrolled past the end of a list that shrank', 339660, 340, 12, [12, 12]],
    ['an empty list', 0, 340, 0, [0, 0]],
  ])('%s', (_, scrollTop, height, count, range) => {
    expect(visibleRange(scrollTop, height, count, 34, 8)).toEqual(range)
  })
})
