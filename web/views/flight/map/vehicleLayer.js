// The vehicle's arrow and its lines (to home, heading, course, to the next waypoint), each created
// once and moved in place. The arrow's icon is rebuilt only when the yaw turns by a degree or more.
import L from 'leaflet'
import { vehicleLines } from './mapGeometry.js'

export const VEHICLE_Z = 5000
const ICON_SIZE = 32
const LINE_STYLES = {
  home: { color: '#ff9800', weight: 1.5, opacity: 0.5, dashArray: '6,6' },
  heading: { color: '#f44336', weight: 2.5, opacity: 0.9 },
  course: { color: '#ffffff', weight: 2, opacity: 0.85, dashArray: '6,4' },
  nextWp: { color: '#ff9800', weight: 2.5, opacity: 0.8, dashArray: '6,6' },
}
// Drawn above the others.
const FRONT = ['heading', 'course', 'nextWp']

export function createVehicleLayer(map) {
  let marker = null
  let shownYaw = null
  const lines = Object.fromEntries(Object.entries(LINE_STYLES).map(([name, style]) => [name, L.polyline([], { ...style, interactive: false })]))

  function moveMarker(position, yaw) {
    if (!marker) {
      marker = L.marker([position.lat, position.lng], { icon: vehicleIcon(yaw), zIndexOffset: VEHICLE_Z, interactive: false, keyboard: false }).addTo(map)
      shownYaw = yaw
      return
    }
    marker.setLatLng([position.lat, position.lng])
    if (turnedBy(shownYaw, yaw) >= 1) {
      marker.setIcon(vehicleIcon(yaw))
      shownYaw = yaw
    }
  }

  // state: what vehicleLines takes. Returns which lines are drawn.
  function drawLines(state) {
    const wanted = vehicleLines(state)
    for (const [name, line] of Object.entries(lines)) {
      if (!wanted[name]) {
        line.remove()
        continue
      }
      line.setLatLngs(wanted[name])
      if (!map.hasLayer(line)) line.addTo(map)
    }
    for (const name of FRONT) if (wanted[name]) lines[name].bringToFront()
    return { heading: !!wanted.heading, course: !!wanted.course, nextWp: !!wanted.nextWp }
  }

  function hideLines() {
    for (const line of Object.values(lines)) line.remove()
  }

  return { moveMarker, drawLines, hideLines, get marker() { return marker } }
}

// Degrees between two headings, across north as well.
const turnedBy = (from, to) => Math.abs((((to - from) % 360) + 540) % 360 - 180)

function vehicleIcon(yaw) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg')
  svg.setAttribute('viewBox', '0 0 32 32')
  svg.setAttribute('width', String(ICON_SIZE))
  svg.setAttribute('height', String(ICON_SIZE))
  svg.style.transform = `rotate(${yaw}deg)`
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path')
  path.setAttribute('d', 'M16 2 27 28 16 22 5 28z')
  path.setAttribute('fill', '#2196f3')
  path.setAttribute('stroke', '#ffffff')
  path.setAttribute('stroke-width', '2')
  path.setAttribute('stroke-linejoin', 'round')
  svg.appendChild(path)
  return L.divIcon({ html: svg, className: 'tm-vehicle-icon', iconSize: [ICON_SIZE, ICON_SIZE], iconAnchor: [ICON_SIZE / 2, ICON_SIZE / 2] })
}
