import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import UtilitiesView from '../UtilitiesView.vue'
import { visibleSections } from './tools.js'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { routes } from '../../router/routes.js'
import { useVehiclesStore } from '../../stores/vehicles.js'

const shown = (context) => visibleSections(context).map((group) => [group.id, group.tools.map((tool) => tool.id)])

const ALL = [['replay', ['tlogReplay', 'logs']], ['diagnostics', ['messages', 'mavftp']], ['system', ['firmware', 'simulation']]]

describe('which tools the utilities page shows', () => {
  it.each([
    ['the desktop without a vehicle', { platform: 'linux' }, ALL],
    ['the desktop with ArduPilot', { platform: 'linux', pluginId: 'ardupilot' }, ALL],
    ['the desktop with PX4', { platform: 'linux', pluginId: 'px4' },
      [['replay', ['tlogReplay']], ['diagnostics', ['messages', 'mavftp']], ['system', ['firmware']]]],
    ['Android', { platform: 'android' }, [['replay', ['tlogReplay', 'logs']], ['diagnostics', ['messages', 'mavftp']], ['system', ['firmware']]]],
    ['Android with PX4', { platform: 'android', pluginId: 'px4' },
      [['replay', ['tlogReplay']], ['diagnostics', ['messages', 'mavftp']], ['system', ['firmware']]]],
    // Neither system tool is left: the group goes too.
    ['iOS', { platform: 'ios' }, [['replay', ['tlogReplay', 'logs']], ['diagnostics', ['messages', 'mavftp']]]],
  ])('%s', (_, context, expected) => {
    expect(shown(context)).toEqual(expected)
  })

  it('names only routes that exist, with the same restrictions as the route', () => {
    const byName = new Map(routes.map((route) => [route.name, route]))
    for (const tool of visibleSections({ platform: 'linux' }).flatMap((group) => group.tools)) {
      const meta = byName.get(tool.route)?.meta
      expect(meta, tool.route).toBeDefined()
      expect([meta.firmwares, !!meta.hideOnIOS, !!meta.hideOnMobile]).toEqual([tool.firmwares, !!tool.hideOnIOS, !!tool.hideOnMobile])
    }
  })
})

describe('the utilities page', () => {
  let view
  beforeAll(() => loadLocaleMessages('en'))
  afterEach(() => {
    view?.unmount()
    vi.unstubAllGlobals()
  })

  it('on Android with a PX4 vehicle shows neither "Flight Simulation" nor "Logs", and opens a tool on a click', async () => {
    vi.stubGlobal('navigator', { ...navigator, userAgent: 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Mobile' })
    const pinia = createPinia()
    const router = createRouter({ history: createMemoryHistory(), routes: routes.map((r) => (r.component ? { ...r, component: { render: () => null } } : r)) })
    view = mount(UtilitiesView, { plugins: [pinia, router] })
    const vehicles = useVehiclesStore(pinia)
    vehicles.devices.set(257, { id: 257, telemetry: { autopilotType: 12 }, paramState: {} })
    vehicles.activeDeviceId = 257
    await nextTick()
    const cards = [...view.host.querySelectorAll('[data-tool]')]
    expect(cards.map((card) => card.dataset.tool)).toEqual(['tlogReplay', 'messages', 'mavftp', 'firmware'])
    expect(view.host.textContent).not.toContain('Flight Simulation')
    expect(view.host.querySelector('[data-group=replay] .ut-group-count').textContent).toBe('1')
    cards[3].click()
    await vi.waitFor(() => expect(router.currentRoute.value.name).toBe('firmware'))
  })
})
