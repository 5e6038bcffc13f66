// Text forms of what the log analysis page shows: chart and table times, table cells, statistics
// numbers, and escaping for the chart's HTML tooltips (type names and labels come from the file).

// Chart times: "m:ss.s" from a minute on, else the seconds with one decimal and "s". Rounded to the tenth
// first so that 59.96 s reads "1:00.0", not "60.0s".
export function chartTime(seconds) {
  const tenths = Math.round(Number(seconds) * 10)
  if (!Number.isFinite(tenths)) return ''
  const sign = tenths < 0 ? '-' : ''
  const abs = Math.abs(tenths)
  if (abs < 600) return `${sign}${(abs / 10).toFixed(1)}s`
  return `${sign}${Math.floor(abs / 600)}:${((abs % 600) / 10).toFixed(1).padStart(4, '0')}`
}

// Data-table times from µs: "m:ss.sss", rounded to the millisecond first.
export function tableTime(timeUs) {
  if (timeUs === undefined || timeUs === null || !Number.isFinite(Number(timeUs))) return ''
  const ms = Math.round(Number(timeUs) / 1000)
  const sign = ms < 0 ? '-' : ''
  const abs = Math.abs(ms)
  return `${sign}${Math.floor(abs / 60000)}:${((abs % 60000) / 1000).toFixed(3).padStart(6, '0')}`
}

// One data-table cell: whole numbers as they are, others with 4 decimals, texts without NULs.
export function cellText(value) {
  if (value === undefined || value === null) return ''
  if (typeof value === 'number') return Number.isInteger(value) ? String(value) : value.toFixed(4)
  if (typeof value === 'string') return value.replaceAll('\0', '')
  return String(value)
}

// Statistics numbers: "0", then fewer decimals the larger the value.
export function statNumber(value) {
  if (value === 0) return '0'
  const abs = Math.abs(value)
  if (abs >= 1000) return value.toFixed(1)
  if (abs >= 1) return value.toFixed(3)
  return value.toFixed(6)
}

export function countText(count, locale) {
  return Number(count).toLocaleString(locale)
}

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ESCAPES[c])
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }
