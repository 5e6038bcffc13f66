import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { PLATFORM } from '../../services/inav/inavTables.js'
import { PID_SETTING_NAMES, useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import PidTuningView from './PidTuningView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The load puts the test's controller into the store, as the reply decoder does; every call is noted.
const service = vi.hoisted(() => ({ calls: [] }))
vi.mock('../../services/mspService.js', () => ({ mspService: service }))

const LIMITS = {
  tpa_breakpoint: { min: 1000, max: 2000, type: 'uint16_t' },
  d_boost_min: { min: 0, max: 1, type: 'float' },
  antigravity_gain: { min: 1, max: 20, type: 'float' },
  fw_tpa_time_constant: { min: 0, max: 5000, type: 'uint16_t' },
  dynamic_gyro_notch_mode: { min: 0, max: 1, type: 'uint8_t' },
}

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  fc = useInavFcStore()
  connection.state = connectedState()
  service.calls = []
  service.controller = { platformType: PLATFORM.MULTIROTOR, ez: 0, armedAtStatus: false }
  const note = (name, task = () => {}) => vi.fn(async (...args) => {
    service.calls.push([name, ...args])
    return task(...args)
  })
  service.loadPidTuningData = note('load', () => {
    const c = service.controller
    fc.MIXER_CONFIG = { ...fc.MIXER_CONFIG, platformType: c.platformType }
    fc.PIDs = fc.PIDs.map((_, bank) => [bank, 20, 30, 40])
    fc.EZ_TUNE = { ...fc.EZ_TUNE, enabled: c.ez, rate: 100, expo: 100 }
    fc.PID_SETTINGS = {
      ...fc.PID_SETTINGS,
      tpa_breakpoint: 1500, d_boost_min: 0.5, antigravity_gain: 2, fw_tpa_time_constant: 1500,
      available: Object.fromEntries(PID_SETTING_NAMES.map((n) => [n, true])),
      options: { dynamic_gyro_notch_mode: ['2D', '3D'] },
      limits: LIMITS,
    }
  })
  service.savePidTuning = note('save')
  service.loadStatus = note('status', () => { fc.CONFIG = { ...fc.CONFIG, armed: service.controller.armedAtStatus } })
  service.setSetting = note('setSetting', () => ({ code: 0 }))
  service.saveToEeprom = note('eeprom')
  service.reboot = note('reboot')
  service.resetCurrentPid = note('resetPid')
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
})
afterEach(() => {
  cleanUpPage(view)
  vi.restoreAllMocks()
})

const $ = (css) => document.querySelector(css)
const shown = (css) => Boolean($(css))
async function open(controller = {}) {
  Object.assign(service.controller, controller)
  view = mountPage(PidTuningView, pinia)
  await settle()
}
async function openTab(label) {
  [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === label).click()
  await settle()
}
async function click(css) {
  $(css).click()
  await settle()
}
async function answer(yes) {
  useDialogState().close(yes)
  await settle()
}
async function type(css, text) {
  const box = $(css)
  box.value = text
  box.dispatchEvent(new Event('input'))
  box.dispatchEvent(new Event('change'))
  await settle()
}
const sent = () => service.calls.map(([name]) => name).filter((name) => name !== 'load' && name !== 'status')

