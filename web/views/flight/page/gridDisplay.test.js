import { beforeAll, describe, expect, it } from 'vitest'
import i18n, { loadLocaleMessages } from '../../../locales/index.js'
import { createTelemetry } from '../../../services/telemetryHandler.js'
import { gridSections, gridTiles, sensorSummary } from './gridDisplay.js'

// A vehicle's telemetry record at its initial values, with the fields a case sets.
const telemetry = (fields = {}) => ({ ...createTelemetry(), ...fields })
const tile = (fields, key) => gridTiles(telemetry(fields)).find((x) => x.key === key)
const item = (fields, key) => gridSections(telemetry(fields)).flatMap((s) => s.items).find((x) => x.key === key)

describe('highlight tiles', () => {
  it.each([
    ['sats', { gpsSatCount: 0 }, 'muted'],
    ['sats', { gpsSatCount: 5 }, 'negative'],
    ['sats', { gpsSatCount: 6 }, 'warning'],
    ['sats', { gpsSatCount: 9 }, 'warning'],
    ['sats', { gpsSatCount: 10 }, 'positive'],
    ['rssi', { signalStrength: 0 }, 'muted'],
    ['rssi', { signalStrength: 29 }, 'negative'],
    ['rssi', { signalStrength: 30 }, 'warning'],
    ['rssi', { signalStrength: 59 }, 'warning'],
    ['rssi', { signalStrength: 60 }, 'positive'],
    ['volt', { batteryVoltage: 0, batteryPercent: 10 }, 'muted'],
    ['volt', { batteryVoltage: 12.6, batteryPercent: 0 }, 'positive'],
    ['volt', { batteryVoltage: 11.1, batteryPercent: 19 }, 'negative'],
    ['volt', { batteryVoltage: 11.1, batteryPercent: 20 }, 'warning'],
    ['volt', { batteryVoltage: 11.1, batteryPercent: 39 }, 'warning'],
    ['volt', { batteryVoltage: 11.1, batteryPercent: 40 }, 'positive'],
  ])('%s with %o has the tone %s', (key, fields, tone) => {
    expect(tile(fields, key).tone).toBe(tone)
  })

  it('shows the values with one decimal beside their units', () => {
    const tiles = gridTiles(telemetry({ groundSpeed: 4.26, altitude: 12.34, gpsAltMsl: 512.05, batteryVoltage: 16.04, batteryCurrent: 7.25 }))
    expect(tiles.map((x) => [x.key, x.value, x.unit])).toEqual([
      ['sats', '0', ''], ['rssi', '0', '%'], ['speed', '4.3', 'm/s'], ['airSpeed', '0.0', 'm/s'],
      ['alt', '12.3', 'm'], ['altMsl', '512.0', 'm'], ['volt', '16.0', 'V'], ['curr', '7.3', 'A'],
    ])
  })
})

