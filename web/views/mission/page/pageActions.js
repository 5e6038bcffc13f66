// The planning page's rules apart from its cards, so that they are tested with stand-ins: which edit
// mode the map is in, what the upload and clear confirmations say and when Upload is refused, the
// questions before the rally and fence uploads and before a rally point or fence vertex is removed,
// what a finished transfer shows, which keys act, and the side panel's width.
import { menuPosition } from '../../../components/menuPlacement.js'
import { readStorage } from '../../../stores/settings.js'

export const TABS = ['mission', 'rally', 'fence']
export const TOOLS = ['survey', 'corridor', 'shift', 'circle', 'tol']
export const PANEL_RATIO_KEY = 'mission-panel-ratio'
export const PANEL_COLLAPSED_KEY = 'mission-panel-collapsed'
export const FW_WARNING_KEY = 'mission-fw-warning-dismissed'
export const DEFAULT_PANEL_RATIO = 0.2
export const PANEL_RATIO_RANGE = [0.12, 0.55]
export const MIN_PANEL_WIDTH = 180
export const TOAST_MS = 1500
export const NOTICE_MS = 4000

// The shift tool draws nothing of its own: the map keeps the tab's mode.
const TOOL_MODES = { survey: 'survey', corridor: 'corridor', circle: 'circle', tol: 'landing' }

// The map's edit mode: none while placing home, the drawing tool's, else the tab's.
export function editModeFor({ tab = 'mission', tool = null, settingHome = false } = {}) {
  if (settingHome) return 'none'
  if (TOOL_MODES[tool]) return TOOL_MODES[tool]
  return tab === 'mission' ? 'waypoint' : tab
}

// The open tool after pressing a tool's toggle: pressing the open one closes it.
export const toggledTool = (open, name) => (open === name ? null : name)

// What the tools draw, all empty: any change of the open tool (or of the tab, or entering set-home
// mode) starts from this, so a closed tool leaves neither drawing nor preview behind.
export function emptyDrawings() {
  return {
    surveyPolygon: [], corridorPath: [], circleCenter: null, landingPoint: null,
    previews: { survey: null, corridor: null, circle: null, shift: null, tol: null },
  }
}

// ---- what goes to the vehicle ----

// What a combined upload sends, as counts; fence: the store's points, circle radius, return point and
// a downloaded fence kept as it came (which goes back instead of the rest).
export function uploadCounts({ items = [], fencePoints = [], fenceCircleRadius = 0, fenceReturn = null, fenceKept = null, rallyPoints = [] } = {}) {
  const kept = fenceKept?.rows?.length ?? 0
  return {
    waypoints: items.length,
    fenceVertices: kept ? 0 : fencePoints.length,
    fenceCircle: !kept && fenceCircleRadius > 0 ? fenceCircleRadius : 0,
    fenceReturn: !kept && !!fenceReturn && (fenceReturn.lat !== 0 || fenceReturn.lng !== 0),
    fenceKept: kept,
    rally: rallyPoints.length,
  }
}

export const nothingToUpload = (counts) =>
  !counts.waypoints && !counts.fenceVertices && !counts.fenceCircle && !counts.fenceReturn && !counts.fenceKept && !counts.rally

// The upload confirmation. findings: the mission check's; homeMove: the home an upload moves the
// vehicle's to, or null; armed: the vehicle is armed now.
// -> { lines, findings, passed, blocked: null | 'errors' | 'noHome' | 'empty', notes } (lines and notes as {key, params}).
export function uploadConfirmation({ counts, findings = [], hasHome = false, homeMove = null, armed = false }) {
  const line = (name, params) => ({ key: `mission.page.upload.${name}`, params })
  const lines = [
    counts.waypoints && line('waypoints', { count: counts.waypoints }),
    counts.fenceVertices && line('fenceVertices', { count: counts.fenceVertices }),
    counts.fenceCircle && line('fenceCircle', { radius: counts.fenceCircle }),
    counts.fenceReturn && line('fenceReturn', {}),
    counts.fenceKept && line('fenceKept', { count: counts.fenceKept }),
    counts.rally && line('rally', { count: counts.rally }),
  ].filter(Boolean)
  let blocked = null
  if (!lines.length) blocked = 'empty'
  else if (findings.some((f) => f.severity === 'error')) blocked = 'errors'
  else if (counts.waypoints && !hasHome) blocked = 'noHome'
  const notes = [
    homeMove && line('homeMove', { lat: homeMove.lat.toFixed(7), lng: homeMove.lng.toFixed(7), alt: round1(homeMove.alt) }),
    armed && line('armed', {}),
  ].filter(Boolean)
  return { lines, findings, passed: findings.length === 0, blocked, notes }
}

// The clear confirmation's notes beside its question.
export const clearNotes = ({ armed = false } = {}) => (armed ? [{ key: 'mission.page.clear.armed', params: {} }] : [])

// The question before the rally or fence upload ({ message, title } keys with params), or null when
// there is nothing to send. counts: uploadCounts(); armed: the vehicle is armed now.
export function pointUploadQuestion(kind, counts, { armed = false } = {}) {
  const count = kind === 'rally' ? counts.rally : counts.fenceVertices + (counts.fenceCircle ? 1 : 0) + (counts.fenceReturn ? 1 : 0) + counts.fenceKept
  if (!count) return null
  return {
    titleKey: `mission.page.${kind}.uploadTitle`,
    messageKey: `mission.page.${kind}.uploadAsk`,
    params: { count },
    armedKey: armed ? `mission.page.${kind}.armed` : null,
  }
}

