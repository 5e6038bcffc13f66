// The profile page, the waypoint library, feedback and tutorials in the real window against the
// account-service stand-in: the signed-in card and counts, a new picture through the file input, a
// password change with the code the stand-in issued, the user's waypoints, feedback from the footer
// while the profile is open, tutorials with chips, search and Open (the stand-in opener records the
// link; an http one is refused), sign-out, and a token expiring under the page.

import assert from 'node:assert/strict'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { crc32, deflateSync } from 'node:zlib'

import { seedConfigs } from '../peers/account/configs.mjs'
import { addFeedback } from '../peers/account/feedback.mjs'
import { startAccountService } from '../peers/account/server.mjs'
import { addWaypoint } from '../peers/account/waypoints.mjs'
import { makeOpener } from '../peers/updates/xdg-open.mjs'
import {
  answerDialog, dialogMessage, launch, lookAtSizes, savingArtifacts, sleep, STORE_HELPERS, typeInto, until,
} from './webdriver.mjs'

const LOCALES = ['en', 'zh-CN']
const PILOT = 1
const NEW_PASSWORD = 'staple-battery-2'
const DIALOG = '.bm-overlay:not(.bm-leave-active) [role="dialog"]'

// A small PNG, wider than tall, so the avatar's crop has something to do.
function pngFile(dir, width = 6, height = 4) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const out = Buffer.alloc(body.length + 8)
    out.writeUInt32BE(data.length, 0)
    body.copy(out, 4)
    out.writeUInt32BE(crc32(body), body.length + 4)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const rows = Buffer.concat(Array.from({ length: height }, (_, y) => Buffer.from([0, ...Array.from({ length: width }, (_, x) => [x * 40, y * 60, 200]).flat()])))
  const file = join(dir, 'face.png')
  writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]))
  return file
}

const texts = (s, css) => s.value((c) => [...document.querySelectorAll(c)].map((e) => e.textContent.trim()), css)
const text = async (s, css) => (await texts(s, css))[0]
const modalTitles = (s) => texts(s, `${DIALOG} .bm-title`)

async function expectAlert(s, message) {
  await until(`the alert "${message}"`, async () => (await dialogMessage(s)) === message)
  await answerDialog(s)
}

// Selects what the field holds and types over it: a WebDriver clear on a loaded machine may land after
// the page has put the old text back, and the new keys would then be appended to it.
const type = (s, css, value) => typeInto(s, css, value, { commit: false })

async function go(s, path) {
  await s.value((p) => window.__e2eStores.router.push(p), path)
}

