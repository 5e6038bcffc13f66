// The quit dialog's clock: a close request quits by itself after a few seconds unless something
// must not be dropped unasked (an armed vehicle, a running write, staged edits), or the user answers.
import { computed, ref } from 'vue'

export const AUTO_QUIT_MS = 4000
const TICK_MS = 250
// How long quitting waits for the last sends of the pages (a motor test's resting values, the control
// sticks' rest frame) to be answered.
export const LAST_SENDS_MS = 500

const lastSends = new Set()

// task(): the send a page makes when the program quits (a promise); the returned function takes it back.
export function beforeQuit(task) {
  lastSends.add(task)
  return () => lastSends.delete(task)
}

function sendLast(timers) {
  const sends = [...lastSends].map((task) => Promise.resolve().then(task).catch(() => undefined))
  if (sends.length === 0) return Promise.resolve()
  let timer = null
  const bound = new Promise((resolve) => { timer = timers.setTimeout(resolve, LAST_SENDS_MS) })
  return Promise.race([Promise.all(sends), bound]).finally(() => timers.clearTimeout(timer))
}

// blockers(): the reasons (catalogue keys with values) that keep the program from quitting by itself.
// quit(): asks the back end to close the window.
export function createQuitCountdown({ blockers, quit, now = () => Date.now(), timers = globalThis } = {}) {
  const open = ref(false)
  const secondsLeft = ref(0)
  const counting = ref(false)
  let deadline = 0
  let timer = null

  const reasons = computed(() => (open.value ? blockers() : []))

  function stopClock() {
    timers.clearInterval(timer)
    timer = null
    counting.value = false
  }

  function tick() {
    // Something that must not be dropped appeared meanwhile: from now on only the user decides.
    if (blockers().length > 0) return stopClock()
    const left = deadline - now()
    if (left <= 0) {
      stopClock()
      quitNow()
      return
    }
    secondsLeft.value = Math.ceil(left / 1000)
  }

  // One dialog however often the window asks; the first request starts the clock.
  function request() {
    if (open.value) return
    open.value = true
    if (blockers().length > 0) return
    deadline = now() + AUTO_QUIT_MS
    secondsLeft.value = Math.ceil(AUTO_QUIT_MS / 1000)
    counting.value = true
    timer = timers.setInterval(tick, TICK_MS)
  }

  function cancel() {
    stopClock()
    open.value = false
  }

  function quitNow() {
    stopClock()
    open.value = false
    sendLast(timers).then(quit).catch((e) => console.error('[Connection] Quitting failed:', e))
  }

  return { open, secondsLeft, counting, reasons, request, cancel, quitNow, dispose: stopClock }
}
