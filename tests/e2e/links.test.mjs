// Vehicle links in the real window: the page's connection store opens UDP, TCP and serial links
// through the back end to echo peers on this machine and gets its own bytes back.

import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { createSocket } from 'node:dgram'
import { createServer } from 'node:net'
import { createInterface } from 'node:readline'
import { after, before, describe, it } from 'node:test'

import { freeUdpPort, launch, savingArtifacts, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
// Peers end by themselves after this, whatever happens to the test.
const PEER_LIFETIME_MS = 5 * 60 * 1000

const PAYLOAD = [0xfd, 0x09, 0x00, 0x00, 0x2a, 0xff, 0xbe, 0x00, 0x00, 0x00, 0x7f, 0x80, 0x0d, 0x0a]

// Page helpers over the connection store of the running application, installed once per page.
const PAGE_HELPERS = `
if (!window.__e2eLink) {
  const store = () => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('connection')
  const received = []
  let listening = false
  window.__e2eLink = {
    async connect(type, config) {
      const s = store()
      if (!listening) {
        s.onData((bytes) => received.push(...bytes))
        listening = true
      }
      received.length = 0
      s.transportType = type
      Object.assign(s.activeConfig, config)
      await s.connect()
      return s.status
    },
    send: (bytes) => store().send(new Uint8Array(bytes)),
    received: () => received.slice(),
    clear: () => { received.length = 0 },
    state: () => ({ status: store().status, error: store().error }),
    disconnect: async () => {
      await store().disconnect()
      return store().status
    },
  }
}
`


// One call into the page: its value, or a failure with the page's error.

const connect = (session, type, config) => session.value((t, c) => window.__e2eLink.connect(t, c), type, config)
const send = (session, bytes) => session.value((b) => window.__e2eLink.send(b), bytes)
const received = (session) => session.value(() => window.__e2eLink.received())
const linkState = (session) => session.value(() => window.__e2eLink.state())
const disconnect = (session) => session.value(() => window.__e2eLink.disconnect())

async function expectEcho(session, bytes = PAYLOAD) {
  await session.value(() => window.__e2eLink.clear())
  await send(session, bytes)
  const back = await until('the echo', async () => {
    const got = await received(session)
    return got.length >= bytes.length ? got : null
  })
  assert.deepEqual(back, bytes)
}

function udpEchoPeer() {
  return new Promise((resolve, reject) => {
    const socket = createSocket('udp4')
    socket.on('error', reject)
    socket.on('message', (msg, rinfo) => socket.send(msg, rinfo.port, rinfo.address))
    const lifetime = setTimeout(() => socket.close(), PEER_LIFETIME_MS).unref()
    socket.bind(0, '127.0.0.1', () => resolve({
      port: socket.address().port,
      close: () => {
        clearTimeout(lifetime)
        socket.close()
      },
    }))
  })
}


function tcpEchoPeer() {
  return new Promise((resolve, reject) => {
    const sockets = new Set()
    let accepted = 0
    const server = createServer((socket) => {
      accepted += 1
      sockets.add(socket)
      socket.on('close', () => sockets.delete(socket))
      socket.on('error', () => {})
      socket.pipe(socket)
    })
    server.on('error', reject)
    const close = () => {
      clearTimeout(lifetime)
      for (const s of sockets) s.destroy()
      server.close()
    }
    const lifetime = setTimeout(close, PEER_LIFETIME_MS).unref()
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      accepted: () => accepted,
      // The vehicle end hangs up, as a simulator does when it restarts.
      dropClients: () => { for (const s of sockets) s.destroy() },
      close,
    }))
  })
}

// A pseudo-terminal whose far end echoes what it reads; python3 is the only way to get one from
// node without native modules. Ends when its stdin closes or its lifetime is over.
const PTY_ECHO = `
import os, pty, select, sys, time, tty
master, slave = pty.openpty()
tty.setraw(slave)
tty.setraw(master)
print(os.ttyname(slave), flush=True)
end = time.time() + float(sys.argv[1])
while time.time() < end:
    ready, _, _ = select.select([master, sys.stdin], [], [], 0.25)
    if sys.stdin in ready and not os.read(sys.stdin.fileno(), 64):
        break
    if master in ready:
        try:
            data = os.read(master, 4096)
        except OSError:
            continue
        os.write(master, data)
`

const hasPython = () => spawnSync('python3', ['-c', 'import pty'], { stdio: 'ignore' }).status === 0

function ptyEchoPeer() {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-c', PTY_ECHO, String(PEER_LIFETIME_MS / 1000)], { stdio: ['pipe', 'pipe', 'inherit'] })
    child.on('error', reject)
    const lines = createInterface({ input: child.stdout })
    lines.once('line', (path) => resolve({
      path: path.trim(),
      close: () => {
        child.stdin.end()
        setTimeout(() => child.kill('SIGKILL'), 2000).unref()
      },
    }))
    child.once('exit', (code) => reject(new Error(`the pty peer ended early (${code})`)))
  })
}

describe('vehicle links through the back end', { timeout: TEST_TIMEOUT_MS * 4 }, () => {
  let app
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers) peer.close()
    await app?.close()
  })

  it('connects a UDP link to a fixed remote and gets its bytes echoed', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const peer = await udpEchoPeer()
    peers.push(peer)
    const localPort = await freeUdpPort()
    const status = await connect(app.session, 'udp', { localPort, remoteHost: '127.0.0.1', remotePort: peer.port })
    assert.equal(status, 'connected')
    await expectEcho(app.session)
    await expectEcho(app.session, [1, 2, 3])
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('connects a TCP link, gets its bytes echoed, and comes back by itself when the peer hangs up', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const peer = await tcpEchoPeer()
    peers.push(peer)
    assert.equal(await connect(app.session, 'tcp', { host: '127.0.0.1', port: peer.port }), 'connected')
    await expectEcho(app.session)
    peer.dropClients()
    await until('the link reconnecting', async () => peer.accepted() === 2 && (await linkState(app.session)).status === 'connected')
    await expectEcho(app.session)
    assert.equal(await disconnect(app.session), 'disconnected')
    assert.deepEqual(await linkState(app.session), { status: 'disconnected', error: null })
  }))

  it('reports a refused TCP connection as an error class and stays disconnected', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const peer = await tcpEchoPeer()
    const { port } = peer
    peer.close()
    const failure = await app.session.value((p) => window.__e2eLink.connect('tcp', { host: '127.0.0.1', port: p })
      .then(() => 'connected', (e) => String(e?.message ?? e)), port)
    assert.match(failure, /^TCP connect failed: /)
    assert.deepEqual(await linkState(app.session), { status: 'disconnected', error: 'tcp_generic' })
  }))

  it('connects a serial link to a pseudo-terminal and gets its bytes echoed', { timeout: TEST_TIMEOUT_MS, skip: !hasPython() && 'python3 with pty is not available' }, guarded(async () => {
    const peer = await ptyEchoPeer()
    peers.push(peer)
    assert.equal(await connect(app.session, 'serial', { portPath: peer.path, baudRate: 115200 }), 'connected')
    await expectEcho(app.session)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})
