import { describe, expect, it } from 'vitest'
import { SHADES, arrowPattern, buildTrail, maxGroundSpeed, severityColor } from './trail.js'

const palette = { paletteColor: (name, t) => `${name}@${t.toFixed(2)}`, modeColor: (mode) => `mode:${mode}` }

// A parse result with only the columns the trail reads.
function result({ lats, lngs, speed = [], alt = [], modes = [] }) {
  const cols = { 'VFR_HUD.groundspeed': Float64Array.from(speed), 'VFR_HUD.alt': Float64Array.from(alt) }
  return { lats: Float64Array.from(lats), lngs: Float64Array.from(lngs), modes, column: (m, f) => cols[`${m}.${f}`] ?? new Float64Array(lats.length).fill(NaN) }
}
const settings = (patch) => ({ colorMode: 'speed', solidColor: '#123456', palette: 'classic', weight: 3, arrowDensity: 12, ...patch })

describe('replay trail', () => {
  it('skips snapshots without a position and draws nothing from fewer than two points', () => {
    const r = result({ lats: [0, 22.1, 0], lngs: [0, 113.1, 0], speed: [1, 2, 3] })
    expect(buildTrail(r, settings(), palette)).toMatchObject({ points: [[22.1, 113.1]], indices: [1], segments: [] })
  })

  it('colours each segment by its first point\'s speed over the top speed, joining equal neighbours', () => {
    const r = result({ lats: [1, 2, 3, 4], lngs: [1, 2, 3, 4], speed: [0, 0, 10, 5] })
    const trail = buildTrail(r, settings(), palette)
    expect(trail.maxSpeed).toBe(10)
    expect(trail.segments).toEqual([
      { latlngs: [[1, 1], [2, 2], [3, 3]], color: 'classic@0.00' },
      { latlngs: [[3, 3], [4, 4]], color: 'classic@1.00' },
    ])
  })

  it('draws an hour of smoothly changing speed as at most one line per shade', () => {
    const n = 18000
    const speed = Array.from({ length: n }, (_, i) => 20 + 20 * Math.sin(i / 300))
    const r = result({ lats: speed.map((_, i) => 22 + i * 1e-5), lngs: speed.map(() => 113.5), speed })
    const trail = buildTrail(r, settings(), { ...palette, paletteColor: (name, t) => `${name}@${t}` })
    expect(trail.segments.length).toBeLessThan(n / 10)
    expect(new Set(trail.segments.map((s) => s.color)).size).toBeLessThanOrEqual(SHADES + 1)
  })

  it('colours by altitude over the log\'s range', () => {
    const r = result({ lats: [1, 2, 3], lngs: [1, 2, 3], alt: [10, 30, 50] })
    expect(buildTrail(r, settings({ colorMode: 'altitude', palette: 'turbo' }), palette).segments.map((s) => s.color))
      .toEqual(['turbo@0.00', 'turbo@0.50'])
  })

  it('colours by flight mode, carrying the last mode over snapshots without one', () => {
    const r = result({ lats: [1, 2, 3, 4], lngs: [1, 2, 3, 4], modes: ['loiter', undefined, 'rtl', 'rtl'] })
    expect(buildTrail(r, settings({ colorMode: 'mode' }), palette).segments.map((s) => s.color))
      .toEqual(['mode:loiter', 'mode:rtl'])
  })

  it('draws one line in the chosen colour when solid', () => {
    const r = result({ lats: [1, 2, 3], lngs: [1, 2, 3] })
    expect(buildTrail(r, settings({ colorMode: 'solid' }), palette).segments).toEqual([{ latlngs: [[1, 1], [2, 2], [3, 3]], color: '#123456' }])
  })

  it('takes 1 as the top speed of a log that never moved or has none', () => {
    expect(maxGroundSpeed(result({ lats: [1], lngs: [1], speed: [0.2] }))).toBe(1)
    expect(maxGroundSpeed(result({ lats: [1], lngs: [1] }))).toBe(1)
  })

  it.each([[12, 3, '8.333333333333334%', 9], [40, 1, '4%', 6]])('arrows at density %s, weight %s', (arrowDensity, weight, repeat, headSize) => {
    expect(arrowPattern({ arrowDensity, weight })).toMatchObject({ offset: '12px', repeat, headSize })
  })

  it.each([[0, '#f44336'], [3, '#f44336'], [4, '#ff9800'], [5, '#2196f3'], [6, '#78909c'], [7, '#78909c'], [9, '#78909c']])(
    'severity %s is %s', (severity, color) => expect(severityColor(severity)).toBe(color))
})
