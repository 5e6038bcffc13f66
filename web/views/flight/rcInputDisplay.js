// What the receiver panel shows: its choices, the state of its buttons and the channel bars.
import { RC_DECODERS } from '../../services/rc/rcInputLink.js'
import { portOptionsBesideVehicle } from '../../components/serialPortList.js'

export const PROTOCOL_LABEL_KEYS = Object.freeze({ crsf: 'rcInput.crsf', sbus: 'rcInput.sbus' })

export const defaultBaud = (protocol) => RC_DECODERS[protocol].baudRate

export function protocolOptions(t) {
  return Object.keys(RC_DECODERS).map((value) => ({ value, label: t(PROTOCOL_LABEL_KEYS[value]) }))
}

// The protocol's baud choices with thousands separators ("420,000").
export function baudOptions(protocol, locale) {
  const format = new Intl.NumberFormat(locale)
  return RC_DECODERS[protocol].baudRates.map((value) => ({ value, label: format.format(value) }))
}

// Serial ports the receiver may use: not the one the vehicle link has open.
export function receiverPortOptions(ports, connection) {
  return portOptionsBesideVehicle(ports, connection)
}

// The chosen port while it is still listed, else the first listed one ('' when none is).
export function portChoice(options, chosen) {
  if (chosen && options.some((o) => o.value === chosen)) return chosen
  return options[0]?.value ?? ''
}

// The header badge: { key, variant } while the receiver is connected, else null.
export function headerBadge(link) {
  if (link.status !== 'connected') return null
  return link.overrideEnabled ? { key: 'rcInput.overrideOn', variant: 'warning' } : { key: 'rcInput.on', variant: 'success' }
}

export function connectDisabled({ connecting, connected, desktop, port }) {
  return connecting || (desktop && !connected && !port)
}

// The override button: { disabled, titleKey } ('' when nothing stands in the way).
export function overrideButton({ forwarding, vehicleConnected, owner, asking }) {
  if (forwarding) return { disabled: false, titleKey: '' }
  if (!vehicleConnected) return { disabled: true, titleKey: 'rcInput.connectFcFirst' }
  if (owner === 'keyboard') return { disabled: true, titleKey: 'rcInput.keyboardOverriding' }
  return { disabled: asking, titleKey: '' }
}

// One row per channel: its 1-based number, the bar's fill in percent and the value ('—' for none yet).
export function channelRows(channels) {
  return channels.map((value, index) => ({
    number: index + 1,
    fill: value ? Math.min(100, Math.max(0, ((value - 1000) / 1000) * 100)) : 0,
    text: value ? String(value) : '—',
  }))
}
