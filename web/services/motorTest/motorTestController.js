// One motor test at a time, with every way it must end: the user's Stop, the test's own duration,
// leaving the tab or page, a hidden window, a close request, the vehicle arming and a lost link.
// Pages give the motors they offer, their duration bounds and the confirmation they show.
//
//   const test = createMotorTestController({ service, vehicle, confirm, motorCount: () => 4, duration: { min: 1, max: 10 } })
//   await test.start(3, { throttle: 10, duration: 2 })   // asks, then spins motor 3 for 2 s
//   test.stopAll()                                     // zero commands for every offered motor
//   test.dispose()                                     // leaving: stops a running test, unsubscribes
//
// service: { sendMotorTest(motor, throttle, duration, count) -> MAV_RESULT, stopAllMotors(count, { first }) }
// vehicle: { connected(), armed(), subscribe(fn) -> unsubscribe } (fn runs on any change of either)
// confirm({ motor, throttle, duration, highThrottle, signal }) -> { propellersOff, highThrottle } or
//   nothing (cancelled); signal aborts when the question must close unanswered.
// state (optional, e.g. a reactive object): active (motor or null), asking (motor or null),
//   results (motor -> "accepted" | "denied" | "noAnswer"), notice (null | a reason below).

export const HIGH_THROTTLE_PERCENT = 30
export const RESULT = Object.freeze({ ACCEPTED: 'accepted', DENIED: 'denied', NO_ANSWER: 'noAnswer' })
// Why a start was refused or a test ended; "user", "duration" and "leave" need no notice.
export const REASON = Object.freeze({
  BUSY: 'busy', OFFLINE: 'offline', ARMED: 'armed', INVALID: 'invalid', ENDED: 'ended',
  USER: 'user', DURATION: 'duration', DENIED: 'denied', LEAVE: 'leave', HIDDEN: 'hidden', CLOSE: 'close', LINK_LOST: 'linkLost',
})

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
  // The motor stays taken a little past its duration, so that the vehicle has ended it first.
  releaseMarginMs = 200,
  // True where the vehicle reports itself armed while it runs a motor test (ArduPilot).
  testArms = false,
  document = globalThis.document,
  desktop = null,
  clock = { setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms), clearTimeout: (id) => globalThis.clearTimeout(id) },
  state = {},
}) {
  Object.assign(state, { active: null, asking: null, results: {}, notice: null })
  const bounds = { throttle, duration }
  let run = null // { motor, timer, over }
  let question = null // AbortController of the open confirmation
  let disposed = false
  let wasArmed = Boolean(vehicle.armed())

  const count = () => Math.max(0, Math.floor(motorCount()))
  const verdict = (motor, values) => startVerdict({
    connected: vehicle.connected(), armed: vehicle.armed(), motor, motorCount: count(), ...values, bounds,
  })
  const busy = () => run !== null || question !== null

  async function start(motor, values) {
    if (disposed) return refuse(REASON.ENDED)
    if (busy()) return refuse(REASON.BUSY)
    const first = verdict(motor, values)
    if (!first.ok) return refuse(first.reason)
    const highThrottle = first.throttle > HIGH_THROTTLE_PERCENT
    question = new AbortController()
    const { signal } = question
    state.asking = motor
    state.notice = null
    let answer
    try {
      answer = await confirm({ motor, throttle: first.throttle, duration: first.duration, highThrottle, signal })
    } finally {
      if (!signal.aborted) question = null
      if (state.asking === motor) state.asking = null
    }
    if (signal.aborted) return { started: false, reason: state.notice ?? REASON.ENDED }
    if (!confirmationAllows(answer, first.throttle)) return { started: false, reason: REASON.USER }
    // The vehicle may have armed or the link dropped while the question was open.
    const now = verdict(motor, values)
    if (!now.ok) return refuse(now.reason)
    return spin(motor, first)
  }

  async function spin(motor, { throttle: t, duration: d }) {
    const mine = { motor, timer: null, over: null }
    run = mine
    state.active = motor
    delete state.results[motor]
    mine.timer = clock.setTimeout(() => end(mine, REASON.DURATION), d * 1000 + releaseMarginMs)
    const result = await service.sendMotorTest(motor, t, d, 0)
    if (result === MAV_RESULT_ACCEPTED) {
      state.results[motor] = RESULT.ACCEPTED
    } else if (result === MAV_RESULT_TIMEOUT || (result === MAV_RESULT_CANCELED && mine.over === REASON.DURATION)) {
      // Unanswered, the motor may still be spinning: it stays taken until its duration is over.
      state.results[motor] = RESULT.NO_ANSWER
    } else if (result !== MAV_RESULT_CANCELED) {
      state.results[motor] = RESULT.DENIED
      // Refused: nothing spins, so the motor is free again at once.
      if (run === mine) release(mine, REASON.DENIED)
    }
    return { started: true, result: state.results[motor] ?? null }
  }

  function refuse(reason) {
    if (reason !== REASON.BUSY) state.notice = reason
    return { started: false, reason }
  }

  function release(mine, reason) {
    clock.clearTimeout(mine.timer)
    mine.over = reason
    run = null
    state.active = null
  }

  // Ends the running test with zero commands: the running motor first, then every other one.
  function end(mine, reason) {
    if (run !== mine) return
    release(mine, reason)
    service.stopAllMotors(count(), { first: mine.motor })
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
    for (const unsubscribe of unsubscribers) unsubscribe()
  }

  return { state, start, stopAll, dispose, get running() { return run?.motor ?? null } }
}

function listen(target, event, fn) {
  if (!target?.addEventListener) return null
  target.addEventListener(event, fn)
  return () => target.removeEventListener(event, fn)
}

function clamp(value, { min, max }) {
  return Math.min(max, Math.max(min, value))
}
