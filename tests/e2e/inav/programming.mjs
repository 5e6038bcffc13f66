// The programming page's user paths. Each path gets ctx = { app, session, fc, looks }: the launched
// program, its WebDriver session, the test flight controller (connected before the first path) and
// pageLooks(session, 'inav') for the screenshots in both languages.
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, dialogMessage, typeInto, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-programming"]'
const TABLE = `${PAGE} [data-test="logic-table"]`
const RELOAD_MS = 20000

const row = (i) => `${TABLE} [data-test="logic-row"][data-row="${i}"]`
const inRow = (i, name) => `${row(i)} [data-test="${name}"]`
const operand = (i, which, name) => `${inRow(i, `logic-operand-${which}`)} [data-test="${name}"]`
const choose = (session, css, value) => clickOnPage(session, `${css} option[value="${value}"]`)
const valueOf = (session, css) => session.value((c) => document.querySelector(c)?.value ?? null, css)
const dotLit = (session, i) => session.value((c) => document.querySelector(c)?.classList.contains('plr-dot-on') ?? null, inRow(i, 'logic-dot'))
const gvarShown = (session, i) => session.value((n) => document.querySelectorAll('[data-test="gvar-value"]')[n]?.textContent ?? null, i)

const condition = (patch) => ({ ...defaultState().logicConditions[0], ...patch })
// Only conditions 0 and 5 configured: the page reads just those two.
function programmedState() {
  const logicConditions = defaultState().logicConditions
  logicConditions[0] = condition({ enabled: 1, operation: 2, operandAType: 2, operandAValue: 12, operandBType: 0, operandBValue: 500 })
  logicConditions[5] = condition({ enabled: 1, operation: 14, operandAType: 5, operandAValue: 1, operandBType: 0, operandBValue: 3 })
  return { logicConditions }
}

function resetController(fc) {
  const factory = defaultState()
  fc.setState({ logicConditions: factory.logicConditions, programmingPids: factory.programmingPids })
  fc.setState({ logicConditionsStatus: factory.logicConditionsStatus, gvarStatus: factory.gvarStatus, programmingPidStatus: factory.programmingPidStatus })
}

export const paths = {
  'logic conditions read, condition 3 edited and saved, reloaded, a status dot lit and the GVARs shown': async ({ session, fc, looks }) => {
    fc.setState(programmedState())
    const since = fc.mark()
    await openPage(session, 'inav.programming', TABLE)
    const singles = fc.requests({ code: 'MSP2_INAV_LOGIC_CONDITIONS_SINGLE', since }).map((e) => [...e.payload])
    assert.deepEqual(singles, [[0], [5]])
    assert.equal(await session.value((c) => document.querySelectorAll(c).length, `${TABLE} [data-test="logic-row"]`), 64)
    assert.deepEqual(await looks.inLocales('programming-loaded'), [])

    // Condition 3: enabled, "Greater Than" on RC channel 6 against 1500, gated by condition 0.
    await clickOnPage(session, inRow(3, 'logic-enabled'))
    await choose(session, inRow(3, 'logic-operation'), 2)
    await choose(session, operand(3, 'A', 'operand-type'), 1)
    assert.equal(await valueOf(session, operand(3, 'A', 'operand-choice')), '1', 'a new type comes with its default')
    await choose(session, operand(3, 'A', 'operand-choice'), 6)
    await typeInto(session, operand(3, 'B', 'operand-number'), '1500')
    await choose(session, inRow(3, 'logic-activator'), 0)

    const saves = fc.saves
    await clickOnPage(session, '[data-test="inav-page-save"]')
    await until('the EEPROM write', () => fc.saves > saves, RELOAD_MS)
    assert.equal(await until('the saved notice', () => dialogMessage(session)), 'EEPROM saved: Programming')
    assert.deepEqual(await looks.inLocales('programming-saved'), [])
    await answerDialog(session)
    assert.deepEqual(fc.saved.logicConditions[3], condition({
      enabled: 1, activatorId: 0, operation: 2, operandAType: 1, operandAValue: 6, operandBType: 0, operandBValue: 1500,
    }))

    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, TABLE)
    assert.deepEqual(
      [await valueOf(session, inRow(3, 'logic-operation')), await valueOf(session, operand(3, 'A', 'operand-choice')), await valueOf(session, inRow(3, 'logic-activator'))],
      ['2', '6', '0'],
    )

    // The controller's results as they change: condition 3 holds for a while, a GVAR counts.
    const stop = fc.playProgrammingStatus([{ atMs: 0, logic: { 3: 1 }, gvars: { 2: 77 } }, { atMs: 400, logic: { 3: 0 }, gvars: { 2: 78 } }], { loopMs: 800 })
    try {
      await until('the dot of condition 3 lit', () => dotLit(session, 3))
      await until('the dot of condition 3 dark again', async () => (await dotLit(session, 3)) === false)
      assert.ok(['77', '78'].includes(await gvarShown(session, 2)))
      stop()
      fc.setProgrammingStatus({ logic: { 3: 1 }, gvars: { 2: 77 } })
      await until('the dot lit and GVAR 2 at 77', async () => (await dotLit(session, 3)) && (await gvarShown(session, 2)) === '77')
      assert.deepEqual(await looks.inLocales('programming-status'), [])
    } finally {
      stop()
    }
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
  },

  'a save of the programming is refused while armed': async ({ session, fc, looks }) => {
    await waitForLoaded(session, TABLE)
    await choose(session, inRow(5, 'logic-operation'), 0)
    await refusedWhileArmed(session, fc, looks, 'programming-armed')
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, TABLE)
    assert.equal(await valueOf(session, inRow(5, 'logic-operation')), '14')
    resetController(fc)
  },
}
