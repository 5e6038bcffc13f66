// The vehicle link's state as the frame sees it.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const useConnectionStore = defineStore('connection', () => {
  const status = ref('disconnected') // "disconnected" | "connecting" | "connected"
  const connected = computed(() => status.value === 'connected')
  const connecting = computed(() => status.value === 'connecting')

  async function disconnect() {
    status.value = 'disconnected'
  }

  return { status, connected, connecting, disconnect }
})
