import { describe, expect, it } from 'vitest'
import {
  FORM_DEFAULTS, NO_PORT, adsbShown, choosePreset, formFromSettings, gpsFeatureOn, gpsPortOf, saveEdits, settingsToWrite,
} from './gpsRules.js'

const GPS_BIT = 1 << 7
const port = (identifier, functions = [], sensors_baudrate = '57600') => ({
  identifier, functions, msp_baudrate: '115200', sensors_baudrate, telemetry_baudrate: 'AUTO', peripherals_baudrate: '115200',
})
const onOff = { table: { values: ['OFF', 'ON'] } }

describe('choosing a preset', () => {
  const current = { ...FORM_DEFAULTS, rate: 7, galileo: false, glonass: true, beidou: false, tzOffset: 60 }
  const constellations = ({ rate, galileo, glonass, beidou }) => ({ rate, galileo, glonass, beidou })

  it.each([
    ['auto on an M9 picks its precision mode', 'auto', 900, 'm9-precision', { rate: 5, galileo: true, glonass: false, beidou: true }],
    ['auto on an M8', 'auto', 800, 'm8', { rate: 8, galileo: true, glonass: true, beidou: true }],
    ['auto on an M10', 'auto', 1000, 'm10', { rate: 8, galileo: true, glonass: false, beidou: true }],
    ['a preset by hand, whatever the hardware', 'm10-highperf', 0, 'm10-highperf', { rate: 10, galileo: true, glonass: true, beidou: true }],
    ['the sport mode', 'm9-sport', 900, 'm9-sport', { rate: 10, galileo: true, glonass: false, beidou: true }],
  ])('%s', (_, mode, hwVersion, chosen, expected) => {
    const next = choosePreset(mode, current, hwVersion)
    expect(next.mode).toBe(chosen)
    expect(constellations(next.values)).toEqual(expected)
    expect(next.values.tzOffset).toBe(60)
    expect(current.rate).toBe(7)
  })

  it.each([
    ['auto without a hardware version', 'auto', 0],
    ['auto on hardware no preset is made for', 'auto', 1100],
    ['manual', 'manual', 900],
  ])('%s goes to manual and keeps the values', (_, mode, hwVersion) => {
    expect(choosePreset(mode, current, hwVersion)).toEqual({ mode: 'manual', values: current })
  })
})

describe('the settings read on load', () => {
  it('takes what the controller has and keeps the defaults for what it lacks', () => {
    const read = formFromSettings({
      gps_ublox_nav_hz: { setting: {}, value: 8 },
      gps_ublox_use_galileo: { setting: onOff, value: 1 },
      gps_ublox_use_beidou: { setting: onOff, value: 0 },
      gps_ublox_use_glonass: null,
      tz_offset: { setting: {}, value: -300 },
      tz_automatic_dst: { setting: { table: { values: ['OFF', 'EU', 'USA'] } }, value: 2 },
    })
    expect(read.values).toEqual({ ...FORM_DEFAULTS, rate: 8, galileo: true, beidou: false, tzOffset: -300, autoDst: 2 })
    expect(read.available).toEqual({ rate: true, galileo: true, beidou: true, glonass: false, tzOffset: true, autoDst: true })
    expect(read.dstChoices).toEqual(['OFF', 'EU', 'USA'])
  })

  it('offers no daylight-saving choice without the setting', () => {
    const read = formFromSettings({})
    expect(read.values).toEqual(FORM_DEFAULTS)
    expect(read.dstChoices).toEqual([])
  })
})

describe('the settings written on save', () => {
  it('go in their order, flags as 1/0, and leave out what the controller lacks', () => {
    const values = { rate: 5, galileo: true, beidou: false, glonass: true, tzOffset: -60, autoDst: 1 }
    const available = { rate: true, galileo: true, beidou: true, glonass: true, tzOffset: true, autoDst: false }
    expect(settingsToWrite(values, available)).toEqual([
      { name: 'gps_ublox_nav_hz', value: 5 },
      { name: 'gps_ublox_use_galileo', value: 1 },
      { name: 'gps_ublox_use_beidou', value: 0 },
      { name: 'gps_ublox_use_glonass', value: 1 },
      { name: 'tz_offset', value: -60 },
      { name: 'tz_automatic_dst', value: null },
    ])
  })
})

