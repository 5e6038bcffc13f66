// Texts of the message inspector: field values, rates, and the list's filter.
const SHOWN_ARRAY_ELEMENTS = 16

export function fieldValueText(value) {
  if (value === null || value === undefined) return '---'
  if (typeof value === 'number') return Number.isInteger(value) ? String(value) : value.toFixed(4)
  if (typeof value === 'bigint') return value.toString()
  if (Array.isArray(value) || ArrayBuffer.isView(value)) {
    const elements = Array.from(value.length > SHOWN_ARRAY_ELEMENTS ? value.slice(0, SHOWN_ARRAY_ELEMENTS) : value)
    return `[${elements.join(', ')}${value.length > SHOWN_ARRAY_ELEMENTS ? ', ...' : ''}]`
  }
  if (typeof value === 'string') return value.replace(/\0/g, '')
  return String(value)
}

// Messages a second to one decimal, without a trailing ".0".
export function rateText(rate) {
  return String(Math.round(rate * 10) / 10)
}

// The rows whose name, or id in decimal, contains the trimmed filter text.
export function filterRows(rows, text) {
  const needle = text.trim().toUpperCase()
  if (!needle) return rows
  return rows.filter((row) => row.name.includes(needle) || String(row.msgId).includes(needle))
}
