import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

// The streamed save as a file in memory: writes land at their offsets, close({ keep: false }) removes it.
const saves = vi.hoisted(() => ({ answer: 'file', files: [] }))
vi.mock('../services/fileDownload.js', () => ({
  openSaveStream: vi.fn(async (name) => {
    if (saves.answer === 'cancel') return null
    if (saves.answer === 'throw') throw new Error('no space left')
    const file = { name, bytes: new Uint8Array(0), writes: [], kept: null }
    saves.files.push(file)
    return {
      path: `/tmp/${name}`,
      async write(offset, bytes) {
        file.writes.push([offset, bytes.length])
        const end = offset + bytes.length
        if (end > file.bytes.length) {
          const grown = new Uint8Array(end)
          grown.set(file.bytes)
          file.bytes = grown
        }
        file.bytes.set(bytes, offset)
      },
      async close({ keep = true } = {}) {
        file.kept = keep
      },
    }
  }),
}))

import { BLOCK_BYTES, LOG_READS, STALL_CHECK_MS, useLogsStore } from './logs.js'
import { useVehiclesStore } from './vehicles.js'

// The vehicle's log: byte p holds a value of its position, so a byte in the wrong place shows.
const logByte = (p) => (p * 7 + 3) & 255
const logBytes = (ofs, count) => Uint8Array.from({ length: count }, (_, i) => logByte(ofs + i))
// The file a download should leave: the log's bytes except in the holes, which stay zero.
function expectedFile(length, holes = []) {
  const bytes = logBytes(0, length)
  for (const [ofs, count] of holes) bytes.fill(0, ofs, ofs + count)
  return bytes
}

// toEqual walks a large array element by element: compare megabytes as buffers.
const sameBytes = (actual, expected) => expect(Buffer.compare(Buffer.from(actual), Buffer.from(expected))).toBe(0)

const flush = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve()
}

let sent
function fakeService() {
  return {
    subscribe: vi.fn(() => () => {}),
    requestLogList: () => sent.push(['list']),
    requestLogData: (id, ofs, count) => sent.push(['data', id, ofs, count]),
    requestLogEnd: () => sent.push(['end']),
  }
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  sent = []
  saves.answer = 'file'
  saves.files = []
})
afterEach(() => vi.useRealTimers())

function listedStore(entries = [[7, 450]]) {
  const logs = useLogsStore()
  logs.readMavlink(fakeService())
  logs.refreshList()
  entries.forEach(([id, size]) => logs.receiveLogEntry(id, entries.length, entries.at(-1)[0], 0, size))
  sent = []
  return logs
}

describe('the log list', () => {
  it('names and sizes each log, and sums the sizes once the list is complete', () => {
    const logs = listedStore([[7, 262144], [12345, 3 * 1048576 + 104858]])
    expect(logs.logFiles.map(({ name, size, date }) => [name, size, date])).toEqual([
      ['LOG_0007.bin', '256.0 KB', '---'], ['LOG_12345.bin', '3.1 MB', '---'],
    ])
    expect(logs.loading).toBe(false)
    expect(logs.usedStorage).toBe(3.4)
    expect(logs.storagePercent).toBe(0)
  })

  it.each([
    ['the empty answer lists nothing and ends the listing', [[0, 0, 0, 0, 0]], [], false],
    ['a repeated entry replaces its row', [[1, 2, 2, 0, 1048576], [1, 2, 2, 0, 1048576]], [1], true],
    ['a repeated entry does not complete the list by itself', [[1, 2, 2, 0, 1048576], [1, 2, 2, 0, 1048576], [2, 2, 2, 0, 1048576]], [1, 2], false],
  ])('%s', (what, entries, ids, stillLoading) => {
    const logs = useLogsStore()
    logs.refreshList()
    for (const entry of entries) logs.receiveLogEntry(...entry)
    expect(logs.logFiles.map((row) => row.id)).toEqual(ids)
    expect(logs.loading).toBe(stillLoading)
    if (!stillLoading) expect(logs.usedStorage).toBe(ids.length * 1)
  })

  it('takes LOG_ENTRY and LOG_DATA only from the active vehicle autopilot', () => {
    const logs = useLogsStore()
    const vehicles = useVehiclesStore()
    vehicles.ensureDevice(1, 1)
    vehicles.ensureDevice(1, 100)
    vehicles.selectDevice(1, 1)
    const from = (srcSystem, srcComponent) => ({ header: { srcSystem, srcComponent }, id: 1, num_logs: 1, last_log_num: 1, time_utc: 0, size: 90, ofs: 0, count: 90, data: new Uint8Array(90) })
    for (const [, args] of Object.values(LOG_READS)) {
      expect(args(from(1, 1), 1, logs)).not.toBeNull()
      expect(args(from(1, 100), 1, logs)).toBeNull()
      expect(args(from(2, 1), 2, logs)).toBeNull()
    }
  })

  it('ends the vehicle log session when the page is left after a listing, unless a download runs', async () => {
    const logs = listedStore()
    logs.leavePage()
    logs.leavePage()
    expect(sent).toEqual([['end']])

    logs.refreshList()
    logs.receiveLogEntry(7, 1, 7, 0, 450)
    sent = []
    logs.downloadLogToMemory('LOG_0007.bin')
    logs.leavePage()
    expect(sent.filter(([kind]) => kind === 'end')).toEqual([])
  })
})

