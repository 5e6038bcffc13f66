// 快速设置向导的覆盖文本：quickSetup.params，每个向导字段的简短标签。
const ports = (name, usb, what) => Object.fromEntries(
  Array.from({ length: 10 }, (_, n) => [`SERIAL${n}_${name}`, n === 0 ? usb : `串口 ${n} ${what}`]),
)
const slots = (prefix) => Object.fromEntries(Array.from({ length: 6 }, (_, k) => [`${prefix}${k + 1}`, `开关位置 ${k + 1} 的模式`]))

export default {
  // 机架、电机与安装。
  FRAME_CLASS: '机架类别',
  FRAME_TYPE: '电机布局',
  AHRS_ORIENTATION: '飞控安装方向',
  MOT_PWM_TYPE: '电调协议',
  MOT_PWM_MIN: '零油门电调脉宽',
  MOT_PWM_MAX: '满油门电调脉宽',
  MOT_SPIN_ARM: '解锁怠速',
  MOT_SPIN_MIN: '飞行最低转速',
  MOT_SPIN_MAX: '有效最高转速',
  MOT_THST_EXPO: '推力曲线',
  MOT_BAT_VOLT_MAX: '满电电压',
  MOT_BAT_VOLT_MIN: '空电电压',

  // 串口。
  ...ports('PROTOCOL', 'USB 协议', '协议'),
  ...ports('BAUD', 'USB 波特率', '波特率'),

  // 遥控输入。
  RC_PROTOCOLS: '接收机协议',
  RC_OPTIONS: '遥控输入选项',
  RSSI_TYPE: '信号强度来源',
  RSSI_CHANNEL: '信号强度通道',
  RSSI_CHAN_LOW: '最弱信号时的脉宽',
  RSSI_CHAN_HIGH: '最强信号时的脉宽',

  // GPS 与估计器。
  GPS_TYPE: 'GPS 1 类型',
  GPS_TYPE2: 'GPS 2 类型',
  GPS_AUTO_SWITCH: 'GPS 选用方式',
  GPS_NAVFILTER: 'GPS 运动模型',
  AHRS_EKF_TYPE: '当前估计器',
  EK3_ENABLE: '运行 EKF3',
  EK2_ENABLE: '运行 EKF2',

  // 罗盘。
  COMPASS_ENABLE: '使用罗盘',
  COMPASS_USE: '使用罗盘 1',
  COMPASS_USE2: '使用罗盘 2',
  COMPASS_USE3: '使用罗盘 3',
  COMPASS_AUTODEC: '自动磁偏角',
  COMPASS_LEARN: '偏移学习',
  COMPASS_PRIMARY: '主罗盘',

  // 飞行模式。
  FLTMODE_CH: '模式开关通道',
  ...slots('FLTMODE'),
  MODE_CH: '模式开关通道',
  ...slots('MODE'),

  // 失控保护（多旋翼、固定翼、车船）。
  FS_THR_ENABLE: '遥控丢失动作',
  FS_THR_VALUE: '遥控丢失油门脉宽',
  FS_GCS_ENABLE: '地面站断联动作',
  FS_GCS_TIMEOUT: '地面站断联延时',
  FS_EKF_ACTION: 'EKF 失控保护动作',
  FS_EKF_THRESH: 'EKF 失控保护阈值',
  FS_OPTIONS: '失控保护选项',
  DISARM_DELAY: '自动上锁延时',
  THR_FAILSAFE: '遥控丢失检测',
  THR_FS_VALUE: '遥控丢失油门脉宽',
  FS_SHORT_ACTN: '短时遥控丢失动作',
  FS_SHORT_TIMEOUT: '短时遥控丢失延时',
  FS_LONG_ACTN: '长时遥控丢失动作',
  FS_LONG_TIMEOUT: '长时遥控丢失延时',
  FS_GCS_ENABL: '地面站断联动作',
  FS_ACTION: '失控保护动作',
  FS_TIMEOUT: '失控保护延时',
  FS_CRASH_CHECK: '碰撞处理',

  // 解锁。
  ARMING_CHECK: '解锁前检查',
  ARMING_REQUIRE: '需要解锁',
  BATT_ARM_VOLT: '解锁最低电压',
  BATT_ARM_MAH: '解锁最低电量',

  // 电池。
  BATT_MONITOR: '电池监测',
  BATT_CAPACITY: '电池容量',
  BATT_LOW_VOLT: '低电压',
  BATT_CRT_VOLT: '严重低电压',
  BATT_LOW_MAH: '低剩余电量',
  BATT_CRT_MAH: '严重低剩余电量',
  BATT_FS_LOW_ACT: '低电量动作',
  BATT_FS_CRT_ACT: '严重低电量动作',
  BATT_LOW_TIMER: '低电压延时',

  // 返航与降落（多旋翼）。
  RTL_ALT_M: '返航高度',
  RTL_ALT_FINAL_M: '返航点上方最终高度',
  RTL_CLIMB_MIN_M: '返航最小爬升',
  RTL_SPEED_MS: '返航速度',
  RTL_LOIT_TIME: '返航点上方悬停时间',
  WP_YAW_BEHAVIOR: '任务中的机头朝向',
  LAND_SPD_MS: '最终降落速度',
  LAND_SPD_HIGH_MS: '高处降落速度',
  LAND_ALT_LOW_M: '降落减速高度',
  PILOT_TKO_ALT_M: '起飞爬升高度',

  // 返航与降落（固定翼）。
  RTL_ALTITUDE: '返航高度',
  RTL_RADIUS: '返航点上空盘旋半径',
  RTL_CLIMB_MIN: '返航最小爬升',
  RTL_AUTOLAND: '返航后降落',
  LAND_PITCH_DEG: '降落俯仰角',
  LAND_FLARE_ALT: '拉平高度',
  LAND_FLARE_SEC: '拉平时间',
  LAND_DISARMDELAY: '降落后上锁',

  // 飞行包线（多旋翼）。
  ATC_ANGLE_MAX: '最大倾斜角',
  PILOT_SPEED_UP: '飞手爬升速度',
  PILOT_SPEED_DN: '飞手下降速度',
  WP_SPD: '任务速度',
  WP_SPD_UP: '任务爬升速度',
  WP_SPD_DN: '任务下降速度',

  // 空速与限制（固定翼）。
  AIRSPEED_CRUISE: '巡航空速',
  AIRSPEED_MIN: '最低空速',
  AIRSPEED_MAX: '最高空速',
  TRIM_THROTTLE: '巡航油门',
  THR_MIN: '最低油门',
  THR_MAX: '最高油门',
  ROLL_LIMIT_DEG: '坡度限制',
  PTCH_LIM_MAX_DEG: '抬头限制',
  PTCH_LIM_MIN_DEG: '低头限制',
  FBWB_CLIMB_RATE: 'FBWB 爬升率',

  // 垂直起降（QuadPlane）。
  Q_ENABLE: '垂直起降（QuadPlane）',
  Q_ASSIST_SPEED: '升力辅助空速',
  Q_ASSIST_ANGLE: '升力辅助角度',
  Q_TRANSITION_MS: '过渡时间上限',
  Q_BACKTRANS_MS: '回切时间',
  Q_TRAN_PIT_MAX: '过渡俯仰限制',
  Q_TRANS_DECEL: '垂直降落前减速度',
  Q_FWD_THR_USE: '悬停时使用前推',
  Q_BCK_PIT_LIM: '回切俯仰限制',
  Q_PILOT_SPD_UP: '悬停爬升速度',
  Q_PILOT_SPD_DN: '悬停下降速度',
  Q_PILOT_ACCEL_Z: '悬停垂直加速度',
  Q_A_ANGLE_MAX: '悬停最大倾斜角',
  Q_LOIT_BRK_DELAY: 'QLoiter 刹车延时',
  Q_M_SPIN_MIN: '升力电机最低转速',
  Q_M_SPIN_MAX: '升力电机最高转速',
  Q_M_SLEW_UP_TIME: '升力电机加速时间',
  Q_M_SLEW_DN_TIME: '升力电机减速时间',
  Q_VFWD_ALT: '前推协助最低高度',
  Q_WP_SPD_UP: '垂直任务爬升速度',
  Q_WP_SPD_DN: '垂直任务下降速度',
  Q_RTL_MODE: '垂直起降返航方式',
  Q_RTL_ALT: 'QRTL 高度',
  Q_LAND_FINAL_SPD: '垂直降落最终速度',
  Q_LAND_FINAL_ALT: '垂直降落减速高度',
  INITIAL_MODE: '开机时的模式',

  // 巡航与导航（车船）。
  CRUISE_SPEED: '巡航速度',
  CRUISE_THROTTLE: '巡航油门',
  WP_SPEED: '任务速度',
  RTL_SPEED: '返航速度',
  WP_RADIUS: '到达航点的距离',
  TURN_RADIUS: '最小转弯半径',
  PIVOT_TURN_ANGLE: '原地转向角度',

  // 地理围栏。
  FENCE_ENABLE: '地理围栏',
  FENCE_TYPE: '围栏种类',
  FENCE_ACTION: '越界动作',
  FENCE_ALT_MAX: '高度上限',
  FENCE_ALT_MIN: '高度下限',
  FENCE_RADIUS: '圆形半径',
  FENCE_MARGIN: '围栏余量',

  // 日志。
  LOG_BACKEND_TYPE: '日志去向',
  LOG_DISARMED: '未解锁时记录',
  LOG_BITMASK: '记录内容',
  LOG_FILE_DSRMROT: '上锁时新建日志',
  LOG_REPLAY: '记录回放数据',
  LOG_FILE_BUFSIZE: '日志缓冲大小',
}
