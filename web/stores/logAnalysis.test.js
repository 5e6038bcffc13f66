import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { isProxy, isReactive } from 'vue'
import { PALETTE, useLogAnalysisStore } from './logAnalysis.js'
import { parsedLog, series } from '../services/logs/fixtures/parsedLog.js'

// The parser client as it behaves: one parse at a time, a new one or cancelLogParse() rejects the
// running one with "Parse cancelled". Each parse waits until the test settles it.
const parser = vi.hoisted(() => ({ jobs: [], running: null }))
vi.mock('../services/logs/logParseClient.js', () => {
  const cancelLogParse = () => {
    const job = parser.running
    parser.running = null
    job?.reject(new Error('Parse cancelled'))
  }
  const parseLog = (source, { onProgress } = {}) => {
    cancelLogParse()
    return new Promise((resolve, reject) => {
      const job = {
        source,
        onProgress,
        resolve: (value) => { if (parser.running === job) parser.running = null; resolve(value) },
        reject: (error) => { if (parser.running === job) parser.running = null; reject(error) },
      }
      parser.running = job
      parser.jobs.push(job)
    })
  }
  return { parseLog, cancelLogParse }
})

const att = (rows, labels = 'TimeUS,Roll,Pitch,Yaw') => ({ ATT: { format: 'Q'.padEnd(labels.split(',').length, 'f'), labels, rows } })

let store
beforeEach(() => {
  vi.useFakeTimers()
  parser.jobs = []
  parser.running = null
  setActivePinia(createPinia())
  store = useLogAnalysisStore()
})
afterEach(() => {
  vi.useRealTimers()
})

// Loads a log through the fake parser and waits for the store to take it.
async function loaded(log, name = 'log.bin', options) {
  const done = store.loadFromArrayBuffer(new ArrayBuffer(8), name, options)
  parser.jobs.at(-1).resolve(log)
  return done
}

