// A stand-in for the maker's simulator build mirror on 127.0.0.1 (HTTPS with the test CA), serving
// the compiled launcher programs (programs.mjs) as bare executables at
//   /sitl-mirror/{Copter,Plane,Rover}/{stable,latest}/SITL_x86_64_linux_gnu/{arducopter,arduplane,ardurover}
// (each vehicle folder with its own program; both channels serve the same bytes, the request log
// tells which was asked) and at /files/<program>, where redirects point. The same handler runs
// over plain HTTP too, so that a redirect down to http: leads somewhere a careless client would
// follow.
//
// Modes, for the whole server or one path, as a text "name" or "name:argument":
//   normal          200, application/octet-stream, Content-Length
//   chunked         200 without Content-Length
//   404, 500 (any 4xx or 5xx status)   that status with a short text body
//   redirect[:path]       302 to this server's https origin + path (default /files/<program>)
//   redirect-http[:path]  302 to its plain http origin + path
//   stall[:bytes]         headers with the whole length, that many bytes (default half), then silence
//   truncated[:bytes]     headers with the whole length, that many bytes (default half), then close
//   too-long[:bytes]      headers with the whole length, then the body and that many more bytes (1024)
//   html                  200 text/html with an error page instead of a program
//   throttled[:bytes/s]   the body paced to that rate (default 16384)
//
//   const mirror = await startSitlMirror({ tls: makeTestCa() })
//   mirror.mode('/sitl-mirror/Copter/stable/SITL_x86_64_linux_gnu/arducopter', 'truncated:100')
//   mirror.mode(null, '500')                 // every path without its own mode
//   mirror.mode(path, null)                  // the path follows the server's mode again
//   mirror.requests                          // [{ method, path, query, scheme, mode, time }]
//
// Command line (for the native tests):
//   node tests/peers/sitl/mirror.mjs [--mode M | --mode /path=M]... [--lifetime-ms N] [--size N]
// makes its own test CA and prints one JSON line
//   {"event":"ready","base":"https://127.0.0.1:PORT/sitl-mirror","caFile":"/path/ca.pem",
//    "origin":..., "httpOrigin":..., "size": bytes of each program}
// and serves until SIGTERM or its lifetime ends (not when stdin closes). While it runs,
// PUT /__mode[?path=/sitl-mirror/...] with the mode as the body sets a mode (an empty body clears
// a path's), GET /__requests answers the request log as JSON; neither is logged.
import { readFileSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

import { makeTestCa } from '../tls/ca.mjs'
import { servePlain, serveHttps } from '../tls/httpsServer.mjs'
import { PROGRAM_NAMES, buildSitlPrograms } from './programs.mjs'

export const DEFAULT_MIRROR_LIFETIME_MS = 10 * 60 * 1000
export const PLATFORM_FOLDER = 'SITL_x86_64_linux_gnu'
export const VEHICLE_FOLDERS = Object.freeze({ Copter: 'arducopter', Plane: 'arduplane', Rover: 'ardurover' })
export const CHANNELS = Object.freeze(['stable', 'latest'])
export const MODE_PATH = '/__mode'
export const REQUESTS_PATH = '/__requests'

// Every program path of the layout.
export const MIRROR_PATHS = Object.freeze(Object.entries(VEHICLE_FOLDERS).flatMap(([folder, program]) =>
  CHANNELS.map((channel) => `/sitl-mirror/${folder}/${channel}/${PLATFORM_FOLDER}/${program}`)))

const NORMAL = Object.freeze({ name: 'normal' })
const DEFAULTS = { throttled: 16384, 'too-long': 1024 }
const NAMES = new Set(['normal', 'chunked', 'redirect', 'redirect-http', 'stall', 'truncated', 'too-long', 'html', 'throttled'])
const HTML_PAGE = '<!DOCTYPE html>\n<html><head><title>Service unavailable</title></head>\n<body><h1>Service unavailable</h1><p>Please try again later.</p></body></html>\n'

// "name" or "name:argument" -> { name, status?, argument? }; throws on anything else.
export function parseMode(text) {
  const [name, argument] = String(text).split(/:(.*)/s)
  if (/^[45]\d\d$/.test(name) && argument === undefined) return { name: 'status', status: Number(name) }
  if (!NAMES.has(name)) throw new Error(`unknown mirror mode ${text}`)
  if (argument === undefined) return { name }
  if (name.startsWith('redirect')) {
    if (!argument.startsWith('/')) throw new Error(`a redirect goes to a path, not ${argument}`)
    return { name, argument }
  }
  if (!/^\d+$/.test(argument) || (name === 'throttled' && Number(argument) === 0)) throw new Error(`mode ${name} takes a byte count, not ${argument}`)
  return { name, argument: Number(argument) }
}

// tls: { certPem, keyPem } (../tls/ca.mjs). programs: { arducopter, arduplane, ardurover } paths
// (default: built afresh in a temporary folder); size: each body padded with zero
// bytes to this many (a padded program still runs); mode: the server's mode.
export async function startSitlMirror({ tls, lifetimeMs = DEFAULT_MIRROR_LIFETIME_MS, programs, size = 0, mode = 'normal', port = 0 } = {}) {
  const bodies = programBodies(programs ?? buildInTemporaryFolder(), size)
  const modes = new Map()
  let serverMode = parseMode(mode)
  const requests = []
  let origin = ''
  let httpOrigin = ''
  const pending = new Set()

  const setMode = (path, text) => {
    if (path === null || path === undefined) serverMode = parseMode(text || 'normal')
    else if (!text) modes.delete(path)
    else modes.set(path, parseMode(text))
  }

  const handler = (scheme) => (req, res) => {
    const url = new URL(req.url, 'http://mirror')
    const path = url.pathname
    if (path === MODE_PATH && req.method === 'PUT') return takeMode(req, res, url.searchParams.get('path'))
    if (path === REQUESTS_PATH) return send(res, 200, 'application/json', JSON.stringify(requests))
    // A redirect's target keeps to its own mode, so that a server-wide redirect does not loop.
    const m = modes.get(path) ?? (path.startsWith('/files/') ? NORMAL : serverMode)
    requests.push({ method: req.method, path, query: url.search.slice(1), scheme, mode: describeMode(m), time: Date.now() })
    const program = programAt(path)
    if (!program) return send(res, 404, 'text/plain', 'no such build\n')
    const body = bodies[program]
    switch (m.name) {
      case 'status': return send(res, m.status, 'text/plain', `${m.status} from the build mirror stand-in\n`)
      case 'redirect':
      case 'redirect-http': {
        const to = `${m.name === 'redirect' ? origin : httpOrigin}${m.argument ?? `/files/${program}`}`
        res.writeHead(302, { Location: to, 'Content-Length': 0 })
        return res.end()
      }
      case 'html': return send(res, 200, 'text/html; charset=utf-8', HTML_PAGE)
      case 'chunked':
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' })
        return res.end(req.method === 'HEAD' ? undefined : body)
      case 'throttled': return throttled(req, res, body, m.argument ?? DEFAULTS.throttled, pending)
      case 'stall':
      case 'truncated':
      case 'too-long': return broken(req, body, m)
      default: return send(res, 200, 'application/octet-stream', req.method === 'HEAD' ? null : body, body.length)
    }
  }

  function takeMode(req, res, path) {
    const parts = []
    req.on('data', (d) => parts.push(d))
    req.on('end', () => {
      try {
        setMode(path, Buffer.concat(parts).toString('utf8').trim())
        send(res, 200, 'text/plain', 'mode set\n')
      } catch (error) {
        send(res, 400, 'text/plain', `${error.message}\n`)
      }
    })
  }

  const https = await serveHttps({ tls, port, lifetimeMs, handler: handler('https'), what: 'the build mirror' })
  origin = https.origin
  const plain = await servePlain(handler('http'), lifetimeMs)
  httpOrigin = plain.origin
  let stopped = null
  const stop = () => {
    stopped ??= (async () => {
      for (const timer of pending) clearTimeout(timer)
      await Promise.all([https.stop(), plain.stop()])
    })()
    return stopped
  }
  const lifetime = setTimeout(stop, lifetimeMs)
  lifetime.unref()

  return {
    base: `${origin}/sitl-mirror`,
    origin,
    httpOrigin,
    port: https.port,
    httpPort: plain.port,
    paths: MIRROR_PATHS,
    // The bytes served for a program name (arducopter ...).
    body: (program) => bodies[program],
    requests,
    mode: setMode,
    stop: () => {
      clearTimeout(lifetime)
      return stop()
    },
  }
}

// Each program's bytes are read at the start, so the folder goes at once.
function buildInTemporaryFolder() {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-sitl-mirror-'))
  try {
    return Object.fromEntries(Object.entries(buildSitlPrograms(dir)).map(([name, path]) => [name, readFileSync(path)]))
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

// The program a path serves, or null: a layout path whose folder and program agree, or /files/<program>.
function programAt(path) {
  const files = /^\/files\/([a-z]+)$/.exec(path)
  if (files) return PROGRAM_NAMES.includes(files[1]) ? files[1] : null
  const [, folder, channel, platform, program] = /^\/sitl-mirror\/([^/]+)\/([^/]+)\/([^/]+)\/([^/]+)$/.exec(path) ?? []
  return VEHICLE_FOLDERS[folder] === program && CHANNELS.includes(channel) && platform === PLATFORM_FOLDER ? program : null
}

function programBodies(programs, size) {
  return Object.fromEntries(PROGRAM_NAMES.map((name) => {
    const bytes = Buffer.isBuffer(programs[name]) ? programs[name] : readFileSync(programs[name])
    return [name, bytes.length >= size ? bytes : Buffer.concat([bytes, Buffer.alloc(size - bytes.length)])]
  }))
}

const describeMode = (m) => (m.name === 'status' ? String(m.status) : m.argument === undefined ? m.name : `${m.name}:${m.argument}`)

function send(res, status, type, body, length = body === null ? 0 : Buffer.byteLength(body)) {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': length })
  res.end(body ?? undefined)
}

function throttled(req, res, body, bytesPerSecond, pending) {
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length })
  if (req.method === 'HEAD') return res.end()
  const TICK_MS = 50
  const step = Math.max(1, Math.floor((bytesPerSecond * TICK_MS) / 1000))
  let offset = 0
  const pump = () => {
    pending.delete(timer)
    if (res.destroyed) return
    res.write(body.subarray(offset, offset + step))
    offset += step
    if (offset >= body.length) return res.end()
    timer = setTimeout(pump, TICK_MS)
    pending.add(timer)
  }
  let timer = setTimeout(pump, 0)
  pending.add(timer)
  res.on('close', () => {
    clearTimeout(timer)
    pending.delete(timer)
  })
}

// A response written straight to the connection: Node's own would refuse a body that disagrees
// with its Content-Length.
function broken(req, body, m) {
  const socket = req.socket
  const head = `HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n`
  if (req.method === 'HEAD') return socket.end(head)
  const half = Math.floor(body.length / 2)
  if (m.name === 'too-long') return socket.end(Buffer.concat([Buffer.from(head), body, Buffer.alloc(m.argument ?? DEFAULTS['too-long'], 0x5a)]))
  const cut = Buffer.concat([Buffer.from(head), body.subarray(0, Math.min(m.argument ?? half, body.length))])
  // stalled: the connection stays open until the client gives up or the server stops
  if (m.name === 'stall') return socket.write(cut)
  return socket.end(cut)
}

async function main(argv) {
  let lifetimeMs = DEFAULT_MIRROR_LIFETIME_MS
  let size = 0
  let serverMode = 'normal'
  const pathModes = []
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1]
    if (value === undefined) throw new Error(`${argv[i]} needs a value`)
    if (argv[i] === '--mode') {
      const perPath = /^(\/[^=]*)=(.*)$/s.exec(value)
      if (perPath) pathModes.push([perPath[1], perPath[2]])
      else serverMode = value
    } else if (argv[i] === '--lifetime-ms') {
      lifetimeMs = Number(value)
    } else if (argv[i] === '--size') {
      size = Number(value)
    } else {
      throw new Error(`unknown argument ${argv[i]}`)
    }
    i++
  }
  if (!(lifetimeMs > 0) || !(size >= 0)) throw new Error('--lifetime-ms and --size take numbers')
  const ca = makeTestCa({ hosts: ['127.0.0.1', 'localhost'] })
  let mirror
  try {
    mirror = await startSitlMirror({ tls: ca, lifetimeMs, size, mode: serverMode })
    for (const [path, m] of pathModes) mirror.mode(path, m)
  } catch (error) {
    await mirror?.stop()
    ca.remove()
    throw error
  }
  const quit = async () => {
    await mirror.stop()
    ca.remove()
    process.exit(0)
  }
  process.on('SIGTERM', quit)
  process.on('SIGINT', quit)
  setTimeout(quit, lifetimeMs)
  process.stdout.write(`${JSON.stringify({
    event: 'ready', base: mirror.base, caFile: ca.caCertFile, origin: mirror.origin, httpOrigin: mirror.httpOrigin, size: mirror.body('arducopter').length,
  })}\n`)
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main(process.argv.slice(2)).catch((error) => {
    process.stderr.write(`build mirror: ${error.message}\n`)
    process.exit(1)
  })
}
