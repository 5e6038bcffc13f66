// The mission model of the ArduPilot and PX4 side: the mission commands the planner offers with
// their parameter fields, the altitude frames, new items, the per-vehicle and per-firmware command
// filters and the spherical-earth measures. Stateless; the store "mission" holds the mission.
// (Skeleton: the full command table comes with its own change.)
export { parseWaypointsFile, serializeWaypointsFile } from './mission/waypointFile.js'

export const MAV_FRAME_GLOBAL = 0
export const MAV_FRAME_MISSION = 2
export const MAV_FRAME_GLOBAL_RELATIVE_ALT = 3
export const MAV_FRAME_GLOBAL_TERRAIN_ALT = 10
export const DEFAULT_FRAME = MAV_FRAME_GLOBAL_RELATIVE_ALT
export const MAV_CMD_DO_JUMP = 177

export const FRAME_OPTIONS = [
  { value: MAV_FRAME_GLOBAL, labelKey: 'mission.frame.absolute' },
  { value: MAV_FRAME_GLOBAL_RELATIVE_ALT, labelKey: 'mission.frame.relativeHome' },
  { value: MAV_FRAME_GLOBAL_TERRAIN_ALT, labelKey: 'mission.frame.terrain' },
]

export const CMD_CATEGORY = Object.freeze({ NAV: 'nav', CONDITION: 'condition', DO: 'do' })

const def = (id, suffix, category, location, alt, params = {}, vehicles) =>
  ({ id, nameKey: `mission.cmd.${suffix}`, category, hasLocation: location, hasAlt: alt, params, ...(vehicles ? { vehicles } : {}) })

export const MISSION_COMMANDS = {
  16: def(16, 'waypoint', 'nav', true, true),
  20: def(20, 'returnToLaunch', 'nav', false, false),
  21: def(21, 'land', 'nav', true, true, {}, ['copter', 'plane']),
  22: def(22, 'takeoff', 'nav', true, true, {}, ['copter', 'plane']),
  84: def(84, 'vtolTakeoff', 'nav', true, true, {}, ['plane']),
  85: def(85, 'vtolLand', 'nav', true, true, {}, ['plane']),
  177: def(177, 'doJump', 'do', false, false),
  179: def(179, 'doSetHome', 'do', true, true),
}

export const COMMAND_LIST = Object.values(MISSION_COMMANDS).sort((a, b) => a.id - b.id)

export function getCommandDef(command) {
  return MISSION_COMMANDS[command] ?? { id: command, category: 'do', hasLocation: false, hasAlt: false, params: {} }
}

export function getDefaultFrame(command) {
  const known = MISSION_COMMANDS[command]
  if (typeof known?.defaultFrame === 'number') return known.defaultFrame
  return known && !known.hasLocation ? MAV_FRAME_MISSION : DEFAULT_FRAME
}

export function createMissionItem(seq, command = 16, frame) {
  return { seq, command, frame: frame ?? getDefaultFrame(command), param1: 0, param2: 0, param3: 0, param4: 0, lat: 0, lng: 0, alt: 50, autocontinue: 1 }
}

export const hasPosition = (item) => !!item && !(item.lat === 0 && item.lng === 0)

const R = 6371000
const rad = (d) => (d * Math.PI) / 180

export function haversineDistance(lat1, lng1, lat2, lng2) {
  const dLat = rad(lat2 - lat1)
  const dLng = rad(lng2 - lng1)
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLng / 2) ** 2
  return 2 * R * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a))
}
