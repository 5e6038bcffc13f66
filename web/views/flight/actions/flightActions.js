// What each control of the flight actions panel refuses, asks and sends. A control runs as: the link
// must be up; its refusal rules; its prompts (an entry that is not valid ends it); its confirmation;
// then the link and the rules once more (either may have changed while a dialog was open); then one send.
//
//   const outcome = await runControl('changeSpeed', context)
//   const outcome = await runControl('mode', context, { id: 5, key: 'loiter' })
//   context: { service, mission, telemetry, dialog: { confirm, prompt, alert }, t, te, canSend: () => boolean }
//   outcome: 'offline' | 'refused' | 'cancelled' | 'invalid' | 'sent' | 'taken' | 'notTaken' | a MAV_RESULT (-1: no answer)
import { flightModeName } from '../../../components/barStates.js'
import { baseLabel, getFlightModeKey } from '../../../stores/telemetry.js'
import { RESULT_KEYS } from '../../../components/commandRejectionNotice.js'
import { navigationBlock, switchMode } from '../flightCommands.js'

const P = 'flightTelemetry.actionsPanel'

// One-shot vehicle actions; firmwares: the plugins that list it (none: every plugin).
export const DO_ACTIONS = [
  // The frame's notice leaves calibrations to the pages that run them, so this one tells its own answer.
  { id: 'preflightCal', firmwares: ['ardupilot'], refuseArmed: true, tellsAnswer: true },
  { id: 'missionStart' },
  { id: 'triggerCamera', confirm: false },
  { id: 'setServo', prompts: [
    { key: `${P}.servoChannelPrompt`, initial: 9, read: wholeNumber(1) },
    { key: `${P}.servoPwmPrompt`, initial: 1500, read: wholeNumber(0) },
  ] },
  { id: 'setRelay', firmwares: ['ardupilot'], prompts: [
    { key: `${P}.relayPrompt`, initial: 0, read: wholeNumber(0) },
    { key: `${P}.relayStatePrompt`, initial: 1, read: wholeNumber(0, 1) },
  ] },
  { id: 'parachute' },
  { id: 'engineStart', firmwares: ['ardupilot'] },
  { id: 'engineStop', firmwares: ['ardupilot'] },
  { id: 'gripper' },
  { id: 'batteryReset', firmwares: ['ardupilot'] },
  { id: 'formatSd', refuseArmed: true },
  { id: 'scriptingStop', firmwares: ['ardupilot'] },
  { id: 'scriptingRestart', firmwares: ['ardupilot'] },
  { id: 'terminate', variant: 'danger' },
  { id: 'reboot', refuseArmed: true },
].map((action) => ({ ...action, labelKey: `${P}.act${action.id[0].toUpperCase()}${action.id.slice(1)}` }))

// The do actions the active plugin offers; without a plugin, all of them.
export function doActionsFor(plugin) {
  if (!plugin) return DO_ACTIONS
  return DO_ACTIONS.filter((action) => !action.firmwares || action.firmwares.includes(plugin.id))
}

export async function runControl(id, context, arg) {
  if (!Object.hasOwn(CONTROLS, id) || !context.canSend()) return 'offline'
  const control = CONTROLS[id]
  const { t, dialog } = context
  const label = control.labelKey ? t(control.labelKey) : ''
  const refused = async () => {
    const refusal = control.refuse?.(context, label, arg)
    if (refusal?.key) await dialog.alert(t(refusal.key, refusal.params))
    return Boolean(refusal)
  }
  if (await refused()) return 'refused'
  const values = []
  for (const prompt of control.prompts ?? []) {
    const initial = typeof prompt.initial === 'function' ? prompt.initial(context) : prompt.initial
    const answer = await dialog.prompt(t(prompt.key), String(initial))
    if (answer == null) return 'cancelled'
    const value = prompt.read(answer)
    if (value == null) return 'invalid'
    values.push(value)
  }
  const question = control.confirm?.(context, label, arg)
  if (question && !(await dialog.confirm(t(question.key, question.params), { variant: question.variant ?? 'warning' }))) return 'cancelled'
  if (!context.canSend()) return 'offline'
  if (await refused()) return 'refused'
  return control.send(context, values, arg)
}

// "Loiter" for the key loiter; the key itself without a catalogue name; "---" without a key.
export const modeDisplayName = (key, i18n) => flightModeName(key, i18n)

// The quick-mode button's label: the display name without its parenthesised part.
export const shortModeName = (key, i18n) => baseLabel(modeDisplayName(key, i18n))

// The name of a mode number of the vehicle, or "Mode 7" for one it has no name for.
export function modeNumberName(telemetry, id, i18n) {
  const key = getFlightModeKey(telemetry.autopilotType, telemetry.vehicleType, id)
  return key ? modeDisplayName(key, i18n) : i18n.t(`${P}.modeNumber`, { id })
}

// Options of the waypoint list: the store's numbering, with the altitude where the waypoint has one.
export function waypointOptions(navWaypoints, t) {
  return navWaypoints.map(({ seq, alt }) => ({
    value: seq,
    text: Number.isFinite(alt) ? t(`${P}.waypointAt`, { seq, alt: alt.toFixed(0) }) : String(seq),
  }))
}

// ---- The controls ----

const confirmWith = (key, variant) => (context, label, arg) => ({ key, variant, params: arg })
const confirmAction = (variant) => (context, label) => ({ key: `${P}.doActionConfirm`, params: { action: label }, variant })
const SILENT = { key: null }

const homeIsSet = (home) => Boolean(home && (home.lat || home.lng))
const positionKnown = (position) =>
  Number.isFinite(position?.lat) && Number.isFinite(position?.lng) && !(position.lat === 0 && position.lng === 0)

