// The outputs page's motor test inside the page: the MSP service and the stores, the danger question
// before it starts, and every way it must end on this page: the switch, arming, leaving the page, a
// hidden window, quitting and a lost link (whose owed resting values go out first after the next
// handshake, before the page loads again).
//
//   const motorTest = useMotorTestPage(() => page)   // the page of useInavPage, made after this
//   motorTest.switchOn()       // armed check, the question, then on
//   <MotorTestQuestion :open="motorTest.asking.value" @answer="motorTest.answer" />
import { computed, getCurrentInstance, inject, onBeforeUnmount, reactive, ref, watch } from 'vue'
import { matchedRouteKey, onBeforeRouteLeave } from 'vue-router'
import { beforeQuit } from '../../../components/quitCountdown.js'
import { hasFeature } from '../../../services/inav/inavTables.js'
import { mspService } from '../../../services/mspService.js'
import { useConnectionStore } from '../../../stores/connection.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { useInavSessionStore } from '../../../stores/inavSession.js'
import { MOTOR_OUTPUTS, STOP, createMotorTest, motorRange } from './motorTest.js'

export function useMotorTestPage(pageOf) {
  const fc = useInavFcStore()
  const session = useInavSessionStore()
  const connection = useConnectionStore()

  const reversible = computed(() => hasFeature(fc.FEATURES, 'REVERSIBLE_MOTORS'))
  const range = computed(() => motorRange({ reversible: reversible.value, misc: fc.MISC, reversibleMotors: fc.REVERSIBLE_MOTORS }))
  const motorCount = computed(() => Math.min(MOTOR_OUTPUTS, fc.MOTOR_RULES.length))
  const test = createMotorTest({
    send: (values, fill, options) => mspService.sendMotorTest(values, fill, options),
    motorCount: () => motorCount.value,
    range: () => range.value,
    armed: () => Boolean(fc.CONFIG?.armed),
    state: reactive({}),
  })

  const asking = ref(false)
  let settle = null
  const ask = () => new Promise((resolve) => {
    settle = (answer) => {
      settle = null
      asking.value = false
      resolve(answer)
    }
    asking.value = true
  })
  const answer = (value) => settle?.(value ?? null)

  async function switchOn() {
    if (test.state.enabled || asking.value || fc.CONFIG?.armed) return
    const page = pageOf()
    await page.whenDisarmed(async () => {
      const reply = await ask()
      // The craft may have armed or the link gone while the question was open.
      if (!reply?.propellersOff || !page.live) return
      test.enable({ highAllowed: reply.highThrottle === true, outputs: fc.MOTOR_DATA })
    })
  }

  const switchOff = () => test.stop(STOP.USER)

  // Arming ends the test and closes an open question.
  watch(() => Boolean(fc.CONFIG?.armed), (armed) => {
    if (!armed) return
    answer(null)
    test.stop(STOP.ARMED)
  }, { flush: 'sync' })

  const live = () => connection.connected && session.connectionValid
  watch(live, (up) => {
    if (up) return
    answer(null)
    test.linkLost()
  }, { flush: 'sync' })
  // Synchronous, so that the owed resting values are the first request after the handshake.
  watch(() => session.connectionValid, (valid) => {
    if (valid && connection.connected) test.linkBack()
  }, { flush: 'sync' })

  const onVisibility = () => {
    if (document.visibilityState === 'hidden') test.stop(STOP.HIDDEN)
  }
  document.addEventListener('visibilitychange', onVisibility)

  let unregisterQuit = null
  watch(() => test.state.enabled, (on) => {
    unregisterQuit?.()
    unregisterQuit = on ? beforeQuit(() => test.stop(STOP.QUIT)) : null
  }, { flush: 'sync' })

  if (getCurrentInstance() && inject(matchedRouteKey, null)?.value) {
    onBeforeRouteLeave(() => {
      test.stop(STOP.LEAVE)
      return true
    })
  }
  onBeforeUnmount(() => {
    answer(null)
    test.dispose()
    unregisterQuit?.()
    document.removeEventListener('visibilitychange', onVisibility)
  })

  return { test, state: test.state, range, reversible, motorCount, asking, answer, switchOn, switchOff }
}
