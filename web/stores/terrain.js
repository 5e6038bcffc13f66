// The store "terrain": ground elevations of the mission's points from the elevation service, fetched
// in batches a second after the mission last moved, remembered in local storage, and held back for a
// while after a failed fetch. A home whose altitude is still unknown takes the ground height there.
import { defineStore } from 'pinia'
import { computed, onScopeDispose, ref, shallowRef, watch } from 'vue'
import { fetchElevations } from '../services/maps/elevation.js'
import { getMapServices } from '../services/maps/mapServices.js'
import { getCommandDef, hasPosition } from '../services/missionModel.js'
import { useMissionStore } from './mission.js'
import { readStorage, writeStorage } from './settings.js'

export const TERRAIN_CACHE_KEY = 'terrain-elev-cache-v1'
export const TERRAIN_ENABLED_KEY = 'terrain-check-enabled'
export const TERRAIN_BATCH_SIZE = 100
export const TERRAIN_RETRY_AFTER_MS = 30000
export const TERRAIN_CACHE_LIMIT = 5000
export const TERRAIN_FETCH_DELAY_MS = 1000

// Points closer than about 11 m share one entry.
export function positionKey(lat, lng) {
  return `${Number(lat).toFixed(4)},${Number(lng).toFixed(4)}`
}

export const useTerrainStore = defineStore('terrain', () => {
  const mission = useMissionStore()

  const elevations = shallowRef(loadCache())
  const loading = ref(false)
  const lastError = ref(0)
  const lastErrorMsg = ref('')
  const enabled = ref(readStorage(TERRAIN_ENABLED_KEY) !== 'false')
  const cacheSize = computed(() => elevations.value.size)

  const fetching = new Set()
  let running = 0

  const get = (lat, lng) => elevations.value.get(positionKey(lat, lng))
  const has = (lat, lng) => elevations.value.has(positionKey(lat, lng))

  async function fetchFor(points) {
    if (!enabled.value || Date.now() - lastError.value < TERRAIN_RETRY_AFTER_MS) return
    const baseUrl = getMapServices().elevationUrl
    if (!baseUrl) return
    const wanted = []
    const keys = []
    for (const point of points ?? []) {
      const { lat, lng } = point ?? {}
      if (!Number.isFinite(lat) || !Number.isFinite(lng) || (lat === 0 && lng === 0)) continue
      const key = positionKey(lat, lng)
      if (elevations.value.has(key) || fetching.has(key) || keys.includes(key)) continue
      wanted.push({ lat, lng })
      keys.push(key)
    }
    if (!wanted.length) return
    for (const key of keys) fetching.add(key)
    running++
    loading.value = true
    try {
      const batches = []
      for (let at = 0; at < wanted.length; at += TERRAIN_BATCH_SIZE) {
        batches.push(fetchElevations(wanted.slice(at, at + TERRAIN_BATCH_SIZE), { baseUrl }))
      }
      const results = await Promise.allSettled(batches)
      const failed = results.find((r) => r.status === 'rejected')
      if (failed) {
        lastError.value = Date.now()
        lastErrorMsg.value = failed.reason?.message ?? String(failed.reason)
        console.warn('[Terrain] fetch failed:', failed.reason)
        return
      }
      const next = new Map(elevations.value)
      const values = results.flatMap((r) => r.value)
      keys.forEach((key, i) => next.set(key, Number.isFinite(values[i]) ? values[i] : null))
      elevations.value = next
      lastErrorMsg.value = ''
      saveCache(next)
    } finally {
      for (const key of keys) fetching.delete(key)
      running--
      loading.value = running > 0
    }
  }

  function setEnabled(on) {
    enabled.value = !!on
    writeStorage(TERRAIN_ENABLED_KEY, on ? 'true' : 'false')
    if (on) schedule()
  }

  function clearCache() {
    elevations.value = new Map()
    try {
      globalThis.localStorage?.removeItem(TERRAIN_CACHE_KEY)
    } catch {
      // Storage disabled: nothing was kept there either.
    }
  }

  // The mission's points, each as its 4-decimal key, so that only a move to another entry refetches.
  const signature = computed(() => {
    const home = mission.homePosition
    const head = home && hasPosition(home) ? positionKey(home.lat, home.lng) : ''
    return `${head}|${(mission.items ?? []).map((item) => `${positionKey(item.lat, item.lng)};`).join('')}`
  })

  let timer = null
  function schedule() {
    clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      fetchForMission()
    }, TERRAIN_FETCH_DELAY_MS)
  }

  async function fetchForMission() {
    const home = mission.homePosition
    const points = []
    if (home && hasPosition(home)) points.push({ lat: home.lat, lng: home.lng })
    for (const item of mission.items ?? []) {
      if (getCommandDef(item.command).hasLocation && hasPosition(item)) points.push({ lat: item.lat, lng: item.lng })
    }
    if (points.length) await fetchFor(points)
    fillHome()
  }

  // The home placed on the map has no altitude until the ground height there is known.
  function fillHome() {
    const home = mission.homePosition
    if (!home || !hasPosition(home) || home.alt != null) return
    const ground = get(home.lat, home.lng)
    if (typeof ground === 'number' && typeof mission.fillHomeAltitude === 'function') mission.fillHomeAltitude(ground)
  }

  watch(signature, schedule, { immediate: true })
  onScopeDispose(() => clearTimeout(timer))

  return { elevations, loading, lastError, lastErrorMsg, enabled, cacheSize, get, has, fetchFor, setEnabled, clearCache }
})

function loadCache() {
  const map = new Map()
  try {
    const stored = JSON.parse(readStorage(TERRAIN_CACHE_KEY) ?? 'null')
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return map
    for (const [key, value] of Object.entries(stored)) {
      if (value === null || (typeof value === 'number' && Number.isFinite(value))) map.set(key, value)
    }
  } catch {
    // An unreadable cache is an empty one.
  }
  return map
}

// The newest entries only; the map in memory keeps the rest until the next start.
function saveCache(map) {
  const entries = [...map].slice(-TERRAIN_CACHE_LIMIT)
  writeStorage(TERRAIN_CACHE_KEY, JSON.stringify(Object.fromEntries(entries)))
}
