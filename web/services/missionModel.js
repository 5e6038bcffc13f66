// The mission model of the ArduPilot and PX4 side: the mission commands the planner offers with
// their parameter fields, the altitude frames, new items, the per-vehicle and per-firmware command
// filters and the spherical-earth measures. Stateless; the store "mission" holds the mission.
export { parseWaypointsFile, serializeWaypointsFile } from './mission/waypointFile.js'

export const MAV_FRAME_GLOBAL = 0
export const MAV_FRAME_MISSION = 2
export const MAV_FRAME_GLOBAL_RELATIVE_ALT = 3
export const MAV_FRAME_GLOBAL_TERRAIN_ALT = 10
export const DEFAULT_FRAME = MAV_FRAME_GLOBAL_RELATIVE_ALT
export const MAV_CMD_DO_JUMP = 177
const MAV_CMD_DO_CHANGE_SPEED = 178

// The frames a user may choose; MISSION (2) is only ever a default, never offered.
export const FRAME_OPTIONS = deepFreeze([
  { value: MAV_FRAME_GLOBAL, labelKey: 'mission.frame.absolute' },
  { value: MAV_FRAME_GLOBAL_RELATIVE_ALT, labelKey: 'mission.frame.relativeHome' },
  { value: MAV_FRAME_GLOBAL_TERRAIN_ALT, labelKey: 'mission.frame.terrain' },
])

export const CMD_CATEGORY = Object.freeze({ NAV: 'nav', CONDITION: 'condition', DO: 'do' })

const { NAV, CONDITION, DO } = CMD_CATEGORY
const ALL = undefined
const COPTER_PLANE = ['copter', 'plane']
const LA = [true, true]
const A = [false, true]
const NONE = [false, false]

// Parameter field: label key suffix and any of unit, min, max, step, options.
const param = (suffix, extra = {}) => ({ labelKey: `mission.param.${suffix}`, ...extra })
// Choices under option keys, valued first, first + 1, ... in the order given.
const choice = (suffix, optionSuffixes, first = 0, extra = {}) => param(suffix, {
  ...extra,
  options: optionSuffixes.map((key, i) => ({ value: first + i, labelKey: `mission.opt.${key}` })),
})
// Generated choices carry plain labels (a name and a number), not message keys.
const numbered = (name, values, shown) => values.map((value) => ({ value, label: `${name} ${shown(value)}` }))
const span = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i)

const RELAY_OPTIONS = numbered('Relay', span(0, 3), (v) => v + 1)
const SERVO_OPTIONS = numbered('Servo', span(1, 16), (v) => v)
const GRIPPER_OPTIONS = numbered('Gripper', span(1, 2), (v) => v)

const SECONDS_FROM_ZERO = { unit: 's', min: 0, step: 1 }
const WHOLE_METRES = { unit: 'm', step: 1 }
const DEGREES = { unit: 'deg' }
const METRES = { unit: 'm' }
const PWM = { min: 500, max: 2500, step: 1 }
const CYCLES = { min: 1, step: 1 }
const CYCLE_TIME = { unit: 's', min: 0, step: 0.5 }
const REPEATS = { min: -1, step: 1 }

