// The user's points of interest on the flight-data map, kept in local storage as a JSON array of
// { lat, lng, name }. What does not read as such a list counts as none.
import { readStorage, writeStorage } from '../../../stores/settings.js'

export const POI_STORAGE_KEY = 'telemetry-map-pois'

export function loadPois(storage = globalThis.localStorage) {
  let stored
  try {
    stored = JSON.parse(readStorage(POI_STORAGE_KEY, storage) ?? '[]')
  } catch {
    return []
  }
  if (!Array.isArray(stored)) return []
  return stored
    .filter((poi) => Number.isFinite(poi?.lat) && Number.isFinite(poi?.lng) && typeof poi.name === 'string' && poi.name !== '')
    .map(({ lat, lng, name }) => ({ lat, lng, name }))
}

export function savePois(pois, storage = globalThis.localStorage) {
  writeStorage(POI_STORAGE_KEY, JSON.stringify(pois.map(({ lat, lng, name }) => ({ lat, lng, name }))), storage)
}
