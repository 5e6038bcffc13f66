// The application mode (MAVLink vehicles or INAV flight controllers) and the INAV column's state.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { useConnectionStore } from './connection.js'
import { readStorage, writeStorage } from './settings.js'

export const APP_MODES = ['ardupilot', 'inav']

export const useAppStore = defineStore('app', () => {
  const stored = readStorage('app-mode')
  const mode = ref(APP_MODES.includes(stored) ? stored : 'ardupilot')
  const isInav = computed(() => mode.value === 'inav')
  const isArdupilot = computed(() => mode.value === 'ardupilot')
  const inavSidebarCollapsed = ref(readStorage('inav-sidebar-collapsed') === '1')
  // The catalogue key of the notice a page restarted by the window shows, or null.
  const restartNotice = ref(null)

  async function setMode(next) {
    if (!APP_MODES.includes(next) || next === mode.value) return
    // The link speaks the old mode's protocol; it has to go before the mode changes.
    const connection = useConnectionStore()
    if (connection.connected || connection.connecting) await connection.disconnect()
    mode.value = next
    writeStorage('app-mode', next)
  }

  function setInavSidebarCollapsed(value) {
    inavSidebarCollapsed.value = Boolean(value)
    writeStorage('inav-sidebar-collapsed', inavSidebarCollapsed.value ? '1' : '0')
  }

  const toggleInavSidebarCollapsed = () => setInavSidebarCollapsed(!inavSidebarCollapsed.value)

  return { mode, isInav, isArdupilot, inavSidebarCollapsed, restartNotice, setMode, setInavSidebarCollapsed, toggleInavSidebarCollapsed }
})
