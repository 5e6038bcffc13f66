// The modes page's model: the controller's modes in sections with their ranges, each mode's state and
// the ACRO badge, the range edits (each gives a new range list for the store) and the list a save sends.
//
//   const sections = buildModeList({ ids: fc.AUX_CONFIG_IDS, ranges: fc.MODE_RANGES, runcam, airplane })
//   modeState(mode, { active: fc.isModeBitSet(mode.position), valueOf: (aux) => auxValue(fc.RC, aux) })
//   fc.MODE_RANGES = addRange(fc.MODE_RANGES, mode.permanentId)
//   fc.MODE_RANGES = saveList(sections, reportedCount)
import { flightModeName } from '../../../services/inav/inavTables.js'
import { AUTO_CHANNEL } from './channels.js'

// Sections in display order with their modes in order; modes in none of them go under "other".
export const MODE_SECTIONS = Object.freeze([
  ['arming', ['ARM', 'PREARM']],
  ['flightModes', ['ANGLE', 'HORIZON', 'MANUAL', 'ANGLE HOLD']],
  ['navigationModes', ['NAV COURSE HOLD', 'NAV CRUISE', 'NAV POSHOLD', 'NAV RTH', 'NAV WP', 'GCS NAV']],
  ['flightModeModifiers', ['NAV ALTHOLD', 'HEADING HOLD', 'AIR MODE', 'SOARING', 'SURFACE', 'TURN ASSIST']],
  ['fixedWing', ['AUTO TUNE', 'SERVO AUTOTRIM', 'AUTO LEVEL TRIM', 'NAV LAUNCH', 'LOITER CHANGE', 'FLAPERON']],
  ['multiRotor', ['FPV ANGLE MIX', 'TURTLE', 'MC BRAKING', 'HEADFREE', 'HEADADJ']],
  ['osdModes', ['OSD OFF', 'OSD ALT 1', 'OSD ALT 2', 'OSD ALT 3']],
  ['fpvCameraModes', ['CAMSTAB', 'CAMERA CONTROL 1', 'CAMERA CONTROL 2', 'CAMERA CONTROL 3']],
  ['vtol', ['MIXER PROFILE 2', 'MIXER TRANSITION']],
  ['beeper', ['BEEPER', 'BEEPER MUTE']],
  ['gimbal', ['GIMBAL LEVEL TILT', 'GIMBAL LEVEL ROLL', 'GIMBAL LEVEL PAN', 'GIMBAL HEADTRACKER', 'GIMBAL CENTER']],
  ['miscModes', [
    'LEDS OFF', 'LIGHTS', 'HOME RESET', 'WP PLANNER', 'MISSION CHANGE', 'BLACKBOX', 'FAILSAFE', 'KILLSWITCH',
    'TELEMETRY', 'MSP RC OVERRIDE', 'USER1', 'USER2', 'USER3', 'USER4',
  ]],
].map(([key, modes]) => Object.freeze({ key, modes: Object.freeze(modes) })))
export const OTHER_SECTION = 'other'

// Modes that take the craft out of rate (ACRO) flying while one of their ranges holds.
const SELF_LEVELLING = new Set([
  'ANGLE', 'HORIZON', 'MANUAL', 'ANGLE HOLD', 'NAV RTH', 'NAV POSHOLD', 'NAV CRUISE', 'NAV COURSE HOLD', 'NAV WP', 'GCS NAV',
])
// With a RunCam device controlled from a serial port the camera-control modes work its buttons.
const RUNCAM_NAMES = new Map([[39, 'CAMERA WI-FI'], [40, 'CAMERA POWER'], [41, 'CAMERA CHANGE MODE']])
const NAV_POSHOLD_ID = 11

export const NEW_RANGE = Object.freeze({ start: 1300, end: 1700 })
const EMPTY_RANGE = Object.freeze({ id: 0, auxChannelIndex: 0, range: Object.freeze({ start: 900, end: 900 }) })

export const isUsed = (r) => r.range.start < r.range.end

export function displayName(permanentId, boxName, { runcam = false, airplane = false } = {}) {
  if (runcam && RUNCAM_NAMES.has(permanentId)) return RUNCAM_NAMES.get(permanentId)
  if (airplane && permanentId === NAV_POSHOLD_ID) return 'NAV LOITER'
  return boxName
}

