// The INAV page drawings, drawn here: motor-order pictures for every mixer preset image
// (/inav/motor_order/), the failsafe procedure pictures and the GPS arrow (/inav/images/icons/) as SVG,
// and the ADS-B traffic icons (/inav/adsb/) as 40 x 40 PNG. The build serves them (see
// vite-plugin-inav-models.mjs); nothing generated is committed.
import { MIXER_PRESETS, PLATFORM } from '../web/services/inav/inavTables.js'
import { encodePng } from './sensorIcons.mjs'

// Multirotor pictures are MOTOR_IMAGE_SIZE square. The craft's centre is in the middle and the outermost
// motors sit MOTOR_REACH from it along either axis, so the Quad X hubs fall under the motor numbers the
// outputs and mixer pages lay over the picture (about 30 px in from its edges).
export const MOTOR_IMAGE_SIZE = 200
export const MOTOR_REACH = 60
// Airplane pictures: nose up, 160 x 180, wings across the middle (the pages place the servo markers).
export const PLANE_IMAGE = { width: 160, height: 180 }
export const ADSB_ICONS = [1, 2, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15]
export const ADSB_ICON_SIZE = 40

// Presets whose table carries no motor rules but whose picture still shows a known layout.
const LAYOUT_WITHOUT_RULES = { bicopter: [{ roll: 1, pitch: 0, yaw: 0 }, { roll: -1, pitch: 0, yaw: 0 }] }

// folder-relative name -> Buffer
export function motorOrderFiles() {
  const files = new Map()
  const seen = new Set()
  for (const preset of MIXER_PRESETS) {
    if (seen.has(preset.image) || preset.image === 'custom') continue
    seen.add(preset.image)
    for (const reverse of [false, true]) {
      const name = `${preset.image}${reverse ? '_reverse' : ''}.svg`
      files.set(name, Buffer.from(presetImageSvg(preset, reverse)))
    }
  }
  files.set('custom.svg', Buffer.from(customSvg()))
  return files
}

export function iconFiles() {
  return new Map([
    ['cf_failsafe_procedure1.svg', Buffer.from(failsafeSvg('drop'))],
    ['cf_failsafe_procedure2.svg', Buffer.from(failsafeSvg('land'))],
    ['cf_failsafe_procedure4.svg', Buffer.from(failsafeSvg('rth'))],
    ['gps_arrow.svg', Buffer.from(GPS_ARROW_SVG)],
  ])
}

// Rasterising takes a while, and the dev server asks for the whole set on every request.
let adsbDrawn = null
export function adsbFiles() {
  adsbDrawn ??= new Map(ADSB_ICONS.map((n) => [`adsb_${n}.png`, adsbIconPng(n)]))
  return new Map(adsbDrawn)
}

// Where each motor of a rule list is drawn: x grows to the craft's right (a negative roll factor),
// y towards its rear (a positive pitch factor). spin is what the motor turns seen from above: a motor
// with a negative yaw factor turns clockwise with normal (props-in) direction; reversed swaps them.
// Motors sharing a spot (coaxial pairs) are drawn side by side, smaller.
export function motorOrderLayout(rules, reverse = false) {
  const centre = MOTOR_IMAGE_SIZE / 2
  const extent = Math.max(1e-6, ...rules.flatMap((r) => [Math.abs(r.roll), Math.abs(r.pitch)]))
  const spots = []
  const motors = rules.map((rule, i) => {
    const x = round(centre - (rule.roll / extent) * MOTOR_REACH)
    const y = round(centre + (rule.pitch / extent) * MOTOR_REACH)
    let spot = spots.find((s) => Math.hypot(s.x - x, s.y - y) < 1)
    if (!spot) spots.push((spot = { x, y, motors: [] }))
    const turn = rule.yaw === 0 ? null : (rule.yaw < 0) !== reverse ? 'cw' : 'ccw'
    const motor = { number: i + 1, x, y, radius: 0, spin: turn }
    spot.motors.push(motor)
    return motor
  })
  const gaps = spots.flatMap((a, i) => spots.slice(i + 1).map((b) => Math.hypot(a.x - b.x, a.y - b.y)))
  const radius = Math.min(28, 0.45 * Math.min(Infinity, ...gaps))
  for (const spot of spots) {
    const n = spot.motors.length
    spot.motors.forEach((motor, k) => {
      const shift = n > 1 ? (k - (n - 1) / 2) * radius * 1.15 : 0
      Object.assign(motor, { x: round(spot.x + shift), y: round(spot.y + shift * 0.4), radius: round(n > 1 ? radius * 0.55 : radius) })
    })
  }
  return motors
}

