// The RTK correction engine: opens a correction source (serial or TCP base receiver, NTRIP caster
// through the back end), checks its RTCM 3 frames, counts them, reports the vehicle's position to a
// VRS caster, and relays every good frame to the vehicle as GPS_RTCM_DATA.
//
//   await rtkService.start('ntrip', config, { vehiclePosition })   // false when a stop overtook it
//     vehiclePosition: () => ({ lat, lng, alt }), asked at each GGA report
//   rtkService.isSystemActive('glonass')
//   await rtkService.stop()
import { desktopAPI } from '../desktopAPI.js'
import { createTransport as createLinkTransport } from '../transports/index.js'
import { asError, errorText } from '../transports/base.js'
import { RtcmParser } from './rtcmParser.js'

export const STATS_INTERVAL_MS = 1000
export const GGA_INTERVAL_MS = 30000
export const DEFAULT_NTRIP_PORT = 2101
export const RTCM_PIECE_SIZE = 180
// The fragment number has two bits: a longer frame cannot be reassembled by the vehicle.
export const RTCM_MAX_PIECES = 4
export const SYSTEM_KEYS = Object.freeze(['gps', 'glonass', 'galileo', 'beidou', 'base'])
const ACTIVE_WINDOW_MS = { base: 20000 }
const DEFAULT_ACTIVE_WINDOW_MS = 5000
// Data a link sends before its identifier is known is kept up to this many events.
const MAX_EARLY_DATA_EVENTS = 256

export function systemOf(number) {
  if ((number >= 1001 && number <= 1004) || (number >= 1071 && number <= 1077)) return 'gps'
  if ((number >= 1009 && number <= 1012) || (number >= 1081 && number <= 1087)) return 'glonass'
  if (number >= 1091 && number <= 1097) return 'galileo'
  if (number >= 1121 && number <= 1127) return 'beidou'
  if (number === 1005 || number === 1006 || number === 4072) return 'base'
  return null
}

// GPS_RTCM_DATA messages of one frame: [{flags, len, data}], or null when it needs too many pieces.
export function rtcmPieces(frame, sequence) {
  const seqBits = (sequence & 31) << 3
  if (frame.length <= RTCM_PIECE_SIZE) return [{ flags: seqBits, len: frame.length, data: frame }]
  // A last piece shorter than 180 bytes tells the vehicle the frame is whole; a frame of two or
  // three full pieces gets an empty one after them, or it would wait and drop the frame.
  const full = frame.length % RTCM_PIECE_SIZE === 0
  const count = Math.ceil(frame.length / RTCM_PIECE_SIZE) + (full && frame.length < RTCM_PIECE_SIZE * RTCM_MAX_PIECES ? 1 : 0)
  if (count > RTCM_MAX_PIECES) return null
  const pieces = []
  for (let i = 0; i < count; i++) {
    const data = frame.subarray(i * RTCM_PIECE_SIZE, Math.min(frame.length, (i + 1) * RTCM_PIECE_SIZE))
    pieces.push({ flags: 1 | (i << 1) | seqBits, len: data.length, data })
  }
  return pieces
}

// The caster's texts and the back end's should never carry the account, but a hostile caster can echo it.
export function redact(text, secrets) {
  let out = String(text)
  for (const secret of secrets) if (secret) out = out.split(secret).join('***')
  return out
}

export class RtkService {
  constructor({ api = desktopAPI, mavlink = null, createTransport = createLinkTransport, now = () => Date.now() } = {}) {
    this._api = api
    this._mavlink = mavlink
    this._createTransport = createTransport
    this._now = now
    this._parser = new RtcmParser()
    this._sourceType = null
    this._transport = null
    this._ntripConnId = null
    this._running = false
    this._removeListeners = []
    this._bpsTimer = null
    this._ggaTimer = null
    this._fragSeq = 0
    // GPS_RTCM_DATA pieces of the block being processed.
    this._outbox = []
    // Raised by every start and stop: an open that finishes after it belongs to nobody.
    this._runSeq = 0
    this._secrets = []
    this.onStatsUpdate = null
    this.onStatusChange = null
    this._resetCounters()
  }

  get isRunning() {
    return this._running
  }

