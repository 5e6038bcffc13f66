// ArduPilot's motor matrix as the motor test and the frame preview use it: for each frame class
// and type, each motor's number n, its place in the test order (the instance MAV_CMD_DO_MOTOR_TEST
// spins), its rotation and its roll and pitch factors; and the drawing worked out from it.
//
//   const frame = motorFrame(get)              // the vehicle's frame from its parameters
//   frame.buttons                              // [{ motor: 3, instance: 4 }, ...] for a quad X
//   layoutDrawing(frame.layout)                // the drawing's geometry, or null

// Frame class -> motor-test name and the motor count when the class has no layout of its type.
export const MOTOR_FRAME_CLASSES = Object.freeze({
  1: { name: 'QUAD', motors: 4 },
  2: { name: 'HEXA', motors: 6 },
  3: { name: 'OCTA', motors: 8 },
  4: { name: 'OCTAQUAD', motors: 8 },
  5: { name: 'Y6', motors: 6 },
  7: { name: 'TRI', motors: 4 },
  12: { name: 'DODECAHEXA', motors: 12 },
  14: { name: 'DECA', motors: 10 },
})
const UNKNOWN_CLASS_MOTORS = 4

// [n, order, rotation, roll, pitch]; rotation null for the tricopter's tail servo.
const motors = (rows) => Object.freeze(rows.map(([n, order, rotation, roll, pitch]) => Object.freeze({ n, order, rotation, roll, pitch })))
const QUAD_X = motors([[1, 1, 'CCW', -0.5, 0.5], [2, 3, 'CCW', 0.5, -0.5], [3, 4, 'CW', 0.5, 0.5], [4, 2, 'CW', -0.5, -0.5]])

// "class/type" -> { name, motors, drawn }. The hexa and octa X rows hold the test orders of those
// frames, but their factors are the plus frames' (roll 0 on the nose-to-tail line, which an X frame
// has no motor on): a drawing from them would put a numbered motor where another one spins.
export const MOTOR_LAYOUTS = Object.freeze({
  '1/0': { name: 'PLUS', drawn: true, motors: motors([[1, 2, 'CCW', -0.5, 0], [2, 4, 'CCW', 0.5, 0], [3, 1, 'CW', 0, 0.5], [4, 3, 'CW', 0, -0.5]]) },
  '1/1': { name: 'X', drawn: true, motors: QUAD_X },
  '1/3': { name: 'H', drawn: true, motors: QUAD_X },
  '1/12': { name: 'BF_X', drawn: true, motors: motors([[1, 4, 'CW', -0.5, 0.5], [2, 2, 'CW', -0.5, -0.5], [3, 1, 'CCW', 0.5, 0.5], [4, 3, 'CCW', 0.5, -0.5]]) },
  '2/0': {
    name: 'PLUS', drawn: true,
    motors: motors([[1, 1, 'CCW', 0, 0.5], [2, 4, 'CW', 0, -0.5], [3, 5, 'CW', -0.433, 0.25], [4, 2, 'CCW', 0.433, 0.25], [5, 3, 'CCW', -0.433, -0.25], [6, 6, 'CW', 0.433, -0.25]]),
  },
  '2/1': {
    name: 'X', drawn: false,
    motors: motors([[1, 1, 'CCW', -0.5, 0.289], [2, 4, 'CW', 0.5, -0.289], [3, 5, 'CW', -0.5, -0.289], [4, 2, 'CCW', 0.5, 0.289], [5, 3, 'CCW', 0, -0.577], [6, 6, 'CW', 0, 0.577]]),
  },
  '3/0': {
    name: 'PLUS', drawn: true,
    motors: motors([[1, 1, 'CW', 0, 0.5], [2, 3, 'CW', -0.5, 0], [3, 5, 'CW', 0, -0.5], [4, 7, 'CW', 0.5, 0], [5, 2, 'CCW', -0.354, 0.354], [6, 4, 'CCW', -0.354, -0.354], [7, 6, 'CCW', 0.354, -0.354], [8, 8, 'CCW', 0.354, 0.354]]),
  },
  '3/1': {
    name: 'X', drawn: false,
    motors: motors([[1, 1, 'CW', -0.354, 0.354], [2, 3, 'CW', -0.354, -0.354], [3, 5, 'CW', 0.354, -0.354], [4, 7, 'CW', 0.354, 0.354], [5, 2, 'CCW', -0.5, 0], [6, 4, 'CCW', 0, -0.5], [7, 6, 'CCW', 0.5, 0], [8, 8, 'CCW', 0, 0.5]]),
  },
  '7/0': { name: 'default', drawn: true, motors: motors([[1, 1, 'CCW', -0.5, 0.333], [2, 3, 'CW', 0, -0.333], [3, 2, 'CW', 0.5, 0.333], [4, 4, null, 0, -0.333]]) },
})

