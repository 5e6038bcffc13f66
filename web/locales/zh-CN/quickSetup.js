// 快速设置页及其提示的文本。
import bitmasks from './quickSetup/bitmasks.js'
import enums from './quickSetup/enums.js'
import paramDesc from './quickSetup/paramDesc.js'
import params from './quickSetup/params.js'

export default {
  params,
  paramDesc,
  enums,
  bitmasks,
  prompt: {
    title: '建议进行设置',
    message: '这台飞控还缺少几项必要设置。要打开设置向导吗？',
    dontAsk: '不再询问',
    later: '稍后',
    open: '打开向导',
  },
}
