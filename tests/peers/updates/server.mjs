// A stand-in for the maker's update server on 127.0.0.1: one manifest per test at any path ending in
// "/latest.json", installers generated from a seed (never held in memory whole), a request log, and
// per-path modes that fail the way real servers and networks do. HTTPS with the test CA, and the same
// handler over plain HTTP for redirects down to http and for the proxy's http case.
//
// Command line (for the benchmark and the native tests):
//   node server.mjs [--installer name:size[:seed]]... [--mode '<path>=<mode as JSON>']... [--lifetime ms]
// makes its own test CA, prints one JSON line
//   { url, origin, httpOrigin, port, caCertFile, installers: { name: { url, sha256, size } } }
// and serves until stdin closes, SIGTERM or the lifetime ends. PUT /__manifest with the manifest's text
// sets the manifest (not logged as a request).
import { createHash } from 'node:crypto'
import { pathToFileURL } from 'node:url'

import { makeTestCa } from '../tls/ca.mjs'
import { servePlain, serveHttps } from '../tls/httpsServer.mjs'

export const DEFAULT_UPDATE_SERVER_LIFETIME_MS = 10 * 60 * 1000
// The manifest path the url template points at; any path ending in /latest.json serves the manifest.
export const MANIFEST_TEMPLATE_PATH = '/updates/pellan-desktop/{{target}}-{{arch}}/latest.json?current={{current_version}}'

const BLOCK = 1 << 20
export const CONTROL_PATH = '/__manifest'

// Modes, per request path (without query), set with mode(path, m); mode(path, null) clears it:
//   { status: 404 } or { status: 500 }: that status with a short text body;
//   { redirect: 'https' | 'http' | 'file' | 'ftp' }: 302 to the same path on this server (https or
//     http), to file:///etc/hostname, or to ftp://127.0.0.1/<path>; { redirect: '<absolute url>' } as given;
//     `to: '<path>'` redirects to that path instead of the same one;
//   { throttle: bytesPerSecond }: the body paced to that rate;
//   { stall: afterBytes }: the body stops after that many bytes and the connection stays open;
//   { truncate: afterBytes }: the connection is cut after that many bytes (Content-Length announced whole);
//   { chunked: true }: no Content-Length, chunked transfer.
// A `size` below the body is a manifest matter: write the smaller size in the manifest's entry.
//
// startUpdateServer({ tls }) resolves to { url, origin, httpOrigin, port, httpPort, setManifest(obj | text),
//   addInstaller(name, { size, seed }) -> { url, httpUrl, path, sha256, size }, mode(path, m),
//   requests (array of { method, path, query, scheme, time }), stop() }.
// url is the manifest template for ARDUPILOT_PELLAN_UPDATE_URL.
export async function startUpdateServer({ tls, lifetimeMs = DEFAULT_UPDATE_SERVER_LIFETIME_MS, port = 0 } = {}) {
  let manifest = null
  const installers = new Map()
  const modes = new Map()
  const requests = []
  let origin = ''
  let httpOrigin = ''

  const handler = (scheme) => (req, res) => {
    const [path, query = ''] = req.url.split(/\?(.*)/s)
    if (path === CONTROL_PATH && req.method === 'PUT') return takeManifest(req, res)
    requests.push({ method: req.method, path, query, scheme, time: Date.now() })
    const m = modes.get(path) ?? {}
    if (m.status) return text(res, m.status, `${m.status} from the update stand-in\n`)
    if (m.redirect) return redirect(res, m.redirect, m.to ?? path)
    if (path.endsWith('/latest.json')) {
      if (manifest === null) return text(res, 404, 'no manifest set\n')
      const body = Buffer.from(typeof manifest === 'string' ? manifest : JSON.stringify(manifest))
      return sendBody(req, res, m, body.length, 'application/json', (offset, length) => body.subarray(offset, offset + length))
    }
    const installer = installers.get(path)
    if (!installer) return text(res, 404, 'no such file\n')
    return sendBody(req, res, m, installer.size, 'application/octet-stream', installer.slice)
  }

  // The command-line form's way to set the manifest: PUT its text to CONTROL_PATH.
  function takeManifest(req, res) {
    const parts = []
    req.on('data', (d) => parts.push(d))
    req.on('end', () => {
      manifest = Buffer.concat(parts).toString('utf8')
      text(res, 200, 'manifest set\n')
    })
  }

  function redirect(res, target, path) {
    const to = {
      https: `${origin}${path}`,
      http: `${httpOrigin}${path}`,
      file: 'file:///etc/hostname',
      ftp: `ftp://127.0.0.1${path}`,
    }[target] ?? target
    res.writeHead(302, { Location: to, 'Content-Length': 0 })
    res.end()
  }

  const https = await serveHttps({ tls, port, lifetimeMs, handler: handler('https'), what: 'the update server' })
  origin = https.origin
  const plain = await servePlain(handler('http'), lifetimeMs)
  httpOrigin = plain.origin

  return {
    url: `${origin}${MANIFEST_TEMPLATE_PATH}`,
    origin,
    httpOrigin,
    port: https.port,
    httpPort: plain.port,
    requests,
    setManifest: (value) => { manifest = value },
    addInstaller: (name, { size, seed = name } = {}) => {
      const path = `/files/${name}`
      const installer = generatedFile(size, seed)
      installers.set(path, installer)
      return { url: `${origin}${path}`, httpUrl: `${httpOrigin}${path}`, path, sha256: installer.sha256, size }
    },
    mode: (path, m) => { if (m) modes.set(path, m); else modes.delete(path) },
    stop: () => Promise.all([https.stop(), plain.stop()]),
  }
}

