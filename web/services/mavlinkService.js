// The MAVLink service: the one speaker of MAVLink with ArduPilot and PX4 vehicles. It decodes what the
// link delivers into the store "vehicles" and to the subscribers of each message, keeps link-quality
// and parse-error figures, sends the program's heartbeat and encodes every message the program sends.
//
//   mavlinkService.start(linkFacade, vehiclesStore, parametersStore, logsStore, messagesStore)
//   const end = mavlinkService.subscribe(['MISSION_CURRENT'], (msg, device, sysid) => {})
//   mavlinkService.setCalibrationStore(useCalibrationStore())   // null detaches it
//   const end = mavlinkService.setMissionStore(useMissionStore()) // end() undoes this registration only
//   mavlinkService._send({ name: 'PARAM_REQUEST_LIST', ...mavlinkService._target() })
//   mavlinkService.stop()
//
// A store names the messages it reads in its own file (./mavlink/messageReads.js); the logs store
// subscribes at start through its readMavlink(service).
//
// The parts it drives (telemetry handler, status-text parser, firmware-plugin registry, metadata
// service, FTP client, parameter reception) come in through createMavlinkService's dependencies.
import table from 'virtual:mavlink-table'
import i18n from '../locales/index.js'
import { CALIBRATION_READS, CALIBRATION_TABLES } from '../stores/calibration.js'
import { MISSION_READS } from '../stores/mission.js'
import { BAD_DATA, createMavlinkCodec } from './mavlink/codec.js'
import { addressesUs, installCommands } from './mavlink/commands.js'
import { subscribeReads } from './mavlink/messageReads.js'
import { MavFtpClient } from './mavlink/mavFtp.js'
import { handleParamValue as receiveParamValue, installParamTransfer } from './mavlink/paramTransfer.js'
import { paramMetaService as metaService } from './paramMetaService.js'
import { createFirmwarePlugins, installFirmwarePlugins } from './firmwarePlugins/index.js'
import { getCommandDef } from './missionModel.js'
import { setFirmwarePluginLookup } from '../stores/vehicles.js'
import { StatusTextParser } from './statusTextParser.js'
import { takeOwedOverrideRelease } from './rc/overrideGate.js'
import { applyTelemetry, TelemetryHandler, updateTelemetry } from './telemetryHandler.js'

