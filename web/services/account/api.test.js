import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n from '../../locales/index.js'
import {
  ApiError, apiRequest, checkLinkAddress, checkServiceAddress, onSignOut, toPageResult, uploadSignedFile,
} from './api.js'

const BASE = 'https://svc.test:8443/api'
const FILES = 'files.test:9443'
const TOKEN = 'tok-secret'

// Answers the fake fetch gives, one per attempt: {status, body}, 'hang' (until aborted) or 'network'.
function fakeFetch(answers) {
  const queue = [...answers]
  return vi.fn((url, init) => {
    const answer = queue.shift() ?? 'network'
    if (answer === 'hang') {
      return new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
    }
    if (answer === 'network') return Promise.reject(new TypeError('Load failed'))
    const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body)
    return Promise.resolve({ status: answer.status, text: async () => text })
  })
}

const ok = (data) => ({ status: 200, body: { code: 0, message: 'ok', data } })
const status = (code, body = '') => ({ status: code, body })

// Settles the request while the fake clock runs; gives {value | error, elapsed}.
async function settle(promise) {
  const start = Date.now()
  const outcome = promise.then((value) => ({ value }), (error) => ({ error }))
  await vi.runAllTimersAsync()
  return { ...(await outcome), elapsed: Date.now() - start }
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.setItem('account-service-url', BASE)
  localStorage.setItem('account-file-hosts', JSON.stringify([FILES]))
  localStorage.setItem('auth-token', TOKEN)
  i18n.global.locale.value = 'en'
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  localStorage.clear()
})

