// What the OSD page knows of ArduPilot's on-screen display: the screens found among the vehicle's
// parameters, the global settings in their groups, and the character grids the preview draws.
//
//   discoverOsdScreens(['OSD1_ALTITUDE_EN', 'OSD1_ALTITUDE_X', 'OSD1_ALTITUDE_Y', 'OSD1_ENABLE'])
//   // [{ n: 1, prefix: 'OSD1_', items: [{ key: 'ALTITUDE', en: 'OSD1_ALTITUDE_EN', x: ..., y: ... }], options: ['OSD1_ENABLE'] }]

export const OSD_SCREEN_COUNT = 6

const ITEM_SUFFIXES = ['EN', 'X', 'Y']

// names: parameter names (any order). A screen exists when any parameter has its prefix; an item is
// a key with all three of _EN, _X and _Y, the screen's other parameters are its options.
export function discoverOsdScreens(names) {
  const screens = []
  for (let n = 1; n <= OSD_SCREEN_COUNT; n++) {
    const prefix = `OSD${n}_`
    const own = names.filter((name) => name.startsWith(prefix))
    if (own.length === 0) continue
    const suffixesOf = new Map()
    for (const name of own) {
      const rest = name.slice(prefix.length)
      const cut = rest.lastIndexOf('_')
      const suffix = rest.slice(cut + 1)
      if (cut < 1 || !ITEM_SUFFIXES.includes(suffix)) continue
      const key = rest.slice(0, cut)
      if (!suffixesOf.has(key)) suffixesOf.set(key, new Set())
      suffixesOf.get(key).add(suffix)
    }
    const keys = [...suffixesOf].filter(([, found]) => found.size === ITEM_SUFFIXES.length).map(([key]) => key).sort()
    const itemNames = new Set(keys.flatMap((key) => ITEM_SUFFIXES.map((suffix) => `${prefix}${key}_${suffix}`)))
    screens.push({
      n,
      prefix,
      items: keys.map((key) => ({ key, en: `${prefix}${key}_EN`, x: `${prefix}${key}_X`, y: `${prefix}${key}_Y` })),
      options: own.filter((name) => !itemNames.has(name)).sort(),
    })
  }
  return screens
}

// The character grids: SD with the NTSC area in its top rows, HD with the DJI area top left.
export const OSD_GRIDS = Object.freeze({
  sd: Object.freeze({ columns: 30, rows: 16, ntscRows: 13 }),
  hd: Object.freeze({ columns: 60, rows: 22, djiColumns: 50, djiRows: 18 }),
})

// Preview pixels of one cell, normal and reduced ("Decrease").
export const OSD_CELL_SIZES = Object.freeze({
  sd: Object.freeze({ normal: Object.freeze({ width: 24, height: 36 }), reduced: Object.freeze({ width: 12, height: 18 }) }),
  hd: Object.freeze({ normal: Object.freeze({ width: 18, height: 27 }), reduced: Object.freeze({ width: 12, height: 18 }) }),
})

export const gridOf = (hd) => (hd ? OSD_GRIDS.hd : OSD_GRIDS.sd)
export const cellOf = (hd, reduced) => OSD_CELL_SIZES[hd ? 'hd' : 'sd'][reduced ? 'reduced' : 'normal']

// An item as the page shows it: enabled and its cell, from the (staged) values; junk values from
// the vehicle pass through unchanged and are only clamped where they are drawn or edited.
export function itemState(item, get) {
  const en = get(item.en)
  return { key: item.key, enabled: en !== undefined && en !== 0, x: get(item.x) ?? 0, y: get(item.y) ?? 0 }
}

// A whole number within [min, max]; a non-number gives min.
export function clampCell(value, min, max) {
  const whole = Math.round(Number(value))
  return Number.isFinite(whole) ? Math.min(max, Math.max(min, whole)) : min
}

const choice = (param, labels) => ({ param, options: labels.map((label, value) => ({ value, label })) })
const range = (param, min, max, step = 1) => ({ param, min, max, step })

// The Settings tab: rows shown only for the parameters the vehicle has. Labels are keys under
// osd.param (the parameter's name) and osd.param.{name}Options / Bits for choices and bits.
export const OSD_SETTINGS_GROUPS = Object.freeze([
  { id: 'general', rows: [
    choice('OSD_TYPE', ['none', 'max7456', 'playUav', 'txOnly', 'msp', 'mspDisplayPort']),
    choice('OSD_FONT', ['clarity', 'clarityMedium', 'betaflight', 'bold', 'digital']),
    choice('OSD_UNITS', ['metric', 'imperial', 'si', 'aviation']),
    choice('OSD_SW_METHOD', ['rcChannel', 'pwmValue', 'lowToHigh']),
    { param: 'OSD_OPTIONS', bits: [{ bit: 0, label: 'decimalPack' }, { bit: 1, label: 'invertedWind' }, { bit: 2, label: 'invertedAhRoll' }] },
  ] },
  { id: 'layoutOffset', rows: [
    range('OSD_H_OFFSET', 0, 32), range('OSD_V_OFFSET', 0, 16), range('OSD_MSG_TIME', 1, 20), range('OSD_CELL_COUNT', 0, 14),
  ] },
  { id: 'screenSwitch', rows: [
    range('OSD_CHAN', 0, 16), range('OSD_ARM_SCR', 0, 4), range('OSD_DSARM_SCR', 0, 4), range('OSD_FS_SCR', 0, 4),
    range('OSD_BTN_DELAY', 0, 3000, 100),
  ] },
  { id: 'warnings', rows: [
    range('OSD_W_AVGCELLV', 0, 5, 0.01), range('OSD_W_RESTVOLT', 0, 5, 0.01), range('OSD_W_BATVOLT', 0, 100, 0.1),
    range('OSD_W_RSSI', 0, 99), range('OSD_W_NSAT', 0, 30), range('OSD_W_TERR', -1, 1),
  ] },
])

// A bit box toggles its bit by exclusive-or on the current value (a missing value counts as 0).
export const toggleBit = (value, bit) => ((Number(value) || 0) ^ (1 << bit))
