// The store "calibration": the sensor-calibration state of the ArduPilot and PX4 setup pages, the
// compass, ESC, airspeed and battery configuration read from the parameter list, a status log, and
// the tables the pages and the ArduPilot calibration adapter share. It sends nothing itself: the
// Sensors page starts each run through the MAVLink service and hands the answer to its command back
// here (answerFor), and the service feeds the vehicle's messages in while the page has attached it
// (setCalibrationStore). The connection store calls `resetAll` at every disconnect so no procedure
// outlives its link.
//
//   const calibration = useCalibrationStore()
//   calibration.startLevel()
//   const answer = calibration.answerFor('level')
//   service.startLevelCalibration().then(answer)   // MAV_RESULT, -1 for no answer
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import i18n from '../locales/index.js'
import { mavlinkText } from '../services/mavlink/codec.js'

const MAV_CMD_ACCELCAL_VEHICLE_POS = 42429

// The procedures' messages (see ../services/mavlink/messageReads.js); the store holds the methods.
export const CALIBRATION_READS = {
  COMMAND_ACK: ['onCommandAck', (msg) => [msg.command, msg.result]],
  COMMAND_LONG: ['onAccelPositionRequest', (msg) => (msg.command === MAV_CMD_ACCELCAL_VEHICLE_POS ? [Math.round(msg.param1)] : null)],
  STATUSTEXT: ['onCalibrationStatusText', (msg) => {
    const line = mavlinkText(msg.text)
    return line ? [line] : null
  }],
  MAG_CAL_PROGRESS: ['onMagCalProgress', (msg) => [msg.compass_id, msg.completion_pct]],
  MAG_CAL_REPORT: ['onMagCalReport', (msg) => [msg.compass_id, msg.cal_status, msg.ofs_x, msg.ofs_y, msg.ofs_z, msg.fitness, msg.autosaved]],
  COMPASSMOT_STATUS: ['onCompassMotStatus', (msg) => [msg.throttle, msg.interference, msg.current, msg.CompensationX, msg.CompensationY, msg.CompensationZ]],
}

// ArduPilot's ACCELCAL_VEHICLE_POS values.
export const ACCEL_POS = Object.freeze({ LEVEL: 1, LEFT: 2, RIGHT: 3, NOSEDOWN: 4, NOSEUP: 5, BACK: 6, SUCCESS: 16777215, FAILED: 16777216 })

// The six positions in calibration order: {pos, key}; the key names the position in the catalogue.
export const ACCEL_POSITIONS = freezeRows([[1, 'level'], [2, 'left'], [3, 'right'], [4, 'noseDown'], [5, 'noseUp'], [6, 'inverted']], ['pos', 'key'])

export const MAG_CAL_STATUS = Object.freeze({ STEP_ONE: 2, STEP_TWO: 3, SUCCESS: 4, FAILED: 5 })

// Lists of {value, label}.
export const COMPASS_ORIENTATIONS = valueLabels([
  ...[
    'None', 'Yaw45', 'Yaw90', 'Yaw135', 'Yaw180', 'Yaw225', 'Yaw270', 'Yaw315',
    'Roll180', 'Roll180Yaw45', 'Roll180Yaw90', 'Roll180Yaw135', 'Pitch180', 'Roll180Yaw225', 'Roll180Yaw270', 'Roll180Yaw315',
    'Roll90', 'Roll90Yaw45', 'Roll90Yaw90', 'Roll90Yaw135', 'Roll270', 'Roll270Yaw45', 'Roll270Yaw90', 'Roll270Yaw135',
    'Pitch90', 'Pitch270', 'Pitch180Yaw90', 'Pitch180Yaw270', 'Roll90Pitch90', 'Roll180Pitch90', 'Roll270Pitch90', 'Roll90Pitch180',
    'Roll270Pitch180', 'Roll90Pitch270', 'Roll180Pitch270', 'Roll270Pitch270', 'Roll90Pitch180Yaw90', 'Roll90Yaw270',
    'Yaw293Pitch68Roll90', 'Pitch315', 'Roll90Pitch315',
  ].map((label, value) => [value, label]),
  [100, 'Custom'],
])

export const PWM_TYPES = valueLabels(['Normal', 'OneShot', 'OneShot125', 'Brushed', 'DShot150', 'DShot300', 'DShot600', 'DShot1200'].map((label, value) => [value, label]))

export const CAL_FITNESS = valueLabels([[16, 'Default (16)'], [20, 'Relaxed (20)'], [25, 'Very Relaxed (25)'], [32, 'Maximum (32)']])

export const ARSPD_TYPES = valueLabels([
  'None', 'I2C-MS4525D0', 'Analog', 'I2C-MS5525', 'I2C-MS5525 (003DP)', 'I2C-MS5525 (001DS)', 'I2C-DLVR-5in', 'I2C-DLVR-10in', 'DroneCAN', 'I2C-ASP5033',
].map((label, value) => [value, label]))

