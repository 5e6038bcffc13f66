// A Bluetooth LE serial link opened by the back end; the back end scans and the device picker lets the user choose.
import { DesktopLinkTransport } from './desktopLink.js'

// The newest connect call that asks the device picker, whichever transport made it. Its "scan began"
// report and its answer travel apart, so an answer (say, no adapter) can overtake the report.
let newestCall = null
const endListeners = new Set()

// Whether a "scan began" report still has a call waiting for the choice: not once the newest picker
// call has ended. Before any picker call of ours, a report (another caller of the back end) counts.
export function pickerCallWaiting() {
  return !newestCall || !newestCall.ended
}

// True while a connect call waits for the user's choice.
export function pickerCallRunning() {
  return Boolean(newestCall && !newestCall.ended)
}

// The listener runs when the newest picker call has ended, with a device or without; returns the unsubscribe.
// A call the back end superseded ends quietly: the picker now belongs to the newer one.
export function onPickerCallEnded(listener) {
  endListeners.add(listener)
  return () => endListeners.delete(listener)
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

  // The device the configuration names, asked for as a reconnect does, never through the picker.
  async connectKnown(config) {
    this._deviceId = config.peripheralId || ''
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
  const call = { ended: false }
  newestCall = call
  try {
    return await api.bleConnect('')
  } finally {
    call.ended = true
    if (call === newestCall) {
      for (const listener of [...endListeners]) {
        try {
          listener()
        } catch (e) {
          console.error('[BLE] Picker listener failed:', e)
        }
      }
    }
  }
}
