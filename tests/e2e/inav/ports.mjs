// The ports page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.
import assert from 'node:assert/strict'

import { defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, LOCALES, LOOK_SIZES, until } from '../webdriver.mjs'
import { openPage, refusedWhileArmed, saveAndReload, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-ports"]'
const TABLE = `${PAGE} [data-test="ports-table"]`
const UART1 = 0
const UART2 = 1
const UART3 = 2
const SOFTSERIAL1 = 30

// Function bits and baud-rate indices as the controller keeps them.
const BIT = { MSP: 1 << 0, GPS: 1 << 1, RX_SERIAL: 1 << 6, FRSKY_OSD: 1 << 20 }
const BAUD = { AUTO: 0, 115200: 8, 250000: 10 }
const port = (identifier, functionMask, peripheralsBaud = BAUD.AUTO) => ({
  identifier, functionMask, mspBaud: BAUD[115200], sensorsBaud: BAUD[115200], telemetryBaud: BAUD.AUTO, peripheralsBaud,
})

const cell = (identifier, field) => `${TABLE} [data-port="${identifier}"] [data-field="${field}"]`
const checked = (session, identifier, field) => session.value((css) => document.querySelector(css).checked, cell(identifier, field))
const selected = (session, identifier, field) => session.value((css) => document.querySelector(css).value, cell(identifier, field))
const choose = (session, identifier, field, value) => clickOnPage(session, `${cell(identifier, field)} option[value="${value}"]`)

async function mspWarningShown(session) {
  const box = await until('the MSP port warning', () => session.value(() => window.__e2ePage.dialog()))
  assert.equal(box.title === 'MSP Port Warning' || box.title === 'MSP 端口警告', true, `dialog "${box.title}"`)
  return box
}

export const paths = {
  'ports edited by clicks, saved and shown as stored after the reboot': async ({ session, fc, looks }) => {
    // USB and UART3 carry MSP, UART1 the receiver, UART2 the GPS.
    fc.setState({
      serialPorts: [
        port(20, BIT.MSP), port(UART1, BIT.RX_SERIAL), port(UART2, BIT.GPS), port(UART3, BIT.MSP), port(SOFTSERIAL1, 0),
      ],
    })
    await openPage(session, 'inav.ports', TABLE)
    assert.equal(await checked(session, UART1, 'RX_SERIAL'), true)
    assert.equal(await selected(session, UART2, 'sensors-function'), 'GPS')
    assert.equal(await session.value(() => Boolean(document.querySelector('[data-port="20"]'))), false, 'USB is never listed')
    assert.deepEqual(await looks.inLocales('ports-loaded'), [])

    // Serial RX is one port's only: ticking it on UART2 takes it from UART1.
    await clickOnPage(session, cell(UART2, 'RX_SERIAL'))
    assert.deepEqual([await checked(session, UART1, 'RX_SERIAL'), await checked(session, UART2, 'RX_SERIAL')], [false, true])

    // A peripheral brings its own baud rate.
    await choose(session, SOFTSERIAL1, 'peripherals-function', 'FRSKY_OSD')
    assert.equal(await selected(session, SOFTSERIAL1, 'peripherals-baud'), '250000')

    // A third MSP port: the warning, in each language; the tick stays.
    for (const locale of LOCALES) {
      await session.value((l) => window.__e2eStores.setLocale(l), locale)
      await clickOnPage(session, cell(UART1, 'MSP'))
      await mspWarningShown(session)
      assert.deepEqual(await looks.here(`ports-msp-warning-${locale}`), [])
      await answerDialog(session)
      assert.equal(await checked(session, UART1, 'MSP'), true, 'the warning blocks nothing')
      if (locale !== LOCALES.at(-1)) await clickOnPage(session, cell(UART1, 'MSP'))
    }
    await session.value(() => window.__e2eStores.setLocale('en'))
    await session.setWindowRect(LOOK_SIZES[0])
    assert.deepEqual(await looks.inLocales('ports-edited'), [])

    const since = await saveAndReload(session, fc, TABLE)
    assert.equal(fc.requests({ code: 'MSP2_SET_CF_SERIAL_CONFIG', since }).length, 1)
    const stored = Object.fromEntries(fc.saved.serialPorts.map((p) => [p.identifier, p]))
    assert.deepEqual([stored[UART1].functionMask, stored[UART2].functionMask, stored[UART3].functionMask],
      [BIT.MSP, BIT.GPS | BIT.RX_SERIAL, BIT.MSP])
    assert.deepEqual([stored[SOFTSERIAL1].functionMask, stored[SOFTSERIAL1].peripheralsBaud], [BIT.FRSKY_OSD, BAUD[250000]])

    // Loaded again with three MSP ports: the warning comes after the load too.
    await mspWarningShown(session)
    await answerDialog(session)
    assert.deepEqual([await checked(session, UART1, 'RX_SERIAL'), await checked(session, UART2, 'RX_SERIAL')], [false, true])
    assert.equal(await selected(session, SOFTSERIAL1, 'peripherals-function'), 'FRSKY_OSD')
    assert.equal(await selected(session, SOFTSERIAL1, 'peripherals-baud'), '250000')
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])
  },

  'a save of the ports is refused while armed': async ({ session, fc, looks }) => {
    await waitForLoaded(session, TABLE)
    await choose(session, UART3, 'telemetry-function', 'TELEMETRY_LTM')
    // Three ports carry MSP since the last path: every change warns.
    await mspWarningShown(session)
    await answerDialog(session)
    assert.equal(await selected(session, UART3, 'telemetry-baud'), 'AUTO')
    await refusedWhileArmed(session, fc, looks, 'ports-armed')
    // Reload puts the controller's values back; the warning of the load is answered.
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await mspWarningShown(session)
    await answerDialog(session)
    await waitForLoaded(session, TABLE)
    assert.equal(await selected(session, UART3, 'telemetry-function'), '')
    // Later paths open this page again: the controller goes back to its two MSP ports.
    fc.setState({ serialPorts: defaultState().serialPorts })
  },
}
