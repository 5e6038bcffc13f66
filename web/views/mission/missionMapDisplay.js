// What the planning map draws, worked out without the map library: pin colours and glyphs, which items
// are drawn and in what order, leg labels, the return leg, loiter circles, tooltips, the view that fits
// the mission and the first base map. The map component turns these into layers.
import { getCommandDef, hasPosition, haversineDistance } from '../../services/missionModel.js'

const CMD_RTL = 20

// command -> [fill, border, glyph]; glyph null: the pin shows its number in the head.
const STYLE_TABLE = {
  16: ['#9fe870', '#3d7a1c', null],
  82: ['#9fe870', '#3d7a1c', 'spline'],
  17: ['#26c6da', '#00838f', 'infinity'],
  18: ['#26c6da', '#00838f', 'circularArrow'],
  115: ['#78909c', '#37474f', 'circularArrow'],
  19: ['#26c6da', '#00838f', 'clock'],
  31: ['#26c6da', '#00838f', 'verticalArrows'],
  22: ['#42a5f5', '#1565c0', 'chevronUp'],
  84: ['#42a5f5', '#1565c0', 'chevronUp'],
  21: ['#ef5350', '#b71c1c', 'chevronDown'],
  85: ['#ef5350', '#b71c1c', 'chevronDown'],
  189: ['#ef5350', '#b71c1c', 'flag'],
  20: ['#ffd600', '#f9a825', 'house'],
  179: ['#ff9800', '#e65100', 'house'],
  178: ['#ab47bc', '#6a1b9a', 'bolt'],
  195: ['#ec407a', '#ad1457', 'eye'],
  201: ['#ec407a', '#ad1457', 'eye'],
  93: ['#78909c', '#37474f', 'pause'],
  112: ['#78909c', '#37474f', 'dots'],
  177: ['#ffab40', '#e65100', 'chevronUp'],
}
const CURRENT_STYLE = { fill: '#ff1744', border: '#b71c1c' }
const DARK_NUMBER = '#1a1a1a'
const LIGHT_NUMBER = '#ffffff'

export const PIN_Z_SELECTED = 1000
export const PIN_Z_CURRENT = 500
export const DEFAULT_LOITER_RADIUS = 30
export const PROVIDER_STORAGE_KEY = 'mission-map-provider'
const APPROACH_LINE_LENGTH = 80
const METRES_PER_DEGREE = 111320
const BOUNDS_PADDING = 0.1

// The loiters and which parameter holds their radius.
const LOITER_RADIUS_PARAM = { 17: 'param3', 18: 'param3', 19: 'param3', 31: 'param2' }

export const LEGEND = Object.freeze([
  ['mission.map.legend.waypoint', 16],
  ['mission.map.legend.loiterUnlim', 17],
  ['mission.map.legend.takeoff', 22],
  ['mission.map.legend.land', 21],
  ['mission.map.legend.rtl', CMD_RTL],
].map(([labelKey, command]) => Object.freeze({ labelKey, color: commandStyle(command).fill })))

// { fill, border, glyph } of a command; commands not listed look like a waypoint.
export function commandStyle(command) {
  const [fill, border, glyph] = STYLE_TABLE[command] ?? STYLE_TABLE[16]
  return { fill, border, glyph }
}

// The pin of an item: the command's look, red while the vehicle flies it, and the number's colour.
export function pinStyle(command, { current = false } = {}) {
  const style = current ? { ...commandStyle(command), ...CURRENT_STYLE } : commandStyle(command)
  return { ...style, numberColor: numberColor(style.fill) }
}

// Dark digits on light fills, white on dark ones.
export function numberColor(fill) {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(fill.slice(at, at + 2), 16))
  return 0.299 * r + 0.587 * g + 0.114 * b > 150 ? DARK_NUMBER : LIGHT_NUMBER
}

export function pinZOffset({ selected = false, focused = false, current = false } = {}) {
  if (selected || focused) return PIN_Z_SELECTED
  return current ? PIN_Z_CURRENT : 0
}

// A pin is drawn for an item that is not home, whose command has a position and whose position is set.
export function isDrawn(item) {
  return !!item && item.seq !== 0 && getCommandDef(item.command).hasLocation && hasPosition(item)
}

// The command's name, or "CMD <number>" for a command without one.
export function commandLabel(command, vehicleType, t) {
  const nameKey = getCommandDef(command, vehicleType).nameKey
  return nameKey ? t(nameKey) : t('mission.map.cmdNumber', { command })
}

// The radius parameter's value for the loiters, null for every other command.
export function loiterRadiusParam(item) {
  const field = LOITER_RADIUS_PARAM[item?.command]
  return field ? Number(item[field]) || 0 : null
}

// Metres of the dashed circle round a loiter (its sign only gives the direction), null when none.
export function loiterCircleRadius(item) {
  const radius = loiterRadiusParam(item)
  if (radius === null) return null
  return radius === 0 ? DEFAULT_LOITER_RADIUS : Math.abs(radius)
}

