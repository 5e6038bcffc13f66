// Transfers of the mission, fence and rally points with the vehicle.
export default {
  transfer: {
    downloadTimeout: '下载超时 — 飞控无响应',
    fenceDownloadTimeout: '围栏下载超时',
    rallyDownloadTimeout: '集结点下载超时',
    itemTimeout: '下载超时 — 航点请求未得到应答',
    uploadTimeout: '上传超时 — 飞控未请求航点',
    fenceUploadTimeout: '围栏上传超时',
    rallyUploadTimeout: '集结点上传超时',
    stoppedRequesting: '上传超时 — 飞控停止请求航点',
    clearTimeout: '清除超时 — 飞控未确认',
    rejected: '任务 {name}',
    cancelled: '用户已取消任务操作',
    uploadCancelled: '任务上传已取消',
    linkLost: '连接中断 — 与飞控的传输已停止',
    busy: '另一项与飞控的传输正在进行',
    noItems: '没有可上传的任务航点',
    noFence: '没有可上传的围栏点',
    noRally: '没有可上传的集结点',
    fenceNeedsHome: '围栏圆以返航点为中心，但尚未设置返航点',
    stepFailed: '{step}：{error}',
    step: {
      mission: '任务',
      fence: '围栏',
      rally: '集结点',
    },
  },
  toast: {
    downloadOk: '已从飞控下载',
    uploadOk: '已上传到飞控',
    clearOk: '飞控任务已清除',
  },
}
