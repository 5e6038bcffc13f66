// Both base receivers seen from the reading end: what arrives is what they say they sent.
import assert from 'node:assert/strict'
import { constants, openSync } from 'node:fs'
import { connect } from 'node:net'
import tty from 'node:tty'
import { describe, it } from 'node:test'

import { hasPtyBridge } from '../relay/pty.mjs'
import { startSerialBase, startTcpBase } from './base.mjs'
import { messageNumber, splitFrames } from './rtcm.mjs'

const collect = (stream, ms) => new Promise((resolve) => {
  const reads = []
  stream.on('data', (d) => reads.push(d))
  setTimeout(() => resolve(Buffer.concat(reads)), ms)
})

describe('base receivers', () => {
  it('TCP: each client gets its own stream from a 1005 on', async () => {
    const base = await startTcpBase({ rate: 20, epochs: 3 })
    try {
      const socket = connect(base.port, '127.0.0.1')
      const got = await collect(socket, 500)
      socket.destroy()
      assert.deepEqual(got, base.sent())
      const { frames, bad } = splitFrames(got)
      assert.equal(bad, 0)
      assert.equal(messageNumber(frames[0]), 1005)
    } finally {
      await base.stop()
    }
  })

  it('serial: started once the port is open, every byte arrives', { skip: !hasPtyBridge() }, async () => {
    const base = await startSerialBase({ rate: 20, epochs: 3, paused: true })
    try {
      const input = new tty.ReadStream(openSync(base.path, constants.O_RDWR | constants.O_NOCTTY))
      input.setRawMode(true)
      base.start()
      const got = await collect(input, 800)
      input.destroy()
      assert.ok(got.length > 0)
      assert.deepEqual(got, base.sent())
    } finally {
      await base.stop()
    }
  })
})
