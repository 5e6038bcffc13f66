// The store "simulation": the simulator settings the user chose (kept in local storage), the
// simulator's state as the page knows it, its console, and the vehicle link a start makes to it.
import { defineStore, getActivePinia } from 'pinia'
import { computed, ref, shallowReactive, shallowRef } from 'vue'
import { desktopAPI } from '../services/desktopAPI.js'
import { isDesktopShell } from '../services/platform.js'
import { errorText } from '../services/transports/base.js'
import { useConnectionStore } from './connection.js'
import { readStorage, writeStorage } from './settings.js'

export const SITL_CONFIG_KEY = 'sitl-config'
export const CONNECT_ATTEMPTS = 10
export const CONNECT_RETRY_MS = 2000
export const CONSOLE_LIMIT = 500
export const LOCALHOST = '127.0.0.1'
// 255 is the ground station's own id, which vehicles ignore.
export const SYSID_MIN = 1
export const SYSID_MAX = 254

// In the order they are saved.
export const DEFAULT_SETTINGS = Object.freeze({
  vehicleType: 'copter',
  model: '',
  channel: 'dev',
  homeLat: 25.881493761512992,
  homeLng: 115.00142392261102,
  homeAlt: 200,
  homeHeading: 0,
  speedup: 1,
  instance: 0,
  sysid: 1,
  wipe: false,
  extraArgs: '',
  autoConnect: true,
  serial6Port: '',
  serial6Baud: 115200,
  forwardTcpEnabled: false,
  forwardTcpPort: 5762,
  forwardUdpEnabled: false,
  forwardUdpPort: 14550,
  forwardUdpTargets: '',
})

const SETTING_KEYS = Object.keys(DEFAULT_SETTINGS)
const NUMBER_KEYS = SETTING_KEYS.filter((key) => typeof DEFAULT_SETTINGS[key] === 'number')
const NOT_SENT = new Set(['channel', 'autoConnect'])
const SENT_ONLY_WHEN_SET = new Set(['model', 'serial6Port'])

const defaultForwarderStatus = () => ({
  running: false, tcpEnabled: false, udpEnabled: false, tcpPort: 0, udpPort: 0, tcpClients: [], udpRemotes: [],
})
const noProgress = () => ({ received: 0, total: 0, percent: 0 })

// Whether each pinia's store holds a simulator, for the quit dialog: it must not create the store
// (creating one subscribes to the back end and asks it), yet must notice a store made later.
const simulatorHeld = shallowReactive(new WeakMap())

export function simulatorRunning(pinia = getActivePinia()) {
  return Boolean(pinia && simulatorHeld.get(pinia)?.value)
}

// The forwarder's extra UDP destinations as the back end takes them: "host:port" items split at commas.
export function parseUdpTargets(text) {
  const targets = []
  for (const item of String(text ?? '').split(',').map((part) => part.trim()).filter(Boolean)) {
    const colon = item.lastIndexOf(':')
    if (colon < 0) continue
    const host = item.slice(0, colon).trim()
    const port = Number(item.slice(colon + 1).trim())
    if (host && Number.isFinite(port) && port > 0) targets.push({ host, port })
  }
  return targets
}

// The local port of the UDP link to the forwarder: the first one above the forwarder's own port that
// no configured target uses, so that a station listening on a target's port on this host keeps it.
export function udpLinkLocalPort(forwardUdpPort, targets) {
  const taken = new Set([forwardUdpPort, ...targets.map((target) => target.port)])
  let port = forwardUdpPort
  do {
    port = port >= 65535 ? 1024 : port + 1
  } while (taken.has(port))
  return port
}

