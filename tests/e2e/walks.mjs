// One launch of the program for a file of walks: each walk's paths in order in English, then every
// walk's looks in English, one reload into Chinese and every walk's looks again, then the check that
// no look saw a raw catalogue key. A walk module exports
//   paths: { 'what the user does': async (ctx) => {...}, ... }   (run in this order)
//   looks: async (ctx) => {...}   (visits its pages and dialogs, calling ctx.look(name, { open, close }))
// ctx: { app, session, peers (stop functions, run in reverse at the end), look, locale }. Every walk's
// paths and looks begin with no link.
// `only` (a comma-separated list of walk names, from the file's environment variable) runs those walks.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { launch, LOOK_SIZES, lookAtSizes, noOverlay, reloadInLocale, savingArtifacts, STORE_HELPERS, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 120000
const PARAMS_MS = 30000
const PROMPT_MS = 1500

// Connects to the test vehicle behind `link` unless the program is connected to it already, and waits
// for the whole parameter set of its `server`. With `laterOnPrompt` the set-up prompt, when it comes
// up, is answered "Later".
export async function connectToVehicle(session, { link, server, laterOnPrompt = false }) {
  const port = link.address.port
  const now = await session.value(() => {
    const c = window.__e2eStores.store('connection')
    return { status: c.status, port: c.activeConfig?.port }
  })
  if (now.status !== 'connected' || now.port !== port) {
    assert.equal(await session.value((p) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port: p }), port), 'connected')
  }
  await until('the whole parameter set', () => session.value((count) => {
    const p = window.__e2eStores.store('parameters')
    return p.isComplete && !p.loading && p.params.length === count
  }, server.params().length), PARAMS_MS)
  if (!laterOnPrompt) return
  const prompt = await until('the set-up prompt or none', async () => (await session.value(() => Boolean(document.querySelector('[data-test=sp-later]')))) || 'none', PROMPT_MS).catch(() => 'none')
  if (prompt === true) await session.clickOn('[data-test=sp-later]')
  await noOverlay(session)
}

export function describeWalks(title, { prefix, walks, only, launchOptions = {} }) {
  const wanted = only ? new Set(only.split(',').map((name) => name.trim())) : null
  const chosen = Object.entries(walks).filter(([name]) => !wanted || wanted.has(name))

  describe(title, { timeout: TEST_TIMEOUT_MS * 12 }, () => {
    let app
    const seen = []
    const ctx = { peers: [], locale: 'en' }
    const guarded = (body) => savingArtifacts(() => app, body)

    before(async () => {
      app = await launch(launchOptions)
      await app.session.setWindowRect(LOOK_SIZES[0])
      await app.session.executeScript(STORE_HELPERS)
      Object.assign(ctx, {
        app,
        session: app.session,
        async look(name, { open, close } = {}) {
          const keys = await lookAtSizes(app.session, `${prefix}-${name}-${ctx.locale}`, { settleMs: 150, open, close })
          seen.push(...keys.map((key) => `${name} (${ctx.locale}): ${key}`))
          await app.session.setWindowRect(LOOK_SIZES[0])
        },
      })
    })
    after(async () => {
      for (const stop of ctx.peers.reverse()) await Promise.resolve().then(stop).catch(() => {})
      await app?.close()
    })

    // Each walk starts without a link: the one before it may have left its own vehicle connected.
    const unlinked = () => app.session.value(() => window.__e2eStores.disconnect())
    const looksOfAll = async () => {
      for (const [, walk] of chosen) {
        await unlinked()
        await walk.looks(ctx)
      }
    }

    for (const [name, walk] of chosen) {
      describe(name, () => {
        before(unlinked)
        for (const [path, body] of Object.entries(walk.paths)) {
          it(path, { timeout: TEST_TIMEOUT_MS }, guarded(() => body(ctx)))
        }
      })
    }

    it('is looked at in English', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(looksOfAll))

    it('is looked at in Chinese after a reload', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
      await reloadInLocale(app.session, 'zh-CN', { pageScripts: [STORE_HELPERS] })
      ctx.locale = 'zh-CN'
      await looksOfAll()
    }))

    it('shows no raw catalogue key on any page or dialog', () => {
      assert.deepEqual(seen, [])
    })
  })
}
