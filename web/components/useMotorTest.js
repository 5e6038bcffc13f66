// The motor-test controller inside a component: the program's MAVLink service, the link and armed
// state from the stores, the window and the close request, and the confirmation shown by
// MotorTestConfirm. Leaving the component (its tab or page) stops a running test. A test cut off by a
// lost link is also told in the frame's dialog, since the page itself goes with the link.
//
//   const motorTest = useMotorTest({ motorCount: () => 8, duration: { min: 1, max: 10 } })
//   motorTest.controller.start(3, { throttle: 5, duration: 2 })
//   <MotorTestConfirm :request="motorTest.question.value" @answer="motorTest.answer" />
import { onBeforeUnmount, reactive, shallowRef, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { desktopAPI } from '../services/desktopAPI.js'
import { mavlinkService } from '../services/mavlinkService.js'
import { createMotorTestController, REASON } from '../services/motorTest/motorTestController.js'
import { useConnectionStore } from '../stores/connection.js'
import { useTelemetryStore } from '../stores/telemetry.js'
import { useDialog } from './useDialog.js'

export function useMotorTest({ motorCount, duration, throttle, instanceOf, clearResults = false, testArms = false, service = mavlinkService }) {
  const connection = useConnectionStore()
  const telemetry = useTelemetryStore()
  const question = shallowRef(null)
  let settle = null

  function confirm({ kind, motor, motors, throttle: value, duration: seconds, highThrottle, signal }) {
    return new Promise((resolve) => {
      settle = (answer) => {
        settle = null
        question.value = null
        resolve(answer)
      }
      question.value = { kind, motor, motors, throttle: value, duration: seconds, highThrottle }
      signal.addEventListener('abort', () => settle?.(null))
    })
  }

  const vehicle = {
    connected: () => connection.connected,
    armed: () => Boolean(telemetry.armed),
    subscribe: (fn) => watch(() => [connection.connected, Boolean(telemetry.armed)], fn, { flush: 'sync' }),
  }
  const controller = createMotorTestController({
    service,
    vehicle,
    confirm,
    motorCount,
    duration,
    ...(throttle ? { throttle } : {}),
    ...(instanceOf ? { instanceOf } : {}),
    clearResults,
    testArms,
    document: globalThis.document,
    desktop: desktopAPI,
    state: reactive({}),
  })
  const { t } = useI18n()
  const dialog = useDialog()
  watch(() => controller.state.notice, (notice) => {
    if (notice === REASON.LINK_LOST) dialog.alert(t('motorTest.notices.linkLost'), { title: t('motorTest.title'), variant: 'warning' })
  }, { flush: 'sync' })
  onBeforeUnmount(() => controller.dispose())

  return { controller, state: controller.state, question, answer: (answer) => settle?.(answer) }
}
