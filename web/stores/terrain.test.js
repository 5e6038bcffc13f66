import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, defineStore, setActivePinia } from 'pinia'
import { ref } from 'vue'
import { setMapServices } from '../services/maps/mapServices.js'
import { TERRAIN_CACHE_KEY, TERRAIN_ENABLED_KEY, positionKey, useTerrainStore } from './terrain.js'

// The mission store as the terrain store uses it: the points, the home and the home-altitude action.
const fills = vi.hoisted(() => [])
vi.mock('./mission.js', () => ({
  useMissionStore: defineStore('mission', () => {
    const items = ref([])
    const homePosition = ref({ lat: 0, lng: 0, alt: null })
    const fillHomeAltitude = (alt) => {
      fills.push(alt)
      if (homePosition.value.alt == null) homePosition.value = { ...homePosition.value, alt }
    }
    return { items, homePosition, fillHomeAltitude }
  }),
}))
const { useMissionStore } = await import('./mission.js')

const BASE = 'https://elev.test'
const groundAt = (lat, lng) => Math.round((lat + lng) * 10) / 10

// A service that answers every point with groundAt unless `answer(call, url)` says otherwise.
let answer
const requests = []
function fakeFetch(url) {
  const parsed = new URL(url)
  const lats = parsed.searchParams.get('latitude').split(',').map(Number)
  const lngs = parsed.searchParams.get('longitude').split(',').map(Number)
  const call = requests.push({ url, lats, lngs }) - 1
  const custom = answer?.(call, { lats, lngs })
  const { status = 200, body = { elevation: lats.map((lat, i) => groundAt(lat, lngs[i])) } } = custom ?? {}
  return Promise.resolve({ ok: status === 200, status, json: async () => body })
}

const flush = () => new Promise((resolve) => setImmediate(resolve))
const grid = (n, from = 10) => Array.from({ length: n }, (_, i) => ({ lat: from + i * 0.001, lng: 20 }))
const item = (seq, command, lat, lng) => ({ seq, command, frame: 3, alt: 50, lat, lng })

