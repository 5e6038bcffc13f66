// What the waypoint list, the point lists, the item editor and the altitude profile show, as plain
// functions: the rows' figures and texts, the list's menu, the parameter fields with their choices,
// and which entered values are accepted.
import {
  MAV_CMD_DO_JUMP, MAV_FRAME_GLOBAL, MAV_FRAME_GLOBAL_RELATIVE_ALT, MAV_FRAME_GLOBAL_TERRAIN_ALT,
  bearing as initialBearing, getCommandDef, getDefaultFrame, hasPosition, haversineDistance,
} from '../../services/missionModel.js'
import { getFlightModesForFamily } from '../../services/telemetryHandler.js'
import { formatDistance } from '../../stores/mission.js'
import { commandLabel, commandStyle, formatLegDistance, isDrawn, metresOrKilometres, shortNumber } from './missionMapDisplay.js'

const CMD_DO_SET_MODE = 176
const CMD_DO_SET_HOME = 179
const WAYPOINT_FILL = '#9fe870'
const PARAM_INDICES = [1, 2, 3, 4]
const COMPASS_POINTS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW']
const FRAME_TAGS = {
  [MAV_FRAME_GLOBAL]: 'mission.list.frameTag.msl',
  [MAV_FRAME_GLOBAL_RELATIVE_ALT]: 'mission.list.frameTag.rel',
  [MAV_FRAME_GLOBAL_TERRAIN_ALT]: 'mission.list.frameTag.ter',
}
// The position fields of the item editor, the home editor and the point lists.
const POSITION_FIELDS = {
  lat: { min: -90, max: 90 },
  lng: { min: -180, max: 180 },
  alt: {},
}

// ---- rows ----

// Per item, in one pass: cumulative distance (from home when set), the leg and bearing from the
// previous placed point (null for rows not placed or without a reference) and the altitude change
// from the previous row with an altitude (null for the first, or for commands without one).
export function rowFigures(items, home) {
  let reference = hasPosition(home) ? home : null
  let total = 0
  let lastAlt = null
  return items.map((item) => {
    let altDelta = null
    if (getCommandDef(item.command).hasAlt) {
      const alt = Number(item.alt) || 0
      if (lastAlt !== null) altDelta = Math.round(alt - lastAlt)
      lastAlt = alt
    }
    let leg = null
    let bearing = null
    if (item.seq > 0 && isDrawn(item)) {
      if (reference) {
        leg = haversineDistance(reference.lat, reference.lng, item.lat, item.lng)
        bearing = initialBearing(reference.lat, reference.lng, item.lat, item.lng)
        total += leg
      }
      reference = item
    }
    return { cumulative: total, leg, bearing, altDelta }
  })
}

// Everything a row shows. options: home, cruiseSpeed (m/s), vehicleType, t (the catalogue).
export function waypointRows(items, { home = null, cruiseSpeed = 0, vehicleType, t }) {
  const figures = rowFigures(items, home)
  return items.map((item, index) => {
    const { cumulative, leg, bearing, altDelta } = figures[index]
    const def = getCommandDef(item.command, vehicleType)
    const placed = isDrawn(item)
    const eta = formatEta(cumulative, cruiseSpeed)
    return {
      seq: item.seq,
      name: commandLabel(item.command, vehicleType, t),
      summary: paramSummary(item, vehicleType),
      color: rowColor(item.command),
      tooltip: rowTooltip(item, t),
      cumulative: cumulative ? formatLegDistance(cumulative) : null,
      altitude: def.hasAlt ? altitudeChip(item, altDelta, t) : null,
      leg: leg === null ? null : formatRowLeg(leg),
      eta,
      etaTooltip: eta && t('mission.list.eta', { speed: shortNumber(cruiseSpeed) }),
      bearing: bearing === null ? null : bearingChip(bearing, t),
      params: paramChips(item, vehicleType),
      position: placed ? `${item.lat.toFixed(5)}, ${item.lng.toFixed(5)}` : null,
      paused: item.autocontinue === 0,
    }
  })
}

// The list's colour bar: the pin's fill, except that a set-home item is green like a waypoint.
export const rowColor = (command) => (command === CMD_DO_SET_HOME ? WAYPOINT_FILL : commandStyle(command).fill)

export function rowTooltip(item, t) {
  return isDrawn(item) ? `${item.lat.toFixed(6)}, ${item.lng.toFixed(6)}` : t('mission.list.editHint')
}

