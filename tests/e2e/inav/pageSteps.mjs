// Steps every INAV setup page's paths share: open a page from the sidebar, save it with its button and
// wait for the reboot and the reload, and show that an armed controller gets nothing from a save.
import assert from 'node:assert/strict'

import { clickOnPage, dialogMessage, noOverlay, sleep, until } from '../webdriver.mjs'

export const SAVE = '[data-test="inav-page-save"]'
const RELOAD_TIMEOUT_MS = 20000
// Long enough for a save that was going to go out anyway to have reached the controller.
const QUIET_MS = 1500

// What a save may send; anything else (status polls, the armed check's status read) is a read.
const WRITES = /^(MSP2?_SET_|MSPV2_INAV_SET_|MSPV2_SET_|MSP2_INAV_SET_|MSP2_COMMON_SET_|MSP_EEPROM_WRITE$|MSP_RESET_CONF$)/

export async function openPage(session, navId, readyCss) {
  await clickOnPage(session, `.sidebar [data-nav="${navId}"]`)
  return waitForLoaded(session, readyCss)
}

// The page's content is shown (no spinner in it) while the link is valid and nothing is saving or rebooting.
export function waitForLoaded(session, readyCss, ms = RELOAD_TIMEOUT_MS) {
  return until(`${readyCss} loaded`, () => session.value((css) => {
    const s = window.__e2eStores.store('inavSession')
    const content = document.querySelector(css)
    return s.connectionValid && !s.rebooting && !s.saving && !s.pageLoading && Boolean(content)
      && window.__e2ePage.shown(content) && !document.querySelector('.inav-page-frame .ils-loading')
  }, readyCss), ms)
}

// Save, then the EEPROM write and the reboot at the controller, then the page loaded again; gives the
// request index from before the save.
export async function saveAndReload(session, fc, readyCss) {
  const [saves, reboots, since] = [fc.saves, fc.reboots, fc.mark()]
  await clickOnPage(session, SAVE)
  await until('the EEPROM write', () => fc.saves > saves, RELOAD_TIMEOUT_MS)
  await until('the reboot', () => fc.reboots > reboots, RELOAD_TIMEOUT_MS)
  await waitForLoaded(session, readyCss)
  return since
}

// Armed, the save button is disabled with its tooltip and a click on it sends nothing that writes.
export async function refusedWhileArmed(session, fc, looks, lookName) {
  fc.setArmed(true)
  try {
    await until('the page sees the craft armed', () => session.value((css) => document.querySelector(css)?.disabled === true, SAVE))
    const tooltip = await session.value((css) => document.querySelector(css).closest('[title]')?.getAttribute('title') ?? '', SAVE)
    assert.ok(tooltip.length > 0, 'the disabled save button explains itself')
    const since = fc.mark()
    await noOverlay(session)
    const button = await session.findElement(SAVE)
    await session.click(button).catch(() => {})
    await sleep(QUIET_MS)
    assert.equal(await dialogMessage(session), null, 'a disabled button opens nothing')
    assert.deepEqual(fc.requests({ since }).map((e) => e.name).filter((name) => WRITES.test(name)), [])
    if (looks) assert.deepEqual(await looks.inLocales(lookName), [])
  } finally {
    fc.setArmed(false)
  }
  await until('the page sees the craft disarmed', () => session.value((css) => document.querySelector(css)?.disabled === false, SAVE))
}
