// The account-service stand-in, through plain HTTPS calls that trust only its test CA: sign-in and
// tokens, codes handed to the test, scripted faults, expiry, and the signed upload to its storage.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:https'

import { page, startAccountService } from './server.mjs'

let svc

// One HTTPS call: { status, text, json, headers }. The storage's "localhost" is reached over IPv4,
// where it listens.
function call(url, { method = 'GET', body, token, headers = {}, timeoutMs = 3000 } = {}) {
  const payload = body === undefined ? undefined : typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body)
  return new Promise((resolve, reject) => {
    const req = request(url, {
      method,
      ca: svc.ca.caPem,
      family: 4,
      timeout: timeoutMs,
      headers: {
        ...(payload !== undefined && !headers['Content-Type'] ? { 'Content-Type': 'application/json' } : {}),
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        ...headers,
      },
    }, (res) => {
      const parts = []
      res.on('data', (d) => parts.push(d))
      res.on('end', () => {
        const text = Buffer.concat(parts).toString('utf8')
        let json = null
        try { json = JSON.parse(text) } catch { /* not every answer is JSON */ }
        resolve({ status: res.statusCode, text, json, headers: res.headers })
      })
    })
    req.on('timeout', () => req.destroy(new Error('no answer')))
    req.on('error', reject)
    req.end(payload)
  })
}

const api = (path, options) => call(`${svc.url}${path}`, options)
const signIn = async (account = 'pilot', password = 'correct-horse-1') => (await api('/auth/login', { method: 'POST', body: { account, password } })).json

before(async () => { svc = await startAccountService() })
after(async () => { await svc?.stop() })

describe('the account stand-in', () => {
  it('signs in by user name, e-mail or phone and refuses a wrong password with its own message', async () => {
    for (const [account, password] of [['pilot', 'correct-horse-1'], ['PILOT@example.com', 'correct-horse-1'], ['13800138000', 'second-horse-2']]) {
      const answer = await signIn(account, password)
      assert.equal(answer.code, 0, account)
      assert.match(answer.data.token, /^tok-/)
      assert.equal(answer.data.user.password, undefined)
    }
    const wrong = await signIn('pilot', 'nope')
    assert.deepEqual([wrong.code, wrong.message], [10001, 'Wrong account or password'])
  })

  it('answers the current user only with a live token, and 401 or code 10401 once tokens expire', async () => {
    const { data } = await signIn()
    assert.equal((await api('/user/me', { token: data.token })).json.data.username, 'pilot')
    assert.equal((await api('/user/me')).status, 401)
    svc.expireTokens()
    const expired = await api('/user/me', { token: data.token })
    assert.deepEqual([expired.status, expired.json.code], [401, 10401])
    const again = (await signIn()).data.token
    svc.expireTokens({ asCode: true })
    const byCode = await api('/user/me', { token: again })
    assert.deepEqual([byCode.status, byCode.json.code], [200, 10401])
  })

  it('hands the test the codes it sends and signs up only with the right one', async () => {
    assert.equal((await api('/auth/email/code', { method: 'POST', body: { email: 'new@example.com' } })).json.code, 0)
    const { code } = svc.codes().findLast((c) => c.target === 'new@example.com')
    const body = { email: 'new@example.com', username: 'newbie', password: 'long-enough' }
    const wrong = await api('/auth/register/email', { method: 'POST', body: { ...body, code: code === '111111' ? '222222' : '111111' } })
    assert.equal(wrong.json.code, 10002)
    const right = await api('/auth/register/email', { method: 'POST', body: { ...body, code } })
    assert.equal(right.json.code, 0)
    assert.equal((await api('/user/me', { token: right.json.data.token })).json.data.email, 'new@example.com')
    const taken = await api('/auth/register/email', { method: 'POST', body: { ...body, code } })
    assert.equal(taken.json.code, 10003)
  })

  for (const [name, rule, check] of [
    ['a one-shot 503', { path: '/user/me', status: 503 }, (r) => assert.deepEqual([r.status, r.json.code], [503, 503])],
    ['an envelope code', { path: '/user/me', code: 10401, message: 'gone' }, (r) => assert.deepEqual([r.status, r.json.message], [200, 'gone'])],
    ['bad JSON', { path: '/user/me', badJson: true }, (r) => assert.equal(r.json, null)],
    ['a bad envelope', { path: '/user/me', badEnvelope: true }, (r) => assert.equal(r.json.code, undefined)],
    ['data of the test\'s choice', { path: '/user/me', data: { id: 9 } }, (r) => assert.deepEqual(r.json.data, { id: 9 })],
  ]) {
    it(`answers ${name} once, then as before`, async () => {
      const { token } = (await signIn()).data
      svc.script(rule)
      check(await api('/user/me', { token }))
      assert.equal((await api('/user/me', { token })).json.data.username, 'pilot')
    })
  }

  it('leaves a scripted request unanswered', async () => {
    svc.script({ path: '/auth/login', noAnswer: true })
    await assert.rejects(api('/auth/login', { method: 'POST', body: {}, timeoutMs: 300 }), /no answer/)
  })

  it('logs each request with its path under the base, query and whether it carried a token', async () => {
    const before = svc.requests().length
    const { token } = (await signIn()).data
    await api('/user/me?x=1', { token })
    const [login, me] = svc.requests().slice(before)
    assert.deepEqual([login.method, login.path, login.auth], ['POST', '/auth/login', false])
    assert.deepEqual([me.path, me.query, me.auth, me.server], ['/user/me', { x: '1' }, true, 'api'])
  })

  it('allows the program\'s page to call it across origins', async () => {
    const preflight = await api('/user/me', { method: 'OPTIONS', headers: { Origin: 'pellan://app', 'Access-Control-Request-Headers': 'authorization' } })
    assert.equal(preflight.status, 204)
    assert.match(preflight.headers['access-control-allow-headers'], /Authorization/)
    assert.equal((await api('/auth/login', { method: 'POST', body: {} })).headers['access-control-allow-origin'], '*')
  })

  it('signs an upload on its storage host, keeps the file and serves it back', async () => {
    const { token } = (await signIn()).data
    const signed = (await api('/oss/sign', { method: 'POST', token, body: { filename: 'a b.param', scope: 'fc', contentType: 'text/plain' } })).json.data
    assert.equal(new URL(signed.uploadUrl).host, svc.fileHost)
    assert.equal(signed.method, 'PUT')
    const put = await call(signed.uploadUrl, { method: 'PUT', body: 'PARAM 1\n', headers: { 'Content-Type': 'text/plain' } })
    assert.equal(put.status, 200)
    const got = await call(signed.publicUrl)
    assert.deepEqual([got.status, got.text, got.headers['content-type']], [200, 'PARAM 1\n', 'text/plain'])
    assert.equal((await api('/oss/sign', { method: 'POST', body: { filename: 'x', scope: 'fc' } })).status, 401)
    assert.equal((await api('/oss/sign', { method: 'POST', token, body: { filename: 'x', scope: 'nope' } })).json.code, 10005)
    svc.script({ server: 'files', status: 403 })
    assert.equal((await call(signed.uploadUrl, { method: 'PUT', body: 'x' })).status, 403)
  })

  it('pages rows as the list endpoints answer them', () => {
    const rows = Array.from({ length: 25 }, (_, i) => i)
    assert.deepEqual(page(rows, { page: '3', size: '10' }), { list: [20, 21, 22, 23, 24], total: 25, page: 3, size: 10 })
    assert.deepEqual(page(rows, {}).list.length, 10)
  })
})
