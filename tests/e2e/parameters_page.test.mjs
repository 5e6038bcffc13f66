// The parameters page in the real window, driven by clicks and keys against the test vehicle:
// search and filters, the edit dialog, writes with their failures and reboots, parameter files in
// and out, factory reset, and a second component. What the vehicle holds and what it received are
// read back from the peer's own records.

import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { addFtpServer } from '../peers/vehicle/ftp.mjs'
import { MAV_PARAM_TYPE, addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  answerDialog, clickOnPage, launch, LOOK_SIZES, lookAtSizes, noOverlay, reloadInLocale,
  savingArtifacts, sleep, STORE_HELPERS, until, writeFromBar,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 10 * 60 * 1000
const MAV_CMD_PREFLIGHT_STORAGE = 245
const MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN = 246
const HELICOPTER = 6
// Parameters a helicopter frame brings; the vehicle has them only after booting as one.
const HELI_PARAMS = [
  { name: 'H_COL_MAX', type: MAV_PARAM_TYPE.INT16, value: 1750 },
  { name: 'H_COL_MIN', type: MAV_PARAM_TYPE.INT16, value: 1250 },
  { name: 'H_SW_TYPE', type: MAV_PARAM_TYPE.INT8, value: 0 },
]
const GIMBAL_COMPONENT = 154

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eParamsPage) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  window.__e2eParamsPage = {
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    state() {
      const p = store('parameters')
      const vehicles = store('vehicles')
      return {
        status: store('connection').status,
        route: window.__e2eStores.router.currentRoute.value.name,
        device: vehicles.activeDevice ? [vehicles.activeDevice.sysid, vehicles.activeDevice.compid] : null,
        devices: vehicles.deviceList.map((d) => [d.sysid, d.compid]),
        loading: p.loading,
        complete: p.isComplete,
        count: p.params.length,
        staged: { ...p.modifiedParams },
        needsReload: p.needsReloadOnReconnect,
        writing: p.writeInProgress,
        armed: store('telemetry').armed,
      }
    },
    values(names) {
      const p = store('parameters')
      return Object.fromEntries(names.map((n) => [n, p.params.find((r) => r.name === n)?.value ?? null]))
    },
    valuesOf(sysid, compid, names) {
      const device = store('vehicles').getDevice(sysid, compid)
      const list = device?.paramState.params ?? []
      return Object.fromEntries(names.map((n) => [n, list.find((r) => r.name === n)?.value ?? null]))
    },
    selectDevice(sysid, compid) {
      store('vehicles').selectDevice(sysid, compid)
      return true
    },
    stage(edits) {
      const p = store('parameters')
      for (const [name, value] of Object.entries(edits)) p.applyInlineEdit(name, String(value))
      return p.modifiedCount
    },
    restoreAll() {
      store('parameters').restoreAll()
      return true
    },
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    disabled: (css) => Boolean(document.querySelector(css)?.disabled),
    dialog: window.__e2ePage.dialog,
    modals: window.__e2ePage.modals,
  }
}
`

const state = (s) => s.value(() => window.__e2eParamsPage.state())
const values = (s, names) => s.value((n) => window.__e2eParamsPage.values(n), names)
const text = (s, css) => s.value((c) => window.__e2eParamsPage.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2eParamsPage.all(c, a), css, attribute)
const disabled = (s, css) => s.value((c) => window.__e2eParamsPage.disabled(c), css)
const dialog = (s) => s.value(() => window.__e2eParamsPage.dialog())
const modals = (s) => s.value(() => window.__e2eParamsPage.modals())
const stage = (s, edits) => s.value((e) => window.__e2eParamsPage.stage(e), edits)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read ${want}`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)

async function closeModals(s) {
  for (let i = 0; i < 4 && (await modals(s)).length; i++) {
    await s.pressKeys('\uE00C')
    await sleep(250)
  }
  await noOverlay(s)
}

