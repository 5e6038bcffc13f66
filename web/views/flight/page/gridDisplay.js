// What the flight page's data grid shows of the telemetry store: highlight tiles with a tone, sections
// of labelled values (some only while they apply) and the sensor health chips. Labels are catalogue keys.
//
//   gridTiles(telemetry)     -> [{ key, labelKey, value, unit, tone }]
//   gridSections(telemetry)  -> [{ key, titleKey, items: [{ key, labelKey, value, unit, cls }] }]
//   sensorSummary(telemetry) -> { healthy, total, allHealthy, chips: [{ id, labelKey, healthy }] }

export function gridTiles(t) {
  const tile = (key, labelKey, value, unit, tone) => ({ key, labelKey, value, unit, tone })
  return [
    tile('sats', 'flightTelemetry.satellites', String(t.gpsSatCount ?? 0), '', bandTone(t.gpsSatCount, 6, 10)),
    tile('rssi', 'flightTelemetry.rssi', String(t.signalStrength ?? 0), '%', bandTone(t.signalStrength, 30, 60)),
    tile('speed', 'flightTelemetry.groundSpeed', fixed(t.groundSpeed, 1), 'm/s', 'info'),
    tile('airSpeed', 'flightTelemetry.airSpeed', fixed(t.airspeed, 1), 'm/s', 'info'),
    tile('alt', 'flightTelemetry.altRel', fixed(t.altitude, 1), 'm', 'accent'),
    tile('altMsl', 'flightTelemetry.altMsl', fixed(t.gpsAltMsl, 1), 'm', 'accent'),
    tile('volt', 'flightTelemetry.voltage', fixed(t.batteryVoltage, 1), 'V', voltageTone(t.batteryVoltage, t.batteryPercent)),
    tile('curr', 'flightTelemetry.current', fixed(t.batteryCurrent, 1), 'A', 'amber'),
  ]
}

export function gridSections(t) {
  const attitude = t.attitude ?? {}
  const position = t.position ?? {}
  const placed = position.lat != null && position.lng != null
  const percent = t.batteryPercent ?? 0
  const clips = [t.clipping0 ?? 0, t.clipping1 ?? 0, t.clipping2 ?? 0]
  const sections = [
    section('attitude', 'flightTelemetry.attitude', [
      item('roll', 'flightTelemetry.panel.roll', fixed(attitude.roll, 1), '°'),
      item('pitch', 'flightTelemetry.panel.pitch', fixed(attitude.pitch, 1), '°'),
      item('yaw', 'flightTelemetry.panel.yaw', fixed(attitude.yaw, 0), '°'),
    ]),
    section('speed', 'flightTelemetry.speed', [
      item('vs', 'flightTelemetry.grid.vs', climbText(t.climbRate), 'm/s', climbClass(t.climbRate)),
      item('dist', 'flightTelemetry.grid.dist', ...distance(t.distanceTraveled)),
      t.rangefinderDist > 0 && item('rngf', 'flightTelemetry.grid.rngf', fixed(t.rangefinderDist, 2), 'm'),
    ]),
    section('gps', 'flightTelemetry.gps', [
      item('fix', 'flightTelemetry.panel.fixType', String(t.gpsFix ?? '---')),
      item('hdop', 'flightTelemetry.panel.hdop', fixed(t.gpsHdop, 2)),
      item('lat', 'flightTelemetry.panel.latitude', placed ? fixed(position.lat, 7) : NONE),
      item('lng', 'flightTelemetry.panel.longitude', placed ? fixed(position.lng, 7) : NONE),
    ]),
    section('battery', 'flightTelemetry.battery', [
      item('pct', 'flightTelemetry.panel.remaining', String(percent), '%', percent > 0 && percent < 20 ? 'negative' : percent > 50 ? 'positive' : ''),
      t.battery2Voltage > 0 && item('volt2', 'flightTelemetry.grid.volt2', fixed(t.battery2Voltage, 1), 'V'),
      t.battery2Voltage > 0 && item('curr2', 'flightTelemetry.grid.curr2', fixed(t.battery2Current, 1), 'A'),
    ]),
    t.windSpeed > 0 && section('wind', 'flightTelemetry.wind', [
      item('windSpd', 'flightTelemetry.grid.windSpd', fixed(t.windSpeed, 1), 'm/s'),
      item('windDir', 'flightTelemetry.grid.windDir', fixed(t.windDirection, 0), '°'),
    ]),
    t.wpDist > 0 && section('navigation', 'flightTelemetry.navigation', [
      item('wpDist', 'flightTelemetry.wpDist', fixed(t.wpDist, 0), 'm'),
      item('navBrg', 'flightTelemetry.grid.navBrg', fixed(t.navBearing, 0), '°'),
      item('tgtBrg', 'flightTelemetry.grid.tgtBrg', fixed(t.targetBearing, 0), '°'),
    ]),
    ((t.terrainHeight ?? 0) !== 0 || t.terrainLoaded > 0) && section('terrain', 'flightTelemetry.terrain.label', [
      item('terrHt', 'flightTelemetry.grid.terrHt', fixed(t.terrainHeight, 1), 'm'),
      item('terrLoad', 'flightTelemetry.grid.terrLoad', String(t.terrainLoaded ?? 0)),
      item('terrPend', 'flightTelemetry.grid.terrPend', String(t.terrainPending ?? 0)),
    ]),
    section('vibration', 'flightTelemetry.vibration', [
      item('vibX', 'flightTelemetry.grid.vibX', fixed(t.vibX, 1), 'm/s²', vibrationClass(t.vibX, VIBRATION_LIMIT_XY)),
      item('vibY', 'flightTelemetry.grid.vibY', fixed(t.vibY, 1), 'm/s²', vibrationClass(t.vibY, VIBRATION_LIMIT_XY)),
      item('vibZ', 'flightTelemetry.grid.vibZ', fixed(t.vibZ, 1), 'm/s²', vibrationClass(t.vibZ, VIBRATION_LIMIT_Z)),
      item('clip', 'flightTelemetry.grid.clip', clips.join('/'), '', clips.reduce((a, b) => a + b, 0) > 0 ? 'negative' : ''),
    ]),
    section('ekf', 'flightTelemetry.ekf', [
      item('ekfVel', 'flightTelemetry.grid.ekfVel', fixed(t.ekfVelocity, 3), '', ekfClass(t.ekfVelocity)),
      item('ekfPH', 'flightTelemetry.grid.ekfPH', fixed(t.ekfPosHoriz, 3), '', ekfClass(t.ekfPosHoriz)),
      item('ekfPV', 'flightTelemetry.grid.ekfPV', fixed(t.ekfPosVert, 3), '', ekfClass(t.ekfPosVert)),
      item('ekfCmp', 'flightTelemetry.grid.ekfCmp', fixed(t.ekfCompass, 3), '', ekfClass(t.ekfCompass)),
    ]),
  ]
  return sections.filter(Boolean)
}

