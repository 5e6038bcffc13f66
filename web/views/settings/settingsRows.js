// What the settings page lists: the voice event rows, the local data it can clear, and how a typed
// threshold is read.
import { WIZARD_COMPLETED_KEY } from '../../components/setupPrompt.js'
import { CONFIG_STORAGE_KEY } from '../../stores/connection.js'
import { FAVORITES_KEY } from '../../stores/parameters.js'

// threshold: [unit, min, max, step]; the key in voice.thresholds is the event's own.
export const VOICE_EVENTS = Object.freeze([
  { event: 'modeChange', labelKey: 'settings.voiceModeChange' },
  { event: 'armDisarm', labelKey: 'settings.voiceArmDisarm' },
  { event: 'batteryLow', labelKey: 'settings.voiceBatteryLow', threshold: ['%', 1, 100, 1] },
  { event: 'batteryCritical', labelKey: 'settings.voiceBatteryCritical', threshold: ['%', 1, 100, 1] },
  { event: 'altitudeHigh', labelKey: 'settings.voiceAltitudeHigh', threshold: ['m', 1, 10000, 1] },
  { event: 'altitudeLow', labelKey: 'settings.voiceAltitudeLow', threshold: ['m', 0, 100, 0.5] },
  { event: 'speedHigh', labelKey: 'settings.voiceSpeedHigh', threshold: ['m/s', 1, 200, 1] },
  { event: 'failsafe', labelKey: 'settings.voiceFailsafe' },
  { event: 'connectionLost', labelKey: 'settings.voiceConnectionLost' },
  { event: 'gpsLost', labelKey: 'settings.voiceGpsLost' },
].map(({ threshold, ...row }) => (threshold
  ? { ...row, unit: threshold[0], min: threshold[1], max: threshold[2], step: threshold[3] }
  : row)))

// The 3-D replay provider ("tlog-3d-provider") is not a tile source selection of a 2-D map and stays.
export const MAP_PREFERENCE_KEYS = Object.freeze(['tlog-map-provider', 'log-map-provider', 'mission-map-provider', 'telemetry-map-provider'])

// Rows that remove some keys; "Clear All Data" is a row of its own (it asks first and reloads).
export const DATA_ROWS = Object.freeze([
  { id: 'favorites', labelKey: 'settings.clearFavorites', descKey: 'settings.clearFavoritesDesc', actionKey: 'settings.delete', keys: [FAVORITES_KEY] },
  { id: 'connection', labelKey: 'settings.clearConnection', descKey: 'settings.clearConnectionDesc', actionKey: 'settings.delete', keys: [CONFIG_STORAGE_KEY] },
  { id: 'mapPrefs', labelKey: 'settings.clearMapPrefs', descKey: 'settings.clearMapPrefsDesc', actionKey: 'settings.delete', keys: MAP_PREFERENCE_KEYS },
  { id: 'wizard', labelKey: 'settings.resetWizard', descKey: 'settings.resetWizardDesc', actionKey: 'settings.reset', keys: [WIZARD_COMPLETED_KEY] },
])

export const CLEARED_MS = 2000

// The five chips of the "By flight mode" preview.
export const MODE_PREVIEW_COLORS = Object.freeze(['#2196f3', '#4caf50', '#ff9800', '#9c27b0', '#e91e63'])

// A threshold as typed: a finite number, stored as it is (the field's limits only guide the spinner),
// or null for an empty field or text, which leave the stored value as it was.
export function typedThreshold(text) {
  const trimmed = String(text ?? '').trim()
  if (trimmed === '') return null
  const value = Number(trimmed)
  return Number.isFinite(value) ? value : null
}

export function removeKeys(keys, storage = globalThis.localStorage) {
  for (const key of keys) {
    try {
      storage?.removeItem(key)
    } catch {
      // Storage refused: nothing was stored there to clear.
    }
  }
}

// A slider's position as a number, from a stored value that may be anything. The range input takes its
// value as text and keeps only a decimal number, otherwise sitting at its own default (the middle); NaN
// is no decimal number, so a value it could not read before still leaves the slider where it was.
const DECIMAL = /^-?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][-+]?\d+)?$/

export function sliderNumber(value) {
  if (typeof value === 'number') return value
  const text = value == null ? '' : String(value)
  return DECIMAL.test(text) ? Number(text) : Number.NaN
}

// Slider values as shown; a stored record may hold anything, and the page must still draw.
export function decimalText(value, digits = 1) {
  const n = Number(value)
  return Number.isFinite(n) ? n.toFixed(digits) : '–'
}

export function percentText(value) {
  const n = Number(value)
  return Number.isFinite(n) ? `${Math.round(n * 100)}%` : '–'
}
