// The RTK page in the real window, by clicks and keys: an NTRIP caster over TLS (our own test CA,
// trusted through SSL_CERT_FILE) with a wrong and then the right password, a base receiver on a
// serial port (a pseudo-terminal the mocked udev lists) and one on TCP. Each time the test vehicle
// must get exactly the RTCM frames the source sent, and reach RTK Fixed on the caster's stream.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { startSerialBase, startTcpBase } from '../peers/ntrip/base.mjs'
import { startCaster } from '../peers/ntrip/caster.mjs'
import { messageNumber, splitFrames } from '../peers/ntrip/rtcm.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { LOOK_SIZES, STORE_HELPERS, launch, pageLooks, savingArtifacts, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 6 * 60 * 1000
const USER = 'rover'
const PASSWORD = 'Kx7-secret-pw'
const MOUNT = 'RTCM3'
// GPS_RTCM_DATA carries four pieces of 180 bytes at most.
const MAX_RELAYED_FRAME = 720
const OPTION = "button[@role='option']"

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eRtk) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  window.__e2eRtk = {
    setLocale: window.__e2eStores.setLocale,
    connect: window.__e2eStores.connect,
    state() {
      const r = store('rtk')
      return {
        route: window.__e2eStores.router.currentRoute.value.name,
        vehicle: store('connection').status,
        status: r.status,
        sourceType: r.sourceType,
        saved: localStorage.getItem('rtk-config'),
      }
    },
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    activeTab: () => textOf(document.querySelector('[data-test=rtk-page] [role=tab][aria-selected=true]')),
    console: () => JSON.stringify(window.__e2eConsole || []),
  }
}
`

const state = (s) => s.value(() => window.__e2eRtk.state())
const text = (s, css) => s.value((c) => window.__e2eRtk.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2eRtk.all(c, a), css, attribute)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)

async function openTab(s, label) {
  await s.clickOn("button[@role='tab']", { text: label })
  await until(`the ${label} tab`, async () => (await s.value(() => window.__e2eRtk.activeTab())) === label)
}

async function pressConnect(s, label) {
  await s.clickOn("button[@data-test='rtk-connect']", { text: label })
}

// The frames of what a source sent that fit GPS_RTCM_DATA, and how many did not.
function relayable(bytes) {
  const { frames } = splitFrames(bytes)
  const fit = frames.filter((f) => f.length <= MAX_RELAYED_FRAME)
  return { frames: fit, tooLong: frames.length - fit.length }
}

// The vehicle's frames since `from` are the source's relayable frames from the first one it got,
// in order and byte for byte; gives how many.
function assertRelayedExactly(vehicle, from, sentBytes) {
  const got = vehicle.rtcm.frames.slice(from)
  const { frames } = relayable(sentBytes)
  assert.ok(got.length >= 5, `the vehicle got ${got.length} frames`)
  const start = frames.findIndex((f) => f.equals(got[0]))
  assert.ok(start >= 0, 'the first frame the vehicle got was sent by the source')
  const span = frames.slice(start, start + got.length)
  assert.equal(Buffer.concat(got).length, Buffer.concat(span).length)
  assert.ok(Buffer.concat(got).equals(Buffer.concat(span)), 'the vehicle got the source\'s frames byte for byte')
  assert.equal(vehicle.rtcm.bad, 0)
  return got.length
}

describe('the RTK page in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let app
  let ca
  let caster
  let serialBase
  let vehicle
  const peers = []
  let looks
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    ca = makeTestCa({ hosts: ['127.0.0.1', 'localhost'] })
    caster = await startCaster({
      tls: { certFile: ca.certFile, keyFile: ca.keyFile },
      users: { [USER]: PASSWORD },
      mountpoints: { [MOUNT]: { mode: 'http' } },
      maxLifetimeMs: PEER_LIFETIME_MS,
    })
    peers.push(caster)
    // A pty drops what nobody reads: the base starts once the program has the port open.
    serialBase = await startSerialBase({ seed: 3, rate: 2, paused: true })
    peers.push(serialBase)
    app = await launch({ serialPorts: [{ path: serialBase.path, vendor: '1546', product: '01a9', manufacturer: 'u-blox' }], env: { SSL_CERT_FILE: ca.caCertFile } })
    looks = pageLooks(app.session, 'rtk')
    const s = app.session
    await s.setWindowRect(LOOK_SIZES[0])
    await s.executeScript(PAGE_HELPERS)
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push({ stop: () => link.close() })
    vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    assert.equal(await s.value((port) => window.__e2eRtk.connect('tcp', { host: '127.0.0.1', port }), link.address.port), 'connected')
    await s.clickOn('[data-nav=rtk]')
    await until('the RTK page', async () => (await state(s)).route === 'rtk')
  })
  after(async () => {
    for (const peer of peers.reverse()) await Promise.resolve(peer.stop()).catch(() => {})
    await app?.close()
    ca?.remove()
  })

  it('relays an NTRIP caster over TLS: a wrong password says so, the right one brings RTK Fixed', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    const s = app.session
    await openTab(s, 'Settings')
    await s.clickOn('[data-source=ntrip]')
    await s.typeInto('[data-field=ntripHost] input', 'localhost')
    await s.typeInto('[data-field=ntripPort] input', String(caster.port))
    await s.typeInto('[data-field=ntripMount] input', MOUNT)
    await s.typeInto('[data-field=ntripUser] input', USER)
    await s.typeInto('[data-field=ntripPass] input', 'not-the-password')
    assert.equal(await text(s, '[data-test=rtk-password-unencrypted]'), 'TLS is off: the password is sent unencrypted.')
    await looks.inLocales('settings-ntrip')

    await s.clickOn('[data-field=useTls]')
    await until('the notice gone with TLS on', async () => (await text(s, '[data-test=rtk-password-unencrypted]')) === null)
    await pressConnect(s, 'Connect')
    await waitText(s, '[data-test=rtk-error]', 'Bad NTRIP response: HTTP/1.1 401 Unauthorized', 20000)
    assert.equal((await state(s)).status, 'disconnected')
    assert.equal(caster.requests.length, 1)
    assert.equal(await text(s, '[data-test=rtk-connect]'), 'Connect')

    await s.typeInto('[data-field=ntripPass] input', PASSWORD)
    const from = vehicle.rtcm.frames.length
    await pressConnect(s, 'Connect')
    await waitText(s, '[data-test=rtk-connect]', 'Disconnect', 20000)
    assert.equal(await text(s, '[data-test=rtk-error]'), null)
    const request = caster.requests.at(-1)
    assert.equal(request.path, `/${MOUNT}`)
    assert.equal(request.headers.authorization, `Basic ${Buffer.from(`${USER}:${PASSWORD}`).toString('base64')}`)
    const saved = JSON.parse((await state(s)).saved)
    assert.equal(saved.ntripConfig.useTls, true)
    assert.equal(saved.ntripConfig.password, undefined)

    await openTab(s, 'Status')
    await waitText(s, '[data-test=rtk-fix]', 'RTK Fixed', 30000)
    await waitText(s, '[data-card=base] [data-field=Lat]', '45.0000000')
    assert.equal(await text(s, '[data-card=base] [data-field=Lng]'), '-10.0000000')
    assert.equal(await text(s, '[data-card=base] [data-field=Alt]'), '100.00 m')
    await until('every constellation and the base active', async () => {
      const active = await all(s, '[data-card=systems] [data-system]', 'data-active')
      return active.length === 5 && active.every((a) => a === 'true')
    }, 15000)
    const messages = await all(s, '[data-card=messages] [data-message]', 'data-message')
    for (const key of ['Rtcm1005', 'Rtcm1077', 'Rtcm1087', 'Rtcm1097', 'Rtcm1127']) assert.ok(messages.includes(key), `${key} counted`)
    assert.match(await text(s, '[data-card=source] [data-field=bytesInjected]'), /^\d+(\.\d)? (B|KB)$/)
    assert.match(await text(s, '[data-card=source] [data-field=status]'), /Connected/)
    assert.ok(caster.ggas.length >= 1, 'the caster got the vehicle position')
    // The stream holds a 1077 near 1 KB every 10th epoch: counted as not relayed once it has come.
    await waitText(s, '[data-card=source] [data-field=notRelayed]', '1', 15000)
    await looks.inLocales('status')

    await openTab(s, 'Settings')
    await pressConnect(s, 'Disconnect')
    await until('disconnected', async () => (await state(s)).status === 'disconnected')
    await until('the caster sees the link gone', () => caster.connections() === 0)
    const relayed = assertRelayedExactly(vehicle, from, caster.sent(MOUNT))
    const shownCounts = await s.value(() => ({ ...window.__e2eStores.store('rtk').messagesCount }))
    const counted = Object.values(shownCounts).reduce((n, c) => n + c, 0)
    assert.equal(counted - Number(await s.value(() => window.__e2eStores.store('rtk').framesNotRelayed)), relayed)

    const logged = await s.value(() => window.__e2eRtk.console())
    assert.ok(!logged.includes(PASSWORD), 'the password is in no console line')
    assert.ok(!(await state(s)).saved.includes(PASSWORD))
  }))

  it('relays a base receiver on a serial port', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openTab(s, 'Settings')
    await s.clickOn('[data-source=serial]')
    await s.clickOn('[data-test=rtk-refresh-ports]')
    await s.clickOn('[data-field=portPath] .bd-button')
    await s.clickOn(OPTION, { text: `${serialBase.path} (u-blox)` })
    const from = vehicle.rtcm.frames.length
    await pressConnect(s, 'Connect')
    await waitText(s, '[data-test=rtk-connect]', 'Disconnect')
    serialBase.start()
    await openTab(s, 'Status')
    await until('frames from the serial base', async () => vehicle.rtcm.frames.length - from >= 10, 20000)
    await openTab(s, 'Settings')
    await pressConnect(s, 'Disconnect')
    await until('disconnected', async () => (await state(s)).status === 'disconnected')
    assertRelayedExactly(vehicle, from, serialBase.sent())
  }))

  it('relays a base receiver on TCP', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const base = await startTcpBase({ seed: 7, rate: 2 })
    peers.push(base)
    await openTab(s, 'Settings')
    await s.clickOn('[data-source=tcp]')
    await s.typeInto('[data-field=tcpHost] input', '127.0.0.1')
    await s.typeInto('[data-field=tcpPort] input', String(base.port))
    const from = vehicle.rtcm.frames.length
    await pressConnect(s, 'Connect')
    await waitText(s, '[data-test=rtk-connect]', 'Disconnect')
    await until('frames from the TCP base', async () => vehicle.rtcm.frames.length - from >= 10, 20000)
    await pressConnect(s, 'Disconnect')
    await until('disconnected', async () => (await state(s)).status === 'disconnected')
    assertRelayedExactly(vehicle, from, base.sent())
    const numbers = new Set(vehicle.rtcm.frames.slice(from).map(messageNumber))
    assert.ok(numbers.has(1077) && numbers.has(1127))
    assert.equal((await state(s)).sourceType, 'tcp')
  }))

  it('showed no catalogue key in any state it looked at', () => {
    assert.deepEqual(looks.rawKeys(), [])
  })
})
