// The wizard's write: the confirmation list of everything staged (other pages' edits too), the
// write, the reboot question when a written parameter needs one, and after the reboot the re-read
// of the parameter list, bounded in time. Stores and the reboot wait are handed in.
//   const flow = createWizardWrite({ parameters, isArmed: () => telemetry.armed, rebootWait })
//   flow.openConfirm(); await flow.confirmWrite(); flow.rebootNow()
import { computed, reactive } from 'vue'
import { createWriteOutcomes, rebootNow as startRebootUnlessArmed } from '../../components/paramWriteFlow.js'

export const RELOAD_POLL_MS = 250
export const RELOAD_TIMEOUT_MS = 45000
export const TOAST_MS = 1500

const REBOOTING = new Set(['waiting_loss', 'waiting_resume'])

// parameters: the parameters store; isArmed(): the vehicle's armed state; rebootWait: a reboot wait
// ({phase, startReboot, cancel}); timers: {setTimeout, clearTimeout}.
export function createWizardWrite({ parameters, isArmed, rebootWait, timers = globalThis }) {
  const state = reactive({
    confirming: false,
    writing: false,
    rebootAsk: null, // {reloadRequired}
    reloading: false,
    reloadNeeded: false,
    error: null, // {key, args}
    toast: false,
  })
  const nextOutcome = createWriteOutcomes()
  let pollTimer = null
  let toastTimer = null
  let reloadRun = 0

  const phase = () => rebootWait.phase?.value ?? rebootWait.phase
  const busy = computed(() => state.writing || state.reloading || REBOOTING.has(phase()))

  function openConfirm() {
    if (!busy.value && parameters.modifiedCount > 0) state.confirming = true
  }

  async function confirmWrite() {
    if (!state.confirming || busy.value) return
    state.confirming = false
    state.error = null
    state.writing = true
    let result
    try {
      result = await parameters.writeToFC()
    } finally {
      state.writing = false
    }
    const outcome = nextOutcome(result)
    if (outcome.dialog === 'failed') {
      state.error = { key: 'quickSetup.errWriteFailed', args: { success: outcome.success, failed: outcome.failed.length } }
    } else if (outcome.dialog === 'reboot') {
      state.rebootAsk = { reloadRequired: outcome.reloadRequired }
    } else if (outcome.dialog === 'toast') {
      showToast()
    }
  }

  // "Later": the reload note stays with the store, so the next connection fetches a changed set.
  function later() {
    state.rebootAsk = null
  }

  // False when refused (armed) or not asked.
  function rebootNow() {
    const ask = state.rebootAsk
    if (!ask) return false
    const started = startRebootUnlessArmed({
      armed: isArmed(),
      parameters,
      reloadRequired: ask.reloadRequired,
      startReboot: ({ onComplete }) => rebootWait.startReboot({ onComplete: () => reloadAfterReboot(onComplete) }),
    })
    if (!started) return false
    state.reloadNeeded = ask.reloadRequired
    state.rebootAsk = null
    return true
  }

  // The list is read again whether or not its names changed (a download already running counts),
  // then watched until complete.
  function reloadAfterReboot(refreshIfDue) {
    const run = ++reloadRun
    state.reloading = true
    const started = refreshIfDue()
    if (!started && !parameters.loading) parameters.refresh()
    let waited = 0
    const check = () => {
      if (run !== reloadRun) return
      if (parameters.paramTotal > 0 && !parameters.loading && parameters.isComplete) {
        state.reloading = false
        showToast()
      } else if (waited >= RELOAD_TIMEOUT_MS) {
        state.reloading = false
        state.error = { key: 'quickSetup.errReloadTimeout', args: {} }
      } else {
        waited += RELOAD_POLL_MS
        pollTimer = timers.setTimeout(check, RELOAD_POLL_MS)
      }
    }
    check()
  }

  function stopReload() {
    reloadRun++
    timers.clearTimeout(pollTimer)
    pollTimer = null
    state.reloading = false
  }

  // Closing the progress dialog: the error goes, the wait and the re-read stop.
  function dismiss() {
    state.error = null
    stopReload()
    rebootWait.cancel()
  }

  function showToast() {
    timers.clearTimeout(toastTimer)
    state.toast = true
    toastTimer = timers.setTimeout(() => { state.toast = false }, TOAST_MS)
  }

  // Leaving the page.
  function dispose() {
    stopReload()
    timers.clearTimeout(toastTimer)
    rebootWait.cancel()
  }

  return { state, busy, openConfirm, confirmWrite, later, rebootNow, dismiss, dispose }
}
