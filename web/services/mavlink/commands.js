// The command operations of the MAVLink service: tracked commands (COMMAND_LONG / COMMAND_INT with
// resends until the vehicle's COMMAND_ACK; calibration commands once, see ./calibrationTiming.js),
// the plain sends of missions, logs, CAN and RTCM, and the reboot-and-wait used by pages.
//
//   const commands = installCommands(service, { activePlugin, activeDevice })
//   commands.handleCommandAck(msg)                    // from the COMMAND_ACK route
//   const result = await service.sendArmDisarm(true)  // MAV_RESULT, or -1 / -2
//
//   const { phase, isRebooting, startReboot, cancel } = useRebootWait()   // inside a component
import { computed, getCurrentInstance, onUnmounted, ref, watch } from 'vue'
import { useConnectionStore } from '../../stores/connection.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { updateTelemetry } from '../telemetryHandler.js'
import { ANSWERED_AT_ONCE, ANSWERED_WHEN_DONE, CALIBRATION_PARAM_WRITE, COMPASSMOT_START } from './calibrationTiming.js'

export const MAV_RESULT_TIMEOUT = -1
export const MAV_RESULT_CANCELED = -2

// Installs the operations on `service` (which provides _send, _target, _pendingCommands and
// notifyCommandAck) and returns the COMMAND_ACK handler.
//   activePlugin(): the active firmware plugin or null; activeDevice(): the active device or null.
export function installCommands(service, { activePlugin = () => null, activeDevice = () => null, ownSystem = 255, ownComponent = 190 } = {}) {
  let nextToken = 1
  let intervalRequests = Promise.resolve()

  // Registers one wait under the command id, superseding any earlier one, and sends the message.
  function track(message, { timeoutMs = COMMAND_TIMEOUT_MS, retries = COMMAND_RETRIES, progressTimeoutMs = COMMAND_PROGRESS_TIMEOUT_MS } = {}) {
    const { command, target_system: system, target_component: component } = message
    service._pendingCommands.get(command)?.cancel()
    return new Promise((resolve) => {
      const token = nextToken++
      let resendsLeft = retries
      let timer = null
      // Only while still the registered wait: a superseded one must not remove its successor.
      const settle = (result) => {
        clearTimeout(timer)
        if (service._pendingCommands.get(command)?.token === token) service._pendingCommands.delete(command)
        if (result === MAV_RESULT_TIMEOUT) service.notifyCommandAck({ command, result, progress: 0 })
        resolve(result)
      }
      const giveUp = () => settle(MAV_RESULT_TIMEOUT)
      const onReplyTimeout = () => {
        if (resendsLeft <= 0) return giveUp()
        resendsLeft--
        service._send(message)
        timer = setTimeout(onReplyTimeout, timeoutMs)
      }
      service._pendingCommands.set(command, {
        token,
        // Only the vehicle the command went to can settle it (component 0 was a broadcast).
        matches: (ack) => ack.header?.srcSystem === system && (component === 0 || ack.header?.srcComponent === component),
        onAck(result) {
          if (result !== MAV_RESULT_IN_PROGRESS) return settle(result)
          clearTimeout(timer)
          timer = setTimeout(giveUp, progressTimeoutMs)
        },
        cancel: () => settle(MAV_RESULT_CANCELED),
      })
      service._send(message)
      timer = setTimeout(onReplyTimeout, timeoutMs)
    })
  }

  const longMessage = (command, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, p7 = 0) => ({
    name: 'COMMAND_LONG', ...service._target(), command, confirmation: 0,
    param1: p1, param2: p2, param3: p3, param4: p4, param5: p5, param6: p6, param7: p7,
  })
  const intMessage = (frame, command, current = 0, autocontinue = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, x = 0, y = 0, z = 0) => ({
    name: 'COMMAND_INT', ...service._target(), frame, command, current, autocontinue,
    param1: p1, param2: p2, param3: p3, param4: p4, x, y, z,
  })
  const tracked = (command, params = [], options) => service._sendCommandAck(command, ...padParams(params, 7), options)
  const calibrationAdapter = () => {
    const plugin = activePlugin()
    const adapter = plugin?.getCalibrationAdapter
    return (typeof adapter === 'function' ? adapter.call(plugin) : adapter) ?? null
  }
  const send = (name, fields = {}) => service._send({ name, ...service._target(), ...fields })

  Object.assign(service, {
    _sendCommand(command, p1, p2, p3, p4, p5, p6, p7) {
      service._send(longMessage(command, p1, p2, p3, p4, p5, p6, p7))
    },
    _sendCommandInt(frame, command, current, autocontinue, p1, p2, p3, p4, x, y, z) {
      service._send(intMessage(frame, command, current, autocontinue, p1, p2, p3, p4, x, y, z))
    },
    _sendCommandAck(command, p1, p2, p3, p4, p5, p6, p7, options) {
      return track(longMessage(command, p1, p2, p3, p4, p5, p6, p7), options)
    },
    _sendCommandIntAck(frame, command, current, autocontinue, p1, p2, p3, p4, x, y, z, options) {
      return track(intMessage(frame, command, current, autocontinue, p1, p2, p3, p4, x, y, z), options)
    },

    startAccelCalibration: () => tracked(MAV_CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 1], ANSWERED_AT_ONCE),
    confirmAccelPosition: (pos) => tracked(MAV_CMD.ACCELCAL_VEHICLE_POS, [pos], ANSWERED_AT_ONCE),
    startLevelCalibration: () => tracked(MAV_CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 2], ANSWERED_WHEN_DONE),
    startSimpleAccelCalibration: () => tracked(MAV_CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 4], ANSWERED_WHEN_DONE),
    startGyroCalibration: () => tracked(MAV_CMD.PREFLIGHT_CALIBRATION, [1], ANSWERED_WHEN_DONE),
    startBaroCalibration: () => tracked(MAV_CMD.PREFLIGHT_CALIBRATION, [0, 0, 1], ANSWERED_WHEN_DONE),
    async startCompassCalibration(autosave = 1) {
      const adapter = calibrationAdapter()
      if (adapter?.startCompassCal) return adapter.startCompassCal(service, { autosave })
      return tracked(MAV_CMD.DO_START_MAG_CAL, [0, 1, autosave], ANSWERED_AT_ONCE)
    },
    async acceptCompassCalibration() {
      const adapter = calibrationAdapter()
      if (adapter?.acceptCompassCal) return adapter.acceptCompassCal(service)
      return tracked(MAV_CMD.DO_ACCEPT_MAG_CAL, [0, 0, 1], ANSWERED_AT_ONCE)
    },
    async cancelCompassCalibration() {
      const adapter = calibrationAdapter()
      if (adapter?.cancelCompassCal) return adapter.cancelCompassCal(service)
      return tracked(MAV_CMD.DO_CANCEL_MAG_CAL, [0, 0, 1], ANSWERED_AT_ONCE)
    },
    startCompassMotCalibration: () => tracked(MAV_CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 0, 1], COMPASSMOT_START),
    startFixedYawMagCal: (yaw) => tracked(MAV_CMD.FIXED_MAG_CAL_YAW, [yaw], ANSWERED_AT_ONCE),
    async startAirspeedCalibration() {
      const adapter = calibrationAdapter()
      return adapter?.startAirspeedCal ? adapter.startAirspeedCal(service) : null
    },
    // ArduPilot runs the ESC calibration at its next boot while ESC_CALIBRATION is 3; the promise
    // settles on the vehicle's echo (or the plugin's own answer).
    async startEscCalibration() {
      const adapter = calibrationAdapter()
      if (adapter?.startEscCal) return adapter.startEscCal(service)
      return service.sendParamSetAck('ESC_CALIBRATION', 3, MAV_PARAM_TYPE_REAL32, CALIBRATION_PARAM_WRITE)
    },
    async cancelEscCalibration() {
      const adapter = calibrationAdapter()
      if (adapter?.cancelEscCal) return adapter.cancelEscCal(service)
      return service.sendParamSetAck('ESC_CALIBRATION', 0, MAV_PARAM_TYPE_REAL32, CALIBRATION_PARAM_WRITE)
    },
    resetAllDefaults: () => tracked(MAV_CMD.PREFLIGHT_STORAGE, [2]),
    rebootFC: () => tracked(MAV_CMD.PREFLIGHT_REBOOT_SHUTDOWN, [1]),
    rebootToBootloader: () => tracked(MAV_CMD.PREFLIGHT_REBOOT_SHUTDOWN, [3]),
    sendCanForward: (bus) => tracked(MAV_CMD.CAN_FORWARD, [bus + 1]),
    requestMessageInterval: (messageId, intervalUs) => tracked(MAV_CMD.SET_MESSAGE_INTERVAL, [messageId, intervalUs]),
    sendRunPrearmChecks() {
      const device = activeDevice()
      if (device) updateTelemetry(device.telemetry, 'setPrearmErrors', [])
      return tracked(MAV_CMD.RUN_PREARM_CHECKS)
    },
    sendArmDisarm: (arm, force = false) => tracked(MAV_CMD.COMPONENT_ARM_DISARM, [arm ? 1 : 0, force ? FORCE_ARM_MAGIC : 0]),
    sendTakeoff: (alt) => tracked(MAV_CMD.NAV_TAKEOFF, [0, 0, 0, 0, 0, 0, alt]),
    sendSetHome: (useCurrent = true, lat = 0, lng = 0, alt = 0) =>
      service._sendCommandIntAck(MAV_FRAME_GLOBAL, MAV_CMD.DO_SET_HOME, 0, 0, useCurrent ? 1 : 0, 0, 0, 0, toE7(lat), toE7(lng), alt),
    sendGuidedGoto: (lat, lng, alt) =>
      service._sendCommandIntAck(MAV_FRAME_GLOBAL_RELATIVE_ALT, MAV_CMD.DO_REPOSITION, 0, 0, -1, 0, 0, 0, toE7(lat), toE7(lng), alt),
    sendSetROI: (lat, lng, alt = 0) =>
      service._sendCommandIntAck(MAV_FRAME_GLOBAL_RELATIVE_ALT, MAV_CMD.DO_SET_ROI_LOCATION, 0, 0, 0, 0, 0, 0, toE7(lat), toE7(lng), alt),
    sendCancelROI: () => tracked(MAV_CMD.DO_SET_ROI_NONE),
    sendTriggerCamera: () => tracked(MAV_CMD.DO_DIGICAM_CONTROL, [0, 0, 0, 0, 1]),
    // Throttle -1: the speed alone changes; 0 would ask for no throttle.
    sendChangeSpeed: (speed) => tracked(MAV_CMD.DO_CHANGE_SPEED, [0, speed, -1]),
    // One of VEHICLE_ACTIONS with the values the user entered for it; null for an unknown action.
    sendVehicleAction(action, ...values) {
      if (!Object.hasOwn(VEHICLE_ACTIONS, action)) return Promise.resolve(null)
      const [command, params, options] = VEHICLE_ACTIONS[action]
      return tracked(command, params(...values), options)
    },
    sendMountControl: (pitch, roll, yaw) => tracked(MAV_CMD.DO_MOUNT_CONTROL, [pitch, roll, yaw, 0, 0, 0, MAV_MOUNT_MODE_MAVLINK_TARGETING]),
    sendGimbalPitchYaw: (pitch, yaw) => tracked(MAV_CMD.DO_GIMBAL_MANAGER_PITCHYAW, [pitch, yaw, NaN, NaN]),
    sendMotorTest: (motor, throttle, timeout, count = 0) =>
      tracked(MAV_CMD.DO_MOTOR_TEST, [motor, MOTOR_TEST_THROTTLE_PERCENT, throttle, timeout, count]),
    // 0 Hz asks for the vehicle's default interval, not "off": it may have sent them before. A
    // new SET_MESSAGE_INTERVAL supersedes a pending one, so each request waits for the one before.
    setPidTuningStreamRate(hz) {
      const interval = hz > 0 ? Math.round(1e6 / hz) : 0
      const run = intervalRequests.then(async () => {
        await service.requestMessageInterval(MSG_PID_TUNING, interval)
        await service.requestMessageInterval(MSG_ATTITUDE_TARGET, interval)
      })
      intervalRequests = run.catch(() => {})
      return run
    },
    // Ends a tracked command's wait (it settles as cancelled), so none of its resends goes out later.
    cancelCommand(command) {
      service._pendingCommands.get(command)?.cancel()
    },

    requestAutopilotVersion: () => service._sendCommand(MAV_CMD.REQUEST_MESSAGE, MSG_AUTOPILOT_VERSION),
    requestHomePosition: () => service._sendCommand(MAV_CMD.GET_HOME_POSITION),
    finishCompassMot: () => send('COMMAND_ACK', { command: MAV_CMD.PREFLIGHT_CALIBRATION, result: 0, progress: 0, result_param2: 0 }),
    // Zero commands for motors 1..count, untracked. A start still waiting for its answer is cancelled
    // first, so its resend can never follow the stop; `first` (the running motor, or a list of the
    // motors that may run) goes out at once, one message each, the others in one write, and the
    // whole set again twice, STOP_REPEAT_MS apart, for a lossy link.
    stopAllMotors(count, { first = 1 } = {}) {
      service.cancelCommand(MAV_CMD.DO_MOTOR_TEST)
      const stop = (motor) => longMessage(MAV_CMD.DO_MOTOR_TEST, motor, MOTOR_TEST_THROTTLE_PERCENT, 0, STOP_TIMEOUT_S, 0)
      const motors = Array.from({ length: count }, (_, i) => i + 1)
      const leads = [].concat(first).filter((motor) => motors.includes(motor))
      if (!leads.length && motors.length) leads.push(motors[0])
      const sendSet = () => {
        for (const motor of leads) service._send(stop(motor))
        const rest = motors.filter((motor) => !leads.includes(motor)).map(stop)
        if (rest.length) service._sendAll(rest)
      }
      sendSet()
      for (let i = 1; i <= STOP_REPEATS; i++) setTimeout(sendSet, STOP_REPEAT_MS * i)
    },
    sendSetMode(customMode) {
      const armed = activeDevice()?.telemetry?.armed
      const baseMode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED | (armed ? MAV_MODE_FLAG_SAFETY_ARMED : 0)
      service._send({ name: 'SET_MODE', target_system: service._target().target_system, base_mode: baseMode, custom_mode: customMode })
    },
    sendPositionTargetGlobalInt: (lat, lng, alt) =>
      send('SET_POSITION_TARGET_GLOBAL_INT', {
        time_boot_ms: 0, coordinate_frame: MAV_FRAME_GLOBAL_RELATIVE_ALT_INT, type_mask: POSITION_ONLY_MASK,
        lat_int: toE7(lat), lon_int: toE7(lng), alt,
      }),
    sendRcChannelsOverride(values = []) {
      const channels = {}
      for (let i = 0; i < RC_OVERRIDE_CHANNELS; i++) channels[`chan${i + 1}_raw`] = values[i] || 0
      send('RC_CHANNELS_OVERRIDE', channels)
    },
    sendManualControl(x, y, z, r, buttons = 0) {
      service._send({
        name: 'MANUAL_CONTROL', target: service._target().target_system,
        x: Math.round(x), y: Math.round(y), z: Math.round(z), r: Math.round(r), buttons: buttons & 0xffff,
      })
    },
    sendMissionRequestList: (type = 0) => send('MISSION_REQUEST_LIST', { mission_type: type }),
    sendMissionRequestInt: (seq, type = 0) => send('MISSION_REQUEST_INT', { seq, mission_type: type }),
    sendMissionCount: (count, type = 0) => send('MISSION_COUNT', { count, mission_type: type }),
    sendMissionItemInt: (seq, frame, command, current, autocontinue, p1, p2, p3, p4, x, y, z, type = 0) =>
      send('MISSION_ITEM_INT', {
        seq, frame, command, current, autocontinue, param1: p1, param2: p2, param3: p3, param4: p4, x, y, z, mission_type: type,
      }),
    sendMissionAck: (result = 0, type = 0) => send('MISSION_ACK', { type: result, mission_type: type }),
    sendMissionSetCurrent: (seq) => send('MISSION_SET_CURRENT', { seq }),
    sendMissionClearAll: (type = 0) => send('MISSION_CLEAR_ALL', { mission_type: type }),
    requestLogList: () => send('LOG_REQUEST_LIST', { start: 0, end: 0xffff }),
    requestLogData: (id, ofs, count) => send('LOG_REQUEST_DATA', { id, ofs, count }),
    requestLogEnd: () => send('LOG_REQUEST_END'),
    sendCanFrame(bus, len, id, data, fd = false) {
      send(fd ? 'CANFD_FRAME' : 'CAN_FRAME', { bus, len, id, data })
      service.canTxCount++
    },
    sendGpsRtcmData: (flags, len, data) => service._send({ name: 'GPS_RTCM_DATA', flags, len, data }),
    // pieces: [{flags, len, data}], the messages of one or more frames in order, in one write.
    sendGpsRtcmPieces: (pieces) => service._sendAll(pieces.map(({ flags, len, data }) => ({ name: 'GPS_RTCM_DATA', flags, len, data }))),
  })

  // An acknowledgement addressed to another station is none of ours; one from another vehicle or
  // component than the command went to is not its answer.
  function handleCommandAck(ack) {
    if (!addressesUs(ack, ownSystem, ownComponent)) return
    const pending = service._pendingCommands.get(ack.command)
    if (pending && (pending.matches?.(ack) ?? true)) pending.onAck(ack.result)
    if (ack.result !== MAV_RESULT_ACCEPTED) service.notifyCommandAck({ command: ack.command, result: ack.result, progress: ack.progress ?? 0 })
  }

  return { handleCommandAck }
}

