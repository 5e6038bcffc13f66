// The bench motor test of the outputs page: slider values sent as MSP_SET_MOTOR while the test is on,
// coalesced to one send per 100 ms, and every way the test ends with the resting values sent once.
//
//   const test = createMotorTest({ send: mspService.sendMotorTest, motorCount: () => 4, range: () => r, armed })
//   test.enable({ highAllowed: false, outputs: fc.MOTOR_DATA })   // after the danger confirmation
//   test.setMotor(0, 1200)       // clamped to the cap; sent at once or when the 100 ms are over
//   test.stop(STOP.USER)         // off, the resting values sent once; "Stopped" once confirmed
//   test.linkLost(); test.linkBack()   // off at once; the resting values first after the handshake
//
// send(values, fill, { final }) -> promise: the eight values of MSP_SET_MOTOR (mspService.sendMotorTest).
// range() -> { min, max, rest, reversible, deadbandLow, deadbandHigh }: the motor range (motorRange()).
// armed() -> the latest polled armed flag; a send while it is set ends the test instead.
// state (optional, e.g. a reactive object) holds what the page shows:
//   enabled, values (eight), master, highAllowed, status ('idle' | 'stopping' | 'confirming' | 'stopped'
//   | 'unconfirmed'), notice (null or a STOP reason that needs telling).

export const MOTOR_OUTPUTS = 8
export const SEND_INTERVAL_MS = 100
export const IDLE_OFF_MS = 30000
// Without the confirmation's second tick the sliders stay within this share of the motor range from rest.
export const LOW_SHARE = 0.3

export const STOP = Object.freeze({
  USER: 'user', ARMED: 'armed', LEAVE: 'leave', HIDDEN: 'hidden', QUIT: 'quit', IDLE: 'idle', LINK_LOST: 'linkLost',
  SAVE: 'save', RUNNING_ON_LOAD: 'runningOnLoad', REFUSED: 'refused',
})
// Ends the user chose or sees happen need no notice.
const SILENT = new Set([STOP.USER, STOP.LEAVE, STOP.QUIT, STOP.SAVE])

export function createMotorTest({
  send,
  motorCount,
  range,
  armed = () => false,
  timers = globalThis,
  now = () => Date.now(),
  state = {},
  log = (...args) => console.warn(...args),
}) {
  Object.assign(state, {
    enabled: false, values: restValues(range()), master: range().rest, highAllowed: false, status: 'idle', notice: null,
  })
  let dirty = false
  let inFlight = null
  let lastSendAt = -Infinity
  let sendTimer = null
  let idleTimer = null
  // After a lost link the controller got no resting values: they go first once it answers again.
  let restOwed = false
  // Raised by each acknowledged rest send: only a motor read begun after it confirms the stop.
  let ackSerial = 0
  let stopSerial = 0

  const count = () => Math.max(0, Math.min(MOTOR_OUTPUTS, Math.floor(motorCount())))
  const cap = () => sliderBounds(range(), state.highAllowed)

  function enable({ highAllowed = false, outputs = [] } = {}) {
    if (state.enabled || armed()) return false
    state.highAllowed = Boolean(highAllowed)
    state.notice = null
    state.status = 'idle'
    const r = range()
    const { min, max } = cap()
    const values = restValues(r)
    for (let i = 0; i < count(); i++) {
      const output = Number(outputs[i])
      values[i] = Number.isFinite(output) && output > 0 ? clamp(output, min, max) : r.rest
    }
    state.values = values
    state.master = commonValue(values.slice(0, count())) ?? values[0]
    state.enabled = true
    touch()
    schedule()
    return true
  }

  function setMotor(index, value) {
    if (!state.enabled || index < 0 || index >= count()) return
    const { min, max } = cap()
    const next = clamp(Math.round(Number(value) || 0), min, max)
    touch()
    // A drag held at the cap changes nothing: nothing more to send.
    if (next === state.values[index]) return
    const values = [...state.values]
    values[index] = next
    state.values = values
    const common = commonValue(values.slice(0, count()))
    if (common !== null) state.master = common
    schedule()
  }

  function setMaster(value) {
    if (!state.enabled) return
    const { min, max } = cap()
    const v = clamp(Math.round(Number(value) || 0), min, max)
    touch()
    if (v === state.master && state.values.slice(0, count()).every((old) => old === v)) return
    state.master = v
    state.values = state.values.map((old, i) => (i < count() ? v : old))
    schedule()
  }

  function schedule() {
    dirty = true
    pump()
  }

  function pump() {
    if (!state.enabled || !dirty || inFlight) return
    const wait = lastSendAt + SEND_INTERVAL_MS - now()
    if (wait > 0) {
      if (sendTimer === null) sendTimer = timers.setTimeout(() => { sendTimer = null; pump() }, wait)
      return
    }
    if (armed()) {
      stop(STOP.ARMED)
      return
    }
    dirty = false
    lastSendAt = now()
    const r = range()
    const request = attempt(() => send(state.values.slice(0, count()), r.rest))
      .catch((e) => {
        // The controller refused (it reports armed, say): nothing of the test may stay on.
        if (state.enabled) stop(STOP.REFUSED)
        log('[Outputs] motor test send failed:', e?.message || String(e))
      })
      .finally(() => {
        if (inFlight === request) inFlight = null
        pump()
      })
    inFlight = request
  }

  // Every end of the test: off, all eight values and the master at rest, sent once as the final send.
  // Gives that send's promise, or null when the test was not on.
  function stop(reason = STOP.USER) {
    if (!state.enabled) return null
    off()
    if (!SILENT.has(reason)) state.notice = reason
    return sendRest()
  }

  function off() {
    state.enabled = false
    dirty = false
    timers.clearTimeout(sendTimer)
    sendTimer = null
    timers.clearTimeout(idleTimer)
    idleTimer = null
    const r = range()
    state.values = restValues(r)
    state.master = r.rest
  }

  function sendRest() {
    const serial = ++stopSerial
    const r = range()
    state.status = 'stopping'
    return attempt(() => send(restValues(r), r.rest, { final: true }))
      .then(() => {
        if (serial !== stopSerial) return
        ackSerial++
        state.status = 'confirming'
      }, (e) => {
        if (serial !== stopSerial) return
        state.status = 'unconfirmed'
        log('[Outputs] resting values not acknowledged:', e?.message || String(e))
      })
  }

  // The link went: nothing can be sent now, so the test is off and the resting values are owed (also
  // when a stop was still unanswered). Only a test cut off while on needs telling.
  function linkLost() {
    const wasOn = state.enabled
    if (wasOn) off()
    if (!wasOn && !restOwed && state.status !== 'stopping' && state.status !== 'confirming') return
    restOwed = true
    stopSerial++
    state.status = 'unconfirmed'
    if (wasOn) state.notice = STOP.LINK_LOST
  }

  // The handshake ran again: the owed resting values go before anything else of the page.
  function linkBack() {
    if (!restOwed) return null
    restOwed = false
    return sendRest()
  }

  // After each load: values at rest; motors found running are stopped, never taken over.
  function afterLoad(outputs = []) {
    if (state.enabled) return
    off()
    if (!armed() && motorsRunning(outputs, count(), range())) {
      state.notice = STOP.RUNNING_ON_LOAD
      sendRest()
    }
  }

  // A read of MSP_MOTOR is starting: its token tells motorsRead whether it began after the last ack.
  const motorReadToken = () => ackSerial

  function motorsRead(token, outputs = []) {
    if (state.status !== 'confirming' || token !== ackSerial) return
    state.status = motorsRunning(outputs, count(), range()) ? 'unconfirmed' : 'stopped'
  }

  // The warning's Retry: the resting values once more.
  function retry() {
    if (state.enabled) return null
    restOwed = false
    return sendRest()
  }

  function touch() {
    timers.clearTimeout(idleTimer)
    idleTimer = timers.setTimeout(() => { idleTimer = null; stop(STOP.IDLE) }, IDLE_OFF_MS)
  }

  function dispose() {
    stop(STOP.LEAVE)
    timers.clearTimeout(idleTimer)
    timers.clearTimeout(sendTimer)
  }

  const clearNotice = () => { state.notice = null }

  return {
    state, enable, setMotor, setMaster, stop, linkLost, linkBack, afterLoad, motorReadToken,
    motorsRead, retry, dispose, clearNotice,
    get restOwed() { return restOwed },
  }
}

