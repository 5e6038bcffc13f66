import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { reactive } from 'vue'
import i18n, { loadLocaleMessages } from '../../locales/index.js'
import en from '../../locales/en/calibration.js'
import { COMPASSMOT_LIMIT_MS } from '../../services/mavlink/calibrationTiming.js'
import { useCalibrationStore } from '../../stores/calibration.js'
import { calibrationCheck, createCalibrationProcedures } from './calibrationProcedures.js'

const STARTS = {
  startAccel: 'startAccelCalibration',
  startLevel: 'startLevelCalibration',
  startBaro: 'startBaroCalibration',
  startCompass: 'startCompassCalibration',
  startLargeVehicle: 'startFixedYawMagCal',
  startCompassMot: 'startCompassMotCalibration',
  startEsc: 'startEscCalibration',
  startAirspeed: 'startAirspeedCalibration',
}

// A stand-in for the MAVLink service: every command waits until the test answers it.
function fakeService() {
  const pending = new Map()
  const service = { setCalibrationStore: vi.fn(), finishCompassMot: vi.fn() }
  const commands = [...Object.values(STARTS), 'confirmAccelPosition', 'cancelCompassCalibration', 'acceptCompassCalibration', 'cancelEscCalibration']
  for (const name of commands) {
    service[name] = vi.fn(() => new Promise((resolve, reject) => pending.set(name, { resolve, reject })))
  }
  // Settles the last call of the operation (a MAV_RESULT, or a rejection of a parameter write).
  service.answer = async (name, result) => {
    pending.get(name).resolve(result)
    await vi.advanceTimersByTimeAsync(0)
  }
  service.fail = async (name, error) => {
    pending.get(name).reject(error)
    await vi.advanceTimersByTimeAsync(0)
  }
  return service
}

function fakeDialog() {
  const dialog = { answers: { confirm: true, prompt: '0' } }
  dialog.alert = vi.fn(async () => {})
  dialog.confirm = vi.fn(async () => dialog.answers.confirm)
  dialog.prompt = vi.fn(async () => dialog.answers.prompt)
  return dialog
}

let world
// The page's own texts by key (that catalogue is the page's); the log lines as the user reads them.
const t = (key, values) => (key.startsWith('calibration.') ? i18n.global.t(key, values) : key)

// A page with an ArduPilot copter (or PX4) that is ready to calibrate and has one compass.
function openPage({ firmware = 'ardupilot', capabilities = {} } = {}) {
  const calibration = useCalibrationStore()
  calibration.loadCompassConfig({ params: [{ name: 'COMPASS_DEV_ID', value: 1 + 8 + 30 * 256 + 13 * 65536 }, { name: 'COMPASS_USE', value: 1 }] })
  const service = fakeService()
  const telemetry = reactive({ lastHeartbeatTime: Date.now(), systemStatus: 3, armed: false })
  const dialog = fakeDialog()
  const desktop = { closeRequested: null, onCloseRequested: vi.fn((fn) => ((desktop.closeRequested = fn), () => (desktop.closeRequested = null))) }
  const make = () => createCalibrationProcedures({
    calibration, service, telemetry, dialog, t,
    firmwareId: () => firmware, adapter: () => ({ capabilities }), desktop,
  })
  const procedures = make()
  procedures.attach()
  world = { calibration, service, telemetry, dialog, desktop, procedures, make }
  return world
}

const sent = (name) => world.service[name].mock.calls
const logged = () => world.calibration.statusMessages.map((m) => m.text)
// COMPASSMOT_STATUS every 100 ms from now for ms.
async function motStatusFor(ms) {
  for (let t = 0; t < ms; t += 100) {
    world.calibration.onCompassMotStatus(400, 20, 8, 1, 2, 3)
    await vi.advanceTimersByTimeAsync(100)
  }
}

beforeAll(() => loadLocaleMessages('en'))

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(Date.UTC(2026, 4, 5, 6, 7, 8))
})

afterEach(() => {
  world?.procedures.detach()
  world = null
  vi.useRealTimers()
})

