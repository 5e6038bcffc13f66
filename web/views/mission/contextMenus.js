// The planning map's context menu, on a waypoint pin or on empty ground, and what each choice does.
// A choice becomes a description the page runs with `runMenuAction`: store calls, a page step (open the
// editor, centre the map) or, for sending a flying vehicle to another item, a confirmed set-current that
// counts as done only once the vehicle's MISSION_CURRENT names the item.
import { watch } from 'vue'
import { hasPosition } from '../../services/missionModel.js'
import { CMD_LAND, CMD_TAKEOFF, CMD_VTOL_TAKEOFF } from '../../services/mission/sequences.js'

export const CMD_LOITER_UNLIM = 17
export const CMD_SPLINE_WAYPOINT = 82
export const CMD_DO_SET_ROI_LOCATION = 195
export const LOITER_RADIUS_PARAM3 = 30
export const TAKEOFF_PITCH = 15

// How long a sent set-current waits for the vehicle to report the item as current.
export const SET_CURRENT_TIMEOUT_MS = 5000

const DIVIDER = Object.freeze({ divider: true })

// The menu for the pin of the item at `index`, or for the ground when `index` is -1.
// connected: a vehicle is connected; hasTakeoff: the mission has a takeoff.
export function mapMenuItems({ index = -1, connected = false, hasTakeoff = false, t }) {
  const item = (action, key, icon, extra = {}) => ({ action, label: t(`mission.menu.${key}`), icon, ...extra })
  const roiAndLoiter = [item('add-roi', 'addRoi', '◎'), item('add-loiter', 'addLoiter', '↻')]
  const ending = [DIVIDER, item('set-home-here', 'setHomeHere', '⌂'), DIVIDER, item('center-here', 'centerHere', '◎')]
  if (index < 0) {
    return [
      item('add-wp', 'addWp', '+'),
      item('add-spline-wp', 'addSplineWp', '♦'),
      DIVIDER,
      item('add-takeoff', 'addTakeoff', '▲', { disabled: hasTakeoff }),
      item('add-land', 'addLand', '▼'),
      ...roiAndLoiter,
      ...ending,
    ]
  }
  return [
    item('edit-wp', 'editWp', '✎'),
    DIVIDER,
    item('insert-after', 'insertAfter', '+'),
    item('insert-spline-after', 'insertSplineAfter', '♦'),
    DIVIDER,
    ...roiAndLoiter,
    DIVIDER,
    ...(connected ? [item('set-current-fc', 'setCurrentFc', '▶'), DIVIDER] : []),
    item('copy-wp', 'copyWp', '⎘'),
    item('paste-wp', 'pasteWp', '⎙'),
    item('delete-wp', 'deleteWp', '✕', { danger: true }),
    ...ending,
  ]
}

