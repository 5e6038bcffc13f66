// The simulator stand-in: its command line, and the process as the program starts it (through the
// compiled launcher) with its port, identity, parameters, one-client rule, console and knobs.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { connect } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { connectGcs } from '../vehicle/gcs.mjs'
import { FrameDecoder, encodeFrame, makeMessage } from '../vehicle/mavlink.mjs'
import { DEFAULT_HOME, EEPROM_FILE, RECORD_FILE, parseSitlArgs, programIdentity, readKnobs, sitlPort } from './sitl.mjs'
import { buildSitlPrograms, installSitlPrograms } from './programs.mjs'

// Instances far above what a person would run and below the native tests' (500 on), 20 for
// each run of this file.
let nextInstance = 400 + (process.pid % 5) * 20
const instance = () => nextInstance++

// The line the program builds, with the instance it moves the port by.
const commandLine = (n, ...more) => ['-M+', '-O-35.3633515,149.1652412,584,0', '-s1', '--serial0', 'tcp:0', '--instance', String(n), ...more]

const GCS_HEARTBEAT = { type: 6, autopilot: 8, mavlinkVersion: 3 }

describe('simulator command line', () => {
  const GOOD = [
    { what: 'the default line', argv: ['-M+', '-O-35.3633515,149.1652412,584,0', '-s1', '--serial0', 'tcp:0'],
      want: { model: '+', home: DEFAULT_HOME, speedup: 1, instance: 0, sysid: null, serial6: null, wipe: false } },
    { what: 'every option the program writes',
      argv: ['-Mquad', '-O1.5,-2.25,10.5,270', '-s2.5', '--serial0', 'tcp:0', '--instance', '3', '--sysid', '42', '--serial6', 'uart:/dev/ttyUSB0:57600', '--wipe'],
      want: { model: 'quad', home: { lat: 1.5, lng: -2.25, alt: 10.5, heading: 270 }, speedup: 2.5, instance: 3, sysid: 42, serial6: { path: '/dev/ttyUSB0', baud: 57600 }, wipe: true } },
    { what: 'values as separate words or after =', argv: ['-M', 'heli', '--instance=2', '--speedup', '4', '-O', '0,0,0'],
      want: { model: 'heli', instance: 2, speedup: 4, home: { lat: 0, lng: 0, alt: 0, heading: 0 } } },
    { what: 'a model with spaces around it, kept as given', argv: ['-M  quad  '], want: { model: '  quad  ' } },
    { what: 'the harmless extras', argv: ['--terrain', '-w', '--defaults', 'a.parm', '--defaults', 'b.parm'],
      want: { terrain: true, w: true, wipe: false, defaults: ['a.parm', 'b.parm'] } },
    { what: 'a repeated option: the later one counts', argv: ['--instance', '2', '--sysid', '9', '--instance', '5'], want: { instance: 5, sysid: 9 } },
    { what: 'a device path with colons', argv: ['--serial6', 'uart:/dev/serial/by-id/usb-x:if00:115200'],
      want: { serial6: { path: '/dev/serial/by-id/usb-x:if00', baud: 115200 } } },
    { what: 'the highest instance whose port is a port', argv: ['--instance', '5977'], want: { instance: 5977 } },
  ]
  for (const { what, argv, want } of GOOD) {
    it(`reads ${what}`, () => {
      const got = parseSitlArgs(argv)
      assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got[k]])), want)
    })
  }

  const BAD = [
    [['--bogus'], 'Unknown option: --bogus'],
    [['quad'], 'Unknown option: quad'],
    [['-x'], 'Unknown option: -x'],
    [['--instance'], 'Missing value for --instance'],
    [['--instance', '5978'], 'Bad value for --instance: 5978'],
    [['--instance', '-1'], 'Bad value for --instance: -1'],
    [['--sysid', '0'], 'Bad value for --sysid: 0'],
    [['--sysid', '256'], 'Bad value for --sysid: 256'],
    [['-O1,2'], 'Bad home location: 1,2'],
    [['-O-35,149,584,0,1'], 'Bad home location: -35,149,584,0,1'],
    [['-O91,0,0,0'], 'Bad home location: 91,0,0,0'],
    [['-sfast'], 'Bad value for -s: fast'],
    [['-s0'], 'Bad value for -s: 0'],
    [['-M'], 'Missing value for -M'],
    [['--serial0', 'udp:14550'], 'Unsupported device for --serial0: udp:14550'],
    [['--serial6', '/dev/ttyUSB0'], 'Bad device for --serial6: /dev/ttyUSB0'],
    [['--wipe=yes'], 'Option --wipe takes no value'],
  ]
  for (const [argv, message] of BAD) {
    it(`refuses ${argv.join(' ')}`, () => assert.throws(() => parseSitlArgs(argv), { message }))
  }

  it('maps the program name to the vehicle identity, any case, anything else a copter', () => {
    const rows = [['ArduCopter', 'arducopter'], ['arduplane', 'arduplane'], ['ARDUROVER', 'ardurover'], ['/opt/sitl/ArduPlane', 'arduplane'],
      [undefined, 'arducopter'], ['px4', 'arducopter'], ['AntennaTracker', 'arducopter']]
    assert.deepEqual(rows.map(([name]) => programIdentity(name)), rows.map(([, identity]) => identity))
  })

  it('reads the exit knobs: either one alone is enough', () => {
    const rows = [
      [{}, { exitCode: null, exitAfterMs: 0 }],
      [{ PELLAN_SITL_STANDIN_EXIT_CODE: '3' }, { exitCode: 3, exitAfterMs: 0 }],
      [{ PELLAN_SITL_STANDIN_EXIT_AFTER_MS: '250' }, { exitCode: 0, exitAfterMs: 250 }],
    ]
    for (const [env, want] of rows) {
      const { exitCode, exitAfterMs } = readKnobs(env)
      assert.deepEqual({ exitCode, exitAfterMs }, want, JSON.stringify(env))
    }
    assert.throws(() => readKnobs({ PELLAN_SITL_STANDIN_FRAME_RATE: 'fast' }), { message: 'Bad value for PELLAN_SITL_STANDIN_FRAME_RATE: fast' })
    assert.throws(() => readKnobs({ PELLAN_SITL_STANDIN_EXIT_CODE: '256' }), /EXIT_CODE/)
  })
})

