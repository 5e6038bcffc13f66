// The planning page's pattern tools as pure functions: survey grid, corridor, circle and the mission
// shift, the survey's camera model, and the inputs' defaults and limits the panels show.
// Results are plain {lat, lng, alt(, command)} points, ready for the store's batched append.
import texts from '../../locales/en/mission/planners.js'
import { bearing, destinationPoint, formatDistance, getCommandDef, hasPosition, offsetPosition } from '../missionModel.js'

// The survey generator and the shift work in a flat local frame: metres per degree of latitude.
export const METRES_PER_DEGREE = 111320
// The sphere of the mission model's distances.
const EARTH_RADIUS = 6371000
// Past this many waypoints a grid or corridor is refused before any point is built.
export const MAX_PATTERN_WAYPOINTS = 20000
// The shift divides by cos(latitude): east–west shifts are refused this close to a pole (degrees).
export const POLE_MARGIN = 0.1
export const CAMERA_STORAGE_KEY = 'survey-camera-config'

const range = (value, min, max, step) => ({ default: value, min, max, step })

// Every panel input: default, min, max, step (null where the input has no bound).
export const PLANNER_INPUTS = deepFreeze({
  survey: {
    altitude: range(50, 5, 5000, 5),
    angle: range(0, 0, 359, 1),
    spacing: range(25, 1, 500, 0.5),
    sidelap: range(60, 0, 95, 1),
    overshoot: range(10, 0, 200, 1),
    turnaround: range(0, 0, 200, 1),
    closeLoop: { default: false },
    frontlap: range(70, 0, 95, 1),
    sensorWidth: range(6.3, 0.1, 100, 0.1),
    sensorHeight: range(4.7, 0.1, 100, 0.1),
    focalLength: range(4.5, 0.1, 500, 0.1),
    imageWidth: range(4000, 100, 30000, 100),
    imageHeight: range(3000, 100, 30000, 100),
  },
  corridor: {
    width: range(50, 5, 2000, 5),
    spacing: range(25, 1, 500, 1),
    altitude: range(50, 5, 5000, 5),
    overshoot: range(10, 0, 200, 1),
  },
  circle: {
    radius: range(50, 5, 10000, 5),
    points: range(12, 3, 100, 1),
    altitude: range(50, 5, 5000, 5),
    startBearing: range(0, 0, 359, 5),
    direction: { default: 'clockwise', options: ['clockwise', 'counterclockwise'] },
    command: { default: 16, options: [16, 82] },
  },
  shift: {
    reference: { default: 'center', options: ['home', 'first', 'last', 'center'] },
    offsetMode: { default: 'polar', options: ['polar', 'cartesian'] },
    distance: range(0, 0, null, 10),
    bearing: range(0, 0, 360, 1),
    north: range(0, null, null, 10),
    east: range(0, null, null, 10),
    action: { default: 'move', options: ['move', 'copy'] },
    includeHome: { default: true },
    // -1: append the copy to the end; otherwise the seq it follows (the After WP # list starts at 1).
    afterSeq: { default: -1 },
    afterWp: { default: 1 },
    livePreview: { default: true },
  },
})

export const CAMERA_FIELDS = ['sensorWidth', 'sensorHeight', 'focalLength', 'imageWidth', 'imageHeight']
export const CAMERA_DEFAULTS = Object.freeze(Object.fromEntries(CAMERA_FIELDS.map((name) => [name, PLANNER_INPUTS.survey[name].default])))

// Inputs' defaults of one panel, as a fresh record for the panel's state.
export function plannerDefaults(panel) {
  return Object.fromEntries(Object.entries(PLANNER_INPUTS[panel]).map(([name, input]) => [name, input.default]))
}

// The value kept inside the input's range (unbounded sides left alone).
export function clampInput(panel, name, value) {
  const { min, max } = PLANNER_INPUTS[panel][name]
  let number = Number(value)
  if (min != null && number < min) number = min
  if (max != null && number > max) number = max
  return number
}

