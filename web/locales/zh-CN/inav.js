// INAV 相关文本；INAV 各页面随其功能补充。
export default {
  connection: {
    firmwareIncompatible: {
      title: '不支持的 INAV 固件',
      tooOld: '此飞控运行的是 INAV {version}。本程序支持 INAV {min} 至 {max}（不含）：请升级固件。连接将被关闭。',
      tooNew: '此飞控运行的是 INAV {version}，比本程序支持的版本更新（INAV {min} 至 {max}，不含）。请升级本程序。连接将被关闭。',
    },
  },
}