describe('apiRequest', () => {
  const data = { id: 7 }
  it.each([
    ['GET answered at once', 'GET', [ok(data)], { calls: 1, waited: 0, value: data }],
    ['GET timing out thrice', 'GET', ['hang', 'hang', 'hang'], { calls: 3, waited: 47000, error: ['timeout', -1, 0] }],
    ['GET after two 503s', 'GET', [status(503), status(503), ok(data)], { calls: 3, waited: 2000, value: data }],
    ['GET after a network error', 'GET', ['network', ok(data)], { calls: 2, waited: 1000, value: data }],
    ['GET with 500 thrice', 'GET', [status(500), status(500), status(500, { code: 50001, message: 'busy' })],
      { calls: 3, waited: 2000, error: ['busy', 50001, 500] }],
    ['GET with bad JSON and a 502', 'GET', [status(502, '<html>'), status(502, '<html>'), status(502, '<html>')],
      { calls: 3, waited: 2000, error: ['bad json (502)', -1, 502] }],
    ['PUT after a 503', 'PUT', [status(503), ok(null)], { calls: 2, waited: 1000, value: null }],
    ['DELETE without a network', 'DELETE', ['network', 'network', 'network'], { calls: 3, waited: 2000, error: ['Load failed'] }],
    ['POST with a 503, sent once', 'POST', [status(503), ok(data)], { calls: 1, waited: 0, error: ['server error 503', 503, 503] }],
    ['POST timing out, sent once', 'POST', ['hang', ok(data)], { calls: 1, waited: 15000, error: ['timeout', -1, 0] }],
    ['POST without a network, sent once', 'POST', ['network', ok(data)], { calls: 1, waited: 0, error: ['Load failed'] }],
    ['a 401 with an envelope', 'GET', [status(401, { code: 10401, message: 'Session expired' })],
      { calls: 1, waited: 0, error: ['Session expired', 10401, 401], signedOut: true }],
    ['a bare 401', 'GET', [status(401)], { calls: 1, waited: 0, error: ['unauthorized', 10401, 401], signedOut: true }],
    ['code 10401 in a 200', 'GET', [status(200, { code: 10401, message: 'Please sign in' })],
      { calls: 1, waited: 0, error: ['Please sign in', 10401, 200], signedOut: true }],
    ['an envelope error', 'GET', [status(200, { code: 10001, message: '' }), ok(data)], { calls: 1, waited: 0, error: ['request failed', 10001, 200] }],
    ['a 404', 'GET', [status(404, { code: 404, message: 'no such endpoint' }), ok(data)], { calls: 1, waited: 0, error: ['no such endpoint', 404, 404] }],
    ['bad JSON in a 200', 'GET', [status(200, '{"code": 0,'), ok(data)], { calls: 1, waited: 0, error: ['bad json (200)', -1, 200] }],
    ['an envelope without a code', 'GET', [status(200, { ok: true }), ok(data)], { calls: 1, waited: 0, error: ['invalid response', -1, 200] }],
    ['an empty 200', 'GET', [status(200, '')], { calls: 1, waited: 0, error: ['invalid response', -1, 200] }],
  ])('%s', async (_, method, answers, expected) => {
    const fetch = fakeFetch(answers)
    vi.stubGlobal('fetch', fetch)
    const listener = vi.fn()
    const unsubscribe = onSignOut(listener)
    const { value, error, elapsed } = await settle(apiRequest('/thing', { method, body: method === 'GET' ? undefined : { a: 1 } }))
    unsubscribe()
    expect(fetch).toHaveBeenCalledTimes(expected.calls)
    expect(elapsed).toBe(expected.waited)
    if (expected.error) {
      const [message, code, statusCode] = expected.error
      expect(error.message).toBe(message)
      if (code !== undefined) expect(error).toMatchObject({ name: 'ApiError', code, status: statusCode })
    } else {
      expect(error).toBeUndefined()
      expect(value).toEqual(expected.value)
    }
    expect(listener).toHaveBeenCalledTimes(expected.signedOut ? 1 : 0)
    expect(localStorage.getItem('auth-token')).toBe(expected.signedOut ? null : TOKEN)
  })

  it.each([
    [{ keyword: '', page: 1, uid: null, sort: undefined, zero: 0, no: false }, `${BASE}/list?page=1&zero=0&no=false`],
    [{ keyword: '' }, `${BASE}/list`],
    [{ keyword: 'a&b=c', page: 2 }, `${BASE}/list?keyword=a%26b%3Dc&page=2`],
  ])('leaves empty query values out of %j', async (query, address) => {
    const fetch = fakeFetch([ok([])])
    vi.stubGlobal('fetch', fetch)
    await settle(apiRequest('/list', { query }))
    expect(fetch.mock.calls[0][0]).toBe(address)
  })

  it.each([
    ['en', TOKEN, undefined, { Accept: 'application/json', 'Accept-Language': 'en-US', Authorization: `Bearer ${TOKEN}` }],
    ['zh-CN', TOKEN, { a: 1 }, { 'Accept-Language': 'zh-CN', 'Content-Type': 'application/json', Authorization: `Bearer ${TOKEN}` }],
    ['zh', '', undefined, { 'Accept-Language': 'zh-CN' }],
  ])('sends the headers for locale %s and token %j', async (locale, token, body, expected) => {
    i18n.global.locale.value = locale
    if (token) localStorage.setItem('auth-token', token)
    else localStorage.removeItem('auth-token')
    const fetch = fakeFetch([ok(null)])
    vi.stubGlobal('fetch', fetch)
    await settle(apiRequest('/x', { method: body ? 'POST' : 'GET', body }))
    const { headers, body: sent } = fetch.mock.calls[0][1]
    expect(headers).toMatchObject(expected)
    if (!token) expect(headers).not.toHaveProperty('Authorization')
    if (!body) expect(headers).not.toHaveProperty('Content-Type')
    expect(sent).toBe(body ? JSON.stringify(body) : undefined)
  })

  it.each(['https://elsewhere.test/steal', '//elsewhere.test/x', '/../other', '/a/%2e%2e/b', 'user/me', '/x?token=1'])(
    'keeps the token on the base address: refuses the path %s', async (path) => {
      const fetch = fakeFetch([ok(null)])
      vi.stubGlobal('fetch', fetch)
      const { error } = await settle(apiRequest(path))
      expect(error).toMatchObject({ name: 'ApiError', message: 'not a known address' })
      expect(fetch).not.toHaveBeenCalled()
    })

  it('ignores a built-in address that is not https', async () => {
    localStorage.setItem('account-service-url', 'http://svc.test/api')
    const fetch = fakeFetch([ok(null)])
    vi.stubGlobal('fetch', fetch)
    await settle(apiRequest('/user/me'))
    expect(fetch.mock.calls[0][0]).toBe('https://api.orvane.com/pellan/user/me')
  })

  it('runs every sign-out listener even when one of them throws', async () => {
    vi.stubGlobal('fetch', fakeFetch([status(401)]))
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const second = vi.fn()
    const offs = [onSignOut(() => { throw new Error('broken') }), onSignOut(second)]
    await settle(apiRequest('/user/me'))
    offs.forEach((off) => off())
    expect(second).toHaveBeenCalledTimes(1)
  })
})

