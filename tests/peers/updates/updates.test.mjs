// The update stand-ins: the server's files hash to what it announces, its modes fail as they say,
// tinyproxy logs what passes through it, and the opener records what it was asked to open.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'

import { makeTestCa } from '../tls/ca.mjs'
import { startProxy } from './proxy.mjs'
import { startUpdateServer } from './server.mjs'
import { makeOpener } from './xdg-open.mjs'

const run = promisify(execFile)
let ca
let server
let dir

// curl as an independent client: status, body and exit code (never throws on a curl failure).
async function curl(url, extra = []) {
  try {
    const { stdout } = await run('curl', ['-gs', '--max-time', '3', '--cacert', ca.caCertFile, '-w', '\n%{http_code}',
      ...extra, url], { encoding: 'buffer', maxBuffer: 1 << 26 })
    const end = stdout.lastIndexOf(10)
    return { code: 0, status: Number(stdout.subarray(end + 1).toString()), body: stdout.subarray(0, end) }
  } catch (e) {
    return { code: e.code, status: null, body: null }
  }
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'pellan-update-peers-'))
  ca = makeTestCa()
  server = await startUpdateServer({ tls: ca, lifetimeMs: 60_000 })
})
after(async () => {
  await server?.stop()
  ca?.remove()
  rmSync(dir, { recursive: true, force: true })
})

describe('update server', () => {
  it('serves the manifest at the template path and a generated installer with its announced hash', async () => {
    server.setManifest({ version: '1.0.57' })
    const manifest = await curl(server.url.replaceAll('{{target}}-{{arch}}', 'linux-x86_64'))
    assert.deepEqual(JSON.parse(manifest.body), { version: '1.0.57' })
    const file = server.addInstaller('one.AppImage', { size: 3 * 1024 * 1024 + 5 })
    const got = await curl(file.url)
    assert.equal(got.body.length, file.size)
    assert.equal(createHash('sha256').update(got.body).digest('hex'), file.sha256)
    assert.ok(server.requests.some((r) => r.path === '/files/one.AppImage' && r.scheme === 'https'))
  })

  for (const [mode, check] of [
    [{ status: 404 }, (r) => assert.equal(r.status, 404)],
    [{ status: 500 }, (r) => assert.equal(r.status, 500)],
    [{ redirect: 'ftp' }, (r) => assert.equal(r.status, 302)],
    [{ truncate: 1000 }, (r) => assert.equal(r.code, 18)], // curl: partial file
    [{ stall: 1000 }, (r) => assert.equal(r.code, 28)], // curl: timed out
  ]) {
    it(`mode ${JSON.stringify(mode)}`, async () => {
      const file = server.addInstaller('modes.bin', { size: 100_000 })
      server.mode(file.path, mode)
      check(await curl(file.url))
      server.mode(file.path, null)
    })
  }

  it('chunked sends no length and throttled paces the body', async () => {
    const file = server.addInstaller('paced.bin', { size: 20_000 })
    server.mode(file.path, { chunked: true, throttle: 40_000 })
    const started = Date.now()
    const got = await curl(file.url, ['-D', '-'])
    assert.ok(!/content-length/i.test(got.body.toString('latin1', 0, 300)))
    assert.match(got.body.toString('latin1', 0, 300), /transfer-encoding: chunked/i)
    assert.ok(Date.now() - started >= 300, 'half a second of pacing at 40 kB/s')
  })
})

describe('proxy and opener', () => {
  it('tinyproxy carries plain requests and CONNECT tunnels and logs both', async () => {
    const proxy = await startProxy({ dir })
    try {
      const file = server.addInstaller('proxied.bin', { size: 1000 })
      assert.equal((await curl(file.httpUrl, ['-x', proxy.url])).status, 200)
      assert.equal((await curl(file.url, ['-x', proxy.url])).status, 200)
      assert.match(proxy.log(), /GET http:\/\/127\.0\.0\.1:\d+\/files\/proxied\.bin/)
      assert.match(proxy.log(), new RegExp(`CONNECT 127\\.0\\.0\\.1:${server.port}`))
    } finally {
      await proxy.stop()
    }
  })

  it('the opener records its paths and exits as told', async () => {
    const opener = makeOpener({ dir, exitCode: 1 })
    const path = join(dir, "it's a file.AppImage")
    await assert.rejects(run('xdg-open', [path], { env: { ...process.env, PATH: `${opener.binDir}:${process.env.PATH}` } }))
    assert.deepEqual(opener.opened(), [path])
  })
})
