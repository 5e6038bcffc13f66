// 导航项，按路由名称索引。
export default {
  flightData: '飞行',
  basicConfig: '基础',
  px4Setup: 'PX4',
  sensors: '传感器',
  radio: '遥控',
  osd: 'OSD',
  parameters: '参数',
  pidTuning: 'PID',
  mission: '任务',
  dronecan: 'DroneCAN',
  remoteId: 'Remote ID',
  rtk: 'RTK',
  utilities: '工具',
  knowledge: '知识库',
  settings: '设置',
}
