import { describe, expect, it } from 'vitest'
import {
  chartShare, firstNotBefore, nearestIndex, nearestPoint, scatterPoints, scrollToShow, trackPieces, visibleRows,
} from './logSeries.js'

describe('searches over ascending times', () => {
  const times = new Float64Array([10, 20, 30])

  it.each([
    [5, 0], [14, 0], [15, 1], [16, 1], [20, 1], [25, 2], [30, 2], [99, 2],
  ])('nearest to %s is row %s (a tie goes to the later row)', (time, row) => {
    expect(nearestIndex(times, time)).toBe(row)
  })

  it.each([[0, 0], [15, 1], [20, 1], [31, 3]])('first row not before %s is %s', (time, row) => {
    expect(firstNotBefore(times, time)).toBe(row)
  })

  it('finds nothing in no times, and the nearest track point by its time', () => {
    expect(nearestIndex([], 5)).toBe(-1)
    const points = [{ timeUs: 0 }, { timeUs: 1e6 }, { timeUs: 2e6 }]
    expect(nearestPoint(points, 1.5e6)).toBe(2)
    expect(nearestPoint(points, 1.4e6)).toBe(1)
  })
})

describe('scatter sampling', () => {
  const column = (n) => Float32Array.from({ length: n }, (_, i) => i)

  it.each([
    [50000, 16667, 3],
    [40000, 20000, 2],
    [20000, 20000, 1],
    [7, 7, 1],
  ])('%s rows give %s points, every %s-th row', (rows, points, step) => {
    const data = scatterPoints(column(rows), column(rows))
    expect(data).toHaveLength(points)
    expect(data[1]).toEqual([step, step])
  })

  it('pairs only the rows both columns have', () => {
    expect(scatterPoints([1, 2, 3], [4, 5])).toEqual([[1, 4], [2, 5]])
  })
})

describe('virtual rows', () => {
  it.each([
    [0, 280, 1000, { first: 0, last: 14, height: 28000 }],
    [2800, 280, 1000, { first: 98, last: 112, height: 28000 }],
    [27720, 280, 1000, { first: 988, last: 1000, height: 28000 }],
    [0, 280, 3, { first: 0, last: 3, height: 84 }],
    [0, 280, 0, { first: 0, last: 0, height: 0 }],
  ])('scrolled to %s in %s px of %s rows', (top, height, rows, expected) => {
    expect(visibleRows(top, height, rows)).toEqual(expected)
  })

  it.each([
    ['a shown row stays', 5, 0, 280, null],
    ['a row below is centred', 100, 0, 280, 100 * 28 - 140 + 14],
    ['a row above is centred', 2, 2000, 280, 0],
    ['a half-shown row is centred', 9, 0, 270, 9 * 28 - 135 + 14],
  ])('%s', (_, row, top, height, expected) => {
    expect(scrollToShow(row, top, height)).toBe(expected)
  })
})

it.each([
  [250, 500, 50],
  [50, 500, 25],
  [480, 500, 80],
  [-20, 500, 25],
  [100, 0, 50],
])('the splitter at %s px of %s px gives the chart %s %%', (y, height, share) => {
  expect(chartShare(y, height)).toBe(share)
})

describe('track pieces by flight mode', () => {
  const point = (s, lat = s) => ({ lat, lng: 1, timeUs: s * 1e6 })
  const latlngs = (...seconds) => seconds.map((s) => [s, 1])

  it('draws one line in the track colour without modes, nothing under two points', () => {
    expect(trackPieces([point(0), point(1)], [])).toEqual([{ latlngs: latlngs(0, 1), color: '#5470c6' }])
    expect(trackPieces([point(0)], [{ startSec: 0, color: '#111' }])).toEqual([])
  })

  it('cuts at each mode start, the next piece beginning with the last point', () => {
    const points = [0, 1, 2, 3, 4, 5].map((s) => point(s))
    const segments = [{ startSec: 1, color: '#a' }, { startSec: 3, color: '#b' }, { startSec: 3.5, color: '#c' }, { startSec: 10, color: '#d' }]
    // Points before the first mode take its colour; a mode without points of its own draws nothing.
    expect(trackPieces(points, segments)).toEqual([
      { latlngs: latlngs(0, 1, 2), color: '#a' },
      { latlngs: latlngs(2, 3), color: '#b' },
      { latlngs: latlngs(3, 4, 5), color: '#c' },
    ])
  })
})
