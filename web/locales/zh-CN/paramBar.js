export default {
  unsavedWarn: '有尚未保存的参数修改，仍要离开吗？',
  rebootingTitle: '正在重启',
  rebootingDesc: '正在等待飞控重新连接...',
  rebootingReload: '重新连接后将重新读取参数',
  rebootTimeout: '重启超时，飞控可能没有正常重启。',
}
