// The web application's frame in the real window: start-up, title bar, locales and routes.

import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { ARTIFACTS_DIR, ELEMENT_KEY, STORAGE_PRESETS, isAlive, launch, reloadPage, savingArtifacts, sleep, until, waitForExit } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000

// Routes of the build: [location, mode, where it must land].
const ROUTES = [
  ['/', 'ardupilot', '/'],
  ['/inav/status', 'ardupilot', '/'],
  ['/no/such/page', 'ardupilot', '/'],
  ['/inav/status', 'inav', '/inav/status'],
  ['/', 'inav', '/inav/status'],
]

const TEXTS = {
  en: { minimize: 'Minimize', maximize: 'Maximize', restore: 'Restore', close: 'Close', page: 'Switch to 3D Globe' },
  'zh-CN': { minimize: '最小化', maximize: '最大化', restore: '还原', close: '关闭', page: '切换到 3D 地球' },
}

// Records policy violations too: the console capture of the harness does not see them.
const VIOLATION_CAPTURE = `
if (!window.__e2eViolations) {
  window.__e2eViolations = []
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__e2eViolations.push(e.violatedDirective + ' ' + (e.blockedURI || '') + ' ' + (e.sourceFile || '') + ':' + (e.lineNumber || 0))
  })
}
`


const frameState = (session) => session.executeScript(`
  const root = document.documentElement
  const text = (sel) => document.querySelector(sel)?.textContent.trim() ?? null
  const attr = (sel, name) => document.querySelector(sel)?.getAttribute(name) ?? null
  return {
    ready: root.classList.contains('app-ready'),
    shell: root.classList.contains('is-shell'),
    desktop: root.classList.contains('is-desktop'),
    theme: root.getAttribute('data-theme'),
    lang: root.lang,
    splash: !!document.getElementById('boot-splash'),
    mounted: !!document.querySelector('#app .app-shell'),
    chrome: !!document.querySelector('.window-chrome'),
    title: text('.wc-title'),
    minimize: attr('.wc-minimize', 'title'),
    maximize: attr('.wc-maximize', 'title'),
    close: attr('.wc-close', 'title'),
    // A text of the page shown: the flight page's map button, an INAV page's hint while disconnected, or
    // a stand-in page's subtitle.
    page: attr('[data-test="map-3d"]', 'title') ?? text('[data-test="inav-page-hint"]') ?? text('.pv-subtitle'),
    route: location.hash.replace(/^#/, '') || '/',
    titlebarHeight: document.querySelector('.window-chrome')?.getBoundingClientRect().height ?? null,
  }
`)

async function problems(session) {
  const log = await session.consoleLog()
  const violations = (await session.executeScript('return window.__e2eViolations || []')) ?? []
  return [
    ...log.filter((e) => ['error', 'warn', 'uncaught', 'unhandledrejection'].includes(e.level)).map((e) => `${e.level}: ${e.text}`),
    ...violations.map((v) => `policy: ${v}`),
  ]
}

// Reloads the page with the given local storage (over the harness presets, so that the first-run
// wizard stays away) and waits for the frame to be up again.
async function reloadWith(session, storage) {
  await reloadPage(session, `
    localStorage.clear()
    for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)
  `, [{ ...STORAGE_PRESETS, ...storage }])
  await session.executeScript(VIOLATION_CAPTURE)
  // A reload on two busy cores can take longer than the usual wait.
  return until('the frame mounting after a reload', async () => {
    const state = await frameState(session)
    return state.ready && state.mounted && !state.splash && state.page ? state : null
  }, 20000)
}

const isMaximized = async (session) => (await session.invoke('plugin:window|is_maximized')).value
const element = async (session, css) => (await session.findElement(css))[ELEMENT_KEY]

function saveScreenshot(name, png) {
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  const file = join(ARTIFACTS_DIR, name)
  writeFileSync(file, png)
  return file
}

