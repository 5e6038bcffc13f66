// The mission page's hooks into the cloud waypoint library: its toolbar buttons and the import of a record.
export default {
  uploadCurrent: '上传航点',
  myWaypoints: '我的航点',
  importNoUrl: '没有下载地址',
  importFetchFailed: '下载航点文件失败：{msg}',
  importMismatchTitle: '固件不匹配',
  importMismatchDesc: '此文件适用于 {wp}，但当前模式为 {current}。是否继续导入？',
  importParseFailed: '解析航点文件失败：{msg}',
  importDone: '航点已载入编辑器',
}
