// What the page's factory reset and cloud buttons do, apart from the page so the rules are tested
// with stand-ins for the vehicle, the dialogs and the account.
import { MAV_RESULT_TIMEOUT } from '../../services/mavlink/commands.js'

const MAV_RESULT_ACCEPTED = 0

// After resetAllDefaults answered: "reboot" (accepted), "ask" (no acknowledgement: the vehicle may be
// resetting, or may not have heard it) or "failed".
export function factoryResetOutcome(result) {
  if (result === MAV_RESULT_ACCEPTED) return 'reboot'
  if (result === MAV_RESULT_TIMEOUT) return 'ask'
  return 'failed'
}

// Runs what follows the reset's answer. armed(): the vehicle is armed now; confirmReboot(): asks the
// user after an unacknowledged reset; startReboot({onComplete}); refresh(): fetches the parameters.
// Resolves "rebooting", "refreshed", "refused" (armed) or "failed".
export async function finishFactoryReset(result, { armed, confirmReboot, startReboot, refresh }) {
  const outcome = factoryResetOutcome(result)
  if (outcome === 'failed') return 'failed'
  if (outcome === 'ask' && !(await confirmReboot())) {
    refresh()
    return 'refreshed'
  }
  if (armed()) return 'refused'
  startReboot({ onComplete: refresh })
  return 'rebooting'
}

// The cloud buttons: the dialog to open, or "signIn" for the user's own ones while nobody is signed
// in; the shared list is public.
const CLOUD_DIALOGS = { uploadCurrent: 'upload', myConfigs: 'myConfigs', configCenter: 'configCenter' }
const PUBLIC_DIALOGS = new Set(['configCenter'])

export function cloudAction(button, loggedIn) {
  if (!Object.hasOwn(CLOUD_DIALOGS, button)) return null
  return loggedIn || PUBLIC_DIALOGS.has(button) ? CLOUD_DIALOGS[button] : 'signIn'
}
