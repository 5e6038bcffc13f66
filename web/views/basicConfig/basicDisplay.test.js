import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  armingBoxes, armingChangeNeedsQuestion, basicTabs, channelRows, fenceBoxes, initialRows, matchOffer,
  mavlinkPortWarning, modeParams, modeSlotOf, needlePercent, runPrearmCheck, serialRows, servoBar, servoRows,
  toggleBit, trimDescription,
} from './basicDisplay.js'

const getter = (values) => (name) => values[name]

describe('descriptions', () => {
  const long = 'word '.repeat(40).trim()
  it.each([
    ['  Enables the throttle failsafe. More text follows here.  ', 'Enables the throttle failsafe.'],
    // A first sentence under 10 characters does not count; the whole text fits.
    ['Short. Then a second sentence that ends.', 'Short. Then a second sentence that ends.'],
    ['Gain of 0.5 applies to the rate loop output', 'Gain of 0.5 applies to the rate loop output'],
    ['启用油门失控保护功能。之后还有更多说明。', '启用油门失控保护功能。'],
    ['启用失控保护。之后还有更多说明。', '启用失控保护。之后还有更多说明。'],
    [long, `${long.slice(0, 139).trimEnd()}…`],
    ['', ''],
  ])('%j reads %j', (text, shown) => {
    expect(trimDescription(text)).toBe(shown)
  })

  it('cuts a long text without a full stop back to a word and adds an ellipsis', () => {
    const text = `${'abcdefghi '.repeat(13)}abcdefghijklmnop rest`
    const shown = trimDescription(text)
    expect(shown.endsWith('abcdefghi…')).toBe(true)
    expect(shown.length).toBeLessThanOrEqual(141)
  })

  it('keeps a first sentence of exactly 140 characters, and not one of 141', () => {
    const sentence = (n) => `${'a'.repeat(n - 1)}.`
    expect(trimDescription(`${sentence(140)} Next.`)).toBe(sentence(140))
    expect(trimDescription(`${sentence(141)} Next.`)).not.toBe(sentence(141))
  })
})

describe('flight mode switch', () => {
  it.each([
    [0, 0, null],
    [990, 1, 0],
    [1000, 1, 0],
    [1300, 2, ((1 + 69 / 129) / 6) * 100],
    [1500, 4, ((3 + 9 / 129) / 6) * 100],
    [2200, 6, 100],
    [2300, 0, 100],
  ])('PWM %i lights slot %i, needle at %s %%', (pwm, slot, needle) => {
    expect(modeSlotOf(pwm)).toBe(slot)
    if (needle === null) expect(needlePercent(pwm)).toBeNull()
    else expect(needlePercent(pwm)).toBeCloseTo(needle, 6)
  })

  it('uses MODE_CH and MODE1..6 on a rover, FLTMODE_* elsewhere', () => {
    expect(modeParams('rover')).toEqual({ channel: 'MODE_CH', slots: ['MODE1', 'MODE2', 'MODE3', 'MODE4', 'MODE5', 'MODE6'] })
    expect(modeParams('plane').channel).toBe('FLTMODE_CH')
    expect(modeParams('copter').slots[5]).toBe('FLTMODE6')
  })
})