// ids: the controller's permanent mode ids in its order (its position drives the active-mode bit);
// ranges: the store's range list. Each mode's ranges carry `slot`, their place in that list.
export function buildModeList({ ids, ranges, runcam = false, airplane = false }) {
  const listed = ids
    .map((permanentId, position) => ({ permanentId, position, boxName: flightModeName(permanentId) }))
    .filter((m) => m.boxName !== undefined)
  const taken = new Set()
  const take = (m) => {
    taken.add(m)
    const own = ranges.map((r, slot) => ({ ...r, slot })).filter((r) => r.id === m.permanentId && isUsed(r))
    return { ...m, name: displayName(m.permanentId, m.boxName, { runcam, airplane }), ranges: own }
  }
  const sections = MODE_SECTIONS.map(({ key, modes }) => ({
    key,
    modes: modes.map((name) => listed.find((m) => m.boxName === name && !taken.has(m))).filter(Boolean).map(take),
  }))
  sections.push({ key: OTHER_SECTION, modes: listed.filter((m) => !taken.has(m)).map(take) })
  return sections.filter((s) => s.modes.length > 0)
}

// 'none' without ranges, 'on' while its active bit is set, 'inRange' while a range's channel holds a
// value inside it, else 'off'. valueOf(auxChannelIndex) gives a channel's value or null.
export function modeState(mode, { active, valueOf }) {
  if (mode.ranges.length === 0) return 'none'
  if (active) return 'on'
  const holds = mode.ranges.some(({ auxChannelIndex, range }) => {
    const value = auxChannelIndex === AUTO_CHANNEL ? null : valueOf(auxChannelIndex)
    return value !== null && value >= range.start && value <= range.end
  })
  return holds ? 'inRange' : 'off'
}

// stateOf(mode) gives its state. The badge is lit unless a self-levelling mode is on or in range.
export function acroLit(sections, stateOf) {
  return !sections.some((s) => s.modes.some((m) => {
    const state = stateOf(m)
    return SELF_LEVELLING.has(m.boxName) && (state === 'on' || state === 'inRange')
  }))
}

// Hiding unused modes, once any mode has a range, drops the modes without one, the emptied sections and
// every section header.
export function visibleSections(sections, hideUnused) {
  const anyRange = sections.some((s) => s.modes.some((m) => m.ranges.length > 0))
  if (!hideUnused || !anyRange) return sections.map((s) => ({ ...s, header: true }))
  return sections
    .map((s) => ({ ...s, header: false, modes: s.modes.filter((m) => m.ranges.length > 0) }))
    .filter((s) => s.modes.length > 0)
}

export const rangeCount = (sections) => sections.reduce((n, s) => n + s.modes.reduce((k, m) => k + m.ranges.length, 0), 0)
// Each range takes one of the slots the controller reported; a save cannot send more.
export const canAddRange = (sections, reportedCount) => rangeCount(sections) < reportedCount
// The modes that still have a range waiting for its channel.
export const awaitingChannel = (sections) =>
  sections.flatMap((s) => s.modes).filter((m) => m.ranges.some((r) => r.auxChannelIndex === AUTO_CHANNEL)).map((m) => m.name)

export const addRange = (ranges, permanentId) => [...ranges, { id: permanentId, auxChannelIndex: AUTO_CHANNEL, range: { ...NEW_RANGE } }]
export const removeRange = (ranges, slot) => ranges.filter((_, i) => i !== slot)
export const setRangeChannel = (ranges, slot, auxChannelIndex) =>
  ranges.map((r, i) => (i === slot ? { ...r, auxChannelIndex } : r))
export const setRangeValues = (ranges, slot, [start, end]) => ranges.map((r, i) => (i === slot ? { ...r, range: { start, end } } : r))
export const assignAuto = (ranges, auxChannelIndex) =>
  ranges.map((r) => (r.auxChannelIndex === AUTO_CHANNEL ? { ...r, auxChannelIndex } : r))

// Every mode's ranges in display order, then empty ranges up to the count the controller reported, so
// that slots freed by deleted ranges are cleared on the controller too.
export function saveList(sections, reportedCount) {
  const list = sections.flatMap((s) => s.modes.flatMap((m) => m.ranges.map(({ auxChannelIndex, range }) => ({
    id: m.permanentId, auxChannelIndex, range: { start: range.start, end: range.end },
  }))))
  while (list.length < reportedCount) list.push({ ...EMPTY_RANGE, range: { ...EMPTY_RANGE.range } })
  return list
}
