// Texts of the mission namespace: the map layers here, the mission feature's own texts in ./mission/.
import commands from './mission/commands.js'
import files from './mission/files.js'
import list from './mission/list.js'
import map from './mission/map.js'
import menu from './mission/menu.js'
import page from './mission/page.js'
import planners from './mission/planners.js'
import tol from './mission/tol.js'
import transfer from './mission/transfer.js'
import warn from './mission/warn.js'

export default {
  mapLayer: {
    tdtVec: '天地图街道',
    tdtSat: '天地图卫星',
    googleMap: '谷歌地图',
    googleSat: '谷歌卫星',
    googleHybrid: '谷歌混合',
    osm: 'OpenStreetMap',
    esriSat: 'Esri 卫星',
    groupOther: '其他',
    select: '底图',
    keyNeeded: '此地图需要天地图服务密钥，当前未设置。请选择其他地图。',
  },
  ...commands,
  ...files,
  ...transfer,
  ...planners,
  ...map,
  ...list,
  ...menu,
  ...page,
  tol,
  warn,
}
