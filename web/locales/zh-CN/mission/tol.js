// The takeoff and landing sequences (mission.tol.*).
export default {
  title: '起飞 / 降落',
  presetCopterSmall: '小型多旋翼',
  presetCopterLarge: '大型多旋翼',
  presetPlaneSmall: '小型固定翼',
  presetPlaneLarge: '大型固定翼',
  presetVtol: '垂直起降',
  applyTakeoff: '插入起飞',
  applyLanding: '追加降落',
  addBoth: '添加起飞 + 降落',
  takeoffPresent: '已有起飞序列',
  landingPresent: '已有降落序列',
  applyFrameAll: '应用到全部',
  clickMapHint: '点击地图设置降落点',
  noHomeWarn: '请先设置家点（点击工具栏中的"设置家点"或右键点击地图）',
  noApproach: '无法确定进近方向：降落点之前需要一段航线，或家点不在降落点上',
}
