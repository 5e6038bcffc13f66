// The models of the INAV 3-D views, drawn here from boxes and cylinders: one craft per model key of the
// mixer table plus a generic craft ("fallback") and the flight-controller board ("fc"), written as JSON
// .gltf, and one binary .glb per compass module the magnetometer preview offers. The build serves them
// under /inav/models/ (see vite-plugin-inav-models.mjs); nothing generated is committed.
//
// Axes as in gltfModels.mjs: +Y up, right-handed. Crafts point their nose along -Z (right wing +X): the
// INAV views look at them from +Z, from behind, and turn them by the controller's attitude, so a roll
// to the right lowers the +X side. Crafts span about ±3 units (the views scale them 15 times); the
// preview hangs modules and the board at craft-local anchors (quads behind the centre, the rest above),
// and each craft carries a mount there.
// The board and the modules lie flat with their front mark along -X, which the preview's turn of 270°
// about the vertical brings onto the craft's nose; they span about ±50 units (scaled 0.04 on the craft).
import { MIXER_PRESETS } from '../web/services/inav/inavTables.js'
import { box, cylinder, encodeGlb, encodeGltf, turn } from './gltfModels.mjs'

export const FALLBACK_KEY = 'fallback'
export const BOARD_KEY = 'fc'

// The craft keys a file is written for: the mixer table's models ("custom" shows the fallback).
export function craftModelKeys() {
  const keys = new Set(MIXER_PRESETS.map((preset) => preset.model).filter((model) => model !== 'custom'))
  return [...keys, FALLBACK_KEY, BOARD_KEY]
}

// The compass modules of the magnetometer preview, by model file name.
export const MODULE_FILES = [
  'xyz', 'ak8963c', 'ak8963n', 'ak8975', 'ak8975c', 'bn_880', 'diatone_mamba_m10_pro', 'flywoo_goku_m10_pro_v3',
  'foxeer_m10q_120', 'foxeer_m10q_180', 'foxeer_m10q_250', 'geprc_gep_m10_dq', 'gy271', 'gy273', 'hglrc_m100',
  'qmc5883', 'holybro_m9n_micro', 'ist8308', 'ist8310', 'lis3mdl', 'mag3110', 'matek_m8q', 'matek_m9n', 'matek_m10q',
  'mlx90393', 'mp9250', 'ws_m181',
]

export const craftFileName = (key) => `model_${key}.gltf`
export const craftBufferName = (key) => `model_${key}.bin`
export const moduleFileName = (file) => `model_${file}.glb`

// file name -> Buffer, every craft and module.
export function inavModelFiles() {
  const files = new Map()
  for (const key of craftModelKeys()) {
    const draw = CRAFTS[key]
    if (!draw) throw new Error(`no drawing for the craft model "${key}" of the mixer table`)
    const { gltf, bin } = encodeGltf(key === 'fc' ? shrunk(draw()) : draw(), craftBufferName(key))
    files.set(craftFileName(key), gltf)
    files.set(craftBufferName(key), bin)
  }
  for (const file of MODULE_FILES) files.set(moduleFileName(file), encodeGlb(shrunk(drawModule(file))))
  return files
}

// The board and the modules are drawn in millimetre-like units; the preview hangs them on the craft at
// the craft's scale, where at this size they read as parts of it instead of hiding it.
const ON_CRAFT = 0.4
function shrunk(model) {
  const scale = (shape) => ({ ...shape, positions: shape.positions.map((v) => v * ON_CRAFT) })
  return { ...model, parts: model.parts.map((p) => ({ ...p, shapes: p.shapes.map(scale) })) }
}

// Colours, RGBA.
const FRAME = [0.16, 0.17, 0.19, 1]
const METAL = [0.62, 0.64, 0.68, 1]
const NOSE = [0.9, 0.2, 0.12, 1]
const PROP_REAR = [0.82, 0.84, 0.86, 1]
const SKIN = [0.93, 0.94, 0.95, 1]
const TRIM = [0.13, 0.5, 0.9, 1]
const WHITE = [0.97, 0.97, 0.95, 1]
const GOLD = [0.83, 0.66, 0.24, 1]
const PATCH = [0.86, 0.76, 0.55, 1]
const CHIP = [0.11, 0.11, 0.12, 1]

