// The navigation column, the top bar and the footer in the real window, driven by clicks against
// the test vehicle and the test flight controller: what the cells show comes from the peers'
// telemetry, and what the buttons send is read back from the peers' own frame records.

import assert from 'node:assert/strict'
import { after, afterEach, before, describe, it } from 'node:test'

import { startFc } from '../peers/fc/fc.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  answerDialog, keepScreenshot, launch, LOOK_SIZES, lookAtSizes, rawKeys, reloadInLocale,
  savingArtifacts, sleep, STORE_HELPERS, until,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 4 * 60 * 1000
const MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN = 246
// ArduCopter custom modes, by the vehicle's own numbering.
const COPTER = { loiter: 5, rtl: 6, land: 9 }

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eBars) {
  const { store } = window.__e2eStores
  const { shown } = window.__e2ePage
  window.__e2eBars = {
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    setMode: async (mode) => { await store('app').setMode(mode); return store('app').mode },
    state() {
      const maybe = (id) => window.__e2eStores.pinia._s.get(id)
      const fc = maybe('inavFc')
      const vehicles = store('vehicles')
      return {
        status: store('connection').status,
        mode: store('app').mode,
        route: window.__e2eStores.router.currentRoute.value.name,
        plugin: vehicles.activeFirmwarePlugin?.id ?? null,
        flightMode: store('telemetry').flightMode,
        armed: store('telemetry').armed,
        hasStats: Boolean(store('telemetry').linkStats),
        inavArmed: Boolean(fc?.CONFIG.armed),
        inavProfile: fc?.CONFIG.profile ?? null,
        inavValid: Boolean(maybe('inavSession')?.connectionValid),
      }
    },
    text(css) {
      const el = document.querySelector(css)
      return shown(el) ? el.innerText.replace(/\\s+/g, ' ').trim() : null
    },
    all(css, attribute) {
      return [...document.querySelectorAll(css)].filter(shown).map((el) => (attribute ? el.getAttribute(attribute) : el.innerText.replace(/\\s+/g, ' ').trim()))
    },
    attr(css, name) {
      return document.querySelector(css)?.getAttribute(name) ?? null
    },
    disabled: (css) => Boolean(document.querySelector(css)?.disabled),
    dialog: window.__e2ePage.dialog,
    modal() {
      const boxes = [...document.querySelectorAll('.bm-box')].filter(shown)
      return boxes.map((b) => b.querySelector('.bm-title')?.textContent.trim() ?? '')
    },
    // Catalogue keys that leaked into the bars: a dotted lower-case word where a text should be.
  }
}
`

const state = (s) => s.value(() => window.__e2eBars.state())
const text = (s, css) => s.value((c) => window.__e2eBars.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2eBars.all(c, a), css, attribute)
const attr = (s, css, name) => s.value((c, n) => window.__e2eBars.attr(c, n), css, name)
const disabled = (s, css) => s.value((c) => window.__e2eBars.disabled(c), css)
const dialog = (s) => s.value(() => window.__e2eBars.dialog())
const modals = (s) => s.value(() => window.__e2eBars.modal())
const connectTcp = (s, port) => s.value((p) => window.__e2eBars.connect('tcp', { host: '127.0.0.1', port: p }), port)
const disconnect = (s) => s.value(() => window.__e2eBars.disconnect())
const setMode = (s, mode) => s.value((m) => window.__e2eBars.setMode(m), mode)

const openPopover = async (s) => (await all(s, '[data-popover]', 'data-popover'))
const waitText = (s, css, want, ms = 10000) => until(`${css} to read ${want}`, async () => {
  const got = await text(s, css)
  return typeof want === 'function' ? want(got) && got : got?.includes(want) ? got : null
}, ms)

async function closeModal(s) {
  await s.clickOn('.bm-box .bm-close')
  await until('the dialog closed', async () => (await modals(s)).length === 0)
}

describe('navigation, top bar and footer in the real window', { timeout: TEST_TIMEOUT_MS * 10 }, () => {
  let app
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  async function vehicleLink(vehicleOptions) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, ...vehicleOptions })
    assert.equal(await connectTcp(app.session, link.address.port), 'connected')
    return { link, vehicle }
  }

  async function identified(plugin) {
    return until(`the vehicle identified as ${plugin}`, async () => {
      const st = await state(app.session)
      return st.plugin === plugin && st.flightMode !== '---' ? st : null
    })
  }

  async function testFc(fcState) {
    const fc = await startFc({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS, state: fcState })
    peers.push(fc)
    assert.equal(await connectTcp(app.session, fc.address.port), 'connected')
    await until('a valid MSP connection', async () => (await state(app.session)).inavValid)
    return fc
  }

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
    await app.session.setWindowRect(LOOK_SIZES[0])
    // The dialogs come with the overlays the frame mounts once it is idle.
    await until('the dialog layer', () => app.session.executeScript('return !!document.querySelector(".app-root") && performance.now() > 2500'))
  })
  afterEach(async () => {
    if (await dialog(app.session)) await app.session.clickOn('.gd-box .gd-confirm').catch(() => {})
    await disconnect(app.session)
    await setMode(app.session, 'ardupilot')
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
  })

  it('shows the vehicle\'s telemetry in the cells and opens, closes and switches the pop-overs', guarded(async () => {
    const s = app.session
    assert.equal(await text(s, '[data-cell="precheck"] .tb-value'), '---')
    assert.equal(await text(s, '[data-test="connect-button"]'), 'Disconnected')
    const { vehicle } = await vehicleLink({
      identity: 'arducopter',
      state: { customMode: COPTER.loiter, satellites: 4, batteryVoltage: 11.87, batteryCurrent: 2.3, batteryRemaining: 64, relAlt: 12.34, rssi: 127 },
    })
    await identified('ardupilot')
    await waitText(s, '[data-cell="mode"]', 'Loiter')
    await waitText(s, '[data-cell="battery"]', '11.87V/2.3A')
    assert.match(await text(s, '[data-cell="battery"]'), /64%/)
    await waitText(s, '[data-cell="gps"]', '4')
    assert.equal(await attr(s, '[data-cell="gps"]', 'class'), 'tb-cell warn', 'fewer than 6 satellites is a warning')
    await waitText(s, '[data-cell="altitude"]', '12.3m')
    // RSSI 127 of 254.
    await waitText(s, '[data-cell="signal"]', '50%')
    assert.equal(await text(s, '[data-test="connect-button"]'), 'Connected')

    vehicle.setState({ satellites: 11, rssi: 0 })
    await waitText(s, '[data-cell="gps"]', '11')
    await waitText(s, '[data-cell="signal"]', 'N/A')
    assert.equal(await attr(s, '[data-cell="gps"]', 'class'), 'tb-cell')

    await s.clickOn('[data-cell="precheck"]')
    assert.deepEqual(await openPopover(s), ['precheck'])
    const rows = await all(s, '[data-popover="precheck"] .tb-pop-label')
    assert.ok(rows.includes('IMU') && rows.includes('GPS Lock'), `pre-flight rows: ${rows}`)
    await s.clickOn('[data-cell="precheck"]')
    assert.deepEqual(await openPopover(s), [])
    await s.clickOn('[data-cell="precheck"]')
    await s.clickOn('[data-cell="gps"]')
    assert.deepEqual(await openPopover(s), ['gps'])
    assert.match(await text(s, '[data-popover="gps"]'), /Satellites 11/)
    await s.clickOn('[data-cell="battery"]')
    assert.match(await text(s, '[data-popover="battery"]'), /Voltage 11.87 V Current 2.3 A % 64%/)
    await s.clickOn('[data-cell="signal"]')
    assert.match(await text(s, '[data-popover="signal"]'), /Link Connected/)
    await s.clickOn('.app-page')
    assert.deepEqual(await openPopover(s), [])
    assert.deepEqual(await rawKeys(s), [])
  }))

  it('asks before a mode card goes to the vehicle as SET_MODE, and shows only the mode the heartbeat reports', guarded(async () => {
    const s = app.session
    const { link, vehicle } = await vehicleLink({ identity: 'arducopter', state: { customMode: COPTER.loiter } })
    await identified('ardupilot')
    await waitText(s, '[data-cell="mode"]', 'Loiter')

    await s.clickOn('[data-cell="mode"]')
    await until('the mode dialog', async () => (await modals(s)).includes('Mode Switch'))
    assert.match(await text(s, '.tb-current-mode'), /Current Mode: Loiter/)
    assert.equal(await attr(s, '.tb-mode-card.current', 'data-mode'), 'loiter')
    const cards = await all(s, '.tb-mode-card', 'data-mode')
    assert.ok(cards.includes('rtl') && cards.includes('stabilize') && !cards.includes('initialising'), `cards: ${cards}`)

    // Cancel: nothing on the wire.
    const before = link.mark()
    await s.clickOn('[data-mode="land"]')
    assert.equal((await until('the question', () => dialog(s))).message, 'Confirm switching to Land mode?')
    await until('the mode dialog closed', async () => (await modals(s)).length === 0)
    await answerDialog(s, { confirm: false })
    await sleep(500)
    assert.deepEqual(link.frames({ name: 'SET_MODE' }, { since: before }), [])

    await s.clickOn('[data-cell="mode"]')
    await s.clickOn('[data-mode="rtl"]')
    await answerDialog(s, { confirm: true })
    const setMode = await link.waitForFrame({ name: 'SET_MODE' }, { since: before, timeoutMs: 3000 })
    assert.deepEqual([setMode.fields.targetSystem, setMode.fields.customMode, setMode.fields.baseMode & 1], [1, COPTER.rtl, 1])
    // The vehicle has not changed its mode: the cell keeps what its heartbeat says.
    await sleep(1500)
    assert.equal(await text(s, '[data-cell="mode"] .tb-value'), 'Loiter')
    vehicle.setState({ customMode: COPTER.rtl })
    await waitText(s, '[data-cell="mode"]', 'RTL')
  }))

  it('reboots the flight controller after asking, shows the wait until the vehicle is back, and refuses while armed', guarded(async () => {
    const s = app.session
    const { link, vehicle } = await vehicleLink({ identity: 'arducopter', rebootDownMs: 4000 })
    await identified('ardupilot')

    vehicle.setState({ armed: true })
    await until('the armed state', async () => (await state(s)).armed)
    assert.equal(await disabled(s, '[data-test="reboot-fc"]'), true)
    assert.equal(await attr(s, '[data-test="reboot-fc"]', 'title'), 'Disarm first')
    const armedMark = link.mark()
    await s.clickOn('[data-test="reboot-fc"]').catch(() => {})
    await sleep(800)
    assert.equal(await dialog(s), null)
    assert.deepEqual(link.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since: armedMark }), [])

    vehicle.setState({ armed: false })
    await until('the disarmed state', async () => !(await state(s)).armed && !(await disabled(s, '[data-test="reboot-fc"]')))
    const mark = link.mark()
    await s.clickOn('[data-test="reboot-fc"]')
    assert.equal((await dialog(s)).message, 'Reboot the flight controller? The connection will be lost and the FC will restart.')
    await answerDialog(s, { confirm: false })
    await sleep(500)
    assert.deepEqual(link.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since: mark }), [])

    await s.clickOn('[data-test="reboot-fc"]')
    await answerDialog(s, { confirm: true })
    const command = await link.waitForFrame({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since: mark, timeoutMs: 3000 })
    assert.equal(command.fields.param1, 1)
    await until('the reboot progress', async () => (await modals(s)).includes('Rebooting'), 10000)
    await keepScreenshot(s, 'bars-reboot-progress-en-1280x800')
    await until('the vehicle back and the progress gone', async () => vehicle.isUp && !(await modals(s)).includes('Rebooting'), 30000)
    assert.equal((await state(s)).status, 'connected')
  }))

  it('asks before disconnecting an armed vehicle and disconnects a disarmed one at once', guarded(async () => {
    const s = app.session
    const { vehicle } = await vehicleLink({ identity: 'arducopter' })
    await identified('ardupilot')
    vehicle.setState({ armed: true })
    await until('the armed state', async () => (await state(s)).armed)
    await s.clickOn('[data-test="connect-button"]')
    const question = await until('the question', () => dialog(s))
    assert.equal(question.title, 'Vehicle armed')
    assert.match(question.message, /^The vehicle is armed\. Disconnecting may trigger/)
    await answerDialog(s, { confirm: false })
    assert.equal((await state(s)).status, 'connected')

    vehicle.setState({ armed: false })
    await until('the disarmed state', async () => !(await state(s)).armed)
    await s.clickOn('[data-test="connect-button"]')
    await until('the link down', async () => (await state(s)).status === 'disconnected')
    assert.equal(await dialog(s), null)
    await waitText(s, '[data-test="connect-button"]', 'Disconnected')
  }))

  it('lists the status messages and the link statistics in the footer panels', guarded(async () => {
    const s = app.session
    const { vehicle } = await vehicleLink({ identity: 'arducopter' })
    await identified('ardupilot')
    assert.equal(await text(s, '[data-test="footer-version"]'), '版本 v1.0.56')
    vehicle.statusText(6, 'EKF3 IMU0 is using GPS')
    vehicle.statusText(3, 'PreArm: Compass not calibrated')
    await waitText(s, '[data-test="footer-status"]', 'PreArm: Compass not calibrated')

    await s.clickOn('[data-test="footer-status"]')
    assert.deepEqual(await all(s, '[data-panel]', 'data-panel'), ['messages'])
    const lines = await all(s, '[data-panel="messages"] .fb-message')
    assert.match(lines[0], /^\d\d:\d\d:\d\d PreArm: Compass not calibrated$/)
    assert.match(lines[1], /EKF3 IMU0 is using GPS$/)
    assert.equal(await attr(s, '[data-panel="messages"] .fb-message .status-dot', 'class'), 'status-dot warning')

    await until('link statistics', async () => (await state(s)).hasStats)
    await s.clickOn('[data-test="footer-link"]')
    assert.deepEqual(await all(s, '[data-panel]', 'data-panel'), ['stats'])
    const labels = await all(s, '[data-panel="stats"] .fb-stat-label')
    assert.deepEqual(labels, ['Link', 'Packets Received', 'Packets Lost', 'Packets/sec', 'Max Interval', 'RX Rate', 'TX Rate', 'Bytes Received', 'Bytes Sent'])
    assert.match(await text(s, '[data-stat="footer.bytesReceived"] .fb-stat-value'), /^\d+(\.\d)? (B|KB|MB)$/)
    await s.clickOn('.app-page')
    assert.deepEqual(await all(s, '[data-panel]', 'data-panel'), [])

    await s.clickOn('[data-test="footer-version"]')
    await until('the changelog', async () => (await modals(s)).includes('更新日志'))
    assert.match(await text(s, '.fb-release'), /^v1\.0\.56 当前版本/)
    await closeModal(s)
    await s.clickOn('[data-test="footer-feedback"]')
    await until('the feedback dialog', async () => (await modals(s)).includes('Feedback'))
    await closeModal(s)
    assert.deepEqual(await rawKeys(s), [])
  }))

  it('shows the navigation entries of the connected firmware', guarded(async () => {
    const s = app.session
    const entries = () => all(s, '.sidebar [data-nav]', 'data-nav')
    const everything = await entries()
    for (const id of ['basicConfig', 'px4Setup', 'osd', 'dronecan', 'settings']) assert.ok(everything.includes(id), `${id} without a vehicle`)

    await vehicleLink({ identity: 'arducopter' })
    await identified('ardupilot')
    let shown = await entries()
    assert.ok(shown.includes('basicConfig') && shown.includes('osd') && shown.includes('dronecan'))
    assert.ok(!shown.includes('px4Setup'))
    await s.clickOn('.sidebar [data-nav="parameters"]')
    await until('the parameters page', async () => (await state(s)).route === 'parameters')
    assert.match(await attr(s, '.sidebar [data-nav="parameters"]', 'class'), /active/)
    await s.clickOn('.sidebar [data-nav="flightData"]')
    await disconnect(s)

    await vehicleLink({ identity: 'px4' })
    await identified('px4')
    shown = await entries()
    assert.ok(shown.includes('px4Setup'))
    for (const id of ['basicConfig', 'osd', 'dronecan']) assert.ok(!shown.includes(id), `${id} with a PX4 vehicle`)
  }))

  it('shows the INAV controller\'s sensors, battery and arming state, and changes a profile unless armed', guarded(async () => {
    const s = app.session
    // Disconnected: the mode changes without a question.
    await s.clickOn('[data-test="mode-pill"]')
    await until('INAV mode on its start page', async () => {
      const st = await state(s)
      return st.mode === 'inav' && st.route === 'inav.status'
    })
    assert.equal(await dialog(s), null)
    assert.ok((await all(s, '.sidebar [data-nav]', 'data-nav')).includes('inav.missionControl'))

    const fc = await testFc({
      status: { armingFlags: 0x300, cycleTime: 1000, cpuLoad: 123 },
      sensorStatus: { gyroHwStatus: 2, accHwStatus: 2, magHwStatus: 1, baroHwStatus: 0, gpsHwStatus: 1 },
      analog: { cellCount: 4, voltage: 1620, amperage: 350, percentage: 92 },
      dataflash: { ready: 1, supported: 1, totalSize: 4194304, usedSize: 1048576 },
    })
    await until('the sensor cells', async () => (await attr(s, '[data-sensor="acc"]', 'data-state')) === 'error')
    assert.equal(await attr(s, '[data-sensor="gyro"]', 'data-state'), 'off')
    assert.equal(await attr(s, '[data-sensor="mag"]', 'data-state'), 'on')
    assert.equal(await attr(s, '[data-sensor="baro"]', 'data-state'), 'off')
    assert.equal(await attr(s, '[data-sensor="acc"] img', 'src'), '/inav/images/icons/sensor_acc_error.png')
    const iconsLoaded = await s.executeScript('return [...document.querySelectorAll(".is-icon")].every((i) => i.complete && i.naturalWidth > 0)')
    assert.equal(iconsLoaded, true, 'every sensor icon loads')
    await waitText(s, '[data-test="inav-battery"]', '16.20V 4S')
    assert.equal(await text(s, '.it-battery-detail'), '92% · 3.5A')
    await waitText(s, '[data-test="inav-flash"]', '75% free')
    await waitText(s, '[data-test="inav-arming"]', 'Arming NOT_LEVEL, CALIBRATING')
    assert.match(await text(s, '[data-test="inav-footer"]'), /CYCLE 1000 µs CPU 12\.3%/)
    await until('the link light', async () => /lit/.test(await attr(s, '[data-light="link"]', 'class')))

    const mark = fc.mark()
    await s.clickOn('[data-profile="control"]')
    await s.clickOn('button', { text: 'Sensor profile 2' })
    const request = await fc.waitForRequest('MSP_SELECT_SETTING', { since: mark })
    assert.deepEqual([...request.payload], [1])
    await until('the new profile', async () => (await state(s)).inavProfile === 1 && (await text(s, '[data-profile="control"]')) === 'Sensor profile 2')

    fc.setArmed(true)
    await until('the armed controller', async () => (await state(s)).inavArmed)
    await waitText(s, '[data-test="inav-arming"]', 'Arming ARMED, WAS_ARMED, NOT_LEVEL, CALIBRATING')
    assert.match(await attr(s, '[data-light="armed"]', 'class'), /lit/)
    for (const kind of ['control', 'mixer', 'battery']) assert.equal(await disabled(s, `[data-profile="${kind}"]`), true, `${kind} while armed`)
    assert.equal(await disabled(s, '[data-test="reboot-fc"]'), true)
    const armedMark = fc.mark()
    await s.clickOn('[data-profile="battery"]').catch(() => {})
    const option = await s.findByText('button', 'Battery profile 3').catch(() => null)
    if (option) await s.click(option).catch(() => {})
    await sleep(800)
    assert.deepEqual(fc.requests({ code: 'MSP2_INAV_SELECT_BATTERY_PROFILE', since: armedMark }), [])

    // Armed: neither the mode nor the link goes without the user knowing.
    await s.clickOn('[data-test="mode-pill"]')
    assert.equal((await until('the alert', () => dialog(s))).message, 'The vehicle is currently armed; mode cannot be switched while armed. Disarm first.')
    await answerDialog(s, { confirm: true })
    assert.equal((await state(s)).mode, 'inav')
    await s.clickOn('[data-test="connect-button"]')
    assert.equal((await until('the question', () => dialog(s))).title, 'Vehicle armed')
    await answerDialog(s, { confirm: false })
    assert.equal((await state(s)).status, 'connected')

    fc.setArmingFlags(0)
    await until('the disarmed controller', async () => !(await state(s)).inavArmed)
    const rebootMark = fc.mark()
    await s.clickOn('[data-test="reboot-fc"]')
    await answerDialog(s, { confirm: true })
    await fc.waitForRequest('MSP_SET_REBOOT', { since: rebootMark })
    await until('the controller back', async () => (await state(s)).inavValid, 15000)

    // Connected and disarmed: asked, then back to ArduPilot mode.
    await s.clickOn('[data-test="mode-pill"]')
    assert.equal((await until('the question', () => dialog(s))).message, 'Switching to ArduPilot mode requires disconnecting. Disconnect now?')
    await answerDialog(s, { confirm: true })
    await until('ArduPilot mode, disconnected', async () => {
      const st = await state(s)
      return st.mode === 'ardupilot' && st.status === 'disconnected' && st.route === 'flightData'
    })
  }))

  it('looks right in English and Chinese at both window sizes', { timeout: TEST_TIMEOUT_MS * 6 }, guarded(async () => {
    const s = app.session
    for (const locale of ['en', 'zh-CN']) {
      await reloadInLocale(s, locale, { readyCss: '[data-test="top-bar"]', pageScripts: [PAGE_HELPERS] })
      const shot = async (name) =>
        assert.deepEqual(await lookAtSizes(s, `bars-${name}-${locale}`), [], `catalogue keys on screen in ${name} (${locale})`)
      await shot('disconnected')
      await s.clickOn('[data-test="user-avatar"]')
      await until('the sign-in dialog', async () => (await modals(s)).length === 1)
      await shot('sign-in')
      await closeModal(s)

      const { vehicle } = await vehicleLink({ identity: 'arducopter', rebootDownMs: 6000, state: { customMode: COPTER.loiter } })
      await identified('ardupilot')
      vehicle.statusText(4, 'PreArm: Throttle below failsafe')
      await until('link statistics', async () => (await state(s)).hasStats)
      await shot('connected')
      for (const cell of ['precheck', 'gps', 'battery', 'signal', 'tlog']) {
        await s.clickOn(`[data-cell="${cell}"]`)
        await shot(`popover-${cell}`)
      }
      vehicle.setState({ gpsFix: 6 })
      await until('the RTK badge', async () => (await text(s, '[data-cell="gps"] .tb-rtk')) !== null)
      await s.clickOn('[data-cell="gps"]')
      await shot('popover-gps-rtk')
      vehicle.setState({ gpsFix: 3 })
      await s.clickOn('.app-page')
      await s.clickOn('[data-cell="mode"]')
      await shot('mode-dialog')
      await closeModal(s)
      await s.clickOn('[data-test="footer-status"]')
      await shot('footer-messages')
      await s.clickOn('[data-test="footer-link"]')
      await shot('footer-stats')
      await s.clickOn('.app-page')
      await s.clickOn('[data-test="footer-version"]')
      await shot('changelog')
      await closeModal(s)
      await s.clickOn('[data-test="footer-feedback"]')
      await shot('feedback')
      await closeModal(s)
      vehicle.setState({ armed: true })
      await until('the armed state', async () => (await state(s)).armed)
      await s.clickOn('[data-test="connect-button"]')
      await until('the question', () => dialog(s))
      await shot('disconnect-armed')
      await answerDialog(s, { confirm: false })
      await shot('armed')
      vehicle.setState({ armed: false })
      await until('the disarmed state', async () => !(await state(s)).armed && !(await disabled(s, '[data-test="reboot-fc"]')))
      await s.clickOn('[data-test="reboot-fc"]')
      await until('the question', () => dialog(s))
      await shot('reboot-confirm')
      await answerDialog(s, { confirm: true })
      await until('the reboot progress', async () => (await modals(s)).length === 1, 10000)
      await shot('reboot-progress')
      await until('the vehicle back', async () => vehicle.isUp && (await modals(s)).length === 0, 30000)
      await disconnect(s)

      await setMode(s, 'inav')
      const fc = await testFc({ sensorStatus: { accHwStatus: 2, baroHwStatus: 0 }, status: { armingFlags: 0x300 } })
      await until('the INAV cells', async () => (await attr(s, '[data-sensor="acc"]', 'data-state')) === 'error')
      await shot('inav-connected')
      await s.clickOn('[data-profile="mixer"]')
      await shot('inav-profile-menu')
      await s.clickOn('.app-page')
      fc.setArmed(true)
      await until('the armed controller', async () => (await state(s)).inavArmed)
      await shot('inav-armed')
      fc.setArmed(false)
      await s.clickOn('[data-test="sidebar-collapse"]')
      await shot('inav-collapsed')
      await s.clickOn('[data-test="sidebar-collapse"]')
      await disconnect(s)
      await shot('inav-disconnected')
      await setMode(s, 'ardupilot')
    }
    await s.setWindowRect(LOOK_SIZES[0])
  }))
})