// The first two parameters defined for the command and not 0, as value and unit ("5s · 2.5m").
export function paramSummary(item, vehicleType) {
  return paramChips(item, vehicleType).slice(0, 2).map((chip) => chip.text).join(' · ')
}

// [{ index, labelKey, text }] for every parameter 1 to 4 that is defined and not 0.
export function paramChips(item, vehicleType) {
  const { params } = getCommandDef(item.command, vehicleType)
  const chips = []
  for (const index of PARAM_INDICES) {
    const spec = params[index]
    const value = Number(item[`param${index}`])
    if (!spec || !value) continue
    chips.push({ index, labelKey: spec.labelKey, text: `${shortNumber(value)}${spec.unit ?? ''}` })
  }
  return chips
}

// { text: "80m", change: "▲30" | null, frame: tag text | null }
export function altitudeChip(item, altDelta, t) {
  const change = altDelta ? `${altDelta > 0 ? '▲' : '▼'}${Math.abs(altDelta)}` : null
  const frameKey = FRAME_TAGS[item.frame]
  return { text: `${shortNumber(item.alt)}m`, change, frame: frameKey ? t(frameKey) : null }
}

// A leg on the list: "1.3km" from 1000 m, else "830m".
export const formatRowLeg = (metres) => metresOrKilometres(metres, 1)

// Arrival at the cruise speed: "1:02:05" from an hour, else "7:05"; null without distance or speed.
export function formatEta(distance, speed) {
  if (!(distance > 0) || !(speed > 0)) return null
  const total = Math.round(distance / speed)
  const hours = Math.floor(total / 3600)
  const minutes = Math.floor((total % 3600) / 60)
  const seconds = String(total % 60).padStart(2, '0')
  return hours ? `${hours}:${String(minutes).padStart(2, '0')}:${seconds}` : `${minutes}:${seconds}`
}

export const compassPoint = (bearing) => COMPASS_POINTS[((Math.round(bearing / 45) % 8) + 8) % 8]

// { deg: whole degrees for the arrow, text: "100°", tooltip: "100° E" }
export function bearingChip(bearing, t) {
  const deg = Math.round(bearing) % 360
  const point = t(`mission.list.compass.${compassPoint(bearing)}`)
  return { deg, text: `${deg}°`, tooltip: t('mission.list.bearing', { deg, point }) }
}

// ---- list menu ----

// The list's context menu for the row at `index`.
export function listMenuItems({ index, rowCount, connected = false, selectedCount = 0, t }) {
  const item = (action, key, icon, extra = {}) => ({ action, label: t(`mission.list.menu.${key}`), icon, ...extra })
  const divider = { divider: true }
  return [
    item('edit', 'edit', '✎'),
    divider,
    item('insert-above', 'insertAbove', '+'),
    item('insert-below', 'insertBelow', '+'),
    divider,
    item('move-up', 'moveUp', '▲', { disabled: index <= 0 }),
    item('move-down', 'moveDown', '▼', { disabled: index >= rowCount - 1 }),
    divider,
    ...(connected ? [item('fly-to', 'flyTo', '▶'), divider] : []),
    item('delete', 'delete', '✕', { danger: true }),
    ...(selectedCount > 1
      ? [{ action: 'delete-selected', label: t('mission.list.menu.deleteSelected', { count: selectedCount }), icon: '✕', danger: true }]
      : []),
  ]
}

// ---- item editor ----

// The editor's copy after choosing another command: a frame left at the old command's default
// follows the new command's default; a frame the user chose stays.
export function withCommand(copy, command) {
  const frame = copy.frame === getDefaultFrame(copy.command) ? getDefaultFrame(command) : copy.frame
  return { ...copy, command, frame }
}

// The editor's fields for parameters 1 to 4 of the item's command:
// [{ index, labelKey, unit, min, max, step, options (null: a number field) }].
// context: items (the mission, for jump targets), vehicleType, t and te (the catalogue).
export function parameterFields(item, context) {
  const { params } = getCommandDef(item.command, context.vehicleType)
  return PARAM_INDICES.filter((index) => params[index]).map((index) => {
    const { labelKey, unit, min, max, step } = params[index]
    return {
      index,
      labelKey,
      unit,
      min,
      max,
      step,
      options: parameterOptions(item.command, index, item[`param${index}`], context),
    }
  })
}

