import { describe, expect, it } from 'vitest'
import { menuPosition } from './menuPlacement.js'

describe('context menu placement', () => {
  const window = { width: 1280, height: 800 }
  it.each([
    ['at the pointer when the menu fits', [300, 200], { x: 300, y: 200 }],
    ['left of the pointer near the right edge', [1200, 200], { x: 1280 - 220 - 8, y: 200 }],
    ['above the pointer near the bottom', [300, 700], { x: 300, y: 800 - 280 - 8 }],
    ['both near the bottom right corner', [1279, 799], { x: 1052, y: 512 }],
    ['inside the margin at the top left', [2, 3], { x: 8, y: 8 }],
  ])('%s', (_, [x, y], position) => {
    expect(menuPosition(x, y, window)).toEqual(position)
  })
})