describe('address rule', () => {
  it.each([
    ['the service host', 'https://svc.test:8443/files/a.param', true, true],
    ['a file host', `https://${FILES}/fc/1/a.param`, true, true],
    ['a file host on another port', 'https://files.test:9444/a', false, true],
    ['the service host over http', 'http://svc.test:8443/files/a', false, false],
    ['a foreign host', 'https://evil.test/a.param', false, true],
    ['another loopback address', 'https://127.0.0.2:8443/a', false, true],
    ['credentials in the address', `https://me:pw@${FILES}/a`, false, false],
    ['javascript:', 'javascript:alert(1)', false, false],
    ['a relative address', '/fc/1/a.param', false, false],
    ['nothing', '', false, false],
  ])('%s', (_, url, service, link) => {
    const outcome = (check) => {
      try {
        return check(url) === url
      } catch (e) {
        expect(e).toMatchObject({ name: 'ApiError', message: 'not a known address' })
        return false
      }
    }
    expect(outcome(checkServiceAddress)).toBe(service)
    expect(outcome(checkLinkAddress)).toBe(link)
  })
})

// A fake XMLHttpRequest: the test says how the storage answers each send.
class FakeXhr {
  static instances = []
  static answer = { status: 200 }
  constructor() {
    this.headers = {}
    this.upload = {}
    FakeXhr.instances.push(this)
  }
  open(method, url) { Object.assign(this, { method, url }) }
  setRequestHeader(name, value) { this.headers[name] = value }
  abort() { this.aborted = true; this.onabort?.() }
  send(body) {
    this.body = body
    const { answer } = FakeXhr
    if (answer === 'hang') return
    queueMicrotask(() => {
      if (answer === 'network') return this.onerror?.()
      this.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 2 })
      this.upload.onprogress?.({ lengthComputable: true, loaded: 2, total: 2 })
      this.status = answer.status
      this.onload?.()
    })
  }
}

