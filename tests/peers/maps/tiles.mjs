// A stand-in for the four map tile services over HTTPS on 127.0.0.1: it answers each service's
// own path form with a 256x256 PNG in a colour of its own per layer, with the tile's z/x/y drawn on
// it, counts every request, and can be told to fail in the ways real services do.
import { serveHttps } from '../tls/httpsServer.mjs'
import { deflateSync } from 'node:zlib'

export const DEFAULT_TILE_SERVER_LIFETIME_MS = 10 * 60 * 1000
export const TILE_SIZE = 256

// Modes (all off by default):
//   notFound: answer 404 to every tile;  delayMs: wait this long before each answer;
//   noCors: leave out Access-Control-Allow-Origin;  nonImage: 200 with an HTML page;
//   key: Tianditu requests need tk equal to this (403 otherwise, as the service does).
const DEFAULT_MODE = { notFound: false, delayMs: 0, noCors: false, nonImage: false, key: null }

// Resolves to { origin, port, counts(), total(), requests(), reset(), setMode(patch), stop() }.
// tls: { certPem, keyPem } (tests/peers/tls/ca.mjs).
export function startTileServer({ tls, mode = {}, lifetimeMs = DEFAULT_TILE_SERVER_LIFETIME_MS, port = 0 } = {}) {
  let current = { ...DEFAULT_MODE, ...mode }
  let log = []
  const pngs = new Map()

  const handler = (req, res) => {
    const url = req.url
    if (url === '/__counts') return send(res, 200, 'application/json', JSON.stringify(countsOf(log)), false)
    log.push({ url, time: Date.now(), origin: req.headers.origin ?? null })
    const answer = () => {
      const tile = parseTileRequest(url)
      const cors = !current.noCors
      if (!tile) return send(res, 404, 'text/plain', 'no such tile service path\n', cors)
      if (tile.service === 'tianditu' && current.key !== null && tile.tk !== current.key) {
        return send(res, 403, 'text/xml', '<?xml version="1.0"?><ExceptionReport>key invalid</ExceptionReport>', cors)
      }
      if (current.notFound) return send(res, 404, 'text/html', '<html><body>Not Found</body></html>', cors)
      if (current.nonImage) return send(res, 200, 'text/html', '<html><body>Service busy, try later</body></html>', cors)
      const id = `${tile.layer}/${tile.z}/${tile.x}/${tile.y}`
      if (!pngs.has(id)) pngs.set(id, drawTile(tile))
      send(res, 200, 'image/png', pngs.get(id), cors)
    }
    if (current.delayMs > 0) setTimeout(answer, current.delayMs)
    else answer()
  }

  return serveHttps({ tls, port, lifetimeMs, handler, what: 'the tile server' })
    .then(({ origin, port: bound, stop }) => ({
      origin,
      port: bound,
      // url (path and query, as requested) -> number of requests
      counts: () => countsOf(log),
      total: () => log.length,
      requests: () => log.map((entry) => ({ ...entry })),
      reset: () => { log = [] },
      setMode: (patch) => { current = { ...current, ...patch } },
      stop,
    }))
}

function countsOf(log) {
  const counts = {}
  for (const { url } of log) counts[url] = (counts[url] ?? 0) + 1
  return counts
}

function send(res, status, type, body, cors) {
  const headers = {
    'Content-Type': type,
    // The program's own cache is under test, not the browser's.
    'Cache-Control': 'no-store',
  }
  if (cors) headers['Access-Control-Allow-Origin'] = '*'
  res.writeHead(status, headers)
  res.end(body)
}

// ------------------------------------------------------------------- paths --

const TDT_LAYERS = { vec_w: 'vec', cva_w: 'cva', img_w: 'img', cia_w: 'cia' }
const GOOGLE_LAYERS = { m: 'google-m', s: 'google-s', y: 'google-y' }

// { service, layer, z, x, y, tk? } for a request in one of the services' forms, else null.
export function parseTileRequest(url) {
  const [path, query = ''] = url.split('?')
  let m = /^\/(vec_w|cva_w|img_w|cia_w)\/wmts$/.exec(path)
  if (m) {
    const q = new URLSearchParams(query)
    const fixed = { SERVICE: 'WMTS', REQUEST: 'GetTile', VERSION: '1.0.0', LAYER: TDT_LAYERS[m[1]], STYLE: 'default',
      TILEMATRIXSET: 'w', FORMAT: 'tiles' }
    if (Object.entries(fixed).some(([k, v]) => q.get(k) !== v)) return null
    const [x, y, z] = ['TILECOL', 'TILEROW', 'TILEMATRIX'].map((k) => q.get(k))
    return tile('tianditu', TDT_LAYERS[m[1]], z, x, y, { tk: q.get('tk') ?? '' })
  }
  m = /^\/vt\/lyrs=([msy])&x=(\d+)&y=(\d+)&z=(\d+)$/.exec(path)
  if (m && !query) return tile('google', GOOGLE_LAYERS[m[1]], m[4], m[2], m[3])
  m = /^\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(path)
  if (m && !query) return tile('osm', 'osm', m[1], m[2], m[3])
  m = /^\/ArcGIS\/rest\/services\/World_Imagery\/MapServer\/tile\/(\d+)\/(\d+)\/(\d+)$/.exec(path)
  if (m && !query) return tile('esri', 'esri', m[1], m[3], m[2])
  return null
}

