// The OSD page in the real window, by clicks, drags and keys against the test vehicle's 'osd' set:
// an element dragged to a cell and past the grid's edge, another switched on, written and found on
// the vehicle; a preset applied, screen 1 copied onto screen 2, saved as a layout file (its bytes
// as the codec writes them) and loaded onto screen 3, a foreign file refused with a message, all
// written through the write bar. One pixel of the preview is probed, and the page is looked at in
// SD, HD, with names and reduced, in English and, after one reload, in Chinese.

import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { encodeOsdLayout } from '../../web/views/osd/osdLayoutFile.js'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { connectToVehicle } from './walks.mjs'
import {
  clickOnPage, launch, LOOK_SIZES, noOverlay, pageLooks, reloadInLocale, savingArtifacts, STORE_HELPERS, until, writeFromBar,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 120000
const PEER_LIFETIME_MS = 10 * 60 * 1000

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eOsd) {
  const { store } = window.__e2eStores
  const record = (name) => store('parameters').params.find((p) => p.name === name)
  window.__e2eOsd = {
    values: (names) => Object.fromEntries(names.map((n) => [n, record(n)?.value ?? null])),
    staged: () => ({ ...store('parameters').modifiedParams }),
    names: (prefix) => store('parameters').params.map((p) => p.name).filter((n) => n.startsWith(prefix)),
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    checked: (css) => Boolean(document.querySelector(css)?.checked),
    activeTab: () => window.__e2ePage.textOf(document.querySelector('[data-test=osd-page] [role=tab][aria-selected=true]')),
    // The canvas's size, its shown size and the shown pixels of one canvas pixel.
    canvas() {
      const c = document.querySelector('[data-test=osd-preview]')
      const r = c.getBoundingClientRect()
      return { width: c.width, height: c.height, shownWidth: r.width, shownHeight: r.height }
    },
    // Pixels of a cell that are pure white: only a glyph draws them on the grey ground.
    whiteIn(column, row, cw, ch) {
      const data = document.querySelector('[data-test=osd-preview]').getContext('2d').getImageData(column * cw, row * ch, cw, ch).data
      let white = 0
      for (let i = 0; i < data.length; i += 4) if (data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 255) white++
      return white
    },
    pixel(x, y) {
      return [...document.querySelector('[data-test=osd-preview]').getContext('2d').getImageData(x, y, 1, 1).data]
    },
    fontSheet: () => new Promise((resolve) => {
      const image = new Image()
      image.onload = () => resolve([image.naturalWidth, image.naturalHeight])
      image.onerror = () => resolve(null)
      image.src = '/clarity.png'
    }),
  }
}
`

const osd = (s, method, ...args) => s.value((m, a) => window.__e2eOsd[m](...a), method, args)
const text = (s, css) => osd(s, 'text', css)
const waitText = (s, css, want) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
})
const waitStaged = (s, want) => until(`staged ${JSON.stringify(want)}`, async () => {
  const now = await osd(s, 'values', Object.keys(want))
  return Object.entries(want).every(([n, v]) => now[n] === v) ? now : null
})

describe('the OSD page in the real window', { timeout: TEST_TIMEOUT_MS * 3 }, () => {
  let app
  let looks
  let link
  let server
  let files
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    files = mkdtempSync(join(tmpdir(), 'pellan-osd-'))
    app = await launch({ saveDialog: true })
    looks = pageLooks(app.session, 'osd')
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    server = addParamServer(vehicle, { set: 'osd' })
  })
  after(async () => {
    await link?.close().catch(() => {})
    await app?.close()
    if (files) rmSync(files, { recursive: true, force: true })
  })

  async function openPage() {
    const s = app.session
    await connectToVehicle(s, { link, server })
    await clickOnPage(s, '[data-nav=osd]')
    await s.waitFor('[data-test=osd-settings]')
  }

  // A look at both sizes, then back at the first.
  // At the page's top, or with `at` (a selector) in the middle of the view.
  async function look(name, at = null) {
    await app.session.value((c) => {
      if (c) document.querySelector(c).scrollIntoView({ block: 'center' })
      else document.querySelector('[data-test=osd-page] .tpp-body')?.scrollTo(0, 0)
    }, at)
    await looks.here(name)
    await app.session.setWindowRect(LOOK_SIZES[0])
  }

  async function openTab(s, label) {
    await clickOnPage(s, "button[@role='tab']", { text: label })
    await until(`the ${label} tab`, async () => (await osd(s, 'activeTab')) === label)
  }

  async function toggle(s, css) {
    await s.value((c) => document.querySelector(c).scrollIntoView({ block: 'center' }), css)
    await s.clickOn(css)
  }

  // A point on the shown canvas at the middle of a cell (or further by dx, dy cells), as an offset
  // from the canvas's centre, for the harness's pointer actions.
  async function cellPoint(s, column, row) {
    const canvas = await s.findElement('[data-test=osd-preview]')
    const c = await osd(s, 'canvas')
    const grid = await cellGrid(s)
    const scale = c.shownWidth / c.width
    return { element: canvas, x: ((column + 0.5) * grid.cw) * scale - c.shownWidth / 2, y: ((row + 0.5) * grid.ch) * scale - c.shownHeight / 2 }
  }
  async function cellGrid(s) {
    const c = await osd(s, 'canvas')
    const hd = await osd(s, 'checked', '[data-test=osd-hd]')
    const [columns, rows] = hd ? [60, 22] : [30, 16]
    return { cw: c.width / columns, ch: c.height / rows }
  }

  async function write(s) {
    await until('no earlier toast', async () => (await text(s, '[data-test=param-write-ok]')) === null)
    await writeFromBar(s)
    await s.waitFor('[data-test=param-write-ok]', { ms: 15000 })
    await until('nothing staged', async () => Object.keys(await osd(s, 'staged')).length === 0, 15000)
  }

  it('lists the settings and the screens, the element without its row left out', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openPage()
    assert.deepEqual(await osd(s, 'all', '[data-test=osd-page] [role=tab]'), ['Settings', 'Screen 1', 'Screen 2', 'Screen 3', 'Screen 4'])
    assert.deepEqual(await osd(s, 'all', '[data-test=osd-settings] [data-group]', 'data-group'), ['general', 'layoutOffset', 'screenSwitch', 'warnings'])
    assert.equal(await text(s, '[data-row=OSD_TYPE] .bd-button'), 'MAX7456')
    // OSD_OPTIONS 5: Decimal Pack and Inverted AH Roll.
    assert.deepEqual(await Promise.all([0, 1, 2].map((b) => osd(s, 'checked', `[data-row=OSD_OPTIONS] [data-bit="${b}"] input`))), [true, false, true])
    await look('settings-en')

    await openTab(s, 'Screen 2')
    const keys = await osd(s, 'all', '[data-test=osd-items] [data-item]', 'data-item')
    assert.deepEqual(keys, ['BAT_VOLT', 'DIST', 'FLTMODE', 'GPSLAT', 'GPSLONG', 'MESSAGE', 'RSSI', 'SATS'])
    assert.deepEqual(await osd(s, 'all', '[data-test=osd-screen-options] [data-option] .bc-param'), ['ALTITUDE_EN', 'ALTITUDE_X', 'CHAN_MAX', 'CHAN_MIN', 'ENABLE'])
  }))

  it('drags an element to a cell and past the edge, switches another on, and writes them', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openTab(s, 'Screen 1')
    // The page's body scrolls the preview to its top (a scroll into view would move the tabs away too).
    await s.value(() => {
      const body = document.querySelector('[data-test=osd-page] .tpp-body')
      body.scrollTop += document.querySelector('[data-test=osd-preview]').getBoundingClientRect().top - body.getBoundingClientRect().top
    })
    assert.deepEqual(await s.value(() => window.__e2eOsd.fontSheet()), [208, 304])

    // ALTITUDE at 23,7 draws from column 21: one pixel probe where it is drawn, one where nothing is.
    const { cw, ch } = await cellGrid(s)
    await until('the altitude drawn', async () => (await osd(s, 'whiteIn', 21, 7, cw, ch)) > 0)
    assert.equal(await osd(s, 'whiteIn', 5, 5, cw, ch), 0)
    assert.deepEqual(await osd(s, 'pixel', 5 * cw + 3, 5 * ch + 3), [127, 127, 127, 255])

    await s.drag(await cellPoint(s, 22, 7), await cellPoint(s, 19, 10), { steps: 12, ms: 400 })
    await waitStaged(s, { OSD1_ALTITUDE_X: 20, OSD1_ALTITUDE_Y: 10 })
    await waitText(s, '[data-item=ALTITUDE] [data-test=osd-item-cell]', '20,10')
    assert.equal(await text(s, '[data-test=osd-item-options] .bc-param'), 'ALTITUDE')
    await until('the altitude redrawn', async () => (await osd(s, 'whiteIn', 18, 10, cw, ch)) > 0)

    // Past the right edge on the last row: the last column.
    const from = await cellPoint(s, 19, 10)
    const c = await osd(s, 'canvas')
    await s.drag(from, { element: from.element, x: c.shownWidth / 2 + 30, y: (await cellPoint(s, 0, 15)).y }, { steps: 10, ms: 300 })
    await waitStaged(s, { OSD1_ALTITUDE_X: 29, OSD1_ALTITUDE_Y: 15 })

    await toggle(s, '[data-item=WIND] [data-test=osd-item-switch]')
    await waitStaged(s, { OSD1_WIND_EN: 1 })
    await look('screen-sd-en')
    await write(s)
    assert.deepEqual(['OSD1_ALTITUDE_X', 'OSD1_ALTITUDE_Y', 'OSD1_WIND_EN'].map((n) => server.get(n).value), [29, 15, 1])
  }))

  it('applies a preset, copies screen 1 onto 2, saves it and loads it onto 3, refuses a foreign file', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openTab(s, 'Screen 1')
    await clickOnPage(s, '[data-test=osd-preset-device] .bd-button')
    await s.clickOn("button[@role='option']", { text: 'DJI O3' })
    await waitText(s, '[data-test=osd-preset-aspect] .bd-button', 'Standard (SD)')
    await s.clickOn('[data-test=osd-preset-aspect] .bd-button')
    await s.clickOn("button[@role='option']", { text: 'HD Wide' })
    await noOverlay(s)
    await clickOnPage(s, '[data-test=osd-preset-apply]')
    // Every element off first, the preset's placed; OSD_OPTIONS keeps its bits 0 and 2.
    await waitStaged(s, { OSD1_ALTITUDE_X: 43, OSD1_ALTITUDE_Y: 8, OSD1_WIND_EN: 0, OSD1_RSSI_Y: 3, OSD_OPTIONS: 37, OSD_CELL_COUNT: 0 })
    assert.equal(await osd(s, 'checked', '[data-test=osd-hd]'), true)
    await look('screen-hd-en')

    await clickOnPage(s, '[data-test=osd-copy]')
    await waitText(s, '[data-test=osd-notice]', 'Layout of screen 1 copied')
    await openTab(s, 'Screen 2')
    await clickOnPage(s, '[data-test=osd-paste]')
    // DIST is no element of screen 1: it stays as it was.
    await waitStaged(s, { OSD2_BAT_VOLT_X: 44, OSD2_RSSI_EN: 1, OSD2_RSSI_X: 1, OSD2_RSSI_Y: 3, OSD2_DIST_EN: 1 })

    // Save Layout of screen 1: the file holds its elements by name as the codec writes them.
    await openTab(s, 'Screen 1')
    const target = join(files, 'OSD_Screen1.osdlayout')
    app.saveDialog.answer(target)
    await clickOnPage(s, '[data-test=osd-save]')
    const saved = await until('the saved file', () => { try { return readFileSync(target) } catch { return null } })
    assert.ok(app.saveDialog.asked().some((arg) => arg.includes('OSD_Screen1.osdlayout')), 'the dialog proposes the file name')
    const keys = [...new Set((await osd(s, 'names', 'OSD1_')).filter((n) => /_(EN|X|Y)$/.test(n)).map((n) => n.slice(5).replace(/_(EN|X|Y)$/, '')))].sort()
    const values = await osd(s, 'values', keys.flatMap((k) => ['EN', 'X', 'Y'].map((f) => `OSD1_${k}_${f}`)))
    const items = keys.map((k) => ({ key: k, enabled: values[`OSD1_${k}_EN`] !== 0, x: values[`OSD1_${k}_X`], y: values[`OSD1_${k}_Y`] }))
    assert.deepEqual([...saved], [...encodeOsdLayout(items, true)])
    assert.deepEqual([...saved.subarray(0, 8)], [0x4f, 0x53, 0x44, 0x4c, 1, 1, 23, 0])

    // Loaded onto screen 3: its BAT_VOLT and RSSI taken, screen 1's other elements skipped.
    await openTab(s, 'Screen 3')
    await s.sendKeys(await s.findElement('[data-test=osd-layout-file]'), target)
    await waitText(s, '[data-test=osd-notice]', 'OSD_Screen1.osdlayout: 2 elements applied, 21 skipped.')
    await waitStaged(s, { OSD3_BAT_VOLT_X: 44, OSD3_BAT_VOLT_Y: 1, OSD3_RSSI_X: 1, OSD3_RSSI_Y: 3, OSD3_RSSI_EN: 1 })

    const foreign = join(files, '<b>notes.osdlayout')
    writeFileSync(foreign, '# Onboard parameters\nOSD_TYPE 1\n')
    await s.sendKeys(await s.findElement('[data-test=osd-layout-file]'), foreign)
    await waitText(s, '[data-test=osd-notice]', '<b>notes.osdlayout is not an OSD layout file.')
    await look('screen-foreign-en', '[data-test=osd-notice]')

    await write(s)
    assert.deepEqual(['OSD_OPTIONS', 'OSD1_ALTITUDE_X', 'OSD1_WIND_EN', 'OSD2_BAT_VOLT_X', 'OSD2_RSSI_Y', 'OSD3_BAT_VOLT_X', 'OSD3_RSSI_Y']
      .map((n) => server.get(n).value), [37, 43, 0, 44, 3, 44, 3])
  }))

  it('is looked at in SD, HD, with names and reduced, in English and Chinese', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const shoot = async (locale) => {
      await openTab(s, locale === 'en' ? 'Screen 1' : '屏幕 1')
      for (const [name, box] of [['names', 'osd-names'], ['reduced', 'osd-reduced'], ['hd', 'osd-hd']]) {
        await toggle(s, `[data-test=${box}]`)
        await look(`screen-${name}-${locale}`)
      }
      // Back to SD at its normal size, without names: SD is what the vehicle's screens now hold.
      for (const box of ['osd-names', 'osd-reduced']) await toggle(s, `[data-test=${box}]`)
      await look(`screen-sd-${locale}`)
    }
    await shoot('en')
    await reloadInLocale(s, 'zh-CN', { pageScripts: [PAGE_HELPERS] })
    await connectToVehicle(s, { link, server })
    await clickOnPage(s, '[data-nav=osd]')
    await s.waitFor('[data-test=osd-settings]')
    await look('settings-zh-CN')
    await shoot('zh-CN')
    assert.deepEqual(looks.rawKeys(), [])
  }))
})
