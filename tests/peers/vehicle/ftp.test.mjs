import assert from 'node:assert/strict'
import { EventEmitter } from 'node:events'
import { after, before, beforeEach, describe, it } from 'node:test'

import { MavFtpClient, crc32 } from '../../../web/services/mavlink/mavFtp.js'
import { channelPair, startRelay } from '../relay/relay.mjs'
import { ERRNO, FTP_NAK, FTP_OPCODES as OP, addFtpServer, vehicleCrc32 } from './ftp.mjs'
import { FrameDecoder, encodeFrame, makeMessage } from './mavlink.mjs'
import { openLink } from './vehicle.mjs'

const TEXT = new TextEncoder()
const pattern = (n, salt = 0) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + salt + (i >> 8)) & 0xff)

// The program's end of an in-process link to one vehicle with an FTP server: FTP clients send
// through a small encoder as 255/190, and every FILE_TRANSFER_PROTOCOL answer goes to all of them
// (as the MAVLink service routes it) and to `answers` for raw requests. relay: options of a relay
// put between the two ends.
async function startSession({ server: serverOptions = {}, relay: relayOptions } = {}) {
  const [programEnd, farEnd] = channelPair()
  let vehicleEnd = farEnd
  let relay = null
  if (relayOptions) {
    const [relayPeer, end] = channelPair()
    vehicleEnd = end
    relay = await startRelay({ transport: 'stream', program: farEnd, peer: relayPeer, seed: 1, ...relayOptions })
  }
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1 })
  const server = addFtpServer(vehicle, serverOptions)
  const clients = new Set()
  const answers = new EventEmitter()
  const decoder = new FrameDecoder((record) => {
    if (record.name !== 'FILE_TRANSFER_PROTOCOL') return
    const payload = Uint8Array.from(record.fields.payload)
    const message = { name: record.name, header: { srcSystem: record.sysid, srcComponent: record.compid, seq: record.seq }, payload }
    for (const client of clients) client.handleMessage(message)
    answers.emit('answer', { ...decode(payload), at: Date.now() })
  })
  programEnd.onData((bytes) => decoder.push(bytes))
  let frameSeq = 0
  const sendPayload = (payload) => {
    const message = makeMessage('FILE_TRANSFER_PROTOCOL', { targetNetwork: 0, targetSystem: 1, targetComponent: 1, payload: [...payload] })
    programEnd.send(encodeFrame(message, { seq: frameSeq++ & 255, systemId: 255, componentId: 190 }))
  }
  let rawSeq = 1000
  return {
    vehicle,
    server,
    relay,
    client() {
      const client = new MavFtpClient((m) => sendPayload(m.payload), 1, 1)
      clients.add(client)
      return client
    },
    // Sends one request; resolves with the answers that carry its sequence number + 1 onwards,
    // once `count` of them came or quietMs passed without one.
    async request(opcode, fields = {}, { count = 1, quietMs = 300 } = {}) {
      const seq = rawSeq
      rawSeq += 200
      const got = []
      let onAnswer
      await new Promise((resolve) => {
        let timer = setTimeout(resolve, quietMs)
        onAnswer = (a) => {
          const ahead = (a.seq - seq) & 0xffff
          if (ahead < 1 || ahead > 100) return
          got.push(a)
          clearTimeout(timer)
          if (got.length >= count) resolve()
          else timer = setTimeout(resolve, quietMs)
        }
        answers.on('answer', onAnswer)
        sendPayload(request({ seq, opcode, ...fields }))
      })
      answers.off('answer', onAnswer)
      return { seq, answers: got }
    },
    async close() {
      for (const client of clients) client.destroy()
      decoder.close()
      relay?.close()
      await link.close()
    },
  }
}

function request({ seq, session = 0, opcode, size, offset = 0, data = [] }) {
  const bytes = typeof data === 'string' ? TEXT.encode(data) : data
  const payload = new Uint8Array(251)
  const view = new DataView(payload.buffer)
  view.setUint16(0, seq, true)
  payload.set([session, opcode, size ?? bytes.length], 2)
  view.setUint32(8, offset, true)
  payload.set(bytes, 12)
  return payload
}

