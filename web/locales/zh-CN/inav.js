// INAV 相关文本；INAV 各页面随其功能补充。
import status from './inav/status.js'
import wizard from './inav/wizard.js'
import calibration from './inav/calibration.js'
import mag from './inav/mag.js'
import sensors from './inav/sensors.js'
import ports from './inav/ports.js'
import configuration from './inav/configuration.js'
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
  status, wizard, calibration, mag, sensors, ports, configuration,
}