export const ARSPD_PINS = valueLabels([
  ...Array.from({ length: 10 }, (_, i) => [i, `APM2 A${i}`]),
  [11, 'PX4 Analog AS'], [15, 'Pixhawk Analog AS'], [64, 'APM1 AS Port'], [65, 'EagleTree / MEAS I2C'],
])

export const BATT_MONITOR_TYPES = valueLabels([
  [0, 'Disabled'], [3, 'Analog Voltage Only'], [4, 'Analog Voltage and Current'], [5, 'Solo'], [6, 'Bebop'], [7, 'SMBus-Generic'],
  [8, 'DroneCAN-BatteryInfo'], [9, 'ESC'], [10, 'Sum Of Selected Monitors'], [11, 'FuelFlow'], [12, 'FuelLevelPWM'], [13, 'SMBUS-SUI3'],
  [14, 'SMBUS-SUI6'], [15, 'NeoDesign'], [16, 'SMBus-Maxell'], [17, 'Generator-Elec'], [18, 'Generator-Fuel'], [19, 'Rotoye'], [20, 'MPPT'],
  [21, 'INA2XX'], [22, 'LTC2946'], [23, 'Torqeedo'], [24, 'FuelLevelAnalog'], [25, 'Synthetic Current and Analog Voltage'], [26, 'INA239_SPI'],
  [27, 'EFI'], [28, 'AD7091R5'], [29, 'Scripting'],
])

// {label, voltMult, ampPerVolt}, "Other" first.
export const BATT_SENSOR_PRESETS = freezeRows([
  ['Other', 0, 0], ['AttoPilot 45A', 4.127, 13.661], ['AttoPilot 90A', 4.127, 27.322], ['AttoPilot 180A', 4.127, 54.644],
  ['3DR Power Module', 10.1, 17], ['3DR 4-in-1 ESC', 12.02, 17], ['3DR HV Power Module', 12.02, 39.877], ['Cube HV PM', 10.1, 39.877],
  ['CUAV HV PM', 10.1, 39.877], ['Holybro PM', 10.1, 17],
], ['label', 'voltMult', 'ampPerVolt'])

// What the firmware plugins' calibration adapters hand to the pages (createFirmwarePlugins).
export const CALIBRATION_TABLES = Object.freeze({
  compassOrientations: COMPASS_ORIENTATIONS,
  pwmTypes: PWM_TYPES,
  arspdTypes: ARSPD_TYPES,
  arspdPins: ARSPD_PINS,
  calFitness: CAL_FITNESS,
  battMonitorTypes: BATT_MONITOR_TYPES,
  battSensorPresets: BATT_SENSOR_PRESETS,
})

// ArduPilot's 32-bit device id: bus type in bits 0-2, bus 3-7, address 8-15, device type 16-23.
export function decodeDevId(devId) {
  if (!devId) return null
  const id = Number(devId) >>> 0
  if (id === 0) return null
  return { devid: id, busType: id & 0x7, bus: (id >>> 3) & 0x1f, address: (id >>> 8) & 0xff, devtype: (id >>> 16) & 0xff }
}

export function getBusTypeName(busType) {
  return BUS_TYPE_NAMES[busType] ?? `BUS_${busType}`
}

export function getCompassDevTypeName(devtype) {
  return COMPASS_DEV_TYPE_NAMES[devtype] ?? `TYPE_${devtype}`
}