const part = (name, color, shapes, extra = {}) => ({ name, color, shapes: shapes.flat(), roughness: 0.55, ...extra })

// A shape moved by an offset.
function move(shape, [dx, dy, dz]) {
  const positions = shape.positions.map((v, i) => v + [dx, dy, dz][i % 3])
  return { positions, normals: shape.normals, indices: shape.indices }
}

// A bar of the given cross-section [width, thickness] from one point to another.
function beam(from, to, [width, thickness]) {
  const d = to.map((v, i) => v - from[i])
  const length = Math.hypot(...d)
  const tilted = turn(box([0, 0, 0], [width, thickness, length]), 'x', -Math.asin(d[1] / length))
  const aimed = turn(tilted, 'y', Math.atan2(d[0], d[2]))
  return move(aimed, from.map((v, i) => v + d[i] / 2))
}

// A round rod from one point to another.
function rod(from, to, radius, segments = 10) {
  const d = to.map((v, i) => v - from[i])
  const length = Math.hypot(...d)
  const tilted = turn(cylinder([0, 0, 0], radius, length, { segments }), 'x', Math.acos(d[1] / length))
  return move(turn(tilted, 'y', Math.atan2(d[0], d[2])), from.map((v, i) => v + d[i] / 2))
}

// A flat arrow lying in the x-z plane, pointing along (dx, dz), its tip at the given point.
function arrow([x, y, z], [dx, dz], length, width, thickness) {
  const n = Math.hypot(dx, dz)
  const [ux, uz] = [dx / n, dz / n]
  const tail = [x - ux * length, y, z - uz * length]
  const barb = (side) => [x - ux * length * 0.45 + side * uz * length * 0.4, y, z - uz * length * 0.45 - side * ux * length * 0.4]
  return [beam(tail, [x - ux * width * 0.5, y, z - uz * width * 0.5], [width, thickness]),
    beam([x, y, z], barb(1), [width, thickness]), beam([x, y, z], barb(-1), [width, thickness])]
}

// Multirotors ------------------------------------------------------------------------------------

// A point out along an arm: degrees from the nose (-Z), clockwise seen from above, so 90 is the right (+X).
const along = (degrees, length) => {
  const a = (degrees * Math.PI) / 180
  return [Math.sin(a) * length, 0, -Math.cos(a) * length]
}

// rotors: [{ at: [x, y, z], coaxial, tilt (radians about z, for tails), from (the arm's root) }];
// the props ahead of the centre are red.
function multirotor(name, { body, rotors, mount, extraFrame = [], prop = 0.85 }) {
  const frame = [box([0, 0, 0], body), ...extraFrame]
  const motors = []
  const front = []
  const rear = []
  for (const { at, coaxial = false, tilt = 0, from = [0, 0, 0] } of rotors) {
    frame.push(rod(from, at, 0.07))
    const levels = coaxial ? [0.16, -0.16] : [0.16]
    const props = at[2] < -0.01 ? front : rear
    for (const level of levels) {
      motors.push(move(turn(cylinder([0, level * 0.6, 0], 0.13, 0.16), 'z', tilt), at))
      props.push(move(turn(cylinder([0, level + Math.sign(level) * 0.04, 0], prop, 0.025, { segments: 24 }), 'z', tilt), at))
    }
  }
  front.push(arrow([0, body[1] / 2 + 0.02, -body[2] * 0.45], [0, -1], body[2] * 0.6, 0.12, 0.04))
  return {
    name,
    parts: [part('frame', FRAME, [frame, mountAt(mount)]), part('motors', METAL, motors, { metallic: 0.6, roughness: 0.4 }),
      part('nose', NOSE, front), part('rear', PROP_REAR, rear)],
  }
}

// The module mount at a preview anchor: a stalk back to it (quads) or a mast up to it, with a plate.
function mountAt([x, y, z]) {
  const plate = cylinder([x, y - 0.05, z], 0.35, 0.06, { segments: 16 })
  return y > 0 ? [rod([x, 0, z], [x, y - 0.08, z], 0.05), plate] : [beam([0, 0, 0.6], [x, 0, z], [0.18, 0.06]), plate]
}

const quadX = () => multirotor('quad_x', {
  body: [0.9, 0.3, 1.5],
  rotors: [45, 135, 225, 315].map((a) => ({ at: along(a, 2.1) })),
  mount: [0, 0, 3],
  prop: 0.9,
})

