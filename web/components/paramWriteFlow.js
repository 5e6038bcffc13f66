// The write bar's steps apart from its dialogs: what a write's result leads to, and the reboot that
// some written parameters need.
//
//   const outcome = writeOutcome(await parameters.writeToFC())   // {dialog: 'failed', failed: [...]}
//   rebootNow({ armed, startReboot, parameters, reloadRequired: true })

// dialog: null (nothing was staged), "failed" (some names timed out), "reboot" (written, a reboot
// needed) or "toast" (written).
export function writeOutcome({ count, success, failed, rebootRequired, reloadRequired }) {
  if (count === 0) return { dialog: null }
  if (failed.length) return { dialog: 'failed', success, failed: [...failed] }
  if (rebootRequired) return { dialog: 'reboot', reloadRequired: Boolean(reloadRequired) }
  return { dialog: 'toast' }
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