export const useCalibrationStore = defineStore('calibration', () => {
  const accelState = ref(IDLE)
  const compassState = ref(IDLE)
  const levelState = ref(IDLE)
  const baroState = ref(IDLE)
  const compassMotState = ref(IDLE)
  const escState = ref(IDLE)
  const airspeedState = ref(IDLE)
  const states = { accel: accelState, compass: compassState, level: levelState, baro: baroState, compassMot: compassMotState, esc: escState, airspeed: airspeedState }

  const rebootRequired = ref(false)
  const statusMessages = ref([])
  const escConnectBatteryPrompt = ref(false)
  const vehicleType = ref('copter')

  const accelCurrentPos = ref(-1)
  const accelCompletedPositions = ref(new Set())
  const accelWaitingConfirm = ref(false)

  const compassProgress = ref(freshCompassProgress())
  const compassReports = ref([])
  // Counts the compass run's messages, so the page can tell a silent run from a slow one.
  const compassActivity = ref(0)
  const compassConfig = ref(defaultCompassConfig())
  const compassPriority = ref([0, 1, 2])

  const compassMotData = ref([])
  // Counts COMPASSMOT_STATUS messages (the data list stops growing at its limit).
  const compassMotStatusCount = ref(0)
  // The program is ending the measurement and waits for the vehicle to stop reporting.
  const compassMotFinishing = ref(false)
  // The measurement may still run on the vehicle without the program ending it (the link dropped,
  // or an ending went unconfirmed): the page tells the user to lower the throttle and disarm.
  const compassMotInterrupted = ref(false)

  const escConfig = ref(defaultEscConfig())
  const airspeedConfig = ref(defaultAirspeedConfig())
  const batteryConfig = ref(defaultBatteryConfig())

  // Raised by every reset of a calibration: an answer to a command of an earlier run is dropped.
  const runs = Object.fromEntries(Object.keys(states).map((name) => [name, 0]))

  const detectedCompassCount = computed(() => compassConfig.value.compasses.filter((c) => c.devId !== 0).length)
  const compassOverallProgress = computed(() => {
    const shown = compassProgress.value.filter((e) => e.active || e.percent > 0)
    if (!shown.length) return 0
    return Math.round(shown.reduce((sum, e) => sum + e.percent, 0) / shown.length)
  })

  function addStatus(text, type = 'info') {
    statusMessages.value.unshift({ text, type, time: Date.now() })
    if (statusMessages.value.length > STATUS_LIMIT) statusMessages.value.length = STATUS_LIMIT
  }

  function clearStatus() {
    statusMessages.value = []
  }

  const log = (key, type = 'info', values = {}) => addStatus(i18n.global.t(`calibration.${key}`, values), type)

  function resetAll() {
    const measuring = compassMotState.value === RUNNING || compassMotFinishing.value
    resetAccel()
    resetCompass()
    resetLevel()
    resetBaro()
    resetCompassMot()
    resetEsc()
    resetAirspeed()
    escConnectBatteryPrompt.value = false
    rebootRequired.value = false
    statusMessages.value = []
    if (measuring) compassMotInterrupted.value = true
  }

  function resetAccel() {
    runs.accel++
    accelState.value = IDLE
    accelCurrentPos.value = -1
    accelCompletedPositions.value = new Set()
    accelWaitingConfirm.value = false
  }

  function onAccelPositionRequest(pos) {
    if (accelState.value !== RUNNING) return
    if (pos === ACCEL_POS.SUCCESS) {
      accelState.value = SUCCESS
      accelWaitingConfirm.value = false
      log('accelSuccess', 'success')
      return
    }
    if (pos === ACCEL_POS.FAILED) {
      accelState.value = FAILED
      accelWaitingConfirm.value = false
      log('accelFailed', 'error')
      return
    }
    if (isAccelPosition(accelCurrentPos.value)) accelCompletedPositions.value.add(accelCurrentPos.value)
    accelCurrentPos.value = pos
    accelWaitingConfirm.value = true
    const position = ACCEL_POSITIONS.find((p) => p.pos === pos)
    if (position) log('placeVehicle', 'info', { position: position.key })
  }

  function resetCompass() {
    runs.compass++
    compassState.value = IDLE
    compassProgress.value = freshCompassProgress()
    compassReports.value = []
  }

  function onMagCalProgress(compassId, percent) {
    compassActivity.value++
    const entry = compassProgress.value[compassId]
    if (!entry) return
    entry.percent = percent
    entry.active = true
  }

  function onMagCalReport(compassId, calStatus, ofsX, ofsY, ofsZ, fitness, autosaved) {
    compassActivity.value++
    compassReports.value.push({ compassId, calStatus, ofsX, ofsY, ofsZ, fitness, autosaved })
    const entry = compassProgress.value[compassId]
    if (entry) {
      entry.percent = 100
      entry.active = false
    }
    if (compassState.value !== RUNNING) return
    const reported = new Set(compassReports.value.map((r) => r.compassId))
    // Every compass the run is known to cover must report, not only those that showed progress so far.
    if ([...compassesInRun()].some((id) => !reported.has(id))) return
    if (compassReports.value.every((r) => r.calStatus === MAG_CAL_STATUS.SUCCESS)) {
      compassState.value = SUCCESS
      rebootRequired.value = true
      log('compassSuccess', 'success')
    } else {
      compassState.value = FAILED
      log('compassFailedFitness', 'error')
    }
  }

  // The compasses of a run: those that showed progress and every detected compass in use.
  function compassesInRun() {
    const ids = new Set()
    compassProgress.value.forEach((e) => (e.active || e.percent > 0) && ids.add(e.id))
    compassConfig.value.compasses.forEach((c, i) => c.devId !== 0 && c.use && ids.add(i))
    return ids
  }

  // The run went silent (no progress and no report for a while): it ends as failed, naming the
  // compasses that never reported.
  function endCompassSilent() {
    if (compassState.value !== RUNNING) return
    const reported = new Set(compassReports.value.map((r) => r.compassId))
    const silent = [...compassesInRun()].filter((id) => !reported.has(id)).sort((a, b) => a - b)
    compassState.value = FAILED
    const t = i18n.global.t
    const compasses = (silent.length ? silent : [0]).map((id) => t('calibration.compassName', { id: id + 1 })).join(t('calibration.listSeparator'))
    log('compassSilent', 'error', { compasses })
  }

  function getOffsetColor(slot) {
    const compass = compassConfig.value.compasses[slot]
    if (!compass) return 'unknown'
    const offsets = [compass.ofsX, compass.ofsY, compass.ofsZ]
    if (offsets.every((v) => v === 0)) return 'uncalibrated'
    if (offsets.some((v) => Math.abs(v) > OFFSET_BAD)) return 'bad'
    if (offsets.some((v) => Math.abs(v) > OFFSET_WARNING)) return 'warning'
    return 'good'
  }

  function loadCompassConfig(source, adapter = null) {
    const first = paramReader(source)
    const compasses = COMPASS_SLOTS.map(({ n, suffix }, i) => {
      const devId = (first([`COMPASS_DEV_ID${suffix}`, `COMPASS${n}_DEV_ID`], 0) >>> 0)
      const decoded = decodeDevId(devId)
      return {
        use: first(i === 0 ? ['COMPASS_USE', 'COMPASS1_USE'] : [`COMPASS_USE${suffix}`, `COMPASS${n}_USE`], 0) !== 0,
        external: first(i === 0 ? ['COMPASS_EXTERNAL', 'COMPASS1_EXTERN'] : [`COMPASS_EXTERN${suffix}`, `COMPASS${n}_EXTERN`], 0) !== 0,
        orient: first([adapter?.compassOrientParam?.(i), `COMPASS_ORIENT${suffix}`, `COMPASS${n}_ORIENT`], 0),
        ...Object.fromEntries(['X', 'Y', 'Z'].flatMap((axis) => [
          [`ofs${axis}`, first([`COMPASS_OFS${suffix}_${axis}`], 0)],
          [`mot${axis}`, first([`COMPASS_MOT${suffix}_${axis}`], 0)],
        ])),
        devId,
        busType: decoded ? getBusTypeName(decoded.busType) : '',
        bus: decoded?.bus ?? 0,
        address: decoded?.address ?? 0,
        devType: decoded ? getCompassDevTypeName(decoded.devtype) : '',
      }
    })
    compassConfig.value = {
      compasses,
      primary: first(['COMPASS_PRIMARY'], 0),
      autodec: first(['COMPASS_AUTODEC'], 1),
      learn: first(['COMPASS_LEARN'], 0),
      calFit: first(['COMPASS_CAL_FIT'], 16),
      ...declination(first(['COMPASS_DEC'], 0)),
    }
  }

  function loadCompassPriority(source) {
    const first = paramReader(source)
    const devIds = compassConfig.value.compasses.map((c) => c.devId)
    const order = []
    for (const name of PRIORITY_PARAMS) {
      const id = first([name], 0) >>> 0
      const slot = id === 0 ? -1 : devIds.indexOf(id)
      if (slot >= 0 && !order.includes(slot)) order.push(slot)
    }
    devIds.forEach((id, slot) => id !== 0 && !order.includes(slot) && order.push(slot))
    compassPriority.value = order
  }

  function moveCompassUp(position) {
    if (position <= 0 || position >= compassPriority.value.length) return null
    return swapPriority(position - 1, position)
  }

  function moveCompassDown(position) {
    if (position < 0 || position >= compassPriority.value.length - 1) return null
    return swapPriority(position, position + 1)
  }

  function swapPriority(a, b) {
    const order = [...compassPriority.value]
    ;[order[a], order[b]] = [order[b], order[a]]
    compassPriority.value = order
    return PRIORITY_PARAMS.map((name, n) => ({ name, value: order[n] === undefined ? 0 : compassConfig.value.compasses[order[n]].devId }))
  }

  function resetCompassMot() {
    runs.compassMot++
    compassMotState.value = IDLE
    compassMotData.value = []
    compassMotFinishing.value = false
  }

  function onCompassMotStatus(throttle, interference, current, compX, compY, compZ) {
    compassMotStatusCount.value++
    compassMotData.value.push({ throttle: throttle / 10, interference, current, compX, compY, compZ, time: Date.now() })
    if (compassMotData.value.length > COMPASSMOT_DATA_LIMIT) compassMotData.value.shift()
  }

  function beginCompassMotFinish() {
    compassMotFinishing.value = true
  }

  // confirmed: the vehicle stopped reporting or said it finished; otherwise it may still measure.
  function endCompassMotFinish(confirmed) {
    const running = compassMotState.value === RUNNING
    compassMotFinishing.value = false
    if (confirmed) {
      if (running) compassMotState.value = SUCCESS
      if (running || compassMotInterrupted.value) log('compassMotFinished', 'success')
      compassMotInterrupted.value = false
      return
    }
    if (running) compassMotState.value = FAILED
    compassMotInterrupted.value = true
    log('compassMotNotEnded', 'error')
  }

  function dismissCompassMotInterrupted() {
    compassMotInterrupted.value = false
  }

  function resetEsc() {
    runs.esc++
    escState.value = IDLE
  }

  function resetAirspeed() {
    runs.airspeed++
    airspeedState.value = IDLE
  }

  function loadEscConfig(source) {
    const first = paramReader(source)
    escConfig.value = {
      pwmType: first(['MOT_PWM_TYPE'], 0),
      pwmMin: first(['MOT_PWM_MIN'], 1000),
      pwmMax: first(['MOT_PWM_MAX'], 2000),
      spinArm: first(['MOT_SPIN_ARM'], 0),
      spinMin: first(['MOT_SPIN_MIN'], 0),
      spinMax: first(['MOT_SPIN_MAX'], 0),
    }
  }

  function loadAirspeedConfig(source) {
    const first = paramReader(source)
    airspeedConfig.value = {
      use: first(['ARSPD_USE'], 0),
      enable: first(['ARSPD_ENABLE'], 0),
      type: first(['ARSPD_TYPE'], 0),
      pin: first(['ARSPD_PIN'], 0),
      hasUse: first.has('ARSPD_USE'),
      hasEnable: first.has('ARSPD_ENABLE'),
    }
  }

  function loadBatteryConfig(source) {
    const first = paramReader(source)
    const ampPerVoltName = AMP_PER_VOLT_NAMES.find((name) => first.has(name)) ?? 'AMP_PER_VOLT'
    batteryConfig.value = {
      monitor: first(['BATT_MONITOR'], 0),
      capacity: first(['BATT_CAPACITY'], 0),
      voltPin: first(['BATT_VOLT_PIN'], 0),
      currPin: first(['BATT_CURR_PIN'], 0),
      voltMult: first(['BATT_VOLT_MULT', 'VOLT_DIVIDER'], 0),
      ampPerVolt: first(AMP_PER_VOLT_NAMES, 0),
      ampOffset: first(['BATT_AMP_OFFSET'], 0),
      lowVolt: first(['BATT_LOW_VOLT'], 0),
      critVolt: first(['BATT_CRT_VOLT'], 0),
      lowMah: first(['BATT_LOW_MAH'], 0),
      critMah: first(['BATT_CRT_MAH'], 0),
      voltMultName: first.has('BATT_VOLT_MULT') ? 'BATT_VOLT_MULT' : 'VOLT_DIVIDER',
      ampPerVoltName,
    }
  }

  // The page passes the vehicle's running value (before any staged edit), so a second calibration
  // before the write does not build on the first.
  function calcVoltDivider(measured, reported, multiplier = batteryConfig.value.voltMult) {
    return reported ? (measured * multiplier) / reported : multiplier
  }

  function calcAmpPerVolt(measured, reported, ampPerVolt = batteryConfig.value.ampPerVolt) {
    return reported ? (measured * ampPerVolt) / reported : ampPerVolt
  }

  function resetLevel() {
    runs.level++
    levelState.value = IDLE
  }

  function startLevel() {
    resetLevel()
    levelState.value = RUNNING
    log('levelStarting')
  }

  function resetBaro() {
    runs.baro++
    baroState.value = IDLE
  }

  function startBaro() {
    resetBaro()
    baroState.value = RUNNING
    log('baroStarting')
  }

  // The handler of the answer to one command of the current run of a calibration: the MAV_RESULT,
  // -1 when the vehicle did not answer in time, -2 when the command was superseded. kind: see ANSWERS.
  function answerFor(kind) {
    const answer = ANSWERS[kind]
    if (!answer) throw new Error(`No calibration command of the kind ${kind}`)
    const run = runs[answer.calibration]
    return (result) => {
      if (runs[answer.calibration] === run) applyAnswer(answer, result)
    }
  }

  function applyAnswer(answer, result) {
    if (result === MAV_RESULT_IN_PROGRESS) return
    const outcome = outcomeOf(result)
    if (answer.whileRunning && states[answer.calibration].value !== RUNNING) return
    const effect = answer[outcome]
    if (typeof effect === 'function') return effect()
    if (effect) return end(answer.calibration, effect)
    if (!answer.whileRunning) return
    if (outcome === 'timeout') end(answer.calibration, { state: FAILED, log: 'noAnswer', type: 'error' })
    else if (outcome === 'superseded') end(answer.calibration, { state: FAILED, log: 'superseded', type: 'error' })
  }

  function end(calibration, { state, log: line, type = state === SUCCESS ? 'success' : 'error', reboot = false }) {
    if (state) states[calibration].value = state
    if (calibration === 'accel' && state) accelWaitingConfirm.value = false
    if (reboot) rebootRequired.value = true
    if (line) log(line, type)
  }

  // What an answer does, per kind of command. whileRunning: only during the calibration's run (its
  // state "running"); timeouts and supersessions then end the run as failed.
  const ANSWERS = {
    accel: { calibration: 'accel', whileRunning: true, rejected: failure('accelRejected') },
    accelPosition: { calibration: 'accel', whileRunning: true, rejected: failure('accelRejected') },
    level: { calibration: 'level', whileRunning: true, accepted: success('levelComplete'), rejected: failure('levelRejected') },
    baro: { calibration: 'baro', whileRunning: true, accepted: success('baroComplete'), rejected: failure('baroRejected') },
    compass: { calibration: 'compass', whileRunning: true, rejected: failure('compassRejected') },
    largeVehicle: { calibration: 'compass', whileRunning: true, accepted: success('largeVehicleAccepted', true), rejected: failure('largeVehicleFailed') },
    // ArduPilot answers the start only once the measurement has ended.
    compassMot: { calibration: 'compassMot', whileRunning: true, accepted: () => endCompassMotFinish(true), rejected: failure('compassMotRejected') },
    esc: { calibration: 'esc', whileRunning: true, rejected: failure('escRejected') },
    escParam: { calibration: 'esc', whileRunning: true, accepted: success('escScheduled', true), rejected: failure('escParamRejected') },
    airspeed: { calibration: 'airspeed', whileRunning: true, rejected: failure('airspeedRejected') },
    compassAccept: {
      calibration: 'compass',
      accepted: () => {
        rebootRequired.value = true
        log('compassAccepted', 'success')
      },
      rejected: { log: 'acceptFailed' },
      timeout: { log: 'acceptFailed' },
    },
    compassCancel: { calibration: 'compass', accepted: { log: 'compassCancelled', type: 'info' }, timeout: { log: 'noAnswer' } },
    escCancel: {
      calibration: 'esc',
      accepted: () => {
        escState.value = IDLE
        log('escCancelled')
      },
      rejected: { log: 'escCancelFailed' },
      timeout: { log: 'escCancelFailed' },
    },
  }

  // Status texts of the vehicle: logged, then read by the PX4 "[cal]" parsers and the general rules.
  function onCalibrationStatusText(text) {
    const line = String(text ?? '')
    if (!line) return
    const l = line.toLowerCase()
    addStatus(line, statusTextType(l))
    if (l.startsWith('[cal]')) {
      px4AccelText(l)
      px4CompassText(l)
      px4EscText(l)
      px4AirspeedText(l)
    }
    generalText(l)
  }

  function px4AccelText(l) {
    if (accelState.value !== RUNNING) return
    let m = PX4_ORIENTATION_DETECTED.exec(l)
    if (m) {
      accelCurrentPos.value = PX4_SIDES[m[1]]
      accelWaitingConfirm.value = true
      return
    }
    m = PX4_SIDE_DONE.exec(l)
    if (m) {
      accelCompletedPositions.value.add(PX4_SIDES[m[1]])
      accelCurrentPos.value = -1
      accelWaitingConfirm.value = false
      return
    }
    const ending = px4Ending(l)
    if (!ending) return
    accelState.value = ending
    accelWaitingConfirm.value = false
    if (ending === IDLE) accelCurrentPos.value = -1
  }

  function px4CompassText(l) {
    if (compassState.value !== RUNNING) return
    const entry = compassProgress.value[0]
    const progress = PX4_PROGRESS.exec(l)
    if (progress) {
      compassActivity.value++
      entry.percent = Math.min(100, Math.max(0, Number(progress[1])))
      entry.active = true
    }
    if (l.includes('calibration done') || l.includes('calibrated successfully')) {
      entry.percent = 100
      entry.active = false
      compassState.value = SUCCESS
      rebootRequired.value = true
      log('compassSuccess', 'success')
    } else if (l.includes('calibration failed')) {
      entry.active = false
      compassState.value = FAILED
      log('compassFailed', 'error')
    } else if (l.includes('calibration cancelled') || l.includes('calibration canceled')) {
      entry.active = false
      entry.percent = 0
      compassState.value = IDLE
    }
  }

  function px4EscText(l) {
    if (escState.value !== RUNNING) return
    if (l.includes('connect battery now')) escConnectBatteryPrompt.value = true
    if (l.includes('battery connected')) escConnectBatteryPrompt.value = false
    const ending = px4Ending(l)
    if (!ending) return
    escState.value = ending
    escConnectBatteryPrompt.value = false
    if (ending === SUCCESS) log('escSuccess', 'success')
  }

  function px4AirspeedText(l) {
    if (airspeedState.value !== RUNNING) return
    const ending = px4Ending(l)
    if (ending) airspeedState.value = ending
  }

  function generalText(l) {
    if (accelState.value === RUNNING) {
      if (l.includes('calibration successful') || l.includes('accel cal complete')) accelState.value = SUCCESS
      else if (l.includes('calibration failed') || l.includes('accel cal failed')) accelState.value = FAILED
    }
    if (levelState.value === RUNNING) {
      if (l.includes('trim saved') || l.includes('level complete') || l.includes('level done')) levelState.value = SUCCESS
      else if (l.includes('level') && l.includes('fail')) levelState.value = FAILED
    }
    if (baroState.value === RUNNING && l.includes('baro')) {
      if (l.includes('complete') || l.includes('success')) baroState.value = SUCCESS
      else if (l.includes('fail')) baroState.value = FAILED
    }
    // Only the closing text of an ending the program asked for: one while the motors still run would
    // otherwise take the Finish control away from the user.
    if (compassMotFinishing.value && l.includes('compassmot') && ['done', 'throttle', 'finished'].some((w) => l.includes(w))) {
      endCompassMotFinish(true)
    }
    // The PX4 protocol's own texts name the ESC calibration as it starts; they are read above.
    if (escState.value === RUNNING && !l.startsWith('[cal]') && l.includes('esc') && (l.includes('calibrat') || l.includes('done'))) {
      escState.value = SUCCESS
    }
  }

  // Acknowledgements of the vehicle addressed to the program. A calibration's own result comes with
  // the answer to its command (answerFor); here only what has no run of its own.
  function onCommandAck(command, result) {
    if (result !== MAV_RESULT_ACCEPTED) return
    if (command === MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN) {
      rebootRequired.value = false
      log('rebootAccepted')
    } else if (command === MAV_CMD_PREFLIGHT_CALIBRATION && compassMotFinishing.value) {
      // The answer to the measurement's start, after the link came back and the first answer was lost.
      endCompassMotFinish(true)
    }
  }

  return {
    accelState, compassState, levelState, baroState, compassMotState, escState, airspeedState,
    rebootRequired, statusMessages, escConnectBatteryPrompt, vehicleType,
    accelCurrentPos, accelCompletedPositions, accelWaitingConfirm,
    compassProgress, compassReports, compassActivity, compassOverallProgress, compassConfig, detectedCompassCount, compassPriority,
    compassMotData, compassMotStatusCount, compassMotFinishing, compassMotInterrupted,
    escConfig, airspeedConfig, batteryConfig,
    addStatus, clearStatus, resetAll,
    resetAccel, onAccelPositionRequest,
    resetCompass, onMagCalProgress, onMagCalReport, endCompassSilent, getOffsetColor, loadCompassConfig, loadCompassPriority,
    moveCompassUp, moveCompassDown,
    resetCompassMot, onCompassMotStatus, beginCompassMotFinish, endCompassMotFinish, dismissCompassMotInterrupted,
    resetEsc, loadEscConfig, resetAirspeed, loadAirspeedConfig, loadBatteryConfig, calcVoltDivider, calcAmpPerVolt,
    resetLevel, startLevel, resetBaro, startBaro,
    answerFor, onCalibrationStatusText, onCommandAck,
  }
})

