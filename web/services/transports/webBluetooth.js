// A Bluetooth LE serial adapter through the browser's Web Bluetooth, for the application outside the desktop shell.
import { Transport, errorText, sleep, toBytes } from './base.js'

// The read characteristic is the one whose notifications carry the received bytes. The table's Nordic
// roles (write 6e400003, listen on 6e400002) are the reverse of real modules; the flags decide on connect.
export const BLE_UART_PROFILES = Object.freeze([
  profile('CC2541 based', '0000ffe0-0000-1000-8000-00805f9b34fb', '0000ffe1-0000-1000-8000-00805f9b34fb',
    '0000ffe1-0000-1000-8000-00805f9b34fb', 30),
  profile('Nordic Semiconductor NRF', '6e400001-b5a3-f393-e0a9-e50e24dcca9e', '6e400003-b5a3-f393-e0a9-e50e24dcca9e',
    '6e400002-b5a3-f393-e0a9-e50e24dcca9e', 0),
  profile('SpeedyBee Type 2', '0000abf0-0000-1000-8000-00805f9b34fb', '0000abf1-0000-1000-8000-00805f9b34fb',
    '0000abf2-0000-1000-8000-00805f9b34fb', 0),
  profile('SpeedyBee Type 1', '00001000-0000-1000-8000-00805f9b34fb', '00001001-0000-1000-8000-00805f9b34fb',
    '00001002-0000-1000-8000-00805f9b34fb', 0),
])

export const BLE_CHUNK_SIZE = 20
export const GATT_TRIES = 5
const GATT_SETTLE_MS = 500

export class WebBluetoothTransport extends Transport {
  constructor({ bluetooth = globalThis.navigator?.bluetooth } = {}) {
    super()
    this._bluetooth = bluetooth
    this._device = null
    this._deviceDescription = null
    this._readCharacteristic = null
    this._writeCharacteristic = null
    this._handleValueChanged = (event) => {
      const view = event.target.value
      // The browser may reuse the value's buffer for the next notification.
      this._emitReceive(new Uint8Array(view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength)))
    }
    this._handleDisconnect = null
    this._gattQueue = Promise.resolve()
  }

  static isSupported() {
    return Boolean(globalThis.navigator && 'bluetooth' in globalThis.navigator)
  }

  async connect() {
    await this._connectAttempt(async () => {
      this._emitStateChange('connecting')
      this._device = await this._bluetooth.requestDevice({
        acceptAllDevices: true,
        optionalServices: BLE_UART_PROFILES.map((p) => p.serviceUuid),
      })
      this._handleDisconnect = () => {
        this._readCharacteristic = null
        this._writeCharacteristic = null
        if (this._userDisconnected) this._emitStateChange('disconnected')
        // The same device again, without asking the user.
        else this._scheduleReconnect(() => this._connectDevice())
      }
      this._device.addEventListener('gattserverdisconnected', this._handleDisconnect)
      await this._connectDevice()
    }, () => this._clear())
  }

  async disconnect() {
    this._userDisconnected = true
    this._cancelReconnect()
    const read = this._readCharacteristic
    if (read) {
      read.removeEventListener('characteristicvaluechanged', this._handleValueChanged)
      try {
        await read.stopNotifications()
      } catch {
        // The device may be gone already.
      }
    }
    try {
      if (this._device?.gatt?.connected) this._device.gatt.disconnect()
    } catch {
      // Nothing to release if the server refuses.
    }
    this._clear()
    this._emitStateChange('disconnected')
  }

  // Sends never overlap and keep their order; a failed write rejects only its own send.
  send(bytes) {
    const characteristic = this._writeCharacteristic
    if (!characteristic) return Promise.reject(new Error('Not connected'))
    const data = toBytes(bytes)
    const delay = this._deviceDescription?.delay ?? 0
    const run = this._gattQueue.then(() => writeInChunks(characteristic, data, delay))
    this._gattQueue = run.catch(() => {})
    return run
  }

  async _connectDevice() {
    const server = await this._connectGatt(this._device)
    const match = await matchProfile(await server.getPrimaryServices())
    if (!match) throw new Error('Unsupported device (service UUID mismatch)')
    const { description, write, read } = match
    if (!write) throw new Error(`Write characteristic not found: ${description.writeCharacteristic}`)
    if (!read) throw new Error(`Read characteristic not found: ${description.readCharacteristic}`)
    this._deviceDescription = description
    this._writeCharacteristic = write
    this._readCharacteristic = read
    read.addEventListener('characteristicvaluechanged', this._handleValueChanged)
    await read.startNotifications()
    this._markConnected()
  }

  // Freshly paired or just disconnected devices often refuse the first GATT connect.
  async _connectGatt(device, tries = GATT_TRIES) {
    await sleep(GATT_SETTLE_MS)
    let lastMessage = ''
    for (let i = 1; i <= tries; i++) {
      if (i > 1) {
        try {
          device.gatt.disconnect()
        } catch {
          // Not connected: fine.
        }
        await sleep(1000 + 500 * i)
      }
      try {
        return await device.gatt.connect()
      } catch (e) {
        lastMessage = errorText(e)
        console.warn(`[BLE] GATT attempt ${i} failed:`, lastMessage)
      }
    }
    throw new Error(`GATT connection failed after ${tries} attempts: ${lastMessage}. Try: 1) unpair the device in system `
      + 'Bluetooth settings, 2) restart Bluetooth, 3) move closer to the device.')
  }

  _clear() {
    this._readCharacteristic?.removeEventListener?.('characteristicvaluechanged', this._handleValueChanged)
    if (this._device && this._handleDisconnect) {
      this._device.removeEventListener('gattserverdisconnected', this._handleDisconnect)
    }
    this._device = null
    this._deviceDescription = null
    this._readCharacteristic = null
    this._writeCharacteristic = null
    this._handleDisconnect = null
    this._gattQueue = Promise.resolve()
  }
}