const hex = (name, first) => () => multirotor(name, {
  body: [1.0, 0.3, 1.2],
  rotors: [0, 60, 120, 180, 240, 300].map((a) => ({ at: along(a + first, 2.2) })),
  mount: [0, 2, 0],
  prop: 0.72,
})

// Tricopter, Y4 and Y6: two arms ahead, one boom behind; the Y-craft's rotors stacked in pairs.
const yCraft = (name, { coaxialFront, coaxialRear, spread = 60 }) => () => multirotor(name, {
  body: [0.9, 0.3, 1.3],
  rotors: [{ at: along(spread, 2.0), coaxial: coaxialFront }, { at: along(-spread, 2.0), coaxial: coaxialFront },
    { at: along(180, 2.1), coaxial: coaxialRear }],
  extraFrame: coaxialRear ? [] : [box([0, -0.22, 2.0], [0.2, 0.18, 0.3])],
  mount: [0, 1.4, 0],
})

// V-tail and A-tail quads: wide front arms, a long boom and two tilted rotors on its end.
const tailQuad = (name, { tilt, drop, mount }) => () => {
  const end = [0, 0, 2.8]
  const tail = (side) => ({ at: [side * 0.9, drop, 2.8], tilt: side * tilt, from: end })
  return multirotor(name, {
    body: [0.8, 0.3, 1.2],
    rotors: [{ at: along(-62, 2.2) }, { at: along(62, 2.2) }, tail(1), tail(-1)],
    extraFrame: [rod([0, 0, 0.5], end, 0.08)],
    mount,
    prop: 0.75,
  })
}

// Aeroplanes -------------------------------------------------------------------------------------

// A propeller disc across z with its spinner ahead of it (towards -Z) or, for a pusher, behind it.
function propeller(z, radius, pusher = false) {
  const spinner = pusher ? 0.08 : -0.08
  return [cylinder([0, 0, z], radius, 0.03, { axis: 'z', segments: 24 }), cylinder([0, 0, z + spinner], 0.1, 0.16, { axis: 'z' })]
}

// A straight wing panel from the root (x = 0 side) outwards, tilted up by the dihedral.
function wingPanel(side, { span, chord, y, z, dihedral = 0, thickness = 0.07 }) {
  const panel = box([side * span / 2, 0, 0], [span, thickness, chord])
  return move(turn(panel, 'z', side * dihedral), [0, y, z])
}

const wings = (settings) => [wingPanel(1, settings), wingPanel(-1, settings)]

// fuselage: the body's shapes; tail: the tail surfaces (trim colour); a tractor propeller unless pusher.
function plane(name, { fuselage, tail, wing = {}, pusher = null }) {
  const skin = [...fuselage, ...wings({ span: 2.7, chord: 0.75, y: 0.12, z: -0.4, ...wing }), mountAt([0, 1.6, 0])]
  const drive = pusher === null ? propeller(-1.72, 0.8) : propeller(pusher, 0.7, true)
  return {
    name,
    parts: [part('skin', SKIN, skin, { roughness: 0.45 }), part('trim', TRIM, tail), part('propeller', FRAME, drive),
      part('nose', NOSE, [box([0, 0, -1.55], [0.3, 0.3, 0.2]), arrow([0, 0.28, -0.9], [0, -1], 0.9, 0.1, 0.03)])],
  }
}

const FUSELAGE = [cylinder([0, 0, 0.2], 0.26, 3.6, { axis: 'z', segments: 16 })]
const vTail = (z, dihedral) => wings({ span: 0.8, chord: 0.42, y: 0.1, z, dihedral })
const fin = (x, z, height = 0.6) => box([x, 0.1 + height / 2, z], [0.05, height, 0.45])

// A pod with twin booms to a tail of two fins and a stabiliser; pusher propeller.
const twinPlane = () => plane('twin_plane', {
  fuselage: [cylinder([0, 0, -0.45], 0.3, 2.2, { axis: 'z', segments: 16 }),
    ...[1, -1].map((side) => rod([side * 0.8, 0.1, -0.4], [side * 0.8, 0.1, 2.4], 0.05))],
  tail: [box([0, 0.7, 2.3], [1.7, 0.05, 0.4]), fin(0.8, 2.3), fin(-0.8, 2.3)],
  pusher: 0.75,
})