const IDLE = 'idle'
const RUNNING = 'running'
const SUCCESS = 'success'
const FAILED = 'failed'
const STATUS_LIMIT = 100
const COMPASSMOT_DATA_LIMIT = 500
const OFFSET_WARNING = 400
const OFFSET_BAD = 600
const MAV_RESULT_ACCEPTED = 0
const MAV_RESULT_IN_PROGRESS = 5
const MAV_RESULT_TIMEOUT = -1
const MAV_RESULT_CANCELED = -2
const MAV_CMD_PREFLIGHT_CALIBRATION = 241
const MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN = 246
const COMPASS_SLOTS = [{ n: 1, suffix: '' }, { n: 2, suffix: '2' }, { n: 3, suffix: '3' }]
const PRIORITY_PARAMS = ['COMPASS_PRIO1_ID', 'COMPASS_PRIO2_ID', 'COMPASS_PRIO3_ID']
const AMP_PER_VOLT_NAMES = ['BATT_AMP_PERVLT', 'BATT_AMP_PERVOLT', 'AMP_PER_VOLT']

const BUS_TYPE_NAMES = ['UNKNOWN', 'I2C', 'SPI', 'UAVCAN', 'SITL', 'MSP', 'SERIAL']
const COMPASS_DEV_TYPE_NAMES = {
  1: 'HMC5883', 2: 'LSM303D', 4: 'AK8963', 5: 'BMM150', 6: 'LSM9DS1', 7: 'HMC5883', 8: 'LIS3MDL', 9: 'AK09916', 10: 'IST8310',
  11: 'ICM20948', 12: 'MMC3416', 13: 'QMC5883L', 14: 'MAG3110', 15: 'SITL', 16: 'IST8308', 17: 'RM3100', 19: 'MMC5883',
  20: 'AK09918', 21: 'AK09915', 22: 'QMC5883P', 23: 'BMM350', 24: 'IIS2MDC', 25: 'LIS2MDL',
}

