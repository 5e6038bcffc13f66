import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { loadLocaleMessages } from '../../locales/index.js'
import { createConfigImporter } from './useConfigImport.js'

const FILE_HOST = 'https://files.example/'
const COPTER = { softwareName: 'ArduCopter', vehicleType: 'copter', pluginId: 'ardupilot' }
const NO_FC = { softwareName: '---', vehicleType: '', pluginId: undefined }
const record = (fields) => ({ id: 1, firmwareType: 1, firmwareTypeLabel: 'ArduPilot / PX4', firmwareVersion: '4.5.7', configUrl: `${FILE_HOST}a.param`, ...fields })

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => { i18n.global.locale.value = 'en' })
afterEach(() => vi.unstubAllGlobals())

// answers: what the user says to each question, in order.
async function run(row, { vehicle = COPTER, params = 3, answers = [], response = { ok: true, status: 200, text: 'RTL_ALT,1500' }, importResult = { loaded: 1, skipped: 0, missed: 0 } } = {}) {
  const said = []
  const pending = [...answers]
  const dialog = {
    alert: vi.fn(async (message) => { said.push(['alert', message]) }),
    confirm: vi.fn(async (message, options) => { said.push(['confirm', options?.title ?? '', message]); return pending.shift() ?? false }),
  }
  const fetch = vi.fn(async () => ({ ok: response.ok, status: response.status, text: async () => response.text }))
  vi.stubGlobal('fetch', fetch)
  const parameters = { params: Array.from({ length: params }, (_, i) => ({ name: `P${i}` })), importParams: vi.fn(() => importResult) }
  const onStaged = vi.fn()
  const importer = createConfigImporter({
    parameters,
    vehicle: () => vehicle,
    dialog,
    t: i18n.global.t,
    checkAddress: (url) => {
      if (!url.startsWith(FILE_HOST)) throw new Error('not a known address')
      return url
    },
  })
  const result = await importer(row, { onStaged })
  return { result, said, fetched: fetch.mock.calls.map(([url]) => url), imported: parameters.importParams.mock.calls.map(([text]) => text), staged: onStaged.mock.calls.length }
}

describe('importConfigRow', () => {
  it.each([
    ['no url', record({ configUrl: '' }), {}, false, [['alert', 'Failed to download config: no url']], 0],
    ['no parameters loaded', record(), { params: 0 }, false, [['alert', 'No FC parameters loaded yet — open the Parameters page to load them first']], 0],
    ['another firmware, cancelled', record({ firmwareType: 2, firmwareTypeLabel: 'INAV' }), { answers: [false] },
      false, [['confirm', 'Firmware mismatch', 'This config targets INAV but the connected FC is ArduCopter2. Import anyway?']], 0],
    ['no FC, cancelled', record(), { vehicle: NO_FC, answers: [false] },
      false, [['confirm', '', 'No FC connected to compare firmware against; proceeding with "ArduPilot / PX4". Continue?']], 0],
    ['an old version, cancelled', record({ firmwareVersion: '4.2.1' }), { answers: [false] },
      false, [['confirm', 'Old firmware version', 'This config was made on firmware 4.2.1 (below 4.3) — there may be compatibility issues. Continue?']], 0],
    ['an address of another host', record({ configUrl: 'https://elsewhere.example/a.param' }), {},
      false, [['alert', 'Failed to download config: not a known address']], 0],
    ['the file answered 404', record(), { response: { ok: false, status: 404, text: '' } },
      false, [['alert', 'Failed to download config: HTTP 404']], 1],
  ])('stops: %s', async (_, row, options, result, said, fetches) => {
    const outcome = await run(row, options)
    expect(outcome).toMatchObject({ result, said, staged: 0, imported: [] })
    expect(outcome.fetched).toHaveLength(fetches)
  })

  it('asks about the version after the firmware, and goes on when both are accepted', async () => {
    const outcome = await run(record({ firmwareVersion: '4.2.1' }), { vehicle: NO_FC, answers: [true, true] })
    const steps = outcome.said.map(([kind, title, message]) => (kind === 'confirm' ? title || message.slice(0, 15) : kind))
    expect(steps).toEqual(['No FC connected', 'Old firmware version', 'alert'])
    expect(outcome).toMatchObject({ result: true, staged: 1 })
  })

  it.each([
    ['all values match', { loaded: 0, skipped: 0, missed: 0 }, 'Imported — all values already match'],
    ['values staged', { loaded: 4, skipped: 2, missed: 1 },
      'Staged 4 parameter(s); 2 device-specific (calibration/stats/stream rates) filtered out, 1 unmatched. Review on the Parameters page and write to the FC.'],
  ])('runs to the end: %s', async (_, importResult, message) => {
    const outcome = await run(record({ firmwareType: 2, firmwareTypeLabel: 'INAV' }), { answers: [true], importResult })
    expect(outcome).toMatchObject({ result: true, fetched: [`${FILE_HOST}a.param`], imported: ['RTL_ALT,1500'], staged: 1 })
    expect(outcome.said.at(-1)).toEqual(['alert', message])
  })

  it('fetches the file without the account token or cookies', async () => {
    await run(record())
    const [, init] = globalThis.fetch.mock.calls[0]
    expect(init?.headers).toBeUndefined()
    expect(init?.credentials).toBe('omit')
  })
})
