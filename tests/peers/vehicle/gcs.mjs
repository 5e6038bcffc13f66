// A bare ground-station end for driving the test vehicle from its own tests: sends frames as
// 255/190 (the program's identity) and records what comes back. Not the program's codec.

import { createSocket } from 'node:dgram'
import { constants, openSync } from 'node:fs'
import { connect } from 'node:net'
import tty from 'node:tty'

import { FrameDecoder, FrameLog, encodeFrame, makeMessage, matches } from './mavlink.mjs'

// Two ends of an in-process byte channel for a vehicle and a ground-station end; bytes arrive on the
// next turn of the event loop.
export function channelPair() {
  const ends = [new Set(), new Set()]
  const end = (mine, theirs) => ({
    send: (bytes) => setImmediate(() => theirs.forEach((h) => h(Buffer.from(bytes)))),
    onData: (h) => mine.add(h),
    offData: (h) => mine.delete(h),
  })
  return [end(ends[0], ends[1]), end(ends[1], ends[0])]
}

// { transport: 'udp' | 'tcp', port } of the vehicle (or relay), { transport: 'pty', path } of a
// pseudo-terminal, or { transport: 'channel', channel } for an in-process byte channel.
export async function connectGcs({ transport, port, path, channel, systemId = 255, componentId = 190 }) {
  const log = new FrameLog()
  const decoder = new FrameDecoder((record) => log.add(record))
  const wire = await WIRES[transport]({ port, path, channel }, (bytes) => decoder.push(bytes))
  let seq = 0
  return {
    send(name, fields = {}) {
      const frame = encodeFrame(makeMessage(name, fields), { seq, systemId, componentId })
      seq = (seq + 1) & 255
      wire.send(frame)
      return frame
    },
    sendBytes: (bytes) => wire.send(Buffer.from(bytes)),
    frames: (match, options) => log.frames(match, options),
    mark: () => log.mark(),
    waitForFrame: (match, options) => log.waitFor((r) => matches(r, match), match, options),
    stats: () => decoder.stats,
    // Whether the other end closed the link (TCP only; the other wires never say).
    closed: () => wire.closed?.() ?? false,
    close() {
      log.failWaiters(new Error('the ground station closed'))
      decoder.close()
      return wire.close()
    },
  }
}

const WIRES = {
  async udp({ port }, onBytes) {
    const socket = createSocket('udp4')
    socket.on('message', (msg) => onBytes(msg))
    await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve))
    return {
      send: (bytes) => socket.send(bytes, port, '127.0.0.1'),
      close: () => new Promise((resolve) => socket.close(resolve)),
    }
  },
  async tcp({ port }, onBytes) {
    const socket = connect(port, '127.0.0.1')
    socket.on('data', onBytes)
    await new Promise((resolve, reject) => {
      socket.once('connect', resolve)
      socket.once('error', reject)
    })
    let ended = false
    socket.once('close', () => { ended = true })
    socket.on('error', () => {})
    return {
      send: (bytes) => socket.write(bytes),
      closed: () => ended,
      // A socket the other end already closed has no 'close' left to wait for.
      close: () => new Promise((resolve) => {
        if (ended) return resolve()
        socket.once('close', resolve)
        socket.destroy()
      }),
    }
  },
  async pty({ path }, onBytes) {
    const open = () => openSync(path, constants.O_RDWR | constants.O_NOCTTY)
    const input = new tty.ReadStream(open())
    const output = new tty.WriteStream(open())
    input.on('data', onBytes)
    return {
      send: (bytes) => output.write(bytes),
      close: async () => {
        input.destroy()
        output.destroy()
      },
    }
  },
  async channel({ channel }, onBytes) {
    channel.onData(onBytes)
    return { send: (bytes) => channel.send(bytes), close: async () => channel.offData?.(onBytes) }
  },
}
