// A Bluetooth LE serial link opened by the back end; the back end scans and the device picker lets the user choose.
import { DesktopLinkTransport } from './desktopLink.js'

// The newest connect call that asks the device picker, whichever transport made it: a call the
// back end has superseded must not close the picker of the call that replaced it.
const pickerCall = { number: 0, pending: false, endListeners: new Set() }

// True while the newest picker call waits, false once it has ended, null before the first one.
// A "scan began" report that arrives after its call's answer must not open the picker for nobody.
export function pickerCallPending() {
  return pickerCall.number === 0 ? null : pickerCall.pending
}

// The listener runs when the newest picker call has ended, with a device or without; returns the unsubscribe.
export function onPickerCallEnded(listener) {
  pickerCall.endListeners.add(listener)
  return () => pickerCall.endListeners.delete(listener)
}

export class DesktopBluetoothTransport extends DesktopLinkTransport {
  static events = { data: 'onBleData', error: 'onBleError', closed: 'onBleClosed' }

  constructor(options) {
    super(options)
    this._deviceId = null // the chosen device once the first open succeeded; reconnects ask for it by name
  }

  // A connect the user starts always lets them choose again.
  async connect(config) {
    this._deviceId = null
    return super.connect(config)
  }

  // Only the first open asks the picker: a reconnect that waited on a dialog would stall every dropped link.
  async _open(config) {
    let result
    if (this._deviceId === null) {
      result = await askPicker(this._api)
    } else {
      if (!this._deviceId) throw new Error('No Bluetooth device to reconnect to')
      result = await this._api.bleConnect(this._deviceId)
    }
    this._deviceId = result?.deviceId ?? ''
    if (config) {
      config.peripheralId = this._deviceId
      config.peripheralName = result?.deviceName ?? ''
    }
    return result.connId
  }

  _close(id) {
    return this._api.bleClose(id)
  }

  _write(id, data) {
    return this._api.bleWrite(id, data)
  }
}

async function askPicker(api) {
  const number = ++pickerCall.number
  pickerCall.pending = true
  try {
    return await api.bleConnect('')
  } finally {
    if (number === pickerCall.number) {
      pickerCall.pending = false
      for (const listener of [...pickerCall.endListeners]) {
        try {
          listener()
        } catch (e) {
          console.error('[BLE] Picker listener failed:', e)
        }
      }
    }
  }
}
