// The mission's pins and loiter circles. Rows are never changed in place, so a pin whose row object is the
// one it was drawn from is left alone: an edit rebuilds the pins of the rows it replaced, a change of the
// selection restyles only the pins whose look changed.
//
// Drags: the dragged pin's selected companions follow it live (onMove reports where they are), and the drop
// is one store operation, so one undo step.
import L from 'leaflet'
import { isDrawn, loiterCircleRadius, pinTooltip, pinZOffset } from '../missionMapDisplay.js'
import { bindDragTooltip } from './dragTooltip.js'
import { escapeHtml, pinIcon } from './icons.js'

const LOITER_CIRCLE = { color: '#26c6da', weight: 2, dashArray: '6 4', fillOpacity: 0.08, interactive: false }

// host: { store, t, vehicleType(), onSelect(index), onContextMenu(index, latlng, event), onMove(overrides) }
export function createMissionPins(map, host) {
  const group = L.layerGroup().addTo(map)
  const circles = L.layerGroup().addTo(map)
  let entries = new Map() // row -> { marker, circle, index, look }
  let byIndex = []
  let drag = null

  function update() {
    const { store } = host
    const next = new Map()
    const list = []
    store.items.forEach((row, index) => {
      if (!isDrawn(row)) return
      const state = pinState(store, row, index)
      const look = `${state.selected || state.focused ? 's' : ''}${state.current ? 'c' : ''}`
      let entry = entries.get(row)
      if (entry) {
        entries.delete(row)
        // A new icon under the pointer would end the drag: the dragged pin is restyled after its drop.
        if (entry.look !== look && drag?.entry !== entry) {
          entry.marker.setIcon(pinIcon(row.command, row.seq, state))
          entry.marker.setZIndexOffset(pinZOffset(state))
          entry.look = look
        }
        entry.index = index
      } else {
        entry = build(row, index, state, look)
      }
      next.set(row, entry)
      list[index] = entry
    })
    for (const old of entries.values()) drop(old)
    entries = next
    byIndex = list
  }

  function build(row, index, state, look) {
    const entry = { row, index, look, circle: null }
    const marker = L.marker([row.lat, row.lng], {
      icon: pinIcon(row.command, row.seq, state), draggable: true, zIndexOffset: pinZOffset(state), autoPan: false,
    })
    bindDragTooltip(marker, () => tooltipHtml(row), { direction: 'top' })
    marker.on('click', (e) => pinClicked(entry, e.originalEvent))
    marker.on('contextmenu', (e) => host.onContextMenu(entry.index, marker.getLatLng(), e))
    marker.on('dragstart', () => dragStarted(entry))
    marker.on('drag', () => dragged(entry))
    marker.on('dragend', () => dropped(entry))
    entry.marker = marker.addTo(group)
    const radius = loiterCircleRadius(row)
    if (radius !== null) entry.circle = L.circle([row.lat, row.lng], { ...LOITER_CIRCLE, radius }).addTo(circles)
    return entry
  }

  function drop(entry) {
    entry.marker.remove()
    entry.circle?.remove()
  }

  function tooltipHtml(row) {
    const tip = pinTooltip(row, { vehicleType: host.vehicleType(), t: host.t })
    return `<b style="color:${tip.color}">${escapeHtml(tip.seq)}</b> ${escapeHtml(tip.name)}` +
      tip.lines.map((line) => `<br>${escapeHtml(line)}`).join('')
  }

  function pinClicked(entry, event) {
    const { store } = host
    if (event?.ctrlKey || event?.metaKey) store.selectToggle(entry.index)
    else store.selectOne(entry.index)
    host.onSelect(entry.index)
  }

  function dragStarted(entry) {
    const { store } = host
    if (!store.selectedIndices.has(entry.index)) store.selectOne(entry.index)
    const start = entry.marker.getLatLng()
    const companions = [...store.selectedIndices]
      .filter((i) => i !== entry.index && byIndex[i])
      .map((i) => ({ entry: byIndex[i], start: byIndex[i].marker.getLatLng() }))
    drag = { entry, start, companions }
  }

  function dragged(entry) {
    if (drag?.entry !== entry) return
    const { dLat, dLng } = offsetOf(drag)
    const overrides = new Map([[entry.index, entry.marker.getLatLng()]])
    entry.circle?.setLatLng(entry.marker.getLatLng())
    for (const { entry: other, start } of drag.companions) {
      const at = L.latLng(start.lat + dLat, start.lng + dLng)
      other.marker.setLatLng(at)
      other.circle?.setLatLng(at)
      overrides.set(other.index, at)
    }
    host.onMove(overrides)
  }

  function dropped(entry) {
    if (drag?.entry !== entry) return
    const { store } = host
    const { dLat, dLng } = offsetOf(drag)
    const together = drag.companions.length > 0
    drag = null
    if (together) store.moveSelectedWaypoints(dLat, dLng)
    else {
      const { lat, lng } = entry.marker.getLatLng()
      store.moveWaypoint(entry.index, lat, lng)
    }
  }

  function offsetOf({ entry, start }) {
    const now = entry.marker.getLatLng()
    return { dLat: now.lat - start.lat, dLng: now.lng - start.lng }
  }

  function clear() {
    for (const entry of entries.values()) drop(entry)
    entries = new Map()
    byIndex = []
  }

  return { update, clear, get dragging() { return drag !== null } }
}

function pinState(store, row, index) {
  return {
    selected: store.selectedIndices.has(index),
    focused: store.selectedIndex === index,
    current: row.seq === store.currentWaypoint,
  }
}
