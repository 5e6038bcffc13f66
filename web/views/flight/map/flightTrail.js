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

// The trail's segments as one multi-polyline, reshaped in place. style: the settings' {color, weight, opacity}.
export function createTrailLayer(map, trail, style) {
  const line = L.polyline([], { ...lineStyle(style), interactive: false }).addTo(map)
  const redraw = () => line.setLatLngs(trail.segments.map((segment) => segment.map(({ lat, lng }) => [lat, lng])))
  redraw()
  return {
    redraw,
    restyle: (next) => line.setStyle(lineStyle(next)),
    remove: () => line.remove(),
  }
}

const lineStyle = ({ color, weight, opacity }) => ({ color, weight, opacity })
