// Layouts for common video systems, and what applying one to a screen stages.
//
//   applyOsdPreset(preset, screen, { get, has, withGlobals: true })
//   // { stages: [['OSD1_ALTITUDE_EN', 0], ..., ['OSD_OPTIONS', 33]], hd: true }

// Character-grid positions as "KEY column,row; ...".
const layout = (text) => Object.freeze(Object.fromEntries(text.split(';').map((entry) => {
  const [key, cell] = entry.trim().split(' ')
  return [key, Object.freeze(cell.split(',').map(Number))]
})))

const LAYOUT_A = layout('ALTITUDE 24,7; BAT_VOLT 24,1; BATUSED 24,3; COMPASS 15,3; CURRENT 25,2; FLTMODE 0,8; GPSLAT 11,12; '
  + 'GPSLONG 11,13; GSPEED 1,14; HEADING 13,2; HOME 12,1; HORIZON 14,8; MESSAGE 0,6; RSSI 1,4; SATS 0,2; THROTTLE 25,10; VSPEED 25,9')
const LAYOUT_B = layout('ALTITUDE 43,8; BAT_VOLT 44,1; BATUSED 44,3; COMPASS 27,3; CURRENT 45,2; FLTMODE 1,8; GPSLAT 21,14; '
  + 'GPSLONG 21,15; GSPEED 1,14; HEADING 25,2; HOME 23,1; HORIZON 26,8; MESSAGE 1,6; RSSI 1,4; SATS 1,2; THROTTLE 44,11; VSPEED 44,10')
const LAYOUT_C = layout('ALTITUDE 24,6; BAT_VOLT 25,1; BATUSED 25,3; COMPASS 15,3; CURRENT 26,2; FLTMODE 0,8; GPSLAT 9,13; '
  + 'GPSLONG 9,14; GSPEED 1,14; HEADING 14,2; HOME 12,1; HORIZON 16,7; MESSAGE 0,6; RSSI 1,3; SATS 0,2; THROTTLE 25,8; VSPEED 25,7')

// OSD_OPTIONS bit 5: the goggles' own character layout.
export const OSD_OPTIONS_PRESET_BIT = 5
const WITH_OPTION = Object.freeze({ OSD_OPTIONS: 1 << OSD_OPTIONS_PRESET_BIT, OSD_CELL_COUNT: 0 })
const CELLS_ONLY = Object.freeze({ OSD_CELL_COUNT: 0 })

const preset = (id, device, aspect, items, globals) => Object.freeze({ id, device, aspect, items, globals })

// In the order the picker lists them; device names are keys under osd.preset.devices.
export const OSD_DEVICE_PRESETS = Object.freeze([
  preset('dji_o4_sd', 'djiO4', 'sd', LAYOUT_A, CELLS_ONLY),
  preset('dji_o4_hd', 'djiO4', 'hd', LAYOUT_B, WITH_OPTION),
  preset('dji_o3_sd', 'djiO3', 'sd', LAYOUT_C, WITH_OPTION),
  preset('dji_o3_hd', 'djiO3', 'hd', layout('ALTITUDE 43,8; ARMING 0,1; BAT_VOLT 44,1; BATTBAR 0,1; BATUSED 44,3; CELLVOLT 0,1; '
    + 'COMPASS 25,3; CURRENT 45,2; FLTMODE 1,8; GPSLAT 19,14; GPSLONG 19,15; GSPEED 1,14; HEADING 24,2; HOME 22,1; HOMEDIR 0,1; '
    + 'HORIZON 25,8; MESSAGE 1,7; POWER 0,1; RSSI 1,3; SATS 1,2; THROTTLE 44,10; VSPEED 44,9'), WITH_OPTION),
  preset('dji_air_unit_v1_sd', 'djiAirUnitV1', 'sd', LAYOUT_C, WITH_OPTION),
  preset('dji_air_unit_v1_hd', 'djiAirUnitV1', 'hd', LAYOUT_B, WITH_OPTION),
  preset('caddx_avatar_hd', 'caddxAvatar', 'hd', layout('ALTITUDE 43,7; BAT_VOLT 44,1; BATUSED 45,3; COMPASS 25,3; CURRENT 45,2; '
    + 'FLTMODE 1,8; GPSLAT 20,15; GPSLONG 20,16; GSPEED 1,14; HEADING 23,2; HOME 22,1; HORIZON 25,8; MESSAGE 1,6; RSSI 1,4; SATS 0,2; '
    + 'THROTTLE 44,11; VSPEED 44,9'), WITH_OPTION),
  preset('caddx_vista_sd', 'caddxVista', 'sd', layout('ALTITUDE 24,5; BAT_VOLT 24,1; BATUSED 25,3; CURRENT 26,2; FLTMODE 0,7; '
    + 'GPSLAT 9,10; GPSLONG 9,11; GSPEED 0,11; HEADING 13,2; HOME 11,1; HORIZON 15,7; MESSAGE 0,5; RSSI 1,3; SATS 0,2; THROTTLE 25,7; '
    + 'VSPEED 24,6'), WITH_OPTION),
  preset('caddx_vista_hd', 'caddxVista', 'hd', layout('ALTITUDE 45,8; BAT_VOLT 45,1; BATUSED 46,3; COMPASS 26,3; CURRENT 47,2; '
    + 'FLTMODE 0,10; GPSLAT 21,15; GPSLONG 21,16; GSPEED 1,15; HEADING 24,2; HOME 23,1; HORIZON 27,10; MESSAGE 0,7; RSSI 1,3; SATS 0,2; '
    + 'THROTTLE 46,11; VSPEED 45,9'), WITH_OPTION),
  preset('runcam_link_hd', 'runcamLink', 'hd', layout('ALTITUDE 45,10; BAT_VOLT 45,1; BATUSED 45,3; COMPASS 25,3; CURRENT 46,2; '
    + 'FLTMODE 1,8; GPSLAT 19,14; GPSLONG 19,15; GSPEED 1,14; HEADING 24,2; HOME 22,1; HORIZON 25,8; MESSAGE 1,7; RSSI 1,3; SATS 1,2; '
    + 'THROTTLE 45,12; VSPEED 45,11'), WITH_OPTION),
  preset('hdzero_sd', 'hdzero', 'sd', LAYOUT_A, CELLS_ONLY),
])

// Each device once, in the order of its first preset, with its variants.
export function presetDevices(presets = OSD_DEVICE_PRESETS) {
  const devices = new Map()
  for (const p of presets) {
    if (!devices.has(p.device)) devices.set(p.device, [])
    devices.get(p.device).push(p)
  }
  return [...devices].map(([device, variants]) => ({ device, variants }))
}

// Every item off, then the preset's items placed and on, then (when asked) its globals; only
// parameters the vehicle has are staged. OSD_OPTIONS gets the preset's bits set into its current
// value: the user's other option bits stay as they are.
export function applyOsdPreset(preset, screen, { get, has, withGlobals = true }) {
  const stages = []
  const stage = (name, value) => {
    if (has(name)) stages.push([name, value])
  }
  for (const item of screen.items) stage(item.en, 0)
  for (const [key, [x, y]] of Object.entries(preset.items)) {
    const prefix = `${screen.prefix}${key}_`
    stage(`${prefix}X`, x)
    stage(`${prefix}Y`, y)
    stage(`${prefix}EN`, 1)
  }
  if (withGlobals) {
    for (const [name, value] of Object.entries(preset.globals)) {
      stage(name, name === 'OSD_OPTIONS' ? (Number(get(name)) || 0) | value : value)
    }
  }
  return { stages, hd: preset.aspect === 'hd' }
}
