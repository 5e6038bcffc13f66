// 快速设置向导的覆盖文本：quickSetup.paramDesc，每个向导字段一句通俗说明。
// 串口一步在每个端口卡片上显示协议说明，因此这里写明该端口通常的用途。
const EXTRA_PORT = '用途取决于飞控板的附加端口：选择接在上面的设备，没有就选“无”。'
const PORT_USE = [
  'USB 口：保持 MAVLink 2，地面站才能通过 USB 连接。',
  '通常是数传 1：接数传电台或机载计算机时选 MAVLink 2。',
  '通常是数传 2：接第二个电台时选 MAVLink 2，也可接其他设备。',
  '通常是第一个 GPS 口：接 GPS 接收机时选 GPS。',
  '通常是第二个 GPS 口：接第二个 GPS 时选 GPS，也可接其他设备。',
]
const ports = Object.fromEntries(Array.from({ length: 10 }, (_, n) => [
  [`SERIAL${n}_PROTOCOL`, PORT_USE[n] ?? EXTRA_PORT],
  [`SERIAL${n}_BAUD`, n === 0
    ? 'USB 口的速率；多数 USB 连接不理会此值，保持原样即可。'
    : `串口 ${n} 的速率；必须与所接设备的速率一致。`],
]).flat())

const BANDS = ['不超过 1230 µs', '为 1231 至 1360 µs', '为 1361 至 1490 µs', '为 1491 至 1620 µs', '为 1621 至 1749 µs', '达到 1750 µs 及以上']
const slots = (prefix) => Object.fromEntries(BANDS.map((band, k) => [`${prefix}${k + 1}`, `模式开关通道读数${band}时使用的飞行模式。`]))
const MODE_CHANNEL = '接模式开关的遥控通道；开关位置从下面六个模式中选出一个。'

