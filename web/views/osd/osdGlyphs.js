// The preview's glyphs: the font sheet's layout, each known item's sample in font codes, and where
// an item's codes land on the grid.
//
//   itemCells({ key: 'HORIZON', enabled: true, x: 14, y: 8 }, { columns: 30, rows: 16 })
//   // [{ column: 10, row: 8, code: 132 }, ...]: HORIZON starts four columns left of its X

// The font image the build serves: 256 glyphs of 12 x 18 in 16 columns, one pixel apart.
export const OSD_FONT_SHEET = Object.freeze({
  url: '/clarity.png',
  glyphWidth: 12,
  glyphHeight: 18,
  columns: 16,
  margin: 1,
})

// Where glyph c sits on the sheet.
export function glyphOrigin(code) {
  const c = code & 255
  const { glyphWidth, glyphHeight, columns, margin } = OSD_FONT_SHEET
  return { x: (c % columns) * (glyphWidth + margin), y: Math.floor(c / columns) * (glyphHeight + margin) }
}

// The font's digits with a decimal point: 192 + d carries the point after it, 208 + d before it.
export const DIGIT_WITH_POINT_AFTER = 192
export const DIGIT_WITH_POINT_BEFORE = 208

const DIGIT_0 = 48
const POINT = 46
const isDigit = (code) => code >= DIGIT_0 && code <= DIGIT_0 + 9

// Strings become their character codes, numbers stay glyph numbers; then every digit "." digit
// becomes two glyphs, so "11.8" takes three cells instead of four.
export function packDecimals(parts) {
  const codes = parts.flatMap((part) => (typeof part === 'string' ? [...part].map((ch) => ch.charCodeAt(0)) : [part]))
  const packed = []
  for (let i = 0; i < codes.length; i++) {
    if (isDigit(codes[i]) && codes[i + 1] === POINT && isDigit(codes[i + 2])) {
      packed.push(DIGIT_WITH_POINT_AFTER + codes[i] - DIGIT_0, DIGIT_WITH_POINT_BEFORE + codes[i + 2] - DIGIT_0)
      i += 2
    } else {
      packed.push(codes[i])
    }
  }
  return packed
}

// key(s), column offset (the sample starts that many columns left of X), sample.
const SAMPLES = [
  [['ALTITUDE'], 2, ['11', 177]],
  [['ASPEED', 'ASPD1', 'ASPD2'], 0, [225, '10', 159]],
  [['GSPEED'], 0, [226, 96, ' 17', 161]],
  [['VSPEED'], 0, [163, ' 0', 159]],
  [['THROTTLE'], 2, ['0%']],
  [['BAT_VOLT', 'BAT2_VLT', 'RESTVOLT'], 0, [145, '11.8', 6]],
  [['AVGCELLV', 'CELLVOLT'], 0, [145, '3.85', 6]],
  [['BATUSED', 'BAT2USED'], 1, ['125', 7]],
  [['CURRENT', 'CURRENT2', 'ESCAMPS'], 0, ['8.3', 154]],
  [['EFF'], 0, [242, '100', 7]],
  [['CLIMBEFF'], 0, [236, 242, '2.1', 185]],
  [['RSSI'], 0, [1, '93']],
  [['LINK_Q'], 0, ['99', 248]],
  [['FLTMODE'], 0, ['STAB', 233]],
  [['SATS'], 0, [30, 31, '13']],
  [['HDOP'], 0, [189, 190, '10.2']],
  [['HORIZON'], 4, [132, 132, 132, 38, 126, 39, 132, 132, 132]],
  [['COMPASS'], 4, [24, 29, 28, 29, 26, 29, 28, 29, 25]],
  [['GPSLAT'], 0, [166, '  50.3534305']],
  [['GPSLONG'], 0, [167, '  30.5003901']],
  [['HOME'], 0, [191, 96, ' 101', 185]],
  [['HEADING'], 1, ['32', 168]],
  [['PITCH'], 0, [237, ' 10', 168]],
  [['ROLL'], 0, [235, '  3', 168]],
  [['DIST'], 0, [34]],
  [['XTRACK'], 0, [238]],
  [['FENCE'], 0, [245]],
  [['FLTIME'], 0, [156, '03:00']],
  [['CALLSIGN'], 0, ['TOPGUN']],
  [['PLUSCODE'], 0, ['MP97+Q6H']],
  [['CLK'], 0, [188, '12:00']],
  [['TEMP', 'ATEMP', 'BTEMP', 'ESCTEMP'], 0, ['25', 14]],
  [['ESCRPM'], 0, ['10K', 224]],
  [['RNGF'], 0, [247, ' 1.23', 185]],
  [['VTX_PWR'], 0, ['25', 244]],
  [['SIDEBARS'], -4, [19, ' '.repeat(11), 19]],
]

// KEY -> { offset, codes }.
export const OSD_ITEM_GLYPHS = Object.freeze(Object.fromEntries(SAMPLES.flatMap(([keys, offset, sample]) => {
  const glyphs = Object.freeze({ offset, codes: Object.freeze(packDecimals(sample)) })
  return keys.map((key) => [key, glyphs])
})))

const keyCodes = (key) => [...key].map((ch) => ch.charCodeAt(0))

// The codes an item draws and its offset: its name with names on, else its sample, else its name.
export function itemGlyphs(key, showNames = false) {
  const known = OSD_ITEM_GLYPHS[key]
  return !showNames && known ? known : { offset: 0, codes: keyCodes(key) }
}

// The cells of an item on a grid ({columns, rows}), left to right; codes that fall outside the
// grid are left out, and an item whose row is off the grid (a junk value) has none.
export function itemCells(item, grid, showNames = false) {
  const { offset, codes } = itemGlyphs(item.key, showNames)
  const row = Number(item.y)
  if (!Number.isInteger(row) || row < 0 || row >= grid.rows) return []
  const first = Number(item.x) - offset
  const cells = []
  codes.forEach((code, k) => {
    const column = first + k
    if (Number.isInteger(column) && column >= 0 && column < grid.columns) cells.push({ column, row, code })
  })
  return cells
}