// The first service (in the device's order) of a known profile that holds both of its characteristics.
// Modules disagree on which Nordic characteristic is which, so the roles follow the flags.
async function matchProfile(services) {
  for (const service of services) {
    const description = BLE_UART_PROFILES.find((p) => p.serviceUuid === String(service.uuid).toLowerCase())
    if (!description) continue
    const characteristics = await service.getCharacteristics()
    const find = (uuid) => characteristics.find((c) => String(c.uuid).toLowerCase() === uuid) ?? null
    const tableWrite = find(description.writeCharacteristic)
    const tableRead = find(description.readCharacteristic)
    if (!tableWrite || !tableRead) continue
    return {
      description,
      write: pickRole(tableWrite, tableRead, canWrite, canNotify),
      read: pickRole(tableRead, tableWrite, canNotify, canWrite),
    }
  }
  return null
}

// A characteristic with only this role's flags wins; one that does both keeps its table role.
function pickRole(table, other, has, hasOpposite) {
  if (has(table) && !hasOpposite(table)) return table
  if (has(other) && !hasOpposite(other)) return other
  if (has(table)) return table
  if (has(other)) return other
  return null
}

const canWrite = (c) => Boolean(c.properties?.write || c.properties?.writeWithoutResponse)
const canNotify = (c) => Boolean(c.properties?.notify || c.properties?.indicate)

async function writeInChunks(characteristic, data, delay) {
  for (let offset = 0; offset < data.length; offset += BLE_CHUNK_SIZE) {
    await characteristic.writeValue(data.slice(offset, offset + BLE_CHUNK_SIZE))
    if (delay > 0) await sleep(delay)
  }
}

function profile(name, serviceUuid, writeCharacteristic, readCharacteristic, delay) {
  return Object.freeze({ name, serviceUuid, writeCharacteristic, readCharacteristic, delay })
}
