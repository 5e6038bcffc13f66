// The store "inavFc": the INAV flight controller's model, filled by the MSP service. The connection
// store calls `reset` whenever the link goes down, so a new connection starts from the initial values.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useInavFcStore = defineStore('inavFc', () => {
  const config = ref(initialConfig())

  function reset() {
    config.value = initialConfig()
  }

  return { config, reset }
})

function initialConfig() {
  return { flightControllerVersion: '' }
}
