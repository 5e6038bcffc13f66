// Rows of the pre-flight checklist.
export default {
  connection: 'Connection',
  prearmCheck: 'Pre-arm Check',
  armed: 'Armed',
  magnetometer: 'Magnetometer',
  gpsLock: 'GPS Lock',
  battery: 'Battery',
  radio: 'Radio',
  ekf: 'EKF',
}
