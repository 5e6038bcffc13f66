// The calibration page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.
//
// The compass run comes last: it is ended by leaving the page, and the magnetometer paths that follow
// check (compassRunLeft) that the page it left read nothing more when the 30 seconds were up.

import assert from 'node:assert/strict'

import { answerDialog, clickOnPage, dialogMessage, noOverlay, scrollTo, sleep, typeInto, until } from '../webdriver.mjs'
import { SAVE, openPage, saveAndReload } from './pageSteps.mjs'

const FACTORY_GAIN = 4096
const REBOOT_MS = 15000
const PAGE = '[data-test="cal-page"]'
const UNCALIBRATED = { accPositions: 0, accZero: [0, 0, 0], accGain: [FACTORY_GAIN, FACTORY_GAIN, FACTORY_GAIN] }

// When the compass run was left: the controller's request mark and the time.
let compassLeft = null
export const compassRunLeft = () => compassLeft

// Opens the page afresh (from another page when it is the one shown), so that it loads what the
// controller holds now.
export async function openCalibration(session) {
  if (await session.value(() => window.__e2eStores.router.currentRoute.value.name === 'inav.calibration')) {
    await clickOnPage(session, '.sidebar [data-nav="inav.status"]')
    await until('the calibration page left', () => session.value((css) => !document.querySelector(css), PAGE))
  }
  await openPage(session, 'inav.calibration', PAGE)
}

const tileStates = (session) => session.value(() => window.__e2ePage.all('[data-test="cal-acc-tile"]', 'data-state'))
const text = (session, css) => session.value((c) => window.__e2ePage.text(c), css)
const modals = (session) => session.value(() => window.__e2ePage.modals())

// A look at the page with the element of css kept in sight at every window size (a narrow window
// puts it lower on the page).
export async function lookAt(session, looks, name, css) {
  await session.value((c) => {
    window.__e2eKeepInSight = () => document.querySelector(c)?.scrollIntoView({ block: 'center' })
    window.addEventListener('resize', window.__e2eKeepInSight)
    window.__e2eKeepInSight()
  }, css)
  try {
    looks.note(name, await looks.inLocales(name))
  } finally {
    await session.value(() => window.removeEventListener('resize', window.__e2eKeepInSight))
  }
}

// A click on a control of the page, scrolled to the middle first: the action row stays over the
// page's bottom edge.
async function press(session, css) {
  await noOverlay(session)
  await scrollTo(session, css)
  return session.clickOn(css)
}

// One press of the calibration button with the craft lying in `orientation`; waits for the step's end.
async function recordPosition(session, fc, orientation) {
  fc.setOrientation(orientation)
  const before = fc.requests({ code: 'MSP_ACC_CALIBRATION' }).length
  await press(session, '[data-test="cal-acc-button"]')
  await until('MSP_ACC_CALIBRATION at the controller', () => fc.requests({ code: 'MSP_ACC_CALIBRATION' }).length > before)
  await until('the step done', async () => !(await modals(session)).includes('Calibrating'), 10000)
}

