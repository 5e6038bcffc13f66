import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { ADVANCED_TUNING_GROUPS, FEATURE_LIST, PLATFORM } from '../../services/inav/inavTables.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import AdvancedTuningView from './AdvancedTuningView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The loads put the test's platform, features and settings into the store, as the reply decoders do;
// the save keeps the values it would write.
const service = vi.hoisted(() => ({ fc: null, platform: 0, features: 0, settings: {}, saved: null, saveError: null, armsBeforeSave: false }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadMixerConfig: async () => { service.fc.MIXER_CONFIG = { ...service.fc.MIXER_CONFIG, platformType: service.platform } },
    loadFeatures: async () => { service.fc.FEATURES = service.features },
    loadAdvancedTuningData: async () => { service.fc.ADV_TUNING_SETTINGS = structuredClone(service.settings) },
    loadStatus: async () => { if (service.armsBeforeSave) service.fc.CONFIG = { ...service.fc.CONFIG, armed: true } },
    saveAdvancedTuningAndReboot: vi.fn(async () => {
      if (service.saveError) throw new Error(service.saveError)
      service.saved = Object.fromEntries(Object.entries(service.fc.ADV_TUNING_SETTINGS)
        .filter(([, e]) => e.available).map(([name, e]) => [name, e.value]))
    }),
  },
}))

const SETTINGS = ADVANCED_TUNING_GROUPS.flatMap((g) => g.settings)
const entry = (s) => ({
  value: s.type === 'number' ? s.min : 0, available: true, type: 'uint16_t',
  min: s.type === 'number' ? s.min : 0, max: s.type === 'number' ? s.max : 1,
  options: s.type === 'number' ? [] : ['OFF', 'ON'],
})
// Every setting known, at its minimum or first name, with the test's changes.
const settingsWith = (changes = {}) => Object.fromEntries(SETTINGS.map((s) => [s.key, { ...entry(s), ...changes[s.key] }]))
const GEOZONE = 1 << FEATURE_LIST.find((f) => f.name === 'GEOZONE').bit

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  fc = useInavFcStore()
  Object.assign(service, { fc, platform: PLATFORM.MULTIROTOR, features: 0, settings: settingsWith(), saved: null, saveError: null, armsBeforeSave: false })
  service.fc = fc
  connection.state = connectedState()
})
afterEach(() => cleanUpPage(view))

async function open(changes = {}) {
  Object.assign(service, changes)
  view = mountPage(AdvancedTuningView, pinia)
  await settle()
}

const row = (key) => document.querySelector(`[data-setting="${key}"]`)
const control = (key) => row(key).querySelector('input, select')
const cards = () => [...document.querySelectorAll('[data-group]')].map((c) => c.dataset.group)
async function type(key, text) {
  const input = control(key)
  input.value = text
  input.dispatchEvent(new Event('change'))
  await settle()
}
async function save() {
  document.querySelector('[data-test="inav-page-save"]').click()
  await settle()
}

