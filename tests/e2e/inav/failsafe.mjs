// The failsafe page's user paths for inav_controls.test.mjs (ctx as in ports.mjs).
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { clickOnPage, scrollTo, typeInto, until } from '../webdriver.mjs'
import { openPage, saveAndReload } from './pageSteps.mjs'

const PAGE = '[data-test="inav-failsafe"]'
const READY = `${PAGE} [data-test="failsafe-settings"]`
const LANDING = `${PAGE} [data-test="failsafe-landing"]`
const USE_MIN_DISTANCE = `${PAGE} [data-test="failsafe-use-min-distance"]`
// Procedures as the controller numbers them.
const LAND = 0
const RTH = 2

const box = (field) => `${PAGE} [data-number="${field}"] input`
const procedure = (field, value) => `${PAGE} [data-procedures="${field}"] [data-procedure="${value}"] input`
const valueOf = (session, css) => session.value((c) => document.querySelector(c).value, css)
const shown = (session, css) => session.value((c) => Boolean(document.querySelector(c)), css)
const checked = (session, css) => session.value((c) => document.querySelector(c).checked, css)

export const paths = {
  'RTH chosen, guard time set and saved with a reboot; the reload shows what the controller keeps': async ({ session, fc, looks }) => {
    fc.setState({ failsafe: { procedure: LAND, delay: 5, throttle: 1300, offDelay: 150, minDistance: 0 } })
    await openPage(session, 'inav.failsafe', READY)
    assert.equal(await checked(session, procedure('failsafe_procedure', LAND)), true)
    assert.equal(await valueOf(session, box('failsafe_throttle')), '1300')
    assert.deepEqual(await looks.inLocales('failsafe-loaded'), [])

    await scrollTo(session, procedure('failsafe_procedure', RTH))
    await clickOnPage(session, procedure('failsafe_procedure', RTH))
    await until('the landing fields hidden', async () => !(await shown(session, LANDING)))
    // The controller holds the guard time in one byte up to 200: a typed 300 is held there, not wrapped.
    await typeInto(session, box('failsafe_delay'), '300')
    assert.equal(await valueOf(session, box('failsafe_delay')), '200')
    await clickOnPage(session, USE_MIN_DISTANCE)
    await session.waitFor(box('failsafe_min_distance'))
    await typeInto(session, box('failsafe_min_distance'), '2500')
    assert.deepEqual(await looks.inLocales('failsafe-edited'), [])

    await saveAndReload(session, fc, READY)
    const stored = fc.saved.failsafe
    // The landing values were hidden, not lost.
    assert.deepEqual([stored.procedure, stored.delay, stored.throttle, stored.offDelay, stored.minDistance], [RTH, 200, 1300, 150, 2500])
    assert.equal(await checked(session, procedure('failsafe_procedure', RTH)), true)
    assert.deepEqual([await valueOf(session, box('failsafe_delay')), await checked(session, USE_MIN_DISTANCE)], ['200', true])
    assert.equal(await shown(session, LANDING), false)
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
    fc.setState({ failsafe: defaultState().failsafe })
  },
}
