// The six-position accelerometer calibration. The user sets the craft in a position and presses the
// button; the controller records the position it finds itself in, and the page reads the calibration
// data again to see which positions are done. After the sixth the controller has new zeros and gains.
//
//   const flow = createAccFlow({ fc, guard: page.whenDisarmed, trigger, reload })
//   flow.press()          // first press: positions cleared, the start dialog opens
//   await flow.confirmStart()   // records the first position; flow.step is then 2
//   await flow.press()    // each later press records one more; six: flow.completeOpen
import { computed, ref } from 'vue'
import { errorText } from '../../../services/transports/base.js'

export const ACC_POSITIONS = 6
// The controller samples the position for about this long before its data shows the result.
export const ACC_SAMPLE_MS = 2000

const POSITION_KEYS = Array.from({ length: ACC_POSITIONS }, (_, i) => `Pos${i}`)
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// guard(task): runs task only when the craft may be calibrated (else resolves undefined without it);
// trigger and reload: the MSP service's trigger and calibration-data read.
export function createAccFlow({ fc, guard = (task) => task(), trigger, reload, wait = sleep, log = console.warn }) {
  // The position to record next, 1 to 6, while a calibration is under way; null otherwise.
  const step = ref(null)
  const processing = ref(false)
  const startOpen = ref(false)
  const completeOpen = ref(false)
  let flagsBefore = null
  // Raised by stop: a step begun before it reads nothing more.
  let run = 0

  const isDone = (key) => Number(fc.CALIBRATION_DATA.acc?.[key]) === 1
  const recorded = () => POSITION_KEYS.filter(isDone).length

  // Per position: 'done' (the controller has it), 'active' (the one to set next) or 'pending'.
  const tiles = computed(() => POSITION_KEYS.map((key, i) => {
    if (isDone(key)) return 'done'
    return step.value === i + 1 ? 'active' : 'pending'
  }))

  function setFlags(acc) {
    fc.CALIBRATION_DATA = { ...fc.CALIBRATION_DATA, acc }
  }

  function press() {
    if (processing.value) return undefined
    if (step.value !== null) return record()
    flagsBefore = fc.CALIBRATION_DATA.acc
    setFlags(Object.fromEntries(POSITION_KEYS.map((key) => [key, false])))
    startOpen.value = true
    return undefined
  }

  function confirmStart() {
    startOpen.value = false
    flagsBefore = null
    step.value = 1
    return record()
  }

  // The start dialog closed without OK: nothing was begun, the flags are as they were.
  function cancelStart() {
    if (!startOpen.value && flagsBefore === null) return
    startOpen.value = false
    if (flagsBefore !== null) setFlags(flagsBefore)
    flagsBefore = null
  }

  function record() {
    return guard(async () => {
      const mine = run
      processing.value = true
      try {
        await trigger()
        await wait(ACC_SAMPLE_MS)
        if (mine !== run) return
        await reload()
        if (mine !== run) return
        const done = recorded()
        if (done >= ACC_POSITIONS) {
          step.value = null
          completeOpen.value = true
        } else {
          step.value = done + 1
        }
      } catch (error) {
        log('[Calibration] acc step failed:', errorText(error))
      } finally {
        if (mine === run) processing.value = false
      }
    })
  }

  // The page is going or the link went: a step under way reads nothing more, the run starts over.
  function stop() {
    run += 1
    processing.value = false
    startOpen.value = false
    flagsBefore = null
    step.value = null
  }

  return { step, processing, startOpen, completeOpen, tiles, press, confirmStart, cancelStart, stop }
}
