// Lossy relay between the program and a protocol peer: drops, duplicates, reorders, delays and
// corrupts units (datagrams, or MAVLink frames cut out of a byte stream) and limits the byte
// rate, separately in each direction. Every decision comes from a PRNG seeded from the relay's
// seed, the connection number and the direction, so a run with the same seed and the same
// traffic makes the same decisions and a failure can be replayed.
//
//   const relay = await startRelay({ transport: 'udp', target: { port: vehiclePort }, seed: 7,
//                                    impair: { drop: 0.05 }, toProgram: { baud: 57600 } })
//   ... the program connects to 127.0.0.1:relay.port ...
//   relay.counters()   // { toPeer: {...}, toProgram: {...} }
//   relay.close()
//
// A serial link: the program opens the pty, the vehicle sits on an in-process channel.
//   const pty = await openPtyBridge(); const [relayEnd, vehicleEnd] = channelPair()
//   const link = await openLink({ transport: 'stream', channel: vehicleEnd })
//   await startRelay({ transport: 'stream', program: pty, peer: relayEnd, impair: { baud: 57600 } })

import { createSocket } from 'node:dgram'
import { createServer, connect } from 'node:net'

import { DEFAULT_PEER_LIFETIME_MS } from './pty.mjs'

export { openPtyBridge, hasPtyBridge } from './pty.mjs'

// Impairments of one direction (all optional): drop, duplicate, reorder, corrupt are
// probabilities per unit; delayMs and jitterMs add latency; baud limits the byte rate as an 8N1
// serial line (10 bits a byte); queueBytes bounds what may wait for the line (excess is dropped,
// as a radio's buffer overflows); reorderHoldMs is how long a held unit waits for one to pass it.
export const NO_IMPAIRMENT = Object.freeze({
  drop: 0, duplicate: 0, reorder: 0, corrupt: 0,
  delayMs: 0, jitterMs: 0, baud: 0, queueBytes: Infinity, reorderHoldMs: 100,
})

// options: transport 'udp' | 'tcp' | 'stream'; seed (number or text; default $PEER_RELAY_SEED or
// random, readable back as relay.seed); impair (both directions), toPeer, toProgram (per
// direction, over impair); udp/tcp: listenPort (0 = any) on 127.0.0.1 and target {host, port} of
// the peer; stream: program and peer channels {send(bytes), onData(fn)}; framing of byte streams
// 'mavlink' (default) or 'chunk'; maxLifetimeMs; clock (for tests).
export async function startRelay(options) {
  const relay = new Relay(options)
  await relay.start()
  return relay
}

// Two connected in-process byte channels: what one sends, the other's handlers receive.
export function channelPair() {
  const ends = [0, 1].map(() => ({ handlers: new Set() }))
  ends.forEach((end, i) => {
    const other = ends[1 - i]
    end.send = (bytes) => {
      const copy = Buffer.from(bytes)
      queueMicrotask(() => { for (const fn of other.handlers) fn(copy) })
    }
    end.onData = (fn) => end.handlers.add(fn)
    end.offData = (fn) => end.handlers.delete(fn)
  })
  return ends
}

