// The advanced tuning page's user paths. Each path gets ctx = { app, session, fc, looks }: the launched
// program, its WebDriver session, the test flight controller (connected before the first path) and
// pageLooks for the screenshots in both languages.
import assert from 'node:assert/strict'

import { defaultState, settingValue } from '../../peers/fc/fc.mjs'
import { clickOnPage, scrollTo, typeInto, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, saveAndReload, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-advanced-tuning"]'
const GENERIC = `${PAGE} [data-test="tuning-generic"]`
const PLATFORM = { MULTIROTOR: 0, ROVER: 4 }

const control = (key) => `${PAGE} [data-setting="${key}"] input, ${PAGE} [data-setting="${key}"] select`
const valueOf = (session, key) => session.value((css) => document.querySelector(css)?.value ?? null, control(key))
const groups = (session) => session.value((css) => [...document.querySelectorAll(`${css} [data-group]`)].map((g) => g.dataset.group), PAGE)
const marked = (session, key) => session.value((css) => document.querySelector(css)?.getAttribute('aria-invalid') === 'true', control(key))

// A setting's value in the state's own form: one per profile for a profile-bound one.
function settingState(fc, name, value) {
  const current = fc.state.settings[name].value
  return { [name]: { value: Array.isArray(current) ? current.map(() => value) : value } }
}

async function reopen(session) {
  await clickOnPage(session, '[data-test="inav-page-reload"]')
  await waitForLoaded(session, GENERIC)
}

export const paths = {
  'advanced tuning on a quad: its groups, a lookup from 1 chosen by name, saved and held after the reboot': async ({ session, fc, looks }) => {
    fc.setState({ mixer: { platformType: PLATFORM.MULTIROTOR } })
    await openPage(session, 'inav.advancedTuning', GENERIC)
    const shown = await groups(session)
    assert.equal(shown.includes('airplaneLaunch'), false, 'no airplane groups on a quad')
    assert.equal(shown.includes('multirotorNavigation'), true)
    assert.deepEqual(await looks.inLocales('advanced-tuning-quad'), [])

    await scrollTo(session, `${PAGE} [data-setting="nav_wp_mission_restart"]`)
    await clickOnPage(session, `${PAGE} [data-setting="nav_wp_mission_restart"] option[value="1"]`)
    await typeInto(session, control('nav_rth_altitude'), '4200')
    assert.equal(await valueOf(session, 'nav_rth_altitude'), '4200')

    await saveAndReload(session, fc, GENERIC)
    assert.deepEqual([settingValue(fc.state, 'nav_wp_mission_restart'), settingValue(fc.state, 'nav_rth_altitude')], [1, 4200])
    assert.deepEqual([await valueOf(session, 'nav_wp_mission_restart'), await valueOf(session, 'nav_rth_altitude')], ['1', '4200'])
  },

  'advanced tuning on a rover: both platforms, the idle-throttle mark, an emptied launch throttle saved as its minimum': async ({ session, fc, looks }) => {
    fc.setState({
      mixer: { platformType: PLATFORM.ROVER },
      settings: { ...settingState(fc, 'nav_fw_launch_idle_thr', 1100), ...settingState(fc, 'nav_fw_launch_idle_motor_delay', 500) },
    })
    await reopen(session)
    const shown = await groups(session)
    assert.equal(shown.includes('airplaneLaunch') && shown.includes('multirotorNavigation'), true, 'both platforms on a rover')
    assert.equal(await marked(session, 'nav_fw_launch_idle_thr'), true)
    assert.deepEqual(await looks.inLocales('advanced-tuning-rover-warning'), [])

    await typeInto(session, control('nav_fw_launch_thr'), '')
    await until('the emptied box shows its minimum', async () => (await valueOf(session, 'nav_fw_launch_thr')) === '1000')
    await typeInto(session, control('nav_fw_launch_idle_thr'), '1200')
    assert.equal(await marked(session, 'nav_fw_launch_idle_thr'), false)

    await saveAndReload(session, fc, GENERIC)
    assert.deepEqual([settingValue(fc.state, 'nav_fw_launch_thr'), settingValue(fc.state, 'nav_fw_launch_idle_thr')], [1000, 1200])
  },

  'a save of advanced tuning is refused while armed': async ({ session, fc, looks }) => {
    await waitForLoaded(session, GENERIC)
    await typeInto(session, control('nav_rth_altitude'), '3000')
    await refusedWhileArmed(session, fc, looks, 'advanced-tuning-armed')
    await reopen(session)
    // Later paths find the controller as it came.
    const factory = defaultState()
    fc.setState({ mixer: { platformType: factory.mixer.platformType }, settings: factory.settings })
  },
}
