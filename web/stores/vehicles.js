// MAVLink vehicles seen on the link, one record per device, and which one is active.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

// MAV_AUTOPILOT -> firmware plugin id.
const FIRMWARE_PLUGIN_IDS = new Map([
  [3, 'ardupilot'], // MAV_AUTOPILOT_ARDUPILOTMEGA
  [12, 'px4'], // MAV_AUTOPILOT_PX4
])

export const getDeviceId = (sysid, compid) => sysid * 256 + compid

export const useVehiclesStore = defineStore('vehicles', () => {
  const devices = ref(new Map()) // device id -> record, in creation order
  const activeDeviceId = ref(null)
  const activeDevice = computed(() => devices.value.get(activeDeviceId.value) ?? null)
  const activeFirmwarePlugin = computed(() => {
    const id = FIRMWARE_PLUGIN_IDS.get(activeDevice.value?.telemetry?.autopilotType)
    return id ? { id } : null
  })
  // Forgets every vehicle: the link is gone.
  function clearAll() {
    devices.value.clear()
    activeDeviceId.value = null
  }
  return { devices, activeDeviceId, activeDevice, activeFirmwarePlugin, clearAll }
})
