import { afterEach, describe, expect, it, vi } from 'vitest'
import { guardState, linkChip, loadPercent } from './connectionGuardState.js'
import {
  errorMessageKey, portLabel, portText, tcpPortFromText, transportCards, udpLocalPortFromText, udpRemotePortFromText,
} from './connectionSettingsFields.js'
import { deviceButton } from './deviceSelectorLabels.js'
import { AUTO_QUIT_MS, beforeQuit, createQuitCountdown, LAST_SENDS_MS } from './quitCountdown.js'
import en from '../locales/en.js'

describe('connection settings fields', () => {
  it.each([
    ['5762', tcpPortFromText, 5762],
    ['abc', tcpPortFromText, 5760],
    ['0', tcpPortFromText, 5760],
    ['', tcpPortFromText, 5760],
    ['57a', tcpPortFromText, 5760],
    ['70000', tcpPortFromText, 5760],
    [' 14551 ', udpLocalPortFromText, 14551],
    ['x', udpLocalPortFromText, 14550],
    ['', udpRemotePortFromText, 0],
    ['nope', udpRemotePortFromText, 0],
    ['14555', udpRemotePortFromText, 14555],
  ])('"%s" stores %#', (text, convert, expected) => {
    expect(convert(text)).toBe(expected)
  })

  it('shows an unset remote port as an empty field', () => {
    expect(portText(0, { emptyWhenZero: true })).toBe('')
    expect(portText(0)).toBe('0')
    expect(portText(14550, { emptyWhenZero: true })).toBe('14550')
  })

  const hasKey = (key) => key.split('.').reduce((node, part) => node?.[part], en) !== undefined
  it.each([
    ['timeout', 'Connection timed out. Ensure the device is powered on and ready.'],
    ['tcp_generic', 'TCP connection failed. Check host address and port.'],
    ['Connection refused (os error 111)', 'Connection failed. Check device and settings, then try again.'],
    ['err.unknown[0]', 'Connection failed. Check device and settings, then try again.'],
    ['lost', 'Connection failed. Check device and settings, then try again.'],
  ])('error %j reads as the catalogue says', (error, text) => {
    const key = errorMessageKey(error, hasKey)
    expect(key.split('.').reduce((node, part) => node[part], en)).toBe(text)
  })

  it.each([
    [true, ['serial', 'tcp', 'udp'], [['serial', true], ['bluetooth', false], ['tcp', true], ['udp', true]]],
    [false, ['bluetooth'], [['serial', false], ['bluetooth', true]]],
  ])('cards in the desktop shell %s', (desktop, available, expected) => {
    expect(transportCards({ desktop, available }).map((c) => [c.type, c.supported])).toEqual(expected)
  })

  it('names a port with its maker when known', () => {
    expect(portLabel({ path: '/dev/ttyACM0', manufacturer: 'ArduPilot' })).toBe('/dev/ttyACM0 (ArduPilot)')
    expect(portLabel({ path: '/dev/ttyS0', manufacturer: '' })).toBe('/dev/ttyS0')
  })
})

describe('connection guard', () => {
  const base = { connected: true, connecting: false, loading: true, loaded: 0, total: 0 }
  it.each([
    [{ connected: false }, 'disconnected'],
    [{ connected: false, connecting: true }, 'connecting'],
    [{}, 'loading'],
    [{ loaded: 350, total: 1000 }, 'loading'],
    [{ loaded: 1000, total: 1000, loading: false }, 'ready'],
    // The download ended short or never started: the user gets Retry and a way in, not a spinner for ever.
    [{ loaded: 990, total: 1000, loading: false, downloadEnded: true }, 'ended'],
    [{ loading: false, downloadEnded: true }, 'ended'],
    [{ loading: false, downloadEnded: false }, 'loading'],
    [{ loaded: 990, total: 1000, loading: false, downloadEnded: true, openedAnyway: true }, 'ready'],
    [{ connected: false, openedAnyway: true }, 'disconnected'],
  ])('%j -> %s', (state, expected) => {
    expect(guardState({ ...base, ...state })).toBe(expected)
  })

  it('shows 35% for 350 of 1000 and never more than 100', () => {
    expect(loadPercent(350, 1000)).toBe(35)
    expect(loadPercent(1200, 1000)).toBe(100)
    expect(loadPercent(5, 0)).toBe(0)
  })

  it.each([['serial', 'Serial · USB'], ['bluetooth', 'Bluetooth LE'], ['tcp', 'TCP'], ['udp', 'UDP'], ['pipe', 'pipe']])(
    'chip for %s', (type, text) => expect(linkChip(type)).toBe(text))
})

