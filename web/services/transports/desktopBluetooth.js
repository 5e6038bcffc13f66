// A Bluetooth LE serial link opened by the back end; the back end scans and the device picker lets the user choose.
import { DesktopLinkTransport } from './desktopLink.js'

export class DesktopBluetoothTransport extends DesktopLinkTransport {
  static events = { data: 'onBleData', error: 'onBleError', closed: 'onBleClosed' }

  // Every open asks the picker again, reconnects included; the choice is written back for the dialogs.
  async _open(config) {
    const result = await this._api.bleConnect('')
    if (config) {
      config.peripheralId = result?.deviceId ?? ''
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
