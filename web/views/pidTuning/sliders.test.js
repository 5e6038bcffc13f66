import { describe, expect, it } from 'vitest'
import { isOutOfRange, rangeLabel, sliderFill, sliderRange, sliderStep } from './sliders.js'

describe('slider range and step', () => {
  it.each([
    ['p fallback', 'p', null, null, [0, 0.5], 0.001],
    ['d fallback', 'd', null, null, [0, 0.05], 0.0001],
    ['smax fallback', 'smax', null, null, [0, 200], 0.4],
    ['rmax fallback rounds 0.72 to 0.7', 'rmax', null, null, [0, 360], 0.7],
    ['tau fallback', 'tau', null, null, [0.01, 1], 0.002],
    ['an extra', 'extra', null, null, [0, 1], 0.002],
    ['metadata range without increment', 'p', [0, 3], null, [0, 3], 0.006],
    ['metadata increment wins', 'p', [0, 0.5], 0.005, [0, 0.5], 0.005],
    ['an empty range keeps a usable step', 'fltd', [10, 10], null, [10, 10], 0.0001],
    ['a broken metadata range falls back', 'i', [1, 0], null, [0, 0.5], 0.001],
  ])('%s', (_, slot, metaRange, increment, [min, max], step) => {
    const range = sliderRange(slot, metaRange)
    expect(range).toEqual({ min, max })
    expect(sliderStep(range, increment)).toBeCloseTo(step, 10)
  })

  it.each([
    [0.25, { min: 0, max: 0.5 }, 50],
    [undefined, { min: 0.01, max: 1 }, 0],
    [9, { min: 0, max: 0.5 }, 100],
    [-1, { min: 0, max: 0.5 }, 0],
    [10, { min: 10, max: 10 }, 0],
  ])('value %s over %j fills %s %%', (value, range, percent) => {
    expect(sliderFill(value, range)).toBeCloseTo(percent, 6)
  })

  it('labels the range with four significant digits', () => {
    expect(rangeLabel({ min: 0.000123456, max: 1234.56 })).toBe('0.0001235 – 1235')
    expect(rangeLabel({ min: 0, max: 0.5 })).toBe('0 – 0.5')
  })
})

describe('out of range', () => {
  it.each([
    ['inside', { exists: true, metaRange: [0, 1], value: 0.5, staged: false }, false],
    ['above', { exists: true, metaRange: [0, 1], value: 1.5, staged: false }, true],
    ['an unstaged 0 below the range', { exists: true, metaRange: [0.01, 1], value: 0, staged: false }, false],
    ['a staged 0 below the range', { exists: true, metaRange: [0.01, 1], value: 0, staged: true }, true],
    ['a missing parameter', { exists: false, metaRange: [0, 1], value: 5, staged: false }, false],
    ['no metadata range (fallbacks never flag)', { exists: true, metaRange: null, value: 5, staged: false }, false],
  ])('%s', (_, item, flagged) => {
    expect(isOutOfRange(item)).toBe(flagged)
  })
})
