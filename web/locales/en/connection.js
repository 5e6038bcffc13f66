// Texts of the link manager and its dialogs; the dialogs add theirs with their issue.
export default {
  nonArdupilotDetected: 'Unsupported autopilot detected; skipped parameter download and data stream requests.',
}
