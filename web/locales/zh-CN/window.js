// 窗口标题栏按钮。
export default {
  minimize: '最小化',
  maximize: '最大化',
  restore: '还原',
  close: '关闭',
}
