// The outputs page's user paths for inav_controls.test.mjs (ctx as in ports.mjs): the motor test started
// through its danger question, a slider dragged (held to 30 % until the second tick), and stopped by
// the switch, by leaving the page, by a lost link and by arming; then an output setting saved.
import assert from 'node:assert/strict'

import { defaultState, settingValue } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, noOverlay, scrollTo, typeInto, until } from '../webdriver.mjs'
import { SAVE, openPage, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-outputs"]'
const TEST = `${PAGE} [data-test="outputs-motor-test"]`
const SWITCH = `${TEST} [data-test="outputs-test-switch"]`
const CONFIRM = '[data-test="outputs-test-confirm"]'
const slider = (motor) => `${TEST} [data-motor="${motor}"] input`
// The controller's range is 1000..2000: 30 % of it is 1300.
const REST = 1000
const LOW_CAP = 1300
const DSHOT600 = 6
// What the link asks by itself whatever the page: the status polls and the handshake's closing mixer read.
const LINK_POLLS = new Set([
  'MSPV2_INAV_STATUS', 'MSPV2_INAV_ANALOG', 'MSP_SENSOR_STATUS', 'MSP_ACTIVEBOXES', 'MSP_RAW_GPS', 'MSP_ALTITUDE', 'MSP_ATTITUDE',
  'MSP_DATAFLASH_SUMMARY', 'MSP2_INAV_MIXER',
])

const motorSends = (fc, since) => fc.requests({ code: 'MSP_SET_MOTOR', since }).map((e) => ({ ...e, values: words(e.payload) }))
const words = (payload) => Array.from({ length: payload.length / 2 }, (_, i) => payload[2 * i] | (payload[2 * i + 1] << 8))
const atRest = (send) => send.values.length === 8 && send.values.every((v) => v === REST)
const statusOf = (session) => session.value((css) => document.querySelector(css)?.dataset.status ?? null, `${TEST} [data-test="outputs-test-status"]`)
const noticeOf = (session) => session.value((css) => document.querySelector(css)?.dataset.notice ?? null, `${TEST} [data-test="outputs-test-notice"]`)
const switchState = (session) => session.value((css) => {
  const box = document.querySelector(css)
  return box ? { checked: box.checked, disabled: box.disabled } : null
}, SWITCH)

// The switch, the question with the propellers tick (and the second one when asked), then Start.
async function switchOn(session, { high = false } = {}) {
  await scrollTo(session, SWITCH)
  await clickOnPage(session, SWITCH)
  await session.waitFor(CONFIRM)
  await session.clickOn('[data-test="outputs-test-props-off"]')
  if (high) await session.clickOn('[data-test="outputs-test-high"]')
  await session.clickOn('[data-test="outputs-test-start"]')
  await until('the test on', async () => (await switchState(session))?.checked === true)
}

// A drag from the slider's middle to its right end, once the question's fade-out no longer covers it.
async function dragToEnd(session, css) {
  await noOverlay(session)
  const element = await session.findElement(css)
  const width = await session.value((c) => document.querySelector(c).getBoundingClientRect().width, css)
  await session.drag(element, { element, x: width / 2 - 2 })
}

async function stoppedAtRest(fc, since, what) {
  await until(`the resting values after ${what}`, () => atRest(motorSends(fc, since).at(-1) ?? { values: [] }))
}

export const paths = {
  'the motor test asks first, holds the sliders to 30 % until the second tick and stops by the switch': async ({ session, fc, looks }) => {
    fc.setState({ motors: defaultState().motors, features: defaultState().features, advancedConfig: defaultState().advancedConfig })
    await openPage(session, 'inav.outputs', TEST)
    assert.deepEqual(await looks.inLocales('outputs-loaded'), [])
    const since = fc.mark()

    // The question opens without a send; its looks in both languages, cancelled each time.
    assert.deepEqual(await looks.questionInLocales('outputs-confirm', {
      open: async () => {
        await scrollTo(session, SWITCH)
        await clickOnPage(session, SWITCH)
        await session.waitFor(CONFIRM)
      },
      close: () => session.clickOn('[data-test="outputs-test-cancel"]'),
    }), [])
    assert.equal(motorSends(fc, since).length, 0, 'nothing goes out before the question is answered')
    assert.equal((await switchState(session)).checked, false)

    await switchOn(session)
    await dragToEnd(session, slider(0))
    await until('motor 1 at the cap', () => motorSends(fc, since).at(-1)?.values[0] === LOW_CAP)
    assert.equal(Math.max(...motorSends(fc, since).flatMap((s) => s.values)), LOW_CAP, 'nothing past 30 % without the second tick')
    assert.deepEqual(motorSends(fc, since).at(-1).values.slice(1), [REST, REST, REST, REST, REST, REST, REST])

    const beforeStop = fc.mark()
    await clickOnPage(session, SWITCH)
    await stoppedAtRest(fc, beforeStop, 'the switch')
    await until('"Stopped"', async () => (await statusOf(session)) === 'stopped')
    assert.equal(motorSends(fc, beforeStop).length, 1)
  },

  'with the second tick the master goes past 30 %; leaving the page stops the test': async ({ session, fc }) => {
    await switchOn(session, { high: true })
    const since = fc.mark()
    await dragToEnd(session, slider('master'))
    await until('the motors past the cap', () => motorSends(fc, since).some((s) => s.values.slice(0, 4).every((v) => v > LOW_CAP)))
    const beforeLeave = fc.mark()
    await clickOnPage(session, '.sidebar [data-nav="inav.ports"]')
    await stoppedAtRest(fc, beforeLeave, 'leaving the page')
    await openPage(session, 'inav.outputs', TEST)
  },

  'a lost link turns the test off; the resting values are the first request after the handshake': async ({ session, fc, looks }) => {
    await switchOn(session, { high: true })
    await dragToEnd(session, slider(1))
    await until('motor 2 running', () => fc.state.motors[1] === 2000)
    const since = fc.mark()
    await fc.cutLink(1500)
    await waitForLoaded(session, TEST, 30000)
    const after = fc.requests({ since })
    // The handshake ends with its mixer read; the link's own status polls run on beside it.
    const handshakeEnd = after.findLastIndex((e) => e.name === 'MSP_BOXIDS')
    assert.ok(handshakeEnd >= 0, 'a new handshake ran')
    const first = after.slice(handshakeEnd + 1).find((e) => !LINK_POLLS.has(e.name))
    assert.equal(first?.name, 'MSP_SET_MOTOR', `the first request after the handshake: ${after.map((e) => e.name).join(' ')}`)
    assert.ok(atRest({ values: words(first.payload) }))
    assert.ok(after.findIndex((e) => e.name === 'MSPV2_INAV_MISC') > after.indexOf(first), 'the resting values went before the page loaded')
    assert.deepEqual(fc.state.motors, defaultState().motors)
    assert.deepEqual(await switchState(session), { checked: false, disabled: false })
    assert.equal(await noticeOf(session), 'linkLost')
    assert.deepEqual(await looks.inLocales('outputs-link-lost', { open: () => scrollTo(session, TEST, 'start') }), [])
  },

  'arming stops the test and disables the switch; Retry confirms the stop once disarmed': async ({ session, fc }) => {
    await switchOn(session)
    await dragToEnd(session, slider(2))
    // The drag's last value in, so that nothing of it is still on its way when the craft arms.
    await until('motor 3 at the cap', () => fc.state.motors[2] === LOW_CAP)
    const since = fc.mark()
    fc.setArmed(true)
    try {
      await until('the switch disabled', async () => {
        const s = await switchState(session)
        return s && !s.checked && s.disabled
      })
      await until('the resting values sent', () => motorSends(fc, since).some(atRest))
      // The controller refuses motor values while armed: the stop stays unconfirmed.
      await until('the warning', async () => (await statusOf(session)) === 'unconfirmed')
      assert.equal(await noticeOf(session), 'armed')
    } finally {
      fc.setArmed(false)
    }
    await until('the switch free again', async () => (await switchState(session))?.disabled === false)
    await clickOnPage(session, `${TEST} [data-test="outputs-test-retry"]`)
    await until('"Stopped" after Retry', async () => (await statusOf(session)) === 'stopped')
    assert.deepEqual(fc.state.motors, defaultState().motors)
  },

  'an output setting edited and saved without a reboot': async ({ session, fc, looks }) => {
    await scrollTo(session, `${PAGE} [data-test="outputs-protocol"]`)
    await clickOnPage(session, `${PAGE} [data-test="outputs-protocol"] option[value="${DSHOT600}"]`)
    const idle = `${PAGE} [data-box="throttle_idle"] input`
    await typeInto(session, idle, '8')
    await session.waitFor(`${PAGE} [data-notice="idleDigitalWarning"]`)
    assert.deepEqual(await looks.inLocales('outputs-edited', { open: () => scrollTo(session, idle) }), [])

    const [saves, reboots] = [fc.saves, fc.reboots]
    await clickOnPage(session, SAVE)
    await until('the EEPROM write', () => fc.saves > saves)
    await until('the saved alert', () => session.value(() => document.querySelector('.gd-box .gd-message')?.textContent.trim() === 'Outputs saved.'))
    await answerDialog(session)
    assert.equal(fc.reboots, reboots, 'Save does not reboot')
    assert.equal(fc.saved.advancedConfig.motorPwmProtocol, DSHOT600)
    assert.equal(settingValue(fc.saved, 'throttle_idle'), 8)
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
    // Back to the board's own outputs for the later walks.
    fc.setState({ advancedConfig: defaultState().advancedConfig })
  },
}