// { seq, color, name, lines } of a pin's tooltip.
export function pinTooltip(item, { vehicleType, t }) {
  const lines = [t('mission.map.alt', { alt: shortNumber(item.alt) })]
  const radius = loiterRadiusParam(item)
  if (radius) lines.push(t('mission.map.radius', { radius: shortNumber(radius) }))
  return { seq: `#${item.seq}`, color: commandStyle(item.command).border, name: commandLabel(item.command, vehicleType, t), lines }
}

// Home's tooltip lines; no altitude line while its altitude is unknown.
export function homeTooltip(home, t) {
  const lines = [t('mission.map.home')]
  if (typeof home?.alt === 'number') lines.push(t('mission.map.alt', { alt: shortNumber(home.alt) }))
  lines.push(t('mission.list.editHint'))
  return lines
}

// number: 1 for the first point.
export function rallyTooltip(point, number, t) {
  return [t('mission.map.rally', { n: number }), t('mission.map.alt', { alt: shortNumber(point.alt) })]
}

export const fenceTooltip = (number, t) => t('mission.map.fence', { n: number })

// The vehicle dot shows once the telemetry has a latitude.
export const vehicleShown = (position) => !!position && Number(position.lat) !== 0 && Number.isFinite(Number(position.lat))

// The flight path: home when it is set, then every drawn item in list order. index: the item's, -1 for home.
export function pathPoints(home, items) {
  const points = hasPosition(home) ? [{ lat: home.lat, lng: home.lng, index: -1 }] : []
  items.forEach((item, index) => {
    if (isDrawn(item)) points.push({ lat: item.lat, lng: item.lng, index })
  })
  return points
}

// One label per leg, at its midpoint.
export function legLabels(points) {
  const labels = []
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1]
    const b = points[i]
    labels.push({
      lat: (a.lat + b.lat) / 2,
      lng: (a.lng + b.lng) / 2,
      text: formatLegDistance(haversineDistance(a.lat, a.lng, b.lat, b.lng)),
    })
  }
  return labels
}

// "1.25km" from 1000 m, else "830m".
export const formatLegDistance = (metres) => metresOrKilometres(metres, 2)

// Whole metres below 1000 m, else kilometres to `decimals`, without a space. The switch is taken on
// the rounded metres, so that 999.8 m reads "1.00km" and not "1000m".
export function metresOrKilometres(metres, decimals) {
  const whole = Math.round(metres)
  return whole >= 1000 ? `${(metres / 1000).toFixed(decimals)}km` : `${whole}m`
}

// [from, to] of the dashed line back home when the mission returns to launch, else null.
export function returnLeg(home, items, points = pathPoints(home, items)) {
  if (!hasPosition(home) || !items.some((item) => item.command === CMD_RTL)) return null
  const last = points[points.length - 1]
  if (!last || last.index === -1) return null
  return [{ lat: last.lat, lng: last.lng }, { lat: home.lat, lng: home.lng }]
}

// [[south, west], [north, east]] round home, the drawn items and the rally points, each side pushed
// out by a tenth of the span; null when there is nothing to show.
export function missionBounds({ home = null, items = [], rallyPoints = [] } = {}) {
  const points = [
    ...(hasPosition(home) ? [home] : []),
    ...items.filter(isDrawn),
    ...rallyPoints.filter(hasPosition),
  ]
  if (!points.length) return null
  let south = Infinity
  let west = Infinity
  let north = -Infinity
  let east = -Infinity
  for (const { lat, lng } of points) {
    south = Math.min(south, lat)
    north = Math.max(north, lat)
    west = Math.min(west, lng)
    east = Math.max(east, lng)
  }
  const padLat = (north - south) * BOUNDS_PADDING
  const padLng = (east - west) * BOUNDS_PADDING
  return [[south - padLat, west - padLng], [north + padLat, east + padLng]]
}

// Where the landing preview's short line towards the approach ends: 80 m from the landing point on the
// back bearing of the approach.
export function approachLineEnd(point, approachBearing, length = APPROACH_LINE_LENGTH) {
  const b = ((approachBearing + 180) * Math.PI) / 180
  return {
    lat: point.lat + (length * Math.cos(b)) / METRES_PER_DEGREE,
    lng: point.lng + (length * Math.sin(b)) / (METRES_PER_DEGREE * Math.cos((point.lat * Math.PI) / 180)),
  }
}

// The takeoff and landing preview's marker for a command.
const TOL_MARKS = {
  22: { shape: 'square', color: '#42a5f5', sign: '▲' },
  31: { shape: 'circle', color: '#26c6da', sign: '↕' },
  16: { shape: 'circle', color: '#9fe870', sign: '●' },
  21: { shape: 'square', color: '#ef5350', sign: '▼' },
  85: { shape: 'square', color: '#ef5350', sign: '▼' },
  189: { shape: 'square', color: '#ef5350', sign: 'L' },
}
const TOL_OTHER = { shape: 'circle', color: '#78909c', sign: '?' }

export function tolPreviewMark(point) {
  return { ...(TOL_MARKS[point.command] ?? TOL_OTHER), label: `${Math.round(point.alt)}m` }
}

// Integers as they are, other numbers to at most 2 decimals ("2.5", not "2.50").
export function shortNumber(value) {
  const number = Number(value)
  if (!Number.isFinite(number)) return String(value ?? '')
  return Number.isInteger(number) ? String(number) : String(Math.round(number * 100) / 100)
}
