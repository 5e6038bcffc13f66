// The INAV control pages in the real window against the test flight controller over TCP: GPS, the
// receiver and its control sticks, modes and adjustments, outputs and the motor test, failsafe and the
// mixer, each walked by clicks, drags and keys; every page and dialog is looked at in English and
// Chinese. The paths of each page live in tests/e2e/inav/ beside the setup pages'.
//
// INAV_CONTROLS_WALKS=receiver,outputs runs only the named pages' paths (for work on one page).
// e2e: runs alone on two cores (its pages poll every 25 to 200 ms, and beside another file there the other's reconnects after reboots miss their time)

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { startFc } from '../peers/fc/fc.mjs'
import { startTileServer } from '../peers/maps/tiles.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { connectByDialog, launch, LOOK_SIZES, pageLooks, savingArtifacts, STORE_HELPERS, until } from './webdriver.mjs'
import * as adjustments from './inav/adjustments.mjs'
import * as failsafe from './inav/failsafe.mjs'
import * as gps from './inav/gps.mjs'
import * as mixer from './inav/mixer.mjs'
import * as modes from './inav/modes.mjs'
import * as outputs from './inav/outputs.mjs'
import * as receiver from './inav/receiver.mjs'

const TEST_TIMEOUT_MS = 120000
const PEER_LIFETIME_MS = 15 * 60 * 1000
const REBOOT_DOWN_MS = 300

const WALKS = { gps, receiver, modes, adjustments, outputs, failsafe, mixer }
const only = process.env.INAV_CONTROLS_WALKS ? new Set(process.env.INAV_CONTROLS_WALKS.split(',')) : null
const chosen = Object.entries(WALKS).filter(([name]) => !only || only.has(name))

describe('the INAV control pages in the real window', { timeout: TEST_TIMEOUT_MS * 12 }, () => {
  let app
  let fc
  let ca
  let tiles
  const ctx = {}
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    // The GPS page's map draws from the tile stand-in, trusted through its own certificate.
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    const origin = tiles.origin
    app = await launch({
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      storage: { 'map-services': JSON.stringify({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin } }) },
    })
    const session = app.session
    await session.setWindowRect(LOOK_SIZES[0])
    await session.executeScript(STORE_HELPERS)
    // A configured board (no welcome wizard); each walk sets the state its page needs and leaves the
    // controller disarmed.
    fc = await startFc({ transport: 'tcp', rebootDownMs: REBOOT_DOWN_MS, maxLifetimeMs: PEER_LIFETIME_MS })
    Object.assign(ctx, { app, session, fc, tiles, looks: pageLooks(session, 'inav') })
    // Disconnected, the mode pill changes the mode without a question.
    await session.clickOn('[data-test="mode-pill"]')
    await until('INAV mode', () => session.value(() => window.__e2eStores.store('app').mode === 'inav'))
  })
  after(async () => {
    await app?.close()
    await fc?.close()
    await tiles?.stop()
    ca?.remove()
  })

  it('connects to the controller through the connection dialog', guarded(async () => {
    const session = app.session
    await connectByDialog(session, { host: '127.0.0.1', port: fc.address.port })
    await until('a valid MSP connection', () => session.value(() => window.__e2eStores.store('inavSession').connectionValid), 15000)
  }))

  for (const [name, walk] of chosen) {
    describe(name, () => {
      for (const [path, body] of Object.entries(walk.paths)) {
        it(path, { timeout: TEST_TIMEOUT_MS }, guarded(() => body(ctx)))
      }
    })
  }

  it('shows no raw catalogue key on any page or dialog', () => {
    assert.deepEqual(ctx.looks.rawKeys(), [])
  })
})
