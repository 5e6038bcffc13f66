// The graph groups of the INAV sensors page in display order: their texts, what each reads from the
// flight-controller store, which active-sensor bit says the sensor is there, and the refresh periods
// and scales the user can pick.
//
//   GROUPS.find((g) => g.id === 'gyro').values(fc.SENSOR_DATA)   // [x, y, z]

// The three groups one MSP_RAW_IMU reply feeds.
export const IMU_GROUPS = ['gyro', 'accel', 'mag']

export const RATE_CHOICES = [10, 20, 30, 40, 50, 100, 250, 500, 1000]
export const DEFAULT_RATES = Object.freeze({ gyro: 50, accel: 50, mag: 50, baro: 100, sonar: 100, airspeed: 50, debug: 500 })
export const TEMPERATURE_PERIOD_MS = 1000

export const SCALE_CHOICES = Object.freeze({ gyro: [100, 500, 1000, 2000], accel: [0.5, 1, 2], mag: [0.5, 1] })
export const DEFAULT_SCALES = Object.freeze({ gyro: 2000, accel: 2, mag: 1 })

const XYZ = ['X', 'Y', 'Z']
const EIGHT = [0, 1, 2, 3, 4, 5, 6, 7]

// id: the group; toggle/title: catalogue keys under inav.sensors; series: a label per series (a catalogue
// key under inav.sensors when it starts with "series", else shown as it is); split: one small chart per
// series; bit: the CONFIG.activeSensors bit that must be set (none: always there); rate/scale: keys of
// the settings; load: the mspService operation that reads it; digits: decimals of the readout.
export const GROUPS = Object.freeze([
  { id: 'gyro', toggle: 'gyroSelect', title: 'gyroTitle', series: XYZ, bit: null, shown: true, rate: 'gyro', scale: 'gyro',
    load: 'loadRawImu', digits: 2, values: (d) => d.gyroscope },
  { id: 'accel', toggle: 'accelSelect', title: 'accelTitle', series: XYZ, bit: null, shown: true, rate: 'accel', scale: 'accel',
    load: 'loadRawImu', digits: 2, values: (d) => d.accelerometer },
  { id: 'mag', toggle: 'magSelect', title: 'magTitle', series: XYZ, bit: 2, shown: true, rate: 'mag', scale: 'mag',
    load: 'loadRawImu', digits: 2, values: (d) => d.magnetometer },
  { id: 'altitude', toggle: 'altitudeSelect', title: 'altitudeTitle', series: ['seriesAlt', 'seriesBaro'], bit: null, shown: true,
    rate: 'baro', load: 'loadAltitude', digits: 2, values: (d) => [d.altitude, d.barometer] },
  { id: 'sonar', toggle: 'sonarSelect', title: 'sonarTitle', series: [''], bit: 4, shown: false, rate: 'sonar',
    load: 'loadSonar', digits: 0, values: (d) => [d.sonar] },
  { id: 'airspeed', toggle: 'airSpeedSelect', title: 'airSpeedTitle', series: ['seriesIas'], bit: 6, shown: false, rate: 'airspeed',
    load: 'loadAirSpeed', digits: 0, values: (d) => [d.air_speed] },
  { id: 'temperature', toggle: 'temperaturesSelect', title: 'temperatureTitle', series: EIGHT.map(() => ''), split: true, bit: 7,
    shown: false, load: 'loadTemperatures', digits: 1, values: (d) => d.temperature },
  { id: 'debug', toggle: 'debugSelect', title: 'debugTitle', series: EIGHT.map(() => ''), split: true, bit: null, shown: false,
    rate: 'debug', load: 'loadDebug', digits: 0, values: (d) => d.debug },
])

export const GROUP_IDS = GROUPS.map((g) => g.id)

export function groupById(id) {
  return GROUPS.find((g) => g.id === id) ?? null
}

// Whether the controller has the group's sensor, by its active-sensor bits.
export function isAvailable(group, activeSensors) {
  return group.bit == null || ((Number(activeSensors) >>> group.bit) & 1) === 1
}

// The refresh period of a group in ms: its setting, or the fixed temperature period.
export function periodOf(group, rates) {
  return group.rate ? rates[group.rate] : TEMPERATURE_PERIOD_MS
}
