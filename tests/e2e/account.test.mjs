// Sign-in and sign-up in the real window against the account-service stand-in: the navigation's
// account button, the service's own refusal, a verification code read from the stand-in, the
// count-down, fields emptied on closing, loss of the sign-in when the token expires, and the token
// kept to the Authorization header of the service's base address.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { startAccountService } from '../peers/account/server.mjs'
import { STORE_HELPERS, launch, lookAtSizes, reloadPage, savingArtifacts, sleep, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PILOT = { account: 'pilot', password: 'correct-horse-1' }
const DIALOG = '.bm-overlay:not(.bm-leave-active) [role="dialog"]'

// The dialog as the user sees it (null when it is not open).
const readDialog = (session) => session.value(() => {
  const box = document.querySelector('.bm-overlay:not(.bm-leave-active) [role="dialog"]')
  if (!box) return null
  const value = (id) => box.querySelector(`[data-test="${id}"] input`)?.value ?? null
  const button = (id) => {
    const b = box.querySelector(`[data-test="${id}"]`)
    return b ? { text: b.textContent.trim(), disabled: b.disabled } : null
  }
  return {
    title: box.querySelector('.bm-title').textContent.trim(),
    tab: box.querySelector('[role="tab"][aria-selected="true"]')?.textContent.trim(),
    fields: Object.fromEntries(['auth-account', 'auth-password', 'auth-username', 'auth-signup-password', 'auth-email', 'auth-phone', 'auth-code']
      .map((id) => [id, value(id)]).filter(([, v]) => v !== null)),
    error: box.querySelector('[data-test="auth-error"]')?.textContent.trim() ?? '',
    submit: button('auth-submit'),
    getCode: button('auth-get-code'),
  }
})

const signedIn = (session) => session.value(() => {
  const auth = window.__e2eStores.store('auth')
  return { loggedIn: auth.isLoggedIn, name: auth.user?.username ?? null, stored: localStorage.getItem('auth-token') }
})

describe('account sign-in in the window', { timeout: TEST_TIMEOUT_MS * 8 }, () => {
  let svc
  let app
  const guarded = (body) => savingArtifacts(() => app, body)

  async function type(id, text) {
    const input = await app.session.waitFor(`${DIALOG} [data-test="${id}"] input`)
    await app.session.clear(input)
    if (text) await app.session.sendKeys(input, text)
  }

  async function openDialog() {
    await app.session.clickOn('[data-test="user-avatar"]')
    await app.session.waitFor(`${DIALOG} [data-test="auth-submit"]`)
  }

  async function closeDialog() {
    await app.session.clickOn(`${DIALOG} .bm-close`)
    await until('the dialog gone', async () => (await readDialog(app.session)) === null)
  }

  async function signInWith({ account, password }) {
    await openDialog()
    await app.session.clickOn(`${DIALOG} [data-test="auth-tab-password"]`)
    await type('auth-account', account)
    await type('auth-password', password)
    await app.session.clickOn(`${DIALOG} [data-test="auth-submit"]`)
  }

  async function signOut() {
    await app.session.value(() => window.__e2eStores.store('auth').logout())
  }

  before(async () => {
    svc = await startAccountService()
    app = await launch({
      certificates: svc.certificates,
      storage: { 'account-service-url': svc.url, 'account-file-hosts': JSON.stringify([svc.fileHost]) },
    })
    await app.session.waitFor('[data-test="user-avatar"]', { ms: 20000 })
    await app.session.executeScript(STORE_HELPERS)
  })
  after(async () => {
    await app?.close()
    await svc?.stop()
  })

  it('signs in through the account button: the service\'s refusal first, then the right password', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await signInWith({ ...PILOT, password: 'not-the-password' })
    await until('the service\'s refusal', async () => (await readDialog(s))?.error === 'Wrong account or password')
    assert.equal((await signedIn(s)).loggedIn, false)
    await type('auth-password', PILOT.password)
    await s.clickOn(`${DIALOG} [data-test="auth-submit"]`)
    await until('the dialog closed', async () => (await readDialog(s)) === null)
    const now = await signedIn(s)
    assert.deepEqual([now.loggedIn, now.name], [true, 'pilot'])
    assert.match(now.stored, /^tok-/)
    assert.equal(await s.value(() => document.querySelector('[data-test="user-avatar"]').textContent.trim()), 'P')

    // The password is gone the next time the dialog opens.
    await signOut()
    await openDialog()
    const { fields, error } = await readDialog(s)
    assert.deepEqual([fields['auth-account'], fields['auth-password'], error], ['pilot', '', ''])
    await closeDialog()
  }))

  it('keeps the sign-in over a reload: the stored token fetches the user again', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await signInWith(PILOT)
    await until('signed in', async () => (await signedIn(s)).loggedIn)
    const before = svc.requests().length
    await reloadPage(s)
    await s.executeScript(STORE_HELPERS)
    await until('signed in again', async () => (await signedIn(s)).loggedIn)
    const me = svc.requests().slice(before).filter((r) => r.path === '/user/me')
    assert.deepEqual(me.map((r) => [r.method, r.auth]), [['GET', true]])
    await signOut()
  }))

  it('signs up with "Get code": the code from the service, a count-down that ignores a second press', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openDialog()
    await s.clickOn(`${DIALOG} [data-test="auth-switch"]`)
    await until('the sign-up tab', async () => (await readDialog(s)).tab === 'Sign up')
    await type('auth-username', 'newpilot')
    await type('auth-signup-password', 'fresh-horse-3')
    await type('auth-email', 'newpilot@example.com')
    await s.clickOn(`${DIALOG} [data-test="auth-get-code"]`)
    const code = await until('a code', () => svc.codes().find((c) => c.target === 'newpilot@example.com')?.code)
    const counting = await until('the count-down', async () => {
      const d = await readDialog(s)
      return /^Resend in \d+s$/.test(d.getCode.text) && d
    })
    assert.equal(counting.getCode.disabled, true)
    await s.executeScript('document.querySelector(arguments[0]).click()', [`${DIALOG} [data-test="auth-get-code"]`])
    await sleep(1200)
    const later = await readDialog(s)
    assert.ok(Number(later.getCode.text.match(/\d+/)[0]) < 60, later.getCode.text)
    assert.equal(svc.requests().filter((r) => r.path === '/auth/email/code').length, 1)

    await type('auth-code', code)
    await s.clickOn(`${DIALOG} [data-test="auth-submit"]`)
    await until('signed up and in', async () => (await readDialog(s)) === null && (await signedIn(s)).name === 'newpilot')
    const register = svc.requests().find((r) => r.path === '/auth/register/email')
    assert.deepEqual(register.body, { email: 'newpilot@example.com', code, username: 'newpilot', password: 'fresh-horse-3' })
    await signOut()
  }))

  it('empties password and code when the dialog is closed', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await openDialog()
    await s.clickOn(`${DIALOG} [data-test="auth-tab-signup"]`)
    await type('auth-username', 'someone')
    await type('auth-signup-password', 'secret-one')
    await type('auth-code', '654321')
    await closeDialog()
    await openDialog()
    const { fields } = await readDialog(s)
    assert.deepEqual([fields['auth-username'], fields['auth-signup-password'], fields['auth-code']], ['someone', '', ''])
    await s.pressKeys('\uE00C')
    await until('the dialog gone', async () => (await readDialog(s)) === null)
  }))

  it('signs out when the token expires, as 401 and as code 10401', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    for (const asCode of [false, true]) {
      await signInWith(PILOT)
      await until('signed in', async () => (await signedIn(s)).loggedIn)
      svc.expireTokens({ asCode })
      const outcome = await s.value(() => window.__e2eStores.store('auth').fetchInfo().then(() => 'resolved', (e) => e.message))
      assert.equal(outcome, 'Session expired, please sign in again')
      assert.deepEqual(await signedIn(s), { loggedIn: false, name: null, stored: null })
      await until('the person icon again', () => s.value(() => !!document.querySelector('[data-test="user-avatar"] .ua-person')))
    }
  }))

  it('keeps the token out of the console, the page and every request but the base address\'s Authorization', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await signInWith(PILOT)
    await until('signed in', async () => (await signedIn(s)).loggedIn)
    const { stored } = await signedIn(s)
    await s.value(() => window.__e2eStores.store('auth').fetchInfo())
    const tokens = new Set([stored, ...svc.requests().map((r) => r.authorization?.replace(/^Bearer /, '')).filter(Boolean)])
    const console = JSON.stringify(await s.consoleLog())
    const page = await s.value(() => document.documentElement.outerHTML)
    for (const token of tokens) {
      assert.ok(!console.includes(token), 'a token in the console log')
      assert.ok(!page.includes(token), 'a token in the page')
      for (const r of svc.requests()) {
        const { authorization, ...headers } = r.headers
        const elsewhere = JSON.stringify([r.path, r.rawQuery, r.body, headers])
        assert.ok(!elsewhere.includes(token), `a token outside the Authorization header of ${r.method} ${r.path}`)
        if (authorization) assert.equal(r.server, 'api', 'a token sent to the file storage')
      }
    }
    await signOut()
  }))

  it('looks right in English and Chinese at both window sizes', { timeout: TEST_TIMEOUT_MS * 4 }, guarded(async () => {
    const s = app.session
    for (const locale of ['en', 'zh-CN']) {
      await s.value((l) => window.__e2eStores.setLocale(l), locale)
      const look = async (name) => assert.deepEqual(await lookAtSizes(s, `account-${name}-${locale}`), [], `catalogue keys in ${name} (${locale})`)
      await openDialog()
      await s.clickOn(`${DIALOG} [data-test="auth-tab-password"]`)
      await look('sign-in')
      await type('auth-account', 'pilot')
      await type('auth-password', 'wrong')
      await s.clickOn(`${DIALOG} [data-test="auth-submit"]`)
      await until('the refusal', async () => (await readDialog(s)).error !== '')
      await look('sign-in-error')
      svc.script({ path: '/auth/login', delayMs: 5000 })
      await s.clickOn(`${DIALOG} [data-test="auth-submit"]`)
      await until('busy', async () => (await readDialog(s)).submit.disabled)
      await look('sign-in-busy')
      await until('the refusal again', async () => !(await readDialog(s)).submit.disabled, 15000)

      await s.clickOn(`${DIALOG} [data-test="auth-tab-signup"]`)
      await until('the sign-up tab', async () => (await readDialog(s)).fields['auth-username'] !== undefined)
      assert.equal('auth-phone' in (await readDialog(s)).fields, locale === 'zh-CN', 'the phone field only in Chinese')
      await look('sign-up')
      await s.clickOn(`${DIALOG} [data-test="auth-submit"]`)
      await until('a sign-up error', async () => (await readDialog(s)).error !== '')
      await look('sign-up-error')
      await type('auth-email', `look-${locale}@example.com`)
      await s.clickOn(`${DIALOG} [data-test="auth-get-code"]`)
      await until('the count-down', async () => (await readDialog(s)).getCode.disabled)
      await look('sign-up-countdown')
      await closeDialog()
    }
    await s.value(() => window.__e2eStores.setLocale('en'))
  }))
})