export function createMavlinkService({
  telemetryHandler = new TelemetryHandler(),
  statusTextParser = new StatusTextParser(),
  getFirmwarePlugin = () => null,
  paramMetaService = null,
  MavFtpClient = null,
  handleParamValue = () => {},
  t = (key) => i18n.global.t(key),
} = {}) {
  let codec = null
  let parserCounts = emptyParserCounts()
  let connection = null
  let onData = null
  let vehicles = null
  let parametersStore = null
  let messagesStore = null
  let ftpBrowser = null
  // message name -> its subscribers, oldest first; a list is replaced, never changed, so a message
  // being handed out keeps the list it began with.
  const subscribers = new Map()
  // The ends of the subscriptions that last only until stop.
  const untilStopEnds = new Set()
  let heartbeatTimer = null
  let linkStatsTimer = null
  let stats = emptyStats()
  let firmwareInitialised = false
  let unsupportedNotified = false
  let activePlugin = null
  let paramMetaKeyLoaded = null
  let endCalibrationReads = null
  let endMissionReads = null
  let attachedMissionStore = null
  // The mission store's registrations, newest last: the newest one takes the messages.
  let missionRegistrations = []
  const commandAckListeners = new Set()
  // Readers of every RC_CHANNELS of the active vehicle, as each message comes: the telemetry
  // snapshot is published once a frame and keeps only the newest.
  let rcChannelHooks = []

  const service = {
    STREAM_RC_CHANNELS: 3,
    canRxCount: 0,
    canTxCount: 0,
    // command id -> {token, onAck(result), cancel()}; the tracked-command operations fill it.
    _pendingCommands: new Map(),
    // parameter name -> pending write; the parameter transfer fills it and it outlives stop.
    _pendingParamWrites: new Map(),
    // The FTP client of a parameter download over MAVLink FTP, while one runs.
    _paramFtp: null,
    _paramRecoveryTimer: null,

    get isRunning() {
      return codec !== null
    },

    // For the parameter transfer, which updates the editing store from PARAM_VALUE.
    get _parametersStore() {
      return parametersStore
    },

    start(link, vehiclesStore, parameters, logs = null, messages = null) {
      service.stop()
      vehicles = vehiclesStore
      parametersStore = parameters
      messagesStore = messages
      connection = link
      newCodec()
      logs?.readMavlink(service)
      onData = (bytes) => receive(bytes)
      link.onData(onData)
      heartbeatTimer = setInterval(sendHeartbeat, 1000)
      linkStatsTimer = setInterval(updateLinkStats, 1000)
      messagesStore?.startRateCalc?.()
    },

    stop() {
      clearInterval(heartbeatTimer)
      clearInterval(linkStatsTimer)
      heartbeatTimer = linkStatsTimer = null
      service._stopParamRecovery()
      service._paramFtp?.destroy()
      service._paramFtp = null
      ftpBrowser?.destroy()
      ftpBrowser = null
      if (connection && onData) connection.offData(onData)
      onData = null
      messagesStore?.stopRateCalc?.()
      messagesStore = null
      codec = null
      parserCounts = emptyParserCounts()
      connection = null
      vehicles = null
      for (const end of [...untilStopEnds]) end()
      statusTextParser.reset()
      for (const pending of [...service._pendingCommands.values()]) pending.cancel()
      service._pendingCommands.clear()
      stats = emptyStats()
      firmwareInitialised = false
      unsupportedNotified = false
      activePlugin = null
    },

    // A link that came back by itself: a fresh decoder and sequence, devices and statistics kept.
    resume() {
      newCodec()
      if (!firmwareInitialised || !activePlugin) return
      const plugin = activePlugin
      // The same vehicle is back: the stick override it took when the link went is released first.
      if (takeOwedOverrideRelease(plugin)) service.sendRcChannelsOverride([])
      setTimeout(() => {
        try {
          if (plugin.resumeStreams) plugin.resumeStreams(service)
          else service.requestDataStreams()
        } catch (e) {
          console.error('[MAVLink] resume failed:', e)
        }
      }, 500)
    },

    resetStats() {
      stats = emptyStats()
    },

    getMavStatsDebug() {
      const out = {
        _parser: {
          ...parserCounts,
          errorsByCategory: { ...stats.errorCategories },
          recentErrors: stats.parseErrors.slice(-10).map((e) => ({ t: timeOfDayUtc(e.time), bytes: e.bytes, reason: e.reason })),
        },
      }
      for (const [key, entry] of stats.sources) {
        entry.window.prune(Date.now())
        const windowRx = entry.window.first
        const windowLost = entry.window.second
        out[`sys${key >> 8}:comp${key & 255}`] = {
          lifetimeRx: entry.received,
          lifetimeLost: entry.lost,
          lifetimeQuality: qualityText(entry.received, entry.lost),
          windowRx,
          windowLost,
          windowQuality: qualityText(windowRx, windowLost),
        }
      }
      return out
    },

    // handler(msg, device, sysid) for each message of the names from a known device, after the
    // service's own handling; until the returned function is called, or with untilStop until stop.
    subscribe(names, handler, { untilStop = false } = {}) {
      const subscriber = { handler }
      const unique = new Set(names)
      for (const name of unique) subscribers.set(name, [...(subscribers.get(name) ?? []), subscriber])
      const end = () => {
        untilStopEnds.delete(end)
        for (const name of unique) {
          const rest = (subscribers.get(name) ?? []).filter((s) => s !== subscriber)
          if (rest.length) subscribers.set(name, rest)
          else subscribers.delete(name)
        }
      }
      if (untilStop) untilStopEnds.add(end)
      return end
    },
    // fn(channels) with the 16 channel values (µs, 0 for none) of each RC_CHANNELS of the active
    // vehicle, until the returned function is called.
    onRcChannels(fn) {
      const hook = { fn }
      rcChannelHooks = [...rcChannelHooks, hook]
      return () => { rcChannelHooks = rcChannelHooks.filter((h) => h !== hook) }
    },
    // The calibration store of the Sensors page, until replaced or null. It lasts across links: the
    // page attaches it as soon as a link is on its way, before the service starts.
    setCalibrationStore(store) {
      endCalibrationReads?.()
      endCalibrationReads = store ? subscribeReads(service, store, calibrationReads) : null
    },
    // The mission store, for as long as its registration lasts; it lasts across links like the
    // calibration store. Returns the end of this registration: only its owner can end it, and the one
    // before it takes over again. null ends every registration.
    setMissionStore(store) {
      if (!store) {
        missionRegistrations = []
        attachMissionStore(null)
        return () => {}
      }
      const registration = { store }
      missionRegistrations.push(registration)
      attachMissionStore(store)
      return () => {
        missionRegistrations = missionRegistrations.filter((r) => r !== registration)
        attachMissionStore(missionRegistrations.at(-1)?.store ?? null)
      }
    },
    setFtpBrowser(client) {
      ftpBrowser = client ?? null
    },
    createBrowserFtp() {
      if (!MavFtpClient) throw new Error('MAVLink FTP client not available')
      const { target_system, target_component } = service._target()
      return new MavFtpClient((message) => service._send(message), target_system, target_component)
    },

    // {target_system, target_component}: the active device, or 1/1 without one.
    _target() {
      const device = vehicles?.activeDevice
      return { target_system: device?.sysid ?? 1, target_component: device?.compid ?? 1 }
    },

    // message: {name, <field values>}; dropped silently unless running and connected.
    _send(message) {
      if (!codec || !connection?.connected) return
      const frame = encodeFrame(message)
      if (!frame) return
      // A write rejected while the link drops is lost; the acknowledgement rules tell the caller.
      try {
        Promise.resolve(connection.send(frame)).catch(() => {})
      } catch {
        // A facade that throws instead of rejecting loses the frame the same way.
      }
    },

    // Messages that go out together, in one write to the link when it can take several frames.
    _sendAll(messages) {
      if (!codec || !connection?.connected) return
      if (!connection.sendFrames) {
        for (const message of messages) service._send(message)
        return
      }
      const frames = messages.map(encodeFrame).filter(Boolean)
      if (!frames.length) return
      try {
        Promise.resolve(connection.sendFrames(frames)).catch(() => {})
      } catch {
        // Lost as a single frame would be.
      }
    },

    // The parameter transfer's recovery timer; the transfer itself installs what it needs.
    _stopParamRecovery() {
      clearTimeout(service._paramRecoveryTimer)
      service._paramRecoveryTimer = null
    },

    addCommandAckListener(fn) {
      commandAckListeners.add(fn)
    },
    removeCommandAckListener(fn) {
      commandAckListeners.delete(fn)
    },
    // {command, result, progress} of a COMMAND_ACK that was not ACCEPTED, or result -1 on a time-out.
    notifyCommandAck(ack) {
      for (const fn of [...commandAckListeners]) {
        try {
          fn(ack)
        } catch {
          // One listener's failure must not keep the acknowledgement from the others.
        }
      }
    },
  }

  const commands = installCommands(service, { activePlugin: () => activePlugin, activeDevice: () => vehicles?.activeDevice ?? null })

  // What a calibration or a mission transfer reads comes from the active vehicle's autopilot
  // component only, and a message with target fields only when it is addressed to this station: a
  // second vehicle, a camera or another ground station on the link must not decide either.
  const fromActiveVehicleToUs = (msg) => {
    const device = vehicles?.activeDevice
    if (!device || msg.header?.srcSystem !== device.sysid || msg.header?.srcComponent !== device.compid) return false
    return addressesUs(msg, GCS_SYSTEM_ID, GCS_COMPONENT_ID)
  }
  function attachMissionStore(store) {
    if (store === attachedMissionStore) return
    endMissionReads?.()
    attachedMissionStore = store
    // The table is read here, not when the service is made: the store's module may import this one.
    endMissionReads = store ? subscribeReads(service, store, onlyFromActiveVehicle(MISSION_READS)) : null
  }

  const onlyFromActiveVehicle = (reads) => Object.fromEntries(Object.entries(reads).map(([name, [method, args]]) =>
    [name, [method, (msg, sysid, target) => (fromActiveVehicleToUs(msg) ? args(msg, sysid, target) : null)]]))
  const calibrationReads = onlyFromActiveVehicle(CALIBRATION_READS)

  installParamTransfer(service, { MavFtpClient, activePlugin: () => activePlugin, activeDevice: () => vehicles?.activeDevice ?? null })

  // The frame of one message, counted as sent; null when it cannot be encoded.
  function encodeFrame(message) {
    const { name, ...fields } = message
    let frame
    try {
      frame = codec.encode(name, fields)
    } catch (e) {
      console.error('[MAVLink] Send failed:', name, e)
      return null
    }
    stats.bytesTx += frame.length
    stats.txWindow.add(Date.now(), frame.length)
    return frame
  }

  function newCodec() {
    codec = createMavlinkCodec({ systemId: GCS_SYSTEM_ID, componentId: GCS_COMPONENT_ID, table })
    parserCounts = emptyParserCounts()
  }

  function sendHeartbeat() {
    service._send({ name: 'HEARTBEAT', type: MAV_TYPE_GCS, autopilot: MAV_AUTOPILOT_INVALID, base_mode: 0, custom_mode: 0, system_status: 0, mavlink_version: 3 })
  }

  function receive(bytes) {
    const length = bytes.length ?? bytes.byteLength ?? 0
    stats.bytesRx += length
    stats.rxWindow.add(Date.now(), length)
    try {
      const items = codec.parse(bytes)
      parserCounts.totalBytesReceived += length
      for (const item of items) {
        if (isBadData(item)) parserCounts.parserErrors++
        else parserCounts.totalPacketsReceived++
      }
      for (const item of items) dispatch(item)
    } catch {
      // A part of the service's own handling that throws ends this block only; the next is handled afresh.
    }
  }

  function dispatch(msg) {
    if (!vehicles) return
    if (isBadData(msg)) {
      recordParseError(msg.reason, msg.bytes?.length ?? 0)
      return
    }
    messagesStore?.recordMessage?.(msg)
    // Null for our own system id, ground stations and sources without a device yet.
    const device = vehicles.deviceForMessage(msg)
    if (!device) return
    const sysid = msg.header?.srcSystem ?? 1
    const compid = msg.header?.srcComponent ?? 1
    const own = device.sysid === sysid && device.compid === compid
    accountSequence(sysid * 256 + (compid & 255), msg.header?.seq, own ? device.telemetry : null)
    route(msg, device)
    notifySubscribers(msg, device, sysid)
  }

  function notifySubscribers(msg, device, sysid) {
    const list = subscribers.get(msg.name)
    if (!list) return
    for (const { handler } of list) {
      try {
        handler(msg, device, sysid)
      } catch (e) {
        // A reader's failure is its own: the other readers and the rest of the block still get theirs.
        console.error(`[MAVLink] A subscriber to ${msg.name} failed:`, e)
      }
    }
  }

  // The service's own handling; a part that throws ends the block it came in.
  function route(msg, device) {
    const telemetry = device.telemetry
    if (msg.name === 'RC_CHANNELS' && rcChannelHooks.length && device.id === vehicles.activeDeviceId) notifyRcChannels(msg)
    const telemetryOp = TELEMETRY_OPERATIONS.get(msg.name)
    if (telemetryOp) {
      telemetryHandler[telemetryOp](msg, telemetry)
      return
    }
    switch (msg.name) {
      case 'HEARTBEAT':
        applyTelemetry(telemetry, { lastHeartbeatTime: Date.now() })
        telemetryHandler.handleHeartbeat(msg, telemetry)
        loadParamMetadata(telemetry)
        initialiseFirmware(msg, telemetry)
        break
      case 'STATUSTEXT':
        statusTextParser.handleStatusText(msg.text, msg.severity, telemetry)
        break
      case 'PARAM_VALUE':
        handleParamValue(service, msg, device)
        break
      case 'FILE_TRANSFER_PROTOCOL':
        service._paramFtp?.handleMessage(msg)
        ftpBrowser?.handleMessage(msg)
        break
      case 'COMMAND_ACK':
        commands.handleCommandAck(msg)
        break
      case 'CAN_FRAME':
      case 'CANFD_FRAME':
        service.canRxCount++
        break
    }
  }

  function notifyRcChannels(msg) {
    const channels = Array.from({ length: RC_CHANNEL_COUNT }, (_, i) => {
      const raw = msg[`chan${i + 1}_raw`]
      return raw && raw !== UINT16_UNKNOWN ? raw : 0
    })
    for (const { fn } of rcChannelHooks) {
      try {
        fn(channels)
      } catch (e) {
        console.error('[MAVLink] An RC_CHANNELS reader failed:', e)
      }
    }
  }

  function loadParamMetadata(telemetry) {
    const key = getFirmwarePlugin(telemetry.autopilotType)?.paramMetaKey?.(telemetry.vehicleType)
    if (!key || key === paramMetaKeyLoaded) return
    paramMetaKeyLoaded = key
    paramMetaService?.load(key)
  }

  function initialiseFirmware(heartbeat, telemetry) {
    if (firmwareInitialised || !isUsableHeartbeat(heartbeat)) return
    const plugin = getFirmwarePlugin(heartbeat.autopilot)
    if (plugin) {
      firmwareInitialised = true
      activePlugin = plugin
      // A stick override the last link could not release is released before anything else.
      if (takeOwedOverrideRelease(plugin)) service.sendRcChannelsOverride([])
      try {
        plugin.init(service, heartbeat)
      } catch (e) {
        console.error(`[MAVLink] firmware plugin '${plugin.id}' init failed:`, e)
      }
    } else if (!unsupportedNotified) {
      unsupportedNotified = true
      console.warn(`[MAVLink] Unsupported autopilot type ${heartbeat.autopilot}; skipping param fetch.`)
      updateTelemetry(telemetry, 'addStatusMessage', 4, t('connection.nonArdupilotDetected'))
    }
  }

  function accountSequence(key, seq, telemetry) {
    if (seq === undefined || seq === null) return
    const now = Date.now()
    let entry = stats.sources.get(key)
    if (!entry) {
      entry = { lastSeq: -1, window: windowSums(), lost: 0, received: 0 }
      stats.sources.set(key, entry)
    }
    let lost = 0
    if (entry.lastSeq >= 0) {
      const expected = (entry.lastSeq + 1) % 256
      if (seq !== expected && seq !== entry.lastSeq) lost = seq >= expected ? seq - expected : 256 - expected + seq
    }
    entry.lost += lost
    stats.packetsLost += lost
    entry.lastSeq = seq
    entry.received++
    stats.packetsRx++
    entry.window.add(now, 1, lost)
    if (stats.lastPacketTime !== null) stats.maxInterval = Math.max(stats.maxInterval, now - stats.lastPacketTime)
    stats.lastPacketTime = now
    stats.packetWindow.add(now, 1)
    if (!telemetry) return
    const received = entry.window.first
    const lostInWindow = entry.window.second
    const linkQualityGcs = received + lostInWindow === 0 ? 100 : Math.min(100, Math.round((received / (received + lostInWindow)) * 100))
    applyTelemetry(telemetry, { linkQualityGcs })
  }

  function updateLinkStats() {
    const device = vehicles?.activeDevice
    if (!device) return
    const now = Date.now()
    // Each rate over the time its own window covers: a quiet receive side must not inflate the send rate.
    const perSecond = (window) => {
      window.prune(now)
      // Less than a second of history counts as one second, so a lone frame is not a burst rate.
      const span = Math.max(1000, Math.min(STATS_WINDOW_MS, window.oldest === null ? 0 : now - window.oldest)) / 1000
      return Math.round(window.first / span)
    }
    const entry = stats.sources.get(device.sysid * 256 + (device.compid & 255))
    const linkStats = {
      linkQuality: device.telemetry.linkQualityGcs,
      packetsRx: entry?.received ?? 0,
      packetsLost: entry?.lost ?? 0,
      packetsPsec: perSecond(stats.packetWindow),
      bytesRx: stats.bytesRx,
      bytesTx: stats.bytesTx,
      bytesRxPsec: perSecond(stats.rxWindow),
      bytesTxPsec: perSecond(stats.txWindow),
      maxInterval: stats.maxInterval,
    }
    applyTelemetry(device.telemetry, { linkStats })
  }

  function recordParseError(reason, bytes) {
    const category = parseErrorCategory(reason)
    stats.errorCategories[category] = (stats.errorCategories[category] ?? 0) + 1
    stats.parseErrors.push({ time: Date.now(), reason, bytes })
    if (stats.parseErrors.length > PARSE_ERROR_LIMIT) stats.parseErrors.shift()
  }

  return service
}