  // Resolves true when the source is open, false when a stop (or a newer start) came first.
  async start(sourceType, config = {}, options = {}) {
    // What an earlier run left goes first, without a status of its own: this start reports the next one.
    if (this._running || this._removeListeners.length || this._bpsTimer || this._ggaTimer || this._transport || this._ntripConnId !== null) {
      await this._end()
    }
    const seq = ++this._runSeq
    // The vehicle's side loads with the first source (the bars open before any link).
    this._mavlink ??= (await import('../mavlinkService.js')).mavlinkService
    if (seq !== this._runSeq) return false
    this._sourceType = sourceType
    this._running = true
    this._parser.reset()
    this._resetCounters()
    this._statsChanged()
    this._bpsTimer = setInterval(() => {
      this.bps = this._bpsBytes
      this._bpsBytes = 0
      this._statsChanged()
    }, STATS_INTERVAL_MS)
    let ready
    try {
      ready = sourceType === 'ntrip'
        ? await this._openNtrip(seq, config, options)
        : await this._openTransport(seq, sourceType, config)
    } catch (e) {
      if (seq !== this._runSeq) return false
      const message = redact(errorText(e), this._secrets)
      this._running = false
      this._release()
      this._statusChanged('disconnected')
      throw asError(message)
    }
    if (seq !== this._runSeq) return false
    this._statusChanged('connected')
    ready?.()
    return true
  }

  async stop() {
    await this._end()
    this._statusChanged('disconnected')
  }

  async _end() {
    this._runSeq += 1
    this._running = false
    const transport = this._transport
    const connId = this._ntripConnId
    this._release()
    if (transport) {
      try {
        await transport.disconnect()
      } catch {
        // The source is gone either way.
      }
    }
    if (connId !== null) this._closeNtrip(connId)
    this.bps = 0
  }

  isSystemActive(key) {
    const at = this.systemTimestamps[key]
    if (at === undefined) return false
    return this._now() - at < (ACTIVE_WINDOW_MS[key] ?? DEFAULT_ACTIVE_WINDOW_MS)
  }

  async _openTransport(seq, type, config) {
    const transport = this._createTransport(type)
    this._transport = transport
    transport.onReceive((bytes) => {
      if (seq === this._runSeq) this._process(bytes)
    })
    transport.onError((e) => console.error('[RTK] Transport error:', errorText(e)))
    transport.onStateChange((state) => {
      if (seq !== this._runSeq || !this._running) return
      if (state === 'disconnected') this._statusChanged('disconnected')
      // Its own reconnection brought the source back.
      else if (state === 'connected' && this._transport === transport) this._statusChanged('connected')
    })
    await transport.connect(config)
    return null
  }

  // Subscribes before connecting: the back end emits the bytes after the caster's reply (often the
  // base position) before the connect answers with the link's identifier.
  async _openNtrip(seq, config, { vehiclePosition } = {}) {
    const api = this._api
    if (!api?.isDesktop) throw new Error('NTRIP is only available in Desktop')
    const request = {
      host: config.host ?? '',
      port: Number(config.port) || DEFAULT_NTRIP_PORT,
      mountpoint: config.mountpoint ?? '',
      username: config.username ?? '',
      password: config.password ?? '',
      ntripV1: Boolean(config.ntripV1),
      useTls: Boolean(config.useTls),
    }
    this._secrets = secretsOf(request)
    let early = { events: [], data: 0 }
    const onEvent = (kind, id, value) => {
      if (seq !== this._runSeq) return
      if (early) {
        if (kind === 'data' && ++early.data > MAX_EARLY_DATA_EVENTS) return
        early.events.push([kind, id, value])
      } else if (id === this._ntripConnId) {
        this._onNtripEvent(kind, id, value)
      }
    }
    this._removeListeners.push(
      api.onNtripData((id, data) => onEvent('data', id, data)),
      api.onNtripError((id, message) => onEvent('error', id, message)),
      api.onNtripClosed((id) => onEvent('closed', id)),
    )
    const connId = await api.ntripConnect(request)
    if (seq !== this._runSeq) {
      // Disconnect was pressed while the caster answered: this link is nobody's.
      this._closeNtrip(connId)
      return null
    }
    this._ntripConnId = connId
    if (config.sendGga) this._startGga(vehiclePosition)
    return () => {
      const kept = early.events
      early = null
      for (const [kind, id, value] of kept) {
        if (seq !== this._runSeq || id !== this._ntripConnId) continue
        this._onNtripEvent(kind, id, value)
      }
    }
  }

