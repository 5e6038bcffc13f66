// A serial port through the browser's Web Serial, for the application outside the desktop shell.
import { Transport, toBytes } from './base.js'
import { DEFAULT_BAUD_RATE } from './desktopSerial.js'

export class WebSerialTransport extends Transport {
  constructor({ serial = globalThis.navigator?.serial } = {}) {
    super()
    this._serial = serial
    this._port = null
    this._reader = null
    this._writer = null
    this._running = false
    this._config = null
  }

  static isSupported() {
    return Boolean(globalThis.navigator && 'serial' in globalThis.navigator)
  }

  async connect(config) {
    this._config = config
    await this._connectAttempt(async () => {
      this._emitStateChange('connecting')
      this._port = await this._serial.requestPort()
      await this._openPort()
    }, () => this._clear())
  }

  async disconnect() {
    this._userDisconnected = true
    this._cancelReconnect()
    this._running = false
    try {
      await this._reader?.cancel()
    } catch {
      // The read has ended or the port is gone.
    }
    this._releaseStreams()
    try {
      await this._port?.close()
    } catch {
      // A vanished device cannot be closed; there is nothing left to release.
    }
    this._clear()
    this._emitStateChange('disconnected')
  }

  async send(bytes) {
    if (!this._writer) throw new Error('Port not writable')
    await this._writer.write(toBytes(bytes))
  }

  async _openPort() {
    await this._port.open({ baudRate: this._config?.baudRate || DEFAULT_BAUD_RATE })
    this._writer = this._port.writable.getWriter()
    this._running = true
    this._markConnected()
    this._readLoop()
  }

  async _readLoop() {
    const port = this._port
    while (this._running && port.readable) {
      const reader = port.readable.getReader()
      this._reader = reader
      try {
        while (this._running) {
          const { value, done } = await reader.read()
          if (done) break
          if (value) this._emitReceive(value)
        }
      } catch (e) {
        if (this._running) {
          this._emitError(e)
          this._running = false
        }
      } finally {
        releaseQuietly(reader)
      }
    }
    if (this._userDisconnected || port !== this._port) return
    this._releaseStreams()
    this._scheduleReconnect(() => this._reconnect())
  }

  // Only ports the user has already allowed can be opened without a picker; the old adapter goes first.
  async _reconnect() {
    const old = this._port
    const { usbVendorId, usbProductId } = old?.getInfo?.() ?? {}
    try {
      await old?.close()
    } catch {
      // Usually already gone: that is why we are here.
    }
    this._port = null
    const ports = await this._serial.getPorts()
    if (!ports.length) throw new Error('No authorised serial ports found')
    const rank = (port) => {
      const info = port.getInfo?.() ?? {}
      if (usbVendorId !== undefined && info.usbVendorId === usbVendorId && info.usbProductId === usbProductId) return 0
      return info.usbVendorId !== undefined ? 1 : 2
    }
    // Array sort is stable, so the browser's order holds within each group.
    const ordered = [...ports].sort((a, b) => rank(a) - rank(b))
    for (const port of ordered) {
      this._port = port
      try {
        await this._openPort()
        return
      } catch {
        try {
          await port.close()
        } catch {
          // Not open, or not closable: try the next one.
        }
        this._port = null
      }
    }
    throw new Error('Failed to open any serial port')
  }

  _releaseStreams() {
    releaseQuietly(this._reader)
    releaseQuietly(this._writer)
    this._reader = null
    this._writer = null
  }

  _clear() {
    this._port = null
    this._reader = null
    this._writer = null
    this._running = false
    this._config = null
  }
}

function releaseQuietly(lockHolder) {
  try {
    lockHolder?.releaseLock()
  } catch {
    // Released already, or the stream has gone with the device.
  }
}
