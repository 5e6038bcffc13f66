// 电机测试的共用文字：确认框、结果以及测试被拒绝或停止的原因。
export default {
  title: '电机测试',
  confirmTitle: '转动电机',
  confirmTitleMotors: '转动全部电机',
  question: '以 {throttle}% 油门转动电机 M{n}，持续 {duration} 秒？',
  questionAll: '以 {throttle}% 油门同时转动全部电机（{motors}），持续 {duration} 秒？',
  questionSequence: '按 {motors} 的顺序依次转动电机，每个以 {throttle}% 油门持续 {duration} 秒？',
  hold: '请牢牢按住飞行器！',
  propellersWarning: '测试前请拆下所有螺旋桨——电机将会转动。',
  propellersOff: '所有螺旋桨均已拆下，飞行器已被固定',
  highThrottleNote: '油门高于 {limit}%：电机将高速转动。',
  highThrottle: '我已知晓电机将以 {throttle}% 油门转动',
  spin: '转动',
  results: {
    accepted: '已接受',
    denied: '被飞控拒绝',
    noAnswer: '无应答',
  },
  notices: {
    armed: '飞行器报告已解锁：在上锁之前，电机测试已停止且不可开始。',
    offline: '未连接：电机测试需要与飞行器的链路。',
    invalid: '请先输入油门和持续时间。',
    linkLost: '测试期间链路中断：飞行器会在持续时间结束后自行停止电机。',
    hidden: '窗口已隐藏，电机测试已停止。',
    close: '程序正在关闭，电机测试已停止。',
  },
}
