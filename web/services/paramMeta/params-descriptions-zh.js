// Simplified Chinese display names and descriptions over the parameter metadata: name -> {n, d}.
// Keyed by name alone, so a name that several firmware share gets a text true for all of them.

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, k) => from + k)
const each = (indices, nameOf, make) => Object.fromEntries(indices.map((index) => [nameOf(index), make(index)]))
const AXES = { RLL: '横滚', PIT: '俯仰', YAW: '偏航' }
// name -> texts for roll, pitch and yaw: nameOf(key, letter), make(label, letter).
const perAxis = (nameOf, make) => each(Object.keys(AXES), (key) => nameOf(key, key[0]), (key) => make(AXES[key], key[0]))

// One setting under the names different firmware versions give it.
function sameSetting(names, texts) {
  return each(names, (name) => name, (name) => ({ n: texts.n, d: `${texts.d}部分固件版本将其命名为 ${names.filter((other) => other !== name).join(' 或 ')}。` }))
}

// A setting that newer firmware renamed.
function renamed(older, newer, texts) {
  return {
    [older]: { n: texts.n, d: `${texts.d}较新的固件改用 ${newer}。` },
    [newer]: { n: texts.n, d: `${texts.d}较旧的固件使用 ${older}。` },
  }
}

const PID_SLOTS = {
  P: (loop) => ['P 增益', `${loop}的比例增益：按误差大小成比例修正。`],
  I: (loop) => ['I 增益', `${loop}的积分增益：按随时间累积的误差修正，消除稳态偏差。`],
  D: (loop) => ['D 增益', `${loop}的微分增益：按误差变化的快慢提供阻尼。`],
  FF: (loop) => ['前馈', `${loop}的前馈增益：在误差出现之前按目标值本身直接输出。`],
  IMAX: (loop) => ['I 限幅', `${loop}积分项可贡献的最大输出。`],
  FLTD: (loop) => ['D 滤波', `${loop}微分项低通滤波器的截止频率。`],
  FLTE: (loop) => ['误差滤波', `${loop}误差低通滤波器的截止频率。`],
  FLTT: (loop) => ['目标滤波', `${loop}目标值低通滤波器的截止频率。`],
  SMAX: (loop) => ['转换率限制', `${loop}输出变化速率的上限；超过时按比例减小 P 项和 D 项。0 表示不限制。`],
  D_FF: (loop) => ['D 前馈', `${loop}的微分前馈增益：按目标值变化的快慢直接输出。`],
  PDMX: (loop) => ['P+D 限幅', `${loop} P 项与 D 项之和的上限；0 表示不限制。`],
  NTF: (loop) => ['目标陷波', `作用于${loop}目标值的陷波滤波器编号；0 表示不用。`],
  NEF: (loop) => ['误差陷波', `作用于${loop}误差的陷波滤波器编号；0 表示不用。`],
}
const FULL_PID = Object.keys(PID_SLOTS)
const VELOCITY_PID = ['P', 'I', 'D', 'FF', 'IMAX', 'FLTD', 'FLTE']

function pidAxis(prefix, label, loop, slots = FULL_PID) {
  return each(slots, (slot) => `${prefix}_${slot}`, (slot) => {
    const [n, d] = PID_SLOTS[slot](loop)
    return { n: `${label} ${n}`, d }
  })
}

// Multicopter attitude and position control; where names the setting ("悬停模式下"), of names the
// controller ("悬停模式下的").
function attitudeControl(prefix, where = '', of = '') {
  return {
    ...perAxis((key) => `${prefix}ANG_${key}_P`, (axis) => ({ n: `${axis}角度 P 增益`, d: `${where}${axis}角度误差转换为${axis}角速率目标的力度。` })),
    [`${prefix}ANG_LIM_TC`]: { n: '角度限制时间常数', d: `${where}满倾角下无法保持高度时，倾角被收回的快慢。` },
    [`${prefix}INPUT_TC`]: { n: '飞手输入平滑', d: `${where}飞手横滚、俯仰输入的平滑时间；数值越大手感越柔和。` },
    [`${prefix}ANGLE_MAX`]: { n: '最大倾角', d: where ? `${where}飞行器的最大倾斜角。` : '飞行器在任何飞行模式下的最大倾斜角。' },
    [`${prefix}ANGLE_BOOST`]: { n: '倾角油门补偿', d: `${where}飞行器倾斜时提高油门，以保持高度。` },
    ...perAxis((key, letter) => `${prefix}ACC_${letter}_MAX`, (axis) => ({ n: `${axis}加速度限制`, d: `${where}姿态控制器给出的最大${axis}角加速度；0 表示不限制。` })),
    ...perAxis((key, letter) => `${prefix}LAND_${letter}_MULT`, (axis) => ({ n: `着地${axis}增益系数`, d: `飞行器在地面上时对${axis}增益的缩放。` })),
    ...Object.assign({}, ...Object.keys(AXES).map((key) => pidAxis(`${prefix}RAT_${key}`, `${AXES[key]}角速率`, `${of}${AXES[key]}角速率控制器`))),
    [`${prefix}RATE_FF_ENAB`]: { n: '角速率前馈', d: `${where}姿态控制器是否用前馈和加速度限制来整形目标。` },
    ...perAxis((key, letter) => `${prefix}RATE_${letter}_MAX`, (axis) => ({ n: `${axis}角速率限制`, d: `${where}姿态控制器给出的最大${axis}角速率；0 表示不限制。` })),
    [`${prefix}RATE_WPY_MAX`]: { n: '自动偏航角速率限制', d: `${where}自动飞行时的最大偏航角速率；0 表示不限制。` },
    [`${prefix}THR_MIX_MIN`]: { n: '油门混控下限', d: `${where}姿态控制相对油门的最低优先级，在降落时使用。` },
    [`${prefix}THR_MIX_MAN`]: { n: '手动油门混控', d: `${where}手动飞行时姿态控制相对油门的优先级。` },
    [`${prefix}THR_MIX_MAX`]: { n: '油门混控上限', d: `${where}主动飞行时姿态控制相对油门的最高优先级。` },
    [`${prefix}THR_G_BOOST`]: { n: '油门增益提升', d: `${where}油门快速变化时对姿态控制器附加的增益。` },
  }
}

function positionControl(prefix, where = '', of = '') {
  return {
    [`${prefix}D_POS_P`]: { n: '高度 P 增益', d: `${where}高度误差转换为爬升率目标的力度。` },
    ...pidAxis(`${prefix}D_VEL`, '爬升率', `${of}垂直速度控制器`, VELOCITY_PID),
    ...pidAxis(`${prefix}D_ACC`, '垂直加速度', `${of}垂直加速度控制器`),
    [`${prefix}JERK_D`]: { n: '垂直加加速度限制', d: `${where}垂直方向的加加速度上限，使爬升率的变化更平顺。` },
    [`${prefix}NE_POS_P`]: { n: '水平位置 P 增益', d: `${where}水平位置误差转换为速度目标的力度。` },
    ...pidAxis(`${prefix}NE_VEL`, '水平速度', `${of}水平速度控制器`, VELOCITY_PID),
    [`${prefix}ANGLE_MAX`]: { n: '位置控制器倾角限制', d: `${where}位置控制器给出的最大倾斜角；0 表示沿用姿态控制器的限制。` },
    [`${prefix}JERK_NE`]: { n: '水平加加速度限制', d: `${where}水平方向的加加速度上限，使水平加速度的变化更平顺。` },
  }
}

// ArduPilot families.

const REBOOT = '修改在重启后生效。'
const serialName = (n) => (n === 0 ? 'USB 口（SERIAL0）' : `串口 ${n}`)

const serialPorts = () => ({
  ...each(range(0, 9), (n) => `SERIAL${n}_PROTOCOL`, (n) => ({ n: `串口 ${n} 协议`, d: `飞控在${serialName(n)}上使用的协议。${REBOOT}` })),
  ...each(range(0, 9), (n) => `SERIAL${n}_BAUD`, (n) => ({ n: `串口 ${n} 波特率`, d: `${serialName(n)}的速率，以代码表示，多数为以千计的波特率（57 表示 57600）。${REBOOT}` })),
})

