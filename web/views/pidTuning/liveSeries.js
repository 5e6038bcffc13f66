// The live chart's data: samples of desired against actual, from the vehicle's PID_TUNING history
// or, without one, from attitude targets collected by the page; the tracking metrics; the status chip.

export const STREAM_FRESH_MS = 2000
export const LOCAL_BUFFER_LIMIT = 600
export const LIVE_WINDOWS_S = [2, 5, 10]
export const DEFAULT_WINDOW_S = 5
const MIN_METRIC_SAMPLES = 5
const PDMOD_SPAN_MS = 1000
const PDMOD_LOW = 0.9
const TERMS = ['P', 'I', 'D', 'FF']
const UNITS = { angle: '°', rate: '°/s', velocity: 'm/s', position: 'm' }

export const unitOfKind = (kind) => UNITS[kind] ?? ''

// sample: the axis's latest PID_TUNING ({ts} in ms of the page clock); now in the same clock.
export const isStreaming = (sample, now) => Boolean(sample) && now - sample.ts < STREAM_FRESH_MS

// One entry of the page's own buffer: [time s, desired, actual], or null when the stage has no
// attitude counterpart (angle: target against attitude angle; rate: target rate against body rate).
const ATTITUDE_FIELDS = {
  angle: { roll: ['roll', 'roll'], pitch: ['pitch', 'pitch'], yaw: ['yaw', 'yaw'] },
  rate: { roll: ['rollRate', 'rollspeed'], pitch: ['pitchRate', 'pitchspeed'], yaw: ['yawRate', 'yawspeed'] },
}
export function attitudeEntry(kind, axis, target, attitude) {
  const fields = ATTITUDE_FIELDS[kind]?.[axis]
  if (!fields || !target || !attitude) return null
  return [target.ts / 1000, target[fields[0]], attitude[fields[1]]]
}

// The buffer with one more entry, the oldest dropped beyond the limit (a new array each time).
export function appendBounded(buffer, entry, limit = LOCAL_BUFFER_LIMIT) {
  const next = buffer.length >= limit ? buffer.slice(buffer.length - limit + 1) : buffer.slice()
  next.push(entry)
  return next
}

// history: PID_TUNING samples of the axis (oldest first); buffer: [time s, desired, actual].
// { desired, actual: [[s, v]], terms: {P, I, D, FF} or null, fromHistory }, times from the start of
// the window.
export function liveSeries({ history = [], buffer = [], windowS = DEFAULT_WINDOW_S }) {
  if (history.length > 1) {
    const start = history[history.length - 1].ts - windowS * 1000
    const shown = history.filter((s) => s.ts >= start)
    const at = (s) => (s.ts - start) / 1000
    const terms = Object.fromEntries(TERMS.map((term) => [term, shown.map((s) => [at(s), s[term]])]))
    return {
      desired: shown.map((s) => [at(s), s.desired]),
      actual: shown.map((s) => [at(s), s.achieved]),
      terms,
      fromHistory: true,
    }
  }
  if (buffer.length === 0) return { desired: [], actual: [], terms: null, fromHistory: false }
  const start = buffer[buffer.length - 1][0] - windowS
  const shown = buffer.filter(([time]) => time >= start)
  return {
    desired: shown.map(([time, desired]) => [time - start, desired]),
    actual: shown.map(([time, , actual]) => [time - start, actual]),
    terms: null,
    fromHistory: false,
  }
}

const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length

// Tracking metrics of the series, null below five samples: { rms, peak, dominant: {term, share}
// and dNoise when there are terms }.
export function liveMetrics({ desired, actual, terms }) {
  const n = Math.min(desired.length, actual.length)
  if (n < MIN_METRIC_SAMPLES) return null
  const errors = Array.from({ length: n }, (_, k) => actual[k][1] - desired[k][1])
  const metrics = {
    rms: Math.sqrt(mean(errors.map((e) => e * e))),
    peak: Math.max(...errors.map(Math.abs)),
    dominant: null,
    dNoise: null,
  }
  if (!terms || !terms.D?.length) return metrics
  const means = TERMS.map((term) => mean(terms[term].map(([, v]) => Math.abs(v))))
  const sum = means.reduce((a, b) => a + b, 0)
  if (sum > 0) {
    const best = means.indexOf(Math.max(...means))
    metrics.dominant = { term: TERMS[best], share: Math.round((100 * means[best]) / sum) }
  }
  const d = terms.D.map(([, v]) => v)
  const dMean = mean(d)
  metrics.dNoise = Math.sqrt(mean(d.map((v) => (v - dMean) ** 2)))
  return metrics
}

// SRate and PDmod of the latest sample, and whether the slew limiter held P+D back over the last second.
export function slewReadout(history = []) {
  const last = history[history.length - 1]
  if (!last) return null
  const recent = history.filter((s) => s.ts >= last.ts - PDMOD_SPAN_MS).map((s) => s.PDmod)
  return { srate: last.SRate, pdmod: last.PDmod, pdmodLow: mean(recent) < PDMOD_LOW }
}

// The status chip: { key, params, tone } (tone: 'muted', 'ok', 'warn').
export function statusChip({ connected, mode, streaming, targetFresh }) {
  if (!connected) return { key: 'pidTuning.status.disconnected', params: {}, tone: 'muted' }
  if (mode !== 'live') return null
  if (streaming) return { key: 'pidTuning.status.streaming', params: { hz: 20 }, tone: 'ok' }
  if (targetFresh) return { key: 'pidTuning.status.px4NoPid', params: {}, tone: 'warn' }
  return { key: 'pidTuning.status.waiting', params: {}, tone: 'muted' }
}
