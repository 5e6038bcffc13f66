// The store "logs": the vehicle's onboard-log list and downloads over MAVLink. The MAVLink service
// has it read the link from its start to its stop; the downloads come with the logs page.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { subscribeReads } from '../services/mavlink/messageReads.js'

// LOG_DATA is taken once the downloads bring receiveLogData.
export const LOG_READS = {
  LOG_ENTRY: ['receiveLogEntry', (msg) => [msg.id, msg.num_logs, msg.last_log_num, msg.time_utc, msg.size]],
  LOG_DATA: ['receiveLogData', (msg) => [msg.id, msg.ofs, msg.count, msg.data]],
}

export const useLogsStore = defineStore('logs', () => {
  // {id, timeUtc, size} by id.
  const logs = ref([])

  // One entry of the list the vehicle sends; a vehicle without logs sends one with num_logs 0.
  function receiveLogEntry(id, numLogs, lastLogNum, timeUtc, size) {
    const others = logs.value.filter((entry) => entry.id !== id)
    logs.value = numLogs === 0 ? [] : [...others, { id, timeUtc, size }].sort((a, b) => a.id - b.id)
  }

  const reader = { receiveLogEntry }
  function readMavlink(service) {
    return subscribeReads(service, reader, LOG_READS, { untilStop: true })
  }

  return { logs, ...reader, readMavlink }
})
