// 客户端版本过旧时的全屏提示。
export default {
  title: '需要更新',
  desc: '您的客户端版本过旧，请下载最新版本后继续使用。',
  btn: '复制下载链接',
  btnCopied: '已复制！',
}
