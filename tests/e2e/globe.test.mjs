// The 3-D globe in the real window: the flight-data page's live view with the test vehicle moving,
// against the terrain and tile stand-ins over HTTPS; and the replay page's 3-D mode on a generated log.

import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeTestCa } from '../peers/tls/ca.mjs'
import { startTerrainServer } from '../peers/maps/terrain.mjs'
import { startTileServer } from '../peers/maps/tiles.mjs'
import { writeTlog } from '../peers/vehicle/tlog.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { EXPOSED_HELPER, STORE_HELPERS, frameUp, launch, lookAtSizes, reloadInLocale, reloadPage, savingArtifacts, sleep, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 4 * 60 * 1000
const APP_ID = 'com.orvane.pellan'
// Metres per degree of latitude, near enough for moving the vehicle.
const M_PER_DEG = 111195


// The live view's component, its trail count from the info line, its Follow button.
const liveState = async (session) => {
  await session.executeScript(EXPOSED_HELPER)
  return session.value(() => {
  const root = document.querySelector('[data-test="cesium-3d-map"]')
  if (!root) return null
  const info = root.querySelector('[data-test="globe-info"]')?.innerText ?? ''
  const pts = /(\d+) pts/.exec(info)
  const terrain = root.querySelector('[data-test="globe-terrain"]')
  return {
    info,
    points: pts ? Number(pts[1]) : null,
    following: root.querySelector('[data-test="globe-follow"]')?.getAttribute('aria-pressed') === 'true',
    terrainOn: terrain?.classList.contains('active') ?? null,
    flatChosen: root.querySelector('[data-test="terrain-flat"]')?.classList.contains('active') ?? null,
    hint: !!root.querySelector('[data-test="globe-nav-hint"]'),
    model: window.__e2eExposed('Cesium3DMap')?.modelPosition?.() ?? null,
    canvas: !!root.querySelector('canvas'),
  }
  })
}

const setStorage = (session, entries) => session.value((e) => {
  for (const [key, value] of Object.entries(e)) localStorage.setItem(key, value)
}, entries)

// The page's resource list stops at 250 entries unless told otherwise; the globe alone asks for more.
const keepAllResources = (session) => session.value(() => performance.setResourceTimingBufferSize(100000))

async function reload(session) {
  await reloadPage(session)
  await frameUp(session)
  await keepAllResources(session)
}