describe('calibrationCheck', () => {
  const now = () => Date.UTC(2026, 4, 5, 6, 7, 8)
  // last heartbeat (ms before now, null for none), system status, armed -> the verdict
  it.each([
    [null, 3, false, 'refuse', 'sensors.calGuardNoHeartbeat'],
    [3100, 3, false, 'refuse', 'sensors.calGuardNoHeartbeat'],
    [2900, 3, false, 'proceed', undefined],
    [0, 0, false, 'refuse', 'sensors.calGuardNotReady'],
    [0, 1, false, 'refuse', 'sensors.calGuardNotReady'],
    [0, 2, false, 'ask', 'sensors.calGuardBusy'],
    [0, 3, true, 'refuse', 'sensors.calGuardArmed'],
    [0, 4, false, 'refuse', 'sensors.calGuardArmed'],
    [0, 5, false, 'ask', 'sensors.calGuardCritical'],
    [0, 6, false, 'ask', 'sensors.calGuardCritical'],
    [0, 7, false, 'refuse', 'sensors.calGuardPowerOff'],
    [0, 8, false, 'refuse', 'sensors.calGuardPowerOff'],
    [3100, 4, true, 'refuse', 'sensors.calGuardNoHeartbeat'],
    [0, 1, true, 'refuse', 'sensors.calGuardNotReady'],
  ])('heartbeat %s ms old, status %s, armed %s: %s %s', (age, systemStatus, armed, action, key) => {
    const telemetry = { lastHeartbeatTime: age === null ? 0 : now() - age, systemStatus, armed }
    const verdict = calibrationCheck({ telemetry, now })
    expect([verdict.action, verdict.key]).toEqual([action, key])
  })
})

describe('the check before a start', () => {
  it.each(Object.entries(STARTS))('%s is refused with a heartbeat 3.1 s old, nothing sent', async (procedure, command) => {
    const { procedures, telemetry, dialog, calibration } = openPage()
    telemetry.lastHeartbeatTime = Date.now() - 3100
    expect(await procedures[procedure]()).toBe(false)
    expect(dialog.alert).toHaveBeenCalledWith('sensors.calGuardNoHeartbeat', { title: 'sensors.calGuardTitle', variant: 'danger' })
    expect(sent(command)).toEqual([])
    expect(dialog.confirm).not.toHaveBeenCalled()
    expect([calibration.accelState, calibration.compassMotState, calibration.escState]).toEqual(['idle', 'idle', 'idle'])
  })

  it.each([
    ['declined', false, 0, 'idle'],
    ['confirmed', true, 1, 'running'],
  ])('a calibrating vehicle asks first; %s, the level start is sent %s times', async (_, answer, times, state) => {
    const { procedures, telemetry, dialog, calibration } = openPage()
    telemetry.systemStatus = 2
    dialog.answers.confirm = answer
    await procedures.startLevel()
    expect(dialog.confirm).toHaveBeenCalledWith('sensors.calGuardBusy', expect.objectContaining({ variant: 'warning' }))
    expect(sent('startLevelCalibration')).toHaveLength(times)
    expect(calibration.levelState).toBe(state)
  })

  it('an armed vehicle cannot start the ESC calibration even after its warning was confirmed', async () => {
    const { procedures, telemetry, dialog } = openPage()
    dialog.confirm = vi.fn(async () => {
      telemetry.armed = true
      return true
    })
    expect(await procedures.startEsc()).toBe(false)
    expect(sent('startEscCalibration')).toEqual([])
    expect(dialog.alert).toHaveBeenCalledWith('sensors.calGuardArmed', expect.anything())
  })

  it('sends nothing once the page is left while a question is open', async () => {
    const { procedures, dialog } = openPage()
    let answer
    dialog.confirm = vi.fn(() => new Promise((resolve) => (answer = resolve)))
    const started = procedures.startCompassMot()
    await vi.advanceTimersByTimeAsync(0)
    procedures.detach()
    answer(true)
    expect(await started).toBe(false)
    expect(sent('startCompassMotCalibration')).toEqual([])
  })

  it('a second press while the first waits in its dialog sends one start', async () => {
    const { procedures, telemetry } = openPage()
    telemetry.systemStatus = 2
    await Promise.all([procedures.startBaro(), procedures.startBaro()])
    expect(sent('startBaroCalibration')).toHaveLength(1)
  })

  it('refuses the compass without a detected compass on ArduPilot, not on PX4', async () => {
    const ardupilot = openPage()
    ardupilot.calibration.loadCompassConfig({ params: [] })
    await ardupilot.procedures.startCompass()
    expect(ardupilot.dialog.alert).toHaveBeenCalledWith('sensors.calGuardNoCompass', expect.objectContaining({ variant: 'warning' }))
    expect(sent('startCompassCalibration')).toEqual([])
    ardupilot.procedures.detach()
    setActivePinia(createPinia())
    const px4 = openPage({ firmware: 'px4' })
    px4.calibration.loadCompassConfig({ params: [] })
    await px4.procedures.startCompass()
    expect(sent('startCompassCalibration')).toEqual([[1]])
  })

  it('starts nothing the firmware lacks (PX4 would read the CompassMot start as an airspeed one)', async () => {
    const { procedures, dialog } = openPage({ firmware: 'px4', capabilities: { compassMot: false } })
    expect(await procedures.startCompassMot()).toBe(false)
    expect(dialog.confirm).not.toHaveBeenCalled()
    expect(sent('startCompassMotCalibration')).toEqual([])
  })
})

