// The INAV setup pages in the real window against the test flight controller over TCP: the status
// page and the welcome wizard, calibration, magnetometer alignment, the live sensors, ports and the
// hardware configuration, each walked by clicks, drags and keys; every page and dialog is looked at
// in English and Chinese. The paths of each page live in tests/e2e/inav/.
//
// INAV_WALKS=ports,configuration runs only the named pages' paths (for work on one page).
// e2e: runs alone on two cores (beside another file there its pages miss their reload times after the reboots)

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { startFc } from '../peers/fc/fc.mjs'
import { connectByDialog, launch, LOOK_SIZES, pageLooks, savingArtifacts, STORE_HELPERS, until } from './webdriver.mjs'
import * as calibration from './inav/calibration.mjs'
import * as configuration from './inav/configuration.mjs'
import * as lossy from './inav/lossy.mjs'
import * as magnetometer from './inav/magnetometer.mjs'
import * as ports from './inav/ports.mjs'
import * as sensors from './inav/sensors.mjs'
import * as status from './inav/status.mjs'

const TEST_TIMEOUT_MS = 120000
const PEER_LIFETIME_MS = 15 * 60 * 1000
const REBOOT_DOWN_MS = 300

const WALKS = { status, calibration, magnetometer, sensors, ports, configuration, lossy }
const only = process.env.INAV_WALKS ? new Set(process.env.INAV_WALKS.split(',')) : null
const chosen = Object.entries(WALKS).filter(([name]) => !only || only.has(name))

describe('the INAV setup pages in the real window', { timeout: TEST_TIMEOUT_MS * 12 }, () => {
  let app
  let fc
  const ctx = {}
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    const session = app.session
    await session.setWindowRect(LOOK_SIZES[0])
    await session.executeScript(STORE_HELPERS)
    // A fresh board: untouched defaults (the wizard opens) and an uncalibrated accelerometer; live
    // sensors move, and calibrations end within a second.
    fc = await startFc({
      transport: 'tcp', rebootDownMs: REBOOT_DOWN_MS, maxLifetimeMs: PEER_LIFETIME_MS, waves: true, calibrationDelayMs: 1000,
      state: {
        settings: { applied_defaults: { value: 0 } },
        calibration: { accPositions: 0, accZero: [0, 0, 0], accGain: [4096, 4096, 4096] },
      },
    })
    Object.assign(ctx, { app, session, fc, looks: pageLooks(session, 'inav') })
    // Disconnected, the mode pill changes the mode without a question.
    await session.clickOn('[data-test="mode-pill"]')
    await until('INAV mode', () => session.value(() => window.__e2eStores.store('app').mode === 'inav'))
  })
  after(async () => {
    await app?.close()
    await fc?.close()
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
