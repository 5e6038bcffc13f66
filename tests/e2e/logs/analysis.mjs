// The log analysis page in the real window, by clicks and keys: a generated DataFlash log opened
// from disk through the page's file input; ATT on the chart, a preset and a zoom that the statistics
// follow, the splitter, the GPS track on the tile stand-in's base map, the rows of a type with the
// cursor moved by a double-click, the automatic checks, a label and texts made of markup shown as
// text, and every export through the save dialog's stand-in. looks(): every state of the page.
//
// The launcher starts the tile stand-in (trusted through launch({ certificates })) and hands it over
// with setTiles(server) before the walk runs; the launch needs saveDialog: true.

import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

import { FIRMWARE, FORMULA_TEXT, MARKUP_LABEL, MARKUP_TEXT, TYPES, dataflashBytes } from '../../peers/vehicle/dataflash.mjs'
import { clickOnPage, noOverlay, typeInto, until } from '../webdriver.mjs'

const LOG_BYTES = 200_000
const PARSE_MS = 20000
const SAVE_MS = 15000
const OSM_LABEL = 'OpenStreetMap'

let tiles = null
let folder = null
let log = null

export function setTiles(server) {
  tiles = server
}

const page = (s) => ({
  text: (css) => s.value((c) => window.__e2ePage.text(c), css),
  texts: (css) => s.value((c) => window.__e2ePage.all(c), css),
  count: (css) => s.value((c) => [...document.querySelectorAll(c)].filter(window.__e2ePage.shown).length, css),
  store: () => s.value(() => {
    const a = window.__e2eStores.store('logAnalysis')
    return {
      fileName: a.fileName,
      parsing: a.parsing,
      loaded: Boolean(a.parsedLog),
      selectedTypes: [...a.selectedTypes],
      selectedFields: JSON.parse(JSON.stringify(a.selectedFields)),
      timeRange: [...a.timeRange],
      fullTimeRange: [...a.fullTimeRange],
      cursorTimeUs: a.cursorTimeUs,
      activeTab: a.activeTab,
      diagnostics: a.diagnosticResults.length,
    }
  }),
})

// The generated log on disk, once per run.
function logFile() {
  if (log) return log
  folder = mkdtempSync(join(tmpdir(), 'pellan-dataflash-'))
  const { bytes, manifest } = dataflashBytes({ size: LOG_BYTES, seed: 7 })
  const file = join(folder, 'flight 7.bin')
  writeFileSync(file, bytes)
  log = { file, name: 'flight 7.bin', manifest }
  return log
}

function labelsOf(type) {
  return TYPES[type][2].split(',')
}

async function openPage(ctx) {
  const s = ctx.session
  // Base maps from the stand-in: every service host points at it.
  if (tiles) {
    await s.executeScript(`localStorage.setItem('map-services', JSON.stringify({ hosts: { tianditu: arguments[0], google: arguments[0], osm: arguments[0], esri: arguments[0] }, tdtKey: '', terrainUrl: '' }))`, [tiles.origin])
  }
  await noOverlay(s)
  await s.value(() => window.__e2eStores.router.push({ name: 'logAnalysis' }).then(() => true))
  await s.waitFor('[data-test=log-analysis]')
}

async function openLog(ctx) {
  const s = ctx.session
  const p = page(s)
  const { file, name } = logFile()
  await s.sendKeys(await s.findElement('[data-test=la-file-input]'), file)
  await until(`${name} parsed`, async () => {
    const now = await p.store()
    return now.fileName === name && now.loaded && !now.parsing && (await p.text('[data-test=la-file-name]')) === name
  }, PARSE_MS)
}

async function chooseTab(ctx, id, label) {
  await clickOnPage(ctx.session, "button[@role='tab']", { text: label })
  await until(`the ${id} tab`, async () => (await page(ctx.session).store()).activeTab === id)
}

async function saved(ctx, button, fileName) {
  const path = join(folder, `out-${Date.now()}-${fileName}`)
  ctx.app.saveDialog.answer(path)
  await clickOnPage(ctx.session, button)
  await until(`${fileName} written`, () => existsSync(path) && readFileSync(path).length > 0, SAVE_MS)
  // The dialog was asked with the export's own name.
  assert.ok(ctx.app.saveDialog.asked().some((arg) => arg.includes(fileName)), `save dialog asked: ${ctx.app.saveDialog.asked()}`)
  await until(`${fileName} finished`, () => ctx.session.value(() => !document.querySelector('[data-test=la-kml]')?.disabled))
  return readFileSync(path, 'utf8')
}

