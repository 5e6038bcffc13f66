import { describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import {
  changeInavProfile, chooseFlightMode, connectButtonPressed, createPopoverSwitch, offerClientDownload,
  rebootFlightController, switchApplicationMode,
} from './barActions.js'

const t = (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key)

// A dialog that answers every confirm with `answer` and records what it was asked.
function fakeDialog(answer = true) {
  const asked = []
  return {
    asked,
    alert: vi.fn(async (message) => { asked.push(['alert', message]) }),
    confirm: vi.fn(async (message, options) => { asked.push(['confirm', message, options]); return answer }),
  }
}

describe('pop-overs', () => {
  it('opens, closes on a second click, and switches to another cell', () => {
    const state = reactive({ open: null })
    const popovers = createPopoverSwitch(state)
    popovers.toggle('precheck')
    expect(state.open).toBe('precheck')
    popovers.toggle('precheck')
    expect(state.open).toBe(null)
    popovers.toggle('precheck')
    popovers.toggle('gps')
    expect(state.open).toBe('gps')
  })

  it('closes on a press outside, not on one inside', () => {
    const state = reactive({ open: 'battery' })
    const popovers = createPopoverSwitch(state)
    popovers.pressed('in', (target) => target === 'in')
    expect(state.open).toBe('battery')
    popovers.pressed('out', (target) => target === 'in')
    expect(state.open).toBe(null)
  })
})

describe('application-mode pill', () => {
  function world({ mode = 'ardupilot', status = 'disconnected', armed = false, answer = true } = {}) {
    const app = reactive({ mode, setMode: vi.fn(async (next) => { app.mode = next }) })
    const connection = { connected: status === 'connected', connecting: status === 'connecting' }
    const router = { replace: vi.fn(async () => {}) }
    const dialog = fakeDialog(answer)
    return { app, connection, router, dialog, run: () => switchApplicationMode({ app, connection, armed: () => armed, dialog, t, router }) }
  }

  it('switches at once while disconnected, to the other mode\'s start page', async () => {
    const w = world()
    expect(await w.run()).toBe(true)
    expect(w.dialog.asked).toEqual([])
    expect(w.app.setMode).toHaveBeenCalledWith('inav')
    expect(w.router.replace).toHaveBeenCalledWith({ name: 'inav.status' })
  })

  it.each(['connected', 'connecting'])('refuses while %s and armed, changing nothing', async (status) => {
    const w = world({ status, armed: true })
    expect(await w.run()).toBe(false)
    expect(w.dialog.asked).toEqual([['alert', 'topbar.armedNoModeSwitch']])
    expect(w.app.setMode).not.toHaveBeenCalled()
    expect(w.router.replace).not.toHaveBeenCalled()
  })

  it.each([
    [true, true, 'flightData'],
    [false, false, null],
  ])('asks before dropping the link; answer %s switches: %s', async (answer, switched, page) => {
    const w = world({ mode: 'inav', status: 'connected', answer })
    expect(await w.run()).toBe(switched)
    expect(w.dialog.asked[0][1]).toBe('topbar.modeSwitchDisconnect {"mode":"ArduPilot"}')
    expect(w.app.setMode).toHaveBeenCalledTimes(switched ? 1 : 0)
    if (page) expect(w.router.replace).toHaveBeenCalledWith({ name: page })
  })
})

describe('Reboot FC', () => {
  function world({ connected = true, armed = false, isInav = false, answer = true, rebootFails = false } = {}) {
    const dialog = fakeDialog(answer)
    const msp = { reboot: vi.fn(async () => { if (rebootFails) throw new Error('link gone') }) }
    const startRebootWait = vi.fn(async () => {})
    return {
      dialog, msp, startRebootWait,
      run: () => rebootFlightController({ connected, armed, isInav, dialog, t, msp, startRebootWait }),
    }
  }

  it.each([
    ['armed', { armed: true }, [['alert', 'topbar.armedNoReboot']]],
    ['armed (INAV)', { armed: true, isInav: true }, [['alert', 'topbar.armedNoReboot']]],
    ['the user cancels', { answer: false }, [['confirm', 'topbar.rebootConfirm', { variant: 'warning' }]]],
    ['disconnected', { connected: false }, []],
  ])('sends nothing when %s', async (_, options, asked) => {
    const w = world(options)
    expect(await w.run()).toBe(false)
    expect(w.dialog.asked).toEqual(asked)
    expect(w.startRebootWait).not.toHaveBeenCalled()
    expect(w.msp.reboot).not.toHaveBeenCalled()
  })

  it('starts reboot-and-wait on a MAVLink vehicle after the confirmation', async () => {
    const w = world()
    expect(await w.run()).toBe(true)
    expect(w.dialog.confirm).toHaveBeenCalledBefore(w.startRebootWait)
    expect(w.msp.reboot).not.toHaveBeenCalled()
  })

  it('reboots an INAV controller over MSP and logs a failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const w = world({ isInav: true, rebootFails: true })
    await w.run()
    expect(w.msp.reboot).toHaveBeenCalledTimes(1)
    expect(w.startRebootWait).not.toHaveBeenCalled()
    expect(error).toHaveBeenCalledWith('[iNav] reboot failed:', 'link gone')
    error.mockRestore()
  })
})