export const paths = {
  'six accelerometer positions end in "Calibration complete", saved; the reset brings the factory values back': async ({ session, fc, looks }) => {
    fc.setState({ calibration: UNCALIBRATED })
    await openCalibration(session)
    looks.note('calibration-page', await looks.inLocales('calibration-page'))

    // The first press asks before anything is sent.
    const mark = fc.mark()
    await press(session, '[data-test="cal-acc-button"]')
    await session.waitFor('[data-test="cal-acc-start-ok"]')
    assert.deepEqual(await tileStates(session), Array(6).fill('pending'))
    assert.equal(fc.requests({ code: 'MSP_ACC_CALIBRATION', since: mark }).length, 0)
    looks.note('calibration-acc-start', await looks.inLocales('calibration-acc-start'))

    // The first position. The read after it loses two replies (the page asks again), so that the
    // dialog of the step stays long enough to be looked at.
    fc.setOrientation(0)
    let lost = 0
    fc.dropReplies((entry) => entry.name === 'MSP_CALIBRATION_DATA' && lost++ < 2)
    await session.clickOn('[data-test="cal-acc-start-ok"]')
    await session.waitFor('[data-test="cal-acc-processing"]')
    looks.note('calibration-acc-processing', await looks.inLocales('calibration-acc-processing'))
    assert.ok((await modals(session)).includes('Calibrating'), 'the step ended while it was looked at')
    fc.dropReplies(null)
    await until('the first step done', async () => !(await modals(session)).includes('Calibrating'), 10000)
    assert.deepEqual(await tileStates(session), ['done', 'active', 'pending', 'pending', 'pending', 'pending'])

    for (const orientation of [1, 2, 3, 4, 5]) await recordPosition(session, fc, orientation)
    await until('"Calibration complete"', async () => (await modals(session)).includes('Calibration complete'))
    assert.deepEqual(fc.accPositions().slice(-6), [0, 1, 2, 3, 4, 5])
    assert.equal(fc.requests({ code: 'MSP_ACC_CALIBRATION', since: mark }).length, 6)
    assert.deepEqual(await tileStates(session), Array(6).fill('done'))
    looks.note('calibration-acc-complete', await looks.inLocales('calibration-acc-complete'))
    await session.clickOn('[data-test="cal-acc-complete-ok"]')
    await noOverlay(session)

    // The controller's new zeros and gains are shown, and a save stores them.
    const { accZero, accGain } = fc.state.calibration
    assert.notDeepEqual(accGain, UNCALIBRATED.accGain)
    assert.equal(await text(session, '[data-test="cal-acc-zero-Z"]'), String(accZero[2]))
    assert.equal(await text(session, '[data-test="cal-acc-gain-Y"]'), String(accGain[1]))
    await session.waitFor('[data-test="cal-acc-reset"]')
    await saveAndReload(session, fc, PAGE)
    assert.deepEqual(fc.saved.calibration.accZero, accZero)
    assert.deepEqual(fc.saved.calibration.accGain, accGain)

    // The reset: asked first, then written, stored and rebooted with the factory values.
    await press(session, '[data-test="cal-acc-reset"]')
    await until('the reset question', () => dialogMessage(session))
    looks.note('calibration-reset-confirm', await looks.inLocales('calibration-reset-confirm'))
    const saves = fc.saves
    const reboots = fc.reboots
    await answerDialog(session)
    await until('the reset stored', () => fc.saves > saves && fc.reboots > reboots, REBOOT_MS)
    assert.deepEqual(fc.saved.calibration.accZero, UNCALIBRATED.accZero)
    assert.deepEqual(fc.saved.calibration.accGain, UNCALIBRATED.accGain)
    await session.waitFor('[data-test="cal-acc-button"]', { ms: REBOOT_MS })
    await noOverlay(session)
  },

  'a typed optical-flow scale is clamped to what its field carries and saved': async ({ session, fc }) => {
    fc.setState({ sensorConfig: { opflow: 1 } })
    await openCalibration(session)
    await session.waitFor('[data-test="cal-opflow-card"][data-present="true"]', { ms: 15000 })
    await typeInto(session, '[data-test="cal-opflow-scale"]', '300')
    assert.equal(await session.value(() => document.querySelector('[data-test="cal-opflow-scale"]').value), '127.9961')
    await saveAndReload(session, fc, PAGE)
    assert.equal(fc.saved.calibration.opflowScale, 32767)
    fc.setState({ sensorConfig: { opflow: 0 } })
  },

  'every calibration and the save are refused while armed': async ({ session, fc, looks }) => {
    fc.setState({ calibration: UNCALIBRATED, sensorConfig: { opflow: 1 } })
    await openCalibration(session)
    const hazards = [SAVE, '[data-test="cal-acc-button"]', '[data-test="cal-mag-button"]', '[data-test="cal-opflow-button"]']
    const mark = fc.mark()
    fc.setArmed(true)
    try {
      await until('the page sees the craft armed', () => session.value((list) => list.every((css) => document.querySelector(css).disabled), hazards))
      for (const css of hazards) {
        await scrollTo(session, css)
        await session.click(await session.findElement(css)).catch(() => {})
      }
      await sleep(500)
      assert.equal(await dialogMessage(session), null)
      const tooltips = await session.value(() => window.__e2ePage.all('.armed-hold, .ipf-save', 'title'))
      assert.equal(tooltips.length, 4)
      assert.equal(new Set(tooltips).size, 1, JSON.stringify(tooltips))
      assert.ok(tooltips[0])
      await lookAt(session, looks, 'calibration-armed', '[data-test="cal-opflow-card"]')
      const sent = fc.requests({ since: mark }).map((r) => r.name)
      for (const name of ['MSP_SET_CALIBRATION_DATA', 'MSP_EEPROM_WRITE', 'MSP_ACC_CALIBRATION', 'MSP_MAG_CALIBRATION', 'MSP2_INAV_OPFLOW_CALIBRATION']) {
        assert.ok(!sent.includes(name), `${name} was sent while armed`)
      }
    } finally {
      fc.setArmed(false)
      fc.setState({ sensorConfig: { opflow: 0 } })
    }
    await until('the page sees the craft disarmed', () => session.value((css) => !document.querySelector(css).disabled, SAVE))
  },

  'one compass run, with its countdown, ended by leaving the page': async ({ session, fc, looks }) => {
    await openCalibration(session)
    const mark = fc.mark()
    await press(session, '[data-test="cal-mag-button"]')
    await fc.waitForRequest('MSP_MAG_CALIBRATION', { since: mark })
    const started = Date.now()
    await until('the countdown', async () => /^Calibrating… (30|29|28)s$/.test(await text(session, '[data-test="cal-mag-button"]') ?? ''))
    await lookAt(session, looks, 'calibration-mag-counting', '[data-test="cal-mag-card"]')
    assert.match(await text(session, '[data-test="cal-mag-button"]'), /^Calibrating… \d+s$/)
    await clickOnPage(session, '.sidebar [data-nav="inav.status"]')
    await until('the calibration page left', () => session.value((css) => !document.querySelector(css), PAGE))
    compassLeft = { mark: fc.mark(), started }
  },
}
