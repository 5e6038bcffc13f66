// The mixer page's user paths for inav_controls.test.mjs (ctx as in ports.mjs).
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, noOverlay, scrollTo, typeInto, until } from '../webdriver.mjs'
import { SAVE, openPage, refusedWhileArmed, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-mixer"]'
const READY = `${PAGE} [data-test="mixer-preset"]`
const PLATFORM = `${PAGE} [data-test="mixer-platform"]`
const PICKER = `${PAGE} [data-test="mixer-preset-picker"]`
const SERVO_ROWS = `${PAGE} [data-servo-rule]`
const AIRPLANE = 1
// "Airplane without rudder": one motor; elevator on servo 1, ailerons on servos 2 and 3.
const RUDDERLESS = 30
const STABILIZED_ROLL = 0
// Motor-mixer factors as the controller keeps them: 1000 · (factor + 2).
const factors = (...f) => Object.fromEntries(['throttle', 'roll', 'pitch', 'yaw'].map((key, i) => [key, 1000 * (f[i] + 2)]))

const texts = (session, css) => session.value((c) => window.__e2ePage.all(c), css)
const valueOf = (session, css) => session.value((c) => document.querySelector(c).value, css)

async function click(session, css) {
  await scrollTo(session, css)
  await clickOnPage(session, css)
}

// The question a button asks, in both languages and sizes, answered with Cancel each time.
function askedBy(session, css) {
  return {
    open: async () => {
      await click(session, css)
      await until('the question', () => session.value(() => window.__e2ePage.dialog()))
    },
    close: () => answerDialog(session, { confirm: false }),
  }
}

export const paths = {
  'an airplane preset chosen, its rules loaded, confirmed Save and reboot; the controller keeps them': async ({ session, fc, looks }) => {
    const start = defaultState()
    // One running motor output: the output mapping counts motors from the running outputs.
    fc.setState({ mixer: start.mixer, motorMixer: start.motorMixer, servoMixer: start.servoMixer, motors: [1000, 0, 0, 0, 0, 0, 0, 0] })
    await openPage(session, 'inav.mixer', READY)
    assert.deepEqual(await texts(session, `${PAGE} [data-test="mixer-motor-number"]`), ['1', '2', '3', '4'], 'the Quad X numbers')
    assert.deepEqual(await looks.inLocales('mixer-loaded'), [])

    // The Quad X wizard; left without applying.
    await click(session, `${PAGE} [data-test="mixer-open-wizard"]`)
    await session.waitFor('[data-test="mixer-wizard"]')
    await session.clickOn('[data-wizard-row="0"] select option[value="2"]')
    await session.waitFor('[data-test="mixer-wizard-error"]')
    assert.deepEqual(await looks.inLocales('mixer-wizard'), [])
    await session.clickOn('.bm-box .bm-close')
    await noOverlay(session)

    await click(session, `${PLATFORM} option[value="${AIRPLANE}"]`)
    assert.equal(await session.value((c) => window.__e2ePage.text(c), PICKER), 'Flying Wing', 'the first airplane preset')
    await session.waitFor(`${PAGE} [data-test="mixer-not-loaded"]`)
    // The preset found by searching the picker.
    await click(session, `${PICKER} button`)
    await typeInto(session, '.bp-search input', 'rudder', { commit: false })
    await until('one preset left', async () => (await texts(session, '.bp-card')).length === 1)
    await session.clickOn('.bp-card')
    await noOverlay(session)
    await click(session, `${PAGE} [data-test="mixer-load-preset"]`)
    await until('three servo rules', async () => (await texts(session, SERVO_ROWS)).length === 3)
    assert.deepEqual(await texts(session, `${PAGE} [data-test="mixer-output-marker"]`), ['S2', 'S3', 'S4', 'S1'])
    assert.equal(await session.value((c) => Boolean(document.querySelector(c)), `${PAGE} [data-test="mixer-not-loaded"]`), false)
    // The elevator's weight set to 0: such a rule is not written.
    await typeInto(session, `${SERVO_ROWS}[data-servo-rule="0"] [data-field="rate"]`, '0')
    // The servo rows take the colours of their markers on the drawing.
    assert.equal(new Set(await session.value((c) => window.__e2ePage.all(c, 'data-color'), `${SERVO_ROWS} [data-color]`)).size, 3)
    await scrollTo(session, READY, 'start')
    assert.deepEqual(await looks.inLocales('mixer-airplane'), [])

    const asked = fc.mark()
    assert.deepEqual(await looks.questionInLocales('mixer-confirm-apply', askedBy(session, `${PAGE} [data-test="mixer-apply-preset"]`)), [])
    assert.deepEqual(await looks.questionInLocales('mixer-confirm-save', askedBy(session, SAVE)), [])
    assert.equal(fc.requests({ code: 'MSP2_INAV_SET_MIXER', since: asked }).length, 0, 'a cancelled question sends nothing')

    const [saves, reboots] = [fc.saves, fc.reboots]
    await click(session, SAVE)
    await answerDialog(session)
    await until('the EEPROM write', () => fc.saves > saves, 20000)
    await until('the reboot', () => fc.reboots > reboots, 20000)
    await waitForLoaded(session, READY)
    const stored = fc.saved
    assert.deepEqual([stored.mixer.platformType, stored.mixer.appliedMixerPreset], [AIRPLANE, RUDDERLESS])
    assert.deepEqual(stored.motorMixer.slice(0, 2), [factors(1, 0, 0, 0), factors(0, 0, 0, 0)])
    assert.deepEqual(stored.servoMixer.slice(0, 3).map((r) => [r.target, r.input, r.rate]), [[2, STABILIZED_ROLL, 100], [3, STABILIZED_ROLL, 100], [0, 0, 0]])

    // After the reboot the page shows what the controller keeps.
    assert.equal(await valueOf(session, PLATFORM), String(AIRPLANE))
    assert.equal(await session.value((c) => window.__e2ePage.text(c), PICKER), 'Airplane without rudder')
    assert.equal((await texts(session, SERVO_ROWS)).length, 2)
    assert.equal((await texts(session, `${PAGE} [data-motor-rule]`)).length, 1)
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
  },

  'a save of the mixer is refused while armed': async ({ session, fc }) => {
    await waitForLoaded(session, READY)
    // The armed frame is looked at on the setup pages; here only the refusal counts.
    await refusedWhileArmed(session, fc, null)
    const start = defaultState()
    fc.setState({ mixer: start.mixer, motorMixer: start.motorMixer, servoMixer: start.servoMixer, motors: start.motors })
  },
}
