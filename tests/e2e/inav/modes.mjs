// The modes page's user paths for inav_controls.test.mjs (ctx as in ports.mjs): a range added to ANGLE
// finds its channel from a switch flipped on channel 7, is widened by a drag, saved, and lights the
// mode once the controller switches it on.
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, scrollTo, until } from '../webdriver.mjs'
import { SAVE, openPage, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-auxiliary"]'
const READY = `${PAGE} [data-test="aux-section"]`
const ARM = 0
const ANGLE = 1
const mode = (id) => `${PAGE} [data-test="aux-mode"][data-mode="${id}"]`
const stateOf = (session, id) => session.value((css) => document.querySelector(css)?.dataset.state, mode(id))
const channelShown = (session, id) =>
  session.value((css) => document.querySelector(css)?.selectedOptions[0]?.textContent.trim(), `${mode(id)} [data-test="aux-range-channel"]`)
// Switches low, sticks centred, throttle low.
const BASELINE = { 4: 1000, 5: 1000, 6: 1000, 7: 1000 }
const step = (us) => (us - 900) / 25

export const paths = {
  'a range added to ANGLE takes channel 7 from a flipped switch, is saved and lights the mode': async ({ session, fc, looks }) => {
    // Only ARM has a range (channel 5, 1700..2100).
    const modeRanges = defaultState().modeRanges.map((r, i) => (i === 0 ? r : { id: 0, auxChannelIndex: 0, startStep: 0, endStep: 0 }))
    fc.setState({ modeRanges })
    fc.setChannels(BASELINE)
    await openPage(session, 'inav.auxiliary', READY)
    assert.equal(await stateOf(session, ARM), 'off')
    assert.equal(await stateOf(session, ANGLE), 'none')
    assert.deepEqual(await looks.inLocales('modes-loaded'), [])

    await scrollTo(session, mode(ANGLE))
    await clickOnPage(session, `${mode(ANGLE)} [data-test="aux-add-range"]`)
    assert.equal(await channelShown(session, ANGLE), 'AUTO')
    // The throttle moving is no switch; a few polls later the switch on channel 7 flips.
    fc.setChannels({ 2: 1800 })
    await until('a few polls with the throttle up', () => session.value(() => window.__e2eStores.store('inavFc').RC.channels[2] === 1800))
    assert.equal(await channelShown(session, ANGLE), 'AUTO')
    fc.setChannels({ 6: 2000 })
    await until('the range on CH 7', async () => (await channelShown(session, ANGLE)) === 'CH 7')
    assert.equal(await stateOf(session, ANGLE), 'off', 'channel 7 at 2000 lies outside 1300..1700')

    // The range's upper end dragged to the track's end: 2000 is inside, ACRO goes dark.
    const high = await session.findElement(`${mode(ANGLE)} [data-test="irs-high"]`)
    const track = await session.findElement(`${mode(ANGLE)} .irs-track`)
    const width = await session.value((css) => document.querySelector(css).getBoundingClientRect().width, `${mode(ANGLE)} .irs-track`)
    await session.drag(high, { element: track, x: width / 2 + 30 })
    await until('ANGLE in range', async () => (await stateOf(session, ANGLE)) === 'inRange')
    assert.equal(await session.value((css) => document.querySelector(css).dataset.lit, `${PAGE} [data-test="aux-acro"]`), 'false')
    assert.deepEqual(await looks.inLocales('modes-edited', { open: () => scrollTo(session, mode(ANGLE)) }), [])

    const saves = fc.saves
    await clickOnPage(session, SAVE)
    await until('the EEPROM write', () => fc.saves > saves)
    await until('the saved alert', () => session.value(() => document.querySelector('.gd-box .gd-message')?.textContent.trim() === 'EEPROM saved.'))
    await answerDialog(session)
    const stored = fc.saved.modeRanges
    assert.deepEqual(stored.slice(0, 2), [
      { id: ARM, auxChannelIndex: 0, startStep: step(1700), endStep: step(2100) },
      { id: ANGLE, auxChannelIndex: 2, startStep: step(1300), endStep: step(2100) },
    ])
    assert.equal(stored.length, defaultState().modeRanges.length, 'every other slot was sent as empty')
    assert.ok(stored.slice(2).every((r) => r.startStep === 0 && r.endStep === 0))

    // The controller now switches ANGLE on from channel 7: the row lights.
    await waitForLoaded(session, READY)
    await until('ANGLE on', async () => (await stateOf(session, ANGLE)) === 'on')
    assert.deepEqual(fc.activeModes(), [ANGLE])
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])

    // At rest again for the later walks.
    fc.setState({ modeRanges: defaultState().modeRanges, rc: defaultState().rc })
  },
}
