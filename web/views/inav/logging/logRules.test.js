import { describe, expect, it } from 'vitest'
import { chosenProperties, csvHeader, csvRow, defaultLogName, logFileName, logSizeText } from './logRules.js'

const store = () => ({
  SENSOR_DATA: {
    gyroscope: [1, 2, 3], accelerometer: [0.5, -1, 1], magnetometer: [0.25, 0, -0.5], kinematics: [-12.5, 3.4, 270],
    altitude: 123.45, debug: [1, -2, 3, 4, 5, 6, 7, 8],
  },
  GPS_DATA: { fix: 2, numSat: 9, lat: 515000000, lon: -1234567, alt: 80, speed: 12, ground_course: 900 },
  ANALOG: { voltage: 16.8, amperage: 1.2, mAhdrawn: 50, rssi: 1023 },
  RC: { active_channels: 2, channels: [1500, 1000, 2000] },
  MOTOR_DATA: [1100, 1200],
})

describe('log file names', () => {
  it.each([
    ['flight', 'flight.csv'],
    ['flight.txt', 'flight.txt'],
    ['flight.CSV', 'flight.CSV'],
    ['flight.log', 'flight.log.csv'],
    ['  run 1  ', 'run 1.csv'],
    ['   ', ''],
    [null, ''],
  ])('%j is saved as %j', (typed, name) => {
    expect(logFileName(typed)).toBe(name)
  })

  it('defaults to the local date and time, zero-padded', () => {
    expect(defaultLogName(new Date(2026, 2, 7, 4, 5, 9))).toBe('inav_data_log_2026-03-07_040509.csv')
  })
})

describe('CSV layout', () => {
  it('lists the columns in the order of the properties, whatever order they were chosen in', () => {
    const props = chosenProperties(['MSP_MOTOR', 'MSP_ATTITUDE', 'MSP_RC'])
    expect(csvHeader(props, { rcChannels: 2, motors: 2 })).toBe('timestamp,kinematicsX,kinematicsY,kinematicsZ,RC0,RC1,Motor0,Motor1')
  })

  it('writes each value in its shortest form, GPS positions in degrees, RC and motors as counted at the start', () => {
    const props = chosenProperties(['MSP_RAW_IMU', 'MSP_ALTITUDE', 'MSP_RAW_GPS', 'MSP_ANALOG', 'MSP_RC', 'MSP_MOTOR', 'MSP_DEBUG'])
    const counts = { rcChannels: 2, motors: 3 }
    const header = csvHeader(props, counts).split(',')
    const row = csvRow(props, store(), counts, 1700000000000).split(',')
    expect(row).toHaveLength(header.length)
    expect(Object.fromEntries(header.map((h, i) => [h, row[i]]))).toMatchObject({
      timestamp: '1700000000000', gyroscopeX: '1', accelerometerX: '0.5', magnetometerZ: '-0.5', altitude: '123.45',
      gpsLat: '51.5', gpsLon: '-0.1234567', gpsGroundCourse: '900', voltage: '16.8', rssi: '1023',
      RC0: '1500', RC1: '1000', Motor1: '1200', Motor2: '', Debug3: '4',
    })
  })
})

describe('log size text', () => {
  it.each([
    [0, '0 Bytes'], [1023, '1023 Bytes'], [1024, '1.00 KB'], [1536, '1.50 KB'],
    [5 * 1024 ** 2, '5.00 MB'], [3 * 1024 ** 3, '3.00 GB'], [2048 * 1024 ** 3, '2048.00 GB'],
  ])('%d bytes read %j', (bytes, text) => {
    expect(logSizeText(bytes)).toBe(text)
  })
})
