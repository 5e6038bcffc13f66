// Home, the vehicle, rally points and the fence. Drops edit the local plan only; nothing goes to the vehicle.
// A right-click on a rally point or fence vertex is only reported: removing one takes no undo step, so the
// page asks first. Markers keep their mouse events to themselves, so these never reach the map's own menu.
import L from 'leaflet'
import { hasPosition } from '../../../services/missionModel.js'
import { fenceTooltip, homeTooltip, rallyTooltip, vehicleShown } from '../missionMapDisplay.js'
import { bindDragTooltip } from './dragTooltip.js'
import { badgeIcon, escapeHtml, homeIcon, vehicleIcon } from './icons.js'

const FENCE_AREA = { color: '#d03238', weight: 2, dashArray: '6 4', fillOpacity: 0.08, interactive: false }
const lines = (list) => list.map(escapeHtml).join('<br>')

// host: { store, t, emit(name, payload), onHomeMove(latlng or null) }
export function createHomeLayer(map, host) {
  let marker = null

  function update() {
    const home = host.store.homePosition
    if (!hasPosition(home)) {
      marker?.remove()
      marker = null
      return
    }
    if (!marker) {
      marker = L.marker([home.lat, home.lng], { icon: homeIcon(), draggable: true, zIndexOffset: 1500, autoPan: false })
      bindDragTooltip(marker, () => lines(homeTooltip(host.store.homePosition, host.t)), { direction: 'top' })
      marker.on('dblclick', () => host.emit('edit-home'))
      marker.on('drag', () => host.onHomeMove(marker.getLatLng()))
      // The map's placement: the ground height at the new place is unknown until the terrain store fills it.
      marker.on('dragend', () => {
        const { lat, lng } = marker.getLatLng()
        host.store.setHome(lat, lng)
      })
      marker.addTo(map)
    } else marker.setLatLng([home.lat, home.lng])
  }

  return { update }
}

// position: the telemetry's {lat, lng}.
export function createVehicleLayer(map, host) {
  let marker = null
  function update(position) {
    if (!vehicleShown(position)) {
      marker?.remove()
      marker = null
      return
    }
    if (!marker) {
      marker = L.marker([position.lat, position.lng], { icon: vehicleIcon(), zIndexOffset: 3000, keyboard: false })
        .bindTooltip(() => escapeHtml(host.t('mission.map.vehicle')), { direction: 'top' })
        .addTo(map)
    } else marker.setLatLng([position.lat, position.lng])
  }
  return { update }
}

// A rally point or fence vertex: dropped, it moves the store's point; right-clicked, it asks to go.
function pointMarker(point, icon, tooltip, { moved, remove }) {
  const marker = L.marker([point.lat, point.lng], { icon, draggable: true, autoPan: false })
  bindDragTooltip(marker, tooltip, { direction: 'top' })
  marker.on('dragend', () => {
    const { lat, lng } = marker.getLatLng()
    moved({ lat, lng })
  })
  marker.on('contextmenu', remove)
  return marker
}

export function createRallyLayer(map, host) {
  const group = L.layerGroup().addTo(map)
  function update() {
    group.clearLayers()
    host.store.rallyPoints.forEach((point, index) => {
      if (!hasPosition(point)) return
      group.addLayer(pointMarker(
        point,
        badgeIcon({ className: 'mm-rally', size: 24, text: `R${index + 1}`, fill: '#e040fb', border: '#9c27b0' }),
        () => lines(rallyTooltip(host.store.rallyPoints[index] ?? point, index + 1, host.t)),
        { moved: (at) => host.store.updateRallyPoint(index, at), remove: () => host.emit('remove-rally', index) },
      ))
    })
  }
  return { update, group }
}

export function createFenceLayer(map, host) {
  const group = L.layerGroup().addTo(map)
  function update() {
    group.clearLayers()
    const points = host.store.fencePoints.filter(hasPosition)
    if (points.length >= 3) group.addLayer(L.polygon(points.map(({ lat, lng }) => [lat, lng]), FENCE_AREA))
    host.store.fencePoints.forEach((point, index) => {
      if (!hasPosition(point)) return
      group.addLayer(pointMarker(
        point,
        badgeIcon({ className: 'mm-fence', size: 18, text: String(index + 1), fill: '#d03238', border: '#ffffff', square: true }),
        () => escapeHtml(fenceTooltip(index + 1, host.t)),
        { moved: (at) => host.store.updateFencePoint(index, at), remove: () => host.emit('remove-fence-point', index) },
      ))
    })
  }
  return { update, group }
}