describe('results of a run', () => {
  it.each([
    ['startLevel', 'startLevelCalibration', 'levelState', 0, 'success', en.levelComplete],
    ['startLevel', 'startLevelCalibration', 'levelState', -1, 'failed', en.noAnswer],
    ['startBaro', 'startBaroCalibration', 'baroState', 4, 'failed', en.baroRejected],
    ['startAccel', 'startAccelCalibration', 'accelState', -1, 'failed', en.noAnswer],
    ['startCompass', 'startCompassCalibration', 'compassState', 4, 'failed', en.compassRejected],
  ])('%s answered %s ends %s as %s', async (procedure, command, member, result, state, line) => {
    const { procedures, service, calibration } = openPage()
    expect(await procedures[procedure]()).toBe(true)
    expect(calibration[member]).toBe('running')
    await service.answer(command, result)
    expect(calibration[member]).toBe(state)
    expect(logged()[0]).toBe(line)
  })

  it('an accelerometer position is confirmed once, with the position the vehicle asked for', async () => {
    const { procedures, service, calibration } = openPage()
    await procedures.startAccel()
    await service.answer('startAccelCalibration', 0)
    calibration.onAccelPositionRequest(3)
    await procedures.confirmAccelPosition()
    await procedures.confirmAccelPosition()
    expect(sent('confirmAccelPosition')).toEqual([[3]])
    expect(calibration.accelWaitingConfirm).toBe(false)
    await service.answer('confirmAccelPosition', -1)
    expect([calibration.accelState, logged()[0]]).toEqual(['failed', en.noAnswer])
  })

  it.each([
    ['360', 360],
    ['12.5', 12.5],
    ['361', null],
    ['-1', null],
    ['abc', null],
    ['', null],
  ])('a large-vehicle heading of "%s" sends %s', async (text, heading) => {
    const { procedures, dialog, calibration } = openPage()
    dialog.answers.prompt = text
    await procedures.startLargeVehicle()
    expect(sent('startFixedYawMagCal')).toEqual(heading === null ? [] : [[heading]])
    expect(calibration.compassState).toBe(heading === null ? 'idle' : 'running')
    if (heading === null) expect(logged()[0]).toBe(en.invalidHeading)
  })

  it('a cancelled heading prompt sends and logs nothing', async () => {
    const { procedures, dialog } = openPage()
    dialog.answers.prompt = null
    await procedures.startLargeVehicle()
    expect(sent('startFixedYawMagCal')).toEqual([])
    expect(logged()).toEqual([])
  })

  it('a compass run silent for 30 s fails naming the compass; each message gives it another 30 s', async () => {
    const { procedures, calibration } = openPage()
    await procedures.startCompass()
    await vi.advanceTimersByTimeAsync(20000)
    calibration.onMagCalProgress(0, 10)
    await vi.advanceTimersByTimeAsync(29900)
    expect(calibration.compassState).toBe('running')
    await vi.advanceTimersByTimeAsync(100)
    expect(calibration.compassState).toBe('failed')
    expect(logged()[0]).toBe(en.compassSilent.replace('{compasses}', 'Compass 1'))
  })

  it('a cancelled compass run is idle at once and not failed later by its silence', async () => {
    const { procedures, calibration, service } = openPage()
    await procedures.startCompass()
    await procedures.cancelCompass()
    expect(calibration.compassState).toBe('idle')
    await service.answer('cancelCompassCalibration', 0)
    await vi.advanceTimersByTimeAsync(60000)
    expect(calibration.compassState).toBe('idle')
    expect(logged()).toEqual([en.compassCancelled, en.compassCancelled, en.compassStarting])
  })
})

