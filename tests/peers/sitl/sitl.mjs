// A stand-in for ArduPilot's software-in-the-loop simulator, started the way the program starts the
// real one: by the launcher (launcher.c, built by programs.mjs) under the program's name, with the
// simulator's command line, in the run's working folder, with the program's environment.
//
//   arducopter -M+ -O-35.3633515,149.1652412,584,0 -s1 --serial0 tcp:0 [--instance N] [--sysid N]
//     [--serial6 uart:/dev/x:115200] [--wipe] [--terrain] [-w] [--defaults FILE] [--speedup N]
//
// It serves one test vehicle (tests/peers/vehicle) with the ArduPilot parameter set on TCP
// 127.0.0.1:5760 + 10 x instance, to one client at a time: a further connection is accepted but
// nothing is read from it or sent to it until the served one goes. Each served client gets a
// HEARTBEAT at once; the vehicle stands at the -O home and streams SYS_STATUS, GPS_RAW_INT and
// GLOBAL_POSITION_INT at 1 Hz besides what the client asks for. Parameters the client set are kept in "eeprom.json" in the working folder
// (--wipe removes it first). -w, --terrain and --defaults are accepted and change nothing; the
// serial 6 device is parsed, never opened. Any other word: "Unknown option: X" on stderr, exit 1.
//
// Every start appends {argv, cwd, HOME, PATH, pid, program} as one JSON line to "sitl-standin.jsonl"
// in the working folder, before the command line is read.
//
// Console: a few start-up lines on stdout (one ending in CRLF, one empty, one with bytes that are
// not UTF-8), one on stderr, "bind port P for SERIAL0" and "Waiting for connection ...." once it
// listens, "Connection on serial port P" when it serves a client. Each stdin line is echoed to
// stdout as "stdin: <line>"; the end of stdin changes nothing.
//
// Environment knobs, all optional:
//   PELLAN_SITL_STANDIN_PROGRAM          the launcher's program name: arducopter / arduplane /
//                                        ardurover in any case; anything else is a copter
//   PELLAN_SITL_STANDIN_EXIT_CODE        exit with this code ...
//   PELLAN_SITL_STANDIN_EXIT_AFTER_MS    ... this long after the start (default 0; either one alone
//                                        is enough, the code then defaults to 0)
//   PELLAN_SITL_STANDIN_LISTEN_DELAY_MS  listen only this long after the start
//   PELLAN_SITL_STANDIN_RELISTEN_MS      this long after listening, close the port and every client
//                                        (once), then listen again ...
//   PELLAN_SITL_STANDIN_RELISTEN_GAP_MS  ... this long later (default 1000)
//   PELLAN_SITL_STANDIN_CONSOLE_FLOOD    write this many console lines at start, as fast as it can
//   PELLAN_SITL_STANDIN_FRAME_RATE       send this many NAMED_VALUE_INT "flood" frames a second to the
//                                        served client; `value` counts every frame made (from 1), so
//                                        frames dropped here (a client that does not read) or later
//                                        show as gaps beyond the 8-bit sequence
//   PELLAN_SITL_STANDIN_STDIN            "ignore": never read stdin (its pipe fills up)
//   PELLAN_SITL_STANDIN_LIFETIME_MS      it ends by itself after this long (default 10 minutes)
// SIGTERM and SIGINT end it with status 0.

import { appendFileSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { basename, join } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

import { encodeFrame, makeMessage } from '../vehicle/mavlink.mjs'
import { addParamServer, storedAs } from '../vehicle/params.mjs'
import { IDENTITIES, openLink } from '../vehicle/vehicle.mjs'

export const BASE_PORT = 5760
export const DEFAULT_LIFETIME_MS = 10 * 60 * 1000
export const DEFAULT_RELISTEN_GAP_MS = 1000
export const RECORD_FILE = 'sitl-standin.jsonl'
export const EEPROM_FILE = 'eeprom.json'
export const DEFAULT_HOME = Object.freeze({ lat: -35.3633515, lng: 149.1652412, alt: 584, heading: 0 })
// The highest instance whose port is still a port.
export const MAX_INSTANCE = Math.floor((65535 - BASE_PORT) / 10)

// What a live vehicle streams without being asked, besides its 1 Hz HEARTBEAT.
const DEFAULT_STREAMS = { SYS_STATUS: 1, GPS_RAW_INT: 1, GLOBAL_POSITION_INT: 1 }
// Bytes queued to a client that does not read before further frames are dropped, as a
// non-blocking serial port would.
const MAX_BACKLOG = 256 * 1024
const FLOOD_TICK_MS = 5
const MAV_CMD_PREFLIGHT_STORAGE = 245

export const sitlPort = (instance) => BASE_PORT + 10 * instance

// The first instance from `from` on whose port nothing listens now, so that a test can share the machine.
export async function freeInstance(from = 1) {
  for (let n = from; n <= 5977; n++) {
    const free = await new Promise((resolve) => {
      const server = createServer().once('error', () => resolve(false))
      server.listen(sitlPort(n), () => server.close(() => resolve(true)))
    })
    if (free) return n
  }
  throw new Error('no simulator instance has a free port')
}

// The simulator's command line -> { model, home: {lat, lng, alt, heading}, speedup, serial0,
// instance, sysid (null: not given), serial6 ({path, baud} or null), wipe, terrain, w, defaults }.
// A later option overrides an earlier one. Throws an Error whose message is the stderr line.
export function parseSitlArgs(argv) {
  const options = {
    model: '+', home: { ...DEFAULT_HOME }, speedup: 1, serial0: 'tcp:0', instance: 0, sysid: null,
    serial6: null, wipe: false, terrain: false, w: false, defaults: [],
  }
  for (let i = 0; i < argv.length; i++) {
    const word = argv[i]
    const attached = SHORT_WITH_VALUE.find((flag) => word.startsWith(flag) && word.length > flag.length)
    let name = word
    let value
    if (attached) {
      name = attached
      value = word.slice(attached.length)
    } else if (word.startsWith('--') && word.includes('=')) {
      ;[name, value] = word.split(/=(.*)/s)
    }
    const option = OPTIONS[name]
    if (!option) throw new Error(`Unknown option: ${word}`)
    if (option.flag) {
      if (value !== undefined) throw new Error(`Option ${name} takes no value`)
      option.flag(options)
      continue
    }
    if (value === undefined) {
      if (i + 1 >= argv.length) throw new Error(`Missing value for ${name}`)
      value = argv[++i]
    }
    option.value(options, value, name)
  }
  return options
}

const SHORT_WITH_VALUE = ['-M', '-O', '-s']

const OPTIONS = {
  '-M': { value: (o, v, name) => { o.model = nonEmpty(v, name) } },
  '-O': { value: (o, v) => { o.home = parseHome(v) } },
  '-s': { value: (o, v, name) => { o.speedup = positive(v, name) } },
  '--speedup': { value: (o, v, name) => { o.speedup = positive(v, name) } },
  '--serial0': { value: (o, v) => { o.serial0 = parseSerial0(v) } },
  '--instance': { value: (o, v, name) => { o.instance = integer(v, name, 0, MAX_INSTANCE) } },
  '--sysid': { value: (o, v, name) => { o.sysid = integer(v, name, 1, 255) } },
  '--serial6': { value: (o, v) => { o.serial6 = parseUart(v) } },
  '--defaults': { value: (o, v, name) => { o.defaults.push(nonEmpty(v, name)) } },
  '--wipe': { flag: (o) => { o.wipe = true } },
  '--terrain': { flag: (o) => { o.terrain = true } },
  '-w': { flag: (o) => { o.w = true } },
}

function nonEmpty(text, name) {
  if (text === '') throw new Error(`Bad value for ${name}: empty`)
  return text
}

function positive(text, name) {
  const n = Number(text)
  if (text.trim() === '' || !Number.isFinite(n) || n <= 0) throw new Error(`Bad value for ${name}: ${text}`)
  return n
}

function integer(text, name, min, max) {
  if (!/^\d+$/.test(text) || Number(text) < min || Number(text) > max) throw new Error(`Bad value for ${name}: ${text}`)
  return Number(text)
}

// lat,lng,alt[,heading], numbers without spaces.
function parseHome(text) {
  const parts = text.split(',')
  const numbers = parts.map((p) => (/^[-+]?(\d+\.?\d*|\.\d+)$/.test(p) ? Number(p) : NaN))
  if ((parts.length !== 3 && parts.length !== 4) || numbers.some(Number.isNaN)) throw new Error(`Bad home location: ${text}`)
  const [lat, lng, alt, heading = 0] = numbers
  if (Math.abs(lat) > 90 || Math.abs(lng) > 180) throw new Error(`Bad home location: ${text}`)
  return { lat, lng, alt, heading }
}

// Only a TCP server is offered; its port follows the instance, whatever number follows "tcp:".
function parseSerial0(text) {
  if (!/^tcp:\d+(:wait)?$/.test(text)) throw new Error(`Unsupported device for --serial0: ${text}`)
  return text
}

function parseUart(text) {
  const match = /^uart:(.+):(\d+)$/s.exec(text)
  if (!match || Number(match[2]) === 0) throw new Error(`Bad device for --serial6: ${text}`)
  return { path: match[1], baud: Number(match[2]) }
}

// The test vehicle identity of a program name (the launcher's basename).
export function programIdentity(program) {
  const name = basename(program ?? '').toLowerCase()
  return name.startsWith('ardu') && IDENTITIES[name] ? name : 'arducopter'
}

const KNOBS = {
  exitCode: ['PELLAN_SITL_STANDIN_EXIT_CODE', 0, 255],
  exitAfterMs: ['PELLAN_SITL_STANDIN_EXIT_AFTER_MS'],
  listenDelayMs: ['PELLAN_SITL_STANDIN_LISTEN_DELAY_MS'],
  relistenMs: ['PELLAN_SITL_STANDIN_RELISTEN_MS'],
  relistenGapMs: ['PELLAN_SITL_STANDIN_RELISTEN_GAP_MS'],
  consoleFlood: ['PELLAN_SITL_STANDIN_CONSOLE_FLOOD'],
  frameRate: ['PELLAN_SITL_STANDIN_FRAME_RATE', 0, 1_000_000],
  lifetimeMs: ['PELLAN_SITL_STANDIN_LIFETIME_MS', 1],
}

// The knobs of the environment; absent ones are null (or their default). Throws on a bad value.
export function readKnobs(env) {
  const knobs = {}
  for (const [key, [variable, min = 0, max = Number.MAX_SAFE_INTEGER]] of Object.entries(KNOBS)) {
    const text = env[variable]
    if (text === undefined || text === '') {
      knobs[key] = null
      continue
    }
    if (!/^\d+$/.test(text) || Number(text) < min || Number(text) > max) throw new Error(`Bad value for ${variable}: ${text}`)
    knobs[key] = Number(text)
  }
  const stdin = env.PELLAN_SITL_STANDIN_STDIN ?? 'echo'
  if (stdin !== 'echo' && stdin !== 'ignore') throw new Error(`Bad value for PELLAN_SITL_STANDIN_STDIN: ${stdin}`)
  return {
    ...knobs,
    exitCode: knobs.exitCode ?? (knobs.exitAfterMs === null ? null : 0),
    exitAfterMs: knobs.exitAfterMs ?? 0,
    listenDelayMs: knobs.listenDelayMs ?? 0,
    relistenGapMs: knobs.relistenGapMs ?? DEFAULT_RELISTEN_GAP_MS,
    consoleFlood: knobs.consoleFlood ?? 0,
    frameRate: knobs.frameRate ?? 0,
    lifetimeMs: knobs.lifetimeMs ?? DEFAULT_LIFETIME_MS,
    stdin,
  }
}

// The values kept from earlier runs, {name: value}; an unreadable file counts as none.
export function readEeprom(dir) {
  try {
    const kept = JSON.parse(readFileSync(join(dir, EEPROM_FILE), 'utf8'))
    return kept && typeof kept === 'object' && !Array.isArray(kept) ? kept : {}
  } catch {
    return {}
  }
}

// Written whole and renamed, so a killed simulator leaves the old file or the new one.
export function writeEeprom(dir, kept) {
  const file = join(dir, EEPROM_FILE)
  writeFileSync(`${file}.tmp`, `${JSON.stringify(kept)}\n`)
  renameSync(`${file}.tmp`, file)
}

// The whole simulator in this process. Resolves once it is set up (not necessarily listening).
export async function runSitl({ argv = process.argv.slice(2), env = process.env, cwd = process.cwd(), out = process.stdout, err = process.stderr, exit = (code) => process.exit(code) } = {}) {
  appendFileSync(join(cwd, RECORD_FILE), `${JSON.stringify({
    argv, cwd, HOME: env.HOME ?? null, PATH: env.PATH ?? null, pid: process.pid, program: env.PELLAN_SITL_STANDIN_PROGRAM ?? null,
  })}\n`)
  let options
  let knobs
  try {
    options = parseSitlArgs(argv)
    knobs = readKnobs(env)
  } catch (error) {
    err.write(`${error.message}\n`)
    return exit(1)
  }
  const identity = programIdentity(env.PELLAN_SITL_STANDIN_PROGRAM)
  const port = sitlPort(options.instance)
  const sysid = options.sysid ?? 1
  const say = (line) => out.write(`${line}\n`)
  const timers = new Set()
  const later = (ms, fn) => {
    const timer = setTimeout(() => { timers.delete(timer); fn() }, ms)
    timers.add(timer)
    return timer
  }

  // Until the vehicle is up there is nothing to close.
  let shutdown = (code) => exit(code)
  process.once('SIGTERM', () => shutdown(0))
  process.once('SIGINT', () => shutdown(0))
  const lifetime = setTimeout(() => shutdown(0), knobs.lifetimeMs)
  lifetime.unref()
  if (knobs.exitCode !== null) later(knobs.exitAfterMs, () => shutdown(knobs.exitCode))

  if (options.wipe) rmSync(join(cwd, EEPROM_FILE), { force: true })

  say(`Simulator stand-in for ${identity}, model ${options.model}, speed x${options.speedup}`)
  out.write(`Home ${options.home.lat},${options.home.lng} alt ${options.home.alt} heading ${options.home.heading}\r\n`)
  say('')
  out.write(Buffer.concat([Buffer.from('Board id: '), Buffer.from([0xff, 0xfe, 0x41]), Buffer.from('\n')]))
  err.write('stand-in: no real physics in this simulator\n')
  if (options.serial6) say(`SERIAL6 on ${options.serial6.path} at ${options.serial6.baud} baud (not opened)`)
  floodConsole(out, knobs.consoleFlood)

  if (knobs.stdin === 'echo') {
    createInterface({ input: process.stdin, crlfDelay: Infinity }).on('line', (line) => say(`stdin: ${line}`))
  }

  const serial = new SerialPort(port, say)
  const link = await openLink({ transport: 'stream', channel: serial.channel, maxLifetimeMs: knobs.lifetimeMs })
  const vehicle = link.addVehicle({
    systemId: sysid,
    identity,
    streams: DEFAULT_STREAMS,
    state: homeState(options.home),
  })
  const params = addParamServer(vehicle, { set: 'ardupilot' })
  keepParameters(vehicle, params, cwd, err)
  if (options.sysid !== null && params.get('SYSID_THISMAV') && sysid <= 127) params.setValue('SYSID_THISMAV', sysid)
  serial.onServe = () => vehicle.sendTelemetry('HEARTBEAT')
  const flood = knobs.frameRate > 0 ? startFlood(vehicle, serial, knobs.frameRate) : null

  shutdown = (code) => {
    clearTimeout(lifetime)
    for (const timer of timers) clearTimeout(timer)
    clearInterval(flood)
    serial.close()
    link.close()
    exit(code)
  }

  const listen = () => serial.listen().then(() => {
    if (knobs.relistenMs === null) return
    later(knobs.relistenMs, () => {
      serial.close()
      later(knobs.relistenGapMs, () => listen())
    })
  }, (error) => {
    err.write(`bind failed on port ${port}: ${error.message}\n`)
    shutdown(1)
  })
  later(knobs.listenDelayMs, listen)
  return { port, vehicle, params, serial, shutdown: (code = 0) => shutdown(code) }
}

function homeState({ lat, lng, alt, heading }) {
  const place = { lat, lon: lng, altMsl: alt }
  return { ...place, home: { ...place }, heading, yaw: heading }
}

// In blocks, so that the flood costs the reader, not this end.
function floodConsole(out, count) {
  const BLOCK = 1000
  for (let from = 1; from <= count; from += BLOCK) {
    const lines = []
    for (let n = from; n < from + BLOCK && n <= count; n++) lines.push(`console flood line ${n} of ${count}\n`)
    out.write(lines.join(''))
  }
}

// The values the client set (PARAM_SET) go to the eeprom file; a factory reset empties it.
function keepParameters(vehicle, params, dir, err) {
  const kept = {}
  for (const [name, value] of Object.entries(readEeprom(dir))) {
    if (!params.get(name) || typeof value !== 'number') continue
    params.setValue(name, value)
    kept[name] = params.get(name).value
  }
  const save = () => {
    try {
      writeEeprom(dir, kept)
    } catch (error) {
      err.write(`eeprom not saved: ${error.message}\n`)
    }
  }
  // 'frame' comes before the vehicle handles the message, so a value is on disk before its echo
  // goes out; a reset is looked at once it is done.
  vehicle.on('frame', (record) => {
    if (record.name === 'PARAM_SET') {
      const param = params.get(record.fields.paramId)
      if (!param) return
      kept[param.name] = storedAs(param.type, record.fields.paramValue)
      save()
    } else if (record.name === 'COMMAND_LONG' && record.fields.command === MAV_CMD_PREFLIGHT_STORAGE) {
      const resets = params.factoryResets
      queueMicrotask(() => {
        if (params.factoryResets === resets) return
        for (const name of Object.keys(kept)) delete kept[name]
        save()
      })
    }
  })
}

// The simulator's SERIAL0: a TCP server on 127.0.0.1 that serves one client at a time, as a byte
// channel for the vehicle link. Connections wait, unread, in the order they came.
class SerialPort {
  onServe = () => {}
  #port
  #say
  #server = null
  #active = null
  #waiting = []
  #sockets = new Set()
  #handlers = new Set()

  constructor(port, say) {
    this.#port = port
    this.#say = say
    this.channel = {
      send: (bytes) => this.write(bytes),
      onData: (fn) => this.#handlers.add(fn),
      offData: (fn) => this.#handlers.delete(fn),
    }
  }

  get served() { return this.#active }

  listen() {
    const server = createServer({ pauseOnConnect: true }, (socket) => this.#accept(socket))
    return new Promise((resolve, reject) => {
      server.once('error', reject)
      server.listen(this.#port, '127.0.0.1', () => {
        server.off('error', reject)
        server.on('error', () => {})
        this.#server = server
        this.#say(`bind port ${this.#port} for SERIAL0`)
        this.#say('Waiting for connection ....')
        resolve()
      })
    })
  }

  // Frames for a client that stopped reading are dropped, not queued without end.
  write(bytes) {
    const socket = this.#active
    if (!socket || socket.destroyed || socket.writableLength > MAX_BACKLOG) return false
    socket.write(bytes)
    return true
  }

  close() {
    if (!this.#server) return
    this.#server.close()
    this.#server = null
    this.#active = null
    this.#waiting = []
    for (const socket of this.#sockets) socket.destroy()
    this.#say(`Closed serial port ${this.#port}`)
  }

  #accept(socket) {
    socket.on('error', () => {})
    this.#sockets.add(socket)
    socket.on('close', () => {
      this.#sockets.delete(socket)
      this.#waiting = this.#waiting.filter((s) => s !== socket)
      if (socket !== this.#active) return
      this.#active = null
      this.#serveNext()
    })
    this.#waiting.push(socket)
    if (!this.#active) this.#serveNext()
  }

  #serveNext() {
    const socket = this.#waiting.shift()
    if (!socket) return
    this.#active = socket
    socket.on('data', (bytes) => { for (const fn of this.#handlers) fn(bytes) })
    socket.resume()
    this.#say(`Connection on serial port ${this.#port}`)
    this.onServe()
  }
}

// NAMED_VALUE_INT "flood" at `rate` a second while a client is served: one frame built once,
// its counter and time written in place and the sequence restamped by the vehicle.
function startFlood(vehicle, serial, rate) {
  const template = encodeFrame(makeMessage('NAMED_VALUE_INT', { timeBootMs: 0, value: 0, name: 'flood' }), { seq: 0, systemId: vehicle.systemId, componentId: vehicle.componentId })
  // MAVLink 2 payload from byte 10: time_boot_ms, then value.
  const TIME_AT = 10
  const VALUE_AT = 14
  let counter = 0
  let client = null
  let since = 0
  let made = 0
  const timer = setInterval(() => {
    const socket = serial.served
    if (socket !== client) {
      client = socket
      since = performance.now()
      made = 0
    }
    if (!socket) return
    const due = Math.floor(((performance.now() - since) * rate) / 1000) - made
    made += due
    // Frames for a client that is behind are dropped, as a full serial port drops them: counted,
    // never sent. Within one turn no more are made than fit, and after a stall of the event loop
    // it starts afresh rather than burst.
    const room = Math.floor((MAX_BACKLOG - socket.writableLength) / template.length)
    if (room <= 0) {
      counter = (counter + due) | 0
      return
    }
    const count = Math.min(due, Math.ceil(rate / 10), room)
    socket.cork()
    for (let i = 0; i < count; i++) {
      counter = (counter + 1) | 0
      template.writeUInt32LE(vehicle.bootMs() >>> 0, TIME_AT)
      template.writeInt32LE(counter, VALUE_AT)
      vehicle.resend(template)
    }
    process.nextTick(() => socket.uncork())
  }, FLOOD_TICK_MS)
  return timer
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  runSitl().catch((error) => {
    process.stderr.write(`${error?.stack ?? error}\n`)
    process.exit(1)
  })
}
