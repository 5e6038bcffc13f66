// A byte-stream reader over one open back-end serial port, for bootloader protocols spoken outside the
// vehicle link. The caller opens the port with serialOpen and hands over its identifier.
import { desktopAPI } from './desktopAPI.js'
import { asError } from './transports/base.js'

export const DEFAULT_READ_TIMEOUT_MS = 2000

export class DesktopSerialIO {
  constructor(portId, api = desktopAPI) {
    this._api = api
    this._portId = portId
    this._buf = []
    this._waiter = null
    this._removeListener = api.onSerialData((id, data) => this._onData(id, data))
  }

  async write(bytes) {
    try {
      await this._api.serialWrite(this._portId, Array.from(bytes))
    } catch (e) {
      throw asError(e)
    }
  }

  // Exactly the next n received bytes; one read at a time.
  read(n, timeoutMs = DEFAULT_READ_TIMEOUT_MS) {
    if (this._buf.length >= n) return Promise.resolve(this._take(n))
    return new Promise((resolve, reject) => {
      const waiter = {
        n,
        resolve: (bytes) => {
          clearTimeout(timer)
          resolve(bytes)
        },
        reject: (error) => {
          clearTimeout(timer)
          reject(error)
        },
      }
      const timer = setTimeout(() => {
        if (this._waiter !== waiter) return
        this._waiter = null
        reject(new Error('Read timeout'))
      }, timeoutMs)
      this._waiter = waiter
    })
  }

  flush() {
    this._buf = []
  }

  async close() {
    this._removeListener()
    const waiter = this._waiter
    this._waiter = null
    waiter?.reject(new Error('Port closed'))
    try {
      await this._api.serialClose(this._portId)
    } catch {
      // The port is released either way.
    }
  }

  _onData(id, data) {
    if (id !== this._portId) return
    for (const b of data) this._buf.push(b)
    const waiter = this._waiter
    if (waiter && this._buf.length >= waiter.n) {
      this._waiter = null
      waiter.resolve(this._take(waiter.n))
    }
  }

  _take(n) {
    return Uint8Array.from(this._buf.splice(0, n))
  }
}
