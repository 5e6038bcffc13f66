import assert from 'node:assert/strict'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { startRelay } from '../relay/relay.mjs'
import { channelPair, connectGcs } from './gcs.mjs'
import { addLogServer, LOG_DATA_BYTES } from './logs.mjs'
import { openLink } from './vehicle.mjs'

const target = { targetSystem: 1, targetComponent: 1 }
const bytesOf = (n, salt = 0) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 13 + salt) & 255))

let open = []
afterEach(async () => {
  for (const stop of open.reverse()) await stop()
  open = []
})

async function session(serverOptions, { relay } = {}) {
  if (relay) {
    const link = await openLink({ transport: 'tcp' })
    const vehicle = link.addVehicle({ systemId: 1 })
    const server = addLogServer(vehicle, serverOptions)
    const proxy = await startRelay({ transport: 'tcp', target: { port: link.address.port }, seed: 'logs-peer', impair: relay })
    const gcs = await connectGcs({ transport: 'tcp', port: proxy.port })
    open.push(() => link.close(), () => proxy.close(), () => gcs.close())
    return { vehicle, server, gcs }
  }
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1 })
  const server = addLogServer(vehicle, serverOptions)
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  open.push(() => link.close(), () => gcs.close())
  return { vehicle, server, gcs }
}

// Waits until no LOG_DATA came for quietMs, then gives those since `since`.
async function dataAfter(gcs, since, quietMs = 150) {
  let seen = -1
  while (seen !== gcs.frames('LOG_DATA', { since }).length) {
    seen = gcs.frames('LOG_DATA', { since }).length
    await sleep(quietMs)
  }
  return gcs.frames('LOG_DATA', { since }).map((r) => r.fields)
}

async function request(s, id, ofs, count) {
  const since = s.gcs.mark()
  s.gcs.send('LOG_REQUEST_DATA', { ...target, id, ofs, count })
  return dataAfter(s.gcs, since)
}

function assemble(packets, length) {
  const out = Buffer.alloc(length)
  for (const p of packets) Buffer.from(p.data).copy(out, p.ofs, 0, p.count)
  return out
}

describe('the log list', () => {
  it('answers a LOG_ENTRY per log with the count, the last number and the announced size', async () => {
    const s = await session({ logs: [{ id: 3, bytes: bytesOf(500), timeUtc: 1700000000 }, { id: 4, bytes: bytesOf(200), size: 4096 }] })
    const since = s.gcs.mark()
    s.gcs.send('LOG_REQUEST_LIST', { ...target, start: 0, end: 0xffff })
    await s.gcs.waitForFrame({ name: 'LOG_ENTRY', id: 4 }, { since })
    assert.deepEqual(s.gcs.frames('LOG_ENTRY', { since }).map(({ fields: f }) => [f.id, f.numLogs, f.lastLogNum, f.timeUtc, f.size]),
      [[3, 2, 4, 1700000000, 500], [4, 2, 4, 0, 4096]])
  })

  it('answers the single entry with num_logs 0 when it holds no log', async () => {
    const s = await session({ logs: [] })
    s.gcs.send('LOG_REQUEST_LIST', { ...target, start: 0, end: 0xffff })
    const entry = await s.gcs.waitForFrame({ name: 'LOG_ENTRY' })
    assert.deepEqual([entry.fields.numLogs, entry.fields.size], [0, 0])
  })

  it('stops logging when asked for the list or data, and logs again after LOG_REQUEST_END', async () => {
    const s = await session({ logs: [{ id: 1, bytes: bytesOf(900) }] })
    assert.equal(s.server.loggingStopped, false)
    s.gcs.send('LOG_REQUEST_LIST', { ...target, start: 0, end: 0xffff })
    await s.gcs.waitForFrame({ name: 'LOG_ENTRY' })
    assert.equal(s.server.loggingStopped, true)
    s.gcs.send('LOG_REQUEST_END', target)
    await s.vehicle.waitForFrame({ name: 'LOG_REQUEST_END' })
    assert.equal(s.server.loggingStopped, false)
    await request(s, 1, 0, 90)
    assert.equal(s.server.loggingStopped, true)
  })
})

