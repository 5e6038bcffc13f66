import { afterEach, describe, expect, it, vi } from 'vitest'
import L from 'leaflet'
import { POI_STORAGE_KEY, loadPois, savePois } from './pois.js'
import { createPoiLayer } from './overlayLayers.js'

// A storage holding one value under the key (undefined: none).
const storageWith = (value) => {
  const data = new Map(value === undefined ? [] : [[POI_STORAGE_KEY, value]])
  return { getItem: (key) => data.get(key) ?? null, setItem: (key, text) => data.set(key, text) }
}
const TOWER = { lat: 47.3977, lng: 8.5456, name: 'Tower' }

describe('stored points of interest', () => {
  it.each([
    ['none stored', undefined, []],
    ['an empty list', '[]', []],
    ['text that is not JSON', '{oops', []],
    ['JSON that is not a list', '{"lat":1}', []],
    ['entries without a place or a name dropped', JSON.stringify([TOWER, { lat: 'x', lng: 1, name: 'A' }, { lat: 1, lng: 2 }, { lat: 1, lng: 2, name: '' }]), [TOWER]],
  ])('%s', (_, stored, pois) => {
    expect(loadPois(storageWith(stored))).toEqual(pois)
  })

  it('reads back what it wrote, without extra fields', () => {
    const storage = storageWith(undefined)
    savePois([{ ...TOWER, extra: true }], storage)
    expect(loadPois(storage)).toEqual([TOWER])
  })
})

describe('point of interest labels', () => {
  let map
  afterEach(() => {
    map?.remove()
    document.body.innerHTML = ''
  })

  it('shows a name with markup as text, and asks to remove the label right-clicked', () => {
    const container = document.createElement('div')
    container.style.cssText = 'width: 600px; height: 400px'
    document.body.appendChild(container)
    map = L.map(container, { center: [TOWER.lat, TOWER.lng], zoom: 15 })
    const onRemove = vi.fn()
    const name = '<img src=x onerror=alert(1)> & <b>Tower</b>'
    createPoiLayer(map, { onRemove }).update([TOWER, { lat: 47.3987, lng: 8.5466, name }])
    const labels = [...container.querySelectorAll('.tm-poi')]
    expect(labels.map((label) => label.textContent)).toEqual(['Tower', name])
    expect(container.querySelectorAll('.tm-poi img, .tm-poi b')).toHaveLength(0)

    labels[1].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 10, clientY: 10 }))
    expect(onRemove.mock.calls).toEqual([[1]])
  })
})
