// The replay's 2-D map: base layers, trail, arrows, start and end, events, waypoints and the cursor.
// Texts from the log (status texts) reach tooltips only as text nodes: Leaflet takes strings as markup.
import L from 'leaflet'
import 'leaflet-polylinedecorator'
import { createCachedTileLayer } from '../../services/maps/cachedTileLayer.js'
import { providerLayers } from '../../services/maps/tileProviders.js'
import { modeColor, paletteColor } from '../../services/maps/trailPalette.js'
import { arrowPattern, buildTrail, isPosition, severityColor } from './trail.js'
import { waypointStyle, waypointTooltipLines } from './waypoints.js'
import { textBlock } from '../../components/mapText.js'

export const MAP_CENTER = [22.378, 113.548]
export const MAP_ZOOM = 15
const CURSOR_SIZE = 24
const WAYPOINT_SIZE = 22

function cursorIcon() {
  const el = document.createElement('div')
  el.className = 'tr-cursor'
  el.innerHTML = `<svg width="${CURSOR_SIZE}" height="${CURSOR_SIZE}" viewBox="0 0 24 24" aria-hidden="true">`
    + '<path d="M12 2 L20 21 L12 16.5 L4 21 Z" fill="#ff9800" stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></svg>'
  return L.divIcon({ html: el, className: 'tr-cursor-icon', iconSize: [CURSOR_SIZE, CURSOR_SIZE], iconAnchor: [CURSOR_SIZE / 2, CURSOR_SIZE / 2] })
}

function waypointIcon(wp) {
  const { color, label } = waypointStyle(wp)
  const el = document.createElement('div')
  el.className = 'tr-waypoint'
  el.style.background = color
  el.textContent = label
  return L.divIcon({ html: el, className: 'tr-waypoint-icon', iconSize: [WAYPOINT_SIZE, WAYPOINT_SIZE], iconAnchor: [WAYPOINT_SIZE / 2, WAYPOINT_SIZE / 2] })
}

export function createReplayMap(container, { t }) {
  const map = L.map(container, { center: MAP_CENTER, zoom: MAP_ZOOM, zoomControl: false, attributionControl: false, preferCanvas: true })
  L.control.zoom({ position: 'topright' }).addTo(map)
  const renderer = L.canvas({ padding: 0.5 })
  // Few markers, each its own element: hovering one is exact.
  const markerRenderer = L.svg()
  const base = L.layerGroup().addTo(map)
  const trailLayer = L.layerGroup().addTo(map)
  const eventLayer = L.layerGroup()
  const waypointLayer = L.layerGroup()
  let cursor = null
  let points = []

  function setProvider(key) {
    base.clearLayers()
    for (const layer of providerLayers(key)) {
      base.addLayer(createCachedTileLayer(layer.url, { ...layer.options, crossOrigin: true }))
    }
  }

  function drawTrail(result, settings) {
    trailLayer.clearLayers()
    const trail = buildTrail(result, settings, { paletteColor, modeColor })
    points = trail.points
    const style = { weight: settings.weight, opacity: settings.opacity, renderer, interactive: false }
    for (const segment of trail.segments) trailLayer.addLayer(L.polyline(segment.latlngs, { ...style, color: segment.color }))
    if (trail.segments.length && settings.showArrows) {
      const guide = L.polyline(points, { opacity: 0, weight: 0, interactive: false, renderer })
      const p = arrowPattern(settings)
      trailLayer.addLayer(guide)
      trailLayer.addLayer(L.polylineDecorator(guide, { patterns: [{
        offset: p.offset,
        repeat: p.repeat,
        symbol: L.Symbol.arrowHead({ pixelSize: p.headSize, polygon: false,
          pathOptions: { stroke: true, color: p.color, weight: p.weight, opacity: p.opacity, interactive: false, renderer: markerRenderer, className: 'tr-arrow' } }),
      }] }))
    }
    if (trail.segments.length && settings.showStartEnd) {
      const end = (latlng, color, label) => L.circleMarker(latlng, { radius: 8, color: '#fff', weight: 2, fillColor: color, fillOpacity: 1, renderer })
        .bindTooltip(textBlock([label]), { direction: 'top' })
      trailLayer.addLayer(end(points[0], '#4caf50', t('utilities.trailStart')))
      trailLayer.addLayer(end(points[points.length - 1], '#f44336', t('utilities.trailEnd')))
    }
    return trail
  }

  function drawEvents(result) {
    eventLayer.clearLayers()
    for (const event of result?.events ?? []) {
      if (!isPosition(event.lat, event.lng)) continue
      const color = severityColor(event.severity)
      L.circleMarker([event.lat, event.lng], { radius: 5, color, weight: 1.5, fillColor: color, fillOpacity: 0.85, renderer: markerRenderer, className: 'tr-event-marker' })
        .bindTooltip(textBlock([t('utilities.statusText'), event.text], { className: 'tr-event-tip', boldFirst: true }), { direction: 'top' })
        .addTo(eventLayer)
    }
  }

  function drawWaypoints(result) {
    waypointLayer.clearLayers()
    for (const wp of result?.waypoints ?? []) {
      if (!isPosition(wp.lat, wp.lng)) continue
      L.marker([wp.lat, wp.lng], { icon: waypointIcon(wp), keyboard: false })
        .bindTooltip(textBlock(waypointTooltipLines(wp, result.startTime, t), { className: 'tr-waypoint-tip', boldFirst: true }), { direction: 'top' })
        .addTo(waypointLayer)
    }
  }

  return {
    map,
    setProvider,
    // Everything of one result; gives the trail (points, top speed).
    draw(result, settings, { events, waypoints }) {
      const trail = result?.hasGps ? drawTrail(result, settings) : (trailLayer.clearLayers(), { points: [], maxSpeed: 0 })
      if (result?.hasGps) {
        drawEvents(result)
        drawWaypoints(result)
      } else {
        eventLayer.clearLayers()
        waypointLayer.clearLayers()
      }
      this.showEvents(events)
      this.showWaypoints(waypoints)
      return trail
    },
    redrawTrail(result, settings) {
      return result?.hasGps ? drawTrail(result, settings) : null
    },
    showEvents(on) {
      if (on) eventLayer.addTo(map)
      else eventLayer.remove()
    },
    showWaypoints(on) {
      if (on) waypointLayer.addTo(map)
      else waypointLayer.remove()
    },
    moveCursor(lat, lng, heading) {
      if (!isPosition(lat, lng)) return
      if (!cursor) {
        cursor = L.marker([lat, lng], { icon: cursorIcon(), zIndexOffset: 10000, interactive: false, keyboard: false }).addTo(map)
      } else {
        cursor.setLatLng([lat, lng])
      }
      const svg = cursor.getElement()?.querySelector('svg')
      if (svg) svg.style.transform = `rotate(${heading}deg)`
    },
    fitTrail() {
      if (points.length >= 2) map.fitBounds(L.latLngBounds(points).pad(0.1))
    },
    centerCursor() {
      if (cursor) map.panTo(cursor.getLatLng())
    },
    clear() {
      trailLayer.clearLayers()
      eventLayer.clearLayers()
      waypointLayer.clearLayers()
      cursor?.remove()
      cursor = null
      points = []
    },
    invalidateSize() {
      map.invalidateSize()
    },
    destroy() {
      map.remove()
    },
  }
}
