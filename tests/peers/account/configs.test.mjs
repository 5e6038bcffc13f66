// The stand-in's configuration routes through plain HTTPS calls that trust only its test CA: the
// review before a shared record is public, ownership, search and sort, and download counts.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:https'

import { startAccountService } from './server.mjs'
import { CONFIG_NOT_YOURS, REVIEW, reviewConfig, seedConfigs } from './configs.mjs'

let svc

function call(path, { method = 'GET', body, token } = {}) {
  const payload = body === undefined ? undefined : JSON.stringify(body)
  return new Promise((resolve, reject) => {
    const req = request(svc.url + path, {
      method,
      ca: svc.ca.caPem,
      timeout: 3000,
      headers: { ...(payload ? { 'Content-Type': 'application/json' } : {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    }, (res) => {
      const parts = []
      res.on('data', (d) => parts.push(d))
      res.on('end', () => resolve({ status: res.statusCode, ...JSON.parse(Buffer.concat(parts).toString('utf8')) }))
    })
    req.on('timeout', () => req.destroy(new Error('no answer')))
    req.on('error', reject)
    req.end(payload)
  })
}

const titles = (answer) => answer.data.list.map((c) => c.title)

describe('the stand-in\'s configurations', () => {
  let pilot
  let lin
  before(async () => {
    svc = await startAccountService()
    pilot = svc.tokenFor('pilot')
    lin = svc.tokenFor('lin')
  })
  after(() => svc?.stop())

  it('keeps a shared record out of the public list until it is approved, and tells a rejection\'s reason', async () => {
    const created = await call('/fc-config', { method: 'POST', token: pilot,
      body: { firmwareType: 1, firmwareVersion: '4.5.7', title: 'Quad', url: 'https://files/q.param', isShared: 1 } })
    assert.equal(created.code, 0)
    assert.equal(created.data.status, REVIEW.PENDING)
    assert.deepEqual(titles(await call('/fc-config/shared')), [])
    reviewConfig(svc.db, created.data.id, { approved: false, reason: 'No description' })
    const mine = await call('/fc-config', { token: pilot })
    assert.deepEqual(mine.data.list.map((c) => [c.status, c.auditErrorMsg]), [[REVIEW.REJECTED, 'No description']])
    reviewConfig(svc.db, created.data.id, { approved: true })
    assert.deepEqual(titles(await call('/fc-config/shared')), ['Quad'])
    // A change sends it back to the review.
    assert.equal((await call(`/fc-config/${created.data.id}`, { method: 'PUT', token: pilot, body: { title: 'Quad v2' } })).code, 0)
    assert.deepEqual(titles(await call('/fc-config/shared')), [])
  })

  for (const [what, request, code] of [
    ['a list without a token', () => call('/fc-config'), 10401],
    ['an edit of another user\'s record', (id) => call(`/fc-config/${id}`, { method: 'PUT', token: lin, body: { title: 'mine now' } }), CONFIG_NOT_YOURS],
    ['a delete of another user\'s record', (id) => call(`/fc-config/${id}`, { method: 'DELETE', token: lin }), CONFIG_NOT_YOURS],
    ['a record without a title', () => call('/fc-config', { method: 'POST', token: pilot, body: { firmwareType: 2, firmwareVersion: '7.1', url: 'https://f/x' } }), 40001],
  ]) {
    it(`refuses ${what}`, async () => {
      const [record] = svc.db.configs
      assert.equal((await request(record.id)).code, code)
      assert.equal(record.title, 'Quad v2')
    })
  }

  it('searches, filters and sorts the public list, and counts downloads', async () => {
    const [low, high] = seedConfigs(svc.db, [
      { userId: 2, isShared: 1, title: 'Wing cruiser', firmwareType: 2, firmwareVersion: '7.1.2', downloadTimes: 1 },
      { userId: 2, isShared: 1, title: 'Wing racer', firmwareType: 2, firmwareVersion: '7.1.0', downloadTimes: 5 },
      { userId: 2, isShared: 1, title: 'Heavy lift', firmwareType: 1, description: 'wing-less' },
    ])
    assert.deepEqual(titles(await call('/fc-config/shared?keyword=WING&firmwareType=2&sortBy=download')), ['Wing racer', 'Wing cruiser'])
    assert.deepEqual(titles(await call('/fc-config/shared?keyword=wing')), ['Heavy lift', 'Wing racer', 'Wing cruiser'])
    const paged = await call('/fc-config/shared?page=2&size=2')
    assert.deepEqual([paged.data.total, paged.data.page, paged.data.list.length], [3, 2, 1])
    assert.equal((await call(`/fc-config/${low.id}/download`, { method: 'POST' })).data.downloadTimes, 2)
    assert.equal((await call('/fc-config/shared?sortBy=download')).data.list[0].id, high.id)
    assert.equal((await call('/fc-config/shared')).data.list[0].username, 'lin')
  })
})
