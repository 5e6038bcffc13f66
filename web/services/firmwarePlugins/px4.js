// The PX4 firmware plugin (MAV_AUTOPILOT_PX4): per-message intervals, PX4's main/sub custom modes,
// MANUAL_CONTROL for the joystick, PREFLIGHT_CALIBRATION for the sensors, and missions numbered
// from 0 with no home item, checked against what PX4's mission feasibility accepts.
import { ANSWERED_AT_ONCE } from '../mavlink/calibrationTiming.js'
import { PX4_MESSAGE_INTERVALS } from './streams.js'
import { isFiniteNumber, presentRows, quickTable, resolveQuickModes, toE7 } from './shared.js'

// getCommandDef(command): the mission model's definition; its `hasLocation` decides whether an
// item goes out in the MISSION frame. Without it every item keeps its own frame.
export function createPx4Plugin({ getCommandDef = null } = {}) {
  const missionProtocol = createPx4MissionProtocol(getCommandDef)
  const sendMessageIntervals = (service) => {
    for (const message of PX4_MESSAGE_INTERVALS) service._setMessageInterval(message.id, message.intervalUs)
  }
  return {
    id: 'px4',
    autopilotType: MAV_AUTOPILOT_PX4,
    displayName: 'PX4',
    useMavFtpParams: false,
    joystickProtocol: 'manual_control',

    init(service) {
      service.requestAutopilotVersion()
      service.requestParamList()
      sendMessageIntervals(service)
    },

    resumeStreams: sendMessageIntervals,

    paramMetaKey() {
      return 'PX4'
    },

    getModesForFamily: px4ModesForFamily,

    getQuickModesForFamily(family) {
      return resolveQuickModes(QUICK_MODES[family], px4ModesForFamily(family))
    },

    // null for a choice that names no mode, so that nothing is sent by accident.
    encodeSetMode({ customMode, mainMode, subMode = 0 } = {}) {
      if (isFiniteNumber(customMode)) return { base_mode: MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, custom_mode: customMode }
      if (!isFiniteNumber(mainMode)) return null
      return { base_mode: MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, custom_mode: px4CustomMode(mainMode, subMode) }
    },

    getCalibrationAdapter() {
      return PX4_CALIBRATION_ADAPTER
    },

    missionProtocol,

    supportedMissionCommands(family) {
      return [...SUPPORTED_MISSION_COMMANDS.base, ...(SUPPORTED_MISSION_COMMANDS[family] ?? [])]
    },

    firmwareSource: PX4_FIRMWARE_SOURCE,
  }
}

// PX4's custom_mode: main mode in bits 16..23, sub-mode in bits 24..31.
export const px4CustomMode = (mainMode, subMode = 0) => (mainMode & 255) * 2 ** 16 + (subMode & 255) * 2 ** 24

export const PX4_FIRMWARE_HOST = 'px4-travis.s3.amazonaws.com'

export const PX4_BOARD_ROTATIONS = [
  'None', 'Yaw45', 'Yaw90', 'Yaw135', 'Yaw180', 'Yaw225', 'Yaw270', 'Yaw315',
  'Roll180', 'Roll180Yaw45', 'Roll180Yaw90', 'Roll180Yaw135', 'Pitch180', 'Roll180Yaw225', 'Roll180Yaw270', 'Roll180Yaw315',
  'Roll90', 'Roll90Yaw45', 'Roll90Yaw90', 'Roll90Yaw135', 'Roll270', 'Roll270Yaw45', 'Roll270Yaw90', 'Roll270Yaw135',
  'Pitch90', 'Pitch270',
].map((label, value) => ({ value, label }))

const ALL = 'all'
const ATMOSPHERIC = ['copter', 'plane', 'sub']

const PX4_MODES = [
  ['manual', 1, 0, ALL],
  ['stabilized', 7, 0, ATMOSPHERIC],
  ['altCtl', 2, 0, ATMOSPHERIC],
  ['posCtl', 3, 0, ALL],
  ['acro', 5, 0, ATMOSPHERIC],
  ['offboard', 6, 0, ALL],
  ['autoTakeoff', 4, 2, ATMOSPHERIC],
  ['autoLoiter', 4, 3, ALL],
  ['autoMission', 4, 4, ALL],
  ['rtl', 4, 5, ALL],
  ['autoLand', 4, 6, ATMOSPHERIC],
].map(([key, main, sub, families]) => ({ key, customMode: px4CustomMode(main, sub), families }))

