import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import en from '../../locales/en/rcInput.js'
import { PORT_ID } from '../../services/rc/fakeReceiverApi.js'
import { claimOverride, overrideOwner, resetOverrideGate, takeOwedOverrideRelease } from '../../services/rc/overrideGate.js'
import { crsfFrame, sbusFrame } from '../../services/rc/testFrames.js'
import { useConnectionStore } from '../../stores/connection.js'
import RCInputPanel from './RCInputPanel.vue'

const fakes = vi.hoisted(() => ({ api: null, service: null }))

vi.mock('../../services/desktopAPI.js', async (importOriginal) => {
  const { createFakeReceiverApi } = await import('../../services/rc/fakeReceiverApi.js')
  fakes.api = createFakeReceiverApi()
  return { ...(await importOriginal()), desktopAPI: fakes.api, default: fakes.api }
})
vi.mock('../../services/platform.js', async (importOriginal) => ({ ...(await importOriginal()), isDesktopShell: () => true }))
// The vehicle link as the panel sees it: up or not, its serial port, and the MAVLink service.
vi.mock('../../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { markRaw, ref } = await import('vue')
  const { createFakeOverrideService } = await import('../../services/rc/fakeReceiverApi.js')
  return {
    useConnectionStore: defineStore('connection', () => {
      fakes.service = markRaw(createFakeOverrideService())
      return {
        connected: ref(true), transportType: ref('serial'), serialConfig: ref({ baudRate: 115200, portPath: '/dev/ttyACM0' }),
        mavlink: ref(fakes.service),
      }
    }),
  }
})
vi.mock('../../stores/telemetry.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useTelemetryStore: defineStore('telemetry', () => ({ armed: ref(false) })) }
})

const PORTS = [{ path: '/dev/ttyACM0', manufacturer: 'ArduPilot' }, { path: '/dev/ttyUSB0', manufacturer: 'FTDI' }, { path: '/dev/ttyUSB1' }]
const ALL_1500 = new Array(16).fill(1500)
const dialog = useDialogState()
let panel = null

const $ = (test) => panel.host.querySelector(`[data-test="${test}"]`)
const text = (test) => $(test)?.textContent.trim()
const settle = () => vi.advanceTimersByTimeAsync(0)

async function openPanel({ ports = PORTS } = {}) {
  fakes.api.serialList.mockResolvedValue(ports)
  panel = mount(RCInputPanel)
  await settle()
  expect(panel.host.querySelector('.ri-body')).toBe(null)
  $('rc-input-header').click()
  await settle()
}

async function connectReceiver() {
  $('rc-input-connect').click()
  await settle()
  expect(text('rc-input-badge')).toBe(en.on)
}

// Answers the confirm the override button asks.
async function answer(yes) {
  expect(dialog.state.visible).toBe(true)
  dialog.close(yes)
  await settle()
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  resetOverrideGate()
  fakes.api.serialOpen.mockClear()
  fakes.api.serialClose.mockClear()
})
afterEach(async () => {
  panel?.unmount()
  panel = null
  await settle()
  if (dialog.state.visible) dialog.dismiss()
  vi.useRealTimers()
})