// [{ value, label }] of a parameter's choice list, or null for a number field. A current value
// outside the list stays in it as itself, so that an item a vehicle or a file gave saves unchanged;
// a jump target must still name an item (seq 1 or above).
export function parameterOptions(command, index, value, { items = [], vehicleType, t, te }) {
  let options
  let keepFrom = -Infinity
  if (command === MAV_CMD_DO_JUMP && index === 1) {
    options = items.filter((row) => row.seq > 0).map((row) => ({
      value: row.seq,
      label: `#${row.seq}  ${getCommandDef(row.command, vehicleType).nameKey ? commandLabel(row.command, vehicleType, t) : 'CMD'}`,
    }))
    keepFrom = 1
  } else if (command === CMD_DO_SET_MODE && index === 1) {
    options = getFlightModesForFamily(vehicleType || 'copter').map(({ id, key }) => {
      const labelKey = `flightModes.${key}.name`
      return { value: id, label: te(labelKey) ? t(labelKey) : key }
    })
  } else {
    const spec = getCommandDef(command, vehicleType).params[index]
    if (!spec?.options) return null
    options = spec.options.map((option) => ({ value: option.value, label: option.labelKey ? t(option.labelKey) : option.label }))
  }
  const current = readNumber(value)
  if (Number.isFinite(current) && current >= keepFrom && !options.some((option) => option.value === current)) {
    const at = options.findIndex((option) => option.value > current)
    const kept = { value: current, label: String(current) }
    return at === -1 ? [...options, kept] : [...options.slice(0, at), kept, ...options.slice(at)]
  }
  return options
}

// A parameter is refused when empty or not a number, not among its choices, or outside min..max.
export function parameterValid(field, value) {
  const number = readNumber(value)
  if (!Number.isFinite(number)) return false
  if (field.options && !field.options.some((option) => option.value === number)) return false
  return withinLimits(field, number)
}

export const invalidParameterCount = (fields, item) =>
  fields.filter((field) => !parameterValid(field, item[`param${field.index}`])).length

// Latitude, longitude and altitude as the editors take them: a number, latitude within ±90 and
// longitude within ±180.
export function editorFieldValid(name, value) {
  const limits = POSITION_FIELDS[name]
  const number = readNumber(value)
  return !!limits && Number.isFinite(number) && withinLimits(limits, number)
}

// The point lists commit an entered value only when the field takes it; null keeps the old value.
export function pointFieldValue(name, text) {
  return editorFieldValid(name, text) ? readNumber(text) : null
}

// The point lists' numbers: 5 decimals, and the altitude with "m".
export const pointText = (point, name) => (name === 'alt' ? `${shortNumber(point.alt)}m` : Number(point[name]).toFixed(5))

// ---- altitude profile ----

// [{ distance, alt, label, color, size, index (-1 for home) }]: home at 0 when set, then every drawn
// item at the running distance from the previous point.
export function profilePoints(home, items, { vehicleType, t }) {
  const points = []
  let previous = null
  let distance = 0
  if (hasPosition(home)) {
    points.push({ distance: 0, alt: Number(home.alt) || 0, label: t('mission.map.home'), color: commandStyle(CMD_DO_SET_HOME).fill, size: 8, index: -1 })
    previous = home
  }
  items.forEach((item, index) => {
    if (!isDrawn(item)) return
    if (previous) distance += haversineDistance(previous.lat, previous.lng, item.lat, item.lng)
    previous = item
    points.push({
      distance,
      alt: Number(item.alt) || 0,
      label: `#${item.seq} ${commandLabel(item.command, vehicleType, t)}`,
      color: commandStyle(item.command).fill,
      size: 6,
      index,
    })
  })
  return points
}

// Distance axis: "1.5k" from 1000.
export const profileAxisLabel = (metres) => (metres >= 1000 ? `${(metres / 1000).toFixed(1)}k` : String(Math.round(metres)))

// Tooltip distance: "1.25 km" / "830 m".
export const profileDistance = formatDistance

// ---- helpers ----

function withinLimits({ min, max }, number) {
  return !(typeof min === 'number' && number < min) && !(typeof max === 'number' && number > max)
}

// Empty fields are not 0.
function readNumber(value) {
  if (value === null || value === undefined) return NaN
  if (typeof value === 'string' && value.trim() === '') return NaN
  return Number(value)
}
