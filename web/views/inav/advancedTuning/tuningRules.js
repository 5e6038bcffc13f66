// What the advanced tuning page shows and stores: which setting groups fit the craft, the choices of a
// lookup setting, the value a typed box stores, and the boxes marked as risky.
import { parseInavNumber } from '../../../components/inavNumber.js'
import { ADVANCED_TUNING_GROUPS } from '../../../services/inav/inavTables.js'

// craft: { airplane, multirotor, hasFeature(name) }. A craft that is neither (a rover, a boat) sees
// both platforms' groups, as either may apply to it.
export function groupShown(gate, { airplane, multirotor, hasFeature }) {
  if (gate === 'airplane') return airplane || !multirotor
  if (gate === 'multirotor') return multirotor || !airplane
  if (gate.startsWith('feature:')) return hasFeature(gate.slice('feature:'.length))
  return true
}

// The groups in page order: the airplane's, then the multirotor's, then the rest in table order;
// `genericHeaded` when the rest follows a platform block and needs its own heading.
export function tuningLayout(craft, groups = ADVANCED_TUNING_GROUPS) {
  const shown = groups.filter((g) => groupShown(g.gate, craft))
    .map((g) => ({ ...g, settings: g.settings.filter((s) => !(s.gate === 'notFixedWing' && craft.airplane)) }))
  const platformGroups = ['airplane', 'multirotor'].flatMap((gate) => shown.filter((g) => g.gate === gate))
  const genericGroups = shown.filter((g) => !platformGroups.includes(g))
  return { platformGroups, genericGroups, genericHeaded: platformGroups.length > 0 && genericGroups.length > 0 }
}

// The value names of a lookup setting with the values they stand for, from the setting's min.
export function lookupChoices(entry) {
  const first = Number(entry?.min) || 0
  return (entry?.options ?? []).map((label, position) => ({ value: first + position, label }))
}

// The range a box may store: the page's own, narrowed to what the controller said it takes.
export function settingLimits(setting, entry) {
  const { min, max } = setting
  if (entry?.available !== true || !Number.isFinite(entry.min) || !Number.isFinite(entry.max)) return { min, max }
  const low = Math.max(min, entry.min)
  const high = Math.min(max, entry.max)
  return low <= high ? { min: low, max: high } : { min, max }
}

// Typed text to the stored number: whole (or decimal for a step other than 1) and within the limits;
// an empty box or one that holds no number stores 0 brought within them, so a save never sends a value
// the controller refuses.
export function numberFromText(setting, entry, text) {
  const limits = settingLimits(setting, entry)
  const zero = Math.min(limits.max, Math.max(limits.min, 0))
  return parseInavNumber(text, { ...limits, decimal: (setting.step ?? 1) !== 1, empty: zero }) ?? zero
}

const IDLE_THROTTLE_FLOOR = 1150
const HOME_ALTITUDE_FLOOR = 1000

// The names of the boxes to mark: an idle throttle too low to keep the motor turning while launch
// waits on it, and a home altitude too low for a linear descent to end at.
export function tuningWarnings(settings) {
  const value = (name) => (settings[name]?.available === true ? settings[name].value : undefined)
  const above0 = (name) => Number(value(name)) > 0
  const below = (name, floor) => settings[name]?.available === true && !(Number(value(name)) >= floor) // empty or not a number too
  const marked = []
  if ((above0('nav_fw_launch_idle_motor_delay') || above0('nav_fw_launch_wiggle_to_wake_idle'))
    && below('nav_fw_launch_idle_thr', IDLE_THROTTLE_FLOOR)) marked.push('nav_fw_launch_idle_thr')
  if (above0('nav_rth_use_linear_descent') && below('nav_rth_home_altitude', HOME_ALTITUDE_FLOOR)) marked.push('nav_rth_home_altitude')
  return marked
}

// Puts a new settings record with a new entry into the store "inavFc", so the page sees the edit as unsaved.
export function setTuningSetting(fc, name, value) {
  const settings = fc.ADV_TUNING_SETTINGS
  fc.ADV_TUNING_SETTINGS = { ...settings, [name]: { ...settings[name], value } }
}
