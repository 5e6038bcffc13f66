// The pattern tools' drawings and the previews: survey and corridor shapes with their handles, the circle
// tool, the shift preview and the takeoff and landing preview. Each redraw rebuilds its own layer only.
import L from 'leaflet'
import { approachLineEnd, tolPreviewMark } from '../missionMapDisplay.js'
import { badgeIcon, textIcon } from './icons.js'

const BLUE = '#42a5f5'
const ORANGE = '#ff9800'
const MAGENTA = '#e040fb'
const CYAN = '#26c6da'
const RED = '#ef5350'
const quiet = { interactive: false }
const ll = (points) => (points ?? []).map(({ lat, lng }) => [lat, lng])
const dots = (group, points, style) => {
  for (const point of points ?? []) group.addLayer(L.circleMarker([point.lat, point.lng], { ...quiet, ...style }))
}

// The numbered round handles of a polygon's or centre line's vertices; a drop reports (index, lat, lng).
function handles(group, points, border, onMoved) {
  ;(points ?? []).forEach((point, index) => {
    const marker = L.marker([point.lat, point.lng], {
      icon: badgeIcon({ className: 'mm-handle', size: 20, text: String(index + 1), fill: '#ffffff', border, color: '#1a1a1a' }),
      draggable: true, autoPan: false, zIndexOffset: 2000,
    })
    marker.on('dragend', () => {
      const { lat, lng } = marker.getLatLng()
      onMoved({ index, lat, lng })
    })
    group.addLayer(marker)
  })
}

// The generated waypoints as small dots and their order as a dashed line.
function plannedRoute(group, waypoints) {
  if (!waypoints?.length) return
  group.addLayer(L.polyline(ll(waypoints), { ...quiet, color: BLUE, weight: 2, dashArray: '5 5' }))
  dots(group, waypoints, { radius: 3, color: BLUE, weight: 1, fillColor: BLUE, fillOpacity: 0.9 })
}

// polygon: [{lat, lng}]; preview: the survey generator's result { waypoints, gridLines }.
export function drawSurvey(shapes, handleGroup, polygon, preview, onMoved) {
  shapes.clearLayers()
  handleGroup.clearLayers()
  const points = ll(polygon)
  if (points.length === 2) shapes.addLayer(L.polyline(points, { ...quiet, color: ORANGE, weight: 2, dashArray: '6 4' }))
  if (points.length >= 3) shapes.addLayer(L.polygon(points, { ...quiet, color: ORANGE, weight: 2, dashArray: '6 4', fillOpacity: 0.1 }))
  for (const line of preview?.gridLines ?? []) shapes.addLayer(L.polyline(ll(line), { ...quiet, color: BLUE, weight: 1, opacity: 0.6 }))
  plannedRoute(shapes, preview?.waypoints)
  handles(handleGroup, polygon, ORANGE, onMoved)
}

// path: [{lat, lng}]; preview: the corridor generator's result { waypoints, corridorLines }.
export function drawCorridor(shapes, handleGroup, path, preview, onMoved) {
  shapes.clearLayers()
  handleGroup.clearLayers()
  if ((path ?? []).length >= 2) shapes.addLayer(L.polyline(ll(path), { ...quiet, color: MAGENTA, weight: 3 }))
  for (const line of preview?.corridorLines ?? []) shapes.addLayer(L.polyline(ll(line), { ...quiet, color: BLUE, weight: 1.5, dashArray: '6 4' }))
  plannedRoute(shapes, preview?.waypoints)
  handles(handleGroup, path, MAGENTA, onMoved)
}

// center: {lat, lng} or null; preview: the circle generator's result { waypoints, circlePreview: {center, radius} }.
// Dropping the centre handle reports the new centre as a map click, which is how the page sets it.
export function drawCircleTool(group, center, preview, onCenter) {
  group.clearLayers()
  const ring = preview?.circlePreview
  if (ring?.center && ring.radius > 0) group.addLayer(L.circle([ring.center.lat, ring.center.lng], { ...quiet, radius: ring.radius, color: CYAN, weight: 2, dashArray: '6 4', fillOpacity: 0.05 }))
  const points = preview?.waypoints ?? []
  if (points.length >= 2) group.addLayer(L.polygon(ll(points), { ...quiet, color: CYAN, weight: 1.5, dashArray: '4 4', fill: false }))
  dots(group, points, { radius: 4, color: CYAN, weight: 1, fillColor: CYAN, fillOpacity: 0.9 })
  if (!center) return
  const marker = L.marker([center.lat, center.lng], {
    icon: badgeIcon({ className: 'mm-handle', size: 24, text: '\u25C9', fill: '#ffffff', border: CYAN, color: CYAN }),
    draggable: true, autoPan: false, zIndexOffset: 2000,
  })
  marker.on('dragend', () => {
    const { lat, lng } = marker.getLatLng()
    onCenter({ lat, lng })
  })
  group.addLayer(marker)
}

