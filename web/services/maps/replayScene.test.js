import { describe, expect, it } from 'vitest'
import { replayTrack, speedColor, trailView, waypointHeight } from './replayScene.js'

// A parse result as the replay page gets it: columns per snapshot, NaN where a message is missing.
function result(rows) {
  const col = (name) => Float64Array.from(rows, (r) => r[name] ?? NaN)
  const columns = {
    'GLOBAL_POSITION_INT.alt': col('gpiAlt'), 'GLOBAL_POSITION_INT.relative_alt': col('gpiRel'),
    'VFR_HUD.alt': col('hudAlt'), 'VFR_HUD.heading': col('hudHeading'), 'VFR_HUD.groundspeed': col('speed'),
    'ATTITUDE.yaw': col('yaw'), 'ATTITUDE.pitch': col('pitch'), 'ATTITUDE.roll': col('roll'),
  }
  return {
    times: Float64Array.from(rows, (r) => r.t),
    lats: Float64Array.from(rows, (r) => r.lat ?? 0),
    lngs: Float64Array.from(rows, (r) => r.lng ?? 0),
    column: (message, field) => columns[`${message}.${field}`] ?? new Float64Array(rows.length).fill(NaN),
  }
}

describe('replay track', () => {
  it('takes the home height from the first position with both altitudes and heights from GLOBAL_POSITION_INT', () => {
    const parsed = result([
      { t: 0 },
      { t: 200, lat: 22.1, lng: 113.1, gpiAlt: 130000, gpiRel: 30000, hudAlt: 30, yaw: 0.5 },
      { t: 400, lat: 22.2, lng: 113.2, gpiAlt: 0, hudAlt: 12, hudHeading: 90 },
    ])
    const track = replayTrack(parsed)
    expect(track.indices).toEqual([1, 2])
    expect(track.base).toBe(100)
    expect([...track.heights]).toEqual([130, 112])
    expect(track.headings[0]).toBe(0.5)
    expect(track.headings[1]).toBeCloseTo(Math.PI / 2)
  })

  it.each([
    ['terrain known', 40, [45, 52]],
    ['terrain unknown', undefined, [5, 12]],
  ])('without GLOBAL_POSITION_INT heights draws at the ground plus the relative altitude (%s)', (_, ground, heights) => {
    const parsed = result([{ t: 0, lat: 1, lng: 2, hudAlt: 5 }, { t: 200, lat: 1.001, lng: 2, hudAlt: 12 }])
    expect([...replayTrack(parsed, { terrainHeightAt: () => ground }).heights]).toEqual(heights)
  })

  it.each([
    [0, [0, 0, 255]], [0.125, [0, 64, 255]], [0.375, [0, 192, 128]], [0.625, [128, 255, 0]], [0.875, [255, 128, 0]],
    [1, [255, 0, 0]], [3, [255, 0, 0]],
  ])('colours a segment at %s of the top speed as %j', (f, rgb) => {
    expect(speedColor(f * 20, 20)).toEqual(rgb)
  })

  it('treats a top speed below 1 as 1', () => {
    expect(speedColor(0.5, 0)).toEqual(speedColor(0.5, 1))
  })

  it.each([
    ['the snapshot at its time', { timeMs: 200, frame: 3, z: 99 }, 130],
    ['absolute frame', { timeMs: 1000, frame: 0, z: 250 }, 250],
    ['above terrain', { timeMs: 1000, frame: 10, z: 20, lat: 1, lng: 2 }, 60],
    ['above home', { timeMs: 1000, frame: 3, z: 20 }, 120],
  ])('places a waypoint marker by %s', (_, waypoint, height) => {
    const parsed = result([
      { t: 0 }, { t: 200, lat: 22.1, lng: 113.1, gpiAlt: 130000, gpiRel: 30000 }, { t: 600 },
    ])
    const track = replayTrack(parsed)
    expect(waypointHeight(waypoint, parsed, track, { terrainHeightAt: () => 40 })).toBe(height)
  })

  it('frames the trail with at least 500 m and from above its highest point', () => {
    const view = trailView([22, 22.0001], [113, 113.0001], [50, 80])
    expect(view.extent).toBe(500)
    expect(view.height).toBe(80 + 600)
    expect(trailView([22, 22.1], [113, 113], [0, 0]).extent).toBeCloseTo(11100)
  })
})
