// The calibration procedures of the Sensors page: the check before a start, what each button sends,
// and the hazards around them (the motor-interference measurement spins the motors under the pilot's
// throttle; the ESC calibration drives the ESCs at full throttle). Outcomes go to the calibration
// store only; the page shows them from there.
//
//   const procedures = createCalibrationProcedures({ calibration, service, telemetry, dialog, t,
//     firmwareId: () => plugin?.id, adapter: () => plugin?.getCalibrationAdapter(), desktop: desktopAPI })
//   onMounted(procedures.attach); onUnmounted(procedures.detach)
//   await procedures.startLevel()                        // true once sent, false when refused
//   if (await procedures.confirmLeave()) next()          // before leaving the page
//
// Dialog texts of the Sensors page's catalogue (web/locales/<lang>/sensors.js) used here:
//   sensors.calGuardTitle                 "Cannot Start Calibration"
//   sensors.calGuardNoHeartbeat           "No heartbeat from the flight controller. Check the connection and try again."
//   sensors.calGuardNotReady              "Flight controller is not ready (initializing / booting). Please wait."
//   sensors.calGuardArmed                 "Flight controller is armed or active. Disarm before calibration."
//   sensors.calGuardPowerOff              "Flight controller is powered off or in flight termination — calibration unavailable."
//   sensors.calGuardCritical              "Flight controller reports a critical/emergency state. Continue anyway?"
//   sensors.calGuardBusy                  "Flight controller is already calibrating. Send a new calibration command anyway?"
//   sensors.calGuardNoCompass             "No compass detected. Connect the flight controller and confirm compass hardware is recognised before calibrating."
//   sensors.compassConfig.largeVehicle    "Large Vehicle Cal" (title of the heading prompt)
//   sensors.compassConfig.headingPrompt   "Enter current true heading (degrees):"
//   sensors.compassMot.title              "CompassMot Motor Interference"
//   sensors.compassMot.warning            "DANGER: This will spin motors! Make sure propellers are removed!"
//   sensors.esc.title                     "ESC Calibration"
//   sensors.escPropsConfirm               "ESC calibration will spin motors at full throttle. Remove all propellers and follow your FC vendor's manual. Confirm propellers are removed and continue?"
//   sensors.esc.px4DisconnectConfirm      "Disconnect the battery from the vehicle, remove all propellers, then click OK to start calibration. PX4 will tell you when to plug the battery back in."
//   sensors.esc.px4LeaveConfirm           "An ESC calibration is running. Leave the page and cancel it?"
//   sensors.airspeed.title                "Airspeed Configuration"
//   sensors.airspeed.px4Confirm           "Make sure the pitot tube is in still air (no wind, no breath, no fan), then click OK to start. Calibration takes a few seconds."
import { effectScope, watch } from 'vue'
import { COMPASSMOT_LIMIT_MS } from '../../services/mavlink/calibrationTiming.js'

// The check before a calibration starts, on the telemetry of the active vehicle:
// {action: 'proceed'}, {action: 'refuse', key, variant} (an alert) or {action: 'ask', key, variant}
// (a confirmation); key names the dialog text in the Sensors page's catalogue.
export function calibrationCheck({ telemetry, now = Date.now } = {}) {
  const lastHeartbeat = telemetry?.lastHeartbeatTime
  if (!lastHeartbeat || now() - lastHeartbeat > HEARTBEAT_STALE_MS) return refuse('sensors.calGuardNoHeartbeat', 'danger')
  const status = telemetry.systemStatus
  if (status === MAV_STATE.UNINIT || status === MAV_STATE.BOOT) return refuse('sensors.calGuardNotReady', 'warning')
  if (telemetry.armed || status === MAV_STATE.ACTIVE) return refuse('sensors.calGuardArmed', 'danger')
  if (status === MAV_STATE.POWEROFF || status === MAV_STATE.FLIGHT_TERMINATION) return refuse('sensors.calGuardPowerOff', 'danger')
  if (status === MAV_STATE.CRITICAL || status === MAV_STATE.EMERGENCY) return ask('sensors.calGuardCritical', 'danger')
  if (status === MAV_STATE.CALIBRATING) return ask('sensors.calGuardBusy', 'warning')
  return { action: 'proceed' }
}

