// The sensors page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.
import assert from 'node:assert/strict'

import { connectByDialog, EXPOSED_HELPER, frameUp, noOverlay, reloadPage, scrollTo, sleep, STORE_HELPERS, until } from '../webdriver.mjs'

const PAGE = '[data-test="inav-sensors-page"]'
const LIVE_TIMEOUT_MS = 15000
// Long enough for several ticks of the slowest timer that could still be running (debug, 500 ms).
const QUIET_MS = 1500
const TEMPERATURE_BIT = 1 << 7

const group = (id) => `[data-test="sensor-group-${id}"]`
const toggle = (id) => `[data-test="sensor-toggle-${id}"] input`

// The page's sample counter of each group.
const counters = (session) => session.value(() => window.__e2eExposed('SensorsView')?.sampleCounts() ?? {})

async function advancing(session, ids) {
  const before = await counters(session)
  await until(`the ${ids.join(', ')} graphs moving`, async () => {
    const now = await counters(session)
    return ids.every((id) => now[id] > (before[id] ?? 0))
  }, LIVE_TIMEOUT_MS)
}

const toggleState = (session, id) => session.value((css) => {
  const box = document.querySelector(css)
  return box && { checked: box.checked, disabled: box.disabled }
}, toggle(id))

// A controller still on its first defaults opens the welcome wizard after each handshake: a person
// who came for the sensors skips it.
async function skipWizard(session) {
  const open = await session.value(() => window.__e2ePage.shown(document.querySelector('[data-test="inav-wizard-skip"]')))
  if (!open) return
  await session.clickOn('[data-test="inav-wizard-skip"]')
  await noOverlay(session)
}

async function openSensors(session) {
  await session.executeScript(EXPOSED_HELPER)
  await until('the sensors page open', async () => {
    await skipWizard(session)
    await session.clickOn('.sidebar [data-nav="inav.sensors"]', { ms: 2000 }).catch(() => null)
    return session.value((css) => window.__e2ePage.shown(document.querySelector(css)), PAGE)
  }, LIVE_TIMEOUT_MS)
}

export const paths = {
  'graphs move; one switched off stops its requests and stays off after a reload': async ({ session, fc, looks }) => {
    fc.setWaves(true)
    await openSensors(session)
    await session.waitFor(group('gyro'), { ms: LIVE_TIMEOUT_MS })
    await advancing(session, ['gyro', 'accel', 'mag', 'altitude'])
    // The test controller has no rangefinder, pitot or temperature sensor.
    for (const id of ['sonar', 'airspeed', 'temperature']) assert.deepEqual(await toggleState(session, id), { checked: false, disabled: true }, id)
    assert.deepEqual(await looks.inLocales('sensors-graphs'), [])

    await session.clickOn(toggle('debug'))
    await session.waitFor(group('debug'))
    const debugOn = fc.mark()
    await advancing(session, ['debug'])
    assert.ok(fc.requests({ code: 'MSP2_INAV_DEBUG', since: debugOn }).length > 0, 'the debug graph asks for MSP2_INAV_DEBUG')
    // A temperature sensor the controller starts to report: its toggle can be used from then on.
    fc.state.status.activeSensors |= TEMPERATURE_BIT
    await until('the temperature toggle usable', async () => !(await toggleState(session, 'temperature')).disabled)
    await session.clickOn(toggle('temperature'))
    await session.waitFor(group('temperature'))
    await advancing(session, ['temperature'])
    await scrollTo(session, group('temperature'), 'start')
    assert.deepEqual(await looks.inLocales('sensors-small-charts'), [])
    await session.clickOn(toggle('temperature'))
    fc.state.status.activeSensors &= ~TEMPERATURE_BIT
    await until('the temperature toggle greyed again', async () => (await toggleState(session, 'temperature')).disabled)

    await session.clickOn(toggle('debug'))
    await until('the debug graph gone', () => session.value((css) => !document.querySelector(css), group('debug')))
    // A request already queued when the toggle went off still goes out; nothing after it.
    await sleep(200)
    const debugOff = fc.mark()
    await sleep(QUIET_MS)
    assert.deepEqual(fc.requests({ code: 'MSP2_INAV_DEBUG', since: debugOff }).map((e) => e.name), [])
    assert.ok(fc.requests({ code: 'MSP_RAW_IMU', since: debugOff }).length > 0, 'the other graphs keep asking')

    // A fresh page: the link went with the old one; the page opens on the sensors route, disconnected.
    await reloadPage(session)
    await frameUp(session, { readyCss: PAGE })
    await session.executeScript(STORE_HELPERS + EXPOSED_HELPER)
    await session.waitFor(`${PAGE} [data-test="inav-page-hint"]`)
    assert.deepEqual(await looks.inLocales('sensors-disconnected'), [])
    await connectByDialog(session, { host: '127.0.0.1', port: fc.address.port })
    await until('a valid MSP connection', () => session.value(() => window.__e2eStores.store('inavSession').connectionValid), LIVE_TIMEOUT_MS)
    const reconnected = fc.mark()
    await advancing(session, ['gyro', 'accel'])
    await skipWizard(session)
    assert.deepEqual(await toggleState(session, 'debug'), { checked: false, disabled: false })
    await sleep(QUIET_MS)
    assert.deepEqual(fc.requests({ code: 'MSP2_INAV_DEBUG', since: reconnected }).map((e) => e.name), [])
  },

  'the debug trace shows the controller\'s debug messages': async ({ session, fc, looks }) => {
    await openSensors(session)
    await session.clickOn('[data-test="sensor-debug-trace-toggle"]')
    await session.waitFor('[data-test="sensor-debug-trace"]')
    const text = 'Gyro calibration done'
    assert.ok(fc.sendDebugMessage(text) > 0, 'the controller has the program as its client')
    await until('the message in the trace', async () =>
      (await session.value(() => document.querySelector('[data-test="sensor-debug-trace"]').textContent)).includes(text))
    assert.deepEqual(await looks.inLocales('sensors-trace'), [])
    await session.clickOn('[data-test="sensor-debug-trace-toggle"]')
    fc.setWaves(false)
  },
}