describe('simulator process', { timeout: 120_000 }, () => {
  let root
  let programs
  let installed
  const running = new Set()

  before(() => {
    root = mkdtempSync(join(tmpdir(), 'pellan-sitl-standin-'))
    programs = buildSitlPrograms(join(root, 'bin'))
    installed = installSitlPrograms(join(root, 'sitl'), programs)
  })
  after(() => {
    for (const sim of running) sim.child.kill('SIGKILL')
    rmSync(root, { recursive: true, force: true })
  })

  let folders = 0
  const workFolder = () => {
    const dir = join(root, 'sitl', `run-${folders++}`)
    mkdirSync(dir, { recursive: true })
    return dir
  }

  // The program started as the back end starts it: its path, a working folder, an environment.
  function startSim({ program = installed.ArduCopter, argv, env = {}, cwd = workFolder() }) {
    const child = spawn(program, argv, {
      cwd,
      env: { ...process.env, PELLAN_SITL_STANDIN_LIFETIME_MS: '60000', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    })
    const out = []
    const err = []
    const listeners = new Set()
    const notify = () => { for (const fn of listeners) fn() }
    child.stdout.on('data', (d) => { out.push(d); notify() })
    child.stderr.on('data', (d) => { err.push(d); notify() })
    child.stdin.on('error', () => {})
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
    const sim = {
      child,
      cwd,
      exited,
      stdout: () => Buffer.concat(out),
      stderr: () => Buffer.concat(err).toString('utf8'),
      // Resolves once stdout holds `count` matches of the pattern.
      waitForOutput(pattern, { count = 1, timeoutMs = 10_000 } = {}) {
        const seen = () => (sim.stdout().toString('latin1').match(new RegExp(pattern, 'g')) ?? []).length >= count
        if (seen()) return Promise.resolve()
        return new Promise((resolve, reject) => {
          const done = (error) => {
            clearTimeout(timer)
            listeners.delete(check)
            if (error) reject(error)
            else resolve()
          }
          const check = () => { if (seen()) done() }
          const missing = (why) => new Error(`${why} ${pattern} x${count} in:\n${sim.stdout().toString('latin1').slice(-2000)}\n${sim.stderr()}`)
          const timer = setTimeout(() => done(missing('no')), timeoutMs)
          listeners.add(check)
          // Output still in the pipe when the process ends counts.
          exited.then(() => setImmediate(() => { if (listeners.has(check)) done(seen() ? null : missing('exited before')) }))
        })
      },
      async stop(signal = 'SIGTERM') {
        if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, signal)
        const result = await Promise.race([exited, sleep(5000, null, { ref: false })])
        if (!result) process.kill(child.pid, 'SIGKILL')
        running.delete(sim)
        return result ?? exited
      },
    }
    running.add(sim)
    exited.then(() => running.delete(sim))
    return sim
  }

  const listening = (sim, port) => sim.waitForOutput(`bind port ${port} for SERIAL0\nWaiting for connection \\.\\.\\.\\.\n`)

  async function gcsOf(port) {
    const gcs = await connectGcs({ transport: 'tcp', port })
    gcs.send('HEARTBEAT', GCS_HEARTBEAT)
    return gcs
  }

  const IDENTITY_CASES = [
    { program: 'ArduCopter', extra: [], sysid: 1, type: 2, home: '-35.3633515,149.1652412,584,0' },
    { program: 'ArduPlane', extra: ['--sysid', '42'], sysid: 42, type: 1, home: '51.5,-0.125,35.5,90' },
    // Started by its mirror name rather than its installed one.
    { program: 'ardurover', extra: ['--sysid', '200', '--terrain', '-w'], sysid: 200, type: 10, home: '-12.25,130.875,10,180' },
  ]
  for (const { program, extra, sysid, type, home } of IDENTITY_CASES) {
    it(`${program} serves a heartbeat of its own identity from system ${sysid} at the home it was given`, async () => {
      const n = instance()
      const port = sitlPort(n)
      const argv = ['-M+', `-O${home}`, '-s1', '--serial0', 'tcp:0', '--instance', String(n), ...extra]
      const path = installed[program] ?? programs[program]
      const env = { HOME: '/nonexistent/home', PATH: `/opt/sim:/opt/sim/+:${process.env.PATH}` }
      const sim = startSim({ program: path, argv, env })
      await listening(sim, port)
      const gcs = await gcsOf(port)
      try {
        const heartbeat = await gcs.waitForFrame('HEARTBEAT', { timeoutMs: 3000 })
        assert.equal(gcs.frames()[0].name, 'HEARTBEAT', 'the first frame a client gets')
        assert.deepEqual([heartbeat.sysid, heartbeat.compid, heartbeat.fields.type, heartbeat.fields.autopilot], [sysid, 1, type, 3])
        const position = await gcs.waitForFrame('GLOBAL_POSITION_INT', { timeoutMs: 3000 })
        const [lat, lng, alt] = home.split(',').map(Number)
        assert.deepEqual([position.fields.lat, position.fields.lon, position.fields.alt], [Math.round(lat * 1e7), Math.round(lng * 1e7), Math.round(alt * 1000)])
        await sim.waitForOutput(`Connection on serial port ${port}\n`)
      } finally {
        await gcs.close()
      }
      assert.deepEqual((await sim.stop()), { code: 0, signal: null })
      const [record] = readFileSync(join(sim.cwd, RECORD_FILE), 'utf8').trim().split('\n').map((l) => JSON.parse(l))
      assert.deepEqual(record, { argv, cwd: sim.cwd, HOME: env.HOME, PATH: env.PATH, pid: sim.child.pid, program: program })
    })
  }

  it('refuses an unknown option with one stderr line and status 1, after recording the start', async () => {
    const sim = startSim({ argv: commandLine(instance(), '--bogus') })
    assert.deepEqual(await sim.exited, { code: 1, signal: null })
    assert.equal(sim.stderr(), 'Unknown option: --bogus\n')
    assert.equal(readFileSync(join(sim.cwd, RECORD_FILE), 'utf8').trim().split('\n').length, 1)
  })

  it('writes a console with a CRLF line, an empty line, bytes that are not UTF-8 and a stderr line, and echoes stdin', async () => {
    const n = instance()
    const sim = startSim({ argv: commandLine(n) })
    await listening(sim, sitlPort(n))
    const out = sim.stdout()
    assert.ok(/[^\r\n]\r\n/.test(out.toString('latin1')), 'a line ending in CRLF')
    assert.ok(out.includes('\n\n'), 'an empty line')
    assert.throws(() => new TextDecoder('utf-8', { fatal: true }).decode(out), 'a line that is not UTF-8')
    // stdout and stderr are two pipes: the stderr line may still be on its way.
    for (let end = Date.now() + 5000; sim.stderr() === '' && Date.now() < end;) await sleep(20)
    assert.match(sim.stderr(), /^.+\n$/)
    sim.child.stdin.write('help\nparam show SYSID*\n')
    await sim.waitForOutput('stdin: help\nstdin: param show SYSID\\*\n')
    // The simulator outlives the end of its input.
    sim.child.stdin.end()
    await sleep(200)
    const gcs = await gcsOf(sitlPort(n))
    await gcs.waitForFrame('HEARTBEAT', { timeoutMs: 3000 })
    await gcs.close()
    assert.deepEqual(await sim.stop(), { code: 0, signal: null })
  })

  it('keeps the parameters the client set across a kill and a restart, and forgets them with --wipe', async () => {
    const n = instance()
    const port = sitlPort(n)
    const cwd = workFolder()
    const readParam = async (gcs, name) => {
      const since = gcs.mark()
      gcs.send('PARAM_REQUEST_READ', { targetSystem: 1, targetComponent: 1, paramId: name, paramIndex: -1 })
      return (await gcs.waitForFrame({ name: 'PARAM_VALUE', paramId: name }, { since, timeoutMs: 3000 })).fields.paramValue
    }
    // One run of the simulator in the same folder; it ends by `signal` once fn is done.
    const session = async (extra, signal, fn) => {
      const sim = startSim({ argv: commandLine(n, ...extra), cwd })
      await listening(sim, port)
      const gcs = await gcsOf(port)
      try {
        return await fn(gcs)
      } finally {
        await gcs.close()
        await sim.stop(signal)
      }
    }

    const defaults = await session([], 'SIGKILL', async (gcs) => {
      const before = { RTL_ALT: await readParam(gcs, 'RTL_ALT'), WPNAV_SPEED: await readParam(gcs, 'WPNAV_SPEED') }
      const since = gcs.mark()
      gcs.send('PARAM_SET', { targetSystem: 1, targetComponent: 1, paramId: 'RTL_ALT', paramValue: 2500, paramType: 4 })
      gcs.send('PARAM_SET', { targetSystem: 1, targetComponent: 1, paramId: 'WPNAV_SPEED', paramValue: 12.5, paramType: 9 })
      await gcs.waitForFrame({ name: 'PARAM_VALUE', paramId: 'WPNAV_SPEED' }, { since, timeoutMs: 3000 })
      return before
    })
    // Killed, not asked to stop: what was set went to disk at once.
    assert.notDeepEqual(defaults, { RTL_ALT: 2500, WPNAV_SPEED: 12.5 })
    assert.ok(existsSync(join(cwd, EEPROM_FILE)))

    await session([], 'SIGTERM', async (gcs) => {
      assert.deepEqual([await readParam(gcs, 'RTL_ALT'), await readParam(gcs, 'WPNAV_SPEED')], [2500, 12.5])
    })
    await session(['--wipe'], 'SIGTERM', async (gcs) => {
      assert.deepEqual({ RTL_ALT: await readParam(gcs, 'RTL_ALT'), WPNAV_SPEED: await readParam(gcs, 'WPNAV_SPEED') }, defaults)
    })
  })

  it('serves one client at a time: a second one is neither read nor sent to until the first goes', async () => {
    const n = instance()
    const port = sitlPort(n)
    const sim = startSim({ argv: commandLine(n) })
    await listening(sim, port)
    const first = await gcsOf(port)
    await first.waitForFrame('HEARTBEAT', { timeoutMs: 3000 })

    const second = connect(port, '127.0.0.1')
    const received = []
    const decoder = new FrameDecoder((record) => received.push(record))
    second.on('data', (d) => decoder.push(d))
    await once(second, 'connect')
    // A request sent while waiting stays unread in the socket.
    second.write(encodeFrame(makeMessage('PARAM_REQUEST_READ', { targetSystem: 1, targetComponent: 1, paramId: 'RTL_ALT', paramIndex: -1 }),
      { seq: 0, systemId: 255, componentId: 190 }))

    // Two heartbeats for the first client while the second waits.
    const one = await first.waitForFrame('HEARTBEAT', { since: first.mark(), timeoutMs: 3000 })
    await first.waitForFrame('HEARTBEAT', { since: one.index + 1, timeoutMs: 3000 })
    assert.deepEqual(received, [], 'nothing for the waiting client while the first is served')
    assert.equal(first.frames({ name: 'PARAM_VALUE', paramId: 'RTL_ALT' }).length, 0)

    await first.close()
    await sim.waitForOutput(`Connection on serial port ${port}\n`, { count: 2 })
    const deadline = Date.now() + 3000
    while (!received.some((r) => r.name === 'PARAM_VALUE') && Date.now() < deadline) await sleep(20)
    assert.equal(received[0]?.name, 'HEARTBEAT', 'the first frame once served')
    assert.ok(received.some((r) => r.name === 'PARAM_VALUE' && r.fields.paramId === 'RTL_ALT'), 'the waiting request is read once served')
    decoder.close()
    second.destroy()
    await sim.stop()
  })

  it('exits with the code it is told', async () => {
    const sim = startSim({ argv: commandLine(instance()), env: { PELLAN_SITL_STANDIN_EXIT_CODE: '3', PELLAN_SITL_STANDIN_EXIT_AFTER_MS: '300' } })
    assert.deepEqual(await sim.exited, { code: 3, signal: null })
  })

  it('ends by itself when its lifetime is over', async () => {
    const sim = startSim({ argv: commandLine(instance()), env: { PELLAN_SITL_STANDIN_LIFETIME_MS: '400' } })
    assert.deepEqual(await sim.exited, { code: 0, signal: null })
  })

  it('listens only after the listen delay', async () => {
    const n = instance()
    const sim = startSim({ argv: commandLine(n), env: { PELLAN_SITL_STANDIN_LISTEN_DELAY_MS: '1500' } })
    await sim.waitForOutput('Simulator stand-in')
    await assert.rejects(connectGcs({ transport: 'tcp', port: sitlPort(n) }), { code: 'ECONNREFUSED' })
    await listening(sim, sitlPort(n))
    const gcs = await gcsOf(sitlPort(n))
    await gcs.waitForFrame('HEARTBEAT', { timeoutMs: 3000 })
    await gcs.close()
    await sim.stop()
  })

  it('closes its port with every client and listens again a second later', async () => {
    const n = instance()
    const port = sitlPort(n)
    const sim = startSim({ argv: commandLine(n), env: { PELLAN_SITL_STANDIN_RELISTEN_MS: '600' } })
    await listening(sim, port)
    const socket = connect(port, '127.0.0.1')
    socket.on('error', () => {})
    socket.resume()
    await once(socket, 'close')
    await sim.waitForOutput(`Closed serial port ${port}\n`)
    await assert.rejects(connectGcs({ transport: 'tcp', port }), { code: 'ECONNREFUSED' })
    await sim.waitForOutput(`bind port ${port} for SERIAL0\n`, { count: 2 })
    const gcs = await gcsOf(port)
    await gcs.waitForFrame('HEARTBEAT', { timeoutMs: 3000 })
    await gcs.close()
    await sim.stop()
  })

  it('floods frames with a counter that runs on without a gap for a client that keeps up', async () => {
    const n = instance()
    const sim = startSim({ argv: commandLine(n, '--sysid', '7'), env: { PELLAN_SITL_STANDIN_FRAME_RATE: '5000' } })
    await listening(sim, sitlPort(n))
    const gcs = await gcsOf(sitlPort(n))
    await gcs.waitForFrame((r) => r.name === 'NAMED_VALUE_INT' && r.fields.value >= 2000, { timeoutMs: 5000 })
    await gcs.close()
    await sim.stop()
    const flood = gcs.frames('NAMED_VALUE_INT')
    assert.ok(flood.every((r) => r.fields.name === 'flood' && r.sysid === 7))
    assert.deepEqual(flood.slice(0, 3).map((r) => r.fields.value), [1, 2, 3])
    flood.slice(1).forEach((r, i) => assert.equal(r.fields.value, flood[i].fields.value + 1))
    // One sequence for every frame of the vehicle, the flood's and the rest.
    const all = gcs.frames()
    all.slice(1).forEach((r, i) => assert.equal(r.seq, (all[i].seq + 1) & 255))
    assert.equal(gcs.stats().badCrc, 0)
  })

  it('writes the console flood before it listens', async () => {
    const n = instance()
    const sim = startSim({ argv: commandLine(n), env: { PELLAN_SITL_STANDIN_CONSOLE_FLOOD: '30000' } })
    await listening(sim, sitlPort(n))
    const text = sim.stdout().toString('latin1')
    assert.equal(text.match(/^console flood line \d+ of 30000$/gm).length, 30000)
    assert.ok(text.indexOf('console flood line 30000 of 30000') < text.indexOf('bind port'))
    await sim.stop()
  })

  it('never reads stdin when told to ignore it, so its pipe fills', async () => {
    const n = instance()
    const sim = startSim({ argv: commandLine(n), env: { PELLAN_SITL_STANDIN_STDIN: 'ignore' } })
    await listening(sim, sitlPort(n))
    const line = `${'x'.repeat(1023)}\n`
    for (let i = 0; i < 1024; i++) sim.child.stdin.write(line)
    await sleep(500)
    assert.ok(sim.child.stdin.writableLength > 0, 'input still queued on this side')
    assert.ok(!sim.stdout().includes('stdin: '))
    await sim.stop()
  })
})
