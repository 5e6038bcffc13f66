// Onboard sensors the vehicle reports on.
export default {
  imu: 'IMU',
  compass: 'Compass',
  barometer: 'Barometer',
  gps: 'GPS',
  opticalFlow: 'Optical Flow',
  rangefinder: 'Rangefinder',
}
