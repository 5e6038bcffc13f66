// A TCP client connection made by the back end (SITL, network bridges, correction casters).
import { NetLinkTransport } from './desktopLink.js'

export const DEFAULT_TCP_HOST = '127.0.0.1'
export const DEFAULT_TCP_PORT = 5760

export class TcpTransport extends NetLinkTransport {
  _open(config) {
    return this._api.tcpConnect(config?.host || DEFAULT_TCP_HOST, config?.port || DEFAULT_TCP_PORT)
  }
}
