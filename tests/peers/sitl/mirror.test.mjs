// The build mirror stand-in, seen by curl (a client of its own) and a bare TLS socket: the layout,
// the programs it serves, each way it fails, and its command-line form.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { once } from 'node:events'
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { after, before, describe, it } from 'node:test'
import { connect as tlsConnect } from 'node:tls'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'

import { makeTestCa } from '../tls/ca.mjs'
import { MIRROR_PATHS, startSitlMirror } from './mirror.mjs'
import { buildSitlPrograms } from './programs.mjs'

const run = promisify(execFile)
const MIRROR_CLI = fileURLToPath(new URL('./mirror.mjs', import.meta.url))
const COPTER = '/sitl-mirror/Copter/latest/SITL_x86_64_linux_gnu/arducopter'

let dir
let ca
let programs
let mirror

// curl's view: status, headers (lower-case names), body bytes, exit code; never throws.
async function curl(url, extra = [], cacert = ca.caCertFile) {
  const args = ['-gs', '--max-time', '3', '--cacert', cacert, '-D', join(dir, 'headers'), '-o', join(dir, 'body'), '-w', '%{http_code}', ...extra, url]
  rmSync(join(dir, 'headers'), { force: true })
  rmSync(join(dir, 'body'), { force: true })
  let code = 0
  let stdout
  try {
    ;({ stdout } = await run('curl', args))
  } catch (error) {
    ;({ code, stdout } = error)
  }
  const read = (name) => (existsSync(join(dir, name)) ? readFileSync(join(dir, name)) : Buffer.alloc(0))
  // The last response's headers, after any redirect.
  const blocks = read('headers').toString('latin1').trim().split(/\r\n\r\n/)
  const headers = Object.fromEntries(blocks.at(-1).split('\r\n').slice(1).map((l) => l.split(/:\s*(.*)/s)).map(([k, v]) => [k.toLowerCase(), v]))
  return { code, status: Number(stdout), headers, body: read('body') }
}

