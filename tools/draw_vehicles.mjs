// The four vehicle pictures of the simulation and firmware pages, drawn here: flat shapes with
// anti-aliased edges on a clear ground, encoded as PNG.
// Run `node tools/draw_vehicles.mjs` to write them to web/assets/vehicles/.
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { encodePng } from './sensorIcons.mjs'

export const PICTURE_WIDTH = 128
export const PICTURE_HEIGHT = 96
export const VEHICLE_PICTURES = ['copter', 'plane', 'rover', 'heli']

// Mid tones, so that a picture reads on the light and the dark theme alike.
const BODY = [108, 126, 97, 255]
const DARK = [68, 79, 62, 255]
const ACCENT = [159, 232, 112, 255]
const LIGHT = [233, 236, 229, 255]
const BLADE = [164, 171, 156, 150]

// Shapes in drawing order, in pixel coordinates: circle, ring, segment (round ends), polygon,
// box (rounded rectangle) and ellipse.
const SCENES = {
  // A quad X from above, the front up.
  copter: (() => {
    const rotors = [[34, 22], [94, 22], [34, 74], [94, 74]]
    return [
      ['segment', 34, 22, 94, 74, 7, DARK],
      ['segment', 94, 22, 34, 74, 7, DARK],
      ...rotors.map(([x, y]) => ['circle', x, y, 17, BLADE]),
      ...rotors.map(([x, y]) => ['ring', x, y, 17, 2.2, BODY]),
      ...rotors.map(([x, y]) => ['circle', x, y, 4.5, DARK]),
      ['box', 50, 34, 78, 62, 8, BODY],
      ['polygon', [[64, 37], [70, 46], [58, 46]], ACCENT],
      ['circle', 64, 53, 3, LIGHT],
    ]
  })(),
  // A plane from above, the nose up.
  plane: [
    ['polygon', [[14, 44], [114, 44], [108, 56], [20, 56]], DARK],
    ['polygon', [[46, 80], [82, 80], [78, 89], [50, 89]], DARK],
    ['segment', 64, 14, 64, 86, 12, BODY],
    ['segment', 64, 14, 64, 24, 12, ACCENT],
    ['segment', 52, 7, 76, 7, 3, BLADE],
    ['circle', 64, 8, 3, DARK],
    ['ellipse', 64, 32, 3.5, 6, LIGHT],
    ['segment', 22, 50, 34, 50, 2.5, ACCENT],
    ['segment', 94, 50, 106, 50, 2.5, ACCENT],
  ],
  // A rover from the side.
  rover: [
    ['segment', 84, 26, 96, 8, 2.5, DARK],
    ['circle', 96, 8, 3.5, ACCENT],
    ['box', 36, 20, 90, 40, 6, DARK],
    ['box', 42, 25, 62, 36, 3, LIGHT],
    ['box', 66, 25, 84, 36, 3, LIGHT],
    ['box', 12, 36, 116, 68, 9, BODY],
    ['segment', 20, 50, 108, 50, 3, ACCENT],
    ['circle', 34, 72, 15, DARK],
    ['circle', 94, 72, 15, DARK],
    ['circle', 34, 72, 5.5, LIGHT],
    ['circle', 94, 72, 5.5, LIGHT],
  ],
  // A helicopter from the side, the nose left.
  heli: [
    ['segment', 76, 50, 116, 42, 6, DARK],
    ['polygon', [[110, 28], [119, 28], [122, 48], [113, 48]], BODY],
    ['segment', 116, 32, 116, 50, 2.5, BLADE],
    ['segment', 38, 70, 38, 82, 3, DARK],
    ['segment', 70, 70, 70, 82, 3, DARK],
    ['segment', 22, 82, 86, 82, 3.5, DARK],
    ['ellipse', 54, 54, 32, 19, BODY],
    ['ellipse', 38, 50, 13, 10, LIGHT],
    ['segment', 58, 36, 58, 22, 4, DARK],
    ['segment', 8, 20, 108, 20, 4, BLADE],
    ['circle', 58, 21, 4, DARK],
    ['segment', 60, 64, 80, 62, 2.5, ACCENT],
  ],
}

// One picture as size-by-size RGBA pixels, not premultiplied.
export function drawVehicle(type) {
  const scene = SCENES[type]
  if (!scene) throw new Error(`no vehicle picture ${type}`)
  const px = Buffer.alloc(PICTURE_WIDTH * PICTURE_HEIGHT * 4)
  for (let y = 0; y < PICTURE_HEIGHT; y++) {
    for (let x = 0; x < PICTURE_WIDTH; x++) {
      let colour = [0, 0, 0, 0]
      for (const shape of scene) {
        const cover = Math.max(0, Math.min(1, 0.5 - distance(shape, x + 0.5, y + 0.5)))
        if (cover > 0) colour = over(shape.at(-1), cover, colour)
      }
      px.set(colour.map(Math.round), (y * PICTURE_WIDTH + x) * 4)
    }
  }
  return px
}

export const vehiclePng = (type) => encodePng(PICTURE_WIDTH, PICTURE_HEIGHT, drawVehicle(type))

// Signed distance in pixels from (x, y) to the shape's edge: negative inside.
function distance([kind, ...a], x, y) {
  switch (kind) {
    case 'circle': return Math.hypot(x - a[0], y - a[1]) - a[2]
    case 'ring': return Math.abs(Math.hypot(x - a[0], y - a[1]) - a[2]) - a[3] / 2
    case 'segment': return segmentDistance(x, y, a[0], a[1], a[2], a[3]) - a[4] / 2
    case 'polygon': return polygonDistance(x, y, a[0])
    case 'box': {
      const [x0, y0, x1, y1, r] = a
      const qx = Math.abs(x - (x0 + x1) / 2) - (x1 - x0) / 2 + r
      const qy = Math.abs(y - (y0 + y1) / 2) - (y1 - y0) / 2 + r
      return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r
    }
    // Near enough at the edge for anti-aliasing.
    case 'ellipse': return (Math.hypot((x - a[0]) / a[2], (y - a[1]) / a[3]) - 1) * Math.min(a[2], a[3])
    default: throw new Error(`unknown shape ${kind}`)
  }
}

function segmentDistance(x, y, ax, ay, bx, by) {
  const dx = bx - ax
  const dy = by - ay
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy))
}

function polygonDistance(x, y, points) {
  let nearest = Infinity
  let inside = false
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [ax, ay] = points[j]
    const [bx, by] = points[i]
    nearest = Math.min(nearest, segmentDistance(x, y, ax, ay, bx, by))
    if ((by > y) !== (ay > y) && x < ((ax - bx) * (y - by)) / (ay - by) + bx) inside = !inside
  }
  return inside ? -nearest : nearest
}

// Source over destination, straight alpha.
function over([r, g, b, a], cover, [dr, dg, db, da]) {
  const sa = (a / 255) * cover
  const ba = da / 255
  const oa = sa + ba * (1 - sa)
  if (oa === 0) return [0, 0, 0, 0]
  const mix = (s, d) => (s * sa + d * ba * (1 - sa)) / oa
  return [mix(r, dr), mix(g, dg), mix(b, db), oa * 255]
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const folder = join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'assets', 'vehicles')
  mkdirSync(folder, { recursive: true })
  for (const type of VEHICLE_PICTURES) writeFileSync(join(folder, `${type}.png`), vehiclePng(type))
}