// ---- motor-order pictures ----

const C = {
  body: '#3c4450', arm: '#6b7380', hub: '#2b3038', number: '#ffffff', front: '#d9342b',
  cw: { fill: '#fde3c8', edge: '#e8772e' }, ccw: { fill: '#cfe4f7', edge: '#2f7fc8' }, still: { fill: '#e4e6ea', edge: '#9aa0a8' },
  plane: '#c9ced6', planeEdge: '#3c4450', surface: '#7d8794', prop: '#2b3038',
}

function presetImageSvg(preset, reverse) {
  if (preset.platform === PLATFORM.AIRPLANE) return planeSvg(preset.image)
  const rules = preset.motorMixer.length ? preset.motorMixer : LAYOUT_WITHOUT_RULES[preset.image] ?? []
  // The pages number the Quad X motors themselves, from the rules the user may have reordered.
  return multirotorSvg(motorOrderLayout(rules, reverse), { numbers: preset.image !== 'quad_x' })
}

function multirotorSvg(motors, { numbers }) {
  const c = MOTOR_IMAGE_SIZE / 2
  const arms = motors.map((m) => `<path d="M${c} ${c} L${m.x} ${m.y}" stroke="${C.arm}" stroke-width="6" stroke-linecap="round"/>`)
  const props = motors.map((m) => propSvg(m, numbers))
  return svgDocument(MOTOR_IMAGE_SIZE, MOTOR_IMAGE_SIZE, [
    ...arms,
    `<rect x="${c - 17}" y="${c - 24}" width="34" height="48" rx="8" fill="${C.body}"/>`,
    ...props,
    frontArrow(c),
  ])
}

function propSvg({ number, x, y, radius, spin }, withNumber) {
  const look = C[spin ?? 'still']
  const parts = [`<circle class="prop" cx="${x}" cy="${y}" r="${radius}" fill="${look.fill}" stroke="${look.edge}" stroke-width="1.5"/>`]
  if (spin) parts.push(...[-150, 30].map((from) => spinArrow(x, y, radius - 4, from, spin, look.edge)))
  parts.push(`<circle class="hub" cx="${x}" cy="${y}" r="${Math.min(8, radius * 0.45)}" fill="${C.hub}"/>`)
  if (withNumber) {
    parts.push(`<text x="${x}" y="${round(y + 4)}" font-family="sans-serif" font-size="11" font-weight="bold" text-anchor="middle" fill="${C.number}">${number}</text>`)
  }
  return parts.join('')
}

// A 100-degree arc around a propeller with its head where the blade is going.
function spinArrow(cx, cy, r, fromDeg, spin, colour) {
  const span = 100
  const [a0, a1] = spin === 'cw' ? [fromDeg, fromDeg + span] : [fromDeg + span, fromDeg]
  const at = (deg) => [cx + r * Math.cos(rad(deg)), cy + r * Math.sin(rad(deg))]
  const [sx, sy] = at(a0)
  const [ex, ey] = at(a1)
  // Screen angles grow clockwise, so the clockwise tangent at angle a is (-sin a, cos a).
  const dir = spin === 'cw' ? 1 : -1
  const tx = -Math.sin(rad(a1)) * dir
  const ty = Math.cos(rad(a1)) * dir
  const nx = Math.cos(rad(a1))
  const ny = Math.sin(rad(a1))
  const head = 5
  const tip = [ex + tx * head, ey + ty * head]
  const left = [ex + nx * head * 0.7, ey + ny * head * 0.7]
  const right = [ex - nx * head * 0.7, ey - ny * head * 0.7]
  return `<path class="spin-${spin}" d="M${round(sx)} ${round(sy)} A${round(r)} ${round(r)} 0 0 ${spin === 'cw' ? 1 : 0} ${round(ex)} ${round(ey)}" `
    + `fill="none" stroke="${colour}" stroke-width="2"/>`
    + `<path d="M${pt(tip)} L${pt(left)} L${pt(right)} Z" fill="${colour}"/>`
}

