import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter, installFirmwareWatcher } from './index.js'
import { routes as appRoutes, inavPage, page } from './routes.js'
import { SHOW_DELAY_MS, useRouteProgress } from './routeProgress.js'
import { useDialogState } from '../components/useDialog.js'
import { loadLocaleMessages } from '../locales/index.js'
import { useAppStore } from '../stores/app.js'
import { useParametersStore } from '../stores/parameters.js'
import { useVehiclesStore } from '../stores/vehicles.js'

const Page = { render: () => null }
const view = () => Promise.resolve(Page)

// A table with the same kinds of entries the application's has.
const fixtureRoutes = (extra = []) => [
  page('/', 'flightData', view),
  page('/quick-setup', 'quickSetup', view, { firmwares: ['ardupilot'] }),
  page('/basic-config', 'basicConfig', view, { firmwares: ['ardupilot'] }),
  page('/px4-setup', 'px4Setup', view, { firmwares: ['px4'] }),
  page('/osd', 'osd', view, { firmwares: ['ardupilot'] }),
  page('/parameters', 'parameters', view),
  page('/sensors', 'sensors', view),
  page('/firmware', 'firmware', view, { navId: 'utilities', hideOnIOS: true }),
  page('/simulation', 'simulation', view, { navId: 'utilities', firmwares: ['ardupilot'], hideOnMobile: true }),
  page('/settings', 'settings', view, { mode: 'shared' }),
  page('/profile', 'profile', view, { mode: 'shared' }),
  inavPage('status', view),
  inavPage('cli', view),
  inavPage('pid-tuning', view),
  ...extra,
  { path: '/:pathMatch(.*)*', redirect: '/' },
]

const UA = {
  desktop: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Mobile',
  ios: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
}

let router
async function start(extra) {
  router = createAppRouter({ history: createMemoryHistory(), routes: fixtureRoutes(extra) })
  await router.push('/')
  return router
}

const path = () => router.currentRoute.value.fullPath
const flush = () => new Promise((r) => setTimeout(r, 0))

function connectVehicle(autopilotType) {
  const vehicles = useVehiclesStore()
  vehicles.devices.set(257, { telemetry: { autopilotType } })
  vehicles.activeDeviceId = 257
}

beforeEach(async () => {
  setActivePinia(createPinia())
  localStorage.clear()
  useRouteProgress().reset()
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(UA.desktop)
  await loadLocaleMessages('en')
})

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  const { state, close } = useDialogState()
  if (state.visible) close(undefined)
})

describe('route table', () => {
  it('names INAV routes after the camel-case last segment and keeps them in INAV mode', () => {
    expect(inavPage('advanced-tuning', view)).toMatchObject({
      path: '/inav/advanced-tuning',
      name: 'inav.advancedTuning',
      meta: { navId: 'inav.advancedTuning', mode: 'inav' },
    })
    expect(inavPage('onboard-logging', view).name).toBe('inav.onboardLogging')
  })

  it('loads every page of the application table on demand and falls back to "/"', () => {
    const named = appRoutes.filter((r) => r.name)
    expect(named.map((r) => r.name)).toEqual(expect.arrayContaining(['flightData', 'inav.status']))
    for (const r of named) expect(typeof r.component).toBe('function')
    expect(appRoutes.at(-1)).toEqual({ path: '/:pathMatch(.*)*', redirect: '/' })
  })
})

