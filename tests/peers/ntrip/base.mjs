// GNSS base receivers for the tests: one on a pseudo-terminal (a serial base) and one as a raw TCP
// server, both streaming the RTCM 3 generator's epochs and recording every byte they send.
//
//   const base = await startSerialBase({ rate: 1 })   // the program opens base.path
//   const tcp = await startTcpBase({ rate: 1 })       // the program connects to 127.0.0.1:tcp.port
//   base.sent()  // every RTCM byte written so far
//
// Options of both: rate (epochs a second, default 1; 0 = as fast as the line takes them), epochs
// (default endless), frames (epoch -> Buffer[] or an array of epochs' Buffer[]), seed (the
// generator's first epoch, default 0), base ({lat, lng, alt} or {x, y, z}), paused (wait for
// start(); a pty drops what nobody reads, so a test that compares bytes starts the stream once
// the program has the port open). The serial base also takes bytesPerSecond (11520 = 115200 8N1).

import { createServer } from 'node:net'

import { DEFAULT_PEER_LIFETIME_MS, openPtyBridge } from '../relay/pty.mjs'
import { epochSource, paceEpochs } from './pace.mjs'

// Resolves to { path, sent(), sentFrames(), start(), stop() }.
export async function startSerialBase({ bytesPerSecond = 0, paused = false, maxLifetimeMs = DEFAULT_PEER_LIFETIME_MS, ...options } = {}) {
  const pty = await openPtyBridge({ bytesPerSecond, maxLifetimeMs })
  const record = recorder()
  let pacer = null
  const start = () => {
    if (pacer) return
    const source = epochSource(options)
    pacer = paceEpochs({
      rate: options.rate,
      count: source.count,
      send: (epoch) => {
        const frames = source.produce(epoch)
        record.add(frames)
        pty.send(Buffer.concat(frames))
        return true
      },
    })
  }
  if (!paused) start()
  return {
    path: pty.path,
    sent: record.bytes,
    sentFrames: record.frames,
    start,
    stop: () => {
      pacer?.stop()
      pty.close()
      return pty.exited
    },
  }
}

// Every client gets its own stream from epoch 0 (so a 1005 first). Resolves to
// { port, host, sent(), sentFrames(), connections(), start(), stop() }; sent() holds the bytes
// of all clients in the order they were written.
export function startTcpBase({ paused = false, maxLifetimeMs = DEFAULT_PEER_LIFETIME_MS, ...options } = {}) {
  const record = recorder()
  const sockets = new Set()
  const waiting = []
  let started = !paused
  const serve = (socket) => {
    const source = epochSource(options)
    const pacer = paceEpochs({
      rate: options.rate,
      count: source.count,
      send: (epoch) => {
        const frames = source.produce(epoch)
        record.add(frames)
        return socket.write(Buffer.concat(frames))
      },
      waitDrain: (fn) => socket.once('drain', fn),
    })
    socket.on('close', () => pacer.stop())
  }
  const server = createServer((socket) => {
    socket.setNoDelay(true)
    socket.on('error', () => {})
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
    if (started) serve(socket)
    else waiting.push(socket)
  })
  let stopped = null
  const stop = () => {
    if (!stopped) {
      clearTimeout(lifetime)
      stopped = new Promise((resolve) => server.close(() => resolve()))
      for (const socket of sockets) socket.destroy()
    }
    return stopped
  }
  const lifetime = setTimeout(stop, maxLifetimeMs)
  lifetime.unref()
  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      host: '127.0.0.1',
      sent: record.bytes,
      sentFrames: record.frames,
      connections: () => sockets.size,
      start: () => {
        started = true
        for (const socket of waiting.splice(0)) if (!socket.destroyed) serve(socket)
      },
      stop,
    }))
  })
}

function recorder() {
  const frames = []
  return {
    add: (list) => frames.push(...list),
    bytes: () => Buffer.concat(frames),
    frames: () => [...frames],
  }
}
