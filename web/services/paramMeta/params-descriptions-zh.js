// Simplified Chinese display names and descriptions over the parameter metadata: name -> {n, d}.

const flightMode = (n, pwm) => ({ n: `飞行模式 ${n}`, d: `飞行模式通道读数为 ${pwm} 时选用的模式。` })

const rateGain = (axis, term, what) => ({ n: `${axis}角速率 ${term} 增益`, d: `${axis}角速率控制器的${what}。` })

export default {
  ARMING_CHECK: { n: '解锁检查', d: '解锁电机前必须通过的检查。位 0 表示执行全部检查；清除所有位会跳过检查，只适合台架测试。' },
  ARMING_REQUIRE: { n: '要求解锁', d: '电机转动前是否必须先解锁，以及未解锁时电机输出的内容。' },
  ATC_RAT_RLL_P: rateGain('横滚', 'P', '比例项，按角速率误差成比例修正'),
  ATC_RAT_RLL_I: rateGain('横滚', 'I', '积分项，按累积的角速率误差修正'),
  ATC_RAT_RLL_D: rateGain('横滚', 'D', '微分项，按角速率误差的变化提供阻尼'),
  ATC_RAT_PIT_P: rateGain('俯仰', 'P', '比例项，按角速率误差成比例修正'),
  ATC_RAT_PIT_I: rateGain('俯仰', 'I', '积分项，按累积的角速率误差修正'),
  ATC_RAT_PIT_D: rateGain('俯仰', 'D', '微分项，按角速率误差的变化提供阻尼'),
  ATC_RAT_YAW_P: rateGain('偏航', 'P', '比例项，按角速率误差成比例修正'),
  ATC_RAT_YAW_I: rateGain('偏航', 'I', '积分项，按累积的角速率误差修正'),
  ATC_RAT_YAW_D: rateGain('偏航', 'D', '微分项，按角速率误差的变化提供阻尼'),
  FLTMODE1: flightMode(1, '1230 µs 及以下'),
  FLTMODE2: flightMode(2, '1231 至 1360 µs'),
  FLTMODE3: flightMode(3, '1361 至 1490 µs'),
  FLTMODE4: flightMode(4, '1491 至 1620 µs'),
  FLTMODE5: flightMode(5, '1621 至 1749 µs'),
  FLTMODE6: flightMode(6, '1750 µs 及以上'),
  BATT_MONITOR: { n: '电池监测', d: '测量电池的方式。修改后需要重启，重启后会出现所选监测方式的电池参数。' },
  BATT_CAPACITY: { n: '电池容量', d: '满电电池的容量，用于估算剩余电量百分比。' },
  BATT_LOW_VOLT: { n: '低电压', d: '电压持续低于此值时触发低电量失控保护。0 表示不检查电压。' },
  BATT_CRT_VOLT: { n: '严重低电压', d: '电压持续低于此值时触发严重低电量失控保护，应低于低电压值。0 表示不检查。' },
  MOT_SPIN_ARM: { n: '解锁怠速', d: '解锁后在地面怠速时电机转速占满油门的比例。' },
  MOT_SPIN_MIN: { n: '飞行最低转速', d: '飞行中电机的最低油门比例，防止电机停转；应高于解锁怠速。' },
  MOT_SPIN_MAX: { n: '最高转速', d: '电机推力不再增加时的输出比例，输出按此上限缩放。' },
  GPS_TYPE: { n: '第一 GPS 类型', d: '第一个 GPS 接收机的协议；自动可识别常见接收机。修改在重启后生效。' },
  GPS_NAVFILTER: { n: 'GPS 导航滤波', d: '接收机采用的运动模型；多数飞行器适合机载模型。' },
  COMPASS_USE: { n: '使用第一罗盘', d: '第一个罗盘是否参与航向估计。' },
  COMPASS_AUTODEC: { n: '自动磁偏角', d: '根据位置计算磁偏角，而不使用磁偏角参数。' },
  FS_THR_ENABLE: { n: '油门失控保护', d: '油门通道低于失控保护值（遥控信号丢失）时飞行器的动作。' },
  FS_THR_VALUE: { n: '油门失控保护值', d: '油门通道脉宽低于此值即视为遥控信号丢失；应低于遥控器发出的最低油门。' },
  FS_GCS_ENABLE: { n: '地面站失控保护', d: '数秒内未收到地面站心跳时飞行器的动作。' },
  LOG_BITMASK: { n: '日志内容', d: '写入机载日志的消息组。' },
  LOG_BACKEND_TYPE: { n: '日志去向', d: '日志消息写入的位置：板载文件、MAVLink 链路或两者。' },
}