// The ArduPilot calibration adapter hands the calibration store's tables to the setup pages; PX4's
// mission protocol asks the mission model which commands carry a position.
const firmwarePlugins = createFirmwarePlugins({ calibrationTables: CALIBRATION_TABLES, getCommandDef })

export const mavlinkService = installFirmwarePlugins({
  service: createMavlinkService({
    getFirmwarePlugin: firmwarePlugins.getFirmwarePlugin, paramMetaService: metaService, MavFtpClient, handleParamValue: receiveParamValue,
  }),
  setPluginLookup: setFirmwarePluginLookup,
  registry: firmwarePlugins,
})

// For inspection from the developer console.
if (typeof globalThis !== 'undefined') globalThis.__mav = mavlinkService

export default mavlinkService

export { MAV_RESULT_CANCELED, MAV_RESULT_TIMEOUT } from './mavlink/commands.js'

// The category a bad-data reason is counted under.
export function parseErrorCategory(reason) {
  if (!reason) return 'unknown'
  let m = /^invalid MAVLink CRC in msgID (\d+)/.exec(reason)
  if (m) return `invalid CRC (msgID ${m[1]})`
  m = /^Unknown MAVLink message ID \((\d+)\)/.exec(reason)
  if (m) return `unknown msgID ${m[1]}`
  if (/^Bad prefix \(\d+\)/.test(reason)) return 'Bad prefix (resync)'
  if (reason.startsWith('Invalid MAVLink message length')) return 'Invalid message length'
  return reason.slice(0, 80)
}

