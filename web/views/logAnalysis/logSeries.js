// Plain work on a parsed log's columns for the page: searches over ascending times, scatter
// sampling, the data table's visible rows, the map track cut at mode changes and the splitter share.

export const MAX_SCATTER_POINTS = 20000
export const ROW_HEIGHT = 28
const ROW_MARGIN = 2
const SHARE_MIN = 25
const SHARE_MAX = 80
const TRACK_COLOR = '#5470c6'

// The first index whose time is not before `time`; the length when every time is before it.
// `timeAt` reads the i-th time (a column by default, or a field of a list of points).
export function firstNotBefore(times, time, timeAt = (i) => times[i]) {
  let lo = 0
  let hi = times.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (timeAt(mid) < time) lo = mid + 1
    else hi = mid
  }
  return lo
}

// The index nearest in time (ties go to the later one); -1 for no times.
export function nearestIndex(times, time, timeAt = (i) => times[i]) {
  const n = times.length
  if (!n) return -1
  const after = firstNotBefore(times, time, timeAt)
  if (after === 0) return 0
  if (after === n) return n - 1
  return timeAt(after) - time <= time - timeAt(after - 1) ? after : after - 1
}

// The same over track points ({ timeUs }).
export const nearestPoint = (points, timeUs) => nearestIndex(points, timeUs, (i) => points[i].timeUs)

export function scatterStep(rows) {
  return rows > MAX_SCATTER_POINTS ? Math.ceil(rows / MAX_SCATTER_POINTS) : 1
}

// [x, y] pairs of two columns over their common rows, every k-th row for long columns.
export function scatterPoints(xs, ys) {
  const n = Math.min(xs.length, ys.length)
  const step = scatterStep(n)
  const points = []
  for (let i = 0; i < n; i += step) points.push([xs[i], ys[i]])
  return points
}

// Rows to draw of a virtual table: { first, last (exclusive), height (of the whole scroll area) }.
export function visibleRows(scrollTop, viewportHeight, rowCount) {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - ROW_MARGIN)
  const last = Math.min(rowCount, first + Math.ceil(viewportHeight / ROW_HEIGHT) + 2 * ROW_MARGIN)
  return { first: Math.min(first, rowCount), last, height: rowCount * ROW_HEIGHT }
}

// The scroll offset that puts `row` in the middle of the viewport, or null when it is fully shown.
export function scrollToShow(row, scrollTop, viewportHeight) {
  const top = row * ROW_HEIGHT
  if (top >= scrollTop && top + ROW_HEIGHT <= scrollTop + viewportHeight) return null
  return Math.max(0, top - viewportHeight / 2 + ROW_HEIGHT / 2)
}

// The chart's share of the main area from the pointer's height within it.
export function chartShare(pointerY, areaHeight) {
  if (!(areaHeight > 0)) return 50
  return Math.min(SHARE_MAX, Math.max(SHARE_MIN, (pointerY / areaHeight) * 100))
}

// The track as pieces [{ latlngs, color }]: cut where a mode starts, each piece in its mode's colour
// and starting with the previous piece's last point; one piece in the track colour without modes.
export function trackPieces(points, segments) {
  if (points.length < 2) return []
  const latlng = (p) => [p.lat, p.lng]
  if (!segments?.length) return [{ latlngs: points.map(latlng), color: TRACK_COLOR }]
  const pieces = []
  let current = 0
  let piece = []
  for (const point of points) {
    const seconds = point.timeUs / 1e6
    while (current + 1 < segments.length && seconds >= segments[current + 1].startSec) {
      if (piece.length >= 2) pieces.push({ latlngs: piece, color: segments[current].color })
      piece = piece.length ? [piece[piece.length - 1]] : []
      current += 1
    }
    piece.push(latlng(point))
  }
  if (piece.length >= 2) pieces.push({ latlngs: piece, color: segments[current].color })
  return pieces
}
