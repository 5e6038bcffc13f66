import { describe, expect, it } from 'vitest'
import {
  armingFlagText, batteryFill, dataflashSummary, flightModeName, gpsPopoverRows, linkActive, linkStatsRows,
  loadLevel, precheckCell, qualityLevel, sensorIcon, sensorState, severityLevel,
} from './barStates.js'

describe('INAV arming flags', () => {
  it.each([
    [0, '—'],
    [undefined, '—'],
    [1, 'OK_TO_ARM'],
    [0x4, 'ARMED'],
    [0x300, 'NOT_LEVEL, CALIBRATING'],
    [0x10, '—'],
    [0x4 | 0x10, 'ARMED'],
    [(1 << 26) | (1 << 15) | 0x2, 'PREVENT, HW_FAILURE, INVALID_SETTING'],
    [0x80000000 | 0x1000, 'COMPASS'],
  ])('%s -> %s', (flags, text) => {
    expect(armingFlagText(flags)).toBe(text)
  })
})

describe('INAV sensor cells', () => {
  it.each([
    ['gyro', 2, 'off'],
    ['acc', 2, 'error'],
    ['baro', 7, 'error'],
    ['gyro', 1, 'on'],
    ['mag', 1, 'on'],
    ['gps', 0, 'off'],
    ['sonar', undefined, 'off'],
  ])('%s with hardware status %s shows %s', (key, status, state) => {
    expect(sensorState(key, status)).toBe(state)
  })

  it('names the generated icon files', () => {
    expect(sensorIcon('sat', 'error')).toBe('/inav/images/icons/sensor_sat_error.png')
  })
})

describe('blackbox flash cell', () => {
  it.each([
    [{ totalSize: 4194304, usedSize: 20000 }, { usedPercent: 0, freePercent: 100, freeMb: '4.0', fill: 'accent' }],
    [{ totalSize: 1000, usedSize: 750 }, { usedPercent: 75, freePercent: 25, freeMb: '0.0', fill: 'warning' }],
    [{ totalSize: 1048576 * 10, usedSize: 1048576 * 9.5 }, { usedPercent: 95, freePercent: 5, freeMb: '0.5', fill: 'danger' }],
    [{ totalSize: 0, usedSize: 0 }, { usedPercent: 0, freePercent: 100, freeMb: '0.0', fill: 'accent' }],
    // A used size past the total (a stale summary) must not show negative free space.
    [{ totalSize: 100, usedSize: 130 }, { usedPercent: 130, freePercent: 0, freeMb: '0.0', fill: 'danger' }],
  ])('%j', (flash, expected) => {
    expect(dataflashSummary(flash)).toEqual(expected)
  })
})

describe('levels and fills', () => {
  it.each([[51, 'accent'], [50, 'warning'], [21, 'warning'], [20, 'danger'], [0, 'danger']])('battery %s%% fills %s', (p, fill) => {
    expect(batteryFill(p)).toBe(fill)
  })
  it.each([[80, 'ok'], [80.5, 'warn'], [95, 'warn'], [96, 'error']])('load %s is %s', (load, level) => {
    expect(loadLevel(load)).toBe(level)
  })
  it.each([[80, 'ok'], [79, 'warn'], [50, 'warn'], [49, 'error']])('link quality %s is %s', (q, level) => {
    expect(qualityLevel(q)).toBe(level)
  })
  it.each([[0, 'error'], [2, 'error'], [3, 'warn'], [4, 'warn'], [5, 'info'], [6, 'info']])('severity %s is %s', (s, level) => {
    expect(severityLevel(s)).toBe(level)
  })
  it('lights the link only while frames are younger than 1.5 s', () => {
    expect(linkActive(true, 10000, 11499)).toBe(true)
    expect(linkActive(true, 10000, 11500)).toBe(false)
    expect(linkActive(false, 10000, 10001)).toBe(false)
    expect(linkActive(true, 0, 100)).toBe(false)
  })
})

