// The LED strip laid out on its 16 × 16 grid. A grid is a list of 256 cells (index 16·y + x), each
// { wire, color, functions, directions }: wire is the LED's place in the strip (null while unwired),
// functions the one function letter and any overlay letters. Every edit returns a new grid, so a grid
// itself is the undo snapshot.
import { LED_DIRECTION_LETTERS, LED_FUNCTION_LETTERS, LED_OVERLAY_LETTERS } from '../../../services/inav/inavTables.js'

export const GRID_SIZE = 16
export const CELL_COUNT = GRID_SIZE * GRID_SIZE
// The LED count shown when the controller reports no LEDs.
export const DEFAULT_LED_COUNT = 128
export const UNDO_LIMIT = 100

export const FUNCTIONS = LED_FUNCTION_LETTERS
export const OVERLAYS = LED_OVERLAY_LETTERS
export const DIRECTIONS = LED_DIRECTION_LETTERS

// Which functions each overlay can ride on. '' is the LED without a function.
const BLINKING = ['c', 'a', 'f']
const INDICATED = ['', 'c', 'a', 'f', 's', 'l', 'r', 'g']
export const OVERLAY_FUNCTIONS = Object.freeze({
  t: BLINKING, o: BLINKING, b: BLINKING, n: BLINKING, e: BLINKING,
  i: INDICATED,
  w: INDICATED.filter((f) => !['l', 's', 'g', 'r'].includes(f)),
})
// Overlays a newly chosen function drops.
const INCOMPATIBLE = { '': ['o', 'b', 'n', 't'], r: ['o', 'b', 'n', 't'], l: ['w', 't', 'o', 'b', 'n'], g: ['w', 't', 'o', 'b', 'n'], s: ['w', 't', 'o', 'b', 'n'] }
// Overlays that cannot be on together.
const EXCLUSIVE = { b: 'n', n: 'b' }

// The mode holding the special colours, and which of them each function uses (Disarmed and Armed,
// the three GPS states); no function uses the others on this page.
export const SPECIAL_MODE = 6
const SPECIAL_FOR = { a: [0, 1], g: [5, 6, 7] }

// The catalogue keys of the palette swatch names by index, and of the colours the special ones usually have.
export const PALETTE_NAME_KEYS = Object.freeze([
  'colorBlack', 'colorWhite', 'colorRed', 'colorOrange', 'colorYellow', 'colorLimeGreen', 'colorGreen', 'colorMintGreen',
  'colorCyan', 'colorLightBlue', 'colorBlue', 'colorDarkViolet', 'colorMagenta', 'colorDeepPink', 'colorBlack', 'colorBlack',
])
export const SPECIAL_USUAL_KEYS = Object.freeze({
  0: 'colorGreen', 1: 'colorBlue', 2: 'colorWhite', 4: 'colorBlack', 5: 'colorRed', 6: 'colorOrange', 7: 'colorGreen',
})

const emptyCell = () => ({ wire: null, color: 0, functions: [], directions: [] })
export const emptyGrid = () => Array.from({ length: CELL_COUNT }, emptyCell)
export const cellIndex = (x, y) => GRID_SIZE * y + x
const inOrder = (order, letters) => order.filter((letter) => letters.includes(letter))
const byLetterOrder = (functions) => [...inOrder(FUNCTIONS, functions), ...inOrder(OVERLAYS, functions)]

// An entry at 0, 0 without directions and with no function but a plain colour 0 is a free slot.
export function isUsed(entry) {
  const functions = [...(entry.functions ?? [])]
  const plain = functions.length === 0 || (functions.length === 1 && functions[0] === 'c')
  return !(entry.x === 0 && entry.y === 0 && !(entry.directions ?? []).length && plain && !entry.color)
}

export const ledCount = (strip) => strip.length || DEFAULT_LED_COUNT

export function usedIndexes(strip) {
  return strip.flatMap((entry, i) => (isUsed(entry) ? [i] : []))
}

// The LEDs a save writes: those used at the last load or save (a cleared one goes out empty) and those used now.
export function indexesToWrite(usedBefore, strip) {
  return [...new Set([...usedBefore, ...usedIndexes(strip)])].sort((a, b) => a - b)
}

export function gridFromStrip(strip) {
  const grid = emptyGrid()
  strip.forEach((entry, i) => {
    if (!isUsed(entry)) return
    grid[cellIndex(entry.x & 15, entry.y & 15)] = {
      wire: i, color: entry.color & 15, functions: byLetterOrder([...entry.functions]), directions: inOrder(DIRECTIONS, [...entry.directions]),
    }
  })
  return grid
}

// Each wired cell at its wire number; the list is at least `count` long and its gaps are free slots.
export function stripFromGrid(grid, count) {
  const length = Math.max(count, ...grid.map((cell) => (cell.wire ?? -1) + 1))
  const strip = Array.from({ length }, () => ({ x: 0, y: 0, directions: [], functions: [], color: 0, parameters: 0 }))
  grid.forEach((cell, i) => {
    if (cell.wire === null) return
    strip[cell.wire] = {
      x: i % GRID_SIZE, y: Math.floor(i / GRID_SIZE), directions: [...cell.directions], functions: [...cell.functions], color: cell.color, parameters: 0,
    }
  })
  return strip
}

export const placedCount = (grid) => grid.filter((cell) => cell.wire !== null).length

// Edge LEDs point outwards: the top four rows north, the bottom four south, the side columns west and east.
export function defaultDirections(index) {
  const x = index % GRID_SIZE
  const y = Math.floor(index / GRID_SIZE)
  return [y < 4 && 'n', x > 11 && 'e', y > 11 && 's', x < 4 && 'w'].filter(Boolean)
}