describe('section items', () => {
  it.each([
    ['a climb of exactly 0.1 m/s: no class', 'vs', { climbRate: 0.1 }, '+0.1', ''],
    ['a climb of 0.2 m/s', 'vs', { climbRate: 0.2 }, '+0.2', 'positive'],
    ['level flight', 'vs', { climbRate: 0 }, '0.0', ''],
    ['a sink of exactly 0.1 m/s', 'vs', { climbRate: -0.1 }, '-0.1', ''],
    ['a sink of 0.2 m/s', 'vs', { climbRate: -0.2 }, '-0.2', 'negative'],
    ['vibration X at 0.7 of its limit', 'vibX', { vibX: 21 }, '21.0', ''],
    ['vibration X above 0.7 of its limit', 'vibX', { vibX: 21.5 }, '21.5', 'warning'],
    ['vibration Y at its limit', 'vibY', { vibY: 30 }, '30.0', 'warning'],
    ['vibration Y above its limit', 'vibY', { vibY: 30.5 }, '30.5', 'negative'],
    ['vibration Z at 35, inside its higher limit', 'vibZ', { vibZ: 35 }, '35.0', 'warning'],
    ['vibration Z at 28', 'vibZ', { vibZ: 28 }, '28.0', ''],
    ['vibration Z above 40', 'vibZ', { vibZ: 40.5 }, '40.5', 'negative'],
    ['no clipping', 'clip', {}, '0/0/0', ''],
    ['clipping on one axis', 'clip', { clipping1: 2 }, '0/2/0', 'negative'],
    ['EKF variance at 0.5', 'ekfVel', { ekfVelocity: 0.5 }, '0.500', ''],
    ['EKF variance above 0.5', 'ekfPH', { ekfPosHoriz: 0.512 }, '0.512', 'warning'],
    ['EKF variance at 0.8', 'ekfPV', { ekfPosVert: 0.8 }, '0.800', 'warning'],
    ['EKF variance above 0.8', 'ekfCmp', { ekfCompass: 0.8125 }, '0.813', 'negative'],
    ['an unknown remaining charge', 'pct', { batteryPercent: 0 }, '0', ''],
    ['a remaining 19 %', 'pct', { batteryPercent: 19 }, '19', 'negative'],
    ['a remaining 50 %', 'pct', { batteryPercent: 50 }, '50', ''],
    ['a remaining 51 %', 'pct', { batteryPercent: 51 }, '51', 'positive'],
    ['no position', 'lat', { position: { lat: null, lng: null } }, '---', ''],
    ['a position', 'lng', { position: { lat: 22.37848971, lng: 113.548528 } }, '113.5485280', ''],
  ])('%s', (_, key, fields, value, cls) => {
    expect(item(fields, key)).toMatchObject({ value, cls })
  })

  it.each([
    [999.4, '999', 'm'],
    [1000, '1.00', 'km'],
    [12340, '12.34', 'km'],
  ])('a distance travelled of %d m reads %s %s', (distanceTraveled, value, unit) => {
    expect(item({ distanceTraveled }, 'dist')).toMatchObject({ value, unit })
  })

  it.each([
    ['the rangefinder without a reading', 'rngf', { rangefinderDist: 0 }, false],
    ['the rangefinder with one', 'rngf', { rangefinderDist: 1.234 }, true],
    ['a second battery without voltage', 'volt2', { battery2Voltage: 0, battery2Current: 3 }, false],
    ['a second battery', 'curr2', { battery2Voltage: 12.1, battery2Current: 3 }, true],
  ])('%s: shown %s', (_, key, fields, shown) => {
    expect(!!item(fields, key)).toBe(shown)
  })
})

describe('sections', () => {
  const ALWAYS = ['attitude', 'speed', 'gps', 'battery', 'vibration', 'ekf']
  it.each([
    ['nothing else at the start', {}, []],
    ['wind once it blows', { windSpeed: 3.2 }, ['wind']],
    ['navigation towards a waypoint', { wpDist: 120 }, ['navigation']],
    ['terrain from a non-zero height', { terrainHeight: -5 }, ['terrain']],
    ['terrain once tiles are loaded', { terrainLoaded: 4 }, ['terrain']],
  ])('show %s', (_, fields, extra) => {
    const keys = gridSections(telemetry(fields)).map((s) => s.key)
    expect(keys.filter((k) => !ALWAYS.includes(k))).toEqual(extra)
    expect(keys).toEqual(expect.arrayContaining(ALWAYS))
  })
})

describe('sensor status', () => {
  it.each([
    ['none healthy', [], 0, false],
    ['some', ['imu', 'gps'], 2, false],
    ['all', ['imu', 'compass', 'barometer', 'gps', 'opticalFlow', 'rangefinder'], 6, true],
  ])('counts %s', (_, healthyIds, healthy, allHealthy) => {
    const sensors = createTelemetry().sensors.map((s) => ({ ...s, healthy: healthyIds.includes(s.id) }))
    const summary = sensorSummary(telemetry({ sensors }))
    expect(summary).toMatchObject({ healthy, total: 6, allHealthy })
    expect(summary.chips.filter((c) => c.healthy).map((c) => c.id)).toEqual(healthyIds)
  })
})

describe('labels', () => {
  beforeAll(() => Promise.all([loadLocaleMessages('en'), loadLocaleMessages('zh-CN')]))

  it.each(['en', 'zh-CN'])('are all in the %s catalogue, with every section shown', (locale) => {
    const everything = telemetry({ windSpeed: 1, wpDist: 1, terrainLoaded: 1, rangefinderDist: 1, battery2Voltage: 1 })
    const keys = [
      ...gridTiles(everything).map((x) => x.labelKey),
      ...gridSections(everything).flatMap((s) => [s.titleKey, ...s.items.map((x) => x.labelKey)]),
      ...sensorSummary(everything).chips.map((c) => c.labelKey),
    ]
    expect(keys.filter((key) => !i18n.global.te(key, locale))).toEqual([])
  })
})
