// The arithmetic of the two INAV sliders: the range slider's drag and the slider row's scale, which
// may give the usual values most of the travel.
import { parseInavNumber } from './inavNumber.js'

// The share of the track left of the pointer, 0..1; `rect` is the track's rectangle taken at the press.
export function dragFraction(pointerX, rect) {
  if (!(rect?.width > 0)) return 0
  return clamp((pointerX - rect.left) / rect.width, 0, 1)
}

// The value under the pointer, on the step grid and within min..max.
export function dragValue(pointerX, rect, { min, max, step }) {
  const raw = min + dragFraction(pointerX, rect) * (max - min)
  return clamp(Math.round((raw - min) / step) * step + min, min, max)
}

// The pair after `handle` ('low' | 'high') moved to `value`: the handles keep `margin` apart.
export function movePair([low, high], handle, value, { min, max, margin }) {
  let nextLow = low
  let nextHigh = high
  if (handle === 'low') nextLow = Math.min(value, high - margin)
  else nextHigh = Math.max(value, low + margin)
  return [clamp(nextLow, min, max - margin), clamp(nextHigh, min + margin, max)]
}

export const samePair = (a, b) => a[0] === b[0] && a[1] === b[1]

// Where a value sits on a track from min to max, in per cent.
export const percentOf = (value, min, max) => (max > min ? (100 * (clamp(value, min, max) - min)) / (max - min) : 0)

// The slider row's control: linear from min to max, or with `normalMax` > 0 from 2·min to 2·max, its
// first 80 % covering min..normalMax.
export function sliderScale({ min, max, normalMax, step }) {
  return normalMax > 0 ? { from: 2 * min, to: 2 * max, step: 1 } : { from: min, to: max, step }
}

export function valueToSlider(value, { min, max, normalMax }) {
  const v = clamp(Number(value) || 0, min, max)
  if (!(normalMax > 0)) return v
  const knee = kneeOf(max)
  return v <= normalMax ? map(v, min, normalMax, 2 * min, knee) : map(v, normalMax + 1, max, knee + 1, 2 * max)
}

export function sliderToValue(position, { min, max, normalMax }) {
  const p = Number(position)
  if (!(normalMax > 0)) return clamp(p, min, max)
  const knee = kneeOf(max)
  const value = p <= knee ? map(p, 2 * min, knee, min, normalMax) : map(p, knee + 1, 2 * max, normalMax + 1, max)
  return clamp(value, min, max)
}

// The slider row's number box: empty or a lone "-" gives min, text that is no number gives null.
export function typedSliderValue(text, { min, max, step }) {
  return parseInavNumber(text, { min, max, decimal: !Number.isInteger(Number(step)), empty: min })
}

// The slider position where the usual values end: 80 % of 2·max.
const kneeOf = (max) => Math.round(0.8 * 2 * max)

function map(x, a, b, c, d) {
  if (b === a) return c
  return Math.floor(((d - c) * (x - a)) / (b - a) + c)
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value))
}