export const paths = {
  'opens a local log through the file input: ATT charted, the file bar counts it': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    await openPage(ctx)
    if (!(await p.store()).loaded) {
      assert.equal(await p.text('[data-test=la-empty] p'), 'No log loaded. Open a .bin file or download from flight controller.')
    }
    await openLog(ctx)
    const { manifest } = log
    const now = await p.store()
    assert.deepEqual(now.selectedTypes, ['ATT'])
    assert.deepEqual(now.selectedFields, { ATT: ['Roll', 'Pitch', 'Yaw'] })
    assert.equal(await p.text('[data-test=la-firmware]'), FIRMWARE)
    assert.equal(await p.text('[data-test=la-type-count]'), `${Object.keys(manifest.counts).length} types`)
    const total = Object.values(manifest.counts).reduce((a, b) => a + b, 0)
    assert.equal(await p.text('[data-test=la-msg-count]'), `${total.toLocaleString('en')} msg`)
    assert.equal(await s.value(() => document.querySelector('[data-type=ATT] input').checked), true)
    // ECharts drew into its canvas.
    await until('the chart drawn', () => s.value(() => {
      const canvas = document.querySelector('[data-test=la-chart] canvas')
      return Boolean(canvas && canvas.width > 0 && canvas.height > 0)
    }))
  },

  'chooses a preset; a zoom on the chart narrows the window and the statistics follow': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    await clickOnPage(s, '[data-test=la-presets]')
    await clickOnPage(s, '[data-preset=presetVibration]')
    await until('the vibration preset', async () => (await p.store()).selectedTypes.join() === 'VIBE')
    assert.deepEqual((await p.store()).selectedFields, { VIBE: ['VibeX', 'VibeY', 'VibeZ'] })
    assert.equal(await p.count('[data-test=la-preset-list]'), 0, 'the preset panel closes')

    await chooseTab(ctx, 'stats', 'Statistics')
    const counts = async () => (await p.texts('[data-test=la-stats] tbody tr td:last-child')).map((text) => Number(text.replaceAll(',', '')))
    await until('statistics of the three fields', async () => (await counts()).length === 3)
    assert.deepEqual(await counts(), [1, 2, 3].map(() => log.manifest.counts.VIBE))

    // The wheel over the plot zooms in around the pointer.
    const chart = await s.findElement('[data-test=la-chart]')
    await s.perform({ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: 0, y: 0, deltaX: 0, deltaY: -300, origin: chart, duration: 100 }] })
    await until('the window narrowed', async () => {
      const { timeRange: [from, to], fullTimeRange: [start, end] } = await p.store()
      return from > start && to < end
    })
    await until('the statistics follow the window', async () => {
      const shown = await counts()
      return shown.length === 3 && shown[0] > 0 && shown[0] < log.manifest.counts.VIBE
    })
  },

  'drags the splitter and collapses the sidebar': async (ctx) => {
    const s = ctx.session
    const height = () => s.value(() => document.querySelector('.la-chart').getBoundingClientRect().height)
    const main = () => s.value(() => document.querySelector('.la-main').getBoundingClientRect().height)
    const before = await height()
    const splitter = await s.findElement('[data-test=la-splitter]')
    // Up to a tenth of the main area: the chart stops at a quarter.
    const offset = () => s.value(() => {
      const main = document.querySelector('.la-main').getBoundingClientRect()
      const bar = document.querySelector('[data-test=la-splitter]').getBoundingClientRect()
      return { toTenth: main.top + main.height * 0.1 - (bar.top + bar.height / 2), toTwoThirds: main.top + main.height * 0.66 - (bar.top + bar.height / 2) }
    })
    await s.drag(splitter, { element: splitter, x: 0, y: (await offset()).toTenth })
    await until('the chart at its smallest share', async () => Math.abs((await height()) / (await main()) - 0.25) < 0.02)
    assert.ok((await height()) < before)
    await s.drag(splitter, { element: splitter, x: 0, y: (await offset()).toTwoThirds })
    await until('the chart taller again', async () => Math.abs((await height()) / (await main()) - 0.66) < 0.03)

    await clickOnPage(s, '[data-test=la-collapse]')
    await until('the sidebar hidden', async () => (await page(s).count('[data-test=la-sidebar]')) === 0)
    assert.equal(await s.value(() => document.querySelector('[data-test=la-collapse]').title), 'Expand sidebar')
    await clickOnPage(s, '[data-test=la-collapse]')
    await until('the sidebar back', async () => (await page(s).count('[data-test=la-sidebar]')) === 1)
  },

  'draws the GPS track on the chosen base map': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    await chooseTab(ctx, 'map', 'Map')
    await s.waitFor('[data-test=la-map] .leaflet-container')
    await s.clickOn('option', { text: OSM_LABEL })
    await until('the stand-in\'s tiles drawn', async () => (!tiles || tiles.total() > 0) && (await p.count('[data-test=la-map] .leaflet-tile-loaded')) > 0)
    // Track pieces per flight mode, start, end and cursor markers.
    await until('the track drawn', async () => (await p.count('[data-test=la-map] .leaflet-overlay-pane path')) >= 4)
    assert.equal(await p.count('[data-test=la-no-gps]'), 0)
    assert.equal(await s.value(() => localStorage.getItem('log-map-provider')), 'osm')
  },

  'lists a type\'s rows virtually; a double-click moves the cursor to a row': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    await chooseTab(ctx, 'data', 'Data')
    await s.clickOn('option', { text: `GPS (${log.manifest.counts.GPS})` })
    await until('the GPS rows', async () => (await p.text('[data-test=la-row-count]')) === `${log.manifest.counts.GPS.toLocaleString('en')} rows`)
    assert.deepEqual(await p.texts('[data-test=la-data] .lt-head .lt-cell'), ['#', 'Time', ...labelsOf('GPS')])
    const drawn = await p.count('[data-test=la-data] [data-row]')
    const viewport = await s.value(() => document.querySelector('[data-test=la-table-scroll]').clientHeight)
    assert.ok(drawn > 0 && drawn <= Math.ceil(viewport / 28) + 4, `${drawn} rows drawn for ${viewport} px`)

    // The first row in view (the cursor may have scrolled the table), double-clicked near its left
    // end: a row is as wide as its columns.
    // Waited for: the rows may still be drawing after the type or a cursor scroll changed them.
    const target = await until('a row in view', () => s.value(() => {
      const view = document.querySelector('[data-test=la-table-scroll]').getBoundingClientRect()
      const rows = [...document.querySelectorAll('[data-test=la-data] [data-row]')]
      const row = rows.find((r) => r.getBoundingClientRect().top >= view.top + 28 && !r.classList.contains('current'))
      return row ? { index: Number(row.dataset.row), width: row.getBoundingClientRect().width } : null
    }))
    const row = await s.findElement(`[data-test=la-data] [data-row="${target.index}"]`)
    await s.clickAt({ element: row, x: -target.width / 2 + 40, y: 0 }, { count: 2 })
    await until(`the cursor at row ${target.index}`, async () => (await p.count(`[data-test=la-data] [data-row="${target.index}"].current`)) === 1)
    const cursor = (await p.store()).cursorTimeUs
    const rowTime = await s.value((i) => window.__e2eStores.store('logAnalysis').parsedLog.messages.GPS.TimeUS[i], target.index)
    assert.equal(cursor, rowTime)
  },

  'shows a label and texts made of markup as text': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    await s.clickOn('option', { text: `MKUP (${log.manifest.counts.MKUP})` })
    await until('the MKUP columns', async () => (await p.texts('[data-test=la-data] .lt-head .lt-cell')).includes(MARKUP_LABEL))
    const cells = await p.texts('[data-test=la-data] [data-row] .lt-cell')
    assert.ok(cells.includes(MARKUP_TEXT) && cells.includes(FORMULA_TEXT), 'texts from the file shown as they are')

    await typeInto(s, '[data-test=la-search]', 'mkup', { commit: false })
    await until('only MKUP listed', async () => (await p.texts('[data-test=la-type-list] .ls-name')).join() === 'MKUP')
    await clickOnPage(s, '[data-type=MKUP] .ls-row')
    await until('its fields listed', async () => (await p.texts('[data-test=la-fields] .ls-field')).includes(MARKUP_LABEL))
    await until('charted', async () => (await p.store()).selectedTypes.includes('MKUP'))
    // Nothing from the file became an element: no image, and no dialog opened by its handler.
    const made = '[data-test=log-analysis] img, [data-test=la-data] b, [data-test=la-sidebar] b'
    assert.equal(await s.value((css) => document.querySelectorAll(css).length, made), 0)
    assert.equal(await s.value(() => document.querySelector('.gd-box') ? window.__e2ePage.shown(document.querySelector('.gd-box')) : false), false)
    await typeInto(s, '[data-test=la-search]', '', { commit: false })
  },

  'runs the automatic checks after the parse': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    await chooseTab(ctx, 'diag', 'Diagnostics')
    await until('the checks shown', async () => (await p.count('[data-test=la-diag] [data-diag]')) > 0)
    const { diagnostics } = await p.store()
    assert.equal(await p.count('[data-test=la-diag] [data-diag]'), diagnostics)
    assert.match(await p.text('[data-test=la-diag-summary]'), /^\d+ Good/)
    assert.ok((await p.texts('[data-test=la-diag] .ld-title')).includes('Vibration X/Y'))
  },

  'exports CSV, JSON and KML through the save dialog': async (ctx) => {
    const s = ctx.session
    const p = page(s)
    // MKUP and VIBE are selected: the file bar's CSV merges them by time.
    const merged = await saved(ctx, '[data-test=la-csv]', 'log_export.csv')
    assert.match(merged.split('\n')[0], /^TimeUS,Type,/)
    await clickOnPage(s, '[data-type=MKUP] .ls-row')
    await until('VIBE alone', async () => (await p.store()).selectedTypes.join() === 'VIBE')
    const vibe = await saved(ctx, '[data-test=la-csv]', 'VIBE.csv')
    const lines = vibe.split('\n')
    assert.equal(lines[0], labelsOf('VIBE').join(','))
    assert.equal(lines.length, log.manifest.counts.VIBE + 1)

    const json = JSON.parse(await saved(ctx, '[data-test=la-json]', 'log_export.json'))
    assert.equal(json.ATT.length, log.manifest.counts.ATT)
    const kml = await saved(ctx, '[data-test=la-kml]', 'flight_track.kml')
    assert.match(kml, /<name>Flight Track<\/name>/)

    // The table's CSV of MKUP inside the zoomed window: formulas made harmless.
    await chooseTab(ctx, 'data', 'Data')
    const table = await saved(ctx, '[data-test=la-table-csv]', 'MKUP.csv')
    const rows = table.split('\n')
    assert.ok(rows.length > 1 && rows.length - 1 < log.manifest.counts.MKUP, 'only the rows inside the window')
    assert.ok(rows.some((line) => line.includes(`'${FORMULA_TEXT.replaceAll('"', '""')}`)), 'a formula cell starts with an apostrophe')
  },
}

export async function looks(ctx) {
  const s = ctx.session
  const p = page(s)
  await openPage(ctx)
  await s.value(() => window.__e2eStores.store('logAnalysis').reset())
  await ctx.look('analysis-empty')
  await openLog(ctx)
  await chooseTab(ctx, 'map', await tabLabel(s, 0))
  await until('the track drawn', async () => (await p.count('[data-test=la-map] .leaflet-overlay-pane path')) >= 3)
  await ctx.look('analysis-map')
  await ctx.look('analysis-presets', {
    open: () => clickOnPage(s, '[data-test=la-presets]'),
    close: () => clickOnPage(s, '[data-test=la-presets]'),
  })
  for (const [i, id] of [[1, 'data'], [2, 'stats'], [3, 'diag']]) {
    await chooseTab(ctx, id, await tabLabel(s, i))
    await ctx.look(`analysis-${id}`)
  }
  if (ctx.locale !== 'en') rmSync(folder, { recursive: true, force: true })
}

const tabLabel = (s, index) => s.value((i) => document.querySelectorAll('[data-test=la-tabs] .tl-tab')[i].textContent.trim(), index)
