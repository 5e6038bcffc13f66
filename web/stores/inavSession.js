// The store "inavSession": the flags of an INAV link that pages and bars watch. The MSP service sets
// `firmwareIncompatible` to {reason "tooOld" | "tooNew", version, min, max} for a firmware it cannot
// serve; the connection store shows it and clears it.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useInavSessionStore = defineStore('inavSession', () => {
  const firmwareIncompatible = ref(null)
  return { firmwareIncompatible }
})
