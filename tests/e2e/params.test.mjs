// Parameters and MAVLink FTP in the real window: the program downloads a vehicle's whole parameter
// set (ArduPilot through the packed file over MAVLink FTP, PX4 by the list), writes a staged edit
// with confirmation, round-trips a parameter file, and browses and downloads the vehicle's files.
// The vehicle's parameter and FTP servers are the independent check of both transfers.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { addFtpServer } from '../peers/vehicle/ftp.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { STORE_HELPERS, freeUdpPort, launch, savingArtifacts, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 3 * 60 * 1000

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eParams) {
  const { store } = window.__e2eStores
  window.__e2eParams = {
    store,
    router: window.__e2eStores.router,
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    params() {
      const p = store('parameters')
      return {
        plugin: store('vehicles').activeFirmwarePlugin?.id ?? null,
        loading: p.loading,
        total: p.paramTotal,
        complete: p.isComplete,
        values: Object.fromEntries(p.params.map((r) => [r.name, r.value])),
        defaults: Object.fromEntries(p.params.map((r) => [r.name, r.default])),
      }
    },
  }
}
`


const connect = (session, type, config) => session.value((t, c) => window.__e2eParams.connect(t, c), type, config)
const disconnect = (session) => session.value(() => window.__e2eParams.disconnect())
const params = (session) => session.value(() => window.__e2eParams.params())

// Waits for a complete download and checks every value against the vehicle's own.
async function downloaded(session, server, plugin, timeoutMs = 30000) {
  const state = await until(`the whole parameter set (${plugin})`, async () => {
    const s = await params(session)
    return s.plugin === plugin && s.complete && !s.loading ? s : null
  }, timeoutMs)
  const expected = server.values()
  assert.equal(state.total, Object.keys(expected).length)
  const wrong = Object.entries(expected).filter(([name, value]) => Math.fround(state.values[name]) !== Math.fround(value))
  assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} parameters differ from the vehicle's`)
  return state
}

describe('parameters and MAVLink FTP in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let app
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
  })

  async function tcpVehicle(identity) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity })
    const ftp = addFtpServer(vehicle, { files: { '/APM/LOGS/00000001.BIN': logBytes(5000), '/APM/scripts/hello.lua': new TextEncoder().encode('print("hi")\n') } })
    const server = addParamServer(vehicle, { set: 'ardupilot', ftp })
    assert.equal(await connect(app.session, 'tcp', { host: '127.0.0.1', port: link.address.port }), 'connected')
    return { link, vehicle, ftp, server }
  }

  it('downloads an ArduPilot set through the packed file, writes an edit and round-trips a parameter file', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { link, ftp, server } = await tcpVehicle('arducopter')
    const state = await downloaded(app.session, server, 'ardupilot')
    assert.ok(ftp.requests.some((r) => r.path?.startsWith('@PARAM/param.pck')), 'the packed file was not read')
    assert.equal(link.frames({ name: 'PARAM_REQUEST_LIST' }).length, 0, 'the list was requested although the pack arrived')
    assert.ok(Object.entries(state.defaults).some(([name, d]) => d !== state.values[name]), 'no default differs: the file with defaults was not used')

    // A confirmed write: staged, written, echoed, and no longer staged.
    const name = 'BATT_CAPACITY'
    const written = await app.session.value(async (n) => {
      const p = window.__e2eParams.store('parameters')
      const before = p.params.find((r) => r.name === n).value
      p.applyInlineEdit(n, String(before + 100))
      const staged = p.modifiedCount
      const result = await p.writeToFC()
      return { before, staged, result, after: p.modifiedCount, value: p.params.find((r) => r.name === n).value }
    }, name)
    assert.equal(written.staged, 1)
    assert.deepEqual({ success: written.result.success, failed: written.result.failed }, { success: 1, failed: [] })
    assert.equal(written.after, 0)
    assert.equal(server.values()[name], written.before + 100)
    assert.equal(written.value, written.before + 100)

    // Export, change two lines, import: the changed values are staged, the rest are the same.
    const imported = await app.session.value(() => {
      const p = window.__e2eParams.store('parameters')
      const text = p.exportParams()
      const lines = text.split('\n')
      const edited = lines.map((line) => {
        const [n, v] = line.split(',')
        if (n === 'BATT_LOW_VOLT') return `${n},${Number(v) + 0.5}`
        if (n === 'RC1_MIN') return `${n},${Number(v) + 5}` // calibration: left alone by default
        return line
      })
      const result = p.importParams(edited.join('\n'))
      return { lines: lines.length, total: p.paramTotal, result, staged: Object.keys(p.modifiedParams) }
    })
    assert.equal(imported.lines, imported.total)
    assert.deepEqual(imported.staged, ['BATT_LOW_VOLT'])
    assert.deepEqual({ loaded: imported.result.loaded, missed: imported.result.missed }, { loaded: 1, missed: 0 })
    await app.session.value(() => window.__e2eParams.store('parameters').restoreAll())
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('downloads a PX4 set by the list over UDP', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const localPort = await freeUdpPort()
    const link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: localPort }, maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity: 'px4' })
    const server = addParamServer(vehicle, { set: 'px4', count: 300, faults: { dropList: 0.1, dropListPasses: 1 } })
    assert.equal(await connect(app.session, 'udp', { localPort, remoteHost: '127.0.0.1', remotePort: link.address.port }), 'connected')
    await downloaded(app.session, server, 'px4')
    assert.ok(link.frames({ name: 'PARAM_REQUEST_READ' }).length > 0, 'the gaps were not asked for one by one')
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('lists the vehicle\'s files in the file browser and downloads one', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { ftp } = await tcpVehicle('arducopter')
    await app.session.value(() => window.__e2eParams.router.push('/mavftp'))
    const root = await until('the root listing', async () => {
      const s = await app.session.value(() => {
        const b = window.__e2eParams.store('mavFtpBrowser')
        return { path: b.selectedPath, loading: b.loading, names: b.entries.map((e) => e.name) }
      })
      return s.path === '/' && !s.loading ? s : null
    }, 20000)
    assert.deepEqual(root.names, ['APM'])
    const listing = await app.session.value(async () => {
      const b = window.__e2eParams.store('mavFtpBrowser')
      await b.openPath('/APM/LOGS')
      const entry = b.entries.find((e) => e.name === '00000001.BIN')
      const bytes = await b.downloadEntry(entry, { returnData: true })
      return { entries: b.entries, bytes: Array.from(bytes), transfers: b.transfers.map((t) => t.status) }
    })
    assert.deepEqual(listing.entries, [{ name: '00000001.BIN', isDirectory: false, size: 5000 }])
    assert.deepEqual(listing.bytes, Array.from(ftp.file('/APM/LOGS/00000001.BIN')))
    assert.deepEqual(listing.transfers, ['completed'])
    const rows = await app.session.value(() => document.querySelectorAll('tbody tr').length)
    assert.equal(rows, 1, 'the page does not show the listing')
    await app.session.value(() => window.__e2eParams.router.push('/'))
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})

function logBytes(length) {
  const bytes = new Uint8Array(length)
  for (let i = 0; i < length; i++) bytes[i] = (i * 31 + (i >> 8)) & 0xff
  return bytes
}
