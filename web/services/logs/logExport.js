// Exports of a parsed DataFlash log: one type as CSV, several types as one CSV sorted by time, every
// row as JSON, and the GPS track as KML. The text is produced as Blob parts of about a mebibyte each,
// never as one string: the JSON of a large log is far beyond the longest string the engine can hold.
//
//   typeCsv(log, type, { timeRange }) · multiCsv(log, types) · logJson(log) · trackKml(points)
//     → { fileName, type, parts }   (trackKml: null without points)
//   exportLog(kind, ...the builder's arguments) → Promise of { saved, cancelled?, error? }
//
// CSV cells follow RFC 4180 (a cell holding a comma, a double quote or a line break is quoted, inner
// quotes doubled). A text cell that a spreadsheet would read as a formula (starting with "=", "+",
// "-", "@", a tab or a carriage return) gets a leading apostrophe; numbers are written as they are.
import { saveBlob } from '../fileDownload.js'

export const CSV_TYPE = 'text/csv;charset=utf-8'
export const JSON_TYPE = 'application/json;charset=utf-8'
export const KML_TYPE = 'application/vnd.google-earth.kml+xml'

const PART_CHARS = 1 << 20
// Parts are folded into Blobs every so many characters, so the strings can be collected as we go.
const BLOB_CHARS = 16 << 20

const FORMULA_START = /^[=+\-@\t\r]/
const NEEDS_QUOTES = /[",\r\n]/

function textOf(value) {
  if (value === undefined || value === null) return ''
  return String(value)
}

export function csvCell(value) {
  if (typeof value === 'number' || typeof value === 'bigint') return String(value)
  let text = textOf(value)
  if (FORMULA_START.test(text)) text = `'${text}`
  return NEEDS_QUOTES.test(text) ? `"${text.replaceAll('"', '""')}"` : text
}

// Collects text pieces into parts of about PART_CHARS characters.
function* chunked(pieces) {
  let buffer = []
  let size = 0
  for (const piece of pieces) {
    buffer.push(piece)
    size += piece.length
    if (size >= PART_CHARS) {
      yield buffer.join('')
      buffer = []
      size = 0
    }
  }
  if (buffer.length > 0) yield buffer.join('')
}

function rowsOf(log, type) {
  const rows = log?.messages?.[type]
  if (!rows) throw new Error(`The log has no ${type} messages`)
  return rows
}

// The labels of a type that have columns, each once, in format order.
function columnLabels(log, type) {
  const rows = rowsOf(log, type)
  const format = log.formats?.[type]
  let labels = format?.labels ?? Object.keys(rows).filter((key) => key !== 'count')
  if (typeof labels === 'string') labels = labels.split(',').filter(Boolean)
  return [...new Set(labels)].filter((label) => rows[label] !== undefined)
}

function* typeCsvPieces(log, type, timeRange) {
  const rows = rowsOf(log, type)
  const labels = columnLabels(log, type)
  const columns = labels.map((label) => rows[label])
  const times = timeRange ? rows.TimeUS : null
  const [start, end] = timeRange ?? [0, 0]
  yield labels.map(csvCell).join(',')
  for (let i = 0; i < rows.count; i++) {
    if (times && !(times[i] >= start && times[i] <= end)) continue
    yield '\n' + columns.map((column) => csvCell(column[i])).join(',')
  }
}

// Row order of one type sorted by time (stable); null when the rows already are in order.
function timeOrder(times, count) {
  let sorted = true
  for (let i = 1; i < count && sorted; i++) if (times[i] < times[i - 1]) sorted = false
  if (sorted) return null
  const order = Array.from({ length: count }, (_, i) => i)
  return order.sort((a, b) => times[a] - times[b] || a - b)
}

function* multiCsvPieces(log, types) {
  const sources = types.map((type) => {
    const rows = rowsOf(log, type)
    const labels = columnLabels(log, type)
    const times = rows.TimeUS
    return {
      type,
      rows,
      labels,
      times,
      order: times ? timeOrder(times, rows.count) : null,
      next: 0,
    }
  })
  const columns = []
  for (const source of sources) for (const label of source.labels) columns.push(`${source.type}.${label}`)
  // Sorted by code units, like the default sort of texts.
  const names = [...new Set(columns)].sort()
  const position = new Map(names.map((name, i) => [name, i]))
  for (const source of sources) {
    source.cells = source.labels.map((label) => [position.get(`${source.type}.${label}`), source.rows[label]])
  }
  yield ['TimeUS', 'Type', ...names].map(csvCell).join(',')

  const rowAt = (source) => (source.order ? source.order[source.next] : source.next)
  const timeAt = (source) => (source.times ? source.times[rowAt(source)] : 0)
  const empty = new Array(names.length).fill('')
  for (;;) {
    // Merge the types by time; on a tie the type listed first goes first.
    let best = null
    for (const source of sources) {
      if (source.next >= source.rows.count) continue
      if (best === null || timeAt(source) < timeAt(best)) best = source
    }
    if (best === null) return
    const row = rowAt(best)
    const cells = empty.slice()
    for (const [index, column] of best.cells) cells[index] = csvCell(column[row])
    const time = best.times ? csvCell(best.times[row]) : ''
    yield `\n${time},${csvCell(best.type)},${cells.join(',')}`
    best.next++
  }
}

// Values as JSON.stringify writes them: a non-finite number becomes null, an array of numbers an
// object keyed by index; absent values leave their key out.
function jsonValue(value, indent) {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : 'null'
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
    if (value.length === 0) return '{}'
    const inner = indent + '  '
    const entries = []
    for (let i = 0; i < value.length; i++) entries.push(`${inner}"${i}": ${jsonValue(value[i], inner)}`)
    return `{\n${entries.join(',\n')}\n${indent}}`
  }
  return JSON.stringify(value, null, 2)?.replaceAll('\n', '\n' + indent)
}