describe('loading', () => {
  it('parses with progress, takes the result by reference and sets up ATT', async () => {
    const log = parsedLog({
      ...att([[2_000_000, 1, 2, 3], [9_000_000, 4, 5, 6]], 'TimeUS,Yaw,DesRoll,Roll'),
      GPS: { format: 'QLL', labels: 'TimeUS,Lat,Lng', rows: [[1_500_000, 47, 8], [8_000_000, 47, 8]] },
      PARM: { format: 'NfQ', labels: 'Name,Value,TimeUS', rows: [['X', 1, 9_500_000]] },
      UNIT: { format: 'bZ', labels: 'Id,Label', rows: [[1, 'm']] },
    })
    const bytes = new ArrayBuffer(8)
    const done = store.loadFromArrayBuffer(bytes, 'flight.bin')
    expect(parser.jobs[0].source).toBe(bytes)
    expect(store).toMatchObject({ parsing: true, fileName: 'flight.bin', parseProgress: 0 })
    parser.jobs[0].onProgress(40)
    expect(store.parseProgress).toBe(40)
    parser.jobs[0].resolve(log)
    expect(await done).toEqual({ loaded: true })

    expect(store.parsedLog).toBe(log)
    expect(isProxy(store.parsedLog) || isReactive(store.parsedLog.messages)).toBe(false)
    expect(store.parsing).toBe(false)
    expect(store.fullTimeRange).toEqual([1_500_000, 9_500_000])
    expect(store.timeRange).toEqual([1_500_000, 9_500_000])
    expect(store.selectedTypes).toEqual(['ATT'])
    expect(store.selectedFields).toEqual({ ATT: ['Yaw', 'Roll'] })
    expect(store.dataTableType).toBe('ATT')
  })

  it('without ATT leaves the chart empty and shows the first type by name in the table', async () => {
    await loaded(parsedLog({
      VIBE: { format: 'f', labels: 'VibeX', rows: [[1]] },
      BAT: { format: 'f', labels: 'Volt', rows: [[12]] },
      BARO: { format: 'f', labels: 'Alt', rows: [] },
    }))
    expect(store.selectedTypes).toEqual([])
    expect(store.selectedFields).toEqual({})
    expect(store.dataTableType).toBe('BAT')
    expect(store.fullTimeRange).toEqual([0, 0])
    expect(store.messageTypeList).toEqual([
      { name: 'BAT', count: 1, labels: ['Volt'], formatStr: 'f' },
      { name: 'VIBE', count: 1, labels: ['VibeX'], formatStr: 'f' },
    ])
  })

  it('runs the diagnostics 100 ms after a load', async () => {
    await loaded(parsedLog(series('BAT', 'Volt', [9.5])))
    vi.advanceTimersByTime(99)
    expect(store.diagnosticResults).toEqual([])
    vi.advanceTimersByTime(1)
    expect(store.diagnosticResults.map((r) => r.id)).toEqual(['vibe', 'gps', 'errors', 'batt-volt'])
  })

  it('keeps the message of a failed parse', async () => {
    const done = store.loadFromArrayBuffer(new ArrayBuffer(8), 'bad.bin')
    parser.jobs[0].reject(new Error('Truncated header'))
    expect(await done).toEqual({ loaded: false, error: 'Truncated header' })
    expect(store).toMatchObject({ parsing: false, parseError: 'Truncated header', parsedLog: null, fileName: 'bad.bin' })
  })

  it('a second load cancels the first, whose late progress changes nothing', async () => {
    const first = store.loadFromArrayBuffer(new ArrayBuffer(8), 'one.bin')
    const firstJob = parser.jobs[0]
    const second = store.loadFromArrayBuffer(new ArrayBuffer(8), 'two.bin')
    expect(await first).toEqual({ loaded: false, error: 'Parse cancelled' })
    firstJob.onProgress(90)
    expect(store).toMatchObject({ parsing: true, parseError: null, fileName: 'two.bin', parseProgress: 0 })
    parser.jobs[1].resolve(parsedLog(att([[1, 0, 0, 0]])))
    expect(await second).toEqual({ loaded: true })
    expect(store.fileName).toBe('two.bin')
  })

  it('reset stops a running parse and clears the log but not the page switches', async () => {
    await loaded(parsedLog(att([[1, 0, 0, 0], [5, 0, 0, 0]])), 'a.bin', { partial: true })
    Object.assign(store, { activeTab: 'diag', sidebarCollapsed: true, showModes: false, showEvents: false })
    store.setCursorTime(3)
    vi.advanceTimersByTime(100)
    const running = store.loadFromArrayBuffer(new ArrayBuffer(8), 'b.bin')
    store.reset()
    expect(await running).toEqual({ loaded: false, error: 'Parse cancelled' })
    expect(store).toMatchObject({
      parsedLog: null, fileName: '', partial: false, parsing: false, parseProgress: 0, parseError: null,
      selectedTypes: [], selectedFields: {}, timeRange: [0, 0], fullTimeRange: [0, 0], cursorTimeUs: null,
      dataTableType: null, diagnosticResults: [],
      activeTab: 'diag', sidebarCollapsed: true, showModes: false, showEvents: false,
    })
  })

  it('a reset before the diagnostics are due drops them', async () => {
    await loaded(parsedLog(series('BAT', 'Volt', [12])))
    store.reset()
    vi.advanceTimersByTime(500)
    expect(store.diagnosticResults).toEqual([])
  })

  it('keeps the partial flag of a download until the next load', async () => {
    await loaded(parsedLog(att([[1, 0, 0, 0]])), 'LOG_0003.bin', { partial: true })
    expect(store.partial).toBe(true)
    await loaded(parsedLog(att([[1, 0, 0, 0]])), 'other.bin')
    expect(store.partial).toBe(false)
  })

  it('hands a local file to the parser as it is, named by the file', async () => {
    const file = new File([new Uint8Array(4)], 'local.BIN')
    const done = store.loadFromFile(file)
    expect(parser.jobs[0].source).toBe(file)
    expect(store.fileName).toBe('local.BIN')
    parser.jobs[0].resolve(parsedLog(att([[1, 0, 0, 0]])))
    await done
    expect(store.parsedLog).not.toBeNull()
  })
})

