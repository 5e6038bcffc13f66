// The control sticks: channel values the page sends as the controller's receiver (a receiver of type
// MSP), 20 frames a second once the user enabled them. Whatever ends the stream (Close, leaving the
// page, a hidden or unfocused window, quitting) sends one frame at rest; a lost link closes the panel,
// the controller's own receiver-loss failsafe taking over.
//
//   const sticks = createControlSticks({ service: mspService, state: reactive({}), connected, armed, disarmedNow, confirm })
//   sticks.open()                   // values at rest, the timer runs, nothing is sent yet
//   await sticks.enable()           // at rest, disarmed, confirmed: the stream starts
//   sticks.press('right', event, rect)   // a drag on a pad moves its two channels
//   sticks.close()                  // the rest frame, the timer and the drag listeners end
//
// service: { setRawRx(channels, { final }) } (a stream frame resolves true when answered);
// connected(), armed(): the link and the last known arming state; disarmedNow(): the latest status
// says disarmed (it tells the user otherwise); confirm(): the user's answer to the danger question.
// state: open, values, enabling, enabled, acknowledged, noAck, notice (null | a NOTICE).

export const STREAM_MS = 50
export const ACK_WARNING_MS = 500
export const CHANNEL_MIN = 1000
export const CHANNEL_MAX = 2000
export const AUX_COUNT = 8
export const NOTICE = Object.freeze({ NOT_AT_REST: 'notAtRest', ARMED: 'armed', HIDDEN: 'hidden', BLUR: 'blur' })

// The two pads: which channel each axis moves.
export const PADS = Object.freeze({
  left: { horizontal: 'yaw', vertical: 'throttle' },
  right: { horizontal: 'roll', vertical: 'pitch' },
})

export function restValues() {
  return { roll: 1500, pitch: 1500, throttle: 1000, yaw: 1500, aux: Array.from({ length: AUX_COUNT }, () => CHANNEL_MIN) }
}

// The twelve channels in the order the controller's MSP receiver takes them.
export const frameOf = (values) => [values.roll, values.pitch, values.throttle, values.yaw, ...values.aux]

// Throttle low and every aux channel low: nothing the stream starts with can arm or switch a mode.
export const atRest = (values) => values.throttle === CHANNEL_MIN && values.aux.every((v) => v === CHANNEL_MIN)

// The pointer's place on a square pad as fractions of its width (clamped to 0..1), and the two values.
export function padPoint({ clientX, clientY }, rect) {
  const x = clamp01((clientX - rect.left) / rect.width)
  const y = clamp01((clientY - rect.top) / rect.width)
  return { x, y, horizontal: Math.round(1000 * x + 1000), vertical: Math.round(1000 * (1 - y) + 1000) }
}

// Where a pad draws its dot for the two values, as fractions of its width.
export const stickFractions = (horizontal, vertical) => ({
  x: clamp01((horizontal - CHANNEL_MIN) / 1000),
  y: clamp01(1 - (vertical - CHANNEL_MIN) / 1000),
})

const STOP_NOTICES = { hidden: NOTICE.HIDDEN, blur: NOTICE.BLUR }

