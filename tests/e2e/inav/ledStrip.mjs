// The LED strip page's user paths. Each path gets ctx = { app, session, fc, looks }: the launched
// program, its WebDriver session, the test flight controller (connected before the first path) and
// pageLooks(session, 'inav') for the screenshots in both languages.
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, dialogMessage, scrollTo, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-led-strip"]'
const GRID = `${PAGE} [data-test="led-grid"]`
const RELOAD_MS = 20000
const cell = (x, y) => `${GRID} [data-cell="${16 * y + x}"]`

// The wire number each cell shows, null for an unwired one.
const wires = (session, cells) => session.value((css) => css.map((c) => document.querySelector(c).querySelector('.lg-wire')?.textContent ?? null),
  cells.map(([x, y]) => cell(x, y)))
const storedStrip = (session) => session.value(() => window.__e2eStores.store('inavFc').LED_STRIP.slice(0, 4).map((e) => ({ color: e.color, functions: [...e.functions] })))

// The word the controller keeps for a Modes & Orientation LED at x, y pointing north and west.
const ORIENTATION_NW = (x, y) => (y | (x << 4) | (1 << 8) | (1 << 28) | (1 << 31)) >>> 0
const TOP_LEFT = [[0, 0], [1, 0], [0, 1], [1, 1]]

export const paths = {
  'a rectangle wired by a drag, given a function and a colour, Ctrl+Z, saved and shown after a reload': async ({ session, fc, looks }) => {
    fc.setState({ led: defaultState().led })
    await openPage(session, 'inav.ledStrip', GRID)
    assert.deepEqual(await wires(session, TOP_LEFT), [null, null, null, null])
    assert.deepEqual(await looks.inLocales('led-empty'), [])

    // Wire ordering: the drag over the top-left 2 × 2 cells wires them in order, each pointing north-west.
    await clickOnPage(session, `${PAGE} [data-test="led-wire-ordering"]`)
    await session.drag(await session.findElement(cell(0, 0)), await session.findElement(cell(1, 1)))
    assert.deepEqual(await wires(session, TOP_LEFT), ['0', '1', '2', '3'])
    assert.equal(await session.value((css) => document.querySelector(css).textContent.trim(), `${PAGE} [data-test="led-placed"]`), '4 / 128 placed')

    await clickOnPage(session, `${PAGE} [data-test="led-function"] option[value="f"]`)
    await session.waitFor(`${PAGE} [data-test="led-mode-colors"]`)
    // The palette sits below the fold, under the save bar until scrolled to.
    await scrollTo(session, `${PAGE} [data-test="led-palette"]`)
    await clickOnPage(session, `${PAGE} [data-color="2"]`)
    assert.deepEqual(await storedStrip(session), Array(4).fill({ color: 2, functions: ['f'] }))
    assert.deepEqual(await looks.inLocales('led-edited'), [])

    // The colour setup beside a double-clicked swatch, in each language; it closes when the pointer leaves.
    // Each window size lays the page out anew: the swatch is scrolled to again. The pointer goes into
    // the setup and leaves it over the save bar, which every size shows.
    const SWATCH = `${PAGE} [data-color="5"]`
    const SETUP = `${PAGE} [data-test="led-color-setup"]`
    assert.deepEqual(await looks.inLocales('led-color-setup', {
      open: async () => {
        await scrollTo(session, SWATCH)
        await session.clickAt(await session.findElement(SWATCH), { count: 2 })
        await session.waitFor(SETUP)
      },
      close: async () => {
        await session.moveTo(await session.findElement(SETUP))
        await session.moveTo(await session.findElement('[data-test="inav-page-save"]'))
        await until('the setup closed', () => session.value((c) => !document.querySelector(c), SETUP))
      },
    }), [])

    // A double click is two clicks first: swatch 5 was picked. Ctrl+Z takes each colour back in turn,
    // the function stays.
    assert.deepEqual(await storedStrip(session), Array(4).fill({ color: 5, functions: ['f'] }))
    await session.keyChord(['Control'], 'z')
    assert.deepEqual(await storedStrip(session), Array(4).fill({ color: 2, functions: ['f'] }))
    await session.keyChord(['Control'], 'z')
    assert.deepEqual(await storedStrip(session), Array(4).fill({ color: 0, functions: ['f'] }))

    const saves = fc.saves
    await clickOnPage(session, '[data-test="inav-page-save"]')
    await until('the EEPROM write', () => fc.saves > saves, RELOAD_MS)
    assert.match(await until('the saved notice', () => dialogMessage(session)), /LED/)
    await answerDialog(session)
    assert.deepEqual(fc.saved.led.strip.slice(0, 4).map((e) => e.word), TOP_LEFT.map(([x, y]) => ORIENTATION_NW(x, y)))

    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, GRID)
    assert.deepEqual(await wires(session, TOP_LEFT), ['0', '1', '2', '3'])
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
  },

  'a save of the LED strip is refused while armed': async ({ session, fc, looks }) => {
    await waitForLoaded(session, GRID)
    await clickOnPage(session, `${PAGE} [data-test="led-clear-all"]`)
    assert.deepEqual(await wires(session, TOP_LEFT), [null, null, null, null])
    await refusedWhileArmed(session, fc, looks, 'led-armed')
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, GRID)
    assert.deepEqual(await wires(session, TOP_LEFT), ['0', '1', '2', '3'])
    fc.setState({ led: defaultState().led })
  },
}
