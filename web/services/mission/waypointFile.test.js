import { describe, expect, it } from 'vitest'
import { fixtureText as fixture } from './fixtures/fixture.js'
import { MissionFileError, missionFileText, parseWaypointsFile, serializeWaypointsFile } from './waypointFile.js'

const row = (seq, frame, command, params, lat, lng, alt, autocontinue = 1) => {
  const [param1, param2, param3, param4] = params
  return { seq, current: seq === 0 ? 1 : 0, frame, command, param1, param2, param3, param4, lat, lng, alt, autocontinue }
}

// The rows of fixtures/holes.waypoints: seq with a hole (2, then 5) and a DO_JUMP to 5, left as written.
const HOLES = [
  row(0, 0, 16, [0, 0, 0, 0], 22.3784897, 113.548528, 12.5),
  row(1, 3, 22, [15, 0, 0, 0], 22.379, 113.549, 30),
  row(2, 3, 16, [0, 2.5, 0, -90.12345679], 22.38, -113.55000001, 50),
  row(5, 10, 16, [0, 0, 0, 0], -22.381, 113.551, 0.000001, 0),
  row(6, 2, 177, [5, 3, 0, 0], 0, 0, 0),
  row(7, 2, 20, [0, 0, 0, 0], 0, 0, 0),
]

describe('parseWaypointsFile', () => {
  it.each([
    ['line feeds', 'holes.waypoints'],
    ['CRLF, blank lines, an 11-field row and space separators', 'holes-crlf.waypoints'],
  ])('reads every field of each row: %s', (_, name) => {
    expect(parseWaypointsFile(fixture(name))).toEqual(HOLES)
  })

  it.each([
    ['no header', '0\t1\t0\t16\t0\t0\t0\t0\t0\t0\t0\t1\n', 'invalidFormat', {}, 'Invalid waypoints file format'],
    ['an empty text', '', 'invalidFormat', {}, 'Invalid waypoints file format'],
    ['"abc" in a parameter', fixture('bad-field.waypoints'), 'badRow', { line: 3, field: 'param2' },
      'Invalid waypoints file: line 3 has an invalid param2'],
    ['latitude beyond 90', 'QGC WPL 110\n\n1\t0\t3\t16\t0\t0\t0\t0\t90.5\t113\t50\t1\n', 'badRow', { line: 3, field: 'lat' }, undefined],
    ['longitude beyond -180', 'QGC WPL 110\n1\t0\t3\t16\t0\t0\t0\t0\t22\t-180.000001\t50\t1\n', 'badRow', { line: 2, field: 'lng' }, undefined],
    ['a number with trailing letters', 'QGC WPL 110\n1\t0\t3\t16x\t0\t0\t0\t0\t22\t113\t50\t1\n', 'badRow', { line: 2, field: 'command' }, undefined],
    ['NaN as altitude', 'QGC WPL 110\n1\t0\t3\t16\t0\t0\t0\t0\t22\t113\tNaN\t1\n', 'badRow', { line: 2, field: 'alt' }, undefined],
  ])('refuses the file: %s', (_, text, key, params, message) => {
    let error
    try {
      parseWaypointsFile(text)
    } catch (e) {
      error = e
    }
    expect(error).toBeInstanceOf(MissionFileError)
    expect(error).toMatchObject({ key, params })
    if (message) expect(error.message).toBe(message)
  })

  it('takes the edges of the globe and ignores fields past the twelfth', () => {
    const rows = parseWaypointsFile('QGC WPL 120\n1\t0\t3\t16\t0\t0\t0\t0\t-90\t180\t50\t1\textra\tfields\n')
    expect(rows).toEqual([row(1, 3, 16, [0, 0, 0, 0], -90, 180, 50)])
  })

  it('gives no rows for a header alone', () => {
    expect(parseWaypointsFile('QGC WPL 110\n\n')).toEqual([])
  })
})

describe('serializeWaypointsFile', () => {
  it('writes the golden file from its rows, the current flag worked out from seq', () => {
    const rows = HOLES.map((r) => ({ ...r, current: r.seq === 2 ? 1 : 0 }))
    expect(serializeWaypointsFile(rows)).toBe(fixture('holes.waypoints'))
  })

  it('reads back what it wrote, parameters to 8 decimals and altitudes to 6', () => {
    const items = [row(1, 3, 16, [1 / 3, 0, 0, 2e-9], 22.123456789, 113.987654321, 10.1234567)]
    expect(parseWaypointsFile(serializeWaypointsFile(items))).toEqual([
      row(1, 3, 16, [0.33333333, 0, 0, 0], 22.12345679, 113.98765432, 10.123457),
    ])
  })
})

describe('missionFileText', () => {
  it('starts with a home row of zeros while home is not set, and skips a stray seq 0 item', () => {
    const text = missionFileText({ home: null, items: [row(0, 3, 16, [0, 0, 0, 0], 1, 1, 1), row(1, 3, 16, [0, 0, 0, 0], 22.5, 113.5, 40)] })
    expect(text).toBe('QGC WPL 110\n'
      + '0\t1\t0\t16\t0.00000000\t0.00000000\t0.00000000\t0.00000000\t0.00000000\t0.00000000\t0.000000\t1\n'
      + '1\t0\t3\t16\t0.00000000\t0.00000000\t0.00000000\t0.00000000\t22.50000000\t113.50000000\t40.000000\t1\n')
  })

  it('writes an unknown home altitude as 0', () => {
    const [home] = parseWaypointsFile(missionFileText({ home: { lat: 22.5, lng: 113.5, alt: null }, items: [] }))
    expect(home).toMatchObject({ seq: 0, frame: 0, command: 16, lat: 22.5, lng: 113.5, alt: 0, autocontinue: 1 })
  })
})