  _onNtripEvent(kind, id, value) {
    if (kind === 'data') this._process(value ?? [])
    else if (kind === 'error') console.error('[RTK] NTRIP error:', redact(value, this._secrets))
    else this._onNtripClosed(id)
  }

  // The caster ended the link: the run is over, and nothing of it may linger into the next one.
  _onNtripClosed(id) {
    this._runSeq += 1
    this._running = false
    this._release()
    this._closeNtrip(id)
    this.bps = 0
    this._statsChanged()
    this._statusChanged('disconnected')
  }

  _startGga(vehiclePosition) {
    const report = () => {
      const id = this._ntripConnId
      if (id === null || !this._api?.isDesktop) return
      const { lat, lng, alt } = vehiclePosition?.() ?? {}
      if (!Number.isFinite(lat) || !Number.isFinite(lng)) return
      Promise.resolve()
        .then(() => this._api.ntripSendGga(id, lat, lng, Number.isFinite(alt) ? alt : 0))
        .catch(() => {})
    }
    report()
    this._ggaTimer = setInterval(report, GGA_INTERVAL_MS)
  }

  _closeNtrip(id) {
    if (!this._api?.isDesktop) return
    Promise.resolve()
      .then(() => this._api.ntripClose(id))
      .catch(() => {})
  }

  // Ends subscriptions and timers and forgets the source; closing it is the caller's part.
  _release() {
    clearInterval(this._bpsTimer)
    clearInterval(this._ggaTimer)
    this._bpsTimer = null
    this._ggaTimer = null
    const listeners = this._removeListeners
    this._removeListeners = []
    for (const unsubscribe of listeners) {
      try {
        unsubscribe()
      } catch {
        // A subscription that will not end can do no more harm than delivering to a finished run.
      }
    }
    this._transport = null
    this._ntripConnId = null
    this._secrets = []
  }

  _process(bytes) {
    const parser = this._parser
    const n = bytes.length
    this.bytesRx += n
    this._bpsBytes += n
    for (let i = 0; i < n; i++) {
      let number = parser.read(bytes[i])
      for (;;) {
        if (number > 0) this._onFrame(number)
        if (parser.pending === 0) break
        number = parser.resume()
      }
    }
    // The frames of one block go to the vehicle in one write, as they came.
    if (this._outbox.length) {
      const pieces = this._outbox
      this._outbox = []
      this._mavlink.sendGpsRtcmPieces(pieces)
    }
  }

  _onFrame(number) {
    const parser = this._parser
    const frame = parser.packet.slice(0, parser.length)
    const key = `Rtcm${number}`
    this.messagesCount[key] = (this.messagesCount[key] ?? 0) + 1
    const system = systemOf(number)
    if (system) this.systemTimestamps[system] = this._now()
    if (number === 1005 || number === 1006) this.basePosition = parser.extractBasePosition()
    this._relay(frame)
    this._statsChanged()
  }

  _relay(frame) {
    const mavlink = this._mavlink
    if (!mavlink?.isRunning) return
    const pieces = rtcmPieces(frame, this._fragSeq)
    if (!pieces) {
      this.framesNotRelayed += 1
      return
    }
    for (const piece of pieces) {
      this._outbox.push(piece)
      this.bytesInjected += piece.len
    }
    this._fragSeq = (this._fragSeq + 1) & 31
  }

  _resetCounters() {
    this.bytesRx = 0
    this.bytesInjected = 0
    this._bpsBytes = 0
    this.bps = 0
    this._fragSeq = 0
    this.framesNotRelayed = 0
    this.messagesCount = {}
    this.systemTimestamps = {}
    this.basePosition = null
  }

  _statsChanged() {
    this.onStatsUpdate?.()
  }

  _statusChanged(status) {
    this.onStatusChange?.(status)
  }
}

// The password, and the Basic credentials as they travel, in case a reply repeats them.
function secretsOf({ username, password }) {
  if (!password) return []
  const secrets = [password]
  try {
    const bytes = new TextEncoder().encode(`${username}:${password}`)
    secrets.push(btoa(String.fromCharCode(...bytes)))
  } catch {
    // Without btoa there is no Base64 form to look for.
  }
  return secrets
}

export const rtkService = new RtkService()
export default rtkService
