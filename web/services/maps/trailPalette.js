// Colours of flight trails: palettes over 0..1 for speed and altitude, and a stable colour per flight mode.

export const PALETTES = Object.freeze({
  classic: [[0, 0, 255], [0, 255, 255], [0, 255, 0], [255, 255, 0], [255, 0, 0]],
  viridis: [[68, 1, 84], [72, 35, 116], [64, 67, 135], [52, 94, 141], [41, 120, 142], [32, 144, 140],
    [34, 167, 132], [68, 190, 112], [121, 209, 81], [189, 222, 38], [253, 231, 36]],
  plasma: [[13, 8, 135], [75, 3, 161], [125, 3, 168], [168, 34, 150], [203, 70, 121], [229, 107, 93],
    [248, 148, 65], [253, 195, 40], [240, 249, 33]],
  turbo: [[48, 18, 59], [50, 78, 143], [64, 148, 218], [71, 215, 184], [134, 252, 100], [207, 241, 54],
    [247, 180, 51], [235, 96, 32], [165, 22, 5], [122, 4, 3]],
})

export const PALETTE_NAMES = Object.freeze(['classic', 'viridis', 'plasma', 'turbo'])

export const MODE_COLORS = Object.freeze(['#2196f3', '#4caf50', '#ff9800', '#9c27b0', '#00bcd4', '#ff5722',
  '#795548', '#607d8b', '#e91e63', '#8bc34a', '#3f51b5', '#ffc107', '#009688', '#673ab7', '#f44336'])

export const NO_MODE_COLOR = '#78909c'

export function paletteColor(name, t) {
  const stops = stopsOf(name)
  // NaN (a missing value) takes the bottom of the scale rather than poisoning the colour.
  const clamped = Number.isFinite(t) ? Math.min(1, Math.max(0, t)) : t === Infinity ? 1 : 0
  const position = clamped * (stops.length - 1)
  const low = Math.floor(position)
  const high = Math.min(low + 1, stops.length - 1)
  const f = position - low
  return rgb(stops[low].map((c, i) => Math.round(c + (stops[high][i] - c) * f)))
}

export function modeColor(mode) {
  if (!mode) return NO_MODE_COLOR
  const text = String(mode)
  let h = 0
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0
  return MODE_COLORS[Math.abs(h) % MODE_COLORS.length]
}

export function paletteGradient(name) {
  const stops = stopsOf(name)
  const parts = stops.map((stop, i) => `${rgb(stop)} ${((i / (stops.length - 1)) * 100).toFixed(1)}%`)
  return `linear-gradient(to right, ${parts.join(', ')})`
}

const stopsOf = (name) => (Object.hasOwn(PALETTES, name) ? PALETTES[name] : PALETTES.classic)
const rgb = ([r, g, b]) => `rgb(${r},${g},${b})`