beforeEach(() => {
  localStorage.clear()
  setMapServices({ elevationUrl: BASE })
  requests.length = 0
  fills.length = 0
  answer = null
  vi.stubGlobal('fetch', vi.fn(fakeFetch))
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('fetchFor', () => {
  it('sends 250 new points at once in requests of 100, 100 and 50 and keeps every answer', async () => {
    const terrain = useTerrainStore()
    const points = grid(250)
    const done = terrain.fetchFor(points)
    expect(requests.map((r) => r.lats.length)).toEqual([100, 100, 50])
    expect(terrain.loading).toBe(true)
    await done
    expect(requests.flatMap((r) => r.lats)).toEqual(points.map((p) => p.lat))
    expect(terrain.loading).toBe(false)
    expect(terrain.cacheSize).toBe(250)
    expect(terrain.get(points[249].lat, 20)).toBe(groundAt(points[249].lat, 20))
    expect(Object.keys(JSON.parse(localStorage.getItem(TERRAIN_CACHE_KEY)))).toHaveLength(250)
  })

  it.each([
    ['an error status', { status: 500 }, 'HTTP 500'],
    ['too many requests', { status: 429 }, 'HTTP 429'],
    ['a short list', { body: { elevation: [1, 2, 3] } }, 'bad elevation response'],
    ['no list', { body: { elevation: { 0: 1 } } }, 'bad elevation response'],
  ])('keeps none of a call whose second batch gets %s, and asks nothing for 30 s', async (_, failure, message) => {
    const terrain = useTerrainStore()
    const points = grid(250)
    answer = (call) => (call === 1 ? failure : null)
    await terrain.fetchFor(points)
    expect(terrain.cacheSize).toBe(0)
    expect(localStorage.getItem(TERRAIN_CACHE_KEY)).toBeNull()
    expect(terrain.lastErrorMsg).toBe(message)
    expect(terrain.lastError).toBe(Date.now())
    expect(terrain.loading).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('[Terrain] fetch failed:', expect.objectContaining({ message }))

    answer = null
    vi.advanceTimersByTime(29999)
    await terrain.fetchFor(points)
    expect(requests).toHaveLength(3)
    vi.advanceTimersByTime(1)
    await terrain.fetchFor(points)
    expect(requests).toHaveLength(6)
    expect(terrain.cacheSize).toBe(250)
    expect(terrain.lastErrorMsg).toBe('')
  })

  it('stores null where the service had no number, and never asks for those points again', async () => {
    const terrain = useTerrainStore()
    answer = () => ({ body: { elevation: [null, 'NaN', 12.5] } })
    const points = [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }, { lat: 3, lng: 3 }]
    await terrain.fetchFor(points)
    expect(points.map((p) => terrain.get(p.lat, p.lng))).toEqual([null, null, 12.5])
    expect(terrain.has(1, 1)).toBe(true)
    expect(terrain.get(4, 4)).toBeUndefined()
    expect(terrain.has(4, 4)).toBe(false)
    await terrain.fetchFor(points)
    expect(requests).toHaveLength(1)
  })

  it('asks once per 4-decimal key, and never for unplaced or unreadable points', async () => {
    const terrain = useTerrainStore()
    await terrain.fetchFor([
      { lat: 22.37851, lng: 113.54849 }, { lat: 22.37854, lng: 113.54852 }, { lat: 0, lng: 0 },
      { lat: NaN, lng: 1 }, { lat: 5, lng: Infinity }, { lat: '5', lng: 6 }, null, { lat: 0, lng: 7 },
    ])
    expect(requests).toHaveLength(1)
    expect(requests[0].lats).toEqual([22.37851, 0])
    expect(terrain.get(22.37854, 113.54852)).toBe(groundAt(22.37851, 113.54849))
    expect(positionKey(22.37851, 113.54849)).toBe('22.3785,113.5485')
  })

  it('does not ask again for points a running call is fetching', async () => {
    const terrain = useTerrainStore()
    const first = terrain.fetchFor(grid(3))
    const second = terrain.fetchFor(grid(5))
    await Promise.all([first, second])
    expect(requests.map((r) => r.lats.length)).toEqual([3, 2])
    expect(terrain.cacheSize).toBe(5)
  })

  it('asks nothing while switched off or without a service address', async () => {
    const terrain = useTerrainStore()
    terrain.setEnabled(false)
    await terrain.fetchFor(grid(2))
    setMapServices({ elevationUrl: null })
    terrain.setEnabled(true)
    await terrain.fetchFor(grid(2))
    expect(requests).toEqual([])
    expect(localStorage.getItem(TERRAIN_ENABLED_KEY)).toBe('true')
  })
})

describe('the stored cache', () => {
  it('keeps the newest 5,000 entries in storage and every entry in memory', async () => {
    const old = Object.fromEntries(grid(4990, -50).map((p, i) => [positionKey(p.lat, p.lng), i % 2 ? null : i]))
    localStorage.setItem(TERRAIN_CACHE_KEY, JSON.stringify(old))
    const terrain = useTerrainStore()
    expect(terrain.cacheSize).toBe(4990)
    const fresh = grid(20, 60)
    await terrain.fetchFor(fresh)
    expect(terrain.cacheSize).toBe(5010)
    const stored = Object.keys(JSON.parse(localStorage.getItem(TERRAIN_CACHE_KEY)))
    expect(stored).toHaveLength(5000)
    expect(stored.slice(0, 2)).toEqual(Object.keys(old).slice(10, 12))
    expect(stored.at(-1)).toBe(positionKey(fresh[19].lat, fresh[19].lng))

    setActivePinia(createPinia())
    expect(useTerrainStore().cacheSize).toBe(5000)
  })

  it.each([
    ['not JSON', '{bad'],
    ['a list', '[1, 2]'],
    ['a number', '7'],
  ])('starts empty from a stored value that is %s', (_, text) => {
    localStorage.setItem(TERRAIN_CACHE_KEY, text)
    expect(useTerrainStore().cacheSize).toBe(0)
  })

  it('leaves out stored entries that are no height', () => {
    localStorage.setItem(TERRAIN_CACHE_KEY, JSON.stringify({ '1.0000,1.0000': 5, '2.0000,2.0000': '5', '3.0000,3.0000': null, '4.0000,4.0000': {} }))
    const terrain = useTerrainStore()
    expect([terrain.get(1, 1), terrain.get(2, 2), terrain.get(3, 3), terrain.get(4, 4)]).toEqual([5, undefined, null, undefined])
  })

  it('clearCache empties the map and the stored key; a storage failure after a fetch is no fetch failure', async () => {
    const terrain = useTerrainStore()
    await terrain.fetchFor(grid(2))
    terrain.clearCache()
    expect(terrain.cacheSize).toBe(0)
    expect(localStorage.getItem(TERRAIN_CACHE_KEY)).toBeNull()
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('quota') })
    await terrain.fetchFor(grid(2))
    expect(terrain.cacheSize).toBe(2)
    expect(terrain.lastError).toBe(0)
  })

  it('remembers being switched off across starts', () => {
    useTerrainStore().setEnabled(false)
    setActivePinia(createPinia())
    expect(useTerrainStore().enabled).toBe(false)
  })
})

