// The waypoint list, the point lists and the editors' checks (mission.list.*).
export default {
  list: {
    editHint: '提示：双击或右键点击航点可打开此编辑器',
    cumulative: '距离 (∑)',
    eta: "预计到达 {'@'} {speed}m/s",
    autoContinue: '自动继续',
    bearing: '{deg}° {point}',
    frameTag: { msl: '海拔', rel: '相对', ter: '地形' },
    compass: { N: '北', NE: '东北', E: '东', SE: '东南', S: '南', SW: '西南', W: '西', NW: '西北' },
    menu: {
      edit: '编辑航点...',
      insertAbove: '在上方插入航点',
      insertBelow: '在下方插入航点',
      moveUp: '上移',
      moveDown: '下移',
      flyTo: '飞往此航点 (飞控)',
      delete: '删除',
      deleteSelected: '删除所选 ({count})',
    },
    pleaseSelect: '请选择…',
    invalidCount: '{count} 个必填参数未选择',
  },
}
