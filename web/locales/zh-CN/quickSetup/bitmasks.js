// 快速设置向导的覆盖文本：quickSetup.bitmasks.{参数}.{位}。遥控页的协议勾选框也取自 RC_PROTOCOLS 一组。
export default {
  FENCE_TYPE: {
    0: '高度上限',
    1: '以返航点为圆心的圆形',
    2: '多边形区域',
    3: '高度下限',
  },
  RC_PROTOCOLS: {
    0: '全部协议',
    1: 'PPM',
    2: 'iBUS',
    3: 'SBUS',
    4: 'SBUS（非反相）',
    5: 'DSM',
    6: 'SUMD',
    7: 'SRXL',
    8: 'SRXL2',
    9: 'CRSF（Crossfire、ELRS）',
    10: 'ST24',
    11: 'FPort',
    12: 'FPort2',
    13: '高速 SBUS',
  },
}
