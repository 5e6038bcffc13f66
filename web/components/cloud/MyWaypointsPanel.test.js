import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { mount } from '../mountForTest.js'
import i18n, { loadLocaleMessages } from '../../locales/index.js'
import { useAuthStore } from '../../stores/auth.js'

vi.mock('../../services/account/waypointApi.js', async (original) => ({ ...(await original()), listMyWaypoints: vi.fn() }))

const { listMyWaypoints } = await import('../../services/account/waypointApi.js')
const { default: MyWaypointsPanel } = await import('./MyWaypointsPanel.vue')

const settle = async () => { for (let i = 0; i < 5; i += 1) await nextTick() }
const texts = (css) => [...document.querySelectorAll(css)].map((e) => e.textContent.trim())
const page = (rows) => ({ list: rows, records: rows, total: rows.length, pages: 1, current: 1, size: 12 })
let view
let auth
let pinia

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  pinia = createPinia()
  setActivePinia(pinia)
  auth = useAuthStore()
  auth.token = 'tok'
  auth.user = { id: 1, username: 'pilot' }
  listMyWaypoints.mockReset().mockResolvedValue(page([{ id: 1, title: 'Loop', firmwareType: 2, firmwareTypeLabel: 'INAV', fcVersion: '7.1.0' }]))
  view = null
})
afterEach(() => view?.unmount())

describe('the waypoint list', () => {
  it('opened from the INAV mission page starts filtered to INAV and says so', async () => {
    view = mount(MyWaypointsPanel, { props: { defaultFirmware: 'INAV', importer: vi.fn() }, plugins: [pinia] })
    await settle()
    expect(listMyWaypoints).toHaveBeenCalledTimes(1)
    expect(listMyWaypoints.mock.calls[0][0]).toMatchObject({ page: 1, size: 12, firmwareType: 2 })
    expect(texts('[data-test="waypoint-filter"] .bd-label')).toEqual(['INAV'])
    expect(texts('[data-test="waypoint-import"]')).toEqual(['Load into editor'])
  })

  it('offers Download, Edit and Delete only without an importer', async () => {
    view = mount(MyWaypointsPanel, { props: { hideUpload: true, hideImport: true }, plugins: [pinia] })
    await settle()
    expect(texts('[data-test="waypoint-card"] button')).toEqual(['Download', '', ''])
    expect(document.querySelector('[data-test="waypoint-upload"]')).toBeNull()
  })

  it('empties at once on sign-out, dropping an answer still on its way', async () => {
    let answer
    view = mount(MyWaypointsPanel, { plugins: [pinia] })
    await settle()
    expect(texts('[data-test="waypoint-title"]')).toEqual(['Loop'])
    listMyWaypoints.mockReturnValueOnce(new Promise((resolve) => { answer = resolve }))
    document.querySelector('[data-test="waypoint-refresh"]').click()
    auth.token = ''
    auth.user = null
    await settle()
    answer(page([{ id: 2, title: 'Late' }]))
    await settle()
    expect(texts('[data-test="waypoint-card"]')).toEqual([])
    expect(texts('.mw-signed-out p')).toEqual(['Sign in to access waypoints'])
  })
})
