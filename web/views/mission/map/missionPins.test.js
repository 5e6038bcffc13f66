import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import L from 'leaflet'
import { destinationPoint } from '../../../services/missionModel.js'
import { useMissionStore } from '../../../stores/mission.js'
import { displayCatalogue } from '../displayCatalogue.js'
import { createMissionPins } from './missionPins.js'
import { createFenceLayer, createHomeLayer, createRallyLayer } from './pointLayers.js'

const { t } = displayCatalogue('en')
const HOME = { lat: 47.3977, lng: 8.5456 }
const north = (metres) => destinationPoint(HOME.lat, HOME.lng, 0, metres)

let map
let store
let moves
let selected

beforeEach(() => {
  setActivePinia(createPinia())
  store = useMissionStore()
  const container = document.createElement('div')
  container.style.cssText = 'width: 800px; height: 600px'
  document.body.appendChild(container)
  map = L.map(container, { center: [HOME.lat, HOME.lng], zoom: 15 })
  moves = []
  selected = []
})

afterEach(() => {
  map.remove()
  document.body.innerHTML = ''
})

function pins() {
  const layer = createMissionPins(map, {
    store, t, vehicleType: () => 'copter',
    onSelect: (index) => selected.push(index),
    onContextMenu: () => {},
    onMove: (overrides) => moves.push(new Map(overrides)),
  })
  layer.update()
  return layer
}

// The pin drawn at a row's place.
function pinOf(row) {
  let found = null
  map.eachLayer((layer) => {
    if (layer instanceof L.Marker && layer.getElement()?.classList.contains('mm-pin') && layer.getLatLng().equals([row.lat, row.lng])) found = layer
  })
  if (!found) throw new Error(`no pin at ${row.lat}, ${row.lng}`)
  return found
}

// What the marker's own drag handler does: start, move under the pointer, drop.
function drag(marker, to) {
  marker.fire('dragstart')
  marker.setLatLng(to)
  marker.fire('drag', { latlng: marker.getLatLng() })
  marker.fire('dragend')
}

const positions = () => store.items.map(({ lat, lng }) => [lat, lng])

describe('dragging pins', () => {
  beforeEach(() => {
    store.addWaypoints([HOME, north(100), north(200), north(300)].map((p) => ({ ...p, alt: 40 })))
  })

  it('moves three selected pins by the same offset in one undo step; the others follow while dragging', () => {
    store.selectRange([0, 1, 3])
    const layer = pins()
    const before = store.items
    const moveSelected = vi.spyOn(store, 'moveSelectedWaypoints')
    const moveOne = vi.spyOn(store, 'moveWaypoint')
    const dLat = 10 / 111320
    const companion = pinOf(before[3])

    drag(pinOf(before[1]), [before[1].lat + dLat, before[1].lng])

    expect(moves).toHaveLength(1)
    expect([...moves[0].keys()].sort()).toEqual([0, 1, 3])
    expect(moves[0].get(3).lat).toBeCloseTo(before[3].lat + dLat, 12)
    expect(companion.getLatLng().lat).toBeCloseTo(before[3].lat + dLat, 12)
    expect(moveSelected).toHaveBeenCalledTimes(1)
    expect(moveSelected.mock.calls[0][0]).toBeCloseTo(dLat, 12)
    expect(moveSelected.mock.calls[0][1]).toBeCloseTo(0, 12)
    expect(moveOne).not.toHaveBeenCalled()
    expect(store.items[2]).toBe(before[2])
    ;[0, 1, 3].forEach((i) => expect(store.items[i].lat).toBeCloseTo(before[i].lat + dLat, 12))

    store.undo()
    expect(positions()).toEqual(before.map(({ lat, lng }) => [lat, lng]))
    expect(store.canUndo).toBe(true) // the waypoints' own step is left
    layer.clear()
  })

  it('selects an unselected pin alone when its drag starts and drops it with one move', () => {
    store.selectRange([0, 3])
    pins()
    const moveSelected = vi.spyOn(store, 'moveSelectedWaypoints')
    const target = north(150)

    drag(pinOf(store.items[2]), [target.lat, target.lng])

    expect([...store.selectedIndices]).toEqual([2])
    expect(moveSelected).not.toHaveBeenCalled()
    expect([store.items[2].lat, store.items[2].lng]).toEqual([target.lat, target.lng])
    expect(positions()[0]).toEqual([HOME.lat, HOME.lng])
  })

  it.each([
    ['a plain click selects the pin alone', {}, [2]],
    ['Ctrl adds it to the selection', { ctrlKey: true }, [0, 2]],
    ['Cmd adds it to the selection', { metaKey: true }, [0, 2]],
  ])('%s', (_, keys, selection) => {
    store.selectRange([0])
    pins()
    pinOf(store.items[2]).fire('click', { originalEvent: new MouseEvent('click', keys) })
    expect([...store.selectedIndices].sort()).toEqual(selection)
    expect(selected).toEqual([2])
  })

  it('restyles only the pin whose selection changed, and rebuilds none', () => {
    const layer = pins()
    const elements = store.items.map((row) => pinOf(row).getElement())
    const setIcon = vi.spyOn(L.Marker.prototype, 'setIcon')
    store.selectOne(1)
    layer.update()
    expect(setIcon).toHaveBeenCalledTimes(1)
    expect(setIcon.mock.contexts[0]).toBe(pinOf(store.items[1]))
    const now = store.items.map((row) => pinOf(row).getElement())
    expect(now.every((element, i) => element === elements[i])).toBe(true)
    expect(now.map((element) => element.classList.contains('mm-pin-selected'))).toEqual([false, true, false, false])
    setIcon.mockRestore()
  })
})

