// The adjustments page's user paths for inav_controls.test.mjs (ctx as in ports.mjs): a row enabled,
// given a function from the searchable chooser and a slot, saved and found at the controller.
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, until } from '../webdriver.mjs'
import { SAVE, openPage, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-adjustments"]'
const READY = `${PAGE} [data-test="adj-table"]`
const row = (i) => `${PAGE} [data-test="adj-row"][data-row="${i}"]`
const TPA_BREAKPOINT = 55
const step = (us) => (us - 900) / 25

export const paths = {
  'an adjustment enabled, given a function and a slot, saved and kept by the controller': async ({ session, fc, looks }) => {
    fc.setState({ adjustmentRanges: defaultState().adjustmentRanges })
    await openPage(session, 'inav.adjustments', READY)
    assert.equal(await session.value((css) => document.querySelector(css).disabled, `${row(0)} [data-test="adj-slot"]`), true)

    await clickOnPage(session, `${row(0)} [data-test="adj-enabled"]`)
    const handles = await session.value((css) => [...document.querySelectorAll(css)].map((h) => h.getAttribute('aria-valuenow')), `${row(0)} [role="slider"]`)
    assert.deepEqual(handles, ['1300', '1700'])
    await clickOnPage(session, `${row(0)} [data-test="adj-slot"] option[value="2"]`)

    // The chooser: typed into its search, one of the matches picked.
    await clickOnPage(session, `${row(0)} [data-test="adj-function"] .bp-trigger`)
    await session.typeInto('.bp-search input', 'TPA')
    const cards = () => session.value(() => [...document.querySelectorAll('.bp-card')].map((c) => c.textContent.trim()))
    await until('the TPA functions found', async () => (await cards()).length === 3)
    assert.deepEqual(await cards(), ['Thrust PID Attenuation (TPA) Adjustment', 'TPA Breakpoint Adjustment', 'Fixed Wing TPA Time Constant'])
    await session.value(() => document.querySelector('.bp-search input').blur())
    assert.deepEqual(await looks.inLocales('adjustments-chooser'), [])
    await session.clickOn('.bp-card:nth-of-type(2)')
    await until('the function shown', () => session.value((css) => document.querySelector(css).textContent.trim() === 'TPA Breakpoint Adjustment',
      `${row(0)} [data-test="adj-function"] .bp-trigger`))
    assert.deepEqual(await looks.inLocales('adjustments-edited'), [])

    const saves = fc.saves
    await clickOnPage(session, SAVE)
    await until('the EEPROM write', () => fc.saves > saves)
    await until('the saved alert', () => session.value(() => document.querySelector('.gd-box .gd-message')?.textContent.trim() === 'EEPROM saved: Adjustments'))
    await answerDialog(session)
    const [first, second] = fc.saved.adjustmentRanges
    assert.deepEqual(first, {
      slotIndex: 2, auxChannelIndex: 0, startStep: step(1300), endStep: step(1700), adjustmentFunction: TPA_BREAKPOINT, auxSwitchChannelIndex: 0,
    })
    assert.deepEqual(second, defaultState().adjustmentRanges[1])
    await waitForLoaded(session, READY)
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])

    fc.setState({ adjustmentRanges: defaultState().adjustmentRanges })
  },
}