describe('3-D globe in the real window', { timeout: TEST_TIMEOUT_MS * 4 }, () => {
  let ca
  let tiles
  let terrain
  let link
  let vehicle
  let app
  let motion = null
  const certificates = () => [{ host: '127.0.0.1', certificateFile: ca.certFile }]

  before(async () => {
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    terrain = await startTerrainServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter', state: { lat: 22.3784897, lon: 113.548528, relAlt: 30, altMsl: 130 } })
    app = await launch({ certificates: certificates(), keepHome: true })
    const services = { hosts: Object.fromEntries(['tianditu', 'google', 'osm', 'esri'].map((s) => [s, tiles.origin])), terrainUrl: terrain.url }
    await setStorage(app.session, { 'map-services': JSON.stringify(services), 'telemetry-map-provider': 'osm', 'tlog-3d-provider': 'osm' })
    await reload(app.session)
  })

  after(async () => {
    clearInterval(motion)
    await app?.close()
    app?.home.remove()
    await link?.close()
    await terrain?.stop()
    await tiles?.stop()
    ca?.remove()
  })

  const guarded = (body) => savingArtifacts(() => app, body)

  // Moves the vehicle north by `step` metres every `everyMs`, streaming its position.
  const startMotion = (step = 3, everyMs = 200) => {
    clearInterval(motion)
    motion = setInterval(() => {
      vehicle.setState({ lat: vehicle.state.lat + step / M_PER_DEG })
      vehicle.sendTelemetry('GLOBAL_POSITION_INT')
    }, everyMs)
  }
  const stopMotion = () => clearInterval(motion)

  it('follows the moving vehicle, grows the trail, ignores a glitch and gives the camera to the user', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { session } = app
    await session.value(new Function(`${STORE_HELPERS}; return window.__e2eStores.connect('tcp', { host: '127.0.0.1', port: ${link.address.port} })`))
    await until('the vehicle position in the store', () => session.value(() => !!window.__e2eStores.store('telemetry').position.lat), 15000)
    await session.clickOn('[data-test="map-3d"]')
    await until('the globe drawn', async () => (await liveState(session))?.canvas, 20000)
    await until('the terrain service asked', () => terrain.counts().layer > 0 && terrain.counts().tiles > 0, 20000)
    assert.ok(terrain.requests().some((r) => /octvertexnormals/.test(r.accept + r.extensions)), 'vertex normals were not asked for')

    const first = await until('the first trail point', async () => {
      const state = await liveState(session)
      return state?.points >= 1 && state.model ? state : null
    }, 15000)
    assert.equal(first.following, true)
    startMotion()
    const moved = await until('the trail growing', async () => {
      const state = await liveState(session)
      return state.points >= first.points + 5 ? state : null
    }, 20000)
    assert.ok(moved.model.lat > first.model.lat + 10 / M_PER_DEG, `the model stayed at ${JSON.stringify(moved.model)}`)

    // A 20 km glitch moves the model but adds no point; the next good position takes it back.
    stopMotion()
    await sleep(800)
    const before = await liveState(session)
    const { lat } = vehicle.state
    // The glitch may last a single frame before the next good position: watch every frame.
    await session.value((limit) => {
      window.__e2eGlitchSeen = false
      const watch = () => {
        if ((window.__e2eExposed('Cesium3DMap')?.modelPosition()?.lat ?? 0) > limit) window.__e2eGlitchSeen = true
        else requestAnimationFrame(watch)
      }
      requestAnimationFrame(watch)
    }, lat + 10000 / M_PER_DEG)
    // The vehicle's own position stream is held meanwhile, so the glitch is the one message shown.
    const streamHz = vehicle.rateOf('GLOBAL_POSITION_INT')
    vehicle.setRate('GLOBAL_POSITION_INT', 0)
    vehicle.setState({ lat: lat + 20000 / M_PER_DEG })
    vehicle.sendTelemetry('GLOBAL_POSITION_INT')
    vehicle.setState({ lat })
    await until('the model at the glitch', () => session.value(() => window.__e2eGlitchSeen), 5000).catch(async (e) => {
      const seen = await session.value(() => ({ model: window.__e2eExposed('Cesium3DMap')?.modelPosition(), store: window.__e2eStores.store('telemetry').position }))
      throw new Error(`${e.message}: ${JSON.stringify(seen)}, glitch at ${lat + 20000 / M_PER_DEG}`)
    })
    vehicle.sendTelemetry('GLOBAL_POSITION_INT')
    vehicle.setRate('GLOBAL_POSITION_INT', streamHz)
    await sleep(1000)
    assert.equal((await liveState(session)).points, before.points)
    startMotion()
    const after = await until('the trail growing past the glitch', async () => {
      const state = await liveState(session)
      return state.points >= before.points + 3 ? state : null
    }, 15000)
    assert.ok(Math.abs(after.model.lat - vehicle.state.lat) < 50 / M_PER_DEG)
    stopMotion()

    // A press on the globe hands the camera to the user; the Follow button takes it back.
    await session.clickOn('[data-test="cesium-3d-map"] .c3m-globe canvas')
    await until('follow off', async () => !(await liveState(session)).following, 5000)
    await session.clickOn('[data-test="globe-follow"]')
    await until('follow on', async () => (await liveState(session)).following, 5000)

    // Nothing but the program's own files and the stand-ins was asked for (the window lists the
    // network's requests; the program's own scheme it may leave out).
    const resources = await session.value(() => performance.getEntriesByType('resource').map((e) => e.name))
    const origin = await session.value(() => location.origin)
    const strangers = resources.filter((url) => ![origin, tiles.origin, terrain.origin].some((o) => url.startsWith(`${o}/`)) && !url.startsWith('data:') && !url.startsWith('blob:'))
    assert.deepEqual(strangers, [])
    assert.ok(tiles.total() > 0, 'no imagery was asked of the tile stand-in')
  }))

  it('falls back to a flat globe when the terrain service is down, and says so', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { session } = app
    assert.equal((await liveState(session)).terrainOn, true)
    terrain.setMode({ unreachable: true })
    await session.clickOn('[data-test="globe-terrain"]')
    await session.clickOn('[data-test="terrain-flat"]')
    await until('flat chosen', async () => (await liveState(session)).terrainOn === false, 5000)
    await session.clickOn('[data-test="globe-terrain"]')
    await session.clickOn('[data-test="terrain-pellan"]')
    await session.clickOn('[data-test="globe-terrain"]')
    await until('the choice back on Flat', async () => (await liveState(session)).flatChosen === true, 15000)
    assert.equal((await liveState(session)).terrainOn, false)
    const log = await session.consoleLog()
    assert.ok(JSON.stringify(log).includes('[terrain] pellan unreachable, falling back to flat ellipsoid'), JSON.stringify(log).slice(0, 2000))
    await session.clickOn('[data-test="globe-terrain-popover"] .c3m-close')
    terrain.setMode({ unreachable: false })
  }))

  it('is looked at in both languages and both window sizes', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { session } = app
    await session.clickOn('[data-test="globe-terrain"]')
    assert.deepEqual(await lookAtSizes(app.session, 'globe-live-en', { settleMs: 1500 }), [])
    // The link goes with the old page; close it first so the vehicle takes the new one.
    await session.value(() => window.__e2eStores.disconnect())
    await reloadInLocale(session, 'zh-CN', { readyCss: '[data-test="cesium-3d-map"]' })
    await session.value(new Function(`${STORE_HELPERS}; return window.__e2eStores.connect('tcp', { host: '127.0.0.1', port: ${link.address.port} })`))
    startMotion()
    await session.clickOn('[data-test="globe-terrain"]')
    assert.deepEqual(await lookAtSizes(app.session, 'globe-live-zh-CN', { settleMs: 1500 }), [])
    stopMotion()
    await session.setWindowRect({ width: 1280, height: 800 })
    await session.value(() => window.__e2eStores.disconnect())
  }))

  it('keeps the navigation hint dismissed and the 3-D mode after a restart', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    if (!(await liveState(app.session))) await app.session.clickOn('[data-test="map-3d"]')
    await until('the hint shown', async () => (await liveState(app.session))?.hint, 10000)
    await app.session.clickOn('[data-test="globe-nav-hint"]')
    await until('the hint gone', async () => !(await liveState(app.session)).hint, 5000)
    assert.equal(await app.session.value(() => localStorage.getItem('cesium-nav-hint-dismissed')), '1')
    // The window writes local storage to disk a moment after the page does.
    await sleep(2000)
    const home = app.home
    await app.close()
    app = await launch({ certificates: certificates(), home, keepHome: true })
    await keepAllResources(app.session)
    await until('the globe back after the restart', async () => (await liveState(app.session))?.canvas, 20000)
    assert.equal((await liveState(app.session)).hint, false)
  }))

  it('shows a replayed log on the globe and goes back to the 2-D map', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { session } = app
    const folder = join(app.home.env.XDG_DATA_HOME, APP_ID, 'tlogs')
    mkdirSync(folder, { recursive: true })
    writeTlog(join(folder, 'globe-flight.tlog'), { seed: 7, vehicle: 'plane', durationS: 120 })
    await session.value(() => window.location.assign('#/tlog-replay'))
    await session.clickOn('[data-test="tr-recent"]')
    await session.clickOn('[data-test="tr-refresh"]')
    await session.clickOn('[data-test="tr-log-open"]')
    await until('the log parsed', async () => session.value(() => !!document.querySelector('[data-test="tr-legend"]')), 20000)
    await session.clickOn('[data-test="tr-3d"]')
    await session.executeScript(EXPOSED_HELPER)
    const placed = await until('the plane on the globe', () => session.value(() => {
      const root = document.querySelector('[data-test="cesium-replay-map"]')
      return root?.querySelector('canvas') ? window.__e2eExposed('Cesium3DReplayMap')?.modelPosition?.() : null
    }), 20000)
    assert.ok(Math.abs(placed.lat) > 0.1 && Math.abs(placed.lng) > 0.1, JSON.stringify(placed))
    assert.deepEqual(await lookAtSizes(session, 'globe-replay-zh-CN', { settleMs: 1500 }), [])
    await session.setWindowRect({ width: 1280, height: 800 })
    await session.clickOn('[data-test="globe-2d"]')
    await session.waitFor('[data-test="tr-map"]')
    assert.equal(await session.value(() => localStorage.getItem('tlog-map-mode')), '2d')
  }))
})
