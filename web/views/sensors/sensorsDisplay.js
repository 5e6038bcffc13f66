// What the Sensors page shows, worked out from the calibration store's plain values.

const ALL_TYPES = ['copter', 'plane', 'rover', 'sub', 'tracker']

// The tabs in order, with the vehicle types that have them and the adapter capability each needs.
export const SENSOR_TABS = Object.freeze([
  { id: 'accel', labelKey: 'sensors.tabAccel', types: ALL_TYPES, capability: 'accel' },
  { id: 'level', labelKey: 'sensors.tabLevel', types: ALL_TYPES, capability: 'level' },
  { id: 'compass', labelKey: 'sensors.tabCompass', types: ALL_TYPES, capability: 'compass' },
  { id: 'baro', labelKey: 'sensors.tabBaro', types: ALL_TYPES, capability: 'baro' },
  { id: 'battery', labelKey: 'sensors.tabBattery', types: ALL_TYPES, capability: 'battery' },
  { id: 'compassMot', labelKey: 'sensors.tabCompassMot', types: ['copter'], capability: 'compassMot' },
  { id: 'esc', labelKey: 'sensors.tabEsc', types: ['copter'], capability: 'esc' },
  { id: 'airspeed', labelKey: 'sensors.tabAirspeed', types: ['plane'], capability: 'airspeed' },
])

// The tab ids a vehicle of this type gets; a capability the adapter reports as false hides its tab,
// and without an adapter every capability counts as there.
export function visibleTabs(vehicleType, adapter) {
  const type = vehicleType || 'copter'
  const capabilities = adapter?.capabilities ?? {}
  return SENSOR_TABS.filter((tab) => tab.types.includes(type) && capabilities[tab.capability] !== false).map((tab) => tab.id)
}

// Calibrations whose success opens the success dialog, with the title key each is named by there.
export const SUCCESS_TITLES = Object.freeze({
  accel: 'sensors.accel.title',
  level: 'sensors.level.title',
  compass: 'sensors.compassCal.title',
  baro: 'sensors.baro.title',
  compassMot: 'sensors.compassMot.title',
  esc: 'sensors.esc.title',
})

const BADGES = {
  success: ['success', 'sensors.calSuccess'],
  failed: ['danger', 'sensors.calFailed'],
  running: ['warning', 'sensors.calRunning'],
}

// A calibration state's badge: { variant, key }.
export function stateBadge(state) {
  const [variant, key] = BADGES[state] ?? ['muted', 'sensors.calIdle']
  return { variant, key }
}

const MAG_CAL_NAMES = { 2: 'STEP 1', 3: 'STEP 2', 4: 'SUCCESS', 5: 'FAILED' }

// A compass report's status badge: success colour only for SUCCESS.
export function reportBadge(calStatus) {
  return {
    text: MAG_CAL_NAMES[calStatus] ?? `STATUS_${calStatus}`,
    variant: calStatus === 4 ? 'success' : 'danger',
  }
}

// "X=12.3 Y=-4.0 Z=0.5" with the given decimals; "—" for a missing value.
export function xyz(x, y, z, decimals = 1) {
  const one = (v) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(decimals) : '—')
  return `X=${one(x)} Y=${one(y)} Z=${one(z)}`
}

export function fixed(value, decimals) {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(decimals) : '—'
}

// The offsets' colour style from getOffsetColor's answer.
export function offsetStyle(color) {
  if (color === 'good') return 'positive'
  if (color === 'warning') return 'warning'
  return 'danger'
}

// A log entry's local time as hh:mm:ss.
export function logTime(ms) {
  const d = new Date(ms)
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
}

// The ring of the overall compass progress: circumference and the dash offset that leaves the rest
// undrawn, from 12 o'clock clockwise.
export const RING = Object.freeze({ radius: 42, stroke: 8 })
export function ringDash(percent) {
  const circumference = 2 * Math.PI * RING.radius
  const share = Math.min(100, Math.max(0, Number(percent) || 0)) / 100
  return { circumference, offset: circumference * (1 - share) }
}

// The motor-interference plot: 280 × 180, interference and current (scaled to the largest current)
// over throttle, once there are two samples.
export const PLOT = Object.freeze({ width: 280, height: 180, left: 20, grid: [45, 90, 135] })
const one = (v) => Math.round(v * 10) / 10

export function compassMotLines(samples) {
  if (!Array.isArray(samples) || samples.length < 2) return null
  const largest = Math.max(1, ...samples.map((s) => Number(s.current) || 0))
  const x = (s) => one((s.throttle / 100) * PLOT.width)
  const interference = samples.map((s) => `${x(s)},${one(PLOT.height - (s.interference / 100) * PLOT.height)}`).join(' ')
  const current = samples.map((s) => `${x(s)},${one(PLOT.height - (s.current / largest) * PLOT.height)}`).join(' ')
  return { interference, current }
}

// The last sample's figures as the panel shows them.
export function compassMotFigures(samples) {
  const last = samples?.[samples.length - 1]
  return {
    throttle: last ? `${fixed(last.throttle, 0)}%` : '—',
    interference: last ? `${fixed(last.interference, 1)}%` : '—',
    current: last ? `${fixed(last.current, 2)} A` : '—',
    compensation: last ? xyz(last.compX, last.compY, last.compZ, 1) : '—',
  }
}
