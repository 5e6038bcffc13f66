import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { isEmailAccount, isPhoneAccount, useAuthStore } from './auth.js'

const BASE = 'https://svc.test/api'
const PILOT = { id: 1, username: 'pilot', email: 'pilot@example.com', phone: '13800138000', avatar: 'https://svc.test/a.jpg' }

// A fake service: answers keyed by "METHOD /path", each {status, body} or the data of a success.
function serve(answers) {
  const fetch = vi.fn(async (url, init) => {
    const key = `${init.method} ${new URL(url).pathname.slice('/api'.length)}`
    const answer = answers[key]
    if (answer === undefined) return { status: 404, text: async () => JSON.stringify({ code: 404, message: `no ${key}` }) }
    const { status = 200, body = { code: 0, message: 'ok', data: answer } } = answer?.status ? answer : {}
    return { status, text: async () => JSON.stringify(body) }
  })
  vi.stubGlobal('fetch', fetch)
  return {
    sent: () => fetch.mock.calls.map(([url, init]) => [`${init.method} ${new URL(url).pathname.slice('/api'.length)}`,
      init.body === undefined ? undefined : JSON.parse(init.body)]),
  }
}

beforeEach(() => {
  localStorage.setItem('account-service-url', BASE)
  setActivePinia(createPinia())
})
afterEach(() => {
  vi.unstubAllGlobals()
  localStorage.clear()
})

describe('bootstrap', () => {
  it.each([
    ['a 401', { status: 401, body: { code: 10401, message: 'expired' } }, null],
    ['code 10401', { status: 200, body: { code: 10401, message: 'expired' } }, null],
    ['a user', PILOT, { ...PILOT, telephone: PILOT.phone }],
  ])('with a stored token and %s for the current user', async (_, answer, user) => {
    localStorage.setItem('auth-token', 'tok-1')
    serve({ 'GET /user/me': answer })
    const auth = useAuthStore()
    await auth.bootstrap()
    expect(auth.user).toEqual(user)
    expect([auth.isLoggedIn, auth.loading, auth.token, localStorage.getItem('auth-token')])
      .toEqual(user ? [true, false, 'tok-1', 'tok-1'] : [false, false, '', null])
  })

  it('asks for nothing without a token', async () => {
    const service = serve({})
    await useAuthStore().bootstrap()
    expect(service.sent()).toEqual([])
  })
})

describe('sign-in and sign-up', () => {
  it('signs in and fetches the user when the answer has none', async () => {
    const service = serve({ 'POST /auth/login': { token: 'tok-2' }, 'GET /user/me': { ...PILOT, phone: '', telephone: '+4412345678' } })
    const auth = useAuthStore()
    await auth.passwordLogin('pilot', 'pw')
    expect(service.sent()).toEqual([['POST /auth/login', { account: 'pilot', password: 'pw' }], ['GET /user/me', undefined]])
    expect([auth.isLoggedIn, auth.user.telephone, localStorage.getItem('auth-token')]).toEqual([true, '+4412345678', 'tok-2'])
  })

  it('counts an answer without a token as a failed sign-in', async () => {
    serve({ 'POST /auth/login': { user: PILOT } })
    const auth = useAuthStore()
    await expect(auth.passwordLogin('pilot', 'pw')).rejects.toThrow('sign-in returned no token')
    expect([auth.isLoggedIn, auth.loading]).toEqual([false, false])
  })

  it.each([
    ['an e-mail', { email: 'a@b.co', phone: '13800138000' }, 'POST /auth/register/email', { email: 'a@b.co' }],
    ['a phone', { phone: '13800138000' }, 'POST /auth/register/sms', { phone: '13800138000' }],
    ['a telephone', { email: '', telephone: '13800138000' }, 'POST /auth/register/sms', { phone: '13800138000' }],
  ])('signs up with %s', async (_, given, request, target) => {
    const service = serve({ [request]: { token: 'tok-3', user: PILOT } })
    const auth = useAuthStore()
    await auth.register({ username: 'pilot', password: 'pw', code: '123456', ...given })
    expect(service.sent()).toEqual([[request, { ...target, code: '123456', username: 'pilot', password: 'pw' }]])
    expect(auth.isLoggedIn).toBe(true)
  })

  it('stays signed out when the service signs nobody in, and fetches a user it does not send', async () => {
    const service = serve({ 'POST /auth/register/email': {} })
    const auth = useAuthStore()
    expect(await auth.register({ username: 'u', password: 'p', email: 'a@b.co', code: '1' })).toEqual({})
    expect(auth.isLoggedIn).toBe(false)
    serve({ 'POST /auth/register/email': { token: 'tok-4' }, 'GET /user/me': PILOT })
    await auth.register({ username: 'u', password: 'p', email: 'a@b.co', code: '1' })
    expect([auth.isLoggedIn, auth.user.id]).toEqual([true, 1])
    expect(service.sent()).toHaveLength(1)
  })

  it('refuses a sign-up with neither e-mail nor phone without asking the service', async () => {
    const service = serve({})
    const auth = useAuthStore()
    await expect(auth.register({ username: 'u', password: 'p', code: '1', email: '' })).rejects
      .toMatchObject({ name: 'ApiError', message: 'register: missing email or phone' })
    expect([service.sent(), auth.loading]).toEqual([[], false])
  })

  it('has no code sign-in any more', async () => {
    await expect(useAuthStore().codeLogin('a', '1')).rejects.toThrow('code login is no longer supported')
  })
})

