// The base maps every map of the program offers, their grouping in pickers and the default choice.
// URLs are built from the service settings each time they are asked for.
import { getMapServices } from './mapServices.js'

const tdtPath = (service, layer) => `/${service}/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=${layer}` +
  '&STYLE=default&TILEMATRIXSET=w&FORMAT=tiles&TILECOL={x}&TILEROW={y}&TILEMATRIX={z}&tk='
const googlePath = (lyrs) => `/vt/lyrs=${lyrs}&x={x}&y={y}&z={z}`

// service: which host setting serves it; subdomains: null = the map library's own default.
const TABLE = {
  tdt_vec: { label: 'Tianditu Street', labelKey: 'mission.mapLayer.tdtVec', service: 'tianditu', needsKey: true,
    paths: [tdtPath('vec_w', 'vec'), tdtPath('cva_w', 'cva')], subdomains: '01234567', maxZoom: 18 },
  tdt_img: { label: 'Tianditu Satellite', labelKey: 'mission.mapLayer.tdtSat', service: 'tianditu', needsKey: true,
    paths: [tdtPath('img_w', 'img'), tdtPath('cia_w', 'cia')], subdomains: '01234567', maxZoom: 18 },
  google_map: { label: 'Google Map', labelKey: 'mission.mapLayer.googleMap', service: 'google',
    paths: [googlePath('m')], subdomains: '0123', maxZoom: 20 },
  google_sat: { label: 'Google Satellite', labelKey: 'mission.mapLayer.googleSat', service: 'google',
    paths: [googlePath('s')], subdomains: '0123', maxZoom: 20 },
  google_hybrid: { label: 'Google Hybrid', labelKey: 'mission.mapLayer.googleHybrid', service: 'google',
    paths: [googlePath('y')], subdomains: '0123', maxZoom: 20 },
  osm: { label: 'OpenStreetMap', labelKey: 'mission.mapLayer.osm', service: 'osm',
    paths: ['/{z}/{x}/{y}.png'], subdomains: null, maxZoom: 19 },
  esri_sat: { label: 'Esri Satellite', labelKey: 'mission.mapLayer.esriSat', service: 'esri',
    paths: ['/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}'], subdomains: '', maxZoom: 18 },
}

// Leaflet's sub-domains when a layer does not name its own.
const MAP_LIBRARY_SUBDOMAINS = 'abc'
const GLOBE_DEFAULT_MAX_LEVEL = 18

export const PROVIDER_KEYS = Object.keys(TABLE)

// key -> { label, labelKey, layers }; layers are resolved from the current settings when read.
export const TILE_PROVIDERS = Object.freeze(Object.fromEntries(PROVIDER_KEYS.map((key) => [key, Object.freeze({
  label: TABLE[key].label,
  labelKey: TABLE[key].labelKey,
  get layers() {
    return providerLayers(key)
  },
})])))

export const PROVIDER_GROUPS = Object.freeze([
  { label: '天地图', keys: ['tdt_vec', 'tdt_img'] },
  { label: 'Google', keys: ['google_map', 'google_sat', 'google_hybrid'] },
  { label: 'Other', labelKey: 'mission.mapLayer.groupOther', keys: ['osm', 'esri_sat'] },
])

export const isProviderKey = (key) => Object.hasOwn(TABLE, key)

// True while a provider cannot draw anything for want of the service key.
export function providerNeedsKey(key, services = getMapServices()) {
  return !!TABLE[key]?.needsKey && !services.tdtKey
}

// [{ url, options: { subdomains?, maxZoom } }] bottom to top; [] for an unknown key, or while the
// service key is missing (so nothing is requested that could only fail).
export function providerLayers(key, services = getMapServices()) {
  const entry = TABLE[key]
  if (!entry || providerNeedsKey(key, services)) return []
  const host = services.hosts[entry.service]
  const tail = entry.needsKey ? encodeURIComponent(services.tdtKey) : ''
  return entry.paths.map((path) => ({
    url: host + path + tail,
    options: entry.subdomains === null ? { maxZoom: entry.maxZoom } : { subdomains: entry.subdomains, maxZoom: entry.maxZoom },
  }))
}

export function getDefaultProvider(locale, storageKey, { storage = globalThis.localStorage } = {}) {
  let stored = null
  try {
    stored = storageKey ? storage?.getItem(storageKey) : null
  } catch {
    // Storage disabled: the locale decides.
  }
  if (isProviderKey(stored)) return stored
  return String(locale ?? '').toLowerCase().startsWith('zh') ? 'tdt_img' : 'google_sat'
}

// The same layers as plain descriptors for the 3-D globe.
export function globeImageryProviders(key, services = getMapServices()) {
  return providerLayers(key, services).map(({ url, options }) => ({
    url,
    subdomains: [...(options.subdomains ?? MAP_LIBRARY_SUBDOMAINS)],
    maximumLevel: options.maxZoom ?? GLOBE_DEFAULT_MAX_LEVEL,
  }))
}
