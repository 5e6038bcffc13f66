// Spoken by the voice announcer; kept short so a phrase ends before the next event.
export default {
  modeChanged: '{mode}',
  armed: 'Armed',
  disarmed: 'Disarmed',
  batteryLow: 'Battery low {pct}',
  batteryCritical: 'Battery critical {pct}',
  altitudeHigh: 'Altitude high {alt}',
  altitudeLow: 'Altitude low {alt}',
  speedHigh: 'Speed high {speed}',
  failsafe: 'Failsafe',
  connectionLost: 'Connection lost',
  gpsLost: 'GPS lost',
  testPhrase: 'Voice test',
}
