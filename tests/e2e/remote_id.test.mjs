// The Remote ID page in the real window, by clicks and keys: the test vehicle's own module and the
// aircraft it relays, its DID_* parameters written through the write bar (with the question an armed
// vehicle gets), the network receiver fed by our own F3411 sender, and the Bluetooth scan on the
// stand-in BlueZ, with and without an adapter. Broadcast texts carry markup that must stay text.

import assert from 'node:assert/strict'
import { createSocket } from 'node:dgram'
import { after, before, describe, it } from 'node:test'

import { bleMockMissing, startBleBus } from '../peers/ble/bus.mjs'
import { startRidBroadcasters } from '../peers/rid/ble.mjs'
import {
  concat, encodeBasicId, encodeLocation, encodeOperatorId, encodeSelfId, toJson,
} from '../peers/rid/odid.mjs'
import { startRidSender } from '../peers/rid/sender.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { addRemoteId } from '../peers/vehicle/remoteId.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  answerDialog, clickOnPage, freeUdpPort, launch, LOOK_SIZES, noOverlay, pageLooks,
  savingArtifacts, STORE_HELPERS, until, writeFromBar,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 10 * 60 * 1000
const MAV_CMD_SET_MESSAGE_INTERVAL = 511
const ARM_STATUS_ID = 12918
const RELAYED_MAC = 'AA:BB:CC:DD:EE:01'
// Each markup text fits its field (20 or 23 characters); an element with its id must never appear.
const MARKUP = {
  uasId: '<b id=rid-x1>u</b>',
  description: '<i id=rid-x2>d</i>',
  operatorId: '<u id=rid-x3>o</u>',
  jsonUasId: '<s id=rid-x4>j</s>',
  jsonDescription: '<em id=rid-x5>e</em>',
  jsonOperatorId: '<q id=rid-x6>p</q>',
}

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eRid) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  window.__e2eRid = {
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    setLocale: window.__e2eStores.setLocale,
    state() {
      const p = store('parameters')
      return {
        status: store('connection').status,
        route: window.__e2eStores.router.currentRoute.value.name,
        complete: p.isComplete,
        count: p.params.length,
        staged: { ...p.modifiedParams },
        armed: store('telemetry').armed,
        plugin: store('vehicles').activeFirmwarePlugin?.id ?? null,
      }
    },
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    tabs: () => [...document.querySelectorAll('[data-test=remote-id-page] [role=tab]')].map(textOf),
    activeTab: () => textOf(document.querySelector('[data-test=remote-id-page] [role=tab][aria-selected=true]')),
    dialog: window.__e2ePage.dialog,
    // Elements the broadcast markup would have made, and where its texts are shown as text.
    markup(ids, texts) {
      const body = document.body.innerText
      return {
        elements: ids.filter((id) => document.getElementById(id)),
        shown: texts.filter((t) => body.includes(t)),
        titles: [...document.querySelectorAll('[title]')].map((el) => el.getAttribute('title')).filter((t) => texts.includes(t)),
      }
    },
  }
}
`

const state = (s) => s.value(() => window.__e2eRid.state())
const text = (s, css) => s.value((c) => window.__e2eRid.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2eRid.all(c, a), css, attribute)
const dialog = (s) => s.value(() => window.__e2eRid.dialog())
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)

async function openTab(s, label) {
  await clickOnPage(s, "button[@role='tab']", { text: label })
  await until(`the ${label} tab`, async () => (await s.value(() => window.__e2eRid.activeTab())) === label)
}

// Picks a choice of a DID_* list control.
async function pick(s, name, label) {
  await clickOnPage(s, `[data-param=${name}] .bd-button`)
  await s.clickOn("button[@role='option']", { text: label })
}

describe('the Remote ID page in the real window', { timeout: TEST_TIMEOUT_MS * 6 }, () => {
  let app
  let bus = null
  const peers = []
  let looks
  const guarded = (body) => savingArtifacts(() => app, body)
  const bleMissing = bleMockMissing()

  before(async () => {
    if (!bleMissing) bus = await startBleBus()
    app = await launch({ env: bus?.env ?? {} })
    looks = pageLooks(app.session, 'remote-id')
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers.reverse()) await Promise.resolve(peer.stop()).catch(() => {})
    await app?.close()
    await bus?.stop()
  })

  async function vehicleWith({ identity = 'arducopter', set = 'ardupilot', own, relayed = [] }) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push({ stop: () => link.close() })
    const vehicle = link.addVehicle({ systemId: 1, identity })
    const server = addParamServer(vehicle, { set })
    const rid = addRemoteId(vehicle, { own, relayed })
    peers.push({ stop: async () => rid.stop() })
    const s = app.session
    assert.equal(await s.value((port) => window.__e2eRid.connect('tcp', { host: '127.0.0.1', port }), link.address.port), 'connected')
    await until('the whole parameter set', async () => {
      const st = await state(s)
      return st.complete && st.count === server.params().length
    }, 30000)
    return { link, vehicle, server, rid }
  }

  async function openPage() {
    const s = app.session
    await clickOnPage(s, '[data-nav=remoteId]')
    await until('the Remote ID page', async () => (await state(s)).route === 'remoteId')
    await s.waitFor('[data-test=remote-id-page]')
  }

  it('shows the own module live then stale, the relayed aircraft as FC, and writes DID_* parameters', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    const s = app.session
    const { vehicle, server, rid } = await vehicleWith({
      own: {
        armStatus: { status: 0, error: '' },
        basicId: { idType: 1, uaType: 2, uasId: 'PELLAN-OWN-1' },
        location: { status: 2, latitude: 47.3977419, longitude: 8.5455938, altBarometric: 430, altGeodetic: 432.5, height: 12, speedHorizontal: 4.5, direction: 90 },
        system: { operatorLatitude: 47.3976, operatorLongitude: 8.5454, operatorAltitudeGeo: 420, classificationType: 1, categoryEu: 1, classEu: 2 },
        selfId: { descriptionType: 0, description: 'survey' },
        operatorId: { operatorIdType: 0, operatorId: 'FIN87astrdge12k8' },
        authentication: { authType: 1, dataPage: 0, lastPageIndex: 2 },
      },
      relayed: [{ idOrMac: RELAYED_MAC, basicId: { idType: 1, uaType: 2, uasId: 'NEARBY-1' }, location: { status: 2, latitude: 47.401, longitude: 8.55, altGeodetic: 450 } }],
    })
    const mark = vehicle.mark()
    await openPage()
    // The page asks for the arm status once a second.
    await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: MAV_CMD_SET_MESSAGE_INTERVAL, param1: ARM_STATUS_ID }, { since: mark })
    await waitText(s, '[data-test=rid-banner]', 'Ready to Arm')
    await waitText(s, '[data-card=basicId] [data-field=uasId]', 'PELLAN-OWN-1')
    await until('every card live', async () => (await all(s, '[data-test=rid-fresh]')).every((f) => f === 'Live'))
    assert.equal(await text(s, '[data-card=location] [data-field=latitude]'), '47.3977419')
    assert.equal(await text(s, '[data-card=authentication] [data-field=dataPage]'), '0 / 2')
    await looks.inLocales('status')

    // The module falls silent: its parts go stale.
    vehicle.setRate('OPEN_DRONE_ID_ARM_STATUS', 0)
    rid.stop()
    await until('the cards stale', async () => (await all(s, '[data-test=rid-fresh]')).every((f) => f === 'Stale'), 15000)

    await openTab(s, 'Nearby')
    await until('the relayed aircraft', async () => (await all(s, '[data-test=rid-table] .rn-row[data-source=mavlink] .rn-id')).includes('NEARBY-1'))
    assert.deepEqual(await all(s, '[data-test=rid-table] .rn-row[data-source=mavlink] [data-test=rid-source]'), ['FC'])
    await waitText(s, '[data-test=rid-mavlink-state]', '1 drone(s) via FC')

    await openTab(s, 'Configuration')
    assert.deepEqual(await all(s, '[data-test=rid-config] .rc-row', 'data-param'), ['DID_ENABLE', 'DID_MAVPORT', 'DID_CANDRIVER', 'DID_OPTIONS', 'DID_BARO_ACC'])
    // Disarmed: DID_ENABLE 0 is staged at once and written through the bar.
    await pick(s, 'DID_ENABLE', 'Disabled')
    await until('DID_ENABLE staged', async () => 'DID_ENABLE' in (await state(s)).staged)
    assert.equal(await dialog(s), null)
    await looks.inLocales('config')
    await writeFromBar(s)
    await noOverlay(s)
    await until('the vehicle holding DID_ENABLE 0', () => server.get('DID_ENABLE').value === 0 && s.value(() => Object.keys(window.__e2eRid.state().staged).length === 0))

    // Armed: switching it off again, or moving the module, is asked first, naming what it does.
    vehicle.setState({ armed: true })
    await until('the vehicle armed', async () => (await state(s)).armed)
    await pick(s, 'DID_ENABLE', 'Enabled')
    await until('DID_ENABLE 1 staged without a question', async () => (await state(s)).staged.DID_ENABLE === 0)
    assert.equal(await dialog(s), null)
    await writeFromBar(s)
    await noOverlay(s)
    await until('the vehicle holding DID_ENABLE 1', () => server.get('DID_ENABLE').value === 1)
    await until('nothing staged', async () => Object.keys((await state(s)).staged).length === 0)

    await pick(s, 'DID_ENABLE', 'Disabled')
    const question = await until('the question about DID_ENABLE', () => dialog(s))
    assert.match(question.message, /DID_ENABLE = 0 switches the vehicle's Remote ID off while it flies/)
    await looks.here('hazard-en')
    await answerDialog(s, { confirm: false })
    // The question is put in the language of the moment.
    await s.value(() => window.__e2eRid.setLocale('zh-CN'))
    await pick(s, 'DID_ENABLE', '禁用')
    assert.match((await until('the question in Chinese', () => dialog(s))).message, /DID_ENABLE = 0 会在飞行中关闭/)
    await looks.here('hazard-zh-CN')
    await answerDialog(s, { confirm: false })
    await s.value(() => window.__e2eRid.setLocale('en'))
    await s.setWindowRect(LOOK_SIZES[0])
    assert.deepEqual((await state(s)).staged, {})
    assert.equal(server.get('DID_ENABLE').value, 1)

    const port = server.get('DID_MAVPORT').value
    const otherPort = port === 2 ? 'Serial 1' : 'Serial 2'
    await pick(s, 'DID_MAVPORT', otherPort)
    assert.match((await until('the question about DID_MAVPORT', () => dialog(s))).message, /DID_MAVPORT = \d/)
    await answerDialog(s, { confirm: true })
    await until('DID_MAVPORT staged', async () => 'DID_MAVPORT' in (await state(s)).staged)
    await writeFromBar(s)
    await noOverlay(s)
    await until('the vehicle holding the new DID_MAVPORT', () => server.get('DID_MAVPORT').value === (port === 2 ? 1 : 2))

    // Staged while disarmed, then the vehicle arms: asked again; No undoes it.
    vehicle.setState({ armed: false })
    await until('the vehicle disarmed', async () => !(await state(s)).armed)
    const driver = server.get('DID_CANDRIVER').value
    await pick(s, 'DID_CANDRIVER', driver === 1 ? 'CAN 2' : 'CAN 1')
    await until('DID_CANDRIVER staged', async () => 'DID_CANDRIVER' in (await state(s)).staged)
    vehicle.setState({ armed: true })
    assert.match((await until('the question on arming', () => dialog(s))).message, /DID_CANDRIVER = \d/)
    await answerDialog(s, { confirm: false })
    await until('the staged edit undone', async () => Object.keys((await state(s)).staged).length === 0)
    assert.equal(server.get('DID_CANDRIVER').value, driver)
    vehicle.setState({ armed: false })
    await until('the vehicle disarmed', async () => !(await state(s)).armed)
    await s.value(() => window.__e2eRid.disconnect())
  }))

  it('with a PX4 vehicle has no config tab, and one without a module says so', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openPage()
    await openTab(s, 'Configuration')
    await waitText(s, '[data-test=rid-config-note]', 'Not Connected')
    const { vehicle } = await vehicleWith({ identity: 'px4', set: 'px4', own: null })
    // Connected while the page was open: asked for the arm status all the same.
    await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: MAV_CMD_SET_MESSAGE_INTERVAL, param1: ARM_STATUS_ID })
    await until('the PX4 tabs', async () => (await s.value(() => window.__e2eRid.tabs())).join() === 'Status,Nearby')
    assert.equal(await s.value(() => window.__e2eRid.activeTab()), 'Status')
    await waitText(s, '[data-test=rid-banner]', 'No Remote ID module detected')
    assert.deepEqual(await all(s, '[data-card]'), [])
    await looks.inLocales('status-no-module')
    await s.value(() => window.__e2eRid.disconnect())
  }))

  it('listens on a typed port, lists what the sender sends, shows details and clears', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openPage()
    await openTab(s, 'Nearby')
    // The aircraft the vehicle relayed before are still in the list for their 30 s.
    if (await text(s, '[data-test=rid-clear]')) await clickOnPage(s, '[data-test=rid-clear]')
    await waitText(s, '[data-test=rid-empty]', 'No nearby drones yet.')
    await waitText(s, '[data-test=rid-net-state]', 'Not running')
    await looks.inLocales('nearby-empty')

    // A port someone else holds: the error shows beside the button and the card stays stopped.
    const busy = createSocket('udp4')
    const busyPort = await new Promise((resolve) => busy.bind(0, '0.0.0.0', () => resolve(busy.address().port)))
    try {
      await s.typeInto('[data-test=rid-net-port] input', String(busyPort))
      await clickOnPage(s, '[data-test=rid-net-toggle]')
      await until('the bind error', async () => Boolean(await text(s, '[data-test=rid-net-error]')))
      await waitText(s, '[data-test=rid-net-state]', 'Not running')
      await waitText(s, '[data-test=rid-net-toggle]', 'Start')
      await looks.inLocales('nearby-net-error')
    } finally {
      await new Promise((resolve) => busy.close(resolve))
    }

    const port = await freeUdpPort()
    await s.typeInto('[data-test=rid-net-port] input', String(port))
    await s.typeInto('[data-test=rid-net-multicast] input', '')
    await clickOnPage(s, '[data-test=rid-net-toggle]')
    await waitText(s, '[data-test=rid-net-state]', `Listening :${port} (broadcast only)`)
    assert.equal(await text(s, '[data-test=rid-net-error]'), null)
    const sender = await startRidSender({ port, aircraft: 6, rate: 60 })
    peers.push(sender)
    await until('six network rows', async () => (await all(s, '[data-test=rid-table] .rn-row[data-source=network]')).length === 6, 15000)
    const names = sender.aircraft().map((a) => a.uasId).sort()
    await until('the sender\'s aircraft by their UAS IDs', async () =>
      (await all(s, '[data-test=rid-table] .rn-row .rn-id')).sort().join() === names.join(), 15000)
    await waitText(s, '[data-test=rid-count]', '6 drone(s) discovered')
    assert.match(await text(s, '[data-test=rid-net-state]'), /· \d+ pkt$/)
    await looks.inLocales('nearby-full')

    // A row opens its details; the list is still once the sender stops (live, it reorders by last seen).
    await sender.stop()
    const located = await s.value(() => [...document.querySelectorAll('[data-test=rid-table] .rn-row')]
      .find((row) => row.querySelector('td:nth-child(4)').textContent.trim() !== '—')?.dataset.key ?? null)
    assert.ok(located, 'no aircraft with a location')
    await clickOnPage(s, `[data-test=rid-table] .rn-row[data-key="${located}"] td:nth-child(4)`)
    await s.waitFor('[data-test=rid-detail]')
    await waitText(s, '[data-test=rid-detail] [data-section=identity] [data-field=uasId]', located)
    await waitText(s, '[data-test=rid-detail] [data-section=location]', 'Latitude')
    await looks.inLocales('details')
    await s.pressKeys('\uE00C')
    await noOverlay(s)

    // Markup in every broadcast text, raw and JSON, stays text: in the list, the details and the tooltips.
    const out = createSocket('udp4')
    const send = (bytes) => new Promise((resolve) => out.send(bytes, port, '127.0.0.1', resolve))
    try {
      await send(concat(
        encodeBasicId({ uasId: MARKUP.uasId }),
        encodeLocation({ latitude: 47.39, longitude: 8.54 }),
        encodeSelfId({ description: MARKUP.description }),
        encodeOperatorId({ operatorId: MARKUP.operatorId }),
      ))
      await send(Buffer.from(toJson({
        uasId: MARKUP.jsonUasId,
        location: { latitude: 47.38, longitude: 8.53 },
        selfId: { description: MARKUP.jsonDescription },
        operatorId: { operatorId: MARKUP.jsonOperatorId },
      })))
      await until('both markup rows', async () => {
        const ids = await all(s, '[data-test=rid-table] .rn-row .rn-id')
        return ids.includes(MARKUP.uasId) && ids.includes(MARKUP.jsonUasId)
      })
    } finally {
      out.close()
    }
    const ids = Object.values(MARKUP).map((m) => m.match(/id=([\w-]+)/)[1])
    for (const [uasId, description, operatorId] of [[MARKUP.uasId, MARKUP.description, MARKUP.operatorId],
      [MARKUP.jsonUasId, MARKUP.jsonDescription, MARKUP.jsonOperatorId]]) {
      await clickOnPage(s, `[data-test=rid-table] .rn-row[data-key="${uasId}"] [data-test=rid-details]`)
      await s.waitFor('[data-test=rid-detail]')
      const seen = await s.value((i, texts) => window.__e2eRid.markup(i, texts), ids, [uasId, description, operatorId])
      assert.deepEqual(seen.elements, [], 'broadcast markup became elements')
      assert.deepEqual(seen.shown.sort(), [uasId, description, operatorId].sort())
      assert.ok(seen.titles.includes(uasId), 'the tooltip lost the UAS ID text')
      await s.pressKeys('\uE00C')
      await noOverlay(s)
    }

    await clickOnPage(s, '[data-test=rid-clear]')
    await waitText(s, '[data-test=rid-empty]', 'No nearby drones yet.')
    await clickOnPage(s, '[data-test=rid-net-toggle]')
    await waitText(s, '[data-test=rid-net-state]', 'Not running')
  }))

  it('scans Bluetooth: without an adapter the error shows and it is not running; with one, BLE rows', { timeout: TEST_TIMEOUT_MS, skip: bleMissing ?? false }, guarded(async (t) => {
    const s = app.session
    // A back end without its Bluetooth scanner answers every ridble_* command "not available".
    const status = await s.invoke('ridble_status')
    if (!status.ok) {
      t.skip(`the back end has no Bluetooth scanner: ${JSON.stringify(status.error)}`)
      return
    }
    await openPage()
    await openTab(s, 'Nearby')
    await clickOnPage(s, '[data-test=rid-ble-toggle]')
    await waitText(s, '[data-test=rid-ble-error]', 'No Bluetooth adapter found')
    await waitText(s, '[data-test=rid-ble-state]', 'Not running')
    await waitText(s, '[data-test=rid-ble-toggle]', 'Start Scan')
    await looks.inLocales('nearby-ble-error')

    await bus.addAdapter()
    await clickOnPage(s, '[data-test=rid-ble-toggle]')
    await waitText(s, '[data-test=rid-ble-state]', 'Scanning')
    assert.equal(await text(s, '[data-test=rid-ble-error]'), null)
    const air = await startRidBroadcasters(bus, [
      { address: 'AA:BB:CC:00:00:01', uasId: 'BLE-0001' },
      { address: 'AA:BB:CC:00:00:02', uasId: 'BLE-0002', pack: true, name: 'rid-2',
        otherServiceData: { '0000180f-0000-1000-8000-00805f9b34fb': [99] }, manufacturerData: { 4660: [1, 2] } },
    ])
    peers.push(air)
    await until('two BLE rows', async () => (await all(s, '[data-test=rid-table] .rn-row[data-source=ble] .rn-id')).sort().join() === 'BLE-0001,BLE-0002', 20000)
    assert.deepEqual(await all(s, '[data-test=rid-table] .rn-row[data-source=ble] [data-test=rid-source]'), ['BLE', 'BLE'])
    assert.match(await text(s, '[data-test=rid-ble-state]'), /Scanning · \d+ adv/)
    await air.stop()
    await clickOnPage(s, '[data-test=rid-ble-toggle]')
    await waitText(s, '[data-test=rid-ble-state]', 'Not running')
    await clickOnPage(s, '[data-test=rid-clear]')
  }))

  it('showed no catalogue key in any state it looked at', () => {
    assert.deepEqual(looks.rawKeys(), [])
  })
})