describe('uploadSignedFile', () => {
  const file = new File(['PARAM 1\n'], 'my.param', { type: 'text/plain' })
  const signature = (extra = {}) => ok({ uploadUrl: `https://${FILES}/fc/1/my.param`, publicUrl: `https://${FILES}/fc/1/my.param`, ...extra })

  beforeEach(() => {
    FakeXhr.instances = []
    FakeXhr.answer = { status: 200 }
    vi.stubGlobal('XMLHttpRequest', FakeXhr)
  })

  it('signs, uploads the file without the token and gives its public address', async () => {
    const fetch = fakeFetch([signature({ method: 'post', contentType: 'text/x-param' })])
    vi.stubGlobal('fetch', fetch)
    const progress = []
    const { value } = await settle(uploadSignedFile(file, { scope: 'fc', onProgress: (p) => progress.push(p) }))
    expect(value).toBe(`https://${FILES}/fc/1/my.param`)
    expect(JSON.parse(fetch.mock.calls[0][1].body)).toEqual({ filename: 'my.param', scope: 'fc', contentType: 'text/plain' })
    const [xhr] = FakeXhr.instances
    expect([xhr.method, xhr.body, xhr.headers]).toEqual(['POST', file, { 'Content-Type': 'text/x-param' }])
    expect(progress).toEqual([50, 100])
  })

  it('names a nameless, typeless file and falls back to the key', async () => {
    const fetch = fakeFetch([ok({ uploadUrl: `https://${FILES}/k`, key: 'avatar/1/k' })])
    vi.stubGlobal('fetch', fetch)
    const { value } = await settle(uploadSignedFile(new Blob(['x']), { scope: 'avatar' }))
    expect(value).toBe('avatar/1/k')
    expect(JSON.parse(fetch.mock.calls[0][1].body)).toMatchObject({ filename: 'upload.bin', contentType: 'application/octet-stream' })
    expect(FakeXhr.instances[0]).toMatchObject({ method: 'PUT', headers: { 'Content-Type': 'application/octet-stream' } })
  })

  it.each([
    ['no file', null, 'fc', [], {}, 'no file', 0],
    ['no scope', file, '', [], {}, 'no scope', 0],
    ['an empty address', file, 'fc', [ok({ uploadUrl: '' })], {}, 'sign returned empty url', 0],
    ['an address off the known hosts', file, 'fc', [ok({ uploadUrl: 'https://127.0.0.2/x' })], {}, 'not a known address', 0],
    ['an address over http', file, 'fc', [ok({ uploadUrl: `http://${FILES}/x` })], {}, 'not a known address', 0],
    ['a public address off the known hosts', file, 'fc', [signature({ publicUrl: 'https://evil.test/x' })], {}, 'not a known address', 0],
    ['a method other than PUT or POST', file, 'fc', [signature({ method: 'DELETE' })], {}, 'not a known upload method', 0],
    ['a 403 from the storage', file, 'fc', [signature()], { status: 403 }, 'oss put failed 403', 403],
    ['a network failure', file, 'fc', [signature()], 'network', 'oss network error', 0],
    ['a storage that never answers', file, 'fc', [signature()], 'hang', 'oss timeout', 0],
  ])('fails with %s', async (_, given, scope, answers, storage, message, statusCode) => {
    vi.stubGlobal('fetch', fakeFetch(answers))
    FakeXhr.answer = storage
    const { error, elapsed } = await settle(uploadSignedFile(given, { scope }))
    expect(error).toBeInstanceOf(ApiError)
    expect([error.message, error.status]).toEqual([message, statusCode])
    if (storage === 'hang') expect([elapsed, FakeXhr.instances[0].aborted]).toEqual([60000, true])
    if (!Object.keys(storage).length && typeof storage !== 'string') expect(FakeXhr.instances).toEqual([])
  })
})

describe('toPageResult', () => {
  const double = (row) => ({ n: row.n * 2 })
  it.each([
    ['a full page', { list: [{ n: 1 }, { n: 2 }], total: '25', page: 2, size: 10 }, { page: 1, size: 20 },
      { records: [{ n: 2 }, { n: 4 }], total: 25, pages: 3, current: 2, size: 10 }],
    ['records and no total', { records: [{ n: 1 }] }, { page: 3, size: 10 }, { records: [{ n: 2 }], total: 1, pages: 1, current: 3, size: 10 }],
    ['no answer', null, { page: 1, size: 10 }, { records: [], total: 0, pages: 1, current: 1, size: 10 }],
    ['a zero size', { list: [], total: 4, size: 0 }, { page: 1, size: 0 }, { records: [], total: 4, pages: 4, current: 1, size: 1 }],
  ])('%s', (_, answer, asked, expected) => {
    const result = toPageResult(answer, asked, double)
    expect(result).toEqual({ ...expected, list: expected.records })
  })
})