function decode(payload) {
  const view = new DataView(payload.buffer, payload.byteOffset)
  const size = payload[4]
  return {
    seq: view.getUint16(0, true), session: payload[2], opcode: payload[3], size, reqOpcode: payload[5],
    burstComplete: payload[6], offset: view.getUint32(8, true), data: payload.slice(12, 12 + size),
  }
}

const nakOf = (answer) => (answer.opcode === OP.NAK ? [...answer.data] : null)
const u32At = (data) => new DataView(data.buffer, data.byteOffset).getUint32(0, true)
const text = (data) => new TextDecoder().decode(data)

async function settle(promise) {
  try {
    return { value: await promise }
  } catch (error) {
    return { error: error.message }
  }
}

describe('FTP server, raw requests', { timeout: 30000 }, () => {
  let s
  before(async () => {
    s = await startSession({ server: { maxSessions: 2, burstChunksPerTick: 2, burstTickMs: 40 } })
  })
  after(() => s?.close())
  beforeEach(async () => {
    s.server.setFaults({})
    await s.request(OP.ResetSessions)
  })

  it('streams a burst in consecutive chunks numbered on from the request, paced per tick, the last one complete', async () => {
    const file = pattern(2000)
    s.server.setFile('/APM/big.bin', file)
    const open = (await s.request(OP.OpenFileRO, { data: '/APM/big.bin' })).answers[0]
    assert.deepEqual([open.opcode, open.reqOpcode, u32At(open.data)], [OP.ACK, OP.OpenFileRO, 2000])
    const { seq, answers } = await s.request(OP.BurstReadFile, { session: open.session, size: 239 }, { count: 9 })
    assert.deepEqual(answers.map((a) => a.seq - seq), [1, 2, 3, 4, 5, 6, 7, 8, 9])
    assert.deepEqual(answers.map((a) => a.offset), [0, 239, 478, 717, 956, 1195, 1434, 1673, 1912])
    assert.deepEqual(answers.map((a) => a.burstComplete), [0, 0, 0, 0, 0, 0, 0, 0, 1])
    assert.ok(answers.every((a) => a.reqOpcode === OP.BurstReadFile && a.session === open.session))
    assert.deepEqual(Buffer.concat(answers.map((a) => a.data)), Buffer.from(file))
    // Two chunks a tick: five ticks, four pauses between them.
    const spread = answers[8].at - answers[0].at
    assert.ok(spread >= 4 * 40 - 10 && spread < 4 * 40 + 1000, `burst took ${spread} ms`)
    await s.request(OP.TerminateSession, { session: open.session })
  })

  it('reads with ReadFile and answers NAK EOF at the end', async () => {
    s.server.setFile('/small.txt', 'hello world')
    const open = (await s.request(OP.OpenFileRO, { data: '/small.txt' })).answers[0]
    const [read] = (await s.request(OP.ReadFile, { session: open.session, size: 5, offset: 6 })).answers
    assert.deepEqual([read.offset, text(read.data)], [6, 'world'])
    const [eof] = (await s.request(OP.ReadFile, { session: open.session, size: 5, offset: 11 })).answers
    assert.deepEqual(nakOf(eof), [FTP_NAK.EOF])
    await s.request(OP.TerminateSession, { session: open.session })
  })

  it('limits sessions: NoSessionsAvailable when all are open, free again after terminate and reset', async () => {
    s.server.setFile('/a', 'a')
    const open = async () => (await s.request(OP.OpenFileRO, { data: '/a' })).answers[0]
    const [first, second, third] = [await open(), await open(), await open()]
    assert.deepEqual([first.session, second.session], [0, 1])
    assert.deepEqual(nakOf(third), [FTP_NAK.NoSessionsAvailable])
    await s.request(OP.TerminateSession, { session: 0 })
    assert.equal((await open()).session, 0)
    await s.request(OP.ResetSessions)
    assert.equal(s.server.openSessions, 0)
    const [stale] = (await s.request(OP.ReadFile, { session: 1, size: 10 })).answers
    assert.deepEqual(nakOf(stale), [FTP_NAK.InvalidSession])
  })

  it('packs listings into 239-byte answers, directories first, by entry index', async () => {
    for (let i = 0; i < 30; i++) s.server.setFile(`/LOGS/log${String(i).padStart(3, '0')}.bin`, pattern(i * 10))
    s.server.setFile('/LOGS/sub/x', 'x')
    s.server.mkdir('/LOGS/empty')
    const entries = []
    for (let index = 0; ;) {
      const [answer] = (await s.request(OP.ListDirectory, { data: '/LOGS', offset: index })).answers
      if (nakOf(answer)) {
        assert.deepEqual(nakOf(answer), [FTP_NAK.EOF])
        break
      }
      assert.ok(answer.size <= 239)
      const parts = text(answer.data).split('\0').slice(0, -1)
      entries.push(...parts)
      index += parts.length
    }
    assert.equal(entries.length, 32)
    assert.deepEqual(entries.slice(0, 3), ['Dempty', 'Dsub', 'Flog000.bin\t0'])
    assert.equal(entries.at(-1), 'Flog029.bin\t290')
    const [missing] = (await s.request(OP.ListDirectory, { data: '/nope' })).answers
    assert.deepEqual(nakOf(missing), [FTP_NAK.FileNotFound])
  })

  it('writes through OpenFileWO and WriteFile, and truncates', async () => {
    s.server.setFile('/w.bin', 'abcdef')
    const [open] = (await s.request(OP.OpenFileWO, { data: '/w.bin' })).answers
    await s.request(OP.WriteFile, { session: open.session, offset: 4, data: 'XYZ' })
    assert.equal(text(s.server.file('/w.bin')), 'abcdXYZ')
    await s.request(OP.TerminateSession, { session: open.session })
    await s.request(OP.TruncateFile, { data: '/w.bin', offset: 2 })
    assert.equal(text(s.server.file('/w.bin')), 'ab')
  })

  it('builds a file given as a function at each open and keeps that copy for the session', async () => {
    let version = 0
    s.server.setFile('@PARAM/param.pck?withdefaults=1', () => TEXT.encode(`v${++version}`))
    const [first] = (await s.request(OP.OpenFileRO, { data: '@PARAM/param.pck?withdefaults=1' })).answers
    s.server.file('@PARAM/param.pck?withdefaults=1') // a look from outside builds it again
    const [read] = (await s.request(OP.ReadFile, { session: first.session, size: 10 })).answers
    assert.equal(text(read.data), 'v1')
    await s.request(OP.ResetSessions)
    s.server.setFile('@PARAM/param.pck?withdefaults=1', null)
    const [gone] = (await s.request(OP.OpenFileRO, { data: '@PARAM/param.pck?withdefaults=1' })).answers
    assert.deepEqual(nakOf(gone), [FTP_NAK.FileNotFound])
  })

  it('drops the chosen burst answers, and the same random ones for the same seed', async () => {
    s.server.setFile('/d.bin', pattern(2390))
    const burst = async () => {
      const [open] = (await s.request(OP.OpenFileRO, { data: '/d.bin' })).answers
      const { seq, answers } = await s.request(OP.BurstReadFile, { session: open.session, size: 239 }, { count: 10, quietMs: 400 })
      await s.request(OP.ResetSessions)
      return answers.map((a) => a.seq - seq)
    }
    s.server.setFaults({ dropBurstChunks: [1, 9] })
    assert.deepEqual(await burst(), [1, 3, 4, 5, 6, 7, 8, 9])
    s.server.setFaults({ dropBurstFraction: 0.4, seed: 5 })
    const first = await burst()
    s.server.setFaults({ dropBurstFraction: 0.4, seed: 5 })
    assert.deepEqual(await burst(), first)
    assert.ok(first.length > 0 && first.length < 10, `${first.length} of 10 kept`)
  })

  it('NAKs with a chosen code as often as told, stays silent, and answers slowly', async () => {
    s.server.setFile('/n', 'n')
    s.server.setFaults({ nak: { opcode: OP.CalcFileCRC32, code: FTP_NAK.FailErrno, errno: ERRNO.EISDIR, times: 1 } })
    assert.deepEqual(nakOf((await s.request(OP.CalcFileCRC32, { data: '/n' })).answers[0]), [FTP_NAK.FailErrno, ERRNO.EISDIR])
    assert.equal(nakOf((await s.request(OP.CalcFileCRC32, { data: '/n' })).answers[0]), null)

    s.server.setFaults({ silent: true })
    assert.deepEqual((await s.request(OP.ResetSessions)).answers, [])

    s.server.setFaults({ delayMs: 250 })
    const started = Date.now()
    const { answers } = await s.request(OP.ResetSessions, {}, { quietMs: 1000 })
    assert.equal(answers.length, 1)
    assert.ok(answers[0].at - started >= 240)
  })

  it('answers an unknown opcode with UnknownCommand', async () => {
    assert.deepEqual(nakOf((await s.request(99)).answers[0]), [FTP_NAK.UnknownCommand])
  })
})

