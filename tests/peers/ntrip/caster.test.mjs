// The caster seen from a plain Node client: each reply form as bytes on the wire, chunk framing
// that cuts frames, what it records, and the TLS record split.
import assert from 'node:assert/strict'
import { connect } from 'node:net'
import { Duplex } from 'node:stream'
import { connect as connectTls } from 'node:tls'
import { after, before, describe, it } from 'node:test'

import { makeTestCa } from '../tls/ca.mjs'
import { startCaster } from './caster.mjs'
import { splitFrames } from './rtcm.mjs'

const basic = (user, password) => `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`
const GGA = '$GPGGA,120000.000,4500.0000,N,01000.0000,W,1,10,1,100.00,M,0,M,0.0,0*4A\r\n'

function request(mount, { version = 2, authorization } = {}) {
  return [
    `GET /${mount} HTTP/${version === 2 ? '1.1' : '1.0'}`,
    ...(version === 2 ? ['Host: 127.0.0.1:2101', 'Ntrip-Version: Ntrip/2.0'] : []),
    'User-Agent: NTRIP PeerTest/1.0',
    ...(authorization ? [`Authorization: ${authorization}`] : []),
    'Connection: close', '', '',
  ].join('\r\n')
}

// Sends `text` (then `later` after laterMs) and collects the reply until the caster closes or
// waitMs passes. Resolves to { bytes, reads } with reads = the Buffers in arrival order.
function exchange(port, text, { later = null, laterMs = 300, waitMs = 4000, socket = null } = {}) {
  return new Promise((resolve) => {
    const s = socket ?? connect(port, '127.0.0.1')
    const reads = []
    const done = () => { clearTimeout(timer); s.destroy(); resolve({ bytes: Buffer.concat(reads), reads }) }
    const timer = setTimeout(done, waitMs)
    s.on('data', (d) => reads.push(d))
    s.on('close', done)
    s.on('error', done)
    s.write(text)
    if (later) setTimeout(() => s.writable && s.write(later), laterMs)
  })
}

// HTTP/1.1 chunked body -> { body, cuts } with cuts = body offsets where a chunk ended.
function dechunk(bytes) {
  const parts = []
  const cuts = []
  let at = 0
  let total = 0
  for (;;) {
    const eol = bytes.indexOf('\r\n', at)
    const size = parseInt(bytes.subarray(at, eol).toString().split(';')[0], 16)
    if (size === 0) return { body: Buffer.concat(parts), cuts }
    parts.push(bytes.subarray(eol + 2, eol + 2 + size))
    assert.equal(bytes.subarray(eol + 2 + size, eol + 4 + size).toString(), '\r\n')
    at = eol + 4 + size
    cuts.push(total += size)
  }
}

const split = (bytes) => {
  const end = bytes.indexOf('\r\n\r\n')
  return { head: bytes.subarray(0, end + 4).toString(), body: bytes.subarray(end + 4) }
}