// Asks, then runs. ask(message, {title}) resolves true to go on; send() resolves on the vehicle's
// acknowledgement and rejects with the failure (which the store's `error` shows).
// Resolves 'sent', 'cancelled', 'nothing' or 'failed'.
export async function askThenUpload(question, { ask, send, t }) {
  if (!question) return 'nothing'
  const message = [t(question.messageKey, question.params), question.armedKey && t(question.armedKey)].filter(Boolean).join('\n\n')
  if (!(await ask(message, { title: t(question.titleKey), variant: 'warning' }))) return 'cancelled'
  try {
    await send()
    return 'sent'
  } catch {
    return 'failed'
  }
}

// Asks before a rally point or fence vertex goes (neither has an undo); resolves whether it went.
export async function askThenRemovePoint(kind, index, { ask, remove, t }) {
  const params = { n: index + 1 }
  const yes = await ask(t(`mission.list.points.${kind}.removeAsk`, params), {
    title: t(`mission.list.points.${kind}.removeTitle`), confirmText: t('common.delete'), variant: 'danger',
  })
  if (yes) remove(index)
  return yes
}

// A combined transfer's end: a toast only when every step went through, else every failure as the
// error. result: { ok, errors } of downloadAll/uploadAll; kind: 'download' | 'upload'.
export function transferOutcome(result, kind) {
  if (result?.ok) return { toastKey: `mission.toast.${kind}Ok`, error: '' }
  const errors = result?.errors ?? []
  return { toastKey: null, error: errors.join('\n') }
}

// Runs a combined transfer and shows its end: toast(key) and showError(text).
export async function runTransfer(kind, run, { toast, showError }) {
  let result
  try {
    result = await run()
  } catch (e) {
    result = { ok: false, errors: [e?.message ?? String(e)] }
  }
  const outcome = transferOutcome(result, kind)
  if (outcome.toastKey) toast(outcome.toastKey)
  else showError(outcome.error)
  return outcome
}

// ---- keys ----

// Whether the element takes typing: an input, choice list, text area or editable text.
export function isTypingTarget(element) {
  if (!element) return false
  const tag = String(element.tagName ?? '').toUpperCase()
  return tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || element.isContentEditable === true
}

// Whether a dialog, popover or menu is open anywhere in the document (they carry these roles).
export function overlayOpen(root = globalThis.document) {
  return !!root?.querySelector?.('[role="dialog"], [role="alertdialog"], [role="menu"]')
}

// The page's action for a key press, or null. state: { typing (the focus takes typing), overlay (a
// dialog, popover or menu is open), hasSelection, hasFocus (an item is selected or focused) }.
// Nothing acts behind an overlay: a key meant for a dialog must not change the mission under it.
export function shortcutFor(event, { typing = false, overlay = false, hasSelection = false, hasFocus = false } = {}) {
  if (overlay) return null
  const key = String(event.key ?? '').toLowerCase()
  const mod = (event.ctrlKey || event.metaKey) && !event.altKey
  if (mod && key === 'z') return event.shiftKey ? 'redo' : 'undo'
  if (mod && key === 'y') return 'redo'
  if (typing) return null
  if (mod && key === 'c') return hasFocus ? 'copy' : null
  if (mod && key === 'v') return 'paste'
  if (!mod && (key === 'delete' || key === 'backspace')) return hasSelection ? 'delete' : null
  return null
}

// ---- side panel ----

export function clampRatio(ratio) {
  const [low, high] = PANEL_RATIO_RANGE
  return Number.isFinite(ratio) ? Math.min(high, Math.max(low, ratio)) : DEFAULT_PANEL_RATIO
}

// The ratio for the splitter at page x: the share right of it in the container.
export const ratioAt = (x, { right, width }) => (width > 0 ? clampRatio((right - x) / width) : DEFAULT_PANEL_RATIO)

export const panelWidth = (containerWidth, ratio) => Math.max(MIN_PANEL_WIDTH, Math.round(containerWidth * clampRatio(ratio)))

export function readPanelState(storage = globalThis.localStorage) {
  const text = readStorage(PANEL_RATIO_KEY, storage)
  const ratio = text === null || text === '' ? NaN : Number(text)
  return { ratio: Number.isFinite(ratio) ? clampRatio(ratio) : DEFAULT_PANEL_RATIO, collapsed: readStorage(PANEL_COLLAPSED_KEY, storage) === '1' }
}

// The notice over an autopilot other than ArduPilot's, until dismissed.
export const firmwareNoticeShown = (plugin, storage = globalThis.localStorage) =>
  !!plugin && plugin.id !== 'ardupilot' && readStorage(FW_WARNING_KEY, storage) !== '1'

// ---- helpers ----

const round1 = (value) => Math.round(Number(value) * 10) / 10

// ---- tools ----

// A planner's result joins the mission as one undo step; returns how many items it added.
export const applyPattern = (mission, result) => mission.appendItems(result?.waypoints ?? []).length

// A drawn list with the point at `index` moved (a handle's drop), or as it was for an unknown index.
export const movedPoint = (points, { index, lat, lng }) =>
  (index >= 0 && index < points.length ? points.map((p, i) => (i === index ? { lat, lng } : p)) : points)

// The cloud button's dialog ('upload' or 'library'), or 'signIn' while nobody is signed in.
export const cloudDialogFor = (name, loggedIn) => (loggedIn ? name : 'signIn')

// Where a context menu opens inside a box of `width` x `height`, its height reckoned from its rows.
const MENU_WIDTH = 200
const MENU_ROW = 31
const MENU_DIVIDER = 9
export const menuPlacement = (x, y, items, box) =>
  menuPosition(x, y, box, { width: MENU_WIDTH, height: items.reduce((sum, item) => sum + (item.divider ? MENU_DIVIDER : MENU_ROW), 8) })
