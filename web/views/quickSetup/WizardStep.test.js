import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { paramMetaService } from '../../services/paramMetaService.js'
import { useParametersStore } from '../../stores/parameters.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createLabels } from './labels.js'
import { stepsFor } from './steps.js'
import { provideWizard } from './wizardContext.js'
import WizardStep from './WizardStep.vue'

const record = (name, value, mavType = 2) => ({ name, value, default: value, mavType })

// The frame step of a copter, inside the context the page provides.
function mountFrameStep(pinia) {
  const Host = defineComponent(() => {
    const drafts = reactive({})
    const labels = createLabels({ t: (k) => k, te: () => false })
    provideWizard({ family: ref('copter'), labels, drafts })
    return () => h(WizardStep, { step: stepsFor('copter')[0] })
  })
  return mount(Host, { plugins: [pinia] })
}

let view
beforeAll(async () => {
  await loadLocaleMessages('en')
  await paramMetaService.load('ArduCopter2')
})
beforeEach(() => {
  const pinia = createPinia()
  setActivePinia(pinia)
  useVehiclesStore().ensureDevice(1, 1).paramState.params = [record('FRAME_CLASS', 1), record('FRAME_TYPE', 1), record('AHRS_ORIENTATION', 0)]
  view = mountFrameStep(pinia)
})
afterEach(() => view.unmount())

async function type(param, text) {
  const input = view.host.querySelector(`input[data-param=${param}]`)
  input.value = text
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new Event('change'))
  await nextTick()
}
const message = (param) => view.host.querySelector(`[data-field=${param}] .qf-error`)?.textContent ?? null

describe('a number field of a step', () => {
  it.each([
    ['a fraction in an integer field', '2.5', 'Must be an integer'],
    ['an emptied field', '', 'Must be a number'],
  ])('%s is shown with its message and not staged', async (_, text, shown) => {
    await type('AHRS_ORIENTATION', text)
    expect(message('AHRS_ORIENTATION')).toBe(shown)
    expect(useParametersStore().modifiedParams).toEqual({})
    expect(view.host.querySelector('[data-row=AHRS_ORIENTATION]').classList.contains('qs-row-bad')).toBe(true)
  })

  it('stages a valid value and drops the message of the one typed before', async () => {
    await type('AHRS_ORIENTATION', '2.5')
    await type('AHRS_ORIENTATION', '2')
    expect(message('AHRS_ORIENTATION')).toBeNull()
    expect(useParametersStore().modifiedParams).toEqual({ AHRS_ORIENTATION: 0 })
  })

  it('shows the enum fields as pickers and no field the vehicle lacks', () => {
    expect([...view.host.querySelectorAll('[data-row]')].map((el) => el.dataset.row)).toEqual(['FRAME_CLASS', 'FRAME_TYPE', 'AHRS_ORIENTATION'])
    expect(view.host.querySelector('[data-field=FRAME_CLASS] .qf-pick')).not.toBeNull()
  })
})
