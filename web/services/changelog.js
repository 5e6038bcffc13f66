// Release notes, newest first. They are written in Chinese only and shown as they stand.
export const CHANGELOG = Object.freeze([
  {
    version: '1.0.56',
    lines: [
      '新的导航栏：ArduPilot / PX4 与 iNav 各有一套页面入口',
      '顶部状态栏显示预检、模式、GPS、电池、高度和信号，点击查看详情',
      '底部状态栏显示连接统计和状态消息',
    ],
  },
])