function tile(service, layer, z, x, y, extra = {}) {
  const [zn, xn, yn] = [z, x, y].map((v) => (/^\d+$/.test(v ?? '') ? Number(v) : NaN))
  if (![zn, xn, yn].every(Number.isInteger) || zn > 22 || xn >= 2 ** zn || yn >= 2 ** zn) return null
  return { service, layer, z: zn, x: xn, y: yn, ...extra }
}

// ------------------------------------------------------------------ pictures --

// Background (null: see-through, a label layer) and ink per layer.
export const LAYER_COLOURS = {
  vec: { background: [236, 228, 206], ink: [90, 70, 40] },
  img: { background: [46, 94, 60], ink: [240, 240, 220] },
  cva: { background: null, ink: [200, 30, 30] },
  cia: { background: null, ink: [255, 220, 60] },
  'google-m': { background: [220, 232, 248], ink: [30, 60, 120] },
  'google-s': { background: [60, 50, 90], ink: [250, 250, 250] },
  'google-y': { background: [110, 60, 40], ink: [250, 240, 200] },
  osm: { background: [242, 239, 233], ink: [170, 60, 20] },
  esri: { background: [20, 60, 90], ink: [200, 240, 255] },
}

// 3x5 glyphs, rows top to bottom.
const GLYPHS = {
  0: ['111', '101', '101', '101', '111'], 1: ['010', '110', '010', '010', '111'], 2: ['111', '001', '111', '100', '111'],
  3: ['111', '001', '111', '001', '111'], 4: ['101', '101', '111', '001', '001'], 5: ['111', '100', '111', '001', '111'],
  6: ['111', '100', '111', '101', '111'], 7: ['111', '001', '010', '010', '010'], 8: ['111', '101', '111', '101', '111'],
  9: ['111', '101', '111', '001', '111'], '/': ['001', '001', '010', '100', '100'], '-': ['000', '000', '111', '000', '000'],
  A: ['010', '101', '111', '101', '101'], C: ['111', '100', '100', '100', '111'], E: ['111', '100', '110', '100', '111'],
  G: ['111', '100', '101', '101', '111'], I: ['111', '010', '010', '010', '111'], M: ['101', '111', '111', '101', '101'],
  O: ['111', '101', '101', '101', '111'], R: ['110', '101', '110', '101', '101'], S: ['111', '100', '111', '001', '111'],
  V: ['101', '101', '101', '101', '010'], Y: ['101', '101', '010', '010', '010'], L: ['100', '100', '100', '100', '111'],
  X: ['101', '101', '010', '101', '101'], Z: ['111', '001', '010', '100', '111'], ' ': ['000', '000', '000', '000', '000'],
}
const SCALE = 5

// A PNG (8-bit RGBA) of the tile: its layer's background, a thin frame, the layer's name, z, x and y.
export function drawTile({ layer, z, x, y }) {
  const { background, ink } = LAYER_COLOURS[layer] ?? { background: [128, 128, 128], ink: [0, 0, 0] }
  const pixels = new Uint8Array(TILE_SIZE * TILE_SIZE * 4)
  const put = (px, py, [r, g, b]) => {
    if (px < 0 || py < 0 || px >= TILE_SIZE || py >= TILE_SIZE) return
    const i = (py * TILE_SIZE + px) * 4
    pixels[i] = r
    pixels[i + 1] = g
    pixels[i + 2] = b
    pixels[i + 3] = 255
  }
  if (background) for (let py = 0; py < TILE_SIZE; py++) for (let px = 0; px < TILE_SIZE; px++) put(px, py, background)
  for (let i = 0; i < TILE_SIZE; i++) {
    put(i, 0, ink)
    put(0, i, ink)
  }
  // Label layers write lower down, so the base layer's own text stays readable beneath them.
  const top = background ? 16 : 140
  const lines = [layer.toUpperCase(), `Z${z}`, `X${x}`, `Y${y}`]
  lines.forEach((line, i) => text(line, 16, top + i * 6 * SCALE, ink, put))
  return encodePng(pixels, TILE_SIZE, TILE_SIZE)
}

function text(words, left, top, ink, put) {
  let cx = left
  for (const ch of words) {
    const glyph = GLYPHS[ch] ?? GLYPHS[' ']
    glyph.forEach((row, gy) => [...row].forEach((bit, gx) => {
      if (bit !== '1') return
      for (let dy = 0; dy < SCALE; dy++) for (let dx = 0; dx < SCALE; dx++) put(cx + gx * SCALE + dx, top + gy * SCALE + dy, ink)
    }))
    cx += 4 * SCALE
  }
}

export function encodePng(rgba, width, height) {
  const raw = Buffer.alloc((width * 4 + 1) * height)
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1)
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bit depth
  header[9] = 6 // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

function chunk(type, data) {
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}
