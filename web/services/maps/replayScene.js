// What the 3-D replay draws, read straight from the parse result's columns: which snapshots have a
// position, their heights and headings, the trail's speed colours and the waypoint heights.

const DEG = Math.PI / 180

// Column reader that tolerates results without a given message (NaN everywhere).
function columnOf(parsed, message, field) {
  const column = parsed.column?.(message, field)
  return column && column.length === parsed.times.length ? column : null
}

const valueAt = (column, i) => (column ? column[i] : NaN)

// { indices, base, heights, headings, pitches, rolls, speeds } for the snapshots with a position;
// terrainHeightAt(lat, lng) -> metres or undefined supplies the ground where the log has no home height.
export function replayTrack(parsed, { terrainHeightAt = () => undefined } = {}) {
  const { times, lats, lngs } = parsed
  const indices = []
  for (let i = 0; i < times.length; i++) if (lats[i] !== 0 && lngs[i] !== 0 && Number.isFinite(lats[i]) && Number.isFinite(lngs[i])) indices.push(i)
  const gpiAlt = columnOf(parsed, 'GLOBAL_POSITION_INT', 'alt')
  const gpiRel = columnOf(parsed, 'GLOBAL_POSITION_INT', 'relative_alt')
  const hudAlt = columnOf(parsed, 'VFR_HUD', 'alt')
  const hudHeading = columnOf(parsed, 'VFR_HUD', 'heading')
  const hudSpeed = columnOf(parsed, 'VFR_HUD', 'groundspeed')
  const yaw = columnOf(parsed, 'ATTITUDE', 'yaw')
  const pitch = columnOf(parsed, 'ATTITUDE', 'pitch')
  const roll = columnOf(parsed, 'ATTITUDE', 'roll')

  let base = null
  for (let i = 0; i < times.length && base === null; i++) {
    const alt = valueAt(gpiAlt, i)
    const rel = valueAt(gpiRel, i)
    if (Number.isFinite(alt) && alt !== 0 && Number.isFinite(rel)) base = (alt - rel) / 1000
  }
  if (base === null && indices.length) {
    const ground = terrainHeightAt(lats[indices[0]], lngs[indices[0]])
    base = Number.isFinite(ground) ? ground : 0
  }
  base ??= 0

  const n = indices.length
  const heights = new Float64Array(n)
  const headings = new Float64Array(n)
  const pitches = new Float64Array(n)
  const rolls = new Float64Array(n)
  const speeds = new Float64Array(n)
  for (let k = 0; k < n; k++) {
    const i = indices[k]
    heights[k] = snapshotHeight(valueAt(gpiAlt, i), valueAt(hudAlt, i), base)
    headings[k] = snapshotHeading(valueAt(yaw, i), valueAt(hudHeading, i))
    pitches[k] = finiteOr(valueAt(pitch, i), 0)
    rolls[k] = finiteOr(valueAt(roll, i), 0)
    speeds[k] = finiteOr(valueAt(hudSpeed, i), 0)
  }
  return { indices, base, heights, headings, pitches, rolls, speeds }
}

// GLOBAL_POSITION_INT.alt (mm above sea level) when there is one, else the home height plus VFR_HUD.alt.
export function snapshotHeight(gpiAltMm, hudAltM, base) {
  if (Number.isFinite(gpiAltMm) && gpiAltMm !== 0) return gpiAltMm / 1000
  return base + finiteOr(hudAltM, 0)
}

// ATTITUDE.yaw (radians) when there is one, else VFR_HUD.heading in degrees.
export function snapshotHeading(yawRad, hudHeadingDeg) {
  if (Number.isFinite(yawRad)) return yawRad
  return finiteOr(hudHeadingDeg, 0) * DEG
}

// The trail colour of a segment whose first point flew at `speed`: blue, cyan-green, green, yellow, red.
export function speedColor(speed, maxSpeed) {
  const f = Math.min(1, Math.max(0, speed / Math.max(1, maxSpeed || 0)))
  let rgb
  if (f < 0.25) rgb = [0, (128 * f) / 0.25, 255]
  else if (f < 0.5) {
    const g = (f - 0.25) / 0.25
    rgb = [0, 128 + 127 * g, 255 * (1 - g)]
  } else if (f < 0.75) rgb = [(255 * (f - 0.5)) / 0.25, 255, 0]
  else rgb = [255, 255 * (1 - (f - 0.75) / 0.25), 0]
  return rgb.map(Math.round)
}

// Height of a waypoint marker: the snapshot at or after its time when that one has a position,
// otherwise by the item's frame (0/5 absolute, 10/11 above terrain, others above home).
export function waypointHeight(waypoint, parsed, track, { terrainHeightAt = () => undefined } = {}) {
  const i = firstAtOrAfter(parsed.times, waypoint.timeMs)
  if (i < parsed.times.length && parsed.lats[i] !== 0 && parsed.lngs[i] !== 0) {
    const k = lowerBound(track.indices, i)
    if (track.indices[k] === i) return track.heights[k]
  }
  const z = finiteOr(waypoint.z, 0)
  if (waypoint.frame === 0 || waypoint.frame === 5) return z
  if (waypoint.frame === 10 || waypoint.frame === 11) {
    const ground = terrainHeightAt(waypoint.lat, waypoint.lng)
    return (Number.isFinite(ground) ? ground : track.base) + z
  }
  return track.base + z
}

// The trail's box and the camera's way there: the centre, the height above the highest point, and
// the extent in metres (never below 500 m).
export function trailView(lats, lngs, heights) {
  let south = Infinity; let north = -Infinity; let west = Infinity; let east = -Infinity; let top = -Infinity
  for (let k = 0; k < lats.length; k++) {
    south = Math.min(south, lats[k]); north = Math.max(north, lats[k])
    west = Math.min(west, lngs[k]); east = Math.max(east, lngs[k])
    top = Math.max(top, heights[k])
  }
  const midLat = (south + north) / 2
  const extent = Math.max(111000 * (north - south), 111000 * (east - west) * Math.cos(midLat * DEG), 500)
  return { lat: midLat, lng: (west + east) / 2, height: top + 1.2 * extent, extent }
}

export function firstAtOrAfter(times, t) {
  return lowerBound(times, t)
}

function lowerBound(list, value) {
  let lo = 0
  let hi = list.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (list[mid] < value) lo = mid + 1
    else hi = mid
  }
  return lo
}

function finiteOr(value, fallback) {
  return Number.isFinite(value) ? value : fallback
}