describe('motor-interference measurement', () => {
  async function startMeasuring() {
    const page = openPage()
    expect(await page.procedures.startCompassMot()).toBe(true)
    return page
  }

  it('asks the danger question after the check and sends nothing when it is declined', async () => {
    const { procedures, dialog } = openPage()
    dialog.answers.confirm = false
    await procedures.startCompassMot()
    expect(dialog.confirm).toHaveBeenCalledWith('sensors.compassMot.warning', expect.objectContaining({ variant: 'danger' }))
    expect(sent('startCompassMotCalibration')).toEqual([])
  })

  it('Finish needs no check: a stale, armed vehicle still gets the ending', async () => {
    const { procedures, telemetry, service, dialog } = await startMeasuring()
    telemetry.lastHeartbeatTime = 0
    telemetry.armed = true
    dialog.alert.mockClear()
    await procedures.finishCompassMot()
    expect(service.finishCompassMot).toHaveBeenCalledTimes(1)
    expect(dialog.alert).not.toHaveBeenCalled()
  })

  // how the vehicle behaves after the first ending acknowledgement -> outcome, acknowledgements sent
  it.each([
    ['stops reporting', async () => {}, 'success', 2],
    ['reports for another 0.5 s', () => motStatusFor(500), 'success', 3],
    ['says it is done', () => world.calibration.onCalibrationStatusText('CompassMot done'), 'success', 1],
    ['answers the start', () => world.service.answer('startCompassMotCalibration', 0), 'success', 1],
    ['keeps reporting for 3 s', () => motStatusFor(3000), 'failed', 6],
  ])('a vehicle that %s after Finish: %s, $3 acknowledgements', async (_, vehicle, state, acks) => {
    const { procedures, calibration, service } = await startMeasuring()
    await motStatusFor(2000)
    await procedures.finishCompassMot()
    await vehicle()
    await vi.advanceTimersByTimeAsync(5000)
    expect(calibration.compassMotState).toBe(state)
    expect(service.finishCompassMot).toHaveBeenCalledTimes(acks)
    expect(calibration.compassMotInterrupted).toBe(state === 'failed')
    expect(logged()[0]).toBe(state === 'success' ? en.compassMotFinished : en.compassMotNotEnded)
  })

  it.each([
    ['the page is left', () => world.procedures.detach()],
    ['the window is asked to close', () => world.desktop.closeRequested()],
    ['two minutes have passed', () => vi.advanceTimersByTimeAsync(COMPASSMOT_LIMIT_MS - 1000)],
  ])('ends when %s', async (_, cause) => {
    const { service, calibration } = await startMeasuring()
    await vi.advanceTimersByTimeAsync(1000)
    expect(service.finishCompassMot).not.toHaveBeenCalled()
    await cause()
    expect(service.finishCompassMot).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(2000)
    expect(calibration.compassMotState).toBe('success')
  })

  it('keeps the store attached after the page is left until the vehicle has stopped reporting', async () => {
    const { procedures, service } = await startMeasuring()
    procedures.detach()
    await motStatusFor(600)
    expect(service.setCalibrationStore.mock.calls).toEqual([[world.calibration]])
    await vi.advanceTimersByTimeAsync(1000)
    expect(service.setCalibrationStore.mock.calls.at(-1)).toEqual([null])
  })

  it('after a dropped link the first report of the returned vehicle gets the ending, before anything else', async () => {
    const { procedures, calibration, service, make } = await startMeasuring()
    calibration.resetAll()
    procedures.detach()
    expect(calibration.compassMotInterrupted).toBe(true)
    // The page comes back with the link.
    const page = make()
    page.attach()
    expect(service.finishCompassMot).not.toHaveBeenCalled()
    calibration.onCompassMotStatus(400, 20, 8, 1, 2, 3)
    expect(service.finishCompassMot).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1500)
    expect(calibration.compassMotInterrupted).toBe(false)
    page.detach()
  })

  it('an unconfirmed ending is tried again at the next report of the vehicle', async () => {
    const { procedures, calibration, service } = await startMeasuring()
    await procedures.finishCompassMot()
    await motStatusFor(3000)
    expect([calibration.compassMotState, calibration.compassMotInterrupted]).toEqual(['failed', true])
    await vi.advanceTimersByTimeAsync(1000)
    expect(service.finishCompassMot).toHaveBeenCalledTimes(6)
    calibration.onCompassMotStatus(400, 20, 8, 1, 2, 3)
    expect(service.finishCompassMot).toHaveBeenCalledTimes(7)
  })
})