const vtailPlane = () => plane('vtail_plane', { fuselage: FUSELAGE, tail: vTail(1.85, 0.6) })

// High wing with dihedral, a steeper V and the one aileron servo on the wing's centre.
const vtailSingleServoPlane = () => plane('vtail_single_servo_plane', {
  fuselage: [...FUSELAGE, box([0, 0.2, -0.4], [0.22, 0.2, 0.5])],
  tail: [...vTail(1.85, 0.75), box([0, 0.38, -0.4], [0.16, 0.08, 0.2])],
  wing: { y: 0.32, dihedral: 0.08 },
})

const rudderlessPlane = () => plane('rudderless_plane', {
  fuselage: FUSELAGE,
  tail: wings({ span: 0.75, chord: 0.42, y: 0.05, z: 1.85 }),
})

// Swept wing halves with winglets, a short pod and a pusher propeller.
function flyingWing() {
  const sweep = (30 * Math.PI) / 180
  const half = (side) => turn(box([side * 1.4, 0, 0], [2.8, 0.09, 1.0]), 'y', -side * sweep)
  const winglets = [1, -1].map((side) => box([side * 2.8 * Math.cos(sweep), 0.22, 2.8 * Math.sin(sweep)], [0.05, 0.45, 0.7]))
  return {
    name: 'flying_wing',
    parts: [
      part('skin', SKIN, [half(1), half(-1), cylinder([0, 0.05, -0.1], 0.28, 1.8, { axis: 'z', segments: 16 }), mountAt([0, 1.6, 0])], { roughness: 0.45 }),
      part('trim', TRIM, winglets),
      part('propeller', FRAME, propeller(1.0, 0.6, true)),
      part('nose', NOSE, [arrow([0, 0.34, -0.7], [0, -1], 0.8, 0.12, 0.04)]),
    ],
  }
}

// A round deck with a large arrow to the nose: for mixers without a model of their own.
function fallbackCraft() {
  return {
    name: 'fallback',
    parts: [
      part('deck', FRAME, [cylinder([0, 0, 0], 2.0, 0.3, { segments: 32 }), mountAt([0, 2.5, 0])]),
      part('rim', TRIM, [cylinder([0, -0.2, 0], 2.2, 0.1, { segments: 32 })]),
      part('nose', NOSE, [arrow([0, 0.17, -1.8], [0, -1], 2.8, 0.3, 0.05)]),
    ],
  }
}

// The flight controller: a 36 mm class board, mounting holes, the processor, plugs, an arrow forwards.
function boardModel() {
  const holes = [[1, 1], [1, -1], [-1, 1], [-1, -1]].map(([x, z]) => cylinder([x * 38, 0, z * 38], 4.5, 6.2, { segments: 12 }))
  const plugs = [-24, -8, 8, 24].map((z) => box([40, 5.5, z], [8, 7, 12]))
  return {
    name: 'fc',
    parts: [
      part('board', [0.07, 0.09, 0.12, 1], [box([0, 0, 0], [92, 6, 92])]),
      part('parts', CHIP, [box([0, 4.5, 6], [28, 3, 28]), box([-2, 4, -24], [12, 2, 10])]),
      part('metal', METAL, [...holes, box([-40, 4.5, 0], [8, 3, 30])], { metallic: 0.7, roughness: 0.35 }),
      part('plugs', WHITE, plugs),
      part('mark', NOSE, arrow([-44, 3.3, 24], [-1, 0], 30, 4, 0.6)),
    ],
  }
}

export const CRAFTS = {
  quad_x: quadX,
  tricopter: yCraft('tricopter', { coaxialFront: false, coaxialRear: false }),
  y4: yCraft('y4', { coaxialFront: false, coaxialRear: true, spread: 50 }),
  y6: yCraft('y6', { coaxialFront: true, coaxialRear: true }),
  hex_x: hex('hex_x', 30),
  hex_plus: hex('hex_plus', 0),
  quad_vtail: tailQuad('quad_vtail', { tilt: 0.7, drop: 0.35, mount: [0, 0, 4.5] }),
  quad_atail: tailQuad('quad_atail', { tilt: -0.7, drop: -0.35, mount: [0, 0, 5] }),
  flying_wing: flyingWing,
  twin_plane: twinPlane,
  vtail_plane: vtailPlane,
  vtail_single_servo_plane: vtailSingleServoPlane,
  rudderless_plane: rudderlessPlane,
  [FALLBACK_KEY]: fallbackCraft,
  [BOARD_KEY]: boardModel,
}

