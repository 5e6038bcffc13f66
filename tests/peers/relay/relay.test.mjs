import assert from 'node:assert/strict'
import { once } from 'node:events'
import { connect } from 'node:net'
import { describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { connectGcs } from '../vehicle/gcs.mjs'
import { encodeFrame, makeMessage } from '../vehicle/mavlink.mjs'
import { openLink, startVehicle } from '../vehicle/vehicle.mjs'
import { ImpairedPipe, MavlinkFramer, channelPair, createPrng, hasPtyBridge, openPtyBridge, startRelay } from './relay.mjs'

// Timers that run only when the test advances time.
function fakeClock() {
  let now = 0
  let timers = []
  let nextId = 0
  return {
    now: () => now,
    setTimeout: (fn, ms) => {
      const timer = { id: nextId++, at: now + Math.max(0, ms), fn }
      timers.push(timer)
      return timer
    },
    clearTimeout: (timer) => { timers = timers.filter((t) => t !== timer) },
    advance(ms) {
      const end = now + ms
      for (;;) {
        timers.sort((a, b) => a.at - b.at || a.id - b.id)
        if (!timers.length || timers[0].at > end) break
        const timer = timers.shift()
        now = timer.at
        timer.fn()
      }
      now = end
    },
  }
}

// A pipe on a fake clock that records what it delivers and when.
function pipeWith(impairments, seed = 1) {
  const clock = fakeClock()
  const out = []
  const pipe = new ImpairedPipe(impairments, { seed, clock, deliver: (bytes) => out.push({ at: clock.now(), bytes }) })
  return { pipe, clock, out }
}

const unit = (i, size = 12) => Buffer.alloc(size, i & 255).fill(i >> 8, 0, 1)

function run(impairments, seed, count = 300) {
  const { pipe, clock, out } = pipeWith(impairments, seed)
  for (let i = 0; i < count; i += 1) pipe.push(unit(i))
  clock.advance(60000)
  return { out: out.map((d) => d.bytes.toString('hex')), counters: pipe.counters }
}

const ALL = { drop: 0.2, duplicate: 0.2, reorder: 0.2, corrupt: 0.2 }

describe('seeded impairments', () => {
  it('the PRNG gives the same sequence for the same seed, in [0, 1)', () => {
    const draw = (seed) => Array.from({ length: 1000 }, createPrng(seed))
    assert.deepEqual(draw('a'), draw('a'))
    assert.notDeepEqual(draw('a'), draw('b'))
    assert.ok(draw(42).every((x) => x >= 0 && x < 1))
  })

  it('the same seed makes the same decisions; another seed other ones', () => {
    assert.deepEqual(run(ALL, 'seed-1'), run(ALL, 'seed-1'))
    assert.notDeepEqual(run(ALL, 'seed-1').out, run(ALL, 'seed-2').out)
  })

  it('each impairment happens at about its configured rate, and the counts add up', () => {
    const n = 4000
    const { counters: c } = run(ALL, 7, n)
    const passed = n - c.dropped
    const within = (got, trials, p, what) => {
      const sigma = Math.sqrt(trials * p * (1 - p))
      assert.ok(Math.abs(got - trials * p) < 5 * sigma, `${what}: ${got} of ${trials}, expected about ${trials * p}`)
    }
    within(c.dropped, n, 0.2, 'dropped')
    within(c.duplicated, passed, 0.2, 'duplicated')
    within(c.corrupted, passed, 0.2, 'corrupted')
    // A unit cannot be held back while another one is: p / (1 + p) of the units that pass.
    within(c.reordered, passed, 0.2 / 1.2, 'reordered')
    assert.equal(c.units, n)
    assert.equal(c.delivered, n - c.dropped + c.duplicated - c.overflowed)
  })

  it('corruption flips exactly one bit of a unit', () => {
    const { out } = run({ corrupt: 1 }, 3, 200)
    out.forEach((hex, i) => {
      const diff = Buffer.from(hex, 'hex').map((b, k) => b ^ unit(i)[k])
      const bits = [...diff].reduce((sum, b) => sum + b.toString(2).split('1').length - 1, 0)
      assert.equal(bits, 1, `unit ${i}`)
    })
  })

  it('a held-back unit comes out after the next one, or after reorderHoldMs when none follows', () => {
    const { pipe, clock, out } = pipeWith({ reorder: 1, reorderHoldMs: 100 })
    for (let i = 0; i < 4; i += 1) pipe.push(unit(i))
    assert.deepEqual(out.map((d) => d.bytes[1]), [1, 0, 3, 2])
    pipe.push(unit(4))
    clock.advance(99)
    assert.equal(out.length, 4)
    clock.advance(1)
    assert.deepEqual(out.map((d) => d.bytes[1]), [1, 0, 3, 2, 4])
  })

  it('delay and jitter hold units back within their bounds and never reorder them', () => {
    const { pipe, clock, out } = pipeWith({ delayMs: 50, jitterMs: 20 }, 11)
    const sent = []
    for (let i = 0; i < 50; i += 1) {
      sent.push(clock.now())
      pipe.push(unit(i))
      clock.advance(5)
    }
    clock.advance(1000)
    assert.deepEqual(out.map((d) => d.bytes[1]), Array.from({ length: 50 }, (_, i) => i))
    out.forEach(({ at }, i) => assert.ok(at >= sent[i] + 50 && at <= Math.max(sent[i] + 70, out[i - 1]?.at ?? 0), `unit ${i} at ${at}`))
  })

  it('the byte rate is that of the serial line, and an overfull queue drops', () => {
    const { pipe, clock, out } = pipeWith({ baud: 57600 })
    for (let i = 0; i < 10; i += 1) pipe.push(unit(i, 72))
    clock.advance(1000)
    // 72 bytes of 10 bits at 57600 baud take 12.5 ms.
    assert.deepEqual(out.map((d) => d.at), Array.from({ length: 10 }, (_, i) => (i + 1) * 12.5))

    const full = pipeWith({ baud: 57600, queueBytes: 200 })
    for (let i = 0; i < 10; i += 1) full.pipe.push(unit(i, 72))
    full.clock.advance(1000)
    assert.equal(full.out.length, 2)
    assert.equal(full.pipe.counters.overflowed, 8)
  })
})

describe('MAVLink framing of byte streams', () => {
  it('cuts frames out of arbitrary chunks; bytes between frames are units of their own', () => {
    const v2 = encodeFrame(makeMessage('HEARTBEAT', { type: 2, autopilot: 3, mavlinkVersion: 3 }), { seq: 1, systemId: 1, componentId: 1 })
    const v1 = Buffer.from([0xfe, 2, 0, 1, 1, 77, 9, 9, 0xaa, 0xbb])
    const signed = Buffer.concat([Buffer.from([0xfd, 1, 1, 0, 0, 1, 1, 0, 0, 0, 5, 0xcc, 0xdd]), Buffer.alloc(13, 7)])
    const garbage = Buffer.from([1, 2, 3])
    const stream = Buffer.concat([garbage, v2, v1, signed, v2.subarray(0, 5)])
    const framer = new MavlinkFramer()
    const units = []
    for (let at = 0, size = 1; at < stream.length; at += size, size = (size % 7) + 1) units.push(...framer.push(stream.subarray(at, at + size)))
    assert.deepEqual(units.map((u) => u.toString('hex')), [garbage, v2, v1, signed].map((b) => b.toString('hex')))
    assert.deepEqual(framer.takePending(), v2.subarray(0, 5))
  })
})

// A vehicle behind a relay, with a ground station talking to the relay.
async function relayed(transport, relayOptions, vehicleOptions = {}) {
  const { link, vehicle } = await startVehicle({ transport, systemId: 1, ...vehicleOptions })
  const relay = await startRelay({ transport, target: { port: link.address.port }, ...relayOptions })
  const gcs = await connectGcs({ transport, port: relay.port })
  return {
    link, vehicle, relay, gcs,
    close: async () => {
      await gcs.close()
      relay.close()
      await link.close()
    },
  }
}

const numbered = (gcs, i) => gcs.send('COMMAND_LONG', { command: 31000, targetSystem: 1, targetComponent: 1, param1: i })
const numbersSeen = (vehicle) => vehicle.frames({ name: 'COMMAND_LONG', command: 31000 }).map((r) => r.fields.param1)

describe('relay between program and vehicle', { timeout: 30000 }, () => {
  async function udpRun(seed) {
    const s = await relayed('udp', { seed, toPeer: { drop: 0.3, duplicate: 0.1 } })
    for (let i = 0; i < 100; i += 1) numbered(s.gcs, i)
    await sleep(300)
    const result = { seed: s.relay.seed, seen: numbersSeen(s.vehicle), counters: s.relay.counters().toPeer }
    await s.close()
    return result
  }

  it('over UDP a run replays with the seed it reports, and what arrives matches the counters', async () => {
    const first = await udpRun(undefined)
    const replay = await udpRun(first.seed)
    assert.deepEqual(replay, first)
    assert.equal(first.seen.length, 100 - first.counters.dropped + first.counters.duplicated)
    const other = await udpRun(`${first.seed}x`)
    assert.notDeepEqual(other.seen, first.seen)
  })

  it('over TCP frames cut from the stream are duplicated and delayed and otherwise pass intact', async () => {
    const s = await relayed('tcp', { seed: 5, toPeer: { duplicate: 0.5, delayMs: 100 } })
    const sentAt = Date.now()
    for (let i = 0; i < 50; i += 1) numbered(s.gcs, i)
    await sleep(400)
    const seen = numbersSeen(s.vehicle)
    const { duplicated } = s.relay.counters().toPeer
    assert.ok(duplicated > 0)
    assert.equal(seen.length, 50 + duplicated)
    assert.deepEqual([...new Set(seen)], Array.from({ length: 50 }, (_, i) => i))
    assert.equal(s.link.stats().badCrc, 0)
    assert.ok(s.vehicle.frames({ command: 31000 })[0].time - sentAt >= 95)
    await s.close()
  })

  it('limits the byte rate toward the program to that of a 57600 baud line', async () => {
    const streams = { ATTITUDE: 50, GLOBAL_POSITION_INT: 50, VFR_HUD: 50, SYS_STATUS: 50 }
    const s = await relayed('tcp', { seed: 1, toProgram: { baud: 57600 } }, { streams })
    await sleep(500)
    const since = s.gcs.mark()
    await sleep(2000)
    const bytes = s.gcs.frames(undefined, { since }).reduce((sum, r) => sum + r.bytes.length, 0)
    assert.ok(bytes <= 5760 * 2 * 1.05 && bytes >= 5760 * 2 * 0.85, `${bytes} bytes in 2 s`)
    await s.close()
  })

  it('hangs up TCP connections on request', async () => {
    const s = await relayed('tcp', { seed: 1 })
    const socket = connect(s.relay.port, '127.0.0.1')
    await once(socket, 'connect')
    await sleep(50)
    const closed = once(socket, 'close')
    s.relay.dropConnections()
    await closed
    await s.close()
  })

  it('relays a pseudo-terminal to an in-process vehicle', { skip: !hasPtyBridge() && 'python3 with pty is not available' }, async () => {
    const pty = await openPtyBridge({ maxLifetimeMs: 20000 })
    const [relayEnd, vehicleEnd] = channelPair()
    const link = await openLink({ transport: 'stream', channel: vehicleEnd })
    link.addVehicle({ systemId: 1 })
    const relay = await startRelay({ transport: 'stream', program: pty, peer: relayEnd, seed: 2, impair: { delayMs: 20 } })
    const gcs = await connectGcs({ transport: 'pty', path: pty.path })
    gcs.send('COMMAND_LONG', { command: 410, targetSystem: 1, targetComponent: 1 })
    await gcs.waitForFrame('HOME_POSITION')
    const ack = await gcs.waitForFrame({ name: 'COMMAND_ACK', command: 410 })
    assert.equal(ack.fields.result, 0)
    const { toPeer, toProgram } = relay.counters()
    assert.ok(toPeer.delivered >= 1 && toProgram.delivered >= 2)
    await gcs.close()
    relay.close()
    await link.close()
    pty.close()
    await pty.exited
  })

  it('closes itself when its lifetime is over', async () => {
    const relay = await startRelay({ transport: 'tcp', target: { port: 9 }, maxLifetimeMs: 200 })
    await sleep(400)
    const socket = connect(relay.port, '127.0.0.1')
    const [error] = await once(socket, 'error')
    assert.equal(error.code, 'ECONNREFUSED')
  })
})
