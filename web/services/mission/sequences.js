// Takeoff and landing sequences: the rows the mission store inserts, the panel's settings and presets,
// the landing point, the preview the map draws, the runs the store removes again, and the loiter radius
// a connected flight controller suggests. Pure functions over plain data.
import { bearing, createMissionItem, destinationPoint, haversineDistance, hasPosition, DEFAULT_FRAME } from '../missionModel.js'
import tolTexts from '../../locales/en/mission/tol.js'

export const CMD_WAYPOINT = 16
export const CMD_LAND = 21
export const CMD_TAKEOFF = 22
export const CMD_LOITER_TO_ALT = 31
export const CMD_VTOL_TAKEOFF = 84
export const CMD_VTOL_LAND = 85
export const CMD_DO_LAND_START = 189

export const PLANE_TYPES = Object.freeze(['plane', 'vtol'])
export const isPlaneType = (vehicleType) => PLANE_TYPES.includes(vehicleType)

export const LAND_AT = Object.freeze({ HOME: 'home', LAST_WP: 'lastWp', MAP: 'map' })

// The guide waypoint's place on the approach line, as a share of the approach distance.
export const GUIDE_SHARE = 0.33

// A leg shorter than this has no bearing worth flying.
const MIN_LEG = 1

// The panel's inputs; `shownFor`: 'all', 'plane' (plane types) or 'loiterClimb' (plane types, loiter climb on).
export const TOL_SETTINGS = deepFreeze({
  takeoffAlt: { default: 50, min: 1, max: 1000, step: 5, shownFor: 'all' },
  pitch: { default: 15, min: 0, max: 90, step: 1, shownFor: 'plane' },
  loiterClimb: { default: false, shownFor: 'plane' },
  loiterClimbAlt: { default: 100, min: 1, max: 2000, step: 10, shownFor: 'loiterClimb' },
  loiterClimbRadius: { default: 60, min: 10, max: 500, step: 5, shownFor: 'loiterClimb' },
  approachAlt: { default: 50, min: 5, max: 1000, step: 5, shownFor: 'plane' },
  loiterRadius: { default: 60, min: 10, max: 500, step: 5, shownFor: 'plane' },
  approachDistance: { default: 300, min: 50, max: 5000, step: 10, shownFor: 'plane' },
  guideAlt: { default: 20, min: 1, max: 500, step: 5, shownFor: 'plane' },
  abortAlt: { default: 30, min: 0, max: 500, step: 5, shownFor: 'plane' },
  doLandStart: { default: true, shownFor: 'plane' },
  landAlt: { default: 0, min: 0, max: 100, step: 1, shownFor: 'all' },
  landAt: { default: LAND_AT.HOME, shownFor: 'all' },
  frame: { default: DEFAULT_FRAME, shownFor: 'all' },
})

// Columns as the preset buttons show them: a 0 means "the setting's usual value".
export const TOL_PRESETS = deepFreeze({
  copter_small: preset('presetCopterSmall', 'copter', [30, 0, 0, 0, 0, 0, 0, 0]),
  copter_large: preset('presetCopterLarge', 'copter', [50, 0, 0, 0, 0, 0, 0, 0]),
  plane_small: preset('presetPlaneSmall', 'plane', [50, 15, 50, 80, 40, 200, 15, 25]),
  plane_large: preset('presetPlaneLarge', 'plane', [80, 12, 80, 120, 60, 400, 25, 40]),
  vtol: preset('presetVtol', 'vtol', [60, 0, 60, 100, 50, 300, 20, 30]),
})

export class TolError extends Error {
  constructor(key, message) {
    super(message)
    this.name = 'TolError'
    this.key = key
  }
}

export const noApproachError = () => new TolError('mission.tol.noApproach', tolTexts.noApproach)

// The panel's settings before the user changes any: the vehicle type from telemetry, else a copter.
export function defaultTolSettings(vehicleType) {
  const settings = Object.fromEntries(Object.entries(TOL_SETTINGS).map(([name, s]) => [name, s.default]))
  return { vehicleType: vehicleType || 'copter', ...settings }
}

export function isSettingShown(name, settings) {
  const shownFor = TOL_SETTINGS[name]?.shownFor
  if (shownFor === 'all') return true
  if (!isPlaneType(settings.vehicleType)) return false
  return shownFor === 'plane' || (shownFor === 'loiterClimb' && !!settings.loiterClimb)
}

// A new settings record; an unknown preset leaves the settings as they are.
export function applyPreset(settings, presetKey) {
  const p = TOL_PRESETS[presetKey]
  if (!p) return settings
  const or = (value, usual) => value || usual
  return {
    ...settings,
    vehicleType: p.type,
    takeoffAlt: p.takeoffAlt,
    pitch: p.pitch,
    loiterClimbRadius: or(p.loiterRadius, 60),
    loiterRadius: or(p.loiterRadius, 60),
    loiterClimbAlt: or(p.climbAlt, 100),
    loiterClimb: p.climbAlt > 0,
    approachAlt: or(p.approachAlt, 50),
    approachDistance: or(p.approachDistance, 300),
    guideAlt: or(p.guideAlt, 20),
    abortAlt: or(p.abortAlt, 30),
  }
}

