// The planning map's base layers: the chosen provider's tiles through the tile cache, and the choice kept
// for the next visit.
import { createCachedTileLayer } from '../../../services/maps/cachedTileLayer.js'
import { isProviderKey, providerLayers } from '../../../services/maps/tileProviders.js'
import { writeStorage } from '../../../stores/settings.js'
import { PROVIDER_STORAGE_KEY } from '../missionMapDisplay.js'

export function createBaseMap(map, { storage = globalThis.localStorage } = {}) {
  let layers = []

  function show(key) {
    for (const layer of layers) layer.remove()
    layers = providerLayers(key).map(({ url, options }) => createCachedTileLayer(url, { ...options, crossOrigin: true }).addTo(map))
  }

  // false for a key that names no provider.
  function choose(key) {
    if (!isProviderKey(key)) return false
    show(key)
    writeStorage(PROVIDER_STORAGE_KEY, key, storage)
    return true
  }

  return { show, choose }
}
