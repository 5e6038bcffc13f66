// Connecting by hand in the real window: the top bar's button, the connection dialog over TCP,
// UDP and a serial port that the (mocked) udev lists, the errors it shows, the lost-link notice,
// the page guard, and the quit dialog that answers the window's close button.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  LOOK_SIZES, STORE_HELPERS, connectByDialog, disconnectByButton, openConnectDialog, freeUdpPort, isAlive, keepScreenshot, launch, pageLooks, savingArtifacts, sleep,
  until, waitForExit,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 4 * 60 * 1000
const ESCAPE = '\uE00C'
const OPTION = "button[@role='option']"
// Enough for the guard to let the page through quickly.
const SMALL_SET = { set: 'ardupilot', count: 60 }

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eUi) {
  const { store } = window.__e2eStores
  window.__e2eUi = {
    state() {
      const c = store('connection')
      const v = store('vehicles')
      return {
        status: c.status,
        error: c.error,
        settingsOpen: c.settingsOpen,
        transportType: c.transportType,
        tcp: { ...c.tcpConfig },
        udp: { ...c.udpConfig },
        serial: { ...c.serialConfig },
        devices: v.deviceList.map((d) => d.sysid + '/' + d.compid),
        plugin: v.activeFirmwarePlugin?.id ?? null,
      }
    },
  }
}
`

const uiState = (session) => session.value(() => window.__e2eUi.state())

async function connectedTo(session, plugin = 'ardupilot') {
  return until(`the ${plugin} vehicle identified`, async () => {
    const s = await uiState(session)
    return s.status === 'connected' && s.plugin === plugin && !s.settingsOpen ? s : null
  }, 20000)
}

// The dialog's TCP path to a vehicle on 127.0.0.1:port, until it is identified.
async function connectTcpByDialog(session, port) {
  await connectByDialog(session, { port })
  return connectedTo(session)
}

async function lookAt(session, name) {
  assert.deepEqual(await pageLooks(session, 'connection').inLocales(name), [], `catalogue keys on screen in ${name}`)
}

describe('connecting by hand', { timeout: TEST_TIMEOUT_MS * 8 }, () => {
  let app
  const peers = []
  let ptyLink
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    ptyLink = await openLink({ transport: 'pty', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(ptyLink)
    addParamServer(ptyLink.addVehicle({ systemId: 1, identity: 'arducopter' }), SMALL_SET)
    app = await launch({ serialPorts: [{ path: ptyLink.address.path, vendor: '1209', product: '1016', manufacturer: 'ArduPilot', serial: '0042' }] })
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
  })

  it('connects over TCP from the dialog and disconnects by the button', guarded(async () => {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    addParamServer(link.addVehicle({ systemId: 1, identity: 'arducopter' }), SMALL_SET)
    await openConnectDialog(app.session)
    await app.session.clickOn('[data-test="transport-tcp"]')
    await app.session.typeInto('[data-test="tcp-host"]', '127.0.0.1')
    await app.session.typeInto('[data-test="tcp-port"]', 'abc')
    assert.equal((await uiState(app.session)).tcp.port, 5760, 'letters in the port field store the default port')
    await app.session.typeInto('[data-test="tcp-port"]', String(link.address.port))
    await lookAt(app.session, 'dialog-tcp')
    await app.session.clickOn('[data-test="connect-submit"]')
    const state = await connectedTo(app.session)
    assert.deepEqual(state.tcp, { host: '127.0.0.1', port: link.address.port })
    await disconnectByButton(app.session)
  }))

  it('says why a connect failed, keeps the dialog open, and lets the user close the message', guarded(async () => {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    const { port } = link.address
    await link.close()
    await openConnectDialog(app.session)
    await app.session.clickOn('[data-test="transport-tcp"]')
    await app.session.typeInto('[data-test="tcp-port"]', String(port))
    await app.session.clickOn('[data-test="connect-submit"]')
    const box = await app.session.waitFor('[data-test="connect-error"]')
    assert.equal(await app.session.textOf(box), 'TCP connection failed. Check host address and port.')
    assert.equal((await uiState(app.session)).status, 'disconnected')
    await lookAt(app.session, 'dialog-error')
    await app.session.clickOn('[data-test="connect-error"] button')
    await until('the message gone', async () => (await uiState(app.session)).error === null)
    await app.session.clickOn('[data-test="connect-cancel"]')
    await until('the dialog closed', async () => !(await uiState(app.session)).settingsOpen)
  }))

  it('connects over UDP to a vehicle at a set remote address', guarded(async () => {
    const link = await openLink({ transport: 'udp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    addParamServer(link.addVehicle({ systemId: 1, identity: 'px4' }), { set: 'px4', count: 60 })
    const localPort = await freeUdpPort()
    await openConnectDialog(app.session)
    await app.session.clickOn('[data-test="transport-udp"]')
    await app.session.typeInto('[data-test="udp-local-port"]', String(localPort))
    await app.session.typeInto('[data-test="udp-remote-host"]', '127.0.0.1')
    await app.session.typeInto('[data-test="udp-remote-port"]', String(link.address.port))
    await lookAt(app.session, 'dialog-udp')
    await app.session.clickOn('[data-test="connect-submit"]')
    const state = await connectedTo(app.session, 'px4')
    assert.deepEqual(state.udp, { localPort, remoteHost: '127.0.0.1', remotePort: link.address.port })
    await disconnectByButton(app.session)
  }))

  it('lists the serial port udev reports, picks it, and connects over it', guarded(async () => {
    await openConnectDialog(app.session)
    await app.session.clickOn('[data-test="transport-serial"]')
    const label = `${ptyLink.address.path} (ArduPilot)`
    await app.session.waitFor('[data-test="serial-port"] button', { ms: 10000 })
    await until('the listed port chosen', async () => (await uiState(app.session)).serial.portPath === ptyLink.address.path)
    await app.session.clickOn('[data-test="serial-port"] button')
    await app.session.clickOn(OPTION, { text: label })
    await app.session.clickOn('[data-test="baud-rate"] button')
    await app.session.clickOn(OPTION, { text: '57600' })
    assert.equal((await uiState(app.session)).serial.baudRate, 57600)
    await lookAt(app.session, 'dialog-serial')
    await app.session.clickOn('[data-test="connect-submit"]')
    await connectedTo(app.session)
    await disconnectByButton(app.session)
  }))

  it('shows the lost-link notice when the link goes down and reconnects from it', guarded(async () => {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    addParamServer(link.addVehicle({ systemId: 1, identity: 'arducopter' }), SMALL_SET)
    await connectTcpByDialog(app.session, link.address.port)
    await disconnectByButton(app.session)
    const notice = await app.session.waitFor('[data-test="connection-lost"]')
    assert.match(await app.session.textOf(notice), /Connection lost/)
    await lookAt(app.session, 'lost-notice')
    await app.session.clickOn('[data-test="toast-reconnect"]')
    await connectedTo(app.session)
    await disconnectByButton(app.session)
  }))

  it('switches between two components on one link, asking first when edits are staged', guarded(async () => {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    addParamServer(link.addVehicle({ systemId: 1, identity: 'arducopter' }), SMALL_SET)
    addParamServer(link.addVehicle({ systemId: 1, componentId: 2, identity: 'gimbal' }), { set: 'gimbal' })
    await connectTcpByDialog(app.session, link.address.port)
    const first = await app.session.waitFor('[data-test="device-1-1"]', { ms: 15000 })
    const second = await app.session.waitFor('[data-test="device-1-2"]')
    assert.equal(await app.session.textOf(first), 'Copter #1')
    assert.equal(await app.session.textOf(second), 'Copter #1')
    await lookAt(app.session, 'device-selector')
    // An edit staged on component 1 (set up by script; the page that makes it is tested elsewhere).
    const staged = await until('the parameters of component 1', () => app.session.value(() => {
      const p = window.__e2eStores.store('parameters')
      if (!p.isComplete) return null
      const record = p.params[0]
      const before = record.value
      p.applyInlineEdit(record.name, String(before + 1))
      return { name: record.name, before }
    }), 20000)
    await app.session.clickOn('[data-test="device-1-2"]')
    await app.session.waitFor('.gd-box')
    await keepScreenshot(app.session, 'connection-device-switch-ask-en-1280x800')
    await app.session.clickOn('.gd-cancel')
    assert.deepEqual((await app.session.value(() => window.__e2eStores.store('vehicles').activeDeviceId)), 257)
    await app.session.clickOn('[data-test="device-1-2"]')
    await app.session.clickOn('.gd-confirm')
    await until('component 2 active', async () => (await app.session.value(() => window.__e2eStores.store('vehicles').activeDeviceId)) === 258)
    const after = await app.session.value((name) => {
      const device = window.__e2eStores.store('vehicles').devices.get(257)
      return { value: device.paramState.params.find((p) => p.name === name).value, staged: window.__e2eStores.store('parameters').modifiedCount }
    }, staged.name)
    assert.deepEqual(after, { value: staged.before, staged: 0 }, 'the unwritten edit stayed in the first component\'s record')
    await disconnectByButton(app.session)
  }))

  it('holds the parameters page back until a vehicle is there, and opens the dialog from it', guarded(async () => {
    await app.session.value(() => window.__e2eStores.router.push('/parameters'))
    const guard = await app.session.waitFor('[data-test="connection-guard"][data-state="disconnected"]')
    assert.match(await app.session.textOf(guard), /Not Connected/)
    await lookAt(app.session, 'guard-disconnected')
    await app.session.clickOn('[data-test="guard-connect"]')
    await until('the dialog open', async () => (await uiState(app.session)).settingsOpen)
    await app.session.pressKeys(ESCAPE)
    await until('the dialog closed by Escape', async () => !(await uiState(app.session)).settingsOpen)
    await app.session.value(() => window.__e2eStores.router.push('/'))
  }))

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})

describe('the quit dialog', { timeout: TEST_TIMEOUT_MS * 6 }, () => {
  let app
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  async function fresh() {
    await app?.close()
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
  }
  const pressClose = () => app.session.clickOn('.wc-close')

  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
  })

  it('Cancel keeps the program running well past the countdown', guarded(async () => {
    await fresh()
    // Looked at in every language and size, each time cancelled before it runs out.
    for (const locale of ['en', 'zh-CN']) {
      await app.session.value((l) => window.__e2eStores.setLocale(l), locale)
      for (const size of LOOK_SIZES) {
        await app.session.setWindowRect(size)
        await pressClose()
        await app.session.waitFor('[data-test="quit-countdown"]')
        await keepScreenshot(app.session, `connection-quit-countdown-${locale}-${size.width}x${size.height}`)
        await app.session.clickOn('[data-test="quit-cancel"]')
      }
    }
    await app.session.value(() => window.__e2eStores.setLocale('en'))
    await pressClose()
    const countdown = await app.session.waitFor('[data-test="quit-countdown"]')
    assert.match(await app.session.textOf(countdown), /Quitting in [34] s/)
    await app.session.clickOn('[data-test="quit-cancel"]')
    await sleep(6000)
    assert.ok(isAlive(app.pid), 'the program quit although the user cancelled')
  }))

  it('a second close keeps one dialog; Escape stops it too', guarded(async () => {
    await pressClose()
    await app.session.waitFor('[data-test="quit-countdown"]')
    await app.session.value(() => window.__PELLAN__.invoke('plugin:window|close'))
    const dialogs = await app.session.findElements('[role="dialog"]')
    assert.equal(dialogs.length, 1)
    await app.session.pressKeys(ESCAPE)
    await sleep(6000)
    assert.ok(isAlive(app.pid), 'the program quit after Escape')
  }))

  it('quits by itself about 4 s after the close when nothing is pressed', guarded(async () => {
    await pressClose()
    await app.session.waitFor('[data-test="quit-countdown"]')
    assert.ok(await waitForExit(app.pid, 9000), 'the program still runs 9 s after the close')
    app.session.deleted = true
  }))

  it('never quits by itself while the vehicle is armed, names why, and quits on Quit', guarded(async () => {
    await fresh()
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    addParamServer(vehicle, SMALL_SET)
    vehicle.state.armed = true
    await connectTcpByDialog(app.session, link.address.port)
    await until('armed seen', () => app.session.value(() => window.__e2eStores.store('telemetry').armed))
    await pressClose()
    const blockers = await app.session.waitFor('[data-test="quit-blockers"]')
    assert.match(await app.session.textOf(blockers), /armed/)
    await lookAt(app.session, 'quit-armed')
    await sleep(7000)
    assert.ok(isAlive(app.pid), 'the program quit by itself with an armed vehicle')
    // The window goes with the click, so the click's own answer may never come.
    await app.session.clickOn('[data-test="quit-confirm"]').catch(() => {})
    assert.ok(await waitForExit(app.pid, 5000), 'Quit did not end the program')
    app.session.deleted = true
  }))
})
