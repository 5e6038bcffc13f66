import { describe, expect, it } from 'vitest'
import en from '../../locales/en/mission/planners.js'
import zh from '../../locales/zh-CN/mission/planners.js'
import { haversineDistance } from '../missionModel.js'
import {
  CAMERA_DEFAULTS, CAMERA_STORAGE_KEY, MAX_PATTERN_WAYPOINTS, PLANNER_INPUTS,
  autoSurveyAngle, cameraFootprint, clampInput, formatArea, formatDistance, formatGsd, formatTriggerDistance,
  generateCircle, generateCorridor, generateSurvey, groundSampleDistance, loadCameraConfig, plannerDefaults,
  saveCameraConfig, shiftOffsets, shiftPlan, shiftPreview, shiftReference, sidelapFromSpacing, spacingFromSidelap,
  surveyBenchCase, triggerDistance,
} from './planners.js'

// A local frame in metres (x east, y north) around an origin, written out here on its own: flat with
// 111,320 m a degree as the survey works, or at the sphere's scale for the corridor and circle.
const ORIGIN = { lat: 47.4, lng: 8.5 }
const cosd = (d) => Math.cos((d * Math.PI) / 180)
const frame = (m) => ({
  toDeg: ([east, north], o = ORIGIN) => ({ lat: o.lat + north / m, lng: o.lng + east / (m * cosd(o.lat)) }),
  toLocal: (p, o = ORIGIN) => [(p.lng - o.lng) * m * cosd(o.lat), (p.lat - o.lat) * m],
})
const { toDeg, toLocal } = frame(111320)
const sphere = frame((6371000 * Math.PI) / 180)
// [east, north] metres d away on a bearing.
const towards = (bearingDeg, d) => [d * Math.sin((bearingDeg * Math.PI) / 180), d * Math.cos((bearingDeg * Math.PI) / 180)]
const local = (points, o) => points.map((p) => toLocal(p, o).map((v) => Math.round(v * 1000) / 1000))
const polygon = (corners, o) => corners.map((c) => toDeg(c, o))
// 200 m east–west by 100 m north–south, centred on the origin (its vertices' mean).
const RECT = polygon([[-100, -50], [100, -50], [100, 50], [-100, 50]])
// An L (arms 200 m long, 50 m wide) standing on its corner: lines above the notch cross both arms.
const L_SHAPE = polygon([[0, 0], [200, 0], [200, 50], [50, 50], [50, 200], [0, 200]]
  .map(([u, v]) => [(u - v) * Math.SQRT1_2, (u + v) * Math.SQRT1_2]))

function thrown(fn) {
  try {
    fn()
  } catch (e) {
    return { key: e.key, params: e.params, message: e.message }
  }
  return null
}

