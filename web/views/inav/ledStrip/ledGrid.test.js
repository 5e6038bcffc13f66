import { describe, expect, it } from 'vitest'
import {
  cellIndex, cellsBetween, clearAll, clearCells, defaultDirections, dragSelection, emptyGrid, endSelection, gridFromStrip,
  indexesToWrite, isUsed, nextWire, overlaysOffered, paletteCss, placedCount, pushUndo, setColor, setFunction, setModeColor,
  setOverlay, specialColorsFor, stripFromGrid, toggleDirection, UNDO_LIMIT, usedIndexes,
} from './ledGrid.js'

const led = (x, y, functions = ['c'], directions = [], color = 0) => ({ x, y, functions, directions, color, parameters: 0 })
const FREE = led(0, 0)
// A grid with one wired cell at (x, y).
function wired(x, y, cell = {}) {
  const grid = emptyGrid()
  grid[cellIndex(x, y)] = { wire: 0, color: 0, functions: [], directions: [], ...cell }
  return grid
}
const at = (grid, x, y) => grid[cellIndex(x, y)]

describe('reading and writing the strip', () => {
  it.each([
    ['a free slot', FREE, false],
    ['no function at all', led(0, 0, []), false],
    ['colour 3 at 0, 0', led(0, 0, ['c'], [], 3), true],
    ['a direction at 0, 0', led(0, 0, ['c'], ['n']), true],
    ['another function at 0, 0', led(0, 0, ['f']), true],
    ['an overlay at 0, 0', led(0, 0, ['c', 'w']), true],
    ['another cell', led(1, 0), true],
  ])('%s counts as used: %s', (_, entry, used) => {
    expect(isUsed(entry)).toBe(used)
  })

  it('places each used entry at its cell with its wire number and gives the same list back', () => {
    const strip = [led(3, 2, ['f', 'w'], ['n', 'e'], 4), FREE, led(15, 15, ['a'], ['s', 'd'], 9)]
    const grid = gridFromStrip(strip)
    expect(placedCount(grid)).toBe(2)
    expect(at(grid, 3, 2)).toEqual({ wire: 0, color: 4, functions: ['f', 'w'], directions: ['n', 'e'] })
    expect(at(grid, 15, 15).wire).toBe(2)
    expect(stripFromGrid(grid, 3)).toEqual([strip[0], { ...FREE, functions: [] }, strip[2]])
  })

  it('keeps the LED count as the length, or grows to the highest wire', () => {
    const grid = wired(1, 1, { wire: 6 })
    expect(stripFromGrid(grid, 4)).toHaveLength(7)
    expect(stripFromGrid(emptyGrid(), 4)).toHaveLength(4)
  })

  it('writes a cleared LED as an empty entry at the next save', () => {
    const strip = Array.from({ length: 8 }, (_, i) => led(i, 1))
    const usedAtLoad = usedIndexes(strip)
    const grid = clearCells(gridFromStrip(strip), [cellIndex(5, 1)])
    const after = stripFromGrid(grid, 8)
    expect(after[5]).toEqual({ ...FREE, functions: [] })
    expect(usedIndexes(after)).not.toContain(5)
    expect(indexesToWrite(usedAtLoad, after)).toEqual([0, 1, 2, 3, 4, 5, 6, 7])
    expect(indexesToWrite(usedIndexes(after), after)).toEqual([0, 1, 2, 3, 4, 6, 7])
  })
})

