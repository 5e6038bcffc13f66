// The interface every vehicle-link transport offers, and the reconnect series they share.

export const RECONNECT_MAX_ATTEMPTS = 10
export const RECONNECT_BASE_DELAY_MS = 1000
export const RECONNECT_MAX_DELAY_MS = 30000
// A link that stayed up longer than this starts a fresh reconnect series when it drops.
export const STABLE_LINK_MS = 5000

export class Transport {
  constructor() {
    this._onReceive = null
    this._onError = null
    this._onStateChange = null
    this._userDisconnected = false
    this._reconnectTimer = null
    this._reconnectAttempt = 0
    this._lastConnectedAt = 0
  }

  onReceive(handler) {
    this._onReceive = handler
  }

  onError(handler) {
    this._onError = handler
  }

  onStateChange(handler) {
    this._onStateChange = handler
  }

  async connect() {
    throw new Error('not implemented')
  }

  async disconnect() {
    throw new Error('not implemented')
  }

  async send() {
    throw new Error('not implemented')
  }

  static isSupported() {
    return false
  }

  _emitReceive(bytes) {
    this._emit(this._onReceive, bytes)
  }

  _emitError(error) {
    this._emit(this._onError, error)
  }

  _emitStateChange(state) {
    this._emit(this._onStateChange, state)
  }

  _markConnected() {
    this._lastConnectedAt = Date.now()
    this._emitStateChange('connected')
  }

  // attempt: the subclass's asynchronous reconnect step; it throws when the link could not be opened.
  _scheduleReconnect(attempt) {
    // Only the first scheduling after a loss may judge how long the link was up; later ones follow
    // failed attempts, and letting them reset the count would run more than the allowed attempts.
    if (this._lastConnectedAt && Date.now() - this._lastConnectedAt > STABLE_LINK_MS) this._reconnectAttempt = 0
    this._lastConnectedAt = 0
    this._reconnectAttempt += 1
    if (this._reconnectAttempt > RECONNECT_MAX_ATTEMPTS) {
      console.warn(`[Transport] Giving up after ${RECONNECT_MAX_ATTEMPTS} failed attempts`)
      this._reconnectAttempt = 0
      this._emitStateChange('disconnected')
      return
    }
    const delay = Math.min(RECONNECT_BASE_DELAY_MS * 2 ** (this._reconnectAttempt - 1), RECONNECT_MAX_DELAY_MS)
    this._emitStateChange('connecting')
    clearTimeout(this._reconnectTimer)
    this._reconnectTimer = setTimeout(async () => {
      this._reconnectTimer = null
      if (this._userDisconnected) return
      try {
        await attempt()
      } catch (e) {
        console.warn('[Transport] Reconnect failed:', errorText(e))
        if (!this._userDisconnected) this._scheduleReconnect(attempt)
      }
    }, delay)
  }

  // One user-started connect: a failure leaves the transport cleaned up and "disconnected".
  async _connectAttempt(open, cleanup) {
    this._userDisconnected = false
    this._cancelReconnect()
    try {
      return await open()
    } catch (e) {
      cleanup()
      this._emitStateChange('disconnected')
      throw e
    }
  }

  _cancelReconnect() {
    clearTimeout(this._reconnectTimer)
    this._reconnectTimer = null
    this._reconnectAttempt = 0
  }

  // A throwing handler belongs to the caller; it must not break the transport's own sequence.
  _emit(handler, value) {
    if (!handler) return
    try {
      handler(value)
    } catch (e) {
      console.error('[Transport] Handler failed:', e)
    }
  }
}

// Everything `send` accepts, as a byte array without copying where it already is one.
export function toBytes(data) {
  if (data instanceof Uint8Array) return data
  if (data instanceof ArrayBuffer) return new Uint8Array(data)
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
  return Uint8Array.from(data ?? [])
}

// The back end rejects with bare strings; everything else here deals in error objects.
export function asError(reason) {
  return reason instanceof Error ? reason : new Error(errorText(reason))
}

export function errorText(reason) {
  if (typeof reason === 'string') return reason
  return String(reason?.message ?? reason)
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
