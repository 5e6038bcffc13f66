// Bluetooth LE links in the real window: the connection dialog's Bluetooth choice scans through the
// stand-in BlueZ on a private system bus, the device picker fills as devices appear, and a chosen
// device's serial bridge carries MSP to the test flight controller or MAVLink to the test vehicle.
// Cancelling and a machine without an adapter leave nothing connected.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { bleMockMissing, startBleBus } from '../peers/ble/bus.mjs'
import { startFc } from '../peers/fc/fc.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { STORE_HELPERS, disconnectByButton, launch, lookAtSizes, savingArtifacts, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 4 * 60 * 1000
const ESCAPE = '\uE00C'
const DEVICE_ROW = "button[@data-test='ble-device']"

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eBle) {
  const { store, pinia } = window.__e2eStores
  window.__e2eBle = {
    state() {
      const c = store('connection')
      const v = store('vehicles')
      const session = pinia._s.get('inavSession')
      const params = pinia._s.get('parameters')
      return {
        status: c.status,
        error: c.error,
        settingsOpen: c.settingsOpen,
        mode: store('app').mode,
        mspValid: session?.connectionValid === true,
        plugin: v.activeFirmwarePlugin?.id ?? null,
        paramCount: params?.params?.length ?? 0,
        peripheralName: c.bleConfig?.peripheralName ?? '',
      }
    },
    rows: () => [...document.querySelectorAll('[data-test=ble-device]')].map((b) => b.textContent.replace(/\\s+/g, ' ').trim()),
    pickerOpen: () => Boolean(document.querySelector('[data-test=ble-picker]')),
    notice: () => document.querySelector('[data-test=connect-error]')?.textContent.trim() ?? '',
  }
}
`

const state = (session) => session.value(() => window.__e2eBle.state())
const rows = (session) => session.value(() => window.__e2eBle.rows())
const pickerOpen = (session) => session.value(() => window.__e2eBle.pickerOpen())

const missing = bleMockMissing()

describe('Bluetooth LE links in the real window', { timeout: TEST_TIMEOUT_MS * 8, skip: missing ?? false }, () => {
  let app
  let bus
  let fc
  let link
  const devices = {}
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    bus = await startBleBus()
    await bus.addAdapter()
    fc = await startFc({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    addParamServer(link.addVehicle({ systemId: 1, identity: 'arducopter' }), { set: 'ardupilot', count: 60 })
    app = await launch({ env: bus.env })
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    await app?.close()
    await fc?.close()
    await link?.close()
    await bus?.stop()
  })

  async function openBluetoothDialog() {
    await app.session.clickOn('button', { text: 'Disconnected' })
    await app.session.waitFor('[role="dialog"]', { ms: 5000 })
    await app.session.clickOn('[data-test="transport-bluetooth"]')
  }

  async function pickerRows(count) {
    return until(`${count} devices in the picker`, async () => {
      const listed = await rows(app.session)
      return listed.length >= count ? listed : null
    }, 15000)
  }

  it('fills the picker as devices appear and connects to the chosen one over its serial bridge (ArduPilot)', guarded(async () => {
    await openBluetoothDialog()
    await app.session.clickOn('[data-test="connect-submit"]')
    await app.session.waitFor('[data-test=ble-picker]', { ms: 10000 })
    assert.deepEqual(await rows(app.session), [])
    for (const locale of ['en', 'zh-CN']) {
      await app.session.value((l) => window.__e2eStores.setLocale(l), locale)
      assert.deepEqual(await lookAtSizes(app.session, `ble-picker-scanning-${locale}`), [], `catalogue keys on screen (${locale})`)
    }
    await app.session.value(() => window.__e2eStores.setLocale('en'))

    devices.vehicle = await bus.addDevice({
      address: 'C0:FF:EE:00:00:01', name: 'Copter BLE', rssi: -58, profile: 'cc2541', peer: { port: link.address.port },
    })
    devices.unnamed = await bus.addDevice({ address: 'C0:FF:EE:00:00:02', name: '', rssi: -80, profile: 'speedybee2' })
    devices.fc = await bus.addDevice({
      address: 'C0:FF:EE:00:00:03', name: 'INAV FC', rssi: -61, profile: 'nordic', peer: { port: fc.address.port },
    })
    const listed = await pickerRows(3)
    assert.ok(listed.some((r) => r.startsWith('Copter BLE')), listed.join(' | '))
    assert.ok(listed.some((r) => r.startsWith('Unknown')), listed.join(' | '))
    assert.match(await app.session.value(() => document.querySelector('[data-test=ble-picker]').textContent), /\(3\)/)
    for (const locale of ['en', 'zh-CN']) {
      await app.session.value((l) => window.__e2eStores.setLocale(l), locale)
      assert.deepEqual(await lookAtSizes(app.session, `ble-picker-list-${locale}`), [], `catalogue keys on screen (${locale})`)
    }
    await app.session.value(() => window.__e2eStores.setLocale('en'))

    await app.session.clickOn(DEVICE_ROW, { text: 'Copter BLE' })
    // It closes at once, before the device is connected.
    await until('the picker closed after the choice', async () => !(await pickerOpen(app.session)), 3000)
    const s = await until('the vehicle identified with its parameters', async () => {
      const now = await state(app.session)
      return now.status === 'connected' && now.plugin === 'ardupilot' && now.paramCount >= 60 ? now : null
    }, 30000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await state(app.session))}`)
    })
    assert.equal(s.peripheralName, 'Copter BLE')
    // The device saw the program's MAVLink in pieces of at most its profile's 20 bytes.
    const writes = await bus.writes(devices.vehicle)
    assert.ok(writes.length > 0 && writes.every((w) => w.data.length <= 20), JSON.stringify(writes.slice(0, 3)))
    await disconnectByButton(app.session)
    assert.equal((await bus.state(devices.vehicle)).connected, false, 'the device stayed connected')
  }))

  it('connects to an INAV controller through a Nordic UART module and finishes the MSP handshake', guarded(async () => {
    await app.session.value(() => window.__e2eStores.store('app').setMode('inav'))
    await openBluetoothDialog()
    await app.session.clickOn('[data-test="connect-submit"]')
    await pickerRows(3)
    await app.session.clickOn(DEVICE_ROW, { text: 'INAV FC' })
    await until('a valid MSP connection', async () => {
      const now = await state(app.session)
      return now.status === 'connected' && now.mspValid ? now : null
    }, 30000)
    // Written to the module's RX characteristic (0002), whatever the profile table says.
    const writes = await bus.writes(devices.fc)
    assert.ok(writes.length > 0)
    assert.ok(writes.every((w) => w.uuid.startsWith('6e400002')), [...new Set(writes.map((w) => w.uuid))].join())
    await disconnectByButton(app.session)
    await app.session.value(() => window.__e2eStores.store('app').setMode('ardupilot'))
  }))

  it('Escape in the picker cancels: nothing connected, the dialog shows no error', guarded(async () => {
    await openBluetoothDialog()
    await app.session.clickOn('[data-test="connect-submit"]')
    await pickerRows(3)
    await app.session.pressKeys(ESCAPE)
    await until('the picker closed', async () => !(await pickerOpen(app.session)))
    const s = await until('the connect ended', async () => {
      const now = await state(app.session)
      return now.status === 'disconnected' ? now : null
    })
    assert.equal(s.error ?? '', '')
    assert.equal(await app.session.value(() => window.__e2eBle.notice()), '')
    assert.equal((await bus.state(devices.fc)).discovering, false, 'the scan went on after the cancel')
    await app.session.clickOn('[data-test="connect-cancel"]')
  }))

  it('without an adapter the picker closes again and the notice says why', guarded(async () => {
    await bus.command('remove-adapter', { name: 'hci0' })
    await openBluetoothDialog()
    await app.session.clickOn('[data-test="connect-submit"]')
    const notice = await until('the notice', async () => {
      const text = await app.session.value(() => window.__e2eBle.notice())
      return text || null
    }, 10000)
    await until('the picker closed with its ended call', async () => !(await pickerOpen(app.session)), 3000)
    assert.equal(notice, 'No Bluetooth adapter found. Plug in a Bluetooth adapter, then try again.')
    assert.equal((await state(app.session)).status, 'disconnected')
    for (const locale of ['en', 'zh-CN']) {
      await app.session.value((l) => window.__e2eStores.setLocale(l), locale)
      assert.deepEqual(await lookAtSizes(app.session, `ble-no-adapter-${locale}`), [], `catalogue keys on screen (${locale})`)
    }
    await app.session.value(() => window.__e2eStores.setLocale('en'))
    await app.session.clickOn('[data-test="connect-cancel"]')
  }))
})
