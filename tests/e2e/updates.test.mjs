// Self-update in the real window against the local update server: the download toast, gone again
// when the installer fails its checksum; the ready dialog and "Later"; the installer reused after a
// restart and opened by "Install now"; a mandatory update fetched through a proxy, which only
// installing or quitting gets past.

import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeTestCa } from '../peers/tls/ca.mjs'
import { startProxy } from '../peers/updates/proxy.mjs'
import { startUpdateServer } from '../peers/updates/server.mjs'
import { makeOpener } from '../peers/updates/xdg-open.mjs'
import { BINARY, STORE_HELPERS, launch, lookAtSizes, savingArtifacts, tempHome, until, waitForExit } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const CURRENT = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version
// Slow enough to look at the toast in both languages and sizes, quick enough for the suite.
const THROTTLE_BYTES_PER_S = 256 * 1024
const INSTALLER_SIZE = 4 * 1024 * 1024
const LOCALES = ['en', 'zh-CN']

const TOAST = '[data-test="update-toast"]'
const DIALOG = '.bm-overlay:not(.bm-leave-active) [role="dialog"]'

// Reads the notifier as the user sees it.
const readScreen = (session) => session.value(() => {
  const toast = document.querySelector('[data-test="update-toast"]')
  const dialog = document.querySelector('.bm-overlay:not(.bm-leave-active) [role="dialog"]')
  return {
    toast: toast && {
      title: toast.querySelector('[data-test="update-toast-title"]')?.textContent.trim(),
      amount: toast.querySelector('[data-test="update-toast-amount"]')?.textContent.trim() ?? null,
      indeterminate: !!toast.querySelector('.un-indeterminate'),
    },
    dialog: dialog && {
      title: dialog.querySelector('.bm-title').textContent.trim(),
      message: dialog.querySelector('[data-test="update-ready-message"]')?.textContent.trim(),
      mandatory: dialog.querySelector('[data-test="update-mandatory"]')?.textContent.trim() ?? null,
      closable: !!dialog.querySelector('.bm-close'),
      buttons: [...dialog.querySelectorAll('.bm-footer button')].map((b) => b.textContent.trim()),
    },
  }
})

// Looks at what is on screen in both languages and both sizes, back in English at the end.
async function lookInLocales(session, name) {
  await session.executeScript(STORE_HELPERS)
  for (const locale of LOCALES) {
    await session.value((l) => window.__e2eStores.setLocale(l), locale)
    assert.deepEqual(await lookAtSizes(session, `${name}-${locale}`), [], `raw catalogue keys in ${name} (${locale})`)
  }
  await session.value(() => window.__e2eStores.setLocale('en'))
}

// Runs the real program and writes its exit status next to it.
function exitRecorder() {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-exit-'))
  const wrapper = join(dir, 'orvane-pellan')
  const status = join(dir, 'status')
  writeFileSync(wrapper, `#!/bin/sh\n'${BINARY}' "$@"\necho $? > '${status}'\n`)
  chmodSync(wrapper, 0o755)
  return {
    wrapper,
    status: () => (existsSync(status) ? Number(readFileSync(status, 'utf8')) : null),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  }
}

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex')
const fetchesOf = (server, path) => server.requests.filter((r) => r.path === path).length

