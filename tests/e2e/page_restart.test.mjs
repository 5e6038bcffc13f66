// A window whose page dies comes back with its link: connected to the test vehicle over TCP with
// recording on, the program's own web process (a child of the program, found by its parent) is
// killed with SIGSEGV. The entry page comes back at once, takes up the link again and the vehicle
// hears the program's heartbeats again; the old .tlog holds whole records only and a new one is
// being written. Killed again within 30 s, the page comes back without the link.
// WebKitWebDriver ends its session when the page crashes, so what follows a kill is checked where
// it shows outside the window: at the vehicle, in the socket table and in the log folder.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { FrameDecoder } from '../peers/vehicle/mavlink.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  ARTIFACTS_DIR, STORE_HELPERS, connectByDialog, launch, pageLooks, savingArtifacts, sleep, until, webProcesses,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 90000
const PEER_LIFETIME_MS = 4 * 60 * 1000
const GCS_SYSID = 255
const APP_ID = 'com.orvane.pellan'
// The shell's calm time after a restart, within which a second death gets no reconnect.
const RESTART_CALM_MS = 30000

const PAGE_HELPERS = `${STORE_HELPERS}
window.__e2eRestart = {
  link() {
    const c = window.__e2eStores.store('connection')
    const { recording, filePath, bytesWritten } = c.tlog
    return { status: c.status, recording, filePath, bytesWritten }
  },
}
`

// The records of a .tlog, strictly: each an 8-byte stamp and one frame that node-mavlink reads
// with a good checksum, nothing cut short and nothing between them.
function tlogRecords(bytes) {
  const frames = []
  let pos = 0
  while (pos < bytes.length) {
    assert.ok(pos + 11 <= bytes.length, `a record cut short at ${pos} of ${bytes.length}`)
    const start = pos + 8
    const stx = bytes[start]
    assert.ok(stx === 0xfd || stx === 0xfe, `no frame start after the stamp at ${pos}`)
    const length = stx === 0xfd ? 12 + bytes[start + 1] + (bytes[start + 2] & 1 ? 13 : 0) : 8 + bytes[start + 1]
    assert.ok(start + length <= bytes.length, `the frame at ${start} runs past the end (${bytes.length})`)
    frames.push(bytes.subarray(start, start + length))
    pos = start + length
  }
  const decoded = []
  const decoder = new FrameDecoder((record) => decoded.push(record))
  for (const frame of frames) decoder.push(frame)
  const { badCrc, unknown } = decoder.stats
  decoder.close()
  assert.deepEqual({ frames: decoded.length, badCrc, unknown }, { frames: frames.length, badCrc: 0, unknown: 0 })
  return decoded
}

// The whole display of the program's window, taken through GDK: the driver's session ends with the
// page it drove, so the restarted page is shot from outside.
const DISPLAY_SHOT = `
import sys, gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
root = Gdk.get_default_root_window()
Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(sys.argv[1], 'png', [], [])
`
function displayShot(pid, name) {
  const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
  const env = Object.fromEntries(environ.filter((e) => /^(DISPLAY|XAUTHORITY)=/.test(e)).map((e) => e.split(/=(.*)/s).slice(0, 2)))
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  // Debian's python3, which has the GObject bindings; PATH may name another.
  execFileSync('/usr/bin/python3', ['-c', DISPLAY_SHOT, join(ARTIFACTS_DIR, `${name}.png`)], { env: { ...process.env, ...env } })
}

// The program's established TCP connections to the port, from the socket table.
function connectionsTo(pid, port) {
  const out = execFileSync('ss', ['-Htnp', 'state', 'established', `( dport = :${port} )`], { encoding: 'utf8' })
  return out.split('\n').filter((line) => line.includes(`pid=${pid},`)).length
}