describe('rows of the tabs', () => {
  it('lists serial ports with both parameters, names them and warns past four MAVLink ports', () => {
    const values = { SERIAL1_PROTOCOL: 2, SERIAL1_BAUD: 57, SERIAL2_PROTOCOL: 99, SERIAL2_BAUD: 77, SERIAL3_PROTOCOL: -1 }
    const rows = serialRows(getter(values))
    expect(rows.map((r) => [r.n, r.portName, r.protocolKey, r.baudLabel, r.active])).toEqual([
      [1, 'Telem1', 'basic.proto.mavlink2', '57600', true],
      [2, 'Telem2', 'basic.proto.none', '77', true],
    ])
    const ports = (n) => serialRows(getter(Object.fromEntries(Array.from({ length: 9 }, (_, i) => i + 1)
      .flatMap((p) => [[`SERIAL${p}_PROTOCOL`, p <= n ? (p % 2) + 1 : 5], [`SERIAL${p}_BAUD`, 57]]))))
    expect(mavlinkPortWarning(ports(5))).toBe(5)
    expect(mavlinkPortWarning(ports(4))).toBe(0)
  })

  it('fills servo rows with defaults for missing limits and marks a bad range', () => {
    const rows = servoRows(getter({ SERVO1_FUNCTION: 33, SERVO2_FUNCTION: 999, SERVO2_MIN: 1600, SERVO2_TRIM: 1500, SERVO2_MAX: 1900 }),
      [{ value: 1250 }])
    expect(rows.map((r) => [r.n, r.fnKey, r.min, r.trim, r.max, r.pwm, r.badRange])).toEqual([
      [1, 'basic.svo.motor1', 1000, 1500, 2000, 1250, false],
      [2, null, 1600, 1500, 1900, 0, true],
    ])
    expect(rows[0].bar).toEqual({ fill: 0.25, trim: 0.5 })
  })

  it.each([
    [900, 1000, 1500, 2000, 0, 0.5],
    [2100, 1000, 1500, 2000, 1, 0.5],
    [1500, 2000, 1500, 2000, 0, 0.5],
    [1500, 2000, 1500, 1000, 0, 0.5],
  ])('servo bar at %i over %i/%i/%i fills %f with the trim at %f', (pwm, min, trim, max, fill, trimAt) => {
    expect(servoBar(pwm, min, trim, max)).toEqual({ fill, trim: trimAt })
  })

  it('lists channels 5 to 16 that have an option, with the option key or none', () => {
    const rows = channelRows(getter({ RC4_OPTION: 7, RC5_OPTION: 0, RC6_OPTION: 153, RC7_OPTION: 9999 }),
      Array.from({ length: 16 }, (_, i) => ({ value: i === 5 ? 1500 : 0 })))
    expect(rows.map((r) => [r.n, r.optionKey, r.pwm, r.bar, r.active])).toEqual([
      [5, 'doNothing', 0, 0, false],
      [6, 'armDisarm42', 1500, 0.5, true],
      [7, null, 0, 0, true],
    ])
  })

  it('compares the recommended values with what the vehicle holds in its own precision', () => {
    const REAL32 = 9
    const held = { MOT_THST_HOVER: { value: Math.fround(0.35), mavType: REAL32 }, INS_GYRO_FILTER: { value: 20, mavType: 4 } }
    const rows = initialRows([{ param: 'MOT_THST_HOVER', value: 0.35 }, { param: 'INS_GYRO_FILTER', value: 40 }],
      [{ param: 'FENCE_ENABLE', value: 1 }], (name) => held[name] ?? null)
    expect(rows.map((r) => [r.param, r.exists, r.differs])).toEqual([
      ['MOT_THST_HOVER', true, false], ['INS_GYRO_FILTER', true, true], ['FENCE_ENABLE', false, false],
    ])
  })

  it('has the frame and calculator tabs for copters only', () => {
    expect(basicTabs('copter').map((t) => t.id)).toEqual(['frame', 'serial', 'servo', 'channels', 'modes', 'initParams', 'safety', 'failsafe', 'tuning', 'motorTest'])
    expect(basicTabs('plane').map((t) => t.id)).toEqual(['serial', 'servo', 'channels', 'modes', 'safety', 'failsafe', 'tuning'])
  })

  it.each([
    ['a copter', 'copter', false, true],
    ['a QuadPlane', 'plane', true, true],
    ['a plane without lift motors', 'plane', false, false],
    ['a rover', 'rover', false, false],
  ])('%s: motor test tab %s', (_, family, quadPlane, shown) => {
    expect(basicTabs(family, { quadPlane }).some((t) => t.id === 'motorTest')).toBe(shown)
  })
})

