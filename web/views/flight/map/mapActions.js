// The flight-data map's context menu and fence tools: which items show, and for each the questions it
// asks and what it sends. Everything outside comes in through `deps`:
//   { t, dialog: { confirm, prompt, alert }, service (the MAVLink sends), telemetry, mission,
//     plugin(), linkUp(), shown() (the page is still open), wpLoiterRad(), groundElevation(lat, lng),
//     waitForCurrent(seq), placeTarget(target), moveHome(lat, lng), addPoi(poi), copyText(text), modeWaitMs? }
// Whatever moves the vehicle asks first, checks the link (and the rule that let it start) again after
// every question and wait, and counts as done only on the vehicle's acceptance; refusals and time-outs
// of the tracked sends are told by the frame's command-rejection notice.
import { runMenuAction, setCurrentAction } from '../../mission/contextMenus.js'
import { guidedSwitch, navigationBlock } from '../flightCommands.js'
import { guidedLoiterRadius, parseCoordinates, positiveNumber } from './mapGeometry.js'

export const MAV_RESULT_ACCEPTED = 0
export const DEFAULT_FLY_ALT = 20
export const DEFAULT_TAKEOFF_ALT = 10
export const DEFAULT_FENCE_RADIUS = 200
export const ELEVATION_WAIT_MS = 5000
const MISSION_TYPE_FENCE = 1
const K = 'flightTelemetry.flightMap'

// [action, label key, where it shows ('wp' | 'map' | 'any'), sends to the vehicle]; null: a divider.
const MENU = [
  ['add-wp', 'mission.menu.addWp', 'map', false],
  ['set-current', `${K}.menu.setCurrentWp`, 'wp', true],
  ['fly-wp', `${K}.menu.flyToWp`, 'wp', true],
  ['fly-here', `${K}.menu.flyHere`, 'any', true],
  ['fly-coords', `${K}.menu.flyToCoords`, 'any', true],
  ['takeoff', `${K}.menu.takeoff`, 'any', true],
  null,
  ['point-camera', `${K}.menu.pointCamera`, 'any', true],
  ['point-camera-coords', `${K}.menu.pointCameraCoords`, 'any', true],
  ['trigger-camera', `${K}.menu.triggerCamera`, 'any', true],
  ['cancel-aim', `${K}.menu.cancelCameraAim`, 'any', true],
  null,
  ['set-home', `${K}.menu.setHomeHere`, 'any', true],
  ['add-poi', `${K}.menu.addPoi`, 'any', false],
  ['copy', `${K}.menu.copyCoords`, 'any', false],
]

// The items for a click on a waypoint (wpSeq >= 0) or on the map (-1), as MapContextMenu takes them.
export function menuItems({ wpSeq = -1, connected, armed, t }) {
  const onWaypoint = wpSeq >= 0
  const items = []
  for (const entry of MENU) {
    if (!entry) {
      if (items.length && !items.at(-1).divider) items.push({ divider: true })
      continue
    }
    const [action, key, where, sends] = entry
    if ((where === 'wp' && !onWaypoint) || (where === 'map' && onWaypoint)) continue
    const disabled = (sends && !connected) || (action === 'takeoff' && armed)
    items.push({ action, label: t(key, { seq: wpSeq }), disabled })
  }
  return items
}

// point: { lat, lng, wpSeq, item } (item: the waypoint clicked). Resolves what became of it:
// 'done' | 'cancelled' | 'offline' | 'blocked' | 'refused' | 'notTaken' | 'accepted' | 'rejected' | 'left'.
export function runMapAction(action, point, deps) {
  const run = ACTIONS[action]
  return run ? run(point, deps) : Promise.resolve('cancelled')
}

const label = (deps, name, params) => deps.t(`${K}.menu.${name}`, params)

