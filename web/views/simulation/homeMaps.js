// The base maps of the home picker. Each draws the layers of a shared provider, so hosts and the
// Tianditu key come from the map-services settings; "google_sat" here is the satellite with labels.
import { providerLayers } from '../../services/maps/tileProviders.js'

export const HOME_MAP_STORAGE_KEY = 'mission-map-provider'

export const HOME_MAPS = Object.freeze([
  { key: 'tdt_img', label: '天地图卫星', source: 'tdt_img' },
  { key: 'google_sat', label: 'Google 卫星', source: 'google_hybrid' },
  { key: 'google_map', label: 'Google 地图', source: 'google_map' },
  { key: 'osm', label: 'OpenStreetMap', source: 'osm' },
])

const FALLBACK_KEY = 'google_sat'

// The shared provider a key draws; a key this table does not know draws "google_sat".
export function homeMapSource(key) {
  return (HOME_MAPS.find((map) => map.key === key) ?? HOME_MAPS.find((map) => map.key === FALLBACK_KEY)).source
}

export const homeMapLayers = (key, services) => providerLayers(homeMapSource(key), services)

// The base map chosen on the mission planning page, else one by language; only read, never written here.
export function initialHomeMap(locale, storage = globalThis.localStorage) {
  let stored = null
  try {
    stored = storage?.getItem(HOME_MAP_STORAGE_KEY) ?? null
  } catch {
    // Storage disabled: the language decides.
  }
  if (stored) return stored
  return String(locale ?? '').toLowerCase().startsWith('zh') ? 'tdt_img' : FALLBACK_KEY
}
