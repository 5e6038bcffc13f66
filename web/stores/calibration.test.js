import { beforeAll, beforeEach, afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { loadLocaleMessages } from '../locales/index.js'
import en from '../locales/en/calibration.js'
import { decodeDevId, getBusTypeName, getCompassDevTypeName, useCalibrationStore } from './calibration.js'

const RAD = Math.PI / 180
// A device id as ArduPilot packs it.
const devId = (busType, bus, address, devtype) => busType + bus * 8 + address * 256 + devtype * 65536
const params = (values) => ({ params: Object.entries(values).map(([name, value]) => ({ name, value })) })
const lastLog = (store) => store.statusMessages[0]

let store

beforeAll(() => loadLocaleMessages('en'))

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(Date.UTC(2026, 2, 3, 4, 5, 6))
  store = useCalibrationStore()
})

afterEach(() => vi.useRealTimers())

// Compasses 1..n detected and in use.
function compassesInUse(n) {
  const values = {}
  for (let i = 0; i < n; i++) {
    const suffix = i === 0 ? '' : String(i + 1)
    values[`COMPASS_DEV_ID${suffix}`] = devId(1, 1, 30 + i, 13)
    values[i === 0 ? 'COMPASS_USE' : `COMPASS_USE${suffix}`] = 1
  }
  store.loadCompassConfig(params(values))
}

describe('status texts', () => {
  // firmware, running calibration, text -> what changes
  it.each([
    ['ArduPilot', 'level', 'Trim saved', { levelState: 'success' }],
    ['ArduPilot', 'level', 'Level calibration failed', { levelState: 'failed' }],
    ['ArduPilot', 'baro', 'Barometer calibration complete', { baroState: 'success' }],
    ['ArduPilot', 'baro', 'Baro cal failed', { baroState: 'failed' }],
    ['ArduPilot', 'accel', 'Calibration successful', { accelState: 'success' }],
    ['ArduPilot', 'accel', 'Calibration FAILED', { accelState: 'failed' }],
    ['ArduPilot', 'esc', 'ESC calibration done', { escState: 'success' }],
    ['ArduPilot', 'compassMot', 'CompassMot finished', { compassMotState: 'running' }],
    ['PX4', 'accel', '[cal] front orientation detected', { accelCurrentPos: 4, accelWaitingConfirm: true }],
    ['PX4', 'accel', '[cal] down  orientation  detected', { accelCurrentPos: 1 }],
    ['PX4', 'accel', '[cal] calibration done: 2 accel', { accelState: 'success', accelWaitingConfirm: false }],
    ['PX4', 'accel', '[cal] calibration failed: detected motion', { accelState: 'failed' }],
    ['PX4', 'accel', '[cal] calibration cancelled', { accelState: 'idle', accelCurrentPos: -1 }],
    ['PX4', 'compass', '[cal] progress <45>', { compassOverallProgress: 45, compassState: 'running' }],
    ['PX4', 'compass', '[cal] progress 45', { compassOverallProgress: 45 }],
    ['PX4', 'compass', '[cal] progress <150>', { compassOverallProgress: 100 }],
    ['PX4', 'compass', '[cal] calibration done: mag', { compassState: 'success', rebootRequired: true }],
    ['PX4', 'compass', '[cal] calibration failed: mag', { compassState: 'failed' }],
    ['PX4', 'compass', '[cal] calibration canceled', { compassState: 'idle', compassOverallProgress: 0 }],
    ['PX4', 'esc', '[cal] Connect battery now', { escConnectBatteryPrompt: true, escState: 'running' }],
    // The start of PX4's ESC calibration names it: no success before its end.
    ['PX4', 'esc', '[cal] calibration started: 2 esc', { escState: 'running' }],
    ['PX4', 'esc', '[cal] calibration done: esc', { escState: 'success', escConnectBatteryPrompt: false }],
    ['PX4', 'esc', '[cal] calibration failed', { escState: 'failed', escConnectBatteryPrompt: false }],
    ['PX4', 'airspeed', '[cal] calibration done: airspeed', { airspeedState: 'success' }],
    ['PX4', 'airspeed', '[cal] calibration canceled', { airspeedState: 'idle' }],
  ])('%s, %s running: "%s" gives %o', (_, calibration, text, expected) => {
    store[`${calibration}State`] = 'running'
    if (calibration === 'esc') store.escConnectBatteryPrompt = text.includes('done') || text.includes('failed')
    store.onCalibrationStatusText(text)
    for (const [member, value] of Object.entries(expected)) expect(store[member], member).toEqual(value)
    expect(store.statusMessages.map((m) => m.text)).toContain(text)
  })

  it('a PX4 side seen and then done is the completed position, with no position current', () => {
    store.accelState = 'running'
    store.onCalibrationStatusText('[cal] back orientation detected')
    store.onCalibrationStatusText('[cal] back side done, rotate to a different side')
    expect([...store.accelCompletedPositions]).toEqual([5])
    expect([store.accelCurrentPos, store.accelWaitingConfirm]).toEqual([-1, false])
  })

  it('changes nothing of a calibration that is not running', () => {
    store.onCalibrationStatusText('Trim saved')
    store.onCalibrationStatusText('[cal] calibration done: mag')
    store.onCalibrationStatusText('[cal] front orientation detected')
    expect([store.levelState, store.compassState, store.accelCurrentPos, store.rebootRequired]).toEqual(['idle', 'idle', -1, false])
  })

  it('takes the closing text of the motor-interference measurement only once the program ends it', () => {
    store.compassMotState = 'running'
    store.onCalibrationStatusText('CompassMot done')
    expect(store.compassMotState).toBe('running')
    store.beginCompassMotFinish()
    store.onCalibrationStatusText('CompassMot done')
    expect([store.compassMotState, store.compassMotFinishing]).toEqual(['success', false])
  })

  it.each([
    ['Bad compass health', 'error'],
    ['Calibration FAILED: error 3', 'error'],
    ['Accel calibration complete', 'success'],
    ['Completed successfully, but bad offsets', 'error'],
    ['Place vehicle level', 'info'],
  ])('logs "%s" as %s', (text, type) => {
    store.onCalibrationStatusText(text)
    expect(lastLog(store)).toEqual({ text, type, time: Date.now() })
  })
})

