// The status page's factory reset: asked first, refused while armed, and reported as done only once the
// controller acknowledged the reset and the EEPROM write.
//
// confirm, alert: useDialog's; t: the catalogue; whenDisarmed: the page frame's armed check (runs the
// task after a fresh status read says disarmed, else refuses and gives none); reset: resetConfigAndReboot.
export async function factoryReset({ confirm, alert, t, whenDisarmed, reset }) {
  const yes = await confirm(t('inav.status.confirmResetSettings'), { variant: 'danger', confirmText: t('inav.status.resetSettingsBtn') })
  if (!yes) return false
  let done
  try {
    done = await whenDisarmed(async () => {
      await reset()
      return true
    })
  } catch (error) {
    alert(t('inav.status.resetFailed', { error: error?.message || String(error) }))
    return false
  }
  if (!done) return false
  alert(t('inav.status.settingsRestored'))
  return true
}
