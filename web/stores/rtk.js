// The store "rtk": the correction source the user set up (kept in local storage, all but the
// caster password), the state of the run, and its statistics for the RTK page and the top bar.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { isDesktopShell } from '../services/platform.js'
import { rtkService, SYSTEM_KEYS } from '../services/rtk/rtkService.js'
import { useTelemetryStore } from './telemetry.js'

export const CONFIG_KEY = 'rtk-config'
export const ACTIVITY_POLL_MS = 1000

const defaultSerialConfig = () => ({ baudRate: 115200, portPath: '' })
const defaultTcpConfig = () => ({ host: '127.0.0.1', port: 2101 })
const defaultNtripConfig = () => ({
  host: '', port: 2101, mountpoint: '', username: '', password: '', sendGga: true, ntripV1: false, useTls: false,
})

export const useRtkStore = defineStore('rtk', () => {
  const telemetry = useTelemetryStore()

  const sourceType = ref('serial')
  const serialConfig = ref(defaultSerialConfig())
  const tcpConfig = ref(defaultTcpConfig())
  const ntripConfig = ref(defaultNtripConfig())

  const status = ref('disconnected') // "disconnected" | "connecting" | "connected"
  const error = ref(null)
  const bytesRx = ref(0)
  const bytesInjected = ref(0)
  const bps = ref(0)
  const framesNotRelayed = ref(0)
  const messagesCount = ref({})
  const basePosition = ref(null)
  const activity = Object.fromEntries(SYSTEM_KEYS.map((key) => [key, ref(false)]))

  const connected = computed(() => status.value === 'connected')
  const connecting = computed(() => status.value === 'connecting')
  const isDesktopEnv = computed(() => isDesktopShell())
  const availableSources = computed(() => (isDesktopEnv.value ? ['serial', 'tcp', 'ntrip'] : ['serial']))
  const rtkFixType = computed(() => {
    if (telemetry.gpsFix === 'RTK Fixed') return 'fixed'
    if (telemetry.gpsFix === 'RTK Float') return 'float'
    return 'none'
  })
  const dronePosition = computed(() => ({
    lat: telemetry.position?.lat ?? null,
    lng: telemetry.position?.lng ?? null,
    alt: telemetry.gpsAltMsl,
  }))

  let activityTimer = null
  // Raised by every connect and disconnect: a connect that another overtook leaves the state alone.
  let attempt = 0

  rtkService.onStatsUpdate = () => {
    bytesRx.value = rtkService.bytesRx
    bytesInjected.value = rtkService.bytesInjected
    bps.value = rtkService.bps
    framesNotRelayed.value = rtkService.framesNotRelayed
    messagesCount.value = { ...rtkService.messagesCount }
    basePosition.value = rtkService.basePosition ? { ...rtkService.basePosition } : null
  }
  // The activity flags follow the source only while it is connected; a lost source shows none active.
  rtkService.onStatusChange = (next) => {
    status.value = next
    if (next === 'connected') startActivityPoll()
    else stopActivityPoll()
  }

  function pollActivity() {
    for (const key of SYSTEM_KEYS) activity[key].value = rtkService.isSystemActive(key)
  }

  function startActivityPoll() {
    if (activityTimer) return
    pollActivity()
    activityTimer = setInterval(pollActivity, ACTIVITY_POLL_MS)
  }

  function stopActivityPoll() {
    clearInterval(activityTimer)
    activityTimer = null
    for (const key of SYSTEM_KEYS) activity[key].value = false
  }

  function loadConfig() {
    try {
      const saved = JSON.parse(globalThis.localStorage?.getItem(CONFIG_KEY) ?? 'null')
      if (!saved || typeof saved !== 'object') return
      if (typeof saved.sourceType === 'string') sourceType.value = saved.sourceType
      mergeInto(serialConfig, saved.serialConfig)
      mergeInto(tcpConfig, saved.tcpConfig)
      mergeInto(ntripConfig, saved.ntripConfig)
    } catch {
      // A damaged entry leaves the defaults.
    }
  }

  function saveConfig() {
    try {
      const { password: _password, ...ntrip } = ntripConfig.value
      const record = { sourceType: sourceType.value, serialConfig: serialConfig.value, tcpConfig: tcpConfig.value, ntripConfig: ntrip }
      globalThis.localStorage?.setItem(CONFIG_KEY, JSON.stringify(record))
    } catch {
      // Without storage the settings last as long as the program.
    }
  }

  async function connect() {
    if (status.value !== 'disconnected') return
    const mine = ++attempt
    status.value = 'connecting'
    error.value = null
    try {
      const type = sourceType.value
      const configs = { serial: serialConfig, tcp: tcpConfig, ntrip: ntripConfig }
      if (!Object.hasOwn(configs, type)) throw new Error(`Unknown source type: ${type}`)
      const opened = await rtkService.start(type, { ...configs[type].value }, { vehiclePosition: () => dronePosition.value })
      if (!opened || mine !== attempt) return
      saveConfig()
    } catch (e) {
      if (mine !== attempt) return
      error.value = e?.message ?? String(e)
      status.value = 'disconnected'
      throw e
    }
  }

  async function disconnect() {
    attempt += 1
    stopActivityPoll()
    await rtkService.stop()
    status.value = 'disconnected'
  }

  loadConfig()
  return {
    sourceType, serialConfig, tcpConfig, ntripConfig,
    status, error, bytesRx, bytesInjected, bps, framesNotRelayed, messagesCount, basePosition,
    gpsActive: activity.gps, glonassActive: activity.glonass, galileoActive: activity.galileo,
    beidouActive: activity.beidou, baseActive: activity.base,
    connected, connecting, isDesktopEnv, availableSources, rtkFixType, dronePosition,
    connect, disconnect, loadConfig, saveConfig,
  }
})

function mergeInto(target, saved) {
  if (saved && typeof saved === 'object' && !Array.isArray(saved)) target.value = { ...target.value, ...saved }
}