describe('answers to the calibration commands', () => {
  // kind of command, the calibration running, result -> its state, log line (English key) and reboot flag
  it.each([
    ['level', 'level', 0, 'success', 'levelComplete'],
    ['level', 'level', 4, 'failed', 'levelRejected'],
    ['level', 'level', 1, 'failed', 'levelRejected'],
    ['level', 'level', 5, 'running', null],
    ['level', 'level', -1, 'failed', 'noAnswer'],
    ['level', 'level', -2, 'failed', 'superseded'],
    ['baro', 'baro', 0, 'success', 'baroComplete'],
    ['baro', 'baro', 3, 'failed', 'baroRejected'],
    ['baro', 'baro', -1, 'failed', 'noAnswer'],
    ['accel', 'accel', 0, 'running', null],
    ['accel', 'accel', 4, 'failed', 'accelRejected'],
    ['accelPosition', 'accel', -1, 'failed', 'noAnswer'],
    ['compass', 'compass', 0, 'running', null],
    ['compass', 'compass', 2, 'failed', 'compassRejected'],
    ['compass', 'compass', -1, 'failed', 'noAnswer'],
    ['largeVehicle', 'compass', 0, 'success', 'largeVehicleAccepted', true],
    ['largeVehicle', 'compass', 4, 'failed', 'largeVehicleFailed'],
    ['compassMot', 'compassMot', 0, 'success', 'compassMotFinished'],
    ['compassMot', 'compassMot', 4, 'failed', 'compassMotRejected'],
    ['escParam', 'esc', 0, 'success', 'escScheduled', true],
    ['escParam', 'esc', 4, 'failed', 'escParamRejected'],
    ['escParam', 'esc', -1, 'failed', 'noAnswer'],
    ['esc', 'esc', 0, 'running', null],
    ['esc', 'esc', 4, 'failed', 'escRejected'],
    ['airspeed', 'airspeed', 4, 'failed', 'airspeedRejected'],
  ])('%s while %s runs, result %i: %s, %s', (kind, calibration, result, state, line, reboot = false) => {
    store[`${calibration}State`] = 'running'
    store.answerFor(kind)(result)
    expect(store[`${calibration}State`]).toBe(state)
    expect(store.statusMessages[0] ?? null).toEqual(line && { text: en[line], type: state === 'success' ? 'success' : 'error', time: Date.now() })
    expect(store.rebootRequired).toBe(reboot)
  })

  it.each([
    ['compassAccept', 0, 'compassAccepted', 'success', true],
    ['compassAccept', 4, 'acceptFailed', 'error', false],
    ['compassAccept', -1, 'acceptFailed', 'error', false],
    ['compassCancel', 0, 'compassCancelled', 'info', false],
    ['escCancel', 0, 'escCancelled', 'info', false],
    ['escCancel', -1, 'escCancelFailed', 'error', false],
  ])('%s after the run, result %i, logs %s', (kind, result, line, type, reboot) => {
    store.escState = 'success'
    store.answerFor(kind)(result)
    expect(lastLog(store)).toEqual({ text: en[line], type, time: Date.now() })
    expect(store.rebootRequired).toBe(reboot)
    if (kind === 'escCancel' && result === 0) expect(store.escState).toBe('idle')
  })

  it('a late answer decides nothing: the run has ended or a new one began', () => {
    store.startLevel()
    const first = store.answerFor('level')
    first(-1)
    expect(store.levelState).toBe('failed')
    first(0)
    expect(store.levelState).toBe('failed')
    store.startLevel()
    first(0)
    expect(store.levelState).toBe('running')
    store.answerFor('level')(0)
    expect(store.levelState).toBe('success')
  })

  it('the answer to one calibration command does not decide another that runs meanwhile', () => {
    store.startLevel()
    store.startBaro()
    store.answerFor('baro')(0)
    store.onCommandAck(241, 0)
    expect([store.levelState, store.baroState]).toEqual(['running', 'success'])
  })

  it('an accepted reboot clears the reboot request; other acknowledgements alone decide nothing', () => {
    store.rebootRequired = true
    store.compassState = 'running'
    store.onCommandAck(42424, 4)
    store.onCommandAck(246, 4)
    expect([store.rebootRequired, store.compassState]).toEqual([true, 'running'])
    store.onCommandAck(246, 0)
    expect(store.rebootRequired).toBe(false)
    expect(lastLog(store).text).toBe(en.rebootAccepted)
  })
})