describe('the PID tuning page by platform', () => {
  it.each([
    // platform, Ez Tune card, manual rates, heading hold rate
    ['quad', PLATFORM.MULTIROTOR, true, false, true],
    ['tricopter', PLATFORM.TRICOPTER, true, false, true],
    ['airplane', PLATFORM.AIRPLANE, false, true, false],
  ])('a %s: Ez Tune %s, manual rates %s, heading hold rate %s', async (_, platformType, ez, manual, heading) => {
    await open({ platformType })
    expect(shown('[data-test="pid-ez-tune"]')).toBe(ez)
    await openTab('Rates & Expo')
    expect([shown('[data-test="pid-manual"]'), shown('[data-test="pid-other-rates"]')]).toEqual([manual, heading])
  })

  it('with Ez Tune on a quad hides what it sets and previews what it makes', async () => {
    await open({ ez: 1 })
    expect(shown('[data-test="pid-main-gains"]')).toBe(false)
    expect([...document.querySelectorAll('[data-test="pid-ez-rate"]')].map((c) => c.textContent)).toEqual(['600 dps', '600 dps', '500 dps'])
    expect($('[data-test="pid-ez-expo"]').textContent).toBe('70%')
    await openTab('Rates & Expo')
    expect(shown('[data-test="pid-stabilized"]')).toBe(false)
    await openTab('Filters')
    expect(['gyro-filters', 'dterm-filter', 'rpm-filter'].map((s) => shown(`[data-test="pid-${s}"]`))).toEqual([false, false, true])
    await openTab('Mechanics')
    expect(['iterm-relax', 'dboost', 'tpa'].map((s) => shown(`[data-test="pid-${s}"]`))).toEqual([false, false, true])
  })

  it('keeps the gains shown on an airplane whose Ez Tune switch is stored on', async () => {
    await open({ platformType: PLATFORM.AIRPLANE, ez: 1 })
    expect(shown('[data-test="pid-main-gains"]')).toBe(true)
  })

  it('turning Ez Tune on swaps the gain sliders for its own', async () => {
    await open()
    await click('[data-test="pid-ez-enabled"]')
    expect(fc.EZ_TUNE.enabled).toBe(1)
    expect(shown('[data-test="pid-main-gains"]')).toBe(false)
    expect(shown('[data-ez="response"]')).toBe(true)
  })
})

describe('the expo curves', () => {
  // A 2-D context that keeps what was drawn since the last clear.
  function recorder() {
    const strokes = []
    let path = null
    return {
      strokes,
      clearRect: () => strokes.splice(0),
      beginPath: () => { path = {} },
      moveTo: () => {},
      quadraticCurveTo: (cx, cy) => { path.control = [cx, cy] },
      stroke() { strokes.push({ ...path, colour: this.strokeStyle, width: this.lineWidth }) },
    }
  }

  it('draws roll and pitch, then yaw over it, again when an expo is typed', async () => {
    const ctx = recorder()
    HTMLCanvasElement.prototype.getContext.mockReturnValue(ctx)
    await open()
    await openTab('Rates & Expo')
    await type('[data-rate="RC_YAW_EXPO"] input[type="text"]', '100')
    expect(fc.RC_tuning.RC_YAW_EXPO).toBe(1)
    expect(ctx.strokes).toEqual([
      { control: [100, 58.5], colour: '#a00000', width: 2 },
      { control: [100, 117], colour: '#00a000', width: 2 },
    ])
  })
})

describe('editing and saving', () => {
  it.each([
    // box, typed text, stored value
    ['fw_tpa_time_constant', 'abc', 0],
    ['fw_tpa_time_constant', '9000', 5000],
    ['antigravity_gain', '', 1],
    ['d_boost_min', '0.125', 0.125],
  ])('the %s box typed %j stores %s', async (name, text, stored) => {
    await open()
    await openTab('Mechanics')
    await type(`[data-setting="${name}"] input`, text)
    expect(fc.PID_SETTINGS[name]).toBe(stored)
    expect($(`[data-setting="${name}"] input`).value).toBe(String(stored))
  })

  it('saves a typed gain, says so, and counts the page as saved', async () => {
    await open()
    await type('[data-bank="1"] [data-term="D"] input[type="text"]', '300')
    expect(fc.PIDs[1]).toEqual([1, 20, 255, 40])
    expect(useInavSessionStore().unsavedPages).toEqual(['inav.pidTuning'])
    await click('[data-test="inav-page-save"]')
    expect(sent()).toEqual(['save'])
    expect(dialog().message).toBe('EEPROM saved: PID Tuning')
    expect(useInavSessionStore().unsavedPages).toEqual([])
  })

  it('a failed save says why and keeps the edit', async () => {
    service.savePidTuning = vi.fn(async () => { throw new Error('setting tpa_rate: refused') })
    await open()
    await type('[data-bank="0"] [data-term="P"] input[type="text"]', '55')
    await click('[data-test="inav-page-save"]')
    expect(dialog().message).toBe('Save failed: setting tpa_rate: refused')
    expect(fc.PIDs[0][0]).toBe(55)
  })

  it('the notch mode chooser offers the value names', async () => {
    await open()
    await openTab('Filters')
    const select = $('[data-setting="dynamic_gyro_notch_mode"] select')
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([['0', '2D'], ['1', '3D']])
    select.value = '1'
    select.dispatchEvent(new Event('change'))
    expect(fc.PID_SETTINGS.dynamic_gyro_notch_mode).toBe(1)
  })
})

