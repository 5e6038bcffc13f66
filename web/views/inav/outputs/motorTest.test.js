import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { IDLE_OFF_MS, STOP, createMotorTest, motorRange, sliderLabel } from './motorTest.js'

const MISC = { mincommand: 1000, maxthrottle: 2000 }
const REVERSIBLE = { deadband_low: 1406, deadband_high: 1514, neutral: 1460 }
const QUAD = motorRange({ reversible: false, misc: MISC })

// A controller double: records each MSP_SET_MOTOR as its eight wire values; each reply can be held.
function harness({ r = QUAD, motors = 4, armed = false, hold = false } = {}) {
  const sent = []
  const pending = []
  const world = { armed }
  const send = vi.fn((values, fill, options = {}) => {
    sent.push({ at: Date.now(), wire: Array.from({ length: 8 }, (_, i) => values[i] ?? fill), final: Boolean(options.final) })
    if (!hold) return Promise.resolve()
    return new Promise((resolve, reject) => pending.push({ resolve, reject }))
  })
  const test = createMotorTest({ send, motorCount: () => motors, range: () => r, armed: () => world.armed, log: () => {} })
  return { test, sent, pending, world, send }
}

const flush = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(0)
})
afterEach(() => vi.useRealTimers())

describe('the motor range and the slider labels', () => {
  it.each([
    ['plain motors', { reversible: false, misc: { mincommand: 1000, maxthrottle: 1850 } }, { min: 1000, max: 1850, rest: 1000 }],
    ['reversible motors', { reversible: true, reversibleMotors: REVERSIBLE }, { min: 1306, max: 1614, rest: 1460 }],
    ['reversible, deadband wide enough to reach the ends', { reversible: true, reversibleMotors: { deadband_low: 1050, deadband_high: 1950, neutral: 1500 } },
      { min: 1000, max: 2000, rest: 1500 }],
  ])('%s', (_, given, expected) => {
    expect(motorRange(given)).toMatchObject(expected)
  })

  it.each([
    [QUAD, 1000, '0%'],
    [QUAD, 1499, '50%'],
    [QUAD, 2000, '100%'],
    [motorRange({ reversible: false, misc: { mincommand: 1500, maxthrottle: 1500 } }), 1500, '0%'],
    [motorRange({ reversible: true, reversibleMotors: REVERSIBLE }), 1550, '1550'],
  ])('label of %o at %i is %s', (r, value, label) => {
    expect(sliderLabel(value, r)).toBe(label)
  })
})

describe('sending while the test is on', () => {
  it('sends a change at once, then one send with the latest values when the 100 ms are over', async () => {
    const { test, sent } = harness()
    test.enable({ outputs: [1000, 1000, 1000, 1000] })
    await flush()
    sent.length = 0
    await vi.advanceTimersByTimeAsync(200)
    test.setMotor(0, 1100)
    await flush()
    await vi.advanceTimersByTimeAsync(30)
    test.setMotor(1, 1120)
    await vi.advanceTimersByTimeAsync(30)
    test.setMotor(2, 1150)
    await vi.advanceTimersByTimeAsync(100)
    expect(sent.map((s) => [s.at, s.wire.slice(0, 4)])).toEqual([
      [200, [1100, 1000, 1000, 1000]],
      [300, [1100, 1120, 1150, 1000]],
    ])
  })

  it('a change while a send is unanswered makes one more send after it', async () => {
    const { test, sent, pending } = harness({ hold: true })
    test.enable()
    await flush()
    test.setMotor(0, 1050)
    test.setMotor(0, 1060)
    test.setMotor(0, 1070)
    await vi.advanceTimersByTimeAsync(500)
    expect(sent).toHaveLength(1)
    pending.shift().resolve()
    await vi.advanceTimersByTimeAsync(500)
    expect(sent.map((s) => s.wire[0])).toEqual([1000, 1070])
  })

  it('a quad sends its four slider values followed by four resting values, and four resting values more on stop', async () => {
    const { test, sent } = harness()
    test.enable()
    await vi.advanceTimersByTimeAsync(200)
    test.setMaster(1200)
    test.setMotor(3, 1250)
    await vi.advanceTimersByTimeAsync(200)
    test.stop(STOP.USER)
    await flush()
    expect(sent.at(-2).wire).toEqual([1200, 1200, 1200, 1250, 1000, 1000, 1000, 1000])
    expect(sent.at(-1)).toMatchObject({ wire: new Array(8).fill(1000), final: true })
    expect(test.state).toMatchObject({ enabled: false, values: new Array(8).fill(1000), master: 1000 })
  })

  it('a drag held at the cap sends nothing more, but keeps the test alive', async () => {
    const { test, sent } = harness()
    test.enable()
    test.setMotor(0, 1900)
    await vi.advanceTimersByTimeAsync(200)
    const before = sent.length
    for (let i = 0; i < 5; i++) {
      test.setMotor(0, 1950)
      await vi.advanceTimersByTimeAsync(IDLE_OFF_MS / 2)
    }
    expect(sent).toHaveLength(before)
    expect(test.state.enabled).toBe(true)
  })

  it('the master follows the motors when they all agree', () => {
    const { test } = harness()
    test.enable()
    test.setMaster(1100)
    test.setMotor(0, 1150)
    expect(test.state.master).toBe(1100)
    for (const i of [1, 2, 3]) test.setMotor(i, 1150)
    expect(test.state.master).toBe(1150)
  })

  it('enabling starts from the motors\' outputs, held to the cap', () => {
    const { test } = harness()
    test.enable({ outputs: [1100, 1900, 0, 1100] })
    expect(test.state.values.slice(0, 4)).toEqual([1100, 1300, 1000, 1100])
  })
})