// Home and Last WP fall back to home when they have no point; null when there is none at all.
export function landingPointFor({ landAt, mapPoint, navPoints = [], home }) {
  if (landAt === LAND_AT.MAP && hasPosition(mapPoint)) return pointOf(mapPoint)
  if (landAt === LAND_AT.LAST_WP && navPoints.length) return pointOf(navPoints[navPoints.length - 1])
  return hasPosition(home) ? pointOf(home) : null
}

// The direction the plane flies on its final approach, degrees: from the last navigation waypoint to the
// landing point; when those are one place (landing at the last waypoint), the mission's last leg; else
// from home to the landing point. Throws a TolError when none of them is a leg.
export function approachBearing({ navPoints = [], home, landingPoint }) {
  const last = navPoints[navPoints.length - 1]
  const before = navPoints[navPoints.length - 2]
  const legs = [[last, landingPoint], [before, last], [hasPosition(home) ? home : null, landingPoint]]
  for (const [from, to] of legs) {
    if (from && to && haversineDistance(from.lat, from.lng, to.lat, to.lng) >= MIN_LEG) {
      return bearing(from.lat, from.lng, to.lat, to.lng)
    }
  }
  throw noApproachError()
}

export const TAKEOFF_DEFAULTS = Object.freeze({
  alt: 50, pitch: 15, loiterClimb: false, loiterClimbAlt: 100, loiterClimbRadius: 60, frame: DEFAULT_FRAME,
})

// Rows without numbers (seq null): a takeoff at home (0, 0 without one) with the pitch in param1, and for a
// loiter climb above the takeoff altitude a loiter-to-altitude there.
export function takeoffSequence({ home, ...options } = {}) {
  const { alt, pitch, loiterClimb, loiterClimbAlt, loiterClimbRadius, frame } = withDefaults(TAKEOFF_DEFAULTS, options)
  const at = hasPosition(home) ? pointOf(home) : { lat: 0, lng: 0 }
  const rows = [row(CMD_TAKEOFF, frame, at, alt, { param1: Number(pitch) })]
  if (loiterClimb && Number(loiterClimbAlt) > Number(alt)) {
    rows.push(row(CMD_LOITER_TO_ALT, frame, at, loiterClimbAlt, { param1: 0, param2: Number(loiterClimbRadius) }))
  }
  return rows
}

export const LANDING_DEFAULTS = Object.freeze({
  landAlt: 0, approachAlt: 50, guideAlt: 20, loiterRadius: 60, approachDistance: 300, abortAlt: 30,
  doLandStart: true, frame: DEFAULT_FRAME, vehicleType: 'plane',
})

// `rows` without numbers, and the approach it flies: `approachBearing`, `loiterCenter` and `guidePoint`
// (null for a vehicle that lands straight down). Plane types loiter down on the line behind the landing point,
// pass a guide waypoint on it and touch down; the others land. Throws a TolError when a plane has no approach.
export function landingSequence({ navPoints = [], home, landLat, landLng, ...options }) {
  const o = withDefaults(LANDING_DEFAULTS, options)
  const landing = { lat: Number(landLat), lng: Number(landLng) }
  if (!isPlaneType(o.vehicleType)) {
    return { rows: [row(CMD_LAND, o.frame, landing, o.landAlt)], approachBearing: null, loiterCenter: null, guidePoint: null }
  }
  const approach = approachBearing({ navPoints, home, landingPoint: landing })
  const back = (approach + 180) % 360
  const distance = Number(o.approachDistance)
  const loiterCenter = destinationPoint(landing.lat, landing.lng, back, distance)
  const guidePoint = destinationPoint(landing.lat, landing.lng, back, GUIDE_SHARE * distance)
  const touchdown = o.vehicleType === 'vtol'
    ? row(CMD_VTOL_LAND, o.frame, landing, o.landAlt, { param3: Number(o.guideAlt) })
    : row(CMD_LAND, o.frame, landing, o.landAlt, { param1: Number(o.abortAlt) })
  const rows = [
    ...(o.doLandStart ? [row(CMD_DO_LAND_START, o.frame, loiterCenter, o.approachAlt)] : []),
    row(CMD_LOITER_TO_ALT, o.frame, loiterCenter, o.approachAlt, { param1: 1, param2: Number(o.loiterRadius) }),
    row(CMD_WAYPOINT, o.frame, guidePoint, o.guideAlt),
    touchdown,
  ]
  return { rows, approachBearing: approach, loiterCenter, guidePoint }
}

// The store operations' arguments from the panel's settings: the loiter climb and DO_LAND_START only for plane types.
export function takeoffArgs(settings) {
  const plane = isPlaneType(settings.vehicleType)
  return {
    alt: settings.takeoffAlt,
    pitch: settings.pitch,
    loiterClimb: plane && !!settings.loiterClimb,
    loiterClimbAlt: settings.loiterClimbAlt,
    loiterClimbRadius: settings.loiterClimbRadius,
    frame: settings.frame,
  }
}

