// The entries of the navigation column, one list per application mode, and the INAV column's width.
//   navEntriesFor('px4') -> the ArduPilot/PX4 entries a PX4 vehicle can open
//   inavSidebarWidth(['Setup', 'Mission Control']) -> 172

export const INAV_ICON_DIR = '/inav/images/icons/'

// Inline drawings on a 24x24 grid, stroked in the text colour (NavIcon draws them): [element, attributes].
const ICONS = {
  flightData: [['path', { d: 'M3 11.5 21 4l-7.5 18-2.6-7.9z' }], ['path', { d: 'm10.9 14.1 3.6-3.6' }]],
  basicConfig: [['path', { d: 'M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1' }], ['circle', { cx: 15, cy: 6, r: 2 }], ['circle', { cx: 9, cy: 12, r: 2 }], ['circle', { cx: 17, cy: 18, r: 2 }]],
  px4Setup: [['rect', { x: 6, y: 6, width: 12, height: 12, rx: 2 }], ['path', { d: 'M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4' }], ['path', { d: 'M10 10h4v4h-4z' }]],
  sensors: [['circle', { cx: 12, cy: 12, r: 8.5 }], ['path', { d: 'm15.5 8.5-2.3 4.7-4.7 2.3 2.3-4.7z' }]],
  radio: [['rect', { x: 3, y: 9, width: 18, height: 11, rx: 3 }], ['path', { d: 'M7 9 5 3M17 9l2-6' }], ['circle', { cx: 8, cy: 14.5, r: 2 }], ['circle', { cx: 16, cy: 14.5, r: 2 }]],
  osd: [['rect', { x: 2.5, y: 4, width: 19, height: 13, rx: 2 }], ['path', { d: 'M8 21h8M12 17v4M6 8h4M14 13h4' }], ['path', { d: 'M9 11.5h6' }]],
  parameters: [['path', { d: 'M9 6h11M9 12h11M9 18h11' }], ['circle', { cx: 4.5, cy: 6, r: 1 }], ['circle', { cx: 4.5, cy: 12, r: 1 }], ['circle', { cx: 4.5, cy: 18, r: 1 }]],
  pidTuning: [['path', { d: 'M2 12h3l2.5-6 4 13 3.5-10 2 3H22' }]],
  mission: [['path', { d: 'M12 21s6-5.6 6-10.5A6 6 0 0 0 6 10.5C6 15.4 12 21 12 21z' }], ['circle', { cx: 12, cy: 10.5, r: 2.2 }]],
  dronecan: [['path', { d: 'M2 12h20' }], ['circle', { cx: 6, cy: 6, r: 2 }], ['circle', { cx: 12, cy: 18, r: 2 }], ['circle', { cx: 18, cy: 6, r: 2 }], ['path', { d: 'M6 8v4M12 12v4M18 8v4' }]],
  remoteId: [['rect', { x: 3, y: 5, width: 18, height: 14, rx: 2 }], ['circle', { cx: 9, cy: 11, r: 2.2 }], ['path', { d: 'M5.8 16.2c.6-1.6 1.8-2.4 3.2-2.4s2.6.8 3.2 2.4M14.5 10h4M14.5 13.5h3' }]],
  rtk: [['rect', { x: 9.5, y: 6.5, width: 5, height: 5, rx: 1, transform: 'rotate(45 12 9)' }], ['path', { d: 'm6 3 3.2 3.2M18 15l-3.2-3.2M3.5 5.5 6 3M18 15l2.5-2.5M13.8 10.8 18 15' }], ['path', { d: 'M4 14a6 6 0 0 0 6 6M4 17.5A2.5 2.5 0 0 0 6.5 20' }]],
  utilities: [['rect', { x: 3, y: 3, width: 7.5, height: 7.5, rx: 1.5 }], ['rect', { x: 13.5, y: 3, width: 7.5, height: 7.5, rx: 1.5 }], ['rect', { x: 3, y: 13.5, width: 7.5, height: 7.5, rx: 1.5 }], ['path', { d: 'M17.25 14v6.5M14 17.25h6.5' }]],
  knowledge: [['path', { d: 'M4 5.5A2.5 2.5 0 0 1 6.5 3H20v15H6.5A2.5 2.5 0 0 0 4 20.5z' }], ['path', { d: 'M4 20.5A2.5 2.5 0 0 0 6.5 23H20v-5M8.5 7.5h7M8.5 11h5' }]],
  settings: [['circle', { cx: 12, cy: 12, r: 3 }], ['path', { d: 'M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1' }]],
}