describe('the 30 % cap before the second tick', () => {
  it.each([
    ['plain, first tick only', QUAD, false, 1900, 1300],
    ['plain, both ticks', QUAD, true, 1900, 1900],
    ['reversible, first tick only, forwards', motorRange({ reversible: true, reversibleMotors: REVERSIBLE }), false, 1614, 1552],
    ['reversible, first tick only, backwards', motorRange({ reversible: true, reversibleMotors: REVERSIBLE }), false, 1306, 1368],
  ])('%s', async (_, r, highAllowed, typed, held) => {
    const { test, sent } = harness({ r })
    test.enable({ highAllowed })
    test.setMotor(0, typed)
    test.setMaster(typed)
    await vi.advanceTimersByTimeAsync(200)
    expect(test.state.values[0]).toBe(held)
    expect(Math.max(...sent.flatMap((s) => s.wire.slice(0, 4)).map((v) => Math.abs(v - r.rest)))).toBe(Math.abs(held - r.rest))
  })
})

describe('every end of the test sends the resting values once', () => {
  it.each([STOP.USER, STOP.LEAVE, STOP.HIDDEN, STOP.QUIT, STOP.ARMED])('%s', async (reason) => {
    const { test, sent } = harness()
    test.enable()
    test.setMotor(0, 1200)
    await vi.advanceTimersByTimeAsync(200)
    const before = sent.length
    test.stop(reason)
    test.stop(reason)
    await vi.advanceTimersByTimeAsync(1000)
    expect(sent.slice(before)).toEqual([{ at: expect.any(Number), wire: new Array(8).fill(1000), final: true }])
    expect(test.state.enabled).toBe(false)
  })

  it('ends by itself 30 s after the last slider change', async () => {
    const { test, sent } = harness()
    test.enable()
    await vi.advanceTimersByTimeAsync(20000)
    test.setMotor(0, 1100)
    await vi.advanceTimersByTimeAsync(IDLE_OFF_MS - 1)
    expect(test.state.enabled).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(test.state).toMatchObject({ enabled: false, notice: STOP.IDLE })
    expect(sent.at(-1)).toMatchObject({ wire: new Array(8).fill(1000), final: true })
  })

  it('a send while the polled status says armed ends the test instead', async () => {
    const { test, sent, world } = harness()
    test.enable()
    await vi.advanceTimersByTimeAsync(200)
    world.armed = true
    test.setMotor(0, 1200)
    await flush()
    expect(sent.map((s) => s.wire[0])).not.toContain(1200)
    expect(test.state).toMatchObject({ enabled: false, notice: STOP.ARMED })
    expect(test.enable()).toBe(false)
  })

  it('a refused send switches the test off with the resting values', async () => {
    const { test, sent, pending } = harness({ hold: true })
    test.enable()
    await flush()
    pending.shift().reject(new Error('MSP_SET_MOTOR refused'))
    await flush()
    expect(test.state).toMatchObject({ enabled: false, notice: STOP.REFUSED })
    expect(sent.at(-1).final).toBe(true)
  })

  it('a lost link sends nothing, and the resting values go first once it is back', async () => {
    const { test, sent } = harness()
    test.enable()
    test.setMotor(0, 1200)
    await vi.advanceTimersByTimeAsync(200)
    const before = sent.length
    test.linkLost()
    await vi.advanceTimersByTimeAsync(1000)
    expect(sent).toHaveLength(before)
    expect(test.state).toMatchObject({ enabled: false, status: 'unconfirmed', notice: STOP.LINK_LOST })
    test.linkBack()
    test.linkBack()
    await flush()
    expect(sent.slice(before)).toEqual([{ at: expect.any(Number), wire: new Array(8).fill(1000), final: true }])
  })

  it('a lost link while the test is off owes nothing', async () => {
    const { test, sent } = harness()
    test.linkLost()
    expect(test.linkBack()).toBe(null)
    expect(sent).toEqual([])
    expect(test.state.notice).toBe(null)
  })
})

