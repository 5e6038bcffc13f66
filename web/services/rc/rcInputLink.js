// A radio receiver on a second serial port (CRSF or SBUS), decoded into 16 channel values and, when
// asked, forwarded to the vehicle as RC_CHANNELS_OVERRIDE every 50 ms.
//
//   await rcInputLink.connectDesktop('/dev/ttyUSB1', 'crsf', 420000)   // desktop; connect(protocol, baud) in a browser
//   rcInputLink.state.channels                                        // status, protocol, overrideEnabled, failsafe, fps, error
//   rcInputLink.setOverride(true, { service })                        // false when refused; service: the MAVLink service
//   rcInputLink.setOverride(false)                                    // sends the all-zero release
//   rcInputLink.vehicleLinkLost()                                     // nothing can be sent: the release is owed
//   await rcInputLink.disconnect()
import { reactive } from 'vue'
import { desktopAPI } from '../desktopAPI.js'
import { isDesktopShell } from '../platform.js'
import { asError, errorText } from '../transports/base.js'
import { CHANNEL_COUNT, CrsfParser } from './crsfParser.js'
import { claimOverride, oweOverrideRelease, releaseOverride } from './overrideGate.js'
import { SbusParser } from './sbusParser.js'

export const RC_DECODERS = Object.freeze({ crsf: CrsfParser, sbus: SbusParser })
export const FORWARD_INTERVAL_MS = 50
// A frame older than this no longer stands for the sticks.
export const FRAME_FRESH_MS = 200
export const FPS_INTERVAL_MS = 1000

const OVERRIDE_SOURCE = 'receiver'
// The back end starts reading before its open answer arrives; a few data events of those moments are kept.
const MAX_EARLY_DATA_EVENTS = 64

// The back end opens 8N1 unless told otherwise; only what differs from that is passed.
export function desktopOpenOptions(Decoder, baudRate) {
  const { parity, stopBits } = Decoder.serialOptions
  return { baudRate, ...(parity !== 'none' && { parity }), ...(stopBits !== 1 && { stopBits }) }
}