describe('wiring', () => {
  it.each([
    [0, 0, ['n', 'w']], [15, 0, ['n', 'e']], [0, 15, ['s', 'w']], [15, 15, ['e', 's']],
    [7, 2, ['n']], [7, 13, ['s']], [2, 7, ['w']], [12, 7, ['e']], [7, 7, []], [4, 4, []], [11, 11, []],
  ])('a cell at %i, %i points %j by default', (x, y, directions) => {
    expect(defaultDirections(cellIndex(x, y))).toEqual(directions)
  })

  it('a rectangle over the top-left 2 × 2 cells in wire-ordering mode wires them in selection order, each nw', () => {
    const selection = dragSelection([], cellsBetween(cellIndex(1, 1), cellIndex(0, 0)))
    const { grid, current } = endSelection(emptyGrid(), selection, { wireOrdering: true, count: 8 })
    expect([[0, 0], [1, 0], [0, 1], [1, 1]].map(([x, y]) => [at(grid, x, y).wire, at(grid, x, y).directions.join('')]))
      .toEqual([[0, 'nw'], [1, 'nw'], [2, 'nw'], [3, 'nw']])
    expect(current).toBe(cellIndex(1, 1))
  })

  it('keeps the order of the cells already dragged over as the rectangle grows and shrinks', () => {
    const row = dragSelection([], cellsBetween(0, 2))
    const grown = dragSelection(row, cellsBetween(0, cellIndex(2, 1)))
    expect(grown).toEqual([0, 1, 2, 16, 17, 18])
    expect(dragSelection(grown, cellsBetween(0, cellIndex(0, 1)))).toEqual([0, 16])
  })

  it('takes the lowest free wire number and wires nothing once the LEDs run out', () => {
    const grid = wired(5, 5, { wire: 1 })
    expect(nextWire(grid, 4)).toBe(0)
    expect(nextWire(wired(5, 5), 1)).toBe(null)
    const { grid: after } = endSelection(grid, [cellIndex(6, 5), cellIndex(7, 5), cellIndex(8, 5)], { wireOrdering: true, count: 3 })
    expect([6, 7, 8].map((x) => at(after, x, 5).wire)).toEqual([0, 2, null])
  })

  it('outside wire-ordering mode a selection wires nothing and the current cell is the last wired one', () => {
    const grid = wired(2, 2)
    const { grid: after, current } = endSelection(grid, [cellIndex(2, 2), cellIndex(3, 2)], { wireOrdering: false, count: 8 })
    expect(after).toBe(grid)
    expect(current).toBe(cellIndex(2, 2))
    expect(endSelection(grid, [cellIndex(3, 2)], { wireOrdering: false, count: 8 }).current).toBe(null)
  })

  it('clears everything of the selected wired cells, and all cells at once', () => {
    const grid = wired(2, 2, { color: 5, functions: ['f'], directions: ['u'] })
    expect(at(clearCells(grid, [cellIndex(2, 2)]), 2, 2)).toEqual({ wire: null, color: 0, functions: [], directions: [] })
    expect(placedCount(clearAll(grid))).toBe(0)
  })
})

describe('directions', () => {
  const left = cellIndex(1, 7)
  const middle = cellIndex(7, 7)

  it('adds an unlit direction to every selected cell, wiring the unwired ones first', () => {
    const grid = toggleDirection(wired(7, 7), [middle, left], 'u', 8)
    expect(at(grid, 7, 7).directions).toEqual(['u'])
    expect(at(grid, 1, 7)).toMatchObject({ wire: 1, directions: ['w', 'u'] })
  })

  it('removes a lit direction from the cells that have it', () => {
    const grid = wired(7, 7, { directions: ['n', 'd'] })
    grid[left] = { wire: 1, color: 0, functions: [], directions: ['w'] }
    const after = toggleDirection(grid, [middle, left], 'd', 8)
    expect([at(after, 7, 7).directions, at(after, 1, 7).directions]).toEqual([['n'], ['w']])
  })
})

