// The vehicle link: which kind of link the user wants and its settings, the one transport, received
// blocks fanned out to listeners, send hooks, and the protocol services started and stopped with the link.
import { defineStore, getActivePinia } from 'pinia'
import { computed, markRaw, ref, shallowRef, watch } from 'vue'
import { useDialog } from '../components/useDialog.js'
import i18n from '../locales/index.js'
import { isDesktopShell } from '../services/platform.js'
import { tlogRecorder } from '../services/tlogRecorder.js'
import { errorText } from '../services/transports/base.js'
import { TRANSPORTS, createTransport } from '../services/transports/index.js'
import { useAppStore } from './app.js'
import { useCalibrationStore } from './calibration.js'
import { useInavFcStore } from './inavFc.js'
import { useInavSessionStore } from './inavSession.js'
import { readStorage, writeStorage } from './settings.js'
import { useTelemetryStore } from './telemetry.js'
import { useVehiclesStore } from './vehicles.js'

export { DesktopSerialIO } from '../services/desktopSerialIO.js'

export const CONFIG_STORAGE_KEY = 'connection-config'
// The link that is up, kept while it is: a page restarted after its web process died takes it up again.
export const LIVE_LINK_STORAGE_KEY = 'connection-live-link'

export const DEFAULTS = {
  transportType: () => 'serial',
  serialConfig: () => ({ baudRate: 115200, portPath: '' }),
  bleConfig: () => ({ peripheralId: '', peripheralName: '' }),
  tcpConfig: () => ({ host: '127.0.0.1', port: 5760 }),
  udpConfig: () => ({ localPort: 14550, remoteHost: '', remotePort: 0 }),
}

// The user backed out of a picker: no error to show.
const CANCELLED = ['no port selected', 'user cancel', 'abort', 'user denied']

// Tested in order on the failure text; the dialogs show `connection.err_` + the class.
const ERROR_CLASSES = [
  [['failed to open', 'access denied', 'permission'], 'serial_busy'],
  [['network', 'econnrefused', 'etimedout', 'ehostunreach'], 'network_unreachable'],
  [['already open', 'locked', 'in use'], 'port_in_use'],
  [['timeout', 'timed out'], 'timeout'],
  [['no bluetooth adapter'], 'ble_no_adapter'],
  [['unsupported device'], 'ble_unsupported'],
  [['powered off'], 'ble_adapter_off'],
  [['bluetooth', 'gatt', 'characteristic'], 'ble_failed'],
]

// After a parameter write that needs a reboot, the list is fetched again once the vehicle is up.
const HEARTBEAT_POLL_MS = 500
const HEARTBEAT_WAIT_MS = 60000
const MAV_STATE_STANDBY = 3

// Loaded on first use, then kept for the page's life.
let loadedMavlink = null
let loadedMsp = null
// Session stores that already have the incompatible-firmware notice attached (one per page).
const firmwareWatched = new WeakSet()

export function classifyConnectError(message, transportType) {
  const text = message.toLowerCase()
  for (const [patterns, errorClass] of ERROR_CLASSES) {
    if (patterns.some((p) => text.includes(p))) return errorClass
  }
  return `${transportType}_generic`
}