// Compass modules --------------------------------------------------------------------------------

const PCB = { blue: [0.1, 0.3, 0.72, 1], purple: [0.42, 0.16, 0.56, 1], green: [0.1, 0.46, 0.22, 1], red: [0.72, 0.13, 0.1, 1],
  black: [0.07, 0.07, 0.08, 1], teal: [0.05, 0.5, 0.52, 1], grey: [0.45, 0.47, 0.5, 1], yellow: [0.85, 0.7, 0.12, 1] }
const CASE = { black: [0.09, 0.09, 0.1, 1], grey: [0.32, 0.34, 0.37, 1], blue: [0.12, 0.22, 0.5, 1], red: [0.66, 0.1, 0.1, 1],
  orange: [0.9, 0.45, 0.1, 1], white: [0.9, 0.9, 0.88, 1], purple: [0.35, 0.18, 0.5, 1], green: [0.12, 0.36, 0.2, 1] }

// kind: gps (square case with a patch antenna), puck (round case), board (a breakout board with pins),
// chip (a bare package on a small carrier). Sizes in units across, front to back, high.
const MODULES = {
  ak8963c: { kind: 'chip', size: 60, pkg: 26, pins: 5, board: PCB.green },
  ak8963n: { kind: 'chip', size: 54, pkg: 22, pins: 4, board: PCB.blue },
  ak8975: { kind: 'chip', size: 66, pkg: 32, pins: 6, board: PCB.red },
  ak8975c: { kind: 'chip', size: 58, pkg: 30, pins: 3, board: PCB.black },
  bn_880: { kind: 'gps', size: [96, 96, 30], body: CASE.blue, patch: 64 },
  diatone_mamba_m10_pro: { kind: 'gps', size: [80, 80, 24], body: CASE.red, patch: 56 },
  flywoo_goku_m10_pro_v3: { kind: 'gps', size: [76, 84, 22], body: CASE.black, patch: 50, plug: CASE.orange },
  foxeer_m10q_120: { kind: 'gps', size: [56, 56, 20], body: CASE.orange, patch: 40 },
  foxeer_m10q_180: { kind: 'gps', size: [72, 72, 22], body: CASE.orange, patch: 52 },
  foxeer_m10q_250: { kind: 'gps', size: [90, 90, 24], body: CASE.orange, patch: 66 },
  geprc_gep_m10_dq: { kind: 'gps', size: [84, 70, 26], body: CASE.purple, patch: 48 },
  gy271: { kind: 'board', size: [64, 50], board: PCB.blue, pins: 5 },
  gy273: { kind: 'board', size: [60, 54], board: PCB.purple, pins: 5 },
  hglrc_m100: { kind: 'gps', size: [66, 66, 20], body: CASE.grey, patch: 46, plug: CASE.red },
  qmc5883: { kind: 'chip', size: 64, pkg: 28, pins: 4, board: PCB.purple },
  holybro_m9n_micro: { kind: 'puck', radius: 44, height: 26, body: CASE.black, dome: CASE.grey },
  ist8308: { kind: 'chip', size: 50, pkg: 20, pins: 3, board: PCB.grey },
  ist8310: { kind: 'chip', size: 62, pkg: 24, pins: 4, board: PCB.teal },
  lis3mdl: { kind: 'board', size: [72, 44], board: PCB.black, pins: 6 },
  mag3110: { kind: 'board', size: [56, 40], board: PCB.red, pins: 4 },
  matek_m8q: { kind: 'gps', size: [70, 78, 24], body: CASE.green, patch: 46 },
  matek_m9n: { kind: 'gps', size: [82, 86, 26], body: CASE.blue, patch: 58, plug: CASE.white },
  matek_m10q: { kind: 'gps', size: [66, 66, 22], body: CASE.black, patch: 44, plug: CASE.white },
  mlx90393: { kind: 'chip', size: 56, pkg: 24, pins: 5, board: PCB.yellow },
  mp9250: { kind: 'board', size: [84, 54], board: PCB.blue, pins: 8, second: true },
  ws_m181: { kind: 'puck', radius: 36, height: 22, body: CASE.white, dome: CASE.blue },
}