function px4ModesForFamily(family) {
  return PX4_MODES.filter((mode) => mode.families === ALL || mode.families.includes(family))
    .map(({ key, customMode }) => ({ id: customMode, key, customMode }))
}

const QUICK_MODES = {
  copter: quickTable('stabilized:outline posCtl:blue autoLoiter:blue rtl:warning autoLand:danger autoMission:accent'),
  plane: quickTable('manual:outline posCtl:blue autoLoiter:blue rtl:warning autoMission:accent'),
  rover: quickTable('manual:outline posCtl:blue autoLoiter:blue rtl:warning autoMission:accent'),
  sub: quickTable('stabilized:outline altCtl:blue posCtl:blue autoMission:accent'),
}

const SUPPORTED_MISSION_COMMANDS = {
  base: [16, 17, 19, 20, 31, 93, 115, 177, 178, 179, 183, 187, 189, 195, 196, 197, 203, 204, 205, 206, 211, 530, 2000, 2001, 2500, 2501],
  copter: [21, 22],
  plane: [21, 22, 84, 85, 3000],
}

const PX4_CALIBRATION_ADAPTER = Object.freeze({
  id: 'px4',
  capabilities: Object.freeze({
    compass: true, accel: true, level: true, baro: true, gyro: true, battery: true,
    compassMot: false, esc: true, airspeed: true, interactiveMagCal: false,
  }),
  compassOrientations: PX4_BOARD_ROTATIONS,
  pwmTypes: [],
  arspdTypes: [],
  arspdPins: [],
  calFitness: [],
  battMonitorTypes: [],
  battSensorPresets: [],

  // PX4 has one board rotation; external compasses carry their own.
  compassOrientParam(index) {
    return index === 0 ? 'SENS_BOARD_ROT' : null
  },
  startCompassCal(service) {
    return preflightCalibration(service, { p2: 1 })
  },
  // PX4 stores the result itself when the calibration ends.
  acceptCompassCal() {
    return Promise.resolve(MAV_RESULT_ACCEPTED)
  },
  cancelCompassCal(service) {
    return preflightCalibration(service, {})
  },
  startEscCal(service) {
    return preflightCalibration(service, { p7: 1 })
  },
  // A PREFLIGHT_CALIBRATION with every parameter 0 stops whatever calibration PX4 runs.
  cancelEscCal(service) {
    return preflightCalibration(service, {})
  },
  startAirspeedCal(service) {
    return preflightCalibration(service, { p6: 1 })
  },
})

// PX4 answers as soon as it has taken the command and reports the run in "[cal]" texts.
function preflightCalibration(service, { p2 = 0, p6 = 0, p7 = 0 }) {
  return service._sendCommandAck(MAV_CMD_PREFLIGHT_CALIBRATION, 0, p2, 0, 0, 0, p6, p7, ANSWERED_AT_ONCE)
}

const PX4_FIRMWARE_SOURCE = Object.freeze({
  supported: true,
  type: 'static-board-list',
  label: PX4_FIRMWARE_HOST,
  homepageUrl: 'https://github.com/PX4/PX4-Autopilot/releases',
  versionUrlTemplate: `https://${PX4_FIRMWARE_HOST}/Firmware/{slug}/{platform}.px4`,
  versionTypes: Object.freeze({ stable: 'stable', beta: 'beta', dev: 'master' }),
  boards: Object.freeze([
    [9, 'px4_fmu-v2_default', 'Pixhawk FMUv2'],
    [255, 'px4_fmu-v3_default', 'Pixhawk FMUv3 / Cube'],
    [11, 'px4_fmu-v4_default', 'Pixhawk FMUv4 / Pixracer'],
    [50, 'px4_fmu-v5_default', 'Pixhawk FMUv5'],
    [51, 'px4_fmu-v5x_default', 'Pixhawk FMUv5x'],
    [52, 'px4_fmu-v6_default', 'Pixhawk FMUv6'],
    [56, 'px4_fmu-v6c_default', 'Pixhawk FMUv6c'],
    [53, 'px4_fmu-v6x_default', 'Pixhawk FMUv6x'],
    [54, 'px4_fmu-v6u_default', 'Pixhawk FMUv6u'],
    [35, 'px4_fmu-v6xrt_default', 'Pixhawk FMUv6xrt'],
  ].map(([boardId, platform, brandName]) => Object.freeze({ boardId, platform, brandName }))),
})