export const useConnectionStore = defineStore('connection', () => {
  const pinia = getActivePinia()
  const saved = readSavedConfig()
  const initial = (key) => saved[key] ?? DEFAULTS[key]()

  const status = ref('disconnected') // "disconnected" | "connecting" | "connected"
  const error = ref(null)
  const transportType = ref(initial('transportType'))
  const settingsOpen = ref(false)
  const serialConfig = ref(initial('serialConfig'))
  const bleConfig = ref(initial('bleConfig'))
  const tcpConfig = ref(initial('tcpConfig'))
  const udpConfig = ref(initial('udpConfig'))

  const connected = computed(() => status.value === 'connected')
  const connecting = computed(() => status.value === 'connecting')
  const availableTransports = computed(() =>
    Object.entries(TRANSPORTS).filter(([, Kind]) => Kind.isSupported()).map(([type]) => type))
  const configOf = { serial: serialConfig, bluetooth: bleConfig, tcp: tcpConfig, udp: udpConfig }
  const activeConfig = computed(() => configOf[transportType.value]?.value ?? serialConfig.value)

  let transport = null
  const dataHandlers = new Set()
  const sendHooks = new Set()

  const link = markRaw({
    get connected() {
      return status.value === 'connected'
    },
    send,
    sendFrames,
    onData,
    offData,
  })
  const mspLink = markRaw(Object.create(link, {
    transportType: { get: () => transportType.value, enumerable: true },
  }))
  const recorderHooks = markRaw({ onData, offData, onSend, offSend })

  const mavlink = shallowRef(loadedMavlink ?? lazyService(() => loadMavlink()))
  const msp = shallowRef(loadedMsp ?? lazyService(() => loadMsp()))

  async function loadMavlink() {
    loadedMavlink ??= (await import('../services/mavlinkService.js')).mavlinkService
    mavlink.value = loadedMavlink
    return loadedMavlink
  }

  async function loadMsp() {
    loadedMsp ??= (await import('../services/mspService.js')).mspService
    msp.value = loadedMsp
    return loadedMsp
  }

  async function connect() {
    await openLink({ save: true })
  }

  // A link a feature opens for itself (the simulator's): it becomes the current link, while the
  // user's saved link stays as it was for the next program start.
  async function connectWith(type, config) {
    transportType.value = type
    if (Object.hasOwn(configOf, type)) configOf[type].value = { ...config }
    await openLink({ save: false })
  }

  // After the page was restarted: the link that was up when the old page died, once. A Bluetooth
  // link asks for the device it had, as the transport's own reconnect does, never the picker.
  // Gives true when there was such a link and it is up again.
  async function resumeLiveLink() {
    const live = readLiveLink()
    forgetLiveLink()
    if (!live) return false
    if (live.type === 'bluetooth' && !live.config.peripheralId) return false
    transportType.value = live.type
    configOf[live.type].value = { ...live.config }
    await openLink({ save: false, knownDevice: live.type === 'bluetooth' })
    return true
  }

  async function openLink({ save, knownDevice = false }) {
    if (transport) await disconnect()
    error.value = null
    const type = transportType.value
    const t = createTransport(type)
    t.onReceive((bytes) => {
      if (transport === t) deliver(bytes)
    })
    t.onError((e) => {
      if (transport === t) error.value = errorText(e)
    })
    t.onStateChange((state) => {
      if (transport === t) status.value = state
    })
    transport = t
    if (save) persistConfig()
    try {
      if (knownDevice && t.connectKnown) await t.connectKnown(activeConfig.value)
      else await t.connect(activeConfig.value)
    } catch (e) {
      if (transport === t) {
        transport = null
        status.value = 'disconnected'
      }
      const message = errorText(e)
      const lower = message.toLowerCase()
      if (!CANCELLED.some((p) => lower.includes(p))) error.value = classifyConnectError(message, type)
      throw e
    }
  }

  async function disconnect() {
    const t = transport
    if (t) {
      try {
        await t.disconnect()
      } catch {
        // The link is dropped either way.
      }
      if (transport === t) transport = null
    }
    status.value = 'disconnected'
    error.value = null
  }

  async function send(bytes) {
    const t = transport
    if (!t || status.value !== 'connected') throw new Error('Not connected')
    runSendHooks(bytes)
    await t.send(bytes)
  }

  // Several frames in one write to the link; the hooks (the recorder) still see each frame alone.
  async function sendFrames(frames) {
    const t = transport
    if (!t || status.value !== 'connected') throw new Error('Not connected')
    let size = 0
    for (const frame of frames) {
      runSendHooks(frame)
      size += frame.length
    }
    const block = new Uint8Array(size)
    let at = 0
    for (const frame of frames) {
      block.set(frame, at)
      at += frame.length
    }
    await t.send(block)
  }

  // A broken hook must neither lose the block nor keep it from the other hooks.
  function runSendHooks(bytes) {
    for (const hook of [...sendHooks]) {
      try {
        hook(bytes)
      } catch (e) {
        console.error('[Connection] Send hook failed:', e)
      }
    }
  }

  function deliver(bytes) {
    for (const handler of [...dataHandlers]) {
      try {
        handler(bytes)
      } catch (e) {
        console.error('[Connection] Data handler failed:', e)
      }
    }
  }

  function onData(handler) {
    dataHandlers.add(handler)
  }

  function offData(handler) {
    dataHandlers.delete(handler)
  }

  function onSend(hook) {
    sendHooks.add(hook)
  }

  function offSend(hook) {
    sendHooks.delete(hook)
  }

  function persistConfig() {
    writeStorage(CONFIG_STORAGE_KEY, JSON.stringify({
      transportType: transportType.value,
      serialConfig: serialConfig.value,
      bleConfig: bleConfig.value,
      tcpConfig: tcpConfig.value,
      udpConfig: udpConfig.value,
    }))
  }

  // A page that was not restarted, or comes back too soon, does not take up an older page's link.
  function forgetLiveLink() {
    if (status.value !== 'connected') writeStorage(LIVE_LINK_STORAGE_KEY, '')
  }

  function keepLiveLink() {
    const type = transportType.value
    if (!Object.hasOwn(configOf, type)) return
    writeStorage(LIVE_LINK_STORAGE_KEY, JSON.stringify({ type, config: configOf[type].value }))
  }

  function openSettings() {
    settingsOpen.value = true
  }

  // Synchronous, so that a transport's "disconnected" stops the services before anything else runs.
  watch(status, (next) => {
    if (next === 'connected') {
      keepLiveLink()
      startServices().catch((e) => console.error('[Connection] Starting the link services failed:', e))
    } else if (next === 'disconnected') {
      writeStorage(LIVE_LINK_STORAGE_KEY, '')
      stopServices()
    }
  }, { flush: 'sync' })

  const stillConnected = () => status.value === 'connected'
  // The mission store once a MAVLink link has started the service.
  let missionStore = null
  let endMissionRegistration = null

  // Every await may see the link go down meanwhile, so each is followed by a look at the status.
  async function startServices() {
    if (useAppStore(pinia).mode === 'inav') {
      const service = await loadMsp()
      if (!stillConnected()) return
      const fc = useInavFcStore(pinia)
      const session = useInavSessionStore(pinia)
      watchFirmwareIncompatible(session)
      if (service.isRunning) service.resume()
      else service.start(mspLink, fc, session)
      return
    }
    const service = await loadMavlink()
    if (!stillConnected()) return
    if (service.isRunning) {
      // The transport came back within its reconnect series: same vehicle, same services.
      service.resume()
      if (isDesktopShell() && !tlogRecorder.recording) startRecorder()
      await reloadParametersIfDue()
      return
    }
    const [{ useParametersStore }, { useLogsStore }, { useMessagesStore }, { useMissionStore }] = await Promise.all([
      import('./parameters.js'), import('./logs.js'), import('./messages.js'), import('./mission.js'),
    ])
    if (!stillConnected()) return
    service.start(link, useVehiclesStore(pinia), useParametersStore(pinia), useLogsStore(pinia), useMessagesStore(pinia))
    // The vehicle's home reaches the maps whatever page is open; transfers take their messages only while one runs.
    missionStore = useMissionStore(pinia)
    // One standing registration, renewed per link rather than piled up.
    endMissionRegistration?.()
    endMissionRegistration = service.setMissionStore(missionStore)
    if (isDesktopShell()) startRecorder()
  }

  function startRecorder() {
    tlogRecorder.start(recorderHooks).catch((e) => console.error('[Connection] Telemetry recorder did not start:', e))
  }

  async function reloadParametersIfDue() {
    const { useParametersStore } = await import('./parameters.js')
    if (!stillConnected()) return
    const parameters = useParametersStore(pinia)
    if (!parameters.needsReloadOnReconnect) return
    const since = Date.now()
    const telemetry = useTelemetryStore(pinia)
    await waitUntil(() => telemetry.lastHeartbeatTime > since && telemetry.systemStatus >= MAV_STATE_STANDBY,
      HEARTBEAT_POLL_MS, HEARTBEAT_WAIT_MS)
    if (parameters.needsReloadOnReconnect) parameters.refresh()
  }

  function stopServices() {
    if (loadedMavlink?.isRunning) loadedMavlink.stop()
    if (loadedMsp?.isRunning) loadedMsp.stop()
    tlogRecorder.stop().catch((e) => console.error('[Connection] Telemetry recorder did not stop:', e))
    transport = null
    useVehiclesStore(pinia).clearAll()
    useCalibrationStore(pinia).resetAll()
    // A transfer with the vehicle fails at once rather than by its time-out.
    missionStore?.linkLost?.()
    try {
      useInavFcStore(pinia).reset()
    } catch {
      // The next connection fills the model afresh anyway.
    }
  }

  // The firmware is only rejected after the user has seen why.
  function watchFirmwareIncompatible(session) {
    if (firmwareWatched.has(session)) return
    firmwareWatched.add(session)
    watch(() => session.firmwareIncompatible, (record) => {
      if (!record || typeof record !== 'object') return
      const { t } = i18n.global
      useDialog().alert(t(`inav.connection.firmwareIncompatible.${record.reason}`, { ...record }), {
        title: t('inav.connection.firmwareIncompatible.title'),
        variant: 'warning',
      }).then(() => {
        session.firmwareIncompatible = null
        disconnect().catch(() => {})
      })
    })
  }

  return {
    status, error, transportType, settingsOpen, serialConfig, bleConfig, tcpConfig, udpConfig,
    connected, connecting, availableTransports, activeConfig,
    connect, connectWith, resumeLiveLink, forgetLiveLink, disconnect, send, sendFrames, onData, offData, onSend, offSend, persistConfig, openSettings,
    mavlink, msp, tlog: tlogRecorder, recorderHooks,
  }
})