// Small seeded generator (mulberry32) so a failing polygon can be replayed.
function seeded(seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

describe('generateSurvey', () => {
  it.each([
    ['angle 0: passes west–east from the south, alternating', RECT, { spacing: 25, angle: 0, overshoot: 0 },
      [[-100, -37.5], [100, -37.5], [100, -12.5], [-100, -12.5], [-100, 12.5], [100, 12.5], [100, 37.5], [-100, 37.5]]],
    ['overshoot and turnaround extend every pass on both ends', RECT, { spacing: 25, angle: 0, overshoot: 6, turnaround: 4 },
      [[-110, -37.5], [110, -37.5], [110, -12.5], [-110, -12.5], [-110, 12.5], [110, 12.5], [110, 37.5], [-110, 37.5]]],
    ['angle 90: north–south passes from the east, south to north first', RECT, { spacing: 50, angle: 90, overshoot: 0 },
      [[75, -50], [75, 50], [25, 50], [25, -50], [-25, -50], [-25, 50], [-75, 50], [-75, -50]]],
    ['a spacing above the height: one pass while half of it is inside', RECT, { spacing: 150, overshoot: 0 }, [[-100, 25], [100, 25]]],
    ['a spacing whose first line is outside: nothing', RECT, { spacing: 250 }, []],
    ['close loop returns to the first waypoint', RECT, { spacing: 50, overshoot: 0, closeLoop: true },
      [[-100, -25], [100, -25], [100, 25], [-100, 25], [-100, -25]]],
  ])('%s', (_, shape, options, expected) => {
    const result = generateSurvey(shape, { altitude: 80, ...options })
    expect(local(result.waypoints)).toEqual(expected)
    expect(result.waypoints.every((w) => w.alt === 80)).toBe(true)
    expect(result.stats.lineCount).toBe(result.gridLines.length)
    expect(result.stats.closed).toBe(!!options.closeLoop && expected.length > 1)
  })

  it('gives the rectangle four passes of 220 m with overshoot 10, its area and length', () => {
    const { waypoints, gridLines, stats } = generateSurvey(RECT, { spacing: 25, angle: 0, overshoot: 10 })
    expect(waypoints).toHaveLength(8)
    for (let p = 0; p < 4; p++) {
      const [[x1, y1], [x2, y2]] = local(waypoints.slice(2 * p, 2 * p + 2))
      expect(Math.hypot(x2 - x1, y2 - y1)).toBeCloseTo(220, 6)
    }
    expect(local(gridLines[0])).toEqual([[-100, -37.5], [100, -37.5]])
    expect(stats.area).toBeCloseTo(20000, 0)
    // Four passes of 220 m and three 25 m turns, measured on the sphere (0.11 % shorter than the flat frame).
    expect(stats.totalDistance / (4 * 220 + 3 * 25)).toBeCloseTo(1, 2)
    const legs = waypoints.slice(1).map((w, i) => haversineDistance(waypoints[i].lat, waypoints[i].lng, w.lat, w.lng))
    expect(stats.totalDistance).toBeCloseTo(legs.reduce((sum, leg) => sum + leg, 0), 6)
  })

  it('gives no waypoints, no lines and zero statistics when no line crosses', () => {
    expect(generateSurvey(RECT, { spacing: 250 })).toEqual({ waypoints: [], gridLines: [], stats: { lineCount: 0, totalDistance: 0, area: 0, closed: false } })
  })

  it('walks both passes of a line across a concave polygon, alternating between them', () => {
    const { gridLines, waypoints } = generateSurvey(L_SHAPE, { spacing: 20, overshoot: 0 })
    const lines = gridLines.map((line) => local(line))
    const sameLine = lines.map((line, i) => i > 0 && Math.abs(line[0][1] - lines[i - 1][0][1]) < 1e-6)
    const second = sameLine.indexOf(true)
    expect(second).toBeGreaterThan(0)
    for (let i = 1; i < lines.length; i++) {
      const [[x1], [x2]] = lines[i]
      const [[p1], [p2]] = lines[i - 1]
      // Direction alternates pass by pass, also within one line.
      expect(Math.sign(x2 - x1)).toBe(-Math.sign(p2 - p1))
      // On one line, the western pass comes first.
      if (sameLine[i]) expect(Math.min(x1, x2)).toBeGreaterThan(Math.max(p1, p2))
    }
    expect(waypoints).toHaveLength(gridLines.length * 2)
  })

  it.each([
    ['two vertices', RECT.slice(0, 2), { spacing: 25 }, 'mission.survey.tooFewVertices', {}],
    ['no polygon', null, {}, 'mission.survey.tooFewVertices', {}],
    ['spacing 0', RECT, { spacing: 0 }, 'mission.survey.badSpacing', {}],
    ['negative spacing', RECT, { spacing: -5 }, 'mission.survey.badSpacing', {}],
    ['spacing not a number', RECT, { spacing: 'x' }, 'mission.survey.badSpacing', {}],
    ['infinite spacing', RECT, { spacing: Infinity }, 'mission.survey.badSpacing', {}],
    ['altitude not a number', RECT, { spacing: 25, altitude: 'high' }, 'mission.survey.badNumber', { input: 'altitude' }],
    // Centimetre lines over a square kilometre: refused before any point is built.
    ['a spacing far too fine', surveyBenchCase().polygon, { spacing: 1e-7 }, 'mission.survey.tooManyWaypoints', { spacing: 1e-7, limit: MAX_PATTERN_WAYPOINTS }],
    ['one line past the limit', RECT, { spacing: 100 / 10001 }, 'mission.survey.tooManyWaypoints', { spacing: 0.01, limit: MAX_PATTERN_WAYPOINTS }],
    // About 8,900 lines, but two passes on most of them.
    ['a concave polygon whose lines fit but whose passes do not', L_SHAPE, { spacing: 0.02 }, 'mission.survey.tooManyWaypoints', { spacing: 0.02, limit: MAX_PATTERN_WAYPOINTS }],
    ['the closing waypoint past the limit', RECT, { spacing: 0.01, closeLoop: true }, 'mission.survey.tooManyWaypoints', { spacing: 0.01, limit: MAX_PATTERN_WAYPOINTS }],
  ])('refuses %s', (_, shape, options, key, params) => {
    expect(thrown(() => generateSurvey(shape, options))).toMatchObject({ key, params })
  })

  it('builds a grid of exactly the waypoint limit, and names the spacing when it refuses one', () => {
    expect(generateSurvey(RECT, { spacing: 0.01 }).waypoints).toHaveLength(MAX_PATTERN_WAYPOINTS)
    expect(thrown(() => generateSurvey(RECT, { spacing: 0.0099 })).message).toBe(
      'A line spacing of 0.0099 m gives more than 20000 waypoints; widen the spacing')
  })

  it('keeps every pass end within the polygon grown by the extension (random convex polygons)', () => {
    const random = seeded(36)
    for (let round = 0; round < 60; round++) {
      // Points on a rotated ellipse, in angle order, make a convex polygon.
      const count = 3 + Math.floor(random() * 6)
      const [a, b, tilt] = [50 + random() * 400, 50 + random() * 400, random() * Math.PI]
      const angles = Array.from({ length: count }, () => random() * 2 * Math.PI).sort((p, q) => p - q)
      const shape = polygon(angles.map((t) => {
        const [u, v] = [a * Math.cos(t), b * Math.sin(t)]
        return [u * Math.cos(tilt) - v * Math.sin(tilt), u * Math.sin(tilt) + v * Math.cos(tilt)]
      }))
      const center = { lat: shape.reduce((s, p) => s + p.lat, 0) / count, lng: shape.reduce((s, p) => s + p.lng, 0) / count }
      const corners = shape.map((p) => toLocal(p, center))
      const extension = Math.floor(random() * 40)
      const options = { spacing: 5 + random() * 60, angle: Math.floor(random() * 360), overshoot: extension }
      const { waypoints, gridLines } = generateSurvey(shape, options)
      const where = `round ${round}: ${JSON.stringify(options)}`
      gridLines.forEach((line, p) => {
        for (let end = 0; end < 2; end++) {
          const edge = toLocal(line[end], center)
          const reached = toLocal(waypoints[2 * p + end], center)
          expect(onBoundary(edge, corners), where).toBe(true)
          expect(distanceToPolygon(reached, corners), where).toBeLessThan(extension + 1e-6)
          expect(Math.hypot(reached[0] - edge[0], reached[1] - edge[1]), where).toBeCloseTo(extension, 6)
        }
      })
    }
  })

  it('builds the benchmark square (1 km², 2 m) as 500 lanes of plain points', () => {
    const { polygon: square, options } = surveyBenchCase()
    const { waypoints, stats } = generateSurvey(square, options)
    expect(stats.lineCount).toBe(500)
    expect(waypoints).toHaveLength(1000)
    expect(Object.keys(waypoints[0]).sort()).toEqual(['alt', 'lat', 'lng'])
    expect(haversineDistance(waypoints[0].lat, waypoints[0].lng, waypoints[1].lat, waypoints[1].lng)).toBeCloseTo(1000, -1)
  })
})

describe('autoSurveyAngle', () => {
  const strip = (width, height) => polygon([[-width / 2, -height / 2], [width / 2, -height / 2], [width / 2, height / 2], [-width / 2, height / 2]])

  it.each([
    ['a long strip lying north–south', strip(100, 1000), 25, 90],
    ['a long strip lying east–west', strip(1000, 100), 25, 0],
    // At 0 a 10 m band has no line; the first angle with one pass wins, not the empty one.
    ['a band too narrow for any line at 0', strip(30, 10), 25, 5],
  ])('%s', (_, shape, spacing, angle) => {
    expect(autoSurveyAngle(shape, { spacing })).toBe(angle)
    expect(generateSurvey(shape, { spacing, angle }).stats.lineCount).toBeGreaterThan(0)
  })

  it('refuses a spacing too fine for every angle', () => {
    expect(thrown(() => autoSurveyAngle(surveyBenchCase().polygon, { spacing: 0.001 }))?.key).toBe('mission.survey.tooManyWaypoints')
  })
})

describe('camera model', () => {
  const camera = { ...CAMERA_DEFAULTS }

  it('matches the default camera at 50 m', () => {
    expect(loadCameraConfig(fakeStorage())).toEqual({ sensorWidth: 6.3, sensorHeight: 4.7, focalLength: 4.5, imageWidth: 4000, imageHeight: 3000 })
    const { across, along } = cameraFootprint(camera, 50)
    expect(across).toBeCloseTo(70, 9)
    expect(along).toBeCloseTo(52.2, 1)
    expect(spacingFromSidelap(camera, 50, 60, 25)).toBe(28)
    expect(formatTriggerDistance(triggerDistance(camera, 50, 70))).toBe('15.7 m')
    expect(formatGsd(groundSampleDistance(camera, 50))).toBe('1.75 cm/px')
  })

  it.each([
    ['nothing stored', null, CAMERA_DEFAULTS],
    ['not JSON', '{oops', CAMERA_DEFAULTS],
    ['not an object', '"lens"', CAMERA_DEFAULTS],
    ['one member set', '{"focalLength": 8}', { ...CAMERA_DEFAULTS, focalLength: 8 }],
    ['members out of range or of the wrong type', '{"focalLength": 0, "sensorWidth": "7", "imageWidth": 5000}', { ...CAMERA_DEFAULTS, imageWidth: 5000 }],
  ])('reads %s', (_, stored, expected) => {
    expect(loadCameraConfig(fakeStorage(stored === null ? {} : { [CAMERA_STORAGE_KEY]: stored }))).toEqual(expected)
  })

  it('writes the five members and reads them back; storage failures are ignored', () => {
    const storage = fakeStorage()
    saveCameraConfig({ ...CAMERA_DEFAULTS, focalLength: 24, extra: 1 }, storage)
    expect(JSON.parse(storage.getItem(CAMERA_STORAGE_KEY))).toEqual({ ...CAMERA_DEFAULTS, focalLength: 24 })
    expect(loadCameraConfig(storage).focalLength).toBe(24)
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('full') } }
    expect(() => saveCameraConfig(CAMERA_DEFAULTS, broken)).not.toThrow()
    expect(loadCameraConfig(broken)).toEqual(CAMERA_DEFAULTS)
  })

  it.each([
    // [what, camera, altitude, sidelap, current spacing, new spacing or null]
    ['a real change', camera, 50, 60, 25, 28],
    ['within 0.05 of the current spacing', camera, 50, 60, 28.04, null],
    ['sidelap beyond 99 counts as 99', camera, 500, 120, 25, 7],
    // 7 m footprint at 95 %: 0.35 m, below the input's 1 m.
    ['a low flight at high sidelap stays at the minimum', camera, 5, 95, 25, 1],
    ['a high flight with a wide footprint stays at the maximum', { ...camera, sensorWidth: 100, focalLength: 0.1 }, 5000, 60, 25, 500],
    ['no focal length', { ...camera, focalLength: 0 }, 50, 60, 25, null],
    ['no altitude', camera, 0, 60, 25, null],
  ])('sidelap to spacing: %s', (_, cam, altitude, sidelap, current, expected) => {
    expect(spacingFromSidelap(cam, altitude, sidelap, current)).toBe(expected)
  })

  it.each([
    ['a real change', 28, 55, 60],
    ['within 0.1 of the current sidelap', 28, 59.95, null],
    ['a spacing wider than the footprint gives 0', 100, 60, 0],
    ['a spacing of 0 gives at most 99', 0, 60, 99],
    ['a negative spacing changes nothing', -1, 60, null],
  ])('spacing to sidelap at 50 m: %s', (_, spacing, current, expected) => {
    expect(sidelapFromSpacing(camera, 50, spacing, current)).toBe(expected)
  })

  it('settles after one step from a clamped spacing', () => {
    const spacing = spacingFromSidelap(camera, 5, 95, 25)
    const sidelap = sidelapFromSpacing(camera, 5, spacing, 95)
    expect([spacing, sidelap]).toEqual([1, 85.7])
    expect(spacingFromSidelap(camera, 5, sidelap, spacing)).toBeNull()
  })

  it('shows a dash without a usable camera', () => {
    expect(formatTriggerDistance(triggerDistance({ ...camera, sensorHeight: 0 }, 50, 70))).toBe('—')
    expect(formatGsd(groundSampleDistance({ ...camera, imageWidth: 0 }, 50))).toBeNull()
  })
})

