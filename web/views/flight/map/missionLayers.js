// The mission store's plan over the flight-data map: numbered waypoints joined by an arrowed line,
// the fence, rally points and home. Each layer can be hidden; texts reach tooltips as text only.
import L from 'leaflet'
import 'leaflet-polylinedecorator'
import { getCommandDef, hasPosition } from '../../../services/missionModel.js'
import { bindDragTooltip } from '../../mission/map/dragTooltip.js'
import { badgeIcon, homeIcon } from '../../mission/map/icons.js'
import { textBlock } from '../../../components/mapText.js'
import { DASH } from './mapGeometry.js'

const WAYPOINT = { size: 18, fill: '#9c27b0' }
const CURRENT = { size: 22, fill: '#ff9800' }
const PATH = { color: '#ffd600', weight: 2.5, opacity: 0.8, interactive: false }
const ARROW = { color: '#ff5722', fillColor: '#ff5722', fillOpacity: 1, weight: 1, interactive: false }
const FENCE = { color: '#f44336', weight: 2, opacity: 0.6, fillOpacity: 0.08, dashArray: '10,6', interactive: false }
const RALLY = '#e91e63'
export const MARKER_Z = { home: 1000, rally: 900 }

// The lines of a waypoint's tooltip.
export function waypointTooltipLines(item, { t, vehicleType }) {
  const def = getCommandDef(item.command, vehicleType)
  const alt = Number.isFinite(item.alt) ? `${item.alt.toFixed(1)}m` : DASH
  return [
    t('flightTelemetry.flightMap.wpLabel', { seq: item.seq }),
    def.nameKey ? t(def.nameKey) : `CMD ${item.command}`,
    t('flightTelemetry.flightMap.wpAlt', { alt }),
    `${item.lat.toFixed(6)}, ${item.lng.toFixed(6)}`,
  ]
}

// host: { t, vehicleType(), moveWaypoint(index, lat, lng), onContextMenu(event, item) }
export function createWaypointLayer(map, host) {
  const group = L.layerGroup().addTo(map)
  const line = L.polyline([], PATH)
  const arrows = L.polylineDecorator(line, {
    patterns: [{ offset: '15%', repeat: '20%', symbol: L.Symbol.arrowHead({ pixelSize: 10, polygon: true, pathOptions: ARROW }) }],
  })
  let shownItems = null
  let markers = new Map() // seq -> { marker, current }

  // items: the store's (replaced on every edit); current: the store's current waypoint.
  function update(items, current) {
    if (items !== shownItems) rebuild(items, current)
    else for (const [seq, entry] of markers) if ((seq === current) !== entry.current) restyle(entry, seq, seq === current)
  }

  function rebuild(items, current) {
    shownItems = items
    group.clearLayers()
    markers = new Map()
    const placed = []
    items.forEach((item, index) => {
      if (!hasPosition(item)) return
      placed.push([item.lat, item.lng])
      const marker = L.marker([item.lat, item.lng], { icon: waypointIcon(item.seq, item.seq === current), draggable: item.seq > 0, autoPan: false, keyboard: false })
      bindDragTooltip(marker, () => textBlock(waypointTooltipLines(item, { t: host.t, vehicleType: host.vehicleType() }), { boldFirst: true }), { direction: 'top' })
      marker.on('dragend', () => {
        const { lat, lng } = marker.getLatLng()
        host.moveWaypoint(index, lat, lng)
      })
      marker.on('contextmenu', (e) => host.onContextMenu(e, item))
      group.addLayer(marker)
      markers.set(item.seq, { marker, current: item.seq === current })
    })
    if (placed.length >= 2) {
      line.setLatLngs(placed)
      group.addLayer(line)
      arrows.setPaths(line)
      group.addLayer(arrows)
    }
  }

  function restyle(entry, seq, current) {
    entry.marker.setIcon(waypointIcon(seq, current))
    entry.current = current
  }

  return { update, show: (on) => toggle(map, group, on) }
}

function waypointIcon(seq, current) {
  const { size, fill } = current ? CURRENT : WAYPOINT
  return badgeIcon({ className: current ? 'tm-wp tm-wp-current' : 'tm-wp', size, text: String(seq), fill, border: '#ffffff' })
}

// fence: { points, radius, center ({lat, lng} or null) }
export function createFenceLayer(map) {
  const group = L.layerGroup().addTo(map)
  function update({ points, radius, center }) {
    group.clearLayers()
    const vertices = points.filter(hasPosition)
    if (vertices.length >= 3) group.addLayer(L.polygon(vertices.map(({ lat, lng }) => [lat, lng]), FENCE))
    if (radius > 0 && center) group.addLayer(L.circle([center.lat, center.lng], { ...FENCE, radius }))
  }
  return { update, show: (on) => toggle(map, group, on) }
}

export function createRallyLayer(map, { t }) {
  const group = L.layerGroup().addTo(map)
  function update(points) {
    group.clearLayers()
    for (const point of points) {
      if (!hasPosition(point)) continue
      const text = point.alt ? t('flightTelemetry.flightMap.rallyAlt', { alt: point.alt }) : t('flightTelemetry.flightMap.rally')
      group.addLayer(L.marker([point.lat, point.lng], {
        icon: badgeIcon({ className: 'tm-rally', size: 22, text: 'R', fill: RALLY, border: '#ffffff' }), zIndexOffset: MARKER_Z.rally, keyboard: false,
      }).bindTooltip(textBlock([text]), { direction: 'top' }))
    }
  }
  return { update, show: (on) => toggle(map, group, on) }
}

export function createHomeLayer(map, { t }) {
  let marker = null
  // (0, 0) takes home away.
  function place(lat, lng) {
    if (!hasPosition({ lat, lng }) || !Number.isFinite(lat) || !Number.isFinite(lng)) {
      marker?.remove()
      marker = null
      return
    }
    if (marker) marker.setLatLng([lat, lng])
    else {
      marker = L.marker([lat, lng], { icon: homeIcon(), zIndexOffset: MARKER_Z.home, keyboard: false })
        .bindTooltip(textBlock([t('flightTelemetry.home')]), { direction: 'top' })
        .addTo(map)
    }
  }
  return { place, get position() { return marker ? marker.getLatLng() : null } }
}

function toggle(map, group, on) {
  if (on && !map.hasLayer(group)) group.addTo(map)
  else if (!on) group.remove()
}
