// A stand-in terrain service over HTTPS on 127.0.0.1: quantized-mesh-1.0 tiles of a generated
// height field under /api/ion/, with the layer description, the oct-encoded vertex normals when the
// client asks for them, and a mode in which it cannot be reached. The encoder follows the public
// description of the format: an 88-byte header, zig-zag delta-coded vertices, high-water-mark
// coded triangle indices, the four edge lists, then the extensions.
import { serveHttps } from '../tls/httpsServer.mjs'

export const DEFAULT_TERRAIN_LIFETIME_MS = 10 * 60 * 1000
export const TERRAIN_PATH = '/api/ion/'
export const MAX_LEVEL = 14
// Vertices along a tile's side.
export const GRID = 17

const WGS84 = { a: 6378137, b: 6356752.314245179 }
const QUANTIZED_MAX = 32767

// The ground the stand-in serves: low hills of 4 to 20 m, below the generated logs' home height.
export function heightAt(lat, lng) {
  return 12 + 6 * Math.sin(lat * 40) * Math.cos(lng * 40) + 2 * Math.sin(lng * 170)
}

// Modes: unreachable (every connection is dropped at once), delayMs.
// Resolves to { origin, url (the terrain setting), requests(), counts(), reset(), setMode(patch), stop() }.
export function startTerrainServer({ tls, mode = {}, lifetimeMs = DEFAULT_TERRAIN_LIFETIME_MS, port = 0 } = {}) {
  let current = { unreachable: false, delayMs: 0, ...mode }
  let log = []
  const handler = (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1')
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Cache-Control': 'no-store' }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors)
      return res.end()
    }
    const accept = String(req.headers.accept ?? '')
    log.push({ path: url.pathname, accept, extensions: url.searchParams.get('extensions') ?? '', time: Date.now() })
    const answer = () => {
      if (url.pathname === `${TERRAIN_PATH}layer.json`) {
        res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
        return res.end(JSON.stringify(layerJson()))
      }
      const tile = new RegExp(`^${TERRAIN_PATH}(\\d+)/(\\d+)/(\\d+)\\.terrain$`).exec(url.pathname)
      if (!tile) {
        res.writeHead(404, { ...cors, 'Content-Type': 'text/plain' })
        return res.end('no such terrain path\n')
      }
      const [z, x, y] = tile.slice(1).map(Number)
      if (z > MAX_LEVEL || x >= 2 ** (z + 1) || y >= 2 ** z) {
        res.writeHead(404, { ...cors, 'Content-Type': 'text/plain' })
        return res.end('no such tile\n')
      }
      const normals = /octvertexnormals/.test(accept) || /octvertexnormals/.test(url.searchParams.get('extensions') ?? '')
      res.writeHead(200, { ...cors, 'Content-Type': 'application/vnd.quantized-mesh' })
      res.end(encodeTile(z, x, y, { normals }))
    }
    if (current.delayMs > 0) setTimeout(answer, current.delayMs)
    else answer()
  }

  return serveHttps({ tls, port, lifetimeMs, handler, accept: () => !current.unreachable, what: 'the terrain server' })
    .then(({ origin, sockets, stop }) => ({
      origin,
      url: origin,
      requests: () => log.map((entry) => ({ ...entry })),
      counts: () => ({
        layer: log.filter((e) => e.path.endsWith('layer.json')).length,
        tiles: log.filter((e) => e.path.endsWith('.terrain')).length,
      }),
      reset: () => { log = [] },
      setMode: (patch) => {
        current = { ...current, ...patch }
        // Open keep-alive connections would otherwise still be answered.
        if (current.unreachable) for (const socket of sockets) socket.destroy()
      },
      stop,
    }))
}

export function layerJson() {
  const available = []
  for (let z = 0; z <= MAX_LEVEL; z++) available.push([{ startX: 0, startY: 0, endX: 2 ** (z + 1) - 1, endY: 2 ** z - 1 }])
  return {
    tilejson: '2.1.0',
    name: 'pellan-test-terrain',
    format: 'quantized-mesh-1.0',
    version: '1.0.0',
    scheme: 'tms',
    tiles: ['{z}/{x}/{y}.terrain?v={version}'],
    projection: 'EPSG:4326',
    bounds: [-180, -90, 180, 90],
    minzoom: 0,
    maxzoom: MAX_LEVEL,
    available,
    extensions: ['octvertexnormals'],
  }
}

