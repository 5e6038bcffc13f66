import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createWebHashHistory } from 'vue-router'
import App from './App.vue'
import { useDialog, useDialogState } from './components/useDialog.js'
import i18n, { loadLocaleMessages } from './locales/index.js'
import { createAppRouter } from './router/index.js'
import { inavPage, page } from './router/routes.js'
import { createDesktopAPI } from './services/desktopAPI.js'
import { mavlinkService } from './services/mavlinkService.js'
import { useAppStore } from './stores/app.js'
import { useInavSessionStore } from './stores/inavSession.js'
import { useVehiclesStore } from './stores/vehicles.js'

const Page = { template: '<p class="page">page</p>' }
const routes = [page('/', 'flightData', () => Promise.resolve(Page)), page('/sensors', 'sensors', () => Promise.resolve(Page)),
  inavPage('status', () => Promise.resolve(Page))]

const UA = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Mobile',
  ios: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
}

let app
let host
let router
let pinia

async function mountApp({ history = createMemoryHistory() } = {}) {
  router = createAppRouter({ history, routes })
  host = document.createElement('div')
  document.body.appendChild(host)
  app = createApp(App).use(pinia).use(router).use(i18n)
  app.mount(host)
  await router.push('/')
  await router.isReady()
}

// Lets lazily loaded modules and components arrive.
async function settle() {
  for (let i = 0; i < 10; i++) {
    await vi.advanceTimersByTimeAsync(0)
    await nextTick()
  }
}

// The desktop shell as these tests have it: a bridge that answers nothing and, given `api`, the published
// client over it (window.desktopAPI) with every member the frame uses, `api` having the last word.
function desktopShell(api) {
  window.__PELLAN__ = { invoke: vi.fn(async () => false), listen: vi.fn() }
  if (api) {
    // Its version is only what `api` says: the tests here are about clients of other versions or none.
    const client = createDesktopAPI(window.__PELLAN__)
    delete client.clientVersion
    window.desktopAPI = Object.assign(client, api)
  }
  // The connection card lists the serial ports through the client made at import, before there was a
  // bridge; that it fails, and warns so, is expected here.
  const warn = console.warn
  vi.spyOn(console, 'warn').mockImplementation((...args) => {
    if (!String(args[0]).startsWith('[Connection] Listing serial ports failed:')) warn(...args)
  })
}

function setWidth(width) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true })
  window.dispatchEvent(new Event('resize'))
}

beforeAll(async () => {
  await loadLocaleMessages('en')
  // Loaded once here, the frame's lazy modules then arrive within a few turns of the event loop.
  await Promise.all(['GlobalDialog', 'RouteProgressBar', 'SmallScreenOverlay', 'UpdateRequiredOverlay', 'UpdateNotifier',
    'BleDevicePicker', 'SetupWizard', 'SetupPromptModal', 'InavRebootProgressModal'].map((name) => import(`./components/${name}.vue`)))
  await import('./services/mavlinkService.js')
})
beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  pinia = createPinia()
  setActivePinia(pinia)
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(UA.linux)
  Object.defineProperty(window, 'innerWidth', { value: 1280, configurable: true })
  i18n.global.locale.value = 'en'
})
afterEach(() => {
  app?.unmount()
  app = null
  const { state, close } = useDialogState()
  if (state.visible) close(undefined)
  document.body.innerHTML = ''
  delete window.__PELLAN__
  delete window.desktopAPI
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('layout', () => {
  it('shows the routed page inside the shell', async () => {
    await mountApp()
    await settle()
    expect(host.querySelector('.app-shell .app-main .app-page .page')).not.toBeNull()
    expect(host.querySelector('.app-shell .app-topbar')).not.toBeNull()
    expect(host.querySelector('.app-shell .app-sidebar')).not.toBeNull()
    expect(host.querySelector('.app-shell .app-footer')).not.toBeNull()
  })

  it.each([
    ['ardupilot', '0', []],
    ['inav', '0', ['app-shell-inav']],
    ['inav', '1', ['app-shell-inav', 'app-shell-inav-collapsed']],
    ['ardupilot', '1', []],
  ])('in %s mode with the column collapsed %s carries %o', async (mode, collapsed, classes) => {
    localStorage.setItem('app-mode', mode)
    localStorage.setItem('inav-sidebar-collapsed', collapsed)
    await mountApp()
    const shell = host.querySelector('.app-shell')
    expect([...shell.classList].filter((c) => c !== 'app-shell').sort()).toEqual(classes)
    useAppStore().toggleInavSidebarCollapsed()
    await nextTick()
    expect(shell.classList.contains('app-shell-inav-collapsed')).toBe(mode === 'inav' && collapsed === '0')
  })

  it.each([['inav', true], ['ardupilot', false]])('in %s mode shows the INAV reboot modal: %s', async (mode, shown) => {
    localStorage.setItem('app-mode', mode)
    useInavSessionStore().rebooting = true
    await mountApp()
    await settle()
    const titles = [...document.querySelectorAll('.bm-title')].map((title) => title.textContent)
    expect(titles.includes('Rebooting flight controller')).toBe(shown)
  })

  it.each([
    ['the desktop shell on Linux', true, UA.linux, true],
    ['a plain browser', false, UA.linux, false],
    ['the shell on Android', false, UA.android, true],
    ['the shell on iOS', false, UA.ios, true],
  ])('%s shows the title bar: %s', async (_, shown, ua, bridge) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua)
    if (bridge) desktopShell()
    await mountApp()
    expect(host.querySelector('.window-chrome') !== null).toBe(shown)
  })
})