export function createCalibrationProcedures({
  calibration,
  service,
  telemetry,
  dialog,
  t,
  firmwareId = () => 'ardupilot',
  adapter = () => null,
  desktop = null,
  now = () => Date.now(),
  setTimeout: startTimer = (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: stopTimer = (id) => globalThis.clearTimeout(id),
  setInterval: startInterval = (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: stopInterval = (id) => globalThis.clearInterval(id),
}) {
  const self = {}
  let attached = false
  let scope = null
  let endCloseListener = null
  let compassSilenceTimer = null
  let compassMotLimitTimer = null
  let lastMotStatusAt = null
  let ending = null
  const afterEnding = []
  // The starts waiting in their dialogs: a second press must not send a second start.
  const starting = new Set()

  const log = (key, type = 'info', values) => calibration.addStatus(t(`calibration.${key}`, values), type)
  const isPx4 = () => firmwareId() === 'px4'

  function attach() {
    attached = true
    pageWithStore = self
    service.setCalibrationStore(calibration)
    if (scope) return // still ending the measurement after a detach: its watchers are alive
    scope = effectScope(true)
    scope.run(() => {
      watch(() => calibration.compassMotStatusCount, () => {
        lastMotStatusAt = now()
        // The vehicle still measures with nobody ending it (the link came back): end it first.
        if (calibration.compassMotInterrupted && !calibration.compassMotFinishing) endCompassMot()
      }, { flush: 'sync' })
      watch(() => calibration.compassMotState, (state) => state !== RUNNING && clearMotLimit(), { flush: 'sync' })
      watch(() => calibration.compassState, (state) => (state === RUNNING ? armCompassSilence() : clearCompassSilence()), { flush: 'sync', immediate: true })
      watch(() => calibration.compassActivity, () => calibration.compassState === RUNNING && armCompassSilence(), { flush: 'sync' })
    })
    const end = desktop?.onCloseRequested?.(() => {
      if (calibration.compassMotState === RUNNING) endCompassMot()
    })
    endCloseListener = typeof end === 'function' ? end : null
  }

  // Leaving the page ends a running measurement; the store stays attached until the vehicle has
  // stopped reporting (or the ending gave up), so the ending can tell.
  function detach() {
    attached = false
    clearCompassSilence()
    if (calibration.compassMotState === RUNNING) endCompassMot(release)
    else if (ending) afterEnding.push(release)
    else release()
  }

  function release() {
    if (attached) return
    clearCompassSilence()
    clearMotLimit()
    scope?.stop()
    scope = null
    endCloseListener?.()
    endCloseListener = null
    // A page that came back meanwhile has attached the store again.
    if (pageWithStore === self) {
      pageWithStore = null
      service.setCalibrationStore(null)
    }
  }

  // The check and then, unless refused, the procedure's own questions; false stops the start.
  async function passesCheck() {
    const verdict = calibrationCheck({ telemetry, now })
    if (verdict.action === 'proceed') return true
    const options = { title: t('sensors.calGuardTitle'), variant: verdict.variant }
    if (verdict.action === 'refuse') {
      await dialog.alert(t(verdict.key), options)
      return false
    }
    return (await dialog.confirm(t(verdict.key), options)) === true
  }

  // A confirmation before something that spins motors; the vehicle's state is looked at again
  // afterwards, since it may have changed while the question was open.
  async function confirmHazard(message, options) {
    if ((await dialog.confirm(message, options)) !== true) return false
    const verdict = calibrationCheck({ telemetry, now })
    if (verdict.action !== 'refuse') return true
    await dialog.alert(t(verdict.key), { title: t('sensors.calGuardTitle'), variant: verdict.variant })
    return false
  }

  async function passesCompassPresence() {
    if (isPx4() || calibration.detectedCompassCount > 0) return true
    await dialog.alert(t('sensors.calGuardNoCompass'), { title: t('sensors.calGuardTitle'), variant: 'warning' })
    return false
  }

  // Runs a start: nothing when the firmware lacks the calibration (its capability), while it runs
  // or while another press of it waits in its dialogs; else questions(), then begin() (the store's
  // state and log lines) and send(), whose answer goes to the store. Resolves true once sent.
  async function start(name, { isRunning, questions, begin, kind, send, answer = commandAnswer, capability = name }) {
    // A firmware without the calibration would read its command as another one.
    if (adapter()?.capabilities?.[capability] === false) return false
    if (isRunning() || starting.has(name)) return false
    starting.add(name)
    try {
      if (!(await questions())) return false
      // The page was left while a question was open: nobody is watching this run.
      if (!attached) return false
      begin()
      const handle = calibration.answerFor(kind)
      answer(sendSafely(send)).then(handle)
      return true
    } finally {
      starting.delete(name)
    }
  }

  const startAccel = () => start('accel', {
    isRunning: () => calibration.accelState === RUNNING,
    questions: passesCheck,
    begin() {
      calibration.clearStatus()
      calibration.resetAccel()
      calibration.accelState = RUNNING
      log('accelStarting')
    },
    kind: 'accel',
    send: () => service.startAccelCalibration(),
  })

  async function confirmAccelPosition() {
    if (calibration.accelState !== RUNNING || !calibration.accelWaitingConfirm) return false
    const position = calibration.accelCurrentPos
    calibration.accelWaitingConfirm = false
    const handle = calibration.answerFor('accelPosition')
    commandAnswer(sendSafely(() => service.confirmAccelPosition(position))).then(handle)
    return true
  }

  const startLevel = () => start('level', {
    isRunning: () => calibration.levelState === RUNNING,
    questions: passesCheck,
    begin() {
      calibration.clearStatus()
      calibration.startLevel()
    },
    kind: 'level',
    send: () => service.startLevelCalibration(),
  })

  const startBaro = () => start('baro', {
    isRunning: () => calibration.baroState === RUNNING,
    questions: passesCheck,
    begin() {
      calibration.clearStatus()
      calibration.startBaro()
    },
    kind: 'baro',
    send: () => service.startBaroCalibration(),
  })

  const startCompass = () => start('compass', {
    isRunning: () => calibration.compassState === RUNNING,
    questions: async () => (await passesCheck()) && (await passesCompassPresence()),
    begin() {
      calibration.clearStatus()
      calibration.resetCompass()
      calibration.compassState = RUNNING
      log('compassStarting')
    },
    kind: 'compass',
    send: () => service.startCompassCalibration(1),
  })

  async function cancelCompass() {
    if (calibration.compassState !== RUNNING) return false
    const handle = calibration.answerFor('compassCancel')
    const sent = sendSafely(() => service.cancelCompassCalibration())
    calibration.compassState = IDLE
    log('compassCancelled')
    commandAnswer(sent).then(handle)
    return true
  }

  async function acceptCompass() {
    const handle = calibration.answerFor('compassAccept')
    commandAnswer(sendSafely(() => service.acceptCompassCalibration())).then(handle)
    return true
  }

  let heading = null
  const startLargeVehicle = () => start('compass', {
    capability: 'interactiveMagCal',
    isRunning: () => calibration.compassState === RUNNING,
    async questions() {
      if (!(await passesCheck()) || !(await passesCompassPresence())) return false
      const answer = await dialog.prompt(t('sensors.compassConfig.headingPrompt'), '0', { title: t('sensors.compassConfig.largeVehicle') })
      if (answer === null || answer === undefined) return false
      heading = parseHeading(answer)
      if (heading !== null) return true
      log('invalidHeading', 'error')
      return false
    },
    begin() {
      calibration.compassState = RUNNING
      log('largeVehicleStarting', 'info', { heading })
    },
    kind: 'largeVehicle',
    send: () => service.startFixedYawMagCal(heading),
  })

  // Start asks twice (the check, then the danger), Finish never asks: ending must always be possible.
  const startCompassMot = () => start('compassMot', {
    isRunning: () => calibration.compassMotState === RUNNING || calibration.compassMotFinishing,
    questions: async () => (await passesCheck()) &&
      (await confirmHazard(t('sensors.compassMot.warning'), { title: t('sensors.compassMot.title'), variant: 'danger' })),
    begin() {
      calibration.resetCompassMot()
      calibration.dismissCompassMotInterrupted()
      calibration.compassMotState = RUNNING
      calibration.clearStatus()
      log('compassMotStarting')
      lastMotStatusAt = null
      clearMotLimit()
      compassMotLimitTimer = startTimer(() => {
        compassMotLimitTimer = null
        if (calibration.compassMotState === RUNNING) endCompassMot()
      }, COMPASSMOT_LIMIT_MS)
    },
    kind: 'compassMot',
    send: () => service.startCompassMotCalibration(),
  })

  async function finishCompassMot() {
    if (calibration.compassMotState !== RUNNING && !calibration.compassMotInterrupted) return false
    endCompassMot()
    return true
  }

  // The ending acknowledgement, again every 500 ms, until the vehicle has sent no COMPASSMOT_STATUS
  // for a second (or said it finished); after 3 s without that the user is told to lower the
  // throttle and disarm. then: called once the ending is over, whatever its outcome.
  function endCompassMot(then) {
    if (then) afterEnding.push(then)
    if (ending) return
    clearMotLimit()
    calibration.beginCompassMotFinish()
    const startedAt = now()
    service.finishCompassMot()
    ending = startInterval(() => {
      if (!calibration.compassMotFinishing) return endingOver()
      const quietSince = Math.max(lastMotStatusAt ?? startedAt, startedAt)
      if (now() - quietSince >= COMPASSMOT_QUIET_MS) {
        calibration.endCompassMotFinish(true)
        return endingOver()
      }
      if (now() - startedAt >= COMPASSMOT_ENDING_MS) {
        calibration.endCompassMotFinish(false)
        return endingOver()
      }
      service.finishCompassMot()
    }, COMPASSMOT_ENDING_REPEAT_MS)
  }

  function endingOver() {
    stopInterval(ending)
    ending = null
    for (const then of afterEnding.splice(0)) then()
  }

  const startEsc = () => (isPx4() ? startPx4Esc() : startArduPilotEsc())

  // The parameter is written at once (not staged); it is set only when the vehicle echoes it.
  const startArduPilotEsc = () => start('esc', {
    isRunning: () => calibration.escState === RUNNING,
    questions: async () => (await passesCheck()) &&
      (await confirmHazard(t('sensors.escPropsConfirm'), { title: t('sensors.esc.title'), variant: 'danger' })),
    begin() {
      calibration.resetEsc()
      calibration.escState = RUNNING
      calibration.clearStatus()
      log('escSetting')
    },
    kind: 'escParam',
    send: () => service.startEscCalibration(),
    answer: writeAnswer,
  })

  const startPx4Esc = () => start('esc', {
    isRunning: () => calibration.escState === RUNNING,
    questions: async () => (await passesCheck()) &&
      (await confirmHazard(t('sensors.esc.px4DisconnectConfirm'), { title: t('sensors.esc.title'), variant: 'danger' })),
    begin() {
      calibration.resetEsc()
      calibration.escState = RUNNING
      calibration.clearStatus()
      calibration.escConnectBatteryPrompt = false
      log('escPx4Starting')
    },
    kind: 'esc',
    send: () => service.startEscCalibration(),
  })

  // ArduPilot: ESC_CALIBRATION back to 0 (echoed); PX4: the calibration stopped.
  async function cancelEscCalibration() {
    const handle = calibration.answerFor('escCancel')
    const sent = sendSafely(() => service.cancelEscCalibration())
    ;(isPx4() ? commandAnswer(sent) : writeAnswer(sent)).then(handle)
    return true
  }

  const startAirspeed = () => start('airspeed', {
    isRunning: () => calibration.airspeedState === RUNNING,
    questions: async () => (await passesCheck()) &&
      (await dialog.confirm(t('sensors.airspeed.px4Confirm'), { title: t('sensors.airspeed.title'), variant: 'warning' })) === true,
    begin() {
      calibration.resetAirspeed()
      calibration.airspeedState = RUNNING
      calibration.clearStatus()
      log('airspeedPx4Starting')
    },
    kind: 'airspeed',
    send: () => service.startAirspeedCalibration(),
  })

  // A PX4 ESC calibration does not outlive the page: leaving asks, then cancels it. true: leave.
  async function confirmLeave() {
    if (!isPx4() || calibration.escState !== RUNNING) return true
    const leave = await dialog.confirm(t('sensors.esc.px4LeaveConfirm'), { title: t('sensors.esc.title'), variant: 'warning' })
    if (leave !== true) return false
    await cancelEscCalibration()
    return true
  }

  function armCompassSilence() {
    clearCompassSilence()
    compassSilenceTimer = startTimer(() => {
      compassSilenceTimer = null
      calibration.endCompassSilent()
    }, COMPASS_SILENCE_MS)
  }

  function clearCompassSilence() {
    if (compassSilenceTimer !== null) stopTimer(compassSilenceTimer)
    compassSilenceTimer = null
  }

  function clearMotLimit() {
    if (compassMotLimitTimer !== null) stopTimer(compassMotLimitTimer)
    compassMotLimitTimer = null
  }

  return Object.assign(self, {
    attach, detach,
    startAccel, confirmAccelPosition, startLevel, startBaro,
    startCompass, cancelCompass, acceptCompass, startLargeVehicle,
    startCompassMot, finishCompassMot,
    startEsc, cancelEscCalibration, startAirspeed,
    confirmLeave,
  })
}

// The procedures whose page holds the store attached; a page gone but still ending a measurement
// leaves the store to a page that came back meanwhile.
let pageWithStore = null

const IDLE = 'idle'
const RUNNING = 'running'
const HEARTBEAT_STALE_MS = 3000
const COMPASS_SILENCE_MS = 30000
const COMPASSMOT_QUIET_MS = 1000
const COMPASSMOT_ENDING_REPEAT_MS = 500
const COMPASSMOT_ENDING_MS = 3000
const MAV_STATE = { UNINIT: 0, BOOT: 1, CALIBRATING: 2, STANDBY: 3, ACTIVE: 4, CRITICAL: 5, EMERGENCY: 6, POWEROFF: 7, FLIGHT_TERMINATION: 8 }
const MAV_RESULT_FAILED = 4
const MAV_RESULT_TIMEOUT = -1
const MAV_RESULT_CANCELED = -2

const refuse = (key, variant) => ({ action: 'refuse', key, variant })
const ask = (key, variant) => ({ action: 'ask', key, variant })

// What send() returns; a send that throws is a command the vehicle never got.
function sendSafely(send) {
  try {
    return send()
  } catch (error) {
    return Promise.reject(error)
  }
}

// The MAV_RESULT of a tracked command; nothing to wait for counts as no answer.
function commandAnswer(sent) {
  if (!sent || typeof sent.then !== 'function') return Promise.resolve(sent ?? MAV_RESULT_TIMEOUT)
  return sent.then((result) => result ?? MAV_RESULT_FAILED, () => MAV_RESULT_TIMEOUT)
}

// A confirmed parameter write as a MAV_RESULT: the echo is the acceptance.
function writeAnswer(sent) {
  if (!sent || typeof sent.then !== 'function') return Promise.resolve(MAV_RESULT_TIMEOUT)
  return sent.then(() => 0, (error) => {
    const text = String(error?.message ?? error)
    if (/timeout/i.test(text)) return MAV_RESULT_TIMEOUT
    if (/cancel/i.test(text)) return MAV_RESULT_CANCELED
    return MAV_RESULT_FAILED
  })
}

// A heading typed by the user: a decimal number of degrees from 0 to 360, else null.
function parseHeading(text) {
  const trimmed = String(text).trim()
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(trimmed)) return null
  const value = Number(trimmed)
  return value >= 0 && value <= 360 ? value : null
}
