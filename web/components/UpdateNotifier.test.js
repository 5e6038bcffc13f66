import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { createPinia, getActivePinia, setActivePinia } from 'pinia'
import UpdateNotifier from './UpdateNotifier.vue'
import { RUN_ERRORS, RUN_VERSION, STALL_MS, updateRunEvents } from './fakeUpdateRuns.js'
import { mount } from './mountForTest.js'
import { useDialogState } from './useDialog.js'
import { useUpdateCheck } from './useUpdateCheck.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { CLIENT_VERSION } from '../services/desktopAPI.js'
import { useConnectionStore } from '../stores/connection.js'
import { useVehiclesStore } from '../stores/vehicles.js'

const EVENTS = ['onUpdateNone', 'onUpdateAvailable', 'onUpdateError', 'onUpdateDownloading', 'onUpdateProgress', 'onUpdateReady']
const UA = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Mobile',
  ios: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
}
const READY = { runtimeVersion: '1.0.57', version: '1.0.57', notes: null, installerPath: '/c/u/orvane-pellan-1.0.57.AppImage',
  installerUrl: 'https://u.example/orvane-pellan-1.0.57.AppImage', installMode: 'installer', mandatory: false }

// The back-end client as the notifier sees it: command mocks, events fired by the test.
function fakeApi() {
  const listeners = new Map(EVENTS.map((member) => [member, new Set()]))
  const api = { isDesktop: true, clientVersion: CLIENT_VERSION }
  for (const member of EVENTS) {
    api[member] = vi.fn((callback) => {
      const entry = { callback }
      listeners.get(member).add(entry)
      return () => listeners.get(member).delete(entry)
    })
  }
  api.checkForUpdates = vi.fn(async () => null)
  api.installDownloadedUpdate = vi.fn(async () => null)
  api.restartApp = vi.fn(async () => null)
  api.confirmClose = vi.fn(async () => null)
  api.fire = async (member, payload) => {
    for (const { callback } of [...listeners.get(member)]) callback(payload)
    await nextTick()
  }
  api.subscribed = () => EVENTS.filter((member) => listeners.get(member).size > 0)
  return api
}

let api
let view
let warn
let error

function setUserAgent(ua) {
  Object.defineProperty(navigator, 'userAgent', { value: ua, configurable: true })
}

function start({ desktop = true, ua = UA.linux } = {}) {
  setUserAgent(ua)
  if (desktop) window.desktopAPI = api
  else delete window.desktopAPI
  // With its Pinia installed, as in the frame: stores made while it sets up look for it there.
  view = mount(UpdateNotifier, { plugins: [getActivePinia()] })
}

const toast = () => document.querySelector('[data-test="update-toast"]')
const toastText = (part) => document.querySelector(`[data-test="update-toast-${part}"]`)?.textContent.trim() ?? null
const dialog = () => document.querySelector('.bm-overlay:not(.bm-leave-active)')
const buttons = () => [...(dialog()?.querySelectorAll('.bm-footer button') ?? [])].map((b) => b.textContent.trim())
const click = async (test) => {
  dialog().querySelector(`[data-test="${test}"]`).click()
  await vi.advanceTimersByTimeAsync(0)
  await nextTick()
}
const alertState = () => useDialogState().state