export function createRcInputLink({
  api = desktopAPI,
  webSerial = () => globalThis.navigator?.serial,
  desktop = isDesktopShell,
  gate = { claimOverride, releaseOverride, oweOverrideRelease },
  setInterval: startInterval = (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: stopInterval = (id) => globalThis.clearInterval(id),
  now = () => Date.now(),
  observe = (state) => state,
} = {}) {
  const state = observe({
    status: 'disconnected',
    protocol: 'crsf',
    overrideEnabled: false,
    channels: new Array(CHANNEL_COUNT).fill(0),
    failsafe: false,
    fps: 0,
    error: '',
  })

  // Raised by every connect and teardown, so that an open or read loop begun before ends quietly.
  let epoch = 0
  let decoder = null
  let latest = null // { values, failsafe, at } of the last decoded frame
  let unpublished = false
  let frameCount = 0
  let counterTimer = null
  let sendTimer = null
  let vehicle = null // the MAVLink service forwarding goes to
  let forwarded = false // values went out since the last release
  let endCloseRequest = null
  let portId = null
  let early = null // [kind, id, value] of events before the open answer
  let unsubscribers = []
  let port = null
  let reader = null

  async function connectDesktop(portPath, protocol, baudRate) {
    await disconnect()
    const { mine, Decoder, baud } = begin(protocol, baudRate)
    early = []
    subscribe()
    let id
    try {
      id = await api.serialOpen(portPath, desktopOpenOptions(Decoder, baud))
    } catch (e) {
      if (mine === epoch) fail(e)
      return
    }
    if (mine !== epoch) {
      closeQuietly(() => api.serialClose(id))
      return
    }
    portId = id
    const kept = early
    early = null
    markConnected()
    for (const [kind, eventId, value] of kept) onPortEvent(kind, eventId, value)
  }

  async function connect(protocol, baudRate) {
    if (desktop()) throw new Error('Use connectDesktop(portPath) for Desktop')
    await disconnect()
    const { mine, Decoder, baud } = begin(protocol, baudRate)
    let picked = null
    try {
      const serial = webSerial()
      if (!serial) throw new Error('Web Serial API not supported')
      picked = await serial.requestPort()
      if (mine !== epoch) return
      await picked.open({ baudRate: baud, ...Decoder.serialOptions })
    } catch (e) {
      if (mine === epoch) fail(e)
      return
    }
    if (mine !== epoch) {
      closeQuietly(() => picked.close())
      return
    }
    port = picked
    markConnected()
    readLoop(picked, mine)
  }

  async function disconnect() {
    await teardown()
  }

  function setOverride(on, { service } = {}) {
    if (!on) return endForwarding({ release: true })
    if (state.overrideEnabled) return true
    if (state.status !== 'connected' || !running(service)) return false
    if (!gate.claimOverride(OVERRIDE_SOURCE)) return false
    vehicle = service
    forwarded = false
    state.overrideEnabled = true
    sendTimer = startInterval(forward, FORWARD_INTERVAL_MS)
    const end = api.onCloseRequested?.(() => endForwarding({ release: true }))
    endCloseRequest = typeof end === 'function' ? end : null
    return true
  }

  // The vehicle's link went while forwarding: no release can reach it now, so it is owed.
  function vehicleLinkLost() {
    if (endForwarding({ release: false })) gate.oweOverrideRelease()
  }

  function begin(protocol, baudRate) {
    // An attempt still opening (a second connect meanwhile) is overtaken here.
    teardown()
    const chosen = Object.hasOwn(RC_DECODERS, protocol) ? protocol : 'crsf'
    const Decoder = RC_DECODERS[chosen]
    Object.assign(state, { protocol: chosen, error: '', failsafe: false, channels: new Array(CHANNEL_COUNT).fill(0), fps: 0 })
    latest = null
    frameCount = 0
    decoder = new Decoder(onChannels)
    const baud = Decoder.baudRates.includes(baudRate) ? baudRate : Decoder.baudRate
    return { mine: epoch, Decoder, baud }
  }

  function onChannels(values, failsafe) {
    const padded = Array.from({ length: CHANNEL_COUNT }, (_, i) => values[i] ?? 0)
    latest = { values: padded, failsafe, at: now() }
    unpublished = true
    frameCount += 1
  }

  // Decoded frame by frame; the view gets the latest values once per chunk, not once per frame.
  function receive(bytes) {
    decoder?.feed(bytes ?? [])
    if (!unpublished) return
    unpublished = false
    state.channels = latest.values.slice()
    state.failsafe = latest.failsafe
  }

  function markConnected() {
    state.status = 'connected'
    counterTimer = startInterval(() => {
      state.fps = frameCount
      frameCount = 0
    }, FPS_INTERVAL_MS)
  }

  function forward() {
    if (!running(vehicle)) {
      vehicleLinkLost()
      return
    }
    const good = latest && now() - latest.at < FRAME_FRESH_MS && !latest.failsafe
    if (good) {
      vehicle.sendRcChannelsOverride(latest.values)
      forwarded = true
    } else if (forwarded) {
      // Frames stopped or the receiver is in failsafe: hand the sticks back once, then wait.
      vehicle.sendRcChannelsOverride([])
      forwarded = false
    }
  }

  // true when forwarding was on.
  function endForwarding({ release }) {
    if (!state.overrideEnabled) return false
    stopInterval(sendTimer)
    sendTimer = null
    state.overrideEnabled = false
    endCloseRequest?.()
    endCloseRequest = null
    const service = vehicle
    vehicle = null
    forwarded = false
    if (release) {
      if (running(service)) service.sendRcChannelsOverride([])
      else gate.oweOverrideRelease()
    }
    gate.releaseOverride(OVERRIDE_SOURCE)
    return true
  }

  function subscribe() {
    unsubscribers = [
      api.onSerialData((id, data) => onPortEvent('data', id, data)),
      api.onSerialError((id, message) => onPortEvent('error', id, message)),
      api.onSerialClosed((id) => onPortEvent('closed', id)),
    ]
  }

  function onPortEvent(kind, id, value) {
    if (early) {
      if (kind === 'data' && early.filter(([k]) => k === 'data').length >= MAX_EARLY_DATA_EVENTS) return
      early.push([kind, id, value])
      return
    }
    if (portId === null || id !== portId) return
    if (kind === 'data') receive(value)
    else if (kind === 'error') state.error = errorText(value)
    else teardown()
  }

  // A read error (framing, parity) gives the port a fresh stream, so reading goes on; an ended stream ends the link.
  async function readLoop(picked, mine) {
    let ended = false
    while (!ended && mine === epoch && picked.readable) {
      const current = picked.readable.getReader()
      reader = current
      try {
        for (;;) {
          const { value, done } = await current.read()
          if (done || mine !== epoch) break
          receive(value)
        }
        ended = true
      } catch (e) {
        if (mine === epoch) state.error = errorText(e)
      } finally {
        releaseQuietly(current)
        if (reader === current) reader = null
      }
    }
    if (mine === epoch) teardown()
  }

  // An open that failed: the link is back to disconnected, the message shown, the error raised.
  function fail(reason) {
    const error = asError(reason)
    teardown()
    state.error = error.message
    throw error
  }

  // Back to disconnected; the port is closed in the background and its errors ignored.
  function teardown() {
    epoch += 1
    // Forwarding ends with the release: the vehicle may hold the last override for ever otherwise.
    endForwarding({ release: true })
    stopInterval(counterTimer)
    counterTimer = null
    for (const unsubscribe of unsubscribers) unsubscribe()
    unsubscribers = []
    early = null
    decoder = null
    latest = null
    state.status = 'disconnected'
    const closing = []
    if (portId !== null) {
      const id = portId
      closing.push(closeQuietly(() => api.serialClose(id)))
    }
    portId = null
    if (port) {
      const [picked, current] = [port, reader]
      closing.push((async () => {
        if (current) await closeQuietly(() => current.cancel())
        releaseQuietly(current)
        await closeQuietly(() => picked.close())
      })())
    }
    port = null
    reader = null
    return Promise.all(closing).then(() => {})
  }

  return { state, connect, connectDesktop, disconnect, setOverride, vehicleLinkLost }
}

// Only a started MAVLink service says true (the connection's stand-in before loading answers with a function).
const running = (service) => service?.isRunning === true

async function closeQuietly(close) {
  try {
    await close()
  } catch {
    // The port is released either way.
  }
}

function releaseQuietly(current) {
  try {
    current?.releaseLock()
  } catch {
    // Already released.
  }
}

export const rcInputLink = createRcInputLink({ observe: reactive })
export default rcInputLink
