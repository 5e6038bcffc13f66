import { describe, expect, it } from 'vitest'
import { chartOption, interleave } from './chartOption.js'

describe('the chart data', () => {
  it('interleaves time and value as x, y pairs, cut to the shorter series', () => {
    const flat = interleave(Float32Array.of(0, 0.5, 1), Float32Array.of(2, 3))
    expect(Array.from(flat)).toEqual([0, 2, 0.5, 3])
  })

  it('names the two dimensions of every series, so that a flat typed array can be its data', () => {
    const option = chartOption({ series: [{ name: 'a', color: '#000' }, { name: 'b', color: '#fff', dashed: true }] }, '#888')
    expect(option.series.map((s) => s.dimensions)).toEqual([['x', 'y'], ['x', 'y']])
    expect(option.animation).toBe(false)
  })
})
