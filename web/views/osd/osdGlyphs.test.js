import { describe, expect, it } from 'vitest'
import { glyphOrigin, itemCells, OSD_ITEM_GLYPHS, packDecimals } from './osdGlyphs.js'
import { OSD_GRIDS } from './osdScreens.js'

const SD = OSD_GRIDS.sd

describe('packDecimals', () => {
  it.each([
    ['one point', [145, '11.8', 6], [145, 49, 193, 216, 6]],
    ['a point at the start of a number', ['3.85'], [195, 216, 53]],
    ['a long fraction', [166, '  50.3534305'], [166, 32, 32, 53, 192, 211, 53, 51, 52, 51, 48, 53]],
    ['no digit before the point', ['.5'], [46, 53]],
    ['no digit after the point', ['5.'], [53, 46]],
    ['two numbers', ['1.2 3.4'], [193, 210, 32, 195, 212]],
  ])('%s', (_, parts, codes) => {
    expect(packDecimals(parts)).toEqual(codes)
  })

  it('gives the known items their font codes', () => {
    expect(OSD_ITEM_GLYPHS.HDOP.codes).toEqual([189, 190, 49, 192, 210])
    expect(OSD_ITEM_GLYPHS.CURRENT2.codes).toEqual([200, 211, 154])
    expect(OSD_ITEM_GLYPHS.RNGF.codes).toEqual([247, 32, 193, 210, 51, 185])
  })
})

describe('glyphOrigin', () => {
  it.each([[0, 0, 0], [15, 195, 0], [16, 0, 19], [255, 195, 285], [256 + 65, 13, 76]])('glyph %s at %s,%s', (code, x, y) => {
    expect(glyphOrigin(code)).toEqual({ x, y })
  })
})

describe('itemCells', () => {
  const columns = (cells) => cells.map((c) => c.column)

  it.each([
    ['HORIZON starts four columns left of X', { key: 'HORIZON', x: 14, y: 8 }, [10, 11, 12, 13, 14, 15, 16, 17, 18]],
    ['SIDEBARS starts four columns right of X', { key: 'SIDEBARS', x: 10, y: 5 }, Array.from({ length: 13 }, (_, k) => 14 + k)],
    ['ALTITUDE starts two left', { key: 'ALTITUDE', x: 5, y: 0 }, [3, 4, 5]],
    ['cells past the right edge are left out', { key: 'GPSLAT', x: 25, y: 1 }, [25, 26, 27, 28, 29]],
    ['cells past the left edge are left out', { key: 'HORIZON', x: 1, y: 1 }, [0, 1, 2, 3, 4, 5]],
    ['an unknown item draws its name', { key: 'WIND', x: 0, y: 1 }, [0, 1, 2, 3]],
    ['a junk column draws nothing', { key: 'ALTITUDE', x: 1072, y: 2 }, []],
    ['a row off the grid draws nothing', { key: 'RSSI', x: 1, y: 16 }, []],
    ['a fractional row draws nothing', { key: 'RSSI', x: 1, y: 2.5 }, []],
  ])('%s', (_, item, want) => {
    const cells = itemCells(item, SD)
    expect(columns(cells)).toEqual(want)
    expect(cells.every((c) => c.row === item.y)).toBe(true)
  })

  it('draws the key itself with names on', () => {
    const cells = itemCells({ key: 'HORIZON', x: 14, y: 8 }, SD, true)
    expect(cells[0].column).toBe(14)
    expect(String.fromCharCode(...cells.map((c) => c.code))).toBe('HORIZON')
  })
})