describe('generateCorridor', () => {
  const north = [sphere.toDeg([0, 0]), sphere.toDeg([0, 1000])]
  const eastOf = (line) => line.map((p) => Math.round(sphere.toLocal(p)[0] * 10) / 10)

  it.each([
    ['width 50, spacing 25: the left edge, the centre and the right edge', { width: 50, spacing: 25 }, [-25, 0, 25]],
    ['width 10, spacing 25: the centre path alone', { width: 10, spacing: 25 }, [0]],
    ['width 100, spacing 30: four lines spread over the full width', { width: 100, spacing: 30 }, [-50, -16.7, 16.7, 50]],
  ])('%s', (_, options, offsets) => {
    const { corridorLines, stats } = generateCorridor(north, { overshoot: 0, ...options })
    expect(corridorLines.map((line) => eastOf(line)[0])).toEqual(offsets)
    expect(stats.lineCount).toBe(offsets.length)
    expect(stats.corridorLength).toBeCloseTo(1000, -1)
  })

  it('walks the lines alternately forward and back, each extended by the overshoot', () => {
    const { waypoints, corridorLines } = generateCorridor(north, { width: 50, spacing: 25, overshoot: 10, altitude: 70 })
    const metres = (axis) => (p) => Math.round(sphere.toLocal(p)[axis]) || 0
    expect(corridorLines[0].map(metres(1))).toEqual([0, 1000])
    expect(waypoints.map(metres(1))).toEqual([-10, 1010, 1010, -10, -10, 1010])
    expect(waypoints.map(metres(0))).toEqual([-25, -25, 0, 0, 25, 25])
    expect(waypoints.every((w) => w.alt === 70)).toBe(true)
  })

  // Corner points of the lines at offset d, in metres from the path's corner (x east, y north).
  const cornerOf = (path, d, index = 1) => {
    const { corridorLines } = generateCorridor(path, { width: 2 * Math.abs(d), spacing: 2 * Math.abs(d), overshoot: 0 })
    const line = corridorLines[d > 0 ? 1 : 0]
    return line.slice(index, line.length - 1).map((p) => sphere.toLocal(p, path[index]))
  }

  it.each([
    // North 500 m, then east: the right-hand lane takes the inner corner, the left-hand the outer one,
    // both 25 m from each leg.
    ['a right angle, right lane', [[0, 0], [0, 500], [500, 500]], 25, [[25, -25]]],
    ['a right angle, left lane', [[0, 0], [0, 500], [500, 500]], -25, [[-25, 25]]],
    // A 140° turn would need 73 m along the bisector: capped at 50 m.
    ['a 140° turn is capped at twice the offset', [[0, 0], [0, 500], add([0, 500], towards(140, 500))], 25, [towards(160, 50)]],
    ['a 90° turn left', [[0, 0], [0, 500], [-500, 500]], 25, [towards(45, 25 * Math.SQRT2)]],
    // Out and back: one point per leg at the far end, right of each leg.
    ['a reversal', [[0, 0], [0, 500], [0, 0]], 25, [[25, 0], [-25, 0]]],
    ['a 160° turn', [[0, 0], [0, 500], add([0, 500], towards(160, 500))], 25, [[25, 0], towards(250, 25)]],
  ])('%s', (_, corners, d, expected) => {
    const path = corners.map((c) => sphere.toDeg(c))
    const found = cornerOf(path, d)
    expect(found).toHaveLength(expected.length)
    found.forEach(([x, y], i) => {
      expect(x).toBeCloseTo(expected[i][0], 1)
      expect(y).toBeCloseTo(expected[i][1], 1)
    })
  })

  it('keeps the lanes of a right angle apart by the spacing along both legs', () => {
    const path = [[0, 0], [0, 500], [500, 500]].map((c) => sphere.toDeg(c))
    const { corridorLines, waypoints } = generateCorridor(path, { width: 50, spacing: 25, overshoot: 0 })
    const corners = corridorLines.map((line) => sphere.toLocal(line[1], path[1]))
    for (let k = 1; k < corners.length; k++) {
      // Each lane's corner is one spacing further right of the northbound leg and of the eastbound one.
      expect(corners[k][0] - corners[k - 1][0]).toBeCloseTo(25, 1)
      expect(corners[k - 1][1] - corners[k][1]).toBeCloseTo(25, 1)
    }
    expect(waypoints.every((w) => Number.isFinite(w.lat) && Number.isFinite(w.lng))).toBe(true)
  })

  it.each([
    ['one point', [sphere.toDeg([0, 0])], {}, 'mission.corridor.tooFewPoints', {}],
    ['spacing 0', north, { spacing: 0 }, 'mission.corridor.badSpacing', {}],
    ['width not a number', north, { width: 'wide' }, 'mission.corridor.badNumber', { input: 'width' }],
    ['a spacing that would build millions of lines', north, { width: 2000, spacing: 0.001 }, 'mission.corridor.tooManyWaypoints', { spacing: 0.001, limit: MAX_PATTERN_WAYPOINTS }],
  ])('refuses %s', (_, path, options, key, params) => {
    expect(thrown(() => generateCorridor(path, options))).toMatchObject({ key, params })
  })
})