describe('fetching for the mission', () => {
  it('waits for a second without changes, then asks for home and every placed item with a position', async () => {
    const mission = useMissionStore()
    const terrain = useTerrainStore()
    mission.homePosition = { lat: 47, lng: 8, alt: 400 }
    mission.items = [item(1, 22, 47.001, 8), item(2, 16, 47.002, 8), item(3, 16, 0, 0), item(4, 177, 47.5, 8), item(5, 20, 0, 0)]
    await flush()
    vi.advanceTimersByTime(999)
    mission.items[1].lat = 47.003
    await flush()
    vi.advanceTimersByTime(999)
    expect(requests).toEqual([])
    vi.advanceTimersByTime(1)
    await flush()
    expect(requests.map((r) => r.lats)).toEqual([[47, 47.001, 47.003]])
    expect(terrain.has(47.003, 8)).toBe(true)
    expect(fills).toEqual([])

    // A move inside the same 4-decimal entry is no change of the mission's points.
    mission.items[1].lat = 47.00301
    await flush()
    vi.advanceTimersByTime(5000)
    await flush()
    expect(requests).toHaveLength(1)
  })

  it('gives a home of unknown altitude the ground height there, once it is known', async () => {
    const mission = useMissionStore()
    useTerrainStore()
    mission.homePosition = { lat: 47, lng: 8, alt: null }
    await flush()
    answer = () => ({ status: 503 })
    vi.advanceTimersByTime(1000)
    await flush()
    expect(fills).toEqual([])
    expect(mission.homePosition.alt).toBeNull()

    answer = null
    vi.advanceTimersByTime(30000)
    mission.homePosition = { lat: 47.0001, lng: 8, alt: null }
    await flush()
    vi.advanceTimersByTime(1000)
    await flush()
    expect(fills).toEqual([groundAt(47.0001, 8)])
    expect(mission.homePosition.alt).toBe(groundAt(47.0001, 8))

    // Back to a place already known: no request, the height comes from the cache.
    mission.homePosition = { lat: 47.0001, lng: 8, alt: null }
    mission.items = [item(1, 16, 47.0001, 8)]
    await flush()
    vi.advanceTimersByTime(1000)
    await flush()
    expect(requests).toHaveLength(2)
    expect(fills).toHaveLength(2)
  })

  it('switching on again schedules a fetch for the mission', async () => {
    const mission = useMissionStore()
    const terrain = useTerrainStore()
    terrain.setEnabled(false)
    mission.items = [item(1, 16, 30, 30)]
    await flush()
    vi.advanceTimersByTime(1000)
    await flush()
    expect(requests).toEqual([])
    terrain.setEnabled(true)
    vi.advanceTimersByTime(1000)
    await flush()
    expect(requests).toHaveLength(1)
  })
})