// message: English; key: the full catalogue key; params: its placeholders.
export class PlannerError extends Error {
  constructor(key, params = {}) {
    super(fillText(lookup(key) ?? key, params))
    this.name = 'PlannerError'
    this.key = key
    this.params = params
  }
}

// ---------------------------------------------------------------------------------------------
// Survey grid

// polygon: [{lat, lng}] (3 or more); options: spacing, angle (° counterclockwise from east), altitude,
// overshoot, turnaround, closeLoop. -> { waypoints, gridLines, stats: {lineCount, totalDistance, area, closed} }
export function generateSurvey(polygon, options = {}) {
  if (!Array.isArray(polygon) || polygon.length < 3) throw new PlannerError('mission.survey.tooFewVertices')
  const spacing = Number(options.spacing ?? PLANNER_INPUTS.survey.spacing.default)
  if (!(spacing > 0 && Number.isFinite(spacing))) throw new PlannerError('mission.survey.badSpacing')
  const angle = numberOption(options, 'angle', 'survey')
  const altitude = numberOption(options, 'altitude', 'survey')
  const extension = numberOption(options, 'overshoot', 'survey') + numberOption(options, 'turnaround', 'survey')

  const frame = surveyFrame(polygon, angle)
  const passes = sweepPasses(frame, spacing)
  if (passes === null) throw tooManyWaypoints('survey', spacing)
  const passCount = passes.length / 3
  if (options.closeLoop === true && passCount * 2 + 1 > MAX_PATTERN_WAYPOINTS) throw tooManyWaypoints('survey', spacing)
  if (passCount === 0) return { waypoints: [], gridLines: [], stats: { lineCount: 0, totalDistance: 0, area: 0, closed: false } }

  // Rotated (x, y) back by +angle and into degrees.
  const { lat0, lng0, k, cos, sin } = frame
  const latOf = (x, y) => lat0 + (x * sin + y * cos) / METRES_PER_DEGREE
  const lngOf = (x, y) => lng0 + (x * cos - y * sin) / k
  const waypoints = new Array(passCount * 2)
  const gridLines = new Array(passCount)
  for (let p = 0; p < passCount; p++) {
    const y = passes[p * 3]
    const forward = p % 2 === 0
    const from = forward ? passes[p * 3 + 1] : passes[p * 3 + 2]
    const to = forward ? passes[p * 3 + 2] : passes[p * 3 + 1]
    const start = forward ? from - extension : from + extension
    const end = forward ? to + extension : to - extension
    waypoints[p * 2] = { lat: latOf(start, y), lng: lngOf(start, y), alt: altitude }
    waypoints[p * 2 + 1] = { lat: latOf(end, y), lng: lngOf(end, y), alt: altitude }
    gridLines[p] = [{ lat: latOf(from, y), lng: lngOf(from, y) }, { lat: latOf(to, y), lng: lngOf(to, y) }]
  }
  const closed = options.closeLoop === true && waypoints.length > 1
  if (closed) {
    const first = waypoints[0]
    const last = waypoints[waypoints.length - 1]
    if (Math.abs(first.lat - last.lat) > 1e-9 || Math.abs(first.lng - last.lng) > 1e-9) waypoints.push({ ...first })
  }
  return {
    waypoints,
    gridLines,
    stats: { lineCount: passCount, totalDistance: pathLength(waypoints), area: polygonArea(polygon), closed },
  }
}

// The angle (0, 5, ..., 175) whose grid has the fewest passes, the first on ties. Angles that give no pass
// at all are passed over: they would "win" with an empty survey. All empty: 0.
export function autoSurveyAngle(polygon, options = {}) {
  if (!Array.isArray(polygon) || polygon.length < 3) throw new PlannerError('mission.survey.tooFewVertices')
  const spacing = Number(options.spacing ?? PLANNER_INPUTS.survey.spacing.default)
  if (!(spacing > 0 && Number.isFinite(spacing))) throw new PlannerError('mission.survey.badSpacing')
  let best = null
  let fewest = Infinity
  let anyFits = false
  for (let angle = 0; angle < 180; angle += 5) {
    const passes = sweepPasses(surveyFrame(polygon, angle), spacing)
    if (passes === null) continue
    anyFits = true
    const count = passes.length / 3
    if (count > 0 && count < fewest) {
      fewest = count
      best = angle
    }
  }
  if (!anyFits) throw tooManyWaypoints('survey', spacing)
  return best ?? 0
}

