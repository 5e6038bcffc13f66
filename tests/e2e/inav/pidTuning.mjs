// The PID tuning page's user paths. Each path gets ctx = { app, session, fc, looks }: the launched
// program, its WebDriver session, the test flight controller (connected before the first path) and
// pageLooks(session, 'inav') for the screenshots in both languages.
import assert from 'node:assert/strict'

import { defaultState, settingValue } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, dialogMessage, typeInto, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-pid-tuning"]'
const TABS = `${PAGE} [data-test="pid-tabs"]`
const gain = (bank, term, part) => `${PAGE} [data-bank="${bank}"] [data-term="${term}"] [data-test="isr-${part}"]`
const EZ_SWITCH = `${PAGE} [data-test="pid-ez-enabled"]`
const RELOAD_MS = 20000

const value = (session, css) => session.value((c) => document.querySelector(c)?.value ?? null, css)
const tabByIndex = (session, index) => clickOnPage(session, `${TABS} [role="tab"]:nth-child(${index + 1})`)

// Drags a range's thumb to the right end of its track.
async function dragToEnd(session, css) {
  const element = await session.waitFor(css)
  const { width } = await session.value((c) => document.querySelector(c).getBoundingClientRect().toJSON(), css)
  await session.drag(element, { element, x: width / 2 - 2 })
}

async function saveWithoutReboot(session, fc) {
  const saves = fc.saves
  await clickOnPage(session, '[data-test="inav-page-save"]')
  await until('the EEPROM write', () => fc.saves > saves, RELOAD_MS)
  assert.match(await until('the saved notice', () => dialogMessage(session)), /PID/)
  await answerDialog(session)
}

export const paths = {
  'a gain typed and one dragged, Ez Tune turned on, saved and held after a refresh': async ({ session, fc, looks }) => {
    const factory = defaultState()
    fc.setState({ mixer: { platformType: 0 }, pids: factory.pids, ezTune: { ...factory.ezTune, enabled: 0 } })
    await openPage(session, 'inav.pidTuning', `${PAGE} [data-test="pid-main-gains"]`)
    assert.equal(await value(session, gain(0, 'P', 'number')), String(factory.pids[0][0]))
    assert.deepEqual(await looks.inLocales('pid-main'), [])

    await typeInto(session, gain(0, 'P', 'number'), '52')
    await dragToEnd(session, gain(1, 'D', 'range'))
    assert.equal(await value(session, gain(1, 'D', 'number')), '255')
    await clickOnPage(session, EZ_SWITCH)
    await session.waitFor(`${PAGE} [data-test="pid-ez-preview"]`)
    assert.deepEqual(await looks.inLocales('pid-ez-tune'), [])

    for (const [index, name] of [[1, 'other'], [2, 'rates'], [3, 'filters'], [4, 'mechanics']]) {
      await tabByIndex(session, index)
      assert.deepEqual(await looks.inLocales(`pid-${name}`), [])
    }
    await tabByIndex(session, 0)

    await saveWithoutReboot(session, fc)
    assert.deepEqual([fc.saved.pids[0][0], fc.saved.pids[1][2], fc.saved.ezTune.enabled], [52, 255, 1])

    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, `${PAGE} [data-test="pid-ez-preview"]`)
    assert.equal(await session.value((c) => document.querySelector(c).checked, EZ_SWITCH), true)
    await clickOnPage(session, EZ_SWITCH)
    assert.equal(await value(session, gain(0, 'P', 'number')), '52')
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), ['inav.pidTuning'])
  },

  'a save of the tuning is refused while armed': async ({ session, fc, looks }) => {
    await waitForLoaded(session, `${PAGE} [data-test="pid-main-gains"]`)
    await refusedWhileArmed(session, fc, looks, 'pid-armed')
    // The edit of the path before is dropped: the controller's values come back.
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, `${PAGE} [data-test="pid-ez-preview"]`)
  },

  '"Select New Defaults" reboots the controller and brings up the welcome wizard': async ({ session, fc, looks }) => {
    const reboots = fc.reboots
    const ask = async () => {
      await clickOnPage(session, `${PAGE} [data-test="pid-select-defaults"]`)
      await until('the question', () => dialogMessage(session))
    }
    // "Reset PID Controller" asks too; declined, it sends nothing.
    const since = fc.mark()
    assert.deepEqual(await looks.questionInLocales('pid-reset-question', {
      open: async () => {
        await clickOnPage(session, `${PAGE} [data-test="pid-reset"]`)
        await until('the question', () => dialogMessage(session))
      },
      close: () => answerDialog(session, { confirm: false }),
    }), [])
    assert.deepEqual(fc.requests({ since }).filter((r) => /SET|EEPROM/.test(r.name)), [])
    // Asked in each language and declined, then asked again and confirmed.
    assert.deepEqual(await looks.questionInLocales('pid-select-defaults-question', { open: ask, close: () => answerDialog(session, { confirm: false }) }), [])
    assert.equal(fc.reboots, reboots, 'declined, nothing happens')
    await ask()
    await answerDialog(session)
    await until('the reboot', () => fc.reboots > reboots, RELOAD_MS)
    assert.equal(settingValue(fc.saved, 'applied_defaults'), 0)
    await waitForLoaded(session, PAGE)
    await until('the wizard flag', () => session.value(() => window.__e2eStores.store('inavSession').shouldShowWizard))
    await clickOnPage(session, '.sidebar [data-nav="inav.status"]')
    await session.waitFor('[data-test="inav-wizard"]')
    await session.clickOn('[data-test="inav-wizard-skip"]')
    // Later paths find the controller as it left the factory.
    const factory = defaultState()
    fc.setState({ settings: { applied_defaults: factory.settings.applied_defaults }, pids: factory.pids, ezTune: factory.ezTune })
  },
}