function* logJsonPieces(log) {
  const types = Object.keys(log?.messages ?? {})
  if (types.length === 0) {
    yield '{}'
    return
  }
  yield '{'
  for (const [t, type] of types.entries()) {
    const rows = log.messages[type]
    const fields = columnLabels(log, type).map((label) => [`      ${JSON.stringify(label)}: `, rows[label]])
    yield `${t > 0 ? ',' : ''}\n  ${JSON.stringify(type)}: `
    if (!(rows.count > 0)) {
      yield '[]'
      continue
    }
    yield '['
    for (let i = 0; i < rows.count; i++) {
      const entries = []
      for (const [key, column] of fields) {
        const text = jsonValue(column[i], '      ')
        if (text !== undefined) entries.push(key + text)
      }
      const row = entries.length > 0 ? `{\n${entries.join(',\n')}\n    }` : '{}'
      yield `${i > 0 ? ',' : ''}\n    ${row}`
    }
    yield '\n  ]'
  }
  yield '\n}'
}

const coordinates = (point) => `${point.lng},${point.lat},${point.alt ?? 0}`

function* trackKmlPieces(points) {
  const first = coordinates(points[0])
  const last = coordinates(points[points.length - 1])
  yield [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<kml xmlns="http://www.opengis.net/kml/2.2">',
    '<Document>',
    '  <name>Flight Track</name>',
    '  <Style id="trackStyle">',
    '    <LineStyle><color>ff0000ff</color><width>3</width></LineStyle>',
    '  </Style>',
    '  <Placemark>',
    '    <name>GPS Track</name>',
    '    <styleUrl>#trackStyle</styleUrl>',
    '    <LineString>',
    '      <altitudeMode>absolute</altitudeMode>',
    `      <coordinates>${first}`,
  ].join('\n')
  for (let i = 1; i < points.length; i++) yield `\n        ${coordinates(points[i])}`
  yield [
    '</coordinates>',
    '    </LineString>',
    '  </Placemark>',
    '  <Placemark>',
    '    <name>Start</name>',
    `    <Point><coordinates>${first}</coordinates></Point>`,
    '  </Placemark>',
    '  <Placemark>',
    '    <name>End</name>',
    `    <Point><coordinates>${last}</coordinates></Point>`,
    '  </Placemark>',
    '</Document>',
    '</kml>',
  ].join('\n')
}

// A type name comes from the file: nothing in it may act as a folder or a control character.
const safeName = (name) => String(name).replace(/[\\/:*?"<>|\x00-\x1f]/g, '_')

// Each export as its file name, type and a generator of parts; the builders below and exportLog
// both read it, the one all at once, the other part by part with the page kept responsive.
const EXPORTS = {
  typeCsv: (log, type, { timeRange } = {}) => ({
    fileName: `${safeName(type)}.csv`, type: CSV_TYPE, parts: chunked(typeCsvPieces(log, type, timeRange)),
  }),
  multiCsv: (log, types) => ({ fileName: 'log_export.csv', type: CSV_TYPE, parts: chunked(multiCsvPieces(log, types)) }),
  logJson: (log) => ({ fileName: 'log_export.json', type: JSON_TYPE, parts: chunked(logJsonPieces(log)) }),
  trackKml: (points) => (points?.length > 0
    ? { fileName: 'flight_track.kml', type: KML_TYPE, parts: chunked(trackKmlPieces(points)) }
    : null),
}

const collect = (made) => made && { ...made, parts: [...made.parts] }

export const typeCsv = (log, type, options) => collect(EXPORTS.typeCsv(log, type, options))
export const multiCsv = (log, types) => collect(EXPORTS.multiCsv(log, types))
export const logJson = (log) => collect(EXPORTS.logJson(log))
export const trackKml = (points) => collect(EXPORTS.trackKml(points))

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0))
// Building a large export takes seconds: the page gets its turn about every frame or two.
const YIELD_EVERY_MS = 30

// kind: 'typeCsv', 'multiCsv', 'logJson' or 'trackKml', followed by that builder's arguments. A
// failure returns its message for the page to show; a track without points saves nothing.
export async function exportLog(kind, ...args) {
  try {
    const build = EXPORTS[kind]
    if (!build) throw new Error(`Unknown export: ${kind}`)
    const made = build(...args)
    if (!made) return { saved: false }
    const blobs = []
    let pending = []
    let size = 0
    let yielded = performance.now()
    for (const part of made.parts) {
      pending.push(part)
      size += part.length
      if (size >= BLOB_CHARS) {
        blobs.push(new Blob(pending))
        pending = []
        size = 0
      }
      if (performance.now() - yielded > YIELD_EVERY_MS) {
        await nextTask()
        yielded = performance.now()
      }
    }
    blobs.push(new Blob(pending))
    const result = await saveBlob(made.fileName, new Blob(blobs, { type: made.type }), { type: made.type })
    return result?.saved
      ? { saved: true }
      : { saved: false, ...(result?.cancelled ? { cancelled: true } : {}), ...(result?.error ? { error: result.error } : {}) }
  } catch (error) {
    return { saved: false, error: error?.message || String(error) }
  }
}
