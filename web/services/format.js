// Text forms of byte sizes, durations, dates and times, written once for every page.

// "512 B", "1.5 KB", "3.2 MB".
export function byteSize(n) {
  if (n < KIB) return `${n} B`
  if (n < MIB) return `${(n / KIB).toFixed(1)} KB`
  return `${(n / MIB).toFixed(1)} MB`
}

// A size that may be unknown: anything but a count of bytes shows as the dash.
export function fileSize(bytes) {
  const n = Number(bytes)
  return Number.isFinite(n) && n >= 0 ? byteSize(n) : DASH
}

// The vehicle's file system: two decimals from a megabyte on, and gigabytes for a memory card.
export function storageSize(bytes) {
  if (bytes == null || bytes === '') return DASH
  const n = Number(bytes)
  if (!Number.isFinite(n) || n < MIB) return fileSize(n)
  return n < GIB ? `${(n / MIB).toFixed(2)} MB` : `${(n / GIB).toFixed(2)} GB`
}

// "mm:ss", or "h:mm:ss" from one hour on; unknown or negative spans read as zero.
export function duration(ms) {
  const total = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0
  const hours = Math.floor(total / 3600)
  const mmss = `${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`
  return hours > 0 ? `${hours}:${mmss}` : mmss
}

// Local "hh:mm:ss", or "hh:mm:ss.mmm" with the milliseconds.
export function clockTime(time, { milliseconds = false } = {}) {
  const d = new Date(time)
  const text = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
  return milliseconds ? `${text}.${String(d.getMilliseconds()).padStart(3, '0')}` : text
}

// Local year-month-day, today unless given.
export function dateStamp(date = new Date()) {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`
}

// Local "YYYY-MM-DD HH:mm"; a time the back end could not read (0) shows as unknown.
export function dateTime(time) {
  if (!(time > 0)) return DASH
  const d = new Date(time)
  if (Number.isNaN(d.getTime())) return DASH
  return `${dateStamp(d)} ${two(d.getHours())}:${two(d.getMinutes())}`
}

const DASH = '—'
const KIB = 1024
const MIB = KIB * 1024
const GIB = MIB * 1024

function two(n) {
  return String(n).padStart(2, '0')
}
