// What the bars' buttons do, with the stores, dialogs and services handed in so that each guard
// can be checked without a window. Every function resolves once the user's answer is acted on.

// Only one pop-over of a bar is open; the same cell again, or a press outside, closes it.
export function createPopoverSwitch(state) {
  return {
    toggle(id) {
      state.open = state.open === id ? null : id
    },
    close() {
      state.open = null
    },
    // inside(target): whether the press landed in the open pop-over or on a cell (cells toggle themselves).
    pressed(target, inside) {
      if (state.open !== null && !inside(target)) state.open = null
    },
  }
}

export const modeLabel = (mode) => (mode === 'inav' ? 'iNav' : 'ArduPilot')

// The mode pill: the other application mode, after asking when that drops the link.
//   app {mode, setMode}, connection {connected, connecting}, armed(): boolean
export async function switchApplicationMode({ app, connection, armed, dialog, t, router }) {
  const target = app.mode === 'inav' ? 'ardupilot' : 'inav'
  if (connection.connected || connection.connecting) {
    if (armed()) {
      await dialog.alert(t('topbar.armedNoModeSwitch'), { variant: 'warning' })
      return false
    }
    if (!(await dialog.confirm(t('topbar.modeSwitchDisconnect', { mode: modeLabel(target) }), { variant: 'warning' }))) return false
  }
  await app.setMode(target)
  await router.replace({ name: target === 'inav' ? 'inav.status' : 'flightData' }).catch(() => {})
  return true
}

// Reboot FC: refused while armed, asked first; INAV reboots over MSP, MAVLink through reboot-and-wait,
// whose dialog shows the progress once the vehicle has acknowledged.
export async function rebootFlightController({ connected, armed, isInav, dialog, t, msp, startRebootWait }) {
  if (!connected) return false
  if (armed) {
    await dialog.alert(t('topbar.armedNoReboot'), { variant: 'warning' })
    return false
  }
  if (!(await dialog.confirm(t('topbar.rebootConfirm'), { variant: 'warning' }))) return false
  if (isInav) {
    try {
      await msp.reboot()
    } catch (e) {
      console.error('[iNav] reboot failed:', e?.message ?? e)
    }
  } else {
    await startRebootWait()
  }
  return true
}

// The connect button: disconnects (asking first while armed), or opens the connection dialog.
export async function connectButtonPressed({ connection, armed, dialog, t }) {
  if (!connection.connected) {
    connection.openSettings()
    return 'settings'
  }
  if (armed) {
    const go = await dialog.confirm(t('connection.disconnectArmed'), {
      title: t('connection.disconnectArmedTitle'), confirmText: t('connection.disconnectConfirm'), variant: 'danger',
    })
    if (!go) return 'kept'
  }
  await connection.disconnect()
  return 'disconnected'
}

// A card of the mode dialog: asks, then sends the set-mode request; the Mode cell keeps showing the
// heartbeat's mode, so nothing here claims the change happened.
export async function chooseFlightMode({ mode, name, connected, dialog, t, sendSetMode }) {
  if (!connected) return false
  if (!(await dialog.confirm(t('topbar.flightModeConfirm', { mode: name }), { variant: 'warning' }))) return false
  await sendSetMode(mode.id)
  return true
}

// The INAV profile selectors: one change at a time, none while armed.
//   state {busy}; setters {control, mixer, battery}: the MSP service's calls
export async function changeInavProfile({ kind, value, current, armed, state, setters }) {
  if (armed || state.busy || value === current) return false
  state.busy = true
  try {
    await setters[kind](value)
    return true
  } catch (e) {
    console.error('[iNav] profile change failed:', e?.message ?? e)
    return false
  } finally {
    state.busy = false
  }
}

// "Download App" in a plain browser: open the client link, or say what happened instead.
export async function offerClientDownload({ link, openLink, dialog, t }) {
  const { mode } = await openLink(link)
  if (mode === 'copied') await dialog.alert(t('common.downloadUrlCopied'))
  else if (mode === 'failed') await dialog.alert(t('common.copyFailed'))
  return mode
}
