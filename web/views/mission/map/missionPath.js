// The flight path, its leg-distance labels and the return leg. Labels are kept and only those whose leg
// changed are touched, so a drag that moves one pin rewrites two labels, not every one.
import L from 'leaflet'
import { legLabels, pathPoints, returnLeg } from '../missionMapDisplay.js'
import { textIcon } from './icons.js'

const PATH = { color: '#9fe870', weight: 3, dashArray: '10 6', interactive: false }
const RETURN = { color: '#ffd600', weight: 3, dashArray: '4 8', interactive: false }

// labelGroup: the layer the labels go in (created above the pins).
export function createMissionPath(map, labelGroup) {
  const line = L.polyline([], PATH)
  const back = L.polyline([], RETURN)
  let labels = [] // { marker, lat, lng, text }

  // overrides: index -> {lat, lng} of points being dragged (-1: home).
  function update(home, items, overrides = null) {
    const from = overrides?.get(-1) ?? home
    let points = pathPoints(from, items)
    if (overrides?.size) points = points.map((p) => (overrides.has(p.index) ? { ...p, lat: overrides.get(p.index).lat, lng: overrides.get(p.index).lng } : p))
    show(line, points.length >= 2 ? points : null)
    show(back, returnLeg(from, items, points))
    placeLabels(points.length >= 2 ? legLabels(points) : [])
  }

  function show(polyline, points) {
    if (!points) return polyline.remove()
    polyline.setLatLngs(points)
    if (!map.hasLayer(polyline)) polyline.addTo(map)
  }

  function placeLabels(wanted) {
    for (let i = 0; i < wanted.length; i++) {
      const { lat, lng, text } = wanted[i]
      const label = labels[i]
      if (!label) {
        labels[i] = { marker: L.marker([lat, lng], { icon: textIcon(text, 'mm-leg-label'), interactive: false, keyboard: false }).addTo(labelGroup), lat, lng, text }
        continue
      }
      if (label.lat !== lat || label.lng !== lng) {
        label.marker.setLatLng([lat, lng])
        label.lat = lat
        label.lng = lng
      }
      if (label.text !== text) {
        const span = label.marker.getElement()?.firstChild
        if (span) span.textContent = text
        else label.marker.setIcon(textIcon(text, 'mm-leg-label'))
        label.text = text
      }
    }
    for (const extra of labels.splice(wanted.length)) extra.marker.remove()
  }

  function clear() {
    line.remove()
    back.remove()
    placeLabels([])
  }

  return { update, clear }
}