// The 1 km × 1 km square at 2 m spacing the survey benchmark runs (and a plain loop mirrors).
export function surveyBenchCase(center = { lat: 47.3977, lng: 8.5456 }) {
  const half = 500
  const k = METRES_PER_DEGREE * Math.cos(rad(center.lat))
  const corner = (east, north) => ({ lat: center.lat + north / METRES_PER_DEGREE, lng: center.lng + east / k })
  return {
    polygon: [corner(-half, -half), corner(half, -half), corner(half, half), corner(-half, half)],
    options: { spacing: 2, angle: 0, altitude: 50, overshoot: 0, turnaround: 0, closeLoop: false },
  }
}

// ---------------------------------------------------------------------------------------------
// Camera model

// The stored camera, member by member; a member that is missing or out of range takes its default,
// an unreadable entry gives all defaults.
export function loadCameraConfig(storage = globalThis.localStorage) {
  let stored = null
  try {
    stored = JSON.parse(storage?.getItem(CAMERA_STORAGE_KEY) ?? 'null')
  } catch {
    stored = null
  }
  const config = { ...CAMERA_DEFAULTS }
  if (!stored || typeof stored !== 'object') return config
  for (const name of CAMERA_FIELDS) {
    const { min, max } = PLANNER_INPUTS.survey[name]
    const value = stored[name]
    if (typeof value === 'number' && value >= min && value <= max) config[name] = value
  }
  return config
}

export function saveCameraConfig(config, storage = globalThis.localStorage) {
  try {
    storage?.setItem(CAMERA_STORAGE_KEY, JSON.stringify(Object.fromEntries(CAMERA_FIELDS.map((name) => [name, Number(config[name])]))))
  } catch {
    // A full or missing storage only loses the camera for the next run.
  }
}

// The ground footprint (m) across and along the track, or null without a usable camera.
export function cameraFootprint(camera, altitude) {
  const h = Number(altitude)
  const focal = Number(camera?.focalLength)
  const width = Number(camera?.sensorWidth)
  const height = Number(camera?.sensorHeight)
  if (!(h > 0 && focal > 0 && width > 0 && height > 0)) return null
  return { across: (h * width) / focal, along: (h * height) / focal }
}

export const cameraValid = (camera, altitude) => cameraFootprint(camera, altitude) !== null

// Distance between shots along the track (m), or null without a usable camera.
export function triggerDistance(camera, altitude, frontlap) {
  const footprint = cameraFootprint(camera, altitude)
  return footprint && footprint.along * (1 - clamp(Number(frontlap) || 0, 0, 99) / 100)
}

// Metres of ground per image pixel, or null when it cannot be worked out.
export function groundSampleDistance(camera, altitude) {
  const footprint = cameraFootprint(camera, altitude)
  const pixels = Number(camera?.imageWidth)
  if (!footprint || !(pixels > 0)) return null
  return footprint.across / pixels
}

// The spacing a new sidelap asks for, kept inside the spacing input's range, or null for no change.
export function spacingFromSidelap(camera, altitude, sidelap, currentSpacing) {
  const footprint = cameraFootprint(camera, altitude)
  if (!footprint) return null
  const wanted = Math.round(footprint.across * (1 - clamp(Number(sidelap) || 0, 0, 99) / 100) * 10) / 10
  if (!(wanted > 0)) return null
  const spacing = clampInput('survey', 'spacing', wanted)
  return Math.abs(spacing - Number(currentSpacing)) > 0.05 ? spacing : null
}

// The sidelap a new spacing gives, or null for no change.
export function sidelapFromSpacing(camera, altitude, spacing, currentSidelap) {
  const footprint = cameraFootprint(camera, altitude)
  const s = Number(spacing)
  if (!footprint || !(footprint.across > 0) || !(s >= 0)) return null
  const sidelap = Math.round(clamp(100 * (1 - s / footprint.across), 0, 99) * 10) / 10
  return Math.abs(sidelap - Number(currentSidelap)) > 0.1 ? sidelap : null
}

