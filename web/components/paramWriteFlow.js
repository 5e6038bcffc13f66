// The write bar's steps apart from its dialogs: what a write's result leads to, and the reboot that
// some written parameters need.
//
//   const next = createWriteOutcomes()
//   const outcome = next(await parameters.writeToFC())   // {dialog: 'failed', failed: [...]}
//   rebootNow({ armed, startReboot, parameters, reloadRequired: true })

// dialog: null (nothing was staged), "failed" (some names timed out), "reboot" (written, a reboot
// needed) or "toast" (written).
export function writeOutcome({ count, success, failed, rebootRequired, reloadRequired }) {
  if (count === 0) return { dialog: null }
  if (failed.length) return { dialog: 'failed', success, failed: [...failed] }
  if (rebootRequired) return { dialog: 'reboot', reloadRequired: Boolean(reloadRequired) }
  return { dialog: 'toast' }
}

// writeOutcome over a write and its retries: a reboot that names written in an earlier, partly
// failed write needed is still asked for once the retry succeeds.
export function createWriteOutcomes() {
  let owed = { rebootRequired: false, reloadRequired: false }
  return function next(result) {
    owed = { rebootRequired: owed.rebootRequired || result.rebootRequired, reloadRequired: owed.reloadRequired || result.reloadRequired }
    const outcome = writeOutcome({ ...result, ...owed })
    if (outcome.dialog === 'reboot') owed = { rebootRequired: false, reloadRequired: false }
    return outcome
  }
}

// Starts reboot-and-wait unless the vehicle is armed; false when refused. The reload flag stays set
// until the fresh download starts, so a wait that times out or is dismissed still leaves the
// reconnection to fetch the changed set; a download the connection store already started is not
// started twice.
export function rebootNow({ armed, startReboot, parameters, reloadRequired }) {
  if (armed) return false
  startReboot({
    onComplete: () => {
      if (reloadRequired && parameters.needsReloadOnReconnect) return parameters.refresh()
      return undefined
    },
  })
  return true
}
