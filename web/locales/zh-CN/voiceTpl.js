// Spoken by the voice announcer; kept short so a phrase ends before the next event.
export default {
  modeChanged: '{mode}',
  armed: '已解锁',
  disarmed: '已上锁',
  batteryLow: '电量低，剩余百分之{pct}',
  batteryCritical: '电量严重不足，剩余百分之{pct}',
  altitudeHigh: '高度过高，{alt} 米',
  altitudeLow: '高度过低，{alt} 米',
  speedHigh: '速度过快，每秒 {speed} 米',
  failsafe: '失控保护已触发',
  connectionLost: '连接已断开',
  gpsLost: 'GPS 信号丢失',
  testPhrase: '语音测试',
}