describe('accelerometer position requests', () => {
  it('move through the positions, logging each, and end with the vehicle verdict', () => {
    store.accelState = 'running'
    store.onAccelPositionRequest(1)
    store.onAccelPositionRequest(4)
    expect([store.accelCurrentPos, store.accelWaitingConfirm, [...store.accelCompletedPositions]]).toEqual([4, true, [1]])
    expect(lastLog(store).text).toBe('Place vehicle: noseDown')
    store.onAccelPositionRequest(99)
    expect(store.accelCurrentPos).toBe(99)
    expect(lastLog(store).text).toBe('Place vehicle: noseDown')
    store.onAccelPositionRequest(16777216)
    expect([store.accelState, store.accelWaitingConfirm]).toEqual(['failed', false])
    store.onAccelPositionRequest(16777215)
    expect(store.accelState).toBe('failed')
  })
})

describe('compass runs', () => {
  const progress = (id, pct) => ['progress', id, pct]
  const report = (id, status = 4) => ['report', id, status]

  // compasses in use, messages -> the state after each message
  it.each([
    ['one compass', 1, [progress(0, 30), report(0)], ['running', 'success']],
    ['one compass, a report before any progress', 1, [report(0)], ['success']],
    ['two, the first reports before the second shows progress', 2, [progress(0, 50), report(0), progress(1, 40), report(1)], ['running', 'running', 'running', 'success']],
    ['two, the second fails', 2, [report(0), report(1, 5)], ['running', 'failed']],
    ['three', 3, [report(2), report(0), report(1)], ['running', 'running', 'success']],
    ['two in use, progress from a third', 2, [progress(2, 10), report(0), report(1), report(2)], ['running', 'running', 'running', 'success']],
    ['none known, a report ends it', 0, [report(0)], ['success']],
  ])('%s', (_, inUse, messages, states) => {
    compassesInUse(inUse)
    store.compassState = 'running'
    const seen = messages.map(([what, id, value]) => {
      if (what === 'progress') store.onMagCalProgress(id, value)
      else store.onMagCalReport(id, value, 1, 2, 3, 0.05, 1)
      return store.compassState
    })
    expect(seen).toEqual(states)
    if (states.at(-1) === 'success') expect([store.rebootRequired, lastLog(store).text]).toEqual([true, en.compassSuccess])
    if (states.at(-1) === 'failed') expect(lastLog(store).text).toBe(en.compassFailedFitness)
  })

  it('a compass detected but not in use need not report', () => {
    store.loadCompassConfig(params({ COMPASS_DEV_ID: devId(1, 1, 30, 13), COMPASS_USE: 1, COMPASS_DEV_ID2: devId(1, 1, 31, 13), COMPASS_USE2: 0 }))
    store.compassState = 'running'
    store.onMagCalReport(0, 4, 0, 0, 0, 0, 1)
    expect(store.compassState).toBe('success')
  })

  it.each([
    [2, [0], 'Compass 2'],
    [3, [], 'Compass 1, Compass 2, Compass 3'],
    [0, [], 'Compass 1'],
  ])('a silent run with %i compasses in use, reports from %o, fails naming %s', (inUse, reported, names) => {
    compassesInUse(inUse)
    store.compassState = 'running'
    for (const id of reported) store.onMagCalReport(id, 4, 0, 0, 0, 0, 1)
    store.endCompassSilent()
    expect(store.compassState).toBe('failed')
    expect(lastLog(store)).toEqual({ text: en.compassSilent.replace('{compasses}', names), type: 'error', time: Date.now() })
  })

  it('counts progress and reports as activity and averages the compasses that show progress', () => {
    store.onMagCalProgress(0, 40)
    store.onMagCalProgress(1, 0)
    store.onMagCalProgress(7, 10)
    expect([store.compassOverallProgress, store.compassActivity]).toEqual([20, 3])
    store.resetCompass()
    expect(store.compassOverallProgress).toBe(0)
  })
})

