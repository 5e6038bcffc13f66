// The motor-test controller against the MAVLink service on a fake link: what reaches the wire, and
// when, for every way a test starts, is refused and ends.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createMavlinkService } from '../mavlinkService.js'
import { fakeVehicleLink } from '../mavlink/fakeVehicleLink.js'
import { handleParamValue } from '../mavlink/paramTransfer.js'
import { createMotorTestController, REASON, RESULT } from './motorTestController.js'

const VEHICLE = { sys: 1, comp: 1 }
const HEARTBEAT = { type: 2, autopilot: 12, base_mode: 81, custom_mode: 0, system_status: 3, mavlink_version: 3 }
const DO_MOTOR_TEST = 209
const MAV_RESULT = { ACCEPTED: 0, TEMPORARILY_REJECTED: 1, DENIED: 2, UNSUPPORTED: 3, FAILED: 4 }
const PX4_DURATION = { min: 1, max: 10 }

let world

// A vehicle state the test moves; subscribers hear every change, as the page's store watch does.
function fakeVehicle({ connected = true, armed = false } = {}) {
  const listeners = new Set()
  const vehicle = {
    now: { connected, armed },
    connected: () => vehicle.now.connected,
    armed: () => vehicle.now.armed,
    subscribe(fn) {
      listeners.add(fn)
      return () => listeners.delete(fn)
    },
    set(partial) {
      Object.assign(vehicle.now, partial)
      for (const fn of [...listeners]) fn()
    },
    listeners,
  }
  return vehicle
}

// The confirmation: each question waits for answer(); an aborted one is marked.
function fakeConfirm() {
  const questions = []
  const confirm = (request) => new Promise((resolve) => {
    const question = { ...request, aborted: false, answer: resolve }
    request.signal.addEventListener('abort', () => {
      question.aborted = true
      resolve(undefined)
    })
    questions.push(question)
  })
  return { confirm, questions, last: () => questions.at(-1) }
}

function fakeDocument() {
  const doc = new EventTarget()
  doc.visibilityState = 'visible'
  doc.hide = () => {
    doc.visibilityState = 'hidden'
    doc.dispatchEvent(new Event('visibilitychange'))
  }
  doc.show = () => {
    doc.visibilityState = 'visible'
    doc.dispatchEvent(new Event('visibilitychange'))
  }
  return doc
}

function fakeDesktop() {
  const callbacks = new Set()
  return {
    onCloseRequested(fn) {
      callbacks.add(fn)
      return () => callbacks.delete(fn)
    },
    requestClose: () => [...callbacks].forEach((fn) => fn()),
    callbacks,
  }
}

function startWorld({ motors = 4, duration = PX4_DURATION, armed = false, connected = true, testArms = false, instanceOf, clearResults } = {}) {
  const service = createMavlinkService({ getFirmwarePlugin: () => ({ id: 'px4', init: () => {} }), t: (key) => key, handleParamValue })
  const link = fakeVehicleLink(VEHICLE)
  service.start(link, useVehiclesStore(), {})
  link.feed('HEARTBEAT', HEARTBEAT)
  const vehicle = fakeVehicle({ connected, armed })
  const dialog = fakeConfirm()
  const document = fakeDocument()
  const desktop = fakeDesktop()
  const before = link.messages().length
  const controller = createMotorTestController({
    service, vehicle, confirm: dialog.confirm, motorCount: () => motors, duration, testArms, document, desktop,
    clock: { setTimeout, clearTimeout }, ...(instanceOf ? { instanceOf } : {}), clearResults,
  })
  // [motor, throttle, duration] of every DO_MOTOR_TEST on the wire since the start.
  const wire = () => link.messages().slice(before).filter((m) => m.command === DO_MOTOR_TEST).map((m) => [m.param1, m.param3, round(m.param4)])
  const starts = () => wire().filter(([, throttle]) => throttle > 0)
  const zeros = () => wire().filter(([, throttle]) => throttle === 0).map(([motor]) => motor)
  const ack = (result) => link.feed('COMMAND_ACK', { command: DO_MOTOR_TEST, result, target_system: 255, target_component: 190 })
  world = { service, link, vehicle, dialog, document, desktop, controller, wire, starts, zeros, ack }
  return world
}

const round = (value) => Math.round(value * 1000) / 1000