// [id, name key suffix, category, [hasLocation, hasAlt], vehicles (absent: every family), params]
const TABLE = [
  [16, 'waypoint', NAV, LA, ALL, {
    1: param('holdTime', SECONDS_FROM_ZERO),
    2: param('acceptRadius', { unit: 'm', min: 0, step: 0.5 }),
    3: param('passRadius', { unit: 'm', step: 0.5 }),
    4: param('yawAngle', { unit: 'deg', min: 0, max: 360, step: 1 }),
  }],
  [17, 'loiterUnlim', NAV, LA, COPTER_PLANE, { 3: param('radius', WHOLE_METRES), 4: param('yawAngle', DEGREES) }],
  [18, 'loiterTurns', NAV, LA, COPTER_PLANE, {
    1: param('turns', { min: 1, step: 1 }), 3: param('radius', WHOLE_METRES), 4: param('exitXtrackLoc', METRES),
  }],
  [19, 'loiterTime', NAV, LA, COPTER_PLANE, {
    1: param('holdTime', SECONDS_FROM_ZERO), 3: param('radius', WHOLE_METRES), 4: param('exitXtrackLoc', METRES),
  }],
  [20, 'returnToLaunch', NAV, NONE, ALL, {}],
  [21, 'land', NAV, LA, COPTER_PLANE, {
    1: param('abortAlt', METRES),
    2: choice('precLandMode', ['disabled', 'opportunistic', 'required']),
    4: param('yawAngle', DEGREES),
  }],
  [22, 'takeoff', NAV, LA, COPTER_PLANE, {
    1: param('pitchAngle', { unit: 'deg', min: 0, max: 90 }), 4: param('yawAngle', DEGREES),
  }],
  [30, 'continueChangeAlt', NAV, A, COPTER_PLANE, { 1: choice('action', ['neutral', 'climbing', 'descending']) }],
  [31, 'loiterToAlt', NAV, LA, COPTER_PLANE, {
    1: choice('headingReq', ['no', 'yes']), 2: param('radius', WHOLE_METRES), 4: param('exitXtrackLoc', METRES),
  }],
  [82, 'splineWaypoint', NAV, LA, COPTER_PLANE, { 1: param('holdTime', SECONDS_FROM_ZERO) }],
  [84, 'vtolTakeoff', NAV, LA, ['plane'], {
    2: choice('transitionHeading', ['default', 'nextWp', 'takeoffDir', 'specified', 'any']),
    4: param('yawAngle', DEGREES),
  }],
  [85, 'vtolLand', NAV, LA, ['plane'], { 3: param('approachAlt', METRES), 4: param('yawAngle', DEGREES) }],
  [93, 'delay', NAV, NONE, ALL, {
    1: param('delaySec', { unit: 's', min: -1, step: 1 }),
    2: param('hour', { min: -1, max: 23, step: 1 }),
    3: param('minute', { min: -1, max: 59, step: 1 }),
    4: param('second', { min: -1, max: 59, step: 1 }),
  }],
  [94, 'payloadPlace', NAV, LA, ['copter'], { 1: param('maxDescent', { unit: 'm', min: 0 }) }],
  [112, 'condDelay', CONDITION, NONE, ALL, { 1: param('delaySec', SECONDS_FROM_ZERO) }],
  [113, 'condChangeAlt', CONDITION, A, ALL, { 1: param('climbRate', { unit: 'm/s', min: 0, step: 0.1 }) }],
  [114, 'condDistance', CONDITION, NONE, ALL, { 1: param('distance', { unit: 'm', min: 0, step: 1 }) }],
  [115, 'condYaw', CONDITION, NONE, ALL, {
    1: param('targetAngle', { unit: 'deg', min: 0, max: 360, step: 1 }),
    2: param('angularSpeed', { unit: 'deg/s', min: 0 }),
    3: choice('direction', ['ccw', 'shortest', 'cw'], -1),
    4: choice('relAbs', ['absolute', 'relative']),
  }],
  [176, 'doSetMode', DO, NONE, ALL, { 1: param('mode', { step: 1 }) }],
  [177, 'doJump', DO, NONE, ALL, { 1: param('wpSeq', { min: 0, step: 1 }), 2: param('repeatCount', REPEATS) }],
  [178, 'doChangeSpeed', DO, NONE, ALL, {
    1: choice('speedType', ['airspeed', 'groundspeed', 'climbSpeed', 'descentSpeed']),
    2: param('speed', { unit: 'm/s', min: -1, step: 0.5 }),
    3: param('throttle', { unit: '%', min: -1, max: 100, step: 1 }),
  }],
  [179, 'doSetHome', DO, LA, ALL, { 1: choice('useCurrent', ['specified', 'current']) }],
  [181, 'doSetRelay', DO, NONE, ALL, {
    1: param('relayNum', { options: RELAY_OPTIONS }), 2: choice('setting', ['off', 'on']),
  }],
  [182, 'doRepeatRelay', DO, NONE, ALL, {
    1: param('relayNum', { options: RELAY_OPTIONS }), 2: param('cycleCount', CYCLES), 3: param('cycleTime', CYCLE_TIME),
  }],
  [183, 'doSetServo', DO, NONE, ALL, { 1: param('servoNum', { options: SERVO_OPTIONS }), 2: param('pwm', PWM) }],
  [184, 'doRepeatServo', DO, NONE, ALL, {
    1: param('servoNum', { options: SERVO_OPTIONS }),
    2: param('pwm', PWM),
    3: param('cycleCount', CYCLES),
    4: param('cycleTime', CYCLE_TIME),
  }],
  // A landing sequence's start point: listed with the navigation commands, and it has a position.
  [189, 'doLandStart', NAV, LA, COPTER_PLANE, {}],
  [194, 'doSetReverse', DO, NONE, ['rover'], { 1: choice('direction', ['forward', 'reverse']) }],
  [195, 'doSetRoiLocation', DO, LA, ALL, {}],
  [197, 'doSetRoiNone', DO, NONE, ALL, {}],
  [201, 'doSetRoi', DO, LA, ALL, {
    1: choice('roiMode', ['none', 'nextWp', 'wpIndex', 'location', 'target']),
    2: param('wpIndex', { min: 0, step: 1 }),
    3: param('roiIndex', { min: 0, step: 1 }),
  }],
  // Parameter 5 is carried by the item's latitude field; no editor shows it.
  [203, 'doDigicamControl', DO, NONE, ALL, {
    1: choice('onOff', ['off', 'on']),
    2: param('zoomPos'),
    3: param('zoomStep'),
    4: param('focusLock'),
    5: param('commandId', { step: 1 }),
  }],
  [205, 'doMountControl', DO, NONE, ALL, {
    1: param('pitch', DEGREES), 2: param('roll', DEGREES), 3: param('yaw', DEGREES),
  }],
  [206, 'doCamTriggDist', DO, NONE, ALL, {
    1: param('distance', { unit: 'm', min: 0, step: 1 }),
    2: param('shutter', { step: 1 }),
    3: choice('trigger', ['noTrigger', 'triggerOnce']),
  }],
  [207, 'doFenceEnable', DO, NONE, ALL, { 1: choice('enableDisable', ['disable', 'enable', 'disableFloor']) }],
  [208, 'doParachute', DO, NONE, COPTER_PLANE, { 1: choice('action', ['disable', 'enable', 'release']) }],
  [211, 'doGripper', DO, NONE, ALL, {
    1: param('gripperNum', { options: GRIPPER_OPTIONS }), 2: choice('action', ['release', 'grab']),
  }],
  [212, 'doAutotuneEnable', DO, NONE, ALL, { 1: choice('enableDisable', ['disable', 'enable']) }],
  // A NAV_ command by name that acts like a do command: grouped with them.
  [213, 'setYawSpeed', DO, NONE, ['rover'], {
    1: param('angleCd', { unit: 'cdeg' }),
    2: param('speedNorm', { min: 0, max: 1, step: 0.01 }),
    3: choice('relAbs', ['absolute', 'relative']),
  }],
  [214, 'doCamTriggInterval', DO, NONE, ALL, {
    1: param('triggerCycle', { unit: 'ms', min: 0, step: 100 }),
    2: param('shutterInteg', { unit: 'ms', min: 0, step: 10 }),
  }],
  [216, 'doSprayer', DO, NONE, ['copter'], { 1: choice('enableDisable', ['disable', 'enable']) }],
  [223, 'doEngineControl', DO, NONE, ['plane'], {
    1: choice('startStop', ['stop', 'start']),
    2: choice('coldWarm', ['cold', 'warm']),
    3: param('heightDelay', METRES),
  }],
  [601, 'doJumpTag', DO, NONE, ALL, { 1: param('tag', { min: 1, step: 1 }), 2: param('repeatCount', REPEATS) }],
]

