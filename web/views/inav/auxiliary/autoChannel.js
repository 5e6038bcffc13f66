// Finds the channel of a new mode range from the user's switch movement: after each poll of the
// channels, the channel that moved most since the last poll takes every range still on AUTO, unless the
// move is small, on a stick channel or on the RSSI channel.
//
//   let snapshot = null
//   ({ snapshot, auxIndex } = detectAutoChannel(snapshot, { hasAuto, channels, activeCount, rssiIndex }))
//   if (auxIndex !== null) ranges = assignAuto(ranges, auxIndex)
import { AUX_OFFSET } from './channels.js'

// Smaller moves are stick noise or a trim, not a switch.
export const MIN_SWITCH_CHANGE = 100

// previous: the channel values of the last poll, or null; rssiIndex: the 0-based RSSI channel (-1 none).
// Gives the snapshot to keep and the range channel index the AUTO ranges take (null: none).
export function detectAutoChannel(previous, { hasAuto, channels, activeCount, rssiIndex = -1 }) {
  if (!hasAuto) return { snapshot: null, auxIndex: null }
  if (!activeCount) return { snapshot: previous, auxIndex: null }
  const current = Array.from({ length: activeCount }, (_, i) => channels[i] ?? 0)
  if (!previous) return { snapshot: current, auxIndex: null }
  let moved = -1
  let largest = -1
  current.forEach((value, i) => {
    const change = Math.abs(value - (previous[i] ?? value))
    if (change > largest) [moved, largest] = [i, change]
  })
  const ignored = largest < MIN_SWITCH_CHANGE || moved < AUX_OFFSET || moved === rssiIndex
  return { snapshot: current, auxIndex: ignored ? null : moved - AUX_OFFSET }
}