const servoOutputs = () => ({
  ...each(range(1, 16), (n) => `SERVO${n}_FUNCTION`, (n) => ({ n: `输出 ${n} 功能`, d: `输出 ${n} 驱动的对象：电机、舵面、直通的遥控通道、云台轴或其他功能。` })),
  ...each(range(1, 16), (n) => `SERVO${n}_MIN`, (n) => ({ n: `输出 ${n} 最小值`, d: `输出 ${n} 发出的最小脉宽。` })),
  ...each(range(1, 16), (n) => `SERVO${n}_TRIM`, (n) => ({ n: `输出 ${n} 中位`, d: `输出 ${n} 在行程中点时发出的脉宽。` })),
  ...each(range(1, 16), (n) => `SERVO${n}_MAX`, (n) => ({ n: `输出 ${n} 最大值`, d: `输出 ${n} 发出的最大脉宽。` })),
  ...each(range(1, 16), (n) => `SERVO${n}_REVERSED`, (n) => ({ n: `输出 ${n} 反向`, d: `使输出 ${n} 的方向反转。` })),
})

const STICKS = { ROLL: '横滚', PITCH: '俯仰', THROTTLE: '油门', YAW: '偏航' }

const rcChannels = () => ({
  ...each(range(1, 16), (n) => `RC${n}_MIN`, (n) => ({ n: `通道 ${n} 最小值`, d: `接收机在通道 ${n} 上给出的最小脉宽，由遥控校准测得。` })),
  ...each(range(1, 16), (n) => `RC${n}_MAX`, (n) => ({ n: `通道 ${n} 最大值`, d: `接收机在通道 ${n} 上给出的最大脉宽，由遥控校准测得。` })),
  ...each(range(1, 16), (n) => `RC${n}_TRIM`, (n) => ({ n: `通道 ${n} 中位`, d: `摇杆或开关居中时通道 ${n} 的脉宽。` })),
  ...each(range(1, 16), (n) => `RC${n}_REVERSED`, (n) => ({ n: `通道 ${n} 反向`, d: `使输入通道 ${n} 的方向反转。` })),
  ...each(range(1, 16), (n) => `RC${n}_OPTION`, (n) => ({ n: `通道 ${n} 辅助功能`, d: `通道 ${n} 切换的辅助功能，例如飞行模式、继电器或解锁。` })),
  ...each(Object.keys(STICKS), (axis) => `RCMAP_${axis}`, (axis) => ({ n: `${STICKS[axis]}通道`, d: `承载${STICKS[axis]}摇杆的输入通道。` })),
  RC_PROTOCOLS: { n: '遥控协议', d: '飞控在遥控输入上尝试识别的接收机协议。位 0 表示允许所有协议。' },
  RC_OPTIONS: { n: '遥控选项', d: '影响遥控输入读取和使用方式的选项标志。' },
  RSSI_TYPE: { n: 'RSSI 来源', d: '接收信号强度的来源，例如模拟引脚、遥控通道或接收机协议。' },
  RSSI_CHANNEL: { n: 'RSSI 通道', d: '从遥控通道读取信号强度时使用的输入通道。' },
  RSSI_CHAN_LOW: { n: 'RSSI 通道下限', d: '信号最弱时 RSSI 通道的脉宽。' },
  RSSI_CHAN_HIGH: { n: 'RSSI 通道上限', d: '信号最强时 RSSI 通道的脉宽。' },
})

const BANDS = ['1230 µs 及以下', '1231 至 1360 µs', '1361 至 1490 µs', '1491 至 1620 µs', '1621 至 1749 µs', '1750 µs 及以上']
const flightModeSlots = (prefix, channelName) => ({
  [channelName]: { n: '飞行模式通道', d: '按其位置在六个飞行模式槽位中选择一个的输入通道。' },
  ...each(range(1, 6), (slot) => `${prefix}${slot}`, (slot) => ({ n: `飞行模式 ${slot}`, d: `飞行模式通道读数为 ${BANDS[slot - 1]} 时选用的模式。` })),
})

const ORDINAL = ['第一', '第二', '第三']
function compassSlot(k) {
  const which = ORDINAL[k - 1]
  const suffix = k === 1 ? '' : String(k)
  return {
    ...sameSetting([`COMPASS_USE${suffix}`, `COMPASS${k}_USE`], { n: `使用罗盘 ${k}`, d: `${which}个罗盘是否参与航向估计。` }),
    ...sameSetting([k === 1 ? 'COMPASS_EXTERNAL' : `COMPASS_EXTERN${k}`, `COMPASS${k}_EXTERN`], { n: `罗盘 ${k} 外置`, d: `${which}个罗盘是否位于飞控之外（例如装在 GPS 支架上）；0 表示内置。` }),
    ...sameSetting([`COMPASS_ORIENT${suffix}`, `COMPASS${k}_ORIENT`], { n: `罗盘 ${k} 方向`, d: `${which}个罗盘相对飞行器前向的安装旋转。` }),
    ...sameSetting([`COMPASS_DEV_ID${suffix}`, `COMPASS${k}_DEV_ID`], { n: `罗盘 ${k} 设备号`, d: `启动时识别到的${which}个罗盘：总线类型、总线号、地址和器件类型合成的一个数。0 表示没有。` }),
    ...each(['X', 'Y', 'Z'], (axis) => `COMPASS_OFS${suffix}_${axis}`, (axis) => ({ n: `罗盘 ${k} ${axis} 偏移`, d: `${which}个罗盘的 ${axis} 轴偏移，由罗盘校准得出。` })),
    ...each(['X', 'Y', 'Z'], (axis) => `COMPASS_MOT${suffix}_${axis}`, (axis) => ({ n: `罗盘 ${k} ${axis} 电机补偿`, d: `${which}个罗盘针对电机电流磁场的 ${axis} 轴修正，由电机干扰测量得出。` })),
    [`COMPASS_PRIO${k}_ID`]: { n: `罗盘优先级 ${k}`, d: `排在第 ${k} 优先位置的罗盘的设备号。${REBOOT}` },
  }
}

const compassParams = () => ({
  ...compassSlot(1),
  ...compassSlot(2),
  ...compassSlot(3),
  COMPASS_ENABLE: { n: '启用罗盘', d: `是否使用罗盘。${REBOOT}` },
  COMPASS_PRIMARY: { n: '主罗盘', d: '航向估计优先使用的罗盘。' },
  COMPASS_AUTODEC: { n: '自动磁偏角', d: '根据位置计算磁偏角，而不使用磁偏角参数。' },
  COMPASS_LEARN: { n: '学习罗盘偏移', d: '飞行中是否以及如何学习罗盘偏移。' },
  COMPASS_CAL_FIT: { n: '罗盘校准拟合度', d: '罗盘校准样本须达到的拟合程度；数值越大越宽松。' },
  COMPASS_DEC: { n: '磁偏角', d: '磁北与真北之间的夹角，在关闭自动磁偏角时使用。' },
})

const VOLTAGE_MULTIPLIER = '电池电压与检测引脚电压之比；电压校准会调整它。'
const AMPS_PER_VOLT = '电流检测引脚上每伏电压对应的电流；电流校准会调整它。'

const batteryParams = () => ({
  BATT_MONITOR: { n: '电池监测', d: '测量电池的方式。修改后需要重启，重启后会出现所选监测方式的电池参数。' },
  BATT_CAPACITY: { n: '电池容量', d: '满电电池的容量，用于估算剩余电量百分比。' },
  BATT_VOLT_PIN: { n: '电池电压引脚', d: `检测电池电压的模拟输入引脚。${REBOOT}` },
  BATT_CURR_PIN: { n: '电池电流引脚', d: `检测电池电流的模拟输入引脚。${REBOOT}` },
  ...sameSetting(['BATT_VOLT_MULT', 'VOLT_DIVIDER'], { n: '电压倍数', d: VOLTAGE_MULTIPLIER }),
  ...sameSetting(['BATT_AMP_PERVLT', 'BATT_AMP_PERVOLT', 'AMP_PER_VOLT'], { n: '每伏安培数', d: AMPS_PER_VOLT }),
  BATT_AMP_OFFSET: { n: '电流传感器零点', d: '没有电流流过时电流检测引脚上的电压。' },
  BATT_LOW_VOLT: { n: '低电压', d: '电压持续低于此值时触发低电量失控保护。0 表示不检查电压。' },
  BATT_CRT_VOLT: { n: '严重低电压', d: '电压持续低于此值时触发严重低电量失控保护，应低于低电压值。0 表示不检查。' },
  BATT_LOW_MAH: { n: '低剩余电量', d: '剩余电量降到此值时触发低电量失控保护。0 表示不检查电量。' },
  BATT_CRT_MAH: { n: '严重低剩余电量', d: '剩余电量降到此值时触发严重低电量失控保护，应低于低剩余电量。0 表示不检查。' },
  BATT_LOW_TIMER: { n: '低电量延时', d: '电压须持续低于阈值多久，电池失控保护才会动作。' },
  BATT_FS_LOW_ACT: { n: '低电量动作', d: '电池降到低电压或低剩余电量时飞行器的动作。' },
  BATT_FS_CRT_ACT: { n: '严重低电量动作', d: '电池降到严重低电压或严重低剩余电量时飞行器的动作。' },
  BATT_ARM_VOLT: { n: '解锁最低电压', d: '电池电压低于此值时拒绝解锁。0 表示不检查。' },
  BATT_ARM_MAH: { n: '解锁最低电量', d: '剩余电量低于此值时拒绝解锁。0 表示不检查。' },
})