// PX4's side words and the positions they stand for.
const PX4_SIDES = { down: ACCEL_POS.LEVEL, up: ACCEL_POS.BACK, left: ACCEL_POS.LEFT, right: ACCEL_POS.RIGHT, front: ACCEL_POS.NOSEDOWN, back: ACCEL_POS.NOSEUP }
const PX4_ORIENTATION_DETECTED = /^\[cal\]\s+(down|up|left|right|front|back)\s+orientation\s+detected/
const PX4_SIDE_DONE = /^\[cal\]\s+(down|up|left|right|front|back)\s+side\s+done/
const PX4_PROGRESS = /progress\s*<?\s*(\d+(?:\.\d+)?)/

// The end a "[cal]" text announces, or null.
function px4Ending(l) {
  if (l.startsWith('[cal] calibration done')) return SUCCESS
  if (l.startsWith('[cal] calibration failed')) return FAILED
  if (l.startsWith('[cal] calibration cancelled') || l.startsWith('[cal] calibration canceled')) return IDLE
  return null
}

function statusTextType(l) {
  if (['fail', 'error', 'bad'].some((w) => l.includes(w))) return 'error'
  if (['success', 'complete', 'done'].some((w) => l.includes(w))) return 'success'
  return 'info'
}

function outcomeOf(result) {
  if (result === MAV_RESULT_ACCEPTED) return 'accepted'
  if (result === MAV_RESULT_TIMEOUT) return 'timeout'
  if (result === MAV_RESULT_CANCELED) return 'superseded'
  // TEMPORARILY_REJECTED included: with no resends it is the command's last word.
  return 'rejected'
}

