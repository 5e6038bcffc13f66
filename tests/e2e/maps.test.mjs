// Maps in the real window, against the HTTPS tile stand-in on 127.0.0.1 with a certificate made for
// this run: the window trusts the stand-in only through the certificate it is given; the replay
// page's map draws a generated flight on tiles from the stand-in, fetches each tile once (also after
// a restart on the same home) and draws them with the server gone; the Tianditu maps without a key
// request nothing and say why; and the page asks nothing of any host but its own and the stand-in.

import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeTestCa } from '../peers/tls/ca.mjs'
import { parseTileRequest, startTileServer } from '../peers/maps/tiles.mjs'
import { writeTlog } from '../peers/vehicle/tlog.mjs'
import enMission from '../../web/locales/en/mission.js'
import zhMission from '../../web/locales/zh-CN/mission.js'
import { STORE_HELPERS, launch, lookAtSizes, reloadInLocale, savingArtifacts, sleep, tempHome, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const SERVER_LIFETIME_MS = 4 * 60 * 1000
const APP_ID = 'com.orvane.pellan'
const LOG_NAME = '2026-03-01 06-00-00.tlog'
const KEY = '3d0f6e1b9c2a7d4e0b5f8c1a6e3d9b27'
const MAP = '[data-test="tr-map"]'
const SELECT = '[data-test="map-provider-select"]'
const NOTICE = '[data-test="map-key-notice"]'

// From the page: what a fetch of url gives, or the error it throws.
const fetchFromPage = (session, url) => session.value(async (u) => {
  try {
    const res = await fetch(u)
    return { status: res.status, type: res.headers.get('content-type'), bytes: (await res.arrayBuffer()).byteLength }
  } catch (e) {
    return { error: String(e) }
  }
}, url)

// The map's tile images: how many, and how many are drawn pictures of a whole tile.
const tileState = (session) => session.value(() => {
  const images = [...document.querySelectorAll('.leaflet-tile-pane img.leaflet-tile')]
  return { count: images.length, drawn: images.filter((img) => img.complete && img.naturalWidth === 256).length }
})

describe('maps in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let ca
  let tiles
  let home
  let app
  // Hosts a test itself had the page ask.
  const askedOnPurpose = []

  const certificates = () => [{ host: '127.0.0.1', certificateFile: ca.certFile }]
  const servicesOn = (origin, extra = {}) => ({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin }, ...extra })

  // Every tile of the view drawn, and the map settled: the same tiles and no new requests for a while.
  async function tilesSettled(what) {
    let last = null
    return until(what, async () => {
      const state = await tileState(app.session)
      const now = { ...state, requests: tiles.total() }
      const settled = state.count > 0 && state.drawn === state.count && JSON.stringify(now) === JSON.stringify(last)
      last = now
      if (!settled) await sleep(400)
      return settled && state
    }, 20000)
  }

  // The replay page, built afresh, with the stored log opened through its list as a person opens it.
  async function openLog() {
    const { session } = app
    await session.executeScript(STORE_HELPERS)
    await session.value(() => window.__e2eStores.router.push('/utilities'))
    await until('the replay page left', async () => (await session.findElements(MAP)).length === 0)
    await session.value(() => window.__e2eStores.router.push('/tlog-replay'))
    await session.waitFor(MAP)
    await session.clickOn('[data-test="tr-recent"]')
    // The list fills once the back end has answered.
    await session.clickOn('[data-test="tr-log-open"]', { ms: 20000 })
    await until('the log opened', () => session.executeScript(
      'return document.querySelector(\'[data-test="tr-file-name"]\')?.textContent === arguments[0]', [LOG_NAME]))
  }

  // A click on the picker's entry (WebDriver chooses an option without the native pop-up).
  async function chooseProvider(label) {
    await app.session.clickOn('option', { text: label })
    await until(`${label} chosen`, async () => (await app.session.value((css) => {
      const select = document.querySelector(css)
      return select.options[select.selectedIndex].textContent
    }, SELECT)) === label)
  }

  // The keys of the window's tile cache, once the writes have landed (the same twice running).
  async function storedTiles() {
    let last = null
    return until('the tile cache written', async () => {
      const keys = await app.session.value(() => new Promise((resolve, reject) => {
        const open = indexedDB.open('tile-cache')
        open.onerror = () => reject(new Error('no tile cache'))
        open.onsuccess = () => {
          const all = open.result.transaction('tiles').objectStore('tiles').getAllKeys()
          all.onsuccess = () => {
            open.result.close()
            resolve(all.result)
          }
        }
      }))
      const same = last !== null && keys.length === last.length
      last = keys
      if (!same) await sleep(500)
      return same && keys
    })
  }

  const requestsFor = (test) => Object.entries(tiles.counts()).filter(([url]) => test(parseTileRequest(url)))

  // Only the program's own scheme and the stand-in: what the page saw, and what reached the stand-in.
  async function onlyOwnRequests() {
    const { origin, names } = await app.session.value(() => ({
      origin: location.origin,
      names: performance.getEntriesByType('resource').map((entry) => entry.name),
    }))
    const known = [origin, tiles.origin, ...askedOnPurpose].map((o) => `${o}/`)
    const strangers = names.filter((name) => !known.some((o) => name.startsWith(o)) &&
      !name.startsWith('blob:') && !name.startsWith('data:'))
    assert.deepEqual(strangers, [], 'requests to other hosts')
    for (const { url, origin: from } of tiles.requests()) {
      assert.ok(parseTileRequest(url), `not a tile request: ${url}`)
      assert.equal(from, origin)
    }
  }

  before(async () => {
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS })
    home = tempHome()
    const logs = join(home.env.XDG_DATA_HOME, APP_ID, 'tlogs')
    mkdirSync(logs, { recursive: true })
    writeTlog(join(logs, LOG_NAME), { seed: 7, durationS: 90 })
    app = await launch({ home, certificates: certificates() })
    await app.session.setWindowRect({ width: 1280, height: 800 })
    await app.session.executeScript('localStorage.setItem("map-services", arguments[0])', [JSON.stringify(servicesOn(tiles.origin))])
    // The landing flight page draws a map of its own; the cases count the replay map's tiles only.
    await app.session.executeScript("location.hash = '#/messages'")
  })

  after(async () => {
    await app?.close()
    home?.remove()
    await tiles?.stop()
    ca?.remove()
  })

  const guarded = (body) => savingArtifacts(() => app, body)

  it('reaches the tile stand-in with its certificate, and only with it', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    tiles.reset()
    const url = `${tiles.origin}/3/4/2.png`
    const trusted = await fetchFromPage(app.session, url)
    assert.equal(trusted.status, 200, JSON.stringify(trusted))
    assert.equal(trusted.type, 'image/png')
    assert.ok(trusted.bytes > 0)
    const [seen] = tiles.requests()
    assert.equal(seen.url, '/3/4/2.png')
    assert.equal(seen.origin, await app.session.value(() => location.origin))

    // The same stand-in under a certificate of its own, which the window was not given.
    const otherCa = makeTestCa()
    const stranger = await startTileServer({ tls: otherCa, lifetimeMs: TEST_TIMEOUT_MS })
    askedOnPurpose.push(stranger.origin)
    try {
      const refused = await fetchFromPage(app.session, `${stranger.origin}/3/4/2.png`)
      assert.ok(refused.error, `a server with a certificate the window was not given answered: ${JSON.stringify(refused)}`)
      assert.equal(stranger.total(), 0, 'a request got through the refused handshake')
    } finally {
      await stranger.stop()
      otherCa.remove()
    }
  }))

  it('draws the flight on tiles fetched once each; a provider chosen again comes from the cache', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    tiles.reset()
    await openLog()
    const first = await tilesSettled('the satellite tiles drawn')
    const google = requestsFor((t) => t.layer === 'google-s')
    assert.ok(google.length >= first.count, `${google.length} satellite tiles fetched for ${first.count} shown`)
    assert.deepEqual(google.filter(([, n]) => n > 1), [], 'a tile fetched twice')
    assert.equal(requestsFor((t) => t.layer !== 'google-s').length, 0)

    await chooseProvider(enMission.mapLayer.osm)
    await tilesSettled('the street tiles drawn')
    const osm = requestsFor((t) => t.layer === 'osm')
    assert.ok(osm.length > 0)
    assert.deepEqual(osm.filter(([, n]) => n > 1), [], 'a tile fetched twice')

    const total = tiles.total()
    await chooseProvider(enMission.mapLayer.googleSat)
    await tilesSettled('the satellite tiles drawn again')
    assert.equal(tiles.total(), total, 'tiles shown before were fetched again')
    await onlyOwnRequests()
  }))

  it('without a Tianditu key requests nothing and says why; with one, keeps the key out of the cache', { timeout: TEST_TIMEOUT_MS * 1.5 }, guarded(async () => {
    const tianditu = (t) => t.service === 'tianditu'
    await chooseProvider(enMission.mapLayer.tdtSat)
    const notice = await app.session.waitFor(NOTICE)
    assert.equal(await app.session.textOf(notice), enMission.mapLayer.keyNeeded)
    assert.deepEqual(await tileState(app.session), { count: 0, drawn: 0 })
    assert.deepEqual(await lookAtSizes(app.session, 'maps-key-notice-en'), [])

    // A Chinese window starts on the Tianditu satellite map when nothing else was chosen.
    await app.session.executeScript('localStorage.removeItem("tlog-map-provider")')
    await reloadInLocale(app.session, 'zh-CN', { readyCss: MAP })
    const zhNotice = await app.session.waitFor(NOTICE)
    assert.equal(await app.session.textOf(zhNotice), zhMission.mapLayer.keyNeeded)
    assert.equal(await app.session.value((css) => document.querySelector(css).value, SELECT), 'tdt_img')
    assert.deepEqual(await lookAtSizes(app.session, 'maps-key-notice-zh-CN'), [])
    assert.deepEqual(requestsFor(tianditu), [], 'a Tianditu tile was requested without a key')

    tiles.setMode({ key: KEY })
    await app.session.executeScript('localStorage.setItem("map-services", arguments[0])',
      [JSON.stringify(servicesOn(tiles.origin, { tdtKey: KEY }))])
    await chooseProvider(zhMission.mapLayer.tdtVec)
    await tilesSettled('the Tianditu street tiles drawn')
    assert.equal(await app.session.findElements(NOTICE).then((found) => found.length), 0)
    const fetched = requestsFor(tianditu)
    assert.deepEqual(new Set(fetched.map(([url]) => parseTileRequest(url).layer)), new Set(['vec', 'cva']))
    for (const [url] of fetched) assert.equal(parseTileRequest(url).tk, KEY)
    const stored = await storedTiles()
    assert.ok(stored.some((key) => key.includes('/vec_w/')), 'the Tianditu tiles were not cached')
    assert.deepEqual(stored.filter((key) => key.includes(KEY)), [], 'the key is part of a cache key')
    const consoleText = JSON.stringify(await app.session.consoleLog())
    assert.ok(!consoleText.includes(KEY), 'the key reached the console')
    tiles.setMode({ key: null })
    await onlyOwnRequests()
  }))

  it('after a restart on the same home draws from the cache, also with the server gone', { timeout: TEST_TIMEOUT_MS * 1.5 }, guarded(async () => {
    await chooseProvider(zhMission.mapLayer.googleSat)
    await tilesSettled('the satellite tiles drawn')
    await app.session.executeScript('localStorage.setItem("locale", "en")')
    const stored = new Set(await storedTiles())
    const before = tiles.total()
    await app.close()
    app = await launch({ home, certificates: certificates() })
    await app.session.setWindowRect({ width: 1280, height: 800 })
    await openLog()
    await tilesSettled('the satellite tiles drawn after the restart')
    // A tile left on its way when the map moved on was never stored; nothing stored is fetched again.
    const again = tiles.requests().slice(before).filter(({ url }) => stored.has(tiles.origin + url))
    assert.deepEqual(again, [], 'stored tiles fetched again after the restart')
    await onlyOwnRequests()

    await tiles.stop()
    await openLog()
    // Settled means every tile of the view drawn, and with the server gone only the cache can draw them.
    await tilesSettled('the satellite tiles drawn with the server gone')
  }))
})