const safetyParams = () => ({
  ARMING_CHECK: { n: '解锁检查', d: '解锁前必须通过的检查。位 0 表示执行全部检查；清除所有位会跳过检查，只适合台架测试。' },
  ARMING_REQUIRE: { n: '要求解锁', d: '电机运转前是否必须先解锁，以及未解锁时输出的内容。' },
  FENCE_ENABLE: { n: '地理围栏', d: '启用地理围栏。' },
  FENCE_TYPE: { n: '围栏类型', d: '要检查的围栏种类。' },
  FENCE_ACTION: { n: '围栏动作', d: '飞行器越出围栏时的动作。' },
  FENCE_RADIUS: { n: '围栏半径', d: '以返航点为中心的圆形围栏半径。' },
  FENCE_MARGIN: { n: '围栏余量', d: '距围栏边界多远时即视为已到达边界。' },
  FENCE_ALT_MAX: { n: '围栏最高高度', d: '飞行器不得超过的相对返航点高度。' },
  FENCE_ALT_MIN: { n: '围栏最低高度', d: '下限围栏生效时，飞行器不得低于的相对返航点高度。' },
})

const gpsAndEstimatorParams = () => ({
  GPS_TYPE: { n: '第一 GPS 类型', d: `第一个 GPS 接收机的协议。${REBOOT}` },
  GPS_TYPE2: { n: '第二 GPS 类型', d: `第二个 GPS 接收机的协议。${REBOOT}` },
  GPS_AUTO_SWITCH: { n: 'GPS 切换', d: '飞控在两个 GPS 接收机之间选择或融合的方式。' },
  GPS_NAVFILTER: { n: 'GPS 导航滤波', d: '接收机采用的运动模型；多数飞行器适合机载模型。' },
  AHRS_EKF_TYPE: { n: '估计器类型', d: '用于估计姿态和位置的扩展卡尔曼滤波器。' },
  AHRS_ORIENTATION: { n: '飞控安装方向', d: `飞控相对飞行器前向的安装方向。${REBOOT}` },
  EK2_ENABLE: { n: '启用 EKF2', d: `是否运行第二代估计器。${REBOOT}` },
  EK3_ENABLE: { n: '启用 EKF3', d: `是否运行第三代估计器。${REBOOT}` },
})

const loggingParams = () => ({
  LOG_BITMASK: { n: '日志内容', d: '写入机载日志的消息组。' },
  LOG_BACKEND_TYPE: { n: '日志去向', d: '日志消息写入的位置，例如板载文件或 MAVLink 链路。' },
  LOG_DISARMED: { n: '未解锁时记录', d: '未解锁时是否也写日志。' },
  LOG_FILE_DSRMROT: { n: '上锁时新建日志', d: '每次上锁时是否开始一个新的日志文件。' },
  LOG_REPLAY: { n: '回放日志', d: '是否记录离线回放估计器所需的额外传感器数据。' },
  LOG_FILE_BUFSIZE: { n: '日志文件缓冲', d: '写日志文件所用内存缓冲区的大小。' },
})

const OSD_ITEMS = {
  ALTITUDE: '高度', ASPEED: '空速', ASPD1: '第一空速计', ASPD2: '第二空速计', GSPEED: '地速', VSPEED: '垂直速度',
  THROTTLE: '油门', BAT_VOLT: '电池电压', BAT2_VLT: '第二电池电压', RESTVOLT: '静置电池电压', AVGCELLV: '平均单芯电压',
  CELLVOLT: '单芯电压', BATUSED: '已用电量', BAT2USED: '第二电池已用电量', CURRENT: '电流', CURRENT2: '第二电池电流',
  ESCAMPS: '电调电流', EFF: '能效', CLIMBEFF: '爬升能效', RSSI: '信号强度', LINK_Q: '链路质量', FLTMODE: '飞行模式',
  SATS: '卫星数', HDOP: 'HDOP 值', HORIZON: '人工地平线', COMPASS: '罗盘', GPSLAT: '纬度', GPSLONG: '经度',
  HOME: '返航点方向与距离', HEADING: '航向', PITCH: '俯仰角', ROLL: '横滚角', DIST: '飞行距离', XTRACK: '偏航迹误差',
  FENCE: '围栏状态', FLTIME: '飞行时间', CALLSIGN: '呼号', PLUSCODE: 'Plus Code 位置码', CLK: '时钟', TEMP: '温度',
  ATEMP: '空速计温度', BTEMP: '气压计温度', ESCTEMP: '电调温度', ESCRPM: '电调转速', RNGF: '测距仪距离',
  VTX_PWR: '图传功率', SIDEBARS: '侧边刻度条', ARMING: '解锁状态', BATTBAR: '电量条', HOMEDIR: '返航点方向',
  MESSAGE: '消息', POWER: '功率',
}

const osdScreen = (screen) => ({
  [`OSD${screen}_ENABLE`]: { n: `启用 OSD 屏幕 ${screen}`, d: `OSD 屏幕 ${screen} 是否可被选用。` },
  ...Object.fromEntries(Object.entries(OSD_ITEMS).flatMap(([key, what]) => [
    [`OSD${screen}_${key}_EN`, { n: `屏幕 ${screen} ${what}`, d: `OSD 屏幕 ${screen} 是否显示${what}。` }],
    [`OSD${screen}_${key}_X`, { n: `屏幕 ${screen} ${what}列`, d: `${what}在 OSD 屏幕 ${screen} 上的字符列，从左边起算。` }],
    [`OSD${screen}_${key}_Y`, { n: `屏幕 ${screen} ${what}行`, d: `${what}在 OSD 屏幕 ${screen} 上的字符行，从顶部起算。` }],
  ])),
})

const osdParams = () => ({
  OSD_TYPE: { n: 'OSD 类型', d: `所装的屏幕叠加显示设备。${REBOOT}` },
  OSD_FONT: { n: 'OSD 字体', d: '模拟 OSD 上绘制的字符集。' },
  OSD_UNITS: { n: 'OSD 单位', d: 'OSD 显示数值所用的单位制。' },
  OSD_SW_METHOD: { n: '屏幕切换方式', d: '根据切换通道选择 OSD 屏幕的方式。' },
  OSD_OPTIONS: { n: 'OSD 选项', d: 'OSD 显示的选项标志。' },
  OSD_H_OFFSET: { n: '水平偏移', d: `整幅 OSD 画面的左右平移。${REBOOT}` },
  OSD_V_OFFSET: { n: '垂直偏移', d: `整幅 OSD 画面的上下平移。${REBOOT}` },
  OSD_MSG_TIME: { n: '消息显示时间', d: '一条消息在 OSD 上停留的时间。' },
  OSD_CELL_COUNT: { n: '电芯数', d: '计算单芯电压所用的电芯数；0 表示由飞控自行判断。' },
  OSD_CHAN: { n: '屏幕切换通道', d: '选择 OSD 屏幕的输入通道；0 表示不用。' },
  OSD_ARM_SCR: { n: '解锁时屏幕', d: '解锁时切换到的屏幕；0 表示保持当前屏幕。' },
  OSD_DSARM_SCR: { n: '上锁时屏幕', d: '上锁时切换到的屏幕；0 表示保持当前屏幕。' },
  OSD_FS_SCR: { n: '失控保护屏幕', d: '失控保护期间显示的屏幕；0 表示保持当前屏幕。' },
  OSD_BTN_DELAY: { n: '按键延时', d: 'OSD 参数菜单的按键延时。' },
  OSD_W_AVGCELLV: { n: '平均单芯电压警告', d: '平均单芯电压低于此值时 OSD 以警告方式显示。' },
  OSD_W_RESTVOLT: { n: '静置电压警告', d: '静置单芯电压低于此值时 OSD 以警告方式显示。' },
  OSD_W_BATVOLT: { n: '电池电压警告', d: '电池电压低于此值时 OSD 以警告方式显示。' },
  OSD_W_RSSI: { n: 'RSSI 警告', d: '信号强度低于此值时 OSD 以警告方式显示。' },
  OSD_W_NSAT: { n: '卫星数警告', d: '卫星数低于此值时 OSD 以警告方式显示。' },
  OSD_W_TERR: { n: '地形数据警告', d: 'OSD 对地形数据的警告级别。' },
  ...Object.assign({}, ...range(1, 6).map(osdScreen)),
})

