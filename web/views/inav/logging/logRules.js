// What the data logging page writes: the properties it can record, the CSV header and rows taken from
// the store's live values, the default file name and the size shown beside the sample count.
import { MSP_CODES } from '../../../services/msp/mspCodes.js'

const triple = (prefix) => ['X', 'Y', 'Z'].map((axis) => `${prefix}${axis}`)
const numbered = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix}${i}`)

// In the order their columns appear. `columns` and `values` get the store and the counts taken at the
// start ({ rcChannels, motors }), so a row always has as many values as the header has columns.
export const LOG_PROPERTIES = Object.freeze([
  {
    name: 'MSP_RAW_IMU',
    columns: () => [...triple('gyroscope'), ...triple('accelerometer'), ...triple('magnetometer')],
    values: (fc) => [...fc.SENSOR_DATA.gyroscope, ...fc.SENSOR_DATA.accelerometer, ...fc.SENSOR_DATA.magnetometer],
  },
  { name: 'MSP_ATTITUDE', columns: () => triple('kinematics'), values: (fc) => fc.SENSOR_DATA.kinematics.slice(0, 3) },
  { name: 'MSP_ALTITUDE', columns: () => ['altitude'], values: (fc) => [fc.SENSOR_DATA.altitude] },
  {
    name: 'MSP_RAW_GPS',
    columns: () => ['gpsFix', 'gpsNumSat', 'gpsLat', 'gpsLon', 'gpsAlt', 'gpsSpeed', 'gpsGroundCourse'],
    values: ({ GPS_DATA: g }) => [g.fix, g.numSat, g.lat / 1e7, g.lon / 1e7, g.alt, g.speed, g.ground_course],
  },
  {
    name: 'MSP_ANALOG',
    columns: () => ['voltage', 'amperage', 'mAhdrawn', 'rssi'],
    values: ({ ANALOG: a }) => [a.voltage, a.amperage, a.mAhdrawn, a.rssi],
  },
  {
    name: 'MSP_RC',
    columns: (counts) => numbered('RC', counts.rcChannels),
    values: (fc, counts) => Array.from({ length: counts.rcChannels }, (_, i) => fc.RC.channels[i]),
  },
  {
    name: 'MSP_MOTOR',
    columns: (counts) => numbered('Motor', counts.motors),
    values: (fc, counts) => Array.from({ length: counts.motors }, (_, i) => fc.MOTOR_DATA[i]),
  },
  { name: 'MSP_DEBUG', columns: () => numbered('Debug', 4), values: (fc) => fc.SENSOR_DATA.debug.slice(0, 4) },
].map((property) => Object.freeze({ ...property, code: MSP_CODES[property.name] })))

export const SAMPLE_PERIODS = Object.freeze([10, 20, 30, 40, 50, 100, 250, 500, 1000, 2000, 5000])
export const DEFAULT_SAMPLE_PERIOD = 100

// The chosen property names in the order of the list, whatever order they were ticked in.
export const chosenProperties = (names) => LOG_PROPERTIES.filter((p) => names.includes(p.name))

// How many RC and motor columns a run has, fixed when it starts.
export function columnCounts(fc) {
  return { rcChannels: Math.max(0, fc.RC?.active_channels ?? 0), motors: fc.MOTOR_DATA?.length ?? 0 }
}

export const csvHeader = (properties, counts) => ['timestamp', ...properties.flatMap((p) => p.columns(counts))].join(',')

export function csvRow(properties, fc, counts, timestamp) {
  return [timestamp, ...properties.flatMap((p) => p.values(fc, counts))].map(numberText).join(',')
}

// The shortest text of a number; a missing value is an empty field.
const numberText = (value) => (value === undefined || value === null || Number.isNaN(value) ? '' : String(value))

const two = (n) => String(n).padStart(2, '0')

// Local date and time as "2026-03-07_142501".
export function stampOf(date) {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`
}

export const defaultLogName = (date) => `inav_data_log_${stampOf(date)}.csv`

// The typed name, trimmed; "" for a blank answer. A name that is not a CSV or text file becomes one.
export function logFileName(typed) {
  const name = String(typed ?? '').trim()
  if (!name) return ''
  return /\.(csv|txt)$/i.test(name) ? name : `${name}.csv`
}

const UNITS = ['KB', 'MB', 'GB']

// "512 Bytes", "1.50 KB", ... (1024-based).
export function logSizeText(bytes) {
  if (bytes < 1024) return `${bytes} Bytes`
  let value = bytes / 1024
  let unit = 0
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${value.toFixed(2)} ${UNITS[unit]}`
}