describe('the defaults and the PID reset', () => {
  it('"Select New Defaults" asks, then writes the flag, the EEPROM and reboots', async () => {
    await open()
    await click('[data-test="pid-select-defaults"]')
    expect(dialog()).toMatchObject({ type: 'confirm', variant: 'danger' })
    await answer(true)
    expect(service.calls.filter(([n]) => n !== 'status').slice(1)).toEqual([['setSetting', 'applied_defaults', 0], ['eeprom'], ['reboot']])
  })

  it('"Reset PID Controller" asks, resets and reads the page again', async () => {
    await open()
    await click('[data-test="pid-reset"]')
    await answer(true)
    expect(service.calls.map(([n]) => n).filter((n) => n !== 'status')).toEqual(['load', 'resetPid', 'load'])
  })

  it.each([
    ['pid-select-defaults', 'setSetting', 'Reset failed: link lost'],
    ['pid-reset', 'resetCurrentPid', 'Reset failed: link lost'],
  ])('%s that fails says "Reset failed"', async (button, operation, message) => {
    service[operation] = vi.fn(async () => { throw new Error('link lost') })
    await open()
    await click(`[data-test="${button}"]`)
    await answer(true)
    expect(dialog().message).toBe(message)
  })

  it('a refused defaults flag stops before the EEPROM write', async () => {
    service.setSetting = vi.fn(async () => null)
    await open()
    await click('[data-test="pid-select-defaults"]')
    await answer(true)
    expect(dialog().message).toMatch(/^Reset failed: /)
    expect(sent()).toEqual([])
  })

  it.each(['pid-select-defaults', 'pid-reset'])('%s answered no sends nothing', async (button) => {
    await open()
    await click(`[data-test="${button}"]`)
    await answer(false)
    expect(sent()).toEqual([])
  })

  it('offers both only on the gain sub-tabs', async () => {
    await open()
    await openTab('Additional PID Gains')
    expect(shown('[data-test="pid-reset"]')).toBe(true)
    await openTab('Filters')
    expect([shown('[data-test="pid-reset"]'), shown('[data-test="pid-select-defaults"]')]).toEqual([false, false])
  })
})

describe('while armed', () => {
  it('holds Save and both actions, each saying why', async () => {
    fc.CONFIG = { ...fc.CONFIG, armed: true }
    await open()
    for (const css of ['[data-test="inav-page-save"]', '[data-test="pid-select-defaults"]', '[data-test="pid-reset"]']) {
      expect($(css).disabled).toBe(true)
      expect($(css).closest('[title]').title).toBe('Disarm the flight controller first.')
    }
  })

  it.each([
    ['Save', '[data-test="inav-page-save"]', false],
    ['Select New Defaults', '[data-test="pid-select-defaults"]', true],
    ['Reset PID Controller', '[data-test="pid-reset"]', true],
  ])('%s finds the craft armed at its status read and sends nothing', async (_, css, asks) => {
    await open({ armedAtStatus: true })
    await type('[data-bank="0"] [data-term="P"] input[type="text"]', '55')
    await click(css)
    if (asks) await answer(true)
    expect(dialog().message).toBe('The flight controller is armed. Disarm it first: nothing was sent.')
    expect(sent()).toEqual([])
  })
})