describe('functions and overlays', () => {
  const cell = cellIndex(7, 7)
  const withFunctions = (functions) => wired(7, 7, { functions })
  const functionsAfter = (grid) => at(grid, 7, 7).functions

  it.each([
    ['Ring drops Blink always and Throttle', ['c', 't', 'b', 'w'], 'r', ['r', 'w']],
    ['None drops the blinking ones', ['f', 'o', 'n', 'i'], '', ['i']],
    ['Battery keeps only Indicator', ['c', 'w', 't', 'i', 'e'], 'l', ['l', 'i', 'e']],
    ['Arm State keeps every overlay', ['c', 't', 'b', 'w'], 'a', ['a', 't', 'b', 'w']],
  ])('choosing a function: %s', (_, functions, letter, expected) => {
    expect(functionsAfter(setFunction(withFunctions(functions), [cell], letter, 8))).toEqual(expected)
  })

  it('a function wires an unwired cell', () => {
    expect(at(setFunction(emptyGrid(), [cell], 'g', 8), 7, 7)).toMatchObject({ wire: 0, functions: ['g'] })
  })

  it.each([
    ['', ['i', 'w']],
    ['c', ['t', 'o', 'b', 'n', 'i', 'w', 'e']],
    ['r', ['i']],
    ['l', ['i']],
    ['h', []],
  ])('the function %j offers the overlays %j', (letter, overlays) => {
    expect(overlaysOffered(letter)).toEqual(overlays)
  })

  it.each([
    ['Blink on landing takes the place of Blink always', ['c', 'b'], 'n', true, ['c', 'n']],
    ['Blink always takes the place of Blink on landing', ['a', 'n'], 'b', true, ['a', 'b']],
    ['Throttle is not for GPS', ['g'], 't', true, ['g']],
    ['Warnings are not for RSSI', ['s'], 'w', true, ['s']],
    ['Indicator is not for Channel', ['h'], 'i', true, ['h']],
    ['unticking removes the overlay', ['f', 'w', 'i'], 'w', false, ['f', 'i']],
  ])('ticking an overlay: %s', (_, functions, overlay, on, expected) => {
    expect(functionsAfter(setOverlay(withFunctions(functions), [cell], overlay, on))).toEqual(expected)
  })

  it.each([
    ['a', [0, 1]], ['g', [5, 6, 7]], ['c', []], ['f', []], ['', []], ['r', []],
  ])('the function %j uses the special colours %j', (letter, specials) => {
    expect(specialColorsFor(letter)).toEqual(specials)
  })
})

describe('colours', () => {
  it('gives a cell without a function the Color function, and keeps another function', () => {
    const grid = wired(7, 7)
    grid[cellIndex(8, 7)] = { wire: 1, color: 0, functions: ['a', 'w'], directions: [] }
    const after = setColor(grid, [cellIndex(7, 7), cellIndex(8, 7), cellIndex(9, 7)], 10, 8)
    expect([7, 8, 9].map((x) => [at(after, x, 7).color, at(after, x, 7).functions])).toEqual([[10, ['c']], [10, ['a', 'w']], [10, ['c']]])
    expect(at(after, 9, 7).wire).toBe(2)
  })

  it('sets one mode colour and leaves the others', () => {
    const colors = [{ mode: 0, direction: 0, color: 1 }, { mode: 6, direction: 1, color: 2 }]
    expect(setModeColor(colors, 6, 1, 9)).toEqual([colors[0], { mode: 6, direction: 1, color: 9 }])
  })

  it.each([
    [{ h: 0, s: 0, v: 255 }, 'hsl(0, 100%, 50%)'],
    [{ h: 0, s: 0, v: 0 }, ''],
    [{ h: 120, s: 255, v: 255 }, 'hsl(120, 0%, 100%)'],
    [{ h: 240, s: 0, v: 127 }, 'hsl(240, 100%, 24.9%)'],
    [{ h: 30, s: 255, v: 0 }, 'hsl(30, 0%, 0%)'],
  ])('the palette entry %j shows as %j', (entry, css) => {
    expect(paletteCss(entry)).toBe(css)
  })
})

describe('undo', () => {
  it('keeps the last snapshots only', () => {
    let history = []
    for (let i = 0; i < UNDO_LIMIT + 5; i++) history = pushUndo(history, wired(0, 0, { wire: i }))
    expect(history).toHaveLength(UNDO_LIMIT)
    expect(history[0][0].wire).toBe(5)
  })
})