const remoteIdParams = () => ({
  DID_ENABLE: { n: '远程识别', d: '启用飞控的远程识别（Remote ID）功能。' },
  DID_MAVPORT: { n: '远程识别 MAVLink 端口', d: '连接 MAVLink 远程识别模块的串口。' },
  DID_CANDRIVER: { n: '远程识别 CAN 驱动', d: '连接 DroneCAN 远程识别模块的 CAN 驱动。' },
  DID_OPTIONS: { n: '远程识别选项', d: '远程识别功能的选项标志。' },
  DID_BARO_ACC: { n: '远程识别气压计精度', d: '远程识别消息所报告的气压高度精度。' },
})

// Copter.

const copter = {
  SIMPLE: { n: '简单模式槽位', d: '开启简单模式的飞行模式槽位：此时摇杆方向相对解锁时的机头朝向。' },
  SUPER_SIMPLE: { n: '超简单模式槽位', d: '开启超简单模式的飞行模式槽位：此时摇杆方向相对返航点方向。' },
  FRAME_CLASS: { n: '机架类别', d: '飞行器机架的类别，例如多旋翼的构型（决定电机数量）或车船的种类。修改在重启后生效，多旋翼重启后会出现该机架的参数。' },
  FRAME_TYPE: { n: '机架类型', d: `机架类别中电机的排布方式。${REBOOT}` },
  MOT_PWM_TYPE: { n: '电机输出类型', d: `电调所需的信号：普通 PWM、OneShot、有刷或某种 DShot 速率。${REBOOT}` },
  MOT_PWM_MIN: { n: '电机 PWM 最小值', d: '零油门时发给电调的脉宽。' },
  MOT_PWM_MAX: { n: '电机 PWM 最大值', d: '满油门时发给电调的脉宽。' },
  MOT_SPIN_ARM: { n: '解锁怠速', d: '解锁后在地面怠速时电机转速占满油门的比例。' },
  MOT_SPIN_MIN: { n: '飞行最低转速', d: '飞行中电机的最低油门比例，防止电机停转；应高于解锁怠速。' },
  MOT_SPIN_MAX: { n: '最高转速', d: '电机推力不再增加时的输出比例，输出按此上限缩放。' },
  MOT_THST_EXPO: { n: '推力曲线指数', d: '使推力随输出线性变化的曲线；0 为直线，桨越大通常所需值越小。' },
  MOT_THST_HOVER: { n: '悬停油门', d: '悬停所需的油门比例；飞控可在飞行中学习。' },
  MOT_BAT_VOLT_MAX: { n: '推力补偿满电电压', d: '满电时的电池电压，用于在电池放电时保持推力稳定；0 表示关闭补偿。' },
  MOT_BAT_VOLT_MIN: { n: '推力补偿空电电压', d: '电池耗尽时的电压，即推力补偿的下端。' },
  ESC_CALIBRATION: { n: '启动时校准电调', d: '使下一次启动时让电调学习油门行程；完成后飞控会将其清除。' },
  FS_THR_ENABLE: { n: '油门失控保护', d: '油门通道低于失控保护值（遥控信号丢失）时飞行器的动作。' },
  FS_THR_VALUE: { n: '油门失控保护值', d: '油门通道脉宽低于此值即视为遥控信号丢失；应低于遥控器发出的最低油门。' },
  FS_GCS_ENABLE: { n: '地面站失控保护', d: '收不到地面站心跳时飞行器的动作。' },
  FS_GCS_TIMEOUT: { n: '地面站失控保护延时', d: '多久收不到地面站心跳后失控保护动作。' },
  FS_EKF_ACTION: { n: 'EKF 失控保护', d: '位置估计变得不可靠时飞行器的动作。' },
  FS_EKF_THRESH: { n: 'EKF 失控保护阈值', d: '估计器的置信度可下降到何种程度才触发 EKF 失控保护；数值越小越严格。' },
  FS_OPTIONS: { n: '失控保护选项', d: '改变失控保护动作方式的选项标志，例如继续执行任务或降落。' },
  FS_CRASH_CHECK: { n: '坠毁检测', d: '飞行器看似坠毁或被卡住时的处理。' },
  DISARM_DELAY: { n: '自动上锁延时', d: '在地面零油门时等待多久后自动上锁；0 表示不自动上锁。' },
  RTL_ALT: { n: '返航高度', d: '返航前爬升到的高度；0 表示保持当前高度返航。较新的固件改用 RTL_ALT_M，单位不同。' },
  RTL_ALT_M: { n: '返航高度', d: '返航前爬升到的高度；0 表示保持当前高度返航。较旧的固件使用 RTL_ALT，单位不同。' },
  RTL_ALT_FINAL_M: { n: '返航最终高度', d: '返航结束时在返航点上方下降到的高度；0 表示降落。' },
  RTL_CLIMB_MIN_M: { n: '返航最小爬升', d: '返航开始时的最小爬升量，即使已高于返航高度。' },
  RTL_SPEED_MS: { n: '返航速度', d: '返航的水平速度；0 表示使用任务速度。' },
  RTL_LOIT_TIME: { n: '返航悬停时间', d: '最终下降前在返航点上方悬停的时间。' },
  WP_YAW_BEHAVIOR: { n: '任务中的偏航', d: '执行任务和返航时机头的朝向：固定、指向下一航点或沿航迹。' },
  LAND_SPD_MS: { n: '降落速度', d: '降落最后阶段的下降速度。' },
  LAND_SPD_HIGH_MS: { n: '高空降落速度', d: '高于降落减速高度时的下降速度；0 表示使用任务下降速度。' },
  LAND_ALT_LOW_M: { n: '降落减速高度', d: '低于此高度后降落减慢到最终降落速度。' },
  PILOT_TKO_ALT_M: { n: '飞手起飞高度', d: '在定高类模式下飞手推油门起飞时，飞行器自行爬升到的高度；0 表示关闭。' },
  ...renamed('PILOT_SPEED_UP', 'PILOT_SPD_UP', { n: '飞手爬升速度', d: '飞手用油门摇杆可指令的最快爬升速度。' }),
  ...renamed('PILOT_SPEED_DN', 'PILOT_SPD_DN', { n: '飞手下降速度', d: '飞手用油门摇杆可指令的最快下降速度；0 表示沿用爬升速度。' }),
  ...renamed('PILOT_ACCEL_Z', 'PILOT_ACC_Z', { n: '飞手垂直加速度', d: '飞手推动油门摇杆时采用的垂直加速度。' }),
  WP_SPD: { n: '任务速度', d: '任务航段的水平速度。' },
  WP_SPD_UP: { n: '任务爬升速度', d: '任务中的爬升速度。' },
  WP_SPD_DN: { n: '任务下降速度', d: '任务中的下降速度。' },
  INS_GYRO_FILTER: { n: '陀螺仪滤波', d: '陀螺仪低通滤波器的截止频率；桨越大所需值越低。' },
  INS_ACCEL_FILTER: { n: '加速度计滤波', d: '加速度计低通滤波器的截止频率。' },
  ...attitudeControl('ATC_'),
  ...perAxis((key, letter) => `ATC_ACCEL_${letter}_MAX`, (axis, letter) => ({ n: `${axis}加速度限制`, d: `姿态控制器给出的最大${axis}角加速度；0 表示不限制。较新的固件改用 ATC_ACC_${letter}_MAX，单位不同。` })),
  ...perAxis((key, letter) => `ATC_ACC_${letter}_MAX`, (axis, letter) => ({ n: `${axis}加速度限制`, d: `姿态控制器给出的最大${axis}角加速度；0 表示不限制。较旧的固件使用 ATC_ACCEL_${letter}_MAX，单位不同。` })),
  ...perAxis((key) => `ATC_RAT_${key}_ILMI`, (axis) => ({ n: `${axis}角速率 I 下限`, d: `飞行器在地面上时，${axis}角速率控制器 I 项衰减到的最小值。` })),
  ATC_HOVR_ROL_TRM: { n: '悬停横滚配平', d: '直升机悬停时抵消尾桨推力、保持水平的横滚配平。' },
  ATC_PIRO_COMP: { n: '自旋补偿', d: '直升机原地自旋时保持姿态稳定。' },
  PILOT_Y_RATE: { n: '飞手偏航角速率', d: '飞手可指令的最快偏航角速率。' },
  PILOT_Y_EXPO: { n: '飞手偏航指数', d: '偏航摇杆的指数曲线；数值越大，中位附近越柔和。' },
  PILOT_Y_RATE_TC: { n: '飞手偏航平滑', d: '飞手偏航输入的平滑时间。' },
  PILOT_THR_FILT: { n: '飞手油门平滑', d: '飞手油门输入的平滑；0 表示关闭。' },
  ...positionControl('PSC_'),
  ...renamed('PSC_POSZ_P', 'PSC_D_POS_P', { n: '高度 P 增益', d: '高度误差转换为爬升率目标的力度。' }),
  ...renamed('PSC_VELZ_P', 'PSC_D_VEL_P', { n: '爬升率 P 增益', d: '垂直速度控制器的比例增益。' }),
  ...renamed('PSC_ACCZ_P', 'PSC_D_ACC_P', { n: '垂直加速度 P 增益', d: '垂直加速度控制器的比例增益。' }),
  ...renamed('PSC_ACCZ_I', 'PSC_D_ACC_I', { n: '垂直加速度 I 增益', d: '垂直加速度控制器的积分增益，用于找到悬停油门。' }),
  ...renamed('PSC_VELXY_P', 'PSC_NE_VEL_P', { n: '水平速度 P 增益', d: '水平速度控制器的比例增益。' }),
  ...renamed('PSC_VELXY_I', 'PSC_NE_VEL_I', { n: '水平速度 I 增益', d: '水平速度控制器的积分增益。' }),
  LOIT_ANG_MAX: { n: 'Loiter 倾角限制', d: 'Loiter 模式下的最大倾斜角；0 表示沿用位置控制器的限制。' },
  LOIT_SPEED_MS: { n: 'Loiter 速度', d: 'Loiter 模式下的最快水平速度。' },
  LOIT_ACC_MAX_M: { n: 'Loiter 加速度', d: 'Loiter 模式下的最大水平加速度。' },
  LOIT_BRK_ACC_M: { n: 'Loiter 刹车', d: 'Loiter 模式下飞手回中摇杆后的减速度。' },
  LOIT_BRK_JRK_M: { n: 'Loiter 刹车加加速度', d: 'Loiter 刹车的加加速度上限。' },
  LOIT_BRK_DELAY: { n: 'Loiter 刹车延时', d: 'Loiter 模式下摇杆回中到开始刹车的延时。' },
}

