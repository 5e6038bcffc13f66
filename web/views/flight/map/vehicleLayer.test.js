import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import L from 'leaflet'
import { destinationPoint } from '../../../services/missionModel.js'
import { createVehicleLayer } from './vehicleLayer.js'

const BASE = { lat: 47.3977, lng: 8.5456 }
const north = (metres) => destinationPoint(BASE.lat, BASE.lng, 0, metres)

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
  vi.restoreAllMocks()
})

describe('the vehicle marker', () => {
  it.each([
    ['a turn under a degree keeps the icon', [10, 10.4, 10.9], 0],
    ['a turn of a degree rebuilds it', [10, 11], 1],
    ['across north counts the short way', [359.6, 0.2], 0],
    ['each degree of a slow turn', [10, 10.6, 11.2, 12.4], 2],
  ])('%s', (_, yaws, rebuilds) => {
    const layer = createVehicleLayer(map)
    const setIcon = vi.spyOn(L.Marker.prototype, 'setIcon')
    yaws.forEach((yaw, i) => layer.moveMarker(north(i * 5), yaw))
    expect(setIcon).toHaveBeenCalledTimes(rebuilds)
    expect(layer.marker.getLatLng().lat).toBeCloseTo(north((yaws.length - 1) * 5).lat, 9)
  })
})

describe('the vehicle\'s lines', () => {
  const state = (at, fields = {}) => ({ position: at, yaw: 45, armed: true, cog: 90, groundSpeed: 4, home: BASE, nextWp: north(500), ...fields })
  const lines = () => {
    const found = []
    map.eachLayer((layer) => layer instanceof L.Polyline && found.push(layer))
    return found
  }

  it('moves the same lines with the vehicle and takes away those no longer drawn', () => {
    const layer = createVehicleLayer(map)
    expect(layer.drawLines(state(north(10)))).toEqual({ heading: true, course: true, nextWp: true })
    const first = lines()
    expect(first).toHaveLength(4)
    layer.drawLines(state(north(60)))
    expect(lines()).toEqual(first)
    const homeLine = first.find((line) => line.options.color === '#ff9800' && line.options.weight === 1.5)
    expect(homeLine.getLatLngs()[0].lat).toBeCloseTo(north(60).lat, 9)

    expect(layer.drawLines(state(north(70), { groundSpeed: 0, nextWp: null }))).toEqual({ heading: true, course: false, nextWp: false })
    expect(lines()).toHaveLength(2)
    layer.hideLines()
    expect(lines()).toHaveLength(0)
  })
})
