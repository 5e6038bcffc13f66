import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import ReceiverView from './ReceiverView.vue'
import { cleanUpPage, connectedState, freshPinia, mountPage } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The load fills the store as the reply decoder does; MSP_RC requests stay out until the test answers them.
const service = vi.hoisted(() => ({ fc: null, rcMap: [0, 1, 3, 2], receiverType: 'SERIAL', pendingRc: [] }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadReceiverData: async () => {
      const types = ['NONE', 'SERIAL', 'MSP']
      service.fc.RC_MAP = [...service.rcMap]
      service.fc.RC = { active_channels: 8, channels: [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000] }
      service.fc.RECEIVER_SETTINGS = {
        ...service.fc.RECEIVER_SETTINGS,
        receiver_type: { value: types.indexOf(service.receiverType), options: types, available: true },
        serialrx_provider: { value: 1, options: ['CRSF', 'SBUS'], available: true },
      }
    },
    loadRcData: vi.fn(() => new Promise((resolve) => service.pendingRc.push(resolve))),
    saveReceiverAndReboot: vi.fn(async () => { service.savedMap = [...service.fc.RC_MAP] }),
    setRawRx: vi.fn(async () => true),
    loadStatus: vi.fn(async () => {}),
  },
}))
const { mspService } = await import('../../services/mspService.js')

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  pinia = freshPinia()
  fc = useInavFcStore()
  Object.assign(service, { fc, rcMap: [0, 1, 3, 2], receiverType: 'SERIAL', pendingRc: [], savedMap: null })
  vi.clearAllMocks()
  connection.state = connectedState()
})
afterEach(() => {
  cleanUpPage(view)
  view = null
  vi.useRealTimers()
})

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms)
  for (let i = 0; i < 4; i++) await nextTick()
}

async function open() {
  view = mountPage(ReceiverView, pinia)
  await settle()
}

const $ = (css) => document.querySelector(css)
const mapBox = () => $('[data-test="receiver-map"]')
const saveButton = () => $('[data-test="inav-page-save"]')
async function typeMap(text) {
  mapBox().value = text
  mapBox().dispatchEvent(new Event('input'))
  await settle()
}

describe('the receiver page: channel map', () => {
  it('shows the stored map as letters and saves a typed one as the controller\'s map', async () => {
    await open()
    expect(mapBox().value).toBe('AETR')
    await typeMap('TAER')
    saveButton().click()
    await settle()
    expect(mspService.saveReceiverAndReboot).toHaveBeenCalledTimes(1)
    expect(service.savedMap).toEqual([1, 2, 3, 0])
  })

  it('marks a fifth letter invalid with Save disabled, and gives the last valid map back on leaving the box', async () => {
    await open()
    await typeMap('TAER')
    await typeMap('TAERA')
    expect([mapBox().getAttribute('aria-invalid'), saveButton().disabled]).toEqual(['true', true])
    expect($('[data-test="receiver-map-invalid"]').textContent).toContain('Channel map is invalid')
    mapBox().dispatchEvent(new Event('blur'))
    await settle()
    expect([mapBox().value, mapBox().getAttribute('aria-invalid'), saveButton().disabled]).toEqual(['TAER', 'false', false])
    expect(fc.RC_MAP).toEqual([1, 2, 3, 0])
  })

  it('sets the map from a preset', async () => {
    await open()
    const preset = $('[data-test="receiver-map-preset"]')
    preset.value = '2'
    preset.dispatchEvent(new Event('change'))
    await settle()
    expect([mapBox().value, fc.RC_MAP]).toEqual(['TAER', [1, 2, 3, 0]])
  })
})

describe('the receiver page: live channels and control sticks', () => {
  it('asks for the channels every 25 ms with never two requests out, and not while the sticks are open', async () => {
    service.receiverType = 'MSP'
    await open()
    await settle(100)
    expect(mspService.loadRcData).toHaveBeenCalledTimes(1)
    service.pendingRc.shift()()
    await settle(25)
    expect(mspService.loadRcData).toHaveBeenCalledTimes(2)
    service.pendingRc.shift()()
    $('[data-test="receiver-open-sticks"]').click()
    await settle(200)
    expect(mspService.loadRcData).toHaveBeenCalledTimes(2)
    $('[data-test="control-sticks-close"]').click()
    await settle(25)
    expect(mspService.loadRcData).toHaveBeenCalledTimes(3)
  })

  it('offers the control sticks only for an MSP receiver', async () => {
    await open()
    expect($('[data-test="receiver-open-sticks"]')).toBeNull()
    expect($('[data-test="receiver-serial-note"]')).not.toBeNull()
  })

  it('ends a running stream with the rest frame when the page goes away', async () => {
    service.receiverType = 'MSP'
    await open()
    $('[data-test="receiver-open-sticks"]').click()
    await settle()
    $('[data-test="control-sticks-enable"]').click()
    await settle()
    const dialog = useDialogState()
    expect(dialog.state.variant).toBe('danger')
    dialog.close(true)
    await settle(100)
    expect($('[data-test="control-sticks-enable"]').textContent.trim()).toBe('Controls enabled')
    expect(mspService.setRawRx.mock.calls.length).toBeGreaterThan(0)
    view.unmount()
    view = null
    await settle()
    expect(mspService.setRawRx.mock.calls.at(-1)).toEqual([
      [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000], { final: true },
    ])
  })
})