describe('generateCircle', () => {
  const center = toDeg([0, 0])
  const compass = (waypoints) => waypoints.map((w) => {
    const [x, y] = toLocal(w)
    return Math.abs(x) < 0.5 ? (y > 0 ? 'N' : 'S') : (x > 0 ? 'E' : 'W')
  })

  it.each([
    ['clockwise from north', { points: 4, startBearing: 0, direction: 'clockwise' }, ['N', 'E', 'S', 'W']],
    ['counterclockwise from north', { points: 4, startBearing: 0, direction: 'counterclockwise' }, ['N', 'W', 'S', 'E']],
    ['counterclockwise from east', { points: 4, startBearing: 90, direction: 'counterclockwise' }, ['E', 'N', 'W', 'S']],
  ])('%s', (_, options, expected) => {
    const { waypoints } = generateCircle(center, { radius: 100, ...options })
    expect(compass(waypoints)).toEqual(expected)
    for (const w of waypoints) expect(haversineDistance(center.lat, center.lng, w.lat, w.lng)).toBeCloseTo(100, 6)
  })

  it('carries the command and altitude, and reports the arc lengths', () => {
    const result = generateCircle(center, { radius: 100, points: 4, altitude: 30, command: 82 })
    expect(result.waypoints.every((w) => w.command === 82 && w.alt === 30)).toBe(true)
    expect(result.circlePreview).toEqual({ center: { lat: center.lat, lng: center.lng }, radius: 100 })
    expect(result.stats.circumference).toBeCloseTo(200 * Math.PI, 9)
    expect(result.stats.segmentLength).toBeCloseTo(50 * Math.PI, 9)
  })

  it.each([[2, 3], [0, 3], [4.4, 4], [1e9, 100]])('builds %s points as %s', (points, count) => {
    expect(generateCircle(center, { points }).waypoints).toHaveLength(count)
  })

  it.each([[null], [{ lat: 47 }], [{ lat: 47, lng: 'east' }], [{ lng: 8 }]])('refuses the centre %j', (c) => {
    expect(thrown(() => generateCircle(c))?.key).toBe('mission.circle.noCenter')
  })
})

