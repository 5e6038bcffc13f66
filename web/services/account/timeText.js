import { dateStamp } from '../format.js'

// Times as the account service sends them, shown in local time: empty gives the fallback, a text
// that is no date is shown as sent.
export function localDateTime(value, empty = '-') {
  if (value === null || value === undefined || value === '') return empty
  const date = toDate(value)
  return date ? date.toLocaleString() : String(value)
}

// The local year-month-day of a service time, with the same fallbacks.
export function localDate(value, empty = '-') {
  if (value === null || value === undefined || value === '') return empty
  const date = toDate(value)
  return date ? dateStamp(date) : String(value)
}

function toDate(value) {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value
  if (typeof value === 'number') return Number.isFinite(value) ? new Date(value) : null
  const text = String(value).trim()
  // "2024-05-01 10:00:00" is read the same way by every engine once the blank is a "T".
  const iso = /^\d{4}-\d{2}-\d{2} \d/.test(text) ? text.replace(' ', 'T') : text
  if (!/\d/.test(iso)) return null
  const date = new Date(iso)
  return Number.isNaN(date.getTime()) ? null : date
}
