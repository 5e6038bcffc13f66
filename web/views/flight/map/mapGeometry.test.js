import { describe, expect, it } from 'vitest'
import { destinationPoint, haversineDistance } from '../../../services/missionModel.js'
import {
  areaM2, areaText, distanceText, guidedLoiterRadius, infoParts, menuHead, parseCoordinates, rangeRings, vehicleLines,
} from './mapGeometry.js'

const HOME = { lat: 47.3977, lng: 8.5456 }
// A point east and north of home by metres.
const offset = (east, north) => {
  const up = destinationPoint(HOME.lat, HOME.lng, 0, north)
  return destinationPoint(up.lat, up.lng, 90, east)
}
const square = (side) => [offset(0, 0), offset(side, 0), offset(side, side), offset(0, side)]
const t = (key, params) => (params ? `${key}${JSON.stringify(params)}` : key)

describe('distance and area texts', () => {
  it.each([
    [0, '0m'], [42.4, '42m'], [999.4, '999m'], [999.6, '1.0km'], [1000, '1.0km'], [1249, '1.2km'], [2000, '2.0km'],
  ])('%d m reads %s', (metres, text) => {
    expect(distanceText(metres)).toBe(text)
  })

  it.each([
    ['a 10 m square', square(10), '100 m²'],
    ['a 100 m square', square(100), '1.00 ha'],
    ['a 100 m square gone round clockwise', square(100).reverse(), '1.00 ha'],
    ['a 1.5 km square', square(1500), '2.25 km²'],
    ['two points', square(100).slice(0, 2), '0 m²'],
  ])('%s', (_, points, text) => {
    expect(areaText(areaM2(points))).toBe(text)
  })
})

describe('range rings', () => {
  it('labels each ring due north of the vehicle at its radius', () => {
    const rings = rangeRings(HOME)
    expect(rings.map((ring) => ring.label)).toEqual(['100m', '250m', '500m', '1.0km', '2.0km'])
    for (const { radius, labelAt } of rings) {
      expect(labelAt.lng).toBeCloseTo(HOME.lng, 9)
      expect(labelAt.lat).toBeGreaterThan(HOME.lat)
      expect(haversineDistance(HOME.lat, HOME.lng, labelAt.lat, labelAt.lng)).toBeCloseTo(radius, 6)
    }
  })
})

describe('the guided loiter circle', () => {
  it.each([
    ['plane', -80, 80], ['plane', 120, 120], ['plane', 0, 60], ['plane', undefined, 60], ['plane', 'n/a', 60],
    ['copter', -80, null], ['rover', 50, null],
  ])('a %s with WP_LOITER_RAD %j: %j', (vehicleType, param, radius) => {
    expect(guidedLoiterRadius(vehicleType, param)).toBe(radius)
  })
})

describe('typed coordinates', () => {
  it.each([
    ['47.1 8.5', { lat: 47.1, lng: 8.5 }],
    ['47.1, 8.5', { lat: 47.1, lng: 8.5 }],
    ['  -33.86,151.21 ', { lat: -33.86, lng: 151.21 }],
    ['47.1, 8.5, 100', { lat: 47.1, lng: 8.5 }],
    ['47.1', null],
    ['north, east', null],
    ['91, 8.5', null],
    ['47.1, 181', null],
    ['', null],
    [null, null],
  ])('%j -> %j', (text, point) => {
    expect(parseCoordinates(text)).toEqual(point)
  })
})

describe('the vehicle\'s lines', () => {
  const moving = { position: HOME, yaw: 90, armed: true, cog: 180, groundSpeed: 5, home: offset(50, 50), nextWp: offset(0, 300) }
  const drawn = (state) => Object.entries(vehicleLines(state)).filter(([, line]) => line).map(([name]) => name)

  it.each([
    ['moving, with home and a next waypoint', moving, ['home', 'heading', 'course', 'nextWp']],
    ['disarmed facing north, still', { ...moving, yaw: 0, armed: false, groundSpeed: 0.5 }, ['home', 'nextWp']],
    ['armed facing north', { ...moving, yaw: 0, cog: 0 }, ['home', 'heading', 'nextWp']],
    ['without home or waypoint', { ...moving, home: { lat: 0, lng: 0 }, nextWp: null }, ['heading', 'course']],
  ])('%s', (_, state, names) => {
    expect(drawn(state)).toEqual(names)
  })

  it('draws heading and course from 12 m to 100 m ahead along their bearings', () => {
    const { heading, course } = vehicleLines(moving)
    const from = (line, i) => haversineDistance(HOME.lat, HOME.lng, ...line[i])
    expect([from(heading, 0), from(heading, 1), from(course, 0), from(course, 1)].map(Math.round)).toEqual([12, 100, 12, 100])
    expect(heading[1][0]).toBeCloseTo(HOME.lat, 6) // due east
    expect(course[1][0]).toBeLessThan(HOME.lat) // due south
  })
})

describe('the menu head and the info strip', () => {
  const point = offset(0, 1500)

  it.each([
    ['vehicle and home known', { vehicle: HOME, home: offset(0, 1000) },
      'flightTelemetry.flightMap.fromVehicle{"distance":"1.5km"} | flightTelemetry.flightMap.fromHome{"distance":"500m"}'],
    ['no fix yet, no home', { vehicle: { lat: null, lng: null }, home: { lat: 0, lng: 0 } }, ''],
  ])('%s', (_, where, distances) => {
    expect(menuHead(point, { ...where, t })).toEqual({ coordinates: `${point.lat.toFixed(6)}, ${point.lng.toFixed(6)}`, distances })
  })

  it.each([
    ['a fix with satellites and a waypoint distance', { gpsSatCount: 14, gpsHdop: 0.66, position: HOME, wpDist: 230 }, HOME,
      ['● 14S HDOP 0.7', '47.397700, 8.545600', 'Dist from Home: 0m', 'WP Dist: 230m', '12 pts']],
    ['no fix, the waypoint distance unset', { gpsSatCount: 0, gpsHdop: 0, position: { lat: null, lng: null }, wpDist: 65535 }, HOME, ['12 pts']],
  ])('%s', (_, telemetry, home, parts) => {
    const en = (key, params) => ({
      'flightTelemetry.satellites': 'Satellites', 'flightTelemetry.distFromHome': 'Dist from Home', 'flightTelemetry.wpDist': 'WP Dist',
      'flightTelemetry.flightMap.trailPoints': `${params?.count} pts`,
    })[key]
    expect(infoParts({ telemetry, home, trailCount: 12, t: en })).toEqual(parts)
  })
})