describe('mission shift', () => {
  const item = (seq, lat, lng, command = 16) => ({ seq, command, lat, lng, alt: 50 })
  const at60 = {
    items: [item(1, 60, 10, 22), item(2, 60.001, 10.002), item(3, 0, 0, 178), item(4, 60.002, 10.004)],
    home: { lat: 59.999, lng: 9.999, alt: 120 },
  }

  it.each([
    ['polar east at 60°', { mode: 'polar', distance: 100, bearing: 90 }, 60, 0, 0.0017966],
    ['polar north', { mode: 'polar', distance: 111.32, bearing: 0 }, 60, 0.001, 0],
    // cos 0 = 1 at the equator: 100 m east is 100 / 111,320 degrees.
    ['east at the equator', { mode: 'cartesian', north: 0, east: 100 }, 0, 0, 0.00089831],
    ['cartesian north and east at 45°', { mode: 'cartesian', north: -50, east: 50 }, 45, -0.00044916, 0.00063520],
    ['east 0.2° from the pole', { mode: 'cartesian', north: 0, east: 10 }, 89.8, 0, 0.0257348],
    ['north only, at the pole', { mode: 'cartesian', north: 100, east: 0 }, 90, 0.00089831, 0],
  ])('%s', (_, input, refLat, dLat, dLng) => {
    const offsets = shiftOffsets(input, refLat)
    expect(offsets.dLat).toBeCloseTo(dLat, 7)
    expect(offsets.dLng).toBeCloseTo(dLng, 6)
  })

  it.each([
    ['east within 0.1° of the north pole', { mode: 'cartesian', east: 10 }, 89.95, 'mission.shift.nearPole'],
    ['east at the south pole', { mode: 'polar', distance: 10, bearing: 270 }, -90, 'mission.shift.nearPole'],
    ['an offset that is not a number', { mode: 'cartesian', north: 'x' }, 45, 'mission.shift.badOffset'],
  ])('refuses %s', (_, input, refLat, key) => {
    expect(shiftOffsets(input, refLat).refusal?.key).toBe(key)
  })

  it.each([
    ['home', at60, 'home', { lat: 59.999, lng: 9.999 }],
    ['the first navigation waypoint', at60, 'first', { lat: 60, lng: 10 }],
    ['the last navigation waypoint', at60, 'last', { lat: 60.002, lng: 10.004 }],
    ['the centre of the navigation waypoints', at60, 'center', { lat: 60.001, lng: 10.002 }],
    ['an unset home', { ...at60, home: { lat: 0, lng: 0, alt: null } }, 'home', null],
    ['first without navigation waypoints', { items: [item(1, 0, 0, 178)], home: at60.home }, 'first', null],
    ['home without navigation waypoints', { items: [], home: at60.home }, 'home', { lat: 59.999, lng: 9.999 }],
  ])('reference: %s', (_, mission, choice, expected) => {
    const reference = shiftReference(mission, choice)
    if (expected === null) expect(reference).toBeNull()
    else {
      expect(reference.lat).toBeCloseTo(expected.lat, 9)
      expect(reference.lng).toBeCloseTo(expected.lng, 9)
    }
  })

  it('previews every placed item and home shifted 100 m east at 60°', () => {
    const preview = shiftPreview(at60, { distance: 100, bearing: 90 })
    expect(preview.points).toHaveLength(3)
    preview.points.forEach((p, i) => {
      const original = at60.items.filter((row) => row.lat !== 0)[i]
      expect(p.lng - original.lng).toBeCloseTo(0.0017966, 6)
      expect(p.lat).toBeCloseTo(original.lat, 9)
    })
    expect(preview.home.lng - at60.home.lng).toBeCloseTo(0.0017966, 6)
    expect(preview.origin).toEqual({ lat: 60, lng: 10 })
  })

  it.each([
    ['Include Home off', { includeHome: false }, false],
    ['copy mode', { action: 'copy' }, false],
    ['move mode with home', {}, true],
  ])('previews home only when it moves: %s', (_, inputs, withHome) => {
    expect(shiftPreview(at60, { distance: 100, bearing: 90, ...inputs }).home !== null).toBe(withHome)
  })

  it.each([
    ['a distance of 0', at60, { distance: 0 }, { applicable: false, hasWaypoints: true }],
    ['cartesian with both offsets 0', at60, { offsetMode: 'cartesian', north: 0, east: 0, distance: 100 }, { applicable: false }],
    ['cartesian with one offset', at60, { offsetMode: 'cartesian', north: 0, east: 30 }, { applicable: true }],
    ['no navigation waypoints', { items: [item(1, 0, 0, 178)], home: at60.home }, { distance: 100, reference: 'home' }, { applicable: false, hasWaypoints: false }],
    ['an unset home as reference', { ...at60, home: { lat: 0, lng: 0, alt: null } }, { distance: 100, reference: 'home' }, { applicable: false, reference: null }],
    ['a reference near the pole', { items: [item(1, 89.95, 0)], home: at60.home }, { distance: 100, bearing: 90 }, { applicable: false, refusal: expect.objectContaining({ key: 'mission.shift.nearPole' }) }],
  ])('applicable: %s', (_, mission, inputs, expected) => {
    expect(shiftPlan(mission, inputs)).toMatchObject(expected)
    if (!expected.applicable) expect(shiftPreview(mission, inputs)).toBeNull()
  })

  it('gives no preview with Live Preview off', () => {
    expect(shiftPreview(at60, { distance: 100, livePreview: false })).toBeNull()
  })
})