export function createControlSticks({
  service, state, connected, armed, disarmedNow, confirm,
  beforeQuit = () => () => {},
  onClosed = () => {},
  onRestFailed = () => {},
  now = () => Date.now(),
  timers = globalThis,
  win = globalThis.window,
  doc = globalThis.document,
}) {
  Object.assign(state, { open: false, values: restValues(), enabling: false, enabled: false, acknowledged: false, noAck: false, notice: null })
  let timer = null
  let stream = 0 // raised whenever a stream ends, so late answers of the old one change nothing
  let enabledAt = 0
  let lastAck = null
  let releaseQuit = null
  let drag = null // { pad, rect }
  const listeners = []

  function open() {
    if (state.open) return
    Object.assign(state, { open: true, values: restValues(), notice: null })
    timer = timers.setInterval(tick, STREAM_MS)
    listen(doc, 'visibilitychange', () => { if (doc.visibilityState === 'hidden') stop('hidden') })
    listen(win, 'blur', () => stop('blur'))
  }

  async function enable() {
    if (!state.open || state.enabled || state.enabling) return false
    if (!atRest(state.values)) return refuse(NOTICE.NOT_AT_REST)
    if (armed()) return refuse(NOTICE.ARMED)
    state.notice = null
    state.enabling = true
    try {
      if (!(await confirm()) || !state.open) return false
      // The question may have stood a while: the state of now decides.
      if (!(await disarmedNow()) || !state.open || !connected()) return false
      if (!atRest(state.values)) return refuse(NOTICE.NOT_AT_REST)
      Object.assign(state, { enabled: true, acknowledged: false, noAck: false })
      enabledAt = now()
      lastAck = null
      releaseQuit = beforeQuit(() => stop('quit'))
      return true
    } finally {
      state.enabling = false
    }
  }

  function refuse(notice) {
    state.notice = notice
    return false
  }

  function tick() {
    if (!connected()) {
      close('linkLost')
      return
    }
    if (!state.enabled) return
    const mine = stream
    service.setRawRx(frameOf(state.values)).then((answered) => {
      if (answered !== true || mine !== stream) return
      lastAck = now()
      Object.assign(state, { acknowledged: true, noAck: false })
    })
    if (now() - (lastAck ?? enabledAt) >= ACK_WARNING_MS) state.noAck = true
  }

  // Ends the stream with the rest frame (none when the link is gone); the values go back to rest.
  function stop(reason) {
    endDrag()
    if (!state.enabled) return Promise.resolve()
    stream++
    releaseQuit?.()
    releaseQuit = null
    Object.assign(state, {
      enabled: false, acknowledged: false, noAck: false, values: restValues(), notice: STOP_NOTICES[reason] ?? null,
    })
    if (reason === 'linkLost') return Promise.resolve()
    return Promise.resolve()
      .then(() => service.setRawRx(frameOf(restValues()), { final: true }))
      .then(() => undefined, (error) => onRestFailed(error, reason))
  }

  function close(reason = 'user', { quietly = false } = {}) {
    if (!state.open) return Promise.resolve()
    const rest = stop(reason)
    timers.clearInterval(timer)
    timer = null
    while (listeners.length) listeners.pop()()
    Object.assign(state, { open: false, notice: null })
    if (!quietly) onClosed(reason)
    return rest
  }

  // A press of the left button on a pad: the pad's rectangle is taken once, moves anywhere follow it.
  function press(pad, event, rect) {
    if (!state.open || event.button !== 0 || !PADS[pad]) return
    endDrag()
    drag = { pad, rect, off: [] }
    const move = (e) => follow(e)
    const release = () => endDrag()
    const events = [['pointermove', move], ['pointerup', release], ['pointercancel', release]]
    for (const [name, fn] of events) win.addEventListener(name, fn)
    drag.off = events.map(([name, fn]) => () => win.removeEventListener(name, fn))
    follow(event)
  }

  function follow(event) {
    if (!drag) return
    const { horizontal, vertical } = padPoint(event, drag.rect)
    const axes = PADS[drag.pad]
    state.values = { ...state.values, [axes.horizontal]: horizontal, [axes.vertical]: vertical }
  }

  function endDrag() {
    if (!drag) return
    for (const off of drag.off) off()
    drag = null
  }

  function setAux(index, value) {
    const v = Math.round(Number(value))
    if (index < 0 || index >= AUX_COUNT || !Number.isFinite(v)) return
    const aux = [...state.values.aux]
    aux[index] = Math.min(CHANNEL_MAX, Math.max(CHANNEL_MIN, v))
    state.values = { ...state.values, aux }
  }

  function listen(target, event, fn) {
    if (!target?.addEventListener) return
    target.addEventListener(event, fn)
    listeners.push(() => target.removeEventListener(event, fn))
  }

  return {
    state,
    open,
    enable,
    close,
    press,
    setAux,
    // Leaving the page: the rest frame, and no restart of anything the page ran.
    dispose: () => close('leave', { quietly: true }),
  }
}

function clamp01(v) {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0
}