// ---------------------------------------------------------------------------------------------
// Corridor

// path: [{lat, lng}] (2 or more); options: width, spacing, altitude, overshoot.
// -> { waypoints, corridorLines, stats: {lineCount, totalDistance, corridorLength} }
export function generateCorridor(path, options = {}) {
  if (!Array.isArray(path) || path.length < 2) throw new PlannerError('mission.corridor.tooFewPoints')
  const width = numberOption(options, 'width', 'corridor')
  const spacing = Number(options.spacing ?? PLANNER_INPUTS.corridor.spacing.default)
  if (!(spacing > 0 && Number.isFinite(spacing))) throw new PlannerError('mission.corridor.badSpacing')
  const altitude = numberOption(options, 'altitude', 'corridor')
  const overshoot = numberOption(options, 'overshoot', 'corridor')

  const lineCount = Math.max(1, Math.floor(width / spacing) + 1)
  const legs = []
  for (let i = 1; i < path.length; i++) legs.push(bearing(path[i - 1].lat, path[i - 1].lng, path[i].lat, path[i].lng))
  const corners = path.map((_, i) => corner(legs, i))
  const pointsPerLine = corners.reduce((sum, c) => sum + (c.split ? 2 : 1), 0)
  if (lineCount * pointsPerLine > MAX_PATTERN_WAYPOINTS) throw tooManyWaypoints('corridor', spacing)

  const waypoints = []
  const corridorLines = []
  for (let k = 0; k < lineCount; k++) {
    const offset = lineCount === 1 ? 0 : (k * width) / (lineCount - 1) - width / 2
    const line = offsetLine(path, corners, offset)
    corridorLines.push(line)
    const extended = extendLine(line, overshoot)
    if (k % 2 === 1) extended.reverse()
    for (const point of extended) waypoints.push({ lat: point.lat, lng: point.lng, alt: altitude })
  }
  return {
    waypoints,
    corridorLines,
    stats: { lineCount, totalDistance: pathLength(waypoints), corridorLength: pathLength(path) },
  }
}

// ---------------------------------------------------------------------------------------------
// Circle

// center: {lat, lng}; options: radius, points, altitude, startBearing, direction, command.
// -> { waypoints (with command), circlePreview: {center, radius}, stats: {circumference, segmentLength} }
export function generateCircle(center, options = {}) {
  const lat = Number(center?.lat)
  const lng = Number(center?.lng)
  if (center?.lat == null || center?.lng == null || !Number.isFinite(lat) || !Number.isFinite(lng)) {
    throw new PlannerError('mission.circle.noCenter')
  }
  const radius = numberOption(options, 'radius', 'circle')
  // Whole points within the input's range: a typed 1e9 would otherwise build that many.
  const count = Math.round(clampInput('circle', 'points', numberOption(options, 'points', 'circle')))
  const altitude = numberOption(options, 'altitude', 'circle')
  const start = numberOption(options, 'startBearing', 'circle')
  const sign = (options.direction ?? 'clockwise') === 'counterclockwise' ? -1 : 1
  const command = Number(options.command ?? PLANNER_INPUTS.circle.command.default)
  const step = 360 / count
  const waypoints = []
  for (let p = 0; p < count; p++) {
    const point = destinationPoint(lat, lng, normalizeBearing(start + sign * p * step), radius)
    waypoints.push({ lat: point.lat, lng: point.lng, alt: altitude, command })
  }
  const circumference = 2 * Math.PI * radius
  return {
    waypoints,
    circlePreview: { center: { lat, lng }, radius },
    stats: { circumference, segmentLength: circumference / count },
  }
}

// ---------------------------------------------------------------------------------------------
// Mission shift