describe('codes', () => {
  it.each([
    [' a@b.co ', 'register', ['POST /auth/email/code', { email: 'a@b.co' }]],
    ['+8613800138000', undefined, ['POST /auth/sms/code', { phone: '+8613800138000' }]],
    ['a@b.co', 'password-reset', ['POST /auth/password/reset/code', { email: 'a@b.co' }]],
    ['pilot', 'password-reset', ['POST /auth/password/reset/code', { phone: 'pilot' }]],
    ['', 'change-password', ['POST /user/password/code', {}]],
    ['', 'cancel', ['POST /user/cancel/code', {}]],
  ])('sends the code for %j, %s', async (account, purpose, request) => {
    const service = serve({ [request[0]]: null })
    await useAuthStore().sendCode(account, purpose)
    expect(service.sent()).toEqual([request])
  })

  it('refuses a sign-up code for an account that is neither', async () => {
    const service = serve({})
    await expect(useAuthStore().sendCode('pilot')).rejects
      .toMatchObject({ name: 'ApiError', message: 'account is neither a valid email nor phone' })
    expect(service.sent()).toEqual([])
  })
})

describe('the account', () => {
  async function signedIn(answers) {
    localStorage.setItem('auth-token', 'tok-1')
    const service = serve({ 'GET /user/me': PILOT, ...answers })
    const auth = useAuthStore()
    await auth.bootstrap()
    return { auth, service }
  }

  it('signs out locally even when cancelling the account fails', async () => {
    const { auth } = await signedIn({ 'POST /user/cancel': { status: 200, body: { code: 10002, message: 'Invalid code' } } })
    await expect(auth.cancelAccount('9')).rejects.toThrow('Invalid code')
    expect([auth.isLoggedIn, localStorage.getItem('auth-token'), auth.loading]).toEqual([false, null, false])
  })

  it('sets a new picture and reads the user again; refuses one off the service\'s hosts', async () => {
    const { auth, service } = await signedIn({ 'PUT /user/me': null })
    await auth.updateAvatar('https://svc.test/new.jpg')
    expect(service.sent().slice(1)).toEqual([['PUT /user/me', { avatar: 'https://svc.test/new.jpg' }], ['GET /user/me', undefined]])
    await expect(auth.updateAvatar('https://evil.test/x.jpg')).rejects.toThrow('not a known address')
    expect(service.sent()).toHaveLength(3)
  })

  it('shows no picture from an address off the service\'s hosts', async () => {
    const { auth } = await signedIn({ 'GET /user/me': { ...PILOT, avatar: 'http://svc.test/a.jpg' } })
    expect(auth.user.avatar).toBe('')
  })

  it('signs out without telling the service', async () => {
    const { auth, service } = await signedIn({})
    await auth.logout()
    expect([auth.isLoggedIn, auth.token, localStorage.getItem('auth-token'), service.sent().length]).toEqual([false, '', null, 1])
  })
})

describe('account patterns', () => {
  it.each([
    ['pilot@example.com', true, false],
    ['  a@b.co  ', true, false],
    ['a@b', false, false],
    ['a b@c.d', false, false],
    ['@b.co', false, false],
    ['13800138000', false, true],
    ['+8613800138000', false, true],
    ['12345', false, false],
    ['123456789012345678901', false, false],
    ['+86 138', false, false],
    ['', false, false],
  ])('%j: e-mail %s, telephone %s', (text, email, phone) => {
    expect([isEmailAccount(text), isPhoneAccount(text)]).toEqual([email, phone])
  })
})
