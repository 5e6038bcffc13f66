// The ArduPilot firmware plugin (MAV_AUTOPILOT_ARDUPILOTMEGA): stream groups, ArduPilot flight-mode
// numbers, RC override for the joystick, the onboard compass calibrator, and missions whose item 0
// is the home position.
import { ANSWERED_AT_ONCE, CALIBRATION_PARAM_WRITE } from '../mavlink/calibrationTiming.js'
import { getFlightModesForFamily } from '../telemetryHandler.js'
import { isFiniteNumber, presentRows, quickTable, resolveQuickModes, toE7 } from './shared.js'

// calibrationTables: the calibration module's lists handed to the setup pages unchanged
// ({compassOrientations, pwmTypes, arspdTypes, arspdPins, calFitness, battMonitorTypes, battSensorPresets}).
export function createArduPilotPlugin({ calibrationTables = {} } = {}) {
  const calibrationAdapter = createArduPilotCalibrationAdapter(calibrationTables)
  return {
    id: 'ardupilot',
    autopilotType: MAV_AUTOPILOT_ARDUPILOTMEGA,
    displayName: 'ArduPilot',
    useMavFtpParams: true,
    joystickProtocol: 'rc_override',

    init(service) {
      service.requestDataStreams()
      service.requestAutopilotVersion()
      service.requestParamList()
      service.requestHomePosition()
    },

    resumeStreams(service) {
      service.requestDataStreams()
    },

    paramMetaKey(family) {
      return PARAM_META_KEYS[family] ?? PARAM_META_KEYS.copter
    },

    getModesForFamily(family) {
      return getFlightModesForFamily(family)
    },

    getQuickModesForFamily(family) {
      return resolveQuickModes(QUICK_MODES[family], getFlightModesForFamily(family))
    },

    // null for a choice without a mode number, so that no mode 0 is sent by accident.
    encodeSetMode({ modeId } = {}) {
      if (!isFiniteNumber(modeId)) return null
      return { base_mode: MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, custom_mode: modeId >>> 0 }
    },

    getCalibrationAdapter() {
      return calibrationAdapter
    },

    missionProtocol: ARDUPILOT_MISSION_PROTOCOL,
    firmwareSource: ARDUPILOT_FIRMWARE_SOURCE,
  }
}

export const ARDUPILOT_FIRMWARE_HOST = 'firmware.ardupilot.org'

const ARDUPILOT_FIRMWARE_SOURCE = Object.freeze({
  supported: true,
  label: ARDUPILOT_FIRMWARE_HOST,
  homepageUrl: `https://${ARDUPILOT_FIRMWARE_HOST}/`,
})

const PARAM_META_KEYS = {
  copter: 'ArduCopter2',
  plane: 'ArduPlane',
  rover: 'ArduRover',
  sub: 'ArduSub',
  tracker: 'ArduTracker',
}

const QUICK_MODES = {
  copter: quickTable('stabilize:outline loiter:blue rtl:warning land:danger auto:accent guided:blue'),
  plane: quickTable('manual:outline fbwA:blue loiter:blue rtl:warning auto:accent guided:blue'),
  rover: quickTable('manual:outline hold:blue rtl:warning auto:accent guided:blue'),
  sub: quickTable('stabilize:outline altHold:blue posHold:blue auto:accent'),
}

