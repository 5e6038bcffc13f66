// The settings page, the first-run wizard, the set-up prompt and the utilities page in the real window,
// driven by clicks and keys: theme and language, trail sliders and previews, voice rows, each Data &
// Cache row, Clear All Data through the browser's confirmation (and its refusal while the test vehicle
// is armed), the wizard to Get Started and Skip, the prompt for a copter without a frame class, the
// About links through a stand-in xdg-open, and every utilities card.

import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeOpener } from '../peers/updates/xdg-open.mjs'
import { MAV_PARAM_TYPE, addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { LOOK_SIZES, STORE_HELPERS, launch, lookAtSizes, newPage, reloadPage, savingArtifacts, sleep, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 5 * 60 * 1000
const WEBSITE = 'https://www.orvane.com'
const KNOWLEDGE = 'https://docs.orvane.com'
const INT8 = MAV_PARAM_TYPE.INT8
const REAL32 = MAV_PARAM_TYPE.REAL32

// A copter set with every basic setting made but the frame class.
const NO_FRAME_CLASS = [
  { name: 'FRAME_CLASS', type: INT8, value: 0 },
  { name: 'FRAME_TYPE', type: INT8, value: 1 },
  { name: 'BATT_MONITOR', type: INT8, value: 4 },
  { name: 'COMPASS_ENABLE', type: INT8, value: 1 },
  { name: 'ARMING_CHECK', type: INT8, value: 1 },
  ...['X', 'Y', 'Z'].flatMap((axis, i) => [
    { name: `INS_ACCOFFS_${axis}`, type: REAL32, value: 0.01 * (i + 1) },
    { name: `COMPASS_OFS_${axis}`, type: REAL32, value: 20 * (i + 1) },
  ]),
]

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eSettings) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  window.__e2eSettings = {
    state() {
      const settings = store('settings')
      return {
        route: window.__e2eStores.router.currentRoute.value.name,
        theme: document.documentElement.getAttribute('data-theme'),
        themeMode: settings.themeMode,
        lang: document.documentElement.lang,
        liveTrail: { ...settings.liveTrail },
        tlogTrail: { ...settings.tlogTrail },
        voice: JSON.parse(JSON.stringify(settings.voice)),
        status: store('connection').status,
        armed: store('telemetry').armed,
        params: store('parameters').params.length,
        storage: { ...localStorage },
      }
    },
    text: window.__e2ePage.text,
    all: window.__e2ePage.all,
    count: (css) => [...document.querySelectorAll(css)].filter(shown).length,
    attr: (css, name) => document.querySelector(css)?.getAttribute(name) ?? null,
    style: (css, name) => {
      const el = document.querySelector(css)
      return el ? getComputedStyle(el)[name] : null
    },
    scrollTo(css) {
      document.querySelector(css).scrollIntoView({ block: 'start' })
      return true
    },
    dialog() {
      const box = document.querySelector('.gd-box')
      return shown(box) ? textOf(box) : null
    },
    // What the announcer hands to speech synthesis, kept instead of spoken.
    recordSpeech() {
      window.__e2eSpoken = []
      window.speechSynthesis.speak = (u) => { window.__e2eSpoken.push(u.text) }
      return true
    },
    spoken: () => window.__e2eSpoken ?? [],
  }
}
`

const state = (s) => s.value(() => window.__e2eSettings.state())
const text = (s, css) => s.value((c) => window.__e2eSettings.text(c), css)
const all = (s, css) => s.value((c) => window.__e2eSettings.all(c), css)
const count = (s, css) => s.value((c) => window.__e2eSettings.count(c), css)
const attr = (s, css, name) => s.value((c, n) => window.__e2eSettings.attr(c, n), css, name)
const style = (s, css, name) => s.value((c, n) => window.__e2eSettings.style(c, n), css, name)
const dialog = (s) => s.value(() => window.__e2eSettings.dialog())
const setLocale = (s, locale) => s.value((l) => window.__e2eStores.setLocale(l), locale)
const scrollTo = (s, css) => s.value((c) => window.__e2eSettings.scrollTo(c), css)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)

// The window as it is now in English and in Chinese, at both sizes; scrolled to `css` first when given.
async function lookBoth(s, name, css) {
  for (const locale of ['en', 'zh-CN']) {
    await setLocale(s, locale)
    if (css) await scrollTo(s, css)
    assert.deepEqual(await lookAtSizes(s, `${name}-${locale === 'en' ? 'en' : 'zh'}`), [], `raw catalogue keys on ${name}`)
  }
  await setLocale(s, 'en')
}

// The browser's own alert, confirm or prompt, or null while none is open.
async function browserPrompt(s) {
  try {
    return await s.call('GET', '/alert/text')
  } catch {
    return null
  }
}

describe('settings, wizard, set-up prompt and utilities in the real window', { timeout: TEST_TIMEOUT_MS * 8 }, () => {
  let app
  let s
  let folder
  let opener
  const links = []
  const guarded = (body) => savingArtifacts(() => app, body)

  async function pageReady() {
    await s.executeScript(PAGE_HELPERS)
  }

  async function reloaded() {
    await reloadPage(s)
    await pageReady()
  }

  async function openSettings() {
    await s.clickOn('[data-nav=settings]')
    await until('the settings page', async () => (await state(s)).route === 'settings' && (await count(s, '[data-test=st-about]')) === 1)
  }

  async function vehicle({ params, systemId = 1 } = {}) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    links.push(link)
    const v = link.addVehicle({ systemId, identity: 'arducopter' })
    const server = params ? addParamServer(v, { set: params }) : null
    const status = await s.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port)
    assert.equal(status, 'connected')
    return { link, vehicle: v, server }
  }

  async function disconnect() {
    await s.value(() => window.__e2eStores.disconnect())
  }

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'pellan-settings-'))
    opener = makeOpener({ dir: folder })
    app = await launch({ pathPrefix: opener.binDir, storage: { 'wizard-completed': null, 'quickSetup.promptDismissed': null } })
    s = app.session
    await s.setWindowRect(LOOK_SIZES[0])
    await pageReady()
  })
  after(async () => {
    for (const link of links) await link.close()
    await app?.close()
    if (folder) rmSync(folder, { recursive: true, force: true })
  })

  it('shows the wizard on the first run and walks it to Get Started', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s.waitFor('[data-test=setup-wizard]')
    await waitText(s, '[data-test=setup-wizard]', 'Welcome to Orvane Pellan')
    assert.equal(await text(s, '[data-test=sw-secondary]'), 'Skip')
    await lookBoth(s, 'settings-wizard-welcome')

    await s.clickOn('[data-test=sw-primary]')
    await waitText(s, '[data-step="1"]', 'Language & Appearance')
    assert.equal(await text(s, '[data-test=sw-secondary]'), 'Back')
    // The language buttons switch the whole window at once.
    await s.clickOn('[data-test=sw-lang-zh-CN]')
    await waitText(s, '[data-step="1"]', '语言与外观')
    assert.equal((await state(s)).storage.locale, 'zh-CN')
    assert.deepEqual(await all(s, '[data-step="1"] .sw-choice'), ['中文', 'English', '浅色', '深色', '自动'])
    await s.clickOn('[data-test=sw-lang-en]')
    await waitText(s, '[data-step="1"]', 'Language & Appearance')
    await s.clickOn('[data-test=sw-theme-dark]')
    await until('the dark theme', async () => (await state(s)).theme === 'dark')
    assert.equal((await state(s)).storage.theme, 'dark')
    await lookBoth(s, 'settings-wizard-language-dark')
    await s.clickOn('[data-test=sw-theme-light]')
    await until('the light theme', async () => (await state(s)).theme === 'light')

    await s.clickOn('[data-test=sw-primary]')
    await waitText(s, '[data-step="2"]', 'How to connect your FC')
    assert.deepEqual(await all(s, '.sw-tag'), ['USB', 'BLE', 'NET'])
    await lookBoth(s, 'settings-wizard-connect')
    await s.clickOn('[data-test=sw-secondary]')
    await waitText(s, '[data-step="1"]', 'Language & Appearance')
    // A dot jumps straight to its step; the steps before it are marked as passed.
    await s.clickOn('[data-test=sw-dot-3]')
    await waitText(s, '[data-step="3"]', 'What you can do')
    assert.equal(await count(s, '.sw-dot-past'), 3)
    assert.equal((await all(s, '.sw-features li')).length, 6)
    assert.equal(await text(s, '[data-test=sw-primary]'), 'Get Started')
    await lookBoth(s, 'settings-wizard-features')

    assert.equal((await state(s)).storage['wizard-completed'], undefined)
    await s.clickOn('[data-test=sw-primary]')
    await until('the wizard gone', async () => (await count(s, '[data-test=setup-wizard]')) === 0)
    assert.equal((await state(s)).storage['wizard-completed'], '1')
  }))

  it('switches theme and language from the settings page', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await openSettings()
    for (const [mode, resolved] of [['dark', 'dark'], ['light', 'light'], ['system', 'light']]) {
      await s.clickOn(`[data-test=st-theme-${mode}]`)
      await until(`the ${mode} theme`, async () => {
        const st = await state(s)
        return st.themeMode === mode && st.theme === resolved && st.storage.theme === mode
      })
      assert.equal(await attr(s, `[data-test=st-theme-${mode}]`, 'aria-pressed'), 'true')
    }
    await lookBoth(s, 'settings-top', '.settings-view .page-header')
    await s.clickOn('[data-test=st-lang-zh-CN]')
    await waitText(s, '.settings-view .ph-title', '设置')
    assert.equal((await state(s)).storage.locale, 'zh-CN')
    assert.equal(await count(s, '[data-test=st-lang-zh-CN] .st-language-check'), 1)
    await s.clickOn('[data-test=st-lang-en]')
    await waitText(s, '.settings-view .ph-title', 'Settings')
    assert.equal((await state(s)).lang, 'en')
  }))

  it('moves the trail sliders by keys, with the previews following', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await scrollTo(s, '[data-test=st-live-trail]')
    const weight = await s.waitFor('[data-test=st-live-weight] input')
    await s.click(weight)
    // Wherever the click put the knob, Home then one step up is the first step above the minimum.
    await s.pressKeys('\uE011\uE014')
    await until('a 1.5 px live trail', async () => (await state(s)).liveTrail.weight === 1.5)
    assert.equal(await text(s, '[data-test=st-live-weight] .st-slider-value'), '1.5px')
    assert.equal(await attr(s, '[data-test=st-live-preview] line', 'stroke-width'), '1.5')
    await s.click(await s.waitFor('[data-test=st-live-opacity] input'))
    await s.pressKeys('\uE010\uE012')
    await until('a 95 % live trail', async () => Math.abs((await state(s)).liveTrail.opacity - 0.95) < 1e-9)
    assert.equal(await text(s, '[data-test=st-live-opacity] .st-slider-value'), '95%')
    assert.equal(JSON.parse((await state(s)).storage['trail-live-config']).weight, 1.5)
    await s.clickOn('[data-test=st-live-reset]')
    await until('the live trail reset', async () => (await state(s)).liveTrail.weight === 2.5)
    assert.equal(await text(s, '[data-test=st-live-weight] .st-slider-value'), '2.5px')

    await scrollTo(s, '[data-test=st-tlog-trail]')
    await s.clickOn('[data-test=st-tlog-mode-solid]')
    await until('the solid preview', async () => (await attr(s, '[data-test=st-tlog-preview] .st-preview-line', 'data-kind')) === 'solid')
    assert.equal(await count(s, '[data-test=st-tlog-color]'), 1)
    assert.equal(await count(s, '[data-test=st-tlog-palette-viridis]'), 0)
    await s.clickOn('[data-test=st-tlog-mode-altitude]')
    await s.clickOn('[data-test=st-tlog-palette-viridis]')
    await until('the viridis gradient', async () => (await style(s, '[data-test=st-tlog-preview] .st-preview-line', 'backgroundImage'))?.includes('rgb(68, 1, 84)'))
    assert.equal((await state(s)).tlogTrail.palette, 'viridis')
    await lookBoth(s, 'settings-trails-palette', '[data-test=st-tlog-trail]')
    await s.click(await s.waitFor('[data-test=st-tlog-weight] input'))
    await s.pressKeys('\uE010')
    await until('a 12 px replay trail', async () => (await state(s)).tlogTrail.weight === 12)
    assert.equal(await style(s, '[data-test=st-tlog-preview] .st-preview-line', 'height'), '12px')
    assert.equal(await count(s, '[data-test=st-tlog-density]'), 0)
    await s.clickOn('[data-test=st-tlog-arrows]')
    await s.waitFor('[data-test=st-tlog-density] input')
    assert.equal((await state(s)).tlogTrail.showArrows, true)
    await s.clickOn('[data-test=st-tlog-mode-mode]')
    await until('five mode chips', async () => (await count(s, '.st-mode-chip')) === 5)
    await lookBoth(s, 'settings-trails-modes', '[data-test=st-tlog-trail]')
    await s.clickOn('[data-test=st-tlog-reset]')
    await until('the replay trail reset', async () => {
      const trail = (await state(s)).tlogTrail
      return trail.colorMode === 'speed' && trail.weight === 3 && trail.showArrows === false && trail.palette === 'classic'
    })
  }))

  it('sets voice announcements: switch, thresholds as typed, event rows, Test and Reset', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await scrollTo(s, '[data-test=st-voice]')
    assert.equal(await count(s, '.st-voice-body.st-dimmed'), 1)
    await s.clickOn('[data-test=st-voice-enabled]')
    await until('voice on', async () => (await state(s)).voice.enabled === true)
    assert.equal(await count(s, '.st-voice-body.st-dimmed'), 0)

    const field = await s.waitFor('[data-event=batteryLow] input')
    await s.clear(field)
    await s.sendKeys(field, '150')
    await until('the threshold stored as typed', async () => (await state(s)).voice.thresholds.batteryLow === 150)
    // An emptied field and letters leave the stored value alone.
    await s.clear(field)
    await s.sendKeys(field, 'abc')
    await sleep(300)
    assert.equal((await state(s)).voice.thresholds.batteryLow, 150)
    assert.equal(JSON.parse((await state(s)).storage['voice-settings']).thresholds.batteryLow, 150)

    await s.clickOn('[data-event=gpsLost] [data-test=st-voice-event]')
    await until('the GPS row off', async () => (await state(s)).voice.events.gpsLost === false)
    assert.equal(await count(s, '[data-event=modeChange] input[type=number]'), 0)
    assert.equal(await text(s, '[data-event=altitudeLow] .st-unit'), 'm')

    await s.value(() => window.__e2eSettings.recordSpeech())
    await s.clickOn('[data-test=st-voice-test]')
    await until('the test phrase handed to speech synthesis', async () => (await s.value(() => window.__e2eSettings.spoken())).length === 1)
    await lookBoth(s, 'settings-voice', '[data-test=st-voice]')
    await lookBoth(s, 'settings-voice-events', '[data-event=batteryLow]')

    await s.clickOn('[data-test=st-voice-reset]')
    await until('voice reset', async () => {
      const { voice } = await state(s)
      return voice.enabled === false && voice.thresholds.batteryLow === 20 && voice.events.gpsLost === true
    })
    assert.equal(await s.value(() => document.querySelector('[data-event=batteryLow] input').value), '20')
  }))

  it('clears each Data & Cache row and nothing else', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await scrollTo(s, '[data-test=st-data]')
    const seeded = {
      parameterFavorites: '["RTL_ALT"]',
      'connection-config': '{"type":"tcp"}',
      'tlog-map-provider': 'osm',
      'log-map-provider': 'osm',
      'mission-map-provider': 'osm',
      'telemetry-map-provider': 'osm',
      'tlog-3d-provider': 'osm',
    }
    await s.value((entries) => { for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v) }, seeded)
    const rows = [
      ['favorites', 'Delete', ['parameterFavorites']],
      ['connection', 'Delete', ['connection-config']],
      ['mapPrefs', 'Delete', ['tlog-map-provider', 'log-map-provider', 'mission-map-provider', 'telemetry-map-provider']],
      ['wizard', 'Reset', ['wizard-completed']],
    ]
    for (const [id, label, keys] of rows) {
      const before = (await state(s)).storage
      assert.equal(await text(s, `[data-test=st-data-${id}]`), label)
      await s.clickOn(`[data-test=st-data-${id}]`)
      await waitText(s, `[data-test=st-data-${id}]`, 'Cleared')
      const afterClick = (await state(s)).storage
      const expected = { ...before }
      for (const key of keys) delete expected[key]
      assert.deepEqual(afterClick, expected, `the ${id} row`)
    }
    assert.equal((await state(s)).storage['tlog-3d-provider'], 'osm')
    await lookBoth(s, 'settings-data', '[data-test=st-data]')
    await waitText(s, '[data-test=st-data-favorites]', 'Delete', 4000)
  }))

  it('opens the About links in the browser, shows the privacy statement and checks for updates', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await scrollTo(s, '[data-test=st-about]')
    assert.equal(await text(s, '[data-test=st-version]'), `v${await s.value(() => window.desktopAPI.clientVersion)}`)
    await s.clickOn('[data-test=st-link-website]')
    await until('the web site handed to xdg-open', () => opener.opened().includes(WEBSITE))
    await s.clickOn('[data-test=st-link-knowledge]')
    await until('the knowledge base handed to xdg-open', () => opener.opened().includes(KNOWLEDGE))
    assert.deepEqual(opener.opened(), [WEBSITE, KNOWLEDGE])

    // The update check goes to a closed local port here: it fails and says so.
    await s.clickOn('[data-test=st-check-updates]')
    await waitText(s, '[data-test=st-update-status]', 'Update check failed', 15000)
    assert.equal(await s.value(() => document.querySelector('[data-test=st-check-updates]').disabled), false)

    await s.clickOn('[data-test=st-privacy-open]')
    await s.waitFor('[data-test=st-privacy]')
    assert.deepEqual(await s.value(() => [...document.querySelectorAll('[data-test=st-privacy] section')].map((el) => el.dataset.section)),
      ['localData', 'collected', 'permissions', 'maps', 'control', 'changes', 'contact'])
    assert.match(await text(s, '[data-section=contact]'), /https:\/\/www\.orvane\.com/)
    assert.equal(await count(s, '[data-section=collected] li'), 4)
    await lookBoth(s, 'settings-privacy')
    await s.pressKeys('\uE00C')
    await until('the privacy dialog closed', async () => (await count(s, '[data-test=st-privacy]')) === 0)
    await lookBoth(s, 'settings-about', '[data-test=st-about]')
  }))

  it('opens every utilities card on its page', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s.clickOn('[data-nav=utilities]')
    await until('the utilities page', async () => (await count(s, '[data-tool]')) === 6)
    assert.deepEqual(await all(s, '.ut-group-title'), ['Logs & Replay 2', 'Live Diagnostics 2', 'Firmware & Simulation 2'])
    await lookBoth(s, 'utilities')
    for (const [tool, route] of [['tlogReplay', 'tlogReplay'], ['logs', 'logs'], ['messages', 'messages'], ['mavftp', 'mavftp'],
      ['firmware', 'firmware'], ['simulation', 'simulation']]) {
      await s.clickOn(`[data-tool=${tool}]`)
      await until(`the ${route} page`, async () => (await state(s)).route === route)
      await s.clickOn('[data-nav=utilities]')
      await until('the utilities page again', async () => (await count(s, '[data-tool]')) === 6 && (await count(s, '.page-enter-active, .page-leave-active')) === 0)
    }
  }))

  it('prompts once for a copter without a frame class and opens quick setup', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s.clickOn('[data-nav=flightData]')
    const first = await vehicle({ params: NO_FRAME_CLASS })
    await s.waitFor('[data-test=setup-prompt]', { ms: 20000 })
    assert.equal(await text(s, '[data-test=setup-prompt] .sp-title'), 'Setup recommended')
    await lookBoth(s, 'settings-prompt')
    await s.clickOn('[data-test=sp-open]')
    await until('the quick-setup page', async () => (await state(s)).route === 'quickSetup')
    await until('the prompt gone', async () => (await count(s, '[data-test=setup-prompt]')) === 0)

    // The same vehicle again in this page life: no second prompt.
    await disconnect()
    await s.clickOn('[data-nav=flightData]')
    await vehicle({ params: NO_FRAME_CLASS })
    await until('the list in again', async () => (await state(s)).params === NO_FRAME_CLASS.length, 20000)
    await sleep(1500)
    assert.equal(await count(s, '[data-test=setup-prompt]'), 0)
    await disconnect()
    void first

    // Another vehicle asks again; "Don't ask again" is kept.
    await vehicle({ params: NO_FRAME_CLASS, systemId: 7 })
    await s.waitFor('[data-test=setup-prompt]', { ms: 20000 })
    await s.clickOn('[data-test=sp-never]')
    await until('the prompt gone', async () => (await count(s, '[data-test=setup-prompt]')) === 0)
    assert.equal((await state(s)).storage['quickSetup.promptDismissed'], '1')
    assert.equal((await state(s)).route, 'flightData')
    await disconnect()
  }))

  it('refuses Clear All Data while the vehicle is armed, then asks the browser and starts afresh', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { vehicle: copter } = await vehicle()
    await openSettings()
    await scrollTo(s, '[data-test=st-data]')
    copter.setState({ armed: true })
    await until('the vehicle armed', async () => (await state(s)).armed === true)
    await s.clickOn('[data-test=st-data-all]')
    await until('the refusal notice', async () => (await dialog(s))?.includes('The vehicle is armed.'))
    assert.equal(await browserPrompt(s), null, 'the browser asked although the vehicle is armed')
    await lookBoth(s, 'settings-clear-armed')
    await s.clickOn('.gd-box .gd-confirm')
    await until('the notice gone', async () => !(await dialog(s)))
    assert.equal((await state(s)).storage.locale, 'en')

    copter.setState({ armed: false })
    await until('the vehicle disarmed', async () => (await state(s)).armed === false)
    await s.clickOn('[data-test=st-data-all]')
    assert.equal(await until('the confirmation', () => browserPrompt(s)),
      'Are you sure you want to clear all local data? This cannot be undone and the page will reload.')
    await s.call('POST', '/alert/dismiss', {})
    assert.equal((await state(s)).storage.locale, 'en', 'a declined confirmation cleared the data')
    assert.equal((await state(s)).status, 'connected')

    // Marked before the click: no script runs while the confirmation is open.
    await s.value(() => { window.__e2eOldPage = true })
    await s.clickOn('[data-test=st-data-all]')
    await until('the confirmation', () => browserPrompt(s))
    await s.call('POST', '/alert/accept', {})
    await newPage(s)
    await pageReady()
    // A fresh start: the wizard is back, and Skip puts it away for good.
    await s.waitFor('[data-test=setup-wizard]', { ms: 15000 })
    const fresh = await state(s)
    assert.equal(fresh.storage['quickSetup.promptDismissed'], undefined)
    assert.equal(fresh.storage.locale, undefined)
    assert.equal(fresh.status, 'disconnected')
    await s.clickOn('[data-test=sw-secondary]')
    await until('the wizard gone', async () => (await count(s, '[data-test=setup-wizard]')) === 0)
    assert.equal((await state(s)).storage['wizard-completed'], '1')
    await reloaded()
    await sleep(2500)
    assert.equal(await count(s, '[data-test=setup-wizard]'), 0, 'the wizard came back after Skip')
  }))
})