describe('the advanced tuning page', () => {
  it.each([
    ['a rover', PLATFORM.ROVER, 0, ['airplaneLaunch', 'fixedWingLanding', 'powerConfiguration', 'fixedWingNavigation', 'multirotorNavigation',
      'multirotorBraking', 'rthConfiguration', 'generalNavigation', 'waypointConfiguration', 'autoLanding']],
    ['a quad with geozones', PLATFORM.MULTIROTOR, GEOZONE, ['multirotorNavigation', 'multirotorBraking', 'rthConfiguration', 'geozoneSettings',
      'generalNavigation', 'waypointConfiguration', 'autoLanding']],
  ])('lays out the groups of %s, the generic ones under their heading', async (_, platform, features, groups) => {
    await open({ platform, features })
    expect(cards()).toEqual(groups)
    expect(document.querySelector('[data-test="tuning-generic-heading"]').textContent).toBe('Generic settings')
    expect(document.querySelector('[data-test="tuning-generic"] [data-group]').dataset.group).toBe('rthConfiguration')
  })

  it('hides tail-first return on an airplane', async () => {
    await open({ platform: PLATFORM.AIRPLANE })
    expect(cards()).not.toContain('multirotorNavigation')
    expect(row('nav_rth_tail_first')).toBeNull()
    expect(row('nav_rth_altitude')).not.toBeNull()
  })

  it('offers the first value name of a lookup from 1 as 1 and stores the value chosen', async () => {
    await open({ settings: settingsWith({ nav_wp_mission_restart: { min: 1, max: 3, options: ['START', 'RESUME', 'SWITCH'], value: 2 } }) })
    const select = control('nav_wp_mission_restart')
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([['1', 'START'], ['2', 'RESUME'], ['3', 'SWITCH']])
    expect(select.value).toBe('2')
    select.value = '1'
    select.dispatchEvent(new Event('change'))
    await settle()
    expect(fc.ADV_TUNING_SETTINGS.nav_wp_mission_restart.value).toBe(1)
    expect(useInavSessionStore().unsavedPages).toEqual(['inav.advancedTuning'])
  })

  it('saves an emptied launch throttle as its minimum, and a check box as 1', async () => {
    await open({ settings: settingsWith({ nav_fw_launch_thr: { value: 1700 } }), platform: PLATFORM.AIRPLANE })
    await type('nav_fw_launch_thr', '')
    expect(control('nav_fw_launch_thr').value).toBe('1000')
    control('nav_fw_soaring_motor_stop').click()
    await settle()
    await save()
    expect(service.saved).toMatchObject({ nav_fw_launch_thr: 1000, nav_fw_soaring_motor_stop: 1 })
    expect(dialog().visible).toBe(false)
    expect(useInavSessionStore().unsavedPages).toEqual([])
  })

  it('marks the idle throttle while launch idles below 1150, and clears the mark once it is raised', async () => {
    await open({
      platform: PLATFORM.AIRPLANE,
      settings: settingsWith({ nav_fw_launch_idle_thr: { value: 1100 }, nav_fw_launch_idle_motor_delay: { value: 500 } }),
    })
    expect(control('nav_fw_launch_idle_thr').getAttribute('aria-invalid')).toBe('true')
    expect(row('nav_fw_launch_idle_thr').querySelector('[data-test="tuning-warning"]')).not.toBeNull()
    await type('nav_fw_launch_idle_thr', '1200')
    expect(document.querySelectorAll('[data-test="tuning-warning"]')).toHaveLength(0)
  })

  it('disables the settings the controller lacks and leaves them out of the save', async () => {
    const missing = { available: false, options: [], value: 0 }
    await open({ settings: settingsWith({ nav_rth_altitude: missing, nav_rth_alt_mode: missing, nav_rth_use_linear_descent: missing }) })
    expect(['nav_rth_altitude', 'nav_rth_alt_mode', 'nav_rth_use_linear_descent'].map((k) => control(k).disabled)).toEqual([true, true, true])
    expect(control('nav_rth_alt_mode').options[0].textContent).toBe('Not supported on this firmware')
    await save()
    expect(Object.keys(service.saved)).not.toContain('nav_rth_altitude')
  })

  it.each([
    ['a failed save', { saveError: 'no reply' }, 'Save failed: no reply'],
    ['a craft armed since the last status', { armsBeforeSave: true }, 'The flight controller is armed. Disarm it first: nothing was sent.'],
  ])('tells of %s and keeps the edit', async (_, changes, message) => {
    await open()
    await type('nav_rth_altitude', '3000')
    Object.assign(service, changes)
    await save()
    expect(dialog().message).toBe(message)
    expect(service.saved).toBeNull()
    expect(fc.ADV_TUNING_SETTINGS.nav_rth_altitude.value).toBe(3000)
  })
})