describe('connect button', () => {
  function world({ connected = true, armed = false, answer = true } = {}) {
    const connection = { connected, openSettings: vi.fn(), disconnect: vi.fn(async () => {}) }
    const dialog = fakeDialog(answer)
    return { connection, dialog, run: () => connectButtonPressed({ connection, armed, dialog, t }) }
  }

  it('opens the connection dialog while not connected', async () => {
    const w = world({ connected: false })
    expect(await w.run()).toBe('settings')
    expect(w.connection.openSettings).toHaveBeenCalled()
    expect(w.connection.disconnect).not.toHaveBeenCalled()
  })

  it('disconnects at once while disarmed', async () => {
    const w = world()
    expect(await w.run()).toBe('disconnected')
    expect(w.dialog.asked).toEqual([])
  })

  it.each([[true, 'disconnected', 1], [false, 'kept', 0]])('asks first while armed; answer %s -> %s', async (answer, outcome, calls) => {
    const w = world({ armed: true, answer })
    expect(await w.run()).toBe(outcome)
    expect(w.dialog.asked[0].slice(0, 2)).toEqual(['confirm', 'connection.disconnectArmed'])
    expect(w.dialog.asked[0][2]).toMatchObject({ title: 'connection.disconnectArmedTitle', confirmText: 'connection.disconnectConfirm' })
    expect(w.connection.disconnect).toHaveBeenCalledTimes(calls)
  })
})

describe('flight-mode cards', () => {
  it.each([
    [true, true, 1],
    [false, true, 0],
    [true, false, 0],
  ])('answer %s while connected %s sends %s request(s)', async (answer, connected, sends) => {
    const dialog = fakeDialog(answer)
    const sendSetMode = vi.fn()
    await chooseFlightMode({ mode: { id: 6, key: 'rtl' }, name: 'RTL', connected, dialog, t, sendSetMode })
    expect(sendSetMode).toHaveBeenCalledTimes(sends)
    if (sends) expect(sendSetMode).toHaveBeenCalledWith(6)
    if (connected) expect(dialog.asked[0][1]).toBe('topbar.flightModeConfirm {"mode":"RTL"}')
    else expect(dialog.asked).toEqual([])
  })
})

describe('INAV profile selectors', () => {
  const setters = () => ({ control: vi.fn(async () => {}), mixer: vi.fn(async () => {}), battery: vi.fn(async () => {}) })

  it.each([
    ['armed', { armed: true }],
    ['another change runs', { busy: true }],
    ['the value is the current one', { value: 0 }],
  ])('sends nothing while %s', async (_, { armed = false, busy = false, value = 2 }) => {
    const s = setters()
    const state = { busy }
    expect(await changeInavProfile({ kind: 'control', value, current: 0, armed, state, setters: s })).toBe(false)
    expect(s.control).not.toHaveBeenCalled()
  })

  it('holds the others off while one change runs, and lets go after a failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    let fail
    const s = setters()
    s.battery = vi.fn(() => new Promise((_, reject) => { fail = reject }))
    const state = reactive({ busy: false })
    const first = changeInavProfile({ kind: 'battery', value: 1, current: 0, armed: false, state, setters: s })
    expect(state.busy).toBe(true)
    expect(await changeInavProfile({ kind: 'mixer', value: 1, current: 0, armed: false, state, setters: s })).toBe(false)
    fail(new Error('timed out'))
    expect(await first).toBe(false)
    expect(state.busy).toBe(false)
    expect(error).toHaveBeenCalledWith('[iNav] profile change failed:', 'timed out')
    expect(await changeInavProfile({ kind: 'mixer', value: 1, current: 0, armed: false, state, setters: s })).toBe(true)
    expect(s.mixer).toHaveBeenCalledWith(1)
    error.mockRestore()
  })
})

describe('Download App', () => {
  it.each([
    ['opened', []],
    ['copied', [['alert', 'common.downloadUrlCopied']]],
    ['failed', [['alert', 'common.copyFailed']]],
  ])('%s', async (mode, asked) => {
    const dialog = fakeDialog()
    const openLink = vi.fn(async () => ({ mode }))
    expect(await offerClientDownload({ link: 'https://x/client/a.deb', openLink, dialog, t })).toBe(mode)
    expect(openLink).toHaveBeenCalledWith('https://x/client/a.deb')
    expect(dialog.asked).toEqual(asked)
  })
})
