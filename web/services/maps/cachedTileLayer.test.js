import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { IDBFactory } from 'fake-indexeddb'
import { Blob as NodeBlob } from 'node:buffer'
import L from 'leaflet'

// The database clones with the platform's own structured clone, which knows the platform's Blob.
vi.stubGlobal('Blob', NodeBlob)

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82, 1, 2, 3, 4])
const HTML = new TextEncoder().encode('<html><body>quota exceeded</body></html>')
const TEMPLATE = 'https://127.0.0.1:8443/{z}/{x}/{y}.png'

let idb
let server
let map

// A tile server answering by URL: { status, type, body } or 'unreachable'; counts every request.
function fakeServer(answer = () => ({})) {
  const requests = []
  const fetch = vi.fn(async (url) => {
    requests.push(url)
    const a = answer(url)
    if (a === 'unreachable') throw new TypeError('Load failed')
    const { status = 200, type = 'image/png', body = PNG } = a
    return {
      ok: status >= 200 && status < 300,
      status,
      headers: new Headers({ 'content-type': type }),
      blob: async () => new NodeBlob([body], { type }),
    }
  })
  return { fetch, requests }
}

// A fresh page: the module as loaded after a restart, on whatever database is there.
// The module of the latest fresh page: the tiles' writes are its own.
let currentPage = null
async function freshPage() {
  vi.resetModules()
  currentPage = await import('./cachedTileLayer.js')
  return currentPage
}

// Asks the layer for one tile and lets the "image" load as soon as it has a source.
async function loadTile(layer, coords, { decodes = true } = {}) {
  const result = await new Promise((resolve) => {
    const tile = layer.createTile(coords, (error) => resolve({ tile, error, src: tile.getAttribute('src') }))
    const poll = setInterval(() => {
      const src = tile.getAttribute('src')
      if (!src) return
      clearInterval(poll)
      if (src.startsWith('blob:') && !decodes) tile.onerror(new Event('error'))
      else tile.onload(new Event('load'))
    }, 1)
  })
  // Storing is not awaited by the tile: wait until it landed.
  await currentPage.tileWritesSettled()
  return result
}

// Bounds away from the view, so the map itself asks for no tiles: each test asks for its own.
const ELSEWHERE = L.latLngBounds([80, 170], [81, 171])

function layerOn(module, template = TEMPLATE, options = {}) {
  const layer = module.createCachedTileLayer(template, { bounds: ELSEWHERE, ...options })
  layer.addTo(map)
  return layer
}

async function storedKeys() {
  const db = await new Promise((resolve, reject) => {
    const open = idb.open('tile-cache')
    open.onsuccess = () => resolve(open.result)
    open.onerror = () => reject(open.error)
  })
  try {
    if (!db.objectStoreNames.contains('tiles')) return []
    return await new Promise((resolve) => {
      const all = db.transaction('tiles').objectStore('tiles').getAllKeys()
      all.onsuccess = () => resolve(all.result)
    })
  } finally {
    db.close()
  }
}

const urlOf = (x, y = 0, z = 3) => `https://127.0.0.1:8443/${z}/${x}/${y}.png`

beforeEach(() => {
  idb = new IDBFactory()
  vi.stubGlobal('indexedDB', idb)
  server = fakeServer()
  vi.stubGlobal('fetch', server.fetch)
  const div = document.createElement('div')
  document.body.append(div)
  map = L.map(div).setView([0, 0], 3)
})

afterEach(() => {
  map.remove()
  vi.unstubAllGlobals()
  vi.stubGlobal('Blob', NodeBlob)
})

