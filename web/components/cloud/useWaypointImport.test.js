import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { loadLocaleMessages } from '../../locales/index.js'
import { MissionFileError, parseWaypointsFile } from '../../services/mission/waypointFile.js'
import { buildWaypointUploadFile, createWaypointImporter, waypointUploadInfo } from './useWaypointImport.js'

const FILE_HOST = 'https://files.example/'
const BODY = 'QGC WPL 110\n1\t0\t3\t16\t0\t0\t0\t0\t22.5\t113.5\t40\t1\n'
const record = (fields) => ({ id: 7, firmwareType: 1, firmwareTypeLabel: 'ArduPilot / PX4', waypointUrl: `${FILE_HOST}m.waypoints`, ...fields })

beforeAll(() => Promise.all([loadLocaleMessages('en'), loadLocaleMessages('zh-CN')]))
beforeEach(() => { i18n.global.locale.value = 'en' })
afterEach(() => vi.unstubAllGlobals())

// answers: what the user says to each question, in order.
async function run(row, { answers = [], response = { ok: true, status: 200, text: BODY }, loadFromFile = () => {} } = {}) {
  const said = []
  const pending = [...answers]
  const dialog = {
    alert: vi.fn(async (message) => { said.push(['alert', message]) }),
    confirm: vi.fn(async (message, options) => { said.push(['confirm', options?.title ?? '', message, options?.variant]); return pending.shift() ?? false }),
  }
  const fetch = vi.fn(async () => ({ ok: response.ok, status: response.status, text: async () => response.text }))
  vi.stubGlobal('fetch', fetch)
  const loaded = []
  const fitMap = vi.fn()
  const onStaged = vi.fn()
  const importer = createWaypointImporter({
    loadFromFile: async (text) => { loaded.push(text); return loadFromFile(text) },
    dialog,
    t: i18n.global.t,
    fitMap,
    checkAddress: (url) => {
      if (!url.startsWith(FILE_HOST)) throw new Error('not a known address')
      return url
    },
  })
  const result = await importer(row, { onStaged })
  return { result, said, fetched: fetch.mock.calls, loaded, staged: onStaged.mock.calls.length, fitted: fitMap.mock.calls.length }
}

const badFile = () => { throw new MissionFileError('badRow', { line: 4, field: 'lat' }) }

describe('createWaypointImporter', () => {
  it.each([
    ['no url', record({ waypointUrl: '', url: '' }), {}, [['alert', 'Failed to download waypoint file: no url']], 0, 0],
    ['another firmware, declined', record({ firmwareType: 2, firmwareTypeLabel: 'INAV' }), { answers: [false] },
      [['confirm', 'Firmware mismatch', 'This file targets INAV but the current mode is ArduPilot. Continue importing?', 'warning']], 0, 0],
    ['an address of another host', record({ waypointUrl: 'https://elsewhere.example/m.waypoints' }), {},
      [['alert', 'Failed to download waypoint file: not a known address']], 0, 0],
    ['the file answered 404', record(), { response: { ok: false, status: 404, text: '' } },
      [['alert', 'Failed to download waypoint file: HTTP 404']], 1, 0],
    ['the file does not parse', record(), { loadFromFile: badFile },
      [['alert', 'Failed to parse waypoint file: Invalid waypoints file: line 4 has an invalid lat']], 1, 1],
  ])('stops: %s', async (_, row, options, said, fetches, loads) => {
    const outcome = await run(row, options)
    expect(outcome).toMatchObject({ result: false, said, staged: 0, fitted: 0 })
    expect(outcome.fetched).toHaveLength(fetches)
    expect(outcome.loaded).toHaveLength(loads)
  })

  it('names a bad file in the page\'s language', async () => {
    i18n.global.locale.value = 'zh-CN'
    const outcome = await run(record(), { loadFromFile: badFile })
    expect(outcome.said).toEqual([['alert', '解析航点文件失败：航点文件无效：第 4 行的 lat 无效']])
  })

  it.each([
    ['ArduPilot / PX4, no question', record(), [], ['alert']],
    ['no firmware named, no question', record({ firmwareType: null, firmwareTypeLabel: '' }), [], ['alert']],
    ['another firmware, accepted', record({ firmwareType: 3, firmwareTypeLabel: 'Betaflight' }), [true], ['confirm', 'alert']],
  ])('replaces the mission with the fetched file: %s', async (_, row, answers, steps) => {
    const outcome = await run(row, { answers })
    expect(outcome).toMatchObject({ result: true, loaded: [BODY], staged: 1, fitted: 1 })
    expect(outcome.said.map(([kind]) => kind)).toEqual(steps)
    expect(outcome.said.at(-1)).toEqual(['alert', 'Waypoints loaded into the editor'])
    const [[url, init]] = outcome.fetched
    expect(url).toBe(`${FILE_HOST}m.waypoints`)
    expect(init).toEqual({ credentials: 'omit' })
  })
})

describe('waypoint uploads', () => {
  it.each([
    ['ArduCopter V4.5.7 (2a3b4c5d)', 'Pixhawk6X', { fcVersion: '4.5.7', deviceName: 'Pixhawk6X' }],
    ['APM:Plane V4.6', ' CubeOrange ', { fcVersion: '4.6.0', deviceName: 'CubeOrange' }],
    ['v1.14.3.2 build', '---', { fcVersion: '1.14.3', deviceName: '' }],
    ['---', undefined, { fcVersion: '', deviceName: '' }],
    [undefined, null, { fcVersion: '', deviceName: '' }],
  ])('reads the version from %j', (firmwareVersion, deviceName, expected) => {
    expect(waypointUploadInfo({ firmwareVersion, deviceName })).toEqual({ firmware: 'ArduPilot', ...expected })
  })

  it('builds the file from home and the items, as a saved mission', async () => {
    const item = { seq: 1, frame: 3, command: 16, param1: 0, param2: 0, param3: 0, param4: 0, lat: 22.5, lng: 113.5, alt: 40, autocontinue: 1 }
    const file = buildWaypointUploadFile({ homePosition: { lat: 22.4, lng: 113.4, alt: null }, items: [item] }, 1741000000123)
    expect(file).toMatchObject({ name: 'mission-1741000000123.waypoints', type: 'text/plain' })
    expect(parseWaypointsFile(await file.text())).toEqual([
      { ...item, seq: 0, current: 1, frame: 0, lat: 22.4, lng: 113.4, alt: 0 },
      { ...item, current: 0 },
    ])
  })
})
