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
    tdtVec: 'Tianditu Street',
    tdtSat: 'Tianditu Satellite',
    googleMap: 'Google Map',
    googleSat: 'Google Satellite',
    googleHybrid: 'Google Hybrid',
    osm: 'OpenStreetMap',
    esriSat: 'Esri Satellite',
    groupOther: 'Other',
    select: 'Base map',
    keyNeeded: 'This map needs a Tianditu service key, and none is set. Choose another map.',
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
