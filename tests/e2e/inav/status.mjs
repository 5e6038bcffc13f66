// The status page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.
//
// Live readouts from the controller's state, the welcome wizard opening by itself on untouched defaults
// and walked through the 5" quad preset with its receiver and GPS steps, the factory reset, and the
// refusals while armed (checked on the wire, fc.requests).

import assert from 'node:assert/strict'

import { settingValue } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, dialogMessage, LOCALES, LOOK_SIZES, noOverlay, until } from '../webdriver.mjs'

const en = (await import('../../../web/locales/en/inav/status.js')).default
const wizardEn = (await import('../../../web/locales/en/inav/wizard.js')).default
const common = (await import('../../../web/locales/en/inav.js')).default.common

// Requests that change the controller; none may leave the program while it is armed.
const WRITES = ['MSPV2_SET_SETTING', 'MSP_RESET_CONF', 'MSP_EEPROM_WRITE', 'MSP_SET_REBOOT', 'MSP2_SET_CF_SERIAL_CONFIG', 'MSP_SET_FEATURE']
const RAD = Math.PI / 180

// The controller's stored configuration when this walk began, put back after its factory reset.
let boardAsFound = null

const text = (session, css) => session.value((c) => window.__e2ePage.text(c), css)
const attribute = (session, css, name) => session.value((c, n) => document.querySelector(c)?.getAttribute(n) ?? null, css, name)
const waitText = (session, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => (await text(session, css)) === want, ms)
const phase = (session) => attribute(session, '[data-test="inav-wizard"]', 'data-phase')
const waitPhase = (session, want, ms = 10000) => until(`the wizard in "${want}"`, async () => (await phase(session)) === want, ms)
const store = (session, id, path) => session.value((i, p) => p.split('.').reduce((v, k) => v?.[k], window.__e2eStores.store(i)), id, path)
const writesSince = (fc, since) => WRITES.flatMap((code) => fc.requests({ code, since })).map((r) => r.name)

async function openStatus(session) {
  await clickOnPage(session, '.sidebar [data-nav="inav.status"]')
  await session.waitFor('[data-test="inav-status-attitude"]')
}

// Picks an option of one of the wizard's choosers by its text, as a person does.
async function choose(session, chooser, option) {
  await session.clickOn(`[data-test="${chooser}"] .bd-button`)
  await session.clickOn("button[@role='option']", { text: option })
  await waitText(session, `[data-test="${chooser}"] .bd-label`, option)
}

// A question is worded when it opens, so each language gets an opening of its own; each is then declined.
async function questionInLocales(session, looks, name, open) {
  for (const locale of LOCALES) {
    await session.value((l) => window.__e2eStores.setLocale(l), locale)
    await open(locale)
    await looks.here(`${name}-${locale}`)
    await answerDialog(session, { confirm: false })
  }
  await session.value(() => window.__e2eStores.setLocale('en'))
  await session.setWindowRect(LOOK_SIZES[0])
}

async function armed(session, fc, on) {
  fc.setArmed(on)
  await until(`the program to see the craft ${on ? 'armed' : 'disarmed'}`, async () => (await store(session, 'inavFc', 'CONFIG.armed')) === on)
}