const success = (line, reboot = false) => ({ state: SUCCESS, log: line, reboot })
const failure = (line) => ({ state: FAILED, log: line })

const isAccelPosition = (pos) => pos >= ACCEL_POS.LEVEL && pos <= ACCEL_POS.BACK

// COMPASS_DEC (radians) as degrees and minutes of one sign: -0.5° is 0° -30′ (decNegative tells the
// page that a degrees field of 0 stands for "-0"). The minutes are rounded, not carried.
function declination(radians) {
  const degrees = (Number(radians) * 180) / Math.PI
  const decDeg = Math.trunc(degrees) + 0
  const minutes = 60 * (degrees - decDeg)
  const decMin = Math.sign(minutes) * Math.round(Math.abs(minutes)) + 0
  return { decDeg, decMin, decNegative: decDeg < 0 || decMin < 0 }
}

// A reader of a parameter source (the parameters store, or its list of {name, value}):
// first(names, fallback) gives the value of the first name present; first.has(name).
function paramReader(source) {
  const list = Array.isArray(source) ? source : source?.params ?? []
  const values = new Map()
  for (const param of list) if (param && typeof param.name === 'string') values.set(param.name, Number(param.value))
  const first = (names, fallback) => {
    for (const name of names) if (name && values.has(name)) return values.get(name)
    return fallback
  }
  first.has = (name) => values.has(name)
  return first
}