export const MISSION_COMMANDS = deepFreeze(Object.fromEntries(TABLE.map(
  ([id, suffix, category, [hasLocation, hasAlt], vehicles, params]) => [id, {
    id,
    nameKey: `mission.cmd.${suffix}`,
    category,
    hasLocation,
    hasAlt,
    ...(vehicles ? { vehicles } : {}),
    params,
  }],
)))

export const COMMAND_LIST = Object.freeze(Object.values(MISSION_COMMANDS).sort((a, b) => a.id - b.id))
export const NAV_COMMANDS = inCategory(NAV)
export const CONDITION_COMMANDS = inCategory(CONDITION)
export const DO_COMMANDS = inCategory(DO)

// DO_CHANGE_SPEED as each family uses it: a rover sets only its speed, a plane has no climb or
// descent speed type.
const CHANGE_SPEED = MISSION_COMMANDS[MAV_CMD_DO_CHANGE_SPEED]
const CHANGE_SPEED_BY_FAMILY = deepFreeze({
  rover: { ...CHANGE_SPEED, params: { 2: CHANGE_SPEED.params[2] } },
  plane: {
    ...CHANGE_SPEED,
    params: {
      ...CHANGE_SPEED.params,
      1: { ...CHANGE_SPEED.params[1], options: CHANGE_SPEED.params[1].options.filter((o) => o.value <= 1) },
    },
  },
})

export function getDefaultFrame(command) {
  const known = MISSION_COMMANDS[command]
  if (typeof known?.defaultFrame === 'number') return known.defaultFrame
  return known && !known.hasLocation ? MAV_FRAME_MISSION : DEFAULT_FRAME
}