describe('the frame in the window', { timeout: TEST_TIMEOUT_MS * 6 }, () => {
  let app
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    await app.session.executeScript(VIOLATION_CAPTURE)
  })
  after(async () => {
    await app?.close()
  })

  it('mounts: splash gone, shell classes set, title bar drawn', guarded(async () => {
    const state = await until('the frame mounting', async () => {
      const s = await frameState(app.session)
      return s.ready && s.mounted && !s.splash ? s : null
    })
    assert.equal(state.shell, true)
    assert.equal(state.desktop, true)
    assert.equal(state.chrome, true)
    assert.equal(state.title, 'Orvane Pellan')
    assert.equal(state.titlebarHeight, 32)
    assert.ok(['light', 'dark'].includes(state.theme), state.theme)
    assert.deepEqual(await problems(app.session), [])
  }))

  for (const [locale, texts] of Object.entries(TEXTS)) {
    it(`shows the frame in ${locale}`, guarded(async () => {
      const state = await reloadWith(app.session, { locale })
      assert.equal(state.lang, locale)
      assert.equal(state.minimize, texts.minimize)
      assert.equal(state.maximize, texts.maximize)
      assert.equal(state.close, texts.close)
      assert.equal(state.page, texts.page)
      // Let the deferred overlays and the other catalogue arrive before looking for complaints.
      await sleep(2500)
      assert.deepEqual(await problems(app.session), [])
      saveScreenshot(`frame-${locale}.png`, await app.session.screenshot())
    }))
  }

  it('paints the dark theme from the first frame when it is stored', guarded(async () => {
    const state = await reloadWith(app.session, { locale: 'en', theme: 'dark' })
    assert.equal(state.theme, 'dark')
    const colours = await app.session.executeScript('return getComputedStyle(document.body).backgroundColor')
    assert.equal(colours, 'rgb(14, 15, 12)')
    saveScreenshot('frame-en-dark.png', await app.session.screenshot())
  }))

  for (const [location, mode, landing] of ROUTES) {
    it(`loads ${location} in ${mode} mode on ${landing} without a complaint`, guarded(async () => {
      await reloadWith(app.session, { locale: 'en', 'app-mode': mode })
      await app.session.executeScript('location.hash = arguments[0]', [`#${location}`])
      const state = await until(`the route ${landing}`, async () => {
        const s = await frameState(app.session)
        return s.route === landing && s.page ? s : null
      })
      assert.equal(state.mounted, true)
      await sleep(300)
      assert.deepEqual(await problems(app.session), [])
    }))
  }

  it('ignores the reload and zoom keys of a browser', guarded(async () => {
    await reloadWith(app.session, { locale: 'en' })
    await app.session.executeScript('window.__stillHere = true; document.body.focus()')
    const chords = [[['Control'], 'r'], [[], 'F5'], [['Control'], '='], [['Control'], '-'], [['Control'], 'p']]
    for (const [modifiers, key] of chords) await app.session.keyChord(modifiers, key)
    await sleep(500)
    assert.equal(await app.session.executeScript('return window.__stillHere === true'), true)
    const zoom = await app.session.executeScript('return [window.devicePixelRatio, window.innerWidth]')
    await sleep(200)
    assert.deepEqual(await app.session.executeScript('return [window.devicePixelRatio, window.innerWidth]'), zoom)
  }))

  it('maximizes and restores the window from its button', guarded(async () => {
    await reloadWith(app.session, { locale: 'en' })
    assert.equal(await isMaximized(app.session), false)
    await app.session.click(await element(app.session, '.wc-maximize'))
    await until('the window maximizing', () => isMaximized(app.session))
    await until('the button saying Restore', async () => (await frameState(app.session)).maximize === 'Restore')
    await app.session.click(await element(app.session, '.wc-maximize'))
    await until('the window restoring', async () => !(await isMaximized(app.session)))
    await until('the button saying Maximize', async () => (await frameState(app.session)).maximize === 'Maximize')
  }))

  it('toggles maximize on a double click on the bar', guarded(async () => {
    await app.session.doubleClick(await app.session.findElement('.wc-title'))
    await until('the window maximizing', () => isMaximized(app.session))
    await app.session.invoke('plugin:window|toggle_maximize')
    await until('the window restoring', async () => !(await isMaximized(app.session)))
  }))

  it('minimizes the window from its button', guarded(async () => {
    await app.session.click(await element(app.session, '.wc-minimize'))
    await until('the window minimizing', async () => (await app.session.invoke('plugin:window|is_minimized')).value)
    await app.session.invoke('plugin:window|set_focus')
    await until('the window coming back', async () => !(await app.session.invoke('plugin:window|is_minimized')).value)
  }))

  it('closes the window through the close handshake', guarded(async () => {
    const setup = await app.session.run(async () => {
      window.__closeRequests = 0
      await window.__PELLAN__.listen('app:close-requested', () => { window.__closeRequests++ })
    })
    assert.equal(setup.ok, true, JSON.stringify(setup))
    await app.session.click(await element(app.session, '.wc-close'))
    // The back end holds the close back and asks the page.
    await until('the close request reaching the page', () => app.session.executeScript('return window.__closeRequests === 1'))
    assert.ok(isAlive(app.pid), 'the program ended before the page confirmed')
    await app.session.executeScript('window.desktopAPI.confirmClose()').catch(() => {})
    assert.ok(await waitForExit(app.pid, 5000), 'the program still runs after the close was confirmed')
  }))
})
