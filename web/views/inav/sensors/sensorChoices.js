// What the user chose on the sensors page, kept in local storage: which graphs are on, the refresh
// periods and the chart scales. A stored value that is unreadable or not one of the choices is left
// out, so the default stands in for it.
//
//   const enabled = loadEnabled()          // { gyro: true, ..., debug: false }
//   saveEnabled(enabled)
//   const { rates, scales } = loadSettings()
//   saveSettings({ rates, scales })
import { readStorage, writeStorage } from '../../../stores/settings.js'
import { DEFAULT_RATES, DEFAULT_SCALES, GROUPS, RATE_CHOICES, SCALE_CHOICES } from './sensorGroups.js'

export const ENABLED_KEY = 'inav-graphs-enabled'
export const SETTINGS_KEY = 'inav-sensor-settings'

export function loadEnabled() {
  return parseEnabled(readStorage(ENABLED_KEY))
}

export function saveEnabled(enabled) {
  writeStorage(ENABLED_KEY, JSON.stringify(GROUPS.map((g) => Boolean(enabled[g.id]))))
}

export function loadSettings() {
  return parseSettings(readStorage(SETTINGS_KEY))
}

export function saveSettings({ rates, scales }) {
  writeStorage(SETTINGS_KEY, JSON.stringify({ rates: { ...rates }, scales: { ...scales } }))
}

// The stored array of toggles in group order; entries missing or not booleans take the defaults.
export function parseEnabled(text) {
  const stored = parseJson(text)
  const list = Array.isArray(stored) ? stored : []
  return Object.fromEntries(GROUPS.map((g, i) => [g.id, typeof list[i] === 'boolean' ? list[i] : g.shown]))
}

// The stored {rates, scales} laid over the defaults, value by value.
export function parseSettings(text) {
  const stored = parseJson(text)
  const record = (value) => (value && typeof value === 'object' && !Array.isArray(value) ? value : {})
  const rates = record(stored && record(stored).rates)
  const scales = record(stored && record(stored).scales)
  return {
    rates: overlay(DEFAULT_RATES, rates, () => RATE_CHOICES),
    scales: overlay(DEFAULT_SCALES, scales, (key) => SCALE_CHOICES[key]),
  }
}

function overlay(defaults, stored, choicesOf) {
  return Object.fromEntries(Object.entries(defaults).map(([key, value]) => {
    const given = stored[key]
    return [key, choicesOf(key).includes(given) ? given : value]
  }))
}

function parseJson(text) {
  if (typeof text !== 'string') return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}