// A command outside the table gets a stand-by definition without a name key (shown as "CMD <id>").
export function getCommandDef(command, vehicleType) {
  if (Number(command) === MAV_CMD_DO_CHANGE_SPEED && CHANGE_SPEED_BY_FAMILY[vehicleType]) {
    return CHANGE_SPEED_BY_FAMILY[vehicleType]
  }
  return MISSION_COMMANDS[command] ?? { id: command, category: DO, hasLocation: false, hasAlt: false, params: {} }
}

// Callers set position and altitude afterwards; 50 m stays where they do not.
export function createMissionItem(seq, command = 16, frame) {
  return {
    seq,
    command,
    frame: frame ?? getDefaultFrame(command),
    param1: 0,
    param2: 0,
    param3: 0,
    param4: 0,
    lat: 0,
    lng: 0,
    alt: 50,
    autocontinue: 1,
  }
}

export function filterCommandsForVehicle(list, vehicleType) {
  if (!vehicleType) return list
  return list.filter((cmd) => !cmd.vehicles || cmd.vehicles.includes(vehicleType))
}

// `ids` is the firmware's list of supported commands, or null when the firmware names none.
export function filterCommandsForFirmware(list, ids) {
  if (ids == null) return list
  const supported = new Set(ids)
  return list.filter((cmd) => supported.has(cmd.id))
}

// Latitude and longitude both exactly 0 mean "no position": not drawn, measured or moved.
export const hasPosition = (item) => !!item && !(item.lat === 0 && item.lng === 0)

const EARTH_RADIUS = 6371000
const rad = (d) => (d * Math.PI) / 180
const deg = (r) => (r * 180) / Math.PI

export function haversineDistance(lat1, lng1, lat2, lng2) {
  const dLat = rad(lat2 - lat1)
  const dLng = rad(lng2 - lng1)
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLng / 2) ** 2
  return 2 * EARTH_RADIUS * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a))
}

// Initial great-circle bearing, degrees in [0, 360).
export function bearing(lat1, lng1, lat2, lng2) {
  const phi1 = rad(lat1)
  const phi2 = rad(lat2)
  const dLng = rad(lng2 - lng1)
  const y = Math.sin(dLng) * Math.cos(phi2)
  const x = Math.cos(phi1) * Math.sin(phi2) - Math.sin(phi1) * Math.cos(phi2) * Math.cos(dLng)
  return wrap(deg(Math.atan2(y, x)), 0, 360)
}

// The longitude comes back in [-180, 180): a leg across the antimeridian lands on the map's other
// edge instead of beyond it.
export function destinationPoint(lat, lng, bearingDeg, distance) {
  const delta = distance / EARTH_RADIUS
  const theta = rad(bearingDeg)
  const phi1 = rad(lat)
  const sinPhi2 = Math.sin(phi1) * Math.cos(delta) + Math.cos(phi1) * Math.sin(delta) * Math.cos(theta)
  const phi2 = Math.asin(Math.min(1, Math.max(-1, sinPhi2)))
  // atan2(sin θ · sin δ · cos φ1, cos δ − sin φ1 · sin φ2) with the common factor cos φ1 taken out,
  // so that a start on a pole still keeps its bearing instead of dividing rounding noise.
  const lambda2 = rad(lng) + Math.atan2(
    Math.sin(theta) * Math.sin(delta),
    Math.cos(delta) * Math.cos(phi1) - Math.sin(phi1) * Math.sin(delta) * Math.cos(theta),
  )
  return { lat: deg(phi2), lng: wrap(deg(lambda2), -180, 360) }
}

// A mission distance as the pages show it: "1.25 km" from 1000 m, else whole metres ("830 m").
export function formatDistance(metres) {
  return metres >= 1000 ? `${(metres / 1000).toFixed(2)} km` : `${Math.round(metres)} m`
}

// A position moved by offsets in degrees: the latitude stops at the poles, the longitude wraps into
// [-180, 180), so a moved row stays one a file and a vehicle take.
export function offsetPosition({ lat, lng }, dLat, dLng) {
  const moved = lng + (Number(dLng) || 0)
  // Only a longitude that left the range is wrapped: the remainder would round those inside it.
  return { lat: Math.max(-90, Math.min(90, lat + (Number(dLat) || 0))), lng: moved < -180 || moved >= 180 ? wrap(moved, -180, 360) : moved }
}

function wrap(value, from, width) {
  const shifted = (value - from) % width
  const inRange = shifted < 0 ? shifted + width : shifted
  // A tiny negative remainder can round up to exactly `width`.
  return (inRange >= width ? 0 : inRange) + from
}

function inCategory(category) {
  return Object.freeze(COMMAND_LIST.filter((cmd) => cmd.category === category))
}

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value)
    for (const inner of Object.values(value)) deepFreeze(inner)
  }
  return value
}