export default {
  // 机架、电机与安装。
  FRAME_CLASS: '机架有几个电机、如何成对排布；重启后会出现该机架的设置。',
  FRAME_TYPE: '电机在该机架类别中的排布和编号方式；重启后生效。',
  AHRS_ORIENTATION: '飞控在机体中的安装朝向；平放且箭头朝前时为 0。',
  MOT_PWM_TYPE: '电调能识别的信号，例如普通 PWM 或某种 DShot 速率；重启后生效。',
  MOT_PWM_MIN: '零油门时发给电调的脉宽（µs）。',
  MOT_PWM_MAX: '满油门时发给电调的脉宽（µs）。',
  MOT_SPIN_ARM: '解锁后电机怠速占满输出的比例；应低于飞行最低转速。',
  MOT_SPIN_MIN: '飞行中电机的最低输出，防止停转；应高于解锁怠速。',
  MOT_SPIN_MAX: '电机推力不再增加时的输出比例，输出按此上限缩放。',
  MOT_THST_EXPO: '修正推力曲线，使推力随摇杆均匀变化；桨越大通常值越小。',
  MOT_BAT_VOLT_MAX: '满电时的电池电压，用于在放电过程中保持推力稳定；0 表示关闭。',
  MOT_BAT_VOLT_MIN: '电池耗尽时的电压，即推力补偿的下限。',

  ...ports,

  // 遥控输入。
  RC_PROTOCOLS: '飞控识别的接收机协议；除非自动识别出错，否则保持“全部”。',
  RC_OPTIONS: '遥控输入读取与使用方式的附加选项。',
  RSSI_TYPE: '遥控信号强度的来源；不测量时为 0。',
  RSSI_CHANNEL: '从遥控通道读取信号强度时所用的通道。',
  RSSI_CHAN_LOW: '信号最弱时该通道的脉宽。',
  RSSI_CHAN_HIGH: '信号最强时该通道的脉宽。',

  // GPS 与估计器。
  GPS_TYPE: '第一个 GPS 接收机的类型，多数选 1（自动）；重启后生效。',
  GPS_TYPE2: '第二个 GPS 接收机的类型，没有时为 0；重启后生效。',
  GPS_AUTO_SWITCH: '在两个 GPS 接收机之间如何选用或融合。',
  GPS_NAVFILTER: 'GPS 接收机假定的运动方式；多数飞行器适合机载设置。',
  AHRS_EKF_TYPE: '由哪个估计器计算姿态和位置；通常选 EKF3。',
  EK3_ENABLE: '运行 EKF3 估计器；EKF3 为当前估计器时必须开启。',
  EK2_ENABLE: '运行较旧的 EKF2 估计器；通常关闭，还能节省处理器时间。',

  // 罗盘。
  COMPASS_ENABLE: '是否使用罗盘；只有不带罗盘飞行的飞行器才关闭。',
  COMPASS_USE: '让第一个罗盘参与航向计算。',
  COMPASS_USE2: '让第二个罗盘参与航向计算。',
  COMPASS_USE3: '让第三个罗盘参与航向计算。',
  COMPASS_AUTODEC: '根据 GPS 位置计算磁偏角，而不用手动输入的值。',
  COMPASS_LEARN: '飞行中是否以及如何学习罗盘偏移；在地面校准效果更好。',
  COMPASS_PRIMARY: '航向优先依靠的罗盘。',

  // 飞行模式。
  FLTMODE_CH: MODE_CHANNEL,
  ...slots('FLTMODE'),
  MODE_CH: MODE_CHANNEL,
  ...slots('MODE'),

  // 失控保护（多旋翼、固定翼、车船）。
  FS_THR_ENABLE: '遥控信号丢失（油门脉宽低于失控保护值）时飞行器的动作。',
  FS_THR_VALUE: '油门脉宽（µs）低于此值即视为遥控丢失；应设在最低油门之下。',
  FS_GCS_ENABLE: '与地面站的连接中断时飞行器的动作。',
  FS_GCS_TIMEOUT: '地面站中断多久后触发该失控保护。',
  FS_EKF_ACTION: '位置估计变得不可靠时飞行器的动作。',
  FS_EKF_THRESH: '位置估计的不确定度达到多少时触发 EKF 失控保护；数值越小越严格。',
  FS_OPTIONS: '失控保护的例外情况，例如继续执行任务或继续降落。',
  DISARM_DELAY: '在地面零油门多少秒后自动上锁；0 表示关闭。',
  THR_FAILSAFE: '把低于失控保护值的油门脉宽视为遥控丢失。',
  THR_FS_VALUE: '油门脉宽（µs）低于此值即视为遥控丢失；应设在最低油门之下。',
  FS_SHORT_ACTN: '遥控丢失达到短延时后飞机的动作。',
  FS_SHORT_TIMEOUT: '遥控丢失多久后触发短时失控保护。',
  FS_LONG_ACTN: '遥控丢失达到长延时后飞机的动作。',
  FS_LONG_TIMEOUT: '遥控丢失多久后触发长时失控保护。',
  FS_GCS_ENABL: '与地面站的连接中断时飞机的动作。',
  FS_ACTION: '遥控或地面站连接丢失时车辆的动作。',
  FS_TIMEOUT: '失控情况须持续多久车辆才动作。',
  FS_CRASH_CHECK: '飞行器看似撞毁或被卡住时的处理。',

  // 解锁。
  ARMING_CHECK: '解锁前必须通过的检查；除非确知原因，否则保持“全部”。',
  ARMING_REQUIRE: '电机运转前是否必须先解锁；关闭它是不安全的。',
  BATT_ARM_VOLT: '电池电压低于此值时拒绝解锁；0 表示不检查。',
  BATT_ARM_MAH: '剩余电量低于此值时拒绝解锁；0 表示不检查。',

  // 电池。
  BATT_MONITOR: '电池的测量方式；重启后会出现它的其他设置。',
  BATT_CAPACITY: '满电电池的容量，用于计算剩余百分比。',
  BATT_LOW_VOLT: '电压低于此值时触发低电量失控保护；0 表示不检查电压。',
  BATT_CRT_VOLT: '电压低于此值时触发严重低电量失控保护；应低于低电压。',
  BATT_LOW_MAH: '剩余电量降到此值时触发低电量失控保护；0 表示不检查电量。',
  BATT_CRT_MAH: '剩余电量降到此值时触发严重低电量失控保护；应低于低剩余电量。',
  BATT_FS_LOW_ACT: '电池电量低时飞行器的动作。',
  BATT_FS_CRT_ACT: '电池电量严重不足时飞行器的动作。',
  BATT_LOW_TIMER: '电压须持续偏低多久电池失控保护才动作，以忽略短暂跌落。',

  // 返航与降落（多旋翼）。
  RTL_ALT_M: '飞回返航点前先爬升到的高度；0 表示保持当前高度返航。',
  RTL_ALT_FINAL_M: '返航结束时在返航点上方的高度；0 表示降落。',
  RTL_CLIMB_MIN_M: '返航开始时的最小爬升量，即使已高于返航高度。',
  RTL_SPEED_MS: '飞回返航点的速度；0 表示使用任务速度。',
  RTL_LOIT_TIME: '下降前在返航点上方悬停的时间。',
  WP_YAW_BEHAVIOR: '执行任务和返航时机头的朝向。',
  LAND_SPD_MS: '降落最后阶段的下降速度。',
  LAND_SPD_HIGH_MS: '高于减速高度时的下降速度；0 表示使用任务下降速度。',
  LAND_ALT_LOW_M: '低于此高度后降落减慢到最终降落速度。',
  PILOT_TKO_ALT_M: '在定高类模式下用摇杆起飞后自动爬升到的高度；0 表示关闭。',

  // 返航与降落（固定翼）。
  RTL_ALTITUDE: '飞机返航时的飞行高度。',
  RTL_RADIUS: '返航后在返航点上空盘旋的半径；0 表示使用通常的盘旋半径。',
  RTL_CLIMB_MIN: '返航开始时转向返航点前的最小爬升量。',
  RTL_AUTOLAND: '返航是否以任务中保存的降落结束。',
  LAND_PITCH_DEG: '自动降落拉平之后保持的最小抬头角。',
  LAND_FLARE_ALT: '自动降落开始拉平的高度。',
  LAND_FLARE_SEC: '自动降落在触地前多长时间开始拉平。',
  LAND_DISARMDELAY: '触地后多久自动上锁；0 表示保持解锁。',

  // 飞行包线（多旋翼）。
  ATC_ANGLE_MAX: '任何飞行模式下的最大倾斜角。',
  PILOT_SPEED_UP: '油门摇杆可指令的最快爬升速度。',
  PILOT_SPEED_DN: '油门摇杆可指令的最快下降速度；0 表示沿用爬升速度。',
  WP_SPD: '任务航段的水平速度。',
  WP_SPD_UP: '任务中的爬升速度。',
  WP_SPD_DN: '任务中的下降速度。',

  // 空速与限制（固定翼）。
  AIRSPEED_CRUISE: '自动模式下飞机保持的空速。',
  AIRSPEED_MIN: '自动模式下的最低空速；应明显高于失速速度。',
  AIRSPEED_MAX: '自动模式下的最高空速。',
  TRIM_THROTTLE: '以巡航速度平飞所需的油门。',
  THR_MIN: '自动和增稳模式下的最低油门。',
  THR_MAX: '自动和增稳模式下的最高油门。',
  ROLL_LIMIT_DEG: '增稳和自动模式下的最大坡度。',
  PTCH_LIM_MAX_DEG: '增稳和自动模式下的最大抬头角。',
  PTCH_LIM_MIN_DEG: '增稳和自动模式下的最大低头角，为负值。',
  FBWB_CLIMB_RATE: 'FBWB 和 Cruise 模式下升降舵打满时指令的爬升率。',

  // 垂直起降（QuadPlane）。
  Q_ENABLE: '启用升力电机和 Q 系列飞行模式；重启后会出现 QuadPlane 的设置。',
  Q_ASSIST_SPEED: '固定翼飞行中空速低于此值时升力电机协助；0 表示关闭协助。',
  Q_ASSIST_ANGLE: '固定翼飞行中姿态误差超过此值时升力电机协助。',
  Q_TRANSITION_MS: '由悬停过渡到前飞允许的最长时间（毫秒）。',
  Q_BACKTRANS_MS: '切回悬停时前推电机逐渐减速的时间（毫秒）。',
  Q_TRAN_PIT_MAX: '过渡期间的最大俯仰角。',
  Q_TRANS_DECEL: '垂直降落前飞机预计能达到的减速度。',
  Q_FWD_THR_USE: '悬停模式下何时允许前推电机协助保持位置。',
  Q_BCK_PIT_LIM: '飞机减速进入悬停时的俯仰限制。',
  Q_PILOT_SPD_UP: '悬停模式下飞手可指令的最快爬升速度。',
  Q_PILOT_SPD_DN: '悬停模式下飞手可指令的最快下降速度；0 表示沿用爬升速度。',
  Q_PILOT_ACCEL_Z: '悬停时飞手推动油门摇杆所用的垂直加速度。',
  Q_A_ANGLE_MAX: '悬停模式下的最大倾斜角。',
  Q_LOIT_BRK_DELAY: 'QLoiter 模式下摇杆回中到开始刹车的延时。',
  Q_M_SPIN_MIN: '飞行中升力电机的最低输出，防止停转。',
  Q_M_SPIN_MAX: '升力电机推力不再增加时的输出比例。',
  Q_M_SLEW_UP_TIME: '升力电机输出从零升到满的最短时间；0 表示不限制。',
  Q_M_SLEW_DN_TIME: '升力电机输出从满降到零的最短时间；0 表示不限制。',
  Q_VFWD_ALT: '悬停模式下低于此高度时前推电机停止协助。',
  Q_WP_SPD_UP: '任务中垂直航段的爬升速度。',
  Q_WP_SPD_DN: '任务中垂直航段的下降速度。',
  Q_RTL_MODE: 'QuadPlane 返航的结束方式：像固定翼一样进近、垂直降落或两者结合。',
  Q_RTL_ALT: 'QRTL 模式的返航高度。',
  Q_LAND_FINAL_SPD: '垂直降落最后阶段的下降速度。',
  Q_LAND_FINAL_ALT: '低于此高度后垂直降落减慢到最终速度。',
  INITIAL_MODE: '开机后的飞行模式，直到模式开关或地面站选择其他模式。',

  // 巡航与导航（车船）。
  CRUISE_SPEED: '车辆在巡航油门下达到的速度；速度控制以这一组数值为起点。',
  CRUISE_THROTTLE: '达到巡航速度所需的油门（百分比）。',
  WP_SPEED: '任务航段上的速度；0 表示使用巡航速度。',
  RTL_SPEED: '返航时的速度；0 表示使用任务速度。',
  WP_RADIUS: '距航点多近即视为到达。',
  TURN_RADIUS: '车辆低速时能转的最小圆圈半径。',
  PIVOT_TURN_ANGLE: '航向变化超过此角度时，差速转向的车辆停下原地转向；0 表示关闭。',

  // 地理围栏。
  FENCE_ENABLE: '启用地理围栏。',
  FENCE_TYPE: '要检查哪些围栏限制。',
  FENCE_ACTION: '飞行器越出围栏时的动作。',
  FENCE_ALT_MAX: '飞行器不得超过的相对返航点高度。',
  FENCE_ALT_MIN: '下限生效时飞行器不得低于的相对返航点高度。',
  FENCE_RADIUS: '以返航点为圆心的圆形围栏半径。',
  FENCE_MARGIN: '距围栏多远时即视为已到达围栏。',

  // 日志。
  LOG_BACKEND_TYPE: '日志的去向，例如板载文件或 MAVLink 链路。',
  LOG_DISARMED: '未解锁时也记录日志，便于在台架上排查故障。',
  LOG_BITMASK: '写入机载日志的消息组。',
  LOG_FILE_DSRMROT: '每次上锁时开始一个新的日志文件。',
  LOG_REPLAY: '记录日后回放估计器所需的额外传感器数据。',
  LOG_FILE_BUFSIZE: '写日志文件所用的内存；SD 卡较慢时加大有帮助。',
}