// Geographic tiling (two tiles at level 0), rows counted from the south.
export function tileBounds(z, x, y) {
  const size = 180 / 2 ** z
  return { west: -180 + x * size, south: -90 + y * size, east: -180 + (x + 1) * size, north: -90 + (y + 1) * size }
}

// -> Buffer of one quantized-mesh-1.0 tile.
export function encodeTile(z, x, y, { normals = false } = {}) {
  const bounds = tileBounds(z, x, y)
  const points = []
  for (let j = 0; j < GRID; j++) {
    for (let i = 0; i < GRID; i++) {
      const u = i / (GRID - 1)
      const v = j / (GRID - 1)
      const lng = bounds.west + u * (bounds.east - bounds.west)
      const lat = bounds.south + v * (bounds.north - bounds.south)
      points.push({ u, v, lat, lng, h: heightAt(lat, lng) })
    }
  }
  const triangles = []
  for (let j = 0; j < GRID - 1; j++) {
    for (let i = 0; i < GRID - 1; i++) {
      const a = j * GRID + i
      const b = a + 1
      const c = a + GRID
      const d = c + 1
      // Counter-clockwise seen from above (u east, v north).
      triangles.push(a, b, d, a, d, c)
    }
  }
  // Vertices in order of first use, as the high-water-mark code needs.
  const order = []
  const newIndex = new Map()
  for (const index of triangles) {
    if (!newIndex.has(index)) {
      newIndex.set(index, order.length)
      order.push(index)
    }
  }
  const vertices = order.map((index) => points[index])
  const indices = triangles.map((index) => newIndex.get(index))

  let minHeight = Infinity
  let maxHeight = -Infinity
  for (const p of vertices) {
    minHeight = Math.min(minHeight, p.h)
    maxHeight = Math.max(maxHeight, p.h)
  }
  if (maxHeight - minHeight < 1e-6) maxHeight = minHeight + 1
  const ecef = vertices.map((p) => geodeticToEcef(p.lat, p.lng, p.h))
  const centre = geodeticToEcef((bounds.south + bounds.north) / 2, (bounds.west + bounds.east) / 2, (minHeight + maxHeight) / 2)
  const sphere = boundingSphere(ecef)
  const occlusion = horizonOcclusionPoint(ecef, sphere.centre)

  const count = vertices.length
  const parts = []
  const header = Buffer.alloc(88)
  let at = 0
  for (const value of centre) at = header.writeDoubleLE(value, at)
  at = header.writeFloatLE(minHeight, at)
  at = header.writeFloatLE(maxHeight, at)
  for (const value of sphere.centre) at = header.writeDoubleLE(value, at)
  at = header.writeDoubleLE(sphere.radius, at)
  for (const value of occlusion) at = header.writeDoubleLE(value, at)
  parts.push(header)

  const quantized = {
    u: vertices.map((p) => Math.round(p.u * QUANTIZED_MAX)),
    v: vertices.map((p) => Math.round(p.v * QUANTIZED_MAX)),
    h: vertices.map((p) => Math.round(((p.h - minHeight) / (maxHeight - minHeight)) * QUANTIZED_MAX)),
  }
  const vertexData = Buffer.alloc(4 + count * 6)
  vertexData.writeUInt32LE(count, 0)
  ;['u', 'v', 'h'].forEach((name, k) => {
    let previous = 0
    quantized[name].forEach((value, i) => {
      vertexData.writeUInt16LE(zigZag(value - previous), 4 + k * count * 2 + i * 2)
      previous = value
    })
  })
  parts.push(vertexData)

  // 16-bit indices: the vertex data ends on an even offset, so no padding is needed.
  const indexData = Buffer.alloc(4 + indices.length * 2)
  indexData.writeUInt32LE(indices.length / 3, 0)
  let highest = 0
  indices.forEach((index, i) => {
    indexData.writeUInt16LE(highest - index, 4 + i * 2)
    if (index === highest) highest++
  })
  parts.push(indexData)

  const edge = (test) => vertices.map((p, i) => (test(p) ? i : -1)).filter((i) => i >= 0)
  for (const list of [edge((p) => p.u === 0), edge((p) => p.v === 0), edge((p) => p.u === 1), edge((p) => p.v === 1)]) {
    const buffer = Buffer.alloc(4 + list.length * 2)
    buffer.writeUInt32LE(list.length, 0)
    list.forEach((index, i) => buffer.writeUInt16LE(index, 4 + i * 2))
    parts.push(buffer)
  }

  if (normals) {
    const data = Buffer.alloc(count * 2)
    vertices.forEach((p, i) => {
      const [ox, oy] = octEncode(surfaceNormal(p.lat, p.lng))
      data[i * 2] = ox
      data[i * 2 + 1] = oy
    })
    const head = Buffer.alloc(5)
    head.writeUInt8(1, 0)
    head.writeUInt32LE(data.length, 1)
    parts.push(head, data)
  }
  return Buffer.concat(parts)
}