// Reboot-and-wait for a page or component: reboot, see the vehicle go, see it come back.
//   phase: "idle" | "waiting_ack" | "waiting_loss" | "waiting_resume" | "completed" | "timed_out"
// service, connection ({status}) and telemetry ({lastHeartbeatTime, systemStatus}) default to the
// program's MAVLink service and stores.
export function useRebootWait({ service = null, connection = useConnectionStore(), telemetry = useTelemetryStore(), now = Date.now } = {}) {
  const phase = ref('idle')
  const isRebooting = computed(() => phase.value === 'waiting_loss' || phase.value === 'waiting_resume')
  let onComplete = null
  let attempt = 0
  let pollTimer = null
  let giveUpTimer = null
  let stopWatch = null

  function stopPollAndWatch() {
    clearInterval(pollTimer)
    pollTimer = null
    stopWatch?.()
    stopWatch = null
  }
  function stopAll() {
    stopPollAndWatch()
    clearTimeout(giveUpTimer)
    giveUpTimer = null
  }
  function end(next) {
    stopAll()
    phase.value = next
  }
  function cancel() {
    attempt++
    stopAll()
    onComplete = null
    phase.value = 'idle'
  }

  function waitForLoss() {
    phase.value = 'waiting_loss'
    pollTimer = setInterval(() => {
      if (now() - (telemetry.lastHeartbeatTime ?? 0) > HEARTBEAT_LOSS_MS) lossSeen()
    }, REBOOT_POLL_MS)
    stopWatch = watch(() => connection.status, (status) => status !== 'connected' && lossSeen(), { flush: 'sync' })
    giveUpTimer = setTimeout(() => end('timed_out'), REBOOT_GIVE_UP_MS)
  }

  function lossSeen() {
    if (phase.value !== 'waiting_loss') return
    stopPollAndWatch()
    phase.value = 'waiting_resume'
    const lostAt = now()
    pollTimer = setInterval(() => {
      if (phase.value === 'completed' || !(telemetry.lastHeartbeatTime > lostAt) || !(telemetry.systemStatus >= MAV_STATE_STANDBY)) return
      const done = onComplete
      end('completed')
      done?.()
    }, REBOOT_POLL_MS)
  }

  async function startReboot({ onComplete: callback = null } = {}) {
    cancel()
    const mine = attempt
    onComplete = callback
    phase.value = 'waiting_ack'
    const target = service ?? (await import('../mavlinkService.js')).mavlinkService
    const result = mine === attempt ? await target.rebootFC() : null
    // A later start or a cancel owns the state now: this answer (often -2, superseded) is stale.
    if (mine !== attempt || phase.value !== 'waiting_ack') return
    if (result === MAV_RESULT_ACCEPTED) waitForLoss()
    else if (result === MAV_RESULT_TIMEOUT) end('timed_out')
    else cancel()
  }

  if (getCurrentInstance()) onUnmounted(cancel)
  return { phase, isRebooting, startReboot, cancel, cleanup: cancel }
}