describe('dragging home', () => {
  it('places home where it was dropped with no altitude (the ground height there is unknown)', () => {
    store.onHomePosition(HOME.lat, HOME.lng, 488)
    const homeMoves = []
    createHomeLayer(map, { store, t, emit: () => {}, onHomeMove: (at) => homeMoves.push(at) }).update()
    let marker = null
    map.eachLayer((layer) => {
      if (layer instanceof L.Marker && layer.getElement()?.classList.contains('mm-home')) marker = layer
    })
    const target = north(50)
    drag(marker, [target.lat, target.lng])
    expect(store.homePosition).toEqual({ lat: target.lat, lng: target.lng, alt: null })
    expect(homeMoves).toHaveLength(1)
    store.undo()
    expect(store.homePosition).toEqual({ lat: HOME.lat, lng: HOME.lng, alt: 488 })
  })
})

describe('dropping a rally point or fence vertex', () => {
  it.each([
    ['rally point', createRallyLayer, (s) => s.rallyPoints, (p) => store.addRallyPoint(p.lat, p.lng, 30)],
    ['fence vertex', createFenceLayer, (s) => s.fencePoints, (p) => store.addFencePoint(p.lat, p.lng)],
  ])('moves that %s in the plan and no other', (_, createLayer, list, add) => {
    const [first, second] = [north(0), north(100)]
    add(first)
    add(second)
    createLayer(map, { store, t, emit: () => {} }).update()
    let marker = null
    map.eachLayer((layer) => {
      if (layer instanceof L.Marker && layer.getLatLng().equals([second.lat, second.lng])) marker = layer
    })
    const to = north(250)
    drag(marker, [to.lat, to.lng])
    expect(list(store).map(({ lat, lng }) => [lat, lng])).toEqual([[first.lat, first.lng], [to.lat, to.lng]])
  })
})

describe('tooltips of dragged markers', () => {
  // The marker with that class name, once its layer has drawn it.
  function markerWith(className) {
    let found = null
    map.eachLayer((layer) => {
      if (layer instanceof L.Marker && layer.getElement()?.classList.contains(className)) found = layer
    })
    if (!found) throw new Error(`no marker .${className}`)
    return found
  }
  const tipOpen = (marker) => Boolean(marker.getTooltip()?.isOpen())
  const host = () => ({ store, t, emit: () => {}, onHomeMove: () => {} })

  // A tooltip left open would be placed anew, the page laid out, on every move of the drag.
  it.each([
    ['a pin', 'mm-pin', () => {
      store.addWaypoints([{ ...HOME, alt: 40 }])
      pins()
    }],
    ['home', 'mm-home', () => {
      store.onHomePosition(HOME.lat, HOME.lng, 488)
      createHomeLayer(map, host()).update()
    }],
    ['a rally point', 'mm-rally', () => {
      store.addRallyPoint(HOME.lat, HOME.lng, 30)
      createRallyLayer(map, host()).update()
    }],
    ['a fence vertex', 'mm-fence', () => {
      store.addFencePoint(HOME.lat, HOME.lng)
      createFenceLayer(map, host()).update()
    }],
  ])('%s shows none while dragged, a hover included, and its own again after the drop', (_, className, draw) => {
    draw()
    const marker = markerWith(className)
    marker.fire('mouseover')
    expect(tipOpen(marker)).toBe(true)
    const content = marker.getTooltip().getContent()

    marker.fire('dragstart')
    expect(tipOpen(marker)).toBe(false)
    marker.fire('mouseover')
    const to = north(30)
    marker.setLatLng([to.lat, to.lng])
    marker.fire('drag', { latlng: marker.getLatLng() })
    expect(tipOpen(marker)).toBe(false)

    marker.fire('dragend')
    marker.fire('mouseover')
    expect(tipOpen(marker)).toBe(true)
    expect(marker.getTooltip().getContent()).toBe(content)
  })
})
