// The flight-data map's trail, kept here so that it outlives the page and the switch to the globe;
// only "Clear Trail" empties it. A lone far jump is held back by the live trail's rule, but the
// vehicle itself (its marker, lines, following) is shown where it reports.
import L from 'leaflet'
import { createLiveTrail } from '../../../services/maps/liveTrail.js'
import { isPlausiblePosition } from './mapGeometry.js'

export const flightTrail = createLiveTrail()

// What one telemetry position does. 'ignored': no latitude yet; 'markerOnly': no real fix (around
// 0, 0 or out of range): the marker moves, nothing else; 'live': offered to the trail (`trail`
// says what became of it) and the vehicle's lines follow.
export function trackPosition(trail, position) {
  if (!position?.lat) return { kind: 'ignored', trail: null }
  if (!isPlausiblePosition(position)) return { kind: 'markerOnly', trail: null }
  return { kind: 'live', trail: trail.add({ lat: position.lat, lng: position.lng }) }
}

// The trail's segments as one multi-polyline. style: the settings' {color, weight, opacity}.
// grow() follows one point added at the trail's end (and any oldest points it pushed out) in the
// line's own rings, so a full trail costs one point per update, not five thousand; redraw() rebuilds.
export function createTrailLayer(map, trail, style) {
  const line = L.polyline([], { ...lineStyle(style), interactive: false }).addTo(map)
  let rings = []
  let drawn = 0
  const redraw = () => {
    line.setLatLngs(trail.segments.map((segment) => segment.map(({ lat, lng }) => L.latLng(lat, lng))))
    rings = trail.count ? line.getLatLngs() : []
    drawn = trail.count
  }
  const grow = () => {
    const segments = trail.segments
    if (!rings.length || segments.length > rings.length || trail.count > drawn + 1) return redraw()
    const end = segments.at(-1).at(-1)
    rings.at(-1).push(L.latLng(end.lat, end.lng))
    drawn++
    while (drawn > trail.count) {
      rings[0].shift()
      drawn--
      if (!rings[0].length) rings.shift()
    }
    if (rings.length !== segments.length) return redraw()
    line.redraw()
  }
  redraw()
  return {
    redraw,
    grow,
    restyle: (next) => line.setStyle(lineStyle(next)),
    remove: () => line.remove(),
  }
}

const lineStyle = ({ color, weight, opacity }) => ({ color, weight, opacity })
