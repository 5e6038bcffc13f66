// 快速设置页及其提示的文本。
export default {
  prompt: {
    title: '建议进行设置',
    message: '这台飞控还缺少几项必要设置。要打开设置向导吗？',
    dontAsk: '不再询问',
    later: '稍后',
    open: '打开向导',
  },
}