// The craft's front: a red arrow along the body, its tip just past the body's front edge, clear of any
// motor on the centre line.
function frontArrow(cx) {
  const tip = MOTOR_IMAGE_SIZE / 2 - 31
  return `<path class="front" d="M${cx} ${tip} L${cx + 9} ${tip + 15} L${cx + 3.5} ${tip + 15} L${cx + 3.5} ${tip + 44} `
    + `L${cx - 3.5} ${tip + 44} L${cx - 3.5} ${tip + 15} L${cx - 9} ${tip + 15} Z" fill="${C.front}"/>`
}

// A craft whose motors the table does not place: the body and its front inside a dashed outline.
function customSvg() {
  const c = MOTOR_IMAGE_SIZE / 2
  return svgDocument(MOTOR_IMAGE_SIZE, MOTOR_IMAGE_SIZE, [
    `<circle cx="${c}" cy="${c}" r="${MOTOR_REACH + 20}" fill="none" stroke="${C.still.edge}" stroke-width="3" stroke-dasharray="10 8"/>`,
    `<rect x="${c - 17}" y="${c - 24}" width="34" height="48" rx="8" fill="${C.body}"/>`,
    frontArrow(c),
  ])
}

// ---- airplane pictures (top view, nose up) ----

const mirrorX = (points, width) => [...points, ...points.slice().reverse().map(([x, y]) => [width - x, y])]
const polygon = (points, fill, extra = '') => `<path d="M${points.map(pt).join(' L')} Z" fill="${fill}"${extra}/>`

function planeSvg(image) {
  const { width: w, height: h } = PLANE_IMAGE
  const edge = ` stroke="${C.planeEdge}" stroke-width="1.5" stroke-linejoin="round"`
  const parts = []
  if (image === 'flying_wing') {
    parts.push(polygon(mirrorX([[80, 26], [154, 126], [150, 142], [80, 116]], w), C.plane, edge))
    parts.push(polygon([[118, 118], [149, 138], [146, 142], [116, 126]], C.surface))
    parts.push(polygon([[42, 118], [11, 138], [14, 142], [44, 126]], C.surface))
    parts.push(`<path d="M64 122 L96 122" stroke="${C.prop}" stroke-width="4" stroke-linecap="round"/>`)
    parts.push(`<circle cx="80" cy="118" r="4" fill="${C.front}"/>`)
    return svgDocument(w, h, parts)
  }
  // Fuselage, main wing with its ailerons, the tail, the tractor propeller and a red spinner.
  parts.push(polygon([[6, 86], [154, 86], [154, 116], [6, 116]], C.plane, edge))
  parts.push(polygon([[10, 106], [48, 106], [48, 116], [10, 116]], C.surface))
  parts.push(polygon([[112, 106], [150, 106], [150, 116], [112, 116]], C.surface))
  if (image === 'airplane_vtail' || image === 'airplane_vtail_single') {
    parts.push(polygon([[78, 146], [24, 166], [20, 174], [78, 160]], C.plane, edge))
    parts.push(polygon([[82, 146], [136, 166], [140, 174], [82, 160]], C.plane, edge))
    parts.push(polygon([[74, 160], [22, 170], [20, 174], [78, 160]], C.surface))
    parts.push(polygon([[86, 160], [138, 170], [140, 174], [82, 160]], C.surface))
  } else {
    parts.push(polygon([[28, 148], [132, 148], [132, 168], [28, 168]], C.plane, edge))
    parts.push(polygon([[30, 161], [130, 161], [130, 168], [30, 168]], C.surface))
  }
  parts.push(`<rect x="72" y="10" width="16" height="164" rx="8" fill="${C.plane}"${edge}/>`)
  if (image === 'airplane') parts.push(`<rect x="78" y="140" width="4" height="38" rx="1.5" fill="${C.surface}"/>`)
  parts.push(`<path d="M58 11 L102 11" stroke="${C.prop}" stroke-width="4" stroke-linecap="round"/>`)
  parts.push(`<circle cx="80" cy="11" r="4" fill="${C.front}"/>`)
  return svgDocument(w, h, parts)
}