describe('device ids', () => {
  it.each([
    [0, null],
    [undefined, null],
    [devId(1, 1, 44, 22), { busType: 1, bus: 1, address: 44, devtype: 22 }],
    [devId(3, 0, 125, 17), { busType: 3, bus: 0, address: 125, devtype: 17 }],
    // An INT32 parameter beyond 2^31 arrives negative.
    [-1, { busType: 7, bus: 31, address: 255, devtype: 255 }],
  ])('%s decodes to %o', (id, fields) => {
    const decoded = decodeDevId(id)
    if (fields === null) expect(decoded).toBeNull()
    else expect(decoded).toEqual({ devid: Number(id) >>> 0, ...fields })
  })

  it.each([[1, 'I2C'], [2, 'SPI'], [6, 'SERIAL'], [7, 'BUS_7']])('bus type %i is %s', (n, name) => expect(getBusTypeName(n)).toBe(name))
  it.each([[22, 'QMC5883P'], [7, 'HMC5883'], [3, 'TYPE_3'], [18, 'TYPE_18']])('device type %i is %s', (n, name) => expect(getCompassDevTypeName(n)).toBe(name))

  it.each([
    ['current names', { COMPASS_DEV_ID: devId(1, 1, 44, 22), COMPASS_USE: 1, COMPASS_EXTERNAL: 1, COMPASS_DEV_ID2: devId(2, 0, 3, 5) }],
    ['older names', { COMPASS1_DEV_ID: devId(1, 1, 44, 22), COMPASS1_USE: 1, COMPASS1_EXTERN: 1, COMPASS2_DEV_ID: devId(2, 0, 3, 5) }],
  ])('the compass table reads the %s', (_, values) => {
    store.loadCompassConfig(params(values))
    const [first, second, third] = store.compassConfig.compasses
    expect(first).toMatchObject({ use: true, external: true, busType: 'I2C', bus: 1, address: 44, devType: 'QMC5883P' })
    expect(second).toMatchObject({ use: false, busType: 'SPI', address: 3, devType: 'BMM150' })
    expect(third).toMatchObject({ devId: 0, busType: '', devType: '', bus: 0, address: 0 })
    expect(store.detectedCompassCount).toBe(2)
  })

  it('orients a compass by the adapter parameter first', () => {
    const adapter = { compassOrientParam: (i) => (i === 0 ? 'SENS_BOARD_ROT' : null) }
    store.loadCompassConfig(params({ SENS_BOARD_ROT: 4, COMPASS_ORIENT: 2, COMPASS2_ORIENT: 6 }), adapter)
    expect(store.compassConfig.compasses.map((c) => c.orient)).toEqual([4, 6, 0])
  })
})

