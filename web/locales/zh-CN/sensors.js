// 飞行器上报的机载传感器。
export default {
  imu: 'IMU',
  compass: '罗盘',
  barometer: '气压计',
  gps: 'GPS',
  opticalFlow: '光流',
  rangefinder: '测距仪',
}
