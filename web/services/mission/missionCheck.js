// The mission check before an upload: takeoff and landing altitudes, how the mission starts and ends,
// every waypoint's height above home and above the ground, altitude jumps, very short and very long
// legs, and mixed altitude frames. Pure: the caller passes the ground heights it knows.
import {
  MAV_FRAME_GLOBAL, MAV_FRAME_GLOBAL_RELATIVE_ALT, MAV_FRAME_GLOBAL_TERRAIN_ALT,
  getCommandDef, hasPosition, haversineDistance,
} from '../missionModel.js'

// items: the mission's items; home: { lat, lng, alt } (alt metres above sea level, or null while
// unknown) or null when home is not set; vehicleType: the telemetry store's; elevationAt(lat, lng):
// the ground height there, or null/undefined when none is known.
// -> [{ index (-1: the whole mission), severity: 'error'|'warn'|'info', key, params }]
export function checkMission({ items = [], home = null, vehicleType = '', elevationAt = () => undefined } = {}) {
  if (!items.length) return []
  const findings = []
  const add = (index, severity, name, params = {}) => findings.push({ index, severity, key: `mission.warn.${name}`, params })
  const clearance = minimumClearance(vehicleType)
  const last = items.length - 1

  if (!home) add(-1, 'error', 'noHome')
  if (!TAKEOFFS.has(items[0].command)) add(0, 'info', 'noTakeoff')
  if (!ENDINGS.has(items[last].command)) add(last, 'info', 'noLandOrRTL')

  let placed = null
  items.forEach((item, index) => {
    const def = getCommandDef(item.command)
    const seq = item.seq
    if (TAKEOFFS.has(item.command)) {
      if (item.alt < 5) add(index, 'error', 'takeoffTooLow', { seq, alt: item.alt })
      else if (item.alt > 500) add(index, 'warn', 'takeoffTooHigh', { seq, alt: item.alt })
    } else if (LANDINGS.has(item.command) && item.alt > 5) {
      add(index, 'warn', 'landAltNotZero', { seq, alt: item.alt })
    }

    if (clearance != null && def.hasLocation && def.hasAlt && !TAKEOFFS.has(item.command) && !LANDINGS.has(item.command)) {
      const finding = altitudeFinding(item, { clearance, home, elevationAt })
      if (finding) add(index, finding[0], finding[1], { seq, ...finding[2] })
    }

    if (!def.hasLocation || !hasPosition(item)) return
    if (placed) {
      const from = placed.item.seq
      if (placed.def.hasAlt && def.hasAlt && Math.abs(item.alt - placed.item.alt) > 100) {
        add(index, 'warn', 'altJump', { from, to: seq, delta: Math.round(Math.abs(item.alt - placed.item.alt)) })
      }
      const d = haversineDistance(placed.item.lat, placed.item.lng, item.lat, item.lng)
      if (d < 2) add(index, 'warn', 'segmentTooShort', { from, to: seq, dist: d.toFixed(1) })
      else if (d > 50000) add(index, 'warn', 'segmentTooLong', { from, to: seq, dist: `${(d / 1000).toFixed(1)}km` })
    }
    placed = { item, def }
  })

  const stats = frameStats(items)
  if (stats.mixed && stats.total >= 2) add(-1, 'info', 'mixedFrames')
  return findings
}

// Items per altitude frame, counting only commands with an altitude.
// -> { counts: { [frame]: n }, total, dominant (3 when none; the lower frame on a tie), mixed }
export function frameStats(items = []) {
  const counts = {}
  let total = 0
  for (const item of items) {
    if (!getCommandDef(item.command).hasAlt) continue
    counts[item.frame] = (counts[item.frame] ?? 0) + 1
    total++
  }
  let dominant = MAV_FRAME_GLOBAL_RELATIVE_ALT
  let best = 0
  for (const [frame, count] of Object.entries(counts)) {
    const number = Number(frame)
    if (count > best || (count === best && number < dominant)) {
      dominant = number
      best = count
    }
  }
  return { counts, total, dominant, mixed: Object.keys(counts).length > 1 }
}

// Metres of clearance the vehicle needs, or null for vehicles on the ground or in the water.
export function minimumClearance(vehicleType) {
  return Object.hasOwn(CLEARANCE, vehicleType) ? CLEARANCE[vehicleType] : 2
}

const TAKEOFFS = new Set([22, 84])
const LANDINGS = new Set([21, 85])
const ENDINGS = new Set([20, 21, 85])

const CLEARANCE = {
  plane: 20, vtol: 20, copter: 2, heli: 2,
  sub: null, rover: null, boat: null, tracker: null, antenna_tracker: null,
}

// One item's height against the ground and home: [severity, name, params] or null.
function altitudeFinding(item, { clearance: min, home, elevationAt }) {
  const { frame, alt } = item
  if (frame === MAV_FRAME_GLOBAL_TERRAIN_ALT) {
    if (alt <= 0) return ['error', 'altBelowTerrain', { alt: alt.toFixed(1) }]
    return alt < min ? ['warn', 'altLowClearance', { alt: alt.toFixed(1), min }] : null
  }
  // A home altitude still unknown says nothing about heights above the sea.
  const homeAlt = home && typeof home.alt === 'number' && Number.isFinite(home.alt) ? home.alt : null
  let amsl = null
  if (frame === MAV_FRAME_GLOBAL) amsl = alt
  else if (frame === MAV_FRAME_GLOBAL_RELATIVE_ALT && homeAlt != null) amsl = homeAlt + alt
  const ground = amsl != null && hasPosition(item) ? elevationAt(item.lat, item.lng) : null
  if (typeof ground === 'number' && Number.isFinite(ground)) {
    const clear = amsl - ground
    if (clear < 0) return ['error', 'altUnderGround', { alt: amsl.toFixed(0), terrain: ground.toFixed(0) }]
    return clear < min ? ['warn', 'altNearTerrain', { clr: clear.toFixed(1), min, terrain: ground.toFixed(0) }] : null
  }
  if (frame === MAV_FRAME_GLOBAL_RELATIVE_ALT) {
    if (alt < 0) return ['error', 'altBelowHome', { alt: alt.toFixed(1) }]
    return alt < min ? ['warn', 'altLowClearance', { alt: alt.toFixed(1), min }] : null
  }
  if (frame === MAV_FRAME_GLOBAL && homeAlt != null && homeAlt !== 0) {
    const above = alt - homeAlt
    if (above < 0) return ['error', 'altBelowHomeMsl', { alt: alt.toFixed(0), home: homeAlt.toFixed(0) }]
    return above < min ? ['warn', 'altLowClearance', { alt: above.toFixed(1), min }] : null
  }
  return null
}
