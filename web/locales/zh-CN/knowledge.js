// 教程页面。
export default {
  title: '知识库',
  subtitle: '官方教程与操作指南',
  search: '搜索教程标题…',
  all: '全部',
  loading: '加载中…',
  empty: '没有找到教程',
  views: '{count} 次浏览',
  open: '打开',
  loadFailed: '加载失败：{msg}',
  openFailed: '无法打开教程：{msg}',
  noLink: '此教程暂无外部链接',
  prev: '上一页',
  next: '下一页',
  page: '第 {current} / {pages} 页',
}
