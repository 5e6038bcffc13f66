// Staged parameter edits, which the router must not drop unasked, and the active device's
// reload-after-reconnect flag, which the connection store honours.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { useVehiclesStore } from './vehicles.js'

export const useParametersStore = defineStore('parameters', () => {
  const vehicles = useVehiclesStore()
  const modifiedParams = ref({}) // name -> value before the edit
  const modifiedCount = computed(() => Object.keys(modifiedParams.value).length)

  const paramState = () => vehicles.activeDevice?.paramState ?? null
  const needsReloadOnReconnect = computed({
    get: () => paramState()?.needsReloadOnReconnect ?? false,
    set: (value) => {
      const state = paramState()
      if (state) state.needsReloadOnReconnect = Boolean(value)
    },
  })

  // Fetches the active device's whole parameter set again.
  function refresh() {
    const state = paramState()
    if (state) {
      state.params = []
      state.paramTotal = 0
      state.loading = true
      state.receivedIndices = new Set()
      state.needsReloadOnReconnect = false
    }
    modifiedParams.value = {}
    // The service (with its message table) loads with the first MAVLink link, not at start.
    return import('../services/mavlinkService.js').then(({ mavlinkService }) => mavlinkService.requestParamList())
  }

  return { modifiedParams, modifiedCount, needsReloadOnReconnect, refresh }
})
