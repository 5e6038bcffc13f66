// The live view's trail and the bounded sample history of its vehicle model: which positions join
// the trail, and how long position and attitude samples are kept.

export const EARTH_RADIUS_M = 6371000
export const TRAIL_MAX_POINTS = 5000
export const TRAIL_MIN_STEP_M = 1
export const TRAIL_MAX_JUMP_M = 10000
// The globe interpolates between neighbouring samples only; a few seconds cover any frame's need.
export const SAMPLE_WINDOW_S = 5

// Great-circle distance in metres (haversine on a sphere of diameter 12742 km).
export function distanceM(a, b) {
  const rad = Math.PI / 180
  const dLat = (b.lat - a.lat) * rad
  const dLng = (b.lng - a.lng) * rad
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLng / 2) ** 2
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)))
}

// The trail as segments of points {lat, lng, height}; points() lists them oldest first.
// A point farther than the jump limit from the trail's end is held, not drawn: alone it is a glitch
// and the next near point drops it; when the next point lies near it instead, the vehicle has
// really moved (a new home, a relocated log) and the two start a new segment.
export function createLiveTrail({ maxPoints = TRAIL_MAX_POINTS, minStepM = TRAIL_MIN_STEP_M, maxJumpM = TRAIL_MAX_JUMP_M } = {}) {
  let segments = []
  let count = 0
  let held = null

  const last = () => segments.at(-1)?.at(-1) ?? null
  const trim = () => {
    while (count > maxPoints) {
      segments[0].shift()
      count--
      if (!segments[0].length) segments.shift()
    }
  }
  const append = (point, { newSegment = false } = {}) => {
    if (newSegment || !segments.length) segments.push([])
    segments.at(-1).push(point)
    count++
    trim()
  }

  return {
    get count() { return count },
    get segments() { return segments },
    points: () => segments.flat(),
    // -> 'added' | 'tooClose' | 'held' | 'relocated'
    add(point) {
      const end = last()
      if (!end) {
        append(point)
        return 'added'
      }
      const fromEnd = distanceM(end, point)
      if (fromEnd <= maxJumpM) {
        held = null
        if (fromEnd < minStepM) return 'tooClose'
        append(point)
        return 'added'
      }
      if (held && distanceM(held, point) <= maxJumpM) {
        append(held, { newSegment: true })
        if (distanceM(held, point) >= minStepM) append(point)
        held = null
        return 'relocated'
      }
      held = point
      return 'held'
    },
    clear() {
      segments = []
      count = 0
      held = null
    },
  }
}

// Keeps a globe sample property to the last windowS seconds (and at least the last two samples, so
// the model is still placed when the stream pauses). store: { add(t, value), removeBefore(t) } in
// seconds of any fixed origin.
export function createSampleWindow(store, { windowS = SAMPLE_WINDOW_S } = {}) {
  const times = []
  return {
    get size() { return times.length },
    add(t, value) {
      store.add(t, value)
      times.push(t)
      let drop = 0
      while (times.length - drop > 2 && times[drop] < t - windowS) drop++
      if (drop) {
        store.removeBefore(times[drop])
        times.splice(0, drop)
      }
    },
  }
}
