// Text forms of the replay page: clock times, file sizes and modification times.

// "mm:ss", or "h:mm:ss" from one hour on; unknown or negative spans read as zero.
export function formatClock(ms) {
  const total = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0
  const hours = Math.floor(total / 3600)
  const minutes = Math.floor((total % 3600) / 60)
  const seconds = total % 60
  const mmss = `${pad2(minutes)}:${pad2(seconds)}`
  return hours > 0 ? `${hours}:${mmss}` : mmss
}

// Time since the log's start; either time unknown (0) gives 0, never the epoch itself.
export function elapsedMs(time, startTime) {
  if (!(time > 0) || !(startTime > 0)) return 0
  return Math.max(0, time - startTime)
}

export function formatFileSize(bytes) {
  const n = Number(bytes)
  if (!Number.isFinite(n) || n < 0) return '—'
  if (n < 1024) return `${n} B`
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`
  return `${(n / 1048576).toFixed(1)} MB`
}

// Local "YYYY-MM-DD HH:mm"; a time the back end could not read (0) shows as unknown.
export function formatModified(mtime) {
  if (!(mtime > 0)) return '—'
  const d = new Date(mtime)
  if (Number.isNaN(d.getTime())) return '—'
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

// The name as the rename field shows it: without its final ".tlog".
export function nameWithoutExtension(name) {
  return String(name ?? '').replace(/\.tlog$/, '')
}

// Two decimals, or the dash when the value is missing.
export function fixed(value, decimals = 2) {
  return Number.isFinite(value) ? value.toFixed(decimals) : '—'
}

function pad2(n) {
  return String(n).padStart(2, '0')
}
