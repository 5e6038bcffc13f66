// The PID tuning page's two actions besides Save, each asked first and refused while armed.
//
// confirm, alert: useDialog's; t: the catalogue; whenDisarmed: the page frame's armed check (runs the
// task after a fresh status read says disarmed, else refuses and gives none); runSave: the session's
// saving flag around a task; service: mspService; reload: the page's refresh.

// Marks the defaults as not applied and reboots, so the controller's welcome wizard comes up again.
export async function selectNewDefaults({ confirm, alert, t, whenDisarmed, runSave, service }) {
  const yes = await confirm(t('inav.pidTuning.confirmSelectDefaults'), {
    title: t('inav.pidTuning.selectDefaults'), confirmText: t('inav.pidTuning.selectDefaults'), cancelText: t('inav.pidTuning.cancel'), variant: 'danger',
  })
  if (!yes) return false
  return failingWith(alert, t, () => whenDisarmed(() => runSave(async () => {
    // The write reports a refusal as no reply, not as an error.
    if (!(await service.setSetting('applied_defaults', 0))) throw new Error(t('inav.pidTuning.defaultsNotWritten'))
    await service.saveToEeprom()
    await service.reboot()
    return true
  })))
}

// Puts the current profile's PID controller back to its defaults and reads the page again.
export async function resetPidController({ confirm, alert, t, whenDisarmed, service, reload }) {
  const yes = await confirm(t('inav.pidTuning.confirmResetPid'), {
    title: t('inav.pidTuning.resetPid'), confirmText: t('inav.pidTuning.resetPid'), cancelText: t('inav.pidTuning.cancel'), variant: 'danger',
  })
  if (!yes) return false
  return failingWith(alert, t, () => whenDisarmed(async () => {
    await service.resetCurrentPid()
    await reload()
    return true
  }))
}

async function failingWith(alert, t, task) {
  try {
    return Boolean(await task())
  } catch (error) {
    alert(t('inav.pidTuning.resetFailed', { error: error?.message || String(error) }))
    return false
  }
}
