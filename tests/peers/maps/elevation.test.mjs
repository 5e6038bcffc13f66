// The elevation stand-in over real HTTPS: heights of the terrain stand-in's ground in the order asked,
// and each way it can be told to misbehave.
import { after, before, beforeEach, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:https'

import { makeTestCa } from '../tls/ca.mjs'
import { ELEVATION_PATH, roundHeight, startElevationServer } from './elevation.mjs'
import { heightAt } from './terrain.mjs'

let ca
let server

function get(path) {
  return new Promise((resolve, reject) => {
    const req = request(`${server.url}${path}`, { ca: ca.caPem, timeout: 5000 }, (res) => {
      let text = ''
      res.on('data', (d) => { text += d })
      res.on('end', () => resolve({ status: res.statusCode, cors: res.headers['access-control-allow-origin'], body: JSON.parse(text) }))
    })
    req.on('error', reject)
    req.on('timeout', () => req.destroy(new Error('timed out')))
    req.end()
  })
}

const POINTS = [[22.3785, 113.5485], [-33.5, 151.25], [0.0000001, -179.9]]
const query = (points) => `${ELEVATION_PATH}?latitude=${points.map((p) => p[0]).join(',')}&longitude=${points.map((p) => p[1]).join(',')}`

describe('elevation stand-in', () => {
  before(async () => {
    ca = makeTestCa()
    server = await startElevationServer({ tls: ca, lifetimeMs: 60000 })
  })
  after(async () => {
    await server?.stop()
    ca?.remove()
  })
  beforeEach(() => {
    server.setMode({ short: 0, nan: false, status: 0, delayMs: 0, maxPoints: 100 })
    server.reset()
  })

  it('answers the ground of the terrain stand-in for each point, in order, and logs the request', async () => {
    const answer = await get(query(POINTS))
    assert.equal(answer.status, 200)
    assert.equal(answer.cors, '*')
    assert.deepEqual(answer.body.elevation, POINTS.map(([lat, lng]) => roundHeight(heightAt(lat, lng))))
    assert.ok(answer.body.elevation.every((h) => h >= 4 && h <= 20))
    const [entry] = server.requests()
    assert.deepEqual(entry.latitudes, POINTS.map((p) => p[0]))
    assert.deepEqual(entry.longitudes, POINTS.map((p) => p[1]))
    assert.equal(entry.status, 200)
  })

  for (const [name, mode, check] of [
    ['a short list', { short: 1 }, (a) => assert.equal(a.body.elevation.length, POINTS.length - 1)],
    ['NaN at chosen places', { nan: [1] }, (a) => assert.deepEqual(a.body.elevation.map((v) => typeof v), ['number', 'string', 'number'])],
    ['status 429', { status: 429 }, (a) => { assert.equal(a.status, 429); assert.equal(a.body.elevation, undefined) }],
    ['status 500', { status: 500 }, (a) => assert.equal(a.status, 500)],
    ['more points than it takes', { maxPoints: 2 }, (a) => assert.equal(a.status, 400)],
  ]) {
    it(`answers ${name} when told to`, async () => {
      server.setMode(mode)
      check(await get(query(POINTS)))
      assert.equal(server.requests().length, 1)
    })
  }

  it('refuses lists of different lengths or with a non-number', async () => {
    assert.equal((await get(`${ELEVATION_PATH}?latitude=1,2&longitude=3`)).status, 400)
    assert.equal((await get(`${ELEVATION_PATH}?latitude=1,x&longitude=3,4`)).status, 400)
    assert.equal((await get('/v1/other?latitude=1&longitude=2')).status, 404)
  })

  it('answers only after the delay it was given', async () => {
    server.setMode({ delayMs: 300 })
    const started = Date.now()
    const answer = await get(query(POINTS.slice(0, 1)))
    assert.equal(answer.status, 200)
    assert.ok(Date.now() - started >= 250)
  })
})