describe('declination', () => {
  // COMPASS_DEC in degrees -> degrees, minutes and sign as the page shows them
  it.each([
    [11.9977, 11, 60, false],
    [-0.5, 0, -30, true],
    [-5.5, -5, -30, true],
    [5.5, 5, 30, false],
    [-0.004, 0, 0, false],
    [0, 0, 0, false],
  ])('%f° shows %i° %i′ (negative: %s)', (degrees, decDeg, decMin, decNegative) => {
    store.loadCompassConfig(params({ COMPASS_DEC: degrees * RAD }))
    const { decDeg: d, decMin: m, decNegative: n } = store.compassConfig
    expect({ decDeg: d, decMin: m, decNegative: n }).toEqual({ decDeg, decMin, decNegative })
    expect(Object.is(d, -0) || Object.is(m, -0)).toBe(false)
  })
})

describe('compass configuration', () => {
  it.each([
    [[600, 0, 0], 'warning'],
    [[0, 400, 0], 'good'],
    [[0, 0, -601], 'bad'],
    [[0, 0, 0], 'uncalibrated'],
  ])('offsets %o are %s', (offsets, color) => {
    store.loadCompassConfig(params({ COMPASS_OFS_X: offsets[0], COMPASS_OFS_Y: offsets[1], COMPASS_OFS_Z: offsets[2] }))
    expect(store.getOffsetColor(0)).toBe(color)
    expect(store.getOffsetColor(5)).toBe('unknown')
  })

  it('orders the priority by the PRIO ids, then the other detected compasses, and moves them', () => {
    const [a, b, c] = [devId(1, 1, 30, 13), devId(1, 2, 31, 13), devId(2, 0, 1, 5)]
    const source = params({ COMPASS_DEV_ID: a, COMPASS_DEV_ID2: b, COMPASS_DEV_ID3: c, COMPASS_PRIO1_ID: c, COMPASS_PRIO2_ID: c, COMPASS_PRIO3_ID: 77 })
    store.loadCompassConfig(source)
    store.loadCompassPriority(source)
    expect(store.compassPriority).toEqual([2, 0, 1])
    expect(store.moveCompassUp(0)).toBeNull()
    expect(store.moveCompassDown(2)).toBeNull()
    expect(store.moveCompassUp(2)).toEqual([{ name: 'COMPASS_PRIO1_ID', value: c }, { name: 'COMPASS_PRIO2_ID', value: b }, { name: 'COMPASS_PRIO3_ID', value: a }])
    expect(store.compassPriority).toEqual([2, 1, 0])
  })

  it('leaves slots without a device out of the priority and writes 0 for missing places', () => {
    const source = params({ COMPASS_DEV_ID: devId(1, 1, 30, 13), COMPASS_DEV_ID2: devId(1, 1, 31, 13) })
    store.loadCompassConfig(source)
    store.loadCompassPriority(source)
    expect(store.compassPriority).toEqual([0, 1])
    expect(store.moveCompassDown(0).map((w) => w.value)).toEqual([devId(1, 1, 31, 13), devId(1, 1, 30, 13), 0])
  })
})

