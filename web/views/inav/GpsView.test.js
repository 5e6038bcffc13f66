import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import GpsView from './GpsView.vue'
import { connectedState, freshPinia, mountPage, settle as settleRounds } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The map is looked at in its own tests and end to end.
vi.mock('./gps/GpsMapCard.vue', () => ({ default: { render: () => null } }))
// The loads put the controller the test chose into the store, as the reply decoders do.
const service = vi.hoisted(() => ({ fc: null, controller: null }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadGpsConfig: vi.fn(async () => {
      const { fc, controller } = service
      fc.FEATURES = controller.features
      fc.SERIAL_CONFIG = { ports: structuredClone(controller.ports) }
      fc.MISC = { ...fc.MISC, gps_type: 0, gps_ubx_sbas: 2 }
    }),
    getSetting: vi.fn(async (name) => service.controller.settings[name] ?? null),
    loadGpsData: vi.fn(async () => { service.fc.GPS_DATA = { ...service.fc.GPS_DATA, hwVersion: service.controller.hwVersion } }),
    loadAdsbList: vi.fn(async () => {}),
    saveGpsAndReboot: vi.fn(async () => {}),
  },
}))
const { mspService } = await import('../../services/mspService.js')

const GPS_FEATURE = 1 << 7
const port = (identifier, functions = [], sensors_baudrate = '115200') => ({
  identifier, functions, msp_baudrate: '115200', sensors_baudrate, telemetry_baudrate: 'AUTO', peripherals_baudrate: '115200',
})
const onOff = { table: { values: ['OFF', 'ON'] } }
const controller = (fields = {}) => ({
  features: GPS_FEATURE | 1,
  ports: [port(20, ['MSP']), port(0, ['TELEMETRY_MAVLINK']), port(1, ['GPS'], '38400')],
  hwVersion: 900,
  settings: {
    gps_ublox_nav_hz: { setting: {}, value: 8 },
    gps_ublox_use_galileo: { setting: onOff, value: 0 },
    gps_ublox_use_beidou: { setting: onOff, value: 0 },
    gps_ublox_use_glonass: { setting: onOff, value: 1 },
    tz_offset: { setting: {}, value: 60 },
    tz_automatic_dst: { setting: { table: { values: ['OFF', 'EU', 'USA'] } }, value: 2 },
  },
  ...fields,
})

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
  vi.clearAllMocks()
  pinia = freshPinia()
  fc = useInavFcStore()
  service.fc = fc
  connection.state = connectedState()
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const settle = () => settleRounds(8)

async function open(state, { version = '8.0.0', activeSensors = 0b1111 } = {}) {
  service.controller = state
  fc.CONFIG = { ...fc.CONFIG, flightControllerVersion: version, activeSensors }
  view = mountPage(GpsView, pinia)
  await settle()
}

const control = (name) => document.querySelector(`[data-field="${name}"]`)
async function choose(name, value) {
  const select = control(name)
  select.value = value
  select.dispatchEvent(new Event('change'))
  await settle()
}

describe('the GPS page', () => {
  it('shows what the controller holds once loaded, its choosers included', async () => {
    await open(controller())
    expect(['port', 'baud', 'gps_ubx_sbas', 'autoDst', 'presetMode', 'rate'].map((name) => control(name).value))
      .toEqual(['1', '38400', '2', '2', 'manual', '8'])
    expect(control('glonass').checked).toBe(true)
    expect(document.querySelector('[data-test="gps-detected"]').textContent).toContain('u-blox M9 (Precision Mode) detected')
  })

  it('with Auto-detect on an M9 saves the records and the settings in their order', async () => {
    await open(controller())
    await choose('presetMode', 'auto')
    expect(control('presetMode').value).toBe('m9-precision')
    await choose('port', '0')
    expect(useInavSessionStore().unsavedPages).toEqual(['inav.gps'])

    document.querySelector('[data-test="inav-page-save"]').click()
    await settle()
    expect(mspService.saveGpsAndReboot).toHaveBeenCalledWith([
      { name: 'gps_ublox_nav_hz', value: 5 }, { name: 'gps_ublox_use_galileo', value: 1 },
      { name: 'gps_ublox_use_beidou', value: 1 }, { name: 'gps_ublox_use_glonass', value: 0 },
      { name: 'tz_offset', value: 60 }, { name: 'tz_automatic_dst', value: 2 },
    ])
    expect(fc.SERIAL_CONFIG.ports.map((p) => [p.identifier, p.functions, p.sensors_baudrate])).toEqual([
      [20, ['MSP'], '115200'], [0, ['TELEMETRY_MAVLINK', 'GPS'], '38400'], [1, [], '38400'],
    ])
    expect(fc.FEATURES & GPS_FEATURE).toBe(GPS_FEATURE)
    expect(useInavSessionStore().unsavedPages).toEqual([])
  })

  it.each([
    ['INAV 8 with a MAVLink port', '8.0.0', controller(), 0b1111, { gps: true, adsb: true }],
    ['an older INAV', '7.1.0', controller(), 0b1111, { gps: true, adsb: false }],
    ['no MAVLink port', '8.0.0', controller({ ports: [port(1, ['GPS'])] }), 0b1111, { gps: true, adsb: false }],
    ['the GPS sensor not active', '8.0.0', controller(), 0b0111, { gps: false, adsb: true }],
  ])('polls live with %s', async (_, version, state, activeSensors, polled) => {
    await open(state, { version, activeSensors })
    vi.clearAllMocks()
    vi.advanceTimersByTime(1000)
    await settle()
    expect({ gps: mspService.loadGpsData.mock.calls.length > 0, adsb: mspService.loadAdsbList.mock.calls.length > 0 }).toEqual(polled)
    expect(document.querySelector('[data-test="gps-adsb"]') !== null).toBe(polled.adsb)
  })

  it('stops polling when the link goes', async () => {
    await open(controller())
    connection.state.connected = false
    await settle()
    vi.clearAllMocks()
    vi.advanceTimersByTime(1000)
    expect(mspService.loadGpsData).not.toHaveBeenCalled()
  })
})