export function sensorSummary(t) {
  const chips = (t.sensors ?? []).map((s) => ({ id: s.id, labelKey: s.nameKey, healthy: !!s.healthy }))
  const healthy = chips.filter((c) => c.healthy).length
  return { healthy, total: chips.length, allHealthy: healthy === chips.length, chips }
}

// ---- helpers ----

const NONE = '---'
const VIBRATION_LIMIT_XY = 30
const VIBRATION_LIMIT_Z = 40

const item = (key, labelKey, value, unit = '', cls = '') => ({ key, labelKey, value, unit, cls })
const section = (key, titleKey, items) => ({ key, titleKey, items: items.filter(Boolean) })

function fixed(value, decimals) {
  const number = Number(value ?? 0)
  return Number.isFinite(number) ? number.toFixed(decimals) : NONE
}

// Nothing is muted; below `low` negative, below `good` warning, else positive.
function bandTone(value, low, good) {
  const number = Number(value ?? 0)
  if (!(number > 0)) return 'muted'
  return number < low ? 'negative' : number < good ? 'warning' : 'positive'
}

function voltageTone(voltage, percent) {
  if (!(voltage > 0)) return 'muted'
  if (percent > 0 && percent < 20) return 'negative'
  return percent > 0 && percent < 40 ? 'warning' : 'positive'
}

function climbText(rate) {
  const text = fixed(rate, 1)
  return rate > 0 ? `+${text}` : text
}

const climbClass = (rate) => (rate > 0.1 ? 'positive' : rate < -0.1 ? 'negative' : '')

// From a kilometre on, kilometres with two decimals.
function distance(metres) {
  const m = Number(metres ?? 0)
  return m >= 1000 ? [fixed(m / 1000, 2), 'km'] : [fixed(m, 0), 'm']
}

function vibrationClass(value, limit) {
  if (value > limit) return 'negative'
  return value > 0.7 * limit ? 'warning' : ''
}

const ekfClass = (variance) => (variance > 0.8 ? 'negative' : variance > 0.5 ? 'warning' : '')
