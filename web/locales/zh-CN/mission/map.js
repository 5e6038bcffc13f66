// The planning map: tooltips, legend and map buttons (mission.map.*).
export default {
  map: {
    home: '家点',
    vehicle: '飞行器',
    rally: '集结点 {n}',
    fence: '围栏 {n}',
    alt: '高度: {alt}m',
    radius: '半径: {radius}m',
    cmdNumber: '命令 {command}',
    fitAll: '显示全部航点',
    centerVehicle: '以飞行器为中心',
    altProfile: '高度剖面',
    legend: {
      waypoint: '航点',
      loiterUnlim: '无限盘旋',
      takeoff: '起飞',
      land: '降落',
      rtl: '返航',
    },
  },
}
