// Our NTRIP caster for the tests, written from the NTRIP 1.0 and 2.0 protocol descriptions: it
// listens on 127.0.0.1 (plain TCP or TLS), answers each mountpoint in the mode it is given, feeds
// it from the RTCM 3 generator, and records every request head, every GGA line and every RTCM byte
// it sends, so a test can compare what reached the vehicle with what left here.
//
//   const caster = await startCaster({ users: { rover: 'secret' }, mountpoints: { RTCM3: { mode: 'http' } } })
//   ... the program connects to 127.0.0.1:caster.port ...
//   caster.sent('RTCM3')  // every RTCM byte sent on RTCM3, chunk framing removed
//   caster.stop()
//
// Modes:
//   icy           "ICY 200 OK", a blank line, then the stream (NTRIP 1).
//   icy-bare      only "ICY 200 OK" CR LF; the stream starts once a GGA arrives (NTRIP 1 VRS).
//   http          HTTP/1.1 200 OK, Content-Type gnss/data, chunked; chunks cut frames mid-way.
//   vrs           as http, but nothing after the header until the first GGA.
//   sourcetable   "SOURCETABLE 200 OK" and the table (NTRIP 1 form).
//   sourcetable2  HTTP/1.1 200 OK with Content-Type gnss/sourcetable and the table.
//   status404vrs  "HTTP/1.1 404 Not Found: VRS200".
//   slow-header   the header one byte every intervalMs (200), never ending.
//   silent        accepts, reads, says nothing.
//   close         closes once the request has arrived, before any reply.
//   tls-split     as http in small writes with pauses; over TLS. A caster with a tls-split
//                 mountpoint writes every TLS record, handshake included, in two parts 700 ms
//                 apart (the mountpoint is only known after the handshake).
// An unknown mountpoint (or "/") gets the sourcetable in the form of the request's version; with
// `users`, a request without the right Basic credentials gets "HTTP/1.1 401 Unauthorized".
//
// Mountpoint options: mode; rate (epochs a second, default 1; 0 = as fast as the client reads);
// epochs (how many, default endless; after the last, a chunked stream sends its zero chunk and the
// caster closes); frames (epoch -> Buffer[], or an array of epochs' Buffer[]; default
// epochFrames(epoch, { base })); base;
// seed (chunk cuts); intervalMs (slow-header).
//
// Command line (prints one JSON line {"port":N}, runs until killed or its lifetime ends):
//   node tests/peers/ntrip/caster.mjs --port 0 --mount RTCM3:http[:rate] [--mount ...]
//        [--user name:password] [--tls certFile,keyFile] [--epochs N]

import { readFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { Duplex } from 'node:stream'
import { TLSSocket, createSecureContext } from 'node:tls'
import { fileURLToPath } from 'node:url'

import { createPrng } from '../relay/relay.mjs'
import { DEFAULT_PEER_LIFETIME_MS } from '../relay/pty.mjs'
import { stopper } from '../tls/httpsServer.mjs'
import { epochSource, paceEpochs } from './pace.mjs'

export const MODES = Object.freeze([
  'icy', 'icy-bare', 'http', 'vrs', 'sourcetable', 'sourcetable2', 'status404vrs', 'slow-header', 'silent', 'close', 'tls-split',
])
export const TLS_SPLIT_PAUSE_MS = 700
export const SLOW_HEADER_INTERVAL_MS = 200
// A request head longer than this is not a client we serve.
const MAX_REQUEST_HEAD = 16 * 1024
const SERVER = 'Server: NTRIP PellanTestCaster/1.0'

// Resolves to { port, host, requests, ggas, sent(mount), frameLog(mount), connections(), stop() }.
// requests[i] = { raw, path, headers (lower-case names), version: 1 | 2, mount }; ggas: the GGA
// lines received, without CR LF; frameLog(mount) = [{ frame, at }] with at = performance.now()
// once the frame's last byte was handed to the socket; connections() = connections now open.
export function startCaster({ tls = null, users = null, mountpoints = {}, port = 0, maxLifetimeMs = DEFAULT_PEER_LIFETIME_MS } = {}) {
  for (const [name, mount] of Object.entries(mountpoints)) {
    if (!MODES.includes(mount.mode)) throw new Error(`mountpoint ${name}: unknown mode ${mount.mode}`)
  }
  const secureContext = tls ? createSecureContext({
    cert: tls.certPem ?? readFileSync(tls.certFile),
    key: tls.keyPem ?? readFileSync(tls.keyFile),
  }) : null
  const splitRecords = Boolean(tls) && (tls.split ?? Object.values(mountpoints).some((m) => m.mode === 'tls-split'))
  const requests = []
  const ggas = []
  const sentBytes = new Map()
  const frameLogs = new Map()
  const open = new Set()
  const state = { requests, ggas, sentBytes, frameLogs, users, mountpoints, port: 0 }

  const server = createServer((raw) => {
    raw.setNoDelay(true)
    raw.on('error', () => {})
    let socket = raw
    if (secureContext) {
      socket = new TLSSocket(splitRecords ? recordSplitter(raw) : raw, { isServer: true, secureContext })
      socket.on('error', () => raw.destroy())
    }
    const connection = new Connection(socket, state)
    open.add(connection)
    raw.on('close', () => { open.delete(connection); connection.end() })
  })

  const stop = stopper(server, open, maxLifetimeMs)

  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, '127.0.0.1', () => {
      state.port = server.address().port
      resolve({
        port: state.port,
        host: '127.0.0.1',
        requests,
        ggas,
        sent: (mount) => Buffer.concat(sentBytes.get(mount) ?? []),
        frameLog: (mount) => frameLogs.get(mount) ?? [],
        connections: () => open.size,
        stop,
      })
    })
  })
}

