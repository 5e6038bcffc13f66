import { afterEach, expect, it, vi } from 'vitest'
import L from 'leaflet'
import { createCanvasRenderer } from './canvasRenderer.js'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

it('lets a redraw queued before the map was removed find no canvas quietly', async () => {
  // happy-dom has no 2-D context: one whose drawing calls do nothing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(new Proxy({}, { get: (target, name) => target[name] ?? (() => {}) }))
  const container = document.createElement('div')
  container.style.cssText = 'width: 400px; height: 300px'
  document.body.appendChild(container)
  const map = L.map(container, { center: [47.3977, 8.5456], zoom: 15, renderer: createCanvasRenderer() })
  L.polyline([[47.3977, 8.5456], [47.3987, 8.5466]]).addTo(map) // queues a redraw
  map.setView([47.4, 8.55], 15, { animate: false }) // redraws at once, leaving the queued one behind
  map.remove()
  // With Leaflet's own renderer the orphaned redraw throws here, and the run fails on it.
  await new Promise((resolve) => setTimeout(resolve, 30))
  expect(container.querySelector('canvas')).toBe(null)
})
