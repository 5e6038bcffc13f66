// The quit dialog's clock: a close request quits by itself after a few seconds unless something
// must not be dropped unasked (an armed vehicle, a running write, staged edits), or the user answers.
import { computed, ref } from 'vue'

export const AUTO_QUIT_MS = 4000
const TICK_MS = 250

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
    Promise.resolve().then(quit).catch((e) => console.error('[Connection] Quitting failed:', e))
  }

  return { open, secondsLeft, counting, reasons, request, cancel, quitNow, dispose: stopClock }
}