describe('cached tile layer', () => {
  it('fetches a tile once, then shows it from the database, also after a restart', async () => {
    let page = await freshPage()
    const first = await loadTile(layerOn(page), { x: 1, y: 2, z: 3 })
    expect(first.error).toBeNull()
    expect(first.src.startsWith('blob:')).toBe(true)
    expect(await storedKeys()).toEqual([urlOf(1, 2)])

    const again = await loadTile(layerOn(page), { x: 1, y: 2, z: 3 })
    expect(again.src.startsWith('blob:')).toBe(true)
    page = await freshPage()
    const afterRestart = await loadTile(layerOn(page), { x: 1, y: 2, z: 3 })
    expect(afterRestart.error).toBeNull()
    expect(afterRestart.src.startsWith('blob:')).toBe(true)
    expect(server.requests).toEqual([urlOf(1, 2)])
  })

  it.each([
    ['a 404', () => ({ status: 404, type: 'text/html', body: HTML })],
    ['a 500', () => ({ status: 500, type: 'text/plain', body: HTML })],
    ['no readable answer (no CORS header)', () => 'unreachable'],
  ])('%s: the image element loads the URL itself and nothing is stored', async (_, answer) => {
    server = fakeServer(answer)
    vi.stubGlobal('fetch', server.fetch)
    const page = await freshPage()
    const result = await loadTile(layerOn(page), { x: 4, y: 5, z: 3 })
    expect(result.src).toBe(urlOf(4, 5))
    expect(result.error).toBeNull()
    expect(await storedKeys()).toEqual([])
  })

  it('a server without CORS headers still gets its tiles shown, as plain images', async () => {
    server = fakeServer(() => 'unreachable')
    vi.stubGlobal('fetch', server.fetch)
    const page = await freshPage()
    const result = await loadTile(layerOn(page, TEMPLATE, { crossOrigin: true }), { x: 4, y: 5, z: 3 })
    expect(result.src).toBe(urlOf(4, 5))
    expect(result.tile.hasAttribute('crossorigin')).toBe(false)
  })

  it.each([
    ['an HTML page', 'text/html', HTML],
    ['an HTML page called an image', 'image/png', HTML],
    ['an image called something else', 'application/octet-stream', PNG],
    ['an empty body', 'image/png', new Uint8Array(0)],
  ])('a 200 with %s is shown but not kept', async (_, type, body) => {
    server = fakeServer(() => ({ type, body }))
    vi.stubGlobal('fetch', server.fetch)
    const page = await freshPage()
    await loadTile(layerOn(page), { x: 1, y: 1, z: 3 }, { decodes: false })
    expect(await storedKeys()).toEqual([])
    await loadTile(layerOn(page), { x: 1, y: 1, z: 3 }, { decodes: false })
    expect(server.requests.length).toBe(2)
  })

  it.each([
    ['no database in the page', () => undefined],
    ['a database that cannot be opened', () => ({ open() { throw new DOMException('denied', 'SecurityError') } })],
    ['a database whose open fails', () => ({
      open() {
        const request = {}
        setTimeout(() => request.onerror?.(new Event('error')))
        return request
      },
    })],
  ])('%s: tiles still show, straight from the server', async (_, database) => {
    vi.stubGlobal('indexedDB', database())
    const page = await freshPage()
    const result = await loadTile(layerOn(page), { x: 2, y: 3, z: 3 })
    expect(result.src).toBe(urlOf(2, 3))
    expect(result.error).toBeNull()
  })

  it('mends a database of its name that lacks its store, and caches in it', async () => {
    await new Promise((resolve) => {
      const open = idb.open('tile-cache', 1)
      open.onsuccess = () => resolve(open.result.close())
    })
    const page = await freshPage()
    await loadTile(layerOn(page), { x: 2, y: 2, z: 3 })
    const again = await loadTile(layerOn(page), { x: 2, y: 2, z: 3 })
    expect(again.src.startsWith('blob:')).toBe(true)
    expect(server.requests.length).toBe(1)
    expect(await storedKeys()).toEqual([urlOf(2, 2)])
  })

  it('fetches nothing for tiles of a layer taken off the map before they arrive', async () => {
    const page = await freshPage()
    // Without bounds: the map asks for the tiles of its view itself.
    const layer = page.createCachedTileLayer(TEMPLATE).addTo(map)
    expect(Object.keys(layer._tiles).length).toBeGreaterThan(0)
    map.removeLayer(layer)
    await new Promise((r) => setTimeout(r, 50))
    expect(server.requests).toEqual([])
    expect(await storedKeys()).toEqual([])
  })

  it('keeps the service key out of what it stores', async () => {
    const page = await freshPage()
    const template = 'https://127.0.0.1:8443/img_w/wmts?LAYER=img&TILECOL={x}&TILEROW={y}&TILEMATRIX={z}&tk=3d0f6e1b9c2a7d4e0b5f8c1a6e3d9b27'
    await loadTile(layerOn(page, template), { x: 6, y: 7, z: 3 })
    expect(server.requests).toEqual([template.replace('{x}', 6).replace('{y}', 7).replace('{z}', 3)])
    expect(await storedKeys()).toEqual(['https://127.0.0.1:8443/img_w/wmts?LAYER=img&TILECOL=6&TILEROW=7&TILEMATRIX=3&tk='])
    // A new key reads the same tiles.
    await loadTile(layerOn(page, template.replace('3d0f', 'ffff')), { x: 6, y: 7, z: 3 })
    expect(server.requests.length).toBe(1)
  })

  it('lets the database go when it is deleted under it, and caches again afterwards', async () => {
    const page = await freshPage()
    const layer = layerOn(page)
    await loadTile(layer, { x: 1, y: 1, z: 3 })
    const deleted = await new Promise((resolve) => {
      const request = idb.deleteDatabase('tile-cache')
      request.onsuccess = () => resolve('deleted')
      request.onblocked = () => resolve('blocked')
    })
    expect(deleted).toBe('deleted')
    const refetched = await loadTile(layer, { x: 1, y: 1, z: 3 })
    expect(refetched.src.startsWith('blob:')).toBe(true)
    expect(server.requests.length).toBe(2)
    expect(await storedKeys()).toEqual([urlOf(1, 1)])
  })

  it('forgets a stored tile that no longer decodes, so the next view fetches it again', async () => {
    const page = await freshPage()
    await loadTile(layerOn(page), { x: 1, y: 0, z: 3 })
    const broken = await loadTile(layerOn(page), { x: 1, y: 0, z: 3 }, { decodes: false })
    expect(broken.error?.message).toBe('cached tile failed')
    expect(await storedKeys()).toEqual([])
    await loadTile(layerOn(page), { x: 1, y: 0, z: 3 })
    expect(server.requests.length).toBe(2)
  })
})