describe('guards', () => {
  it('sends an unknown path to flight data', async () => {
    await start()
    await router.push('/no/such/page')
    expect(path()).toBe('/')
  })

  it.each([
    ['ardupilot', '/inav/cli', '/'],
    ['ardupilot', '/parameters', '/parameters'],
    ['inav', '/parameters', '/inav/status'],
    ['inav', '/', '/inav/status'],
    ['inav', '/inav/pid-tuning', '/inav/pid-tuning'],
    ['inav', '/settings', '/settings'],
    ['inav', '/profile', '/profile'],
    ['ardupilot', '/settings', '/settings'],
  ])('in %s mode %s lands on %s', async (mode, target, expected) => {
    localStorage.setItem('app-mode', mode)
    await start()
    await router.push(target)
    expect(path()).toBe(expected)
  })

  it.each([
    [12, '/basic-config', '/px4-setup'],
    [12, '/quick-setup', '/px4-setup'],
    [12, '/osd', '/'],
    [12, '/px4-setup', '/px4-setup'],
    [3, '/px4-setup', '/basic-config'],
    [3, '/osd', '/osd'],
    [null, '/px4-setup', '/px4-setup'],
    [null, '/basic-config', '/basic-config'],
    [null, '/osd', '/osd'],
  ])('with autopilot type %s, %s lands on %s', async (autopilotType, target, expected) => {
    await start()
    if (autopilotType !== null) connectVehicle(autopilotType)
    await router.push(target)
    expect(path()).toBe(expected)
  })

  it.each([
    ['desktop', '/firmware', '/firmware'],
    ['desktop', '/simulation', '/simulation'],
    ['ios', '/firmware', '/'],
    ['ios', '/simulation', '/'],
    ['android', '/firmware', '/firmware'],
    ['android', '/simulation', '/'],
  ])('on %s %s lands on %s', async (agent, target, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(UA[agent])
    await start()
    await router.push(target)
    expect(path()).toBe(expected)
  })

  describe('with staged parameter changes', () => {
    const { state, close } = useDialogState()
    beforeEach(async () => {
      await start()
      await router.push('/parameters')
      useParametersStore().modifiedParams = { RTL_ALT: 1500 }
    })

    it('asks once before leaving; Cancel keeps the page', async () => {
      const navigation = router.push('/sensors')
      await flush()
      expect(state).toMatchObject({
        visible: true, type: 'confirm', variant: 'warning', message: 'You have unsaved parameter changes. Leave anyway?',
      })
      close(false)
      await navigation
      expect(path()).toBe('/parameters')
      expect(state.visible).toBe(false)
    })

    it('leaves when the user confirms', async () => {
      const navigation = router.push('/sensors')
      await flush()
      close(true)
      await navigation
      expect(path()).toBe('/sensors')
    })

    it('does not ask when only the query of the same page changes', async () => {
      await router.push('/parameters?group=RTL')
      expect(state.visible).toBe(false)
      expect(path()).toBe('/parameters?group=RTL')
    })
  })

  it('does not ask without staged changes', async () => {
    await start()
    await router.push('/sensors')
    expect(useDialogState().state.visible).toBe(false)
    expect(path()).toBe('/sensors')
  })
})

describe('firmware watcher', () => {
  it('moves the page when a vehicle whose firmware cannot show it becomes active', async () => {
    await start()
    installFirmwareWatcher(router)
    await router.push('/basic-config')
    connectVehicle(12)
    await vi.waitFor(() => expect(path()).toBe('/px4-setup'))
  })

  it('leaves pages that the firmware can show alone', async () => {
    await start()
    installFirmwareWatcher(router)
    await router.push('/sensors')
    const replace = vi.spyOn(router, 'replace')
    connectVehicle(12)
    await flush()
    expect(replace).not.toHaveBeenCalled()
    expect(path()).toBe('/sensors')
  })
})

describe('progress of page loads', () => {
  const progress = useRouteProgress()

  function deferredPage() {
    let resolve
    let reject
    const loaded = new Promise((res, rej) => { resolve = res; reject = rej })
    return { load: () => loaded, resolve: () => resolve(Page), reject: (e) => reject(e) }
  }

  it('shows only for loads slower than 120 ms and ends with them', async () => {
    const slow = deferredPage()
    await start([page('/slow', 'slow', slow.load)])
    vi.useFakeTimers()
    await router.push('/sensors')
    vi.advanceTimersByTime(1000)
    expect(progress.active.value).toBe(false)

    const navigation = router.push('/slow')
    await vi.advanceTimersByTimeAsync(SHOW_DELAY_MS)
    expect(progress.active.value).toBe(true)
    slow.resolve()
    await navigation
    expect(progress.active.value).toBe(false)
    expect(path()).toBe('/slow')
  })

  it('resets on a page that fails to load and keeps the current page', async () => {
    const broken = deferredPage()
    await start([page('/broken', 'broken', broken.load)])
    await router.push('/sensors')
    vi.useFakeTimers()
    const navigation = router.push('/broken').catch((e) => e)
    await vi.advanceTimersByTimeAsync(SHOW_DELAY_MS)
    expect(progress.active.value).toBe(true)
    broken.reject(new Error('chunk missing'))
    expect(await navigation).toBeInstanceOf(Error)
    expect(progress.active.value).toBe(false)
    expect(path()).toBe('/sensors')
  })

  it('is not left running by a navigation the unsaved-changes question cancelled', async () => {
    await start()
    await router.push('/parameters')
    useParametersStore().modifiedParams = { RTL_ALT: 1500 }
    vi.useFakeTimers()
    const navigation = router.push('/sensors')
    await vi.advanceTimersByTimeAsync(0)
    useDialogState().close(false)
    await navigation
    await vi.advanceTimersByTimeAsync(1000)
    expect(progress.active.value).toBe(false)
  })
})

describe('application mode store in the guards', () => {
  it('switching the mode and replacing the route lands on the mode start page', async () => {
    await start()
    await router.push('/sensors')
    await useAppStore().setMode('inav')
    await router.replace({ name: 'inav.status' })
    expect(path()).toBe('/inav/status')
    await router.push('/sensors')
    expect(path()).toBe('/inav/status')
  })
})
