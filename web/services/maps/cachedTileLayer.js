// A Leaflet tile layer that keeps the tiles it downloads in IndexedDB, so a map seen once draws
// again without the network. The database never stops tiles from showing: without it they load
// straight from the server, uncached.
import L from 'leaflet'

export const TILE_CACHE_DB = 'tile-cache'
export const TILE_STORE = 'tiles'
// Enough for a few flights' worth of areas at all zooms; the oldest tiles go first beyond it.
export const DEFAULT_CACHE_MAX_TILES = 5000
export const DEFAULT_CACHE_MAX_BYTES = 200 * 1024 * 1024

const TIME_INDEX = 'storedAt'

export function createCachedTileLayer(urlTemplate, options = {}) {
  return new CachedTileLayer(urlTemplate, options)
}

// The key a tile is stored under: its URL without the service key's value, which must not be kept.
export function tileCacheKey(url) {
  return String(url).replace(/([?&]tk=)[^&#]*/gi, '$1')
}

const CachedTileLayer = L.TileLayer.extend({
  options: {
    cacheMaxTiles: DEFAULT_CACHE_MAX_TILES,
    cacheMaxBytes: DEFAULT_CACHE_MAX_BYTES,
  },

  createTile(coords, done) {
    const tile = document.createElement('img')
    tile.alt = ''
    tile.setAttribute('role', 'presentation')
    if (this.options.crossOrigin || this.options.crossOrigin === '') {
      tile.crossOrigin = this.options.crossOrigin === true ? '' : this.options.crossOrigin
    }
    const url = this.getTileUrl(coords)
    const abort = new AbortController()
    pendingTiles.set(tile, abort)
    loadTile(this, tile, url, done, abort.signal)
      .catch((error) => failTile(this, tile, done, error))
      .finally(() => pendingTiles.delete(tile))
    return tile
  },

  // A tile the map no longer shows (panned away, layer removed) stops where it is: no fetch for it.
  _removeTile(key) {
    const tile = this._tiles[key]?.el
    if (tile) pendingTiles.get(tile)?.abort()
    return L.TileLayer.prototype._removeTile.call(this, key)
  },
})

const pendingTiles = new WeakMap()

async function loadTile(layer, tile, url, done, signal) {
  const key = tileCacheKey(url)
  const db = await openTileCache()
  if (signal.aborted) return
  if (!db) return loadDirect(layer, tile, url, done)
  const cached = queuedTile(key) ?? await readTile(db, key)
  if (signal.aborted) return
  if (cached) {
    return showBlob(layer, tile, cached, done, 'cached tile failed', () => forgetTile(db, key))
  }
  let response
  try {
    response = await fetch(url, { mode: 'cors', credentials: 'omit', signal })
  } catch {
    if (signal.aborted) return
    // No answer the page may read (no CORS header, network down): the image element may still load
    // it, though only as a plain image: asking it for CORS would fail the same way.
    tile.removeAttribute('crossorigin')
    return loadDirect(layer, tile, url, done)
  }
  if (!response.ok) return loadDirect(layer, tile, url, done)
  let blob
  try {
    blob = await response.blob()
  } catch {
    if (signal.aborted) return
    return loadDirect(layer, tile, url, done)
  }
  // An error page served with 200 would otherwise show as a broken tile for good.
  if (await isImage(blob, response.headers.get('content-type'))) {
    storeTile(db, key, blob, layer.options)
  }
  if (!signal.aborted) showBlob(layer, tile, blob, done, 'tile load failed')
}

function loadDirect(layer, tile, url, done) {
  tile.onload = () => done(null, tile)
  tile.onerror = (e) => failTile(layer, tile, done, e)
  tile.src = url
}

function showBlob(layer, tile, blob, done, failure, onFailure) {
  const objectUrl = URL.createObjectURL(blob)
  tile.onload = () => {
    URL.revokeObjectURL(objectUrl)
    done(null, tile)
  }
  tile.onerror = () => {
    URL.revokeObjectURL(objectUrl)
    onFailure?.()
    failTile(layer, tile, done, new Error(failure))
  }
  tile.src = objectUrl
}

// As Leaflet's own tiles fail: its error tile, when the layer names one.
function failTile(layer, tile, done, error) {
  const errorUrl = layer.options.errorTileUrl
  if (errorUrl && tile.getAttribute('src') !== errorUrl) tile.src = errorUrl
  done(error, tile)
}

// ------------------------------------------------------------------- database --

let opening = null

// One open per page, shared by every tile; null when there is no database to be had.
export function openTileCache() {
  if (!opening) {
    const pending = openDatabase().then((db) => {
      if (!db) return null
      // Someone deleting or upgrading the database (clearing site data) must not wait on us:
      // let go, and the next tile opens it afresh.
      const release = () => {
        db.close()
        if (opening === pending) {
          opening = null
          totals = null
        }
      }
      db.onversionchange = release
      db.onclose = release
      return db
    })
    opening = pending
  }
  return opening
}

// The database as this code needs it. A database of that name without the store or its index (left
// by anything else) would turn every lookup into an error for good; it is mended by an upgrade.
async function openDatabase() {
  const db = await openRequest(() => globalThis.indexedDB?.open(TILE_CACHE_DB))
  if (!db || hasSchema(db)) return db
  const version = db.version + 1
  db.close()
  const mended = await openRequest(() => globalThis.indexedDB.open(TILE_CACHE_DB, version))
  if (mended && !hasSchema(mended)) {
    mended.close()
    return null
  }
  return mended
}

function openRequest(open) {
  return new Promise((resolve) => {
    let request
    try {
      request = open()
    } catch {
      request = null
    }
    if (!request) return resolve(null)
    let given = false
    const give = (db) => {
      given = true
      resolve(db)
    }
    request.onupgradeneeded = () => {
      const db = request.result
      const store = db.objectStoreNames.contains(TILE_STORE)
        ? request.transaction.objectStore(TILE_STORE)
        : db.createObjectStore(TILE_STORE)
      if (!store.indexNames.contains(TIME_INDEX)) store.createIndex(TIME_INDEX, TIME_INDEX)
    }
    // An open that was given up as blocked and succeeds later is closed, so it blocks nobody else.
    request.onsuccess = () => (given ? request.result.close() : give(request.result))
    request.onerror = () => give(null)
    request.onblocked = () => give(null)
  })
}

function hasSchema(db) {
  if (!db.objectStoreNames.contains(TILE_STORE)) return false
  try {
    return db.transaction(TILE_STORE, 'readonly').objectStore(TILE_STORE).indexNames.contains(TIME_INDEX)
  } catch {
    return false
  }
}

const requestResult = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result)
  request.onerror = () => reject(request.error)
})