// preview: { points, home, origin } of the mission shift.
export function drawShift(group, preview) {
  group.clearLayers()
  if (!preview) return
  const points = preview.points ?? []
  if (points.length >= 2) group.addLayer(L.polyline(ll(points), { ...quiet, color: BLUE, weight: 2, dashArray: '5 5' }))
  dots(group, points, { radius: 5, color: BLUE, weight: 2, fillColor: BLUE, fillOpacity: 0.5 })
  if (preview.home) group.addLayer(L.circleMarker([preview.home.lat, preview.home.lng], { ...quiet, radius: 7, color: ORANGE, weight: 2, fillColor: '#ffffff', fillOpacity: 1 }))
  if (preview.origin && points.length) group.addLayer(L.polyline(ll([preview.origin, points[0]]), { ...quiet, color: ORANGE, weight: 2, dashArray: '6 4' }))
}

// preview: the takeoff and landing panel's { takeoff, landing, loiterRadius, loiterCenter, approachBearing, landingPoint }.
export function drawTakeoffLanding(group, preview) {
  group.clearLayers()
  if (!preview) return
  const takeoff = preview.takeoff ?? []
  const landing = preview.landing ?? []
  const radius = Number(preview.loiterRadius)
  if (takeoff.length >= 2) group.addLayer(L.polyline(ll(takeoff), { ...quiet, color: BLUE, weight: 2, dashArray: '5 5' }))
  const climb = takeoff.find((point) => point.command === 31)
  if (climb && radius > 0) group.addLayer(L.circle([climb.lat, climb.lng], { ...quiet, radius, color: BLUE, weight: 1.5, dashArray: '4 4', fill: false }))
  const loiter = landing.find((point) => point.command === 31)
  const guide = landing.find((point) => point.command === 16)
  const touchdown = landing.find((point) => point.command === 21 || point.command === 85)
  if (loiter && guide) group.addLayer(L.polyline(ll([loiter, guide]), { ...quiet, color: ORANGE, weight: 2, dashArray: '6 4' }))
  if (guide && touchdown) group.addLayer(L.polyline(ll([guide, touchdown]), { ...quiet, color: RED, weight: 3 }))
  const center = preview.loiterCenter
  if (center && radius > 0) {
    group.addLayer(L.circle([center.lat, center.lng], { ...quiet, radius, color: CYAN, weight: 2, dashArray: '6 4', fillOpacity: 0.05 }))
    if (guide) group.addLayer(L.polyline(ll([center, guide]), { ...quiet, color: CYAN, weight: 1, dashArray: '2 4' }))
  }
  const point = preview.landingPoint
  if (point && Number.isFinite(preview.approachBearing)) {
    group.addLayer(L.polyline(ll([point, approachLineEnd(point, preview.approachBearing)]), { ...quiet, color: RED, weight: 2, dashArray: '4 4' }))
  }
  for (const step of [...takeoff, ...landing]) mark(group, step)
}

function mark(group, point) {
  const { shape, color, sign, label } = tolPreviewMark(point)
  const size = shape === 'square' ? 24 : 12
  group.addLayer(L.marker([point.lat, point.lng], {
    icon: badgeIcon({ className: 'mm-tol', size, text: sign, fill: color, border: '#ffffff', square: shape === 'square', borderWidth: 1 }),
    interactive: false, keyboard: false, zIndexOffset: 2500,
  }))
  group.addLayer(L.marker([point.lat, point.lng], { icon: textIcon(label, 'mm-tol-label'), interactive: false, keyboard: false, zIndexOffset: 2500 }))
}