// mission: { items, home (the store's home, unset at 0, 0), navWaypoints (optional: worked out from items) }.
// -> {lat, lng} or null. An unset home gives none: its latitude 0 would scale east shifts at any other.
export function shiftReference(mission, choice = PLANNER_INPUTS.shift.reference.default) {
  if (choice === 'home') {
    const home = mission?.home
    return home && isSet(home) ? { lat: home.lat, lng: home.lng } : null
  }
  const nav = navPoints(mission)
  if (!nav.length) return null
  if (choice === 'first') return { lat: nav[0].lat, lng: nav[0].lng }
  if (choice === 'last') return { lat: nav[nav.length - 1].lat, lng: nav[nav.length - 1].lng }
  let lat = 0
  let lng = 0
  for (const point of nav) {
    lat += point.lat
    lng += point.lng
  }
  return { lat: lat / nav.length, lng: lng / nav.length }
}

// -> { dLat, dLng } or { refusal: PlannerError }. At the equator cos 0 = 1.
export function shiftOffsets({ mode = 'polar', distance = 0, bearing: towards = 0, north = 0, east = 0 } = {}, refLat) {
  let n
  let e
  if (mode === 'cartesian') {
    n = Number(north)
    e = Number(east)
  } else {
    n = Number(distance) * Math.cos(rad(Number(towards)))
    e = Number(distance) * Math.sin(rad(Number(towards)))
  }
  if (!Number.isFinite(n) || !Number.isFinite(e)) return { refusal: new PlannerError('mission.shift.badOffset') }
  const dLat = n / METRES_PER_DEGREE
  if (e === 0) return { dLat, dLng: 0 }
  const lat = Number(refLat)
  if (!Number.isFinite(lat) || Math.abs(lat) >= 90 - POLE_MARGIN) {
    return { refusal: new PlannerError('mission.shift.nearPole', { margin: POLE_MARGIN }) }
  }
  return { dLat, dLng: e / (METRES_PER_DEGREE * Math.cos(rad(lat))) }
}

// What the panel can do with its inputs now:
// { hasWaypoints, reference, offsets ({dLat, dLng} or null), refusal (PlannerError or null), applicable }.
export function shiftPlan(mission, inputs = {}) {
  const settings = { ...plannerDefaults('shift'), ...inputs }
  const hasWaypoints = navPoints(mission).length > 0
  const reference = shiftReference(mission, settings.reference)
  const moved = settings.offsetMode === 'cartesian'
    ? Number(settings.north) !== 0 || Number(settings.east) !== 0
    : Number(settings.distance) !== 0
  const result = reference
    ? shiftOffsets({ mode: settings.offsetMode, distance: settings.distance, bearing: settings.bearing, north: settings.north, east: settings.east }, reference.lat)
    : null
  const refusal = moved ? (result?.refusal ?? null) : null
  const offsets = result && !result.refusal ? result : null
  return { hasWaypoints, reference, offsets, refusal, applicable: hasWaypoints && !!reference && moved && !!offsets }
}

// The Live Preview: { points (every placed item shifted), home (shifted, or null), origin (the first
// placed item's position) }, or null when off or not applicable.
export function shiftPreview(mission, inputs = {}) {
  const settings = { ...plannerDefaults('shift'), ...inputs }
  if (!settings.livePreview) return null
  const plan = shiftPlan(mission, settings)
  if (!plan.applicable) return null
  const { dLat, dLng } = plan.offsets
  const placed = (mission.items ?? []).filter(hasPosition)
  const home = mission.home
  const withHome = settings.action === 'move' && settings.includeHome && home && isSet(home)
  return {
    points: placed.map((item) => offsetPosition(item, dLat, dLng)),
    home: withHome ? offsetPosition(home, dLat, dLng) : null,
    origin: placed.length ? { lat: placed[0].lat, lng: placed[0].lng } : null,
  }
}

// ---------------------------------------------------------------------------------------------
// Statistics formats

// "1.23 km" from 1000 m, else whole metres: the mission's own distance format.
export { formatDistance }
// "1.23 km²" from 1 km², else hectares.
export const formatArea = (squareMetres) => (squareMetres >= 1e6 ? `${(squareMetres / 1e6).toFixed(2)} km²` : `${(squareMetres / 1e4).toFixed(2)} ha`)
export const formatTriggerDistance = (metres) => (metres === null || metres === undefined ? '—' : `${metres.toFixed(1)} m`)
// Shown only when above 0: null otherwise.
export const formatGsd = (metresPerPixel) => (metresPerPixel > 0 ? `${(metresPerPixel * 100).toFixed(2)} cm/px` : null)
export const formatSegment = (metres) => `${metres.toFixed(1)} m`