class Connection {
  #socket
  #state
  #head = Buffer.alloc(0)
  #request = null
  #lines = ''
  #timers = new Set()
  #mount = null
  #onGga = null
  #ggaSeen = false
  #ended = false
  #pacer = null

  constructor(socket, state) {
    this.#socket = socket
    this.#state = state
    socket.on('data', (chunk) => this.#receive(chunk))
    socket.on('error', () => {})
  }

  end() {
    this.#ended = true
    this.#pacer?.stop()
    for (const timer of this.#timers) clearTimeout(timer)
    this.#timers.clear()
  }

  destroy() {
    this.end()
    this.#socket.destroy()
  }

  #receive(chunk) {
    if (this.#request) return this.#receiveLines(chunk.toString('latin1'))
    this.#head = Buffer.concat([this.#head, chunk])
    const end = this.#head.indexOf('\r\n\r\n')
    if (end < 0) {
      if (this.#head.length > MAX_REQUEST_HEAD) this.destroy()
      return
    }
    const raw = this.#head.subarray(0, end + 4).toString('latin1')
    const rest = this.#head.subarray(end + 4).toString('latin1')
    this.#head = null
    this.#request = parseRequest(raw)
    this.#state.requests.push(this.#request)
    this.#answer(this.#request)
    if (rest) this.#receiveLines(rest)
  }

  #receiveLines(text) {
    this.#lines += text
    let eol
    while ((eol = this.#lines.indexOf('\n')) >= 0) {
      const line = this.#lines.slice(0, eol).replace(/\r$/, '')
      this.#lines = this.#lines.slice(eol + 1)
      if (/^\$[A-Z]{2}GGA,/.test(line)) {
        this.#state.ggas.push(line)
        this.#ggaSeen = true
        const waiting = this.#onGga
        this.#onGga = null
        waiting?.()
      }
    }
  }

  #answer(request) {
    const { mountpoints, users } = this.#state
    const mount = mountpoints[request.mount]
    if (!mount) return this.#sourcetable(request.version === 2 ? 'sourcetable2' : 'sourcetable')
    if (mount.mode === 'sourcetable' || mount.mode === 'sourcetable2') return this.#sourcetable(mount.mode)
    if (users && !authorised(request.headers.authorization, users)) {
      return this.#reply(`HTTP/1.1 401 Unauthorized\r\n${SERVER}\r\nWWW-Authenticate: Basic realm="/${request.mount}"\r\n` +
        'Content-Length: 0\r\nConnection: close\r\n\r\n', { close: true })
    }
    this.#mount = request.mount
    const options = { rate: 1, epochs: Infinity, seed: request.mount, ...mount }
    switch (mount.mode) {
      case 'icy': this.#reply('ICY 200 OK\r\n\r\n'); return this.#stream(options, false)
      case 'icy-bare': this.#reply('ICY 200 OK\r\n'); return this.#afterGga(() => this.#stream(options, false))
      case 'http': this.#reply(streamHeader()); return this.#stream(options, true)
      case 'vrs': this.#reply(streamHeader()); return this.#afterGga(() => this.#stream(options, true))
      case 'tls-split': {
        const header = streamHeader()
        return this.#trickle(header, Math.ceil(header.length / 3), 100, () => this.#stream(options, true))
      }
      case 'status404vrs': return this.#reply(`HTTP/1.1 404 Not Found: VRS200\r\n${SERVER}\r\nConnection: close\r\n\r\n`, { close: true })
      case 'slow-header': return this.#trickle(`HTTP/1.1 200 OK\r\n${SERVER}\r\nX-Padding: ${'a'.repeat(1 << 20)}`, 1,
        options.intervalMs ?? SLOW_HEADER_INTERVAL_MS, () => {})
      case 'silent': return undefined
      case 'close': return this.destroy()
    }
    return undefined
  }

