import { describe, expect, it } from 'vitest'
import { inflateSync } from 'node:zlib'
import { OSD_ITEM_GLYPHS, glyphOrigin } from '../web/views/osd/osdGlyphs.js'
import { SHEET_HEIGHT, SHEET_WIDTH, glyphPixels, osdFontPng, osdFontSheet } from './osdFont.mjs'

const sheet = osdFontSheet()
// A glyph's white pixels as "x,y" strings, read from the sheet where the preview copies it from.
function whiteOf(code) {
  const { x: gx, y: gy } = glyphOrigin(code)
  const white = []
  for (let y = 0; y < 18; y++) {
    for (let x = 0; x < 12; x++) {
      const i = ((gy + y) * SHEET_WIDTH + gx + x) * 4
      if (sheet.rgba[i + 3] === 255 && sheet.rgba[i] === 255) white.push(`${x},${y}`)
    }
  }
  return white
}

describe('the OSD font sheet', () => {
  it('is a PNG of 16 x 16 glyph cells one pixel apart', () => {
    const png = osdFontPng()
    expect(png.readUInt32BE(16)).toBe(208)
    expect(png.readUInt32BE(20)).toBe(304)
    expect([SHEET_WIDTH, SHEET_HEIGHT]).toEqual([208, 304])
    // The pixel rows inflate to the sheet's size: four bytes a pixel and a filter byte a row.
    const idat = png.indexOf('IDAT')
    expect(inflateSync(png.subarray(idat + 4, idat + 4 + png.readUInt32BE(idat - 4))).length).toBe(304 * (208 * 4 + 1))
  })

  it('draws every code the preview samples use, and distinct letters and digits', () => {
    const codes = new Set(Object.values(OSD_ITEM_GLYPHS).flatMap((g) => g.codes).filter((c) => c !== 32))
    for (const c of [...codes, ...'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ%:+'].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c))) {
      expect(whiteOf(c).length, `glyph ${c}`).toBeGreaterThan(0)
    }
    const shapes = new Set([...'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'].map((c) => whiteOf(c.charCodeAt(0)).join(' ')))
    expect(shapes.size).toBe(36)
  })

  it.each([0, 3, 9])('draws %s with a point after it at 192 + d and plainly at 208 + d, apart from the plain digit', (d) => {
    const [plain, after, before] = [48 + d, 192 + d, 208 + d].map(whiteOf)
    expect(new Set([plain.join(' '), after.join(' '), before.join(' ')]).size).toBe(3)
    // The point sits alone in the bottom right corner of the first one: nothing else reaches past column 8.
    expect(after).toEqual(expect.arrayContaining(['9,14', '10,15']))
    expect(after.filter((p) => Number(p.split(',')[0]) >= 9)).toEqual(['9,14', '10,14', '9,15', '10,15'])
  })

  it('keeps a space and unused codes clear, and glyphs inside their cell', () => {
    expect(glyphPixels(32).some((v) => v === 1)).toBe(false)
    expect(glyphPixels(127)).toBe(null)
    // The margin column and row between cells stay clear.
    for (let y = 0; y < SHEET_HEIGHT; y++) expect(sheet.rgba[(y * SHEET_WIDTH + 12) * 4 + 3]).toBe(0)
    for (let x = 0; x < SHEET_WIDTH; x++) expect(sheet.rgba[(18 * SHEET_WIDTH + x) * 4 + 3]).toBe(0)
  })
})
