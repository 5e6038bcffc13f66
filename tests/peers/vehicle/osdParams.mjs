// An ArduPilot vehicle's on-screen display as its owner set it up: the OSD_* globals and screens
// 1 to 4 with their elements (enabled, column, row) and screen options. Screen 2 lacks
// OSD2_ALTITUDE_Y, so its altitude is no element; OSD_OPTIONS has bits 0 and 2 on. The named
// parameters of the parameter server's 'osd' set (params.mjs).
//
//   osdParams()                          // [{ name, type, value }]
//   osdScreenParams(5, [['RSSI', 1, 2, 3]])   // one screen's elements: key, enabled, x, y

// MAV_PARAM_TYPE, as ArduPilot stores these.
const INT8 = 2
const INT16 = 4
const INT32 = 6
const REAL32 = 9

const p = (type, name, value) => ({ name, type, value })

// [key, enabled, column, row] per screen.
const SCREENS = {
  1: [
    ['ALTITUDE', 1, 23, 7], ['BAT_VOLT', 1, 24, 1], ['RSSI', 1, 1, 1], ['CURRENT', 1, 25, 2], ['BATUSED', 1, 23, 3],
    ['SATS', 1, 1, 3], ['FLTMODE', 1, 2, 8], ['MESSAGE', 1, 2, 13], ['GSPEED', 1, 2, 14], ['HORIZON', 1, 14, 8],
    ['HOME', 1, 14, 1], ['HEADING', 1, 17, 3], ['THROTTLE', 1, 24, 11], ['COMPASS', 1, 15, 2], ['WIND', 0, 2, 12],
    ['VSPEED', 1, 24, 9], ['GPSLAT', 0, 2, 12], ['GPSLONG', 0, 18, 12], ['ROLL', 0, 0, 0], ['PITCH', 0, 0, 0],
    ['SIDEBARS', 0, 4, 5], ['FLTIME', 1, 22, 13], ['ARMING', 0, 0, 0],
  ],
  2: [
    ['BAT_VOLT', 1, 1, 1], ['RSSI', 0, 1, 2], ['SATS', 1, 25, 1], ['FLTMODE', 1, 1, 14], ['GPSLAT', 1, 1, 12],
    ['GPSLONG', 1, 15, 12], ['MESSAGE', 1, 1, 13], ['DIST', 1, 20, 14],
  ],
  3: [['BAT_VOLT', 1, 1, 1], ['CELLVOLT', 1, 1, 2], ['RSSI', 1, 26, 1], ['STATS', 0, 2, 2], ['CLK', 1, 24, 14]],
  4: [['BAT_VOLT', 1, 12, 7], ['MESSAGE', 1, 1, 10]],
}

export function osdScreenParams(n, items) {
  return items.flatMap(([key, enabled, x, y]) => [
    p(INT8, `OSD${n}_${key}_EN`, enabled), p(INT8, `OSD${n}_${key}_X`, x), p(INT8, `OSD${n}_${key}_Y`, y),
  ])
}

// A screen's switching range and its on/off, as every screen has them.
const screenOptions = (n, enable) => [p(INT8, `OSD${n}_ENABLE`, enable), p(INT16, `OSD${n}_CHAN_MIN`, 900 + (n - 1) * 300),
  p(INT16, `OSD${n}_CHAN_MAX`, 1199 + (n - 1) * 300)]

export function osdParams() {
  return [
    p(INT8, 'OSD_TYPE', 1), p(INT8, 'OSD_FONT', 0), p(INT8, 'OSD_UNITS', 0), p(INT8, 'OSD_SW_METHOD', 0), p(INT32, 'OSD_OPTIONS', 5),
    p(INT8, 'OSD_H_OFFSET', 32), p(INT8, 'OSD_V_OFFSET', 16), p(INT8, 'OSD_MSG_TIME', 10), p(INT8, 'OSD_CELL_COUNT', 4),
    p(INT8, 'OSD_CHAN', 8), p(INT8, 'OSD_ARM_SCR', 0), p(INT8, 'OSD_DSARM_SCR', 0), p(INT8, 'OSD_FS_SCR', 0),
    p(INT16, 'OSD_BTN_DELAY', 300), p(REAL32, 'OSD_W_AVGCELLV', 3.6), p(REAL32, 'OSD_W_RESTVOLT', 3),
    p(REAL32, 'OSD_W_BATVOLT', 10), p(INT8, 'OSD_W_RSSI', 30), p(INT8, 'OSD_W_NSAT', 9), p(INT8, 'OSD_W_TERR', -1),
    ...Object.entries(SCREENS).flatMap(([n, items]) => [...screenOptions(Number(n), n === '3' ? 0 : 1), ...osdScreenParams(n, items)]),
    p(INT8, 'OSD2_ALTITUDE_EN', 1), p(INT8, 'OSD2_ALTITUDE_X', 5),
  ]
}