describe('FTP client against the test vehicle', { timeout: 60000 }, () => {
  let s
  const big = pattern(20000, 3)
  before(async () => {
    s = await startSession({
      server: {
        files: {
          '/APM/LOGS/00000001.BIN': big,
          '/APM/scripts/hello.lua': 'print("hi")',
          '@SYS/threads.txt': 'ArduCopter threads',
          '@PARAM/param.pck': 'pack',
        },
        dirs: ['/APM/empty'],
      },
    })
  })
  after(() => s?.close())
  beforeEach(() => s.server.setFaults({}))

  it('reads a file in bursts that lose chunks at random, and sequentially', async () => {
    const ftp = s.client()
    s.server.setFaults({ dropBurstFraction: 0.2, seed: 11 })
    assert.deepEqual(await ftp.getFile('/APM/LOGS/00000001.BIN'), big)
    const gapReads = s.server.requests.filter((r) => r.opcode === OP.ReadFile).length
    assert.ok(gapReads > 0, 'some chunks were read again')
    s.server.setFaults({})
    assert.deepEqual(await ftp.getFile('@SYS/threads.txt', false), TEXT.encode('ArduCopter threads'))
    assert.equal(s.server.openSessions, 0)
  })

  it('lists directories under both roots', async () => {
    const ftp = s.client()
    const names = async (path) => (await ftp.listDirectory(path)).map((e) => `${e.isDirectory ? 'D' : 'F'} ${e.name} ${e.size}`)
    assert.deepEqual(await names('/'), ['D APM 0'])
    assert.deepEqual(await names('/APM/'), ['D LOGS 0', 'D empty 0', 'D scripts 0'])
    assert.deepEqual(await names('/APM/LOGS'), ['F 00000001.BIN 20000'])
    assert.deepEqual(await names('@SYS'), ['F threads.txt 18'])
    assert.equal((await settle(ftp.listDirectory('/nope'))).error, 'FTP list: directory not found — /nope')
  })

  it('uploads a file the vehicle checks with the same CRC-32, and notices a wrong one', async () => {
    const ftp = s.client()
    const bytes = pattern(1000, 9)
    assert.equal(await ftp.uploadFile('/APM/scripts/up.lua', bytes), true)
    assert.deepEqual(s.server.file('/APM/scripts/up.lua'), bytes)
    assert.equal(s.server.openSessions, 0)
    assert.equal(await ftp.calcFileCRC32('/APM/scripts/up.lua'), crc32(bytes))
    assert.equal(vehicleCrc32(bytes), crc32(bytes))
    s.server.setFaults({ wrongCrc: true })
    assert.notEqual(await ftp.calcFileCRC32('/APM/scripts/up.lua'), crc32(bytes))
  })

  it('manages files and directories, with the vehicle refusals as errors', async () => {
    const ftp = s.client()
    const CASES = [
      ['mkdir of a new one', () => ftp.createDirectory('/APM/new'), undefined, () => assert.ok(s.server.isDirectory('/APM/new'))],
      ['mkdir of one that exists', () => ftp.createDirectory('/APM/scripts'), undefined],
      ['rmdir of a full one', () => ftp.removeDirectory('/APM/scripts'), 'FTP rmdir: ENOTEMPTY (39)'],
      ['rmdir of an empty one', () => ftp.removeDirectory('/APM/new'), undefined, () => assert.equal(s.server.isDirectory('/APM/new'), false)],
      ['rename', () => ftp.rename('/APM/scripts/hello.lua', '/APM/scripts/bye.lua'), undefined,
        () => assert.deepEqual([s.server.file('/APM/scripts/hello.lua'), text(s.server.file('/APM/scripts/bye.lua'))], [null, 'print("hi")'])],
      ['rename of a missing file', () => ftp.rename('/APM/none', '/APM/x'), 'FTP rename: FileNotFound (code 10)'],
      ['truncate', () => ftp.truncateFile('/APM/scripts/bye.lua', 5), undefined, () => assert.equal(text(s.server.file('/APM/scripts/bye.lua')), 'print')],
      ['remove', () => ftp.removeFile('/APM//scripts/bye.lua'), undefined, () => assert.equal(s.server.file('/APM/scripts/bye.lua'), null)],
      ['remove of a missing file', () => ftp.removeFile('/APM/scripts/bye.lua'), 'FTP remove: FileNotFound (code 10)'],
      ['open of a missing file', () => ftp.getFile('/APM/none'), 'FTP open: file not found — /APM/none'],
    ]
    for (const [what, run, error, check] of CASES) {
      assert.equal((await settle(run())).error, error, what)
      check?.()
    }
  })

  it('reports a scripted NAK with its text', async () => {
    const ftp = s.client()
    s.server.setFaults({ nak: { opcode: OP.OpenFileRO, code: FTP_NAK.FileProtected } })
    assert.equal((await settle(ftp.getFile('@PARAM/param.pck'))).error, 'FTP open @PARAM/param.pck: FileProtected (code 9)')
  })

  it('takes an answer slower than the reply time-out', async () => {
    const ftp = s.client()
    s.server.setFaults({ delayMs: 1700 })
    assert.equal(await ftp.calcFileCRC32('@PARAM/param.pck'), crc32(TEXT.encode('pack')))
  })

  it('keeps a parameter download and a browser apart on one link', async () => {
    const [params, browser] = [s.client(), s.client()]
    const download = params.getFile('/APM/LOGS/00000001.BIN')
    const browsing = (async () => {
      const out = []
      for (let i = 0; i < 5; i++) {
        out.push((await browser.listDirectory('/APM')).length)
        out.push(await browser.calcFileCRC32('@SYS/threads.txt'))
      }
      return out
    })()
    const [file, seen] = await Promise.all([download, browsing])
    assert.deepEqual(file, big)
    assert.deepEqual(seen, Array(5).fill([3, vehicleCrc32(TEXT.encode('ArduCopter threads'))]).flat())
  })

  it('times out on ResetSessions once the vehicle has no FTP', async () => {
    const ftp = s.client()
    s.server.remove()
    const started = Date.now()
    assert.equal((await settle(ftp.getFile('@PARAM/param.pck'))).error, 'FTP: timeout opcode 2')
    assert.ok(Date.now() - started >= 2900)
  })
})

describe('FTP bursts over a 57,600-baud radio', { timeout: 60000 }, () => {
  const file = pattern(8000, 5)
  // A radio with a 2 KiB buffer: what does not fit is lost.
  const radio = { toProgram: { baud: 57600, queueBytes: 2048 } }
  const CASES = [
    { what: 'paced to the line: nothing overflows, nothing is read twice', pacing: { burstChunksPerTick: 1, burstTickMs: 25 }, overflows: false },
    { what: 'unpaced: the buffer overflows and the gaps are read again', pacing: { burstChunksPerTick: 100, burstTickMs: 1 }, overflows: true },
  ]
  for (const { what, pacing, overflows } of CASES) {
    it(what, async () => {
      const s = await startSession({ server: { files: { '/f.bin': file }, ...pacing }, relay: radio })
      try {
        assert.deepEqual(await s.client().getFile('/f.bin'), file)
        const { overflowed } = s.relay.counters().toProgram
        const gapReads = s.server.requests.filter((r) => r.opcode === OP.ReadFile).length
        assert.equal(overflowed > 0, overflows, `${overflowed} frames overflowed`)
        assert.equal(gapReads > 0, overflows, `${gapReads} gap reads`)
      } finally {
        await s.close()
      }
    })
  }
})
