// A reboot started from the Sensors page (the success dialog or the reboot banner). Refused while the
// vehicle is armed; while it holds ESC_CALIBRATION = 3 the reboot runs the ESC calibration at full
// throttle, so the propellers warning is asked again first.
//
//   await rebootFromPage({ ask: true, isArmed, escCalibrationArmed, dialog, t, startReboot, parameters, calibration })

import { rebootNow } from '../../components/paramWriteFlow.js'
import { runningValue } from './sensorConfig.js'

const ESC_CALIBRATION_AT_BOOT = 3

export function escCalibrationPending(parameters) {
  return runningValue(parameters, 'ESC_CALIBRATION') === ESC_CALIBRATION_AT_BOOT
}

// ask: the banner's own confirmation comes first. Resolves true once the reboot has been started.
export async function rebootFromPage({ ask = false, isArmed, dialog, t, startReboot, parameters, calibration }) {
  const refuse = async () => {
    await dialog.alert(t('topbar.armedNoReboot'), { title: t('sensors.rebootRefusedTitle'), variant: 'warning' })
    return false
  }
  if (isArmed()) return refuse()
  if (ask && !(await dialog.confirm(t('topbar.rebootConfirm'), { title: t('topbar.rebootFc'), variant: 'warning' }))) return false
  if (escCalibrationPending(parameters)) {
    const go = await dialog.confirm(t('sensors.esc.rebootPropsWarning'), { title: t('sensors.esc.title'), variant: 'danger' })
    if (!go) return false
  }
  // The vehicle may have armed while a question was open.
  if (isArmed()) return refuse()
  return rebootNow({
    armed: isArmed(),
    parameters,
    reloadRequired: false,
    startReboot: ({ onComplete } = {}) => startReboot({
      onComplete: () => {
        calibration.rebootRequired = false
        return onComplete?.()
      },
    }),
  })
}
