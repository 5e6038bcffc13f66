// The store "calibration": the sensor-calibration state of the ArduPilot and PX4 setup pages. The
// connection store calls `resetAll` at every disconnect so no procedure outlives its link.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { mavlinkText } from '../services/mavlink/codec.js'

const MAV_CMD_ACCELCAL_VEHICLE_POS = 42429

// The procedures' messages (see ../services/mavlink/messageReads.js); the setup pages bring the methods.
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

export const useCalibrationStore = defineStore('calibration', () => {
  const rebootRequired = ref(false)
  const statusMessages = ref([])

  function resetAll() {
    rebootRequired.value = false
    statusMessages.value = []
  }

  return { rebootRequired, statusMessages, resetAll }
})