const finished = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve()
  tx.onerror = () => reject(tx.error)
  tx.onabort = () => reject(tx.error)
})

async function readTile(db, key) {
  try {
    const record = await requestResult(db.transaction(TILE_STORE, 'readonly').objectStore(TILE_STORE).get(key))
    return record?.blob instanceof Blob ? record.blob : null
  } catch {
    return null
  }
}

function forgetTile(db, key) {
  writes = writes.then(async () => {
    const tx = db.transaction(TILE_STORE, 'readwrite')
    const store = tx.objectStore(TILE_STORE)
    const old = await requestResult(store.get(key))
    store.delete(key)
    await finished(tx)
    if (totals && old) {
      totals.count -= 1
      totals.bytes -= old.size ?? 0
    }
  }).catch(() => {})
}

// Writes go one after another so the running totals stay true; the first one counts what is there.
// Tiles that arrive together are stored in one transaction: one per tile is slow enough that a view
// shown again soon after would still miss some.
let writes = Promise.resolve()
let totals = null
let lastStamp = 0
let queued = new Map()

// Resolves once every tile handed to the cache so far is written or has failed to be.
export const tileWritesSettled = () => writes

function storeTile(db, key, blob, limits) {
  const first = queued.size === 0
  queued.set(key, { db, blob, limits })
  if (first) writes = writes.then(flushWrites).catch(() => {
    // A failed write leaves totals unknown; the next one counts again.
    totals = null
  })
}

// What is waiting to be stored is as good as stored for a tile asked for meanwhile.
const queuedTile = (key) => queued.get(key)?.blob ?? null

async function flushWrites() {
  const batch = queued
  queued = new Map()
  const { db, limits: { cacheMaxTiles, cacheMaxBytes } } = [...batch.values()].at(-1)
  // Tiles meant for a database since let go are not kept.
  const items = [...batch].filter(([, item]) => item.db === db)
  if (!totals) totals = await countTiles(db)
  const tx = db.transaction(TILE_STORE, 'readwrite')
  const store = tx.objectStore(TILE_STORE)
  const olds = await Promise.all(items.map(([key]) => requestResult(store.get(key))))
  let { count, bytes } = totals
  items.forEach(([key, { blob }], i) => {
    // Strictly increasing, so two tiles stored in the same millisecond still leave in order.
    lastStamp = Math.max(Date.now(), lastStamp + 1)
    store.put({ blob, size: blob.size, [TIME_INDEX]: lastStamp }, key)
    count += olds[i] ? 0 : 1
    bytes += blob.size - (olds[i]?.size ?? 0)
  })
  if (count > cacheMaxTiles || bytes > cacheMaxBytes) {
    const cursors = store.index(TIME_INDEX).openCursor()
    await new Promise((resolve, reject) => {
      cursors.onerror = () => reject(cursors.error)
      cursors.onsuccess = () => {
        const cursor = cursors.result
        if (!cursor || (count <= cacheMaxTiles && bytes <= cacheMaxBytes)) return resolve()
        count -= 1
        bytes -= cursor.value.size ?? 0
        cursor.delete()
        cursor.continue()
      }
    })
  }
  await finished(tx)
  totals = { count, bytes }
}

async function countTiles(db) {
  const tx = db.transaction(TILE_STORE, 'readonly')
  const cursors = tx.objectStore(TILE_STORE).openCursor()
  let count = 0
  let bytes = 0
  await new Promise((resolve, reject) => {
    cursors.onerror = () => reject(cursors.error)
    cursors.onsuccess = () => {
      const cursor = cursors.result
      if (!cursor) return resolve()
      count += 1
      bytes += cursor.value?.size ?? 0
      lastStamp = Math.max(lastStamp, cursor.value?.[TIME_INDEX] ?? 0)
      cursor.continue()
    }
  })
  return { count, bytes }
}

// ---------------------------------------------------------------------- images --

const SIGNATURES = [
  [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], // PNG
  [0xff, 0xd8, 0xff], // JPEG
  [0x47, 0x49, 0x46, 0x38], // GIF8
]

export async function isImage(blob, contentType) {
  if (!/^image\//i.test(contentType ?? '') || blob.size < 12) return false
  let head
  try {
    head = new Uint8Array(await blob.slice(0, 12).arrayBuffer())
  } catch {
    return false
  }
  if (SIGNATURES.some((sig) => sig.every((b, i) => head[i] === b))) return true
  const ascii = (from, to) => String.fromCharCode(...head.subarray(from, to))
  return ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WEBP'
}
