import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, reactive } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { useDialogState } from '../../../components/useDialog.js'
import en from '../../../locales/en.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import InavWelcomeWizard from './InavWelcomeWizard.vue'

const fakes = vi.hoisted(() => ({ service: null }))
vi.mock('../../../services/mspService.js', () => ({ get mspService() { return fakes.service } }))

const PORTS = [
  { identifier: 20, functions: ['MSP'], msp_baudrate: '115200', sensors_baudrate: '115200', telemetry_baudrate: 'AUTO', peripherals_baudrate: '115200' },
  { identifier: 1, functions: ['RX_SERIAL'], msp_baudrate: '115200', sensors_baudrate: '115200', telemetry_baudrate: 'AUTO', peripherals_baudrate: '115200' },
]

// The MSP service as the wizard uses it, over a controller that accepts everything unless told.
function fakeService(fc, { applyError } = {}) {
  const calls = []
  const note = (name) => async () => { calls.push(name) }
  return {
    calls,
    async applyPreset(preset, { onProgress }) {
      calls.push(`applyPreset ${preset.id}`)
      onProgress({ phase: 'misc', total: 1 })
      if (applyError) throw new Error(applyError)
      return { reboot: preset.reboot, wizardPages: [...preset.wizardPages] }
    },
    async loadSerialPorts() { fc.SERIAL_CONFIG = { ports: structuredClone(PORTS) } },
    loadFeatures: note('loadFeatures'),
    saveFeatures: note('saveFeatures'),
    send: note('send'),
    setSetting: async (name, value) => { calls.push(`${name}=${value}`); return { data: [] } },
    getSetting: async () => ({ setting: { min: 0, table: { values: ['SPEK1024', 'SBUS', 'CRSF'] } }, value: 2 }),
    finalizePresetApply: async ({ reboot }) => { calls.push(`finalize reboot=${reboot}`) },
  }
}

const dialog = useDialogState()
let view
let page

async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}

async function openWizard({ connected = true, armed = false, applyError } = {}) {
  const fc = useInavFcStore()
  fc.CONFIG = { ...fc.CONFIG, flightControllerIdentifier: 'INAV', flightControllerVersion: '8.1.0', target: 'PELLAN_TESTF7' }
  fakes.service = fakeService(fc, { applyError })
  page = reactive({ connected, armed, whenDisarmed: vi.fn((task) => task()) })
  view = mount(InavWelcomeWizard, { props: { modelValue: true, page } })
  await settle()
}

const $ = (css) => document.body.querySelector(css)
// The texts of an element's parts, a space between each (as a person reads them).
const words = (node) => (node.nodeType === Node.TEXT_NODE ? node.textContent : [...node.childNodes].map(words).join(' '))
const text = (css) => words($(css)).replace(/\s+/g, ' ').trim()
const phase = () => $('[data-test="inav-wizard"]').dataset.phase
async function click(css) {
  $(css).click()
  await settle()
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  if (dialog.state.visible) dialog.close(undefined)
  view?.unmount()
})

describe('the welcome wizard', () => {
  it('offers the seven presets with the controller it talks to', async () => {
    await openWizard()
    expect(text('[data-test="inav-wizard-detected"]')).toBe('Connected INAV 8.1.0 · PELLAN_TESTF7')
    expect(text('[data-test="inav-wizard-preset-0"]')).toBe('Keep current settings (Not recommended) Not recommended')
    expect(document.body.querySelectorAll('[data-test^="inav-wizard-preset-"]')).toHaveLength(7)
  })

  it('walks a preset through its receiver and GPS steps to "All done", saving through the armed check', async () => {
    await openWizard()
    await click('[data-test="inav-wizard-preset-2"]')
    expect(text('[data-test="inav-wizard-step"]')).toBe('Step 1 of 2')
    expect(text('[data-test="wizard-rx-protocol"]')).toBe('CRSF')
    await click('[data-test="inav-wizard-next"]')
    expect(text('[data-test="inav-wizard-step"]')).toBe('Step 2 of 2')
    expect(text('[data-test="inav-wizard-next"]')).toBe(en.inav.wizard.finishBtn)
    await click('[data-test="inav-wizard-next"]')
    expect(phase()).toBe('done')
    expect(text('[data-test="inav-wizard-done"]')).toBe(`${en.inav.wizard.doneTitle} ${en.inav.wizard.doneRebooting}`)
    // The preset, then the last step's save: each asked only once the craft was found disarmed.
    expect(page.whenDisarmed).toHaveBeenCalledTimes(2)
    // The GPS step reads the features when shown; with no GPS port it records "none" and no protocol.
    expect(fakes.service.calls).toEqual([
      'applyPreset 2', 'loadFeatures', 'send', 'serialrx_provider=CRSF', 'send', 'loadFeatures', 'saveFeatures', 'finalize reboot=true',
    ])
  })

  it('keeping the current settings only saves: "Settings saved."', async () => {
    await openWizard()
    await click('[data-test="inav-wizard-preset-0"]')
    expect(text('[data-test="inav-wizard-done"]')).toBe(`${en.inav.wizard.doneTitle} ${en.inav.wizard.doneSaved}`)
  })

  it('shows a failed apply in the banner on the choice of presets', async () => {
    await openWizard({ applyError: 'ez_rate: MSPV2_SET_SETTING refused by the flight controller' })
    await click('[data-test="inav-wizard-preset-2"]')
    expect(phase()).toBe('select')
    expect(text('[data-test="inav-wizard-error"]')).toBe('ez_rate: MSPV2_SET_SETTING refused by the flight controller')
    expect(fakes.service.calls).not.toContain('finalize reboot=true')
  })

  it('while disconnected only says to connect', async () => {
    await openWizard({ connected: false })
    await click('[data-test="inav-wizard-preset-2"]')
    expect(dialog.state.message).toBe(en.inav.wizard.notConnected)
    expect(fakes.service.calls).toEqual([])
  })

  it('while armed offers no preset to click', async () => {
    await openWizard({ armed: true })
    const preset = $('[data-test="inav-wizard-preset-2"]')
    expect(preset.disabled).toBe(true)
    expect(preset.title).toBe(en.inav.common.armedTooltip)
  })
})
