// The panel's cards run their controls through this: the MAVLink service, the stores, the dialogs,
// and a send gate that closes when the link goes or the card leaves the page.
import { computed, onBeforeUnmount } from 'vue'
import { useI18n } from 'vue-i18n'
import { useDialog } from '../../../components/useDialog.js'
import { mavlinkService } from '../../../services/mavlinkService.js'
import { useConnectionStore } from '../../../stores/connection.js'
import { useMissionStore } from '../../../stores/mission.js'
import { useTelemetryStore } from '../../../stores/telemetry.js'
import { runControl } from './flightActions.js'

export function useActionRunner() {
  const { t, te } = useI18n()
  const connection = useConnectionStore()
  let left = false
  onBeforeUnmount(() => { left = true })
  const context = {
    service: mavlinkService,
    mission: useMissionStore(),
    telemetry: useTelemetryStore(),
    dialog: useDialog(),
    t,
    te,
    canSend: () => Boolean(connection.connected) && !left,
  }
  return {
    connected: computed(() => Boolean(connection.connected)),
    run: (id, arg) => runControl(id, context, arg),
  }
}