// Modules lie flat, centred on the origin, their front (the mark) along -X.
const FRONT = [-1, 0]

function drawModule(file) {
  if (file === 'xyz') return drawAxes()
  const spec = MODULES[file]
  if (!spec) throw new Error(`no drawing for the compass module "${file}"`)
  const { parts, top, reach } = MODULE_KINDS[spec.kind](spec)
  parts.push(part('mark', WHITE, arrow([FRONT[0] * reach, top, FRONT[1] * reach], FRONT, reach * 0.8, reach * 0.1, 0.8)))
  return { name: file, parts }
}

const MODULE_KINDS = {
  gps({ size: [w, d, h], body, patch, plug = CASE.white }) {
    return {
      parts: [
        part('case', body, [box([0, 0, 0], [d, h, w])]),
        part('antenna', PATCH, [box([2, h / 2 + 2, 0], [patch, 4, patch])]),
        part('feed', METAL, [cylinder([2, h / 2 + 4.5, 0], patch * 0.08, 1.5, { segments: 12 })]),
        part('plug', plug, [box([d / 2 + 3, -h / 4, 0], [6, h / 3, w * 0.4])]),
      ],
      top: h / 2 + 4.4,
      reach: patch / 2 - 4,
    }
  },
  puck({ radius, height, body, dome }) {
    return {
      parts: [
        part('case', body, [cylinder([0, 0, 0], radius, height, { segments: 32 })]),
        part('dome', dome, [cylinder([0, height / 2 + 2, 0], radius * 0.7, 4, { segments: 32 })]),
      ],
      top: height / 2 + 4.4,
      reach: radius * 0.6,
    }
  },
  board({ size: [w, d], board, pins, second = false }) {
    const pitch = w / (pins + 1)
    const headers = Array.from({ length: pins }, (_, i) => box([d / 2 - 5, 3, -w / 2 + pitch * (i + 1)], [3, 10, 3]))
    const chips = [box([6, 3.5, 0], [14, 3, 14])]
    if (second) chips.push(box([6, 3.5, w / 4 + 4], [9, 3, 9]))
    return {
      parts: [
        part('board', board, [box([0, 0, 0], [d, 4, w])]),
        part('chips', CHIP, chips),
        part('pins', GOLD, headers, { metallic: 0.8, roughness: 0.3 }),
      ],
      top: 2.4,
      reach: d / 2 - 4,
    }
  },
  chip({ size, pkg, pins, board }) {
    const pitch = pkg / (pins + 1)
    const legs = []
    for (const side of [1, -1]) {
      for (let i = 0; i < pins; i++) legs.push(box([side * (pkg / 2 + 2), 3, -pkg / 2 + pitch * (i + 1)], [4, 2, pitch * 0.45]))
    }
    return {
      parts: [
        part('carrier', board, [box([0, 0, 0], [size, 4, size])]),
        part('package', CHIP, [box([0, 4, 0], [pkg, 5, pkg])]),
        part('legs', METAL, [...legs, cylinder([pkg / 3, 6.8, pkg / 3], 2, 0.8, { segments: 10 })], { metallic: 0.8, roughness: 0.3 }),
      ],
      top: 6.9,
      reach: pkg / 2 - 1.5,
    }
  },
}

// The sensor axes: red +X, green +Y, blue +Z of the file, each a shaft with a stepped head.
function drawAxes() {
  const axis = (direction) => {
    const shapes = [cylinder([0, 50, 0], 3.5, 100, { segments: 12 })]
    for (const [r, y] of [[12, 104], [8, 112], [4, 120]]) shapes.push(cylinder([0, y, 0], r, 8, { segments: 16 }))
    if (direction === 'x') return shapes.map((s) => turn(s, 'z', -Math.PI / 2))
    if (direction === 'z') return shapes.map((s) => turn(s, 'x', Math.PI / 2))
    return shapes
  }
  return {
    name: 'xyz',
    parts: [
      part('x', [0.9, 0.15, 0.12, 1], axis('x')),
      part('y', [0.15, 0.75, 0.2, 1], axis('y')),
      part('z', [0.15, 0.35, 0.95, 1], axis('z')),
      part('origin', WHITE, [box([0, 0, 0], [14, 14, 14])]),
    ],
  }
}
