// One motor test at a time, with every way it must end: the user's Stop, the test's own duration,
// leaving the tab or page, a hidden window, a close request, the vehicle arming and a lost link.
// Pages give the motors they offer, their duration bounds and the confirmation they show.
//
//   const test = createMotorTestController({ service, vehicle, confirm, motorCount: () => 4, duration: { min: 1, max: 10 } })
//   await test.start(3, { throttle: 10, duration: 2 })   // asks, then spins motor 3 for 2 s
//   test.startAll(values) / test.startSequence(values)  // one question, then every motor
//   test.stopAll()                                     // zero commands for every offered motor
//   test.dispose()                                     // leaving: stops a running test, unsubscribes
//
// service: { sendMotorTest(instance, throttle, duration, count) -> MAV_RESULT, stopAllMotors(count, { first }) }
//   (first: the instance or instances that may spin, sent ahead of the others)
// vehicle: { connected(), armed(), subscribe(fn) -> unsubscribe } (fn runs on any change of either)
// confirm({ kind, motor, motors, throttle, duration, highThrottle, signal }) -> { propellersOff,
//   highThrottle } or nothing (cancelled); signal aborts when the question must close unanswered.
//   motors: the motor numbers asked about, in the order they spin.
// state (optional, e.g. a reactive object): active and asking (a motor, "all", "sequence" or null),
//   testing (motor numbers marked as spinning), results (motor -> "accepted" | "denied" |
//   "noAnswer"), notice (null | a reason below). Motors are numbers; the wire gets instanceOf(motor).

export const HIGH_THROTTLE_PERCENT = 30
export const RESULT = Object.freeze({ ACCEPTED: 'accepted', DENIED: 'denied', NO_ANSWER: 'noAnswer' })
// Why a start was refused or a test ended; "user", "duration" and "leave" need no notice.
export const REASON = Object.freeze({
  BUSY: 'busy', OFFLINE: 'offline', ARMED: 'armed', INVALID: 'invalid', ENDED: 'ended',
  USER: 'user', DURATION: 'duration', DENIED: 'denied', LEAVE: 'leave', HIDDEN: 'hidden', CLOSE: 'close', LINK_LOST: 'linkLost',
})

// What a confirmation asks about: one motor, all at once or all in their test order.
export const KIND = Object.freeze({ MOTOR: 'motor', ALL: 'all', SEQUENCE: 'sequence' })
// A sequence step starts this long after the one before has ended.
export const SEQUENCE_GAP_MS = 500
// How long past its duration a result stays shown when results clear (clearResults).
const RESULT_HOLD_MS = 1000
const SEQUENCE_RESULT_HOLD_MS = 800

const MAV_RESULT_ACCEPTED = 0
const MAV_RESULT_TIMEOUT = -1
const MAV_RESULT_CANCELED = -2
const SILENT_REASONS = new Set([REASON.USER, REASON.DURATION, REASON.DENIED, REASON.LEAVE])

// Whether a test may start now, and with which values: throttle and duration clamped into the
// page's bounds; { ok: false, reason } when the link is down, the vehicle is armed, the motor is not
// offered or a value is no number.
export function startVerdict({ connected, armed, motor, motorCount, throttle, duration, bounds }) {
  if (!connected) return { ok: false, reason: REASON.OFFLINE }
  if (armed) return { ok: false, reason: REASON.ARMED }
  const t = Number(throttle)
  const d = Number(duration)
  if (!Number.isInteger(motor) || motor < 1 || motor > motorCount || !Number.isFinite(t) || !Number.isFinite(d)) {
    return { ok: false, reason: REASON.INVALID }
  }
  return { ok: true, throttle: clamp(t, bounds.throttle), duration: clamp(d, bounds.duration) }
}

// The confirmation's answer lets the test go: the propellers tick always, the second one above 30 %.
export function confirmationAllows(answer, throttle) {
  if (!answer?.propellersOff) return false
  return throttle <= HIGH_THROTTLE_PERCENT || answer.highThrottle === true
}

