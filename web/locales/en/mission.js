// Texts of the mission namespace.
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
}
