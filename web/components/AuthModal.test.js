import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import AuthModal from './AuthModal.vue'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import en from '../locales/en/auth.js'
import zh from '../locales/zh-CN/auth.js'
import { ApiError } from '../services/account/api.js'
import { useAuthStore } from '../stores/auth.js'

const TEXTS = { en, 'zh-CN': zh }
let view
let auth

const el = (id) => document.querySelector(`[data-test="${id}"]`)
const field = (id) => el(id)?.querySelector('input') ?? null
const errorLine = () => el('auth-error')?.textContent ?? ''

async function type(id, value) {
  const input = field(id)
  input.value = value
  input.dispatchEvent(new Event('input'))
  await nextTick()
}

async function press(id) {
  el(id).click()
  await flush()
}

async function flush() {
  for (let i = 0; i < 4; i++) {
    await Promise.resolve()
    await nextTick()
  }
}

async function open(locale, tab = 'password') {
  i18n.global.locale.value = locale
  const pinia = createPinia()
  setActivePinia(pinia)
  auth = useAuthStore()
  auth.passwordLogin = vi.fn(async () => ({}))
  auth.register = vi.fn(async () => ({}))
  auth.sendCode = vi.fn(async () => null)
  view = mount(AuthModal, { plugins: [pinia] })
  auth.openAuthModal()
  await nextTick()
  if (tab === 'signup') await press('auth-tab-signup')
}

async function fill(values) {
  for (const [id, value] of Object.entries(values)) await type(id, value)
}

beforeAll(async () => {
  await loadLocaleMessages('en')
  await loadLocaleMessages('zh-CN')
})
beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  view?.unmount()
  view = null
  vi.useRealTimers()
  document.body.innerHTML = ''
  i18n.global.locale.value = 'en'
})

describe('AuthModal sign-in', () => {
  it.each(['en', 'zh-CN'])('checks the fields in %s before asking the service', async (locale) => {
    await open(locale)
    await press('auth-submit')
    expect(errorLine()).toBe(TEXTS[locale].accountRequired)
    await fill({ 'auth-account': '  pilot ' })
    await press('auth-submit')
    expect(errorLine()).toBe(TEXTS[locale].passwordRequired)
    expect(auth.passwordLogin).not.toHaveBeenCalled()
  })

  it('signs in with the trimmed account, closes and forgets the password', async () => {
    await open('en')
    await fill({ 'auth-account': '  pilot ', 'auth-password': ' pw ' })
    await press('auth-submit')
    expect(auth.passwordLogin).toHaveBeenCalledWith('pilot', ' pw ')
    expect(auth.authModalOpen).toBe(false)
    auth.openAuthModal()
    await nextTick()
    expect([field('auth-account').value, field('auth-password').value]).toEqual(['  pilot ', ''])
  })

  it.each([
    ['the service\'s message', new ApiError('Wrong account or password', 10001, 200), 'Wrong account or password'],
    ['"Sign-in failed" without one', new ApiError(''), en.signInFailed],
  ])('shows %s on failure, busy while it runs', async (_, failure, shown) => {
    await open('en')
    let reject
    auth.passwordLogin = vi.fn(() => new Promise((_, r) => { reject = r }))
    await fill({ 'auth-account': 'pilot', 'auth-password': 'nope' })
    await press('auth-submit')
    expect([el('auth-submit').textContent.trim(), el('auth-submit').disabled]).toEqual([en.signingIn, true])
    reject(failure)
    await flush()
    expect([errorLine(), auth.authModalOpen, el('auth-submit').textContent.trim()]).toEqual([shown, true, en.signIn])
  })

  it('empties password and code on every close, and the error line on opening', async () => {
    await open('en', 'signup')
    await fill({ 'auth-username': 'u', 'auth-signup-password': 'secret', 'auth-code': '123456' })
    await press('auth-submit')
    expect(errorLine()).toBe(en.emailRequired)
    auth.closeAuthModal()
    await nextTick()
    auth.openAuthModal()
    await nextTick()
    expect([field('auth-username').value, field('auth-signup-password').value, field('auth-code').value, errorLine()]).toEqual(['u', '', '', ''])
  })
})