function freshCompassProgress() {
  return [0, 1, 2].map((id) => ({ id, percent: 0, active: false }))
}

function defaultCompassConfig() {
  const slot = () => ({
    use: false, external: false, orient: 0, ofsX: 0, ofsY: 0, ofsZ: 0, motX: 0, motY: 0, motZ: 0,
    devId: 0, busType: '', bus: 0, address: 0, devType: '',
  })
  return { compasses: [slot(), slot(), slot()], primary: 0, autodec: 1, learn: 0, calFit: 16, decDeg: 0, decMin: 0, decNegative: false }
}

function defaultEscConfig() {
  return { pwmType: 0, pwmMin: 1000, pwmMax: 2000, spinArm: 0, spinMin: 0, spinMax: 0 }
}

function defaultAirspeedConfig() {
  return { use: 0, enable: 0, type: 0, pin: 0, hasUse: false, hasEnable: false }
}

function defaultBatteryConfig() {
  return {
    monitor: 0, capacity: 0, voltPin: 0, currPin: 0, voltMult: 0, ampPerVolt: 0, ampOffset: 0,
    lowVolt: 0, critVolt: 0, lowMah: 0, critMah: 0, voltMultName: 'BATT_VOLT_MULT', ampPerVoltName: 'BATT_AMP_PERVLT',
  }
}

function valueLabels(pairs) {
  return freezeRows(pairs, ['value', 'label'])
}

function freezeRows(rows, keys) {
  return Object.freeze(rows.map((row) => Object.freeze(Object.fromEntries(keys.map((key, i) => [key, row[i]])))))
}
