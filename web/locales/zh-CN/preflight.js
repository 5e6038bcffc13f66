// 飞行前检查清单的各行。
export default {
  connection: '连接',
  prearmCheck: '解锁前检查',
  armed: '解锁状态',
  magnetometer: '磁罗盘',
  gpsLock: 'GPS 定位',
  battery: '电池',
  radio: '遥控',
  ekf: 'EKF',
}
