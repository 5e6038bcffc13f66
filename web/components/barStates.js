// What the top bar and the footer show, worked out from store values: texts, levels and colours.
// Levels: "ok" | "warn" | "error"; fill colours: "accent" | "warning" | "danger".
import { byteSize } from '../services/format.js'

// ---- INAV ----

const ARMING_FLAG_NAMES = [
  [0, 'OK'], [1, 'PREVENT'], [2, 'ARMED'], [3, 'WAS_ARMED'], [8, 'NOT_LEVEL'], [9, 'CALIBRATING'],
  [10, 'OVERLOADED'], [11, 'NAV_SAFETY'], [12, 'COMPASS'], [13, 'ACCEL'], [15, 'HW_FAILURE'], [26, 'INVALID_SETTING'],
]
const NO_VALUE = '—'

export function armingFlagText(flags) {
  if (!flags) return NO_VALUE
  if (flags === 1) return 'OK_TO_ARM'
  const names = ARMING_FLAG_NAMES.filter(([bit]) => ((flags >>> bit) & 1) === 1).map(([, name]) => name)
  return names.length ? names.join(', ') : NO_VALUE
}

// key, icon slug, short label, tooltip key under inav.status.
export const INAV_SENSORS = Object.freeze([
  { key: 'gyro', slug: 'gyro', label: 'Gyro', tooltipKey: 'sensorGyro', status: 'gyroHwStatus' },
  { key: 'acc', slug: 'acc', label: 'Acc', tooltipKey: 'sensorAcc', status: 'accHwStatus' },
  { key: 'mag', slug: 'mag', label: 'Mag', tooltipKey: 'sensorMag', status: 'magHwStatus' },
  { key: 'baro', slug: 'baro', label: 'Baro', tooltipKey: 'sensorBaro', status: 'baroHwStatus' },
  { key: 'gps', slug: 'sat', label: 'GPS', tooltipKey: 'sensorGps', status: 'gpsHwStatus' },
  { key: 'sonar', slug: 'sonar', label: 'Sonar', tooltipKey: 'sensorRange', status: 'rangeHwStatus' },
  { key: 'opflow', slug: 'flow', label: 'Flow', tooltipKey: 'sensorFlow', status: 'flowHwStatus' },
  { key: 'airspeed', slug: 'airspeed', label: 'Pitot', tooltipKey: 'sensorSpeed', status: 'speedHwStatus' },
])
export const SENSOR_ICON_STATES = Object.freeze(['on', 'off', 'error'])

// Hardware status 1 is working, 2 and up failed; a gyro is never shown as failed.
export function sensorState(key, hwStatus) {
  if (hwStatus === 1) return 'on'
  if (hwStatus >= 2 && key !== 'gyro') return 'error'
  return 'off'
}

export const sensorIcon = (slug, state) => `/inav/images/icons/sensor_${slug}_${state}.png`

export function dataflashSummary({ totalSize = 0, usedSize = 0 } = {}) {
  const usedPercent = totalSize > 0 ? Math.round((usedSize / totalSize) * 100) : 0
  const freePercent = Math.max(0, 100 - usedPercent)
  return {
    usedPercent,
    freePercent,
    freeMb: (Math.max(0, totalSize - usedSize) / 1048576).toFixed(1),
    fill: freePercent > 30 ? 'accent' : freePercent > 10 ? 'warning' : 'danger',
  }
}

// The link icon is lit while frames keep coming.
export const LINK_FRESH_MS = 1500
export const linkActive = (connected, lastFrameMs, now) => Boolean(connected && lastFrameMs > 0 && now - lastFrameMs < LINK_FRESH_MS)

// ---- Shared levels ----

export const batteryFill = (percent) => (percent > 50 ? 'accent' : percent > 20 ? 'warning' : 'danger')

// A load: warning above 80, error above 95.
export const loadLevel = (percent) => (percent > 95 ? 'error' : percent > 80 ? 'warn' : 'ok')