describe('full-window notices', () => {
  it.each([
    [899, true],
    [900, false],
  ])('a window %s px wide shows the small-screen notice: %s', async (width, shown) => {
    await mountApp()
    setWidth(width)
    await settle()
    expect(document.querySelector('.small-screen') !== null).toBe(shown)
  })

  it('follows resizes in both directions', async () => {
    setWidth(700)
    await mountApp()
    await settle()
    expect(document.querySelector('.small-screen .fo-title').textContent).toBe('PC Only')
    setWidth(1200)
    await settle()
    expect(document.querySelector('.small-screen')).toBeNull()
  })

  it.each([
    ['a client without a version', { isDesktop: true }, true],
    ['client 1.0.13', { isDesktop: true, clientVersion: '1.0.13' }, true],
    ['client 1.0.56', { isDesktop: true, clientVersion: '1.0.56' }, false],
  ])('in the desktop shell, %s is asked to update: %s', async (_, api, shown) => {
    desktopShell(api)
    await mountApp()
    await settle()
    const overlay = document.querySelector('.update-required')
    expect(overlay !== null).toBe(shown)
    if (shown) expect(overlay.querySelector('.fo-title').textContent).toBe('Update Required')
  })

  it('copies the download link and says so for 2 s', async () => {
    desktopShell({ isDesktop: true })
    const writeText = vi.fn(() => Promise.resolve())
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText })
    await mountApp()
    await settle()
    const button = () => document.querySelector('.update-required .fo-button')
    button().click()
    await settle()
    expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\/.+\/client\/orvane-pellan\.deb$/))
    expect(button().textContent.trim()).toBe('Copied!')
    await vi.advanceTimersByTimeAsync(2000)
    expect(button().textContent.trim()).toBe('Copy Download Link')
  })

  it('asks nothing of a plain browser', async () => {
    window.desktopAPI = { isDesktop: false }
    await mountApp()
    await settle()
    expect(document.querySelector('.update-required')).toBeNull()
  })
})

describe('deferred overlays', () => {
  const dialogBox = () => document.querySelector('.gd-box')

  it('renders the dialog host only after the first idle moment', async () => {
    await mountApp()
    useDialog().alert('Hello')
    await vi.advanceTimersByTimeAsync(999)
    expect(dialogBox()).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    await settle()
    expect(dialogBox().textContent).toContain('Hello')
  })

  it('uses the idle callback with a 2 s time-out where the browser has one', async () => {
    const idle = []
    window.requestIdleCallback = vi.fn((cb, options) => { idle.push({ cb, options }); return idle.length })
    window.cancelIdleCallback = vi.fn()
    try {
      await mountApp()
      expect(idle.map((i) => i.options)).toContainEqual({ timeout: 2000 })
      useDialog().alert('Hi')
      for (const { cb } of idle) cb()
      await settle()
      expect(dialogBox()).not.toBeNull()
    } finally {
      delete window.requestIdleCallback
      delete window.cancelIdleCallback
    }
  })
})

describe('command rejection notices', () => {
  it('are registered at the first idle moment and removed with the frame', async () => {
    await mountApp()
    const vehicles = useVehiclesStore()
    vehicles.devices.set(257, { telemetry: { autopilotType: 3, statusMessages: [] } })
    vehicles.activeDeviceId = 257

    mavlinkService.notifyCommandAck({ command: 22, result: 4, progress: 0 })
    expect(useDialogState().state.visible).toBe(false)

    await vi.advanceTimersByTimeAsync(1200)
    await settle()
    mavlinkService.notifyCommandAck({ command: 22, result: 4, progress: 0 })
    expect(useDialogState().state).toMatchObject({ visible: true, title: 'Command Rejected by FC', message: 'Takeoff: Failed', variant: 'warning' })
    expect(vehicles.activeDevice.telemetry.statusMessages[0]).toMatchObject({ severity: 3, text: 'Takeoff: Failed' })

    useDialogState().close(undefined)
    app.unmount()
    app = null
    mavlinkService.notifyCommandAck({ command: 400, result: 4, progress: 0 })
    expect(useDialogState().state.visible).toBe(false)
  })
})

describe('Android back button', () => {
  const back = (detail) => {
    const event = new CustomEvent('android-back', { detail, cancelable: true })
    window.dispatchEvent(event)
    return event
  }

  it('goes back when there is a previous page and marks the event handled', async () => {
    vi.useRealTimers()
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(UA.android)
    desktopShell()
    await mountApp({ history: createWebHashHistory() })
    await router.push('/sensors')
    const goBack = vi.spyOn(router, 'back')
    const handledElsewhere = back({ handled: true })
    expect(goBack).not.toHaveBeenCalled()
    expect(handledElsewhere.defaultPrevented).toBe(false)
    const detail = {}
    back(detail)
    expect(goBack).toHaveBeenCalledTimes(1)
    expect(detail.handled).toBe(true)
  })

  it('is not listened to outside the Android shell', async () => {
    await mountApp({ history: createWebHashHistory() })
    await router.push('/sensors')
    const goBack = vi.spyOn(router, 'back')
    back({})
    expect(goBack).not.toHaveBeenCalled()
  })
})