// Plane and QuadPlane.

const HOVER = '悬停模式下，'
const HOVER_OF = '悬停模式下的'

const plane = {
  INITIAL_MODE: { n: '初始飞行模式', d: '启动后所处的飞行模式，直到模式开关或地面站选择其他模式。' },
  ARSPD_ENABLE: { n: '空速计', d: `启用空速计支持。${REBOOT}` },
  ARSPD_USE: { n: '使用空速', d: '空速读数是否用于飞行控制；否则只记录到日志。' },
  ARSPD_TYPE: { n: '空速计类型', d: `所装空速计的种类。${REBOOT}` },
  ARSPD_PIN: { n: '空速计引脚', d: '模拟空速计所接的模拟输入引脚。' },
  THR_FAILSAFE: { n: '油门失控保护', d: '油门通道低于失控保护值时是否视为遥控信号丢失。' },
  THR_FS_VALUE: { n: '油门失控保护值', d: '油门通道脉宽低于此值即视为遥控信号丢失；应低于遥控器发出的最低油门。' },
  FS_SHORT_ACTN: { n: '短时失控保护动作', d: '遥控信号丢失达到短时失控保护时间后飞机的动作。' },
  FS_SHORT_TIMEOUT: { n: '短时失控保护时间', d: '遥控信号丢失多久后短时失控保护动作。' },
  FS_LONG_ACTN: { n: '长时失控保护动作', d: '遥控信号丢失达到长时失控保护时间后飞机的动作。' },
  FS_LONG_TIMEOUT: { n: '长时失控保护时间', d: '遥控信号丢失多久后长时失控保护动作。' },
  FS_GCS_ENABL: { n: '地面站失控保护', d: '收不到地面站心跳时飞机的动作。' },
  RTL_ALTITUDE: { n: '返航高度', d: '飞机返航时的飞行高度。' },
  RTL_RADIUS: { n: '返航盘旋半径', d: '返航后在返航点上空盘旋的半径；0 表示使用盘旋半径参数。' },
  RTL_CLIMB_MIN: { n: '返航最小爬升', d: '返航开始时转向返航点前的最小爬升量。' },
  RTL_AUTOLAND: { n: '返航后降落', d: '返航是否以任务中的降落序列自动降落结束。' },
  LAND_PITCH_DEG: { n: '降落俯仰', d: '自动降落拉平之后最后阶段保持的最小俯仰角。' },
  LAND_FLARE_ALT: { n: '拉平高度', d: '自动降落开始拉平的高度。' },
  LAND_FLARE_SEC: { n: '拉平时间', d: '自动降落在触地前多长时间开始拉平。' },
  LAND_DISARMDELAY: { n: '降落后上锁', d: '触地后多久自动上锁；0 表示保持解锁。' },
  AIRSPEED_CRUISE: { n: '巡航空速', d: '飞机在自动模式下保持的空速。' },
  AIRSPEED_MIN: { n: '最小空速', d: '自动模式下飞机的最低空速；应明显高于失速速度。' },
  AIRSPEED_MAX: { n: '最大空速', d: '自动模式下飞机的最高空速。' },
  TRIM_THROTTLE: { n: '巡航油门', d: '以巡航速度平飞所需的油门。' },
  THR_MIN: { n: '最小油门', d: '自动和增稳模式下的最低油门。' },
  THR_MAX: { n: '最大油门', d: '自动和增稳模式下的最高油门。' },
  ROLL_LIMIT_DEG: { n: '坡度限制', d: '增稳和自动模式下的最大坡度（横滚角）。' },
  PTCH_LIM_MAX_DEG: { n: '抬头限制', d: '增稳和自动模式下的最大俯仰角。' },
  PTCH_LIM_MIN_DEG: { n: '低头限制', d: '增稳和自动模式下的最小俯仰角。' },
  PTCH_TRIM_DEG: { n: '俯仰配平', d: '视为平飞的俯仰角。' },
  FBWB_CLIMB_RATE: { n: 'FBWB 爬升率', d: 'FBWB 和 Cruise 模式下升降舵打满时指令的爬升率。' },
  ELEVON_MIXING: { n: '升降副翼混控', d: '将升降舵和副翼混合到通道 1 和 2 的两个升降副翼输出。' },
  ELEVON_REVERSE: { n: '升降副翼混控反向', d: '使升降副翼混控的方向反转。' },
  ELEVON_CH1_REV: { n: '左升降副翼反向', d: '使通道 1 上的升降副翼反转。' },
  ELEVON_CH2_REV: { n: '右升降副翼反向', d: '使通道 2 上的升降副翼反转。' },
  ...pidAxis('RLL_RATE', '横滚角速率', '横滚角速率控制器'),
  ...pidAxis('PTCH_RATE', '俯仰角速率', '俯仰角速率控制器'),
  ...pidAxis('YAW_RATE', '偏航角速率', '偏航角速率控制器'),
  ...Object.assign({}, ...[['RLL2SRV', 'RLL_RATE', '横滚'], ['PTCH2SRV', 'PTCH_RATE', '俯仰']].flatMap(([older, newer, axis]) =>
    ['P', 'I', 'D', 'FF'].map((slot) => {
      const [n, d] = PID_SLOTS[slot](`${axis}角速率控制器`)
      return renamed(`${older}_${slot}`, `${newer}_${slot}`, { n: `${axis}角速率 ${n}`, d })
    }))),
  ACRO_ROLL_RATE: { n: '特技横滚角速率', d: 'Acro 模式下摇杆打满时的横滚角速率。' },
  ACRO_PITCH_RATE: { n: '特技俯仰角速率', d: 'Acro 模式下摇杆打满时的俯仰角速率。' },
  ACRO_YAW_RATE: { n: '特技偏航角速率', d: 'Acro 模式下摇杆打满时的偏航角速率；0 表示方向舵交由飞手直接控制。' },
  ACRO_LOCKING: { n: '特技姿态锁定', d: 'Acro 模式下摇杆回中时是否保持姿态。' },
  RLL2SRV_TCONST: { n: '横滚时间常数', d: '飞机达到指令坡度的快慢；数值越小越快。' },
  RLL2SRV_RMAX: { n: '横滚角速率限制', d: '横滚控制器指令的最大横滚角速率；0 表示不限制。' },
  PTCH2SRV_TCONST: { n: '俯仰时间常数', d: '飞机达到指令俯仰角的快慢；数值越小越快。' },
  PTCH2SRV_RMAX_UP: { n: '抬头角速率限制', d: '俯仰控制器指令的最大抬头角速率；0 表示不限制。' },
  PTCH2SRV_RMAX_DN: { n: '低头角速率限制', d: '俯仰控制器指令的最大低头角速率；0 表示不限制。' },
  PTCH2SRV_RLL: { n: '转弯俯仰补偿', d: '转弯时额外的上升舵，使飞机在倾斜时保持高度。' },
  YAW2SRV_DAMP: { n: '偏航阻尼', d: '用方向舵抑制偏航振荡的增益。' },
  YAW2SRV_INT: { n: '侧滑积分', d: '用方向舵消除侧滑的积分增益。' },
  YAW2SRV_IMAX: { n: '侧滑积分限幅', d: '侧滑积分可贡献的最大方向舵输出。' },
  KFF_RDDRMIX: { n: '方向舵混控', d: '加到方向舵上的副翼输出比例，用于协调转弯。' },
  KFF_THR2PTCH: { n: '油门俯仰混控', d: '按油门大小改变俯仰，适用于随动力变化而抬头低头的飞机。' },
  STAB_PITCH_DOWN: { n: '低油门低头', d: '增稳模式下低油门时附加的低头配平，以保持空速。' },
  TECS_TIME_CONST: { n: '能量时间常数', d: '总能量控制器修正高度和速度误差的快慢；数值越小越快。' },
  TECS_INTEG_GAIN: { n: '能量积分增益', d: '总能量控制器的积分增益，用于消除稳态的高度和速度误差。' },
  TECS_THR_DAMP: { n: '油门阻尼', d: '总能量控制器油门回路的阻尼增益。' },
  TECS_PTCH_DAMP: { n: '俯仰阻尼', d: '总能量控制器俯仰回路的阻尼增益。' },
  TECS_CLMB_MAX: { n: '最大爬升率', d: '飞机在满油门、巡航速度下可保持的爬升率。' },
  TECS_SINK_MIN: { n: '最小下沉率', d: '飞机在怠速油门、巡航速度下的下沉率。' },
  TECS_SINK_MAX: { n: '最大下沉率', d: '总能量控制器指令的最大下沉率。' },
  TECS_PITCH_MAX: { n: '能量控制最大俯仰', d: '总能量控制器指令的最大俯仰角；0 表示使用抬头限制。' },
  TECS_PITCH_MIN: { n: '能量控制最小俯仰', d: '总能量控制器指令的最小俯仰角；0 表示使用低头限制。' },
  TECS_VERT_ACC: { n: '垂直加速度限制', d: '总能量控制器指令的最大垂直加速度。' },
  TECS_SPDWEIGHT: { n: '速度权重', d: '无法同时满足时在保持速度与保持高度之间的权衡：0 偏重高度，2 偏重速度。' },
  TECS_RLL2THR: { n: '转弯油门补偿', d: '转弯时额外增加的油门，弥补倾斜损失的升力。' },
  NAVL1_PERIOD: { n: 'L1 周期', d: 'L1 导航的周期：数值越小转弯越急、跟踪越紧。' },
  NAVL1_DAMPING: { n: 'L1 阻尼', d: 'L1 导航的阻尼。' },
  NAVL1_XTRACK_I: { n: 'L1 偏航迹积分', d: '消除与航迹之间稳态偏移的积分增益。' },
  NAVL1_LIM_BANK: { n: 'L1 盘旋坡度限制', d: '在高海拔时用于放大盘旋半径的坡度限制；0 表示关闭。' },
  Q_ENABLE: { n: '垂直起降（QuadPlane）', d: '启用垂直升力电机和 Q 系列飞行模式。修改后需要重启，重启后会出现 Q_ 参数。' },
  Q_FRAME_CLASS: { n: '升力机架类别', d: `升力电机机架的类别，决定升力电机的数量。${REBOOT}` },
  Q_FRAME_TYPE: { n: '升力机架类型', d: `机架类别中升力电机的排布方式。${REBOOT}` },
  Q_TAILSIT_ENABLE: { n: '尾座式', d: '启用尾座式垂直起降的处理。修改后需要重启。' },
  Q_TILT_ENABLE: { n: '倾转旋翼', d: '启用倾转旋翼的处理。修改后需要重启。' },
  Q_OPTIONS: { n: 'QuadPlane 选项', d: 'QuadPlane 飞行模式和过渡的选项标志。' },
  Q_M_PWM_TYPE: { n: '升力电机输出类型', d: `升力电机电调所需的信号。${REBOOT}` },
  Q_M_SPIN_ARM: { n: '升力电机解锁怠速', d: '解锁后在地面怠速时升力电机转速占满油门的比例。' },
  Q_M_SPIN_MIN: { n: '升力电机最低转速', d: '飞行中升力电机的最低油门比例，防止电机停转。' },
  Q_M_SPIN_MAX: { n: '升力电机最高转速', d: '升力电机推力不再增加时的输出比例。' },
  Q_M_SLEW_UP_TIME: { n: '升力电机加速时间', d: '升力电机输出从零升到满的最短时间；0 表示不限制。' },
  Q_M_SLEW_DN_TIME: { n: '升力电机减速时间', d: '升力电机输出从满降到零的最短时间；0 表示不限制。' },
  Q_ASSIST_SPEED: { n: '辅助空速', d: '固定翼飞行时空速低于此值，升力电机提供辅助；0 表示关闭辅助。' },
  Q_ASSIST_ANGLE: { n: '辅助角度', d: '固定翼飞行时姿态误差超过此值，升力电机提供辅助。' },
  Q_TRANSITION_MS: { n: '过渡时间', d: '由悬停过渡到前飞允许的最长时间。' },
  Q_BACKTRANS_MS: { n: '回切时间', d: '切回悬停飞行时前推电机逐渐减速的时间。' },
  Q_TRAN_PIT_MAX: { n: '过渡俯仰限制', d: '过渡期间的最大俯仰角。' },
  Q_TRANS_DECEL: { n: '过渡减速度', d: '飞机为垂直降落减速时预期能达到的减速度。' },
  Q_BCK_PIT_LIM: { n: '回切俯仰限制', d: '飞机过渡回悬停飞行时的俯仰限制。' },
  Q_FWD_THR_USE: { n: '悬停时使用前推', d: '悬停模式下何时允许前推电机协助升力电机保持位置。' },
  Q_VFWD_GAIN: { n: '悬停前推增益', d: '悬停模式下前推电机协助抗风保持位置的增益；0 表示关闭。' },
  Q_VFWD_ALT: { n: '前推协助高度', d: '悬停模式下低于此高度前推电机停止协助。' },
  Q_PILOT_SPD_UP: { n: '悬停爬升速度', d: '悬停模式下飞手可指令的最快爬升速度。' },
  Q_PILOT_SPD_DN: { n: '悬停下降速度', d: '悬停模式下飞手可指令的最快下降速度；0 表示沿用爬升速度。' },
  Q_PILOT_ACCEL_Z: { n: '悬停垂直加速度', d: '悬停模式下飞手推动油门摇杆时采用的垂直加速度。' },
  Q_LOIT_BRK_DELAY: { n: 'QLoiter 刹车延时', d: 'QLoiter 模式下摇杆回中到开始刹车的延时。' },
  Q_WP_SPD: { n: '垂直起降任务速度', d: '垂直飞行任务航段的水平速度。' },
  Q_WP_SPD_UP: { n: '垂直起降任务爬升速度', d: '垂直飞行任务航段的爬升速度。' },
  Q_WP_SPD_DN: { n: '垂直起降任务下降速度', d: '垂直飞行任务航段的下降速度。' },
  Q_WP_ACC: { n: '垂直起降任务加速度', d: '垂直飞行任务航段的水平加速度。' },
  Q_WP_RADIUS_M: { n: '垂直起降航点半径', d: '垂直飞行时距航点多近即视为到达。' },
  Q_RTL_MODE: { n: 'QuadPlane 返航', d: 'QuadPlane 返航的结束方式：固定翼进近、垂直降落或两者结合。' },
  Q_RTL_ALT: { n: 'QRTL 高度', d: 'QRTL 模式的返航高度。' },
  Q_LAND_FINAL_SPD: { n: '垂直降落速度', d: '垂直降落最后阶段的下降速度。' },
  Q_LAND_FINAL_ALT: { n: '垂直降落减速高度', d: '低于此高度后垂直降落减慢到最终速度。' },
  ...attitudeControl('Q_A_', HOVER, HOVER_OF),
  ...positionControl('Q_P_', HOVER, HOVER_OF),
}