const ACTIONS = {
  'add-wp': async ({ lat, lng }, { mission }) => {
    mission.addWaypoint(lat, lng)
    return 'done'
  },

  'set-current': async ({ wpSeq }, deps) => {
    const stop = gate(deps)
    if (stop) return stop
    const connected = () => deps.shown() && deps.linkUp()
    const result = await runMenuAction(setCurrentAction(wpSeq), {
      mission: deps.mission, confirm: deps.dialog.confirm, connected, waitForCurrent: deps.waitForCurrent, page: () => {}, t: deps.t,
    })
    if (result.status === 'offline' && !deps.shown()) return 'left'
    if (result.status !== 'done' && result.messageKey) deps.dialog.alert(deps.t(result.messageKey, result.params), { variant: 'warning' })
    return result.status
  },

  'fly-wp': (point, deps) => flyTo(deps, label(deps, 'flyToWp', { seq: point.wpSeq }), async () => ({
    lat: point.item.lat, lng: point.item.lng, alt: waypointAltitude(point.item, deps),
  })),

  'fly-here': (point, deps) => flyTo(deps, label(deps, 'flyHere'), async () => {
    const alt = await askAltitude(deps)
    return alt && { lat: point.lat, lng: point.lng, alt }
  }),

  'fly-coords': (point, deps) => flyTo(deps, label(deps, 'flyToCoords'), async () => {
    const at = parseCoordinates(await deps.dialog.prompt(deps.t(`${K}.prompt.coords`), ''))
    const alt = at && (await askAltitude(deps))
    return alt && { ...at, alt }
  }),

  takeoff: async (point, deps) => {
    const action = label(deps, 'takeoff')
    const rules = { nav: action, disarmed: action }
    let stop = gate(deps, rules)
    if (stop) return stop
    const alt = positiveNumber(await deps.dialog.prompt(deps.t(`${K}.prompt.takeoffAlt`), String(DEFAULT_TAKEOFF_ALT)))
    if (!alt) return 'cancelled'
    if (!(await deps.dialog.confirm(deps.t(`${K}.confirm.takeoff`, { alt }), { variant: 'warning' }))) return 'cancelled'
    stop = await inGuided(deps, action, rules)
    if (stop) return stop
    return accepted(await deps.service.sendTakeoff(alt))
  },

  'point-camera': (point, deps) => aimCamera(deps, label(deps, 'pointCamera'), async () => ({ lat: point.lat, lng: point.lng })),

  'point-camera-coords': (point, deps) => aimCamera(deps, label(deps, 'pointCameraCoords'),
    async () => parseCoordinates(await deps.dialog.prompt(deps.t(`${K}.prompt.cameraCoords`), ''))),

  'trigger-camera': async (point, deps) => gate(deps) ?? accepted(await deps.service.sendTriggerCamera()),

  'cancel-aim': async (point, deps) => {
    const stop = await askToAct(deps, label(deps, 'cancelCameraAim'))
    return stop ?? accepted(await deps.service.sendCancelROI())
  },

  'set-home': async ({ lat, lng }, deps) => {
    let stop = gate(deps)
    if (stop) return stop
    if (!(await deps.dialog.confirm(deps.t(`${K}.confirm.setHome`), { variant: 'warning' }))) return 'cancelled'
    // DO_SET_HOME takes the altitude above sea level: 0 would put home at sea level.
    const ground = await deps.groundElevation(lat, lng)
    const reported = deps.mission.vehicleHome?.alt
    const alt = Number.isFinite(ground) ? ground : Number.isFinite(reported) ? reported : null
    if (alt === null) {
      deps.dialog.alert(deps.t(`${K}.noHomeAltitude`), { variant: 'warning' })
      return 'refused'
    }
    stop = gate(deps)
    if (stop) return stop
    const result = await deps.service.sendSetHome(false, lat, lng, alt)
    if (result === MAV_RESULT_ACCEPTED && deps.shown()) deps.moveHome(lat, lng)
    return accepted(result)
  },

  'add-poi': async ({ lat, lng }, deps) => {
    const name = String((await deps.dialog.prompt(deps.t(`${K}.prompt.poiName`), '')) ?? '').trim()
    if (!name) return 'cancelled'
    deps.addPoi({ lat, lng, name })
    return 'done'
  },

  copy: async ({ lat, lng }, deps) => {
    try {
      await deps.copyText(`${lat.toFixed(7)}, ${lng.toFixed(7)}`)
    } catch {
      // A clipboard the system refuses leaves nothing to tell.
    }
    return 'done'
  },
}

