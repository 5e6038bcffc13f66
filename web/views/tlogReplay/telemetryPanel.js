// What the replay's telemetry panel and attitude indicator show for one snapshot.

const DEG = 180 / Math.PI
const KMH = 3.6
const UNKNOWN_HEADING = 36000
const DASH = '—'
const FIX_NAMES = ['No GPS', 'No Fix', '2D Fix', '3D Fix', 'DGPS', 'RTK Float', 'RTK Fix']

// A number from the snapshot, or undefined when the message or field is missing.
function field(snapshot, message, name) {
  const value = snapshot?.[message]?.[name]
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

const scaled = (value, scale) => (value === undefined ? undefined : value * scale)

// The cursor's heading in degrees: the position's heading when known, else the HUD's, else north.
export function headingOf(snapshot) {
  const hdg = field(snapshot, 'GLOBAL_POSITION_INT', 'hdg')
  if (hdg !== undefined) return hdg > UNKNOWN_HEADING ? 0 : hdg / 100
  return field(snapshot, 'VFR_HUD', 'heading') ?? 0
}

export function rssiPercent(snapshot) {
  const rssi = field(snapshot, 'RC_CHANNELS', 'rssi')
  return rssi >= 1 && rssi <= 254 ? Math.round((100 * rssi) / 254) : 0
}

export function fixName(fixType) {
  return FIX_NAMES[fixType] ?? 'No Fix'
}

// The indicator's source record; missing values count as zero.
export function hudSource(snapshot) {
  const fixType = field(snapshot, 'GPS_RAW_INT', 'fix_type')
  return {
    roll: (field(snapshot, 'ATTITUDE', 'roll') ?? 0) * DEG,
    pitch: (field(snapshot, 'ATTITUDE', 'pitch') ?? 0) * DEG,
    heading: headingOf(snapshot),
    speed: field(snapshot, 'VFR_HUD', 'groundspeed') ?? 0,
    alt: field(snapshot, 'VFR_HUD', 'alt') ?? 0,
    climb: field(snapshot, 'VFR_HUD', 'climb') ?? 0,
    armed: Boolean(snapshot?._armed),
    rssi: rssiPercent(snapshot),
    gpsFix: fixType === undefined ? 'No GPS' : fixName(fixType),
    sats: field(snapshot, 'GPS_RAW_INT', 'satellites_visible') ?? 0,
  }
}

// Row: [label key, value, unit, decimals]; decimals 0 shows a whole number.
const row = (labelKey, value, unit = '', decimals = 2) => ({ labelKey, text: valueText(value, unit, decimals) })

function valueText(value, unit, decimals) {
  if (value === undefined) return DASH
  const number = decimals === 0 ? String(Math.round(value)) : value.toFixed(decimals)
  return unit ? `${number} ${unit}` : number
}

const has = (snapshot, message) => Boolean(snapshot?.[message])

// The panel's sections in order: { titleKey, rows: [{ labelKey, text }] }; sections whose message
// the log lacks are left out.
export function panelSections(snapshot) {
  const f = (message, name) => field(snapshot, message, name)
  const sections = [
    { titleKey: 'flightTelemetry.attitude', rows: [
      row('flightTelemetry.panel.roll', scaled(f('ATTITUDE', 'roll'), DEG), '°'),
      row('flightTelemetry.panel.pitch', scaled(f('ATTITUDE', 'pitch'), DEG), '°'),
      row('flightTelemetry.panel.yaw', scaled(f('ATTITUDE', 'yaw'), DEG), '°'),
    ] },
    { titleKey: 'flightTelemetry.panel.speedAlt', rows: [
      row('flightTelemetry.groundSpeed', scaled(f('VFR_HUD', 'groundspeed'), KMH), 'km/h'),
      row('flightTelemetry.airSpeed', scaled(f('VFR_HUD', 'airspeed'), KMH), 'km/h'),
      row('flightTelemetry.altRel', f('VFR_HUD', 'alt'), 'm'),
      row('flightTelemetry.climbRate', scaled(f('VFR_HUD', 'climb'), KMH), 'km/h'),
      row('flightTelemetry.panel.heading', f('VFR_HUD', 'heading'), '°'),
    ] },
  ]
  if (has(snapshot, 'GLOBAL_POSITION_INT') || has(snapshot, 'GPS_RAW_INT')) {
    const lat = snapshot._lat
    const lng = snapshot._lng
    sections.push({ titleKey: 'flightTelemetry.panel.position', rows: [
      row('flightTelemetry.panel.latitude', Number.isFinite(lat) ? lat : undefined, '', 7),
      row('flightTelemetry.panel.longitude', Number.isFinite(lng) ? lng : undefined, '', 7),
      row('flightTelemetry.panel.altMsl', scaled(f('GLOBAL_POSITION_INT', 'alt'), 0.001), 'm'),
    ] })
  }
  if (has(snapshot, 'GPS_RAW_INT')) {
    sections.push({ titleKey: 'flightTelemetry.panel.gps', rows: [
      row('flightTelemetry.panel.fixType', f('GPS_RAW_INT', 'fix_type'), '', 0),
      row('flightTelemetry.panel.satellites', f('GPS_RAW_INT', 'satellites_visible'), '', 0),
      row('flightTelemetry.panel.hdop', scaled(f('GPS_RAW_INT', 'eph'), 0.01)),
    ] })
  }
  if (has(snapshot, 'SYS_STATUS')) {
    const remaining = f('SYS_STATUS', 'battery_remaining')
    sections.push({ titleKey: 'flightTelemetry.battery', rows: [
      row('flightTelemetry.panel.voltage', scaled(f('SYS_STATUS', 'voltage_battery'), 0.001), 'V'),
      row('flightTelemetry.panel.current', scaled(f('SYS_STATUS', 'current_battery'), 0.01), 'A'),
      ...(remaining >= 0 ? [row('flightTelemetry.panel.remaining', remaining, '%', 0)] : []),
    ] })
  }
  sections.push({ titleKey: 'flightTelemetry.panel.system', rows: [
    row('flightTelemetry.panel.cpuLoad', scaled(f('SYS_STATUS', 'load'), 0.1), '%'),
    row('flightTelemetry.panel.dropRate', f('SYS_STATUS', 'drop_rate_comm'), '', 0),
    row('flightTelemetry.panel.commErrors', f('SYS_STATUS', 'errors_comm'), '', 0),
  ] })
  if (has(snapshot, 'RC_CHANNELS') || has(snapshot, 'RADIO_STATUS')) {
    sections.push({ titleKey: 'flightTelemetry.panel.signal', rows: [
      { labelKey: 'flightTelemetry.panel.rssi', text: has(snapshot, 'RC_CHANNELS') ? `${rssiPercent(snapshot)} %` : DASH },
      row('flightTelemetry.panel.channels', f('RC_CHANNELS', 'chancount'), '', 0),
      row('flightTelemetry.panel.remoteRssi', f('RADIO_STATUS', 'remrssi'), '', 0),
      row('flightTelemetry.panel.noise', f('RADIO_STATUS', 'noise'), '', 0),
      row('flightTelemetry.panel.remoteNoise', f('RADIO_STATUS', 'remnoise'), '', 0),
      row('flightTelemetry.panel.rxErrors', f('RADIO_STATUS', 'rxerrors'), '', 0),
      row('flightTelemetry.panel.txBuffer', f('RADIO_STATUS', 'txbuf'), '%', 0),
    ] })
  }
  const channels = (message, prefix, label) => Array.from({ length: 8 }, (_, i) =>
    ({ label: `${label}${i + 1}`, text: valueText(f(message, `${prefix}${i + 1}_raw`), '', 0) }))
  sections.push({ titleKey: 'flightTelemetry.panel.rcChannels', rows: channels('RC_CHANNELS', 'chan', 'CH') })
  sections.push({ titleKey: 'flightTelemetry.panel.servoOutputs', rows: channels('SERVO_OUTPUT_RAW', 'servo', 'SRV') })
  return sections
}