// ---------------------------------------------------------------------------------------------
// helpers

const rad = (d) => (d * Math.PI) / 180
const clamp = (value, min, max) => Math.min(max, Math.max(min, value))
const isSet = (point) => point.lat !== 0 || point.lng !== 0
const normalizeBearing = (value) => ((value % 360) + 360) % 360

function numberOption(options, name, panel) {
  const value = options[name]
  if (value === undefined || value === null || value === '') return PLANNER_INPUTS[panel][name].default
  const number = Number(value)
  if (!Number.isFinite(number)) throw new PlannerError(`mission.${panel}.badNumber`, { input: name })
  return number
}

function tooManyWaypoints(panel, spacing) {
  return new PlannerError(`mission.${panel}.tooManyWaypoints`, { spacing: Number(spacing.toPrecision(3)), limit: MAX_PATTERN_WAYPOINTS })
}

// The polygon around its vertices' mean, rotated by −angle, in flat Float64Arrays.
function surveyFrame(polygon, angle) {
  const n = polygon.length
  let latSum = 0
  let lngSum = 0
  for (const v of polygon) {
    latSum += Number(v.lat)
    lngSum += Number(v.lng)
  }
  const lat0 = latSum / n
  const lng0 = lngSum / n
  const k = METRES_PER_DEGREE * Math.cos(rad(lat0))
  const cos = Math.cos(rad(angle))
  const sin = Math.sin(rad(angle))
  const xs = new Float64Array(n)
  const ys = new Float64Array(n)
  for (let i = 0; i < n; i++) {
    const x = (Number(polygon[i].lng) - lng0) * k
    const y = (Number(polygon[i].lat) - lat0) * METRES_PER_DEGREE
    xs[i] = x * cos + y * sin
    ys[i] = y * cos - x * sin
  }
  return { xs, ys, lat0, lng0, k, cos, sin }
}

// The passes as a flat list [y, xmin, xmax, ...] in walking order, or null when the grid would pass
// the waypoint limit (found before the sweep for absurd spacings, else as the passes add up).
function sweepPasses({ xs, ys }, spacing) {
  const n = xs.length
  let ymin = Infinity
  let ymax = -Infinity
  for (let i = 0; i < n; i++) {
    if (ys[i] < ymin) ymin = ys[i]
    if (ys[i] > ymax) ymax = ys[i]
  }
  const passes = []
  if (!(ymax > ymin)) return passes
  // Every sweep line inside the polygon's band crosses it, so the lines alone bound the waypoints from below.
  const lines = Math.ceil((ymax - ymin) / spacing)
  if (2 * (lines - 1) > MAX_PATTERN_WAYPOINTS) return null
  const crossings = new Float64Array(n)
  for (let line = 0; ; line++) {
    const y = ymin + (line + 0.5) * spacing
    if (!(y < ymax)) break
    let count = 0
    for (let i = 0, j = n - 1; i < n; j = i++) {
      const ay = ys[j]
      const by = ys[i]
      if ((ay <= y && y < by) || (by <= y && y < ay)) {
        // Insertion in order: a line crosses a polygon only a few times.
        const x = xs[j] + ((y - ay) / (by - ay)) * (xs[i] - xs[j])
        let at = count++
        while (at > 0 && crossings[at - 1] > x) {
          crossings[at] = crossings[at - 1]
          at--
        }
        crossings[at] = x
      }
    }
    for (let c = 0; c + 1 < count; c += 2) passes.push(y, crossings[c], crossings[c + 1])
    if ((passes.length / 3) * 2 > MAX_PATTERN_WAYPOINTS) return null
  }
  return passes
}

