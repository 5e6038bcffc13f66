// Waypoint markers of the replay map: the label and colour by mission command, and the tooltip lines.
import { elapsedMs } from './replayText.js'
import { duration } from '../../services/format.js'

export const COMMAND_NAMES = {
  16: 'NAV_WAYPOINT', 17: 'NAV_LOITER_UNLIM', 18: 'NAV_LOITER_TURNS', 19: 'NAV_LOITER_TIME',
  20: 'NAV_RETURN_TO_LAUNCH', 21: 'NAV_LAND', 22: 'NAV_TAKEOFF', 25: 'NAV_FOLLOW',
  30: 'NAV_CONTINUE_AND_CHANGE_ALT', 31: 'NAV_LOITER_TO_ALT', 80: 'NAV_ROI', 82: 'NAV_SPLINE_WAYPOINT',
  84: 'NAV_VTOL_TAKEOFF', 85: 'NAV_VTOL_LAND', 93: 'NAV_DELAY', 112: 'CONDITION_DELAY',
  113: 'CONDITION_CHANGE_ALT', 114: 'CONDITION_DISTANCE', 115: 'CONDITION_YAW', 176: 'DO_SET_MODE',
  177: 'DO_JUMP', 178: 'DO_CHANGE_SPEED', 179: 'DO_SET_HOME', 181: 'DO_SET_RELAY', 183: 'DO_SET_SERVO',
  189: 'DO_LAND_START', 201: 'DO_SET_ROI', 203: 'DO_DIGICAM_CONTROL', 206: 'DO_GRIPPER', 300: 'MISSION_START',
  400: 'DO_VTOL_TRANSITION',
}

export function commandName(command) {
  return COMMAND_NAMES[command] ?? `CMD_${command}`
}

const STYLES = [
  { commands: [22, 84], color: '#4caf50', glyph: '▲' },
  { commands: [21, 85, 189], color: '#f44336', glyph: '▼' },
  { commands: [20], color: '#ff9800', glyph: '↺' },
  { commands: [17, 18, 19, 31], color: '#2196f3', glyph: '◎' },
  { commands: [80, 201], color: '#e91e63', glyph: '◉' },
]
const PLAIN_COLOR = '#9c27b0'

// { color, label }: a symbol for the commands that have one, else the sequence number.
export function waypointStyle(waypoint) {
  const style = STYLES.find((s) => s.commands.includes(waypoint.command))
  return style ? { color: style.color, label: style.glyph } : { color: PLAIN_COLOR, label: String(waypoint.seq) }
}

const SPEED_TYPE_KEYS = ['wpSpeedAirspeed', 'wpSpeedGroundspeed', 'wpSpeedClimb', 'wpSpeedDescent']

const n2 = (v) => Number(v).toFixed(2)

// [message key, parameter, value text]; a zero parameter gives no line.
const PARAMETER_LINES = {
  16: [['wpHold', 1, n2], ['wpRadius', 2, n2], ['wpYaw', 4, n2]],
  17: [['wpRadius', 3, n2]],
  18: [['wpTurns', 1, String], ['wpRadius', 3, n2]],
  19: [['wpLoiterTime', 1, n2], ['wpRadius', 3, n2]],
  22: [['wpPitch', 1, n2]],
  21: [['wpAbortAlt', 1, n2], ['wpYaw', 4, n2]],
  115: [['wpAngle', 1, n2], ['wpRate', 2, n2]],
}
PARAMETER_LINES[82] = PARAMETER_LINES[16]
PARAMETER_LINES[84] = PARAMETER_LINES[22]
PARAMETER_LINES[85] = PARAMETER_LINES[21]

function parameterLines(wp, t) {
  const p = (i) => Number(wp[`param${i}`]) || 0
  if (wp.command === 178) {
    const lines = []
    if (p(1) || wp.param1 === 0) {
      const key = SPEED_TYPE_KEYS[p(1)]
      lines.push(t('utilities.wpSpeedType', { value: key ? t(`utilities.${key}`) : String(p(1)) }))
    }
    if (p(2)) lines.push(t('utilities.wpSpeed', { value: n2(p(2) * 3.6) }))
    return lines
  }
  if (wp.command === 177) return [t('utilities.wpJump', { target: String(p(1)), repeat: String(p(2)) })]
  const table = PARAMETER_LINES[wp.command]
  if (!table) {
    return [1, 2, 3, 4].filter((i) => p(i)).map((i) => t('utilities.wpParam', { n: String(i), value: n2(p(i)) }))
  }
  return table.filter(([, i]) => p(i)).map(([key, i, text]) => t(`utilities.${key}`, { value: text(p(i)) }))
}

const nonZero = (lat, lng) => Number.isFinite(lat) && Number.isFinite(lng) && (lat !== 0 || lng !== 0)

function positionLine(labelKey, lat, lng, t) {
  return `${t(labelKey)}: ${t('utilities.wpLatitude')} ${lat.toFixed(7)}, ${t('utilities.wpLongitude')} ${lng.toFixed(7)}`
}

// The tooltip, one text per line, for a waypoint event merged with its mission item.
export function waypointTooltipLines(wp, startTime, t) {
  const known = wp.command !== undefined && wp.command !== null
  const lines = [known ? `${t('utilities.wpTitle', { seq: String(wp.seq) })} — ${commandName(wp.command)}`
    : t('utilities.wpTitle', { seq: String(wp.seq) })]
  if (nonZero(wp.lat, wp.lng)) lines.push(positionLine('utilities.wpPosition', wp.lat, wp.lng, t))
  if (nonZero(wp.x, wp.y)) lines.push(positionLine('utilities.wpTarget', wp.x, wp.y, t))
  if (Number.isFinite(wp.z)) lines.push(t('utilities.wpAltitude', { value: n2(wp.z) }))
  if (wp.frame !== undefined && wp.frame !== null) lines.push(t('utilities.wpFrame', { frame: String(wp.frame) }))
  if (known) lines.push(...parameterLines(wp, t))
  lines.push(t('utilities.wpTime', { time: duration(elapsedMs(wp.timeMs, startTime)) }))
  return lines
}
