// The store "logs": the vehicle's onboard-log list and downloads over MAVLink. The connection store
// hands it to the MAVLink service when a link first comes up; the list itself comes with the logs page.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useLogsStore = defineStore('logs', () => {
  const logs = ref([])
  return { logs }
})