describe('panel inputs', () => {
  it('keeps every default inside its range and on the input', () => {
    for (const [panel, inputs] of Object.entries(PLANNER_INPUTS)) {
      for (const [name, input] of Object.entries(inputs)) {
        if (input.options) expect(input.options, `${panel}.${name}`).toContain(input.default)
        if (input.min != null) expect(input.default, `${panel}.${name}`).toBeGreaterThanOrEqual(input.min)
        if (input.max != null) expect(input.default, `${panel}.${name}`).toBeLessThanOrEqual(input.max)
      }
    }
    expect(plannerDefaults('survey')).toMatchObject({ spacing: 25, closeLoop: false })
    expect(plannerDefaults('shift')).toMatchObject({ reference: 'center', offsetMode: 'polar', action: 'move', includeHome: true, livePreview: true })
  })

  it.each([
    ['survey', 'spacing', 0.35, 1],
    ['survey', 'spacing', 900, 500],
    ['circle', 'points', 2, 3],
    ['shift', 'north', -1e6, -1e6],
  ])('clamps %s.%s %s to %s', (panel, name, value, expected) => {
    expect(clampInput(panel, name, value)).toBe(expected)
  })
})

describe('statistics formats', () => {
  it.each([
    [formatDistance, 999.4, '999 m'],
    [formatDistance, 1000, '1.00 km'],
    [formatDistance, 12345, '12.35 km'],
    [formatArea, 20000, '2.00 ha'],
    [formatArea, 999999, '100.00 ha'],
    [formatArea, 2.5e6, '2.50 km²'],
  ])('%o(%s) = %s', (format, value, text) => {
    expect(format(value)).toBe(text)
  })
})

