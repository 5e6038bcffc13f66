// The flight page's exchange of mission, fence and rally points with the vehicle: the one sync a page
// instance runs, and the Upload and Discard of the bar over local mission edits.
import { uploadConfirmation } from '../../mission/page/pageActions.js'

// The sync runs once per page instance, the first time it is poked while ready() holds.
// service: requestHomePosition(); mission: the mission store.
export function createVehicleSync({ ready, service, mission }) {
  let synced = false
  return {
    get synced() { return synced },
    // Resolves when the sync it started has ended; null when it did not start one.
    poke() {
      if (synced || !ready()) return null
      synced = true
      return syncVehicleData({ service, mission })
    },
  }
}

// Home, then mission, fence and rally points, one after the other; a failing step does not stop the
// next. A mission with local edits is not downloaded over them: the bar offers Discard or Upload.
export async function syncVehicleData({ service, mission }) {
  const steps = [
    () => service.requestHomePosition(),
    () => (mission.isDirty ? null : mission.downloadMission()),
    () => mission.downloadFence(),
    () => mission.downloadRally(),
  ]
  for (const step of steps) {
    try {
      await step()
    } catch {
      // The mission store shows its own failures.
    }
  }
}

export const missionBarShown = ({ isDirty, connected }) => !!isDirty && !!connected

// The bar's Upload. connected(), findings(): read at each step, as both may change while a dialog is
// open; findings: the mission check's. ask(message, options) resolves true to go on.
// Resolves 'busy' | 'empty' | 'refused' | 'cancelled' | 'sent' | 'failed'.
export async function uploadFromBar({ mission, connected, findings, armed = () => false, ask, alert, t }) {
  // { summary } when the upload may go; else { outcome: 'empty' | 'refused' } once the alert is closed.
  async function refusal() {
    const summary = missionSummary(mission, findings(), armed())
    if (!summary.blocked) return { summary }
    const empty = summary.blocked === 'empty'
    await alert(empty ? t('flightTelemetry.uploadNoWaypoints') : refusalText(summary, t), empty ? {} : { variant: 'danger' })
    return { outcome: empty ? 'empty' : 'refused' }
  }

  if (!connected() || mission.uploading) return 'busy'
  const before = await refusal()
  if (before.outcome) return before.outcome
  if (!(await ask(questionText(before.summary, t), { variant: 'warning', confirmText: t('mission.page.upload.go') }))) return 'cancelled'
  // The mission, its check and the link may have changed while the question was open.
  if (!connected() || mission.uploading) return 'busy'
  const after = await refusal()
  if (after.outcome) return after.outcome
  try {
    await mission.uploadMission()
    return 'sent'
  } catch (e) {
    await alert(t('flightTelemetry.uploadFailed', { err: e?.message ?? String(e) }))
    return 'failed'
  }
}

// The bar's Discard: asked, then the vehicle's mission downloaded over the local one.
// Resolves 'busy' | 'cancelled' | 'done'.
export async function discardFromBar({ mission, connected, ask, t }) {
  const busy = () => !connected() || mission.loading || mission.uploading
  if (busy()) return 'busy'
  if (!(await ask(t('flightTelemetry.discardConfirm'), { variant: 'warning' }))) return 'cancelled'
  if (busy()) return 'busy'
  try {
    await mission.downloadMission()
  } catch {
    // The mission store shows its own failure, and the local edits stay.
  }
  return 'done'
}

// ---- helpers ----

// The planning page's upload rules, for the mission alone.
function missionSummary(mission, findings, armed) {
  const counts = { waypoints: mission.waypoints?.length ?? 0, fenceVertices: 0, fenceCircle: 0, fenceReturn: false, fenceKept: 0, rally: 0 }
  return uploadConfirmation({ counts, findings, hasHome: !!mission.hasHome, homeMove: mission.homeMoveOnUpload ?? null, armed })
}

const bullet = (text) => `• ${text}`
const line = ({ key, params }, t) => t(key, params)

function questionText(summary, t) {
  const parts = [[t('mission.page.upload.intro'), ...summary.lines.map((l) => bullet(line(l, t)))].join('\n')]
  if (summary.findings.length) {
    parts.push([t('mission.page.upload.issues', { count: summary.findings.length }), ...summary.findings.map((f) => bullet(line(f, t)))].join('\n'))
  }
  parts.push(...summary.notes.map((n) => line(n, t)))
  return parts.join('\n\n')
}

function refusalText(summary, t) {
  if (summary.blocked === 'noHome') return t('mission.page.upload.noHome')
  const errors = summary.findings.filter((f) => f.severity === 'error').map((f) => bullet(line(f, t)))
  return [errors.join('\n'), t('mission.page.upload.blockedByErrors')].join('\n\n')
}
