// What a gain slider shows: its range (the metadata's, else the slot's fallback), step, fill and
// range label, and whether the value is outside the recommended range.

const FALLBACK_RANGES = {
  p: [0, 0.5], i: [0, 0.5], d: [0, 0.05], ff: [0, 1], imax: [0, 1], smax: [0, 200], pdmx: [0, 1],
  fltt: [0, 50], flte: [0, 50], fltd: [0, 50], tau: [0.01, 1], rmax: [0, 360], rmaxUp: [0, 360], rmaxDn: [0, 360],
  damp: [0, 2], int: [0, 1], dff: [0, 0.1], ntf: [0, 200], nef: [0, 200], extra: [0, 1],
}

const validRange = (range) => Array.isArray(range) && Number.isFinite(range[0]) && Number.isFinite(range[1]) && range[1] >= range[0]

// metaRange: [min, max] from the metadata, or null.
export function sliderRange(slot, metaRange) {
  const [min, max] = validRange(metaRange) ? metaRange : FALLBACK_RANGES[slot] ?? FALLBACK_RANGES.extra
  return { min, max }
}

// About 500 steps over the range, rounded to one significant digit, unless the metadata gives one.
export function sliderStep({ min, max }, increment) {
  if (increment > 0) return increment
  const l = Math.max(0.001, max - min) / 500
  const s = 10 ** Math.floor(Math.log10(l))
  return Math.max(0.0001, Number((Math.round(l / s) * s).toPrecision(6)))
}

// Percent of the track filled; a missing parameter (undefined) shows an empty track.
export function sliderFill(value, { min, max }) {
  const v = Number.isFinite(value) ? value : min
  const fraction = (v - min) / Math.max(0.0001, max - min)
  return Math.min(1, Math.max(0, fraction)) * 100
}

const fourDigits = (x) => String(Number(x.toPrecision(4)))
export const rangeLabel = ({ min, max }) => `${fourDigits(min)} – ${fourDigits(max)}`

// A vehicle leaves unused gains at 0 even where the range starts higher: that is no fault until the
// user stages it.
export function isOutOfRange({ exists, metaRange, value, staged }) {
  if (!exists || !validRange(metaRange) || !Number.isFinite(value)) return false
  if (value >= metaRange[0] && value <= metaRange[1]) return false
  return !(value === 0 && !staged)
}

// Everything a slider row shows. meta: { range, increment } from the metadata (either may be null).
export function sliderView({ slot, exists, value, staged, meta = {} }) {
  const range = sliderRange(slot, meta.range)
  return {
    ...range,
    step: sliderStep(range, meta.increment),
    fill: sliderFill(exists ? value : undefined, range),
    label: rangeLabel(range),
    outOfRange: isOutOfRange({ exists, metaRange: meta.range, value, staged }),
  }
}
