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
  // 检查单的固定状态词。
  detail: {
    heartbeatOk: '心跳正常',
    ready: '就绪',
    critical: '严重',
    armed: '已解锁',
    disarmed: '未解锁',
    healthy: '正常',
    fault: '故障',
  },
}
