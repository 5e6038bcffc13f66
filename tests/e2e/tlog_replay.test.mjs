// The replay page in the real window, driven by clicks and keys: logs made by the test vehicle's
// generator, opened from disk and from the program's log folder, renamed and deleted there; playback,
// charts with click-to-seek, events and waypoints on the map served by the tile stand-in, and the
// 3-D switch. What the page shows is compared with what the generator wrote.

import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { startTileServer } from '../peers/maps/tiles.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { MARKUP_TEXT, buildTlog } from '../peers/vehicle/tlog.mjs'
import {
  LOOK_SIZES, STORE_HELPERS, keepScreenshot, launch, lookAtSizes, reloadInLocale, savingArtifacts, sleep, until,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const SERVER_LIFETIME_MS = 5 * 60 * 1000
const APP_ID = 'com.orvane.pellan'

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eReplay) {
  const { shown } = window.__e2ePage
  const q = (css) => document.querySelector(css)
  window.__e2eReplay = {
    route: () => window.__e2eStores.router.currentRoute.value.name,
    go: (name) => window.__e2eStores.router.push({ name }).then(() => true),
    text: window.__e2ePage.text,
    texts: (css) => window.__e2ePage.all(css),
    count: (css) => [...document.querySelectorAll(css)].filter(shown).length,
    slider: () => {
      const s = q('[data-test=tr-slider]')
      return s ? { value: Number(s.value), max: Number(s.max) } : null
    },
    playing: () => q('[data-test=tr-play]')?.getAttribute('aria-label'),
    rect: (css) => {
      const r = q(css)?.getBoundingClientRect()
      return r ? { x: r.x, y: r.y, width: r.width, height: r.height } : null
    },
  }
}
`

const replayPage = (s) => ({
  text: (css) => s.value((c) => window.__e2eReplay.text(c), css),
  texts: (css) => s.value((c) => window.__e2eReplay.texts(c), css),
  count: (css) => s.value((c) => window.__e2eReplay.count(c), css),
  route: () => s.value(() => window.__e2eReplay.route()),
  slider: () => s.value(() => window.__e2eReplay.slider()),
  playLabel: () => s.value(() => window.__e2eReplay.playing()),
  rect: (css) => s.value((c) => window.__e2eReplay.rect(c), css),
})

// Minutes and seconds as the page writes them, for spans under an hour.
const clock = (ms) => {
  const total = Math.floor(ms / 1000)
  return `${String(Math.floor(total / 60)).padStart(2, '0')}:${String(total % 60).padStart(2, '0')}`
}

describe('telemetry-log replay page in the real window', { timeout: TEST_TIMEOUT_MS * 8 }, () => {
  let ca
  let tiles
  let app
  let s
  let p
  let folder
  let fileDir
  const guarded = (body) => savingArtifacts(() => app, body)

  // A generated flight written into the program's log folder (or elsewhere), with its manifest.
  function writeLog(dir, name, options, mtimeS) {
    const { bytes, manifest } = buildTlog(options)
    const file = join(dir, name)
    writeFileSync(file, bytes)
    if (mtimeS) utimesSync(file, mtimeS, mtimeS)
    return { file, manifest, size: bytes.length }
  }

  const setServices = (origin) => s.executeScript(`
    localStorage.setItem('map-services', JSON.stringify({ hosts: { tianditu: arguments[0], google: arguments[0], osm: arguments[0], esri: arguments[0] }, tdtKey: '', terrainUrl: '' }))
    localStorage.setItem('tlog-map-provider', 'osm')
  `, [origin])

  before(async () => {
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS })
    app = await launch({ certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }] })
    s = app.session
    p = replayPage(s)
    folder = join(app.home.env.XDG_DATA_HOME, APP_ID, 'tlogs')
    fileDir = join(app.home.dir, 'picked')
    mkdirSync(folder, { recursive: true })
    mkdirSync(fileDir, { recursive: true })
    await setServices(tiles.origin)
    await reloadInLocale(s, 'en', { readyCss: '[data-nav=utilities]', pageScripts: [PAGE_HELPERS] })
    await s.setWindowRect(LOOK_SIZES[0])
  })

  after(async () => {
    await app?.close()
    await tiles?.stop()
    ca?.remove()
  })

  const openReplayPage = async () => {
    await s.clickOn('[data-nav=utilities]')
    await s.clickOn('[data-tool=tlogReplay]')
    await until('the replay page', async () => (await p.route()) === 'tlogReplay')
    await s.waitFor('[data-test=tr-map]')
  }

  const waitLoaded = (name) => until(`${name} shown`, async () =>
    (await p.text('[data-test=tr-file-name]')) === name && !(await p.count('[data-test=tr-parsing]')) && (await p.text('[data-test=tr-packets]')), 20000)

  it('lists the tools and opens a log from disk: packets, snapshots, trail on tiles from the stand-in', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s.clickOn('[data-nav=utilities]')
    await s.waitFor('[data-tool=tlogReplay]')
    assert.deepEqual(await p.texts('.ut-group-title'), ['Logs & Replay 2', 'Live Diagnostics 2', 'Firmware & Simulation 2'])
    assert.match(await p.text('[data-tool=mavftp]'), /MAVftp Browse and transfer files/)
    await s.clickOn('[data-tool=messages]')
    await until('the messages page', async () => (await p.route()) === 'messages')

    await openReplayPage()
    assert.equal(await p.text('[data-test=tr-hint]'), 'Open a .tlog file to replay trajectory')
    const { file, manifest } = writeLog(fileDir, 'picked flight.tlog', { seed: 3, durationS: 120 })
    await s.sendKeys(await s.findElement('[data-test=tr-file-input]'), file)
    await waitLoaded('picked flight.tlog')
    assert.equal(Number(await p.text('[data-test=tr-packets]')), manifest.frames)
    assert.equal(Number(await p.text('[data-test=tr-parsed]')), manifest.accepted)
    assert.equal(await p.text('[data-test=tr-duration]'), clock(manifest.endMs - manifest.startMs))
    assert.ok(Number(await p.text('[data-test=tr-points]')) >= 500)
    assert.equal(await p.count('[data-test=tr-hint]'), 0)
    // Playback starts by itself.
    assert.equal(await p.playLabel(), 'Pause')
    await until('tiles drawn from the stand-in', () => tiles.total() > 0 && p.count('.leaflet-tile-loaded'))
    await keepScreenshot(s, 'tlog-replay-loaded')
  }))

  it('lists the logs of the folder newest first, opens one, renames it with Enter and deletes it after the confirmation', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const now = Math.floor(Date.now() / 1000)
    const older = writeLog(folder, '2026-03-01 10-00-00.tlog', { seed: 4, durationS: 40, vehicle: 'plane' }, now - 3600)
    const newer = writeLog(folder, '2026-03-01 11-00-00.tlog', { seed: 5, durationS: 30 }, now - 60)
    await s.clickOn('[data-test=tr-recent]')
    await until('both logs listed', async () => (await p.count('[data-test=tr-log-open]')) === 2)
    const rows = await p.texts('[data-test=tr-log-open]')
    assert.match(rows[0], /^2026-03-01 11-00-00\.tlog \d+\.\d KB · \d{4}-\d\d-\d\d \d\d:\d\d$/)
    assert.match(rows[1], /^2026-03-01 10-00-00\.tlog/)
    assert.equal(await p.text('[data-test=tr-recent] .base-badge'), '2')

    await s.clickOn('button', { text: '10-00-00' })
    await waitLoaded('2026-03-01 10-00-00.tlog')
    assert.equal(Number(await p.text('[data-test=tr-packets]')), older.manifest.frames)

    await s.clickOn('[data-test=tr-recent]')
    await s.waitFor('.tr-log.shown')
    assert.match(await p.text('.tr-log.shown'), /10-00-00\.tlog/)
    await keepScreenshot(s, 'tlog-replay-recent')

    // Escape abandons a rename; Enter renames with the typed text and the fixed extension.
    const renameButtons = await s.findElements('[data-test=tr-log-rename]')
    await s.click(renameButtons[1])
    const input = await s.waitFor('[data-test=tr-rename-input]')
    assert.equal(await s.value(() => document.querySelector('[data-test=tr-rename-input]').value), '2026-03-01 10-00-00')
    await s.pressKeys('\uE00C')
    await until('the rename abandoned', async () => !(await p.count('[data-test=tr-rename-input]')))
    assert.equal(await p.count('.bm-box'), 1, 'Escape in the rename field closed the dialog')
    await s.click((await s.findElements('[data-test=tr-log-rename]'))[1])
    await s.waitFor('[data-test=tr-rename-input]')
    await s.clear(await s.findElement('[data-test=tr-rename-input]'))
    await s.sendKeys(await s.findElement('[data-test=tr-rename-input]'), '  first <flight>  \uE007')
    void input
    await until('the renamed log listed', async () => (await p.texts('.tr-log-name')).includes('first <flight>.tlog'))
    assert.ok(existsSync(join(folder, 'first <flight>.tlog')))
    assert.ok(!existsSync(older.file))
    // The shown log keeps its highlight under its new name.
    assert.match(await p.text('.tr-log.shown'), /first <flight>\.tlog/)
    await lookAtSizes(s, 'tlog-replay-rename-en')

    // Deleting the shown log asks first (the app's own question box), then empties the page.
    const question = () => s.value(() => document.querySelector('.gd-box .gd-message')?.textContent.trim() ?? null)
    const answerDelete = async (confirm) => {
      await s.click((await s.findElements('[data-test=tr-log-delete]'))[1])
      assert.equal(await until('the question', question), 'Are you sure you want to delete this log file?')
      await s.clickOn(confirm ? '.gd-box .gd-confirm' : '.gd-box .gd-cancel')
      await until('the question answered', async () => !(await question()))
    }
    await answerDelete(false)
    assert.ok(existsSync(join(folder, 'first <flight>.tlog')), 'a dismissed confirmation deleted the log')
    await answerDelete(true)
    await until('the log gone from the list', async () => (await p.count('[data-test=tr-log-open]')) === 1)
    assert.ok(!existsSync(join(folder, 'first <flight>.tlog')))
    await s.pressKeys('\uE00C')
    await until('the page empty again', async () => (await p.text('[data-test=tr-hint]')) === 'Open a .tlog file to replay trajectory')
    assert.equal(await p.count('[data-test=tr-playback]'), 0)
    void newer
  }))

  it('keeps the shown log and its name when another cannot be opened, and says why', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s.clickOn('[data-test=tr-recent]')
    await s.clickOn('button', { text: '11-00-00' })
    await waitLoaded('2026-03-01 11-00-00.tlog')
    const packets = await p.text('[data-test=tr-packets]')
    writeLog(folder, 'vanishing.tlog', { seed: 6, durationS: 10 })
    await s.clickOn('[data-test=tr-recent]')
    await until('the new log listed', async () => (await p.texts('.tr-log-name')).includes('vanishing.tlog'))
    rmSync(join(folder, 'vanishing.tlog'))
    await s.clickOn('button', { text: 'vanishing' })
    const notice = await until('the failure told', () => p.text('[data-test=tr-notice]'))
    assert.match(notice, /^Could not open vanishing\.tlog: \S/)
    assert.equal(await p.text('[data-test=tr-file-name]'), '2026-03-01 11-00-00.tlog')
    assert.equal(await p.text('[data-test=tr-packets]'), packets)
    await lookAtSizes(s, 'tlog-replay-failed-en')

    // A long log shows the parsing overlay with its progress until the result replaces the old one.
    const long = writeLog(folder, 'long-flight.tlog', { seed: 10, durationS: 900, targetBytes: 15e6 })
    await s.clickOn('[data-test=tr-recent]')
    await until('the long log listed', async () => (await p.texts('.tr-log-name')).includes('long-flight.tlog'))
    await s.clickOn('button', { text: 'long-flight.tlog' })
    const overlay = await until('the parsing overlay', () => p.text('[data-test=tr-parsing]'), 10000)
    assert.match(overlay, /^Parsing tlog\.\.\. \d+%$/)
    await waitLoaded('long-flight.tlog')
    assert.equal(Number(await p.text('[data-test=tr-packets]')), long.manifest.frames)
    assert.equal(await p.count('[data-test=tr-notice]'), 0)
  }))

  const openPicked = async (name, options) => {
    const { file, manifest } = writeLog(fileDir, name, options)
    await s.sendKeys(await s.findElement('[data-test=tr-file-input]'), file)
    await waitLoaded(name)
    return manifest
  }

  it('plays, pauses, seeks with the slider and plays faster at a higher speed', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await openPicked('playback.tlog', { seed: 7, durationS: 90 })
    assert.equal(await p.playLabel(), 'Pause')
    await s.clickOn('[data-test=tr-play]')
    assert.equal(await p.playLabel(), 'Play')
    const paused = (await p.slider()).value
    await sleep(600)
    assert.equal((await p.slider()).value, paused, 'the cursor moved while paused')

    // A click in the middle of the slider jumps there; the time display follows.
    const slider = await s.findElement('[data-test=tr-slider]')
    await s.clickAt(slider)
    const { value, max } = await p.slider()
    assert.ok(Math.abs(value - max / 2) <= max * 0.05, `slider at ${value} of ${max}`)
    const [elapsed, total] = (await p.text('[data-test=tr-time]')).split(' / ')
    assert.equal(total, '01:29')
    const [m, sec] = elapsed.split(':').map(Number)
    assert.ok(Math.abs(m * 60 + sec - 45) <= 5, `elapsed ${elapsed}`)
    // Dragged from there to three quarters of the way, the cursor follows.
    const { width } = await p.rect('[data-test=tr-slider]')
    await s.drag(slider, { element: slider, x: width / 4 })
    const dragged = (await p.slider()).value
    assert.ok(Math.abs(dragged - (max * 3) / 4) <= max * 0.05, `slider dragged to ${dragged} of ${max}`)

    // At 8x the 200 ms snapshots follow each other eight times as fast: well over the
    // five steps a second that real time would give.
    await s.clickOn('[data-test=tr-speed] option[value="8"]')
    await s.clickOn('[data-test=tr-play]')
    const from = (await p.slider()).value
    const started = Date.now()
    await until('the cursor running at 8x', async () => (await p.slider()).value - from >= 60, 8000)
    assert.ok(Date.now() - started < 6000, 'the speed choice made no difference')
    // Playing from the end starts again at the first snapshot.
    await until('the end reached', async () => (await p.playLabel()) === 'Play', 15000)
    assert.equal((await p.slider()).value, max)
    await s.clickOn('[data-test=tr-play]')
    assert.ok((await p.slider()).value < 10)
    await s.clickOn('[data-test=tr-play]')
  }))

  it('charts the chosen groups and seeks to the time clicked in the chart', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s.clickOn('[data-test=tr-charts]')
    const chart = await s.waitFor('[data-test=tr-chart] canvas')
    const legend = async () => (await s.value(() => document.querySelector('[data-test=tr-chart]').innerText)) ?? ''
    assert.deepEqual(await p.texts('[data-test^=tr-group-]'), ['Speed', 'Altitude', 'Attitude', 'Battery'])
    assert.deepEqual(await s.value(() => [...document.querySelectorAll('[data-test^=tr-group-]')].map((b) => b.getAttribute('aria-pressed'))),
      ['true', 'true', 'false', 'false'])
    void legend
    if ((await p.playLabel()) === 'Pause') await s.clickOn('[data-test=tr-play]')
    // Three quarters across the plot (its grid leaves 52 px on the left and 20 on the right).
    const box = await p.rect('[data-test=tr-chart]')
    const plot = box.width - 72
    await s.clickAt({ element: chart, x: 52 + plot * 0.75 - box.width / 2, y: -10 })
    const { value, max } = await p.slider()
    assert.ok(Math.abs(value - max * 0.75) <= max * 0.03, `seeked to ${value} of ${max}`)
    await s.clickOn('[data-test=tr-group-attitude]')
    assert.equal(await s.value(() => document.querySelector('[data-test=tr-group-attitude]').getAttribute('aria-pressed')), 'true')
    await keepScreenshot(s, 'tlog-replay-charts')
    await s.clickOn('[data-test=tr-charts]')
    assert.equal(await p.count('[data-test=tr-chart-panel]'), 0)
  }))

  it('shows status texts as plain text over event markers and toggles events and waypoints', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const manifest = await openPicked('events.tlog', { seed: 8, durationS: 60 })
    await s.clickOn('[data-test=tr-play]')
    const markers = await s.findElements('path.tr-event-marker')
    assert.ok(markers.length >= manifest.texts.length - 1, `${markers.length} event markers for ${manifest.texts.length} texts`)
    let tip = null
    for (const marker of markers) {
      await s.moveTo(marker)
      tip = await until('a tooltip', () => s.value(() => {
        const el = document.querySelector('.leaflet-tooltip.tr-event-tip, .leaflet-tooltip .tr-event-tip')
        return el && { text: el.innerText.trim(), injected: el.querySelectorAll('img, b, script').length }
      }), 3000).catch(() => null)
      if (tip?.text.includes('<b>')) break
    }
    assert.ok(tip, 'no status-text tooltip')
    assert.deepEqual(tip, { text: `StatusText\n${MARKUP_TEXT}`, injected: 0 })
    assert.equal(await s.value(() => document.querySelectorAll('img[src="x"]').length), 0)
    await keepScreenshot(s, 'tlog-replay-event-tooltip')

    const waypoints = await p.count('.tr-waypoint')
    assert.ok(waypoints > 0)
    await s.moveTo(await s.findElement('.tr-waypoint'))
    const wpTip = await until('a waypoint tooltip', () => p.text('.tr-waypoint-tip'), 3000)
    assert.match(wpTip, /^WP #\d+ — NAV_\w+ Position: Latitude 22\.\d{7}, Longitude 113\.\d{7}/)
    await s.clickOn('[data-test=tr-waypoints]')
    assert.equal(await p.count('.tr-waypoint'), 0)
    await s.clickOn('[data-test=tr-events]')
    assert.equal(await p.count('path.tr-event-marker'), 0)
    await s.clickOn('[data-test=tr-waypoints]')
    await s.clickOn('[data-test=tr-events]')
    assert.equal(await p.count('.tr-waypoint'), waypoints)
    assert.equal(await p.count('path.tr-event-marker'), markers.length)
  }))

  it('switches to the 3-D globe and back to the 2-D map with the log drawn again', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const waypoints = await p.count('.tr-waypoint')
    await s.clickOn('[data-test=tr-3d]')
    await until('the 3-D mode chosen', async () => (await s.executeScript('return localStorage.getItem("tlog-map-mode")')) === '3d')
    // The globe's library is a large module of its own: a loaded machine takes a while to start it.
    await s.waitFor('[data-test=cesium-replay-map] canvas', { ms: 40000 })
    assert.equal(await p.count('[data-test=tr-map]'), 0)
    assert.equal(await p.count('[data-test=tr-events]'), 0, 'the events toggle is for the 2-D map only')
    await s.clickOn('[data-test=tr-fit]')
    await sleep(1500)
    await lookAtSizes(s, 'tlog-replay-3d-en')
    await s.clickOn('[data-test=globe-2d]')
    await until('the 2-D map drawn again', () => p.count('[data-test=tr-map] .leaflet-tile-loaded'))
    assert.equal(await s.executeScript('return localStorage.getItem("tlog-map-mode")'), '2d')
    assert.equal(await p.count('.tr-waypoint'), waypoints)
    assert.equal(await p.count('[data-test=tr-notice]'), 0)
  }))

  it('falls back to the 2-D map with a notice when the globe cannot start, and keeps 2-D for the next visit', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    // No WebGL for the globe.
    await s.executeScript(`
      const original = HTMLCanvasElement.prototype.getContext
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/i.test(kind) ? null : original.call(this, kind, ...rest)
      }
    `)
    await s.clickOn('[data-test=tr-3d]')
    const notice = await until('the globe failure told', () => p.text('[data-test=tr-notice]'), 20000)
    assert.match(notice, /^The 3D globe could not start \(.+\)\. Showing the 2D map instead\.$/)
    assert.equal(await p.count('[data-test=cesium-replay-map]'), 0)
    await until('the 2-D map drawn again', () => p.count('[data-test=tr-map] .leaflet-tile-loaded'))
    assert.equal(await s.executeScript('return localStorage.getItem("tlog-map-mode")'), '2d')
    assert.ok(await p.count('.tr-waypoint'), 'the 2-D map came back without the log drawn')
    await lookAtSizes(s, 'tlog-replay-globe-failed-en')

    // Leaving stops everything; the next visit starts empty in 2-D.
    await s.clickOn('[data-test=tr-back]')
    await until('the utilities page', async () => (await p.route()) === 'utilities')
    await s.clickOn('[data-tool=tlogReplay]')
    await s.waitFor('[data-test=tr-map]')
    assert.equal(await p.text('[data-test=tr-hint]'), 'Open a .tlog file to replay trajectory')
  }))

  it('shows no catalogue key in English and Chinese at both window sizes, and direction arrows only where the trail settings ask', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    // The Chinese pass also draws the trail by flight mode with direction arrows, as the settings allow.
    const trails = { 'zh-CN': { colorMode: 'mode', showArrows: true, arrowDensity: 20 }, en: null }
    for (const locale of ['zh-CN', 'en']) {
      await s.executeScript(`
        if (arguments[0]) localStorage.setItem('trail-tlog-config', JSON.stringify(arguments[0]))
        else localStorage.removeItem('trail-tlog-config')
      `, [trails[locale]])
      await reloadInLocale(s, locale, { readyCss: '[data-nav=utilities]', pageScripts: [PAGE_HELPERS] })
      const look = async (name) => assert.deepEqual(await lookAtSizes(s, `tlog-replay-${name}-${locale}`, { settleMs: 300 }), [],
        `catalogue keys on screen in ${name} (${locale})`)
      await s.clickOn('[data-nav=utilities]')
      await s.waitFor('[data-tool=tlogReplay]')
      await look('utilities')
      await s.clickOn('[data-tool=tlogReplay]')
      await s.waitFor('[data-test=tr-map]')
      await look('empty')
      await openPicked(`look-${locale}.tlog`, { seed: 9, durationS: 60 })
      await s.clickOn('[data-test=tr-play]')
      assert.equal((await p.count('path.tr-arrow')) > 0, Boolean(trails[locale]), `direction arrows (${locale})`)
      await look('loaded')
      await s.clickOn('[data-test=tr-charts]')
      await s.waitFor('[data-test=tr-chart] canvas')
      await look('charts')
      await s.clickOn('[data-test=tr-charts]')
      await s.clickOn('[data-test=tr-recent]')
      await s.waitFor('[data-test=tr-log-list]')
      await look('recent')
      await s.clickOn('[data-test=tr-log-rename]')
      await s.waitFor('[data-test=tr-rename-input]')
      await look('rename')
      await s.pressKeys('\uE00C')
      await until('the rename abandoned', async () => !(await p.count('[data-test=tr-rename-input]')))
      await s.pressKeys('\uE00C')
      await until('the dialog closed', async () => !(await p.count('.bm-box')))
      await s.clickOn('[data-test=tr-3d]')
      await s.waitFor('[data-test=cesium-replay-map] canvas', { ms: 40000 })
      await sleep(1500)
      await look('3d')
      await s.clickOn('[data-test=globe-2d]')
      await until('the 2-D map drawn again', () => p.count('[data-test=tr-map] .leaflet-tile-loaded'))
      // Last in the pass: the page keeps no WebGL until the next reload.
      await s.executeScript(`
        const original = HTMLCanvasElement.prototype.getContext
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
          return /webgl/i.test(kind) ? null : original.call(this, kind, ...rest)
        }
      `)
      await s.clickOn('[data-test=tr-3d]')
      await until('the globe failure told', () => p.text('[data-test=tr-notice]'), 20000)
      await look('globe-failed')
    }
    await s.setWindowRect(LOOK_SIZES[0])
  }))
})
