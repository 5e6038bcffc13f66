// The shape every INAV end-to-end file shares: one window and one test flight controller over TCP
// for all its pages, the program put in INAV mode and connected through the connection dialog, then
// each page's paths in turn (walks: { name: module with `paths` }), then the check that no page or
// dialog showed a raw catalogue key. Each path gets ctx = { app, session, fc, looks, ...prepared }.
//
//   describeInavWalks('the INAV setup pages in the real window', {
//     walks: { status, ports }, only: process.env.INAV_WALKS, fc: { waves: true },
//     prepare: async () => ({ launchOptions: { saveDialog: true } }),   // and more for ctx
//     finish: async (ctx) => {},                                         // after the window closed
//   })
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { startFc } from '../../peers/fc/fc.mjs'
import { connectByDialog, launch, LOOK_SIZES, pageLooks, savingArtifacts, STORE_HELPERS, until } from '../webdriver.mjs'

const TEST_TIMEOUT_MS = 120000
const PEER_LIFETIME_MS = 15 * 60 * 1000
const REBOOT_DOWN_MS = 300

// only: "ports,configuration" runs only the named pages' paths (for work on one page).
export function describeInavWalks(title, { walks, only, fc: fcOptions = {}, prepare = async () => ({}), finish = async () => {} }) {
  const wanted = only ? new Set(only.split(',').map((name) => name.trim())) : null
  const chosen = Object.entries(walks).filter(([name]) => !wanted || wanted.has(name))

  describe(title, { timeout: TEST_TIMEOUT_MS * 12 }, () => {
    let app
    let fc
    const ctx = {}
    const guarded = (body) => savingArtifacts(() => app, body)

    before(async () => {
      const { launchOptions = {}, ...prepared } = await prepare()
      Object.assign(ctx, prepared)
      app = await launch(launchOptions)
      const session = app.session
      await session.setWindowRect(LOOK_SIZES[0])
      await session.executeScript(STORE_HELPERS)
      fc = await startFc({ transport: 'tcp', rebootDownMs: REBOOT_DOWN_MS, maxLifetimeMs: PEER_LIFETIME_MS, ...fcOptions })
      Object.assign(ctx, { app, session, fc, looks: pageLooks(session, 'inav') })
      // Disconnected, the mode pill changes the mode without a question.
      await session.clickOn('[data-test="mode-pill"]')
      await until('INAV mode', () => session.value(() => window.__e2eStores.store('app').mode === 'inav'))
    })
    after(async () => {
      await app?.close()
      await fc?.close()
      await finish(ctx)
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
}
