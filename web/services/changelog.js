// Release notes, newest first, the first entry the running version; each entry's version carries no
// leading "v". They are written in Chinese only and shown as they stand.
export const CHANGELOG = Object.freeze([
  {
    version: '1.0.56',
    lines: [
      '新的导航栏：ArduPilot / PX4 与 iNav 各有一套页面入口',
      '顶部状态栏显示预检、模式、GPS、电池、高度和信号，点击查看详情',
      '底部状态栏显示连接统计和状态消息',
      '参数页：读取、搜索、修改与批量写入飞控参数',
      '新增消息查看器、MAVLink FTP 文件浏览与 Remote ID 页面',
      '飞行页显示二维地图与三维地球，可回放 tlog 飞行轨迹',
      '自动检查更新：后台下载并校验安装包，下载进度显示在左下角',
      '强制更新只提供安装或退出；飞行器解锁时不弹出更新窗口',
    ],
  },
])