// ---- Missions ----

const FRAME_NAMES = new Map([
  [0, 'GLOBAL'], [2, 'MISSION'], [3, 'GLOBAL_RELATIVE_ALT'], [5, 'GLOBAL_INT'],
  [6, 'GLOBAL_RELATIVE_ALT_INT'], [10, 'GLOBAL_TERRAIN_ALT'], [11, 'GLOBAL_TERRAIN_ALT_INT'],
])
const MISSION_FRAME_COMMANDS = new Set([
  20, 93, 112, 114, 177, 178, 179, 187, 189, 192, 197, 198, 200, 203, 204, 205, 206, 211, 212, 217, 260, 400,
  530, 531, 1000, 2000, 2001, 2500, 2501, 3000,
])
const GLOBAL_FRAME_COMMANDS = new Set([16, 17, 19, 21, 22, 31, 80, 84, 85, 192, 195, 212, 246, 400, 5000, 5001, 5002, 5003, 5004, 5100])
// Frame -> the commands PX4 accepts in it; frames missing here are refused outright.
const COMMANDS_BY_FRAME = new Map([
  [2, MISSION_FRAME_COMMANDS],
  ...[0, 3, 5, 6].map((frame) => [frame, GLOBAL_FRAME_COMMANDS]),
])

const frameName = (frame) => FRAME_NAMES.get(frame) ?? `frame ${frame}`

// PX4 counts from 0 and the editor from 1: seq and DO_JUMP's target item shift by one each way.
function createPx4MissionProtocol(getCommandDef) {
  const positioned = (item) => !!getCommandDef?.(item.command)?.hasLocation
  const effectiveFrame = (item) => (getCommandDef && !positioned(item) ? MAV_FRAME_MISSION : item.frame)

  return Object.freeze({
    hasHomeAtSeqZero: false,

    validateUpload({ items }) {
      const problems = []
      items.forEach((item, i) => {
        const frame = effectiveFrame(item)
        const label = `seq ${i + 1} (cmd=${item.command}, frame=${frameName(frame)})`
        const allowed = COMMANDS_BY_FRAME.get(frame)
        if (!allowed) problems.push(`PX4 rejects ${label}: unsupported frame (allowed: GLOBAL, GLOBAL_RELATIVE_ALT, MISSION)`)
        else if (!allowed.has(item.command)) problems.push(`PX4 rejects ${label}: command not in PX4's whitelist for this frame`)
        // PX4 would fly to 0°, 0°: the editor's "no position" is both coordinates exactly 0.
        else if (positioned(item) && item.lat === 0 && item.lng === 0) problems.push(`PX4 rejects ${label}: no position set`)
      })
      return problems
    },

    async preflight() {},

    uploadCount({ items }) {
      return items.length
    },

    buildUploadItem({ items }, seq) {
      const item = items[seq]
      if (!item) return null
      return {
        seq,
        frame: effectiveFrame(item),
        command: item.command,
        current: seq === 0 ? 1 : 0,
        autocontinue: item.autocontinue,
        param1: item.command === MAV_CMD_DO_JUMP ? Math.max(0, item.param1 - 1) : item.param1,
        param2: item.param2,
        param3: item.param3,
        param4: item.param4,
        x: toE7(item.lat),
        y: toE7(item.lng),
        z: item.alt,
      }
    },

    applyDownload(rows) {
      const items = presentRows(rows).map((row) => ({
        ...row,
        seq: row.seq + 1,
        param1: row.command === MAV_CMD_DO_JUMP ? row.param1 + 1 : row.param1,
      }))
      return { items, home: null }
    },
  })
}

const MAV_AUTOPILOT_PX4 = 12
const MAV_MODE_FLAG_CUSTOM_MODE_ENABLED = 1
const MAV_RESULT_ACCEPTED = 0
const MAV_FRAME_MISSION = 2
const MAV_CMD_DO_JUMP = 177
const MAV_CMD_PREFLIGHT_CALIBRATION = 241
