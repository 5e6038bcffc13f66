// Board and compass alignment of the magnetometer page: the orientation presets, the angles a preset
// stands for on a board that is itself turned, the CLI text of both cards and the values a save sends.
//
//   deriveMagAngles(2, { roll: 0, pitch: 0, yaw: 0 })      // { pitch: 0, roll: 0, yaw: 90 }
//   boardToStored({ roll: 2, pitch: 0, yaw: 0 }, { roll: 15, pitch: 0, yaw: 0 })   // roll 15 stays 15
//   magSaveValues({ preset: 2, mode: 'angles', angles })   // { align_mag, alignMagRoll, … } in tenths
//   magCliParts(state)   // { preset: 'align_mag=CW90', angles: 'align_mag_roll=0 …' }
//
// The controller keeps alignments in tenths of a degree; the page edits whole degrees. An axis whose
// degrees are still what the stored tenths showed on load goes back exactly as stored.
export const AXES = ['roll', 'pitch', 'yaw']
export const ANGLE_MIN = -180
export const ANGLE_MAX = 360

// align_mag values with their CLI names and base angles (degrees).
export const MAG_PRESETS = Object.freeze([
  [0, 'DEFAULT', 180, 0, 270], [1, 'CW0', 0, 0, 0], [2, 'CW90', 0, 0, 90], [3, 'CW180', 0, 0, 180],
  [4, 'CW270', 0, 0, 270], [5, 'CW0FLIP', 180, 0, 0], [6, 'CW90FLIP', 180, 0, 90], [7, 'CW180FLIP', 180, 0, 180],
  [8, 'CW270FLIP', 180, 0, 270],
].map(([value, cli, pitch, roll, yaw]) => Object.freeze({ value, cli, base: Object.freeze({ pitch, roll, yaw }) })))

// What the preview can show on the craft: the compass axes or a module, each with its model file.
export const MAG_ELEMENTS = Object.freeze([
  'XYZ:xyz', 'AK8963C:ak8963c', 'AK8963N:ak8963n', 'AK8975:ak8975', 'AK8975C:ak8975c', 'BN-880:bn_880',
  'DIATONE Mamba M10 PRO:diatone_mamba_m10_pro', 'FLYWOO GOKU M10 PRO V3:flywoo_goku_m10_pro_v3',
  'FOXEER-M10Q-120:foxeer_m10q_120', 'FOXEER-M10Q-180:foxeer_m10q_180', 'FOXEER-M10Q-250:foxeer_m10q_250',
  'GEPRC GEP-M10-DQ:geprc_gep_m10_dq', 'GY-271:gy271', 'GY-273:gy273', 'HGLRC-M100-5883:hglrc_m100',
  'HMC5833:qmc5883', 'HOLYBRO Micro M9N IST8310:holybro_m9n_micro', 'HOLYBRO Micro M10 IST8310:holybro_m9n_micro',
  'IST8308:ist8308', 'IST8310:ist8310', 'LIS3MDL:lis3mdl', 'MAG3110:mag3110', 'MATEK M8Q-5833:matek_m8q',
  'MATEK M9N-5833:matek_m9n', 'MATEK M10Q-5833:matek_m10q', 'MLX90393:mlx90393', 'MP9250:mp9250', 'QMC5833:qmc5883',
  'SPEEDYEBEE BZ-251:flywoo_goku_m10_pro_v3', 'WS-M181:ws_m181',
].map((entry, index) => {
  const [name, file] = entry.split(':')
  // The first is the axes, whose label the catalogue has; the rest are product names.
  return Object.freeze({ index, name: index === 0 ? null : name, file })
}))

export function magPreset(value) {
  return MAG_PRESETS.find((p) => p.value === Number(value)) ?? MAG_PRESETS[0]
}

// a moved by whole turns into top − 360 < a ≤ top; not a number gives 0.
export function wrapAngle(a, top) {
  if (!Number.isFinite(a)) return 0
  let wrapped = a
  while (wrapped > top) wrapped -= 360
  while (wrapped <= top - 360) wrapped += 360
  return wrapped + 0 // no -0
}

// Rotation angles (radians, Euler order Y, X, Z) of the compass as its page angles put it.
export function magRotation({ pitch, roll, yaw }) {
  return { x: rad(-(pitch - 180)), y: rad(-180 - yaw), z: rad(roll) }
}

// Rotation angles (radians, Euler order Y, X, Z) of the board.
export function boardRotation({ roll, pitch, yaw }) {
  return { x: rad(pitch), y: rad(-yaw), z: rad(roll) }
}

