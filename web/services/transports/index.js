// The transport of each link type for the host the page runs in, and the factory the link owners use.
import { isDesktopShell, isIOS } from '../platform.js'
import { DesktopBluetoothTransport } from './desktopBluetooth.js'
import { DesktopSerialTransport } from './desktopSerial.js'
import { TcpTransport } from './tcp.js'
import { UdpTransport } from './udp.js'
import { WebBluetoothTransport } from './webBluetooth.js'
import { WebSerialTransport } from './webSerial.js'

export { Transport } from './base.js'
export { DesktopLinkTransport, NetLinkTransport } from './desktopLink.js'
export { MavlinkFrameSplitter } from './mavlinkFrameSplitter.js'
export { BLE_UART_PROFILES } from './webBluetooth.js'
export {
  DesktopBluetoothTransport, DesktopSerialTransport, TcpTransport, UdpTransport, WebBluetoothTransport, WebSerialTransport,
}

// Fixed when the module loads; TCP and UDP stay listed in a plain browser, where they report themselves unsupported.
export const TRANSPORTS = Object.freeze(buildTable(isDesktopShell(), isIOS()))

export function createTransport(type) {
  const Kind = Object.hasOwn(TRANSPORTS, type) ? TRANSPORTS[type] : null
  if (!Kind) throw new Error(`Unknown transport: ${type}`)
  return new Kind()
}

function buildTable(desktop, ios) {
  const table = {}
  if (!ios) table.serial = desktop ? DesktopSerialTransport : WebSerialTransport
  table.bluetooth = desktop ? DesktopBluetoothTransport : WebBluetoothTransport
  table.tcp = TcpTransport
  table.udp = UdpTransport
  return table
}