describe('receiver port', () => {
  it('lists the ports but the vehicle link own, chooses the first and opens it with the chosen protocol', async () => {
    await openPanel()
    const labels = [...$('rc-input-port').options].map((o) => o.textContent)
    expect(labels).toEqual([en.selectPort, '/dev/ttyUSB0 (FTDI)', '/dev/ttyUSB1'])
    expect($('rc-input-port').value).toBe('/dev/ttyUSB0')
    expect($('rc-input-baud').value).toBe('420000')
    await connectReceiver()
    expect(fakes.api.serialOpen).toHaveBeenCalledWith('/dev/ttyUSB0', { baudRate: 420000 })
    for (const test of ['rc-input-protocol', 'rc-input-baud', 'rc-input-port', 'rc-input-refresh']) expect($(test).disabled).toBe(true)
    fakes.api.emit('data', PORT_ID, crsfFrame({ raws: new Array(16).fill(992) }))
    await vi.advanceTimersByTimeAsync(1000)
    expect(text('rc-input-fps')).toBe(`1 ${en.fps}`)
    expect([...panel.host.querySelectorAll('[data-field="value"]')].map((v) => Number(v.textContent))).toEqual(ALL_1500)
  })

  it('SBUS: one baud choice, the failsafe flag shown', async () => {
    await openPanel()
    $('rc-input-protocol').value = 'sbus'
    $('rc-input-protocol').dispatchEvent(new Event('change'))
    await settle()
    expect($('rc-input-baud').disabled).toBe(true)
    await connectReceiver()
    expect(fakes.api.serialOpen).toHaveBeenCalledWith('/dev/ttyUSB0', { baudRate: 100000, parity: 'even', stopBits: 2 })
    fakes.api.emit('data', PORT_ID, sbusFrame({ flags: 0x08 }))
    await settle()
    expect(text('rc-input-failsafe')).toBe(en.failsafe)
  })

  it('no ports: the note shows and Connect is disabled', async () => {
    await openPanel({ ports: [PORTS[0]] })
    expect(text('rc-input-no-ports')).toBe(en.noPorts)
    expect($('rc-input-connect').disabled).toBe(true)
  })

  it('a refused open shows its message in the error line', async () => {
    await openPanel()
    fakes.api.serialOpen.mockRejectedValueOnce('Failed to set parity on /dev/ttyUSB0')
    $('rc-input-connect').click()
    await settle()
    expect(text('rc-input-error')).toBe('Failed to set parity on /dev/ttyUSB0')
    expect($('rc-input-badge')).toBe(null)
  })
})

describe('override', () => {
  it.each([
    ['the vehicle link is down', () => { useConnectionStore().connected = false }, en.connectFcFirst],
    ['the keyboard sends overrides', () => claimOverride('keyboard'), en.keyboardOverriding],
  ])('refused while %s, with the reason as its title', async (name, arrange, title) => {
    await openPanel()
    await connectReceiver()
    arrange()
    await settle()
    expect($('rc-input-override').disabled).toBe(true)
    expect($('rc-input-override').title).toBe(title)
  })

  it('asks first; declined, nothing is sent', async () => {
    await openPanel()
    await connectReceiver()
    $('rc-input-override').click()
    await answer(false)
    fakes.api.emit('data', PORT_ID, crsfFrame())
    await vi.advanceTimersByTimeAsync(200)
    expect(fakes.service.sent).toEqual([])
    expect(overrideOwner()).toBe(null)
  })

  it('confirmed, forwards; the vehicle link dropping stops it and owes the release', async () => {
    await openPanel()
    await connectReceiver()
    $('rc-input-override').click()
    await answer(true)
    expect(text('rc-input-badge')).toBe(en.overrideOn)
    fakes.api.emit('data', PORT_ID, crsfFrame({ raws: new Array(16).fill(992) }))
    await vi.advanceTimersByTimeAsync(50)
    expect(fakes.service.sent).toEqual([ALL_1500])
    useConnectionStore().connected = false
    await vi.advanceTimersByTimeAsync(500)
    expect(fakes.service.sent).toEqual([ALL_1500])
    expect(text('rc-input-badge')).toBe(en.on)
    expect(takeOwedOverrideRelease({ joystickProtocol: 'rc_override' })).toBe(true)
  })

  it('leaving the page while forwarding sends one release and closes the receiver port', async () => {
    await openPanel()
    await connectReceiver()
    $('rc-input-override').click()
    await answer(true)
    fakes.api.emit('data', PORT_ID, crsfFrame())
    await vi.advanceTimersByTimeAsync(50)
    panel.unmount()
    panel = null
    await vi.advanceTimersByTimeAsync(500)
    expect(fakes.service.sent.slice(1)).toEqual([[]])
    expect(fakes.api.serialClose).toHaveBeenCalledWith(PORT_ID)
    expect(overrideOwner()).toBe(null)
  })
})