// Rover and boat.

const rover = {
  FS_ACTION: { n: '失控保护动作', d: '遥控或地面站失控保护触发时车辆的动作。' },
  FS_TIMEOUT: { n: '失控保护延时', d: '失控条件须持续多久车辆才动作。' },
  CRUISE_SPEED: { n: '巡航速度', d: '车辆在巡航油门下达到的速度；速度控制器以这一组数值为起点。' },
  CRUISE_THROTTLE: { n: '巡航油门', d: '达到巡航速度所需的油门比例。' },
  WP_SPEED: { n: '任务速度', d: '任务航段上的速度；0 表示使用巡航速度。' },
  RTL_SPEED: { n: '返航速度', d: '返航时的速度；0 表示使用任务速度。' },
  WP_RADIUS: { n: '航点半径', d: '距航点多近即视为到达。' },
  WP_ACCEL: { n: '任务加速度', d: '任务航段上的加速度和减速度；0 表示使用速度控制器的限制。' },
  WP_JERK: { n: '任务加加速度限制', d: '任务航段上的加加速度上限，使加速度变化更平顺。' },
  TURN_RADIUS: { n: '转弯半径', d: '车辆低速时的最小转弯半径。' },
  ...renamed('PIVOT_TURN_ANGLE', 'WP_PIVOT_ANGLE', { n: '原地转向角度', d: '航点处航向变化超过此角度时，差速转向的车辆停下原地转向；0 表示不原地转向。' }),
  ...renamed('PIVOT_TURN_RATE', 'WP_PIVOT_RATE', { n: '原地转向角速率', d: '原地转向时的转向角速率。' }),
  WP_PIVOT_DELAY: { n: '原地转向停顿', d: '原地转向后继续行驶前的停顿时间。' },
  ATC_STR_ANG_P: { n: '转向角度 P 增益', d: '航向误差转换为转向角速率目标的力度。' },
  ATC_STR_ACC_MAX: { n: '转向加速度限制', d: '车辆开始转弯时转向角速率每秒的最大变化；0 表示不限制。' },
  ATC_STR_DEC_MAX: { n: '转向减速度限制', d: '车辆结束转弯时转向角速率每秒的最大变化；0 表示不限制。' },
  ATC_TURN_MAX_G: { n: '转弯横向加速度限制', d: '车辆转弯时可接受的最大横向加速度。' },
  ATC_STR_RAT_MAX: { n: '转向角速率限制', d: '转向控制器指令的最大转向角速率；0 表示不限制。' },
  ...pidAxis('ATC_STR_RAT', '转向角速率', '转向角速率控制器'),
  ...pidAxis('ATC_SPEED', '速度', '速度控制器'),
  ATC_ACCEL_MAX: { n: '加速度限制', d: '速度控制器指令的最大加速度；0 表示不限制。' },
  ATC_DECEL_MAX: { n: '减速度限制', d: '速度控制器指令的最大减速度；0 表示沿用加速度限制。' },
  ATC_BRAKE: { n: '反转刹车', d: '速度控制器是否可以让电机反转来减速。' },
  ATC_STOP_SPEED: { n: '停止速度', d: '低于此速度即视为车辆已停止，电机随之关闭。' },
  PSC_POS_P: { n: '位置 P 增益', d: '位置误差转换为速度目标的力度。' },
  ...pidAxis('PSC_VEL', '速度', '速度（位置）控制器', VELOCITY_PID),
  ...pidAxis('ATC_BAL', '平衡', '使平衡车保持直立的俯仰控制器'),
  ATC_BAL_PIT_FF: { n: '平衡俯仰前馈', d: '平衡车按俯仰角成比例的输出。' },
  ATC_BAL_LIM_TC: { n: '平衡俯仰限制时间常数', d: '平衡车俯仰限制跟随油门的快慢。' },
  ATC_BAL_LIM_THR: { n: '平衡俯仰限制油门', d: '平衡车开始限制俯仰时的油门比例。' },
  ...pidAxis('ATC_SAIL', '帆倾侧', '帆船的倾侧控制器'),
}

