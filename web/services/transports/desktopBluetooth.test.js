import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeDesktopApi, deferred } from './fakeDesktopApi.js'
import { DesktopBluetoothTransport, onPickerCallEnded, pickerCallWaiting } from './desktopBluetooth.js'

const DEVICE = '/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01'

let api
let ended
let stopListening

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  api = createFakeDesktopApi()
  let ids = 0
  api.bleConnect.mockImplementation(async () => ({ connId: String(++ids), deviceId: DEVICE, deviceName: 'FC-1' }))
  ended = vi.fn()
  stopListening = onPickerCallEnded(ended)
})

afterEach(() => {
  stopListening()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function make() {
  const t = new DesktopBluetoothTransport({ api })
  const states = []
  t.onStateChange((s) => states.push(s))
  return { t, states }
}

describe('desktop Bluetooth transport: which device a connect asks for', () => {
  it('asks the picker on the user\'s connect and the chosen device by name on every reconnect', async () => {
    const { t, states } = make()
    const config = { peripheralId: '/org/bluez/hci0/dev_saved', peripheralName: 'saved' }
    await t.connect(config)
    expect(api.bleConnect.mock.calls).toEqual([['']])
    expect(config).toEqual({ peripheralId: DEVICE, peripheralName: 'FC-1' })

    api.fire('onBleClosed', '1')
    api.bleConnect.mockRejectedValueOnce('Preferred Bluetooth device not found')
    await vi.advanceTimersByTimeAsync(1000)
    expect(states.at(-1)).toBe('connecting')
    await vi.advanceTimersByTimeAsync(2000)
    expect(states.at(-1)).toBe('connected')
    expect(api.bleConnect.mock.calls).toEqual([[''], [DEVICE], [DEVICE]])

    await t.disconnect()
    await t.connect(config)
    expect(api.bleConnect).toHaveBeenLastCalledWith('')
  })

  it('does not fall back to the picker when the back end named no device', async () => {
    api.bleConnect.mockResolvedValueOnce({ connId: '1' })
    const { t } = make()
    await t.connect({})
    api.fire('onBleClosed', '1')
    await vi.advanceTimersByTimeAsync(120000)
    expect(api.bleConnect.mock.calls).toEqual([['']])
  })
})

describe('desktop Bluetooth transport: the end of a picker call', () => {
  it.each([
    ['fails', (answer) => answer.reject('No Bluetooth adapter found')],
    ['connects', (answer) => answer.resolve({ connId: '4', deviceId: DEVICE, deviceName: '' })],
  ])('is told when the call %s', async (_, settle) => {
    const answer = deferred()
    api.bleConnect.mockReturnValueOnce(answer.promise)
    const { t } = make()
    const connecting = t.connect({}).catch(() => {})
    expect(pickerCallWaiting()).toBe(true)
    expect(ended).not.toHaveBeenCalled()
    settle(answer)
    await connecting
    expect(pickerCallWaiting()).toBe(false)
    expect(ended).toHaveBeenCalledTimes(1)
  })

  it('is not told for a reconnect, which asks no picker', async () => {
    const { t } = make()
    await t.connect({})
    ended.mockClear()
    api.fire('onBleClosed', '1')
    await vi.advanceTimersByTimeAsync(1000)
    expect(api.bleConnect).toHaveBeenLastCalledWith(DEVICE)
    expect(ended).not.toHaveBeenCalled()
  })

  it('is told only for the newest call: one the back end superseded ends quietly', async () => {
    const first = deferred()
    const second = deferred()
    api.bleConnect.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise)
    const older = make().t.connect({}).catch(() => {})
    const newer = make().t.connect({}).catch(() => {})
    first.reject('Bluetooth device selection cancelled')
    await older
    expect(ended).not.toHaveBeenCalled()
    expect(pickerCallWaiting()).toBe(true)
    second.reject('User cancelled Bluetooth device selection')
    await newer
    expect(ended).toHaveBeenCalledTimes(1)
  })
})
