// The replay trail from the parse result's columns: positions, colours per segment, speed range.

const SEVERITY_COLORS = ['#f44336', '#f44336', '#f44336', '#f44336', '#ff9800', '#2196f3', '#78909c', '#78909c']
const OTHER_SEVERITY_COLOR = '#78909c'

export function severityColor(severity) {
  return SEVERITY_COLORS[severity] ?? OTHER_SEVERITY_COLOR
}

export function modeAt(result, index) {
  if (typeof result?.modeAt === 'function') return result.modeAt(index)
  return result?.modes?.[index]
}

export const isPosition = (lat, lng) => Number.isFinite(lat) && Number.isFinite(lng) && (lat !== 0 || lng !== 0)

// Largest ground speed of the log, at least 1, so a parked vehicle still has a scale.
export function maxGroundSpeed(result) {
  const speeds = result?.column?.('VFR_HUD', 'groundspeed') ?? []
  let max = 1
  for (const v of speeds) if (v > max) max = v
  return max
}

function altitudeRange(result) {
  const alts = result.column('VFR_HUD', 'alt') ?? []
  let min = Infinity
  let max = -Infinity
  for (const v of alts) {
    if (!Number.isFinite(v)) continue
    if (v < min) min = v
    if (v > max) max = v
  }
  if (min === Infinity) return { min: 0, range: 1 }
  return { min, range: Math.max(max, min + 1) - min }
}

// { points: [[lat, lng]], indices: snapshot index per point, maxSpeed, segments: [{ latlngs, color }] };
// consecutive segments of one colour are joined so the map holds fewer lines.
export function buildTrail(result, settings, { paletteColor, modeColor }) {
  const lats = result?.lats ?? []
  const lngs = result?.lngs ?? []
  const points = []
  const indices = []
  for (let i = 0; i < lats.length; i++) {
    if (!isPosition(lats[i], lngs[i])) continue
    points.push([lats[i], lngs[i]])
    indices.push(i)
  }
  const maxSpeed = maxGroundSpeed(result)
  if (points.length < 2) return { points, indices, maxSpeed, segments: [] }
  if (settings.colorMode === 'solid') return { points, indices, maxSpeed, segments: [{ latlngs: points, color: settings.solidColor }] }

  const colorOf = segmentColoring(result, settings, maxSpeed, { paletteColor, modeColor })
  const segments = []
  for (let k = 0; k < points.length - 1; k++) {
    const color = colorOf(indices[k])
    const open = segments[segments.length - 1]
    if (open && open.color === color) open.latlngs.push(points[k + 1])
    else segments.push({ latlngs: [points[k], points[k + 1]], color })
  }
  return { points, indices, maxSpeed, segments }
}

function segmentColoring(result, settings, maxSpeed, { paletteColor, modeColor }) {
  if (settings.colorMode === 'mode') {
    let lastMode = ''
    let lastIndex = -1
    // Walks forward only: the segments come in order, so the last mode seen is carried along.
    return (index) => {
      for (let i = lastIndex + 1; i <= index; i++) {
        const mode = modeAt(result, i)
        if (mode) lastMode = mode
      }
      lastIndex = Math.max(lastIndex, index)
      return modeColor(lastMode)
    }
  }
  if (settings.colorMode === 'altitude') {
    const alts = result.column('VFR_HUD', 'alt') ?? []
    const { min, range } = altitudeRange(result)
    return (index) => paletteColor(settings.palette, Number.isFinite(alts[index]) ? shade((alts[index] - min) / range) : 0)
  }
  const speeds = result.column('VFR_HUD', 'groundspeed') ?? []
  return (index) => paletteColor(settings.palette, Number.isFinite(speeds[index]) ? shade(Math.min(1, speeds[index] / maxSpeed)) : 0)
}

// Palette positions in 1/64 steps: no eye tells the shades apart, and runs of one shade become one
// line, so an hour's trail is hundreds of lines on the map instead of thousands.
export const SHADES = 64
const shade = (t) => Math.round(t * SHADES) / SHADES

// Arrowheads along the trail, as the decorator's pattern.
export function arrowPattern(settings) {
  return {
    offset: '12px',
    repeat: `${Math.max(4, 100 / settings.arrowDensity)}%`,
    headSize: Math.max(6, 3 * settings.weight),
    color: '#333',
    weight: 2,
    opacity: 0.85,
  }
}
