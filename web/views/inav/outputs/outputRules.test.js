import { describe, expect, it } from 'vitest'
import { encodeRequest, u16 } from '../../../services/msp/mspEncoder.js'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { PLATFORM } from '../../../services/inav/inavTables.js'
import {
  createVibration, editServo, listedServos, motorOrderImage, quadXLabels, reverseServo, servoBars, servoOutputLabel,
  servoRateChoices, throttleNotices, typedValue,
} from './outputRules.js'

const DSHOT150 = 4
const STANDARD = 0

describe('throttle notices', () => {
  it.each([
    ['DSHOT150 at 8 %', { platform: PLATFORM.MULTIROTOR, motorStop: 0, idle: 8, protocol: DSHOT150 }, ['idleDigitalWarning']],
    ['DSHOT150 at 7 %', { platform: PLATFORM.MULTIROTOR, motorStop: 0, idle: 7, protocol: DSHOT150 }, []],
    ['STANDARD at 8 %', { platform: PLATFORM.MULTIROTOR, motorStop: 0, idle: 8, protocol: STANDARD }, []],
    ['STANDARD at 11 %', { platform: PLATFORM.MULTIROTOR, motorStop: 0, idle: 11, protocol: STANDARD }, ['idleAnalogWarning']],
    ['a multirotor with motor stop', { platform: PLATFORM.MULTIROTOR, motorStop: 1, idle: 5, protocol: STANDARD }, ['motorStopWarning']],
    ['an airplane without motor stop', { platform: PLATFORM.AIRPLANE, motorStop: 0, idle: 5, protocol: STANDARD }, ['motorStopWarning']],
    ['an airplane with motor stop', { platform: PLATFORM.AIRPLANE, motorStop: 1, idle: 5, protocol: STANDARD }, []],
    ['a boat without motor stop, idle 12 %', { platform: PLATFORM.BOAT, motorStop: 0, idle: 12, protocol: STANDARD },
      ['motorStopWarning', 'idleAnalogWarning']],
  ])('%s', (_, given, notices) => {
    expect(throttleNotices(given)).toEqual(notices)
  })
})

describe('servo refresh rates', () => {
  it.each([
    [200, ['50Hz', '60Hz', '100Hz', '160Hz', '330Hz', '200Hz']],
    [50, ['50Hz', '60Hz', '100Hz', '160Hz', '330Hz']],
  ])('the controller at %i Hz', (rate, labels) => {
    expect(servoRateChoices(rate).map((c) => c.label)).toEqual(labels)
    expect(servoRateChoices(rate).some((c) => c.value === rate)).toBe(true)
  })
})

describe('number boxes store what their wire field carries', () => {
  // wire: the field as the controller reads it back from the bytes sent.
  // (70000 unclamped would come back as 4464.)
  const servoWire = (stored) => u16(stored)[0] + 256 * u16(stored)[1]
  const threeD = (record) => {
    const bytes = encodeRequest(MSP_CODES.MSP_SET_3D, { REVERSIBLE_MOTORS: record })
    return [0, 2, 4].map((i) => bytes[i] + 256 * bytes[i + 1])
  }
  it.each([
    ['middle', '70000', 2500],
    ['min', '-5', 500],
    ['max', '1999.6', 2000],
    ['middle', 'abc', null],
    ['middle', '', null],
  ])('servo %s typed %s', (field, typed, stored) => {
    const list = [{ middle: 1500, min: 1000, max: 2000, rate: 100 }]
    const next = editServo(list, 0, field, typed)
    if (stored === null) {
      expect(next).toBe(list)
      return
    }
    expect(next[0][field]).toBe(stored)
    expect(servoWire(stored)).toBe(stored)
  })

  it.each([
    ['deadband_low', '99999', 1500],
    ['deadband_high', '1400', 1500],
    ['neutral', '1530', 1525],
    ['neutral', '1490.4', 1490],
  ])('3-D %s typed %s', (field, typed, stored) => {
    const record = { deadband_low: 1406, deadband_high: 1514, neutral: 1460, [field]: typedValue(field, typed) }
    expect(record[field]).toBe(stored)
    const wire = threeD(record)
    expect(wire[['deadband_low', 'deadband_high', 'neutral'].indexOf(field)]).toBe(stored)
  })
})

