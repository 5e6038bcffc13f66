// The flight simulation page in the real window, by clicks and keys: the copter's simulator program
// downloaded from our build mirror stand-in (HTTPS with the test CA), the home set on the picker's
// map, a frame model chosen, then Start with TCP forwarding: the stand-in simulator runs with the
// page's command line, the program connects to it through the forwarder, a second ground station
// shares the vehicle, a console command reaches the simulator, Stop ends it all. Then a start that
// fails, and Start again.

import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { startTileServer } from '../peers/maps/tiles.mjs'
import { buildSitlPrograms } from '../peers/sitl/programs.mjs'
import { startSitlMirror } from '../peers/sitl/mirror.mjs'
import { RECORD_FILE, freeInstance, sitlPort } from '../peers/sitl/sitl.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { connectGcs } from '../peers/vehicle/gcs.mjs'
import {
  freePort, isAlive, keepScreenshot, launch, LOOK_SIZES, pageLooks, rawKeys, savingArtifacts,
  scrollTo, STORE_HELPERS, typeInto, until, waitForExit,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 120000
const PEER_LIFETIME_MS = 8 * 60 * 1000
const APP_ID = 'com.orvane.pellan'
const HOME = { lat: '22.3456789', lng: '113.9876543' }
// The copter program padded, and paced, so that the download's progress can be seen.
const PROGRAM_SIZE = 512 * 1024
const PACE = 'throttled:262144'
const COPTER_LATEST = '/sitl-mirror/Copter/latest/SITL_x86_64_linux_gnu/arducopter'

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eSim) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  window.__e2eSim = {
    setLocale: window.__e2eStores.setLocale,
    state() {
      const sim = store('simulation')
      const connection = store('connection')
      return {
        route: window.__e2eStores.router.currentRoute.value.name,
        status: sim.sitlStatus,
        link: connection.status,
        transport: connection.transportType,
        vehicles: store('vehicles').deviceList.map((d) => d.sysid ?? d.systemId ?? null),
        savedLink: localStorage.getItem('connection-config'),
        saved: JSON.parse(localStorage.getItem('sitl-config') || 'null'),
      }
    },
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    disabled: (css) => document.querySelector(css)?.disabled ?? null,
    console: () => store('simulation').consoleOutput.map((l) => l.text),
  }
}
`

const state = (s) => s.value(() => window.__e2eSim.state())
const text = (s, css) => s.value((c) => window.__e2eSim.text(c), css)
const all = (s, css) => s.value((c) => window.__e2eSim.all(c), css)
const disabled = (s, css) => s.value((c) => window.__e2eSim.disabled(c), css)
const consoleLines = (s) => s.value(() => window.__e2eSim.console())
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)
const waitStatus = (s, want, ms = 15000) => until(`the simulator ${want}`, async () => (await state(s)).status === want, ms)
const waitConsole = (s, want, ms = 15000) => until(`the console line "${want}"`, async () =>
  (await consoleLines(s)).find((l) => l.includes(want)) ?? null, ms)

async function press(s, css) {
  await scrollTo(s, css)
  await s.clickOn(css)
}

// The stand-in's record of how it was started, newest last.
function starts(workdir) {
  const file = join(workdir, RECORD_FILE)
  return existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []
}

describe('the flight simulation page in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let ca
  let mirror
  let tiles
  let programsDir
  let app
  let s
  let sitlDir
  const peers = []
  let looks
  // An instance other than the default 0, on a port nothing else holds.
  let instance
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    ca = makeTestCa()
    programsDir = mkdtempSync(join(tmpdir(), 'pellan-sitl-programs-'))
    mirror = await startSitlMirror({ tls: ca, programs: buildSitlPrograms(programsDir), size: PROGRAM_SIZE, lifetimeMs: PEER_LIFETIME_MS })
    mirror.mode(COPTER_LATEST, PACE)
    tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    const origin = tiles.origin
    app = await launch({
      env: { PELLAN_SITL_MIRROR_URL: mirror.base, SSL_CERT_FILE: ca.caCertFile },
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      storage: {
        'map-services': JSON.stringify({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin }, tdtKey: '', terrainUrl: '' }),
        'mission-map-provider': 'osm',
      },
    })
    looks = pageLooks(app.session, 'simulation')
    instance = await freeInstance(7)
    s = app.session
    sitlDir = join(app.home.env.XDG_DATA_HOME, APP_ID, 'sitl')
    await s.setWindowRect(LOOK_SIZES[0])
    await s.executeScript(PAGE_HELPERS)
    await s.clickOn('[data-nav=utilities]')
    await s.clickOn('*', { text: 'Flight Simulation' })
    await until('the simulation page', async () => (await state(s)).route === 'simulation')
    await s.waitFor('[data-test=sim-page]')
  })
  after(async () => {
    for (const peer of peers.reverse()) await Promise.resolve(peer.close()).catch(() => {})
    await app?.close()
    await mirror?.stop()
    await tiles?.stop()
    ca?.remove()
    if (programsDir) rmSync(programsDir, { recursive: true, force: true })
  })

  it('downloads the copter\'s simulator program from the mirror, with its progress', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    assert.equal(await text(s, '[data-test=sim-vehicle-copter]'), 'Copter Download')
    assert.equal(await disabled(s, '[data-test=sim-start]'), true)
    await looks.inLocales('first')

    await press(s, '[data-test=sim-download]')
    await s.waitFor('[data-test=sim-progress]')
    await waitText(s, '[data-test=sim-progress]', '%')
    await looks.inLocales('downloading')
    await until('the download done', async () => (await state(s)).status === 'stopped' && (await text(s, '[data-test=sim-progress]')) === null, 30000)
    assert.equal(await text(s, '[data-test=sim-vehicle-copter]'), 'Copter Ready')
    await waitConsole(s, `[SITL] Download complete: ${PROGRAM_SIZE} bytes`)
    assert.deepEqual(mirror.requests.filter((r) => r.path.startsWith('/sitl-mirror/')).map((r) => r.path), [COPTER_LATEST])
    const installed = statSync(join(sitlDir, 'ArduCopter'))
    assert.equal(installed.mode & 0o777, 0o755)
    assert.equal(installed.size, PROGRAM_SIZE)
    assert.ok(!existsSync(join(sitlDir, 'ArduCopter.download')))
    assert.equal(await disabled(s, '[data-test=sim-start]'), false)
  }))

  it('sets the home on the picker and chooses a frame model', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await press(s, '[data-test=sim-home-card]')
    await s.waitFor('[data-test=sim-home-map] .leaflet-tile-loaded', { ms: 15000 })
    await typeInto(s, '[data-test=sim-home-lat]', HOME.lat)
    await typeInto(s, '[data-test=sim-home-lng]', HOME.lng)
    await looks.inLocales('home-picker')
    await press(s, '[data-test=sim-home-confirm]')
    await waitText(s, '[data-test=sim-home-card]', `${HOME.lat}, ${HOME.lng}`)
    assert.equal((await state(s)).saved.homeLat, Number(HOME.lat))

    await press(s, '[data-test=sim-model-button]')
    await s.waitFor('[data-test=sim-model-quad]')
    await looks.inLocales('model-picker')
    await press(s, '[data-test=sim-model-quad]')
    await waitText(s, '[data-test=sim-model-button]', 'quad')
    assert.equal((await state(s)).saved.model, 'quad')
  }))

  it('starts with TCP forwarding, flies the vehicle through the forwarder and shares it, then stops', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    const forwardPort = await freePort()
    await typeInto(s, '[data-test=sim-instance]', String(instance))
    await press(s, '[data-test=sim-forward-tcp]')
    await typeInto(s, '[data-test=sim-forward-tcp-port]', String(forwardPort))
    // A number field emptied and left keeps its last number.
    await typeInto(s, '[data-test=sim-speed]', '')
    await press(s, '[data-test=sim-extra-args]')
    assert.equal((await state(s)).saved.speedup, 1)
    const savedLinkBefore = (await state(s)).savedLink

    await press(s, '[data-test=sim-start]')
    await waitStatus(s, 'running')
    await waitConsole(s, '[SITL] Started with PID:')
    await waitText(s, '[data-test=sim-tag-tcp]', `TCP :${sitlPort(instance)}`)
    await waitText(s, '[data-test=sim-tag-forward-tcp]', String(forwardPort))

    // The simulator got the page's command line, its working folder and environment.
    const workdir = join(sitlDir, 'quad')
    const run = await until('the simulator started', () => starts(workdir).at(-1), 15000)
    assert.deepEqual(run.argv, ['-Mquad', `-O${HOME.lat},${HOME.lng},200,0`, '-s1', '--serial0', 'tcp:0', '--instance', String(instance), '--sysid', '1'])
    assert.equal(run.cwd, workdir)
    assert.equal(run.HOME, workdir)
    assert.ok(run.PATH.startsWith(`${sitlDir}:${workdir}:`), run.PATH)

    // Auto-connect through the forwarder: the vehicle shows in the bars.
    await waitConsole(s, `[SITL] Auto-connected via TCP 127.0.0.1:${forwardPort}`, 30000)
    await until('the simulated vehicle', async () => (await state(s)).vehicles.length === 1, 15000)
    assert.equal((await state(s)).link, 'connected')

    // Another ground station shares the vehicle through the forwarder.
    const gcs = await connectGcs({ transport: 'tcp', port: forwardPort })
    peers.push(gcs)
    await gcs.waitForFrame({ name: 'HEARTBEAT' }, { timeoutMs: 10000 })
    await waitText(s, '[data-test=sim-forward-tcp-clients]', '2')
    assert.equal((await all(s, '[data-test=sim-forward-tcp-peers] li, [data-test=sim-forward-tcp-peers] > *')).filter((t) => t.startsWith('127.0.0.1:')).length, 2)

    // A console command reaches the simulator; ↑ brings it back.
    await typeInto(s, '[data-test=sim-console-input]', 'status')
    await waitConsole(s, '> status')
    await waitConsole(s, 'stdin: status')
    const input = await s.waitFor('[data-test=sim-console-input]')
    await s.sendKeys(input, '\uE013')
    assert.equal(await s.value(() => document.querySelector('[data-test=sim-console-input]').value), 'status')
    await typeInto(s, '[data-test=sim-console-input]', '', { commit: false })
    await looks.inLocales('running-console')
    await scrollTo(s, '[data-test=sim-forward-card]', 'start')
    await looks.inLocales('running-forwarding')

    await press(s, '[data-test=sim-stop]')
    await waitStatus(s, 'stopped')
    await waitConsole(s, '[SITL] Process exited (code: null, signal: null)')
    await until('the link to the simulator dropped', async () => (await state(s)).link === 'disconnected', 10000)
    await until('the simulator gone', () => !isAlive(run.pid), 5000)
    await until('the second station dropped by the forwarder', () => gcs.closed(), 5000)
    assert.equal(await text(s, '[data-test=sim-tag-forward-tcp]'), null)
    // The user's own saved link is back once the auto-connect is over.
    assert.equal((await state(s)).savedLink, savedLinkBefore)
  }))

  it('a start that fails says why, and Start works again once the cause is gone', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    // A plain file where the model's working folder would be.
    await press(s, '[data-test=sim-model-button]')
    await press(s, '[data-test=sim-model-hexa]')
    const blocker = join(sitlDir, 'hexa')
    writeFileSync(blocker, 'not a folder')
    await press(s, '[data-test=sim-start]')
    await waitStatus(s, 'error')
    await waitConsole(s, '[SITL] Start failed:')
    assert.ok(await text(s, '[data-test=sim-error]'))
    assert.equal(await disabled(s, '[data-test=sim-start]'), false)
    await looks.inLocales('start-failed')

    rmSync(blocker)
    await press(s, '[data-test=sim-start]')
    await waitStatus(s, 'running')
    await until('the second run', () => starts(join(sitlDir, 'hexa')).length === 1, 15000)
    assert.equal(await text(s, '[data-test=sim-error]'), null)
    await press(s, '[data-test=sim-stop]')
    await waitStatus(s, 'stopped')
  }))

  it('quitting while the simulator runs says so, and leaves no simulator behind', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await press(s, '[data-test=sim-start]')
    await waitStatus(s, 'running')
    const run = await until('the third run', () => starts(join(sitlDir, 'hexa'))[1], 15000)
    const quitDialog = async () => {
      await s.clickOn('.wc-close')
      return s.waitFor('[data-test="quit-countdown"]')
    }
    for (const locale of ['en', 'zh-CN']) {
      await s.value((l) => window.__e2eSim.setLocale(l), locale)
      await quitDialog()
      await keepScreenshot(s, `simulation-quit-${locale}-${LOOK_SIZES[0].width}x${LOOK_SIZES[0].height}`)
      looks.note(`quit-${locale}`, await rawKeys(s))
      await s.clickOn('[data-test="quit-cancel"]')
    }
    await s.value(() => window.__e2eSim.setLocale('en'))
    await quitDialog()
    assert.ok((await text(s, '[role=dialog]')).includes('The flight simulator is running; quitting stops it.'))
    // The window goes with the click, so the click's own answer may never come.
    await s.clickOn('[data-test="quit-confirm"]').catch(() => {})
    assert.ok(await waitForExit(app.pid, 8000), 'the program still runs')
    s.deleted = true
    await until('the simulator ended with the program', () => !isAlive(run.pid), 5000)
    await until('its port closed', () => portClosed(sitlPort(instance)), 5000)
  }))

  it('showed no catalogue key in any state it looked at', () => {
    // The documentation links show their site's domain, which looks like a key.
    assert.deepEqual(looks.rawKeys().filter((k) => !k.endsWith(': ardupilot.org')), [])
  })
})

function portClosed(port) {
  return new Promise((resolve) => {
    import('node:net').then(({ connect }) => {
      const socket = connect(port, '127.0.0.1')
      socket.once('connect', () => { socket.destroy(); resolve(false) })
      socket.once('error', () => resolve(true))
    })
  })
}