describe('log data', () => {
  const CASES = [
    ['the whole log in 90-byte packets, nothing past its end', { length: 1000 }, [0, 1000], { bytes: 1000, mark: false }],
    ['a request past the real end ends with a count-0 mark at the end', { length: 1000, size: 2000 }, [0, 2000], { bytes: 1000, mark: 1000 }],
    ['a listed size short of the real log serves only what was asked', { length: 1000, size: 400 }, [0, 400], { bytes: 400, mark: false }],
    ['a request starting past the end gets only the mark', { length: 1000 }, [1500, 90], { bytes: 0, mark: 1000 }],
  ]
  for (const [what, log, [ofs, count], want] of CASES) {
    it(what, async () => {
      const bytes = bytesOf(log.length)
      const s = await session({ logs: [{ id: 1, bytes, size: log.size }], packetsPerSecond: Infinity })
      const packets = await request(s, 1, ofs, count)
      const data = packets.filter((p) => p.count > 0)
      assert.ok(data.every((p) => p.count <= LOG_DATA_BYTES && p.data.length === LOG_DATA_BYTES))
      assert.equal(data.reduce((sum, p) => sum + p.count, 0), want.bytes)
      if (want.bytes) assert.deepEqual(assemble(data, want.bytes), bytes.subarray(ofs, ofs + want.bytes))
      const marks = packets.filter((p) => p.count === 0).map((p) => p.ofs)
      assert.deepEqual(marks, want.mark === false ? [] : [want.mark])
    })
  }

  it('loses and repeats the same packets for the same seed', async () => {
    const faults = { drop: 0.2, duplicate: 0.1, seed: 7 }
    const runs = []
    for (let i = 0; i < 2; i++) {
      const s = await session({ logs: [{ id: 1, bytes: bytesOf(9000) }], packetsPerSecond: Infinity, faults })
      runs.push((await request(s, 1, 0, 9000)).map((p) => p.ofs))
    }
    assert.deepEqual(runs[0], runs[1])
    const unique = new Set(runs[0])
    assert.ok(unique.size < 100 && unique.size > 60, `${unique.size} of 100 packets arrive`)
    assert.ok(runs[0].length > unique.size, 'some packets come twice')
  })

  it('serves requests in turn, or only the latest when told to', async () => {
    for (const [latestOnly, want] of [[false, [0, 1500]], [true, [1500]]]) {
      const s = await session({ logs: [{ id: 1, bytes: bytesOf(2000) }], packetsPerSecond: 500, faults: { latestOnly } })
      const since = s.gcs.mark()
      s.gcs.send('LOG_REQUEST_DATA', { ...target, id: 1, ofs: 0, count: 900 })
      s.gcs.send('LOG_REQUEST_DATA', { ...target, id: 1, ofs: 1500, count: 90 })
      const packets = await dataAfter(s.gcs, since, 300)
      const starts = packets.filter((p, i) => i === 0 || p.ofs !== packets[i - 1].ofs + packets[i - 1].count).map((p) => p.ofs)
      assert.deepEqual(latestOnly ? [...new Set(packets.map((p) => p.ofs))] : starts, want)
    }
  })

  it('stops serving at LOG_REQUEST_END, and says nothing while silent', async () => {
    const s = await session({ logs: [{ id: 1, bytes: bytesOf(90 * 1000) }], packetsPerSecond: 200 })
    const since = s.gcs.mark()
    s.gcs.send('LOG_REQUEST_DATA', { ...target, id: 1, ofs: 0, count: 90 * 1000 })
    await s.gcs.waitForFrame({ name: 'LOG_DATA' }, { since })
    s.gcs.send('LOG_REQUEST_END', target)
    const got = await dataAfter(s.gcs, since, 200)
    assert.ok(got.length < 1000)
    assert.equal(s.server.ends, 1)

    s.server.setFaults({ silent: true })
    assert.deepEqual(await request(s, 1, 0, 900), [])
  })

  it('serves a whole log through the relay as it was', async () => {
    const bytes = bytesOf(30000, 5)
    const s = await session({ logs: [{ id: 2, bytes }], packetsPerSecond: Infinity }, { relay: { duplicate: 0.05 } })
    const packets = await request(s, 2, 0, bytes.length)
    assert.deepEqual(assemble(packets, bytes.length), bytes)
  })
})
