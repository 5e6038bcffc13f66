// Cloud configurations on the parameters page in the real window, against the account-service
// stand-in and the test vehicle: upload the vehicle's parameters, the user's list with its review
// states, import into the write bar, edit, delete, download through the desktop's opener, the shared
// list's search, and the loss of the sign-in. What the service received is read from its own log.

import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { startAccountService } from '../peers/account/server.mjs'
import { REVIEW, reviewConfig, seedConfigs } from '../peers/account/configs.mjs'
import { makeOpener } from '../peers/updates/xdg-open.mjs'
import { addFtpServer } from '../peers/vehicle/ftp.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  launch, LOOK_SIZES, lookAtSizes, noOverlay, savingArtifacts, sleep, STORE_HELPERS, until,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 10 * 60 * 1000
const SEARCH_DELAY_MS = 350
const PILOT = 1
const OTHER_USER = 2
const LOCALES = ['en', 'zh-CN']

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eCloud) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  window.__e2eCloud = {
    state() {
      const p = store('parameters')
      return {
        status: store('connection').status,
        route: window.__e2eStores.router.currentRoute.value.name,
        complete: p.isComplete,
        count: p.params.length,
        staged: { ...p.modifiedParams },
        signedIn: store('auth').isLoggedIn,
        token: localStorage.getItem('auth-token'),
      }
    },
    cards() {
      return [...document.querySelectorAll('.bm-box [data-test=config-card]')].filter(shown).map((card) => ({
        id: Number(card.dataset.id),
        title: card.querySelector('[data-test=config-title]')?.textContent ?? '',
        titleHtml: card.querySelector('[data-test=config-title]')?.innerHTML ?? '',
        state: card.querySelector('[data-test=config-state]')?.textContent.trim() ?? null,
        reason: card.querySelector('[data-test=config-reason]')?.textContent.trim() ?? null,
        text: card.textContent.replace(/\\s+/g, " ").trim(),
      }))
    },
    text: window.__e2ePage.text,
    facts() {
      return Object.fromEntries([...document.querySelectorAll('[data-test=upload-current] [data-fact]')].map((el) => [el.dataset.fact, el.textContent.trim()]))
    },
    dialog: window.__e2ePage.dialog,
    modals: window.__e2ePage.modals,
    setField(css, value) {
      const el = document.querySelector(css)
      el.value = value
      el.dispatchEvent(new Event('input', { bubbles: true }))
      el.dispatchEvent(new Event('change', { bubbles: true }))
      return true
    },
  }
}
`

const state = (s) => s.value(() => window.__e2eCloud.state())
const cards = (s) => s.value(() => window.__e2eCloud.cards())
const modals = (s) => s.value(() => window.__e2eCloud.modals())
const dialog = (s) => s.value(() => window.__e2eCloud.dialog())

// The notice or question shown now; answers it and gives what it said.
async function answer(s, { confirm = true } = {}) {
  const shown = await until('a notice or question', () => dialog(s))
  await s.clickOn(confirm ? '.gd-box .gd-confirm' : '.gd-box .gd-cancel')
  // Gone, or followed at once by the next one.
  await until('the notice gone', async () => (await dialog(s))?.message !== shown.message)
  return shown
}

async function closeModals(s) {
  for (let i = 0; i < 4 && (await modals(s)).length; i++) {
    await s.pressKeys('\uE00C')
    await sleep(250)
  }
  await noOverlay(s)
}

describe('cloud configurations on the parameters page', { timeout: TEST_TIMEOUT_MS * 8 }, () => {
  let app
  let svc
  let opener
  let dir
  let vehicle
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)
  const requests = (method, path) => svc.requests().filter((r) => r.method === method && (path instanceof RegExp ? path.test(r.path) : r.path === path))

  // Every page state in both languages at both sizes, with no catalogue key on screen.
  async function look(name) {
    const s = app.session
    for (const locale of LOCALES) {
      await s.value((l) => window.__e2eStores.setLocale(l), locale)
      assert.deepEqual(await lookAtSizes(s, `cloud-configs-${name}-${locale}`), [], `catalogue keys on screen in ${name} (${locale})`)
    }
    await s.value(() => window.__e2eStores.setLocale('en'))
    await s.setWindowRect(LOOK_SIZES[0])
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'pellan-cloud-configs-'))
    svc = await startAccountService()
    opener = makeOpener({ dir })
    app = await launch({
      pathPrefix: opener.binDir,
      certificates: svc.certificates,
      storage: { 'account-service-url': svc.url, 'account-file-hosts': JSON.stringify([svc.fileHost]), 'auth-token': svc.tokenFor('pilot') },
    })
    const s = app.session
    await s.setWindowRect(LOOK_SIZES[0])
    await s.executeScript(PAGE_HELPERS)
    await until('signed in from the stored token', async () => (await state(s)).signedIn, 15000)

    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const copter = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    const server = addParamServer(copter, { set: 'ardupilot', ftp: addFtpServer(copter, {}) })
    vehicle = { link, server }
    assert.equal(await s.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port), 'connected')
    await until('the whole parameter set', async () => {
      const st = await state(s)
      return st.complete && st.count === server.params().length
    }, 30000)
    await s.clickOn('[data-nav=parameters]')
    await until('the parameters page', async () => (await state(s)).route === 'parameters', 15000)
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
    await svc?.stop()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })

  it('uploads the vehicle\'s parameters as a pending shared record', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await s.clickOn('[data-test=param-upload]')
    await until('the upload dialog', async () => (await modals(s)).includes('Upload current FC config'))
    const facts = await s.value(() => window.__e2eCloud.facts())
    assert.equal(facts.firmware, 'ArduCopter2')
    assert.equal(facts.params, String(vehicle.server.params().length))
    assert.match(await s.value(() => document.querySelector('[data-test=upload-current-title]').value), /^FC config \d{4}-\d\d-\d\d$/)
    await look('upload-current')

    await s.typeInto('[data-test=upload-current-title]', '<b>Quad</b> 5" tune')
    await s.typeInto('[data-test=upload-current-description]', 'Smooth & calm')
    await s.clickOn('[data-test=upload-current-shared]')
    await until('the review hint', () => s.value(() => !!window.__e2eCloud.text('[data-test=upload-current] .cfm-hint')))
    await s.clickOn('[data-test=upload-current-submit]')
    assert.equal((await answer(s)).message, 'Config submitted — awaiting review')
    await until('the dialog closed', async () => !(await modals(s)).length)

    const [sign] = requests('POST', '/oss/sign')
    assert.equal(sign.body.scope, 'fc')
    assert.match(sign.body.filename, /^_b_Quad__b__5__tune-\d+\.param$/)
    const [created] = svc.db.configs
    assert.equal(created.firmwareType, 1)
    assert.equal(created.isShared, 1)
    assert.equal(created.status, REVIEW.PENDING)
    assert.equal(created.title, '<b>Quad</b> 5" tune')
    const stored = svc.db.files.get(new URL(created.url).pathname)
    const rtl = vehicle.server.get('RTL_ALT')
    assert.ok(stored.body.toString().split('\n').includes(`RTL_ALT,${rtl.value}`), 'the stored file lacks the vehicle\'s RTL_ALT')
  }))

  it('lists the user\'s records with their review, imports one into the write bar, edits and deletes', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    const [uploaded] = svc.db.configs
    reviewConfig(svc.db, uploaded.id, { approved: false, reason: 'Please describe the frame' })
    const rtl = vehicle.server.get('RTL_ALT')
    const wanted = rtl.value + 500
    const [seeded] = seedConfigs(svc.db, [{
      userId: PILOT, title: 'Higher return', description: 'RTL at a safer height', firmwareType: 1, firmwareVersion: '4.5.7',
      url: svc.storeFile('fc/1/higher.param', `# comment\nRTL_ALT,${wanted}\nNOT_ON_FC,1\n`, 'text/plain'),
    }])

    await noOverlay(s)
    await s.clickOn('[data-test=param-my-configs]')
    await until('both cards', async () => (await cards(s)).length === 2)
    const shown = await cards(s)
    const mine = shown.find((c) => c.id === uploaded.id)
    assert.equal(mine.state, 'Rejected')
    assert.equal(mine.reason, 'Reason: Please describe the frame')
    assert.equal(mine.title, '<b>Quad</b> 5" tune')
    assert.equal(mine.titleHtml, '&lt;b&gt;Quad&lt;/b&gt; 5" tune')
    assert.equal(shown.find((c) => c.id === seeded.id).state, null, 'a private record shows a review state')
    await look('my-configs')

    // Import: staged into the store for the write bar, nothing written to the vehicle.
    await s.clickOn(`[data-test=config-card][data-id="${seeded.id}"] [data-test=config-import]`)
    const notice = await answer(s)
    assert.equal(notice.message, 'Staged 1 parameter(s); 0 device-specific (calibration/stats/stream rates) filtered out, 1 unmatched. Review on the Parameters page and write to the FC.')
    await until('the dialog closed after the import', async () => !(await modals(s)).length)
    // The store keeps the vehicle's value beside the staged one.
    assert.deepEqual((await state(s)).staged, { RTL_ALT: rtl.value })
    assert.equal(await s.value(() => window.__e2eStores.store('parameters').params.find((p) => p.name === 'RTL_ALT').value), wanted)
    assert.equal(vehicle.server.get('RTL_ALT').value, rtl.value, 'the import wrote to the vehicle')
    await s.waitFor('[data-test=param-write-open]')
    const fileFetches = svc.requests().filter((r) => r.server === 'files' && r.method === 'GET')
    assert.equal(fileFetches.length, 1)
    assert.equal(fileFetches[0].auth, false, 'the token went to the file storage')
    await s.value(() => { window.__e2eStores.store('parameters').restoreAll(); return true })

    // Edit without a new file keeps the stored file's address; shared again means review again.
    await s.clickOn('[data-test=param-my-configs]')
    await until('the cards again', async () => (await cards(s)).length === 2)
    await s.clickOn(`[data-test=config-card][data-id="${uploaded.id}"] [data-test=config-edit]`)
    await until('the edit form', async () => (await modals(s)).includes('Edit config'))
    assert.equal(await s.value(() => document.querySelector('[data-test=config-form-version]').readOnly), true)
    await look('edit-form')
    await s.typeInto('[data-test=config-form-title]', 'Quad 5 inch, frame described')
    const urlBefore = uploaded.url
    await s.clickOn('[data-test=config-form-submit]')
    assert.equal((await answer(s)).message, 'Config updated — awaiting review')
    const [put] = requests('PUT', `/fc-config/${uploaded.id}`)
    assert.equal(put.body.url, urlBefore)
    assert.equal(uploaded.title, 'Quad 5 inch, frame described')
    assert.equal(uploaded.status, REVIEW.PENDING)
    await until('the pending card', async () => (await cards(s)).find((c) => c.id === uploaded.id)?.state === 'Pending')

    // Download: counted, and the file's address handed to the desktop.
    await s.clickOn(`[data-test=config-card][data-id="${seeded.id}"] [data-test=config-download]`)
    await until('the opener called', () => opener.opened().includes(seeded.url))
    await until('the download counted', () => seeded.downloadTimes === 1)

    // Delete asks first; Cancel keeps it.
    await s.clickOn(`[data-test=config-card][data-id="${seeded.id}"] [data-test=config-delete]`)
    assert.equal((await answer(s, { confirm: false })).message, 'Delete this config? This cannot be undone.')
    assert.equal(requests('DELETE', /^\/fc-config\//).length, 0)
    await s.clickOn(`[data-test=config-card][data-id="${seeded.id}"] [data-test=config-delete]`)
    await answer(s)
    assert.equal((await answer(s)).message, 'Deleted')
    assert.ok(!svc.db.configs.some((c) => c.id === seeded.id))
    await until('one card left', async () => (await cards(s)).length === 1)
    await closeModals(s)
  }))

  it('searches the shared list once, after the last key', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    seedConfigs(svc.db, [
      { userId: OTHER_USER, isShared: 1, title: 'Wing cruiser', firmwareType: 2, firmwareVersion: '7.1.2', downloadTimes: 9 },
      { userId: OTHER_USER, isShared: 1, title: '<img src=x onerror="document.title=1">Wing racer', firmwareType: 2, firmwareVersion: '7.1.0', downloadTimes: 3 },
      { userId: OTHER_USER, isShared: 1, title: 'Heavy lift', firmwareType: 1, firmwareVersion: '4.5.7' },
      { userId: OTHER_USER, isShared: 1, status: REVIEW.PENDING, title: 'Wing unreviewed', firmwareType: 2 },
    ])
    await s.clickOn('[data-test=param-config-center]')
    await until('the shared list', async () => (await cards(s)).length === 3)
    assert.ok((await cards(s)).every((c) => c.text.includes('lin')), 'the owner is missing')
    await look('config-center')

    const before = svc.requests().length
    const field = await s.waitFor('[data-test=shared-search] input')
    await s.sendKeys(field, 'wing')
    const lastKey = Date.now()
    await until('the search answered', async () => (await cards(s)).length === 2)
    await sleep(SEARCH_DELAY_MS * 2)
    const searches = svc.requests().slice(before).filter((r) => r.path === '/fc-config/shared')
    assert.equal(searches.length, 1, `searched ${searches.length} times`)
    assert.equal(searches[0].query.keyword, 'wing')
    assert.equal(searches[0].query.page, '1')
    assert.ok(searches[0].time - lastKey >= SEARCH_DELAY_MS - 100, 'searched before the typing had stopped')
    const racer = (await cards(s)).find((c) => c.title.endsWith('Wing racer'))
    assert.ok(racer.titleHtml.startsWith('&lt;img'), 'the title became markup')

    // Newest first, then most downloaded first.
    const order = async () => (await cards(s)).map((c) => c.title.split(' ').at(-1))
    assert.deepEqual(await order(), ['racer', 'cruiser'])
    await s.clickOn('.scp-sort[data-sort=download]')
    await until('most downloaded first', async () => (await order()).join() === 'cruiser,racer')
    assert.equal(requests('GET', '/fc-config/shared').at(-1).query.sortBy, 'download')
    await closeModals(s)
  }))

  it('empties the user\'s list when the sign-in is lost', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await s.clickOn('[data-test=param-my-configs]')
    await until('the list', async () => (await cards(s)).length === 1)
    svc.expireTokens()
    await s.clickOn('[data-test=my-configs-refresh]')
    await until('signed out', async () => !(await state(s)).signedIn)
    if (await dialog(s)) await answer(s)
    await s.waitFor('[data-test=my-configs-signed-out]')
    assert.equal((await cards(s)).length, 0)
    assert.equal((await state(s)).token, null)
    await look('my-configs-signed-out')
    await closeModals(s)
    // Signed out, the shared list still opens; the user's own buttons ask for a sign-in.
    await s.clickOn('[data-test=param-config-center]')
    await until('the shared list signed out', async () => (await cards(s)).length === 3)
    await closeModals(s)
  }))
})
