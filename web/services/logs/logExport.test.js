import { beforeEach, describe, expect, it, vi } from 'vitest'
import { csvCell, exportLog, logJson, multiCsv, trackKml, typeCsv } from './logExport.js'
import { parsedLog } from './fixtures/parsedLog.js'

const saves = vi.hoisted(() => ({ calls: [], answer: null }))
vi.mock('../fileDownload.js', () => ({
  saveBlob: async (fileName, blob, options) => {
    saves.calls.push({ fileName, text: await blob.text(), blobType: blob.type, options })
    if (saves.answer instanceof Error) throw saves.answer
    return saves.answer
  },
}))

beforeEach(() => {
  saves.calls = []
  saves.answer = { saved: true }
})

const text = (made) => made.parts.join('')

const log = () => parsedLog({
  ATT: { format: 'Qff', labels: 'TimeUS,Roll,Pitch', rows: [[1000, 1.5, -2], [2000, 0.25, 3]] },
  // Written out of time order: the several-type export sorts it.
  MSG: { format: 'QZ', labels: 'TimeUS,Message', rows: [[2000, 'a, b'], [1500, 'hello']] },
})

describe('CSV cells', () => {
  it.each([
    [-2, '-2'],
    [0.25, '0.25'],
    [NaN, 'NaN'],
    [undefined, ''],
    ['plain', 'plain'],
    ['a, b', '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ['line\nbreak', '"line\nbreak"'],
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['+1', "'+1"],
    ['-5', "'-5"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tcmd', "'\tcmd"],
    ['\rcmd', '"\'\rcmd"'],
    ['a=b', 'a=b'],
  ])('%j → %j', (value, cell) => {
    expect(csvCell(value)).toBe(cell)
  })
})

describe('builders', () => {
  it('one type: header of its labels, all rows, or the rows in a window', () => {
    expect(typeCsv(log(), 'ATT')).toMatchObject({ fileName: 'ATT.csv', type: 'text/csv;charset=utf-8' })
    expect(text(typeCsv(log(), 'ATT'))).toBe('TimeUS,Roll,Pitch\n1000,1.5,-2\n2000,0.25,3')
    expect(text(typeCsv(log(), 'ATT', { timeRange: [1500, 2000] }))).toBe('TimeUS,Roll,Pitch\n2000,0.25,3')
  })

  it('one type: texts from the file are quoted and kept from acting as formulas, labels too', () => {
    const msg = parsedLog({ 'M/G': { format: 'BZ', labels: 'Id,=cmd', rows: [[1, '=1+1'], [2, 'x, "y"']] } })
    expect(typeCsv(msg, 'M/G').fileName).toBe('M_G.csv')
    expect(text(typeCsv(msg, 'M/G'))).toBe(`Id,'=cmd\n1,'=1+1\n2,"x, ""y"""`)
  })

  it('several types: one line per row sorted by time, columns sorted by name', () => {
    expect(multiCsv(log(), ['ATT', 'MSG']).fileName).toBe('log_export.csv')
    expect(text(multiCsv(log(), ['ATT', 'MSG']))).toBe([
      'TimeUS,Type,ATT.Pitch,ATT.Roll,ATT.TimeUS,MSG.Message,MSG.TimeUS',
      '1000,ATT,-2,1.5,1000,,',
      '1500,MSG,,,,hello,1500',
      '2000,ATT,3,0.25,2000,,',
      '2000,MSG,,,,"a, b",2000',
    ].join('\n'))
  })

  it('JSON: rows as objects, not-a-number as null, arrays keyed by index, like JSON.stringify', () => {
    const mixed = parsedLog({
      ATT: { format: 'Qf', labels: 'TimeUS,Roll', rows: [[1000, 1.5]] },
      ARR: { format: 'afZ', labels: 'V,N,T', rows: [[[1, -2], NaN, 'a "q"']] },
      NONE: { format: 'f', labels: 'X', rows: [] },
    })
    const made = logJson(mixed)
    expect(made).toMatchObject({ fileName: 'log_export.json', type: 'application/json;charset=utf-8' })
    expect(text(made)).toBe(`{
  "ATT": [
    {
      "TimeUS": 1000,
      "Roll": 1.5
    }
  ],
  "ARR": [
    {
      "V": {
        "0": 1,
        "1": -2
      },
      "N": null,
      "T": "a \\"q\\""
    }
  ],
  "NONE": []
}`)
    const rows = (type) => Array.from({ length: mixed.messages[type].count }, (_, i) => Object.fromEntries(
      mixed.formats[type].labels.map((label) => [label, mixed.messages[type][label][i]])))
    expect(text(made)).toBe(JSON.stringify({ ATT: rows('ATT'), ARR: rows('ARR'), NONE: rows('NONE') }, null, 2))
    expect(text(logJson(parsedLog({})))).toBe('{}')
  })

  it('JSON of many rows comes in bounded parts, never as one string', () => {
    const n = 100_000
    const big = parsedLog({ IMU: { format: 'Qfff', labels: 'TimeUS,GyrX,GyrY,GyrZ', columns: {
      TimeUS: Array.from({ length: n }, (_, i) => i * 2500),
      GyrX: new Array(n).fill(0.125), GyrY: new Array(n).fill(-1), GyrZ: new Array(n).fill(3),
    } } })
    const { parts } = logJson(big)
    expect(parts.length).toBeGreaterThan(2)
    for (const part of parts) expect(part.length).toBeLessThan(1.1 * 2 ** 20)
    const parsed = JSON.parse(parts.join(''))
    expect(parsed.IMU).toHaveLength(n)
    expect(parsed.IMU[n - 1]).toEqual({ TimeUS: (n - 1) * 2500, GyrX: 0.125, GyrY: -1, GyrZ: 3 })
  })

  it('KML: the track line, then start and end points', () => {
    const made = trackKml([
      { lat: 47.5, lng: 8.25, alt: 410.5, timeUs: 1 },
      { lat: 47.6, lng: 8.3, alt: 0, timeUs: 2 },
      { lat: -1, lng: -2, alt: 12, timeUs: 3 },
    ])
    expect(made).toMatchObject({ fileName: 'flight_track.kml', type: 'application/vnd.google-earth.kml+xml' })
    expect(text(made)).toBe(`<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document>
  <name>Flight Track</name>
  <Style id="trackStyle">
    <LineStyle><color>ff0000ff</color><width>3</width></LineStyle>
  </Style>
  <Placemark>
    <name>GPS Track</name>
    <styleUrl>#trackStyle</styleUrl>
    <LineString>
      <altitudeMode>absolute</altitudeMode>
      <coordinates>8.25,47.5,410.5
        8.3,47.6,0
        -2,-1,12</coordinates>
    </LineString>
  </Placemark>
  <Placemark>
    <name>Start</name>
    <Point><coordinates>8.25,47.5,410.5</coordinates></Point>
  </Placemark>
  <Placemark>
    <name>End</name>
    <Point><coordinates>-2,-1,12</coordinates></Point>
  </Placemark>
</Document>
</kml>`)
    expect(trackKml([])).toBeNull()
  })
})

describe('exportLog', () => {
  it('saves the built file under its name and type', async () => {
    expect(await exportLog('typeCsv', log(), 'ATT')).toEqual({ saved: true })
    expect(saves.calls).toEqual([{
      fileName: 'ATT.csv',
      text: 'TimeUS,Roll,Pitch\n1000,1.5,-2\n2000,0.25,3',
      blobType: 'text/csv;charset=utf-8',
      options: { type: 'text/csv;charset=utf-8' },
    }])
  })

  it.each([
    ['a cancelled dialog', { saved: false, cancelled: true }, { saved: false, cancelled: true }],
    ['a failed write', { saved: false, error: 'No space left on device' }, { saved: false, error: 'No space left on device' }],
    ['a save that throws', new Error('Bridge gone'), { saved: false, error: 'Bridge gone' }],
  ])('reports %s', async (_name, answer, result) => {
    saves.answer = answer
    expect(await exportLog('logJson', log())).toEqual(result)
  })

  it.each([
    ['a type the log lacks', ['typeCsv', parsedLog({}), 'GPS'], { saved: false, error: 'The log has no GPS messages' }],
    ['an unknown kind', ['pdf', log()], { saved: false, error: 'Unknown export: pdf' }],
    ['a track without points', ['trackKml', []], { saved: false }],
  ])('saves nothing for %s', async (_name, args, result) => {
    expect(await exportLog(...args)).toEqual(result)
    expect(saves.calls).toEqual([])
  })
})