// ---- the fence tools ----

// A circle around home of the radius the user enters, then the offer to upload it.
export async function circleFence(deps) {
  const { mission, dialog, t } = deps
  if (!mission.hasHome) {
    dialog.alert(t(`${K}.circleNeedsHome`), { variant: 'warning' })
    return 'refused'
  }
  const radius = positiveNumber(await dialog.prompt(t(`${K}.prompt.fenceRadius`), String(DEFAULT_FENCE_RADIUS)))
  if (!radius) return 'cancelled'
  if (!mission.setFenceCircle(radius)) {
    dialog.alert(t(`${K}.circleNeedsHome`), { variant: 'warning' })
    return 'refused'
  }
  return offerFenceUpload(deps)
}

// vertices: [{lat, lng}] in order; they replace the fence.
export function polygonFence(vertices, deps) {
  deps.mission.clearFence()
  for (const { lat, lng } of vertices) deps.mission.addFencePoint(lat, lng)
  return offerFenceUpload(deps)
}

export async function deleteFence(deps) {
  const { mission, dialog, t } = deps
  if (!(await dialog.confirm(t(`${K}.confirm.deleteFence`), { variant: 'danger' }))) return 'cancelled'
  mission.clearFence()
  if (!deps.linkUp()) return 'deleted'
  try {
    await deps.service.sendMissionClearAll(MISSION_TYPE_FENCE)
  } catch (e) {
    dialog.alert(t(`${K}.fenceClearFailed`, { error: errorText(e) }), { variant: 'warning' })
    return 'failed'
  }
  return 'deleted'
}

// Asked only while a vehicle is there to take it.
async function offerFenceUpload(deps) {
  const { mission, dialog, t } = deps
  if (!deps.shown() || !deps.linkUp()) return 'kept'
  if (!(await dialog.confirm(t(`${K}.confirm.uploadFence`), { variant: 'warning' }))) return 'kept'
  try {
    await mission.uploadFence()
  } catch (e) {
    dialog.alert(t(`${K}.fenceUploadFailed`, { error: errorText(e) }), { variant: 'warning' })
    return 'failed'
  }
  return 'uploaded'
}

// The terrain store's ground height at a point, fetched when not known yet; null when the service
// has none there or does not answer in time.
export async function groundElevation(terrain, lat, lng, { timeoutMs = ELEVATION_WAIT_MS } = {}) {
  const known = terrain.get(lat, lng)
  if (known !== undefined) return Number.isFinite(known) ? known : null
  let timer = null
  const late = new Promise((resolve) => { timer = setTimeout(resolve, timeoutMs) })
  await Promise.race([Promise.resolve(terrain.fetchFor([{ lat, lng }])).catch(() => {}), late])
  clearTimeout(timer)
  const fetched = terrain.get(lat, lng)
  return Number.isFinite(fetched) ? fetched : null
}

// ---- helpers ----

// null while the item may go on; else what stopped it (told to the user unless the page is gone).
// rules: { nav: the action's name for the navigation precondition, disarmed: the action's name when it
// goes only while disarmed }.
function gate(deps, { nav = null, disarmed = null } = {}) {
  const { t, dialog, telemetry, mission } = deps
  if (!deps.shown()) return 'left'
  if (!deps.linkUp()) {
    dialog.alert(t(`${K}.offline`), { variant: 'warning' })
    return 'offline'
  }
  const block = nav && navigationBlock(nav, { gpsFix: telemetry.gpsFix, home: mission.homePosition })
  if (block) {
    dialog.alert(t(block.key, block.params), { variant: 'warning' })
    return 'blocked'
  }
  if (disarmed && telemetry.armed) {
    dialog.alert(t(`${K}.armedNow`, { action: disarmed }), { variant: 'warning' })
    return 'refused'
  }
  return null
}

