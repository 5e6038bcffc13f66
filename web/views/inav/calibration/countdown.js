// The compass and optical-flow calibrations: the controller is told to start, and the page counts the
// calibration's 30 seconds down once a second, then (after a settling wait for the compass) reads the
// calibration data again. Stopping (the page is left, the link drops) ends the count and the read.
//
//   const mag = createSensorCalibration({ trigger, reload, label: 'mag', settleMs: 1000 })
//   await mag.start()      // mag.remaining: 30, 29, … 0, then null once the data is read again
//   mag.stop()
import { computed, ref } from 'vue'
import { errorText } from '../../../services/transports/base.js'

export const CALIBRATION_SECONDS = 30
const TICK_MS = 1000

const realTimers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
}

// trigger and reload: async functions of the MSP service; label names the sensor in the log.
export function createSensorCalibration({ trigger, reload, label, settleMs = 0, seconds = CALIBRATION_SECONDS,
  timers = realTimers, log = console.warn }) {
  const remaining = ref(null)
  let tick = null
  let settle = null
  // Raised by every start and stop: a trigger or read still under way from before does nothing more.
  let run = 0

  function clear() {
    if (tick !== null) timers.clearInterval(tick)
    if (settle !== null) timers.clearTimeout(settle)
    tick = settle = null
  }

  function stop() {
    run += 1
    clear()
    remaining.value = null
  }

  async function finish(mine) {
    settle = null
    try {
      await reload()
    } catch (error) {
      log(`[Calibration] ${label} reload failed:`, errorText(error))
    }
    if (mine === run) remaining.value = null
  }

  async function start() {
    stop()
    const mine = run
    remaining.value = seconds
    tick = timers.setInterval(() => {
      remaining.value -= 1
      if (remaining.value > 0) return
      timers.clearInterval(tick)
      tick = null
      if (settleMs > 0) settle = timers.setTimeout(() => finish(mine), settleMs)
      else finish(mine)
    }, TICK_MS)
    try {
      await trigger()
    } catch (error) {
      if (mine !== run) return
      log(`[Calibration] ${label} start failed:`, errorText(error))
      stop()
    }
  }

  return { remaining, running: computed(() => remaining.value !== null), start, stop }
}