// The compass angles (degrees) of a preset on a board turned by `board` (whole degrees).
export function deriveMagAngles(presetValue, board) {
  const base = magPreset(presetValue).base
  if (AXES.every((axis) => Number(board[axis]) === 0)) return { ...base }
  const combined = multiply(eulerMatrix(boardRotation(board)), eulerMatrix(magRotation(base)))
  const { x, y, z } = eulerAngles(combined)
  return {
    pitch: wrapAngle(Math.round(-deg(x)) + 180, 180),
    roll: wrapAngle(Math.round(deg(z)), 180),
    yaw: wrapAngle(Math.round(-180 - deg(y)), 359),
  }
}

// The board alignment in whole degrees, from the stored tenths.
export function boardFromStored(stored) {
  return Object.fromEntries(AXES.map((axis) => [axis, Math.round((Number(stored?.[axis]) || 0) / 10) + 0]))
}

// The tenths to store for board degrees: an axis still at its loaded degrees keeps its loaded tenths.
export function boardToStored(degrees, loaded) {
  const shown = boardFromStored(loaded)
  return Object.fromEntries(AXES.map((axis) => {
    const value = Number(degrees[axis]) || 0
    return [axis, value === shown[axis] ? Number(loaded?.[axis]) || 0 : value * 10]
  }))
}

// The three align_mag_* values (tenths) a save sends: 0 in preset mode; in angle mode the angles, with
// the yaw made 1 when all are 0, since all three 0 tells the controller to use the preset.
export function magAngleSettings({ mode, angles }) {
  if (mode !== 'angles') return { roll: 0, pitch: 0, yaw: 0 }
  const tenths = Object.fromEntries(AXES.map((axis) => [axis, Math.round((Number(angles[axis]) || 0) * 10)]))
  if (AXES.every((axis) => tenths[axis] === 0)) tenths.yaw = 1
  return tenths
}

export function magSaveValues(state) {
  const { roll, pitch, yaw } = magAngleSettings(state)
  return { align_mag: magPreset(state.preset).value, alignMagRoll: roll, alignMagPitch: pitch, alignMagYaw: yaw }
}

// CLI text of the board card, from the tenths it stores.
export function boardCliText(stored) {
  return ` ${AXES.map((axis) => `align_board_${axis}=${Number(stored[axis]) || 0}`).join(' ')}`
}

// The compass card's CLI text as its preset part and its angles part (the page strikes out the one
// not in use).
export function magCliParts(state) {
  const tenths = magAngleSettings(state)
  return {
    preset: `align_mag=${magPreset(state.preset).cli}`,
    angles: AXES.map((axis) => `align_mag_${axis}=${tenths[axis]}`).join(' '),
  }
}

// Where the compass and controller models hang on each craft model (its own units).
const ANCHORS = [
  [['quad_x'], [0, 0, 3]], [['quad_vtail'], [0, 0, 4.5]], [['quad_atail'], [0, 0, 5]],
  [['y4', 'y6', 'tricopter'], [0, 1.4, 0]], [['hex_x', 'hex_plus'], [0, 2, 0]],
  [['flying_wing', 'rudderless_plane', 'twin_plane', 'vtail_plane', 'vtail_single_servo_plane'], [0, 1.6, 0]],
]
const OTHER_ANCHOR = [0, 2.5, 0]

export function craftAnchor(craft) {
  return [...(ANCHORS.find(([crafts]) => crafts.includes(craft))?.[1] ?? OTHER_ANCHOR)]
}

export function elementModelPath(file) {
  return `/inav/models/model_${file}.glb`
}

export const FC_MODEL_PATH = '/inav/models/model_fc.gltf'

const rad = (degrees) => (degrees * Math.PI) / 180
const deg = (radians) => (radians * 180) / Math.PI

// Row-major 3 × 3 rotation of intrinsic turns about Y, then X, then Z.
function eulerMatrix({ x, y, z }) {
  return multiply(multiply(turnY(y), turnX(x)), turnZ(z))
}

function turnX(a) {
  const [c, s] = [Math.cos(a), Math.sin(a)]
  return [[1, 0, 0], [0, c, -s], [0, s, c]]
}

function turnY(a) {
  const [c, s] = [Math.cos(a), Math.sin(a)]
  return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
}

function turnZ(a) {
  const [c, s] = [Math.cos(a), Math.sin(a)]
  return [[c, -s, 0], [s, c, 0], [0, 0, 1]]
}

function multiply(a, b) {
  return a.map((row) => b[0].map((_, j) => row.reduce((sum, value, k) => sum + value * b[k][j], 0)))
}

// Euler angles (order Y, X, Z) of a rotation; at the poles the turn about Z is taken as 0.
function eulerAngles(m) {
  const m23 = Math.min(1, Math.max(-1, m[1][2]))
  const x = Math.asin(-m23)
  if (Math.abs(m23) < 0.9999999) return { x, y: Math.atan2(m[0][2], m[2][2]), z: Math.atan2(m[1][0], m[1][1]) }
  return { x, y: Math.atan2(-m[2][0], m[0][0]), z: 0 }
}
