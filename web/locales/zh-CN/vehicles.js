// 载具类型名称。
export default {
  copter: '多旋翼',
  plane: '固定翼',
  rover: '车/船',
  sub: '潜水器',
  tracker: '天线跟踪器',
}