// Steps: ['data', ofs, count] (the log's bytes there), ['short', ofs, count, bytes] (count with
// fewer real bytes), ['end', ofs] (count 0), ['silence', checks] (that many stall checks pass without
// data), ['cancel'], ['retry'], ['keep'], ['other', ofs, count] (another log's data).
const SCENARIOS = [
  {
    what: 'two packets of a 180-byte log finish it at 100 % without a stall check',
    size: 180, steps: [['data', 0, 90], ['data', 90, 90]],
    outcome: 'saved', file: [180], requests: [], ends: 1, progress: 100,
  },
  {
    what: 'holes after a silence are asked for by offset and length',
    size: 450, steps: [['data', 0, 90], ['data', 180, 90], ['data', 360, 90], ['silence', 1]],
    // Asked when the last packet came in, and again at the check.
    requests: [[90, 90], [270, 90], [90, 90], [270, 90]], incomplete: null, progress: 60,
  },
  {
    what: 'filling the holes finishes the log',
    size: 450, steps: [['data', 0, 90], ['data', 180, 90], ['data', 360, 90], ['silence', 1], ['data', 270, 90], ['data', 90, 90]],
    outcome: 'saved', file: [450], ends: 1, progress: 100,
  },
  {
    what: 'thirteen holes: one check asks for the first ten',
    size: 26 * 90, steps: [...Array.from({ length: 13 }, (_, i) => ['data', i * 180, 90]), ['silence', 1]],
    requests: Array.from({ length: 10 }, (_, i) => [i * 180 + 90, 90]),
  },
  {
    what: 'overlapping pieces are counted once, so the hole they leave is still asked for',
    size: 180, steps: [['data', 0, 90], ['data', 45, 90], ['silence', 1]],
    requests: [[135, 45]], progress: 75,
  },
  {
    what: 'a repeated packet replaces the first and counts once',
    size: 180, steps: [['data', 0, 90], ['data', 0, 90]],
    progress: 50, requests: [],
  },
  {
    what: 'a listed size short of the log keeps the last piece whole',
    size: 100, steps: [['data', 0, 90], ['data', 90, 90]],
    outcome: 'saved', file: [180], ends: 1,
  },
  {
    what: 'count 0 marks the end of a log shorter than listed, once all before it is there',
    size: 450, steps: [['data', 0, 90], ['end', 180], ['data', 90, 90]],
    outcome: 'saved', file: [180], ends: 1, progress: 100,
  },
  {
    what: 'count 0 answers never reset the retries',
    size: 450,
    steps: [['data', 0, 90], ['data', 180, 90], ['end', 270], ...Array.from({ length: 6 }, () => [['silence', 1], ['end', 270]]).flat()],
    incomplete: { missingBytes: 90, gaps: 1, toMemory: false }, ends: 1,
  },
  {
    what: 'six silent checks leave the log incomplete, not saved, and end the vehicle session',
    size: 450, steps: [['data', 0, 90], ['data', 180, 90], ['silence', 6]],
    incomplete: { missingBytes: 270, gaps: 2, toMemory: false }, ends: 1, progress: 40,
  },
  {
    what: 'a packet between checks resets the retries: six more silent checks are needed',
    size: 450, steps: [['data', 0, 90], ['silence', 5], ['data', 180, 90], ['silence', 5]],
    incomplete: null,
  },
  {
    what: 'Save partial keeps the file at its length with zeros in the holes',
    size: 450, steps: [['data', 0, 90], ['data', 180, 90], ['silence', 6], ['keep']],
    outcome: 'partial', file: [450, [[90, 90], [270, 180]]], ends: 1, progress: 0,
  },
  {
    what: 'Retry missing asks for the holes again and can still finish',
    size: 270, steps: [['data', 0, 90], ['silence', 6], ['retry'], ['data', 90, 90], ['data', 180, 90]],
    outcome: 'saved', file: [270], ends: 2,
  },
  {
    what: 'Cancel of an incomplete download removes the file',
    size: 270, steps: [['data', 0, 90], ['silence', 6], ['cancel']],
    outcome: 'cancelled', kept: false, ends: 1, progress: 0,
  },
  {
    what: 'Cancel while bytes come ends the vehicle session and removes the file',
    size: 450, steps: [['data', 0, 90], ['cancel'], ['data', 90, 90]],
    outcome: 'cancelled', kept: false, ends: 1, progress: 0,
  },
  {
    what: 'another log\'s data is ignored',
    size: 180, steps: [['other', 0, 90], ['other', 90, 90]],
    progress: 0, requests: [],
  },
  {
    what: 'a packet claiming more bytes than it holds counts only what it holds',
    size: 180, steps: [['short', 0, 90, 60], ['data', 90, 90], ['silence', 1]],
    requests: [[60, 30], [60, 30]],
  },
  {
    what: 'into memory: the bytes come back whole',
    memory: true, size: 270, steps: [['data', 180, 90], ['data', 0, 90], ['data', 90, 90]],
    outcome: { partial: false, missingBytes: 0 }, bytes: [270], ends: 1,
  },
  {
    what: 'into memory: a partial log says so',
    memory: true, size: 270, steps: [['data', 0, 90], ['silence', 6], ['keep']],
    outcome: { partial: true, missingBytes: 180 }, bytes: [270, [[90, 180]]], ends: 1,
  },
  {
    what: 'into memory: Cancel gives nothing back',
    memory: true, size: 270, steps: [['data', 0, 90], ['cancel']],
    outcome: null, ends: 1,
  },
]