describe('"Stopped" is shown only once the controller confirmed it', () => {
  it('needs the acknowledgement, then a motor read begun after it with every motor at rest', async () => {
    const { test, pending } = harness({ hold: true })
    test.enable()
    await flush()
    pending.shift().resolve()
    test.stop(STOP.USER)
    const early = test.motorReadToken()
    expect(test.state.status).toBe('stopping')
    pending.shift().resolve()
    await flush()
    expect(test.state.status).toBe('confirming')
    test.motorsRead(early, [1000, 1000, 1000, 1000])
    expect(test.state.status).toBe('confirming')
    test.motorsRead(test.motorReadToken(), [1000, 1000, 1000, 1000])
    expect(test.state.status).toBe('stopped')
  })

  it.each([
    ['a motor still above rest', (pending) => pending.shift().resolve(), [1000, 1000, 1180, 1000]],
    ['the rest send unanswered', (pending) => pending.shift().reject(new Error('timeout')), null],
  ])('warns with %s, and Retry sends the resting values again', async (_, answer, read) => {
    const { test, pending, sent } = harness({ hold: true })
    test.enable()
    await flush()
    pending.shift().resolve()
    test.stop(STOP.USER)
    answer(pending)
    await flush()
    if (read) test.motorsRead(test.motorReadToken(), read)
    expect(test.state.status).toBe('unconfirmed')
    const before = sent.length
    test.retry()
    expect(sent.slice(before).map((s) => s.final)).toEqual([true])
    pending.shift().resolve()
    await flush()
    test.motorsRead(test.motorReadToken(), [1000, 1000, 1000, 1000])
    expect(test.state.status).toBe('stopped')
  })
})

describe('after a load', () => {
  it('motors found running are sent the resting values once; the test stays off and says why', async () => {
    const { test, sent } = harness()
    test.afterLoad([1300, 1000, 1000, 1000])
    await flush()
    expect(sent).toEqual([{ at: 0, wire: new Array(8).fill(1000), final: true }])
    expect(test.state).toMatchObject({ enabled: false, notice: STOP.RUNNING_ON_LOAD })
  })

  it.each([
    ['all at rest', QUAD, [1000, 1000, 1000, 1000], false],
    ['reversible, inside the deadband', motorRange({ reversible: true, reversibleMotors: REVERSIBLE }), [1460, 1410, 1510, 1460], false],
    ['reversible, below the deadband', motorRange({ reversible: true, reversibleMotors: REVERSIBLE }), [1460, 1400, 1460, 1460], true],
  ])('%s', async (_, r, outputs, stops) => {
    const { test, sent } = harness({ r })
    test.afterLoad(outputs)
    await flush()
    expect(sent.length > 0).toBe(stops)
  })

  it('an armed craft is left alone', async () => {
    const { test, sent } = harness({ armed: true })
    test.afterLoad([1300, 1300, 1300, 1300])
    await flush()
    expect(sent).toEqual([])
  })
})
