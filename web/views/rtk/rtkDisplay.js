// How the RTK page writes its numbers.

export const BAUD_RATES = Object.freeze([9600, 38400, 57600, 115200, 230400, 460800, 921600])
export const SYSTEM_ROWS = Object.freeze(['gps', 'glonass', 'galileo', 'beidou', 'base'])
export const CASTER_HOST_EXAMPLE = 'caster.example.com'

export const fixDot = (fix) => (fix === 'fixed' ? 'ok' : fix === 'float' ? 'warning' : 'unknown')
export const fixKey = (fix) => (fix === 'fixed' ? 'rtk.fixFixed' : fix === 'float' ? 'rtk.fixFloat' : 'rtk.fixNone')

export function sourceState(status) {
  if (status === 'connected') return { dot: 'ok', key: 'common.connected' }
  if (status === 'connecting') return { dot: 'warning', key: 'rtk.connecting' }
  return { dot: 'error', key: 'common.disconnected' }
}

// [key, count] by key in the reader's collation.
export const sortedMessages = (counts) => Object.entries(counts ?? {}).sort(([a], [b]) => a.localeCompare(b))

export const portLabel = ({ path, manufacturer }) => (manufacturer ? `${path} (${manufacturer})` : path)
