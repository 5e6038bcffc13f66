import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { mount } from '../../components/mountForTest.js'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useCalibrationStore } from '../../stores/calibration.js'
import { useSensorsPage } from './useSensorsPage.js'

// The procedures as the page drives them: each call recorded, leaving allowed unless a test says no.
const fakes = vi.hoisted(() => ({ calls: [], mayLeave: true }))
vi.mock('./calibrationProcedures.js', () => ({
  createCalibrationProcedures: () => new Proxy({}, {
    get: (_, name) => (...args) => {
      fakes.calls.push(name)
      return name === 'confirmLeave' ? Promise.resolve(fakes.mayLeave) : Promise.resolve(true)
    },
  }),
}))

let page
let view
let router
const Page = defineComponent({
  setup() {
    page = useSensorsPage()
    return () => h('div')
  },
})

async function settle() {
  for (let i = 0; i < 4; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(async () => {
  const pinia = createPinia()
  setActivePinia(pinia)
  fakes.calls = []
  fakes.mayLeave = true
  router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { render: () => null } }, { path: '/sensors', component: Page }] })
  await router.push('/sensors')
  view = mount({ render: () => h(RouterView) }, { plugins: [pinia, router] })
  await settle()
})
afterEach(() => view?.unmount())

describe('the Sensors page\'s life with its procedures', () => {
  it('attaches on opening and detaches once it is gone', async () => {
    expect(fakes.calls).toEqual(['attach'])
    await router.push('/')
    await settle()
    expect(fakes.calls).toEqual(['attach', 'confirmLeave', 'detach'])
  })

  it('stays when the procedures say the user did not want to leave', async () => {
    fakes.mayLeave = false
    await router.push('/')
    await settle()
    expect(router.currentRoute.value.path).toBe('/sensors')
    expect(fakes.calls).not.toContain('detach')
  })
})

describe('the outcome of a calibration', () => {
  it.each(['accel', 'level', 'compass', 'baro', 'compassMot', 'esc'])('a %s success opens the success dialog, and hides the banner while open', async (id) => {
    const calibration = useCalibrationStore()
    calibration.rebootRequired = true
    calibration[`${id}State`] = 'running'
    await nextTick()
    expect(page.bannerShown.value).toBe(true)
    calibration[`${id}State`] = 'success'
    await nextTick()
    expect(page.succeeded.value).toBe(id)
    expect(page.bannerShown.value).toBe(false)
  })

  it('an airspeed success opens no dialog', async () => {
    useCalibrationStore().airspeedState = 'success'
    await nextTick()
    expect(page.succeeded.value).toBeNull()
  })

  it.each([[true, 'idle'], [false, 'failed']])('a failed accelerometer run offers the reset (answer %s)', async (answer, after) => {
    const calibration = useCalibrationStore()
    calibration.accelState = 'running'
    await nextTick()
    calibration.accelState = 'failed'
    await settle()
    const { state, close } = useDialogState()
    expect(state.message).toMatch(/Reset the calibration flow/)
    close(answer)
    await settle()
    expect(calibration.accelState).toBe(after)
  })
})