describe('the GPS port', () => {
  it.each([
    ['no port carries GPS', [port(0, ['MSP']), port(1, ['RX_SERIAL'])], { port: NO_PORT, baud: '115200' }],
    ['the port carrying GPS with its sensor rate', [port(0, ['MSP']), port(2, ['GPS'], '38400')], { port: 2, baud: '38400' }],
    ['the first of two', [port(3, ['GPS'], '9600'), port(4, ['GPS'], '57600')], { port: 3, baud: '9600' }],
    ['a port without a sensor rate gets the GPS default', [port(1, ['GPS'], '')], { port: 1, baud: '115200' }],
    ['no ports at all', [], { port: NO_PORT, baud: '115200' }],
  ])('%s', (_, ports, expected) => {
    expect(gpsPortOf(ports)).toEqual(expected)
  })
})

describe('the edits of a save', () => {
  const records = () => ({
    FEATURES: (1 << 1) | GPS_BIT | (1 << 29),
    SERIAL_CONFIG: { ports: [port(0, ['MSP']), port(1, ['GPS', 'TELEMETRY_LTM'], '57600'), port(2, ['RX_SERIAL'])] },
    MISC: { midrc: 1500, gps_type: '1', gps_ubx_sbas: '5', vbatscale: 1100 },
  })

  it('moves GPS to the chosen port, keeping its other functions, at the chosen rate', () => {
    const given = records()
    const { ports } = saveEdits(given, { gpsEnabled: true, port: 2, baud: '230400' })
    expect(ports.map((p) => [p.identifier, p.functions, p.sensors_baudrate])).toEqual([
      [0, ['MSP'], '57600'], [1, ['TELEMETRY_LTM'], '57600'], [2, ['RX_SERIAL', 'GPS'], '230400'],
    ])
    expect(given.SERIAL_CONFIG.ports[1].functions).toEqual(['GPS', 'TELEMETRY_LTM'])
  })

  it('with no port takes GPS off every port', () => {
    const { ports } = saveEdits(records(), { gpsEnabled: true, port: NO_PORT, baud: '115200' })
    expect(ports.some((p) => p.functions.includes('GPS'))).toBe(false)
    expect(ports[1].sensors_baudrate).toBe('57600')
  })

  it.each([
    ['switched off', false, (1 << 1) | (1 << 29)],
    ['left on', true, (1 << 1) | GPS_BIT | (1 << 29)],
  ])('sets only the GPS feature bit: %s', (_, on, mask) => {
    const { features } = saveEdits(records(), { gpsEnabled: on, port: 1, baud: '57600' })
    expect(features).toBe(mask)
    expect(gpsFeatureOn(features)).toBe(on)
  })

  it('makes protocol and ground assistance numbers and keeps the rest of MISC', () => {
    const { misc } = saveEdits(records(), { gpsEnabled: true, port: 1, baud: '57600' })
    expect(misc).toEqual({ midrc: 1500, gps_type: 1, gps_ubx_sbas: 5, vbatscale: 1100 })
  })
})

describe('whether ADS-B traffic is shown', () => {
  const mavlink = [port(0, ['MSP']), port(1, ['TELEMETRY_MAVLINK'])]
  it.each([
    ['INAV 8 with a MAVLink port', '8.0.0', mavlink, true],
    ['a later INAV with a MAVLink port', '9.1.2', mavlink, true],
    ['INAV 7 never', '7.1.2', mavlink, false],
    ['INAV 8 without a MAVLink port', '8.0.0', [port(0, ['MSP']), port(1, ['TELEMETRY_LTM'])], false],
    ['an unknown version', '', mavlink, false],
  ])('%s', (_, version, ports, shown) => {
    expect(adsbShown(version, ports)).toBe(shown)
  })
})
