// The Sensors page in the real window, by clicks and keys against the test vehicle and its
// calibration peer: an ArduPilot copter (six confirmed positions, level, a refused and an accepted
// barometer run, three compasses and Accept, CompassMot with its ending on the wire, the ESC
// calibration and its cancel, a battery sensor calibration, a compass priority move), an ArduPilot
// plane (its Airspeed tab) and a PX4 vehicle (the accelerometer and compass runs it drives itself).
// Every tab and dialog is looked at in English and, after one reload, in Chinese.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { addCalibration, CALIBRATION_COMMANDS as CMD } from '../peers/vehicle/calibration.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { MAV_RESULT, openLink } from '../peers/vehicle/vehicle.mjs'
import {
  answerDialog, clickOnPage, dialogMessage, launch, LOOK_SIZES, lookAtSizes, noOverlay,
  reloadInLocale, savingArtifacts, scrollTo, STORE_HELPERS, typeInto, until, writeFromBar,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 120000
const PEER_LIFETIME_MS = 10 * 60 * 1000
const OWN = { sysid: 255, compid: 190 }
const MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN = 246
// Quick runs, so that each calibration ends within a second or two.
const QUICK = {
  accel: { requestMs: 100, sampleMs: 150 },
  level: { ms: 700 },
  baro: { ms: 700 },
  compass: { tickMs: 60 },
  compassMot: { hz: 10, rampMs: 1500 },
  px4: { tickMs: 40, sideTicks: 2 },
}

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eSensors) {
  const { store } = window.__e2eStores
  window.__e2eSensors = {
    state() {
      const p = store('parameters')
      // The calibration store comes with the page (or the first disconnect).
      const c = window.__e2eStores.pinia._s.get('calibration') ?? {}
      return {
        status: store('connection').status,
        route: window.__e2eStores.router.currentRoute.value.name,
        complete: p.isComplete && !p.loading,
        count: p.params.length,
        staged: Object.fromEntries(p.modifiedList.map((row) => [row.name, row.newValue])),
        rebootRequired: c.rebootRequired,
        states: { accel: c.accelState, level: c.levelState, baro: c.baroState, compass: c.compassState, compassMot: c.compassMotState, esc: c.escState },
        log: (c.statusMessages ?? []).map((m) => m.text),
      }
    },
    tabs: () => [...document.querySelectorAll('[data-test=sensors-page] [role=tab]')].map((el) => el.innerText.trim()),
  }
}
`

const state = (s) => s.value(() => window.__e2eSensors.state())
const text = (s, css) => s.value((c) => window.__e2ePage.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2ePage.all(c, a), css, attribute)
const modals = (s) => s.value(() => window.__e2ePage.modals())
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)

describe('the Sensors page in the real window', { timeout: TEST_TIMEOUT_MS * 4 }, () => {
  let app
  const peers = []
  const rawKeys = new Set()
  const guarded = (body) => savingArtifacts(() => app, body)
  const look = async (name) => {
    for (const key of await lookAtSizes(app.session, `sensors-${name}`)) rawKeys.add(`${name}: ${key}`)
    await app.session.setWindowRect(LOOK_SIZES[0])
  }

  before(async () => {
    app = await launch()
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const stop of peers.reverse()) await Promise.resolve(stop()).catch(() => {})
    await app?.close()
  })

  async function vehicleWith({ identity, set, calibration = {} }) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(() => link.close())
    // Down long enough after a reboot for the program to see the link go quiet.
    const vehicle = link.addVehicle({ systemId: 1, identity, rebootDownMs: 4000 })
    const server = addParamServer(vehicle, { set })
    const cal = addCalibration(vehicle, { ...QUICK, ...calibration })
    await connect(link, server)
    return { link, vehicle, server, cal }
  }

  async function connect(link, server) {
    const s = app.session
    assert.equal(await s.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port), 'connected')
    await until('the whole parameter set', async () => {
      const st = await state(s)
      return st.complete && st.count === server.params().length
    }, 30000)
  }

  async function openPage() {
    const s = app.session
    await clickOnPage(s, '[data-nav=sensors]')
    await until('the Sensors page', async () => (await state(s)).route === 'sensors')
    await s.waitFor('[data-test=sensors-page]')
  }

  async function openTab(label) {
    const s = app.session
    await clickOnPage(s, "button[@role='tab']", { text: label })
    await until(`the ${label} tab`, async () => (await text(s, '[data-test=sensors-page] [role=tab][aria-selected=true]')) === label)
  }

  // The success dialog of a calibration, answered Later.
  async function succeeded(name, { lookAt = null } = {}) {
    const s = app.session
    await waitText(s, '[data-test=cal-success]', name, 15000)
    if (lookAt) await look(lookAt)
    await s.clickOn('[data-test=cal-success-later]')
    await noOverlay(s)
  }

  const commandsOf = (cal, id) => cal.commands.filter((c) => c.command === id)

  it('calibrates an ArduPilot copter from each button to the vehicle\'s verdict', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { vehicle, server, cal } = await vehicleWith({
      identity: 'arducopter',
      set: 'copter-legacy',
      calibration: { compasses: [{ speed: 6 }, { speed: 5 }, { speed: 4 }], compass: { tickMs: 100 } },
    })
    await openPage()
    assert.deepEqual(await s.value(() => window.__e2eSensors.tabs()), ['Accelerometer', 'Level', 'Compass', 'Barometer', 'Battery', 'CompassMot', 'ESC Cal'])
    await look('accel-idle')

    // Six positions, each confirmed once and only once it was asked for.
    await clickOnPage(s, '[data-test=accel-start]')
    for (let pos = 1; pos <= 6; pos++) {
      await until(`position ${pos} asked for`, async () => (await all(s, '[data-test=accel-panel] [data-status=current]', 'data-pos')).join() === String(pos))
      if (pos === 3) await look('accel-running')
      await clickOnPage(s, '[data-test=accel-confirm]')
      await until(`position ${pos} confirmed`, () => commandsOf(cal, CMD.ACCELCAL_VEHICLE_POS).length === pos)
    }
    await succeeded('Accelerometer Calibration', { lookAt: 'success-dialog' })
    assert.deepEqual(commandsOf(cal, CMD.ACCELCAL_VEHICLE_POS).map((c) => c.params[0]), [1, 2, 3, 4, 5, 6])
    assert.deepEqual([cal.last('accel').outcome, (await state(s)).states.accel], ['success', 'success'])

    await openTab('Level')
    await clickOnPage(s, '[data-test=level-start]')
    await waitText(s, '[data-test=level-status]', 'Calibrating horizon reference')
    await look('level-running')
    await succeeded('Level Calibration')
    await waitText(s, '[data-test=level-status]', 'Horizon reference updated')

    // Refused by the vehicle: failed, told so, and no success dialog.
    await openTab('Barometer')
    cal.setOptions({ baro: { result: MAV_RESULT.DENIED } })
    await clickOnPage(s, '[data-test=baro-start]')
    await waitText(s, '[data-test=baro-panel] [data-test=cal-state]', 'Calibration Failed')
    assert.deepEqual(await modals(s), [])
    await look('baro-failed')
    cal.setOptions({ baro: { result: MAV_RESULT.ACCEPTED } })
    await clickOnPage(s, '[data-test=baro-start]')
    await succeeded('Barometer Calibration')
    assert.equal(commandsOf(cal, CMD.PREFLIGHT_CALIBRATION).filter((c) => c.params[2] === 1).length, 2, 'each press sends one start')

    // Three compasses to their reports, then Accept.
    await openTab('Compass')
    assert.deepEqual(await all(s, '[data-test=compass-table] tbody tr', 'data-slot'), ['1', '2', '3'])
    await waitText(s, '[data-test=compass-detected]', '3 compass(es) detected')
    // The vehicle's −5.5° by hand: one sign on the degrees.
    assert.deepEqual(await s.value(() => [...document.querySelectorAll('[data-test=declination] input')].map((i) => i.value)), ['-5', '30'])
    await look('compass-config')
    await clickOnPage(s, '[data-test=compass-start]')
    await scrollTo(s, '[data-test=compass-ring]')
    await look('compass-running')
    await succeeded('Compass Calibration')
    assert.deepEqual(await all(s, '[data-test=compass-report] [data-test=report-status]'), ['SUCCESS', 'SUCCESS', 'SUCCESS'])
    await clickOnPage(s, '[data-test=compass-accept]')
    await until('the accept acknowledged', async () => (await state(s)).log.some((l) => /accepted/i.test(l)))
    assert.equal(commandsOf(cal, CMD.DO_ACCEPT_MAG_CAL).length, 1)
    assert.equal(cal.last('compass').accepted, true)
    await look('compass-report')

    // A priority move stages the three ids and is written from the bar.
    const before = ['COMPASS_PRIO1_ID', 'COMPASS_PRIO2_ID'].map((n) => server.get(n).value)
    await clickOnPage(s, '[data-test=compass-priority] li:first-child [data-test=priority-down]')
    await until('the priority staged', async () => (await state(s)).staged.COMPASS_PRIO1_ID === before[1])
    await s.waitFor('[data-test=reboot-banner]')
    await look('compass-priority')
    await writeFromBar(s)
    // The priority ids take effect at the next boot: the write bar offers it too.
    await s.clickOn('[data-test=param-write-later]')
    await noOverlay(s)
    await until('the vehicle holding the new order', () => server.get('COMPASS_PRIO1_ID').value === before[1] && server.get('COMPASS_PRIO2_ID').value === before[0])
    await clickOnPage(s, '[data-test=reboot-banner-later]')

    // CompassMot: asked first, runs until Finish, whose ending acknowledgement reaches the vehicle.
    await openTab('CompassMot')
    await clickOnPage(s, '[data-test=compassmot-toggle]')
    assert.match(await until('the danger question', () => dialogMessage(s)), /spin motors/)
    await look('compassmot-confirm')
    assert.equal(cal.current('compassMot'), null, 'nothing sent before the answer')
    await answerDialog(s, { confirm: true })
    await until('samples on the plot', async () => Number((await text(s, '[data-test=compassmot-count]'))?.match(/\d+/)?.[0]) >= 5)
    await look('compassmot-running')
    await waitText(s, '[data-test=compassmot-toggle]', 'Finish CompassMot')
    await clickOnPage(s, '[data-test=compassmot-toggle]')
    await until('CompassMot ended', () => cal.last('compassMot').outcome === 'success')
    await succeeded('CompassMot Motor Interference')
    const endings = cal.acks.filter((a) => a.command === CMD.PREFLIGHT_CALIBRATION)
    assert.ok(endings.length >= 1 && endings.every((a) => a.result === 0 && a.sysid === OWN.sysid && a.compid === OWN.compid))

    // ESC: asked, ESC_CALIBRATION 3 only on the vehicle's word; the reboot repeats the warning; cancel.
    await openTab('ESC Cal')
    await look('esc-idle')
    await clickOnPage(s, '[data-test=esc-start]')
    assert.match(await until('the propellers question', () => dialogMessage(s)), /Remove all propellers/)
    await answerDialog(s, { confirm: true })
    await until('the vehicle holding ESC_CALIBRATION 3', () => server.get('ESC_CALIBRATION').value === 3)
    await waitText(s, '[data-test=cal-success]', 'ESC Calibration')
    await s.clickOn('[data-test=cal-success-reboot]')
    assert.match(await until('the warning again', () => dialogMessage(s)), /ESC_CALIBRATION is 3/)
    await answerDialog(s, { confirm: false })
    assert.equal(vehicle.isUp, true, 'no reboot without the answer')
    await s.waitFor('[data-test=esc-pending]')
    await look('esc-pending')
    await clickOnPage(s, '[data-test=esc-cancel]')
    await until('the vehicle back at ESC_CALIBRATION 0', () => server.get('ESC_CALIBRATION').value === 0)
    await until('the notice gone', async () => (await text(s, '[data-test=esc-pending]')) === null)

    // The banner's reboot: refused while armed with nothing on the wire; disarmed, asked, then sent,
    // and the banner goes once the vehicle is back.
    const armedTo = (armed) => until(`the vehicle ${armed ? 'armed' : 'disarmed'}`, () => s.value((a) => window.__e2eStores.store('telemetry').armed === a, armed))
    const mark = vehicle.mark()
    vehicle.setState({ armed: true })
    await armedTo(true)
    await clickOnPage(s, '[data-test=reboot-banner-now]')
    assert.match(await until('the refusal', () => dialogMessage(s)), /armed/)
    await answerDialog(s)
    assert.deepEqual(vehicle.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since: mark }), [])
    vehicle.setState({ armed: false })
    await armedTo(false)
    await clickOnPage(s, '[data-test=reboot-banner-now]')
    assert.match(await until('the reboot question', () => dialogMessage(s)), /Reboot the flight controller/)
    await answerDialog(s, { confirm: true })
    await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since: mark })
    await until('the vehicle back and the banner gone', async () => !(await state(s)).rebootRequired && (await text(s, '[data-test=reboot-banner]')) === null, 30000)
    await noOverlay(s)

    // Battery: the voltage divider from a meter's reading, twice before the write, then written.
    await openTab('Battery')
    const reading = Number((await text(s, '[data-test=battery-voltage-cal] [data-test=battery-reading]')).split(' ')[0])
    const divider = server.get('VOLT_DIVIDER').value
    const want = Math.round(((13.2 * divider) / reading) * 10000) / 10000
    for (let i = 0; i < 2; i++) {
      await typeInto(s, '[data-test=battery-voltage-cal] [data-test=battery-measured]', '13.2')
      await clickOnPage(s, '[data-test=battery-voltage-cal] [data-test=battery-calibrate]')
      await until('the divider staged', async () => Math.abs((await state(s)).staged.VOLT_DIVIDER - want) < 1e-4)
    }
    await look('battery')
    await writeFromBar(s)
    await noOverlay(s)
    await until('the vehicle holding the new divider', () => Math.abs(server.get('VOLT_DIVIDER').value - want) < 1e-3)
    await s.value(() => window.__e2eStores.disconnect())
  }))

  it('shows an ArduPilot plane its Airspeed tab and writes it', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { server } = await vehicleWith({ identity: 'arduplane', set: 'plane' })
    await openPage()
    assert.deepEqual(await s.value(() => window.__e2eSensors.tabs()), ['Accelerometer', 'Level', 'Compass', 'Barometer', 'Battery', 'Airspeed'])
    await openTab('Airspeed')
    const use = server.get('ARSPD_USE').value
    await clickOnPage(s, '[data-test=airspeed-panel] [data-param=ARSPD_USE] input')
    await until('ARSPD_USE staged', async () => (await state(s)).staged.ARSPD_USE === (use ? 0 : 1))
    await look('airspeed')
    await writeFromBar(s)
    await noOverlay(s)
    await until('the vehicle holding ARSPD_USE', () => server.get('ARSPD_USE').value === (use ? 0 : 1))
    await s.value(() => window.__e2eStores.disconnect())
  }))

  it('lets PX4 drive its accelerometer and compass runs', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { cal } = await vehicleWith({ identity: 'px4', set: 'px4-setup' })
    await openPage()
    assert.deepEqual(await s.value(() => window.__e2eSensors.tabs()), ['Accelerometer', 'Level', 'Compass', 'Barometer', 'Battery', 'ESC Cal'])
    await openTab('Accelerometer')
    await clickOnPage(s, '[data-test=accel-start]')
    await s.waitFor('[data-test=accel-px4-hint]')
    assert.equal(await text(s, '[data-test=accel-confirm]'), null)
    await look('px4-accel')
    await succeeded('Accelerometer Calibration')
    assert.equal(cal.last('accel').outcome, 'success')

    await openTab('Compass')
    assert.equal(await text(s, '[data-test=compass-accept]'), null)
    assert.equal(await text(s, '[data-test=compass-large]'), null)
    await clickOnPage(s, '[data-test=compass-start]')
    await succeeded('Compass Calibration')
    await look('px4-compass')
    await openTab('Battery')
    await look('px4-battery')
    await openTab('ESC Cal')
    await look('px4-esc')
    await s.value(() => window.__e2eStores.disconnect())
  }))

  it('reads the same in Chinese after a reload, every tab and the success dialog', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await reloadInLocale(s, 'zh-CN', { pageScripts: [PAGE_HELPERS] })
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(() => link.close())
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    const server = addParamServer(vehicle, { set: 'copter-legacy' })
    addCalibration(vehicle, QUICK)
    await connect(link, server)
    await openPage()
    const tabs = await s.value(() => window.__e2eSensors.tabs())
    assert.equal(tabs[0], '加速度计')
    for (const [i, label] of tabs.entries()) {
      await openTab(label)
      await look(`zh-CN-tab-${i + 1}`)
      if (i === 1) {
        await clickOnPage(s, '[data-test=level-start]')
        await waitText(s, '[data-test=cal-success]', '水平校准', 15000)
        await look('zh-CN-success-dialog')
        await s.clickOn('[data-test=cal-success-later]')
      }
      if (i === 2) {
        // A priority move: the reboot banner and the write bar, then undone.
        await clickOnPage(s, '[data-test=compass-priority] li:first-child [data-test=priority-down]')
        await s.waitFor('[data-test=reboot-banner]')
        await look('zh-CN-compass-priority')
        await clickOnPage(s, '[data-test=param-write-reset]')
        await clickOnPage(s, '[data-test=reboot-banner-later]')
      }
    }
    await s.value(() => window.__e2eStores.disconnect())
    assert.deepEqual([...rawKeys], [], 'catalogue keys on screen')
  }))
})