async function search(s, query) {
  const field = await s.waitFor('[data-test=param-search] input')
  await s.clear(field)
  await s.sendKeys(field, query || ' ')
  if (!query) await s.sendKeys(field, '\uE003')
  await until(`the table searched for "${query}"`, async () => {
    const searched = await s.value(() => window.__e2eStores.store('parameters').searchQuery)
    const names = await all(s, '[data-test=param-table] .pt-row', 'data-name')
    return searched === query && names.every((n) => n.includes(query))
  })
}

async function openRow(s, name) {
  await noOverlay(s)
  await search(s, name)
  await s.clickOn(`[data-test=param-table] tr[data-name="${name}"] .pt-name-text`)
  await until(`the edit dialog of ${name}`, async () => (await modals(s)).includes(name))
}

async function typeEditValue(s, value) {
  const field = await s.waitFor('[data-test=param-edit-value] input')
  await s.clear(field)
  await s.sendKeys(field, String(value))
}

describe('the parameters page in the real window', { timeout: TEST_TIMEOUT_MS * 14 }, () => {
  let app
  let files
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    files = mkdtempSync(join(tmpdir(), 'pellan-params-files-'))
    app = await launch({ saveDialog: true })
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
    if (files) rmSync(files, { recursive: true, force: true })
  })

  // A copter on its own TCP link with the ArduPilot set over MAVLink FTP; a helicopter frame brings
  // more parameters after a reboot. ignored: names whose PARAM_SET the vehicle does not hear.
  async function copter({ gimbal = false } = {}) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    const ignored = new Set()
    const handle = vehicle.handle.bind(vehicle)
    vehicle.handle = (name, fn) => handle(name, name === 'PARAM_SET' && fn
      ? (record, v) => { if (!ignored.has(record.fields.paramId)) fn(record, v) }
      : fn)
    const ftp = addFtpServer(vehicle, {})
    const server = addParamServer(vehicle, { set: 'ardupilot', ftp, extraAfterReboot: { when: { FRAME_CLASS: HELICOPTER }, params: HELI_PARAMS } })
    const other = gimbal ? link.addVehicle({ systemId: 1, componentId: GIMBAL_COMPONENT, identity: 'gimbal' }) : null
    const gimbalServer = other ? addParamServer(other, { set: 'gimbal' }) : null
    const s = app.session
    assert.equal(await s.value((port) => window.__e2eParamsPage.connect('tcp', { host: '127.0.0.1', port }), link.address.port), 'connected')
    await until('the whole parameter set', async () => {
      const st = await state(s)
      return st.complete && !st.loading && st.count === server.params().length
    }, 30000)
    return { link, vehicle, server, ignored, other, gimbalServer }
  }

  async function leave() {
    const s = app.session
    await closeModals(s)
    await s.value(() => window.__e2eParamsPage.restoreAll())
    await s.value(() => window.__e2eParamsPage.disconnect())
  }

  async function openPage() {
    const s = app.session
    await clickOnPage(s, '[data-nav=parameters]')
    await until('the parameters page with rows', async () => (await state(s)).route === 'parameters' &&
      (await all(s, '[data-test=param-table] .pt-row', 'data-name')).length > 0, 15000)
  }

  it('opens from the navigation column, searches, filters and marks favourites', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { server } = await copter()
    await openPage()
    const total = server.params().length
    assert.equal(await text(s, '[data-test=param-count]'), `${total} parameters`)
    // Only the rows in view are drawn; scrolled to the end, the last ones are.
    assert.ok((await all(s, '[data-test=param-table] .pt-row')).length < 60)
    await s.value(() => {
      const table = document.querySelector('[data-test=param-table]')
      table.scrollTop = table.scrollHeight
    })
    const last = server.params().at(-1).name
    await until('the last row drawn', async () => (await all(s, '[data-test=param-table] .pt-row', 'data-name')).includes(last))

    await search(s, 'RTL_')
    const rtl = server.params().filter((p) => p.name.includes('RTL_')).map((p) => p.name)
    assert.deepEqual(await all(s, '[data-test=param-table] .pt-row', 'data-name'), rtl)
    assert.equal(await text(s, '[data-test=param-count]'), `${rtl.length} parameters / ${total}`)

    await clickOnPage(s, '.pv-pill[data-filter=nonDefault]')
    const changed = server.params().filter((p) => p.name.includes('RTL_') && p.value !== p.default).map((p) => p.name)
    assert.ok(changed.length > 0 && changed.length < rtl.length)
    await until('only the changed ones', async () => (await all(s, '[data-test=param-table] .pt-row', 'data-name')).join() === changed.join())

    await clickOnPage(s, '.pv-pill[data-filter=favorites]')
    await waitText(s, '[data-test=param-empty]', 'No favorite parameters yet. Click the star icon to add.')
    // The active pill again goes back to all.
    await clickOnPage(s, '.pv-pill[data-filter=favorites]')
    await until('all of the search again', async () => (await all(s, '[data-test=param-table] .pt-row')).length === rtl.length)
    await clickOnPage(s, '[data-test=param-table] tr[data-name="RTL_ALT"] .pt-star')
    assert.equal(await state(s).then((st) => Object.keys(st.staged).length), 0, 'the star staged an edit')
    assert.deepEqual(await modals(s), [], 'the star opened the row')
    await clickOnPage(s, '.pv-pill[data-filter=favorites]')
    await until('the favourite alone', async () => (await all(s, '[data-test=param-table] .pt-row', 'data-name')).join() === 'RTL_ALT')
    assert.equal(await text(s, '.pv-pill[data-filter=favorites]'), 'Favorites 1')
    await clickOnPage(s, '.pv-pill[data-filter=all]')

    // Nobody is signed in: the buttons of the user's own configurations open the sign-in dialog.
    for (const button of ['param-upload', 'param-my-configs']) {
      await clickOnPage(s, `[data-test=${button}]`)
      await until(`the sign-in dialog from ${button}`, async () => (await modals(s)).join() === 'Sign in')
      await closeModals(s)
    }

    await search(s, 'ZZZ_NONE')
    await waitText(s, '[data-test=param-empty]', 'No matching parameters found')
    await search(s, '')
    await clickOnPage(s, '.ptr-group[data-group="BATT2"]')
    await until('the BATT2 group', async () => (await all(s, '[data-test=param-table] .pt-row', 'data-name')).every((n) => n.startsWith('BATT2_')))
    await clickOnPage(s, '.ptr-group[data-group=""]')
    await leave()
  }))

  it('edits through the dialog, refuses what the type cannot hold, and writes to the vehicle', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { link, server } = await copter()
    await openPage()

    // A fraction for an integer parameter is refused with a note, nothing staged.
    await openRow(s, 'RTL_ALT')
    await typeEditValue(s, '2.5')
    await s.clickOn('[data-test=param-edit-apply]')
    await waitText(s, '[data-test=param-edit-note]', 'This parameter takes whole numbers only.')
    assert.deepEqual((await state(s)).staged, {})
    await typeEditValue(s, '1500')
    await s.clickOn('[data-test=param-edit-apply]')
    await until('the dialog closed', async () => (await modals(s)).length === 0)
    assert.deepEqual((await state(s)).staged, { RTL_ALT: server.get('RTL_ALT').value })
    assert.ok(await text(s, '[data-test=param-table] tr[data-name="RTL_ALT"] .pt-dot') !== null, 'no staged dot')

    // Out of the range: asked once, naming the range; Cancel stages nothing.
    await openRow(s, 'FS_THR_VALUE')
    await typeEditValue(s, '1300')
    await s.clickOn('[data-test=param-edit-apply]')
    const question = await until('the range question', () => dialog(s))
    assert.equal(question.message, '1300 is outside the range 800 ~ 1200. Apply it anyway?')
    await answerDialog(s, { confirm: false })
    assert.deepEqual(Object.keys((await state(s)).staged), ['RTL_ALT'])
    await closeModals(s)

    // A bit mask: ticking a box flips that bit of the value.
    const armingCheck = server.get('ARMING_CHECK').value
    await openRow(s, 'ARMING_CHECK')
    await s.clickOn('.pe-bit:nth-child(2) input')
    const ticked = armingCheck ^ 2
    assert.equal(await s.value(() => document.querySelector('[data-test=param-edit-value] input').value), String(ticked))
    await s.clickOn('[data-test=param-edit-apply]')
    await until('the dialog closed', async () => (await modals(s)).length === 0)

    await waitText(s, '[data-test=param-write-count]', '2 modified')
    const mark = link.mark()
    await writeFromBar(s)
    await s.waitFor('[data-test=param-write-ok]')
    await until('nothing staged', async () => Object.keys((await state(s)).staged).length === 0)
    assert.equal(server.get('RTL_ALT').value, 1500)
    assert.equal(server.get('ARMING_CHECK').value, ticked)
    assert.deepEqual(link.frames({ name: 'PARAM_SET' }, { since: mark }).map((f) => f.fields.paramId).sort(), ['ARMING_CHECK', 'RTL_ALT'])
    await leave()
  }))

  it('names a write that timed out, keeps it staged and retries only that one', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { link, server, ignored } = await copter()
    await openPage()
    ignored.add('RTL_SPEED')
    await openRow(s, 'RTL_SPEED')
    await typeEditValue(s, '12.5')
    await s.clickOn('[data-test=param-edit-apply]')
    await openRow(s, 'RTL_ALT')
    await typeEditValue(s, '1600')
    await s.clickOn('[data-test=param-edit-apply]')
    await writeFromBar(s)
    await s.waitFor('[data-test=param-write-failed]', { ms: 15000 })
    assert.deepEqual(await all(s, '.pwf-name'), ['RTL_SPEED'])
    assert.equal(await text(s, '[data-test=param-write-failed] .pwc-text'),
      'Successfully wrote 1 parameter(s); 1 timed out without acknowledgement (still kept in the staged list). Check the link quality and retry.')
    assert.deepEqual(Object.keys((await state(s)).staged), ['RTL_SPEED'])
    assert.equal(server.get('RTL_ALT').value, 1600)

    ignored.clear()
    const mark = link.mark()
    await s.clickOn('[data-test=param-write-retry]')
    await s.waitFor('[data-test=param-write-ok]', { ms: 15000 })
    assert.equal(server.get('RTL_SPEED').value, Math.fround(12.5))
    assert.deepEqual([...new Set(link.frames({ name: 'PARAM_SET' }, { since: mark }).map((f) => f.fields.paramId))], ['RTL_SPEED'])
    await leave()
  }))

  it('after FRAME_CLASS asks to reboot, refuses while armed, and fetches the changed set once the vehicle is back', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { link, vehicle, server } = await copter()
    await openPage()
    await openRow(s, 'FRAME_CLASS')
    const choices = await all(s, '.pe-choice .pe-choice-value')
    await s.clickOn(`.pe-choice:nth-child(${choices.indexOf(String(HELICOPTER)) + 1}) input`)
    await s.clickOn('[data-test=param-edit-apply]')
    await until('FRAME_CLASS staged', async () => (await state(s)).staged.FRAME_CLASS !== undefined)

    vehicle.setState({ armed: true })
    await until('the armed vehicle', async () => (await state(s)).armed)
    await clickOnPage(s, '[data-test=param-write-open]')
    await s.waitFor('[data-test=param-write-confirm]')
    await waitText(s, '[data-test=param-write-confirm] .pwc-armed', 'The vehicle is armed')
    await waitText(s, '[data-test=param-write-confirm]', 'Marked parameters require a reboot to take effect')
    assert.equal(await text(s, '[data-test=param-write-confirm] tr[data-name=FRAME_CLASS] .pwc-tag'), 'Reboot')
    await s.clickOn('[data-test=param-write-confirm-ok]')
    await s.waitFor('[data-test=param-write-reboot]')
    await waitText(s, '[data-test=param-write-reboot]', 'Parameters will be automatically re-fetched after reboot.')
    assert.equal(await disabled(s, '[data-test=param-write-reboot-now]'), true, 'Reboot Now offered while armed')
    assert.equal(server.get('FRAME_CLASS').value, HELICOPTER)
    assert.deepEqual(await state(s).then((st) => [st.needsReload, st.staged]), [true, {}])

    vehicle.setState({ armed: false })
    await until('the disarmed vehicle', async () => !(await state(s)).armed && !(await disabled(s, '[data-test=param-write-reboot-now]')))
    assert.equal(link.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }).length, 0)
    await s.clickOn('[data-test=param-write-reboot-now]')
    await link.waitForFrame({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN })
    await until('the reboot progress', async () => (await modals(s)).includes('Rebooting'), 10000)
    // The reload stays due until the fresh download starts.
    assert.deepEqual(await state(s).then((st) => [st.needsReload, st.staged]), [true, {}])
    await until('the helicopter parameters', async () => {
      const st = await state(s)
      return st.complete && !st.loading && st.count === server.params().length && !st.needsReload
    }, 40000)
    assert.deepEqual(await values(s, ['FRAME_CLASS', ...HELI_PARAMS.map((p) => p.name)]),
      { FRAME_CLASS: HELICOPTER, ...Object.fromEntries(HELI_PARAMS.map((p) => [p.name, p.value])) })
    await openPage()
    await search(s, 'H_COL_')
    assert.deepEqual(await all(s, '[data-test=param-table] .pt-row', 'data-name'), ['H_COL_MAX', 'H_COL_MIN'])
    await leave()
  }))

  it('imports a parameter file through the file chooser with its preview and skip categories', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { server } = await copter()
    await openPage()
    const file = join(files, 'tuned.param')
    writeFileSync(file, [
      '# saved from another copter',
      'RTL_ALT,1234',
      'RC1_MIN,1000',
      'NOT_A_PARAM,5',
      `ANGLE_MAX,${server.get('ANGLE_MAX').value}`,
      'SERIAL1_BAUD,115',
      '',
    ].join('\n'))
    await s.sendKeys(await s.findElement('[data-test=param-file]'), file)
    await s.waitFor('[data-test=param-import]')
    // The preview's counts come once the file is read, after the dialog shows.
    await waitText(s, '[data-test=param-import-apply-count]', 'Apply 2')
    assert.equal(await text(s, '[data-test=param-import-apply-count]'), 'Apply 2')
    assert.equal(await text(s, '[data-test=param-import-filtered-count]'), 'Filtered 1')
    assert.ok((await text(s, '[data-test=param-import-reboot]')).startsWith('1 of these require a reboot to take effect.'))
    assert.deepEqual(await all(s, '.pi-row', 'data-name'), ['RTL_ALT', 'SERIAL1_BAUD'])
    await s.clickOn('[data-test=param-import-show-all]')
    await until('every row', async () => (await all(s, '.pi-row')).length === 5)
    const badges = await s.value(() => Object.fromEntries([...document.querySelectorAll('.pi-row')].map((row) =>
      [row.dataset.name, [...row.querySelectorAll('[data-badge]')].map((b) => b.textContent.trim())])))
    assert.deepEqual(badges, { ANGLE_MAX: ['Same'], NOT_A_PARAM: ['Not on FC'], RC1_MIN: ['Filtered'], RTL_ALT: [], SERIAL1_BAUD: ['Reboot'] })

    await s.clickOn('.pi-category[data-category=rcCalibration] input')
    await until('RC calibration applied', async () => (await text(s, '[data-test=param-import-apply-count]')) === 'Apply 3')
    assert.equal(await text(s, '[data-test=param-import-stage]'), 'Stage selected (3)')
    await s.clickOn('[data-test=param-import-stage]')
    await waitText(s, '[data-test=param-status]', '3 parameters staged from the file')
    const original = Object.fromEntries(['RC1_MIN', 'RTL_ALT', 'SERIAL1_BAUD'].map((n) => [n, server.get(n).value]))
    assert.deepEqual((await state(s)).staged, original)
    assert.deepEqual(await values(s, Object.keys(original)), { RC1_MIN: 1000, RTL_ALT: 1234, SERIAL1_BAUD: 115 })
    await clickOnPage(s, '[data-test=param-write-reset]')
    await until('nothing staged', async () => Object.keys((await state(s)).staged).length === 0)

    // A file without usable lines opens nothing.
    const empty = join(files, 'empty.param')
    writeFileSync(empty, '# nothing here\n\nnot a line\n')
    await s.sendKeys(await s.findElement('[data-test=param-file]'), empty)
    await waitText(s, '[data-test=param-status]', 'No applicable changes')
    assert.deepEqual(await modals(s), [])
    await leave()
  }))

  it('exports the chosen groups through the save dialog', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { server } = await copter()
    await openPage()
    const target = join(files, 'exported.param')
    app.saveDialog.answer(target)
    await clickOnPage(s, '[data-test=param-export]')
    await s.waitFor('[data-test=param-export]')
    const groups = (await all(s, '.px-chip', 'data-group')).length
    await s.clickOn('[data-test=param-export-none]')
    await waitText(s, '[data-test=param-export-summary]', 'No parameters match the current criteria')
    assert.equal(await disabled(s, '[data-test=param-export-save]'), true)
    // More than twelve groups: the chips can be searched.
    await s.sendKeys(await s.findElement('.px-search input'), 'rtl')
    assert.deepEqual(await all(s, '.px-chip', 'data-group'), ['RTL'])
    await s.clickOn('.px-chip[data-group=RTL]')
    const rtl = server.params().filter((p) => p.name.startsWith('RTL_'))
    await waitText(s, '[data-test=param-export-summary]', `${rtl.length} parameters will be exported · 1 / ${groups} groups`)
    await s.clickOn('.px-switch')
    const changed = rtl.filter((p) => p.value !== p.default)
    await waitText(s, '[data-test=param-export-summary]', `${changed.length} parameters will be exported`)
    await s.clickOn('[data-test=param-export-save]')
    await waitText(s, '[data-test=param-status]', `Export OK (${changed.length})`)
    await until('the file', () => existsSync(target))
    const expected = [...changed].sort((a, b) => a.name.localeCompare(b.name)).map((p) => `${p.name},${p.value}`).join('\n')
    assert.equal(readFileSync(target, 'utf8'), expected)
    await leave()
  }))

  it('resets to the defaults: refused while armed, answered, refused by the vehicle and unanswered', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    const s = app.session
    const { link, vehicle, server } = await copter()
    await openPage()
    const resets = () => link.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_STORAGE }).length
    const reboots = () => link.frames({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }).length

    vehicle.setState({ armed: true })
    await until('the armed vehicle', async () => (await state(s)).armed)
    await clickOnPage(s, '[data-test=param-factory-reset]')
    await s.waitFor('[data-test=param-reset]')
    await waitText(s, '[data-test=param-reset] .fr-armed', 'The vehicle is armed')
    assert.equal(await disabled(s, '[data-test=param-reset-confirm]'), true)
    await closeModals(s)
    vehicle.setState({ armed: false })
    await until('the disarmed vehicle', async () => !(await state(s)).armed)
    assert.equal(resets(), 0)

    // Answered: the vehicle resets, reboots, and the page fetches the defaults.
    const changed = server.params().filter((p) => p.value !== p.default).map((p) => p.name)
    await clickOnPage(s, '[data-test=param-factory-reset]')
    await s.clickOn('[data-test=param-reset-confirm]')
    await link.waitForFrame({ name: 'COMMAND_LONG', command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { timeoutMs: 10000 })
    assert.equal([resets(), server.factoryResets].join(), '1,1')
    await until('the defaults fetched', async () => {
      const st = await state(s)
      if (!st.complete || st.loading) return false
      const now = await values(s, changed.slice(0, 20))
      return changed.slice(0, 20).every((n) => now[n] === server.get(n).default)
    }, 40000)

    // Refused: nothing else happens.
    await openPage()
    server.setFactoryReset('refused')
    await clickOnPage(s, '[data-test=param-factory-reset]')
    await s.clickOn('[data-test=param-reset-confirm]')
    await waitText(s, '[data-test=param-status]', 'Factory reset command failed')
    assert.equal([resets(), reboots()].join(), '2,1')

    // Unanswered: asked; Cancel fetches the parameters again instead of rebooting.
    server.setFactoryReset('silent')
    const requestsBefore = link.frames({ name: 'FILE_TRANSFER_PROTOCOL' }).length
    await clickOnPage(s, '[data-test=param-factory-reset]')
    await s.clickOn('[data-test=param-reset-confirm]')
    const question = await until('the question after no answer', () => dialog(s), 15000)
    assert.equal(question.message, 'The vehicle did not confirm the reset; it may already be resetting. Reboot it now, or only fetch its parameters again?')
    await answerDialog(s, { confirm: false })
    await until('the parameters fetched again', async () => {
      const st = await state(s)
      return link.frames({ name: 'FILE_TRANSFER_PROTOCOL' }).length > requestsBefore && st.complete && !st.loading
    }, 30000)
    assert.equal(reboots(), 1, 'rebooted without the user')
    server.setFactoryReset('answered')
    await leave()
  }))

  it('keeps edits with their component: switching undoes them on the one left', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const { server, gimbalServer } = await copter({ gimbal: true })
    await until('both components', async () => (await state(s)).devices.length === 2)
    await openPage()
    const before = server.get('RTL_ALT').value
    await openRow(s, 'RTL_ALT')
    await typeEditValue(s, '2222')
    await s.clickOn('[data-test=param-edit-apply]')
    await waitText(s, '[data-test=param-write-count]', '1 modified')

    await s.value((c) => window.__e2eParamsPage.selectDevice(1, c), GIMBAL_COMPONENT)
    await until('the gimbal active', async () => (await state(s)).device?.[1] === GIMBAL_COMPONENT)
    assert.deepEqual((await state(s)).staged, {})
    assert.equal(await text(s, '[data-test=param-write-bar]'), null)
    assert.deepEqual(await s.value((n) => window.__e2eParamsPage.valuesOf(1, 1, n), ['RTL_ALT']), { RTL_ALT: before })
    assert.equal(server.get('RTL_ALT').value, before)
    await s.value(() => window.__e2eParamsPage.selectDevice(1, 1))
    await until('the autopilot active', async () => (await state(s)).device?.[1] === 1)
    assert.ok(gimbalServer.params().length > 0)
    await leave()
  }))

  it('looks right in English and Chinese at both window sizes', { timeout: TEST_TIMEOUT_MS * 8 }, guarded(async () => {
    const s = app.session
    for (const locale of ['en', 'zh-CN']) {
      await reloadInLocale(s, locale, { readyCss: '[data-nav=parameters]', pageScripts: [PAGE_HELPERS] })
      const shot = async (name) =>
        assert.deepEqual(await lookAtSizes(s, `params-${name}-${locale}`, { settleMs: 300 }), [], `catalogue keys on screen in ${name} (${locale})`)
      const { server, ignored, vehicle } = await copter()
      await openPage()
      await shot('table')
      await clickOnPage(s, '[data-test=param-tree-toggle]')
      await shot('tree-collapsed')
      await clickOnPage(s, '[data-test=param-tree-toggle]')
      await clickOnPage(s, '.pv-pill[data-filter=favorites]')
      await shot('favorites-empty')
      await clickOnPage(s, '.pv-pill[data-filter=all]')

      await openRow(s, 'RTL_ALT')
      await typeEditValue(s, '2.5')
      await s.clickOn('[data-test=param-edit-apply]')
      await s.waitFor('[data-test=param-edit-note]')
      await shot('edit-number')
      await closeModals(s)
      await openRow(s, 'FS_THR_VALUE')
      await typeEditValue(s, '1300')
      await s.clickOn('[data-test=param-edit-apply]')
      await until('the range question', () => dialog(s))
      await shot('edit-out-of-range')
      await answerDialog(s, { confirm: false })
      await closeModals(s)
      await openRow(s, 'FRAME_CLASS')
      await shot('edit-enum')
      await closeModals(s)
      await openRow(s, 'ARMING_CHECK')
      await shot('edit-bitmask')
      await closeModals(s)

      await search(s, 'RTL_')
      await s.value(() => {
        const row = document.querySelector('[data-test=param-table] tr[data-name="RTL_ALT"]')
        const box = row.getBoundingClientRect()
        row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 300, clientY: box.top + 10 }))
      })
      await s.waitFor('[data-test=param-menu]')
      await shot('context-menu')
      await clickOnPage(s, '[data-test=param-menu] [data-item=copyName]')
      await shot('status-copied')

      await stage(s, { RTL_ALT: 1700, RTL_SPEED: 11, SERIAL1_BAUD: 115 })
      await shot('staged')
      await clickOnPage(s, '[data-test=param-write-open]')
      await s.waitFor('[data-test=param-write-confirm]')
      await shot('write-confirm')
      ignored.add('RTL_SPEED')
      await s.clickOn('[data-test=param-write-confirm-ok]')
      await until('writing', async () => (await state(s)).writing)
      await shot('writing')
      await s.waitFor('[data-test=param-write-failed]', { ms: 15000 })
      await shot('write-failed')
      ignored.clear()
      // The baud rate went out in the first attempt: its reboot is asked for once the retry succeeds.
      await s.clickOn('[data-test=param-write-retry]')
      await s.waitFor('[data-test=param-write-reboot]', { ms: 15000 })
      await shot('reboot-required')
      await s.clickOn('[data-test=param-write-later]')
      await stage(s, { RTL_ALT: 1800 })
      await writeFromBar(s)
      await s.waitFor('[data-test=param-write-ok]', { ms: 15000 })
      await shot('write-ok')
      await stage(s, { FRAME_CLASS: HELICOPTER })
      await writeFromBar(s)
      await s.waitFor('[data-test=param-write-reboot]')
      vehicle.setState({ armed: true })
      await until('the armed vehicle', async () => (await state(s)).armed)
      await shot('reboot-required-armed')
      vehicle.setState({ armed: false })
      await until('Reboot Now offered', async () => !(await disabled(s, '[data-test=param-write-reboot-now]')))
      await s.clickOn('[data-test=param-write-reboot-now]')
      await until('the reboot progress', async () => (await modals(s)).length === 1, 10000)
      await shot('rebooting')
      await until('the new set', async () => {
        const st = await state(s)
        return st.complete && !st.loading && st.count === server.params().length
      }, 40000)
      await openPage()

      const file = join(files, `look-${locale}.param`)
      writeFileSync(file, 'RTL_ALT,1234\nRC1_MIN,1000\nNOT_A_PARAM,5\nSERIAL1_BAUD,57\nANGLE_MAX,1\n')
      await s.sendKeys(await s.findElement('[data-test=param-file]'), file)
      await s.waitFor('[data-test=param-import]')
      await s.clickOn('[data-test=param-import-show-all]')
      await shot('import')
      await closeModals(s)
      await clickOnPage(s, '[data-test=param-export]')
      await s.waitFor('[data-test=param-export]')
      await s.clickOn('.px-chip[data-group=ACRO]')
      await shot('export')
      await closeModals(s)
      await clickOnPage(s, '[data-test=param-factory-reset]')
      await s.waitFor('[data-test=param-reset]')
      await shot('factory-reset')
      server.setFactoryReset('silent')
      await s.clickOn('[data-test=param-reset-confirm]')
      await until('resetting', () => disabled(s, '[data-test=param-reset-confirm]'))
      await shot('factory-reset-running')
      await until('the question after no answer', () => dialog(s), 15000)
      await shot('factory-reset-unconfirmed')
      await answerDialog(s, { confirm: false })
      server.setFactoryReset('answered')
      await until('the parameters back', async () => {
        const st = await state(s)
        return st.complete && !st.loading
      }, 30000)
      await leave()
      await shot('disconnected')
    }
    await reloadInLocale(s, 'en', { readyCss: '[data-nav=parameters]', pageScripts: [PAGE_HELPERS] })
    await s.setWindowRect(LOOK_SIZES[0])
  }))

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})

