// What the GPS page does with the controller's records: the settings it reads by name and how they
// become its form, the receiver presets and the one the hardware calls for, the GPS port, the edits a
// save makes to the feature mask, the ports and MISC, and whether ADS-B traffic is there to show.
//
//   const form = formFromSettings(await readEach(GPS_SETTINGS))   // { values, available, dstChoices }
//   choosePreset('auto', form.values, 900)   // { mode: 'm9-precision', values: { ... rate 5 ... } }
//   const { features, ports, misc } = saveEdits(fc, { gpsEnabled, port, baud })
import { compareVersions } from '../../../components/updateRequired.js'
import { hasFeature, serialFunction, withFeature } from '../../../services/inav/inavTables.js'

export const NO_PORT = -1
export const GPS_FUNCTION = 'GPS'
const GPS_FEATURE = 'GPS'
const MAVLINK_FUNCTION = 'TELEMETRY_MAVLINK'
const ADSB_SINCE = '8.0.0'
export const FALLBACK_BAUD = serialFunction(GPS_FUNCTION)?.defaultBaud ?? '115200'

// The settings the page reads on load and writes on save, in this order; `form` names the page's value.
export const GPS_SETTINGS = Object.freeze([
  { name: 'gps_ublox_nav_hz', form: 'rate', kind: 'number', min: 5, max: 20 },
  { name: 'gps_ublox_use_galileo', form: 'galileo', kind: 'flag' },
  { name: 'gps_ublox_use_beidou', form: 'beidou', kind: 'flag' },
  { name: 'gps_ublox_use_glonass', form: 'glonass', kind: 'flag' },
  { name: 'tz_offset', form: 'tzOffset', kind: 'number', min: -1440, max: 1440 },
  { name: 'tz_automatic_dst', form: 'autoDst', kind: 'choice' },
])

// The page's values before anything was read, kept for a setting the controller lacks.
export const FORM_DEFAULTS = Object.freeze({ rate: 10, galileo: false, beidou: false, glonass: false, tzOffset: 0, autoDst: 0 })

export const PROTOCOLS = Object.freeze(['UBLOX', 'MSP', 'FAKE'])
export const SBAS_TYPES = Object.freeze(['auto', 'egnos', 'waas', 'msas', 'gagan', 'spanAuNz', 'disabled'])

export const PRESETS = Object.freeze([
  ['m8', true, true, true, 8],
  ['m9-precision', true, false, true, 5],
  ['m9-sport', true, false, true, 10],
  ['m10', true, false, true, 8],
  ['m10-highperf', true, true, true, 10],
].map(([key, galileo, glonass, beidou, rate]) => Object.freeze({ key, galileo, glonass, beidou, rate })))

export const AUTO = 'auto'
export const MANUAL = 'manual'
// In the order the chooser offers them.
export const PRESET_MODES = Object.freeze([AUTO, MANUAL, ...PRESETS.map((p) => p.key)])

const PRESET_BY_HARDWARE = Object.freeze({ 800: 'm8', 900: 'm9-precision', 1000: 'm10' })

// Each result of reading a setting ({ setting, value } or none when the controller lacks it) by name.
export function formFromSettings(results) {
  const values = { ...FORM_DEFAULTS }
  const available = {}
  let dstChoices = []
  for (const { name, form, kind } of GPS_SETTINGS) {
    const result = results[name]
    available[form] = Boolean(result)
    if (!result) continue
    if (kind === 'flag') values[form] = Number(result.value) !== 0
    else values[form] = Number(result.value)
    if (kind === 'choice') dstChoices = [...(result.setting?.table?.values ?? [])]
  }
  return { values, available, dstChoices }
}

// What the save writes: each setting the controller has, in the table's order, flags as 1/0; one it
// lacks goes as none, which the save leaves out.
export function settingsToWrite(values, available) {
  return GPS_SETTINGS.map(({ name, form, kind }) => {
    if (!available[form]) return { name, value: null }
    const value = values[form]
    return { name, value: kind === 'flag' ? (value ? 1 : 0) : Number(value) }
  })
}

// The preset the receiver's hardware version calls for, or manual.
export function detectedPreset(hwVersion) {
  return PRESET_BY_HARDWARE[hwVersion] ?? MANUAL
}

export const presetRow = (key) => PRESETS.find((p) => p.key === key) ?? null

// The mode and form values after the user picks `mode`; values are left as they are where nothing changes.
export function choosePreset(mode, values, hwVersion) {
  if (mode === AUTO) {
    const detected = hwVersion > 0 ? detectedPreset(hwVersion) : MANUAL
    return detected === MANUAL ? { mode: MANUAL, values } : choosePreset(detected, values, hwVersion)
  }
  const row = presetRow(mode)
  if (!row) return { mode: MANUAL, values }
  return { mode, values: { ...values, galileo: row.galileo, glonass: row.glonass, beidou: row.beidou, rate: row.rate } }
}

// The first port carrying GPS with its sensor baud rate (the function's own default when it holds
// none), or no port at the fallback rate.
export function gpsPortOf(ports) {
  const port = (ports ?? []).find((p) => p.functions?.includes(GPS_FUNCTION))
  if (!port) return { port: NO_PORT, baud: FALLBACK_BAUD }
  return { port: port.identifier, baud: port.sensors_baudrate || FALLBACK_BAUD }
}

export const gpsFeatureOn = (features) => hasFeature(features, GPS_FEATURE)

// New feature mask, ports and MISC record for the save; the records given are left as they were.
export function saveEdits({ FEATURES, SERIAL_CONFIG, MISC }, { gpsEnabled, port, baud }) {
  const ports = (SERIAL_CONFIG?.ports ?? []).map((p) => {
    const functions = p.functions.filter((name) => name !== GPS_FUNCTION)
    if (p.identifier !== Number(port)) return { ...p, functions }
    return { ...p, functions: [...functions, GPS_FUNCTION], sensors_baudrate: String(baud) }
  })
  return {
    features: withFeature(FEATURES, GPS_FEATURE, gpsEnabled),
    ports,
    misc: { ...MISC, gps_type: Number(MISC.gps_type), gps_ubx_sbas: Number(MISC.gps_ubx_sbas) },
  }
}

// Traffic relayed over MAVLink telemetry, which INAV does from 8.0.0 on.
export function adsbShown(version, ports) {
  if (!version || compareVersions(version, ADSB_SINCE) < 0) return false
  return (ports ?? []).some((p) => p.functions?.includes(MAVLINK_FUNCTION))
}

// Whether the GPS is among the sensors the controller reports active.
export const GPS_SENSOR_BIT = 3
export const gpsSensorActive = (activeSensors) => ((Number(activeSensors) >>> GPS_SENSOR_BIT) & 1) === 1
