// Base of the transports whose bytes travel through one of the back end's links (serial, TCP, UDP, Bluetooth LE).
import { desktopAPI } from '../desktopAPI.js'
import { isDesktopShell } from '../platform.js'
import { Transport, asError, toBytes } from './base.js'

// The back end starts a link's reader before its open answer arrives, so events are taken from
// before the answer and kept until the new identifier is known. Data of those first moments is
// bounded (the protocols resynchronise anyway); errors and closes are always kept, or a link that
// died at once would look connected.
const MAX_EARLY_DATA_EVENTS = 64

export class DesktopLinkTransport extends Transport {
  // Subclasses name the back-end client's listener members of their link kind.
  static events = { data: null, error: null, closed: null }

  constructor({ api = desktopAPI } = {}) {
    super()
    this._api = api
    this._connId = null
    this._config = null
    this._listeners = []
    this._early = null // {events, data} while an open is pending
    this._openSeq = 0 // a disconnect or a newer open makes a pending open's link nobody's
  }

  static isSupported() {
    return isDesktopShell()
  }

  async connect(config) {
    this._config = config
    const opened = await this._connectAttempt(() => this._doConnect(), () => this._cleanup())
    if (!opened) throw new Error('Connection aborted')
  }

  async disconnect() {
    this._userDisconnected = true
    this._openSeq += 1
    this._cancelReconnect()
    this._clearListeners()
    this._early = null
    const id = this._connId
    this._connId = null
    if (id !== null) {
      try {
        await this._close(id)
      } catch {
        // The link is gone either way.
      }
    }
    this._emitStateChange('disconnected')
  }

  async send(bytes) {
    if (this._connId === null) throw new Error('Not connected')
    try {
      // The bridge carries a Uint8Array as it is; a copy into an array of numbers costs more than the write.
      await this._write(this._connId, toBytes(bytes))
    } catch (e) {
      throw asError(e)
    }
  }

  async _open() {
    throw new Error('not implemented')
  }

  async _close() {
    throw new Error('not implemented')
  }

  async _write() {
    throw new Error('not implemented')
  }

  _registerListeners() {
    const members = this.constructor.events
    const api = this._api
    this._addListener(api[members.data]((id, data) => this._onLinkEvent('data', id, data)))
    this._addListener(api[members.error]((id, message) => this._onLinkEvent('error', id, message)))
    this._addListener(api[members.closed]((id) => this._onLinkEvent('closed', id)))
  }

  _addListener(unsubscribe) {
    this._listeners.push(unsubscribe)
  }

  _clearListeners() {
    const listeners = this._listeners
    this._listeners = []
    for (const unsubscribe of listeners) {
      try {
        unsubscribe()
      } catch {
        // Nothing more can be done about a subscription that will not end.
      }
    }
  }

  // Resolves true once connected, false when a disconnect or a newer open overtook this one
  // (the link it opened is closed again); throws when the back end refuses the link.
  async _doConnect() {
    const seq = ++this._openSeq
    this._emitStateChange('connecting')
    this._clearListeners()
    this._early = { events: [], data: 0 }
    this._registerListeners()
    let id
    try {
      id = await this._open(this._config)
    } catch (e) {
      if (seq !== this._openSeq) return false
      this._cleanup()
      throw asError(e)
    }
    if (seq !== this._openSeq) {
      this._closeQuietly(id)
      return false
    }
    this._connId = id
    const early = this._early.events
    this._early = null
    this._markConnected()
    for (const [kind, eventId, value] of early) {
      if (eventId === this._connId) this._onLinkEvent(kind, eventId, value)
    }
    return true
  }

  _onLinkEvent(kind, id, value) {
    if (this._connId === null) {
      this._keepEarly(kind, id, value)
      return
    }
    if (id !== this._connId) return
    if (kind === 'data') this._emitReceive(Uint8Array.from(value ?? []))
    else if (kind === 'error') this._emitError(new Error(String(value)))
    else this._onClosed()
  }

  _keepEarly(kind, id, value) {
    const early = this._early
    if (!early) return
    if (kind === 'data') {
      if (early.data >= MAX_EARLY_DATA_EVENTS) return
      early.data += 1
    }
    early.events.push([kind, id, value])
  }

  // The back end's reader has ended; its record (and the device or socket) stays until a close names it.
  _onClosed() {
    const id = this._connId
    this._closeQuietly(id)
    this._cleanup()
    if (this._userDisconnected) this._emitStateChange('disconnected')
    else this._scheduleReconnect(() => this._doConnect())
  }

  _closeQuietly(id) {
    try {
      Promise.resolve(this._close(id)).catch(() => {})
    } catch {
      // Same as a rejected close: nothing to do.
    }
  }

  _cleanup() {
    this._clearListeners()
    this._early = null
    this._connId = null
  }
}

// TCP and UDP links share the back end's network commands and events.
export class NetLinkTransport extends DesktopLinkTransport {
  static events = { data: 'onNetData', error: 'onNetError', closed: 'onNetClosed' }

  _close(id) {
    return this._api.netClose(id)
  }

  _write(id, data) {
    return this._api.netWrite(id, data)
  }
}
