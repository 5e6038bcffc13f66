import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import ConfigurationView from './ConfigurationView.vue'
import { connectedState, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The load puts the records the test chose into the store, as the reply decoder does.
const service = vi.hoisted(() => ({ records: {} }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadConfigurationData: async () => {
      for (const [name, value] of Object.entries(service.records)) service.fc[name] = { ...service.fc[name], ...value }
    },
    saveConfigurationAndReboot: vi.fn(async () => {}),
  },
}))

let pinia
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  service.fc = useInavFcStore()
  connection.state = connectedState()
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

async function open(records) {
  service.records = records
  view = mountPage(ConfigurationView, pinia)
  await settle()
}

const i2c = (value) => ({ i2c_speed: { value, options: ['400KHZ', '800KHZ', '100KHZ'], available: true } })
const text = (test) => document.querySelector(`[data-test="${test}"]`)?.textContent ?? null

describe('the configuration page', () => {
  it.each([
    ['a transmitter of type 255 hides the card', 255, false],
    ['a transmitter of type 3 shows it', 3, true],
  ])('%s', async (_, deviceType, shown) => {
    await open({ VTX_CONFIG: { device_type: deviceType, band: 1, channel: 1, power: 1 } })
    expect(Boolean(text('config-features'))).toBe(true)
    expect(Boolean(text('config-vtx'))).toBe(shown)
  })

  it.each([
    [0, 'Consider switching to 800 kHz for better sensor throughput.'],
    [1, null],
    [2, 'This bus speed is too low and may starve the sensors.'],
  ])('I2C speed %i gives the note %j', async (value, note) => {
    await open({ CONFIG_SETTINGS: i2c(value) })
    expect(text('config-i2c-note')).toBe(note)
  })
})
