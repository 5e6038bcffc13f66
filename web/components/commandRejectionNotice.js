// Tells the user when the vehicle turns down one of the commands a user gives by hand.

// MAV_CMD -> label key under commandAck.cmd.
export const NOTIFIED_COMMANDS = new Map([
  [22, 'takeoff'], // NAV_TAKEOFF
  [400, 'armDisarm'], // COMPONENT_ARM_DISARM
  [179, 'setHome'], // DO_SET_HOME
  [192, 'flyTo'], // DO_REPOSITION
  [178, 'changeSpeed'], // DO_CHANGE_SPEED
  [195, 'setRoi'], // DO_SET_ROI_LOCATION
  [201, 'setRoi'], // DO_SET_ROI
  [197, 'cancelRoi'], // DO_SET_ROI_NONE
  [191, 'abortLand'], // DO_GO_AROUND
  [300, 'missionStart'], // MISSION_START
  [183, 'setServo'], // DO_SET_SERVO
  [181, 'setRelay'], // DO_SET_RELAY
  [208, 'parachute'], // DO_PARACHUTE
  [223, 'engineControl'], // DO_ENGINE_CONTROL
  [211, 'gripper'], // DO_GRIPPER
  [185, 'terminate'], // DO_FLIGHTTERMINATION
  [42701, 'scripting'], // SCRIPTING
  [526, 'formatStorage'], // STORAGE_FORMAT
  [246, 'reboot'], // PREFLIGHT_REBOOT_SHUTDOWN
  [209, 'motorTest'], // DO_MOTOR_TEST
  [42651, 'batteryReset'], // BATTERY_RESET
  [203, 'triggerCamera'], // DO_DIGICAM_CONTROL
  [205, 'mountControl'], // DO_MOUNT_CONTROL
])

// MAV_RESULT (and -1 for no answer in time) -> key under commandAck.result.
export const RESULT_KEYS = new Map([
  [-1, 'timeout'],
  [1, 'temporarilyRejected'],
  [2, 'denied'],
  [3, 'unsupported'],
  [4, 'failed'],
  [5, 'inProgress'],
  [6, 'cancelled'],
  [7, 'commandLongOnly'],
  [8, 'commandIntOnly'],
  [9, 'unsupportedFrame'],
  [10, 'notInControl'],
])

export const REPEAT_WINDOW_MS = 3000

const STATUS_SEVERITY = 3 // MAV_SEVERITY_ERROR

// Returns the acknowledgement listener; the same command and result are told at most once per window.
export function createCommandRejectionNotifier({ telemetry, alert, t, te, now = Date.now }) {
  const lastTold = new Map()
  return ({ command, result }) => {
    // IN_PROGRESS is progress: nothing here may call it a rejection.
    if (result === 5) return
    const labelKey = NOTIFIED_COMMANDS.get(command)
    if (!labelKey) return
    const pair = `${command}:${result}`
    const at = now()
    if (lastTold.has(pair) && at - lastTold.get(pair) < REPEAT_WINDOW_MS) return
    lastTold.set(pair, at)
    const key = `commandAck.cmd.${labelKey}`
    const label = te(key) ? t(key) : `Cmd ${command}`
    const resultKey = RESULT_KEYS.get(result)
    const reason = resultKey ? t(`commandAck.result.${resultKey}`) : t('commandAck.result.unknown', { code: result })
    telemetry.addStatusMessage(STATUS_SEVERITY, `${label}: ${reason}`)
    alert(t('commandAck.body', { cmd: label, reason }), { title: t('commandAck.title'), variant: 'warning' })
  }
}
