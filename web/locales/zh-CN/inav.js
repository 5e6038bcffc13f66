// INAV 相关文本；INAV 各页面随其功能补充。
import status from './inav/status.js'
import wizard from './inav/wizard.js'
import calibration from './inav/calibration.js'
import mag from './inav/mag.js'
import sensors from './inav/sensors.js'
import ports from './inav/ports.js'
import configuration from './inav/configuration.js'
import gps from './inav/gps.js'
import receiver from './inav/receiver.js'
import auxiliary from './inav/auxiliary.js'
import adjustments from './inav/adjustments.js'
import outputs from './inav/outputs.js'
import failsafe from './inav/failsafe.js'
import mixer from './inav/mixer.js'
import pidTuning from './inav/pidTuning.js'
import programming from './inav/programming.js'
import ledStrip from './inav/ledStrip.js'
import logging from './inav/logging.js'
import advancedTuning from './inav/advancedTuning.js'
export default {
  connection: {
    firmwareIncompatible: {
      title: '不支持的 INAV 固件',
      tooOld: '此飞控运行的是 INAV {version}。本程序支持 INAV {min} 至 {max}（不含）：请升级固件。连接将被关闭。',
      tooNew: '此飞控运行的是 INAV {version}，比本程序支持的版本更新（INAV {min} 至 {max}，不含）。请升级本程序。连接将被关闭。',
    },
  },
  nav: {
    status: '设置',
    calibration: '校准',
    mixer: '混控',
    outputs: '输出',
    ports: '端口',
    configuration: '配置',
    failsafe: '失控保护',
    pidTuning: 'PID 调参',
    advancedTuning: '高级调参',
    programming: '编程',
    receiver: '接收机',
    auxiliary: '模式',
    adjustments: '调整',
    gps: 'GPS',
    magnetometer: '罗盘',
    missionControl: '任务控制',
    osd: 'OSD',
    ledStrip: 'LED 灯带',
    sensors: '传感器',
    logging: '日志',
    onboardLogging: '黑匣子',
    cli: 'CLI',
  },
  reboot: {
    title: '正在重启飞控',
    desc: '已发送重启命令。正在等待飞控重新上线并完成握手……',
  },
  save: {
    title: '正在保存',
    desc: '正在将配置写入飞控……',
  },
  pageLoading: {
    title: '正在加载',
    desc: '正在从飞控读取配置……',
  },
  common: {
    ok: '确定',
    armedRefused: '飞控已解锁。请先上锁：未发送任何内容。',
    armedTooltip: '请先将飞控上锁。',
    statusFailed: '无法读取飞控是否已解锁，因此未发送任何内容：{error}',
    unsavedTitle: '未保存的修改',
    unsavedBody: '此页面有尚未保存到飞控的修改。要放弃这些修改并离开吗？',
    stay: '留下',
    discard: '放弃',
    retry: '重试',
  },
  status, wizard, calibration, mag, sensors, ports, configuration,
  gps, receiver, auxiliary, adjustments, outputs, failsafe, mixer,
  pidTuning, programming, ledStrip, logging, advancedTuning,
}