const MAV_CMD = {
  NAV_TAKEOFF: 22,
  DO_CHANGE_SPEED: 178,
  DO_SET_HOME: 179,
  DO_SET_RELAY: 181,
  DO_SET_SERVO: 183,
  DO_FLIGHTTERMINATION: 185,
  DO_REPOSITION: 192,
  DO_SET_ROI_LOCATION: 195,
  DO_SET_ROI_NONE: 197,
  DO_DIGICAM_CONTROL: 203,
  DO_MOUNT_CONTROL: 205,
  DO_PARACHUTE: 208,
  DO_MOTOR_TEST: 209,
  DO_GRIPPER: 211,
  DO_ENGINE_CONTROL: 223,
  PREFLIGHT_CALIBRATION: 241,
  PREFLIGHT_STORAGE: 245,
  PREFLIGHT_REBOOT_SHUTDOWN: 246,
  MISSION_START: 300,
  COMPONENT_ARM_DISARM: 400,
  RUN_PREARM_CHECKS: 401,
  GET_HOME_POSITION: 410,
  SET_MESSAGE_INTERVAL: 511,
  REQUEST_MESSAGE: 512,
  STORAGE_FORMAT: 526,
  DO_GIMBAL_MANAGER_PITCHYAW: 1000,
  CAN_FORWARD: 32000,
  FIXED_MAG_CAL_YAW: 42006,
  DO_START_MAG_CAL: 42424,
  DO_ACCEPT_MAG_CAL: 42425,
  DO_CANCEL_MAG_CAL: 42426,
  ACCELCAL_VEHICLE_POS: 42429,
  BATTERY_RESET: 42651,
  SCRIPTING: 42701,
}