// Everything a server sends for one request on a fresh connection, until it closes.
function rawGet(path) {
  return new Promise((resolve, reject) => {
    const socket = tlsConnect({ host: '127.0.0.1', port: mirror.port, ca: ca.caPem }, () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`)
    })
    const parts = []
    socket.on('data', (d) => parts.push(d))
    socket.on('error', reject)
    socket.on('end', () => resolve(Buffer.concat(parts)))
  })
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'pellan-sitl-mirror-test-'))
  ca = makeTestCa()
  programs = buildSitlPrograms(join(dir, 'bin'))
  mirror = await startSitlMirror({ tls: ca, programs, lifetimeMs: 60_000 })
})
after(async () => {
  await mirror?.stop()
  ca?.remove()
  rmSync(dir, { recursive: true, force: true })
})

describe('build mirror layout', () => {
  it('serves each vehicle folder its own program on both channels, as a bare executable', async () => {
    const since = mirror.requests.length
    for (const path of MIRROR_PATHS) {
      const got = await curl(`${mirror.origin}${path}`)
      const program = path.split('/').at(-1)
      assert.equal(got.status, 200, path)
      assert.equal(got.headers['content-type'], 'application/octet-stream')
      assert.equal(Number(got.headers['content-length']), readFileSync(programs[program]).length)
      assert.ok(got.body.equals(readFileSync(programs[program])), `${path} serves ${program}`)
    }
    assert.deepEqual(mirror.requests.slice(since).map((r) => r.path), MIRROR_PATHS)
    assert.equal(MIRROR_PATHS.filter((p) => p.includes('/stable/')).length, 3)
  })

  it('serves a program that runs: downloaded and made executable it is the simulator stand-in', async () => {
    const got = await curl(`${mirror.base}/Plane/stable/SITL_x86_64_linux_gnu/arduplane`)
    const file = join(dir, 'ArduPlane')
    await run('cp', [join(dir, 'body'), file])
    chmodSync(file, 0o755)
    assert.equal(got.status, 200)
    await assert.rejects(run(file, ['--bogus'], { cwd: dir }), (error) => error.code === 1 && error.stderr === 'Unknown option: --bogus\n')
  })

  for (const path of [
    '/sitl-mirror/Copter/latest/SITL_x86_64_linux_gnu/arduplane',
    '/sitl-mirror/Copter/beta/SITL_x86_64_linux_gnu/arducopter',
    '/sitl-mirror/Copter/latest/SITL_arm_linux_gnueabihf/arducopter',
    '/sitl-mirror/Copter/latest/SITL_x86_64_linux_gnu/ArduCopter',
  ]) {
    it(`has nothing at ${path}`, async () => assert.equal((await curl(`${mirror.origin}${path}`)).status, 404))
  }

  it('pads a program to a given size and it still runs', async () => {
    const padded = await startSitlMirror({ tls: ca, programs, size: 300_000, lifetimeMs: 20_000 })
    try {
      const got = await curl(`${padded.origin}${COPTER}`)
      assert.equal(got.body.length, 300_000)
      const file = join(dir, 'padded')
      await run('cp', [join(dir, 'body'), file])
      chmodSync(file, 0o755)
      await assert.rejects(run(file, ['--bogus'], { cwd: dir }), (error) => error.code === 1 && /Unknown option/.test(error.stderr))
    } finally {
      await padded.stop()
    }
  })
})

describe('build mirror modes', () => {
  const size = () => readFileSync(programs.arducopter).length
  const MODES = [
    ['404', (r) => assert.equal(r.status, 404)],
    ['500', (r) => assert.equal(r.status, 500)],
    ['chunked', (r) => {
      assert.equal(r.headers['content-length'], undefined)
      assert.equal(r.headers['transfer-encoding'], 'chunked')
      assert.equal(r.body.length, size())
    }],
    ['html', (r) => {
      assert.deepEqual([r.status, r.headers['content-type']], [200, 'text/html; charset=utf-8'])
      assert.match(r.body.toString('utf8'), /^<!DOCTYPE html>/)
    }],
    ['redirect', (r) => {
      assert.equal(r.status, 302)
      assert.equal(r.headers.location, `${mirror.origin}/files/arducopter`)
    }],
    ['redirect:/sitl-mirror/Copter/stable/SITL_x86_64_linux_gnu/arducopter', (r) => {
      assert.equal(r.headers.location, `${mirror.origin}/sitl-mirror/Copter/stable/SITL_x86_64_linux_gnu/arducopter`)
    }],
    ['redirect-http', (r) => {
      assert.equal(r.status, 302)
      assert.equal(r.headers.location, `${mirror.httpOrigin}/files/arducopter`)
    }],
    ['truncated:1000', (r) => {
      assert.equal(r.code, 18) // curl: partial file
      assert.equal(Number(r.headers['content-length']), size())
      assert.equal(r.body.length, 1000)
    }],
    ['stall:1000', (r) => {
      assert.equal(r.code, 28) // curl: timed out
      assert.equal(r.body.length, 1000)
    }],
    ['throttled:100000', (r) => {
      assert.equal(r.status, 200)
      assert.ok(r.body.equals(readFileSync(programs.arducopter)))
    }],
  ]
  for (const [mode, check] of MODES) {
    it(`mode ${mode}`, async () => {
      mirror.mode(COPTER, mode)
      try {
        check(await curl(`${mirror.origin}${COPTER}`, mode.startsWith('stall') ? ['--max-time', '1'] : []))
      } finally {
        mirror.mode(COPTER, null)
      }
      assert.equal(mirror.requests.at(-1).mode, mode)
    })
  }

  it('leads a client that follows redirects to the program, and one that refuses a downgrade nowhere', async () => {
    mirror.mode(COPTER, 'redirect')
    const followed = await curl(`${mirror.origin}${COPTER}`, ['-L', '--proto-redir', '=https'])
    mirror.mode(COPTER, 'redirect-http')
    const refused = await curl(`${mirror.origin}${COPTER}`, ['-L', '--proto-redir', '=https'])
    const careless = await curl(`${mirror.origin}${COPTER}`, ['-L'])
    mirror.mode(COPTER, null)
    assert.ok(followed.body.equals(readFileSync(programs.arducopter)))
    assert.equal(refused.code, 1) // curl: protocol not allowed
    assert.ok(careless.body.equals(readFileSync(programs.arducopter)), 'the http target serves the program too')
    assert.equal(mirror.requests.at(-1).scheme, 'http')
  })

  it('sends more than it announces in mode too-long', async () => {
    mirror.mode(COPTER, 'too-long:10')
    const reply = await rawGet(COPTER)
    mirror.mode(COPTER, null)
    const end = reply.indexOf('\r\n\r\n')
    assert.match(reply.subarray(0, end).toString('latin1'), new RegExp(`\r\nContent-Length: ${size()}\r\n`))
    assert.equal(reply.length - end - 4, size() + 10)
  })

  it('applies a server-wide mode to every path without its own', async () => {
    mirror.mode(null, '500')
    mirror.mode(COPTER, 'normal')
    const other = await curl(`${mirror.base}/Rover/stable/SITL_x86_64_linux_gnu/ardurover`)
    const own = await curl(`${mirror.origin}${COPTER}`)
    mirror.mode(null, 'normal')
    mirror.mode(COPTER, null)
    assert.deepEqual([other.status, own.status], [500, 200])
    assert.equal((await curl(`${mirror.base}/Rover/stable/SITL_x86_64_linux_gnu/ardurover`)).status, 200)
  })

  it('refuses a mode it does not know', () => {
    for (const mode of ['slow', 'redirect:https://example.com/x', 'stall:some', 'throttled:0', '200']) {
      assert.throws(() => mirror.mode(COPTER, mode), /mode|redirect/, mode)
    }
  })
})

describe('build mirror as a program', { timeout: 30_000 }, () => {
  it('prints where it is, serves in the mode it was given, takes modes while running and stops on SIGTERM', async () => {
    const child = spawn(process.execPath, [MIRROR_CLI, '--mode', '404', '--mode', `${COPTER}=html`, '--lifetime-ms', '20000'], { stdio: ['ignore', 'pipe', 'inherit'] })
    try {
      const [line] = await once(createInterface({ input: child.stdout }), 'line')
      const ready = JSON.parse(line)
      assert.equal(ready.event, 'ready')
      assert.match(ready.base, /^https:\/\/127\.0\.0\.1:\d+\/sitl-mirror$/)
      const origin = ready.base.replace(/\/sitl-mirror$/, '')
      const plane = `${ready.base}/Plane/latest/SITL_x86_64_linux_gnu/arduplane`
      assert.equal((await curl(plane, [], ready.caFile)).status, 404)
      assert.equal((await curl(`${origin}${COPTER}`, [], ready.caFile)).headers['content-type'], 'text/html; charset=utf-8')
      assert.equal((await curl(`${origin}/__mode`, ['-X', 'PUT', '--data-binary', 'normal'], ready.caFile)).status, 200)
      const got = await curl(plane, [], ready.caFile)
      assert.deepEqual([got.status, got.body.length], [200, ready.size])
      const log = JSON.parse((await curl(`${origin}/__requests`, [], ready.caFile)).body)
      assert.deepEqual(log.map((r) => [r.path, r.mode]), [
        ['/sitl-mirror/Plane/latest/SITL_x86_64_linux_gnu/arduplane', '404'], [COPTER, 'html'], ['/sitl-mirror/Plane/latest/SITL_x86_64_linux_gnu/arduplane', 'normal'],
      ])
      process.kill(child.pid, 'SIGTERM')
      assert.deepEqual(await once(child, 'exit'), [0, null])
      assert.ok(!existsSync(ready.caFile), 'its test CA is gone')
    } finally {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGKILL')
    }
  })
})
