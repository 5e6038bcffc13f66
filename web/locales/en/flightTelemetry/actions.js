// Texts of the flight actions panel (actionsPanel.*, preflight.*, the arm and mode texts).
export default {
  actionsPanel: {
    doActionConfirm: 'Confirm executing "{action}"?',
  },
  preflight: {
    needGpsFix: 'Cannot execute "{action}": GPS 3D fix required (current: {fix}). Wait for GPS lock and retry.',
    needHome: 'Cannot execute "{action}": Home position not set. Arm once with good GPS, or click "Set Home" to establish a Home.',
  },
  modeNotTaken: 'The vehicle did not switch to {mode} mode within 3 s; it still reports {current}.',
  guidedNotTaken: 'The vehicle did not switch to Guided mode within 3 s, so "{action}" was not sent.',
}
