// What the page sends to the vehicle, each through its question: the combined upload (the confirmation
// dialog), download, clearing the vehicle's mission, the rally and fence uploads, and sending a flying
// vehicle to another item. Every end shows: a toast when all went through, else every failure.
import { computed, onBeforeUnmount, ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useDialog } from '../../../components/useDialog.js'
import { useConnectionStore } from '../../../stores/connection.js'
import { useMissionStore } from '../../../stores/mission.js'
import { useTelemetryStore } from '../../../stores/telemetry.js'
import { runMenuAction, setCurrentAction, whenCurrentIs } from '../contextMenus.js'
import { useMissionWarnings } from '../useMissionWarnings.js'
import {
  NOTICE_MS, TOAST_MS, askThenRemovePoint, askThenUpload, clearNotes, pointUploadQuestion, runTransfer, uploadConfirmation, uploadCounts,
} from './pageActions.js'

export function useVehicleActions() {
  const { t } = useI18n()
  const dialog = useDialog()
  const mission = useMissionStore()
  const telemetry = useTelemetryStore()
  const connection = useConnectionStore()
  const { warnings, warningsByIndex } = useMissionWarnings()

  // ---- what the page shows of it ----
  const toast = ref('')
  let toastTimer = null
  function show(text, ms) {
    clearTimeout(toastTimer)
    toast.value = text
    toastTimer = setTimeout(() => { toast.value = '' }, ms)
  }
  onBeforeUnmount(() => clearTimeout(toastTimer))
  const shown = { toast: (key) => show(t(key), TOAST_MS), showError: (text) => { mission.error = text } }

  const counts = computed(() => uploadCounts(mission))
  const uploadSummary = computed(() => uploadConfirmation({
    counts: counts.value, findings: warnings.value, hasHome: mission.hasHome, homeMove: mission.homeMoveOnUpload, armed: !!telemetry.armed,
  }))
  const clearNoteList = computed(() => clearNotes({ armed: !!telemetry.armed }))
  const connected = () => !!connection.connected

  // ---- sending ----
  function upload() {
    // The mission may have changed since the dialog opened: the rule holds at the moment of sending.
    if (uploadSummary.value.blocked) return null
    return runTransfer('upload', () => mission.uploadAll(), shown)
  }
  const download = () => runTransfer('download', () => mission.downloadAll(), shown)

  async function clearOnVehicle() {
    try {
      await mission.clearMissionOnFC()
      shown.toast('mission.toast.clearOk')
    } catch (e) {
      shown.showError(e?.message ?? String(e))
    }
  }

  async function uploadPoints(kind) {
    const outcome = await askThenUpload(pointUploadQuestion(kind, counts.value, { armed: !!telemetry.armed }), {
      ask: dialog.confirm, t, send: () => (kind === 'rally' ? mission.uploadRally() : mission.uploadFence()),
    })
    if (outcome === 'sent') shown.toast('mission.toast.uploadOk')
    return outcome
  }

  const removePoint = (kind, index) => askThenRemovePoint(kind, index, {
    ask: dialog.confirm, t, remove: (i) => (kind === 'rally' ? mission.removeRallyPoint(i) : mission.removeFencePoint(i)),
  })

  // A menu's description: store calls, a page step, or a confirmed set-current shown as it ends.
  async function runMenu(description, page) {
    const result = await runMenuAction(description, {
      mission, confirm: dialog.confirm, connected, page, t,
      waitForCurrent: (seq) => whenCurrentIs(() => mission.currentWaypoint, seq, { connected }),
    })
    if (result.messageKey) show(t(result.messageKey, result.params), NOTICE_MS)
    return result
  }
  const flyTo = (seq) => runMenu(setCurrentAction(seq))

  // The vehicle's home, asked again whenever a link comes up while the page is shown.
  async function askHome() {
    if (!connected()) return
    try {
      const { mavlinkService } = await import('../../../services/mavlinkService.js')
      await mavlinkService.requestHomePosition()
    } catch { /* it reports its home on its own as well */ }
  }
  watch(() => connection.connected, (up) => up && askHome(), { immediate: true })

  return {
    toast, counts, uploadSummary, clearNoteList, warnings, warningsByIndex,
    upload, download, clearOnVehicle, uploadPoints, removePoint, runMenu, flyTo,
  }
}
