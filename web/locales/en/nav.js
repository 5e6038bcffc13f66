// Navigation entries, keyed by route name.
export default {
  flightData: 'Flight',
  basicConfig: 'Basic',
  px4Setup: 'PX4',
  sensors: 'Sensors',
  radio: 'Radio',
  osd: 'OSD',
  parameters: 'Params',
  pidTuning: 'PID',
  mission: 'Mission',
  dronecan: 'DroneCAN',
  remoteId: 'Remote ID',
  rtk: 'RTK',
  utilities: 'Utilities',
  knowledge: 'Knowledge',
  settings: 'Settings',
}
