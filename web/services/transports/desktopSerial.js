// A serial port opened by the back end.
import { desktopAPI } from '../desktopAPI.js'
import { DesktopLinkTransport } from './desktopLink.js'

export const DEFAULT_BAUD_RATE = 115200

export class DesktopSerialTransport extends DesktopLinkTransport {
  static events = { data: 'onSerialData', error: 'onSerialError', closed: 'onSerialClosed' }

  // Resolves to the back end's port list: [{path, manufacturer, serialNumber, productId, vendorId}].
  static listPorts(api = desktopAPI) {
    return api.serialList()
  }

  async _open(config) {
    if (!config?.portPath) throw new Error('No serial port selected')
    return this._api.serialOpen(config.portPath, { baudRate: config.baudRate || DEFAULT_BAUD_RATE })
  }

  _close(id) {
    return this._api.serialClose(id)
  }

  _write(id, data) {
    return this._api.serialWrite(id, data)
  }
}