describe('self-update in the window', { timeout: TEST_TIMEOUT_MS * 3 }, () => {
  let ca
  let server
  let opener
  let exits
  let home
  let app
  let proxy
  let proxyDir
  let reused // the installer the first window leaves for the second
  const guarded = (body) => savingArtifacts(() => app, body)
  const closeApp = async () => {
    await app?.close()
    app = null
  }
  const start = async (options = {}) => {
    await closeApp()
    app = await launch({
      ...options,
      env: { ARDUPILOT_PELLAN_UPDATE_URL: server.url, SSL_CERT_FILE: ca.caCertFile, ...options.env },
    })
    return app
  }
  // A button that ends the program: the click's own answer may not come back.
  const clickToEnd = async (session, text) => {
    const button = await session.waitFor('button', { text })
    await session.click(button).catch(() => {})
  }
  const manifest = (version, entry, extra = {}) => ({ version: `v${version}`, notes: 'Fixes', mandatory: false,
    platforms: { 'linux-x86_64': entry }, ...extra })

  before(async () => {
    ca = makeTestCa({ hosts: ['127.0.0.1', 'localhost'] })
    server = await startUpdateServer({ tls: ca })
    opener = makeOpener({ dir: mkdtempSync(join(tmpdir(), 'pellan-opener-')), exitCode: 0 })
    exits = exitRecorder()
    home = tempHome()
  })
  after(async () => {
    await closeApp()
    await proxy?.stop()
    if (proxyDir) rmSync(proxyDir, { recursive: true, force: true })
    await server?.stop()
    exits?.remove()
    rmSync(dirname(opener?.binDir ?? '/nonexistent/x'), { recursive: true, force: true })
    home?.remove()
    ca?.remove()
  })

  it('takes the toast of a refused download away; shows a good one in a toast, then offers the installer; "Later" puts it off', guarded(async () => {
    // The silent check after start finds an installer that does not match its checksum.
    const damaged = server.addInstaller('orvane-pellan-1.0.57-damaged.AppImage', { size: 2 * THROTTLE_BYTES_PER_S })
    server.mode(damaged.path, { throttle: THROTTLE_BYTES_PER_S })
    server.setManifest(manifest('1.0.57', { url: damaged.url, sha256: '0'.repeat(64), size: damaged.size }))
    await start({ home })
    const { session } = app
    await until('the toast of the damaged download', async () => (await readScreen(session)).toast, 20000)
    await until('the toast gone after the refused checksum', async () => !(await readScreen(session)).toast, 10000)
    assert.equal((await readScreen(session)).dialog, null)
    assert.equal(fetchesOf(server, damaged.path), 1)

    const first = server.addInstaller('orvane-pellan-1.0.57.AppImage', { size: INSTALLER_SIZE })
    server.mode(first.path, { throttle: THROTTLE_BYTES_PER_S })
    server.setManifest(manifest('1.0.57', { url: first.url, sha256: first.sha256.toUpperCase(), size: first.size }))
    await session.value(() => window.desktopAPI.checkForUpdates({ silent: true }))

    // A known size gives a percentage.
    const toast = await until('the download toast with a percentage', async () => {
      const now = (await readScreen(session)).toast
      return /^\d+%$/.test(now?.amount ?? '') && now
    }, 20000)
    assert.equal(toast.title, 'Downloading v1.0.57')
    assert.equal(toast.indeterminate, false)
    await lookInLocales(session, 'update-toast-percent')
    assert.ok((await readScreen(session)).toast, 'the download ended while the toast was being looked at')

    // The throttled download alone takes 16 s; a loaded two-core machine slows its server and the check after it.
    const ready = await until('the ready dialog', async () => (await readScreen(session)).dialog, 60000)
    assert.deepEqual(ready, {
      title: 'Update ready',
      message: 'Version v1.0.57 has been downloaded. Install now to apply the update?',
      mandatory: null,
      closable: true,
      buttons: ['Later', 'Install now'],
    })
    await until('the toast gone', async () => !(await readScreen(session)).toast, 3000)
    await lookInLocales(session, 'update-ready')
    await session.clickOn('button', { text: 'Later' })
    await until('the dialog gone', async () => !(await readScreen(session)).dialog, 5000)
    assert.equal(fetchesOf(server, first.path), 1)
    assert.ok(server.requests.some((r) => r.path.endsWith('/latest.json') && r.query === `current=${CURRENT}`))

    // Neither size nor length (chunked): an indeterminate bar counting bytes.
    const second = (reused = server.addInstaller('orvane-pellan-1.0.58.AppImage', { size: INSTALLER_SIZE }))
    server.mode(second.path, { throttle: THROTTLE_BYTES_PER_S, chunked: true })
    server.setManifest(manifest('1.0.58', { url: second.url, sha256: second.sha256 }))
    await session.value(() => window.desktopAPI.checkForUpdates({ silent: true }))
    await until('an indeterminate toast counting bytes', async () => {
      const { toast: now } = await readScreen(session)
      return now?.title === 'Downloading v1.0.58' && now.indeterminate && /^\d+\.\d (KB|MB)$/.test(now.amount ?? '')
    }, 15000)
    await lookInLocales(session, 'update-toast-indeterminate')
    await until('the second ready dialog', async () => (await readScreen(session)).dialog?.message?.includes('v1.0.58'), 30000)
    await session.clickOn('button', { text: 'Later' })
    await closeApp()
  }))

  it('after a restart offers the installer at once and "Install now" opens it, then ends the program', guarded(async () => {
    const fetchedBefore = fetchesOf(server, reused.path)
    await start({ home, binary: exits.wrapper, exe: 'orvane-pellan', pathPrefix: opener.binDir })
    const { session } = app

    const ready = await until('the ready dialog', async () => (await readScreen(session)).dialog, 20000)
    assert.equal(ready.message, 'Version v1.0.58 has been downloaded. Install now to apply the update?')
    assert.equal(fetchesOf(server, reused.path), fetchedBefore, 'the recorded installer was fetched again')

    await clickToEnd(session, 'Install now')
    assert.ok(await waitForExit(app.pid, 10000), 'the program still runs after "Install now"')
    await until('the exit status', () => exits.status() !== null, 5000)
    assert.equal(exits.status(), 0)
    const opened = opener.opened()
    assert.equal(opened.length, 1, JSON.stringify(opened))
    assert.ok(opened[0].startsWith(home.env.XDG_CACHE_HOME), opened[0])
    assert.equal(sha256(opened[0]), reused.sha256)
    await closeApp()
  }))

  it('fetches a mandatory update through a proxy; only installing or quitting gets past it', guarded(async () => {
    const openedBefore = opener.opened().length
    proxyDir = mkdtempSync(join(tmpdir(), 'pellan-proxy-'))
    proxy = await startProxy({ dir: proxyDir })
    const installer = server.addInstaller('orvane-pellan-1.0.59.AppImage', { size: 256 * 1024 })
    server.setManifest(manifest('1.0.59', { url: installer.url, sha256: installer.sha256, size: installer.size }, { mandatory: true }))
    const { session } = await start({ pathPrefix: opener.binDir, env: { HTTPS_PROXY: proxy.url, NO_PROXY: '', no_proxy: '' } })

    const ready = await until('the mandatory dialog', async () => (await readScreen(session)).dialog, 20000)
    assert.deepEqual(ready, {
      title: 'Update ready',
      message: 'Version v1.0.59 has been downloaded. Install now to apply the update?',
      mandatory: 'This is a mandatory update — the previous version is no longer supported. Update now or quit the app.',
      closable: false,
      buttons: ['Quit app', 'Install now'],
    })
    assert.match(proxy.log(), new RegExp(`CONNECT 127\\.0\\.0\\.1:${server.port}`))
    await session.pressKeys('\uE00C')
    assert.ok((await readScreen(session)).dialog, 'Escape closed the mandatory dialog')
    await lookInLocales(session, 'update-mandatory')

    await clickToEnd(session, 'Quit app')
    assert.ok(await waitForExit(app.pid, 10000), 'the program still runs after "Quit app"')
    assert.equal(opener.opened().length, openedBefore, 'quitting opened an installer')
  }))
})
