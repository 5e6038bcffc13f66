import { describe, expect, it } from 'vitest'
import { draggedHudSize, parseHudSize, readHudSize } from './hudSize.js'

describe('stored display size', () => {
  it.each([
    ['a number', '250', 250],
    ['the lower end', '100', 100],
    ['the upper end', '500', 500],
    ['below the range', '50', 180],
    ['above the range', '600', 180],
    ['the older object form: its larger side', '{"width":300,"height":240}', 300],
    ['an object with one side a number', '{"width":"x","height":260}', 260],
    ['an object whose larger side is out of range', '{"width":520,"height":200}', 180],
    ['an object without sides', '{}', 180],
    ['a number as text', '"300"', 180],
    ['not JSON', 'big', 180],
    ['nothing stored', null, 180],
  ])('%s (%s) gives %d', (_, text, size) => {
    expect(parseHudSize(text)).toBe(size)
  })

  it('reads 180 from a storage that refuses access', () => {
    const refusing = { getItem() { throw new Error('denied') } }
    expect(readHudSize(refusing)).toBe(180)
  })
})

describe('drag of the corner handle', () => {
  it.each([
    ['right 40, down 10: the larger offset', 180, 40, 10, 220],
    ['down 30, left 20', 180, -20, 30, 210],
    ['shrinking below the range stops at 100', 120, -80, -60, 100],
    ['growing beyond the range stops at 500', 480, 90, 0, 500],
  ])('%s', (_, start, dx, dy, size) => {
    expect(draggedHudSize(start, dx, dy)).toBe(size)
  })
})
