// The configuration page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.
import assert from 'node:assert/strict'

import { settingValue } from '../../peers/fc/fc.mjs'
import { clickOnPage, scrollTo, typeInto, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, saveAndReload, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-configuration"]'
const READY = `${PAGE} [data-test="config-features"]`
const AIRMODE_BIT = 1 << 22
const I2C_800KHZ = 1

const box = (name) => `${PAGE} [data-box="${name}"] input`
const vtx = (field) => `${PAGE} [data-vtx="${field}"] select`
const valueOf = (session, css) => session.value((c) => document.querySelector(c).value, css)
// The action row stays at the foot of the window: a control is brought to the middle before a click.
async function click(session, css) {
  await scrollTo(session, css)
  await clickOnPage(session, css)
}
async function pick(session, css, value) {
  await scrollTo(session, css)
  await clickOnPage(session, `${css} option[value="${value}"]`)
}

// Looks at the page scrolled to each of its parts; the part is brought back into view whenever the
// window changes size, as the looks go through both sizes.
async function lookAround(looks, session, name) {
  const parts = [['top', PAGE, 'start'], ['battery', `${PAGE} [data-test="config-battery"]`, 'center'], ['vtx', `${PAGE} [data-test="config-vtx"]`, 'center']]
  for (const [part, css, block] of parts) {
    await session.value((c, b) => {
      const show = () => document.querySelector(c)?.scrollIntoView({ block: b })
      window.removeEventListener('resize', window.__e2eKeepInView)
      window.__e2eKeepInView = show
      window.addEventListener('resize', show)
      show()
    }, css, block)
    assert.deepEqual(await looks.inLocales(`${name}-${part}`), [])
  }
  await session.value(() => window.removeEventListener('resize', window.__e2eKeepInView))
}

export const paths = {
  'configuration edited, saved and reloaded after the reboot; the accelerometer trim stays': async ({ session, fc, looks }) => {
    // A trim the page never shows, and a transmitter without a band.
    fc.setState({ accTrim: [-3, 7], vtx: { band: 0, channel: 0 } })
    await openPage(session, 'inav.configuration', READY)
    await session.waitFor(`${PAGE} [data-test="config-vtx-band-warning"]`)
    assert.equal(await session.value((c) => document.querySelector(c).options[0].textContent, vtx('band')), 'No band selected')
    await lookAround(looks, session, 'configuration-loaded')

    await click(session, `${PAGE} [data-feature="AIRMODE"]`)
    await pick(session, `${PAGE} [data-setting="i2c_speed"] select`, I2C_800KHZ)
    await until('the I2C note gone at 800 kHz', () => session.value(() => !document.querySelector('[data-test="config-i2c-note"]')))
    await typeInto(session, box('vbatscale'), '99999')
    await typeInto(session, box('currentOffset'), '-1.25')
    await typeInto(session, box('batteryCells'), '4')
    await typeInto(session, box('vbatmaxcellvoltage'), '4.35')
    await typeInto(session, box('battery_capacity_warning'), '33')
    assert.deepEqual([await valueOf(session, box('vbatscale')), await valueOf(session, box('currentOffset'))], ['65535', '-1.2'],
      'the boxes show what was stored: the scale held at its largest value')
    await pick(session, vtx('band'), 5)
    await pick(session, vtx('channel'), 3)
    await pick(session, vtx('power'), 2)
    assert.equal(await session.value(() => Boolean(document.querySelector('[data-test="config-vtx-band-warning"]'))), false)
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), ['inav.configuration'])

    const since = await saveAndReload(session, fc, READY)
    const stored = fc.saved
    assert.equal(stored.features & AIRMODE_BIT, AIRMODE_BIT)
    assert.equal(settingValue(stored, 'i2c_speed'), I2C_800KHZ)
    assert.deepEqual(
      [stored.misc.vbatscale, stored.misc.batteryCells, stored.misc.vbatMaxCellVoltage, stored.misc.batteryCapacityWarning],
      [65535, 4, 435, 495],
    )
    assert.equal(stored.currentMeter.offset, -12)
    assert.deepEqual([stored.vtx.band, stored.vtx.channel, stored.vtx.power], [5, 3, 2])
    // The trim went out as loaded and came back after the reboot.
    const [trimWrite] = fc.requests({ code: 'MSP_SET_ACC_TRIM', since })
    assert.deepEqual([...trimWrite.payload], [0xfd, 0xff, 7, 0])
    assert.deepEqual([stored.accTrim, fc.state.accTrim], [[-3, 7], [-3, 7]])
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavFc').CONFIG.accelerometerTrims), [-3, 7])

    // The page shows the stored values after its reload.
    assert.equal(await session.value(() => document.querySelector('[data-feature="AIRMODE"]').checked), true)
    assert.deepEqual(
      await Promise.all(['vbatscale', 'currentOffset', 'batteryCells', 'vbatmaxcellvoltage', 'battery_capacity_warning'].map((n) => valueOf(session, box(n)))),
      ['65535', '-1.2', '4', '4.35', '33'],
    )
    assert.deepEqual([await valueOf(session, vtx('band')), await valueOf(session, vtx('channel'))], ['5', '3'])
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
    await lookAround(looks, session, 'configuration-saved')
  },

  'a save of the configuration is refused while armed': async ({ session, fc, looks }) => {
    await waitForLoaded(session, READY)
    await click(session, `${PAGE} [data-feature="LED_STRIP"]`)
    await refusedWhileArmed(session, fc, looks, 'configuration-armed')
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, READY)
    assert.equal(await session.value(() => document.querySelector('[data-feature="LED_STRIP"]').checked), false)
  },
}