export const paths = {
  // The file starts the controller as a fresh board (applied_defaults 0): the handshake found it so.
  'opens the wizard by itself on untouched defaults and walks the 5" quad preset through its steps to "All done"': async ({ session, fc, looks }) => {
    boardAsFound = fc.saved
    await waitPhase(session, 'select', 15000)
    assert.equal(await session.value(() => window.__e2eStores.router.currentRoute.value.name), 'inav.status')
    assert.equal(await store(session, 'inavSession', 'shouldShowWizard'), false, 'the page took the flag')
    assert.equal(await text(session, '[data-test="inav-wizard-controller"]'), 'INAV 8.0.0 · PELLAN_TESTF7')
    await looks.inLocales('status-wizard-select')

    // A write the controller refuses ends the apply: named in the banner, nothing saved.
    const saves = fc.saves
    const refusedFrom = fc.mark()
    fc.refuseSetting('ez_rate')
    await session.clickOn('[data-test="inav-wizard-preset-2"]')
    await until('the refusal in the banner', async () => (await text(session, '[data-test="inav-wizard-error"]'))?.startsWith('ez_rate: '))
    assert.equal(await phase(session), 'select')
    assert.equal(fc.saves, saves)
    assert.deepEqual(fc.requests({ code: 'MSP_EEPROM_WRITE', since: refusedFrom }), [])
    await looks.inLocales('status-wizard-failed')
    fc.refuseSetting('ez_rate', false)

    // Slowed, so that the applying view stays long enough to be looked at.
    const since = fc.mark()
    fc.setSlow(40)
    await session.clickOn('[data-test="inav-wizard-preset-2"]')
    await waitPhase(session, 'applying')
    await looks.inLocales('status-wizard-applying')
    fc.setSlow(0)
    await waitPhase(session, 'wizard', 30000)
    assert.equal(await text(session, '[data-test="inav-wizard-step"]'), 'Step 1 of 2')
    // The receiver moves from UART3 to UART1 with CRSF.
    await waitText(session, '[data-test="wizard-rx-port"] .bd-label', 'UART3')
    await choose(session, 'wizard-rx-port', 'UART1')
    await choose(session, 'wizard-rx-protocol', 'CRSF')
    await looks.inLocales('status-wizard-receiver')
    await session.clickOn('[data-test="inav-wizard-next"]')
    await waitText(session, '[data-test="inav-wizard-step"]', 'Step 2 of 2')
    // The GPS moves from UART2 to UART3, at 57600 baud.
    await waitText(session, '[data-test="wizard-gps-port"] .bd-label', 'UART2')
    await choose(session, 'wizard-gps-port', 'UART3')
    await choose(session, 'wizard-gps-baud', '57600')
    await waitText(session, '[data-test="wizard-gps-protocol"] .bd-label', 'UBLOX')
    await looks.inLocales('status-wizard-gps')

    const reboots = fc.reboots
    await session.clickOn('[data-test="inav-wizard-next"]')
    await waitPhase(session, 'finalize')
    // The reboot's handshake slowed, so that the final view can be looked at.
    fc.setSlow(300)
    await looks.inLocales('status-wizard-finalize')
    fc.setSlow(0)
    await waitPhase(session, 'done', 30000)
    await waitText(session, '[data-test="inav-wizard-done"]', `${wizardEn.doneTitle} ${wizardEn.doneRebooting}`)
    await looks.inLocales('status-wizard-done')
    await session.clickOn('[data-test="inav-wizard-close"]')
    await noOverlay(session)

    // Saved before the reboot, and what the controller holds after it.
    const eeprom = fc.requests({ code: 'MSP_EEPROM_WRITE', since })
    const reboot = fc.requests({ code: 'MSP_SET_REBOOT', since })
    assert.equal(eeprom.length, 1)
    assert.ok(reboot.length === 1 && reboot[0].index > eeprom[0].index, 'the reboot after the acknowledged EEPROM write')
    assert.equal(fc.reboots, reboots + 1)
    const setting = (name) => settingValue(fc.state, name)
    const named = (name) => fc.state.settings[name].values[setting(name)]
    assert.deepEqual(
      { applied: setting('applied_defaults'), filter: setting('ez_filter_hz'), lpf: setting('gyro_dyn_lpf_min_hz'), rx: named('serialrx_provider'), gps: named('gps_provider'), pitot: named('pitot_hardware') },
      { applied: 2, filter: 110, lpf: 85, rx: 'CRSF', gps: 'UBLOX', pitot: 'VIRTUAL' },
    )
    assert.deepEqual(fc.state.settings.tpa_breakpoint.value, [1200, 1200, 1200], 'every control profile')
    const ports = Object.fromEntries(fc.state.serialPorts.map((p) => [p.identifier, p.functionMask]))
    assert.deepEqual(ports, { 20: 1, 0: 1 << 6, 1: 0, 2: 1 << 1, 30: 0 })
    assert.equal(fc.state.serialPorts.find((p) => p.identifier === 2).sensorsBaud, 7, '57600 baud')
    assert.equal((fc.state.features >>> 7) & 1, 1, 'the GPS feature')
    assert.equal(fc.state.mixer.appliedMixerPreset, 3)
    // The preset marked the defaults as touched: the new handshake opens no wizard.
    await session.value(() => new Promise((resolve) => setTimeout(resolve, 500)))
    assert.equal(await session.value(() => Boolean(document.querySelector('[data-test="inav-wizard"]'))), false)
  },

  'shows attitude, arming blockers, battery and GPS as the controller reports them': async ({ session, fc, looks }) => {
    fc.setState({
      attitude: { roll: 123, pitch: -45, yaw: 200 },
      analog: { cellCount: 3, voltage: 1187, amperage: -250, power: 2967, mAhDrawn: 777, mWhDrawn: 9120, percentage: 64, rssi: 512 },
      gps: { fix: 1, numSat: 7, lat: -338688000, lon: 1512093000 },
    })
    fc.setArmingFlags(['NOT_LEVEL', 'INVALID_SETTING'])
    await openStatus(session)
    await waitText(session, '[data-test="inav-status-heading"]', '200°')
    assert.equal(await text(session, '[data-test="inav-status-pitch"]'), '-4.5°')
    assert.equal(await text(session, '[data-test="inav-status-roll"]'), '12.3°')

    // The craft view by its scene state: the quad X model turned to the attitude.
    const cube = '[data-test="inav-orientation"]'
    assert.equal(await attribute(session, cube, 'data-webgl'), 'yes', 'the window offers WebGL')
    await until('the craft turned to the attitude', async () => Number(await attribute(session, cube, 'data-rot-y')) === Number((-200 * RAD).toFixed(4)))
    assert.equal(await attribute(session, cube, 'data-model'), 'quad_x')
    assert.equal(Number(await attribute(session, cube, 'data-rot-x')), Number((4.5 * RAD).toFixed(4)))
    assert.equal(Number(await attribute(session, cube, 'data-rot-z')), Number((-12.3 * RAD).toFixed(4)))
    // Drawn on change only: the attitude polls that bring the same values draw nothing.
    const renders = Number(await attribute(session, cube, 'data-renders'))
    await session.value(() => new Promise((resolve) => setTimeout(resolve, 500)))
    assert.equal(Number(await attribute(session, cube, 'data-renders')), renders)
    await session.clickOn('[data-test="inav-status-reset-yaw"]')
    await until('the craft facing forward', async () => Number(await attribute(session, cube, 'data-rot-y')) === 0)
    assert.equal(await text(session, '[data-test="inav-status-reset-yaw"]'), 'Reset Yaw (-200°)')

    const failed = await session.value(() => [...document.querySelectorAll('[data-test^="inav-arming-BLOCKED_"]')]
      .map((row) => `${row.dataset.test.slice('inav-arming-'.length)}:${row.dataset.failed}`))
    assert.deepEqual(failed, [
      'BLOCKED_UAV_NOT_LEVEL:true', 'BLOCKED_SENSORS_CALIBRATING:false', 'BLOCKED_SYSTEM_OVERLOADED:false',
      'BLOCKED_NAVIGATION_SAFETY:false', 'BLOCKED_COMPASS_NOT_CALIBRATED:false', 'BLOCKED_ACCELEROMETER_NOT_CALIBRATED:false',
      'BLOCKED_HARDWARE_FAILURE:false', 'BLOCKED_INVALID_SETTING:true',
    ])
    assert.equal(await text(session, '[data-test="inav-arming-BLOCKED_UAV_NOT_LEVEL"]'), `${en.arming.BLOCKED_UAV_NOT_LEVEL} ${en.armingFail}`)

    const battery = { battCells: '3', battVoltage: '11.87 V', battPercent: '64%', battCurrent: '-2.50 A', battPower: '29.67 W', battDrawn: '777 mAh', battWhDrawn: '9.12 Wh', rssi: '50%' }
    for (const [key, want] of Object.entries(battery)) await waitText(session, `[data-test="inav-status-battery-${key}"]`, want)
    const gps = { gpsFix: en.gpsFix2D, gpsSats: '7', gpsLat: '-33.868800°', gpsLon: '151.209300°' }
    for (const [key, want] of Object.entries(gps)) await waitText(session, `[data-test="inav-status-gps-${key}"]`, want)

    await looks.inLocales('status-page')
    fc.setArmingFlags(0)
    assert.equal(await attribute(session, cube, 'data-loaded'), 'quad_x', 'the quad X model is shown')
  },

  'resets to factory defaults only when confirmed, and tells so once the controller acknowledged': async ({ session, fc, looks }) => {
    await openStatus(session)
    let since = fc.mark()
    await questionInLocales(session, looks, 'status-reset-dialog', async (locale) => {
      await session.clickOn('[data-test="inav-status-reset"]')
      const asked = await until('the question', () => dialogMessage(session))
      if (locale === 'en') assert.equal(asked, en.confirmResetSettings)
    })
    assert.deepEqual(writesSince(fc, since), [], 'declined: nothing sent')

    since = fc.mark()
    const reboots = fc.reboots
    await session.clickOn('[data-test="inav-status-reset"]')
    await answerDialog(session, { confirm: true })
    await until('the reset told', async () => (await dialogMessage(session)) === en.settingsRestored, 20000)
    const sent = fc.requests({ since }).map((r) => `${r.name}:${r.answer}`).filter((r) => /RESET_CONF|EEPROM_WRITE|SET_REBOOT/.test(r))
    assert.deepEqual(sent, ['MSP_RESET_CONF:reply', 'MSP_EEPROM_WRITE:reply', 'MSP_SET_REBOOT:reply'])
    assert.equal(fc.reboots, reboots + 1)
    await looks.here('status-reset-done-en')
    await session.setWindowRect(LOOK_SIZES[0])
    await answerDialog(session)
    assert.equal(settingValue(fc.state, 'ez_filter_hz'), fc.state.settings.ez_filter_hz.default, 'the preset is gone')
    // A board back on its defaults is offered the wizard again.
    await waitPhase(session, 'select')
    await session.clickOn('[data-test="inav-wizard-skip"]')
    await noOverlay(session)
    // The later walks find the board as the file set it up, but set up once: their reboots must not
    // offer the wizard again.
    fc.setState(boardAsFound)
    fc.setState({ settings: { applied_defaults: { value: 2 } } })
  },

  'refuses the reset and every preset while armed: nothing reaches the controller': async ({ session, fc, looks }) => {
    await openStatus(session)
    await armed(session, fc, true)
    const since = fc.mark()
    const reset = '[data-test="inav-status-reset"]'
    assert.equal(await session.value((c) => document.querySelector(c).disabled, reset), true)
    assert.equal(await attribute(session, reset, 'title'), common.armedTooltip)
    await session.clickOn('[data-test="inav-status-open-wizard"]')
    await waitPhase(session, 'select')
    const presets = await session.value(() => [...document.querySelectorAll('[data-test^="inav-wizard-preset-"]')].map((b) => b.disabled))
    assert.deepEqual(presets, [true, true, true, true, true, true, true])
    await session.clickOn('[data-test="inav-wizard-preset-2"]').catch(() => {})
    await looks.inLocales('status-armed-wizard')
    await session.clickOn('[data-test="inav-wizard-skip"]')
    await noOverlay(session)
    assert.deepEqual(writesSince(fc, since), [])
    await armed(session, fc, false)
  },
}