describe('Precheck cell', () => {
  const rows = [{ state: 'ok' }, { state: 'warning' }, { state: 'error' }, { state: 'unknown' }, { state: 'error' }]
  it.each([
    [{ connected: false, allSensorsHealthy: true, rows }, { value: '---', level: '' }],
    [{ connected: true, allSensorsHealthy: true, rows }, { value: 'OK', level: 'ok' }],
    [{ connected: true, allSensorsHealthy: false, rows }, { value: '3', level: 'warn' }],
  ])('%j', (input, cell) => {
    expect(precheckCell(input)).toEqual(cell)
  })
})

describe('GPS pop-over', () => {
  const base = { gpsFix: '3D Fix', gpsSatCount: 9, gpsHdop: 0.8, position: { lat: -35.3632621, lng: 149.1652374 }, rtkAccuracy: 0 }
  const labels = (rows) => rows.map(([key]) => key)

  it('shows the position with six decimals and no RTK rows without RTK', () => {
    const rows = gpsPopoverRows(base, { connected: false, bps: 0 })
    expect(labels(rows)).toEqual(['topbar.fixType', 'topbar.satellites', 'topbar.hdop', 'topbar.position'])
    expect(rows[3][1]).toBe('-35.363262, 149.165237')
  })

  it('shows "-" for a missing position', () => {
    expect(gpsPopoverRows({ ...base, position: { lat: null, lng: null } }, null)[3][1]).toBe('-')
  })

  it.each([
    ['an RTK fix', { gpsFix: 'RTK Fixed', rtkAccuracy: 0.0234 }, { connected: false }, [['topbar.rtk', { key: 'topbar.rtkFixed' }], ['topbar.accuracy', '2.3 cm']]],
    ['a float fix with corrections', { gpsFix: 'RTK Float' }, { connected: true, bps: 812 }, [['topbar.rtk', { key: 'topbar.rtkFloat' }], ['topbar.dataRate', '812 B/s']]],
    ['corrections without a fix yet', {}, { connected: true, bps: 0 }, [['topbar.rtk', { key: 'topbar.noRtk' }], ['topbar.dataRate', '0 B/s']]],
  ])('adds the RTK rows for %s', (_, telemetry, rtk, extra) => {
    expect(gpsPopoverRows({ ...base, ...telemetry }, rtk).slice(4)).toEqual(extra)
  })
})

describe('flight-mode names', () => {
  const catalogue = { 'flightModes.loiter.name': 'Loiter' }
  const i18n = { t: (k) => catalogue[k], te: (k) => k in catalogue }
  it.each([['loiter', 'Loiter'], ['MODE_42', 'MODE_42'], ['---', '---'], ['', '---']])('%s -> %s', (mode, name) => {
    expect(flightModeName(mode, i18n)).toBe(name)
  })
})

describe('statistics panel', () => {
  it('formats every row, with rates per second and the locale grouping for counts', () => {
    const stats = { linkQuality: 72, packetsRx: 12345, packetsLost: 3, packetsPsec: 40, maxInterval: 1250, bytesRx: 1536, bytesTx: 500, bytesRxPsec: 2048, bytesTxPsec: 30 }
    const rows = linkStatsRows(stats, (n) => n.toLocaleString('en-US'))
    expect(rows).toEqual([
      ['footer.link', '72%', 'warn'],
      ['footer.packetsReceived', '12,345', ''],
      ['footer.packetsLost', '3', 'warn'],
      ['footer.packetsPerSec', '40', ''],
      ['footer.maxInterval', '1,250 ms', ''],
      ['footer.rxRate', '2.0 KB/s', ''],
      ['footer.txRate', '30 B/s', ''],
      ['footer.bytesReceived', '1.5 KB', ''],
      ['footer.bytesSent', '500 B', ''],
    ])
  })
})