export function zigZag(n) {
  return ((n << 1) ^ (n >> 15)) & 0xffff
}

export function zigZagDecode(value) {
  return (value >> 1) ^ -(value & 1)
}

export function geodeticToEcef(latDeg, lngDeg, h) {
  const lat = (latDeg * Math.PI) / 180
  const lng = (lngDeg * Math.PI) / 180
  const e2 = 1 - (WGS84.b * WGS84.b) / (WGS84.a * WGS84.a)
  const n = WGS84.a / Math.sqrt(1 - e2 * Math.sin(lat) ** 2)
  return [(n + h) * Math.cos(lat) * Math.cos(lng), (n + h) * Math.cos(lat) * Math.sin(lng), (n * (1 - e2) + h) * Math.sin(lat)]
}

// The ellipsoid's normal at the point; the height field is gentle enough to light by it.
function surfaceNormal(latDeg, lngDeg) {
  const lat = (latDeg * Math.PI) / 180
  const lng = (lngDeg * Math.PI) / 180
  return [Math.cos(lat) * Math.cos(lng), Math.cos(lat) * Math.sin(lng), Math.sin(lat)]
}

// Octahedral encoding of a unit vector into two bytes.
export function octEncode([x, y, z]) {
  const l1 = Math.abs(x) + Math.abs(y) + Math.abs(z)
  let px = x / l1
  let py = y / l1
  if (z < 0) {
    const sx = px >= 0 ? 1 : -1
    const sy = py >= 0 ? 1 : -1
    ;[px, py] = [(1 - Math.abs(py)) * sx, (1 - Math.abs(px)) * sy]
  }
  return [Math.round((px * 0.5 + 0.5) * 255), Math.round((py * 0.5 + 0.5) * 255)]
}

function boundingSphere(points) {
  const min = [Infinity, Infinity, Infinity]
  const max = [-Infinity, -Infinity, -Infinity]
  for (const p of points) for (let k = 0; k < 3; k++) { min[k] = Math.min(min[k], p[k]); max[k] = Math.max(max[k], p[k]) }
  const centre = min.map((v, k) => (v + max[k]) / 2)
  let radius = 0
  for (const p of points) radius = Math.max(radius, Math.hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]))
  return { centre, radius }
}

// The point in ellipsoid-scaled space from which, once it is below the horizon, the whole tile is.
function horizonOcclusionPoint(points, centre) {
  const radii = [WGS84.a, WGS84.a, WGS84.b]
  const scale = (p) => p.map((v, k) => v / radii[k])
  const norm = (p) => Math.hypot(...p)
  const sc = scale(centre)
  const dir = sc.map((v) => v / norm(sc))
  let best = 0
  for (const point of points) {
    const s = scale(point)
    let magnitude = norm(s)
    const d = s.map((v) => v / magnitude)
    magnitude = Math.max(1, magnitude)
    const cosAlpha = d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2]
    const cross = [d[1] * dir[2] - d[2] * dir[1], d[2] * dir[0] - d[0] * dir[2], d[0] * dir[1] - d[1] * dir[0]]
    const sinAlpha = norm(cross)
    const cosBeta = 1 / magnitude
    const sinBeta = Math.sqrt(magnitude * magnitude - 1) * cosBeta
    best = Math.max(best, 1 / (cosAlpha * cosBeta - sinAlpha * sinBeta))
  }
  return dir.map((v) => v * best)
}