// A small PRNG (mulberry32 over an FNV-1a hash of the seed's text): fast, and the same sequence
// for the same seed on every machine.
export function createPrng(seed) {
  let state = 0x811c9dc5
  for (const ch of String(seed)) state = Math.imul(state ^ ch.codePointAt(0), 0x01000193) >>> 0
  return () => {
    state = (state + 0x6d2b79f5) >>> 0
    let t = state
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const REAL_CLOCK = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (timer) => clearTimeout(timer),
}

// One direction of the relay. push() takes a unit; deliver(bytes) gets what survives, in order.
export class ImpairedPipe {
  #cfg
  #rng
  #deliver
  #clock
  #queue = []
  #queuedBytes = 0
  #timer = null
  #lineFreeAt = 0
  #lastAt = 0
  #held = null
  #holdTimer = null
  #closed = false
  #counters = { units: 0, bytesIn: 0, dropped: 0, duplicated: 0, reordered: 0, corrupted: 0, overflowed: 0, delivered: 0, bytesOut: 0 }

  constructor(impairments, { seed = 0, deliver, clock = REAL_CLOCK }) {
    this.#cfg = { ...NO_IMPAIRMENT }
    for (const [key, value] of Object.entries(impairments ?? {})) {
      if (!(key in NO_IMPAIRMENT)) throw new Error(`unknown impairment ${key}`)
      if (value !== undefined) this.#cfg[key] = value
    }
    for (const key of ['drop', 'duplicate', 'reorder', 'corrupt']) {
      const p = this.#cfg[key]
      if (!(p >= 0 && p <= 1)) throw new RangeError(`${key} must be a probability, not ${p}`)
    }
    this.#rng = createPrng(seed)
    this.#deliver = deliver
    this.#clock = clock
  }

  get counters() { return { ...this.#counters } }

  push(unit) {
    if (this.#closed) return
    const cfg = this.#cfg
    const c = this.#counters
    // A fixed number of draws per unit, whatever happens to it, keeps later decisions independent
    // of earlier outcomes.
    const [drop, duplicate, reorder, corrupt, where, bit, jitter] = Array.from({ length: 7 }, this.#rng)
    c.units += 1
    c.bytesIn += unit.length
    if (drop < cfg.drop) {
      c.dropped += 1
      return
    }
    const bytes = Buffer.from(unit)
    if (corrupt < cfg.corrupt && bytes.length > 0) {
      bytes[Math.floor(where * bytes.length)] ^= 1 << Math.floor(bit * 8)
      c.corrupted += 1
    }
    const copies = duplicate < cfg.duplicate ? 2 : 1
    c.duplicated += copies - 1
    const item = { bytes, copies, jitterMs: jitter * cfg.jitterMs }
    if (this.#held === null && reorder < cfg.reorder) {
      c.reordered += 1
      this.#held = item
      this.#holdTimer = this.#clock.setTimeout(() => this.#releaseHeld(), cfg.reorderHoldMs)
      return
    }
    this.#enqueue(item)
    this.#releaseHeld()
  }

  close() {
    this.#closed = true
    this.#clock.clearTimeout(this.#timer)
    this.#clock.clearTimeout(this.#holdTimer)
    this.#queue = []
    this.#held = null
  }

  #releaseHeld() {
    if (this.#held === null) return
    this.#clock.clearTimeout(this.#holdTimer)
    const item = this.#held
    this.#held = null
    this.#enqueue(item)
  }

  #enqueue({ bytes, copies, jitterMs }) {
    const cfg = this.#cfg
    for (let i = 0; i < copies; i += 1) {
      if (this.#queuedBytes + bytes.length > cfg.queueBytes) {
        this.#counters.overflowed += 1
        continue
      }
      let at = this.#clock.now() + cfg.delayMs + jitterMs
      if (cfg.baud > 0) {
        at = Math.max(at, this.#lineFreeAt) + (bytes.length * 10 * 1000) / cfg.baud
        this.#lineFreeAt = at
      }
      // Jitter never overtakes: only the reorder impairment changes the order.
      at = Math.max(at, this.#lastAt)
      this.#lastAt = at
      this.#queue.push({ at, bytes })
      this.#queuedBytes += bytes.length
    }
    this.#pump()
  }

  #pump() {
    this.#clock.clearTimeout(this.#timer)
    this.#timer = null
    while (this.#queue.length && this.#queue[0].at <= this.#clock.now()) {
      const { bytes } = this.#queue.shift()
      this.#queuedBytes -= bytes.length
      this.#counters.delivered += 1
      this.#counters.bytesOut += bytes.length
      this.#deliver(bytes)
      if (this.#closed) return
    }
    if (this.#queue.length) {
      this.#timer = this.#clock.setTimeout(() => this.#pump(), this.#queue[0].at - this.#clock.now())
    }
  }
}

// Cuts a byte stream into MAVLink frames (by start byte and length, without checking the CRC, so
// that corrupted frames pass as units too); bytes between frames come out as units of their own
// once the next frame starts, or through takePending() when the stream goes quiet.
export class MavlinkFramer {
  #pending = Buffer.alloc(0)

  get pendingBytes() { return this.#pending.length }

  push(chunk) {
    let buf = Buffer.concat([this.#pending, chunk])
    const units = []
    while (buf.length) {
      if (buf[0] !== 0xfd && buf[0] !== 0xfe) {
        let next = 1
        while (next < buf.length && buf[next] !== 0xfd && buf[next] !== 0xfe) next += 1
        // Stray bytes end only where a frame starts, so the units do not depend on the chunks.
        if (next === buf.length) break
        units.push(buf.subarray(0, next))
        buf = buf.subarray(next)
        continue
      }
      const v2 = buf[0] === 0xfd
      if (buf.length < (v2 ? 3 : 2)) break
      const total = v2 ? 12 + buf[1] + (buf[2] & 1 ? 13 : 0) : 8 + buf[1]
      if (buf.length < total) break
      units.push(buf.subarray(0, total))
      buf = buf.subarray(total)
    }
    this.#pending = Buffer.from(buf)
    return units
  }

  // The partial frame held back, given up on (the stream went quiet in the middle of it).
  takePending() {
    const rest = this.#pending
    this.#pending = Buffer.alloc(0)
    return rest
  }
}

const PARTIAL_FRAME_FLUSH_MS = 200
const LOOPBACK = new Set(['127.0.0.1', 'localhost', '::1'])
const DIRECTIONS = ['toPeer', 'toProgram']

class Relay {
  #options
  #seed
  #pipes = []
  #connections = 0
  #closers = new Set()
  #lifetime = null
  #closed = false
  transport
  port = null

  constructor(options) {
    this.#options = {
      ...options,
      framing: options.framing ?? 'mavlink',
      maxLifetimeMs: options.maxLifetimeMs ?? DEFAULT_PEER_LIFETIME_MS,
      clock: options.clock ?? REAL_CLOCK,
    }
    this.transport = this.#options.transport
    if (!['udp', 'tcp', 'stream'].includes(this.transport)) throw new Error(`unknown relay transport ${this.transport}`)
    const given = this.#options.seed ?? process.env.PEER_RELAY_SEED
    this.#seed = given !== undefined && given !== '' ? String(given) : String(Math.floor(Math.random() * 2 ** 32))
  }

  // The seed in force: pass it back as `seed` to replay a run.
  get seed() { return this.#seed }

  async start() {
    if (this.transport === 'stream') this.#relayStreams(this.#options.program, this.#options.peer)
    else {
      const target = { host: '127.0.0.1', ...this.#options.target }
      if (!LOOPBACK.has(target.host)) throw new Error(`the relay only forwards to this machine, not to ${target.host}`)
      if (!target.port) throw new Error('the relay needs target.port')
      this.port = await (this.transport === 'udp' ? this.#startUdp(target) : this.#startTcp(target))
    }
    this.#lifetime = setTimeout(() => this.close(), this.#options.maxLifetimeMs)
    this.#lifetime.unref()
  }

  // Sums over every connection so far, per direction.
  counters() {
    const sums = { toPeer: {}, toProgram: {} }
    for (const { direction, pipe } of this.#pipes) {
      for (const [key, value] of Object.entries(pipe.counters)) sums[direction][key] = (sums[direction][key] ?? 0) + value
    }
    return sums
  }

  // TCP: hangs up every connection, as a radio link that drops out.
  dropConnections() {
    for (const close of [...this.#closers]) if (close.isConnection) close()
  }

  close() {
    if (this.#closed) return
    this.#closed = true
    clearTimeout(this.#lifetime)
    for (const close of [...this.#closers]) close()
  }

  #pipe(connection, direction, deliver) {
    const o = this.#options
    const pipe = new ImpairedPipe({ ...o.impair, ...o[direction] }, { seed: `${this.#seed}/${connection}/${direction}`, deliver, clock: o.clock })
    this.#pipes.push({ direction, pipe })
    return pipe
  }

  #onClose(fn, isConnection = false) {
    const close = () => {
      if (!this.#closers.delete(close)) return
      fn()
    }
    close.isConnection = isConnection
    this.#closers.add(close)
    return close
  }

  async #startUdp(target) {
    const programSide = createSocket('udp4')
    const peerSide = createSocket('udp4')
    let programAddress = null
    const toPeer = this.#pipe(0, 'toPeer', (bytes) => peerSide.send(bytes, target.port, target.host))
    const toProgram = this.#pipe(0, 'toProgram', (bytes) => {
      if (programAddress) programSide.send(bytes, programAddress.port, programAddress.address)
    })
    programSide.on('message', (msg, rinfo) => {
      programAddress = rinfo
      toPeer.push(msg)
    })
    peerSide.on('message', (msg, rinfo) => {
      if (rinfo.port === target.port) toProgram.push(msg)
    })
    for (const socket of [programSide, peerSide]) socket.on('error', () => {})
    this.#onClose(() => {
      toPeer.close()
      toProgram.close()
      programSide.close()
      peerSide.close()
    })
    await Promise.all([
      new Promise((resolve) => programSide.bind(this.#options.listenPort ?? 0, '127.0.0.1', resolve)),
      new Promise((resolve) => peerSide.bind(0, '127.0.0.1', resolve)),
    ])
    return programSide.address().port
  }

  async #startTcp(target) {
    const sockets = new Set()
    const server = createServer((programSocket) => {
      const peerSocket = connect(target.port, target.host)
      for (const s of [programSocket, peerSocket]) {
        sockets.add(s)
        s.on('error', () => {})
      }
      const hangUp = this.#relayStreams(socketChannel(programSocket), socketChannel(peerSocket), () => {
        programSocket.destroy()
        peerSocket.destroy()
        sockets.delete(programSocket)
        sockets.delete(peerSocket)
      })
      for (const s of [programSocket, peerSocket]) s.on('close', hangUp)
    })
    this.#onClose(() => {
      server.close()
      for (const s of sockets) s.destroy()
    })
    await new Promise((resolve, reject) => {
      server.once('error', reject)
      server.listen(this.#options.listenPort ?? 0, '127.0.0.1', resolve)
    })
    return server.address().port
  }

  // Relays two byte channels; returns the function that ends this connection.
  #relayStreams(programSide, peerSide, hangUp = () => {}) {
    const connection = this.#connections++
    const ends = { toPeer: [programSide, peerSide], toProgram: [peerSide, programSide] }
    const stops = []
    for (const direction of DIRECTIONS) {
      const [from, to] = ends[direction]
      const pipe = this.#pipe(connection, direction, (bytes) => to.send(bytes))
      const framer = this.#options.framing === 'mavlink' ? new MavlinkFramer() : null
      const clock = this.#options.clock
      let flush = null
      const onData = (chunk) => {
        if (!framer) return pipe.push(chunk)
        clock.clearTimeout(flush)
        for (const unit of framer.push(chunk)) pipe.push(unit)
        if (framer.pendingBytes) flush = clock.setTimeout(() => pipe.push(framer.takePending()), PARTIAL_FRAME_FLUSH_MS)
      }
      from.onData(onData)
      stops.push(() => {
        clock.clearTimeout(flush)
        from.offData?.(onData)
        pipe.close()
      })
    }
    return this.#onClose(() => {
      for (const stop of stops) stop()
      hangUp()
    }, this.transport === 'tcp')
  }
}

function socketChannel(socket) {
  return {
    send: (bytes) => { if (!socket.destroyed) socket.write(bytes) },
    onData: (fn) => socket.on('data', fn),
    offData: (fn) => socket.off('data', fn),
  }
}
