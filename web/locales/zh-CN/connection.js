// 连接管理与连接对话框的文本；对话框的文本随其功能一起加入。
export default {
  nonArdupilotDetected: '检测到不受支持的飞控固件，已跳过参数下载和数据流请求。',
}