function createArduPilotCalibrationAdapter(tables) {
  return {
    id: 'ardupilot',
    capabilities: Object.freeze({
      compass: true, accel: true, level: true, baro: true, gyro: true, battery: true,
      compassMot: true, esc: true, airspeed: true, interactiveMagCal: true,
    }),
    compassOrientations: tables.compassOrientations ?? [],
    pwmTypes: tables.pwmTypes ?? [],
    arspdTypes: tables.arspdTypes ?? [],
    arspdPins: tables.arspdPins ?? [],
    calFitness: tables.calFitness ?? [],
    battMonitorTypes: tables.battMonitorTypes ?? [],
    battSensorPresets: tables.battSensorPresets ?? [],

    compassOrientParam(index) {
      return index === 0 ? 'COMPASS_ORIENT' : `COMPASS_ORIENT${index + 1}`
    },
    // p1 0: every compass at once.
    startCompassCal(service, { autosave = 1 } = {}) {
      return service._sendCommandAck(MAV_CMD_DO_START_MAG_CAL, 0, 1, autosave, 0, 0, 0, 0, ANSWERED_AT_ONCE)
    },
    acceptCompassCal(service) {
      return service._sendCommandAck(MAV_CMD_DO_ACCEPT_MAG_CAL, 0, 0, 1, 0, 0, 0, 0, ANSWERED_AT_ONCE)
    },
    cancelCompassCal(service) {
      return service._sendCommandAck(MAV_CMD_DO_CANCEL_MAG_CAL, 0, 0, 1, 0, 0, 0, 0, ANSWERED_AT_ONCE)
    },
    // ArduPilot runs the ESC calibration (full throttle on every output) at its next boot while this
    // parameter is 3. Both settle on the vehicle's echo of the value, and reject otherwise.
    startEscCal(service) {
      return service.sendParamSetAck('ESC_CALIBRATION', ESC_CALIBRATION_AT_BOOT, MAV_PARAM_TYPE_REAL32, CALIBRATION_PARAM_WRITE)
    },
    cancelEscCal(service) {
      return service.sendParamSetAck('ESC_CALIBRATION', ESC_CALIBRATION_OFF, MAV_PARAM_TYPE_REAL32, CALIBRATION_PARAM_WRITE)
    },
  }
}

// The editor numbers items from 1; ArduPilot keeps the home position in slot 0 of the list.
export const ARDUPILOT_MISSION_PROTOCOL = Object.freeze({
  hasHomeAtSeqZero: true,

  validateUpload() {
    return []
  },

  // The home the upload moves the vehicle's home to goes first (the transfer passes one only when the
  // vehicle is disarmed and the home differs from its own); a refusal does not stop the upload.
  async preflight(service, { home, isCancelled } = {}) {
    if (!home || (home.lat === 0 && home.lng === 0)) return
    const result = await service.sendSetHome(false, home.lat, home.lng, home.alt ?? 0)
    const cancelled = typeof isCancelled === 'function' ? isCancelled() : isCancelled === true
    if (cancelled || result === MAV_RESULT_ACCEPTED || result === MAV_RESULT_IN_PROGRESS) return
    console.warn(`[mission/ardupilot] DO_SET_HOME returned ${result}, continuing upload`)
  },

  uploadCount({ items }) {
    return items.length + 1
  },

  buildUploadItem({ items, home }, seq) {
    if (seq === 0) {
      return {
        seq: 0, frame: MAV_FRAME_GLOBAL, command: MAV_CMD_NAV_WAYPOINT, current: 1, autocontinue: 1,
        param1: 0, param2: 0, param3: 0, param4: 0,
        x: home ? toE7(home.lat) : 0,
        y: home ? toE7(home.lng) : 0,
        z: home?.alt ?? 0,
      }
    }
    const item = items[seq - 1]
    if (!item) return null
    return {
      seq, frame: item.frame, command: item.command, current: 0, autocontinue: item.autocontinue,
      param1: item.param1, param2: item.param2, param3: item.param3, param4: item.param4,
      x: toE7(item.lat), y: toE7(item.lng), z: item.alt,
    }
  },

  applyDownload(rows) {
    let home = null
    const items = []
    for (const row of presentRows(rows)) {
      if (row.seq !== 0) items.push(row)
      else if (row.lat !== 0 || row.lng !== 0) home = { lat: row.lat, lng: row.lng, alt: row.alt }
    }
    return { items, home }
  },
})

const MAV_AUTOPILOT_ARDUPILOTMEGA = 3
const MAV_MODE_FLAG_CUSTOM_MODE_ENABLED = 1
const MAV_RESULT_ACCEPTED = 0
const MAV_RESULT_IN_PROGRESS = 5
const MAV_FRAME_GLOBAL = 0
const MAV_CMD_NAV_WAYPOINT = 16
const MAV_CMD_DO_START_MAG_CAL = 42424
const MAV_CMD_DO_ACCEPT_MAG_CAL = 42425
const MAV_CMD_DO_CANCEL_MAG_CAL = 42426
const MAV_PARAM_TYPE_REAL32 = 9
const ESC_CALIBRATION_OFF = 0
const ESC_CALIBRATION_AT_BOOT = 3