describe('AuthModal sign-up', () => {
  const good = { 'auth-username': ' newbie ', 'auth-signup-password': 'pw', 'auth-email': ' a@b.co ', 'auth-code': ' 123456 ' }
  it.each([
    ['en', { 'auth-username': ' ' }, 'usernameRequired'],
    ['en', { 'auth-signup-password': '' }, 'passwordRequired'],
    ['en', { 'auth-email': '' }, 'emailRequired'],
    ['en', { 'auth-email': 'a@b' }, 'emailInvalid'],
    ['en', { 'auth-code': ' ' }, 'codeRequired'],
    ['zh-CN', { 'auth-email': '', 'auth-phone': '' }, 'emailOrPhoneRequired'],
    ['zh-CN', { 'auth-email': 'a@b', 'auth-phone': '13800138000' }, 'emailInvalid'],
    ['zh-CN', { 'auth-username': '' }, 'usernameRequired'],
  ])('in %s, %j gives its error and no request', async (locale, change, key) => {
    await open(locale, 'signup')
    await fill({ ...good, ...change })
    await press('auth-submit')
    expect(errorLine()).toBe(TEXTS[locale][key])
    expect(auth.register).not.toHaveBeenCalled()
  })

  it.each([
    ['en', good, { username: 'newbie', password: 'pw', email: 'a@b.co', telephone: undefined, code: '123456' }],
    ['zh-CN', { ...good, 'auth-email': '', 'auth-phone': ' 13800138000 ' },
      { username: 'newbie', password: 'pw', email: undefined, telephone: '13800138000', code: '123456' }],
  ])('in %s, signs up with the trimmed fields and closes', async (locale, values, expected) => {
    await open(locale, 'signup')
    await fill(values)
    await press('auth-submit')
    expect(auth.register).toHaveBeenCalledWith(expected)
    expect(auth.authModalOpen).toBe(false)
  })

  it.each([
    ['en', false, en.emailPlaceholder],
    ['zh-CN', true, zh.emailOptional],
  ])('in %s, the phone field is shown: %s; the e-mail placeholder reads %s', async (locale, phone, placeholder) => {
    await open(locale, 'signup')
    expect([Boolean(el('auth-phone')), field('auth-email').placeholder]).toEqual([phone, placeholder])
  })
})

describe('AuthModal "Get code"', () => {
  it.each([
    ['en', {}, en.enterEmail],
    ['en', { 'auth-email': 'not-an-email' }, en.emailInvalid],
    ['zh-CN', {}, zh.enterEmailOrPhone],
  ])('in %s with %j says %s', async (locale, values, shown) => {
    await open(locale, 'signup')
    await fill(values)
    await press('auth-get-code')
    expect(errorLine()).toBe(shown)
    expect(auth.sendCode).not.toHaveBeenCalled()
  })

  it.each([
    ['en', { 'auth-email': ' a@b.co ', 'auth-phone': undefined }, 'a@b.co'],
    ['zh-CN', { 'auth-email': '', 'auth-phone': ' 13800138000 ' }, '13800138000'],
    ['zh-CN', { 'auth-email': 'a@b.co', 'auth-phone': '13800138000' }, 'a@b.co'],
  ])('in %s sends the code to the chosen target', async (locale, values, target) => {
    await open(locale, 'signup')
    await fill(Object.fromEntries(Object.entries(values).filter(([, v]) => v !== undefined)))
    await press('auth-get-code')
    expect(auth.sendCode).toHaveBeenCalledWith(target, 'register')
  })

  it('counts down 60 s during which another press does nothing, then offers the code again', async () => {
    await open('en', 'signup')
    await fill({ 'auth-email': 'a@b.co' })
    await press('auth-get-code')
    expect([el('auth-get-code').textContent.trim(), el('auth-get-code').disabled]).toEqual(['Resend in 60s', true])
    await vi.advanceTimersByTimeAsync(59000)
    expect(el('auth-get-code').textContent.trim()).toBe('Resend in 1s')
    el('auth-get-code').dispatchEvent(new MouseEvent('click'))
    await flush()
    expect(auth.sendCode).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect([el('auth-get-code').textContent.trim(), el('auth-get-code').disabled]).toEqual([en.getCode, false])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('sends one code for two presses made before the service answers', async () => {
    await open('en', 'signup')
    let answer
    auth.sendCode = vi.fn(() => new Promise((resolve) => { answer = resolve }))
    await fill({ 'auth-email': 'a@b.co' })
    el('auth-get-code').dispatchEvent(new MouseEvent('click'))
    el('auth-get-code').dispatchEvent(new MouseEvent('click'))
    await flush()
    answer(null)
    await flush()
    expect(auth.sendCode).toHaveBeenCalledTimes(1)
  })

  it('shows the service\'s message when the code cannot be sent, and starts no count-down', async () => {
    await open('en', 'signup')
    auth.sendCode = vi.fn(async () => { throw new ApiError('Too many requests', 10429, 200) })
    await fill({ 'auth-email': 'a@b.co' })
    await press('auth-get-code')
    expect([errorLine(), el('auth-get-code').textContent.trim()]).toEqual(['Too many requests', en.getCode])
  })

  it('stops the count-down when the dialog goes', async () => {
    await open('en', 'signup')
    await fill({ 'auth-email': 'a@b.co' })
    await press('auth-get-code')
    view.unmount()
    view = null
    // Whatever else was pending has run by then; a live interval would still be counted.
    await vi.advanceTimersByTimeAsync(5000)
    expect(vi.getTimerCount()).toBe(0)
  })
})