// The program's own identity on the link.
const GCS_SYSTEM_ID = 255
const GCS_COMPONENT_ID = 190
const MAV_TYPE_GCS = 6
const MAV_AUTOPILOT_INVALID = 8
const STATS_WINDOW_MS = 3000
const WINDOW_SLOT_MS = 50
const PARSE_ERROR_LIMIT = 30
const RC_CHANNEL_COUNT = 16
// A channel RC_CHANNELS does not carry.
const UINT16_UNKNOWN = 65535

// Message name -> telemetry-handler operation: SYS_STATUS -> handleSysStatus.
const TELEMETRY_OPERATIONS = new Map(
  [
    'SYS_STATUS', 'GPS_RAW_INT', 'GLOBAL_POSITION_INT', 'ATTITUDE', 'ATTITUDE_TARGET', 'PID_TUNING', 'VFR_HUD',
    'RC_CHANNELS', 'SERVO_OUTPUT_RAW', 'WIND', 'VIBRATION', 'EKF_STATUS_REPORT', 'BATTERY2', 'POWER_STATUS',
    'TERRAIN_REPORT', 'DISTANCE_SENSOR', 'NAV_CONTROLLER_OUTPUT', 'MOUNT_STATUS', 'GPS_RTK', 'AUTOPILOT_VERSION',
  ].map((name) => [name, 'handle' + name.split('_').map((w) => w[0] + w.slice(1).toLowerCase()).join('')]),
)

