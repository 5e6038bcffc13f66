// A UDP socket bound by the back end; without a fixed remote it answers the first sender.
import { NetLinkTransport } from './desktopLink.js'

export const DEFAULT_UDP_LOCAL_PORT = 14550

export class UdpTransport extends NetLinkTransport {
  _open(config) {
    return this._api.udpBind(config?.localPort || DEFAULT_UDP_LOCAL_PORT, config?.remoteHost || '', config?.remotePort || 0)
  }
}
