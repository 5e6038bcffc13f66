// What the keyboard-control panel shows: its key rows, the stick bars and the enable button's refusal.
//
//   barFill(1250, { centred: true })        // { left: 25, width: 25 } in % of the bar
//   stickText(0)                            // '—': the channel is left to the vehicle's receiver
//   enableRefusal({ enabled, connected, interlocked })   // catalogue key of why Enable is off, or null

// Key caps are the same in every language.
export const KEY_ROWS = Object.freeze([
  { label: 'keyboardRc.throttleShort', keys: [['w', 'W'], ['s', 'S']] },
  { label: 'keyboardRc.yaw', keys: [['a', 'A'], ['d', 'D']] },
  { label: 'keyboardRc.pitch', keys: [['up', '↑'], ['down', '↓']] },
  { label: 'keyboardRc.roll', keys: [['left', '←'], ['right', '→']] },
])

// The bars in channel order; the throttle fills from its bottom in "latching" mode.
export const STICK_BARS = Object.freeze([
  { label: 'keyboardRc.roll', channel: 0 },
  { label: 'keyboardRc.pitch', channel: 1 },
  { label: 'keyboardRc.throttle', channel: 2, throttle: true },
  { label: 'keyboardRc.yaw', channel: 3 },
])

// Where a stick value sits on its bar, 0..100.
export function stickPercent(value) {
  if (!value) return 0
  return Math.min(100, Math.max(0, ((value - 1000) / 1000) * 100))
}

// The filled part of a bar: from the middle to the value on a centred bar, from the start otherwise;
// a channel at 0 (not sent) fills nothing rather than looking like a stick at its end.
export function barFill(value, { centred }) {
  if (!value) return { left: centred ? 50 : 0, width: 0 }
  const at = stickPercent(value)
  if (!centred) return { left: 0, width: at }
  return { left: Math.min(50, at), width: Math.abs(at - 50) }
}

export const stickText = (value) => (value ? String(value) : '—')

export const rateText = (rate) => `${Number(rate).toFixed(1)}×`

// Why Enable cannot be pressed now (a catalogue key), or null when it can (or control is live).
export function enableRefusal({ enabled, connected, interlocked }) {
  if (enabled) return null
  if (!connected) return 'keyboardRc.connectFirst'
  if (interlocked) return 'keyboardRc.receiverForwarding'
  return null
}