function emptyStats() {
  return {
    sources: new Map(), // source key -> {lastSeq, window, lost, received}
    parseErrors: [],
    errorCategories: {},
    bytesRx: 0,
    bytesTx: 0,
    packetsRx: 0,
    packetsLost: 0,
    lastPacketTime: null,
    maxInterval: 0,
    rxWindow: windowSums(),
    txWindow: windowSums(),
    packetWindow: windowSums(),
  }
}

function emptyParserCounts() {
  return { totalPacketsReceived: 0, totalBytesReceived: 0, parserErrors: 0 }
}

function isBadData(item) {
  return item.name === BAD_DATA || item.header?.msgId === -1 || typeof item.reason === 'string'
}

function isUsableHeartbeat(msg) {
  return msg.type !== MAV_TYPE_GCS && msg.autopilot !== MAV_AUTOPILOT_INVALID
}

// Two running sums over the last STATS_WINDOW_MS, kept in short slots: adding and reading cost the
// same at ten thousand frames a second as at ten.
function windowSums() {
  const slots = []
  let head = 0
  const sums = {
    first: 0,
    second: 0,
    // Time of the oldest addition still counted, or null when empty.
    get oldest() {
      return head < slots.length ? slots[head].firstTime : null
    },
    add(now, first, second = 0) {
      const key = Math.floor(now / WINDOW_SLOT_MS)
      let slot = slots[slots.length - 1]
      if (!slot || slot.key !== key || head === slots.length) {
        slot = { key, firstTime: now, lastTime: now, first: 0, second: 0 }
        slots.push(slot)
      }
      slot.lastTime = now
      slot.first += first
      slot.second += second
      sums.first += first
      sums.second += second
      sums.prune(now)
    },
    prune(now) {
      // A slot leaves with its newest addition: at most one slot's width late.
      while (head < slots.length && now - slots[head].lastTime > STATS_WINDOW_MS) {
        sums.first -= slots[head].first
        sums.second -= slots[head].second
        head++
      }
      if (head > 64) {
        slots.splice(0, head)
        head = 0
      }
    },
  }
  return sums
}

function qualityText(received, lost) {
  return received + lost === 0 ? '100%' : `${Math.round((received / (received + lost)) * 100)}%`
}

function timeOfDayUtc(ms) {
  return new Date(ms).toISOString().slice(11, 23)
}
