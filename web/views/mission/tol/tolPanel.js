// What the takeoff and landing panel shows: its buttons' states, the preset that matches the settings,
// its inputs' limits and the mission check's rows. Pure functions over plain data.
import { TOL_PRESETS, TOL_SETTINGS, applyPreset, endsWithLanding, startsWithTakeoff } from '../../../services/mission/sequences.js'

export const VEHICLE_TYPES = Object.freeze(['copter', 'plane', 'vtol', 'rover', 'sub'])

// The check's dots: errors round, the rest triangles; error in the theme's danger colour.
export const SEVERITY_STYLE = Object.freeze({
  error: Object.freeze({ dot: '●', color: 'var(--danger)' }),
  warn: Object.freeze({ dot: '▲', color: '#ff9800' }),
  info: Object.freeze({ dot: '▲', color: '#42a5f5' }),
})

// items: the mission; hasHome; landingPoint: the panel's, or null.
// -> { takeoff: {present, disabled}, landing: {present, disabled}, both: {shown, disabled} }
export function tolButtons({ items = [], hasHome = false, landingPoint = null }) {
  const takeoffPresent = startsWithTakeoff(items)
  const landingPresent = endsWithLanding(items)
  const noLandingPoint = !landingPoint || !hasHome
  return {
    takeoff: { present: takeoffPresent, disabled: takeoffPresent || !hasHome },
    landing: { present: landingPresent, disabled: landingPresent || noLandingPoint },
    both: { shown: !takeoffPresent && !landingPresent, disabled: noLandingPoint },
  }
}

// The preset whose values the settings hold, or null once any of them was changed by hand.
export function matchingPreset(settings) {
  for (const key of Object.keys(TOL_PRESETS)) {
    const applied = applyPreset(settings, key)
    if (Object.keys(applied).every((name) => applied[name] === settings[name])) return key
  }
  return null
}

// A typed value held within the setting's limits; null when it is no number (the input keeps its value).
export function clampSetting(name, value) {
  if (value === '' || value === null || value === undefined) return null
  const number = Number(value)
  if (!Number.isFinite(number)) return null
  const { min = -Infinity, max = Infinity } = TOL_SETTINGS[name] ?? {}
  return Math.min(max, Math.max(min, number))
}

// The mission check as rows: { dot, color, message, seq, index } (index -1: the whole mission).
export function checkRows(warnings, items, t) {
  return warnings.map((w) => {
    const style = SEVERITY_STYLE[w.severity] ?? SEVERITY_STYLE.info
    return { ...style, message: t(w.key, w.params ?? {}), index: w.index, seq: w.index >= 0 ? items[w.index]?.seq ?? null : null }
  })
}

export const pointText = (point) => `${point.lat.toFixed(5)}, ${point.lng.toFixed(5)}`