// The layout of exactly this class and type, or null. No other type of the class stands in: its
// test orders would spin another motor than the one named.
export function motorLayout(frameClass, frameType) {
  return MOTOR_LAYOUTS[`${frameClass}/${frameType}`] ?? null
}

// The frame the motor test works on, from get(name) (undefined when the vehicle lacks it). A
// QuadPlane (Q_ENABLE > 0) tests its lift motors: Q_FRAME_CLASS / Q_FRAME_TYPE when it has them.
// className: the class's motor-test name, null for a class without one (shown as "Class n").
// buttons: one per motor, by motor number; `instance` is what a press sends: the motor's place in
// the test order, or its position n when the frame has no layout.
export function motorFrame(get) {
  const quadPlane = Number(get('Q_ENABLE')) > 0
  const prefix = quadPlane && get('Q_FRAME_CLASS') !== undefined ? 'Q_' : ''
  const known = get(`${prefix}FRAME_CLASS`) !== undefined
  const frameClass = known ? Number(get(`${prefix}FRAME_CLASS`)) : 1
  const frameType = known ? Number(get(`${prefix}FRAME_TYPE`) ?? 0) : 0
  const layout = motorLayout(frameClass, frameType)
  const count = layout?.motors.length ?? MOTOR_FRAME_CLASSES[frameClass]?.motors ?? UNKNOWN_CLASS_MOTORS
  const buttons = layout
    ? [...layout.motors].sort((a, b) => a.n - b.n).map((m) => ({ motor: m.n, instance: m.order }))
    : Array.from({ length: count }, (_, i) => ({ motor: i + 1, instance: i + 1 }))
  return {
    quadPlane,
    frameClass: Number.isFinite(frameClass) ? frameClass : null,
    frameType: Number.isFinite(frameType) ? frameType : null,
    className: MOTOR_FRAME_CLASSES[frameClass]?.name ?? null,
    layout,
    count,
    buttons,
    spinArm: quadPlane ? 'Q_M_SPIN_ARM' : 'MOT_SPIN_ARM',
    spinMin: quadPlane ? 'Q_M_SPIN_MIN' : 'MOT_SPIN_MIN',
  }
}

// Instance -> motor number and back, from a frame's buttons.
export function instanceOf(buttons, motor) {
  return buttons.find((b) => b.motor === motor)?.instance ?? motor
}
export function motorOfInstance(buttons, instance) {
  return buttons.find((b) => b.instance === instance)?.motor ?? instance
}

export const VIEW_SIZE = 240
const CENTRE = VIEW_SIZE / 2
const REACH = 90
const SCALE_WITHOUT_FACTORS = 140
export const MOTOR_RADIUS = 22
const POINTER_HEIGHT = 10
const POINTER_HALF_WIDTH = 6

// The drawing of a layout in a 240 x 240 view, or null for none (no layout, or one not drawn):
// the motors (x, y of their middle) on arms from the centre, a ring round the centre and the
// forward pointer above it. A negative roll factor puts a motor on the right, a positive pitch in front.
export function layoutDrawing(layout) {
  if (!layout?.drawn) return null
  const reach = Math.max(0, ...layout.motors.map((m) => Math.max(Math.abs(m.roll), Math.abs(m.pitch))))
  const scale = reach > 0 ? REACH / reach : SCALE_WITHOUT_FACTORS
  const ring = 0.25 * scale
  const top = CENTRE - ring
  return {
    size: VIEW_SIZE,
    centre: CENTRE,
    scale,
    ring,
    pointer: [[CENTRE, top - POINTER_HEIGHT], [CENTRE - POINTER_HALF_WIDTH, top], [CENTRE + POINTER_HALF_WIDTH, top]],
    motors: layout.motors.map((m) => ({
      n: m.n,
      order: m.order,
      rotation: m.rotation,
      x: CENTRE - m.roll * scale,
      y: CENTRE - m.pitch * scale,
    })),
  }
}