// A link quality: warning below 80, error below 50.
export const qualityLevel = (percent) => (percent < 50 ? 'error' : percent < 80 ? 'warn' : 'ok')

export const countLevel = (count) => (count > 0 ? 'warn' : 'ok')

// STATUSTEXT severities 0-2 are errors, 3-4 warnings, the rest information.
export const severityLevel = (severity) => (severity <= 2 ? 'error' : severity <= 4 ? 'warn' : 'info')

// ---- Top bar cells ----

const DASH = '---'

export function precheckCell({ connected, allSensorsHealthy, rows }) {
  if (!connected) return { value: DASH, level: '' }
  if (allSensorsHealthy) return { value: 'OK', level: 'ok' }
  return { value: String(rows.filter((r) => r.state === 'error' || r.state === 'warning').length), level: 'warn' }
}

export function rtkFixOf(gpsFix) {
  if (gpsFix === 'RTK Fixed') return 'fixed'
  if (gpsFix === 'RTK Float') return 'float'
  return null
}

export const gpsLevel = (satellites) => (satellites < 6 ? 'warn' : 'ok')

const coordinate = (value) => (typeof value === 'number' && Number.isFinite(value) ? value.toFixed(6) : '-')

// Rows of the GPS pop-over: [labelKey, value]. rtk: {connected, bps}; accuracy in metres.
export function gpsPopoverRows({ gpsFix, gpsSatCount, gpsHdop, position, rtkAccuracy }, rtk) {
  const rows = [
    ['topbar.fixType', gpsFix],
    ['topbar.satellites', String(gpsSatCount)],
    ['topbar.hdop', String(gpsHdop)],
    ['topbar.position', position?.lat == null || position?.lng == null ? '-' : `${coordinate(position.lat)}, ${coordinate(position.lng)}`],
  ]
  const fix = rtkFixOf(gpsFix)
  if (fix || rtk?.connected) {
    rows.push(['topbar.rtk', { key: fix === 'fixed' ? 'topbar.rtkFixed' : fix === 'float' ? 'topbar.rtkFloat' : 'topbar.noRtk' }])
    if (rtk?.connected) rows.push(['topbar.dataRate', `${rtk.bps ?? 0} B/s`])
    if (rtkAccuracy > 0) rows.push(['topbar.accuracy', `${(rtkAccuracy * 100).toFixed(1)} cm`])
  }
  return rows
}

export const signalText = (strength, na) => (strength > 0 ? `${strength}%` : na)

// The message "flightModes.<mode>.name" when the catalogue has it, else the mode text itself.
export function flightModeName(mode, { t, te }) {
  if (!mode || mode === DASH) return DASH
  const key = `flightModes.${mode}.name`
  return te(key) ? t(key) : mode
}

export function flightModeDescription(mode, { t, te }) {
  const key = `flightModes.${mode}.desc`
  return mode && te(key) ? t(key) : ''
}

// ---- Footer ----

// Rows of the statistics panel: [labelKey, text, level]. count: the locale's number format.
export function linkStatsRows(stats, count = (n) => n.toLocaleString()) {
  return [
    ['footer.link', `${stats.linkQuality}%`, qualityLevel(stats.linkQuality)],
    ['footer.packetsReceived', count(stats.packetsRx), ''],
    ['footer.packetsLost', count(stats.packetsLost), countLevel(stats.packetsLost)],
    ['footer.packetsPerSec', count(stats.packetsPsec), ''],
    ['footer.maxInterval', `${count(stats.maxInterval)} ms`, ''],
    ['footer.rxRate', `${byteSize(stats.bytesRxPsec)}/s`, ''],
    ['footer.txRate', `${byteSize(stats.bytesTxPsec)}/s`, ''],
    ['footer.bytesReceived', byteSize(stats.bytesRx), ''],
    ['footer.bytesSent', byteSize(stats.bytesTx), ''],
  ]
}

export const MESSAGE_PANEL_LIMIT = 80