  #sourcetable(form) {
    const table = sourcetable(this.#state)
    const head = form === 'sourcetable'
      ? `SOURCETABLE 200 OK\r\n${SERVER}\r\nContent-Type: text/plain\r\nContent-Length: ${table.length}\r\n\r\n`
      : `HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\n${SERVER}\r\nContent-Type: gnss/sourcetable\r\n` +
        `Content-Length: ${table.length}\r\nConnection: close\r\n\r\n`
    this.#reply(head + table, { close: true })
  }

  #reply(text, { close = false } = {}) {
    if (this.#ended) return
    this.#socket.write(text, 'latin1')
    if (close) this.#socket.end()
  }

  #afterGga(start) {
    if (this.#ggaSeen) start()
    else this.#onGga = start
  }

  // text in pieces of `size` bytes, one every intervalMs, then done().
  #trickle(text, size, intervalMs, done) {
    let offset = 0
    const step = () => {
      if (this.#ended) return
      this.#socket.write(text.slice(offset, offset + size), 'latin1')
      offset += size
      if (offset < text.length) this.#later(step, intervalMs)
      else done()
    }
    step()
  }

  #later(fn, ms) {
    const timer = setTimeout(() => { this.#timers.delete(timer); fn() }, ms)
    this.#timers.add(timer)
  }

  // Epochs of frames, raw or chunked; with rate 0 as fast as the socket drains.
  #stream({ rate, epochs, frames, base, seed }, chunked) {
    const source = epochSource({ frames, base, epochs })
    const cut = createPrng(`chunks/${seed}`)
    const sentList = listFor(this.#state.sentBytes, this.#mount)
    const log = listFor(this.#state.frameLogs, this.#mount)
    this.#pacer = paceEpochs({
      rate,
      count: source.count,
      send: (epoch) => {
        const list = source.produce(epoch)
        const bytes = Buffer.concat(list)
        const flowing = this.#socket.write(chunked ? chunk(bytes, cut) : bytes)
        sentList.push(bytes)
        const at = performance.now()
        for (const frame of list) log.push({ frame, at })
        return flowing
      },
      waitDrain: (fn) => this.#socket.once('drain', fn),
      done: () => {
        if (chunked) this.#socket.write('0\r\n\r\n')
        this.#socket.end()
      },
    })
  }
}

function streamHeader() {
  return `HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\n${SERVER}\r\nContent-Type: gnss/data\r\n` +
    'Cache-Control: no-store, no-cache, max-age=0\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n'
}

// HTTP/1.1 chunks of seeded sizes (1..600 bytes), so boundaries fall inside frames; the size line
// is sometimes upper-case hex or carries a chunk extension, as the grammar allows.
function chunk(bytes, random) {
  const parts = []
  for (let offset = 0; offset < bytes.length;) {
    const size = Math.min(bytes.length - offset, 1 + Math.floor(random() * 600))
    const roll = random()
    const hex = roll < 0.3 ? size.toString(16).toUpperCase() : size.toString(16)
    parts.push(Buffer.from(`${hex}${roll > 0.9 ? ';part=1' : ''}\r\n`), bytes.subarray(offset, offset + size), Buffer.from('\r\n'))
    offset += size
  }
  return Buffer.concat(parts)
}