export function createMotorTestController({
  service,
  vehicle,
  confirm,
  motorCount,
  duration = { min: 1, max: 10 },
  throttle = { min: 0, max: 100 },
  // The instance a motor number is spun by (the frame's test order); the same number by default.
  instanceOf = (motor) => motor,
  // The motor stays taken a little past its duration, so that the vehicle has ended it first.
  releaseMarginMs = 200,
  // True where the vehicle reports itself armed while it runs a motor test (ArduPilot).
  testArms = false,
  // True: a motor's result goes again a second after its test (a sequence step: 800 ms).
  clearResults = false,
  document = globalThis.document,
  desktop = null,
  clock = { setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms), clearTimeout: (id) => globalThis.clearTimeout(id) },
  state = {},
}) {
  Object.assign(state, { active: null, asking: null, testing: [], results: {}, notice: null })
  const bounds = { throttle, duration }
  // { kind, timers, running (instances that may spin now), steps }; steps: { motor, over }.
  let run = null
  let question = null // AbortController of the open confirmation
  let disposed = false
  let wasArmed = Boolean(vehicle.armed())
  const resultTimers = new Map() // motor -> timer clearing its result

  const count = () => Math.max(0, Math.floor(motorCount()))
  const motors = () => Array.from({ length: count() }, (_, i) => i + 1)
  const motorOfInstance = (instance) => motors().find((motor) => instanceOf(motor) === instance) ?? instance
  const verdict = (motor, values) => startVerdict({
    connected: vehicle.connected(), armed: vehicle.armed(), motor, motorCount: count(), ...values, bounds,
  })
  const busy = () => run !== null || question !== null

  // Test Motor n: one motor for the duration.
  const start = (motor, values) => ask({ kind: KIND.MOTOR, motor, motors: [motor] }, values)
  // Test All Motors: a start for every motor at once, by motor number.
  const startAll = (values) => ask({ kind: KIND.ALL, motor: 1, motors: motors() }, values)
  // Test Sequence: instance 1, 2, ... each for the duration, SEQUENCE_GAP_MS apart.
  const startSequence = (values) => ask({ kind: KIND.SEQUENCE, motor: 1, motors: motors().map((k) => motorOfInstance(k)) }, values)

  async function ask(request, values) {
    if (disposed) return refuse(REASON.ENDED)
    if (busy()) return refuse(REASON.BUSY)
    const first = verdict(request.motor, values)
    if (!first.ok) return refuse(first.reason)
    const highThrottle = first.throttle > HIGH_THROTTLE_PERCENT
    question = new AbortController()
    const { signal } = question
    const asking = request.kind === KIND.MOTOR ? request.motor : request.kind
    state.asking = asking
    state.notice = null
    let answer
    try {
      answer = await confirm({ ...request, throttle: first.throttle, duration: first.duration, highThrottle, signal })
    } finally {
      if (!signal.aborted) question = null
      if (state.asking === asking) state.asking = null
    }
    if (signal.aborted) return { started: false, reason: state.notice ?? REASON.ENDED }
    if (!confirmationAllows(answer, first.throttle)) return { started: false, reason: REASON.USER }
    // The vehicle may have armed or the link dropped while the question was open.
    const now = verdict(request.motor, values)
    if (!now.ok) return refuse(now.reason)
    if (request.kind === KIND.MOTOR) return spinOne(request.motor, first)
    if (request.kind === KIND.ALL) return spinAll(first)
    return spinSequence(request.motors, first)
  }

  async function spinOne(motor, values) {
    const mine = begin(KIND.MOTOR, motor)
    later(mine, values.duration * 1000 + releaseMarginMs, () => end(mine, REASON.DURATION))
    const result = await send(mine, motor, values)
    return { started: true, result }
  }

  async function spinAll(values) {
    const mine = begin(KIND.ALL, KIND.ALL)
    later(mine, values.duration * 1000 + releaseMarginMs, () => end(mine, REASON.DURATION))
    // Each start supersedes the one before while unanswered: only the last one's answer is heard.
    await Promise.all(motors().map((motor) => send(mine, motor, values)))
    return { started: true, result: null }
  }

  function spinSequence(order, values) {
    const mine = begin(KIND.SEQUENCE, KIND.SEQUENCE)
    const period = values.duration * 1000 + SEQUENCE_GAP_MS
    const stepAt = (k) => {
      const { step } = send(mine, order[k], values, { hold: values.duration * 1000 + SEQUENCE_RESULT_HOLD_MS })
      later(mine, values.duration * 1000 + releaseMarginMs, () => endStep(mine, step, k === order.length - 1))
    }
    stepAt(0)
    for (let k = 1; k < order.length; k++) later(mine, k * period, () => stepAt(k))
    return Promise.resolve({ started: true, result: null })
  }

  function begin(kind, active) {
    run = { kind, timers: new Set(), running: new Set(), steps: [] }
    state.active = active
    state.testing = []
    return run
  }

  function later(mine, ms, fn) {
    const timer = clock.setTimeout(() => {
      mine.timers.delete(timer)
      if (run === mine) fn()
    }, ms)
    mine.timers.add(timer)
  }

  // Sends one motor's start and follows the vehicle's answer into its mark and result.
  function send(mine, motor, { throttle: t, duration: d }, { hold = d * 1000 + RESULT_HOLD_MS } = {}) {
    const instance = instanceOf(motor)
    const step = { motor, instance, over: null }
    mine.steps.push(step)
    mine.running.add(instance)
    mark(motor, true)
    clearResult(motor)
    const answered = service.sendMotorTest(instance, t, d, 0).then((result) => {
      if (result === MAV_RESULT_ACCEPTED) {
        setResult(motor, RESULT.ACCEPTED, hold)
      } else if (result === MAV_RESULT_TIMEOUT || (result === MAV_RESULT_CANCELED && step.over === REASON.DURATION)) {
        // Unanswered, the motor may still be spinning: it stays taken until its duration is over.
        setResult(motor, RESULT.NO_ANSWER, hold)
      } else if (result === MAV_RESULT_CANCELED) {
        // Superseded by the next start, or the test was stopped: no answer of its own will come.
        if (!step.over) mark(motor, false)
      } else {
        setResult(motor, RESULT.DENIED, hold)
        mark(motor, false)
        mine.running.delete(instance)
        // Refused: nothing spins, so a single motor or a sequence is over at once.
        if (run === mine && mine.kind !== KIND.ALL) release(mine, REASON.DENIED)
      }
      return state.results[motor] ?? null
    })
    return Object.assign(answered, { step })
  }

  function mark(motor, on) {
    const others = state.testing.filter((m) => m !== motor)
    state.testing = on ? [...others, motor] : others
  }

  function setResult(motor, result, hold) {
    state.results[motor] = result
    if (!clearResults) return
    clock.clearTimeout(resultTimers.get(motor))
    resultTimers.set(motor, clock.setTimeout(() => {
      resultTimers.delete(motor)
      delete state.results[motor]
    }, hold))
  }

  function clearResult(motor) {
    clock.clearTimeout(resultTimers.get(motor))
    resultTimers.delete(motor)
    delete state.results[motor]
  }

  function refuse(reason) {
    if (reason !== REASON.BUSY) state.notice = reason
    return { started: false, reason }
  }

  // Ends the run's timers (pending sequence steps included) and frees the page for the next test.
  function release(mine, reason) {
    for (const timer of mine.timers) clock.clearTimeout(timer)
    mine.timers.clear()
    for (const step of mine.steps) step.over ??= reason
    run = null
    state.active = null
    state.testing = []
  }

  // Ends the running test with zero commands: the motors that may spin first, then every other one.
  // They go out before the page's state changes, so that nothing the page redraws comes first.
  function end(mine, reason) {
    if (run !== mine) return
    const running = [...mine.running]
    service.stopAllMotors(count(), { first: running.length === 1 ? running[0] : running })
    release(mine, reason)
  }

  // A sequence step's duration is over: its zero commands, and after the last step the run's end.
  function endStep(mine, step, last) {
    if (last) return end(mine, REASON.DURATION)
    step.over = REASON.DURATION
    mark(step.motor, false)
    mine.running.delete(step.instance)
    service.stopAllMotors(count(), { first: step.instance })
  }

  // Closes an open question unanswered and ends a running test; false when there was neither.
  function interrupt(reason) {
    const hadQuestion = question !== null
    if (question) {
      const open = question
      question = null
      // Nothing spun yet: a lost link only means that no test can start.
      if (!SILENT_REASONS.has(reason)) state.notice = reason === REASON.LINK_LOST ? REASON.OFFLINE : reason
      open.abort()
    }
    if (!run) return hadQuestion
    if (!SILENT_REASONS.has(reason)) state.notice = reason
    end(run, reason)
    return true
  }

  // Stop All: every offered motor, whether or not this page started one.
  function stopAll() {
    const running = run !== null
    interrupt(REASON.USER)
    if (!running) service.stopAllMotors(count(), { first: 1 })
  }

  function onVehicleChange() {
    const armed = Boolean(vehicle.armed())
    const armedNow = armed && !wasArmed
    wasArmed = armed
    if (!vehicle.connected()) {
      interrupt(REASON.LINK_LOST)
      return
    }
    if (armedNow && (question || (run && !testArms))) interrupt(REASON.ARMED)
  }

  const onVisibility = () => {
    if (document?.visibilityState === 'hidden') interrupt(REASON.HIDDEN)
  }
  const unsubscribers = [
    vehicle.subscribe(onVehicleChange),
    listen(document, 'visibilitychange', onVisibility),
    desktop?.onCloseRequested?.(() => interrupt(REASON.CLOSE)),
  ].filter((fn) => typeof fn === 'function')

  function dispose() {
    if (disposed) return
    interrupt(REASON.LEAVE)
    disposed = true
    for (const timer of resultTimers.values()) clock.clearTimeout(timer)
    resultTimers.clear()
    for (const unsubscribe of unsubscribers) unsubscribe()
  }

  return { state, start, startAll, startSequence, stopAll, dispose, get running() { return run ? state.active : null } }
}

function listen(target, event, fn) {
  if (!target?.addEventListener) return null
  target.addEventListener(event, fn)
  return () => target.removeEventListener(event, fn)
}

function clamp(value, { min, max }) {
  return Math.min(max, Math.max(min, value))
}
