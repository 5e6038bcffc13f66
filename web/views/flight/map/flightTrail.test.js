import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import L from 'leaflet'
import { createLiveTrail } from '../../../services/maps/liveTrail.js'
import { destinationPoint } from '../../../services/missionModel.js'
import { createTrailLayer, trackPosition } from './flightTrail.js'

const BASE = { lat: 47.3977, lng: 8.5456 }
const north = (metres, from = BASE) => destinationPoint(from.lat, from.lng, 0, metres)

describe('which positions make the trail', () => {
  // positions in order -> what each did, and the trail's segment lengths after.
  it.each([
    ['no latitude yet', [{ lat: null, lng: null }, { lat: 0, lng: 8 }], ['ignored', 'ignored'], []],
    ['around 0, 0: the marker only', [{ lat: 0.05, lng: 0.05 }], ['markerOnly'], []],
    ['out of range: the marker only', [{ lat: 95, lng: 8 }, { lat: 47, lng: 200 }], ['markerOnly', 'markerOnly'], []],
    ['0.8 m apart: one point', [BASE, north(0.8)], ['live:added', 'live:tooClose'], [1]],
    ['a 12 km jump: the trail holds it, the vehicle stays live', [BASE, north(5), north(12000)], ['live:added', 'live:added', 'live:held'], [2]],
    ['a second point near the far one starts a segment', [BASE, north(5), north(12000), north(12005)],
      ['live:added', 'live:added', 'live:held', 'live:relocated'], [2, 2]],
  ])('%s', (_, positions, steps, segments) => {
    const trail = createLiveTrail()
    expect(positions.map((p) => {
      const step = trackPosition(trail, p)
      return step.trail ? `${step.kind}:${step.trail}` : step.kind
    })).toEqual(steps)
    expect(trail.segments.map((s) => s.length)).toEqual(segments)
  })

  it('keeps the newest 5000 of 5001 positions', () => {
    const trail = createLiveTrail()
    const positions = Array.from({ length: 5001 }, (_, i) => north(i * 2))
    for (const p of positions) trackPosition(trail, p)
    const points = trail.points()
    expect(points).toHaveLength(5000)
    expect(points[0]).toEqual({ lat: positions[1].lat, lng: positions[1].lng })
    expect(points.at(-1)).toEqual({ lat: positions[5000].lat, lng: positions[5000].lng })
  })
})

describe('the trail line', () => {
  let map
  beforeEach(() => {
    const container = document.createElement('div')
    container.style.cssText = 'width: 600px; height: 400px'
    document.body.appendChild(container)
    map = L.map(container, { center: [BASE.lat, BASE.lng], zoom: 15 })
  })
  afterEach(() => {
    map.remove()
    document.body.innerHTML = ''
  })

  const polylines = () => {
    const found = []
    map.eachLayer((layer) => layer instanceof L.Polyline && found.push(layer))
    return found
  }

  it('draws every segment in one line that it reshapes and restyles in place', () => {
    const trail = createLiveTrail()
    for (const p of [BASE, north(5)]) trail.add(p)
    const layer = createTrailLayer(map, trail, { color: '#2196f3', weight: 2.5, opacity: 0.7 })
    const [line] = polylines()
    for (const p of [north(12000), north(12005), north(12010)]) trail.add(p)
    layer.redraw()
    layer.restyle({ color: '#ff0000', weight: 4, opacity: 1 })
    expect(polylines()).toEqual([line])
    expect(line.getLatLngs().map((segment) => segment.length)).toEqual([2, 3])
    expect(line.options).toMatchObject({ color: '#ff0000', weight: 4, opacity: 1 })
    trail.clear()
    layer.redraw()
    expect(line.getLatLngs().flat()).toEqual([])
  })

  it('grows in place point by point, dropping the oldest, and shows what the trail holds', () => {
    const trail = createLiveTrail({ maxPoints: 4 })
    const layer = createTrailLayer(map, trail, { color: '#2196f3', weight: 2.5, opacity: 0.7 })
    const [line] = polylines()
    const shown = () => line.getLatLngs().map((ring) => ring.map(({ lat, lng }) => ({ lat, lng })))
    const held = () => trail.segments.map((segment) => segment.map(({ lat, lng }) => ({ lat, lng })))
    const steps = [BASE, north(5), north(10), north(15), north(20), north(25), north(12000), north(12005), north(12010)]
    for (const p of steps) {
      const step = trail.add(p)
      if (step === 'added') layer.grow()
      else if (step === 'relocated') layer.redraw()
      expect(shown()).toEqual(held())
    }
    expect(shown().map((ring) => ring.length)).toEqual([1, 3])
  })
})