describe('selection', () => {
  const log = () => parsedLog({
    ...att([[1, 0, 0, 0]]),
    MSG: { format: 'QZffBnfa', labels: 'TimeUS,Message,A,B,C,D,E,F', rows: [[1, 'hi', 1, 2, 3, 'x', 5, [1]]] },
    RCIN: { format: 'QHHH', labels: 'TimeUS,C1,C2,C3', rows: [[1, 1500, 1500, 1000]] },
    GPS: { format: 'QLLf', labels: 'TimeUS,Lat,Lng,Alt', rows: [[1, 1, 1, 1]] },
  })

  it('a newly selected type charts its first three plottable fields; deselecting drops its fields', async () => {
    await loaded(log())
    expect(store.plottableFields('MSG')).toEqual(['A', 'B', 'C', 'E'])
    expect(store.toggleMessageType('MSG')).toBe(true)
    expect(store.selectedTypes).toEqual(['ATT', 'MSG'])
    expect(store.selectedFields.MSG).toEqual(['A', 'B', 'C'])
    expect(store.toggleMessageType('ATT')).toBe(true)
    expect(store.selectedTypes).toEqual(['MSG'])
    expect(store.selectedFields).toEqual({ MSG: ['A', 'B', 'C'] })
    store.setFieldsForType('MSG', ['E'])
    expect(store.selectedFields.MSG).toEqual(['E'])
  })

  it('a ninth type is refused and changes nothing', () => {
    const names = ['A1', 'A2', 'A3', 'A4', 'A5', 'A6', 'A7', 'A8']
    for (const name of names) expect(store.toggleMessageType(name)).toBe(true)
    expect(store.toggleMessageType('A9')).toBe(false)
    expect(store.selectedTypes).toEqual(names)
    expect(store.selectedFields).toEqual({})
  })

  it.each([
    ['RC on a log without RCOU selects RCIN alone, with the labels it has',
      { RCIN: ['C1', 'C2', 'C3', 'C4'], RCOU: ['C1', 'C2', 'C3', 'C4'] }, ['RCIN'], { RCIN: ['C1', 'C2', 'C3'] }],
    ['types follow the preset order; a type left without labels is dropped',
      { GPS: ['Alt', 'Spd'], MSG: ['Nope'], ATT: ['Yaw', 'Roll'] }, ['GPS', 'ATT'], { GPS: ['Alt'], ATT: ['Yaw', 'Roll'] }],
    ['nothing the log has changes nothing', { BAT: ['Volt', 'Curr'] }, ['ATT'], { ATT: ['Roll', 'Pitch', 'Yaw'] }],
  ])('presets: %s', async (_name, preset, types, fields) => {
    await loaded(log())
    store.applyPreset(preset)
    expect(store.selectedTypes).toEqual(types)
    expect(store.selectedFields).toEqual(fields)
  })
})

