// Maps in the real window, against the HTTPS tile stand-in on 127.0.0.1 with a certificate made for
// this run: the window trusts the stand-in only through the certificate it is given.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { makeTestCa } from '../peers/tls/ca.mjs'
import { startTileServer } from '../peers/maps/tiles.mjs'
import { launch, savingArtifacts } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const SERVER_LIFETIME_MS = 4 * 60 * 1000

// From the page: what a fetch of url gives, or the error it throws.
const fetchFromPage = (session, url) => session.value(async (u) => {
  try {
    const res = await fetch(u)
    return { status: res.status, type: res.headers.get('content-type'), bytes: (await res.arrayBuffer()).byteLength }
  } catch (e) {
    return { error: String(e) }
  }
}, url)

describe('maps in the real window', { timeout: TEST_TIMEOUT_MS * 4 }, () => {
  let ca
  let tiles
  let app

  before(async () => {
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS })
    app = await launch({ certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }], keepHome: true })
  })

  after(async () => {
    await app?.close()
    app?.home.remove()
    await tiles?.stop()
    ca?.remove()
  })

  const guarded = (body) => savingArtifacts(() => app, body)

  it('reaches the tile stand-in with its certificate, and only with it', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    tiles.reset()
    const url = `${tiles.origin}/3/4/2.png`
    const trusted = await fetchFromPage(app.session, url)
    assert.equal(trusted.status, 200, JSON.stringify(trusted))
    assert.equal(trusted.type, 'image/png')
    assert.ok(trusted.bytes > 0)
    const [seen] = tiles.requests()
    assert.equal(seen.url, '/3/4/2.png')
    const pageOrigin = await app.session.value(() => location.origin)
    assert.equal(seen.origin, pageOrigin)

    const stranger = await launch()
    try {
      const refused = await fetchFromPage(stranger.session, url)
      assert.ok(refused.error, `a window without the certificate fetched: ${JSON.stringify(refused)}`)
    } finally {
      await stranger.close()
    }
    assert.equal(tiles.total(), 1, 'the window without the certificate got an answer through')
  }))
})
