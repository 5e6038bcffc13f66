import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import L from 'leaflet'
import { createI18n } from 'vue-i18n'
import en from '../../../locales/en.js'
import { destinationPoint } from '../../../services/missionModel.js'
import { createWaypointLayer, waypointTooltipLines } from './missionLayers.js'

const BASE = { lat: 47.3977, lng: 8.5456 }
const north = (metres) => destinationPoint(BASE.lat, BASE.lng, 0, metres)
const { t } = createI18n({ legacy: false, locale: 'en', messages: { en } }).global

describe('waypoint tooltips', () => {
  it.each([
    ['a waypoint', { seq: 2, command: 16, alt: 45, ...BASE }, ['WP 2', 'Waypoint', 'Alt: 45.0m', '47.397700, 8.545600']],
    ['a command without a definition', { seq: 5, command: 31000, alt: 12.345, ...BASE }, ['WP 5', 'CMD 31000', 'Alt: 12.3m', '47.397700, 8.545600']],
    ['no altitude', { seq: 1, command: 16, alt: null, ...BASE }, ['WP 1', 'Waypoint', 'Alt: ---', '47.397700, 8.545600']],
  ])('%s', (_, item, lines) => {
    expect(waypointTooltipLines(item, { t, vehicleType: 'copter' })).toEqual(lines)
  })
})

describe('waypoint markers', () => {
  let map
  let host
  beforeEach(() => {
    const container = document.createElement('div')
    container.style.cssText = 'width: 600px; height: 400px'
    document.body.appendChild(container)
    map = L.map(container, { center: [BASE.lat, BASE.lng], zoom: 15 })
    host = { t, vehicleType: () => 'copter', moveWaypoint: vi.fn(), onContextMenu: vi.fn() }
  })
  afterEach(() => {
    map.remove()
    document.body.innerHTML = ''
    vi.restoreAllMocks()
  })

  // A DO command without a place sits between the two waypoints.
  const items = [
    { seq: 1, command: 16, alt: 30, ...north(100) },
    { seq: 2, command: 178, alt: 0, lat: 0, lng: 0 },
    { seq: 3, command: 16, alt: 30, ...north(200) },
  ]
  const markerAt = (point) => {
    let found = null
    map.eachLayer((layer) => layer instanceof L.Marker && layer.getLatLng().equals([point.lat, point.lng]) && (found = layer))
    return found
  }

  it('reports a drop with the item\'s index in the list', () => {
    createWaypointLayer(map, host).update(items, 0)
    const marker = markerAt(items[2])
    const to = north(250)
    marker.fire('dragstart')
    marker.setLatLng([to.lat, to.lng])
    marker.fire('dragend')
    expect(host.moveWaypoint.mock.calls).toEqual([[2, to.lat, to.lng]])
  })

  it('restyles only the waypoints whose current state changed', () => {
    const layer = createWaypointLayer(map, host)
    layer.update(items, 1)
    const setIcon = vi.spyOn(L.Marker.prototype, 'setIcon')
    layer.update(items, 3)
    expect(setIcon.mock.contexts).toEqual([markerAt(items[0]), markerAt(items[2])])
    expect(markerAt(items[2]).getElement().classList.contains('tm-wp-current')).toBe(true)
    layer.update(items, 3)
    expect(setIcon).toHaveBeenCalledTimes(2)
  })
})