function readLiveLink() {
  try {
    const live = JSON.parse(readStorage(LIVE_LINK_STORAGE_KEY) || 'null')
    if (!live || !Object.hasOwn(TRANSPORTS, live.type)) return null
    return live.config && typeof live.config === 'object' ? live : null
  } catch {
    return null
  }
}

function readSavedConfig() {
  try {
    const value = JSON.parse(readStorage(CONFIG_STORAGE_KEY) ?? '{}')
    return value && typeof value === 'object' ? value : {}
  } catch {
    return {}
  }
}

// Until the service is loaded its member is this stand-in: every member is a function that loads the
// service and then calls it (or gives its value). Vue's and promise probes get nothing, so the
// stand-in is neither made reactive nor mistaken for a promise.
function lazyService(load) {
  return new Proxy(markRaw({}), {
    get(target, name) {
      if (typeof name === 'symbol' || name === 'then' || name.startsWith('__v_')) return Reflect.get(target, name)
      return async (...args) => {
        const service = await load()
        const member = service[name]
        return typeof member === 'function' ? member.apply(service, args) : member
      }
    },
  })
}

function waitUntil(condition, intervalMs, timeoutMs) {
  return new Promise((resolve) => {
    const started = Date.now()
    const timer = setInterval(() => {
      if (condition() || Date.now() - started >= timeoutMs) {
        clearInterval(timer)
        resolve()
      }
    }, intervalMs)
  })
}