// ---- failsafe procedure pictures (side view, nose to the right) ----

const FS = { width: 120, height: 100, ground: 90 }

function failsafeSvg(kind) {
  const parts = [`<rect x="6" y="${FS.ground}" width="108" height="4" rx="2" fill="#8a8f85"/>`]
  if (kind === 'drop') {
    parts.push(sideCraft(60, 30, { spinning: false, tilt: 18 }))
    parts.push('<path d="M60 48 V78 M50 68 L60 80 L70 68" stroke="#d9342b" stroke-width="4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    parts.push('<path d="M28 8 V24 M92 20 V36 M38 46 V58 M82 50 V62" stroke="#9aa0a8" stroke-width="2" stroke-linecap="round"/>')
  } else if (kind === 'land') {
    parts.push(sideCraft(60, 50, { spinning: true }))
    parts.push('<path d="M60 8 V30" stroke="#2f7fc8" stroke-width="2" stroke-dasharray="4 4"/>')
    parts.push('<path d="M60 64 V80 M54 74 L60 81 L66 74" stroke="#2b8a3e" stroke-width="3" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    parts.push(`<path d="M40 ${FS.ground - 2} H80" stroke="#2b8a3e" stroke-width="3" stroke-linecap="round"/>`)
  } else {
    // Home: a small house on the ground at the left; the craft flies back towards it.
    parts.push(`<path d="M10 ${FS.ground} V72 L22 62 L34 72 V${FS.ground} Z" fill="#2b8a3e"/>`)
    parts.push(`<rect x="19" y="78" width="6" height="${FS.ground - 78}" fill="#ffffff"/>`)
    parts.push('<path d="M68 44 Q50 46 34 60" stroke="#2f7fc8" stroke-width="2.5" fill="none" stroke-dasharray="5 4"/>')
    parts.push('<path d="M32 51 L33 61 L43 59" stroke="#2f7fc8" stroke-width="2.5" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    parts.push(sideCraft(80, 28, { spinning: true, tilt: -10, facing: -1 }))
  }
  return svgDocument(FS.width, FS.height, parts)
}

// A quadcopter seen from the side: frame, two motors, props (orange when spinning, grey when stopped).
function sideCraft(x, y, { spinning, tilt = 0, facing = 1 }) {
  const prop = spinning ? '#e8772e' : '#9aa0a8'
  const rotor = (px) => `<rect x="${px - 2.5}" y="-13" width="5" height="8" fill="#8a9099"/>`
    + `<rect x="${px - 14}" y="-16" width="28" height="3" rx="1.5" fill="${prop}"/>`
  return `<g transform="translate(${x} ${y}) rotate(${tilt}) scale(${facing} 1)">`
    + rotor(-22) + rotor(22)
    + `<rect x="-30" y="-5" width="60" height="10" rx="3" fill="${C.body}"/>`
    + `<path d="M30 -6 L38 0 L30 6 Z" fill="${C.front}"/></g>`
}

// ---- GPS arrow ----

const GPS_ARROW_SVG = svgDocument(32, 32, [
  '<path d="M16 2 L28 29 L16 22 L4 29 Z" fill="#2196f3" stroke="#ffffff" stroke-width="2" stroke-linejoin="round"/>',
])

function svgDocument(width, height, parts) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${parts.join('')}</svg>`
}

// ---- ADS-B icons: shapes on a 40 x 40 grid, nose up, filled with a dark outline ----

const ADSB_FILL = [255, 152, 0]
const ADSB_EDGE = [38, 50, 56]
const ADSB_EDGE_WIDTH = 1.3
const W = ADSB_ICON_SIZE

// Shapes: ['poly', [[x, y] ...]], ['disc', x, y, r], ['ring', x, y, r, width], ['seg', x0, y0, x1, y1, width];
// ['mark', shape] is a detail drawn in the outline colour over the filled shapes.
const ADSB_SHAPES = {
  // Light plane: straight high wing, slim body, small tail.
  1: [['seg', 20, 5, 20, 33, 4.5], ['poly', mirrorX([[20, 13], [37, 14], [37, 19], [20, 19]], W)],
    ['poly', mirrorX([[20, 29], [28, 30], [28, 34], [20, 34]], W)]],
  // Large plane: swept wings and two engines.
  2: [['seg', 20, 5, 20, 35, 5], ['poly', mirrorX([[20, 14], [37, 25], [37, 28], [20, 22]], W)],
    ['poly', mirrorX([[20, 30], [28, 35], [28, 37], [20, 34]], W)], ['disc', 12.5, 20.5, 2.2], ['disc', 27.5, 20.5, 2.2]],
  // Heavy: a longer, wider jet with four engines.
  5: [['seg', 20, 5.5, 20, 34, 6], ['poly', mirrorX([[20, 12], [37, 25], [37, 29], [20, 21]], W)],
    ['poly', mirrorX([[20, 31], [28.5, 35.5], [28.5, 37.5], [20, 35]], W)],
    ['disc', 13, 19, 2], ['disc', 27, 19, 2], ['disc', 7, 23, 2], ['disc', 33, 23, 2]],
  // Glider: very long, thin straight wing.
  6: [['seg', 20, 6, 20, 34, 3], ['poly', mirrorX([[20, 14], [37.5, 16], [37.5, 18.5], [20, 18.5]], W)],
    ['poly', mirrorX([[20, 31], [26, 31.5], [26, 34], [20, 34]], W)]],
  // Lighter than air: a balloon envelope over its basket.
  7: [['disc', 20, 15, 11], ['poly', mirrorX([[20, 24], [28, 22], [22.5, 31], [20, 31]], W)], ['poly', mirrorX([[20, 31], [23.5, 31], [23.5, 37], [20, 37]], W)]],
  // UAV: a quadcopter from above, front arm pair marked by the nose.
  8: [['seg', 10, 10, 30, 30, 3.5], ['seg', 30, 10, 10, 30, 3.5], ['ring', 10, 10, 6, 2.6], ['ring', 30, 10, 6, 2.6],
    ['ring', 10, 30, 6, 2.6], ['ring', 30, 30, 6, 2.6], ['poly', [[20, 9], [25, 18], [15, 18]]], ['disc', 20, 21, 4.5]],
  // Surface vehicle: a car from above.
  9: [['poly', mirrorX([[20, 6], [27, 7], [29, 11], [29, 32], [27, 35], [20, 35]], W)],
    ['mark', ['poly', mirrorX([[20, 13], [25, 13.5], [26, 17], [20, 16.5]], W)]], ['mark', ['poly', mirrorX([[20, 29], [25, 28.5], [25, 31], [20, 31]], W)]]],
  // Service vehicle: a truck, cab ahead of a long box.
  10: [['poly', mirrorX([[20, 5], [27, 6], [28, 13], [20, 13]], W)], ['poly', mirrorX([[20, 15], [29, 15], [29, 36], [20, 36]], W)],
    ['mark', ['seg', 15, 9, 25, 9, 2]]],
  // Point obstacle: a mast with a warning light on top.
  12: [['poly', mirrorX([[20, 8], [21.5, 8], [30, 36], [20, 36]], W)], ['disc', 20, 7, 4]],
  // Rotorcraft: body, tail boom and the rotor disc's blades.
  13: [['disc', 20, 16, 6.5], ['seg', 20, 16, 20, 36, 3], ['seg', 15, 36, 25, 36, 3], ['seg', 7, 4, 33, 28, 2.4], ['seg', 33, 4, 7, 28, 2.4]],
  // Unknown: a generic marker, a disc with a chevron that still shows the heading.
  14: [['disc', 20, 22, 12], ['poly', [[20, 3.5], [27, 12], [13, 12]]]],
  // Parachute: the canopy above its lines and load.
  15: [['poly', [[4, 16], [8, 9], [14, 5], [20, 4], [26, 5], [32, 9], [36, 16], [28, 14], [20, 15], [12, 14]]],
    ['seg', 5, 16, 19, 31, 1.4], ['seg', 35, 16, 21, 31, 1.4], ['seg', 20, 15, 20, 31, 1.4], ['poly', mirrorX([[20, 30], [23.5, 30], [23.5, 37], [20, 37]], W)]],
}

// One icon as a PNG file (a Buffer).
export function adsbIconPng(n) {
  const shapes = ADSB_SHAPES[n]
  if (!shapes) throw new Error(`no ADS-B icon ${n}`)
  return encodePng(W, W, rasterise(shapes))
}

// Four by four samples a pixel: each sample is fill inside the shapes, outline colour within the outline
// width of them or on a detail mark, clear elsewhere; the pixel is their average, with straight (not
// premultiplied) colour.
function rasterise(shapes) {
  const body = shapes.filter(([kind]) => kind !== 'mark')
  const marks = shapes.filter(([kind]) => kind === 'mark').map(([, shape]) => shape)
  const px = Buffer.alloc(W * W * 4)
  const grid = 4
  for (let y = 0; y < W; y++) {
    for (let x = 0; x < W; x++) {
      let fill = 0
      let edge = 0
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const [gx, gy] = [x + (sx + 0.5) / grid, y + (sy + 0.5) / grid]
          let d = Infinity
          for (const shape of body) d = Math.min(d, distance(shape, gx, gy))
          if (d <= 0 && !marks.some((shape) => distance(shape, gx, gy) <= 0)) fill++
          else if (d <= ADSB_EDGE_WIDTH) edge++
        }
      }
      const covered = fill + edge
      const i = (y * W + x) * 4
      if (!covered) continue
      for (let c = 0; c < 3; c++) px[i + c] = Math.round((ADSB_FILL[c] * fill + ADSB_EDGE[c] * edge) / covered)
      px[i + 3] = Math.round((255 * covered) / (grid * grid))
    }
  }
  return px
}

// Signed distance from (x, y) to a shape: negative inside.
function distance(shape, x, y) {
  const kind = shape[0]
  if (kind === 'disc') return length(x - shape[1], y - shape[2]) - shape[3]
  if (kind === 'ring') return Math.abs(length(x - shape[1], y - shape[2]) - shape[3]) - shape[4] / 2
  if (kind === 'seg') return segmentDistance(x, y, shape[1], shape[2], shape[3], shape[4]) - shape[5] / 2
  if (kind === 'poly') {
    const points = shape[1]
    let inside = false
    let nearest = Infinity
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [xi, yi] = points[i]
      const [xj, yj] = points[j]
      if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside
      nearest = Math.min(nearest, segmentDistance(x, y, xi, yi, xj, yj))
    }
    return inside ? -nearest : nearest
  }
  throw new Error(`unknown shape ${kind}`)
}

function segmentDistance(x, y, ax, ay, bx, by) {
  const dx = bx - ax
  const dy = by - ay
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)))
  return length(x - (ax + t * dx), y - (ay + t * dy))
}

// Math.hypot is several times slower, and the icons take millions of these.
function length(dx, dy) { return Math.sqrt(dx * dx + dy * dy) }
function rad(deg) { return (deg * Math.PI) / 180 }
function round(v) { return Math.round(v * 100) / 100 }
function pt([x, y]) { return `${round(x)} ${round(y)}` }