beforeAll(() => loadLocaleMessages('zh-CN').then(() => loadLocaleMessages('en')))
beforeEach(() => {
  vi.useFakeTimers()
  i18n.global.locale.value = 'en'
  setActivePinia(createPinia())
  api = fakeApi()
  // The notifier's own warnings are asserted on, not shown; Vue's still reach the console (web/testSetup.js).
  const consoleWarn = console.warn
  warn = vi.spyOn(console, 'warn').mockImplementation((...args) => {
    if (String(args[0]).startsWith('[Vue warn]')) consoleWarn(...args)
  })
  error = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  view?.unmount()
  view = null
  useDialogState().dismiss()
  delete window.desktopAPI
  delete window.requestIdleCallback
  setUserAgent(UA.linux)
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('the silent check after start', () => {
  it('waits for a 3000 ms timer where idle callbacks do not exist', async () => {
    start()
    await vi.advanceTimersByTimeAsync(2999)
    expect(api.checkForUpdates).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(api.checkForUpdates).toHaveBeenCalledOnce()
    expect(api.checkForUpdates).toHaveBeenCalledWith({ currentVersion: CLIENT_VERSION, silent: true })
  })

  it('waits for an idle callback with a 6000 ms time-out where there is one', async () => {
    const idle = []
    window.requestIdleCallback = vi.fn((callback, options) => idle.push({ callback, options }))
    start()
    await vi.advanceTimersByTimeAsync(10000)
    expect(api.checkForUpdates).not.toHaveBeenCalled()
    expect(idle.map((i) => i.options)).toEqual([{ timeout: 6000 }])
    idle[0].callback()
    await vi.advanceTimersByTimeAsync(0)
    expect(api.checkForUpdates).toHaveBeenCalledWith({ currentVersion: CLIENT_VERSION, silent: true })
  })

  it('logs a failed check and shows nothing', async () => {
    api.checkForUpdates.mockRejectedValueOnce('connect refused')
    start()
    await vi.advanceTimersByTimeAsync(3000)
    expect(warn).toHaveBeenCalledWith('[update] check failed:', 'connect refused')
    expect(toast()).toBeNull()
    expect(dialog()).toBeNull()
  })

  it('ends its subscriptions and the pending check when unmounted', async () => {
    start()
    expect(api.subscribed()).toEqual(['onUpdateError', 'onUpdateDownloading', 'onUpdateProgress', 'onUpdateReady'])
    view.unmount()
    view = null
    await vi.advanceTimersByTimeAsync(5000)
    expect(api.subscribed()).toEqual([])
    expect(api.checkForUpdates).not.toHaveBeenCalled()
  })

  it.each([
    ['a plain browser', { desktop: false }],
    ['iOS', { ua: UA.ios }],
  ])('does nothing at all in %s', async (_, options) => {
    start(options)
    await vi.advanceTimersByTimeAsync(10000)
    expect(api.checkForUpdates).not.toHaveBeenCalled()
    expect(api.subscribed()).toEqual([])
  })
})

describe('the download toast', () => {
  beforeEach(() => start())

  it('follows a download from its start to the ready dialog', async () => {
    await api.fire('onUpdateDownloading', { runtimeVersion: '1.0.57', version: '1.0.57', notes: null, size: 1000 })
    expect(toastText('title')).toBe('Downloading v1.0.57')
    expect(toastText('amount')).toBeNull()
    expect(toast().querySelector('.un-indeterminate')).not.toBeNull()

    await api.fire('onUpdateProgress', { percent: 42, received: 420, total: 1000 })
    expect(toastText('amount')).toBe('42%')
    expect(toast().querySelector('.un-indeterminate')).toBeNull()
    expect(toast().querySelector('.un-fill').style.width).toBe('42%')

    await api.fire('onUpdateReady', READY)
    await vi.advanceTimersByTimeAsync(500)
    expect(toast()).toBeNull()
    expect(dialog()).not.toBeNull()
  })

  it('counts bytes on an indeterminate bar when there is no total', async () => {
    await api.fire('onUpdateDownloading', {})
    expect(toastText('title')).toBe('Downloading update')
    await api.fire('onUpdateProgress', { percent: null, received: 1536, total: 0 })
    expect(toastText('amount')).toBe('1.5 KB')
    expect(toast().querySelector('.un-indeterminate')).not.toBeNull()
  })

  it('goes away on an error, which only the console hears of', async () => {
    await api.fire('onUpdateDownloading', { runtimeVersion: '1.0.57' })
    await api.fire('onUpdateError', 'Update checksum verification failed')
    await vi.advanceTimersByTimeAsync(500)
    expect(toast()).toBeNull()
    expect(dialog()).toBeNull()
    expect(warn).toHaveBeenCalledWith('[update] failed:', 'Update checksum verification failed')
  })
})

// The start-up check is silent; the settings page's is the user's. Both pages hear both.
describe('every check ends its toast', () => {
  let settings
  let scope

  beforeEach(() => {
    start()
    scope = effectScope()
    settings = scope.run(() => useUpdateCheck({ api }))
  })
  afterEach(() => scope.stop())

  async function play(outcome, silent) {
    if (!silent) await settings.check()
    for (const [member, payload] of updateRunEvents(outcome, { silent })) {
      // The download stops at 49 % and the back end gives up after its stall time.
      if (outcome === 'stall' && member === 'onUpdateError') {
        await vi.advanceTimersByTimeAsync(STALL_MS - 1)
        expect(toastText('amount')).toBe('49%')
      }
      await api.fire(member, payload)
    }
    await vi.advanceTimersByTimeAsync(500)
  }

  it.each([
    ['installed', true, null, true],
    ['refused checksum', true, null, false],
    ['stall', true, null, false],
    ['older', true, null, false],
    ['network error', true, null, false],
    ['installed', false, `Found v${RUN_VERSION}, downloading…`, true],
    ['refused checksum', false, `Update check failed: ${RUN_ERRORS['refused checksum']}`, false],
    ['stall', false, `Update check failed: ${RUN_ERRORS.stall}`, false],
    ['older', false, 'You are on the latest version', false],
    ['network error', false, `Update check failed: ${RUN_ERRORS['network error']}`, false],
  ])('%s, silent %s: the toast goes; the settings page says %j', async (outcome, silent, settingsText, ready) => {
    await play(outcome, silent)
    expect(toast()).toBeNull()
    expect(settings.status.value && settings.message.value).toBe(settingsText)
    expect(settings.checking.value).toBe(false)
    expect(!!dialog()).toBe(ready)
  })
})

describe('the ready dialog', () => {
  beforeEach(() => start())

  it.each([
    ['an installer', { installMode: 'installer', mandatory: false },
      'Version v1.0.57 has been downloaded. Install now to apply the update?', ['Later', 'Install now'], true],
    ['another install mode', { installMode: 'replace', mandatory: false },
      'Version v1.0.57 has been downloaded. Restart now to apply?', ['Later', 'Restart now'], true],
    ['a mandatory installer', { installMode: 'installer', mandatory: true },
      'Version v1.0.57 has been downloaded. Install now to apply the update?', ['Quit app', 'Install now'], false],
  ])('for %s', async (_, fields, message, footer, closable) => {
    await api.fire('onUpdateReady', { ...READY, ...fields })
    expect(dialog().querySelector('[data-test="update-ready-message"]').textContent).toBe(message)
    expect(buttons()).toEqual(footer)
    expect(!!dialog().querySelector('.bm-close')).toBe(closable)
    expect(!!dialog().querySelector('[data-test="update-mandatory"]')).toBe(fields.mandatory)
    // Escape and the overlay close only what may be closed.
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    expect(!!dialog()).toBe(!closable)
  })

  it('opens with the payload version when the installer was reused, without a toast', async () => {
    await api.fire('onUpdateReady', READY)
    expect(toast()).toBeNull()
    expect(dialog().querySelector('.bm-title').textContent).toBe('Update ready')
    expect(dialog().textContent).toContain('v1.0.57')
  })

  it('keeps the version the toast showed when the ready event carries none', async () => {
    await api.fire('onUpdateDownloading', { runtimeVersion: '1.0.58' })
    await api.fire('onUpdateReady', { ...READY, runtimeVersion: undefined })
    expect(dialog().textContent).toContain('v1.0.58')
  })

  it('shows manifest texts as text, never as markup', async () => {
    await api.fire('onUpdateDownloading', { runtimeVersion: '<img src=x onerror=alert(1)>' })
    await api.fire('onUpdateReady', { ...READY, runtimeVersion: '<b>2.0</b>' })
    expect(dialog().querySelector('img, b')).toBeNull()
    expect(dialog().textContent).toContain('v<b>2.0</b>')
  })

  it('"Later" closes it and leaves the installer alone', async () => {
    await api.fire('onUpdateReady', READY)
    await click('update-later')
    await vi.advanceTimersByTimeAsync(500)
    expect(dialog()).toBeNull()
    expect(api.installDownloadedUpdate).not.toHaveBeenCalled()
  })

  it('"Install now" closes it and opens the installer, or restarts a client without that command', async () => {
    await api.fire('onUpdateReady', READY)
    await click('update-install')
    expect(api.installDownloadedUpdate).toHaveBeenCalledOnce()
    await vi.advanceTimersByTimeAsync(500)
    expect(dialog()).toBeNull()

    delete api.installDownloadedUpdate
    await api.fire('onUpdateReady', { ...READY, installMode: '' })
    await click('update-install')
    expect(api.restartApp).toHaveBeenCalledOnce()
  })

  it.each([
    ['a bare string', 'No downloaded update installer', 'Failed to launch installer: No downloaded update installer'],
    ['an error', new Error('opener exited with status 1'), 'Failed to launch installer: opener exited with status 1'],
    ['nothing', undefined, 'Failed to launch installer: no reason given'],
  ])('says why when the install is refused with %s, and keeps running', async (_, reason, text) => {
    api.installDownloadedUpdate.mockRejectedValueOnce(reason)
    await api.fire('onUpdateReady', READY)
    await click('update-install')
    expect(error).toHaveBeenCalledWith('[update] restart failed:', reason)
    expect(alertState()).toMatchObject({ visible: true, type: 'alert', message: text })
  })

  it('"Quit app" of a mandatory update closes through the close handshake', async () => {
    api.confirmClose.mockRejectedValueOnce('no window')
    await api.fire('onUpdateReady', { ...READY, mandatory: true })
    await click('update-quit')
    expect(api.confirmClose).toHaveBeenCalledOnce()
    expect(error).toHaveBeenCalledWith('[update] exitApp failed:', 'no window')
  })
})

describe('while a connected vehicle is armed', () => {
  let connection
  let vehicle

  async function setArmed(armed) {
    vehicle.telemetry.apply({ armed })
    await vi.advanceTimersByTimeAsync(50)
    await nextTick()
  }

  beforeEach(async () => {
    start()
    connection = useConnectionStore()
    vehicle = useVehiclesStore().ensureDevice(1, 1)
    connection.status = 'connected'
    await setArmed(true)
  })

  it('holds the mandatory dialog back until the vehicle is disarmed', async () => {
    await api.fire('onUpdateReady', { ...READY, mandatory: true })
    expect(dialog()).toBeNull()
    await setArmed(false)
    expect(buttons()).toEqual(['Quit app', 'Install now'])
  })

  it.each([['reconnecting', false, 'connecting'], ['down', true, 'disconnected']])(
    'with the link %s the dialog shows: %s', async (_, shown, status) => {
      await api.fire('onUpdateReady', READY)
      connection.status = status
      await nextTick()
      expect(!!dialog()).toBe(shown)
    })

  it('takes a shown dialog away when the vehicle arms', async () => {
    await setArmed(false)
    await api.fire('onUpdateReady', READY)
    expect(dialog()).not.toBeNull()
    await setArmed(true)
    await vi.advanceTimersByTimeAsync(500)
    expect(dialog()).toBeNull()
    await setArmed(false)
    expect(buttons()).toEqual(['Later', 'Install now'])
  })
})

describe('on Android', () => {
  const AVAILABLE = { runtimeVersion: '1.0.57', version: '1.0.57', notes: null, pubDate: null, mandatory: false,
    installerUrl: 'https://download.example/client/orvane-pellan-1.0.57.apk' }
  let writeText

  beforeEach(() => {
    writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    start({ ua: UA.android })
  })

  it('listens only for an available update and still checks', async () => {
    expect(api.subscribed()).toEqual(['onUpdateAvailable'])
    await vi.advanceTimersByTimeAsync(3000)
    expect(api.checkForUpdates).toHaveBeenCalledWith({ currentVersion: CLIENT_VERSION, silent: true })
  })

  it('offers the link to copy, confirming the copy for 2000 ms', async () => {
    await api.fire('onUpdateAvailable', AVAILABLE)
    expect(dialog().querySelector('.bm-title').textContent).toBe('Update available')
    expect(dialog().textContent).toContain('Version v1.0.57 is out.')
    expect(dialog().querySelector('[data-test="update-link"]').textContent).toBe(AVAILABLE.installerUrl)
    expect(buttons()).toEqual(['Later', 'Copy download link'])
    await click('update-copy')
    expect(writeText).toHaveBeenCalledWith(AVAILABLE.installerUrl)
    expect(buttons()).toEqual(['Later', 'Copied'])
    await vi.advanceTimersByTimeAsync(1999)
    expect(buttons()).toEqual(['Later', 'Copied'])
    await vi.advanceTimersByTimeAsync(1)
    expect(buttons()).toEqual(['Later', 'Copy download link'])
  })

  it('says why a copy failed', async () => {
    writeText.mockRejectedValueOnce(new Error('Write permission denied.'))
    await api.fire('onUpdateAvailable', AVAILABLE)
    await click('update-copy')
    expect(warn).toHaveBeenCalledWith('[update] clipboard failed:', expect.any(Error))
    expect(alertState()).toMatchObject({ visible: true, message: 'Write permission denied.' })
    expect(buttons()).toEqual(['Later', 'Copy download link'])
  })

  it('offers only quitting besides the link for a mandatory update, and ignores one without a link', async () => {
    await api.fire('onUpdateAvailable', { ...AVAILABLE, installerUrl: undefined })
    expect(dialog()).toBeNull()
    await api.fire('onUpdateAvailable', { ...AVAILABLE, mandatory: true })
    expect(buttons()).toEqual(['Quit app', 'Copy download link'])
    expect(dialog().querySelector('.bm-close')).toBeNull()
  })
})
