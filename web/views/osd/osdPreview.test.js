import { describe, expect, it } from 'vitest'
import { canvasPoint, dirtyRegion, dragCell, drawOsdPreview, hitItem } from './osdPreview.js'
import { OSD_CELL_SIZES, OSD_GRIDS } from './osdScreens.js'

const SD = OSD_GRIDS.sd
const HD = OSD_GRIDS.hd
const CELL = OSD_CELL_SIZES.sd.normal // 24 x 36
const items = [
  { key: 'HORIZON', enabled: true, x: 14, y: 8 }, // columns 10 to 18
  { key: 'ALTITUDE', enabled: true, x: 24, y: 7 }, // columns 22 to 24
  { key: 'RSSI', enabled: false, x: 1, y: 4 },
]
const at = (column, row) => ({ x: column * CELL.width + 5, y: row * CELL.height + 5 })

describe('hitItem', () => {
  it.each([
    ['the first cell of an item left of its X', at(10, 8), 'HORIZON'],
    ['the last cell of an item', at(18, 8), 'HORIZON'],
    ['past its last cell', at(19, 8), null],
    ['another row', at(14, 9), null],
    ['a disabled item', at(1, 4), null],
    ['the cell left of X of an offset item', at(22, 7), 'ALTITUDE'],
  ])('%s', (_, point, key) => {
    expect(hitItem(items, SD, CELL, point)?.key ?? null).toBe(key)
  })

  it('keeps the item in place for a move of the pointer by nothing', () => {
    const point = at(10, 8)
    const { grab } = hitItem(items, SD, CELL, point)
    expect(dragCell(point, grab, SD, CELL)).toEqual({ column: 14, row: 8 })
    expect(dragCell({ x: point.x + 2 * CELL.width, y: point.y - CELL.height }, grab, SD, CELL)).toEqual({ column: 16, row: 7 })
  })
})

describe('dragCell', () => {
  const grab = { x: -5, y: -5 }
  it.each([
    ['past the right and bottom edges', SD, { x: 5000, y: 5000 }, { column: 29, row: 15 }],
    ['past the left and top edges', SD, { x: -300, y: -300 }, { column: 0, row: 0 }],
    ['rounding to the nearer cell', SD, { x: 24 * 3 + 5 + 13, y: 36 * 2 + 5 + 17 }, { column: 4, row: 2 }],
    ['the HD grid', HD, { x: 5000, y: 5000 }, { column: 59, row: 21 }],
  ])('%s', (_, grid, point, want) => {
    expect(dragCell(point, grab, grid, CELL)).toEqual(want)
  })
})

describe('canvasPoint', () => {
  it('scales from the shown size to the canvas size', () => {
    const rect = { left: 100, top: 50, width: 360, height: 288 }
    expect(canvasPoint(280, 194, rect, { width: 720, height: 576 })).toEqual({ x: 360, y: 288 })
  })
})

describe('dirtyRegion', () => {
  const CELL12 = OSD_CELL_SIZES.sd.reduced // 12 x 18
  const base = { items: [{ key: 'ALTITUDE', enabled: true, x: 24, y: 7 }, { key: 'RSSI', enabled: true, x: 1, y: 4 }], selectedKey: null }
  const withItem = (change, selectedKey = null) => ({ items: [{ ...base.items[0], ...change }, base.items[1]], selectedKey })
  // Columns 22 to 24 (ALTITUDE draws two left of its X) on row 7, with 7 pixels of room for the frame.
  const altitudeBox = { x: 22 * 12 - 7, y: 7 * 18 - 7, width: 3 * 12 + 14, height: 18 + 14 }

  it.each([
    ['nothing changed', base, null],
    ['a move one column right', withItem({ x: 25 }), { ...altitudeBox, width: altitudeBox.width + 12 }],
    ['an element switched off', withItem({ enabled: false }), altitudeBox],
    ['a selection', withItem({}, 'ALTITUDE'), altitudeBox],
    ['a move off the grid', withItem({ x: 1072 }), altitudeBox],
  ])('%s', (_, after, want) => {
    expect(dirtyRegion(base, after, SD, CELL12)).toEqual(want)
  })

  it('stays inside the canvas', () => {
    const corner = { items: [{ key: 'RSSI', enabled: true, x: 0, y: 0 }], selectedKey: null }
    expect(dirtyRegion(corner, { ...corner, selectedKey: 'RSSI' }, SD, CELL12)).toEqual({ x: 0, y: 0, width: 3 * 12 + 7, height: 18 + 7 })
  })
})

describe('drawOsdPreview', () => {
  // A context that records the glyphs copied from the font sheet.
  const recorder = () => {
    const copies = []
    const ctx = new Proxy({ drawImage: (_, sx, sy, sw, sh, dx, dy) => copies.push([sx, sy, dx, dy]) }, {
      get: (target, name) => target[name] ?? (() => {}),
      set: () => true,
    })
    return { ctx, copies }
  }
  const font = {}

  it('copies each code of the enabled elements inside the grid from its place on the sheet', () => {
    const { ctx, copies } = recorder()
    drawOsdPreview(ctx, { hd: false, cell: CELL, font, items: [
      { key: 'CURRENT', enabled: true, x: 28, y: 2 }, // 200 211 154: the last code is past the edge
      { key: 'RSSI', enabled: false, x: 1, y: 1 },
      { key: 'SATS', enabled: true, x: 1072, y: 2 },
    ] })
    expect(copies).toEqual([[8 * 13, 12 * 19, 28 * 24, 2 * 36], [3 * 13, 13 * 19, 29 * 24, 2 * 36]])
  })

  it('draws again only the elements a region touches', () => {
    const { ctx, copies } = recorder()
    const items = [{ key: 'DIST', enabled: true, x: 2, y: 2 }, { key: 'FENCE', enabled: true, x: 20, y: 10 }]
    drawOsdPreview(ctx, { hd: false, cell: CELL, font, items }, { x: 0, y: 0, width: 200, height: 200 })
    expect(copies).toEqual([[2 * 13, 2 * 19, 2 * 24, 2 * 36]])
  })
})
