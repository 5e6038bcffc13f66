import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, defineStore, setActivePinia } from 'pinia'
import { ref } from 'vue'
import { setMapServices } from '../../services/maps/mapServices.js'
import { useTerrainStore } from '../../stores/terrain.js'
import { useMissionWarnings } from './useMissionWarnings.js'

vi.mock('../../stores/mission.js', () => ({
  useMissionStore: defineStore('mission', () => ({
    items: ref([]),
    homePosition: ref({ lat: 0, lng: 0, alt: null }),
    fillHomeAltitude: () => {},
  })),
}))
const { useMissionStore } = await import('../../stores/mission.js')

const item = (seq, command, frame, alt, lat, lng) => ({ seq, command, frame, alt, lat, lng })

beforeEach(() => {
  localStorage.clear()
  setMapServices({ elevationUrl: 'https://elev.test' })
  vi.stubGlobal('fetch', vi.fn(async () => ({ ok: true, status: 200, json: async () => ({ elevation: [460] }) })))
  // The terrain store's own fetch for the mission is not what this checks.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('useMissionWarnings', () => {
  it('follows the mission, its home and the ground heights as they arrive', async () => {
    const mission = useMissionStore()
    const { warnings, warningsByIndex, warningCount, frameStats } = useMissionWarnings()
    const keys = () => warnings.value.map((w) => `${w.index}:${w.key.replace('mission.warn.', '')}`)
    expect(warningCount.value).toBe(0)

    mission.items = [item(1, 22, 3, 10, 47, 8), item(2, 16, 3, 50, 47.001, 8), item(3, 20, 2, 0, 0, 0)]
    expect(keys()).toEqual(['-1:noHome'])
    expect(warningsByIndex.value.size).toBe(0)

    mission.homePosition = { lat: 47, lng: 8, alt: 400 }
    expect(warningCount.value).toBe(0)

    // The ground at the waypoint turns out higher than the waypoint.
    await useTerrainStore().fetchFor([{ lat: 47.001, lng: 8 }])
    expect(keys()).toEqual(['1:altUnderGround'])
    expect(warningsByIndex.value.get(1)[0].params).toEqual({ seq: 2, alt: '450', terrain: '460' })

    mission.items[1].frame = 0
    expect(frameStats.value).toMatchObject({ counts: { 0: 1, 3: 1 }, mixed: true })
    expect(keys()).toEqual(['1:altUnderGround', '-1:mixedFrames'])
  })
})