// PX4.

const PX4_AXES = { ROLL: '横滚', PITCH: '俯仰', YAW: '偏航' }
const PX4_RATE_SLOTS = {
  P: (loop) => ['P 增益', `${loop}的比例增益。`],
  I: (loop) => ['I 增益', `${loop}的积分增益，用于消除稳态偏差。`],
  D: (loop) => ['D 增益', `${loop}的微分增益，提供阻尼。`],
  FF: (loop) => ['前馈', `${loop}的前馈增益：按角速率目标成比例输出。`],
  IMAX: (loop) => ['I 限幅', `${loop}积分项可贡献的最大输出。`],
  K: (loop) => ['总增益', `同时作用于${loop}全部增益的系数。`],
}
const px4Rate = (prefix, label, loop, slots) => each(slots, (slot) => `${prefix}_${slot}`, (slot) => {
  const [n, d] = PX4_RATE_SLOTS[slot](loop)
  return { n: `${label} ${n}`, d }
})
const perPx4Axis = (make) => Object.assign({}, ...Object.keys(PX4_AXES).map((axis) => make(axis, PX4_AXES[axis])))
const FRACTION_OF_BATTERY = '（以满电的比例表示）'

const px4 = {
  SENS_BOARD_ROT: { n: '飞控旋转', d: `飞控相对飞行器前向的安装方向。${REBOOT}` },
  BAT1_SOURCE: { n: '电池 1 数据来源', d: '第一块电池测量数据的来源。' },
  BAT1_N_CELLS: { n: '电池 1 电芯数', d: '第一块电池串联的电芯数。' },
  BAT1_V_CHARGED: { n: '电池 1 满电单芯电压', d: '第一块电池充满时的单芯电压。' },
  BAT1_V_EMPTY: { n: '电池 1 空电单芯电压', d: '第一块电池带载耗尽时的单芯电压。' },
  BAT1_CAPACITY: { n: '电池 1 容量', d: '第一块电池满电时的容量；-1 表示未知，剩余电量只按电压估算。' },
  BAT_LOW_THR: { n: '低电量水平', d: `剩余电量降到此比例时提示电量低${FRACTION_OF_BATTERY}。` },
  BAT_CRIT_THR: { n: '严重低电量水平', d: `剩余电量降到此比例时触发严重低电量失控保护${FRACTION_OF_BATTERY}。` },
  BAT_EMERGEN_THR: { n: '紧急电量水平', d: `剩余电量降到此比例时触发紧急电量失控保护${FRACTION_OF_BATTERY}。` },
  COM_ARM_BAT_MIN: { n: '解锁最低电量', d: `剩余电量低于此比例时拒绝解锁${FRACTION_OF_BATTERY}。` },
  SYS_AUTOSTART: { n: '机架配置', d: `启动时加载的机架配置编号。${REBOOT}` },
  CA_ROTOR_COUNT: { n: '旋翼数量', d: '控制分配驱动的旋翼数量。' },
  RC_MAP_FLTMODE: { n: '模式开关通道', d: '按其位置在六个飞行模式槽位中选择一个的输入通道。' },
  ...each(range(1, 6), (slot) => `COM_FLTMODE${slot}`, (slot) => ({ n: `飞行模式 ${slot}`, d: `模式开关处于第 ${slot} 个位置时选用的模式。` })),
  NAV_RCL_ACT: { n: '遥控丢失动作', d: '遥控链路丢失时飞行器的动作。' },
  NAV_DLL_ACT: { n: '数传丢失动作', d: '与地面站的链路丢失时飞行器的动作。' },
  COM_RC_LOSS_T: { n: '遥控丢失超时', d: '多久收不到遥控信号即视为遥控丢失。' },
  COM_DL_LOSS_T: { n: '数传丢失超时', d: '多久收不到地面站消息即视为数传丢失。' },
  FD_FAIL_R: { n: '故障横滚限制', d: '横滚角超过此值时故障检测认为姿态失控。' },
  FD_FAIL_P: { n: '故障俯仰限制', d: '俯仰角超过此值时故障检测认为姿态失控。' },
  GF_ACTION: { n: '地理围栏动作', d: '飞行器越出地理围栏时的动作。' },
  GF_MAX_HOR_DIST: { n: '围栏水平限制', d: '距返航点的最大水平距离；0 表示不限制。' },
  GF_MAX_VER_DIST: { n: '围栏垂直限制', d: '相对返航点的最大高度；0 表示不限制。' },
  RTL_RETURN_ALT: { n: '返航高度', d: '飞回返航点时相对返航点的高度。' },
  RTL_DESCEND_ALT: { n: '返航下降高度', d: '盘旋或降落前在返航点上方下降到的高度。' },
  RTL_LAND_DELAY: { n: '返航降落延时', d: '在返航点上方等待多久后降落；-1 表示一直等待不降落。' },
  MIS_TAKEOFF_ALT: { n: '起飞高度', d: '自动起飞的目标高度（相对返航点）。' },
  MIS_DIST_1WP: { n: '首航点距离限制', d: '首个航点距返航点超过此距离的任务会被拒绝；-1 表示不检查。' },
  COM_DISARM_LAND: { n: '降落后上锁', d: '降落后多久自动上锁。' },
  EKF2_HGT_REF: { n: '高度基准', d: '估计器获取高度所用的传感器。' },
  EKF2_GPS_CHECK: { n: 'GPS 检查', d: 'GPS 在被估计器使用前必须通过的质量检查。' },
  EKF2_NOAID_TOUT: { n: '航位推算超时', d: '估计器在没有位置或速度辅助的情况下可持续多久，之后不再报告位置。' },
  EKF2_REQ_NSATS: { n: '所需卫星数', d: '估计器使用 GPS 前要求跟踪到的最少卫星数。' },
  EKF2_GYR_NOISE: { n: '陀螺仪噪声', d: '陀螺仪的预期噪声；数值越大越不信任它。' },
  EKF2_ACC_NOISE: { n: '加速度计噪声', d: '加速度计的预期噪声；数值越大越不信任它。' },
  EKF2_GYR_B_NOISE: { n: '陀螺仪零偏噪声', d: '陀螺仪零偏的预期漂移速度。' },
  EKF2_ACC_B_NOISE: { n: '加速度计零偏噪声', d: '加速度计零偏的预期漂移速度。' },
  EKF2_BARO_NOISE: { n: '气压计噪声', d: '气压高度的预期噪声。' },
  EKF2_BARO_GATE: { n: '气压计门限', d: '偏离预测超过此倍数标准差的气压读数将被拒绝。' },
  EKF2_GPS_P_NOISE: { n: 'GPS 位置噪声', d: 'GPS 位置的预期噪声。' },
  EKF2_GPS_V_NOISE: { n: 'GPS 速度噪声', d: 'GPS 速度的预期噪声。' },
  EKF2_GPS_P_GATE: { n: 'GPS 位置门限', d: '偏离预测超过此倍数标准差的 GPS 位置将被拒绝。' },
  EKF2_GPS_V_GATE: { n: 'GPS 速度门限', d: '偏离预测超过此倍数标准差的 GPS 速度将被拒绝。' },
  EKF2_MAG_NOISE: { n: '磁力计噪声', d: '磁力计的预期噪声。' },
  EKF2_HEAD_NOISE: { n: '航向噪声', d: '航向测量的预期噪声。' },
  EKF2_MAG_GATE: { n: '磁力计门限', d: '偏离预测超过此倍数标准差的磁力计读数将被拒绝。' },
  ...each([0, 1, 2], (k) => `MAV_${k}_MODE`, (k) => ({ n: `MAVLink ${k} 模式`, d: `MAVLink 实例 ${k} 发送的消息组合，按链路类型选择。` })),
  ...each([0, 1, 2], (k) => `MAV_${k}_RATE`, (k) => ({ n: `MAVLink ${k} 数据速率`, d: `MAVLink 实例 ${k} 发送数据的上限；0 表示由 PX4 根据链路速率决定。` })),
  OSD_LOG_LEVEL: { n: 'OSD 消息级别', d: 'OSD 显示消息的最低严重级别。' },
  OSD_DWELL_TIME: { n: 'OSD 停留时间', d: '滚动的 OSD 消息在开头停留的时间。' },
  OSD_SCROLL_RATE: { n: 'OSD 滚动速率', d: '滚动的 OSD 消息每步的时间；数值越小滚动越快。' },
  OSD_CH_HEIGHT: { n: 'OSD 准星高度', d: 'OSD 准星的垂直偏移。' },
  OSD_RC_STICK: { n: 'OSD 摇杆命令', d: '是否可以用摇杆命令操作 OSD。' },
  OSD_SYMBOLS: { n: 'OSD 符号', d: 'OSD 绘制哪些符号，每个符号一位。' },
  ...perPx4Axis((axis, label) => ({ [`MC_${axis}_P`]: { n: `${label}角度 P 增益`, d: `${label}角度误差转换为${label}角速率目标的力度。` } })),
  MC_YAW_WEIGHT: { n: '偏航权重', d: '无法同时满足三轴时，姿态控制器对偏航相对横滚、俯仰的重视程度。' },
  MC_AIRMODE: { n: '空中模式', d: '零油门时仍保持姿态控制，可只作用于横滚和俯仰，也可包括偏航。' },
  ...perPx4Axis((axis, label) => px4Rate(`MC_${axis}RATE`, `${label}角速率`, `${label}角速率控制器`, ['P', 'I', 'D', 'FF', 'K'])),
  MPC_Z_P: { n: '高度 P 增益', d: '高度误差转换为爬升率目标的力度。' },
  MPC_Z_VEL_P_ACC: { n: '爬升率 P 增益', d: '垂直速度控制器的比例增益。' },
  MPC_Z_VEL_I_ACC: { n: '爬升率 I 增益', d: '垂直速度控制器的积分增益，用于找到悬停推力。' },
  MPC_Z_VEL_D_ACC: { n: '爬升率 D 增益', d: '垂直速度控制器的微分增益。' },
  MPC_Z_VEL_MAX_UP: { n: '最大爬升速度', d: '位置控制器指令的最快爬升速度。' },
  MPC_Z_VEL_MAX_DN: { n: '最大下降速度', d: '位置控制器指令的最快下降速度。' },
  MPC_TKO_SPEED: { n: '起飞爬升速度', d: '自动起飞的爬升速度。' },
  MPC_TKO_RAMP_T: { n: '起飞加速时间', d: '起飞时爬升速度逐渐建立的时间。' },
  MPC_LAND_SPEED: { n: '降落速度', d: '降落最后阶段的下降速度。' },
  MPC_XY_P: { n: '水平位置 P 增益', d: '水平位置误差转换为速度目标的力度。' },
  MPC_XY_VEL_P_ACC: { n: '水平速度 P 增益', d: '水平速度控制器的比例增益。' },
  MPC_XY_VEL_I_ACC: { n: '水平速度 I 增益', d: '水平速度控制器的积分增益，用于消除风等造成的稳态漂移。' },
  MPC_XY_VEL_D_ACC: { n: '水平速度 D 增益', d: '水平速度控制器的微分增益。' },
  MPC_XY_VEL_MAX: { n: '最大水平速度', d: '位置控制器指令的最快水平速度。' },
  MPC_XY_CRUISE: { n: '任务巡航速度', d: '任务中的默认水平速度。' },
  MPC_HOLD_MAX_XY: { n: '定点速度', d: '摇杆回中时水平速度低于此值即锁定位置。' },
  MPC_ACC_HOR_MAX: { n: '最大水平加速度', d: '位置控制器指令的最大水平加速度。' },
  FW_R_TC: { n: '横滚时间常数', d: '横滚姿态控制器达到指令坡度的快慢；数值越小越快。' },
  FW_P_TC: { n: '俯仰时间常数', d: '俯仰姿态控制器达到指令俯仰角的快慢；数值越小越快。' },
  FW_R_LIM: { n: '坡度限制', d: '增稳和自动模式下的最大坡度（横滚角）。' },
  FW_P_LIM_MIN: { n: '低头限制', d: '增稳和自动模式下的最小俯仰角。' },
  FW_P_LIM_MAX: { n: '抬头限制', d: '增稳和自动模式下的最大俯仰角。' },
  FW_PSP_OFF: { n: '俯仰设定偏移', d: '飞机平飞时保持的俯仰角。' },
  ...perPx4Axis((axis, label) => px4Rate(`FW_${axis[0]}R`, `${label}角速率`, `固定翼${label}角速率控制器`, ['P', 'I', 'D', 'FF', 'IMAX'])),
  FW_AIRSPD_MIN: { n: '最小空速', d: '飞机的最低空速；应明显高于失速速度。' },
  FW_AIRSPD_TRIM: { n: '巡航空速', d: '飞机巡航时保持的空速。' },
  FW_AIRSPD_MAX: { n: '最大空速', d: '飞机的最高空速。' },
}

export default {
  ...serialPorts(),
  ...servoOutputs(),
  ...rcChannels(),
  ...flightModeSlots('FLTMODE', 'FLTMODE_CH'),
  ...flightModeSlots('MODE', 'MODE_CH'),
  ...compassParams(),
  ...batteryParams(),
  ...safetyParams(),
  ...gpsAndEstimatorParams(),
  ...loggingParams(),
  ...osdParams(),
  ...remoteIdParams(),
  ...copter,
  ...plane,
  ...rover,
  ...px4,
}
