// Text forms of the replay page (clock times, sizes and dates are in ../../services/format.js).

// Time since the log's start; either time unknown (0) gives 0, never the epoch itself.
export function elapsedMs(time, startTime) {
  if (!(time > 0) || !(startTime > 0)) return 0
  return Math.max(0, time - startTime)
}

// The name as the rename field shows it: without its final ".tlog".
export function nameWithoutExtension(name) {
  return String(name ?? '').replace(/\.tlog$/, '')
}

// Two decimals, or the dash when the value is missing.
export function fixed(value, decimals = 2) {
  return Number.isFinite(value) ? value.toFixed(decimals) : '—'
}
