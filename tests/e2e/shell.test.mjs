// The real program in its window: the window's fitting, the command and event
// bridge, the save dialog's fallback program and the close handshake.

import assert from 'node:assert/strict'
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeOpener } from '../peers/updates/xdg-open.mjs'
import { SCREEN, isAlive, launch, savingArtifacts, sleep, until, waitForExit } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000

describe('the program in its window', { timeout: TEST_TIMEOUT_MS * 4 }, () => {
  let app
  let openerDir
  let opener
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    openerDir = mkdtempSync(join(tmpdir(), 'pellan-opener-'))
    opener = makeOpener({ dir: openerDir })
    app = await launch({ saveDialog: true, pathPrefix: opener.binDir })
  })
  after(async () => {
    await app?.close()
    if (openerDir) rmSync(openerDir, { recursive: true, force: true })
  })

  it('fits the window to 70 % by 85 % of the 1920x1080 screen, centred', guarded(async () => {
    const width = 1344
    const height = 918
    const rect = await app.session.windowRect()
    assert.deepEqual(rect, { x: (SCREEN.width - width) / 2, y: (SCREEN.height - height) / 2, width, height })
    assert.deepEqual(await app.session.invoke('plugin:window|inner_size'), { ok: true, value: { width, height } })
    // No native decorations: the page gets the whole window.
    const page = await app.session.executeScript('return [window.innerWidth, window.innerHeight]')
    assert.deepEqual(page, [width, height])
  }))

  it('answers runtime_info through the bridge and the client', guarded(async () => {
    // Key order is read in the page: WebDriver's own JSON does not keep it.
    const answers = await app.session.run(async () => {
      const withKeys = async (answer) => {
        const info = await answer
        return { info, keys: Object.keys(info) }
      }
      return [await withKeys(window.__PELLAN__.invoke('runtime_info')), await withKeys(window.desktopAPI.runtimeInfo())]
    })
    assert.equal(answers.ok, true, JSON.stringify(answers))
    for (const { info, keys } of answers.value) {
      assert.deepEqual(keys, ['runtimeVersion', 'bootstrapVersion', 'loadedFrom'])
      assert.equal(info.runtimeVersion, '1.0.56')
      assert.equal(info.bootstrapVersion, null)
      assert.equal(typeof info.loadedFrom, 'string')
      assert.notEqual(info.loadedFrom, '')
    }
  }))

  const rejections = [
    { command: 'nope', args: {}, error: 'Command nope not found' },
    { command: 'tcp_connect', args: { host: '127.0.0.1', port: 70000 }, prefix: 'invalid args `port` for command `tcp_connect`: ' },
    {
      command: 'serial_write', args: { portId: '1' },
      error: 'invalid args `data` for command `serial_write`: command serial_write missing required key data',
    },
  ]
  for (const { command, args, error, prefix } of rejections) {
    it(`rejects ${command} ${JSON.stringify(args)} with a bare text`, guarded(async () => {
      const answer = await app.session.invoke(command, args)
      assert.equal(answer.ok, false, JSON.stringify(answer))
      assert.equal(typeof answer.error, 'string', JSON.stringify(answer.error))
      if (error) assert.equal(answer.error, error)
      else assert.ok(answer.error.startsWith(prefix) && answer.error.length > prefix.length, answer.error)
    }))
  }

  it('keeps telemetry logs in its data folder and hands a log back to the page as bytes', guarded(async () => {
    const result = await app.session.value(async () => {
      const invoke = window.__PELLAN__.invoke
      const path = await invoke('tlog_start', {})
      const frame = Array.from({ length: 300 }, (_, i) => (i * 7) & 0xff)
      await invoke('tlog_append', { data: frame })
      await invoke('tlog_append', { data: [1, 2, 3] })
      const stopped = await invoke('tlog_stop', {})
      const listed = await invoke('tlog_list', {})
      const bytes = await invoke('tlog_read_file', { path })
      const refused = await invoke('tlog_rename', { path, newName: '..' }).then(() => null, (e) => e)
      const outside = await invoke('tlog_read_file', { path: '/etc/passwd' }).then(() => null, (e) => e)
      const renamed = await invoke('tlog_rename', { path, newName: 'first flight' })
      await invoke('tlog_delete', { path: renamed })
      const after = await invoke('tlog_list', {})
      return {
        path, stopped, names: listed.map((f) => f.name), isBytes: bytes instanceof Uint8Array,
        bytes: Array.from(bytes), frame, refused, outside, renamed, after: after.length,
      }
    })
    assert.equal(result.stopped, result.path)
    assert.match(result.path, /\/tlogs\/[^/]+\.tlog$/)
    assert.deepEqual(result.names, [result.path.slice(result.path.lastIndexOf('/') + 1)])
    assert.equal(result.isBytes, true)
    assert.deepEqual(result.bytes, [...result.frame, 1, 2, 3])
    assert.equal(typeof result.refused, 'string')
    assert.equal(typeof result.outside, 'string')
    assert.match(result.renamed, /\/tlogs\/first flight\.tlog$/)
    assert.equal(result.after, 0)
  }))

  it('delivers emitted events to every listener until it is removed', guarded(async () => {
    const payload = { portId: '7', data: [0, 1, 127, 128, 255] }
    const seen = await app.session.run(async (payload) => {
      const bridge = window.__PELLAN__
      const api = window.desktopAPI
      const got = { raw: [], client: [], removedAtOnce: [], removedLater: [] }
      const emit = (p, count) => bridge.invoke('plugin:automation|emit', { event: 'serial:data', payload: p, count })
      const until = async (test) => {
        for (let end = Date.now() + 5000; !test() && Date.now() < end;) await new Promise((r) => setTimeout(r, 20))
      }

      api.onSerialData((...a) => got.removedAtOnce.push(a))() // removed before its registration completes
      const removeLater = api.onSerialData((...a) => got.removedLater.push(a))
      const unsubscribe = api.onSerialData((portId, data) => got.client.push({ portId, data }))
      const removeRaw = await bridge.listen('serial:data', (p) => got.raw.push(p))
      removeLater()

      await emit(payload, 3)
      await until(() => got.raw.length >= 3 && got.client.length >= 3)

      // After removal nothing more arrives: a later listener tells when the last emit is through.
      removeRaw()
      unsubscribe()
      let sentinel = 0
      await bridge.listen('serial:data', () => sentinel++)
      await emit({ portId: 'last', data: [] }, 1)
      await until(() => sentinel >= 1)
      return { ...got, sentinel }
    }, payload)
    assert.equal(seen.ok, true, JSON.stringify(seen))
    assert.deepEqual(seen.value, {
      raw: [payload, payload, payload],
      client: [payload, payload, payload],
      removedAtOnce: [],
      removedLater: [],
      sentinel: 1,
    })
  }))

  it('delivers a burst of events from a background thread completely', guarded(async () => {
    const count = 1000
    const seen = await app.session.run(async (count) => {
      const bridge = window.__PELLAN__
      let n = 0
      let intact = true
      await bridge.listen('net:data', (p) => {
        n++
        if (p?.connId !== '3' || p?.data?.length !== 2) intact = false
      })
      await bridge.invoke('plugin:automation|emit', { event: 'net:data', payload: { connId: '3', data: [1, 2] }, count })
      for (let end = Date.now() + 10000; n < count && Date.now() < end;) await new Promise((r) => setTimeout(r, 20))
      await new Promise((r) => setTimeout(r, 200))
      return { n, intact }
    }, count)
    assert.deepEqual(seen, { ok: true, value: { n: count, intact: true } })
  }))

  it('takes commands from no frame but its own page', guarded(async () => {
    // The top page listens for an event that a command from a frame would emit.
    await app.session.executeScript(`
      window.__e2eFrameEvents = []
      window.__PELLAN__.listen('frame:probe', (p) => window.__e2eFrameEvents.push(p))
      for (const [id, sandbox] of [['frame-same', null], ['frame-other', 'allow-scripts']]) {
        const f = document.createElement('iframe')
        f.id = id
        if (sandbox) f.setAttribute('sandbox', sandbox) // an origin of its own
        f.srcdoc = '<p>frame</p>'
        document.body.append(f)
      }`)
    const attempts = []
    for (const id of ['frame-same', 'frame-other']) {
      await app.session.switchToFrame(await app.session.findElement(`#${id}`))
      try {
        attempts.push([id, await app.session.executeAsync(`
          const done = arguments[arguments.length - 1]
          const post = (m) => window.webkit.messageHandlers.pellan.postMessage(m).then(String, (e) => 'threw ' + e)
          const emit = JSON.stringify({ event: 'frame:probe', payload: 1 })
          ;(async () => ({
            ownBridge: typeof window.__PELLAN__,
            noToken: await post('\\nplugin:event|emit\\n\\n' + emit),
            guessedToken: await post('0'.repeat(32) + '\\nplugin:event|emit\\n\\n' + emit),
            notText: await post(['', 'plugin:event|emit', '', emit]),
            anObject: await post({ token: '', command: 'runtime_info' }),
          }))().then(done, (e) => done({ error: String(e) }))`)])
      } finally {
        await app.session.switchToFrame(null)
      }
    }
    const refused = '-' + JSON.stringify('commands are accepted only from the program\'s own page')
    for (const [id, seen] of attempts) {
      assert.deepEqual(seen, { ownBridge: 'undefined', noToken: refused, guessedToken: refused, notText: refused, anObject: refused }, id)
    }
    // The program's own page still commands; none of the frames' emits arrived.
    await app.session.run(() => window.__PELLAN__.invoke('plugin:event|emit', { event: 'frame:probe', payload: 2 }))
    await until('the page\'s own emit', async () => (await app.session.executeScript('return window.__e2eFrameEvents')).length > 0)
    assert.deepEqual(await app.session.executeScript(`
      for (const id of ['frame-same', 'frame-other']) document.getElementById(id).remove()
      return window.__e2eFrameEvents`), [2])
  }))

  it('sends web links to the browser and never navigates the window away', guarded(async () => {
    const page = await app.session.executeScript('return location.href')
    // A link the user clicks goes to the desktop's URL opener.
    await app.session.executeScript(`
      const a = document.createElement('a')
      a.id = 'web-link'; a.href = 'https://example.invalid/clicked'; a.textContent = 'a web link'
      a.style.cssText = 'position:fixed;left:400px;top:400px;font-size:30px;z-index:2147483647'
      document.body.append(a)`)
    await app.session.click(await app.session.findElement('#web-link'))
    // A page script cannot navigate the window to the web, nor open anything.
    await app.session.executeScript(`location.href = 'https://example.invalid/scripted'`)
    const answer = await app.session.run((url) => window.desktopAPI.openExternal(url), '  https://example.invalid/api  ')
    assert.deepEqual(answer, { ok: true, value: null })
    for (let end = Date.now() + 5000; opener.opened().length < 2 && Date.now() < end;) await sleep(50)
    await sleep(300)
    assert.deepEqual(opener.opened().sort(), ['https://example.invalid/api', 'https://example.invalid/clicked'])
    assert.equal(await app.session.executeScript('return location.href'), page)
    await app.session.executeScript(`document.getElementById('web-link').remove()`)
  }))

  describe('save_file without a desktop portal', () => {
    let folder
    before(() => { folder = mkdtempSync(join(tmpdir(), 'pellan-save-')) })
    after(() => rmSync(folder, { recursive: true, force: true }))

    const allBytes = Array.from({ length: 256 }, (_, i) => i)
    const cases = [
      { name: 'writes every byte value into a new file', file: 'new.bin', data: allBytes },
      { name: 'replaces an existing longer file', file: 'old.txt', existing: 'an older and much longer content\n', data: [...Buffer.from('new')] },
      { name: 'writes an empty file', file: 'empty.bin', existing: 'something', data: [] },
      { name: 'writes nothing when the dialog is cancelled', file: null, data: [1, 2, 3] },
    ]
    for (const c of cases) {
      it(c.name, guarded(async () => {
        const before = new Map(readdirSync(folder).map((f) => [f, readFileSync(join(folder, f))]))
        if (c.existing !== undefined) writeFileSync(join(folder, c.file), c.existing)
        app.saveDialog.answer(c.file && join(folder, c.file))

        const answer = await app.session.run((data) => window.desktopAPI.saveFile(data, { defaultPath: 'x.txt' }), c.data)
        assert.deepEqual(answer, { ok: true, value: null })

        const args = app.saveDialog.asked()
        assert.ok(args, 'the fallback dialog program was not started')
        assert.ok(args.includes('--save') && args.some((a) => a.includes('x.txt')), `dialog arguments: ${args}`)
        if (c.file) {
          assert.deepEqual([...readFileSync(join(folder, c.file))], c.data)
        } else {
          const after = new Map(readdirSync(folder).map((f) => [f, readFileSync(join(folder, f))]))
          assert.deepEqual(after, before)
        }
      }))
    }
  })
})

