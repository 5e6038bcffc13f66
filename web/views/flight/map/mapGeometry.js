// What the flight-data map draws and writes, worked out from positions: distance and area texts, the
// vehicle's lines, range rings, the guided loiter circle, typed coordinates and the menu's head.
import { destinationPoint, haversineDistance, hasPosition } from '../../../services/missionModel.js'

export const EARTH_RADIUS_M = 6371000
export const RANGE_RING_RADII = [100, 250, 500, 1000, 2000]
// Where the heading and course lines start and end ahead of the vehicle.
export const AHEAD_FROM_M = 12
export const AHEAD_TO_M = 100
export const COURSE_MIN_SPEED = 0.5
export const DEFAULT_LOITER_RADIUS_M = 60
export const TARGET_REACHED_M = 3
export const DASH = '---'

export const distanceBetween = (a, b) => haversineDistance(a.lat, a.lng, b.lat, b.lng)

// A point with both coordinates, not the unset 0, 0.
export const isKnown = (point) => Boolean(point) && Number.isFinite(point.lat) && Number.isFinite(point.lng) && hasPosition(point)

// "850m", "1.2km": whole metres below a kilometre, else kilometres with one decimal.
export function distanceText(metres) {
  const whole = Math.round(metres)
  return whole >= 1000 ? `${(metres / 1000).toFixed(1)}km` : `${whole}m`
}

// Square metres of a polygon [{lat, lng}], projected onto a plane at its first vertex.
export function areaM2(points) {
  if (!points || points.length < 3) return 0
  const { lat: lat0, lng: lng0 } = points[0]
  const rad = Math.PI / 180
  const xy = points.map(({ lat, lng }) => [(lng - lng0) * rad * EARTH_RADIUS_M * Math.cos(lat0 * rad), (lat - lat0) * rad * EARTH_RADIUS_M])
  let twice = 0
  for (let i = 0; i < xy.length; i++) {
    const [x1, y1] = xy[i]
    const [x2, y2] = xy[(i + 1) % xy.length]
    twice += x1 * y2 - x2 * y1
  }
  return Math.abs(twice) / 2
}

// "100 m²", "1.00 ha", "2.25 km²"; what rounds to 10 000 m² reads in hectares.
export function areaText(squareMetres) {
  if (squareMetres >= 1e6) return `${(squareMetres / 1e6).toFixed(2)} km²`
  const whole = Math.round(squareMetres)
  return whole >= 1e4 ? `${(squareMetres / 1e4).toFixed(2)} ha` : `${whole} m²`
}

// The legs of a measured path: each with its length and where its label sits.
export function measureLegs(points) {
  const legs = []
  for (let i = 1; i < points.length; i++) {
    const [a, b] = [points[i - 1], points[i]]
    legs.push({ from: a, to: b, metres: distanceBetween(a, b), labelAt: { lat: (a.lat + b.lat) / 2, lng: (a.lng + b.lng) / 2 } })
  }
  return legs
}

// A position a real vehicle can report: not around 0, 0 (no fix yet) and inside the globe's ranges.
export function isPlausiblePosition({ lat, lng }) {
  if (Math.abs(lat) < 0.1 && Math.abs(lng) < 0.1) return false
  return Math.abs(lat) <= 90 && Math.abs(lng) <= 180
}

// The vehicle's lines as [[lat, lng], [lat, lng]] or null.
// home, nextWp: {lat, lng} or null; yaw and cog in degrees.
export function vehicleLines({ position, yaw = 0, armed = false, cog = 0, groundSpeed = 0, home = null, nextWp = null }) {
  const at = [position.lat, position.lng]
  return {
    home: isKnown(home) ? [at, [home.lat, home.lng]] : null,
    heading: yaw !== 0 || armed ? aheadLine(position, yaw) : null,
    course: cog > 0 && groundSpeed > COURSE_MIN_SPEED ? aheadLine(position, cog) : null,
    nextWp: isKnown(nextWp) ? [at, [nextWp.lat, nextWp.lng]] : null,
  }
}

function aheadLine({ lat, lng }, bearingDeg) {
  const from = destinationPoint(lat, lng, bearingDeg, AHEAD_FROM_M)
  const to = destinationPoint(lat, lng, bearingDeg, AHEAD_TO_M)
  return [[from.lat, from.lng], [to.lat, to.lng]]
}

// Rings around the vehicle, each labelled at its northernmost point.
export function rangeRings(center) {
  return RANGE_RING_RADII.map((radius) => ({ radius, label: distanceText(radius), labelAt: destinationPoint(center.lat, center.lng, 0, radius) }))
}

// The circle a plane loiters on at a guided target; null for vehicles that hover there.
export function guidedLoiterRadius(vehicleType, wpLoiterRad) {
  if (vehicleType !== 'plane') return null
  const radius = Math.abs(Number(wpLoiterRad))
  return Number.isFinite(radius) && radius > 0 ? radius : DEFAULT_LOITER_RADIUS_M
}

// "lat, lng" or "lat lng" typed by the user; null unless two numbers in range.
export function parseCoordinates(text) {
  const numbers = String(text ?? '').split(/[\s,]+/).filter((part) => part !== '').map(Number).filter(Number.isFinite)
  if (numbers.length < 2) return null
  const [lat, lng] = numbers
  return Math.abs(lat) <= 90 && Math.abs(lng) <= 180 ? { lat, lng } : null
}

// A typed altitude or radius: a number above 0, else null.
export function positiveNumber(text) {
  if (text == null || String(text).trim() === '') return null
  const value = Number(text)
  return Number.isFinite(value) && value > 0 ? value : null
}

// The context menu's head: the point, and how far it is from the vehicle and from home when known.
export function menuHead(point, { vehicle = null, home = null, t }) {
  const distances = []
  if (isKnown(vehicle)) distances.push(t('flightTelemetry.flightMap.fromVehicle', { distance: distanceText(distanceBetween(point, vehicle)) }))
  if (isKnown(home)) distances.push(t('flightTelemetry.flightMap.fromHome', { distance: distanceText(distanceBetween(point, home)) }))
  return { coordinates: `${point.lat.toFixed(6)}, ${point.lng.toFixed(6)}`, distances: distances.join(' | ') }
}

// The info strip's parts. telemetry: gpsSatCount, gpsHdop, position, wpDist.
export function infoParts({ telemetry, home, trailCount, t }) {
  const parts = []
  const position = telemetry.position
  const known = isKnown(position)
  if (telemetry.gpsSatCount > 0) {
    parts.push(`● ${telemetry.gpsSatCount}${t('flightTelemetry.satellites').charAt(0)} HDOP ${Number(telemetry.gpsHdop).toFixed(1)}`)
  }
  if (known) parts.push(`${position.lat.toFixed(6)}, ${position.lng.toFixed(6)}`)
  if (known && isKnown(home)) parts.push(`${t('flightTelemetry.distFromHome')}: ${distanceText(distanceBetween(position, home))}`)
  if (telemetry.wpDist > 0 && telemetry.wpDist < 65535) parts.push(`${t('flightTelemetry.wpDist')}: ${telemetry.wpDist}m`)
  parts.push(t('flightTelemetry.flightMap.trailPoints', { count: trailCount }))
  return parts
}
