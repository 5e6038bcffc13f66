// The rules of the side panel's lists and editors that are worth more than a template: the grouped
// command choices, what the item editor accepts, the bulk editor's store calls, the list menu's
// actions, the home taken from the vehicle, and rows kept as they were when nothing in them changed.
import {
  CONDITION_COMMANDS, DO_COMMANDS, FRAME_OPTIONS, NAV_COMMANDS,
  filterCommandsForFirmware, filterCommandsForVehicle, getCommandDef,
} from '../../../services/missionModel.js'
import { commandLabel } from '../missionMapDisplay.js'
import { editorFieldValid, parameterFields, parameterValid } from '../waypointListDisplay.js'

const GROUPS = [['nav', NAV_COMMANDS], ['condition', CONDITION_COMMANDS], ['do', DO_COMMANDS]]
export const KEEP = 'keep'

// The active firmware's list of mission commands for the vehicle type, or null when it names none.
export function supportedCommands(plugin, vehicleType) {
  const supported = plugin?.supportedMissionCommands
  if (typeof supported === 'function') return supported(vehicleType) ?? null
  return Array.isArray(supported) ? supported : null
}

// BasePicker options grouped Navigation / Condition / Do: the commands of the vehicle type, then of
// those the firmware's; `current` (a command a vehicle or a file gave) stays choosable as itself.
export function commandChoices({ vehicleType, supported = null, current = null, t }) {
  const groupName = (category) => t(`mission.cmdGroup.${category}`)
  const options = []
  for (const [category, list] of GROUPS) {
    for (const cmd of filterCommandsForFirmware(filterCommandsForVehicle(list, vehicleType), supported)) {
      options.push({ value: cmd.id, label: commandLabel(cmd.id, vehicleType, t), group: groupName(category) })
    }
  }
  if (current !== null && current !== undefined && !options.some((option) => option.value === current)) {
    options.push({ value: current, label: commandLabel(current, vehicleType, t), group: groupName(getCommandDef(current).category) })
  }
  return options
}

// The frame choices: the three a user may pick, and the row's own frame when it is another one.
export function frameChoices(frame, t) {
  const options = FRAME_OPTIONS.map((option) => ({ value: option.value, label: t(option.labelKey) }))
  if (Number.isFinite(frame) && !options.some((option) => option.value === frame)) {
    options.push({ value: frame, label: t('mission.list.editor.frameNumber', { frame }) })
  }
  return options
}

// The item editor over its copy: the parameter fields, which parameters and position fields are
// refused, and whether Save is allowed. context: items, vehicleType, t, te.
export function editorState(copy, context) {
  const def = getCommandDef(copy.command, context.vehicleType)
  const fields = parameterFields(copy, context)
  const invalid = new Set(fields.filter((field) => !parameterValid(field, copy[`param${field.index}`])).map((field) => field.index))
  const shown = { lat: def.hasLocation, lng: def.hasLocation, alt: def.hasAlt }
  const badPosition = new Set(Object.keys(shown).filter((name) => shown[name] && !editorFieldValid(name, copy[name])))
  return { shown, fields, invalid, badPosition, canSave: invalid.size === 0 && badPosition.size === 0 }
}

// What Save writes: the copy as it is, without its number.
export function savedFields(copy) {
  const { seq, ...fields } = copy
  return fields
}

// The bulk editor's store calls in their order (command, frame, altitude), one per changed choice.
// choices: { altMode: "keep"|"set"|"adjust", altValue, command, frame } (KEEP for unchanged).
export function bulkEditSteps({ altMode = KEEP, altValue, command = KEEP, frame = KEEP }) {
  const steps = []
  if (command !== KEEP) steps.push(['setCommandForSelected', command])
  if (frame !== KEEP) steps.push(['setFrameForSelected', frame])
  if (altMode !== KEEP) steps.push(['setAltForSelected', Number(altValue), altMode === 'adjust' ? 'delta' : 'set'])
  return steps
}

// Apply needs a change, and a number for a changed altitude.
export function bulkEditReady(choices) {
  if (!bulkEditSteps(choices).length) return false
  return choices.altMode === KEEP || (choices.altValue !== '' && Number.isFinite(Number(choices.altValue)))
}

export function applyBulkEdit(mission, choices) {
  mission.inOneStep(() => {
    for (const [operation, ...args] of bulkEditSteps(choices)) mission[operation](...args)
  })
}

// The list menu's action on the row at `index`. hooks: edit(index), flyTo(seq) (the page asks first).
export function runListAction(mission, action, index, hooks) {
  switch (action) {
    case 'edit': return hooks.edit(index)
    // A row without a position, above or below; index -1 inserts before the first row.
    case 'insert-above': return mission.insertWaypoint(index - 1, 0, 0)
    case 'insert-below': return mission.insertWaypoint(index, 0, 0)
    case 'move-up': return mission.moveUp(index)
    case 'move-down': return mission.moveDown(index)
    case 'fly-to': return hooks.flyTo(mission.items[index]?.seq)
    case 'delete': return mission.removeWaypoint(index)
    case 'delete-selected': return mission.removeSelected()
    default: return undefined
  }
}

// Home at the vehicle: its position and GPS altitude above sea level (0 when missing), or null while
// the vehicle's latitude is unknown.
export function homeFromVehicle(telemetry) {
  const lat = telemetry?.position?.lat
  const lng = telemetry?.position?.lng
  if (typeof lat !== 'number' || typeof lng !== 'number' || !Number.isFinite(lat)) return null
  const alt = Number(telemetry.gpsAltMsl)
  return { lat, lng, alt: Number.isFinite(alt) ? alt : 0 }
}

// The new rows, with each row that reads the same as the old one at its place replaced by the old
// object, so that a list of 2,000 rows redraws only the rows that changed.
export function stableRows(previous, next) {
  return next.map((row, index) => (index < previous.length && sameValue(previous[index], row) ? previous[index] : row))
}

function sameValue(a, b) {
  if (a === b) return true
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every((key) => sameValue(a[key], b[key]))
}

// The catalogue's texts through a cache by key and values, for the list's thousands of rows that
// repeat the same few; one cache per locale (the caller makes a new one when the locale changes).
export function cachedTexts(t, limit = 20000) {
  const cache = new Map()
  return (key, values) => {
    const id = values === undefined ? key : `${key}\u0000${JSON.stringify(values)}`
    let text = cache.get(id)
    if (text === undefined) {
      if (cache.size >= limit) cache.clear()
      text = values === undefined ? t(key) : t(key, values)
      cache.set(id, text)
    }
    return text
  }
}
