// The OSD preview's font sheet, drawn here: 256 glyphs of 12 x 18 in 16 columns one pixel apart
// (glyph c at x = (c mod 16) x 13, y = (c div 16) x 19), white with a black outline on a clear
// ground. Our own 5 x 7 letters and digits at their ASCII codes, the decimal-point digits at
// 192 + d (point after) and 208 + d, and plain symbols for the codes the preview's samples use.
// The build serves it as /clarity.png (see vite-plugin-osd-font.mjs).
import { OSD_FONT_SHEET, glyphOrigin } from '../web/views/osd/osdGlyphs.js'
import { encodePng } from './sensorIcons.mjs'

const { glyphWidth: GW, glyphHeight: GH, columns: COLUMNS, margin: MARGIN } = OSD_FONT_SHEET
export const SHEET_WIDTH = COLUMNS * (GW + MARGIN)
export const SHEET_HEIGHT = COLUMNS * (GH + MARGIN)

// 5 x 7 letters, one string per row.
const LETTERS = {
  ' ': ['     ', '     ', '     ', '     ', '     ', '     ', '     '],
  0: [' ### ', '#   #', '#  ##', '# # #', '##  #', '#   #', ' ### '],
  1: ['  #  ', ' ##  ', '  #  ', '  #  ', '  #  ', '  #  ', ' ### '],
  2: [' ### ', '#   #', '    #', '   # ', '  #  ', ' #   ', '#####'],
  3: ['#####', '   # ', '  #  ', '   # ', '    #', '#   #', ' ### '],
  4: ['   # ', '  ## ', ' # # ', '#  # ', '#####', '   # ', '   # '],
  5: ['#####', '#    ', '#### ', '    #', '    #', '#   #', ' ### '],
  6: ['  ## ', ' #   ', '#    ', '#### ', '#   #', '#   #', ' ### '],
  7: ['#####', '    #', '   # ', '  #  ', ' #   ', ' #   ', ' #   '],
  8: [' ### ', '#   #', '#   #', ' ### ', '#   #', '#   #', ' ### '],
  9: [' ### ', '#   #', '#   #', ' ####', '    #', '   # ', ' ##  '],
  A: [' ### ', '#   #', '#   #', '#####', '#   #', '#   #', '#   #'],
  B: ['#### ', '#   #', '#   #', '#### ', '#   #', '#   #', '#### '],
  C: [' ### ', '#   #', '#    ', '#    ', '#    ', '#   #', ' ### '],
  D: ['#### ', '#   #', '#   #', '#   #', '#   #', '#   #', '#### '],
  E: ['#####', '#    ', '#    ', '#### ', '#    ', '#    ', '#####'],
  F: ['#####', '#    ', '#    ', '#### ', '#    ', '#    ', '#    '],
  G: [' ### ', '#   #', '#    ', '# ###', '#   #', '#   #', ' ####'],
  H: ['#   #', '#   #', '#   #', '#####', '#   #', '#   #', '#   #'],
  I: [' ### ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', ' ### '],
  J: ['  ###', '   # ', '   # ', '   # ', '   # ', '#  # ', ' ##  '],
  K: ['#   #', '#  # ', '# #  ', '##   ', '# #  ', '#  # ', '#   #'],
  L: ['#    ', '#    ', '#    ', '#    ', '#    ', '#    ', '#####'],
  M: ['#   #', '## ##', '# # #', '# # #', '#   #', '#   #', '#   #'],
  N: ['#   #', '#   #', '##  #', '# # #', '#  ##', '#   #', '#   #'],
  O: [' ### ', '#   #', '#   #', '#   #', '#   #', '#   #', ' ### '],
  P: ['#### ', '#   #', '#   #', '#### ', '#    ', '#    ', '#    '],
  Q: [' ### ', '#   #', '#   #', '#   #', '# # #', '#  # ', ' ## #'],
  R: ['#### ', '#   #', '#   #', '#### ', '# #  ', '#  # ', '#   #'],
  S: [' ####', '#    ', '#    ', ' ### ', '    #', '    #', '#### '],
  T: ['#####', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  '],
  U: ['#   #', '#   #', '#   #', '#   #', '#   #', '#   #', ' ### '],
  V: ['#   #', '#   #', '#   #', '#   #', '#   #', ' # # ', '  #  '],
  W: ['#   #', '#   #', '#   #', '# # #', '# # #', '# # #', ' # # '],
  X: ['#   #', '#   #', ' # # ', '  #  ', ' # # ', '#   #', '#   #'],
  Y: ['#   #', '#   #', ' # # ', '  #  ', '  #  ', '  #  ', '  #  '],
  Z: ['#####', '    #', '   # ', '  #  ', ' #   ', '#    ', '#####'],
  '.': ['     ', '     ', '     ', '     ', '     ', ' ##  ', ' ##  '],
  ',': ['     ', '     ', '     ', '     ', ' ##  ', '  #  ', ' #   '],
  ':': ['     ', ' ##  ', ' ##  ', '     ', ' ##  ', ' ##  ', '     '],
  ';': ['     ', ' ##  ', ' ##  ', '     ', ' ##  ', '  #  ', ' #   '],
  '%': ['##   ', '##  #', '   # ', '  #  ', ' #   ', '#  ##', '   ##'],
  '+': ['     ', '  #  ', '  #  ', '#####', '  #  ', '  #  ', '     '],
  '-': ['     ', '     ', '     ', '#####', '     ', '     ', '     '],
  '=': ['     ', '     ', '#####', '     ', '#####', '     ', '     '],
  '/': ['     ', '    #', '   # ', '  #  ', ' #   ', '#    ', '     '],
  '\\': ['     ', '#    ', ' #   ', '  #  ', '   # ', '    #', '     '],
  '?': [' ### ', '#   #', '    #', '   # ', '  #  ', '     ', '  #  '],
  '!': ['  #  ', '  #  ', '  #  ', '  #  ', '  #  ', '     ', '  #  '],
  '(': ['   # ', '  #  ', ' #   ', ' #   ', ' #   ', '  #  ', '   # '],
  ')': [' #   ', '  #  ', '   # ', '   # ', '   # ', '  #  ', ' #   '],
  '[': [' ### ', ' #   ', ' #   ', ' #   ', ' #   ', ' #   ', ' ### '],
  ']': [' ### ', '   # ', '   # ', '   # ', '   # ', '   # ', ' ### '],
  '<': ['   # ', '  #  ', ' #   ', '#    ', ' #   ', '  #  ', '   # '],
  '>': [' #   ', '  #  ', '   # ', '    #', '   # ', '  #  ', ' #   '],
  '*': ['     ', '# # #', ' ### ', '#####', ' ### ', '# # #', '     '],
  '#': [' # # ', ' # # ', '#####', ' # # ', '#####', ' # # ', ' # # '],
  '_': ['     ', '     ', '     ', '     ', '     ', '     ', '#####'],
  "'": ['  #  ', '  #  ', ' #   ', '     ', '     ', '     ', '     '],
  '"': [' # # ', ' # # ', '     ', '     ', '     ', '     ', '     '],
  '`': [' #   ', '  #  ', '     ', '     ', '     ', '     ', '     '],
  '&': [' ##  ', '#  # ', '# #  ', ' #   ', '# # #', '#  # ', ' ## #'],
  '~': ['     ', '     ', ' #  #', '# ## ', '     ', '     ', '     '],
  '^': ['  #  ', ' # # ', '#   #', '     ', '     ', '     ', '     '],
  '|': ['  #  ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  '],
  '@': [' ### ', '#   #', '# ###', '# # #', '# ###', '#    ', ' ### '],
  $: ['  #  ', ' ####', '# #  ', ' ### ', '  # #', '#### ', '  #  '],
  '{': ['   ##', '  #  ', '  #  ', ' #   ', '  #  ', '  #  ', '   ##'],
  '}': ['##   ', '  #  ', '  #  ', '   # ', '  #  ', '  #  ', '##   '],
}

// The samples' special codes: unit and item marks as up to two small letters, a few as shapes.
const MARKS = {
  1: 'RS', 6: 'V', 7: 'MA', 14: 'C', 30: 'SA', 31: 'T', 145: 'BT', 154: 'A', 156: 'FT', 159: 'KH', 161: 'KH', 163: 'VS',
  166: 'LA', 167: 'LO', 177: 'M', 185: 'M', 188: 'CK', 189: 'HD', 190: 'OP', 224: 'R', 225: 'AS', 226: 'GS', 233: 'M',
  235: 'RL', 236: 'CL', 237: 'PT', 238: 'XT', 242: 'EF', 244: 'MW', 245: 'FN', 247: 'RF', 248: 'LQ', 26: 'N',
}
const SHAPES = {
  19: sideBar, 24: (g) => bracket(g, 1), 25: (g) => bracket(g, -1), 28: (g) => fill(g, 5, 4, 2, 10), 29: (g) => fill(g, 5, 8, 2, 2),
  132: (g) => fill(g, 0, 8, 12, 2), 168: degree, 191: house,
}

// The whole sheet as RGBA pixels.
export function osdFontSheet() {
  const rgba = Buffer.alloc(SHEET_WIDTH * SHEET_HEIGHT * 4)
  for (let code = 0; code < 256; code++) {
    const glyph = glyphPixels(code)
    if (!glyph) continue
    const { x: gx, y: gy } = glyphOrigin(code)
    for (let y = 0; y < GH; y++) {
      for (let x = 0; x < GW; x++) {
        const value = glyph[y * GW + x]
        if (!value) continue
        const i = ((gy + y) * SHEET_WIDTH + gx + x) * 4
        const shade = value === INK ? 255 : 0
        rgba.set([shade, shade, shade, 255], i)
      }
    }
  }
  return { width: SHEET_WIDTH, height: SHEET_HEIGHT, rgba }
}

export const osdFontPng = () => {
  const { width, height, rgba } = osdFontSheet()
  return encodePng(width, height, rgba)
}

const INK = 1
const OUTLINE = 2

// One glyph as GW x GH values (0 clear, INK, OUTLINE), or null for a code left blank.
export function glyphPixels(code) {
  const g = new Uint8Array(GW * GH)
  const ch = String.fromCharCode(code)
  if (code >= 192 && code < 202) {
    letter(g, LETTERS[code - 192], 1, 2, 8, 14)
    fill(g, 9, 14, 2, 2)
  } else if (code >= 208 && code < 218) {
    letter(g, LETTERS[code - 208], 3, 2, 8, 14)
  } else if (code >= 32 && code < 127 && LETTERS[ch.toUpperCase()]) {
    letter(g, LETTERS[ch.toUpperCase()], 1, 2, 10, 14)
  } else if (MARKS[code]) {
    const text = MARKS[code]
    const left = text.length === 1 ? 3 : 0
    ;[...text].forEach((c, k) => letter(g, LETTERS[c], left + k * 6, 5, 5, 7))
  } else if (SHAPES[code]) {
    SHAPES[code](g)
  } else {
    return null
  }
  outline(g)
  return g
}

// A 5 x 7 letter scaled to width x height at (x0, y0), nearest pixel.
function letter(g, rows, x0, y0, width, height) {
  for (let y = 0; y < height; y++) {
    const row = rows[Math.floor((y * 7) / height)]
    for (let x = 0; x < width; x++) {
      if (row[Math.floor((x * 5) / width)] === '#') set(g, x0 + x, y0 + y)
    }
  }
}

function fill(g, x0, y0, width, height) {
  for (let y = y0; y < y0 + height; y++) for (let x = x0; x < x0 + width; x++) set(g, x, y)
}

function set(g, x, y) {
  if (x >= 0 && x < GW && y >= 0 && y < GH) g[y * GW + x] = INK
}

// Black around every white pixel, so a glyph reads on any picture.
function outline(g) {
  const inked = (x, y) => x >= 0 && x < GW && y >= 0 && y < GH && g[y * GW + x] === INK
  for (let y = 0; y < GH; y++) {
    for (let x = 0; x < GW; x++) {
      if (g[y * GW + x]) continue
      let near = false
      for (let dy = -1; dy <= 1 && !near; dy++) for (let dx = -1; dx <= 1 && !near; dx++) near = inked(x + dx, y + dy)
      if (near) g[y * GW + x] = OUTLINE
    }
  }
}

function sideBar(g) {
  fill(g, 5, 0, 2, GH)
  for (let y = 2; y < GH; y += 5) fill(g, 3, y, 6, 1)
}

function bracket(g, side) {
  const x = side > 0 ? 2 : 8
  fill(g, x, 3, 2, 12)
  fill(g, side > 0 ? x : x - 4, 3, 6, 2)
  fill(g, side > 0 ? x : x - 4, 13, 6, 2)
}

function degree(g) {
  fill(g, 4, 2, 4, 1)
  fill(g, 4, 6, 4, 1)
  fill(g, 3, 3, 1, 3)
  fill(g, 8, 3, 1, 3)
}

function house(g) {
  for (let k = 0; k < 5; k++) fill(g, 5 - k, 3 + k, 2 + 2 * k, 1)
  fill(g, 2, 8, 8, 7)
}