describe('ESC calibration', () => {
  it('ArduPilot: success and the reboot request only on the echo of ESC_CALIBRATION = 3', async () => {
    const { procedures, service, calibration, dialog } = openPage()
    await procedures.startEsc()
    expect(dialog.confirm).toHaveBeenCalledWith('sensors.escPropsConfirm', expect.objectContaining({ variant: 'danger' }))
    expect([calibration.escState, calibration.rebootRequired]).toEqual(['running', false])
    await service.answer('startEscCalibration', 3)
    expect([calibration.escState, calibration.rebootRequired, logged()[0]]).toEqual(['success', true, en.escScheduled])
  })

  it.each([
    [new Error('PARAM_SET timeout: ESC_CALIBRATION'), en.noAnswer],
    [new Error('PARAM_SET rejected: ESC_CALIBRATION (vehicle kept 0)'), en.escParamRejected],
  ])('ArduPilot: a write that fails (%s) fails the calibration', async (error, line) => {
    const { procedures, service, calibration } = openPage()
    await procedures.startEsc()
    await service.fail('startEscCalibration', error)
    expect([calibration.escState, calibration.rebootRequired, logged()[0]]).toEqual(['failed', false, line])
  })

  it('ArduPilot: the cancel writes 0 and is done on its echo', async () => {
    const { procedures, service, calibration } = openPage()
    await procedures.startEsc()
    await service.answer('startEscCalibration', 3)
    await procedures.cancelEscCalibration()
    expect(sent('cancelEscCalibration')).toHaveLength(1)
    expect(calibration.escState).toBe('success')
    await service.answer('cancelEscCalibration', 0)
    expect([calibration.escState, logged()[0]]).toEqual(['idle', en.escCancelled])
  })

  it.each([
    ['PX4, running, the user stays', 'px4', true, false, false, 0],
    ['PX4, running, the user leaves', 'px4', true, true, true, 1],
    ['PX4, not running', 'px4', false, null, true, 0],
    ['ArduPilot, running', 'ardupilot', true, null, true, 0],
  ])('leaving the page, %s', async (_, firmware, running, answer, leaves, cancels) => {
    const { procedures, calibration, dialog } = openPage({ firmware })
    if (running) await procedures.startEsc()
    dialog.confirm.mockClear()
    dialog.answers.confirm = answer
    expect(await procedures.confirmLeave()).toBe(leaves)
    expect(dialog.confirm).toHaveBeenCalledTimes(answer === null ? 0 : 1)
    expect(sent('cancelEscCalibration')).toHaveLength(cancels)
    if (cancels) {
      await world.service.answer('cancelEscCalibration', 0)
      expect(calibration.escState).toBe('idle')
    }
  })

  it('PX4: the battery prompt is cleared as the calibration starts', async () => {
    const { procedures, calibration } = openPage({ firmware: 'px4' })
    calibration.escConnectBatteryPrompt = true
    await procedures.startEsc()
    expect(sent('startEscCalibration')).toHaveLength(1)
    expect([calibration.escState, calibration.escConnectBatteryPrompt, logged()[0]]).toEqual(['running', false, en.escPx4Starting])
  })
})