// The lowest wire number no cell has, or null when all `count` are taken.
export function nextWire(grid, count) {
  const taken = new Set(grid.map((cell) => cell.wire))
  for (let wire = 0; wire < count; wire++) if (!taken.has(wire)) return wire
  return null
}

export const functionOf = (cell) => cell?.functions.find((letter) => FUNCTIONS.includes(letter)) ?? ''

// Rubber band: the cells of the rectangle between two corners, row by row.
export function cellsBetween(a, b) {
  const [x0, x1] = [a % GRID_SIZE, b % GRID_SIZE].sort((p, q) => p - q)
  const [y0, y1] = [Math.floor(a / GRID_SIZE), Math.floor(b / GRID_SIZE)].sort((p, q) => p - q)
  const cells = []
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) cells.push(cellIndex(x, y))
  return cells
}

// The selection while dragging: the cells already chosen keep their order, new ones follow.
export function dragSelection(selection, cells) {
  const inside = new Set(cells)
  const kept = selection.filter((i) => inside.has(i))
  return [...kept, ...cells.filter((i) => !kept.includes(i))]
}

export const toggleCell = (selection, index) => (selection.includes(index) ? selection.filter((i) => i !== index) : [...selection, index])

// After a selection: in wire-ordering mode the unwired cells are wired in selection order. The current
// cell is the last selected one with a wire.
export function endSelection(grid, selection, { wireOrdering, count }) {
  const next = wireOrdering ? wireCells(grid, selection, count) : grid
  const current = [...selection].reverse().find((i) => next[i].wire !== null) ?? null
  return { grid: next, current }
}

export function clearCells(grid, selection) {
  const chosen = new Set(selection)
  return grid.map((cell, i) => (chosen.has(i) && cell.wire !== null ? emptyCell() : cell))
}

export const clearAll = () => emptyGrid()

export const directionLit = (grid, selection, letter) => selection.some((i) => grid[i].wire !== null && grid[i].directions.includes(letter))

// A lit direction goes from the cells that have it; otherwise every selected cell gets it, wired first.
export function toggleDirection(grid, selection, letter, count) {
  if (directionLit(grid, selection, letter)) {
    return editCells(grid, selection, (cell) => ({ ...cell, directions: cell.directions.filter((d) => d !== letter) }), { wiredOnly: true })
  }
  return editCells(wireCells(grid, selection, count), selection, (cell) => ({ ...cell, directions: inOrder(DIRECTIONS, [...cell.directions, letter]) }), { wiredOnly: true })
}

// The function replaces the cells' own (the overlays stay unless the function cannot carry them).
export function setFunction(grid, selection, letter, count) {
  const dropped = INCOMPATIBLE[letter] ?? []
  return editCells(wireCells(grid, selection, count), selection, (cell) => ({
    ...cell,
    functions: byLetterOrder([...(letter ? [letter] : []), ...cell.functions.filter((f) => OVERLAYS.includes(f) && !dropped.includes(f))]),
  }), { wiredOnly: true })
}

export const overlaysOffered = (functionLetter) => OVERLAYS.filter((overlay) => OVERLAY_FUNCTIONS[overlay].includes(functionLetter))

export function setOverlay(grid, selection, overlay, on) {
  return editCells(grid, selection, (cell) => {
    const others = cell.functions.filter((f) => f !== overlay && (!on || f !== EXCLUSIVE[overlay]))
    if (!on) return { ...cell, functions: others }
    if (!OVERLAY_FUNCTIONS[overlay].includes(functionOf(cell))) return cell
    return { ...cell, functions: byLetterOrder([...others, overlay]) }
  }, { wiredOnly: true })
}

// A palette colour for the selected cells (wired as needed); a cell without a function becomes a Color LED.
export function setColor(grid, selection, color, count) {
  return editCells(wireCells(grid, selection, count), selection, (cell) => ({
    ...cell, color, functions: functionOf(cell) ? cell.functions : byLetterOrder(['c', ...cell.functions]),
  }), { wiredOnly: true })
}

export const specialColorsFor = (functionLetter) => SPECIAL_FOR[functionLetter] ?? []

export const modeColor = (modeColors, mode, direction) => modeColors.find((m) => m.mode === mode && m.direction === direction)?.color ?? 0

export function setModeColor(modeColors, mode, direction, color) {
  return modeColors.map((m) => (m.mode === mode && m.direction === direction ? { ...m, color } : m))
}

// The swatch colour of a palette entry; the controller's saturation runs the other way (0 is full colour).
// An entry with s and v both 0 has no colour to show ('').
export function paletteCss({ h, s, v }) {
  if (s === 0 && v === 0) return ''
  const S = 1 - s / 255
  const V = v / 255
  const L = ((2 - S) * V) / 2
  const saturation = L > 0 && L < 1 ? (S * V) / (L < 0.5 ? 2 * L : 2 - 2 * L) : 0
  return `hsl(${h}, ${round(saturation * 100)}%, ${round(L * 100)}%)`
}

const round = (value) => Math.round(value * 10) / 10

export function pushUndo(history, grid) {
  return [...history, grid].slice(-UNDO_LIMIT)
}

// Gives every unwired cell of the selection the next wire number and, lacking directions, its default ones.
function wireCells(grid, selection, count) {
  const next = [...grid]
  for (const i of selection) {
    if (next[i].wire !== null) continue
    const wire = nextWire(next, count)
    if (wire === null) break
    next[i] = { ...next[i], wire, directions: next[i].directions.length ? next[i].directions : defaultDirections(i) }
  }
  return next
}

function editCells(grid, selection, change, { wiredOnly }) {
  const next = [...grid]
  for (const i of new Set(selection)) if (!wiredOnly || next[i].wire !== null) next[i] = change(next[i])
  return next
}