describe('caster replies', () => {
  let caster
  before(async () => {
    caster = await startCaster({
      users: { rover: 'pa:ss' },
      mountpoints: {
        CHUNKED: { mode: 'http', rate: 20, epochs: 10 },
        ICY: { mode: 'icy', rate: 20, epochs: 3 },
        BARE: { mode: 'icy-bare', rate: 20, epochs: 2 },
        VRS: { mode: 'vrs', rate: 20, epochs: 2 },
        TABLE1: { mode: 'sourcetable' },
        TABLE2: { mode: 'sourcetable2' },
        VRS200: { mode: 'status404vrs' },
        SILENT: { mode: 'silent' },
        CLOSE: { mode: 'close' },
      },
    })
  })
  after(() => caster.stop())
  const auth = basic('rover', 'pa:ss')

  it('chunked: the body is the RTCM sent, whole frames, with chunk ends inside frames; the request is kept', async () => {
    const { bytes } = await exchange(caster.port, request('CHUNKED', { authorization: auth }))
    const { head, body } = split(bytes)
    assert.match(head, /^HTTP\/1\.1 200 OK\r\n/)
    assert.match(head, /\r\nContent-Type: gnss\/data\r\n/)
    assert.match(head, /\r\nTransfer-Encoding: chunked\r\n/)
    const { body: rtcm, cuts } = dechunk(body)
    assert.deepEqual(rtcm, caster.sent('CHUNKED'))
    const { frames, bad } = splitFrames(rtcm)
    assert.equal(bad, 0)
    assert.ok(frames.length >= 40)
    const frameEnds = new Set(frames.map((f, i) => frames.slice(0, i + 1).reduce((n, g) => n + g.length, 0)))
    assert.ok(cuts.filter((cut) => !frameEnds.has(cut)).length > 10)
    const seen = caster.requests.find((r) => r.path === '/CHUNKED')
    assert.equal(seen.version, 2)
    assert.equal(seen.headers.authorization, auth)
    assert.match(seen.raw, /^GET \/CHUNKED HTTP\/1\.1\r\n/)
  })

  it('ICY: "ICY 200 OK", a blank line, then raw RTCM', async () => {
    const { head, body } = split((await exchange(caster.port, request('ICY', { version: 1, authorization: auth }))).bytes)
    assert.equal(head, 'ICY 200 OK\r\n\r\n')
    assert.deepEqual(body, caster.sent('ICY'))
    assert.equal(caster.requests.at(-1).version, 1)
  })

  for (const [mount, firstBytes] of [['BARE', 'ICY 200 OK\r\n'], ['VRS', 'HTTP/1.1 200 OK\r\n']]) {
    it(`${mount}: nothing after the header until a GGA comes, which is recorded`, async () => {
      const ggas = caster.ggas.length
      const { reads } = await exchange(caster.port, request(mount, { version: mount === 'BARE' ? 1 : 2, authorization: auth }),
        { later: GGA, laterMs: 400 })
      assert.ok(reads[0].toString().startsWith(firstBytes))
      const header = mount === 'BARE' ? firstBytes : split(reads[0]).head
      assert.equal(reads[0].length, header.length, 'only the header before the GGA')
      assert.ok(caster.sent(mount).length > 0)
      assert.deepEqual(caster.ggas.slice(ggas), [GGA.trimEnd()])
    })
  }

  for (const [name, mount, version, first, type] of [
    ['NTRIP 1 sourcetable', 'TABLE1', 1, 'SOURCETABLE 200 OK', 'text/plain'],
    ['NTRIP 2 sourcetable', 'TABLE2', 2, 'HTTP/1.1 200 OK', 'gnss/sourcetable'],
    ['unknown mountpoint, NTRIP 1', 'NOPE', 1, 'SOURCETABLE 200 OK', 'text/plain'],
    ['unknown mountpoint, NTRIP 2', 'NOPE', 2, 'HTTP/1.1 200 OK', 'gnss/sourcetable'],
  ]) {
    it(`${name}: "${first}", ${type}, the table with every mountpoint`, async () => {
      const { head, body } = split((await exchange(caster.port, request(mount, { version }))).bytes)
      assert.equal(head.split('\r\n')[0], first)
      assert.match(head, new RegExp(`\r\nContent-Type: ${type}\r\n`))
      assert.match(body.toString(), /^CAS;.*\r\nSTR;CHUNKED;.*\r\nENDSOURCETABLE\r\n$/s)
    })
  }

  for (const [name, version, authorization] of [
    ['no credentials, NTRIP 2', 2, undefined],
    ['wrong password, NTRIP 2', 2, basic('rover', 'pa')],
    ['unknown user, NTRIP 1', 1, basic('other', 'pa:ss')],
  ]) {
    it(`${name}: 401 and closed`, async () => {
      const { bytes } = await exchange(caster.port, request('ICY', { version, authorization }))
      assert.equal(bytes.toString().split('\r\n')[0], 'HTTP/1.1 401 Unauthorized')
    })
  }

  it('faults: VRS200 is a 404, silent says nothing, close closes before a reply', async () => {
    const [vrs200, silent, closed] = await Promise.all([
      exchange(caster.port, request('VRS200', { authorization: auth })),
      exchange(caster.port, request('SILENT', { authorization: auth }), { waitMs: 600 }),
      exchange(caster.port, request('CLOSE', { authorization: auth })),
    ])
    assert.equal(vrs200.bytes.toString().split('\r\n')[0], 'HTTP/1.1 404 Not Found: VRS200')
    assert.equal(silent.bytes.length, 0)
    assert.equal(closed.bytes.length, 0)
  })
})

describe('caster faults in time', () => {
  let ca
  before(() => { ca = makeTestCa({ hosts: ['127.0.0.1'] }) })
  after(() => ca.remove())

  it('slow header: one byte per write, and no end of header', async () => {
    const caster = await startCaster({ mountpoints: { SLOW: { mode: 'slow-header', intervalMs: 20 } } })
    try {
      const { bytes, reads } = await exchange(caster.port, request('SLOW'), { waitMs: 500 })
      assert.ok(reads.length >= 5 && reads.every((r) => r.length === 1))
      assert.ok(bytes.toString().startsWith('HTTP/1.1 200 OK\r\n'.slice(0, bytes.length)))
      assert.equal(bytes.indexOf('\r\n\r\n'), -1)
    } finally {
      await caster.stop()
    }
  })

  it('TLS split: records arrive in two parts 700 ms apart, and the stream is whole', async () => {
    const caster = await startCaster({
      tls: { certFile: ca.certFile, keyFile: ca.keyFile },
      mountpoints: { SPLIT: { mode: 'tls-split', rate: 5, epochs: 1 } },
    })
    try {
      // TLS over a channel that notes when the raw bytes arrive.
      const raw = connect(caster.port, '127.0.0.1')
      const arrivals = []
      const spy = new Duplex({ read() {}, write: (data, _e, done) => raw.write(data, done), final: (done) => raw.end(done) })
      raw.on('data', (data) => { arrivals.push(performance.now()); spy.push(data) })
      raw.on('end', () => spy.push(null))
      raw.on('close', () => spy.destroy())
      const socket = connectTls({ socket: spy, ca: ca.caPem, host: '127.0.0.1' })
      await new Promise((resolve, reject) => { socket.once('secureConnect', resolve); socket.once('error', reject) })
      const { bytes } = await exchange(caster.port, request('SPLIT'), { socket, waitMs: 20_000 })
      const { head, body } = split(bytes)
      assert.match(head, /^HTTP\/1\.1 200 OK\r\n/)
      assert.deepEqual(dechunk(body).body, caster.sent('SPLIT'))
      const gaps = arrivals.slice(1).map((t, i) => t - arrivals[i])
      assert.ok(gaps.filter((gap) => gap > 600).length >= 4, JSON.stringify(gaps))
    } finally {
      await caster.stop()
    }
  })
})