const entry = (id, firmwares) => ({ id, labelKey: `nav.${id}`, route: id, ...(firmwares ? { firmwares } : {}), icon: ICONS[id] })

export const NAV_ENTRIES = Object.freeze([
  entry('flightData'),
  entry('basicConfig', ['ardupilot']),
  entry('px4Setup', ['px4']),
  entry('sensors'),
  entry('radio'),
  entry('osd', ['ardupilot']),
  entry('parameters'),
  entry('pidTuning'),
  entry('mission'),
  entry('dronecan', ['ardupilot']),
  entry('remoteId'),
  entry('rtk'),
  entry('utilities'),
  entry('knowledge'),
])

export const SETTINGS_ENTRY = Object.freeze(entry('settings'))

const inavEntry = (key, file) => ({
  id: `inav.${key}`, labelKey: `inav.nav.${key}`, route: `inav.${key}`, iconFile: `${INAV_ICON_DIR}${file}`,
})

export const INAV_NAV_ENTRIES = Object.freeze([
  inavEntry('status', 'cf_icon_setup_grey.svg'),
  inavEntry('calibration', 'cf_icon_cal_grey.svg'),
  inavEntry('mixer', 'cf_icon_mixer_grey.svg'),
  inavEntry('outputs', 'cf_icon_motor_grey.svg'),
  inavEntry('ports', 'cf_icon_ports_grey.svg'),
  inavEntry('configuration', 'cf_icon_config_grey.svg'),
  inavEntry('failsafe', 'cf_icon_failsafe_grey.svg'),
  inavEntry('pidTuning', 'cf_icon_pid_grey.svg'),
  inavEntry('advancedTuning', 'cf_icon_advanced_grey.svg'),
  inavEntry('programming', 'cf_icon_adjust_grey.svg'),
  inavEntry('receiver', 'cf_icon_rx_grey.svg'),
  inavEntry('auxiliary', 'cf_icon_modes_grey.svg'),
  inavEntry('adjustments', 'cf_icon_adjust_grey.svg'),
  inavEntry('gps', 'cf_icon_gps_grey.svg'),
  inavEntry('magnetometer', 'cf_icon_mag_grey.svg'),
  inavEntry('missionControl', 'cf_icon_mission_grey.svg'),
  inavEntry('osd', 'icon_osd.svg'),
  inavEntry('ledStrip', 'cf_icon_led_grey.svg'),
  inavEntry('sensors', 'cf_icon_sensors_grey.svg'),
  inavEntry('logging', 'cf_icon_log_grey.svg'),
  inavEntry('onboardLogging', 'cf_icon_log_grey.svg'),
  inavEntry('cli', 'cf_icon_cli_grey.svg'),
])

// The ArduPilot/PX4 entries the active firmware plugin can open; every entry while none is active.
export function navEntriesFor(pluginId) {
  if (!pluginId) return [...NAV_ENTRIES]
  return NAV_ENTRIES.filter((e) => !e.firmwares || e.firmwares.includes(pluginId))
}

// A label's width in units: CJK ideographs are wide, capitals about one unit, the rest narrower.
export function labelUnits(text) {
  let units = 0
  for (const ch of String(text ?? '')) {
    const code = ch.codePointAt(0)
    if (code >= 0x4e00 && code <= 0x9fff) units += 1.45
    else if (ch >= 'A' && ch <= 'Z') units += 1
    else units += 0.85
  }
  return units
}

export const INAV_SIDEBAR_MIN_PX = 136
const INAV_SIDEBAR_BASE_PX = 64
const INAV_SIDEBAR_PX_PER_UNIT = 8.2

export function inavSidebarWidth(labels) {
  const widest = Math.max(0, ...labels.map(labelUnits))
  return Math.max(INAV_SIDEBAR_MIN_PX, Math.ceil(INAV_SIDEBAR_BASE_PX + INAV_SIDEBAR_PX_PER_UNIT * widest))
}

// User name, else e-mail, else telephone; empty when signed out.
export function displayName(user) {
  if (!user) return ''
  return [user.username, user.email, user.telephone ?? user.phone].map((v) => (v == null ? '' : String(v).trim())).find(Boolean) ?? ''
}

// The avatar's letter: first character of the user name, else of the e-mail, upper-cased.
export function avatarInitial(user) {
  const source = [user?.username, user?.email].map((v) => (v == null ? '' : String(v).trim())).find(Boolean) ?? ''
  return source ? [...source][0].toUpperCase() : ''
}