function text(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'text/plain', 'Content-Length': Buffer.byteLength(body) })
  res.end(body)
}

// Writes bytes [0, size) from slice(offset, length) honouring backpressure and the path's mode.
function sendBody(req, res, m, size, type, slice) {
  const headers = { 'Content-Type': type }
  if (!m.chunked) headers['Content-Length'] = size
  res.writeHead(200, headers)
  if (req.method === 'HEAD') return res.end()
  const limit = m.stall ?? m.truncate ?? size
  let offset = 0
  let timer = null
  res.on('close', () => clearTimeout(timer))
  const step = m.throttle ? Math.max(1, Math.floor(m.throttle / 20)) : BLOCK
  const pump = () => {
    while (offset < Math.min(size, limit)) {
      const length = Math.min(step, size - offset, limit - offset)
      const more = res.write(slice(offset, length))
      offset += length
      if (m.throttle) { timer = setTimeout(pump, 50); return }
      if (!more) return res.once('drain', pump)
    }
    if (offset >= size) return res.end()
    // cut once the bytes so far are flushed, so that the client sees a short body, not an empty reply
    if (m.truncate !== undefined) return res.write(Buffer.alloc(0), () => res.socket?.end())
    // stalled: nothing more, the connection stays open until the client gives up or the server stops
  }
  pump()
}

// A file of `size` bytes: a 1 MiB block drawn from the seed, each repeat with its index in its first
// bytes, so that no two blocks are alike and a shifted or repeated block fails the hash.
function generatedFile(size, seed) {
  const base = Buffer.alloc(BLOCK)
  let state = createHash('sha256').update(String(seed)).digest()
  for (let at = 0; at < BLOCK; at += 32) {
    state = createHash('sha256').update(state).digest()
    state.copy(base, at)
  }
  const blockAt = (index) => {
    const block = Buffer.from(base)
    block.writeUInt32BE(index >>> 0, 0)
    return block
  }
  let cached = { index: -1, block: null }
  const slice = (offset, length) => {
    const parts = []
    while (length > 0) {
      const index = Math.floor(offset / BLOCK)
      if (cached.index !== index) cached = { index, block: blockAt(index) }
      const within = offset % BLOCK
      const take = Math.min(length, BLOCK - within)
      parts.push(cached.block.subarray(within, within + take))
      offset += take
      length -= take
    }
    return parts.length === 1 ? parts[0] : Buffer.concat(parts)
  }
  const hash = createHash('sha256')
  for (let offset = 0; offset < size; offset += BLOCK) hash.update(slice(offset, Math.min(BLOCK, size - offset)))
  return { size, slice, sha256: hash.digest('hex') }
}

async function main(argv) {
  const wanted = []
  const modes = []
  let lifetimeMs = DEFAULT_UPDATE_SERVER_LIFETIME_MS
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--installer') {
      const [name, size, seed] = argv[++i].split(':')
      wanted.push({ name, size: Number(size), seed: seed ?? name })
    } else if (argv[i] === '--mode') {
      const [path, json] = argv[++i].split(/=(.*)/s)
      modes.push([path, JSON.parse(json)])
    } else if (argv[i] === '--lifetime') {
      lifetimeMs = Number(argv[++i])
    } else {
      throw new Error(`unknown argument ${argv[i]}`)
    }
  }
  const ca = makeTestCa({ hosts: ['127.0.0.1', 'localhost'] })
  const server = await startUpdateServer({ tls: ca, lifetimeMs })
  for (const [path, m] of modes) server.mode(path, m)
  const installers = {}
  for (const { name, size, seed } of wanted) {
    const { url, sha256 } = server.addInstaller(name, { size, seed })
    installers[name] = { url, sha256, size }
  }
  const quit = async () => {
    await server.stop()
    ca.remove()
    process.exit(0)
  }
  process.on('SIGTERM', quit)
  process.on('SIGINT', quit)
  process.stdin.on('end', quit)
  process.stdin.resume()
  setTimeout(quit, lifetimeMs).unref()
  process.stdout.write(JSON.stringify({
    url: server.url, origin: server.origin, httpOrigin: server.httpOrigin, port: server.port,
    caCertFile: ca.caCertFile, installers,
  }) + '\n')
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  main(process.argv.slice(2)).catch((e) => {
    process.stderr.write(`update server: ${e.message}\n`)
    process.exit(1)
  })
}
