import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import BleDevicePicker from './BleDevicePicker.vue'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { DesktopBluetoothTransport } from '../services/transports/desktopBluetooth.js'
import { createFakeDesktopApi, deferred } from '../services/transports/fakeDesktopApi.js'

const device = (deviceId, deviceName, rssi = -60) => ({
  deviceId, deviceName, address: deviceId.slice(-17).replaceAll('_', ':'), rssi, serviceUuids: [],
})
const A = device('/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01', 'FC-1')
const B = device('/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02', 'SpeedyBee F405')

let api
let view

function fakeApi() {
  const fake = createFakeDesktopApi()
  const listeners = new Set()
  fake.onBleDevicesUpdated = vi.fn((callback) => {
    listeners.add(callback)
    return () => listeners.delete(callback)
  })
  fake.report = (items) => {
    for (const callback of [...listeners]) callback(items)
  }
  fake.reportListeners = () => listeners.size
  fake.bleSelectDevice = vi.fn(async () => null)
  fake.bleCancelSelect = vi.fn(async () => null)
  return fake
}

// A connect through the desktop transport as the connection dialog makes it; the back end then announces the scan.
async function startChoice() {
  const answer = deferred()
  api.bleConnect.mockReturnValueOnce(answer.promise)
  const connecting = new DesktopBluetoothTransport({ api }).connect({}).catch((e) => e)
  api.report([])
  await nextTick()
  return { answer, connecting }
}

async function report(...items) {
  api.report(items)
  await nextTick()
}

const dialog = () => document.querySelector('.bm-overlay:not(.bm-leave-active)')
const rows = () => [...document.querySelectorAll('[data-test="ble-device"]')]
const rowTexts = () => rows().map((r) => [...r.children].map((c) => c.textContent))
const hint = () => document.querySelector('.bdp-hint')?.textContent

beforeAll(() => loadLocaleMessages('zh-CN').then(() => loadLocaleMessages('en')))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  api = fakeApi()
  window.desktopAPI = api
  view = mount(BleDevicePicker)
})
afterEach(() => {
  view?.unmount()
  view = null
  delete window.desktopAPI
  document.body.innerHTML = ''
})

describe('BleDevicePicker', () => {
  it('opens on the scan\'s first empty report with only the turning icon and "Scanning..."', async () => {
    expect(dialog()).toBeNull()
    await startChoice()
    expect(dialog().querySelector('.bm-title').textContent).toBe('Select BLE Device')
    expect(dialog().querySelector('.bdp-scanning').textContent.trim()).toBe('Scanning...')
    expect(dialog().querySelector('.bdp-scanning .bdp-turning')).not.toBeNull()
    expect(rows()).toEqual([])
    expect(dialog().querySelector('[data-test="ble-cancel"]').textContent.trim()).toBe('Cancel')
  })

  it('lists each device once, as first reported, and counts them', async () => {
    await startChoice()
    await report(A)
    await report(B)
    await report({ ...A, deviceName: 'renamed', rssi: -40 })
    expect(rowTexts()).toEqual([['FC-1', A.deviceId], ['SpeedyBee F405', B.deviceId]])
    expect(hint()).toBe('Scanning... (2)')
    expect(dialog().querySelector('.bdp-scanning')).toBeNull()
  })

  it('lists a device without a name as "Unknown", beside its identifier, and shows a name as text', async () => {
    await startChoice()
    await report(device('/org/bluez/hci0/dev_AA_BB_CC_DD_EE_03', ''), device('/org/bluez/hci0/dev_AA_BB_CC_DD_EE_04', '<b>x</b>'))
    expect(rowTexts()).toEqual([['Unknown', '/org/bluez/hci0/dev_AA_BB_CC_DD_EE_03'], ['<b>x</b>', '/org/bluez/hci0/dev_AA_BB_CC_DD_EE_04']])
    expect(rows()[1].querySelector('b')).toBeNull()
    i18n.global.locale.value = 'zh-CN'
    await nextTick()
    expect(rowTexts()[0][0]).toBe('未知设备')
  })

  it.each([
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    ['the Cancel button', () => dialog().querySelector('[data-test="ble-cancel"]').click()],
    ['the close button', () => dialog().querySelector('.bm-close').click()],
    ['a click on the overlay', () => {
      dialog().dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
      dialog().dispatchEvent(new MouseEvent('click', { bubbles: true }))
    }],
  ])('cancels on %s, closes, and ignores reports until the next scan', async (_, act) => {
    await startChoice()
    await report(A)
    act()
    await nextTick()
    expect(api.bleCancelSelect).toHaveBeenCalledTimes(1)
    expect(api.bleSelectDevice).not.toHaveBeenCalled()
    expect(dialog()).toBeNull()
    await report(B)
    expect(dialog()).toBeNull()
    await startChoice()
    expect(rows()).toEqual([])
  })

  it('hands a clicked device to the waiting call and closes before the call has connected', async () => {
    const { answer } = await startChoice()
    await report(A, B)
    rows()[1].click()
    await nextTick()
    expect(api.bleSelectDevice).toHaveBeenCalledWith(B.deviceId)
    expect(api.bleCancelSelect).not.toHaveBeenCalled()
    expect(dialog()).toBeNull()
    answer.reject('Unsupported device (service UUID mismatch)')
  })

  it('starts over on a new empty report while choosing', async () => {
    await startChoice()
    await report(A, B)
    await startChoice()
    expect(rows()).toEqual([])
    await report(B)
    expect(rowTexts()).toEqual([['SpeedyBee F405', B.deviceId]])
    expect(hint()).toBe('Scanning... (1)')
  })

  it('closes when its connect call ends without a choice, sending nothing, and a late report of that call opens nothing', async () => {
    const { answer, connecting } = await startChoice()
    await report(A)
    answer.reject('No Bluetooth adapter found')
    expect((await connecting).message).toBe('No Bluetooth adapter found')
    await nextTick()
    expect(dialog()).toBeNull()
    expect(api.bleCancelSelect).not.toHaveBeenCalled()
    await report()
    expect(dialog()).toBeNull()
  })

  it('opens at once, and fills from the next report, when mounted while a connect already waits for a choice', async () => {
    view.unmount()
    const { answer } = await startChoice()
    view = mount(BleDevicePicker)
    await nextTick()
    expect(dialog().querySelector('.bdp-scanning').textContent.trim()).toBe('Scanning...')
    await report(A)
    expect(rowTexts()).toEqual([['FC-1', A.deviceId]])
    answer.reject('No Bluetooth adapter found')
  })

  it('ends its subscription when unmounted', async () => {
    expect(api.reportListeners()).toBe(1)
    view.unmount()
    view = null
    expect(api.reportListeners()).toBe(0)
  })

  it('renders nothing and subscribes to nothing in a plain browser', async () => {
    view.unmount()
    api = fakeApi()
    api.isDesktop = false
    window.desktopAPI = api
    view = mount(BleDevicePicker)
    api.report([])
    await nextTick()
    expect(api.onBleDevicesUpdated).not.toHaveBeenCalled()
    expect(dialog()).toBeNull()
    expect(document.querySelector('[data-test="ble-picker"]')).toBeNull()
  })
})
