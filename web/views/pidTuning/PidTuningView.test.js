// The page against a connected copter: the stream asked for on opening and given back to the
// vehicle's default on closing, gains staged by the sliders, and the live button's rules.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { createTelemetry } from '../../services/telemetryHandler.js'
import { useParametersStore } from '../../stores/parameters.js'
import PidTuningView from '../PidTuningView.vue'

const fakes = vi.hoisted(() => ({ rates: [], rateResult: null, connected: null, device: null }))

vi.mock('../../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useConnectionStore: defineStore('connection', () => {
      fakes.connected = ref(true)
      const mavlink = {
        setPidTuningStreamRate: (hz) => {
          fakes.rates.push(hz)
          return fakes.rateResult ?? Promise.resolve()
        },
      }
      return { connected: fakes.connected, mavlink }
    }),
  }
})
vi.mock('../../stores/vehicles.js', async () => {
  const { defineStore } = await import('pinia')
  const { computed, reactive } = await import('vue')
  return {
    useVehiclesStore: defineStore('vehicles', () => {
      fakes.device = reactive({ id: 1, telemetry: null, paramState: { params: [] } })
      return { activeDevice: computed(() => fakes.device), activeFirmwarePlugin: computed(() => null) }
    }),
  }
})
// Canvas charts do not draw in this document: the stand-in keeps what it was given.
vi.mock('./LineChart.vue', async () => {
  const { defineComponent, h } = await import('vue')
  return { default: defineComponent({ props: ['layout', 'data'], setup: (props) => () => h('div', { class: 'chart-stub', 'data-series': props.layout.series.map((s) => s.name).join('|') }) }) }
})

const param = (name, value) => ({ name, value, mavType: 9, default: value })
const COPTER = ['ATC_ANG_RLL_P', 'ATC_ANG_PIT_P', 'ATC_ANG_YAW_P', 'ATC_RAT_RLL_P', 'ATC_RAT_RLL_I', 'ATC_RAT_RLL_D', 'ATC_RAT_PIT_P', 'ATC_RAT_YAW_P', 'PSC_NE_POS_P']

let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  setActivePinia(createPinia())
  fakes.rates = []
  fakes.rateResult = null
})
afterEach(() => view?.unmount())

async function open(names = COPTER) {
  view = mount(PidTuningView, { plugins: [createPinia()] })
  fakes.device.telemetry = { ...createTelemetry(), autopilotType: 3, vehicleType: 'copter' }
  fakes.device.paramState.params = names.map((n) => param(n, n.endsWith('_I') ? 0.1 : 0.135))
  await nextTick()
  await nextTick()
  return view
}
const $ = (css) => view.host.querySelector(css)
const click = async (css) => { $(css).click(); await nextTick() }

describe('the PID tuning page', () => {
  it('asks for the stream at 20 Hz on opening and for the vehicle default (0) on closing', async () => {
    await open()
    expect(fakes.rates).toEqual([20])
    view.unmount()
    view = null
    expect(fakes.rates).toEqual([20, 0])
  })

  it('a refused stream request leaves the page working', async () => {
    fakes.rateResult = Promise.reject(new Error('no answer'))
    await open()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect($('[data-test=pid-sim]')).not.toBeNull()
  })

  it('shows the copter stages whose parameters exist, and the sliders stage a gain', async () => {
    await open()
    const stages = [...view.host.querySelectorAll('[data-test^=pid-stage-]')].map((el) => el.dataset.test)
    expect(stages).toEqual(['pid-stage-angle', 'pid-stage-rate', 'pid-stage-pos_xy'])
    await click('[data-test=pid-stage-rate]')
    const slider = $('[data-test=pid-slider-ATC_RAT_RLL_P]')
    slider.value = '0.2'
    slider.dispatchEvent(new Event('input'))
    await nextTick()
    expect(useParametersStore().modifiedParams).toEqual({ ATC_RAT_RLL_P: 0.135 })
    expect($('[data-test=pid-field-ATC_RAT_RLL_P]').value).toBe('0.2')
  })

  it('draws the ablation curves of a rate stage, none for a square-root stage', async () => {
    await open()
    await click('[data-test=pid-stage-rate]')
    expect($('.chart-stub').dataset.series).toBe('Setpoint|P only|P + I|P + I + D')
    expect($('[data-test=pid-overshoot]').textContent).toMatch(/Overshoot \d+\.\d%/)
    await click('[data-test=pid-stage-angle]')
    expect($('.chart-stub').dataset.series).toBe('Setpoint|P (sqrt outer)')
  })

  it.each([
    ['a position stage, connected', 'pos_xy', true, true, 'This stage currently exposes no live PID telemetry — only sim is available'],
    ['a rate stage, connected', 'rate', true, false, null],
    ['a rate stage, disconnected', 'rate', false, true, 'Connect FC to enable'],
  ])('the live button on %s', async (_, stageId, connected, disabled, reason) => {
    await open()
    fakes.connected.value = connected
    await click(`[data-test=pid-stage-${stageId}]`)
    expect($('[data-test=pid-mode-live]').disabled).toBe(disabled)
    expect($('.pm-reason')?.textContent ?? null).toBe(reason)
  })
})
