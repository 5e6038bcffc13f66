// The toolbox's drawings: a measured path with its leg lengths, and the draggable vertices of an area
// or a fence being drawn with their polygon. Each redraw rebuilds its own group only.
import L from 'leaflet'
import { distanceText, measureLegs } from './mapGeometry.js'
import { textLabel } from './overlayLayers.js'

const BLUE = '#2196f3'
const TOOL_Z = 2500
export const AREA_STYLE = { colour: '#e91e63', polygon: { weight: 2, fillOpacity: 0.15 }, from: 3 }
export const FENCE_DRAFT_STYLE = { colour: '#f44336', polygon: { weight: 2, opacity: 0.7, fillOpacity: 0.1, dashArray: '6,4' }, from: 2 }

export function createMeasureLayer(map) {
  const group = L.layerGroup().addTo(map)
  function update(points) {
    group.clearLayers()
    for (const { lat, lng } of points) {
      group.addLayer(L.circleMarker([lat, lng], { radius: 5, color: BLUE, weight: 2, fillColor: BLUE, fillOpacity: 0.9, interactive: false }))
    }
    for (const leg of measureLegs(points)) {
      group.addLayer(L.polyline([[leg.from.lat, leg.from.lng], [leg.to.lat, leg.to.lng]], { color: BLUE, weight: 2.5, opacity: 0.85, interactive: false }))
      group.addLayer(L.marker([leg.labelAt.lat, leg.labelAt.lng], { icon: textLabel(distanceText(leg.metres), 'tm-measure-label'), interactive: false, keyboard: false }))
    }
  }
  return { update, clear: () => group.clearLayers() }
}

// style: AREA_STYLE or FENCE_DRAFT_STYLE; onMoved(index, {lat, lng}) while a vertex is dragged.
export function createVertexLayer(map, style, onMoved) {
  const group = L.layerGroup().addTo(map)
  const polygon = L.polygon([], { ...style.polygon, color: style.colour, interactive: false })

  function update(points) {
    group.clearLayers()
    drawPolygon(points)
    points.forEach(({ lat, lng }, index) => {
      const marker = L.marker([lat, lng], {
        icon: L.divIcon({ html: `<span style="background:${style.colour}"></span>`, className: 'tm-vertex', iconSize: [12, 12], iconAnchor: [6, 6] }),
        draggable: true, autoPan: false, keyboard: false, zIndexOffset: TOOL_Z,
      })
      marker.on('drag', () => onMoved(index, marker.getLatLng()))
      group.addLayer(marker)
    })
  }

  // Reshaped in place while a vertex is dragged.
  function drawPolygon(points) {
    if (points.length < style.from) return polygon.remove()
    polygon.setLatLngs(points.map(({ lat, lng }) => [lat, lng]))
    if (!group.hasLayer(polygon)) group.addLayer(polygon)
  }

  return { update, drawPolygon, clear: () => group.clearLayers() }
}
