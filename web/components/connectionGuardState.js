// What the connection guard shows, apart from the component so its rules are tested as a table.

// "disconnected" | "connecting" | "loading" | "ended" (the download stopped without the full set) | "ready"
export function guardState({ connected, connecting, loading, loaded, total, downloadEnded = false, openedAnyway = false }) {
  if (!connected && !connecting) return 'disconnected'
  if (connecting) return 'connecting'
  if (total > 0 && loaded >= total) return 'ready'
  if (openedAnyway) return 'ready'
  return !loading && downloadEnded ? 'ended' : 'loading'
}

export function loadPercent(loaded, total) {
  return total > 0 ? Math.min(100, Math.round((loaded / total) * 100)) : 0
}

const CHIPS = { serial: 'Serial · USB', bluetooth: 'Bluetooth LE', tcp: 'TCP', udp: 'UDP' }

export function linkChip(type) {
  return CHIPS[type] ?? type
}