// What a choice does. context: { index (-1 on the ground), lat, lng (where the menu was opened), items,
// selected (the selected indices) }. On a pin the pin's own position counts. Null for an action that
// does not apply (an unknown one, a takeoff when the mission has one, a pin action off a pin).
export function menuAction(action, { index = -1, lat, lng, items = [], selected = new Set() } = {}) {
  const row = index >= 0 ? items[index] : null
  if (index >= 0 && !row) return null
  const at = row && hasPosition(row) ? { lat: row.lat, lng: row.lng } : { lat, lng }
  const calls = (...list) => ({ calls: list })
  switch (action) {
    case 'add-wp': return calls(['addWaypoint', at.lat, at.lng])
    case 'add-spline-wp': return calls(['addWaypointWithCommand', at.lat, at.lng, CMD_SPLINE_WAYPOINT])
    // First in the mission, as the list's "+ Takeoff" puts it: a takeoff anywhere else is never flown first.
    case 'add-takeoff':
      if (items.some(isTakeoff)) return null
      return calls(['insertWaypointWithCommand', -1, at.lat, at.lng, CMD_TAKEOFF, undefined, { param1: TAKEOFF_PITCH }])
    case 'add-land': return calls(['addWaypointWithCommand', at.lat, at.lng, CMD_LAND])
    case 'add-roi': return calls(['addWaypointWithCommand', at.lat, at.lng, CMD_DO_SET_ROI_LOCATION])
    case 'add-loiter':
      return calls(['addWaypointWithCommand', at.lat, at.lng, CMD_LOITER_UNLIM, undefined, { param3: LOITER_RADIUS_PARAM3 }])
    // Placed on the map, the home has no known altitude: the terrain store fills it in.
    case 'set-home-here': return calls(['setHome', at.lat, at.lng])
    case 'center-here': return { page: 'center', lat: at.lat, lng: at.lng }
  }
  if (!row) return null
  switch (action) {
    case 'edit-wp': return { calls: [['selectOne', index]], page: 'editItem', index }
    case 'insert-after': return calls(['insertWaypoint', index, at.lat, at.lng])
    case 'insert-spline-after': return calls(['insertWaypointWithCommand', index, at.lat, at.lng, CMD_SPLINE_WAYPOINT])
    case 'set-current-fc': return setCurrentAction(row.seq)
    // The pin the menu was opened on is what gets copied, unless it is part of the selection.
    case 'copy-wp': return selected.has(index) ? calls(['copySelectedToClipboard']) : calls(['selectOne', index], ['copySelectedToClipboard'])
    case 'paste-wp': return calls(['pasteFromClipboard', index])
    case 'delete-wp': return calls(['removeWaypoint', index])
  }
  return null
}

// Sending the vehicle to the item numbered `seq` (the map's "Go to" and the list's "Fly to"): asked first.
export function setCurrentAction(seq) {
  return { setCurrent: seq, confirm: { titleKey: 'mission.menu.setCurrentTitle', key: 'mission.menu.setCurrentConfirm', params: { seq } } }
}

// Runs a description. mission: the store; confirm(message, {title}) resolves true to go on; connected():
// a vehicle is connected now; waitForCurrent(seq) resolves true once the vehicle reports the item as
// current; page(step, description) runs a page step; t: the catalogue.
// Resolves { status: 'done' | 'cancelled' | 'offline' | 'noReply' | 'none', messageKey?, params? };
// a set-current's messageKey is what the page shows.
export async function runMenuAction(description, { mission, confirm, connected, waitForCurrent, page, t }) {
  if (!description) return { status: 'none' }
  if (description.setCurrent !== undefined) return runSetCurrent(description, { mission, confirm, connected, waitForCurrent, t })
  for (const [name, ...args] of description.calls ?? []) mission[name](...args)
  if (description.page) page(description.page, description)
  return { status: 'done' }
}

// Resolves true as soon as current() equals seq, false after the time-out or once connected() turns false.
export function whenCurrentIs(current, seq, { connected = () => true, timeoutMs = SET_CURRENT_TIMEOUT_MS, clock = globalThis } = {}) {
  if (current() === seq) return Promise.resolve(true)
  if (!connected()) return Promise.resolve(false)
  return new Promise((resolve) => {
    const finish = (reached) => {
      clock.clearTimeout(timer)
      stop()
      resolve(reached)
    }
    const timer = clock.setTimeout(() => finish(false), timeoutMs)
    const stop = watch([current, connected], ([now, linked]) => {
      if (now === seq) finish(true)
      else if (!linked) finish(false)
    })
  })
}

// ---- helpers ----

const isTakeoff = (item) => item?.command === CMD_TAKEOFF || item?.command === CMD_VTOL_TAKEOFF

async function runSetCurrent({ setCurrent: seq, confirm: ask }, { mission, confirm, connected, waitForCurrent, t }) {
  const params = { seq }
  if (!(await confirm(t(ask.key, ask.params), { title: t(ask.titleKey), variant: 'warning' }))) return { status: 'cancelled' }
  // The link may have dropped while the question was open.
  if (!connected()) return { status: 'offline', messageKey: 'mission.menu.setCurrentOffline', params }
  mission.setCurrentOnFC(seq)
  if (await waitForCurrent(seq)) return { status: 'done', messageKey: 'mission.menu.setCurrentDone', params }
  return { status: 'noReply', messageKey: 'mission.menu.setCurrentNoReply', params }
}
