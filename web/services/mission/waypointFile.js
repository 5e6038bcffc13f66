// Waypoint files ("QGC WPL 110"): a header line, then one TAB-separated row of 12 fields per item, row 0
// being home. Also the error every mission file reader throws, with its catalogue key for the page.
import fileTexts from '../../locales/en/mission/files.js'

export const WAYPOINTS_HEADER = 'QGC WPL 110'

// message: English; key: under mission.file. of the catalogue; params: the key's placeholders.
export class MissionFileError extends Error {
  constructor(key, params = {}) {
    super(fillText(fileTexts.file[key] ?? key, params))
    this.name = 'MissionFileError'
    this.key = key
    this.params = params
  }
}

// Rows with seq, current, frame, command, param1..param4, lat, lng, alt, autocontinue. A row whose
// number does not read, or whose position is off the globe, refuses the whole file with its line.
export function parseWaypointsFile(text) {
  const lines = String(text ?? '').split('\n')
  let index = 0
  while (index < lines.length && lines[index].trim() === '') index++
  if (index >= lines.length || !lines[index].includes('WPL')) throw new MissionFileError('invalidFormat')
  const rows = []
  for (index++; index < lines.length; index++) {
    const line = lines[index].trim()
    if (line === '') continue
    const fields = line.split(/\s+/)
    if (fields.length < FIELDS.length) continue
    rows.push(readRow(fields, index + 1))
  }
  return rows
}

// The file's text for the rows (MissionItem shape); the current flag is worked out from seq, not read.
export function serializeWaypointsFile(rows) {
  let text = `${WAYPOINTS_HEADER}\n`
  for (const row of rows) {
    const seq = whole(row.seq)
    text += `${seq}\t${seq === 0 ? 1 : 0}\t${whole(row.frame)}\t${whole(row.command)}\t${fixed(row.param1, 8)}\t${fixed(row.param2, 8)}\t`
      + `${fixed(row.param3, 8)}\t${fixed(row.param4, 8)}\t${fixed(row.lat, 8)}\t${fixed(row.lng, 8)}\t${fixed(row.alt, 6)}\t${whole(row.autocontinue)}\n`
  }
  return text
}

// The file a saved mission is: the home row (zeros while home is not set), then every item but seq 0.
export function missionFileText({ items = [], home = null } = {}) {
  const homeRow = {
    seq: 0, frame: 0, command: 16, param1: 0, param2: 0, param3: 0, param4: 0,
    lat: home?.lat ?? 0, lng: home?.lng ?? 0, alt: home?.alt ?? 0, autocontinue: 1,
  }
  return serializeWaypointsFile([homeRow, ...items.filter((item) => item.seq !== 0)])
}

// --------------------------------------------------------------------------------------- helpers --

// [name, integer?, limit of its magnitude]
const FIELDS = [
  ['seq', true], ['current', true], ['frame', true], ['command', true],
  ['param1'], ['param2'], ['param3'], ['param4'],
  ['lat', false, 90], ['lng', false, 180], ['alt'], ['autocontinue', true],
]

function readRow(fields, line) {
  const row = {}
  for (let i = 0; i < FIELDS.length; i++) {
    const [name, integer, limit] = FIELDS[i]
    const value = Number(fields[i])
    if (!Number.isFinite(value) || (limit !== undefined && Math.abs(value) > limit)) {
      throw new MissionFileError('badRow', { line, field: name })
    }
    row[name] = integer ? Math.trunc(value) : value
  }
  return row
}

// A number the reader takes back; an unset or non-finite value is written as 0.
function fixed(value, decimals) {
  const number = Number(value ?? 0)
  return (Number.isFinite(number) ? number : 0).toFixed(decimals)
}

function whole(value) {
  const number = Math.trunc(Number(value ?? 0))
  return Number.isFinite(number) ? number : 0
}

function fillText(text, params) {
  return text.replace(/\{(\w+)\}/g, (match, name) => (Object.hasOwn(params, name) ? String(params[name]) : match))
}
