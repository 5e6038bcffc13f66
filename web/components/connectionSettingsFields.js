// The connection dialog's rules apart from the component: the cards, the port fields' text-to-number
// rules, the error message and the port labels.

export const DEFAULT_TCP_PORT = 5760
export const DEFAULT_UDP_LOCAL_PORT = 14550
export const BAUD_RATES = [57600, 115200, 230400, 460800, 921600]

const CARD_ICONS = { serial: 'usb', bluetooth: 'bluetooth', tcp: 'network', udp: 'broadcast' }

// Serial and Bluetooth always; TCP and UDP only where the desktop bridge can open sockets.
export function transportCards({ desktop, available }) {
  const types = desktop ? ['serial', 'bluetooth', 'tcp', 'udp'] : ['serial', 'bluetooth']
  return types.map((type) => ({ type, icon: CARD_ICONS[type], supported: available.includes(type) }))
}

// A port number from a field's text: whole digits only; `fallback` for anything else (and for 0).
export function portFromText(text, fallback) {
  const trimmed = String(text ?? '').trim()
  const value = /^\d+$/.test(trimmed) ? Number(trimmed) : NaN
  return Number.isInteger(value) && value > 0 && value <= 65535 ? value : fallback
}

export const tcpPortFromText = (text) => portFromText(text, DEFAULT_TCP_PORT)
export const udpLocalPortFromText = (text) => portFromText(text, DEFAULT_UDP_LOCAL_PORT)
export const udpRemotePortFromText = (text) => portFromText(text, 0)

// The text a stored port shows in its field; the optional remote port is empty while unset.
export const portText = (value, { emptyWhenZero = false } = {}) => (emptyWhenZero && !value ? '' : String(value ?? ''))

// The catalogue key for the store's error: a known class has its own text, anything else (a
// transport's raw text) the general one.
export function errorMessageKey(error, hasKey) {
  const key = `connection.err_${error}`
  return /^[a-z_]+$/.test(String(error)) && hasKey(key) ? key : 'connection.err_unknown'
}

export function portLabel(port) {
  return port.manufacturer ? `${port.path} (${port.manufacturer})` : port.path
}
