// The data logging and onboard logging pages' user paths. Each path gets ctx = { app, session, fc, looks }:
// the launched program (launched with saveDialog: true, so app.saveDialog answers the save dialog), its
// WebDriver session, the test flight controller and pageLooks(session, 'inav') for the screenshots.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

import { clickOnPage, scrollTo, typeInto, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, saveAndReload, waitForLoaded } from './pageSteps.mjs'

const LOGGING = '[data-test="inav-logging"]'
const RUN = `${LOGGING} [data-test="logging-run"]`
const ONBOARD = '[data-test="inav-onboard-logging"]'
const CONFIG = `${ONBOARD} [data-test="blackbox-config"]`
const FLASH = `${ONBOARD} [data-test="dataflash-card"]`
const MiB = 1 << 20
const BLACKBOX_FEATURE = 1 << 19
const folder = () => mkdtempSync(join(tmpdir(), 'pellan-logging-'))
const text = (session, css) => session.value((c) => document.querySelector(c)?.textContent.trim() ?? null, css)
const readFile = (path) => { try { return readFileSync(path) } catch { return null } }
const flashByte = (address) => (7 * address + 3) & 0xff

export const paths = {
  'data logging: a file name, two properties, start and stop save the CSV with its header and rows': async ({ app, session, looks }) => {
    await openPage(session, 'inav.logging', RUN)
    assert.deepEqual(await looks.inLocales('logging-page'), [])
    await clickOnPage(session, `${RUN} [data-test="logging-file"]`)
    await until('the file name question', () => session.value(() => Boolean(document.querySelector('.gd-input'))))
    await typeInto(session, '.gd-input', 'walk-log')
    await until('the chosen name', async () => (await text(session, `${RUN} [data-test="logging-file"]`)) === 'Log File: walk-log.csv')
    await clickOnPage(session, `${LOGGING} [data-property="MSP_ATTITUDE"]`)
    await clickOnPage(session, `${LOGGING} [data-property="MSP_ANALOG"]`)
    const path = join(folder(), 'walk-log.csv')
    app.saveDialog.answer(path)
    await clickOnPage(session, `${RUN} [data-test="logging-toggle"]`)
    await until('samples saved', async () => Number(await text(session, `${RUN} [data-test="logging-samples"]`)) >= 5, 5000)
    assert.deepEqual(await looks.inLocales('logging-running'), [])
    await clickOnPage(session, `${RUN} [data-test="logging-toggle"]`)
    const csv = await until('the CSV file', () => readFile(path)?.toString('utf8'))
    const [header, ...rows] = csv.trimEnd().split('\n')
    assert.equal(header, 'timestamp,kinematicsX,kinematicsY,kinematicsZ,voltage,amperage,mAhdrawn,rssi')
    assert.ok(rows.length >= 5, `${rows.length} rows`)
    for (const row of rows) assert.match(row, /^\d{13}(,-?\d+(\.\d+)?){7}$/)
  },

  'onboard logging: the blackbox saved and rebooted': async ({ fc, session, looks }) => {
    fc.setState({ features: fc.state.features | BLACKBOX_FEATURE })
    fc.setDataflash({ ready: 1, supported: 1, usedSize: MiB })
    await openPage(session, 'inav.onboardLogging', CONFIG)
    assert.deepEqual(await looks.inLocales('onboard-loaded'), [])
    await clickOnPage(session, `${CONFIG} [data-test="blackbox-rate"] option[value="1/4"]`)
    await clickOnPage(session, `${ONBOARD} [data-field="BLACKBOX_FEATURE_GYRO_RAW"]`)
    await saveAndReload(session, fc, CONFIG)
    // The controller records every field at the start: the click took the raw gyro off.
    assert.deepEqual([fc.state.blackbox.rateNum, fc.state.blackbox.rateDenom], [1, 4])
    assert.equal(fc.state.blackbox.includeFlags, 0x3fff & ~(1 << 9))
    assert.equal(await session.value((css) => document.querySelector(css).value, `${CONFIG} [data-test="blackbox-rate"]`), '1/4')
  },

  'onboard logging: a 1 MiB download equals the flash, and the confirmed erase ends on the summary': async ({ app, fc, session, looks }) => {
    await waitForLoaded(session, FLASH)
    const path = join(folder(), 'blackbox.TXT')
    app.saveDialog.answer(path)
    // The flash card sits below the fold, under the save bar until scrolled to.
    await scrollTo(session, FLASH)
    await clickOnPage(session, `${FLASH} [data-test="dataflash-download"]`)
    await until('the download done', () => session.value(() => document.querySelector('[data-test="download-dialog"]')?.dataset.phase === 'done'), 30000)
    assert.deepEqual(await looks.inLocales('onboard-download-done'), [])
    const file = readFileSync(path)
    assert.equal(file.length, MiB)
    assert.ok(file.every((byte, i) => byte === flashByte(i)), 'the file holds the flash bytes')
    await session.clickOn('[data-test="download-ok"]')

    fc.setEraseTime(1500)
    await scrollTo(session, FLASH)
    await clickOnPage(session, `${FLASH} [data-test="dataflash-erase"]`)
    await until('the erase question', () => session.value(() => document.querySelector('[data-test="erase-dialog"]')?.dataset.phase === 'confirm'))
    assert.deepEqual(await looks.inLocales('onboard-erase-confirm'), [])
    await session.clickOn('[data-test="erase-confirm"]')
    await until('the erase under way', () => session.value(() => document.querySelector('[data-test="erase-dialog"]')?.dataset.phase === 'erasing'))
    await until('the erase reported done', () => session.value(() => !document.querySelector('[data-test="erase-dialog"]')), 10000)
    assert.equal(fc.requests({ code: 'MSP_DATAFLASH_ERASE' }).length, 1)
    assert.equal(await text(session, `${FLASH} [data-test="dataflash-used"]`), 'Used space · 0B')
    fc.setEraseTime(0)
  },

  'onboard logging: the save and the erase refused while armed': async ({ fc, session, looks }) => {
    fc.setDataflash({ usedSize: 4096 })
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, FLASH)
    await refusedWhileArmed(session, fc, looks, 'onboard-armed')
    fc.setArmed(true)
    try {
      await until('the erase disabled', () => session.value(() => document.querySelector('[data-test="dataflash-erase"]')?.disabled === true))
      const since = fc.mark()
      await session.clickOn('[data-test="dataflash-erase"]').catch(() => {})
      assert.equal(await session.value(() => Boolean(document.querySelector('[data-test="erase-dialog"]'))), false)
      assert.deepEqual(fc.requests({ code: 'MSP_DATAFLASH_ERASE', since }), [])
    } finally {
      fc.setArmed(false)
    }
    // Later paths find the flash as it starts.
    fc.setDataflash({ usedSize: 20000 })
  },
}