// Shoelace area (m²) with the vertices around the first one.
function polygonArea(polygon) {
  const lat0 = Number(polygon[0].lat)
  const lng0 = Number(polygon[0].lng)
  const k = METRES_PER_DEGREE * Math.cos(rad(lat0))
  let twice = 0
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const xj = (polygon[j].lng - lng0) * k
    const yj = (polygon[j].lat - lat0) * METRES_PER_DEGREE
    const xi = (polygon[i].lng - lng0) * k
    const yi = (polygon[i].lat - lat0) * METRES_PER_DEGREE
    twice += xj * yi - xi * yj
  }
  return Math.abs(twice) / 2
}

// The sum of the legs' haversine distances (as haversineDistance), each point's cos(latitude) taken once:
// a grid's length is read on every preview.
function pathLength(points) {
  let total = 0
  let previous = points[0]
  let previousCos = previous ? Math.cos(rad(previous.lat)) : 0
  for (let i = 1; i < points.length; i++) {
    const point = points[i]
    const cosLat = Math.cos(rad(point.lat))
    const sinLat = Math.sin(rad(point.lat - previous.lat) / 2)
    const sinLng = Math.sin(rad(point.lng - previous.lng) / 2)
    const a = sinLat * sinLat + previousCos * cosLat * sinLng * sinLng
    total += 2 * EARTH_RADIUS * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a))
    previous = point
    previousCos = cosLat
  }
  return total
}

// How point i of the path is offset: along one heading, by a factor of d (1 at the ends, 1 / cos of half
// the turn inside, at most 2), or, past a 150° turn, split into one point per leg.
function corner(legs, i) {
  if (i === 0) return { heading: legs[0], factor: 1 }
  if (i === legs.length) return { heading: legs[legs.length - 1], factor: 1 }
  const before = legs[i - 1]
  const after = legs[i]
  const turn = ((after - before + 540) % 360) - 180
  if (Math.abs(turn) > 150) return { split: true, before, after }
  const heading = normalizeBearing((Math.atan2(Math.sin(rad(before)) + Math.sin(rad(after)), Math.cos(rad(before)) + Math.cos(rad(after))) * 180) / Math.PI)
  return { heading, factor: Math.min(2, 1 / Math.cos(rad(turn / 2))) }
}

// Positive offsets lie to the right of the direction of travel.
function offsetLine(path, corners, offset) {
  const line = []
  const move = (point, heading, distance) => (distance === 0
    ? { lat: point.lat, lng: point.lng }
    : destinationPoint(point.lat, point.lng, heading + 90, distance))
  for (let i = 0; i < path.length; i++) {
    const c = corners[i]
    if (c.split) {
      line.push(move(path[i], c.before, offset), move(path[i], c.after, offset))
    } else {
      line.push(move(path[i], c.heading, offset * c.factor))
    }
  }
  return line
}

function extendLine(line, overshoot) {
  const extended = line.slice()
  if (overshoot > 0 && line.length >= 2) {
    const [first, second] = line
    const last = line[line.length - 1]
    const beforeLast = line[line.length - 2]
    extended[0] = destinationPoint(first.lat, first.lng, bearing(second.lat, second.lng, first.lat, first.lng), overshoot)
    extended[line.length - 1] = destinationPoint(last.lat, last.lng, bearing(beforeLast.lat, beforeLast.lng, last.lat, last.lng), overshoot)
  }
  return extended
}

// The store's navigation waypoints (seq above 0, a command with a position, a set position).
function navPoints(mission) {
  if (Array.isArray(mission?.navWaypoints)) return mission.navWaypoints
  return (mission?.items ?? []).filter((item) => item.seq !== 0 && getCommandDef(item.command).hasLocation && hasPosition(item))
}

function lookup(key) {
  const [, ...path] = key.split('.')
  let node = texts
  for (const part of path) node = node?.[part]
  return typeof node === 'string' ? node : null
}

function fillText(text, params) {
  return text.replace(/\{(\w+)\}/g, (match, name) => (Object.hasOwn(params, name) ? String(params[name]) : match))
}

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value)
    for (const inner of Object.values(value)) deepFreeze(inner)
  }
  return value
}
