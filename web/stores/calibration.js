// The store "calibration": the sensor-calibration state of the ArduPilot and PX4 setup pages. The
// connection store calls `resetAll` at every disconnect so no procedure outlives its link.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useCalibrationStore = defineStore('calibration', () => {
  const rebootRequired = ref(false)
  const statusMessages = ref([])

  function resetAll() {
    rebootRequired.value = false
    statusMessages.value = []
  }

  return { rebootRequired, statusMessages, resetAll }
})