async function runScenario({ size, memory, steps }) {
  const logs = listedStore([[7, size]])
  const outcome = { settled: false }
  const started = memory ? logs.downloadLogToMemory('LOG_0007.bin') : logs.downloadLog('LOG_0007.bin')
  started.then((value) => Object.assign(outcome, { settled: true, value }))
  await flush()
  for (const [kind, ofs, count, real] of steps) {
    if (kind === 'data') logs.receiveLogData(7, ofs, count, logBytes(ofs, 90))
    if (kind === 'short') logs.receiveLogData(7, ofs, count, logBytes(ofs, real))
    if (kind === 'other') logs.receiveLogData(8, ofs, count, logBytes(ofs, 90))
    if (kind === 'end') logs.receiveLogData(7, ofs, 0, new Uint8Array(90))
    if (kind === 'silence') vi.advanceTimersByTime(STALL_CHECK_MS * ofs)
    if (kind === 'cancel') logs.cancelDownload()
    if (kind === 'retry') logs.retryMissing()
    if (kind === 'keep') logs.keepPartial()
    await flush()
  }
  return { logs, outcome }
}

describe('a download', () => {
  it.each(SCENARIOS)('$what', async (row) => {
    const { logs, outcome } = await runScenario(row)
    const requests = sent.filter(([kind]) => kind === 'data')
    expect(requests[0]).toEqual(['data', 7, 0, row.size])
    if (row.requests) expect(requests.slice(1).map(([, , ofs, count]) => [ofs, count])).toEqual(row.requests)
    if ('outcome' in row) {
      expect(outcome.settled).toBe(true)
      if (row.outcome && typeof row.outcome === 'object') expect(outcome.value).toMatchObject(row.outcome)
      else expect(outcome.value).toBe(row.outcome)
      expect(logs.downloading).toBe(false)
    } else {
      expect(outcome.settled).toBe(false)
    }
    if ('incomplete' in row) expect(logs.incomplete).toEqual(row.incomplete)
    if (row.incomplete) expect(logs.downloadProgress).toBeLessThan(100)
    if ('ends' in row) expect(sent.filter(([kind]) => kind === 'end')).toHaveLength(row.ends)
    if ('progress' in row) expect(logs.downloadProgress).toBe(row.progress)
    if (row.file) {
      expect(saves.files[0].bytes).toEqual(expectedFile(...row.file))
      expect(saves.files[0].kept).toBe(true)
    }
    if ('kept' in row) expect(saves.files[0].kept).toBe(row.kept)
    if (row.bytes) expect(new Uint8Array(outcome.value.bytes)).toEqual(expectedFile(...row.bytes))
  })

  it('opens the save dialog first: a cancelled dialog asks the vehicle for nothing', async () => {
    saves.answer = 'cancel'
    const logs = listedStore()
    expect(await logs.downloadLog('LOG_0007.bin')).toBe('cancelled')
    expect(sent).toEqual([])
    expect(logs.downloading).toBe(false)
  })

  it('says why a file could not be opened', async () => {
    saves.answer = 'throw'
    const logs = listedStore()
    expect(await logs.downloadLog('LOG_0007.bin')).toBe('failed')
    expect(logs.downloadError).toBe('no space left')
    expect(sent).toEqual([])
  })

  it('starts nothing for an unknown name or while another download runs', async () => {
    const logs = listedStore([[1, 90], [2, 90]])
    expect(await logs.downloadLog('LOG_0009.bin')).toBeNull()
    logs.downloadLogToMemory('LOG_0001.bin')
    expect(await logs.downloadLogToMemory('LOG_0002.bin')).toBeNull()
    expect(await logs.downloadLog('LOG_0002.bin')).toBeNull()
    expect(sent.filter(([kind]) => kind === 'data')).toEqual([['data', 1, 0, 90]])
  })

  it('writes a file in whole 1 MiB blocks at their offsets, whatever order the packets come in', async () => {
    const size = Math.floor(2.5 * BLOCK_BYTES)
    const logs = listedStore([[7, size]])
    const done = logs.downloadLog('LOG_0007.bin')
    await flush()
    const packets = []
    for (let ofs = 0; ofs < size; ofs += 90) packets.push(ofs)
    // The second block's packets come in reverse order.
    const second = packets.filter((ofs) => ofs >= BLOCK_BYTES && ofs < 2 * BLOCK_BYTES).reverse()
    const order = [...packets.filter((ofs) => ofs < BLOCK_BYTES), ...second, ...packets.filter((ofs) => ofs >= 2 * BLOCK_BYTES)]
    for (const ofs of order) logs.receiveLogData(7, ofs, Math.min(90, size - ofs), logBytes(ofs, 90))
    expect(await done).toBe('saved')
    expect(saves.files[0].writes).toEqual([[0, BLOCK_BYTES], [BLOCK_BYTES, BLOCK_BYTES], [2 * BLOCK_BYTES, size - 2 * BLOCK_BYTES]])
    sameBytes(saves.files[0].bytes, expectedFile(size))
  })

  it('writes a block the stream has passed with its holes, and the late bytes into them', async () => {
    const size = 4 * BLOCK_BYTES
    const logs = listedStore([[7, size]])
    const done = logs.downloadLog('LOG_0007.bin')
    await flush()
    const lost = 90 * 100
    for (let ofs = 0; ofs < size; ofs += 90) if (ofs !== lost) logs.receiveLogData(7, ofs, Math.min(90, size - ofs), logBytes(ofs, 90))
    await flush()
    // The end came: the hole was asked for at once.
    expect(sent.filter(([kind]) => kind === 'data').slice(1)).toEqual([['data', 7, lost, 90]])
    logs.receiveLogData(7, lost, 90, logBytes(lost, 90))
    expect(await done).toBe('saved')
    expect(saves.files[0].writes).toContainEqual([lost, 90])
    expect(saves.files[0].writes.filter(([, length]) => length === BLOCK_BYTES)).toHaveLength(4)
    sameBytes(saves.files[0].bytes, expectedFile(size))
  })

  it('stops at the first write error and says so', async () => {
    const logs = listedStore([[7, BLOCK_BYTES]])
    const done = logs.downloadLog('LOG_0007.bin')
    await flush()
    const { openSaveStream } = await import('../services/fileDownload.js')
    const writer = await openSaveStream.mock.results.at(-1).value
    writer.write = async () => { throw new Error('disk full') }
    for (let ofs = 0; ofs < BLOCK_BYTES; ofs += 90) logs.receiveLogData(7, ofs, Math.min(90, BLOCK_BYTES - ofs), logBytes(ofs, 90))
    expect(await done).toBe('failed')
    expect(logs.downloadError).toBe('disk full')
    expect(saves.files[0].kept).toBe(false)
  })

  it('downloads every listed log in turn, and stops at a cancel', async () => {
    const logs = listedStore([[1, 90], [2, 90], [3, 90]])
    const all = logs.downloadAll()
    await flush()
    logs.receiveLogData(1, 0, 90, logBytes(0, 90))
    await flush()
    logs.cancelDownload()
    expect(await all).toBe('cancelled')
    expect(sent.filter(([kind]) => kind === 'data').map(([, id]) => id)).toEqual([1, 2])
    expect(saves.files.map((file) => [file.name, file.kept])).toEqual([['LOG_0001.bin', true], ['LOG_0002.bin', false]])
  })
})