function parseRequest(raw) {
  const lines = raw.split('\r\n')
  const [, target = ''] = lines[0].split(' ')
  const headers = {}
  for (const line of lines.slice(1)) {
    const colon = line.indexOf(':')
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim()
  }
  const version = /ntrip\/2/i.test(headers['ntrip-version'] ?? '') ? 2 : 1
  return { raw, path: target, headers, version, mount: decodeURIComponent(target.replace(/^\//, '')) }
}

function authorised(header, users) {
  const match = /^Basic\s+(\S+)$/i.exec(header ?? '')
  if (!match) return false
  const text = Buffer.from(match[1], 'base64').toString('utf8')
  const colon = text.indexOf(':')
  if (colon < 0) return false
  const name = text.slice(0, colon)
  return Object.hasOwn(users, name) && users[name] === text.slice(colon + 1)
}

function sourcetable({ mountpoints, port }) {
  const rows = [`CAS;127.0.0.1;${port};PellanTestCaster;Pellan;0;XXX;45.00;-10.00;0.0.0.0;0;none`]
  for (const name of Object.keys(mountpoints)) {
    rows.push(`STR;${name};Test;RTCM 3.3;1005(5),1077(1),1087(1),1097(1),1127(1),4072(4);2;GPS+GLO+GAL+BDS;SNIP;XXX;` +
      `45.00;-10.00;${mountpoints[name].mode === 'vrs' ? 1 : 0};0;PellanTestCaster;none;B;N;9600;`)
  }
  return `${rows.join('\r\n')}\r\nENDSOURCETABLE\r\n`
}

function listFor(map, key) {
  if (!map.has(key)) map.set(key, [])
  return map.get(key)
}

// A byte channel for the TLS server whose output goes to `raw` one TLS record at a time, each in
// two writes TLS_SPLIT_PAUSE_MS apart.
function recordSplitter(raw) {
  let pending = Buffer.alloc(0)
  let writing = false
  let timer = null
  const queue = []
  const flush = () => {
    if (writing || !queue.length || raw.destroyed) return
    const record = queue.shift()
    writing = true
    const half = Math.max(1, record.length >> 1)
    raw.write(record.subarray(0, half))
    timer = setTimeout(() => {
      writing = false
      if (raw.destroyed) return
      raw.write(record.subarray(half))
      flush()
    }, TLS_SPLIT_PAUSE_MS)
  }
  const channel = new Duplex({
    read() {},
    write(data, _encoding, done) {
      pending = Buffer.concat([pending, data])
      while (pending.length >= 5 && pending.length >= 5 + pending.readUInt16BE(3)) {
        const length = 5 + pending.readUInt16BE(3)
        queue.push(pending.subarray(0, length))
        pending = pending.subarray(length)
      }
      flush()
      done()
    },
    final(done) {
      const finish = () => (queue.length || writing ? setTimeout(finish, 50) : (raw.end(), done()))
      finish()
    },
    destroy(error, done) {
      clearTimeout(timer)
      raw.destroy()
      done(error)
    },
  })
  raw.on('data', (data) => channel.push(data))
  raw.on('end', () => channel.push(null))
  raw.on('close', () => { clearTimeout(timer); channel.destroy() })
  return channel
}

async function main(args) {
  const mountpoints = {}
  let users = null
  let tls = null
  let port = 0
  let epochs = Infinity
  for (let i = 0; i < args.length; i += 2) {
    const [option, value] = [args[i], args[i + 1]]
    switch (option) {
      case '--port': port = Number(value); break
      case '--epochs': epochs = Number(value); break
      case '--mount': {
        const [name, mode, rate] = value.split(':')
        mountpoints[name] = { mode, ...(rate !== undefined ? { rate: Number(rate) } : {}) }
        break
      }
      case '--user': {
        const colon = value.indexOf(':')
        users = { ...users, [value.slice(0, colon)]: value.slice(colon + 1) }
        break
      }
      case '--tls': {
        const [certFile, keyFile] = value.split(',')
        tls = { certFile, keyFile }
        break
      }
      default: throw new Error(`unknown option ${option}`)
    }
  }
  for (const mount of Object.values(mountpoints)) mount.epochs = epochs
  const caster = await startCaster({ tls, users, mountpoints, port })
  process.stdout.write(`${JSON.stringify({ port: caster.port })}\n`)
  const quit = () => caster.stop().then(() => process.exit(0))
  process.on('SIGTERM', quit)
  process.on('SIGINT', quit)
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main(process.argv.slice(2))
