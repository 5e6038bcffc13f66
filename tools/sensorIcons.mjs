// The INAV sensor icons, drawn here: one small glyph per sensor in the colour of its state,
// encoded as PNG. The build writes them under /inav/images/icons/ (see vite-plugin-sensor-icons.mjs).
import { deflateSync } from 'node:zlib'

export const SENSOR_SLUGS = ['gyro', 'acc', 'mag', 'baro', 'sat', 'sonar', 'flow', 'airspeed']
export const SENSOR_STATES = ['on', 'off', 'error']
export const ICON_SIZE = 40

const STATE_COLOURS = { on: [43, 138, 62], off: [138, 143, 133], error: [208, 52, 44] }

// Glyphs on a 32 x 32 grid: ring, disc, seg(ment) and arc (angles in degrees, 0 = right, clockwise).
const GLYPHS = {
  gyro: [['ring', 16, 16, 10, 2.4], ['disc', 16, 16, 3.2], ['seg', 16, 2.5, 16, 8, 2.4], ['seg', 16, 24, 16, 29.5, 2.4]],
  acc: [['seg', 7, 25, 7, 6, 2.6], ['seg', 7, 25, 26, 25, 2.6], ['seg', 7, 6, 3.5, 10, 2.6], ['seg', 7, 6, 10.5, 10, 2.6],
    ['seg', 26, 25, 22, 21.5, 2.6], ['seg', 26, 25, 22, 28.5, 2.6], ['seg', 7, 25, 21, 11, 2.6]],
  mag: [['arc', 16, 15, 8, 3.2, 0, 180], ['seg', 8, 15, 8, 6, 3.2], ['seg', 24, 15, 24, 6, 3.2], ['seg', 5, 6, 11, 6, 2.4], ['seg', 21, 6, 27, 6, 2.4]],
  baro: [['arc', 16, 18, 11, 2.6, 150, 390], ['seg', 16, 18, 22, 11, 2.6], ['disc', 16, 18, 2.6], ['seg', 9, 27, 23, 27, 2.6]],
  sat: [['seg', 12, 12, 20, 20, 6], ['seg', 4, 12, 12, 4, 4.2], ['seg', 20, 28, 28, 20, 4.2], ['arc', 26, 26, 4, 1.8, 180, 270]],
  sonar: [['disc', 8, 16, 3], ['arc', 8, 16, 8, 2.4, -45, 45], ['arc', 8, 16, 14, 2.4, -45, 45], ['arc', 8, 16, 20, 2.4, -40, 40]],
  flow: [['arc', 16, 26, 15, 2.4, 205, 335], ['arc', 16, 6, 15, 2.4, 25, 155], ['ring', 16, 16, 4.5, 2.4], ['disc', 16, 16, 1.8]],
  airspeed: [['seg', 4, 10, 20, 10, 2.6], ['arc', 20, 6.5, 3.5, 2.6, -90, 90], ['seg', 4, 16, 26, 16, 2.6], ['seg', 4, 22, 18, 22, 2.6],
    ['arc', 18, 25.5, 3.5, 2.6, -90, 90]],
}

// One icon as a PNG file (a Buffer).
export function sensorIconPng(slug, state, size = ICON_SIZE) {
  const glyph = GLYPHS[slug]
  const colour = STATE_COLOURS[state]
  if (!glyph || !colour) throw new Error(`no sensor icon ${slug}/${state}`)
  return encodePng(size, size, drawGlyph(glyph, colour, size))
}

// Every icon by its file name.
export function sensorIconFiles(size = ICON_SIZE) {
  const files = new Map()
  for (const slug of SENSOR_SLUGS) {
    for (const state of SENSOR_STATES) files.set(`sensor_${slug}_${state}.png`, sensorIconPng(slug, state, size))
  }
  return files
}

function drawGlyph(glyph, [r, g, b], size) {
  const px = Buffer.alloc(size * size * 4)
  const scale = size / 32
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const gx = (x + 0.5) / scale
      const gy = (y + 0.5) / scale
      let cover = 0
      for (const shape of glyph) cover = Math.max(cover, coverage(shape, gx, gy, scale))
      const i = (y * size + x) * 4
      px[i] = r
      px[i + 1] = g
      px[i + 2] = b
      px[i + 3] = Math.round(255 * cover)
    }
  }
  return px
}

// How much of the pixel at (x, y) the shape covers, from its signed distance in pixels.
function coverage([kind, ...a], x, y, scale) {
  const clamp = (v) => Math.max(0, Math.min(1, v))
  const edge = (distance) => clamp(0.5 - distance * scale)
  if (kind === 'disc') return edge(Math.hypot(x - a[0], y - a[1]) - a[2])
  if (kind === 'ring') return edge(Math.abs(Math.hypot(x - a[0], y - a[1]) - a[2]) - a[3] / 2)
  if (kind === 'seg') return edge(segmentDistance(x, y, a[0], a[1], a[2], a[3]) - a[4] / 2)
  if (kind === 'arc') {
    const [cx, cy, radius, width, from, to] = a
    let angle = (Math.atan2(y - cy, x - cx) * 180) / Math.PI
    while (angle < from) angle += 360
    if (angle <= to) return edge(Math.abs(Math.hypot(x - cx, y - cy) - radius) - width / 2)
    // Past the ends: round caps.
    const cap = (deg) => [cx + radius * Math.cos((deg * Math.PI) / 180), cy + radius * Math.sin((deg * Math.PI) / 180)]
    const [ax, ay] = cap(from)
    const [bx, by] = cap(to)
    return edge(Math.min(Math.hypot(x - ax, y - ay), Math.hypot(x - bx, y - by)) - width / 2)
  }
  throw new Error(`unknown shape ${kind}`)
}

function segmentDistance(x, y, ax, ay, bx, by) {
  const dx = bx - ax
  const dy = by - ay
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy))
}

// ---- PNG: 8-bit RGBA, no interlace, one deflate stream ----

export function encodePng(width, height, rgba) {
  const rows = Buffer.alloc((width * 4 + 1) * height)
  for (let y = 0; y < height; y++) {
    rows[y * (width * 4 + 1)] = 0 // filter: none
    rgba.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4)
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 6, 0, 0, 0], 8) // bit depth 8, colour type RGBA
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

export function crc32(bytes) {
  let c = 0xffffffff
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}