// The slider range of the test, its resting value and what counts as a motor at rest. Reversible
// motors rest at neutral and run either way past their deadband.
export function motorRange({ reversible, misc = {}, reversibleMotors = {} }) {
  if (reversible) {
    const { deadband_low: low = 1406, deadband_high: high = 1514, neutral = 1460 } = reversibleMotors
    return {
      reversible: true, min: Math.max(1000, low - 100), max: Math.min(2000, high + 100), rest: neutral,
      deadbandLow: low, deadbandHigh: high,
    }
  }
  const { mincommand = 1000, maxthrottle = 1850 } = misc
  return { reversible: false, min: mincommand, max: maxthrottle, rest: mincommand }
}

// What the sliders may reach: the whole range with the second tick, else 30 % of it from rest.
export function sliderBounds(r, highAllowed) {
  if (highAllowed) return { min: r.min, max: r.max }
  const reach = LOW_SHARE * (r.max - r.min)
  return { min: Math.max(r.min, Math.ceil(r.rest - reach)), max: Math.min(r.max, Math.floor(r.rest + reach)) }
}

// A slider's label: microseconds for reversible motors, else the share of the throttle range.
export function sliderLabel(value, r) {
  if (r.reversible) return String(Math.round(Number(value)))
  const span = r.max - r.min
  if (!(span > 0)) return '0%'
  return `${Math.round((100 * (Number(value) - r.min)) / span)}%`
}

// Some motor outside rest: reversible outside its deadband, else above the minimum command.
export function motorsRunning(outputs, count, r) {
  return Array.from({ length: count }, (_, i) => Number(outputs?.[i])).some((v) => {
    if (!Number.isFinite(v)) return false
    return r.reversible ? v < r.deadbandLow || v > r.deadbandHigh : v > r.min
  })
}

export const restValues = (r) => new Array(MOTOR_OUTPUTS).fill(r.rest)

function commonValue(values) {
  if (values.length === 0) return null
  return values.every((v) => v === values[0]) ? values[0] : null
}

// Sent at once; a send that throws counts as a refused one.
function attempt(task) {
  try {
    return Promise.resolve(task())
  } catch (e) {
    return Promise.reject(e)
  }
}

const clamp = (v, min, max) => Math.min(max, Math.max(min, v))
