import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import Sidebar from './Sidebar.vue'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { routes } from '../router/routes.js'
import { useAppStore } from '../stores/app.js'
import { useVehiclesStore } from '../stores/vehicles.js'

let view
let pinia
let router

async function show() {
  router = createRouter({ history: createMemoryHistory(), routes })
  await router.push('/')
  view = mount(Sidebar, { plugins: [pinia, router] })
  await nextTick()
}

const entries = () => [...view.host.querySelectorAll('[data-nav]')].map((el) => el.dataset.nav)

beforeAll(async () => {
  await loadLocaleMessages('en')
  await loadLocaleMessages('zh-CN')
})
beforeEach(() => {
  localStorage.clear()
  i18n.global.locale.value = 'en'
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  view?.unmount()
  view = null
})

describe('navigation column', () => {
  it('lists the ArduPilot/PX4 pages with drawn icons and Settings at the bottom', async () => {
    await show()
    expect(entries().at(-1)).toBe('settings')
    const drawing = view.host.querySelector('[data-nav="flightData"] svg path')
    expect(drawing.namespaceURI).toBe('http://www.w3.org/2000/svg')
    expect(drawing.getAttribute('d')).toMatch(/^M/)
    expect(view.host.querySelector('.sb-account-name')).toBeNull()
  })

  it('follows the active firmware and highlights the page shown', async () => {
    await show()
    const vehicles = useVehiclesStore()
    const device = vehicles.ensureDevice(1, 1)
    device.telemetry.autopilotType = 12
    vehicles.devices = new Map(vehicles.devices)
    await nextTick()
    expect(entries()).toContain('px4Setup')
    expect(entries()).not.toContain('basicConfig')
    view.host.querySelector('[data-nav="parameters"]').click()
    await vi_waitForRoute('parameters')
    await nextTick()
    expect(view.host.querySelector('[data-nav="parameters"]').classList.contains('active')).toBe(true)
    expect(view.host.querySelector('[data-nav="flightData"]').classList.contains('active')).toBe(false)
  // Above the route wait's own 15 s: the page's module may take most of it on a loaded machine.
  }, 25000)

  it('shows the INAV pages with the account row, collapses, and sizes the column by its labels', async () => {
    useAppStore().mode = 'inav'
    await show()
    expect(entries()).toHaveLength(22)
    expect(entries()).not.toContain('settings')
    expect(view.host.querySelector('.sb-account-name').textContent).toBe('Sign in')
    expect(view.host.querySelector('[data-nav="inav.osd"] .sb-mask').getAttribute('style')).toContain('/inav/images/icons/icon_osd.svg')
    const width = () => document.documentElement.style.getPropertyValue('--inav-sidebar-current-width')
    // "Advanced Tuning" and "Mission Control" are the widest English labels; the Chinese ones stay under the minimum.
    expect(width()).toBe('172px')
    i18n.global.locale.value = 'zh-CN'
    await nextTick()
    expect(width()).toBe('136px')

    view.host.querySelector('[data-test="sidebar-collapse"]').click()
    await nextTick()
    expect(useAppStore().inavSidebarCollapsed).toBe(true)
    expect(localStorage.getItem('inav-sidebar-collapsed')).toBe('1')
    expect(view.host.querySelector('.sb-label')).toBeNull()
    expect(view.host.querySelector('[data-test="sidebar-collapse"]').title).toBe('展开')
  })
})

// A page's module loads on its route's first use, which takes a while for a full page.
async function vi_waitForRoute(name) {
  for (let i = 0; i < 1500 && router.currentRoute.value.name !== name; i++) await new Promise((r) => setTimeout(r, 10))
  expect(router.currentRoute.value.name).toBe(name)
}
