// Marks the user puts on the flight-data map: the guided target the vehicle accepted (with a
// plane's loiter circle), range rings around the vehicle and the points of interest.
import L from 'leaflet'
import { textBlock } from '../../../components/mapText.js'
import { rangeRings } from './mapGeometry.js'

const TARGET_Z = 800
const POI_Z = 700
const RING = { color: '#ffffff', weight: 1, opacity: 0.5, dashArray: '4,4', fill: false, interactive: false }

// target: { lat, lng, alt, loiterRadius (metres or null) }
export function createGuidedTargetLayer(map, { t }) {
  const group = L.layerGroup().addTo(map)
  let target = null

  function place(next) {
    clear()
    target = next
    if (next.loiterRadius) {
      group.addLayer(L.circle([next.lat, next.lng], {
        radius: next.loiterRadius, color: accentColour(), weight: 2, opacity: 0.85, fillOpacity: 0.08, dashArray: '4 4', interactive: false,
      }))
    }
    const icon = L.divIcon({ html: '<span class="tm-target-pulse"></span><span class="tm-target-dot"></span>', className: 'tm-target', iconSize: [22, 22], iconAnchor: [11, 11] })
    group.addLayer(L.marker([next.lat, next.lng], { icon, zIndexOffset: TARGET_Z, keyboard: false })
      .bindTooltip(textBlock([t('flightTelemetry.flightMap.guidedTarget', { alt: next.alt })]), { direction: 'top' }))
  }

  function clear() {
    group.clearLayers()
    target = null
  }

  return { place, clear, get target() { return target } }
}

function accentColour() {
  const value = globalThis.getComputedStyle?.(document.documentElement).getPropertyValue('--accent').trim()
  return value || '#9fe870'
}

// Rings of fixed radii, moved with the vehicle while shown.
export function createRangeRingLayer(map) {
  const group = L.layerGroup()
  let drawn = null // [{ circle, label }]

  function update(center) {
    if (!center) return
    const rings = rangeRings(center)
    if (!drawn) {
      drawn = rings.map(({ radius, label, labelAt }) => ({
        circle: L.circle([center.lat, center.lng], { ...RING, radius }).addTo(group),
        label: L.marker([labelAt.lat, labelAt.lng], { icon: textLabel(label, 'tm-ring-label'), interactive: false, keyboard: false }).addTo(group),
      }))
      return
    }
    rings.forEach(({ labelAt }, i) => {
      drawn[i].circle.setLatLng([center.lat, center.lng])
      drawn[i].label.setLatLng([labelAt.lat, labelAt.lng])
    })
  }

  function show(on, center) {
    if (on) {
      group.addTo(map)
      update(center)
    } else group.remove()
  }

  return { update, show }
}

// pois: [{ lat, lng, name }]; onRemove(index) is asked on a right click.
export function createPoiLayer(map, { onRemove }) {
  const group = L.layerGroup().addTo(map)
  function update(pois) {
    group.clearLayers()
    pois.forEach((poi, index) => {
      const marker = L.marker([poi.lat, poi.lng], { icon: textLabel(poi.name, 'tm-poi'), zIndexOffset: POI_Z, keyboard: false })
      marker.on('contextmenu', (e) => {
        L.DomEvent.stop(e.originalEvent)
        onRemove(index)
      })
      group.addLayer(marker)
    })
  }
  return { update, show: (on) => (on ? group.addTo(map) : group.remove()) }
}

// A label whose text is never read as markup.
export function textLabel(text, className) {
  const span = document.createElement('span')
  span.textContent = String(text)
  return L.divIcon({ html: span, className, iconSize: null })
}