describe('servo rate and Reverse', () => {
  it('-40 typed with Reverse clear is 40; ticking Reverse makes it -40; typing keeps the sign of the box', () => {
    let list = [{ middle: 1500, min: 1000, max: 2000, rate: 100 }]
    list = editServo(list, 0, 'rate', '-40')
    expect(list[0].rate).toBe(40)
    list = reverseServo(list, 0, true)
    expect(list[0].rate).toBe(-40)
    list = editServo(list, 0, 'rate', '300')
    expect(list[0].rate).toBe(-125)
    list = reverseServo(list, 0, false)
    expect(list[0].rate).toBe(125)
  })

  it('lists only the servos a rule targets', () => {
    const config = Array.from({ length: 8 }, () => ({ middle: 1500, min: 1000, max: 2000, rate: 100 }))
    expect(listedServos([{ target: 3 }, { target: 1 }, { target: 3 }], config).map((s) => s.index)).toEqual([1, 3])
    expect(listedServos([], config)).toEqual([])
  })

  it('names the output that drives each servo, counted from the first usable one', () => {
    const mapping = [
      { timerId: 0, usageFlags: 0, specialLabels: 0 },
      { timerId: 1, usageFlags: 1 << 2, specialLabels: 0 },
      { timerId: 1, usageFlags: (1 << 2) | (1 << 3), specialLabels: 0 },
      { timerId: 2, usageFlags: 1 << 3, specialLabels: 0 },
    ]
    expect([0, 1, 2].map((i) => servoOutputLabel(mapping, i))).toEqual(['S2', 'S3', '-'])
  })
})

describe('live bars', () => {
  it('servo bars run 15 down to 0, greyed where no rule drives them', () => {
    const bars = servoBars([1500, 900, 2500], [{ target: 1 }])
    expect(bars.map((b) => b.index)).toEqual([15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0])
    expect(bars.slice(-3).map((b) => [b.index, b.share, b.used])).toEqual([[2, 1, false], [1, 0, true], [0, 0.5, false]])
  })
})

describe('the motor-order drawing', () => {
  it.each([
    ['Quad X', { presetId: 3, platform: PLATFORM.MULTIROTOR, inverted: 0 }, '/inav/motor_order/quad_x.svg'],
    ['Quad X, props out', { presetId: 3, platform: PLATFORM.MULTIROTOR, inverted: 1 }, '/inav/motor_order/quad_x_reverse.svg'],
    ['an airplane ignores the direction', { presetId: 14, platform: PLATFORM.AIRPLANE, inverted: 1 }, '/inav/motor_order/airplane.svg'],
    ['no preset', { presetId: -1, platform: PLATFORM.MULTIROTOR, inverted: 1 }, '/inav/motor_order/custom.svg'],
  ])('%s', (_, given, url) => {
    expect(motorOrderImage(given)).toBe(url)
  })

  it('puts the Quad X numbers in the corner of each motor, measured on the image', () => {
    const rules = [
      { roll: -1, pitch: 1 }, { roll: -1, pitch: -1 }, { roll: 1, pitch: 1 }, { roll: 1, pitch: -1 }, { roll: 0, pitch: 0 },
    ]
    expect(quadXLabels(rules, { width: 200, height: 180 })).toEqual([
      { number: 1, x: 172, y: 152 },
      { number: 2, x: 172, y: 30 },
      { number: 3, x: 28, y: 152 },
      { number: 4, x: 28, y: 30 },
    ])
  })
})

describe('the vibration figure', () => {
  it('takes the first sample as zero and gives the RMS of the last 40 per axis', () => {
    const vibration = createVibration()
    vibration.add([0.1, -0.2, 1])
    expect(vibration.rms()).toBe('0.0000')
    vibration.add([0.1, -0.2, 1.3])
    // Six values: zeros and one 0.3.
    expect(vibration.rms()).toBe(Math.sqrt(0.09 / 6).toFixed(4))
    for (let i = 0; i < 40; i++) vibration.add([0.2, -0.2, 1])
    expect(vibration.rms()).toBe(Math.sqrt(0.01 / 3).toFixed(4))
  })
})
