import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, reactive } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'
import HomeEditModal from './HomeEditModal.vue'

const live = vi.hoisted(() => ({ connection: null, telemetry: null }))
vi.mock('../../../stores/connection.js', () => ({ useConnectionStore: () => live.connection }))
vi.mock('../../../stores/telemetry.js', () => ({ useTelemetryStore: () => live.telemetry }))

let pinia
let mission
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  mission = useMissionStore()
  live.connection = reactive({ connected: true })
  live.telemetry = reactive({ vehicleType: 'copter', position: { lat: 22.5, lng: 113.9 }, gpsAltMsl: 35.5, armed: false })
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

async function open() {
  view = mount(HomeEditModal, { props: { modelValue: true }, plugins: [pinia] })
  await nextTick()
}
const input = (name) => document.querySelector(`[data-field="${name}"] input`)
const values = () => ['lat', 'lng', 'alt'].map((name) => input(name).value)
const button = (test) => document.querySelector(`[data-test="${test}"]`)
async function type(name, text) {
  input(name).value = text
  input(name).dispatchEvent(new Event('input'))
  await nextTick()
}

describe('the home editor', () => {
  it('edits the current home and saves it with its sea-level altitude, as one undo step', async () => {
    mission.setHome(22.3784897, 113.548528, 12)
    await open()
    expect(values()).toEqual(['22.3784897', '113.548528', '12'])
    await type('alt', '14.5')
    button('home-save').click()
    await nextTick()
    expect(mission.homePosition).toEqual({ lat: 22.3784897, lng: 113.548528, alt: 14.5 })
    mission.undo()
    expect(mission.homePosition.alt).toBe(12)
  })

  it('takes the vehicle\'s position and GPS altitude', async () => {
    mission.setHome(22.3784897, 113.548528, null)
    await open()
    button('home-from-gps').click()
    await nextTick()
    button('home-save').click()
    expect(mission.homePosition).toEqual({ lat: 22.5, lng: 113.9, alt: 35.5 })
  })

  it.each([
    ['not connected', { connected: false }, {}],
    ['the vehicle\'s latitude unknown', {}, { position: { lat: null, lng: null } }],
  ])('offers no GPS button with %s', async (_, connection, telemetry) => {
    Object.assign(live.connection, connection)
    Object.assign(live.telemetry, telemetry)
    mission.setHome(22.3784897, 113.548528, 12)
    await open()
    expect(button('home-from-gps')).toBeNull()
  })

  it.each([
    ['a latitude beyond 90', 'lat', '90.5'],
    ['a longitude beyond -180', 'lng', '-181'],
    ['an unknown altitude', 'alt', ''],
  ])('refuses %s', async (_, name, text) => {
    mission.setHome(22.3784897, 113.548528, 12)
    await open()
    await type(name, text)
    expect(button('home-save').disabled).toBe(true)
    button('home-save').click()
    expect(mission.homePosition).toEqual({ lat: 22.3784897, lng: 113.548528, alt: 12 })
  })
})
