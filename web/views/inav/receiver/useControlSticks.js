// The receiver page's control sticks, wired to the MSP service, the link, the arming state, the danger
// question and quitting; leaving the page ends them with the rest frame.
import { onBeforeUnmount, reactive } from 'vue'
import { beforeQuit } from '../../../components/quitCountdown.js'
import { useDialog } from '../../../components/useDialog.js'
import { t } from '../../../locales/index.js'
import { mspService } from '../../../services/mspService.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { useInavSessionStore } from '../../../stores/inavSession.js'
import { useConnectionStore } from '../../../stores/connection.js'
import { createControlSticks } from './controlSticks.js'

// page: what useInavPage returned; onClosed(reason): the panel closed while the page stays.
export function useControlSticks({ page, onClosed }) {
  const dialog = useDialog()
  const connection = useConnectionStore()
  const session = useInavSessionStore()
  const fc = useInavFcStore()

  const sticks = createControlSticks({
    service: mspService,
    state: reactive({}),
    connected: () => connection.connected && session.connectionValid,
    armed: () => Boolean(fc.CONFIG?.armed),
    disarmedNow: async () => Boolean(await page.whenDisarmed(() => true)),
    confirm: () => dialog.confirm(t('inav.receiver.mspConfirmBody'), {
      title: t('inav.receiver.mspConfirmTitle'),
      confirmText: t('inav.receiver.mspEnable'),
      cancelText: t('inav.receiver.mspCancel'),
      variant: 'danger',
    }),
    beforeQuit,
    onClosed,
    onRestFailed: (error, reason) => {
      if (reason !== 'quit' && connection.connected) dialog.alert(t('inav.receiver.mspRestFailed', { error: error?.message || String(error) }))
    },
  })
  onBeforeUnmount(() => sticks.dispose())
  return sticks
}
