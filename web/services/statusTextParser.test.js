import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from './mavlink/codec.js'
import { createTelemetry } from './telemetryHandler.js'
import { failsafeText, StatusTextParser } from './statusTextParser.js'

const statustext = (text, severity = 6) =>
  createMavlinkCodec({ systemId: 1, componentId: 1, table }).parse(
    createMavlinkCodec({ systemId: 1, componentId: 1, table }).encode('STATUSTEXT', { severity, text: Array.from(text, (c) => c.charCodeAt(0)) }))[0]
// Feeds lines as the service does; returns the record.
const run = (lines, { parser = new StatusTextParser(), telemetry = createTelemetry() } = {}) => {
  for (const line of lines) {
    const msg = statustext(...[line].flat())
    parser.handleStatusText(msg.text, msg.severity, telemetry)
  }
  return telemetry
}
const texts = (telemetry) => telemetry.statusMessages.map((m) => m.text)

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
})
afterEach(() => vi.useRealTimers())

describe('firmware identity', () => {
  it('takes the first version line and lists a later one', () => {
    const telemetry = run(['ArduPlane V4.5.0 (1a2b3c4d)', 'ArduPlane V4.5.0 (1a2b3c4d)'])
    expect(telemetry.firmwareInfo).toMatchObject({ softwareName: 'ArduPlane', version: 'V4.5.0', gitHash: '1a2b3c4d' })
    expect(telemetry.statusMessages).toEqual([{ severity: 6, text: 'ArduPlane V4.5.0 (1a2b3c4d)', timestamp: 1_700_000_000_000 }])
  })

  it.each([
    ['ArduCopter V4.6.0', { softwareName: 'ArduCopter', version: 'V4.6.0', gitHash: '' }],
    ['ArduSub', { softwareName: '---', version: '---' }],
  ])('version line %j', (line, info) => {
    const telemetry = run([line])
    expect(telemetry.firmwareInfo).toMatchObject(info)
    expect(telemetry.statusMessages).toEqual([])
  })

  it.each([
    ['CubeOrange 00400021 31385112 32363233', { deviceName: 'CubeOrange' }],
    ['fmuv2 px4v2 board', { deviceName: 'fmuv2' }],
    ['3DR 00400021 31385112 32363233', { deviceName: '---' }],
    ['ChibiOS: 93e6e03d', {}],
    ['NuttX: 1472b16c', {}],
    ['Frame: QUAD/X', { frameType: 'QUAD/X' }],
    ['frame:   HEXA  ', { frameType: 'HEXA' }],
    ['Frame type not set', { frameType: '---' }],
  ])('consumes %j', (line, info) => {
    const telemetry = run([line])
    expect(telemetry.firmwareInfo).toMatchObject(info)
    expect(telemetry.statusMessages).toEqual([])
  })

  it('takes the board line once, skips IOMCU lines, and starts over after reset', () => {
    const parser = new StatusTextParser()
    const board = 'CubeOrange 00400021 31385112 32363233'
    const telemetry = run(['IOMCU 00400021 31385112 32363233', board, 'Other 00400021 31385112 32363233'], { parser })
    expect(telemetry.firmwareInfo.deviceName).toBe('CubeOrange')
    expect(texts(telemetry)).toEqual(['Other 00400021 31385112 32363233', 'IOMCU 00400021 31385112 32363233'])
    parser.reset()
    const again = run(['Pixhawk6X 00400021 31385112 32363233', 'ArduCopter V4.6.0'], { parser })
    expect(again.firmwareInfo).toMatchObject({ deviceName: 'Pixhawk6X', softwareName: 'ArduCopter' })
  })

  it('ignores an empty line and lists the NUL-free text', () => {
    const parser = new StatusTextParser()
    const telemetry = createTelemetry()
    parser.handleStatusText(new Uint8Array(50), 6, telemetry)
    parser.handleStatusText('Place\0 vehicle level', 6, telemetry)
    expect(texts(telemetry)).toEqual(['Place vehicle level'])
  })
})

describe('pre-arm errors', () => {
  it('adds each pre-arm entry once, lists every line, and empties the list on an armed line', () => {
    const line = 'PreArm: Compass not calibrated'
    const telemetry = run([line, line, 'Arm: Throttle too high', 'prearm:  Gyros inconsistent'])
    expect(telemetry.prearmErrors).toEqual(['Compass not calibrated', 'Throttle too high', 'Gyros inconsistent'])
    expect(texts(telemetry)).toHaveLength(4)
    run(['Disarmed by landing'], { telemetry })
    expect(telemetry.prearmErrors).toHaveLength(3)
    run(['Throttle armed'], { telemetry })
    expect(telemetry.prearmErrors).toEqual([])
  })

  it.each([
    [['Preflight: Accel error', 3], ['Preflight: Accel error']],
    [['PreFlight check failed', 2], ['PreFlight check failed']],
    [['Preflight calibration done', 1], []],
    [['PreArm: vehicle armed check', 4], ['vehicle armed check']],
    [['Disarming motors', 6], []],
  ])('%j gives %j', (line, errors) => {
    expect(run([line]).prearmErrors).toEqual(errors)
  })

  it('treats a line without severity as a preflight line', () => {
    const parser = new StatusTextParser()
    const telemetry = createTelemetry()
    expect(parser.parse('Preflight: baro', telemetry)).toBe(false)
    expect(telemetry.prearmErrors).toEqual(['Preflight: baro'])
  })
})

describe('failsafe', () => {
  it.each([
    ['Radio Failsafe', 'Radio'],
    ['Failsafe_Battery-low', 'Battery low'],
    ['FAILSAFE', 'Active'],
    ['Radio Failsafe Cleared', ''],
    ['GCS failsafe resolved', ''],
    ['Battery failsafe ended', ''],
    ['Low battery', null],
  ])('%j gives %j', (line, text) => {
    expect(failsafeText(line)).toBe(text)
  })

  it('sets and clears the failsafe of the record while listing the lines', () => {
    const telemetry = run(['Radio Failsafe'])
    expect(telemetry.failsafe).toBe('Radio')
    run(['Hello'], { telemetry })
    expect(telemetry.failsafe).toBe('Radio')
    run(['Radio Failsafe Cleared'], { telemetry })
    expect(telemetry.failsafe).toBe('')
    expect(texts(telemetry)).toEqual(['Radio Failsafe Cleared', 'Hello', 'Radio Failsafe'])
  })
})

it('keeps the newest 100 status messages', () => {
  const telemetry = run(Array.from({ length: 101 }, (_, i) => `line ${i}`))
  expect(telemetry.statusMessages).toHaveLength(100)
  expect(telemetry.statusMessages[0].text).toBe('line 100')
  expect(telemetry.statusMessages.at(-1).text).toBe('line 1')
})
