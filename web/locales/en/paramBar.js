export default {
  unsavedWarn: 'You have unsaved parameter changes. Leave anyway?',
  rebootingTitle: 'Rebooting',
  rebootingDesc: 'Waiting for flight controller to reconnect...',
  rebootingReload: 'Parameters will be re-fetched after reconnection',
  rebootTimeout: 'Reboot timed out. The flight controller may not have restarted properly.',
}
