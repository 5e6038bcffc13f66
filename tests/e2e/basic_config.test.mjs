// The Basic configuration page in the real window, by clicks and keys against the test vehicle: an
// ArduPilot copter and plane set up as their owners left them (the vehicle's 'copter' and 'plane'
// sets: 1,200 parameters each), each tab's controls staged and written through the write bar and
// read back from the vehicle's own records; the pre-arm check accepted with problems, accepted
// clean and rejected; the question before every arming check goes off; no reboot while armed; and
// each tab and picker looked at in English and, after one reload, in Chinese.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { addFtpServer } from '../peers/vehicle/ftp.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { MAV_RESULT, openLink } from '../peers/vehicle/vehicle.mjs'
import {
  answerDialog, connectByDialog, KEYS, launch, LOOK_SIZES, noOverlay, pageLooks, reloadInLocale, savingArtifacts,
  scrollTo, STORE_HELPERS, typeInto, until, writeFromBar,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 10 * 60 * 1000
const MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN = 246
const MAV_CMD_RUN_PREARM_CHECKS = 401
const MAV_SEVERITY_CRITICAL = 2
const f32 = Math.fround

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eBasic) {
  const { store } = window.__e2eStores
  const { textOf } = window.__e2ePage
  window.__e2eBasic = {
    state() {
      const p = store('parameters')
      return {
        status: store('connection').status,
        route: window.__e2eStores.router.currentRoute.value.name,
        complete: p.isComplete && !p.loading,
        count: p.params.length,
        staged: { ...p.modifiedParams },
        armed: store('telemetry').armed,
        plugin: store('vehicles').activeFirmwarePlugin?.id ?? null,
        vehicleType: store('telemetry').vehicleType,
      }
    },
    tabs: () => [...document.querySelectorAll('[data-test=basic-config-page] [role=tab]')].map(textOf),
    activeTab: () => textOf(document.querySelector('[data-test=basic-config-page] [role=tab][aria-selected=true]')),
    fieldValue: (css) => document.querySelector(css)?.value ?? null,
    disabled: (css) => Boolean(document.querySelector(css)?.disabled),
    checked: (css) => Boolean(document.querySelector(css)?.checked),
    style: (css, prop) => document.querySelector(css)?.style[prop] ?? null,
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    dialog: window.__e2ePage.dialog,
  }
}
`

const state = (s) => s.value(() => window.__e2eBasic.state())
const staged = async (s) => (await state(s)).staged
const text = (s, css) => s.value((c) => window.__e2eBasic.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2eBasic.all(c, a), css, attribute)
const dialog = (s) => s.value(() => window.__e2eBasic.dialog())
const fieldValue = (s, css) => s.value((c) => window.__e2eBasic.fieldValue(c), css)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)
const waitStaged = (s, want) => until(`staged ${JSON.stringify(want)}`, async () => {
  const now = await staged(s)
  return Object.keys(want).every((name) => name in now) ? now : null
})

// A click on the page itself, once no dialog covers it, on a control scrolled to the middle of its
// view (the write bar floats over the bottom of the page).
async function click(s, css, options) {
  await noOverlay(s)
  if (!options?.text) await scrollTo(s, css)
  return s.clickOn(css, options)
}

async function openTab(s, label) {
  await click(s, "button[@role='tab']", { text: label })
  await until(`the ${label} tab`, async () => (await s.value(() => window.__e2eBasic.activeTab())) === label)
}

// Opens a card picker from its trigger in the row; looked at when a look name is given; chooses the
// card whose label holds `label` (typed into the search first when asked).
async function pick(s, rowCss, label, { search, look, looks } = {}) {
  await click(s, `${rowCss} .bp-trigger`)
  await s.waitFor('.bm-box .bp-card')
  if (look) await looks.here(look)
  if (search) await s.typeInto('.bm-box .bp-search input', search)
  await s.clickOn("span[contains(@class,'bp-card-label')]", { text: label })
  await noOverlay(s)
}

// A list control's choice.
async function choose(s, css, label) {
  await click(s, `${css} .bd-button`)
  await s.clickOn("button[@role='option']", { text: label })
}

// Writes what is staged; a written parameter that needs a reboot is answered "Later".
async function write(s, { reboot = false } = {}) {
  // The toast of an earlier write must not pass for this one's.
  await until('no earlier toast', async () => (await text(s, '[data-test=param-write-ok]')) === null)
  await writeFromBar(s)
  if (reboot) {
    await s.waitFor('[data-test=param-write-reboot]', { ms: 15000 })
    await s.clickOn('[data-test=param-write-later]')
  } else {
    await s.waitFor('[data-test=param-write-ok]', { ms: 15000 })
  }
  await until('nothing staged', async () => Object.keys(await staged(s)).length === 0, 15000)
}

// Closes an open picker as a person does.
async function closePicker(s) {
  await s.pressKeys(KEYS.Escape)
  await noOverlay(s)
}

describe('the Basic configuration page in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let app
  let looks
  let copter = null
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    looks = pageLooks(app.session, 'basic-config')
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers.reverse()) await peer.close().catch(() => {})
    await app?.close()
  })

  // A vehicle on a TCP link of its own with one of the test vehicle's setup sets (and the file of
  // them over FTP).
  async function vehicleWith(identity, set) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity })
    const server = addParamServer(vehicle, { set, ftp: addFtpServer(vehicle, {}) })
    await connect(link, server.params().length)
    return { link, vehicle, server }
  }

  // Connects from the connection dialog and waits for the whole set.
  async function connect(link, count) {
    const s = app.session
    await connectByDialog(s, { port: link.address.port })
    await until('the whole parameter set', async () => {
      const st = await state(s)
      return st.status === 'connected' && st.plugin === 'ardupilot' && st.complete && st.count === count
    }, 30000)
  }

  async function openPage() {
    const s = app.session
    await click(s, '[data-nav=basicConfig]')
    await until('the Basic configuration page', async () => (await state(s)).route === 'basicConfig')
    await s.waitFor('[data-test=basic-config-page] [role=tabpanel], [data-test=basic-config-page] .bc-tab')
  }

  async function leave() {
    const s = app.session
    await s.value(() => window.__e2eStores.disconnect())
    await until('disconnected', async () => (await state(s)).status === 'disconnected')
  }

  it('sets up a copter tab by tab, each change written and found on the vehicle', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    const s = app.session
    copter = await vehicleWith('arducopter', 'copter')
    const { vehicle, server } = copter
    await openPage()
    assert.deepEqual(await s.value(() => window.__e2eBasic.tabs()), ['Frame Type', 'Serial Ports', 'Servo Output', 'RC Channels',
      'Flight Modes', 'Initial Params', 'Safety', 'Failsafe', 'Basic Tuning', 'Motor Test'])
    assert.equal(await s.value(() => window.__e2eBasic.activeTab()), 'Serial Ports')

    // Serial ports, written while armed: the values go out, the reboot they need is refused. The
    // copter talks MAVLink on 1 and 2, has its GPS on 3 and its receiver on 5; 4, 6 and 7 are off.
    assert.deepEqual(await all(s, '[data-test=basic-serial] tr[data-serial]', 'data-serial'), ['1', '2', '3', '4', '5', '6', '7'])
    await waitText(s, '[data-serial="5"] [data-field=protocol] .bp-trigger', 'RCIN')
    await looks.here('serial-en')
    await pick(s, '[data-serial="2"] [data-field=protocol]', 'MAVLink1', { look: 'pick-protocol-en', looks })
    await pick(s, '[data-serial="2"] [data-field=baud]', '921600', { look: 'pick-baud-en', looks })
    assert.equal(await text(s, '[data-test=basic-serial-warning]'), null)
    for (const [n, protocol] of [[4, 'MAVLink2'], [6, 'MAVLink2'], [7, 'MAVLink1']]) {
      await pick(s, `[data-serial="${n}"] [data-field=protocol]`, protocol, { search: 'mav' })
    }
    await waitText(s, '[data-test=basic-serial-warning]', '5 MAVLink ports configured, max 4 recommended')
    await looks.here('serial-warning-en')
    vehicle.setState({ armed: true })
    await until('the vehicle armed', async () => (await state(s)).armed)
    const mark = vehicle.mark()
    await writeFromBar(s)
    await s.waitFor('[data-test=param-write-reboot]', { ms: 15000 })
    await waitText(s, '[data-test=param-write-reboot]', 'disarm it before rebooting')
    assert.equal(await s.value(() => window.__e2eBasic.disabled('[data-test=param-write-reboot-now]')), true)
    await looks.here('reboot-armed-en')
    await s.clickOn('[data-test=param-write-later]')
    assert.deepEqual(vehicle.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since: mark }), [])
    assert.deepEqual([2, 4, 5, 6, 7].map((n) => server.get(`SERIAL${n}_PROTOCOL`).value), [1, 2, 23, 2, 1])
    assert.equal(server.get('SERIAL2_BAUD').value, 921)
    vehicle.setState({ armed: false })
    await until('the vehicle disarmed', async () => !(await state(s)).armed)

    // Servo outputs: a function, a limit and a direction; an out-of-range and an emptied field stay
    // unstaged. Motors 1 to 4 on the first outputs, the mount's tilt on 9 with limits of its own.
    await openTab(s, 'Servo Output')
    assert.equal((await all(s, '[data-test=basic-servo] tr[data-servo]', 'data-servo')).length, 16)
    await waitText(s, '[data-servo="9"] .bp-trigger', 'Mount Tilt')
    assert.deepEqual([await fieldValue(s, '[data-param=SERVO9_MIN]'), await fieldValue(s, '[data-param=SERVO9_MAX]')], ['1000', '2000'])
    vehicle.setState({ servos: [1300, 1500, 1500, 1500] })
    await until('the live output of servo 1', async () => (await text(s, '[data-servo="1"] .bc-live-value')) === '1300')
    await pick(s, '[data-servo="5"] [data-field=function]', 'Gripper', { look: 'pick-servo-function-en', looks })
    await typeInto(s, '[data-param=SERVO1_MIN]', '1050')
    await typeInto(s, '[data-param=SERVO1_MAX]', '5000')
    await typeInto(s, '[data-param=SERVO1_TRIM]', '')
    await click(s, '[data-param=SERVO3_REVERSED]')
    await waitStaged(s, { SERVO5_FUNCTION: 0, SERVO1_MIN: 0, SERVO3_REVERSED: 0 })
    assert.deepEqual(Object.keys(await staged(s)).sort(), ['SERVO1_MIN', 'SERVO3_REVERSED', 'SERVO5_FUNCTION'])
    assert.equal(await fieldValue(s, '[data-param=SERVO1_MAX]'), '1900')
    assert.equal(await fieldValue(s, '[data-param=SERVO1_TRIM]'), '1500')
    await looks.here('servo-en')
    await write(s, { reboot: true })
    assert.deepEqual(['SERVO5_FUNCTION', 'SERVO1_MIN', 'SERVO1_MAX', 'SERVO1_TRIM', 'SERVO3_REVERSED'].map((n) => server.get(n).value),
      [28, 1050, 1900, 1500, 1])

    // RC channels: an aux function found by searching the picker, over the RTL switch on 7.
    await openTab(s, 'RC Channels')
    await waitText(s, '[data-channel="7"] .bp-trigger', 'RTL')
    await waitText(s, '[data-channel="9"] .bp-trigger', 'Arm/Disarm')
    await pick(s, '[data-channel="7"] [data-field=option]', 'Landing Gear', { search: 'landing', look: 'pick-rc-option-en', looks })
    await waitText(s, '[data-channel="7"] .bp-trigger', 'Landing Gear')
    await looks.here('channels-en')
    await write(s)
    assert.equal(server.get('RC7_OPTION').value, 29)

    // Flight modes: the switch on channel 5 at 1300 µs lights slot 2 (Alt Hold) with the needle a
    // quarter along; a mode and two flags.
    vehicle.setState({ rc: [1500, 1500, 1000, 1500, 1300, 1000, 1000, 1000] })
    await openTab(s, 'Flight Modes')
    await waitText(s, '[data-test=basic-mode-pwm]', '1300')
    assert.deepEqual(await all(s, '[data-test=basic-mode-strip] .md-band-on', 'data-slot'), ['2'])
    const needle = await s.value(() => window.__e2eBasic.style('[data-test=basic-mode-needle]', 'left'))
    assert.equal(Number.parseFloat(needle).toFixed(1), '25.6')
    assert.deepEqual(await all(s, '[data-test=basic-modes] [data-field=mode] .bp-trigger'),
      ['Stabilize', 'Alt Hold', 'Loiter', 'PosHold', 'RTL', 'Land'])
    // Circle has no Simple mode: once it replaces Loiter in slot 3, that slot's boxes are off.
    assert.equal(await s.value(() => window.__e2eBasic.disabled('[data-mode-slot="3"] [data-flag=SIMPLE]')), false)
    await pick(s, '[data-mode-slot="3"] [data-field=mode]', 'Circle', { look: 'pick-mode-en', looks })
    await until('slot 3 without Simple', () => s.value(() => window.__e2eBasic.disabled('[data-mode-slot="3"] [data-flag=SIMPLE]')))
    await click(s, '[data-mode-slot="1"] [data-flag=SIMPLE]')
    await click(s, '[data-mode-slot="4"] [data-flag=SUPER_SIMPLE]')
    await waitStaged(s, { FLTMODE3: 0, SIMPLE: 0, SUPER_SIMPLE: 0 })
    await looks.here('modes-en')
    await write(s)
    assert.deepEqual(['FLTMODE3', 'SIMPLE', 'SUPER_SIMPLE'].map((n) => server.get(n).value), [7, 1, 8])

    // Frame: another class narrows the layouts offered; a helicopter needs none.
    await openTab(s, 'Frame Type')
    await click(s, '[data-frame-class="2"]')
    await until('the hexa layouts', async () => (await all(s, '[data-frame-type]', 'data-frame-type')).join() === '0,1')
    await click(s, '[data-frame-type="0"]')
    // The hexa plus has a drawing of its own (the caption above it).
    await waitText(s, '[data-test=basic-frame-preview]', 'FRONT')
    await looks.here('frame-en')
    await write(s, { reboot: true })
    assert.deepEqual([server.get('FRAME_CLASS').value, server.get('FRAME_TYPE').value], [2, 0])
    await click(s, '[data-frame-class="6"]')
    await waitText(s, '[data-test=basic-frame-no-types]', 'No frame type selection needed for this class')
    await click(s, '[data-test=param-write-reset]')

    // Initial parameters. For the 5-inch 4S LiPo the tab starts with, the copter differs only in its
    // yaw filter, its learnt hover throttle and its arming voltage: the 0.65, 16.8 and 13.2 it holds
    // in single precision are the ones recommended. Then 10-inch props on 6S LiPo HV, with the
    // safety preset, of which only the fence is new to the copter.
    await openTab(s, 'Initial Params')
    const highlighted = () => all(s, '[data-test=basic-init-table] tr.bc-on', 'data-param')
    assert.deepEqual(await highlighted(), ['ATC_RAT_YAW_FLTT', 'MOT_THST_HOVER', 'BATT_ARM_VOLT'])
    await choose(s, '[data-field=prop]', '10"')
    await choose(s, '[data-field=cells]', '6S')
    await choose(s, '[data-field=chemistry]', 'LiPo HV')
    await click(s, '[data-test=basic-init-safety]')
    await waitText(s, '[data-test=basic-init-table] tr[data-param=FENCE_ENABLE]', 'FENCE_ENABLE')
    const differing = await highlighted()
    assert.equal(differing.length, 16)
    assert.deepEqual(differing.filter((name) => ['INS_GYRO_FILTER', 'FENCE_ENABLE', 'FENCE_TYPE', 'FS_GCS_ENABLE'].includes(name)),
      ['INS_GYRO_FILTER', 'FENCE_ENABLE'])
    await looks.here('init-en')
    await click(s, '[data-test=basic-init-apply]')
    await waitText(s, '[data-test=basic-init-status]', '23 params staged, confirm via Write button below')
    await write(s, { reboot: true })
    const held = server.values()
    assert.deepEqual([held.INS_GYRO_FILTER, held.INS_ACCEL_FILTER, held.ATC_ACCEL_Y_MAX, held.ATC_RAT_YAW_FLTT], [20, 10, 18000, 15])
    assert.deepEqual([held.MOT_THST_HOVER, held.MOT_BAT_VOLT_MAX, held.BATT_ARM_VOLT, held.BATT_CRT_VOLT], [f32(0.35), f32(26.1), f32(24.8), f32(20.4)])
    assert.deepEqual([held.FENCE_ENABLE, held.FENCE_TYPE, held.FENCE_RADIUS, held.FS_GCS_ENABLE, held.BATT_FS_LOW_ACT], [1, 7, 300, 1, 2])
  }))

  it('asks before the last arming check goes, runs the pre-arm check, writes failsafe and tuning', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { vehicle, server } = copter
    await openTab(s, 'Safety')
    // With All set, the other boxes are locked: a click on Barometer changes nothing.
    await waitText(s, '[data-test=basic-arming-all]', 'every individual check is enforced')
    await click(s, '[data-test=basic-arming] [data-bit="1"] span')
    assert.deepEqual(await staged(s), {})
    await click(s, '[data-test=basic-arming] [data-bit="0"] span')
    const question = await until('the question', () => dialog(s))
    assert.match(question.message, /ARMING_CHECK to 0/)
    await looks.here('no-checks-question-en')
    await answerDialog(s, { confirm: false })
    assert.deepEqual(await staged(s), {})
    await click(s, '[data-test=basic-arming] [data-bit="0"] span')
    await until('the question again', () => dialog(s))
    await answerDialog(s, { confirm: true })
    await waitStaged(s, { ARMING_CHECK: 0 })
    // The fence the preset enabled: its fields go with it and come back.
    await choose(s, '[data-test=basic-fence] [data-param=FENCE_ENABLE]', 'Disabled')
    await until('the fence fields gone', () => s.value(() => !document.querySelector('[data-param=FENCE_ALT_MAX]')))
    await choose(s, '[data-test=basic-fence] [data-param=FENCE_ENABLE]', 'Enabled')
    await typeInto(s, '[data-param=FENCE_ALT_MAX]', '120')
    await click(s, '[data-test=basic-fence] [data-bit="3"] span')
    await waitStaged(s, { FENCE_ALT_MAX: 0, FENCE_TYPE: 0 })
    assert.equal('FENCE_ENABLE' in (await staged(s)), false)
    await looks.here('safety-en')
    await write(s)
    assert.deepEqual(['ARMING_CHECK', 'FENCE_ENABLE', 'FENCE_ALT_MAX', 'FENCE_TYPE'].map((n) => server.get(n).value), [0, 1, 120, 15])

    // The pre-arm check: accepted with a problem, accepted clean, refused.
    const mark = vehicle.mark()
    vehicle.command(MAV_CMD_RUN_PREARM_CHECKS, (v) => ({ after: () => v.statusText(MAV_SEVERITY_CRITICAL, 'PreArm: Compass not calibrated') }))
    await click(s, '[data-test=basic-prearm-run]')
    await waitText(s, '[data-test=basic-prearm-run]', 'Checking...')
    await waitText(s, '[data-test=basic-prearm-issues]', 'Compass not calibrated')
    await scrollTo(s, '[data-test=basic-prearm]', 'end')
    await looks.here('prearm-issues-en')
    await until('the check over', async () => !(await s.value(() => window.__e2eBasic.disabled('[data-test=basic-prearm-run]'))))
    assert.equal(await text(s, '[data-test=basic-prearm-result]'), null)
    vehicle.command(MAV_CMD_RUN_PREARM_CHECKS, () => undefined)
    await click(s, '[data-test=basic-prearm-run]')
    await until('the old problem cleared', async () => (await text(s, '[data-test=basic-prearm-issues]')) === null)
    assert.equal(await text(s, '[data-test=basic-prearm-result]'), null, 'a verdict while the check runs')
    await waitText(s, '[data-test=basic-prearm-result]', 'Ready to Arm')
    await scrollTo(s, '[data-test=basic-prearm]', 'end')
    await looks.here('prearm-ready-en')
    vehicle.answer(MAV_CMD_RUN_PREARM_CHECKS, MAV_RESULT.DENIED)
    await click(s, '[data-test=basic-prearm-run]')
    await waitText(s, '[data-test=basic-prearm-result]', 'refused the pre-arm check (Denied)')
    assert.doesNotMatch(await text(s, '[data-test=basic-prearm-result]'), /Ready/)
    vehicle.answer(MAV_CMD_RUN_PREARM_CHECKS, null)
    assert.equal(vehicle.frames({ name: 'COMMAND_LONG', command: MAV_CMD_RUN_PREARM_CHECKS }, { since: mark }).length, 3)

    // Failsafe: a choice, a voltage, and a PWM below the field's range that stays unstaged.
    await openTab(s, 'Failsafe')
    assert.deepEqual(await all(s, '[data-test=basic-failsafe] [data-group]', 'data-group'), ['grpThrottle', 'grpBattery', 'grpGcs', 'grpEkf'])
    await choose(s, '[data-row=FS_THR_ENABLE]', 'Always Land')
    await typeInto(s, '[data-row=BATT_LOW_VOLT] input', '22.2')
    await typeInto(s, '[data-row=FS_THR_VALUE] input', '700')
    await waitStaged(s, { FS_THR_ENABLE: 0, BATT_LOW_VOLT: 0 })
    assert.equal('FS_THR_VALUE' in (await staged(s)), false)
    await looks.here('failsafe-en')
    await write(s)
    assert.deepEqual(['FS_THR_ENABLE', 'BATT_LOW_VOLT', 'FS_THR_VALUE'].map((n) => server.get(n).value), [3, f32(22.2), 975])

    // Tuning: roll P moved off a pitch P that matched it offers to carry the change over.
    await openTab(s, 'Basic Tuning')
    // Off their defaults: the copter's own rate gains and spin limits, and the filters the initial
    // parameters set (its hover throttle and gyro filter went back to theirs).
    assert.deepEqual(await all(s, '[data-test=basic-tuning] .tu-modified', 'data-row'), [
      'ATC_RAT_RLL_P', 'ATC_RAT_RLL_I', 'ATC_RAT_RLL_D', 'ATC_RAT_PIT_P', 'ATC_RAT_PIT_I', 'ATC_RAT_PIT_D',
      'MOT_SPIN_ARM', 'MOT_SPIN_MIN', 'ATC_RAT_RLL_FLTT', 'ATC_RAT_PIT_FLTT', 'ATC_RAT_YAW_FLTT',
    ])
    assert.equal(await fieldValue(s, '[data-row=ATC_RAT_PIT_P] input.field-input'), '0.118')
    await typeInto(s, '[data-row=ATC_RAT_RLL_P] input.field-input', '0.15')
    await s.waitFor('[data-row=ATC_RAT_PIT_P] [data-test=basic-match-pitch]')
    assert.deepEqual(await all(s, '[data-test=basic-match-pitch]'), ['Match Pitch'])
    await looks.here('tuning-en')
    await click(s, '[data-row=ATC_RAT_PIT_P] [data-test=basic-match-pitch]')
    await waitStaged(s, { ATC_RAT_RLL_P: 0, ATC_RAT_PIT_P: 0 })
    assert.deepEqual(await all(s, '[data-test=basic-match-pitch]'), [])
    await write(s)
    assert.deepEqual([server.get('ATC_RAT_RLL_P').value, server.get('ATC_RAT_PIT_P').value], [f32(0.15), f32(0.15)])
    await leave()
  }))

  it('sets up a plane with its own tabs, modes, failsafe and gains', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { server } = await vehicleWith('arduplane', 'plane')
    await openPage()
    assert.deepEqual(await s.value(() => window.__e2eBasic.tabs()), ['Serial Ports', 'Servo Output', 'RC Channels', 'Flight Modes',
      'Safety', 'Failsafe', 'Basic Tuning'])
    // The page stayed open on the tab the copter left it at.
    assert.equal(await s.value(() => window.__e2eBasic.activeTab()), 'Basic Tuning')
    // The plane's GPS on serial 3 at 230400 moves to 57600.
    await openTab(s, 'Serial Ports')
    await waitText(s, '[data-serial="3"] [data-field=baud] .bp-trigger', '230400')
    await pick(s, '[data-serial="3"] [data-field=baud]', '57600')
    // Aileron, elevator (reversed), throttle, rudder, a second aileron and the flap.
    await openTab(s, 'Servo Output')
    assert.deepEqual(await all(s, '[data-test=basic-servo] [data-field=function] .bp-trigger'),
      ['Aileron', 'Elevator', 'Throttle', 'Rudder', 'Aileron', 'Flap', ...Array(10).fill('Disabled')])
    assert.equal(await s.value(() => window.__e2eBasic.checked('[data-param=SERVO2_REVERSED]')), true)
    await typeInto(s, '[data-param=SERVO4_TRIM]', '1520')
    await openTab(s, 'RC Channels')
    await pick(s, '[data-channel="6"] [data-field=option]', 'Crow Mode', { search: 'crow' })
    // Mode switch on channel 8; its second band, RTL, becomes Cruise.
    await openTab(s, 'Flight Modes')
    assert.deepEqual(await all(s, '[data-test=basic-modes] th'), ['Slot', 'PWM Range', 'Flight Mode'])
    await waitText(s, '[data-test=basic-modes] [data-param=FLTMODE_CH]', 'CH8')
    assert.deepEqual(await all(s, '[data-test=basic-modes] [data-field=mode] .bp-trigger'), ['Auto', 'RTL', 'Loiter', 'FBWA', 'Stabilize', 'Manual'])
    await pick(s, '[data-mode-slot="2"] [data-field=mode]', 'Cruise')
    await looks.here('modes-plane-en')
    // The plane's fence is on already: its action and radius change, and it stays on.
    await openTab(s, 'Safety')
    await choose(s, '[data-test=basic-fence] [data-param=FENCE_ACTION]', 'Guided + Throttle Limit')
    await typeInto(s, '[data-param=FENCE_RADIUS]', '800')
    await openTab(s, 'Failsafe')
    assert.deepEqual(await all(s, '[data-test=basic-failsafe] [data-group]', 'data-group'), ['grpThrottle', 'grpBattery', 'grpGcs'])
    await choose(s, '[data-row=FS_LONG_ACTN]', 'Glide')
    await typeInto(s, '[data-row=FS_SHORT_TIMEOUT] input', '3')
    await looks.here('failsafe-plane-en')
    await openTab(s, 'Basic Tuning')
    await typeInto(s, '[data-row=RLL2SRV_P] input.field-input', '1.2')
    await waitStaged(s, { RLL2SRV_P: 0 })
    assert.deepEqual(await all(s, '[data-test=basic-match-pitch]'), [])
    await looks.here('tuning-plane-en')
    await write(s, { reboot: true })
    const held = server.values()
    assert.deepEqual([held.SERIAL3_BAUD, held.SERVO4_TRIM, held.RC6_OPTION, held.FLTMODE2, held.FENCE_ENABLE, held.FENCE_ACTION, held.FENCE_RADIUS],
      [57, 1520, 87, 7, 1, 7, 800])
    assert.deepEqual([held.FS_LONG_ACTN, held.FS_SHORT_TIMEOUT, held.RLL2SRV_P], [2, 3, f32(1.2)])
    await leave()
  }))

  it('shows every tab and picker in Chinese', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await reloadInLocale(s, 'zh-CN', { readyCss: '[data-nav=basicConfig]', pageScripts: [PAGE_HELPERS] })
    await s.setWindowRect(LOOK_SIZES[0])
    await connect(copter.link, copter.server.params().length)
    await openPage()
    const tabs = await s.value(() => window.__e2eBasic.tabs())
    assert.deepEqual(tabs, ['机架类型', '串口', '舵机输出', '遥控通道', '飞行模式', '初始参数', '安全', '失控保护', '基础调参', '电机测试'])
    const pickers = {
      串口: ['[data-serial="1"] [data-field=protocol]', '[data-serial="1"] [data-field=baud]'],
      舵机输出: ['[data-servo="1"] [data-field=function]'],
      遥控通道: ['[data-channel="5"] [data-field=option]'],
      飞行模式: ['[data-mode-slot="1"] [data-field=mode]'],
    }
    for (const [i, tab] of tabs.entries()) {
      await openTab(s, tab)
      await looks.here(`tab${i + 1}-zh-CN`)
      for (const [j, trigger] of (pickers[tab] ?? []).entries()) {
        await click(s, `${trigger} .bp-trigger`)
        await s.waitFor('.bm-box .bp-card')
        await looks.here(`tab${i + 1}-pick${j + 1}-zh-CN`)
        await closePicker(s)
      }
    }
    // ARMING_CHECK is 0 now: a check on and off again would leave none, and is asked about.
    await openTab(s, '安全')
    await click(s, '[data-test=basic-arming] [data-bit="1"] span')
    await waitStaged(s, { ARMING_CHECK: 0 })
    await click(s, '[data-test=basic-arming] [data-bit="1"] span')
    assert.match((await until('the question in Chinese', () => dialog(s))).message, /ARMING_CHECK 设为 0/)
    await looks.here('no-checks-question-zh-CN')
    await answerDialog(s, { confirm: false })
    await click(s, '[data-test=param-write-reset]')
    await leave()
    await reloadInLocale(s, 'en', { readyCss: '[data-nav=basicConfig]', pageScripts: [PAGE_HELPERS] })
    await s.setWindowRect(LOOK_SIZES[0])
  }))

  it('showed no catalogue key in any state it looked at', () => {
    assert.deepEqual(looks.rawKeys(), [])
  })

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})