export const useSimulationStore = defineStore('simulation', () => {
  const connection = useConnectionStore()
  const api = () => globalThis.window?.desktopAPI ?? desktopAPI
  const desktop = isDesktopShell()

  const stored = loadSettings()
  const settings = Object.fromEntries(SETTING_KEYS.map((key) => [key, ref(stored[key])]))
  const lastNumbers = Object.fromEntries(NUMBER_KEYS.map((key) => [key, stored[key]]))

  const sitlStatus = ref('stopped') // "stopped" | "downloading" | "starting" | "running" | "error"
  const sitlError = ref(null)
  const consoleOutput = shallowRef([])
  const downloadProgress = ref(noProgress())
  const firmwareAvailable = ref({})
  const platformInfo = ref(null)
  const forwarderStatus = ref(defaultForwarderStatus())
  // The back end still holds a simulator process (it may run on after an error, or from before a reload).
  const processHeld = ref(false)

  const isRunning = computed(() => sitlStatus.value === 'running')
  const isDesktopApp = computed(() => desktop)
  const hasFirmware = computed(() => firmwareAvailable.value?.[settings.vehicleType.value] === true)
  const isPlatformSupported = computed(() => (platformInfo.value ? Boolean(platformInfo.value.isSupported) : true))
  const tcpPort = computed(() => 5760 + 10 * numberOf('instance'))
  const connectPort = computed(() => (settings.forwardTcpEnabled.value ? numberOf('forwardTcpPort') : tcpPort.value))

  // The link the last auto-connect set up, as a key of its kind and address.
  const ownLink = ref(null)
  const currentLinkKey = () => linkKey(connection.transportType, connection.activeConfig)
  const ownsCurrentLink = computed(() => Boolean(ownLink.value && (connection.connected || connection.connecting)
    && currentLinkKey() === ownLink.value))

  simulatorHeld.set(getActivePinia(), computed(() =>
    sitlStatus.value === 'running' || sitlStatus.value === 'starting' || processHeld.value))

  // Raised by every start: work of an older run ends quietly instead of acting on the new one.
  let run = 0
  // Raised whenever the held-process belief is set, so an older status answer cannot undo it.
  let heldQuery = 0
  let heldPid = null
  let endedPid = null
  const unsubscribers = []

  function addConsole(text) {
    const time = Date.now()
    const lines = String(text ?? '').split('\n').filter((piece) => piece.trim() !== '').map((piece) => ({ time, text: piece }))
    if (lines.length === 0) return
    const next = consoleOutput.value.concat(lines)
    consoleOutput.value = next.length > CONSOLE_LIMIT ? next.slice(-CONSOLE_LIMIT) : next
  }

  // A number field the user emptied holds '' for a moment: the last good number stands in for it.
  function numberOf(key) {
    const value = settings[key].value
    return typeof value === 'number' && Number.isFinite(value) ? value : lastNumbers[key]
  }

  function settleNumbers() {
    for (const key of NUMBER_KEYS) settings[key].value = numberOf(key)
    settings.sysid.value = clampSysid(settings.sysid.value)
    for (const key of NUMBER_KEYS) lastNumbers[key] = settings[key].value
  }

  function persistConfig() {
    settleNumbers()
    writeStorage(SITL_CONFIG_KEY, JSON.stringify(Object.fromEntries(SETTING_KEYS.map((key) => [key, settings[key].value]))))
  }

  function startOptions() {
    const options = {}
    for (const key of SETTING_KEYS) {
      if (NOT_SENT.has(key)) continue
      const value = settings[key].value
      if (SENT_ONLY_WHEN_SET.has(key) && !value) continue
      options[key] = value
    }
    options.forwardUdpTargets = parseUdpTargets(settings.forwardUdpTargets.value)
    return options
  }

  function setHeld(held, pid = null) {
    heldQuery += 1
    processHeld.value = held
    if (held && pid !== null) heldPid = pid
  }

  // `running` of the status answer means the back end holds a process, also one that has already
  // ended; one whose end was reported does not count.
  async function refreshProcessHeld() {
    const mine = ++heldQuery
    try {
      const status = await api().sitlStatus()
      if (mine !== heldQuery) return
      const pid = status?.pids?.[0] ?? null
      if (pid !== null) heldPid = pid
      processHeld.value = Boolean(status?.running) && (pid === null || pid !== endedPid)
    } catch {
      // The belief stays as it was.
    }
  }

  async function checkFirmware() {
    if (!desktop) return
    try {
      firmwareAvailable.value = await api().sitlCheckFirmware()
    } catch {
      // The old flags stay.
    }
    try {
      platformInfo.value = await api().sitlPlatform()
    } catch {
      // The old record stays.
    }
    await refreshProcessHeld()
  }

  async function downloadFirmware(type) {
    if (!desktop) return
    const vehicleType = typeof type === 'string' && type ? type : settings.vehicleType.value
    const channel = settings.channel.value
    sitlError.value = null
    sitlStatus.value = 'downloading'
    addConsole(`[SITL] Downloading ${vehicleType} firmware (${channel})...`)
    try {
      const result = await api().sitlDownload(vehicleType, channel)
      addConsole(`[SITL] Download complete: ${result?.bytes} bytes`)
      firmwareAvailable.value = { ...firmwareAvailable.value, [vehicleType]: true }
      sitlStatus.value = 'stopped'
    } catch (e) {
      const text = errorText(e)
      sitlError.value = text
      sitlStatus.value = 'error'
      addConsole(`[SITL] Download failed: ${text}`)
      throw e
    }
  }

  function failStart(e) {
    const text = errorText(e)
    sitlError.value = text
    sitlStatus.value = 'error'
    addConsole(`[SITL] Start failed: ${text}`)
    refreshProcessHeld()
  }

  async function start() {
    if (!desktop) return
    const mine = ++run
    sitlError.value = null
    sitlStatus.value = 'starting'
    persistConfig()
    addConsole(`[SITL] Starting ${settings.vehicleType.value} (model: ${settings.model.value || 'default'})...`)
    let result
    try {
      result = await api().sitlStart(startOptions())
    } catch (e) {
      if (mine !== run) return
      failStart(e)
      throw e
    }
    if (mine !== run) return
    sitlStatus.value = 'running'
    setHeld(true, result?.pid ?? null)
    addConsole(`[SITL] Started with PID: ${result?.pid}`)
    if (!settings.autoConnect.value) return
    let target
    try {
      target = prepareAutoConnect()
    } catch (e) {
      failStart(e)
      throw e
    }
    if (target) await autoConnect(mine, target)
  }

  // The simulator's link and how the vehicle link is set up now; null when another vehicle link is in use.
  function prepareAutoConnect() {
    const udpOnly = settings.forwardUdpEnabled.value && !settings.forwardTcpEnabled.value
    const port = udpOnly ? settings.forwardUdpPort.value : connectPort.value
    if (foreignLinkActive()) {
      addConsole('[SITL] Auto-connect skipped: another vehicle link is in use')
      return null
    }
    addConsole(udpOnly ? `[SITL] Waiting for forwarder UDP port ${port}...` : `[SITL] Waiting for simulator TCP port ${port}...`)
    // The simulator serves one TCP client, and the forwarder has taken it: go through the forwarder.
    const link = udpOnly
      ? { type: 'udp', config: { localPort: udpLinkLocalPort(port, parseUdpTargets(settings.forwardUdpTargets.value)), remoteHost: LOCALHOST, remotePort: port } }
      : { type: 'tcp', config: { host: LOCALHOST, port } }
    const key = linkKey(link.type, link.config)
    ownLink.value = key
    return { kind: udpOnly ? 'UDP' : 'TCP', port, link, key, found: currentLinkKey() }
  }

  // `found` is the vehicle link as this run last left it: any other set-up is the user's doing.
  async function autoConnect(mine, { kind, port, link, key, found }) {
    for (let attempt = 1; attempt <= CONNECT_ATTEMPTS; attempt++) {
      if (mine !== run || sitlStatus.value !== 'running') return
      await new Promise((resolve) => setTimeout(resolve, CONNECT_RETRY_MS))
      if (mine !== run) return
      if (foreignLinkActive()) {
        addConsole('[SITL] Auto-connect skipped: another vehicle link is in use')
        return
      }
      if (currentLinkKey() !== found) {
        addConsole('[SITL] Auto-connect stopped: the vehicle link was set up for something else')
        return
      }
      found = key
      try {
        await connection.connectWith(link.type, link.config)
      } catch (e) {
        if (mine !== run) return
        addConsole(attempt < CONNECT_ATTEMPTS
          ? `[SITL] Connection attempt ${attempt}/${CONNECT_ATTEMPTS} failed, retrying...`
          : `[SITL] Auto-connect failed after ${CONNECT_ATTEMPTS} attempts: ${errorText(e)}`)
        continue
      }
      if (mine !== run) return
      // Stopped while this attempt was on its way: a link to nothing would only look alive.
      if (sitlStatus.value === 'stopped') {
        ownLink.value = key
        await dropOwnLink()
        return
      }
      addConsole(`[SITL] Auto-connected via ${kind} ${LOCALHOST}:${port}`)
      return
    }
  }

  function foreignLinkActive() {
    return (connection.connected || connection.connecting) && !ownsCurrentLink.value
  }

  async function dropOwnLink() {
    if (ownsCurrentLink.value) {
      try {
        await connection.disconnect()
      } catch {
        // The link goes down with the simulator anyway.
      }
    }
    ownLink.value = null
  }

  async function stop() {
    if (!desktop) return
    addConsole('[SITL] Stopping...')
    try {
      await api().sitlStop()
    } catch (e) {
      addConsole(`[SITL] Stop error: ${errorText(e)}`)
      return
    }
    sitlStatus.value = 'stopped'
    setHeld(false)
    addConsole('[SITL] Stopped')
    await dropOwnLink()
  }

  async function sendCommand(text) {
    const command = text === undefined || text === null ? '' : String(text)
    if (!desktop || command.trim() === '') return
    if (sitlStatus.value !== 'running' && sitlStatus.value !== 'starting') {
      addConsole('[SITL] Cannot send command — simulator is not running')
      return
    }
    addConsole(`> ${command}`)
    try {
      await api().sitlStdin(command)
    } catch (e) {
      addConsole(`[SITL] Send failed: ${errorText(e)}`)
    }
  }

  function clearConsole() {
    consoleOutput.value = []
  }

  function removeListeners() {
    for (const unsubscribe of unsubscribers.splice(0)) {
      try {
        unsubscribe?.()
      } catch {
        // Nothing more to end.
      }
    }
  }

  function onStopped(payload) {
    sitlStatus.value = 'stopped'
    endedPid = heldPid
    setHeld(false)
    addConsole(`[SITL] Process exited (code: ${payload?.code ?? null}, signal: ${payload?.signal ?? null})`)
    dropOwnLink()
  }

  function onDownloadProgress(payload) {
    if (payload?.status === 'downloading') {
      sitlStatus.value = 'downloading'
      if (payload.received !== undefined) {
        downloadProgress.value = { received: payload.received, total: payload.total, percent: payload.percent }
      }
    } else if (payload?.status === 'done') {
      downloadProgress.value = noProgress()
      firmwareAvailable.value = { ...firmwareAvailable.value, [payload.vehicleType]: true }
      if (sitlStatus.value === 'downloading') sitlStatus.value = 'stopped'
    }
  }

  function subscribe() {
    const a = api()
    const listen = (member, handler) => {
      try {
        unsubscribers.push(a[member](handler))
      } catch (e) {
        console.error(`[Simulation] ${member} cannot be heard:`, e)
      }
    }
    listen('onSitlOutput', addConsole)
    listen('onSitlError', (message) => {
      sitlError.value = errorText(message)
      sitlStatus.value = 'error'
      addConsole(`[ERROR] ${errorText(message)}`)
      refreshProcessHeld()
    })
    listen('onSitlStopped', onStopped)
    listen('onSitlDownloadProgress', onDownloadProgress)
    listen('onSitlForwarderStatus', (payload) => {
      forwarderStatus.value = payload
    })
  }

  if (desktop) {
    subscribe()
    checkFirmware()
  }

  return {
    ...settings,
    sitlStatus, sitlError, consoleOutput, downloadProgress, firmwareAvailable, platformInfo, forwarderStatus, processHeld,
    isRunning, isDesktopApp, hasFirmware, isPlatformSupported, tcpPort, connectPort, ownsCurrentLink,
    persistConfig, checkFirmware, downloadFirmware, start, stop, clearConsole, sendCommand,
    _addConsole: addConsole, _removeListeners: removeListeners,
  }
})

// Unreadable text or a stored value of the wrong type gives the default; a stored 0 or false is kept.
function loadSettings() {
  let saved = {}
  try {
    const parsed = JSON.parse(readStorage(SITL_CONFIG_KEY) ?? '{}')
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) saved = parsed
  } catch {
    // The defaults stand.
  }
  const settings = {}
  for (const [key, fallback] of Object.entries(DEFAULT_SETTINGS)) {
    const value = saved[key]
    const usable = typeof fallback === 'string'
      ? typeof value === 'string' && value !== ''
      : typeof value === typeof fallback && (typeof value !== 'number' || Number.isFinite(value))
    settings[key] = usable ? value : fallback
  }
  settings.sysid = clampSysid(settings.sysid)
  return settings
}

function clampSysid(value) {
  return Math.min(SYSID_MAX, Math.max(SYSID_MIN, Math.round(value)))
}

function linkKey(type, config) {
  if (type === 'tcp') return `tcp ${config?.host}:${Number(config?.port)}`
  if (type === 'udp') return `udp ${Number(config?.localPort)} ${config?.remoteHost}:${Number(config?.remotePort)}`
  return null
}