describe('vehicle selector buttons', () => {
  const t = (key) => key.split('.').reduce((node, part) => node[part], en)
  const te = (key) => key.split('.').reduce((node, part) => node?.[part], en) !== undefined
  it.each([
    [{ sysid: 1, compid: 1, telemetry: { vehicleType: 'copter' } }, 'Copter #1', 'vehicle-copter'],
    [{ sysid: 1, compid: 2, telemetry: { vehicleType: 'copter' } }, 'Copter #1', 'vehicle-copter'],
    [{ sysid: 3, compid: 1, telemetry: { vehicleType: 'blimp' } }, 'blimp #3', 'vehicle-copter'],
    [{ sysid: 4, compid: 1, telemetry: {} }, 'Copter #4', 'vehicle-copter'],
    [{ sysid: 5, compid: 1, telemetry: { vehicleType: 'rover' } }, 'Rover/Boat #5', 'vehicle-rover'],
  ])('%j', (device, label, icon) => {
    const button = deviceButton({ id: device.sysid * 256 + device.compid, ...device }, { t, te })
    expect([button.label, button.icon]).toEqual([label, icon])
    expect(button.tooltip).toBe(`SysID: ${device.sysid}  CompID: ${device.compid}`)
  })
})

describe('quit countdown', () => {
  afterEach(() => vi.useRealTimers())

  function setup(blockers = []) {
    vi.useFakeTimers()
    const list = [...blockers]
    const quit = vi.fn()
    const countdown = createQuitCountdown({ blockers: () => list, quit, now: () => Date.now(), timers: globalThis })
    return { countdown, quit, list }
  }

  it('quits by itself when nothing is pressed, counting the seconds down', async () => {
    const { countdown, quit } = setup()
    countdown.request()
    expect([countdown.open.value, countdown.secondsLeft.value]).toEqual([true, 4])
    await vi.advanceTimersByTimeAsync(1100)
    expect(countdown.secondsLeft.value).toBe(3)
    await vi.advanceTimersByTimeAsync(AUTO_QUIT_MS - 1100 - 300)
    expect(quit).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(600)
    expect(quit).toHaveBeenCalledTimes(1)
    expect(countdown.open.value).toBe(false)
  })

  it('Cancel stops the clock and the program runs on; a later request starts afresh', async () => {
    const { countdown, quit } = setup()
    countdown.request()
    await vi.advanceTimersByTimeAsync(2000)
    countdown.cancel()
    await vi.advanceTimersByTimeAsync(10000)
    expect(quit).not.toHaveBeenCalled()
    countdown.request()
    expect(countdown.secondsLeft.value).toBe(4)
  })

  it('a second request keeps the one dialog and its clock', async () => {
    const { countdown, quit } = setup()
    countdown.request()
    await vi.advanceTimersByTimeAsync(3000)
    countdown.request()
    await vi.advanceTimersByTimeAsync(1100)
    expect(quit).toHaveBeenCalledTimes(1)
  })

  it('never quits by itself while something must not be dropped', async () => {
    const { countdown, quit } = setup([{ key: 'connection.quitWarnArmed' }])
    countdown.request()
    expect(countdown.counting.value).toBe(false)
    await vi.advanceTimersByTimeAsync(20000)
    expect(quit).not.toHaveBeenCalled()
    expect(countdown.open.value).toBe(true)
    countdown.quitNow()
    await vi.advanceTimersByTimeAsync(0)
    expect(quit).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['answered at once', 10, 10],
    ['never answered', null, LAST_SENDS_MS],
    ['failing', 'fail', 0],
  ])('quits after the pages\' last sends: %s', async (_, replyMs, quitAtMs) => {
    const { countdown, quit } = setup([{ key: 'connection.quitWarnArmed' }])
    const send = vi.fn(() => (replyMs === 'fail' ? Promise.reject(new Error('gone'))
      : new Promise((resolve) => { if (replyMs !== null) setTimeout(resolve, replyMs) })))
    const forget = beforeQuit(send)
    countdown.quitNow()
    await vi.advanceTimersByTimeAsync(Math.max(quitAtMs - 1, 0))
    if (quitAtMs > 0) expect(quit).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect([send.mock.calls.length, quit.mock.calls.length]).toEqual([1, 1])
    forget()
  })

  it('stops counting when a write starts during the countdown', async () => {
    const { countdown, quit, list } = setup()
    countdown.request()
    await vi.advanceTimersByTimeAsync(1000)
    list.push({ key: 'connection.quitWarnWriting' })
    await vi.advanceTimersByTimeAsync(10000)
    expect(quit).not.toHaveBeenCalled()
    expect(countdown.counting.value).toBe(false)
  })
})