describe('battery and other configuration', () => {
  it('calibrates from the running value, so a second calibration before the write does not compound', () => {
    store.loadBatteryConfig(params({ BATT_VOLT_MULT: 10.1 }))
    const running = store.batteryConfig.voltMult
    const first = store.calcVoltDivider(12.6, 12.0, running)
    expect(first).toBeCloseTo(10.605, 6)
    // The page stages the result and reloads, so the panel shows the staged value.
    store.loadBatteryConfig(params({ BATT_VOLT_MULT: first }))
    expect(store.calcVoltDivider(12.6, 12.0, running)).toBeCloseTo(10.605, 6)
    expect(store.calcVoltDivider(12.6, 0)).toBe(first)
  })

  it.each([
    ['the current names', { BATT_VOLT_MULT: 10.1, BATT_AMP_PERVLT: 17 }, 'BATT_VOLT_MULT', 'BATT_AMP_PERVLT'],
    ['the middle amps name', { BATT_VOLT_MULT: 10.1, BATT_AMP_PERVOLT: 17 }, 'BATT_VOLT_MULT', 'BATT_AMP_PERVOLT'],
    ['only the older names', { VOLT_DIVIDER: 10.1, AMP_PER_VOLT: 17 }, 'VOLT_DIVIDER', 'AMP_PER_VOLT'],
  ])('a vehicle with %s calibrates those parameters', (_, values, voltName, ampName) => {
    store.loadBatteryConfig(params(values))
    expect(store.batteryConfig).toMatchObject({ voltMult: 10.1, ampPerVolt: 17, voltMultName: voltName, ampPerVoltName: ampName })
    expect(store.calcAmpPerVolt(20, 10)).toBe(34)
  })

  it('reads the airspeed parameters and which of the two switches exist', () => {
    store.loadAirspeedConfig(params({ ARSPD_TYPE: 2, ARSPD_PIN: 15, ARSPD_USE: 1 }))
    expect(store.airspeedConfig).toEqual({ use: 1, enable: 0, type: 2, pin: 15, hasUse: true, hasEnable: false })
    store.loadEscConfig(params({ MOT_PWM_TYPE: 6 }))
    expect(store.escConfig).toEqual({ pwmType: 6, pwmMin: 1000, pwmMax: 2000, spinArm: 0, spinMin: 0, spinMax: 0 })
  })
})

describe('motor-interference measurement', () => {
  it('keeps the last 500 samples with the throttle in percent', () => {
    for (let i = 0; i < 501; i++) store.onCompassMotStatus(i * 2, 10, 5, 1, 2, 3)
    expect(store.compassMotData).toHaveLength(500)
    expect(store.compassMotData[0].throttle).toBe(0.2)
    expect(store.compassMotStatusCount).toBe(501)
  })

  it.each([
    [true, 'success', false, 'compassMotFinished'],
    [false, 'failed', true, 'compassMotNotEnded'],
  ])('an ending confirmed %s leaves it %s, interrupted %s', (confirmed, state, interrupted, line) => {
    store.compassMotState = 'running'
    store.beginCompassMotFinish()
    store.endCompassMotFinish(confirmed)
    expect([store.compassMotState, store.compassMotFinishing, store.compassMotInterrupted]).toEqual([state, false, interrupted])
    expect(lastLog(store).text).toBe(en[line])
  })

  it.each([
    ['running', 'running', false, true],
    ['ending', 'running', true, true],
    ['not running', 'success', false, false],
  ])('a dropped link while it is %s returns everything to idle, interrupted: %s', (_, state, finishing, interrupted) => {
    store.compassMotState = state
    if (finishing) store.beginCompassMotFinish()
    store.levelState = 'running'
    store.rebootRequired = true
    store.addStatus('x')
    store.resetAll()
    expect([store.compassMotState, store.levelState, store.compassMotFinishing, store.rebootRequired, store.statusMessages]).toEqual(['idle', 'idle', false, false, []])
    expect(store.compassMotInterrupted).toBe(interrupted)
  })
})

describe('status log', () => {
  it('keeps the newest 100 entries', () => {
    for (let i = 1; i <= 101; i++) store.addStatus(`line ${i}`)
    expect(store.statusMessages).toHaveLength(100)
    expect([store.statusMessages[0].text, store.statusMessages[99].text]).toEqual(['line 101', 'line 2'])
  })
})