// Each case ends (or would end) the program, so each gets its own.
describe('the close handshake of the main window', { timeout: TEST_TIMEOUT_MS * 4 }, () => {
  // The watchdog's delay and ping (about 5 s), then the program's own ending, which on two busy cores
  // with a hung page spinning on one of them takes seconds more.
  const WATCHDOG_BOUND_MS = 15000
  const cases = [
    { name: 'a page that confirms lets the window close', listener: 'confirms', exits: true },
    { name: 'a listening page that does not confirm keeps the program running', listener: 'counts', cancelsQuitDialog: true, aliveAt: 6000, exits: false },
    { name: 'a hung page is closed by the watchdog, not at once', listener: 'counts', hang: true, aliveAt: 2000, exits: true },
    { name: 'a page without a listener is closed by the watchdog, not at once', listener: null, aliveAt: 2000, exits: true },
  ]

  for (const c of cases) {
    it(c.name, { timeout: TEST_TIMEOUT_MS }, async (t) => {
      const app = await launch()
      try {
        await savingArtifacts(() => app, async () => {
          const setup = await app.session.run(async (listener, cancelsQuitDialog) => {
            window.__closeRequests = 0
            // The frame's own quit dialog quits by itself after a few seconds; the user cancels it as
            // soon as it shows, which a click from outside may miss on a busy machine.
            if (cancelsQuitDialog) {
              new MutationObserver((_, observer) => {
                const cancel = document.querySelector('[data-test="quit-cancel"]')
                if (!cancel) return
                observer.disconnect()
                cancel.click()
              }).observe(document.body, { childList: true, subtree: true })
            }
            if (!listener) return
            await window.__PELLAN__.listen('app:close-requested', () => {
              window.__closeRequests++
              if (listener === 'confirms') window.desktopAPI.confirmClose()
            })
          }, c.listener, Boolean(c.cancelsQuitDialog))
          assert.equal(setup.ok, true, JSON.stringify(setup))

          const requestedAt = Date.now()
          const request = await app.session.run(async (hang) => {
            const answer = window.__PELLAN__.invoke('plugin:window|close').then(
              (value) => (window.__closeAnswer = { ok: true, value }),
              (error) => (window.__closeAnswer = { ok: false, error }))
            if (!hang) return
            await answer
            // The hang begins once this script's answer has surely left the page: on two busy cores a
            // page may not run again for tens of milliseconds, and a hang begun first swallows the answer.
            setTimeout(() => { for (const end = Date.now() + 60000; Date.now() < end;); }, 500)
          }, Boolean(c.hang))
          assert.equal(request.ok, true, JSON.stringify(request))

          if (c.aliveAt) {
            await sleep(requestedAt + c.aliveAt - Date.now())
            assert.ok(isAlive(app.pid), `the program ended within ${c.aliveAt} ms of the close request`)
          }
          if (c.exits) {
            const left = requestedAt + WATCHDOG_BOUND_MS - Date.now()
            assert.ok(await waitForExit(app.pid, left), `the program still runs ${WATCHDOG_BOUND_MS} ms after the close request`)
          } else {
            const page = await app.session.run(() => ({ answer: window.__closeAnswer, requests: window.__closeRequests }))
            assert.deepEqual(page, { ok: true, value: { answer: { ok: true, value: null }, requests: 1 } })
          }
        })(t)
      } finally {
        await app.close()
      }
    })
  }
})
