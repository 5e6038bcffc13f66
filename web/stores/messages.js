// The store "messages": the message inspector's per-name counts. The connection store hands it to the
// MAVLink service when a link first comes up; the counting comes with the inspector.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useMessagesStore = defineStore('messages', () => {
  const messages = ref({}) // name -> {count, rate}
  return { messages }
})