describe('profile, waypoints, feedback and tutorials in the window', { timeout: 240000 }, () => {
  let svc
  let app
  let dir
  let opener

  before(async () => {
    svc = await startAccountService()
    dir = mkdtempSync(join(tmpdir(), 'pellan-profile-'))
    opener = makeOpener({ dir })
    seedConfigs(svc.db, [1, 2, 3].map((n) => ({ userId: PILOT, title: `Config ${n}`, url: svc.storeFile(`/fc/${n}.param`, 'A 1\n') })))
    addWaypoint(svc, PILOT, { title: 'Harbour survey', firmwareType: 1, deviceName: 'CubeOrange', description: 'North pier, 40 m', updateTime: '2026-04-02 09:30:00' })
    addWaypoint(svc, PILOT, { title: '<i>Ridge</i> loop', firmwareType: 2, firmwareVersion: '7.1.0', updateTime: '2026-04-01 09:30:00' })
    addWaypoint(svc, 2, { title: 'Someone else' })
    addFeedback(svc, PILOT, { title: 'Altitude reads 0 after reboot', feedbackType: 'bug', status: 2, content: 'Steps: reboot, look.', contact: 'pilot@example.com' })
    app = await launch({
      certificates: svc.certificates,
      pathPrefix: opener.binDir,
      storage: { 'account-service-url': svc.url, 'account-file-hosts': JSON.stringify([svc.fileHost]), 'auth-token': svc.tokenFor('pilot') },
    })
    await app.session.executeScript(STORE_HELPERS)
  })

  after(async () => {
    await app?.close()
    await svc?.stop()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })

  // Every state is looked at in both languages at both sizes, back in English at the end.
  async function look(name) {
    const s = app.session
    for (const locale of LOCALES) {
      await s.value((l) => window.__e2eStores.setLocale(l), locale)
      await sleep(300)
      assert.deepEqual(await lookAtSizes(s, `profile-${name}-${locale}`), [], `raw catalogue keys in ${name} (${locale})`)
    }
    await s.value(() => window.__e2eStores.setLocale('en'))
    await sleep(200)
  }

  it('shows the signed-in card, the counts, the account and the user\'s waypoints', savingArtifacts(() => app, async () => {
    const s = app.session
    await go(s, '/profile')
    await until('the name', async () => (await text(s, '[data-test="profile-name"]')) === 'pilot')
    assert.equal(await text(s, '[data-test="profile-second-line"]'), 'pilot@example.com')
    await until('the counts', async () => JSON.stringify(await texts(s, '[data-count] .pv-count-value')) === JSON.stringify(['3', '2', '1']))
    assert.deepEqual(await texts(s, '[data-test="profile-account"] dd'), ['pilot', 'pilot@example.com', 'Not set'])
    await until('the config cards', async () => (await texts(s, '[data-test="my-configs"] [data-test="config-title"]')).length === 3)
    assert.deepEqual(await texts(s, '[data-test="profile-feedback-row"] .pv-feedback-title'), ['Altitude reads 0 after reboot'])
    // Counts ask one record of each list.
    const counted = svc.requests().filter((r) => ['/fc-config', '/waypoint'].includes(r.path) && r.query.size === '1')
    assert.deepEqual(counted.map((r) => r.path).sort(), ['/fc-config', '/waypoint'])
    await look('signed-in')

    await s.clickOn('[data-tab="waypoints"]')
    await until('the waypoint cards', async () => (await texts(s, '[data-test="waypoint-card"]')).length === 2)
    assert.deepEqual(await texts(s, '[data-test="waypoint-card"] [data-test="waypoint-title"]'), ['Harbour survey', '<i>Ridge</i> loop'])
    assert.equal(await s.value(() => document.querySelectorAll('[data-test="waypoint-card"] i').length), 0)
    assert.deepEqual(await texts(s, '[data-test="waypoint-card"] [data-test="waypoint-import"]'), [])
    assert.deepEqual(await texts(s, '[data-test="waypoint-card"]:first-child [data-test="waypoint-download"]'), ['Download'])
    const listed = svc.requests().filter((r) => r.path === '/waypoint' && r.query.size === '12')
    assert.deepEqual(listed.map((r) => [r.query.page, r.auth]), [['1', true]])
    await look('waypoints')

    await s.clickOn('[data-test="waypoint-card"]:first-child [data-test="waypoint-download"]')
    const harbour = svc.db.waypoints.find((w) => w.title === 'Harbour survey')
    await until('the file handed to the opener', () => opener.opened().includes(harbour.waypointUrl))

    await s.clickOn('[data-test="waypoint-card"]:first-child [data-test="waypoint-edit"]')
    await until('the edit form', async () => (await modalTitles(s)).includes('Edit waypoints'))
    assert.equal(await text(s, '[data-test="waypoint-file-name"]'), harbour.waypointUrl.split('/').pop())
    await look('waypoint-edit')
    await type(s, '[data-test="waypoint-form"] [data-test="waypoint-title"]', 'Harbour survey, east')
    await s.clickOn('[data-test="waypoint-submit"]')
    await expectAlert(s, 'Waypoints updated')
    await until('the new title', async () => (await texts(s, '[data-test="waypoint-card"] [data-test="waypoint-title"]')).includes('Harbour survey, east'))
    assert.equal(harbour.waypointUrl, svc.db.waypoints.find((w) => w.id === harbour.id).waypointUrl)

    await s.clickOn('[data-test="waypoint-card"]:last-child [data-test="waypoint-delete"]')
    await until('the question', async () => (await dialogMessage(s)) === 'Delete this waypoint? This cannot be undone.')
    await answerDialog(s)
    await expectAlert(s, 'Deleted')
    assert.deepEqual(await texts(s, '[data-test="waypoint-card"] [data-test="waypoint-title"]'), ['Harbour survey, east'])
    assert.equal(svc.db.waypoints.filter((w) => w.userId === PILOT).length, 1)
  }))

  it('takes a new picture through the file input, cropped to a 256-pixel JPEG', savingArtifacts(() => app, async () => {
    const s = app.session
    const before = svc.requests().length
    await s.sendKeys(await s.findElement('[data-test="profile-avatar-file"]'), pngFile(dir))
    const pilot = () => svc.db.users.find((u) => u.id === PILOT)
    await until('the new avatar stored', () => pilot().avatar)
    const sign = svc.requests().slice(before).find((r) => r.path === '/oss/sign')
    assert.equal(sign.body.scope, 'avatar')
    assert.equal(sign.body.contentType, 'image/jpeg')
    assert.match(sign.body.filename, /^avatar-\d+\.jpg$/)
    const stored = svc.db.files.get(new URL(pilot().avatar).pathname)
    assert.deepEqual([...stored.body.subarray(0, 2)], [0xff, 0xd8])
    const size = await until('the picture shown', () => s.value(() => {
      const img = document.querySelector('[data-test="profile-avatar-img"]')
      return img?.complete && img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : null
    }))
    assert.deepEqual(size, [256, 256])
  }))

  it('changes the password with the code the service sent', savingArtifacts(() => app, async () => {
    const s = app.session
    await s.clickOn('[data-test="profile-change-password"]')
    await until('the dialog', async () => (await modalTitles(s)).includes('Change password'))
    await look('change-password')
    await s.clickOn('[data-test="password-get-code"]')
    const code = await until('the code', () => svc.codes().find((c) => c.purpose === 'change-password')?.code)
    await until('the count-down', async () => /^Resend in \d+s$/.test(await text(s, '[data-test="password-get-code"]')))
    await type(s, '[data-test="password-code"]', code)
    await type(s, '[data-test="password-new"]', NEW_PASSWORD)
    await type(s, '[data-test="password-confirm"]', 'staple-battery-3')
    await s.clickOn('[data-test="password-submit"]')
    assert.equal(await text(s, '[data-test="password-error"]'), 'The two new passwords do not match')
    await type(s, '[data-test="password-confirm"]', NEW_PASSWORD)
    await s.clickOn('[data-test="password-submit"]')
    await expectAlert(s, 'Password updated')
    assert.equal(svc.db.users.find((u) => u.id === PILOT).password, NEW_PASSWORD)
    assert.deepEqual(await modalTitles(s), [])
  }))

  it('reloads the list and counts when feedback is sent from the footer', savingArtifacts(() => app, async () => {
    const s = app.session
    await s.clickOn('[data-test="footer-feedback"]')
    await until('the feedback dialog', async () => (await modalTitles(s)).includes('Feedback'))
    assert.equal(await s.value(() => document.querySelector('[data-test="feedback-contact"]').value), 'pilot@example.com')
    await look('feedback')
    await s.clickOn('[data-type="suggestion"]')
    await type(s, '[data-test="feedback-title"]', 'Bigger map labels')
    await type(s, '[data-test="feedback-content"]', 'Hard to read at 1024 px.')
    await s.clickOn('[data-test="feedback-submit"]')
    await expectAlert(s, 'Feedback received — thank you')
    await until('the new row', async () => (await texts(s, '[data-test="profile-feedback-row"] .pv-feedback-title'))[0] === 'Bigger map labels')
    await until('the count', async () => (await text(s, '[data-count="feedback"] .pv-count-value')) === '2')
    const sent = svc.requests().filter((r) => r.method === 'POST' && r.path === '/feedback')
    assert.deepEqual(sent.map((r) => r.body), [{ feedbackType: 'suggestion', title: 'Bigger map labels', content: 'Hard to read at 1024 px.', contact: 'pilot@example.com' }])

    await s.clickOn('[data-test="profile-feedback-row"]')
    await until('the detail', async () => (await modalTitles(s)).includes('Feedback detail'))
    await until('the detail loaded', () => text(s, '[data-test="feedback-detail-title"]'))
    await look('feedback-detail')
    await s.clickOn(`${DIALOG} .bm-close`)
    await until('the detail closed', async () => (await modalTitles(s)).length === 0)
  }))

  it('lists tutorials by chip and search and opens only https links', savingArtifacts(() => app, async () => {
    const s = app.session
    await go(s, '/knowledge')
    await until('the tutorials', async () => (await texts(s, '[data-test="tutorial-card"]')).length === 5)
    assert.deepEqual(await texts(s, '[data-test="tutorial-chip"]'), ['All', 'Getting started', 'Tuning', 'Hardware'])
    const chipColours = await s.value(() => [...document.querySelectorAll('[data-test="tutorial-chip"]')].map((c) => c.style.borderColor))
    assert.deepEqual(chipColours, ['', 'rgb(47, 128, 237)', 'rgb(39, 174, 96)', ''])
    const titles = await texts(s, '[data-test="tutorial-title"]')
    assert.ok(titles.includes('<b>Radio</b> setup <img src=x onerror="window.__tutorialInjected=1">'), titles.join(' | '))
    assert.equal(await s.value(() => document.querySelectorAll('[data-test="tutorial-card"] img, [data-test="tutorial-card"] b').length), 0)
    await look('knowledge')

    const searchesBefore = svc.requests().filter((r) => r.path === '/tutorial').length
    const search = await s.findElement('[data-test="tutorial-search"] input')
    await s.sendKeys(search, 'PID')
    await until('one card', async () => (await texts(s, '[data-test="tutorial-title"]')).join() === 'PID tuning basics')
    await sleep(500)
    const searches = svc.requests().filter((r) => r.path === '/tutorial').slice(searchesBefore)
    assert.deepEqual(searches.map((r) => r.query.keyword), ['PID'])
    // The list gives this one no address; its details do.
    await s.clickOn('[data-test="tutorial-card"]')
    await until('the detail address opened', () => opener.opened().includes('https://docs.orvane.com/pid-tuning'))

    // Backspaces, as a person empties the field (a WebDriver clear raises no input event).
    await s.sendKeys(search, '\uE003\uE003\uE003')
    await until('all tutorials again', async () => (await texts(s, '[data-test="tutorial-card"]')).length === 5)
    await s.clickOn('[data-test="tutorial-chip"][data-category="3"]')
    await until('the hardware tutorials', async () => (await texts(s, '[data-test="tutorial-title"]')).join('|') === 'Compass calibration|Mounting the GPS')
    await s.clickOn('[data-test="tutorial-card"][data-id="4"]')
    await expectAlert(s, 'Could not open tutorial: not a known address')
    await s.clickOn('[data-test="tutorial-card"][data-id="5"]')
    await expectAlert(s, 'Could not open tutorial: This tutorial has no external link yet')
    assert.deepEqual(opener.opened().filter((u) => u.startsWith('http://')), [])

    const categoryLoads = () => svc.requests().filter((r) => r.path === '/tutorial/category')
    const loadsBefore = categoryLoads().length
    await s.value(() => window.__e2eStores.setLocale('zh-CN'))
    await until('the chips in Chinese', async () => (await texts(s, '[data-test="tutorial-chip"]')).join('|') === '全部|入门|调参|硬件')
    assert.match(categoryLoads().slice(loadsBefore)[0].headers['accept-language'], /^zh-CN/)
    await s.value(() => window.__e2eStores.setLocale('en'))
    await until('the chips in English', async () => (await texts(s, '[data-test="tutorial-chip"]'))[1] === 'Getting started')
  }))

  it('signs out after asking, and a token expiring under the page empties it', savingArtifacts(() => app, async () => {
    const s = app.session
    await go(s, '/profile')
    await s.clickOn('[data-test="profile-sign-out"]')
    await until('the question', async () => (await dialogMessage(s)) === 'Sign out of your account?')
    const before = svc.requests().length
    await answerDialog(s)
    await s.waitFor('[data-test="profile-signed-out"]')
    assert.equal(svc.requests().length, before, 'sign-out is local')
    assert.equal(await s.value(() => localStorage.getItem('auth-token')), null)
    await look('signed-out')

    // Back in with the new password, then the service forgets every token.
    await s.value((p) => window.__e2eStores.store('auth').passwordLogin('pilot', p), NEW_PASSWORD)
    await until('the page back', async () => (await text(s, '[data-test="profile-name"]')) === 'pilot')
    await s.clickOn('[data-tab="waypoints"]')
    await until('the waypoints back', async () => (await texts(s, '[data-test="waypoint-card"]')).length === 1)
    svc.expireTokens()
    await s.clickOn('[data-test="profile-feedback-refresh"]')
    await s.waitFor('[data-test="profile-signed-out"]')
    assert.equal(await s.value(() => localStorage.getItem('auth-token')), null)
    assert.deepEqual(await texts(s, '[data-test="waypoint-card"], [data-test="profile-feedback-row"], [data-count]'), [])
    const token = svc.requests().map((r) => r.authorization).filter(Boolean).pop()?.replace(/^Bearer /, '')
    const consoleText = JSON.stringify(await s.consoleLog())
    assert.ok(token && !consoleText.includes(token), 'the token is not in the console log')
  }))
})