const CONTROLS = {
  arm: {
    confirm: confirmWith('flightTelemetry.armConfirm'),
    send: ({ service }) => service.sendArmDisarm(true),
  },
  disarm: {
    confirm: confirmWith('flightTelemetry.disarmConfirm'),
    send: ({ service }) => service.sendArmDisarm(false),
  },
  forceDisarm: {
    refuse: ({ telemetry }) => (telemetry.armed ? null : SILENT),
    confirm: confirmWith('flightTelemetry.forceDisarmConfirm', 'danger'),
    send: ({ service }) => service.sendArmDisarm(false, true),
  },
  // arg: { id, key? } of the mode; a quick-mode entry brings its key.
  mode: {
    refuse: (context, label, arg) => (Number.isInteger(arg?.id) && arg.id >= 0 ? null : SILENT),
    confirm: (context, label, arg) => ({ key: 'flightTelemetry.setModeConfirm', params: { mode: modeNameOf(context, arg) } }),
    async send(context, values, arg) {
      const { service, telemetry, dialog, t } = context
      const taken = await switchMode({ service, telemetry, customMode: arg.id })
      // A lost link or a closed page has its own notice; the wait just ends.
      if (!taken && context.canSend()) {
        await dialog.alert(t('flightTelemetry.modeNotTaken', {
          mode: modeNameOf(context, arg), current: modeDisplayName(telemetry.flightMode, context),
        }))
      }
      return taken ? 'taken' : 'notTaken'
    },
  },
  // arg: the waypoint's number in the store's numbering.
  setWp: {
    refuse: (context, label, seq) => (Number.isInteger(seq) && seq >= 1 ? null : SILENT),
    confirm: (context, label, seq) => ({ key: `${P}.setWpConfirm`, params: { seq } }),
    send({ mission }, values, seq) {
      mission.setCurrentOnFC(seq)
      return 'sent'
    },
  },
  restartMission: {
    labelKey: `${P}.restartMission`,
    confirm: confirmWith(`${P}.restartConfirm`),
    send({ mission }) {
      mission.setCurrentOnFC(0)
      return 'sent'
    },
  },
  changeSpeed: {
    labelKey: `${P}.changeSpeed`,
    prompts: [{ key: `${P}.speedPrompt`, initial: 5, read: (text) => { const n = number(text); return n > 0 ? n : null } }],
    confirm: confirmAction(),
    send: ({ service }, [speed]) => service.sendChangeSpeed(speed),
  },
  changeAlt: {
    labelKey: `${P}.changeAlt`,
    refuse: ({ telemetry, mission }, label) => navigationBlock(label, { gpsFix: telemetry.gpsFix, home: mission.homePosition })
      ?? (positionKnown(telemetry.position) ? null : { key: `${P}.positionUnknown`, params: { action: label } }),
    prompts: [{ key: `${P}.altPrompt`, initial: 50, read: number }],
    confirm: confirmAction(),
    send({ service, telemetry }, [alt]) {
      service.sendPositionTargetGlobalInt(telemetry.position.lat, telemetry.position.lng, alt)
      return 'sent'
    },
  },
  setHome: {
    confirm: confirmWith('flightTelemetry.setHomeConfirm'),
    send: ({ service }) => service.sendSetHome(true),
  },
  // Only the altitude changes: the home keeps its place.
  setHomeAlt: {
    labelKey: `${P}.setHomeAlt`,
    refuse: ({ mission }, label) => (homeIsSet(mission.homePosition) ? null : { key: 'flightTelemetry.preflight.needHome', params: { action: label } }),
    prompts: [{ key: `${P}.homeAltPrompt`, initial: ({ telemetry }) => (telemetry.gpsAltMsl ? telemetry.gpsAltMsl.toFixed(1) : 0), read: number }],
    confirm: confirmAction(),
    send: ({ service, mission }, [alt]) => service.sendSetHome(false, mission.homePosition.lat, mission.homePosition.lng, alt),
  },
  ...Object.fromEntries(DO_ACTIONS.map((action) => [action.id, {
    labelKey: action.labelKey,
    refuse: ({ telemetry }, label) => (action.refuseArmed && telemetry.armed ? { key: `${P}.refusedArmed`, params: { action: label } } : null),
    prompts: action.prompts,
    confirm: action.confirm === false ? null : confirmAction(action.variant),
    async send(context, values) {
      const result = await context.service.sendVehicleAction(action.id, ...values)
      if (action.tellsAnswer && result !== MAV_RESULT_ACCEPTED && context.canSend()) await tellAnswer(context, action, result)
      return result
    },
  }])),
}

const MAV_RESULT_ACCEPTED = 0

function tellAnswer({ dialog, t }, action, result) {
  const resultKey = RESULT_KEYS.get(result)
  const reason = resultKey ? t(`commandAck.result.${resultKey}`) : t('commandAck.result.unknown', { code: result })
  return dialog.alert(t(`${P}.actionNotDone`, { action: t(action.labelKey), reason }))
}

function modeNameOf(context, { id, key }) {
  return key ? modeDisplayName(key, context) : modeNumberName(context.telemetry, id, context)
}

// A number typed by the user; an empty entry is none (it would read as 0).
function number(text) {
  const trimmed = String(text).trim()
  if (trimmed === '') return null
  const n = Number(trimmed)
  return Number.isFinite(n) ? n : null
}

function wholeNumber(min, max = Infinity) {
  return (text) => {
    const n = number(text)
    return Number.isInteger(n) && n >= min && n <= max ? n : null
  }
}
