import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import PortsView from './PortsView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The load puts the ports the test chose into the store, as the reply decoder does.
const service = vi.hoisted(() => ({ ports: [] }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadSerialPorts: async () => { service.fc.SERIAL_CONFIG = { ports: structuredClone(service.ports) } },
    saveSerialPorts: vi.fn(async () => {}),
    reboot: vi.fn(async () => {}),
  },
}))

const port = (identifier, functions = []) => ({
  identifier, functions, msp_baudrate: '115200', sensors_baudrate: '115200', telemetry_baudrate: 'AUTO', peripherals_baudrate: '115200',
})

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  fc = useInavFcStore()
  service.fc = fc
  connection.state = connectedState()
})
afterEach(() => cleanUpPage(view))

async function open(ports) {
  service.ports = ports
  view = mountPage(PortsView, pinia)
  await settle()
}

const box = (identifier, name) => document.querySelector(`[data-port="${identifier}"] input[data-field="${name}"]`)
async function tick(identifier, name) {
  box(identifier, name).click()
  await settle()
}

describe('the ports page', () => {
  it('with no port but USB says so and keeps Save disabled', async () => {
    await open([port(20, ['MSP'])])
    expect(document.querySelector('[data-test="ports-empty"]').textContent).toBe('No port data — check that the FC is connected and running iNav.')
    const saves = [...document.querySelectorAll('[data-test="inav-page-save"]')]
    expect(saves.map((b) => [b.textContent.trim(), b.disabled])).toEqual([['Save and Reboot', true]])
  })

  it('puts each change into the store as a new record and counts it as unsaved', async () => {
    await open([port(20, ['MSP']), port(0, ['RX_SERIAL']), port(1)])
    const before = fc.SERIAL_CONFIG
    await tick(1, 'RX_SERIAL')
    expect(fc.SERIAL_CONFIG).not.toBe(before)
    expect(fc.SERIAL_CONFIG.ports.map((p) => p.functions)).toEqual([['MSP'], [], ['RX_SERIAL']])
    expect(before.ports[1].functions).toEqual(['RX_SERIAL'])
    expect(useInavSessionStore().unsavedPages).toEqual(['inav.ports'])
    expect(dialog().visible).toBe(false)
  })

  it('warns once a third port carries MSP, keeps the tick, and warns again after the next change', async () => {
    await open([port(20, ['MSP']), port(0), port(1, ['MSP']), port(2)])
    expect(dialog().visible).toBe(false)
    await tick(0, 'MSP')
    expect([dialog().title, dialog().message]).toEqual(['MSP Port Warning',
      'You have configured more than 2 MSP ports. This may affect performance and stability. Consider disabling MSP on ports where it is not needed.'])
    expect(box(0, 'MSP').checked).toBe(true)
    useDialogState().close(undefined)
    await settle()
    await tick(2, 'RX_SERIAL')
    expect(dialog().visible).toBe(true)
  })

  it('warns after a load that finds three MSP ports', async () => {
    await open([port(20, ['MSP']), port(0, ['MSP']), port(1, ['MSP'])])
    expect(dialog().title).toBe('MSP Port Warning')
  })
})
