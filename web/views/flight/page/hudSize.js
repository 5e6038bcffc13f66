// The edge length of the square head-up display over the flight map: read from and written to local
// storage, and grown by a drag on its corner handle.
import { readStorage, writeStorage } from '../../../stores/settings.js'

export const HUD_SIZE_KEY = 'ft-hud-size'
export const HUD_MIN = 100
export const HUD_MAX = 500
export const HUD_DEFAULT = 180

// A stored value: a JSON number, or an object of an older form whose larger side counts (a side that is
// not a number does not); anything unreadable or outside the range gives the default.
export function parseHudSize(text) {
  let value
  try {
    value = JSON.parse(text)
  } catch {
    return HUD_DEFAULT
  }
  if (value && typeof value === 'object') value = Math.max(side(value.width), side(value.height))
  return typeof value === 'number' && value >= HUD_MIN && value <= HUD_MAX ? value : HUD_DEFAULT
}

export const readHudSize = (storage = globalThis.localStorage) => parseHudSize(readStorage(HUD_SIZE_KEY, storage))

export const writeHudSize = (size, storage = globalThis.localStorage) => writeStorage(HUD_SIZE_KEY, JSON.stringify(size), storage)

export const clampHudSize = (size) => Math.min(HUD_MAX, Math.max(HUD_MIN, size))

// The size during a drag: the start size grown by the larger of the two pointer offsets.
export const draggedHudSize = (startSize, dx, dy) => clampHudSize(startSize + Math.max(dx, dy))

// ---- helpers ----

const side = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : -Infinity)
