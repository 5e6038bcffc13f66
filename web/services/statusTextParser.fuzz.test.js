import fc from 'fast-check'
import { describe, expect, it } from 'vitest'
import { STATUS_MESSAGE_LIMIT, createTelemetry } from './telemetryHandler.js'
import { PREARM_ERROR_LIMIT, StatusTextParser } from './statusTextParser.js'

const RUNS = { seed: 0x737478, numRuns: 200 }
// A STATUSTEXT carries at most 50 characters; hostile lines go to twice that.
const TEXT_BYTES = 100

// Words the parser looks for, so that random lines reach every branch.
const word = fc.constantFrom('PreArm: ', 'Arm: ', 'PreFlight ', 'ArduCopter V4.5.1 (abc)', 'ArduPlane', 'ChibiOS', 'NuttX',
  'px4v2', ' 0123ABCD 4567CDEF 89ABCDEF', 'IOMCU', 'Frame: QUAD/X', 'frame', 'Failsafe', 'failsafe cleared', 'Armed', 'disarmed',
  '\0', '\u00e9', '\ud83d', '  ', '()', '_-')
const text = fc.array(fc.oneof(word, fc.string({ unit: 'binary', maxLength: 20 })), { maxLength: 8 }).map((parts) => parts.join(''))
// Refusals with changing numbers, as a vehicle repeats them while a reading drifts.
const refusal = fc.tuple(fc.constantFrom('PreArm: ', 'Arm: ', 'PreFlight '), fc.string({ maxLength: 30 })).map(([head, rest]) => head + rest)
// A line as the MAVLink field's bytes: any bytes, invalid UTF-8 and NUL padding included.
const bytes = fc.uint8Array({ maxLength: TEXT_BYTES, size: 'max' })
const severity = fc.oneof(fc.integer({ min: -2, max: 300 }), fc.constantFrom(undefined, null, Number.NaN))
const line = fc.tuple(fc.oneof(text, refusal, bytes), severity)

describe('status-text parser under hostile lines', () => {
  it('takes any lines without throwing and keeps every list it fills bounded and well formed', () => {
    fc.assert(fc.property(fc.array(line, { minLength: 1, maxLength: 300, size: 'max' }), (lines) => {
      const parser = new StatusTextParser()
      const telemetry = createTelemetry()
      for (const [t, s] of lines) parser.handleStatusText(t, s, telemetry)
      expect(telemetry.statusMessages.length).toBeLessThanOrEqual(STATUS_MESSAGE_LIMIT)
      expect(telemetry.prearmErrors.length).toBeLessThanOrEqual(PREARM_ERROR_LIMIT)
      expect(new Set(telemetry.prearmErrors).size).toBe(telemetry.prearmErrors.length)
      expect(telemetry.statusMessages.every((m) => typeof m.text === 'string' && m.text !== '' && !m.text.includes('\0'))).toBe(true)
      expect(Object.values(telemetry.firmwareInfo).every((v) => typeof v === 'string')).toBe(true)
      expect(typeof telemetry.failsafe).toBe('string')
    }), RUNS)
  })
})

describe('status-text parser: lines fuzzing found', () => {
  const drifting = Array.from({ length: 40 }, (_, i) => `PreArm: Battery below minimum arming voltage 10.${i}V`)
  it.each([
    ['refusals that differ only in a reading', drifting],
  ])('%s keep the newest refusals, no more than the limit', (_, lines) => {
    const parser = new StatusTextParser()
    const telemetry = createTelemetry()
    for (const t of lines) parser.handleStatusText(t, 3, telemetry)
    expect(PREARM_ERROR_LIMIT).toBeLessThan(lines.length)
    expect(telemetry.prearmErrors).toEqual(lines.slice(-PREARM_ERROR_LIMIT).map((t) => t.replace('PreArm: ', '')))
  })
})