describe('a page whose web process dies', { timeout: TEST_TIMEOUT_MS * 2 }, () => {
  let app
  let link
  const guarded = (body) => savingArtifacts(() => app, body)
  const state = () => app.session.value(() => window.__e2eRestart.link())
  const pageProcesses = () => webProcesses(app.pid).filter((p) => p.startsWith('WebKitWebProces')).map((p) => Number(p.split(' ').pop()))
  const logs = () => {
    const folder = join(app.home.env.XDG_DATA_HOME, APP_ID, 'tlogs')
    return readdirSync(folder).filter((f) => f.endsWith('.tlog')).sort().map((f) => join(folder, f))
  }

  // Kills the page's web process (the program's own child) and waits for the one of the new page.
  async function killPage() {
    const pages = pageProcesses()
    assert.ok(pages.length >= 1, `no web process of the program ${app.pid}: ${webProcesses(app.pid).join(', ')}`)
    const mark = link.mark()
    // JavaScriptCore's handler takes a SIGSEGV first (it looks for faults of its own) and leaves the
    // default behind: the process dies of the next one.
    await until('the old page gone', () => {
      const alive = pageProcesses().filter((pid) => pages.includes(pid))
      for (const pid of alive) process.kill(pid, 'SIGSEGV')
      return alive.length === 0
    })
    await until('a new page', () => pageProcesses().length > 0, 10000)
    return { mark, restartedAt: Date.now() }
  }

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    link.addVehicle({ systemId: 1, identity: 'arducopter' })
  })
  after(async () => {
    await link?.close()
    await app?.close()
  })

  it('shows each restart notice readable in both languages and sizes', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const looks = pageLooks(app.session, 'page-restart')
    for (const outcome of ['reconnected', 'restarted', 'reconnectFailed', 'again']) {
      await app.session.value((key) => { window.__e2eStores.store('app').restartNotice = key }, `pageRestart.${outcome}`)
      await app.session.waitFor(`[data-test="page-restart-notice"][data-outcome="pageRestart.${outcome}"]`)
      await looks.inLocales(outcome)
    }
    await app.session.clickOn('[data-test="page-restart-notice"] .prn-close')
    await until('the notice dismissed', async () => (await app.session.findElements('[data-test="page-restart-notice"]')).length === 0)
    assert.deepEqual(looks.rawKeys(), [])
  }))

  it('comes back with its link, the old log whole and a new one; again within 30 s, without the link', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await connectByDialog(app.session, { port: link.address.port })
    const first = await until('connected and recording', async () => {
      const s = await state()
      return s.status === 'connected' && s.recording && s.filePath && s.bytesWritten > 0 ? s : null
    }, 15000)
    await link.waitForFrame({ name: 'HEARTBEAT', sysid: GCS_SYSID })
    assert.equal(connectionsTo(app.pid, link.address.port), 1)
    // The recorder writes in batches, and what the killed page had not written yet goes with it: the
    // page dies once both sides' heartbeats are on disk (a slow machine takes a while to get there).
    await until('both heartbeats in the log', () => {
      const records = tlogRecords(readFileSync(first.filePath))
      return [1, GCS_SYSID].every((sysid) => records.some((r) => r.name === 'HEARTBEAT' && r.sysid === sysid))
    }, 10000)

    const { mark, restartedAt } = await killPage()
    await link.waitForFrame({ name: 'HEARTBEAT', sysid: GCS_SYSID }, { since: mark, timeoutMs: 15000 })
    displayShot(app.pid, 'page-restart-after-first-kill')
    // The dead page's link was closed: only the new one is up.
    await until('one connection to the vehicle', () => connectionsTo(app.pid, link.address.port) === 1)
    // Recording goes on in a new file; the old one holds every record whole.
    const second = await until('a new log being written', () => {
      const found = logs().filter((f) => f !== first.filePath)
      return found.length === 1 && statSync(found[0]).size > 0 ? found[0] : null
    }, 10000)
    assert.deepEqual(logs(), [first.filePath, second].sort())
    const old = tlogRecords(readFileSync(first.filePath))
    assert.ok(old.length > 10, `only ${old.length} records in the old log`)
    assert.ok(old.some((r) => r.name === 'HEARTBEAT' && r.sysid === 1), 'the old log holds no heartbeat of the vehicle')
    assert.ok(old.some((r) => r.name === 'HEARTBEAT' && r.sysid === GCS_SYSID), 'the old log holds no heartbeat of the program')

    assert.ok(Date.now() - restartedAt < RESTART_CALM_MS - 5000, 'too slow to kill the page again within the calm time')
    await killPage()
    // No link is taken up: the vehicle hears nothing more from the program, and the log of the
    // second page was closed whole.
    await sleep(3000)
    displayShot(app.pid, 'page-restart-after-second-kill')
    const quiet = link.mark()
    await sleep(2000)
    assert.equal(connectionsTo(app.pid, link.address.port), 0)
    assert.deepEqual(link.frames({ sysid: GCS_SYSID }, { since: quiet }), [])
    assert.ok(tlogRecords(readFileSync(second)).length > 0)
    assert.equal(logs().length, 2)
  }))
})