describe('derived values', () => {
  it('takes the track from GPS2 when there is no GPS, skipping rows without a fix', async () => {
    await loaded(parsedLog({
      GPS: { format: 'QLL', labels: 'TimeUS,Lat,Lng', rows: [] },
      GPS2: { format: 'LLQ', labels: 'Lat,Lng,TimeUS', rows: [[0, 0, 1], [47.1, 8.5, 2], [47.2, 0, 3]] },
    }))
    expect(store.gpsTrackData).toEqual([
      { lat: 47.1, lng: 8.5, alt: 0, timeUs: 2 },
      { lat: 47.2, lng: 0, alt: 0, timeUs: 3 },
    ])
    expect(store.hasGpsData).toBe(true)
  })

  it('has no track without Lat and Lng', async () => {
    await loaded(parsedLog(series('GPS', 'Lat', [47])))
    expect(store.hasGpsData).toBe(false)
  })

  it.each([
    [null, '---', 0],
    [{ durationUs: 725_400_000, totalMessages: 1234 }, '12m 5s', 1234],
    [{ durationUs: 59_999_999, totalMessages: 1 }, '0m 59s', 1],
  ])('duration and message total of %o', async (metadata, duration, total) => {
    if (metadata) await loaded(parsedLog({}, metadata))
    expect(store.fileDurationStr).toBe(duration)
    expect(store.totalMessageCount).toBe(total)
  })

  it('mode segments run to the next mode or the end of the log', async () => {
    await loaded(parsedLog(att([[1_000_000, 0, 0, 0], [9_000_000, 0, 0, 0]]), {
      modes: [{ timeUs: 1_000_000, mode: 11 }, { timeUs: 3_500_000, mode: 8 }, { timeUs: 6_000_000, mode: 30 }],
    }))
    expect(store.modeSegments).toEqual([
      { startSec: 1, endSec: 3.5, mode: 11, name: 'Drift', color: PALETTE[11] },
      { startSec: 3.5, endSec: 6, mode: 8, name: 'Mode8', color: PALETTE[8] },
      { startSec: 6, endSec: 9, mode: 30, name: 'Mode30', color: PALETTE[2] },
    ])
  })

  it('event markers are sorted by time, events before errors at the same time', async () => {
    await loaded(parsedLog({}, {
      events: [{ timeUs: 3_000_000, id: 10 }, { timeUs: 1_000_000, id: 99 }],
      errors: [{ timeUs: 3_000_000, subsys: 11, code: 2 }, { timeUs: 500_000, subsys: 28, code: 0 }],
    }))
    expect(store.eventMarkers).toEqual([
      { timeSec: 0.5, label: 'ERR:Sub28(0)', isError: true },
      { timeSec: 1, label: 'EV:99', isError: false },
      { timeSec: 3, label: 'Armed', isError: false },
      { timeSec: 3, label: 'ERR:GPS(2)', isError: true },
    ])
  })

  describe('field statistics', () => {
    const log = () => parsedLog({
      ...att([[1, 1, 0, 5], [2, 3, 0, 5], [3, NaN, 0, 5], [4, 100, 0, 5]]),
      // Large values whose spread the mean of squares minus the squared mean loses entirely.
      BARO: { format: 'Qd', labels: 'TimeUS,Press', rows: [[1, 1e9 + 1], [2, 1e9 + 2], [3, 1e9 + 3]] },
      MSG: { format: 'Z', labels: 'Message', rows: [['a']] },
      UNIT: { format: 'f', labels: 'Value', rows: [[2], [4]] },
    })

    it('covers the rows in the window, finite values only, numeric columns only', async () => {
      await loaded(log())
      store.toggleMessageType('BARO')
      store.toggleMessageType('MSG')
      store.setFieldsForType('MSG', ['Message'])
      store.toggleMessageType('UNIT')
      store.setTimeRange(1, 3)
      const byField = Object.fromEntries(store.fieldStats.map(({ type, field, ...stats }) => [`${type}.${field}`, stats]))
      expect(Object.keys(byField)).toEqual(['ATT.Roll', 'ATT.Pitch', 'ATT.Yaw', 'BARO.Press', 'UNIT.Value'])
      expect(byField['ATT.Roll']).toEqual({ min: 1, max: 3, mean: 2, std: 1, count: 2 })
      expect(byField['ATT.Yaw']).toMatchObject({ mean: 5, std: 0, count: 3 })
      expect(byField['BARO.Press'].mean).toBe(1e9 + 2)
      expect(byField['BARO.Press'].std).toBeCloseTo(Math.sqrt(2 / 3), 9)
      // A type without times counts all its rows, whatever the window.
      expect(byField['UNIT.Value']).toEqual({ min: 2, max: 4, mean: 3, std: 1, count: 2 })
    })

    it('follows the window; an empty window or a single value gives zeros', async () => {
      await loaded(log())
      store.setTimeRange(4, 4)
      expect(store.fieldStats[0]).toEqual({ type: 'ATT', field: 'Roll', min: 100, max: 100, mean: 100, std: 0, count: 1 })
      store.setTimeRange(10, 20)
      expect(store.fieldStats[0]).toEqual({ type: 'ATT', field: 'Roll', min: 0, max: 0, mean: 0, std: 0, count: 0 })
    })
  })
})
