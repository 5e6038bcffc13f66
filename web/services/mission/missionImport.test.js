import { deflateRawSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { fixtureBytes, fixtureText } from './fixtures/fixture.js'
import { readMissionImport } from './missionImport.js'
import { MissionFileError } from './waypointFile.js'

const point = (lng, lat, alt) => ({ lat, lng, alt })
const encode = (text) => new TextEncoder().encode(text)

// A ZIP archive written here, apart from the reader: one entry per [name, method, payload, declared size].
function zipOf(entries, { declaredCount } = {}) {
  const parts = []
  const directory = []
  let offset = 0
  for (const [name, method, payload, size] of entries) {
    const nameBytes = encode(name)
    const local = header(30, [[0, 0x04034b50, 4], [4, 20, 2], [8, method, 2], [18, payload.length, 4], [22, size, 4], [26, nameBytes.length, 2]])
    directory.push(header(46, [[0, 0x02014b50, 4], [6, 20, 2], [10, method, 2], [20, payload.length, 4], [24, size, 4], [28, nameBytes.length, 2], [42, offset, 4]]), nameBytes)
    parts.push(local, nameBytes, payload)
    offset += local.length + nameBytes.length + payload.length
  }
  const directorySize = directory.reduce((sum, part) => sum + part.length, 0)
  const count = declaredCount ?? entries.length
  const end = header(22, [[0, 0x06054b50, 4], [8, count, 2], [10, count, 2], [12, directorySize, 4], [16, offset, 4]])
  return concat([...parts, ...directory, end])
}

function header(length, fields) {
  const bytes = new Uint8Array(length)
  const view = new DataView(bytes.buffer)
  for (const [at, value, width] of fields) (width === 4 ? view.setUint32 : view.setUint16).call(view, at, value, true)
  return bytes
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0))
  let at = 0
  for (const part of parts) {
    out.set(part, at)
    at += part.length
  }
  return out
}

// One bit changed at the offset (100 lies in doc.kml's stored text).
function flipped(bytes, at) {
  bytes[at] ^= 1
  return bytes
}

async function outcome(name, data, options) {
  try {
    return await readMissionImport(name, data, options)
  } catch (e) {
    if (!(e instanceof MissionFileError)) throw e
    return { error: e.key, params: e.params, message: e.message }
  }
}

const GPX_HEAD = '<?xml version="1.0"?><gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1">'
const TRACK = '<trk><trkseg><trkpt lat="22.1" lon="113.1"><ele>15</ele></trkpt><trkpt lat="22.2" lon="113.2"/></trkseg></trk>'
const MIB = 1024 * 1024
// Small caps keep the bombs cheap; the default caps are the reader's own (see zipReader.test.js).
const SMALL = { limits: { maxEntries: 10000, maxInflatedBytes: 2 * MIB } }
const bomb = deflateRawSync(new Uint8Array(3 * MIB))
const KMZ_MAIN = { kind: 'append', points: [point(113.5, 22.5, 20)] }

describe('readMissionImport', () => {
  it.each([
    ['KML: a Point gives its first tuple, a LineString every tuple, a Polygon nothing', 'survey.KML', fixtureText('placemarks.kml'),
      { kind: 'append', points: [point(113.5485, 22.3785, 40), point(113.55, 22.38, 30), point(113.56, 22.39, 0), point(113.57, 0, 12)] }],
    ['KML as bytes, with a prefixed namespace', 'a.kml', encode('<k:kml xmlns:k="http://www.opengis.net/kml/2.2"><k:Placemark><k:Point><k:coordinates>1.5,2.5</k:coordinates></k:Point></k:Placemark></k:kml>'),
      { kind: 'append', points: [point(1.5, 2.5, 0)] }],
    ['KML: broken XML', 'a.kml', '<kml><Placemark><Point><coordinates>1,2,3</coordinates></Point></Placemark><Placemark>',
      { error: 'noKmlPoints', message: 'No waypoints found in KML' }],
    ['KML without points', 'a.kml', '<kml><Document><Placemark><name>x</name><Point><coordinates> </coordinates></Point></Placemark></Document></kml>',
      { error: 'noKmlPoints' }],
    ['KMZ, deflated: the first .kml entry', 'a.kmz', fixtureBytes('two-documents-deflated.kmz'), KMZ_MAIN],
    ['KMZ, stored: the first .kml entry', 'a.kmz', fixtureBytes('two-documents-stored.kmz').buffer, KMZ_MAIN],
    ['KMZ cut short', 'a.kmz', fixtureBytes('two-documents-deflated.kmz').subarray(0, 400), { error: 'badKmz' }],
    ['KMZ with a damaged entry', 'a.kmz', flipped(fixtureBytes('two-documents-stored.kmz'), 100), { error: 'badKmz', message: 'Not a readable KMZ file: doc.kml does not match its checksum' }],
    ['KMZ without a KML document', 'a.kmz', zipOf([['notes.txt', 0, encode('hi'), 2]]), { error: 'kmzNoKml' }],
    ['not a ZIP at all', 'a.kmz', encode('<kml/>'), { error: 'badKmz' }],
    ['zip bomb that claims a small size', 'a.kmz', zipOf([['doc.kml', 8, bomb, 100]]),
      { error: 'kmzTooLarge', params: { limit: 2 }, message: 'The KMZ file unpacks to more than 2 MiB' }, SMALL],
    ['zip bomb that says its size, at the default cap', 'a.kmz', zipOf([['doc.kml', 8, bomb, 65 * MIB]]),
      { error: 'kmzTooLarge', params: { limit: 64 }, message: 'The KMZ file unpacks to more than 64 MiB' }],
    ['too many entries', 'a.kmz', zipOf([['doc.kml', 0, encode('<kml/>'), 6]], { declaredCount: 60000 }),
      { error: 'kmzTooManyEntries', params: { limit: 10000 } }],
    ['GPX: waypoints before the track', 'a.gpx', `${GPX_HEAD}<wpt lat="-33.5" lon="151.25"><ele>7.5</ele><name>A</name></wpt><wpt lat="-33.6" lon="x"/>${TRACK}</gpx>`,
      { kind: 'append', points: [point(151.25, -33.5, 7.5), point(0, -33.6, 0)] }],
    ['GPX: the track without waypoints', 'a.gpx', `${GPX_HEAD}${TRACK}</gpx>`,
      { kind: 'append', points: [point(113.1, 22.1, 15), point(113.2, 22.2, 0)] }],
    ['GPX with a route only', 'a.gpx', `${GPX_HEAD}<rte><rtept lat="1" lon="2"/></rte></gpx>`, { error: 'noGpxPoints' }],
    ['GPX: broken XML', 'a.gpx', `${GPX_HEAD}<wpt lat="1" lon="2">`, { error: 'noGpxPoints' }],
    ['a waypoints file replaces', 'plan.waypoints', 'QGC WPL 110\n1\t0\t3\t16\t0\t0\t0\t0\t22.5\t113.5\t40\t1\n',
      { kind: 'replace', rows: [expect.objectContaining({ seq: 1, lat: 22.5, lng: 113.5, alt: 40 })] }],
    ['any other extension is read as a waypoints file', 'mission', encode('<gpx/>'), { error: 'invalidFormat' }],
  ])('%s', async (_, name, data, expected, options) => {
    expect(await outcome(name, data, options)).toMatchObject(expected)
  })

  it('reads the picker\'s File', async () => {
    const file = new File([fixtureBytes('two-documents-deflated.kmz')], 'a.kmz')
    expect(await readMissionImport(file.name, file)).toEqual(KMZ_MAIN)
  })
})