// Presses a motor and answers the confirmation; resolves once the start has gone out.
async function spin(motor, { throttle = 10, duration = 2, answer = { propellersOff: true } } = {}) {
  const outcome = world.controller.start(motor, { throttle, duration })
  await vi.advanceTimersByTimeAsync(0)
  world.dialog.last()?.answer(answer)
  await vi.advanceTimersByTimeAsync(0)
  return outcome
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
})

afterEach(() => {
  world?.controller.dispose()
  world?.service.stop()
  vi.useRealTimers()
})

describe('a confirmed test', () => {
  it('spins the motor for its duration, holds the others, and ends with the zero command for it first', async () => {
    const { controller, starts, zeros, ack, dialog } = startWorld({ motors: 6 })
    const outcome = spin(3, { throttle: 12, duration: 2 })
    await vi.advanceTimersByTimeAsync(0)
    expect(dialog.questions).toHaveLength(1)
    expect(dialog.last()).toMatchObject({ motor: 3, throttle: 12, duration: 2, highThrottle: false })
    expect(starts()).toEqual([[3, 12, 2]])
    expect(controller.state.active).toBe(3)

    // Another motor while 3 spins: refused without a question.
    expect(await controller.start(1, { throttle: 10, duration: 2 })).toEqual({ started: false, reason: REASON.BUSY })
    expect(dialog.questions).toHaveLength(1)

    ack(MAV_RESULT.ACCEPTED)
    expect(await outcome).toEqual({ started: true, result: RESULT.ACCEPTED })
    expect(controller.state.results[3]).toBe(RESULT.ACCEPTED)

    await vi.advanceTimersByTimeAsync(2199)
    expect(controller.state.active).toBe(3)
    expect(zeros()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(controller.state.active).toBe(null)
    expect(zeros()).toEqual([3, 1, 2, 4, 5, 6])
    await vi.advanceTimersByTimeAsync(200)
    expect(zeros()).toHaveLength(18)
    expect(starts()).toEqual([[3, 12, 2]])
  })

  it.each([
    ['accepted', MAV_RESULT.ACCEPTED, RESULT.ACCEPTED, 3],
    ['denied', MAV_RESULT.DENIED, RESULT.DENIED, null],
    ['temporarily rejected', MAV_RESULT.TEMPORARILY_REJECTED, RESULT.DENIED, null],
    ['failed', MAV_RESULT.FAILED, RESULT.DENIED, null],
    ['unsupported', MAV_RESULT.UNSUPPORTED, RESULT.DENIED, null],
  ])('answered %s, shows %s; a refused motor is free again at once', async (_, result, shown, activeAfter) => {
    const { controller, ack, zeros } = startWorld()
    const outcome = spin(3)
    await vi.advanceTimersByTimeAsync(0)
    ack(result)
    expect(await outcome).toEqual({ started: true, result: shown })
    expect(controller.state.results[3]).toBe(shown)
    expect(controller.state.active).toBe(activeAfter)
    // A refused start spun nothing: no zero commands for it.
    if (shown === RESULT.DENIED) expect(zeros()).toEqual([])
  })

  it('says "no answer" for a silent vehicle and never resends the start after the duration', async () => {
    const { controller, starts, zeros } = startWorld()
    const outcome = spin(2, { duration: 1 })
    await vi.advanceTimersByTimeAsync(1200)
    expect(await outcome).toEqual({ started: true, result: RESULT.NO_ANSWER })
    expect(zeros()).toEqual([2, 1, 3, 4])
    await vi.advanceTimersByTimeAsync(10000)
    expect(starts()).toEqual([[2, 10, 1]])
    expect(controller.state.active).toBe(null)
  })

  it('keeps a long test taken past the answer\'s time-out, since the motor may still spin', async () => {
    const { controller, starts } = startWorld()
    const outcome = spin(1, { duration: 10 })
    // Two resends 2 s apart, then the wait gives up at 6 s.
    await vi.advanceTimersByTimeAsync(6000)
    expect(await outcome).toEqual({ started: true, result: RESULT.NO_ANSWER })
    expect(starts()).toHaveLength(3)
    expect(controller.state.active).toBe(1)
    await vi.advanceTimersByTimeAsync(4200)
    expect(controller.state.active).toBe(null)
  })

  it('clears the motor\'s last result when it is tested again', async () => {
    const { controller, ack } = startWorld()
    const first = spin(1)
    await vi.advanceTimersByTimeAsync(0)
    ack(MAV_RESULT.DENIED)
    await first
    expect(controller.state.results[1]).toBe(RESULT.DENIED)
    spin(1)
    await vi.advanceTimersByTimeAsync(0)
    expect(controller.state.results[1]).toBeUndefined()
  })
})

describe('the values sent', () => {
  it.each([
    ['within the bounds', PX4_DURATION, 40, 5, [40, 5]],
    ['a duration above the page\'s bound', PX4_DURATION, 10, 50, [10, 10]],
    ['a duration below it', PX4_DURATION, 10, 0.2, [10, 1]],
    ['the finer bound of another page', { min: 0.5, max: 10 }, 10, 0.2, [10, 0.5]],
    ['a throttle above 100', PX4_DURATION, 150, 2, [100, 2]],
    ['a negative throttle', PX4_DURATION, -5, 2, [0, 2]],
  ])('%s: asked and sent as clamped', async (_, duration, throttle, seconds, [sentThrottle, sentSeconds]) => {
    const { dialog, wire } = startWorld({ duration })
    spin(1, { throttle, duration: seconds, answer: { propellersOff: true, highThrottle: true } })
    await vi.advanceTimersByTimeAsync(0)
    expect(dialog.last()).toMatchObject({ throttle: sentThrottle, duration: sentSeconds })
    expect(wire()).toEqual([[1, sentThrottle, sentSeconds]])
  })

  it.each([
    ['30 % with the propellers tick', 30, { propellersOff: true }, true],
    ['31 % with only the propellers tick', 31, { propellersOff: true }, false],
    ['31 % with both ticks', 31, { propellersOff: true, highThrottle: true }, true],
    ['a low throttle without the propellers tick', 10, { highThrottle: true }, false],
    ['a cancelled confirmation', 10, null, false],
  ])('%s: started %s', async (_, throttle, answer, started) => {
    const { controller, dialog, starts } = startWorld()
    spin(1, { throttle, answer })
    await vi.advanceTimersByTimeAsync(0)
    expect(dialog.last().highThrottle).toBe(throttle > 30)
    expect(controller.state.active).toBe(started ? 1 : null)
    expect(starts()).toHaveLength(started ? 1 : 0)
  })
})

describe('refused starts', () => {
  it.each([
    ['the vehicle reported armed', { armed: true }, 1, REASON.ARMED],
    ['the link is down', { connected: false }, 1, REASON.OFFLINE],
    ['a motor the page does not offer', {}, 5, REASON.INVALID],
    ['motor 0', {}, 0, REASON.INVALID],
  ])('%s: no question, nothing sent, a notice', async (_, state, motor, reason) => {
    const { controller, dialog, wire } = startWorld(state)
    expect(await controller.start(motor, { throttle: 10, duration: 2 })).toEqual({ started: false, reason })
    expect(dialog.questions).toHaveLength(0)
    expect(wire()).toEqual([])
    expect(controller.state.notice).toBe(reason)
  })

  it.each([
    ['a throttle that is no number', { throttle: 'x', duration: 2 }],
    ['an empty duration', { throttle: 10, duration: Number.NaN }],
  ])('%s: refused', async (_, values) => {
    const { controller, wire } = startWorld()
    expect(await controller.start(1, values)).toEqual({ started: false, reason: REASON.INVALID })
    expect(wire()).toEqual([])
  })

  it.each([
    ['the vehicle arms', { armed: true }, REASON.ARMED],
    ['the link drops', { connected: false }, REASON.OFFLINE],
  ])('while the question is open %s: it closes, and a late yes sends nothing', async (_, change, notice) => {
    const { controller, dialog, vehicle, wire } = startWorld()
    const outcome = controller.start(1, { throttle: 10, duration: 2 })
    await vi.advanceTimersByTimeAsync(0)
    vehicle.set(change)
    expect(dialog.last().aborted).toBe(true)
    dialog.last().answer({ propellersOff: true })
    expect((await outcome).started).toBe(false)
    await vi.advanceTimersByTimeAsync(5000)
    expect(wire()).toEqual([])
    expect(controller.state.notice).toBe(notice)
    expect(controller.state.asking).toBe(null)
  })

  it('starts nothing after the page has gone', async () => {
    const { controller, dialog, wire } = startWorld()
    controller.dispose()
    expect((await controller.start(1, { throttle: 10, duration: 2 })).started).toBe(false)
    expect(dialog.questions).toHaveLength(0)
    expect(wire()).toEqual([])
  })
})

describe('ending a running test', () => {
  const ENDINGS = [
    ['Stop All', (w) => w.controller.stopAll(), null],
    ['leaving the tab or page', (w) => w.controller.dispose(), null],
    ['a hidden window', (w) => w.document.hide(), REASON.HIDDEN],
    ['a close request', (w) => w.desktop.requestClose(), REASON.CLOSE],
    ['the vehicle arming', (w) => w.vehicle.set({ armed: true }), REASON.ARMED],
    ['the link dropping', (w) => w.vehicle.set({ connected: false }), REASON.LINK_LOST],
  ]

  it.each(ENDINGS)('%s: the running motor\'s zero at once, the others in one write, the set twice more 100 ms apart', async (_, end, notice) => {
    const w = startWorld({ motors: 5 })
    const writes = []
    const sendAll = w.service._sendAll.bind(w.service)
    w.service._sendAll = (messages) => {
      writes.push(messages.map((m) => m.param1))
      return sendAll(messages)
    }
    spin(4, { duration: 5 })
    await vi.advanceTimersByTimeAsync(500)
    end(w)
    expect(w.zeros()).toEqual([4, 1, 2, 3, 5])
    expect(writes).toEqual([[1, 2, 3, 5]])
    expect(w.controller.state.active).toBe(null)
    expect(w.controller.state.notice).toBe(notice)
    await vi.advanceTimersByTimeAsync(200)
    expect(w.zeros()).toEqual([4, 1, 2, 3, 5, 4, 1, 2, 3, 5, 4, 1, 2, 3, 5])
  })

  it.each(ENDINGS)('%s while the start is unanswered: the start is never sent again, and a late acceptance shows nothing', async (_, end) => {
    const w = startWorld()
    const outcome = spin(2, { duration: 8 })
    await vi.advanceTimersByTimeAsync(500)
    end(w)
    expect(await outcome).toEqual({ started: true, result: null })
    w.ack(MAV_RESULT.ACCEPTED)
    await vi.advanceTimersByTimeAsync(20000)
    expect(w.starts()).toEqual([[2, 10, 8]])
    expect(w.controller.state.results[2]).toBeUndefined()
  })

  it('on link loss resends nothing once the link is back', async () => {
    const w = startWorld()
    spin(1, { duration: 10 })
    await vi.advanceTimersByTimeAsync(300)
    w.link.connected = false
    w.vehicle.set({ connected: false })
    await vi.advanceTimersByTimeAsync(1000)
    w.link.connected = true
    w.vehicle.set({ connected: true })
    await vi.advanceTimersByTimeAsync(20000)
    expect(w.starts()).toEqual([[1, 10, 10]])
    expect(w.controller.state.notice).toBe(REASON.LINK_LOST)
  })

  it('stops on a close request while the question is open, with nothing sent', async () => {
    const w = startWorld()
    const outcome = w.controller.start(1, { throttle: 10, duration: 2 })
    await vi.advanceTimersByTimeAsync(0)
    w.desktop.requestClose()
    expect(w.dialog.last().aborted).toBe(true)
    expect((await outcome).started).toBe(false)
    expect(w.wire()).toEqual([])
  })

  it('keeps spinning when the window only loses focus or comes back into view', async () => {
    const w = startWorld()
    spin(1, { duration: 5 })
    await vi.advanceTimersByTimeAsync(100)
    w.document.dispatchEvent(new Event('blur'))
    w.document.show()
    expect(w.controller.state.active).toBe(1)
    expect(w.zeros()).toEqual([])
  })

  it('where the vehicle arms for its own motor test, that arming does not stop it', async () => {
    const w = startWorld({ testArms: true })
    spin(1, { duration: 5 })
    await vi.advanceTimersByTimeAsync(100)
    w.vehicle.set({ armed: true })
    expect(w.controller.state.active).toBe(1)
    expect(w.zeros()).toEqual([])
    // It still may not start a test while it reports armed.
    await vi.advanceTimersByTimeAsync(5100)
    expect((await w.controller.start(2, { throttle: 10, duration: 2 })).reason).toBe(REASON.ARMED)
  })

  it('Stop All with nothing running still stops every offered motor', async () => {
    const w = startWorld({ motors: 12 })
    w.controller.stopAll()
    expect(w.zeros()).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
  })

  it('leaving unsubscribes from the window, the close request and the vehicle', () => {
    const w = startWorld()
    w.controller.dispose()
    expect(w.desktop.callbacks.size).toBe(0)
    expect(w.vehicle.listeners.size).toBe(0)
    w.document.hide()
    w.desktop.requestClose()
    expect(w.wire()).toEqual([])
  })
})

// A quad X: motor n spins as instance QUAD_X[n] (its place in the test order).
const QUAD_X = { 1: 1, 2: 3, 3: 4, 4: 2 }
const AP_DURATION = { min: 0.5, max: 10 }
const quadX = (options = {}) => startWorld({ duration: AP_DURATION, instanceOf: (motor) => QUAD_X[motor], testArms: true, ...options })

// Starts a run (all motors or the sequence) and answers its one question.
async function run(kind, { throttle = 10, duration = 1, answer = { propellersOff: true } } = {}) {
  const outcome = kind === 'all' ? world.controller.startAll({ throttle, duration }) : world.controller.startSequence({ throttle, duration })
  await vi.advanceTimersByTimeAsync(0)
  world.dialog.last()?.answer(answer)
  await vi.advanceTimersByTimeAsync(0)
  return outcome
}

describe('motor numbers and the instances sent', () => {
  it('a motor is asked about by its number and spun by its instance', async () => {
    const { controller, dialog, starts, ack } = quadX()
    spin(3, { duration: 1 })
    await vi.advanceTimersByTimeAsync(0)
    expect(dialog.last()).toMatchObject({ kind: 'motor', motor: 3, motors: [3] })
    expect(starts()).toEqual([[4, 10, 1]])
    expect(controller.state.testing).toEqual([3])
    ack(MAV_RESULT.ACCEPTED)
    await vi.advanceTimersByTimeAsync(0)
    expect(controller.state.results).toEqual({ 3: RESULT.ACCEPTED })
  })
})

describe('all motors at once', () => {
  it('asks once for every motor, starts each, and marks only the start the vehicle answers', async () => {
    const { controller, dialog, starts, ack } = quadX()
    run('all', { duration: 2 })
    await vi.advanceTimersByTimeAsync(0)
    expect(dialog.questions).toHaveLength(1)
    expect(dialog.last()).toMatchObject({ kind: 'all', motors: [1, 2, 3, 4], throttle: 10, duration: 2 })
    expect(starts()).toEqual([[1, 10, 2], [3, 10, 2], [4, 10, 2], [2, 10, 2]])
    // Each start superseded the one before it: those marks are gone, no result for them.
    expect(controller.state.testing).toEqual([4])
    ack(MAV_RESULT.ACCEPTED)
    await vi.advanceTimersByTimeAsync(0)
    expect(controller.state.results).toEqual({ 4: RESULT.ACCEPTED })
    expect(controller.state.active).toBe('all')
    // The others wait; Stop does not.
    expect((await controller.start(1, { throttle: 10, duration: 1 })).reason).toBe(REASON.BUSY)
    expect((await controller.startSequence({ throttle: 10, duration: 1 })).reason).toBe(REASON.BUSY)
  })

  it('ends with the zero commands of every motor started, at once and one message each', async () => {
    const w = quadX()
    const writes = []
    const sendAll = w.service._sendAll.bind(w.service)
    w.service._sendAll = (messages) => {
      writes.push(messages.map((m) => m.param1))
      return sendAll(messages)
    }
    run('all', { duration: 2 })
    await vi.advanceTimersByTimeAsync(2199)
    expect(w.zeros()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(w.zeros()).toEqual([1, 3, 4, 2])
    expect(writes).toEqual([])
    expect(w.controller.state).toMatchObject({ active: null, testing: [] })
  })

  it('a lost answer shows "No answer" on the motor last started', async () => {
    const { controller } = quadX()
    run('all', { duration: 1 })
    await vi.advanceTimersByTimeAsync(1200)
    expect(controller.state.results).toEqual({ 4: RESULT.NO_ANSWER })
  })
})

describe('the sequence', () => {
  it('spins instances 1 to 4 one after another, lighting motors 1, 4, 2, 3, each ended by its zero commands', async () => {
    const { controller, dialog, wire, ack } = quadX()
    await run('sequence', { duration: 1 })
    await vi.advanceTimersByTimeAsync(0)
    expect(dialog.questions).toHaveLength(1)
    expect(dialog.last()).toMatchObject({ kind: 'sequence', motors: [1, 4, 2, 3] })
    const lit = []
    // A step every 1.5 s (duration + 0.5 s); the zero commands 0.2 s after each duration.
    for (let k = 0; k < 4; k++) {
      lit.push(controller.state.testing.join())
      ack(MAV_RESULT.ACCEPTED)
      await vi.advanceTimersByTimeAsync(1500)
    }
    expect(lit).toEqual(['1', '4', '2', '3'])
    const starts = wire().filter(([, t]) => t > 0).map(([instance]) => instance)
    expect(starts).toEqual([1, 2, 3, 4])
    // Each step's own instance leads its zero set.
    const leads = wire().map(([instance, t], i, all) => (t === 0 && all[i - 1]?.[1] > 0 ? instance : null)).filter(Boolean)
    expect(leads).toEqual([1, 2, 3, 4])
    expect(controller.state.active).toBe(null)
    expect(controller.state.results).toEqual({ 1: RESULT.ACCEPTED, 2: RESULT.ACCEPTED, 3: RESULT.ACCEPTED, 4: RESULT.ACCEPTED })
  })

  it.each([
    ['Stop All', (w) => w.controller.stopAll()],
    ['leaving the tab', (w) => w.controller.dispose()],
    ['the link dropping', (w) => w.vehicle.set({ connected: false })],
  ])('%s halfway: the running motor\'s zero at once, no later step, no resend of the unanswered start', async (_, stop) => {
    const w = quadX()
    await run('sequence', { duration: 2 })
    w.ack(MAV_RESULT.ACCEPTED)
    // Step 2 (instance 2, motor 4) starts at 2.5 s and is left unanswered.
    await vi.advanceTimersByTimeAsync(3000)
    const zerosBefore = w.zeros().length
    stop(w)
    expect(w.zeros().slice(zerosBefore, zerosBefore + 1)).toEqual([2])
    await vi.advanceTimersByTimeAsync(30000)
    expect(w.starts().map(([instance]) => instance)).toEqual([1, 2])
    expect(w.controller.state).toMatchObject({ active: null, testing: [] })
  })

  it('a refused step ends the sequence with nothing more sent', async () => {
    const { controller, ack, starts } = quadX()
    await run('sequence', { duration: 1 })
    ack(MAV_RESULT.DENIED)
    await vi.advanceTimersByTimeAsync(10000)
    expect(starts()).toEqual([[1, 10, 1]])
    expect(controller.state.results).toEqual({ 1: RESULT.DENIED })
    expect(controller.state.active).toBe(null)
  })

  it('the vehicle arming for its own test between steps does not stop it', async () => {
    const w = quadX()
    await run('sequence', { duration: 1 })
    w.vehicle.set({ armed: true })
    await vi.advanceTimersByTimeAsync(1300)
    w.vehicle.set({ armed: false })
    await vi.advanceTimersByTimeAsync(300)
    w.vehicle.set({ armed: true })
    expect(w.starts().map(([instance]) => instance)).toEqual([1, 2])
    expect(w.controller.state.active).toBe('sequence')
  })
})

describe('results that clear', () => {
  it.each([
    ['a motor', () => spin(2, { duration: 1 }), 2, 2000],
    ['a sequence step', () => run('sequence', { duration: 1 }), 1, 1800],
  ])('%s: its result goes a while after its duration', async (_, begin, motor, goneAt) => {
    const w = quadX({ clearResults: true })
    begin()
    await vi.advanceTimersByTimeAsync(0)
    w.ack(MAV_RESULT.ACCEPTED)
    await vi.advanceTimersByTimeAsync(goneAt - 1)
    expect(w.controller.state.results[motor]).toBe(RESULT.ACCEPTED)
    await vi.advanceTimersByTimeAsync(1)
    expect(w.controller.state.results[motor]).toBeUndefined()
  })
})
