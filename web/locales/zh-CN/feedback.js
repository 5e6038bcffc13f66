// 向开发方提交反馈。
export default {
  btn: '反馈',
  title: '反馈',
  notSetUp: '此版本暂不支持提交反馈。',
}
