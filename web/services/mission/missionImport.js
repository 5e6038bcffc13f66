// Reading a file chosen for the mission: waypoint files replace the mission, KML, KMZ and GPX files
// give points to append. The extension after the last dot chooses the reader.
import { MissionFileError, parseWaypointsFile } from './waypointFile.js'
import { ZIP_LIMITS, ZipError, listZipEntries, readZipEntry } from './zipReader.js'

// data: the file's text, or its bytes (Uint8Array, ArrayBuffer, or a Blob such as the picker's File).
// Resolves {kind: 'replace', rows} or {kind: 'append', points: [{lat, lng, alt}]}; alt 0 when the file has none.
// limits: the KMZ reader's caps (ZIP_LIMITS of ./zipReader.js).
export async function readMissionImport(fileName, data, { limits = ZIP_LIMITS } = {}) {
  const name = String(fileName ?? '')
  const dot = name.lastIndexOf('.')
  const extension = dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
  if (extension === 'kmz') return { kind: 'append', points: kmlPoints(await kmzDocument(await asBytes(data), limits)) }
  const text = await asText(data)
  if (extension === 'kml') return { kind: 'append', points: kmlPoints(text) }
  if (extension === 'gpx') return { kind: 'append', points: gpxPoints(text) }
  return { kind: 'replace', rows: parseWaypointsFile(text) }
}

// Every Placemark in document order: a Point's first tuple, else every tuple of its LineString.
function kmlPoints(text) {
  const points = []
  for (const placemark of elementsNamed(parseXml(text), 'Placemark')) {
    const point = coordinatesOf(placemark, 'Point')
    if (point !== null) {
      points.push(...coordinateTuples(point).slice(0, 1))
      continue
    }
    const line = coordinatesOf(placemark, 'LineString')
    if (line !== null) points.push(...coordinateTuples(line))
  }
  if (points.length === 0) throw new MissionFileError('noKmlPoints')
  return points
}

// The file's waypoints (wpt), else its track points (trkpt).
function gpxPoints(text) {
  const xml = parseXml(text)
  let nodes = elementsNamed(xml, 'wpt')
  if (nodes.length === 0) nodes = elementsNamed(xml, 'trkpt')
  const points = nodes.map((node) => ({
    lat: numberOrZero(node.getAttribute('lat')),
    lng: numberOrZero(node.getAttribute('lon')),
    alt: numberOrZero(elementsNamed(node, 'ele')[0]?.textContent),
  }))
  if (points.length === 0) throw new MissionFileError('noGpxPoints')
  return points
}

// --------------------------------------------------------------------------------------- helpers --

const MIB = 1024 * 1024

// The main document of a KMZ: its first entry ending in .kml.
async function kmzDocument(bytes, limits) {
  try {
    const entry = listZipEntries(bytes, { maxEntries: limits.maxEntries }).find((e) => e.name.toLowerCase().endsWith('.kml'))
    if (!entry) throw new MissionFileError('kmzNoKml')
    return new TextDecoder('utf-8').decode(await readZipEntry(bytes, entry, { maxBytes: limits.maxInflatedBytes }))
  } catch (e) {
    if (!(e instanceof ZipError)) throw e
    if (e.code === 'tooLarge') throw new MissionFileError('kmzTooLarge', { limit: limits.maxInflatedBytes / MIB })
    if (e.code === 'tooManyEntries') throw new MissionFileError('kmzTooManyEntries', { limit: e.limit })
    throw new MissionFileError('badKmz', { reason: e.message })
  }
}

async function asBytes(data) {
  if (typeof data?.arrayBuffer === 'function' && !ArrayBuffer.isView(data)) return new Uint8Array(await data.arrayBuffer())
  if (typeof data === 'string') throw new MissionFileError('badKmz', { reason: 'not binary data' })
  return data
}

async function asText(data) {
  if (typeof data === 'string') return data
  if (typeof data?.text === 'function') return data.text()
  const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : data
  return new TextDecoder('utf-8').decode(bytes)
}

// Unreadable XML counts as a document without elements.
function parseXml(text) {
  const xml = new DOMParser().parseFromString(String(text ?? ''), 'application/xml')
  return xml.getElementsByTagName('parsererror').length > 0 ? null : xml
}

// Descendants by local name, so prefixed and default-namespace documents read alike.
function elementsNamed(root, localName) {
  if (!root) return []
  return Array.from(root.getElementsByTagName('*')).filter((element) => element.localName === localName)
}

// The text of geometry/coordinates in the placemark, or null when it has no such geometry.
function coordinatesOf(placemark, geometry) {
  const shape = elementsNamed(placemark, geometry)[0]
  const coordinates = shape && elementsNamed(shape, 'coordinates')[0]
  return coordinates ? coordinates.textContent : null
}

// "lng,lat[,alt] lng,lat[,alt] ...": a missing or non-numeric value counts as 0.
function coordinateTuples(text) {
  const trimmed = String(text ?? '').trim()
  if (trimmed === '') return []
  return trimmed.split(/\s+/).map((tuple) => {
    const [lng, lat, alt] = tuple.split(',')
    return { lat: numberOrZero(lat), lng: numberOrZero(lng), alt: numberOrZero(alt) }
  })
}

function numberOrZero(text) {
  if (text === undefined || text === null || String(text).trim() === '') return 0
  const value = Number(text)
  return Number.isFinite(value) ? value : 0
}