describe('cache bound', () => {
  it('holds at most the given number of tiles, the oldest going first, also across restarts', async () => {
    let page = await freshPage()
    let layer = layerOn(page, TEMPLATE, { cacheMaxTiles: 3 })
    for (const x of [0, 1, 2, 3, 4]) await loadTile(layer, { x, y: 0, z: 3 })
    expect((await storedKeys()).sort()).toEqual([urlOf(2), urlOf(3), urlOf(4)])

    page = await freshPage()
    layer = layerOn(page, TEMPLATE, { cacheMaxTiles: 3 })
    await loadTile(layer, { x: 5, y: 0, z: 3 })
    expect((await storedKeys()).sort()).toEqual([urlOf(3), urlOf(4), urlOf(5)])
    // What was kept is still read from the database.
    const before = server.requests.length
    await loadTile(layer, { x: 3, y: 0, z: 3 })
    expect(server.requests.length).toBe(before)
  })

  it('holds the bound also when more tiles than it arrive at once', async () => {
    const page = await freshPage()
    const layer = layerOn(page, TEMPLATE, { cacheMaxTiles: 2 })
    await Promise.all([0, 1, 2, 3].map((x) => loadTile(layer, { x, y: 0, z: 3 })))
    expect((await storedKeys()).length).toBe(2)
  })

  it('holds at most the given number of bytes', async () => {
    const page = await freshPage()
    const layer = layerOn(page, TEMPLATE, { cacheMaxBytes: PNG.length * 2.5 })
    for (const x of [0, 1, 2, 3]) await loadTile(layer, { x, y: 0, z: 3 })
    expect((await storedKeys()).sort()).toEqual([urlOf(2), urlOf(3)])
  })

  it('a tile stored again counts once', async () => {
    const page = await freshPage()
    const layer = layerOn(page, TEMPLATE, { cacheMaxTiles: 2 })
    await loadTile(layer, { x: 0, y: 0, z: 3 })
    // Two layers asking for the same missing tile at once both fetch it and both store it.
    await Promise.all([loadTile(layer, { x: 1, y: 0, z: 3 }), loadTile(layerOn(page, TEMPLATE, { cacheMaxTiles: 2 }), { x: 1, y: 0, z: 3 })])
    expect((await storedKeys()).sort()).toEqual([urlOf(0), urlOf(1)])
  })
})
