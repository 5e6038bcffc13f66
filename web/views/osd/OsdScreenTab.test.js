// A screen of the OSD page over the vehicle's junk values: it shows them without breaking, fields
// clamp what is typed to the grid, and the chips' switches stage the opposite state.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, reactive } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useParametersStore } from '../../stores/parameters.js'
import OsdScreenTab from './OsdScreenTab.vue'
import { discoverOsdScreens } from './osdScreens.js'

const fakes = vi.hoisted(() => ({ device: null }))
vi.mock('../../stores/vehicles.js', async () => {
  const { defineStore } = await import('pinia')
  const { computed, reactive } = await import('vue')
  return {
    useVehiclesStore: defineStore('vehicles', () => {
      fakes.device = reactive({ id: 1, telemetry: null, paramState: { params: [] } })
      return { activeDevice: computed(() => fakes.device), activeDeviceId: computed(() => 1), devices: new Map(), activeFirmwarePlugin: computed(() => null) }
    }),
  }
})

// As the 'ardupilot' set's fillers leave them: an enable of 3 and a column far off the grid.
const JUNK = { OSD1_ALTITUDE_EN: 3, OSD1_ALTITUDE_X: 1072, OSD1_ALTITUDE_Y: 2, OSD1_RSSI_EN: 0, OSD1_RSSI_X: 1, OSD1_RSSI_Y: 200 }

let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => setActivePinia(createPinia()))
afterEach(() => view?.unmount())

async function open() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const parameters = useParametersStore()
  fakes.device.paramState.params = Object.entries(JUNK).map(([name, value]) => ({ name, value, mavType: 2, default: value }))
  const [screen] = discoverOsdScreens(Object.keys(JUNK))
  const editor = reactive({ hd: false, reduced: false, showNames: false, copied: null, selectedKey: null, notice: null })
  view = mount(OsdScreenTab, { props: { screen, editor }, plugins: [pinia] })
  await nextTick()
  return { parameters, editor, $: (css) => view.host.querySelector(css) }
}

describe('a screen with junk values', () => {
  it('lists them as they are and stages only clamped cells', async () => {
    const { parameters, $ } = await open()
    expect($('[data-item=ALTITUDE] [data-test=osd-item-cell]').textContent).toBe('1072,2')
    expect($('[data-item=RSSI] [data-test=osd-item-cell]')).toBe(null)

    $('[data-item=ALTITUDE]').click()
    await nextTick()
    const x = $('[data-param=OSD1_ALTITUDE_X]')
    expect(x.value).toBe('1072')
    for (const [typed, staged] of [['80', 29], ['-4', 0], ['7.6', 8], ['abc', 8]]) {
      x.value = typed
      x.dispatchEvent(new Event('change'))
      await nextTick()
      expect(parameters.modifiedParams).toHaveProperty('OSD1_ALTITUDE_X')
      expect(fakes.device.paramState.params.find((p) => p.name === 'OSD1_ALTITUDE_X').value).toBe(staged)
    }
  })

  it('switches an element off from an enable of 3, and on from 0', async () => {
    const { $ } = await open()
    for (const key of ['ALTITUDE', 'RSSI']) {
      $(`[data-item=${key}] [data-test=osd-item-switch]`).dispatchEvent(new Event('change'))
    }
    await nextTick()
    const value = (name) => fakes.device.paramState.params.find((p) => p.name === name).value
    expect([value('OSD1_ALTITUDE_EN'), value('OSD1_RSSI_EN')]).toEqual([0, 1])
  })
})
