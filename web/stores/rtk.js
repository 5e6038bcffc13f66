// The store "rtk": the state of the RTK correction source the top bar shows. No source runs in
// this version, so it stays disconnected.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const useRtkStore = defineStore('rtk', () => {
  const status = ref('disconnected') // "disconnected" | "connecting" | "connected"
  // Correction bytes per second from the source.
  const bps = ref(0)
  const connected = computed(() => status.value === 'connected')
  const connecting = computed(() => status.value === 'connecting')
  return { status, bps, connected, connecting }
})