export function landingArgs(settings, landingPoint) {
  return {
    landLat: landingPoint?.lat,
    landLng: landingPoint?.lng,
    landAlt: settings.landAlt,
    approachAlt: settings.approachAlt,
    guideAlt: settings.guideAlt,
    loiterRadius: settings.loiterRadius,
    approachDistance: settings.approachDistance,
    abortAlt: settings.abortAlt,
    doLandStart: isPlaneType(settings.vehicleType) && !!settings.doLandStart,
    frame: settings.frame,
    vehicleType: settings.vehicleType,
  }
}

// What the map draws: the points the two operations would add (without the DO_LAND_START marker, which
// shares the loiter point). `errorKey` names why a plane landing has no points.
export function tolPreview({ settings, home, navPoints = [], landingPoint }) {
  const preview = {
    takeoff: [], landing: [], loiterRadius: null, loiterCenter: null, approachBearing: null,
    landingPoint: landingPoint ? pointOf(landingPoint) : null, errorKey: null,
  }
  if (hasPosition(home)) preview.takeoff = takeoffSequence({ home, ...takeoffArgs(settings) }).map(previewPoint)
  if (!preview.landingPoint) return preview
  try {
    const landing = landingSequence({ navPoints, home, ...landingArgs(settings, landingPoint) })
    preview.landing = landing.rows.filter((r) => r.command !== CMD_DO_LAND_START).map(previewPoint)
    if (landing.loiterCenter) {
      preview.loiterRadius = Number(settings.loiterRadius)
      preview.loiterCenter = landing.loiterCenter
      preview.approachBearing = landing.approachBearing
    }
  } catch (err) {
    if (!(err instanceof TolError)) throw err
    preview.errorKey = err.key
  }
  return preview
}

// How many rows at the start are the takeoff sequence: a takeoff, with the loiter-to-altitude after it.
export function takeoffRunLength(items) {
  if (!isTakeoff(items[0])) return 0
  return items[1]?.command === CMD_LOITER_TO_ALT ? 2 : 1
}

// Where the landing sequence at the end begins (the list's length when there is none): the longest run of
// lands, DO_LAND_START markers and loiter-to-altitudes, and of waypoints (not the first row) right before a land.
export function landingRunStart(items) {
  let start = items.length
  while (start > 0 && inLandingRun(items, start - 1)) start -= 1
  return start
}

export const startsWithTakeoff = (items) => isTakeoff(items[0])
export const endsWithLanding = (items) => isLand(items[items.length - 1])

export const FC_LOITER_RADIUS_PARAMS = Object.freeze(['LOITER_RADIUS', 'WP_LOITER_RAD', 'NAV_LOITER_RAD'])

// The first of those parameters the vehicle has, when its value is above 0; else null.
export function fcLoiterRadius(params) {
  const byName = new Map((params ?? []).map((p) => [p.name, p]))
  const name = FC_LOITER_RADIUS_PARAMS.find((n) => byName.has(n))
  const value = name ? Number(byName.get(name).value) : NaN
  return value > 0 ? value : null
}

// ---- helpers ----

function preset(labelSuffix, type, [takeoffAlt, pitch, loiterRadius, climbAlt, approachAlt, approachDistance, guideAlt, abortAlt]) {
  return {
    labelKey: `mission.tol.${labelSuffix}`, type, takeoffAlt, pitch, loiterRadius, climbAlt, approachAlt, approachDistance, guideAlt, abortAlt,
  }
}

function row(command, frame, { lat, lng }, alt, fields = {}) {
  return { ...createMissionItem(null, command, frame), ...fields, lat, lng, alt: Number(alt) }
}

// An option given as undefined or null keeps its default.
function withDefaults(defaults, options) {
  const out = { ...defaults }
  for (const [name, value] of Object.entries(options)) if (value !== undefined && value !== null) out[name] = value
  return out
}

const pointOf = ({ lat, lng }) => ({ lat, lng })
const previewPoint = ({ lat, lng, alt, command }) => ({ lat, lng, alt, command })
const isTakeoff = (item) => item?.command === CMD_TAKEOFF || item?.command === CMD_VTOL_TAKEOFF
const isLand = (item) => item?.command === CMD_LAND || item?.command === CMD_VTOL_LAND
const RUN_COMMANDS = new Set([CMD_LAND, CMD_VTOL_LAND, CMD_DO_LAND_START, CMD_LOITER_TO_ALT])

function inLandingRun(items, i) {
  const command = items[i].command
  if (RUN_COMMANDS.has(command)) return true
  return command === CMD_WAYPOINT && i > 0 && isLand(items[i + 1])
}

function deepFreeze(value) {
  Object.freeze(value)
  for (const inner of Object.values(value)) if (inner && typeof inner === 'object') deepFreeze(inner)
  return value
}