describe('error texts', () => {
  const keysThrown = [
    () => generateSurvey([]),
    () => generateSurvey(RECT, { spacing: 0 }),
    () => generateSurvey(RECT, { spacing: 0.001 }),
    () => generateSurvey(RECT, { spacing: 25, overshoot: 'far' }),
    () => generateCorridor([]),
    () => generateCorridor([ORIGIN, ORIGIN], { spacing: -1 }),
    () => generateCorridor([ORIGIN, toDeg([0, 100])], { width: 2000, spacing: 0.01 }),
    () => generateCorridor([ORIGIN, ORIGIN], { altitude: 'up' }),
    () => generateCircle({}),
    () => generateCircle(ORIGIN, { radius: 'big' }),
  ].map((fn) => thrown(fn))
  const refusals = [shiftOffsets({ mode: 'cartesian', east: 1 }, 90).refusal, shiftOffsets({ mode: 'cartesian', east: 'x' }, 0).refusal]
  const textOf = (catalogue, key) => key.split('.').slice(1).reduce((node, part) => node?.[part], catalogue)

  it.each([...keysThrown, ...refusals].map((e) => [e.key, e]))('%s is in both catalogues, the English one filled in', (key, error) => {
    expect(typeof textOf(en, key)).toBe('string')
    expect(typeof textOf(zh, key)).toBe('string')
    expect(error.message).toBe(textOf(en, key).replace(/\{(\w+)\}/g, (_, name) => String(error.params[name])))
  })
})