// ArduPilot flies to a point only in Guided: null once the heartbeat shows it (or the firmware needs
// no switch), else what stopped the action.
async function inGuided(deps, action, rules) {
  let stop = gate(deps, rules)
  if (stop) return stop
  const taken = await guidedSwitch({ plugin: deps.plugin(), telemetry: deps.telemetry, service: deps.service, timeoutMs: deps.modeWaitMs })
  stop = gate(deps, rules)
  if (stop) return stop
  if (taken) return null
  deps.dialog.alert(deps.t('flightTelemetry.guidedNotTaken', { action }), { variant: 'warning' })
  return 'notTaken'
}

// pick(): the target {lat, lng, alt}, asking what it needs; null when the user gave none.
async function flyTo(deps, action, pick) {
  // The fly-to items share the precondition of "Fly to Here".
  const rules = { nav: label(deps, 'flyHere') }
  let stop = gate(deps, rules)
  if (stop) return stop
  const target = await pick()
  if (!target) return 'cancelled'
  if (!(await deps.dialog.confirm(deps.t(`${K}.confirm.flyTo`), { variant: 'warning' }))) return 'cancelled'
  stop = await inGuided(deps, action, rules)
  if (stop) return stop
  const result = await deps.service.sendGuidedGoto(target.lat, target.lng, target.alt)
  if (result === MAV_RESULT_ACCEPTED && deps.shown()) {
    deps.placeTarget({ ...target, loiterRadius: guidedLoiterRadius(deps.telemetry.vehicleType, deps.wpLoiterRad()) })
  }
  return accepted(result)
}

// Aiming the camera turns the vehicle: asked first.
async function aimCamera(deps, action, pick) {
  let stop = gate(deps)
  if (stop) return stop
  const target = await pick()
  if (!target) return 'cancelled'
  stop = await askToAct(deps, action)
  return stop ?? accepted(await deps.service.sendSetROI(target.lat, target.lng, 0))
}

async function askToAct(deps, action) {
  const stop = gate(deps)
  if (stop) return stop
  if (!(await deps.dialog.confirm(deps.t('flightTelemetry.actionsPanel.doActionConfirm', { action }), { variant: 'warning' }))) return 'cancelled'
  return gate(deps)
}

async function askAltitude({ dialog, t, telemetry }) {
  const current = Number(telemetry.altitude)
  const suggested = current > 0 ? current.toFixed(1) : String(DEFAULT_FLY_ALT)
  return positiveNumber(await dialog.prompt(t(`${K}.prompt.targetAlt`), suggested))
}

// Frames whose altitude counts from home, and those that count from sea level.
const RELATIVE_FRAMES = new Set([3, 6])
const ABSOLUTE_FRAMES = new Set([0, 5])

// The fly-to goes in home-relative altitude: a waypoint's own counts when it can be read so,
// else the vehicle's altitude now, else the default.
function waypointAltitude(item, { telemetry, mission }) {
  const frame = item.frame ?? 3
  const homeAlt = mission.homePosition?.alt
  let alt = null
  if (RELATIVE_FRAMES.has(frame)) alt = Number(item.alt)
  else if (ABSOLUTE_FRAMES.has(frame) && Number.isFinite(homeAlt)) alt = Number(item.alt) - homeAlt
  if (alt > 0) return alt
  const current = Number(telemetry.altitude)
  return current > 0 ? current : DEFAULT_FLY_ALT
}

const accepted = (result) => (result === MAV_RESULT_ACCEPTED ? 'accepted' : 'rejected')
const errorText = (e) => e?.message ?? String(e)