// The one-shot vehicle actions of the flight page: [MAV_CMD, parameters from the entered values,
// tracking options]. Gyro and barometer calibration answers when done and must not be resent.
const VEHICLE_ACTIONS = {
  preflightCal: [MAV_CMD.PREFLIGHT_CALIBRATION, () => [1, 0, 1], ANSWERED_WHEN_DONE],
  missionStart: [MAV_CMD.MISSION_START, () => []],
  triggerCamera: [MAV_CMD.DO_DIGICAM_CONTROL, () => [0, 0, 0, 0, 1]],
  setServo: [MAV_CMD.DO_SET_SERVO, (channel, pwm) => [channel, pwm]],
  setRelay: [MAV_CMD.DO_SET_RELAY, (relay, state) => [relay, state]],
  parachute: [MAV_CMD.DO_PARACHUTE, () => [PARACHUTE_RELEASE]],
  engineStart: [MAV_CMD.DO_ENGINE_CONTROL, () => [1]],
  engineStop: [MAV_CMD.DO_ENGINE_CONTROL, () => [0]],
  gripper: [MAV_CMD.DO_GRIPPER, () => [1, GRIPPER_RELEASE]],
  batteryReset: [MAV_CMD.BATTERY_RESET, () => [ALL_BATTERIES, 100]],
  formatSd: [MAV_CMD.STORAGE_FORMAT, () => [1, 1]],
  scriptingStop: [MAV_CMD.SCRIPTING, () => [SCRIPTING_CMD_STOP]],
  scriptingRestart: [MAV_CMD.SCRIPTING, () => [SCRIPTING_CMD_STOP_AND_RESTART]],
  terminate: [MAV_CMD.DO_FLIGHTTERMINATION, () => [1]],
  reboot: [MAV_CMD.PREFLIGHT_REBOOT_SHUTDOWN, () => [1]],
}
const MAV_RESULT_ACCEPTED = 0
const MAV_RESULT_IN_PROGRESS = 5
const MAV_FRAME_GLOBAL = 0
const MAV_FRAME_GLOBAL_RELATIVE_ALT = 3
const MAV_FRAME_GLOBAL_RELATIVE_ALT_INT = 6
const MAV_MOUNT_MODE_MAVLINK_TARGETING = 2
const MAV_MODE_FLAG_CUSTOM_MODE_ENABLED = 1
const MAV_MODE_FLAG_SAFETY_ARMED = 128
const MAV_PARAM_TYPE_REAL32 = 9
const MAV_STATE_STANDBY = 3
const FORCE_ARM_MAGIC = 21196
const PARACHUTE_RELEASE = 2
const GRIPPER_RELEASE = 0
const ALL_BATTERIES = 255
const SCRIPTING_CMD_STOP = 2
const SCRIPTING_CMD_STOP_AND_RESTART = 3
const MOTOR_TEST_THROTTLE_PERCENT = 0
const MSG_ATTITUDE_TARGET = 83
const MSG_AUTOPILOT_VERSION = 148
const MSG_PID_TUNING = 194
// Ignore velocity, acceleration, yaw and yaw rate: only the position is meant.
const POSITION_ONLY_MASK = 4088
const RC_OVERRIDE_CHANNELS = 18
const STOP_TIMEOUT_S = 0.1
const STOP_REPEATS = 2
const STOP_REPEAT_MS = 100
const COMMAND_TIMEOUT_MS = 2000
const COMMAND_RETRIES = 2
const COMMAND_PROGRESS_TIMEOUT_MS = 60000
const REBOOT_POLL_MS = 500
const REBOOT_GIVE_UP_MS = 60000
const HEARTBEAT_LOSS_MS = 3000

const toE7 = (degrees) => Math.round(degrees * 1e7)
const padParams = (params, n) => [...params, ...Array(n - params.length).fill(0)]

// Zero (or absent) target fields are a broadcast, which includes us.
export function addressesUs(ack, system, component) {
  return (!ack.target_system || ack.target_system === system) && (!ack.target_component || ack.target_component === component)
}