function add([x1, y1], [x2, y2]) {
  return [x1 + x2, y1 + y2]
}

// Distance (m) from a point to a convex polygon, 0 inside.
function distanceToPolygon([px, py], corners) {
  let inside = true
  let best = Infinity
  const turn = Math.sign(area2(corners))
  for (let i = 0, j = corners.length - 1; i < corners.length; j = i++) {
    const [ax, ay] = corners[j]
    const [bx, by] = corners[i]
    if (Math.sign((bx - ax) * (py - ay) - (by - ay) * (px - ax)) === -turn) inside = false
    best = Math.min(best, segmentDistance(px, py, ax, ay, bx, by))
  }
  return inside ? 0 : best
}

function onBoundary([px, py], corners) {
  let best = Infinity
  for (let i = 0, j = corners.length - 1; i < corners.length; j = i++) best = Math.min(best, segmentDistance(px, py, ...corners[j], ...corners[i]))
  return best < 1e-6
}

function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax
  const dy = by - ay
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy || 1)))
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy))
}

function area2(corners) {
  let sum = 0
  for (let i = 0, j = corners.length - 1; i < corners.length; j = i++) sum += corners[j][0] * corners[i][1] - corners[i][0] * corners[j][1]
  return sum
}

function fakeStorage(entries = {}) {
  const map = new Map(Object.entries(entries))
  return { getItem: (key) => (map.has(key) ? map.get(key) : null), setItem: (key, value) => map.set(key, String(value)) }
}
