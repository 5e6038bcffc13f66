import { describe, expect, it } from 'vitest'
import { createLiveTrail, createSampleWindow, distanceM } from './liveTrail.js'

// Points by metres north and east of a base, near enough to flat for these distances.
const BASE = { lat: 22.3784897, lng: 113.548528 }
const at = (north, east = 0) => ({
  lat: BASE.lat + north / 111195,
  lng: BASE.lng + east / (111195 * Math.cos((BASE.lat * Math.PI) / 180)),
  height: 50,
})

describe('live trail', () => {
  it('measures great-circle distance on the 12742 km sphere', () => {
    // One degree of latitude on that sphere.
    expect(distanceM({ lat: 0, lng: 0 }, { lat: 1, lng: 0 })).toBeCloseTo((Math.PI * 12742000) / 360, 3)
  })

  it.each([
    ['a move under 1 m adds nothing', [at(0), at(0.6)], ['added', 'tooClose'], 1],
    ['a move of a few metres adds a point', [at(0), at(3)], ['added', 'added'], 2],
    ['a lone 20 km glitch adds no point and the next near point continues the trail',
      [at(0), at(10), at(20000), at(20)], ['added', 'added', 'held', 'added'], 3],
    ['a relocation starts a new segment that grows again',
      [at(0), at(10), at(30000), at(30010), at(30020)], ['added', 'added', 'held', 'relocated', 'added'], 5],
    ['two far glitches far apart add nothing', [at(0), at(20000), at(-20000), at(5)], ['added', 'held', 'held', 'added'], 2],
  ])('%s', (_, points, outcomes, count) => {
    const trail = createLiveTrail()
    expect(points.map((p) => trail.add(p))).toEqual(outcomes)
    expect(trail.count).toBe(count)
  })

  it('keeps relocated points apart from the old segment', () => {
    const trail = createLiveTrail()
    for (const p of [at(0), at(10), at(30000), at(30010)]) trail.add(p)
    expect(trail.segments.map((s) => s.length)).toEqual([2, 2])
    expect(trail.points()).toHaveLength(4)
  })

  it('keeps the newest 5000 points, dropping the oldest across segments', () => {
    const trail = createLiveTrail()
    for (let i = 0; i < 4990; i++) trail.add(at(i * 2))
    trail.add(at(50000))
    for (let i = 0; i < 20; i++) trail.add(at(50002 + i * 2))
    expect(trail.count).toBe(5000)
    const points = trail.points()
    // 4990 + the held point + 20 = 5011 points in all: the oldest 11 are gone.
    expect(points[0]).toEqual(at(11 * 2))
    expect(points.at(-1)).toEqual(at(50002 + 19 * 2))
    trail.clear()
    expect(trail.count).toBe(0)
    expect(trail.add(at(7))).toBe('added')
  })
})

describe('sample window', () => {
  const recorder = () => {
    const kept = []
    return {
      kept,
      add: (t, v) => kept.push([t, v]),
      removeBefore: (t) => kept.splice(0, kept.findIndex(([time]) => time >= t)),
    }
  }

  it('keeps only the last seconds of a long stream', () => {
    const store = recorder()
    const window = createSampleWindow(store, { windowS: 5 })
    // An hour at 10 Hz.
    for (let i = 0; i < 36000; i++) window.add(i / 10, i)
    expect(window.size).toBeLessThanOrEqual(52)
    expect(store.kept.length).toBe(window.size)
    expect(store.kept[0][0]).toBeGreaterThanOrEqual(3600 - 0.1 - 5 - 1e-9)
    expect(store.kept.at(-1)).toEqual([3599.9, 35999])
  })

  it('holds the last two samples however long the stream pauses', () => {
    const store = recorder()
    const window = createSampleWindow(store, { windowS: 5 })
    window.add(0, 'a')
    window.add(1, 'b')
    window.add(100, 'c')
    expect(store.kept.map(([, v]) => v)).toEqual(['b', 'c'])
    window.add(1000, 'd')
    expect(store.kept.map(([, v]) => v)).toEqual(['c', 'd'])
  })
})