describe('arming checks and fence types', () => {
  it('with All set shows every other box checked and locked', () => {
    const boxes = armingBoxes(1)
    expect(boxes[0]).toMatchObject({ checked: true, disabled: false })
    expect(boxes.slice(1).every((b) => b.checked && b.disabled)).toBe(true)
  })

  it('reads a missing ARMING_CHECK as All', () => {
    expect(armingBoxes(undefined)[0].checked).toBe(true)
  })

  it('shows single checks as they are', () => {
    const boxes = armingBoxes(0b1100)
    expect(boxes.filter((b) => b.checked).map((b) => b.bit)).toEqual([2, 3])
    expect(boxes.some((b) => b.disabled)).toBe(false)
  })

  it.each([
    [1, 0, 0, true],
    [4, 2, 0, true],
    [5, 0, 4, false],
    [0, 3, 8, false],
    // Bit 19 stays a positive mask.
    [0, 19, 524288, false],
  ])('from %i, toggling bit %i gives %i; asked first: %s', (before, bit, after, asked) => {
    expect(toggleBit(before, bit)).toBe(after)
    expect(armingChangeNeedsQuestion(before, after)).toBe(asked)
  })

  it('shows fence types without a locking bit', () => {
    expect(fenceBoxes(7).map((b) => [b.checked, b.disabled])).toEqual([[true, false], [true, false], [true, false], [false, false]])
  })
})

describe('roll and pitch match', () => {
  it.each([
    ['ATC_RAT_RLL_P', 0.135, { ATC_RAT_PIT_P: 0.135 }, 'ATC_RAT_PIT_P'],
    ['ATC_RAT_RLL_P', 0.135, { ATC_RAT_PIT_P: 0.2 }, null],
    ['ATC_RAT_RLL_FF', 0, { ATC_RAT_PIT_FF: 0 }, 'ATC_RAT_PIT_FF'],
    ['ATC_RAT_RLL_FF', 0, {}, null],
    ['ATC_RAT_YAW_P', 0.18, { ATC_RAT_PIT_P: 0.18 }, null],
  ])('after %s left %f, offers %s', (name, before, values, offer) => {
    expect(matchOffer(name, before, getter(values))).toBe(offer)
  })
})

describe('pre-arm check', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  // The vehicle's answer arrives after answerMs; pre-arm errors at errorAtMs.
  async function check({ result, answerMs = 100, errorAtMs = null }) {
    const errors = []
    if (errorAtMs !== null) setTimeout(() => errors.push('PreArm: Compass not calibrated'), errorAtMs)
    const send = () => new Promise((resolve) => setTimeout(() => resolve(result), answerMs))
    let verdict = null
    runPrearmCheck({ send, wait, errors: () => errors }).then((v) => { verdict = v })
    return {
      at: async (ms) => {
        await vi.advanceTimersByTimeAsync(ms)
        return verdict
      },
    }
  }

  it.each([
    ['accepted, no error in 3 s', { result: 0 }, 'ready'],
    ['accepted, an error at 2.9 s', { result: 0, errorAtMs: 2900 }, 'issues'],
    ['accepted, an error before the answer', { result: 0, answerMs: 1500, errorAtMs: 400 }, 'issues'],
    ['denied', { result: 2 }, 'rejected'],
    ['temporarily rejected, even without errors', { result: 1 }, 'rejected'],
    ['unanswered', { result: -1, answerMs: 6000 }, 'noAnswer'],
  ])('%s: %s', async (_, answer, state) => {
    const run = await check(answer)
    expect(await run.at(2999)).toBeNull()
    const verdict = await run.at(Math.max(1, (answer.answerMs ?? 0) - 2999))
    expect(verdict?.state).toBe(state)
  })

  it('waits for an answer that comes after the 3 s', async () => {
    const run = await check({ result: 0, answerMs: 4500 })
    expect(await run.at(3500)).toBeNull()
    expect((await run.at(1000)).state).toBe('ready')
  })
})
