import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { PLATFORM } from '../../services/inav/inavTables.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import MixerView from './MixerView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The load puts the mixer the test chose into the store, as the reply decoder does.
const service = vi.hoisted(() => ({ fc: null, loaded: null }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadMixerData: vi.fn(async () => { Object.assign(service.fc, structuredClone(service.loaded)) }),
    loadStatus: vi.fn(async () => {}),
    saveMixerAndReboot: vi.fn(async () => {}),
  },
}))
const { mspService } = await import('../../services/mspService.js')

const motor = (throttle, roll = 0, pitch = 0, yaw = 0) => ({ throttle, roll, pitch, yaw })
const QUAD = [motor(1, -1, 1, -1), motor(1, -1, -1, 1), motor(1, 1, 1, 1), motor(1, 1, -1, -1)]

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  fc = useInavFcStore()
  service.fc = fc
  connection.state = connectedState()
  mspService.saveMixerAndReboot.mockReset()
})
afterEach(() => cleanUpPage(view))

async function open(motors = QUAD) {
  service.loaded = {
    MIXER_CONFIG: { ...fc.MIXER_CONFIG, platformType: PLATFORM.MULTIROTOR, appliedMixerPreset: 3, numberOfMotors: motors.length },
    MOTOR_RULES: motors,
    SERVO_RULES: [],
  }
  view = mountPage(MixerView, pinia)
  await settle()
}

const click = async (css) => {
  document.querySelector(css).click()
  await settle()
}
const answer = async (value) => {
  useDialogState().close(value)
  await settle()
}

describe('saving the mixer', () => {
  it('refuses a save while a zero-throttle rule precedes a live one, naming it; nothing is sent', async () => {
    await open([motor(1), motor(0), motor(1), motor(1)])
    await click('[data-test="inav-page-save"]')
    expect([dialog().type, dialog().title]).toEqual(['alert', 'Motor rule with throttle 0'])
    expect(dialog().message).toMatch(/^Motor 2 has throttle 0\./)
    await answer(undefined)
    expect(dialog().visible).toBe(false)
    expect(mspService.saveMixerAndReboot).not.toHaveBeenCalled()
  })

  it.each([
    ['saves after the question is confirmed', true, 1],
    ['sends nothing when the question is cancelled', false, 0],
  ])('%s', async (_, confirmed, saves) => {
    await open()
    await click('[data-test="inav-page-save"]')
    expect([dialog().type, dialog().message]).toEqual(['confirm', 'Saving will write the mixer configuration to the FC and reboot it. Continue?'])
    await answer(confirmed)
    expect(mspService.saveMixerAndReboot).toHaveBeenCalledTimes(saves)
  })

  it('a trailing zero-throttle rule is saved', async () => {
    await open([...QUAD, motor(0)])
    await click('[data-test="inav-page-save"]')
    await answer(true)
    expect(mspService.saveMixerAndReboot).toHaveBeenCalledTimes(1)
  })

  it('on a failed save shows the alert and gives the page to the error until it is reloaded', async () => {
    mspService.saveMixerAndReboot.mockRejectedValueOnce(new Error('MSP timeout'))
    await open()
    await click('[data-test="inav-page-save"]')
    await answer(true)
    expect([dialog().type, dialog().message]).toEqual(['alert', 'Failed to save: MSP timeout'])
    expect(document.querySelector('[data-test="inav-page-error"]').textContent).toContain('MSP timeout')
    expect(document.querySelector('[data-test="mixer-motors"]')).toBeNull()
  })

  it('"Load and apply" asks in danger style, loads the preset\'s rules and saves without the save question', async () => {
    await open([motor(1)])
    await click('[data-test="mixer-apply-preset"]')
    expect([dialog().variant, dialog().message]).toEqual(['danger',
      'Loading and applying the preset will overwrite the current mixer rules and reboot the FC. Continue?'])
    await answer(true)
    expect(mspService.saveMixerAndReboot).toHaveBeenCalledTimes(1)
    expect(fc.MOTOR_RULES).toEqual(QUAD)
    expect(dialog().visible).toBe(false)
  })
})

describe('editing the rules', () => {
  it('shows the throttle warning row for a throttle of 1.5 and none for 1', async () => {
    await open([motor(1.5), motor(1)])
    expect(document.querySelectorAll('[data-test="mixer-throttle-warning"]')).toHaveLength(1)
    expect(document.querySelector('[data-test="mixer-throttle-warning"]').textContent)
      .toBe('Throttle outside the safe 0..1 range — verify before flying.')
  })

  it('the wizard applies the reordered rules to the store', async () => {
    await open()
    await click('[data-test="mixer-open-wizard"]')
    const selects = [...document.querySelectorAll('[data-wizard-row] select')]
    expect([...document.querySelectorAll('[data-wizard-row] span')].map((s) => s.textContent))
      .toEqual(['Rear-right', 'Front-right', 'Rear-left', 'Front-left'])
    selects[0].value = '2'
    selects[0].dispatchEvent(new Event('change'))
    await settle()
    expect(document.querySelector('[data-test="mixer-wizard-error"]').textContent).toBe('Each motor must be assigned exactly once.')
    expect(document.querySelector('[data-test="mixer-wizard-apply"]').disabled).toBe(true)
    selects[1].value = '1'
    selects[1].dispatchEvent(new Event('change'))
    await settle()
    await click('[data-test="mixer-wizard-apply"]')
    expect(fc.MOTOR_RULES).toEqual([QUAD[1], QUAD[0], QUAD[2], QUAD[3]])
  })
})
