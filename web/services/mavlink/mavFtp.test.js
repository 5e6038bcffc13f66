import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  MAX_FILE_SIZE, MavFtpClient, NAK_CODES, OPCODES as OP, crc32, decodePayload, formatRate, nakText, parseListing,
} from './mavFtp.js'

const VEHICLE = 1
const TEXT = new TextEncoder()
const text = (bytes) => new TextDecoder().decode(bytes)
const u32 = (n) => [n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, n >>> 24]
const pattern = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 0xff)

function encodeAnswer({ seq, session = 0, opcode = OP.ACK, reqOpcode = 0, size, burstComplete = false, offset = 0, data = [] }) {
  const payload = new Uint8Array(251)
  const view = new DataView(payload.buffer)
  view.setUint16(0, seq & 0xffff, true)
  payload.set([session, opcode, size ?? data.length, reqOpcode, burstComplete ? 1 : 0], 2)
  view.setUint32(8, offset >>> 0, true)
  payload.set(data, 12)
  return payload
}

// A scripted vehicle: files by path, one session per open, every answer delivered to every
// client on the link (as the service does) after the current call stack. handlers[opcode]
// replace the default behaviour; lose lists burst chunk offsets, each dropped once when it goes out.
function fakeVehicle({ files = {}, handlers = {}, lose = [] } = {}) {
  const v = {
    files: new Map(Object.entries(files).map(([path, content]) => [path, content instanceof Uint8Array ? content : TEXT.encode(content)])),
    sessions: new Map(),
    nextSession: 0,
    requests: [],
    lose: [...lose],
    clients: [],
    handlers,
    connect({ random = () => 0 } = {}) {
      const index = v.clients.length
      const client = new MavFtpClient((message) => {
        const request = { ...decodePayload(message.payload), client: index, message, path: text(decodePayload(message.payload).data) }
        v.requests.push(request)
        ;(v.handlers[request.opcode] ?? DEFAULTS[request.opcode] ?? ((r) => v.ack(r)))(request, v)
      }, VEHICLE, 1, { random })
      v.clients.push(client)
      return client
    },
    deliver(fields, { from = VEHICLE } = {}) {
      const message = { name: 'FILE_TRANSFER_PROTOCOL', header: { srcSystem: from, srcComponent: 1 }, payload: encodeAnswer(fields) }
      Promise.resolve().then(() => v.clients.forEach((c) => c.handleMessage(message)))
    },
    ack: (req, fields = {}) => v.deliver({ seq: req.seq + 1, session: req.session, reqOpcode: req.opcode, offset: req.offset, ...fields }),
    nak: (req, code, errno) => v.ack(req, { opcode: OP.NAK, data: errno === undefined ? [code] : [code, errno] }),
    opcodes: (client = 0) => v.requests.filter((r) => r.client === client).map((r) => r.opcode),
  }
  return v
}

const fileOf = (v, req) => v.files.get(v.sessions.get(req.session))

const DEFAULTS = {
  [OP.OpenFileRO]: (req, v) => {
    if (!v.files.has(req.path)) return v.nak(req, NAK_CODES.FileNotFound)
    const session = v.nextSession++
    v.sessions.set(session, req.path)
    v.ack(req, { session, data: u32(v.files.get(req.path).length) })
  },
  [OP.ReadFile]: (req, v) => {
    const file = fileOf(v, req)
    if (req.offset >= file.length) return v.nak(req, NAK_CODES.EOF)
    v.ack(req, { data: file.subarray(req.offset, req.offset + req.size) })
  },
  [OP.BurstReadFile]: (req, v) => {
    const file = fileOf(v, req)
    if (req.offset >= file.length) return v.nak(req, NAK_CODES.EOF)
    let seq = req.seq
    for (let offset = req.offset; offset < file.length; offset += req.size) {
      seq += 1
      const last = offset + req.size >= file.length
      const lost = v.lose.indexOf(offset)
      if (lost >= 0) {
        v.lose.splice(lost, 1)
        continue
      }
      v.deliver({ seq, session: req.session, reqOpcode: req.opcode, offset, burstComplete: last, data: file.subarray(offset, offset + req.size) })
    }
  },
  [OP.CalcFileCRC32]: (req, v) => v.ack(req, { data: u32(crc32(v.files.get(req.path))) }),
}

// Runs fake time forward until the promise settles: {value} or {error}, and the ms it took.
async function outcome(promise, limitMs = 120000) {
  const start = Date.now()
  let state = null
  promise.then((value) => { state = { value } }, (error) => { state = { error: error.message } })
  for (let t = 0; !state && t < limitMs; t += 50) await vi.advanceTimersByTimeAsync(50)
  return { ...state, ms: Date.now() - start }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('crc32, formatRate and NAK texts', () => {
  it('computes the vehicle CRC variant (initial 0, no final inversion)', () => {
    expect(crc32(TEXT.encode('abc'))).toBe(0xca6598d0)
    expect(crc32(new Uint8Array(0))).toBe(0)
    const bytes = pattern(1000)
    expect(crc32(bytes.subarray(400), crc32(bytes.subarray(0, 400)))).toBe(crc32(bytes))
  })

  it.each([
    [0, '0 B/s'], [333.3333, '333 B/s'], [1023, '1023 B/s'], [1024, '1.0 KB/s'], [1536, '1.5 KB/s'],
    [1048575, '1024.0 KB/s'], [1048576, '1.00 MB/s'], [5 * 1048576 + 10486, '5.01 MB/s'],
  ])('formatRate(%d) is %s', (rate, expected) => expect(formatRate(rate)).toBe(expected))

  it.each([
    ['rmdir', NAK_CODES.FailErrno, 39, 'FTP rmdir: ENOTEMPTY (39)'],
    ['write', NAK_CODES.FailErrno, 28, 'FTP write: ENOSPC (28)'],
    ['open /x', NAK_CODES.FailErrno, 99, 'FTP open /x: errno 99 (99)'],
    ['remove', NAK_CODES.FileProtected, 0, 'FTP remove: FileProtected (code 9)'],
    ['read', NAK_CODES.InvalidSession, 0, 'FTP read: InvalidSession (code 4)'],
    ['burst', 42, 0, 'FTP burst: NAK (code 42)'],
  ])('NAK for %s, code %i errno %i reads %s', (op, code, errno, expected) => expect(nakText(op, code, errno)).toBe(expected))
})

describe('requests on the wire', () => {
  it('address the target, start the sequence at a random number and take a new one per send', async () => {
    const v = fakeVehicle({ handlers: { [OP.ResetSessions]: () => {} } })
    const ftp = v.connect({ random: () => 0.5 })
    await outcome(ftp._resetSessions())
    const [first, resend] = v.requests
    expect(first.message).toMatchObject({ name: 'FILE_TRANSFER_PROTOCOL', target_network: 0, target_system: 1, target_component: 1 })
    expect(first.message.payload).toHaveLength(251)
    expect([first.seq, resend.seq]).toEqual([32769, 32770])
    expect([...first.message.payload.subarray(2, 12)]).toEqual([0, OP.ResetSessions, 0, 0, 0, 0, 0, 0, 0, 0])
  })

  it('carries a path as UTF-8 with its length, cut at 239 bytes', async () => {
    const v = fakeVehicle()
    const ftp = v.connect()
    await outcome(ftp.removeFile('/ä' + 'x'.repeat(300)))
    const [req] = v.requests
    expect(req.size).toBe(239)
    expect([...req.data.subarray(0, 3)]).toEqual([0x2f, 0xc3, 0xa4])
  })
})

describe('getFile', () => {
  const FILE = pattern(1000) // ten 110-byte chunks, the last one 10 bytes
  const read = async (v, ...args) => outcome(v.connect().getFile('/f.bin', ...args))

  it('resets, opens, bursts and terminates, reporting progress', async () => {
    const v = fakeVehicle({ files: { '/f.bin': FILE } })
    const ftp = v.connect()
    const progress = []
    ftp.onProgress = (percent) => progress.push(percent)
    const { value } = await outcome(ftp.getFile('/f.bin'))
    expect(value).toEqual(FILE)
    expect(v.opcodes()).toEqual([OP.ResetSessions, OP.OpenFileRO, OP.BurstReadFile, OP.TerminateSession])
    expect(progress.at(-1)).toBe(100)
    expect(progress).toEqual([...progress].sort((a, b) => a - b))
  })

  it('fills the one lost chunk of a 250-byte burst with a ReadFile at 110', async () => {
    const v = fakeVehicle({ files: { '/f.bin': pattern(250) }, lose: [110] })
    const { value } = await read(v)
    expect(value).toEqual(pattern(250))
    const reads = v.requests.filter((r) => r.opcode === OP.ReadFile)
    expect(reads.map((r) => r.offset)).toEqual([110])
  })

  // silences: burst silences the recovery has to wait for.
  it.each([
    ['several interior gaps', [110, 330, 660], [110, 330, 660], [], 0],
    ['the first chunk', [0], [0], [], 0],
    ['two gaps in a row', [220, 330], [220, 330], [], 0],
    ['every chunk but the first and the last', [110, 220, 330, 440, 550, 660, 770, 880], [110, 220, 330, 440, 550, 660, 770, 880], [], 0],
    // The last chunk carries burst_complete: only the silence tells that the burst is over.
    ['the last chunk', [990], [990], [], 1],
    // A short tail is read chunk by chunk; a long one is burst again.
    ['the tail, and then a gap of the second burst', [440, 550, 660, 770, 880, 990, 880], [880], [440], 1],
  ])('recovers from losing %s', async (_, lose, gapReads, tailBursts, silences) => {
    const v = fakeVehicle({ files: { '/f.bin': FILE }, lose })
    const { value, error, ms } = await read(v)
    expect(error).toBeUndefined()
    expect(value).toEqual(FILE)
    // A burst that stops short is over after a few of its own chunk intervals (at least 200 ms),
    // not after a whole reply time-out.
    expect(ms).toBeGreaterThanOrEqual(silences * 200)
    expect(ms).toBeLessThan(silences * 200 + 1000)
    expect(v.requests.filter((r) => r.opcode === OP.ReadFile).map((r) => r.offset)).toEqual(gapReads)
    expect(v.requests.filter((r) => r.opcode === OP.BurstReadFile).map((r) => r.offset)).toEqual([0, ...tailBursts])
    expect(v.requests.filter((r) => r.opcode === OP.OpenFileRO)).toHaveLength(1)
  })

  it('keeps four gap reads in flight, resends a lost one after a few round trips and takes a late answer', async () => {
    const file = pattern(2000)
    const v = fakeVehicle({ files: { '/f.bin': file }, lose: [110, 330, 550, 770, 990, 1210] })
    let inFlight = 0
    let most = 0
    const seen = new Map()
    v.handlers[OP.ReadFile] = (req) => {
      const tries = (seen.get(req.offset) ?? 0) + 1
      seen.set(req.offset, tries)
      inFlight++
      most = Math.max(most, inFlight)
      if (req.offset === 330 && tries === 1) return // lost on the way: the client resends it
      const answer = () => {
        inFlight--
        DEFAULTS[OP.ReadFile](req, v)
      }
      if (req.offset === 550 && tries === 1) setTimeout(answer, 300) // slower than the resend
      else setTimeout(answer, 10)
    }
    const { value, error, ms } = await read(v)
    expect(error).toBeUndefined()
    expect(value).toEqual(file)
    expect(most).toBeLessThanOrEqual(5) // four, and the lost request that is never answered
    expect(most).toBeGreaterThanOrEqual(4)
    expect(seen.get(330)).toBe(2)
    expect(seen.get(550)).toBe(2)
    expect(ms).toBeLessThan(1000)
  })

  it('recovers when a burst loses chunks at random, burst after burst', async () => {
    let seed = 7
    const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x80000000)
    const big = pattern(20000)
    const v = fakeVehicle({ files: { '/f.bin': big } })
    v.handlers[OP.BurstReadFile] = (req) => {
      for (let o = req.offset; o < big.length; o += 110) if (random() < 0.3) v.lose.push(o)
      DEFAULTS[OP.BurstReadFile](req, v)
    }
    v.handlers[OP.ReadFile] = (req) => (random() < 0.1 ? undefined : DEFAULTS[OP.ReadFile](req, v))
    const { value, error } = await read(v)
    expect(error).toBeUndefined()
    expect(value).toEqual(big)
    expect(v.requests.filter((r) => r.opcode === OP.OpenFileRO)).toHaveLength(1)
  })

  // A radio as the parameter download meets it: the vehicle streams a chunk every 24 ms and loses
  // a fifth of them, requests take 20 ms to reach it, and the page takes its messages in lumps
  // (every 250 ms, as a busy one does). The client sees pauses while the vehicle still streams, so
  // the stream's late answers come in among those of the gap reads, with the same numbers.
  it('reads a file over a radio that loses a fifth of each burst, without falling back to sequential reads', async () => {
    let seed = 1
    const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x80000000)
    const file = pattern(12000)
    const v = fakeVehicle({ files: { '/f.bin': file } })
    const handOver = v.deliver
    const lump = []
    v.deliver = (fields) => lump.push(fields)
    const pageTurn = setInterval(() => lump.splice(0).forEach((fields) => handOver(fields)), 250)
    // Any request that reaches the vehicle ends the stream it was sending.
    let stream = null
    const arriving = (handle) => (req) => setTimeout(() => {
      stream = null
      handle(req, v)
    }, 20)
    v.handlers[OP.ReadFile] = arriving(DEFAULTS[OP.ReadFile])
    v.handlers[OP.BurstReadFile] = arriving((req) => {
      const token = (stream = {})
      const send = (offset, seq) => {
        if (stream !== token || offset >= file.length) return
        const data = file.subarray(offset, offset + req.size)
        if (random() >= 0.2) v.deliver({ seq, session: req.session, reqOpcode: req.opcode, offset, burstComplete: offset + req.size >= file.length, data })
        setTimeout(() => send(offset + req.size, seq + 1), 24)
      }
      send(req.offset, req.seq + 1)
    })
    const { value, error } = await read(v)
    clearInterval(pageTurn)
    expect(error).toBeUndefined()
    expect(value).toEqual(file)
    expect(v.requests.filter((r) => r.opcode === OP.OpenFileRO)).toHaveLength(1)
    // Fewer data requests than the file has chunks: the bursts carried most of it.
    const dataRequests = v.requests.filter((r) => r.opcode === OP.ReadFile || r.opcode === OP.BurstReadFile)
    expect(dataRequests.length).toBeLessThan(file.length / 110)
  })

  it.each([
    ['at 200 after 200 bytes', 200],
    ['at 0 before any data (the file was emptied after the open)', 0],
  ])('ends a burst of a file announced as 250 bytes answered by NAK EOF %s', async (_, eof) => {
    const v = fakeVehicle({ files: { '/f.bin': pattern(250) } })
    v.handlers[OP.BurstReadFile] = (req) => {
      let seq = req.seq
      for (let offset = 0; offset < eof; offset += 110) {
        v.deliver({ seq: ++seq, session: req.session, reqOpcode: req.opcode, offset, data: pattern(eof).subarray(offset, offset + 110) })
      }
      v.deliver({ seq: ++seq, session: req.session, reqOpcode: req.opcode, opcode: OP.NAK, offset: eof, data: [NAK_CODES.EOF] })
    }
    const { value } = await read(v)
    expect(value).toEqual(pattern(eof))
    expect(v.opcodes()).toEqual([OP.ResetSessions, OP.OpenFileRO, OP.BurstReadFile, OP.TerminateSession])
  })

  it('gives up bursting a vehicle that never answers bursts and reads sequentially instead', async () => {
    const v = fakeVehicle({ files: { '/f.bin': pattern(250) }, handlers: { [OP.BurstReadFile]: () => {} } })
    const { value, ms } = await read(v)
    expect(value).toEqual(pattern(250))
    expect(v.requests.filter((r) => r.opcode === OP.BurstReadFile)).toHaveLength(4)
    expect(ms).toBeGreaterThanOrEqual(4 * 1500)
    expect(v.opcodes().slice(-6)).toEqual([OP.ResetSessions, OP.OpenFileRO, OP.ReadFile, OP.ReadFile, OP.ReadFile, OP.TerminateSession])
  })

  it.each([
    ['a NAK that is not EOF', { [OP.BurstReadFile]: (req, v) => v.nak(req, NAK_CODES.Fail) }, [2, 4, 15, 2, 4, 5, 5, 5, 1]],
    // EOF beyond the end gives nothing new: the retries end it instead of asking forever.
    ['gap reads answered by EOF beyond the end', {
      [OP.BurstReadFile]: (req, v) => {
        v.lose.push(110)
        DEFAULTS[OP.BurstReadFile](req, v)
      },
      [OP.ReadFile]: (req, v) => (v.opcodes().filter((o) => o === OP.OpenFileRO).length === 1
        ? v.ack(req, { opcode: OP.NAK, offset: 5000, data: [NAK_CODES.EOF] })
        : DEFAULTS[OP.ReadFile](req, v)),
    }, [2, 4, 15, 5, 5, 5, 5, 2, 4, 5, 5, 5, 1]],
  ])('falls back to a sequential read after %s', async (_, handlers, opcodes) => {
    const v = fakeVehicle({ files: { '/f.bin': pattern(250) }, handlers })
    const { value } = await read(v)
    expect(value).toEqual(pattern(250))
    expect(v.opcodes()).toEqual(opcodes)
  })

  it('reads sequentially in 110-byte chunks when asked, and ends early at NAK EOF', async () => {
    const v = fakeVehicle({ files: { '/f.bin': pattern(300) } })
    v.handlers[OP.OpenFileRO] = (req) => {
      DEFAULTS[OP.OpenFileRO](req, v)
      v.files.set('/f.bin', pattern(150)) // shrank after the open
    }
    const { value } = await read(v, false)
    expect(value).toEqual(pattern(150))
    expect(v.requests.filter((r) => r.opcode === OP.ReadFile).map((r) => [r.offset, r.size])).toEqual([[0, 110], [110, 110], [150, 110]])
  })

  it('returns no bytes for an empty file and still ends the session', async () => {
    const v = fakeVehicle({ files: { '/f.bin': '' } })
    const { value } = await read(v)
    expect(value).toEqual(new Uint8Array(0))
    expect(v.opcodes()).toEqual([OP.ResetSessions, OP.OpenFileRO, OP.TerminateSession])
  })

  it.each([
    ['no answer to ResetSessions', { [OP.ResetSessions]: () => {} }, 'FTP: timeout opcode 2', 3000],
    ['a missing file', {}, 'FTP open: file not found — /f.bin'],
    ['a protected file', { [OP.OpenFileRO]: (req, v) => v.nak(req, NAK_CODES.FileProtected) }, 'FTP open /f.bin: FileProtected (code 9)'],
  ])('rejects %s', async (_, handlers, message, ms) => {
    const v = fakeVehicle({ handlers })
    const result = await read(v)
    expect(result.error).toBe(message)
    if (ms) {
      expect(result.ms).toBeLessThanOrEqual(ms + 50)
      expect(result.ms).toBeGreaterThanOrEqual(ms)
      expect(v.requests).toHaveLength(2)
    }
  })

  it('does not trust the announced size: beyond the cap fails cleanly, below it only the data counts', async () => {
    const v = fakeVehicle({ handlers: { [OP.OpenFileRO]: (req) => v.ack(req, { session: 4, data: u32(0xffffffff) }) } })
    const huge = await read(v)
    expect(huge.error).toBe('FTP: file too large — 4294967295 bytes')
    expect(v.opcodes().at(-1)).toBe(OP.TerminateSession)

    const liar = fakeVehicle({ files: { '/f.bin': pattern(50) } })
    liar.handlers[OP.OpenFileRO] = (req) => liar.ack(req, { session: 0, data: u32(MAX_FILE_SIZE) })
    liar.sessions.set(0, '/f.bin')
    const short = await read(liar)
    expect(short.value).toEqual(pattern(50))

    const far = fakeVehicle({ handlers: { [OP.OpenFileRO]: (req) => far.ack(req, { data: u32(1000) }) } })
    far.handlers[OP.ReadFile] = (req) => far.ack(req, { offset: MAX_FILE_SIZE - 10, data: pattern(110) })
    expect((await read(far, false)).error).toBe('FTP: file too large — ' + (MAX_FILE_SIZE + 100) + ' bytes')
  })

  it('cancels a burst in progress, and the next operation works again', async () => {
    const v = fakeVehicle({ files: { '/f.bin': FILE }, handlers: { [OP.BurstReadFile]: () => {} } })
    const ftp = v.connect()
    const pending = outcome(ftp.getFile('/f.bin'))
    await vi.advanceTimersByTimeAsync(100)
    ftp.cancel()
    expect((await pending).error).toBe('FTP: canceled')
    const sent = v.requests.length
    await vi.advanceTimersByTimeAsync(10000)
    expect(v.requests).toHaveLength(sent)
    delete v.handlers[OP.BurstReadFile]
    expect((await outcome(ftp.getFile('/f.bin'))).value).toEqual(FILE)
  })
})

describe('answer matching', () => {
  it('ignores a late answer to an earlier request of the same kind', async () => {
    const v = fakeVehicle({ files: { '/a': 'aaa', '/b': 'bbb' } })
    const held = []
    v.handlers[OP.CalcFileCRC32] = (req) => held.push(req)
    const ftp = v.connect()
    expect((await outcome(ftp.calcFileCRC32('/a'))).error).toBe('FTP: timeout opcode 14')
    expect(held).toHaveLength(3)
    v.handlers[OP.CalcFileCRC32] = (req) => {
      for (const late of held) DEFAULTS[OP.CalcFileCRC32](late, v) // the answers to /a come in first
      DEFAULTS[OP.CalcFileCRC32](req, v)
    }
    expect((await outcome(ftp.calcFileCRC32('/b'))).value).toBe(crc32(TEXT.encode('bbb')))
  })

  it('takes a slow answer to an earlier send of the same request', async () => {
    const v = fakeVehicle({ files: { '/a': 'abc' } })
    v.handlers[OP.CalcFileCRC32] = (req) => setTimeout(() => DEFAULTS[OP.CalcFileCRC32](req, v), 1600)
    const { value, ms } = await outcome(v.connect().calcFileCRC32('/a'))
    expect(value).toBe(0xca6598d0)
    expect(ms).toBeLessThan(2000)
  })

  // Impostors with other data for offset 0: before the answer of a ReadFile, after the first
  // answer of a burst (where they would overwrite it).
  const WRONG = pattern(110).map((b) => b ^ 0xff)
  const IMPOSTORS = [
    ['another session', (req) => ({ seq: req.seq + 1, session: req.session + 1 }), {}],
    ['another vehicle', (req) => ({ seq: req.seq + 1, session: req.session }), { from: 2 }],
    ['an earlier request', (req) => ({ seq: req.seq - 5, session: req.session }), {}],
  ]
  it.each(IMPOSTORS.flatMap(([what, fields, from]) => [[what, 'burst', fields, from], [what, 'sequential', fields, from]]))(
    'ignores answers of %s in a %s read', async (_, mode, impostor, from) => {
      const file = pattern(250)
      const v = fakeVehicle({ files: { '/f.bin': file } })
      const opcode = mode === 'burst' ? OP.BurstReadFile : OP.ReadFile
      v.handlers[opcode] = (req) => {
        const saved = v.deliver
        const answers = []
        v.deliver = (fields) => answers.push(fields)
        DEFAULTS[opcode](req, v)
        v.deliver = saved
        const sendImpostor = () => v.deliver({ ...impostor(req), reqOpcode: opcode, offset: 0, data: WRONG }, from)
        if (mode === 'sequential' && req.offset === 0) sendImpostor()
        answers.forEach((answer, i) => {
          v.deliver(answer)
          if (mode === 'burst' && i === 0 && req.offset === 0) sendImpostor()
        })
      }
      expect((await outcome(v.connect().getFile('/f.bin', mode === 'burst'))).value).toEqual(file)
    })

  it('keeps two clients on one link apart, with answers interleaved in reverse order', async () => {
    const v = fakeVehicle({ files: { '/a': pattern(700), '/b': pattern(900).reverse(), '/c': 'ccc', '/d': 'ddd' } })
    const held = []
    const release = () => held.splice(0).reverse().forEach(([fn, req]) => fn(req, v))
    for (const op of [OP.ResetSessions, OP.OpenFileRO, OP.CalcFileCRC32, OP.TerminateSession]) {
      v.handlers[op] = (req) => {
        held.push([DEFAULTS[op] ?? ((r) => v.ack(r)), req])
        if (held.length === 2) release()
      }
    }
    // Bursts of both files stream at the same time, chunk by chunk.
    const streams = []
    v.handlers[OP.BurstReadFile] = (req) => {
      const saved = v.deliver
      const chunks = []
      v.deliver = (fields) => chunks.push(fields)
      DEFAULTS[OP.BurstReadFile](req, v)
      v.deliver = saved
      streams.push(chunks)
      if (streams.length === 2) {
        while (streams.some((s) => s.length)) for (const s of streams) if (s.length) v.deliver(s.shift())
      }
    }
    const [params, browser] = [v.connect({ random: () => 0.25 }), v.connect({ random: () => 0.2501 })]
    const files = outcome(Promise.all([params.getFile('/a'), browser.getFile('/b')]))
    const results = await files
    expect(results.error).toBeUndefined()
    expect(results.value).toEqual([pattern(700), pattern(900).reverse()])

    const crcs = await outcome(Promise.all([params.calcFileCRC32('/c'), browser.calcFileCRC32('/d')]))
    expect(crcs.value).toEqual([crc32(TEXT.encode('ccc')), crc32(TEXT.encode('ddd'))])
  })

  it('ignores everything once destroyed', async () => {
    const v = fakeVehicle({ handlers: { [OP.ResetSessions]: () => {} } })
    const ftp = v.connect()
    const pending = outcome(ftp._resetSessions())
    ftp.destroy()
    expect((await pending).error).toBe('FTP: canceled')
    const spy = vi.fn()
    ftp.onProgress = spy
    v.deliver({ seq: 2, reqOpcode: OP.ResetSessions })
    await vi.advanceTimersByTimeAsync(10)
    expect(spy).not.toHaveBeenCalled()
  })
})

describe('listDirectory', () => {
  const entry = (type, name) => [type.charCodeAt(0), ...TEXT.encode(name), 0]

  it.each([
    ['directories and files with sizes', [entry('D', 'APM'), entry('F', 'a.txt\t123'), entry('F', 'b\t')],
      [{ name: 'APM', isDirectory: true, size: 0 }, { name: 'a.txt', isDirectory: false, size: 123 }, { name: 'b', isDirectory: false, size: 0 }], 3],
    ['skip entries, empty names, . and .. counted but dropped', [entry('S', ''), entry('D', '.'), entry('D', '..'), entry('F', ''), entry('D', 'x')],
      [{ name: 'x', isDirectory: true, size: 0 }], 5],
    ['control characters removed, tab kept as the separator', [entry('F', 'ev\x01il\x1b[31m\nname\t 42 bytes 7'), entry('D', '\x07logs')],
      [{ name: 'evil[31mname', isDirectory: false, size: 42 }, { name: 'logs', isDirectory: true, size: 0 }], 2],
    ['any other type byte is a file; invalid UTF-8 is replaced', [[0x3f, 0xff, 0x41, 9, 0x35, 0]],
      [{ name: '\ufffdA', isDirectory: false, size: 5 }], 1],
    ['a last entry without its NUL', [entry('D', 'a'), [0x46, 0x62, 9, 0x31]],
      [{ name: 'a', isDirectory: true, size: 0 }, { name: 'b', isDirectory: false, size: 1 }], 2],
  ])('parses %s', (_, parts, entries, count) => {
    expect(parseListing(Uint8Array.from(parts.flat()))).toEqual({ entries, count })
  })

  // Answers by entry index; a number is a NAK code.
  function listingVehicle(pages) {
    const v = fakeVehicle()
    v.handlers[OP.ListDirectory] = (req) => {
      const page = pages[req.offset] ?? NAK_CODES.EOF
      if (typeof page === 'number') v.nak(req, page)
      else v.ack(req, { data: page.flat() })
    }
    return v
  }

  it('pages by entry count (skipped ones too) until NAK EOF, reporting progress', async () => {
    const v = listingVehicle({ 0: [entry('D', 'a'), entry('S', '')], 2: [entry('F', 'b\t1')] })
    const ftp = v.connect()
    const progress = []
    ftp.onProgress = (...args) => progress.push(args)
    const { value } = await outcome(ftp.listDirectory('/APM/'))
    expect(value.map((e) => e.name)).toEqual(['a', 'b'])
    expect(v.requests.map((r) => [r.path, r.offset])).toEqual([['/APM', 0], ['/APM', 2], ['/APM', 3]])
    expect(progress).toEqual([[-1, '/APM (1)'], [-1, '/APM (2)']])
  })

  it('ends at an empty ACK', async () => {
    const v = listingVehicle({ 0: [entry('D', 'a')], 1: [] })
    const { value } = await outcome(v.connect().listDirectory('/'))
    expect(value.map((e) => e.name)).toEqual(['a'])
    expect(v.requests).toHaveLength(2)
  })

  it('returns what the last pass collected after NoSessionsAvailable three times', async () => {
    const v = listingVehicle({ 0: NAK_CODES.NoSessionsAvailable })
    const { value } = await outcome(v.connect().listDirectory('/'))
    expect(value).toEqual([])
    expect(v.opcodes()).toEqual([3, 2, 3, 2, 3])
  })

  it('starts over after a busy vehicle and does not keep the first pass', async () => {
    const v = fakeVehicle()
    let busy = 1
    v.handlers[OP.ListDirectory] = (req) => {
      if (req.offset === 0) return v.ack(req, { data: entry('D', 'a') })
      if (req.offset === 1 && busy-- > 0) return v.nak(req, NAK_CODES.FailErrno, 16)
      v.nak(req, NAK_CODES.EOF)
    }
    const { value } = await outcome(v.connect().listDirectory('/'))
    expect(value.map((e) => e.name)).toEqual(['a'])
    expect(v.requests.map((r) => [r.opcode, r.offset])).toEqual([[3, 0], [3, 1], [2, 0], [3, 0], [3, 1]])
  })

  it.each([
    [NAK_CODES.FileNotFound, undefined, 'FTP list: directory not found — /nope'],
    [NAK_CODES.FailErrno, 13, 'FTP list /nope: EACCES (13)'],
  ])('rejects NAK %i (errno %s) with %s', async (code, errno, message) => {
    const v = fakeVehicle({ handlers: { [OP.ListDirectory]: (req) => v.nak(req, code, errno) } })
    expect((await outcome(v.connect().listDirectory('/nope'))).error).toBe(message)
  })

  it('gives up after five sends', async () => {
    const v = fakeVehicle({ handlers: { [OP.ListDirectory]: () => {} } })
    expect((await outcome(v.connect().listDirectory('/'))).error).toBe('FTP: timeout opcode 3')
    expect(v.requests).toHaveLength(5)
  })
})

describe('file operations', () => {
  const nak = (code, errno) => (req, v) => v.nak(req, code, errno)

  it.each([
    ['createDirectory', ['/new'], OP.CreateDirectory, {}, undefined, { path: '/new' }],
    ['createDirectory of one that exists', ['/new'], OP.CreateDirectory, { handler: nak(NAK_CODES.FileExists) }, undefined],
    ['createDirectory over EEXIST', ['/new'], OP.CreateDirectory, { handler: nak(NAK_CODES.FailErrno, 17) }, undefined],
    ['createDirectory refused', ['/new'], OP.CreateDirectory, { handler: nak(NAK_CODES.FailErrno, 30), error: 'FTP mkdir: EROFS (30)' }],
    ['removeDirectory', ['/a//b'], OP.RemoveDirectory, {}, undefined, { path: '/a/b' }],
    ['removeDirectory not empty', ['/a'], OP.RemoveDirectory, { handler: nak(NAK_CODES.FailErrno, 39), error: 'FTP rmdir: ENOTEMPTY (39)' }],
    ['removeFile', ['//a//b.txt'], OP.RemoveFile, {}, undefined, { path: '/a/b.txt' }],
    ['removeFile missing', ['/x'], OP.RemoveFile, { handler: nak(NAK_CODES.FileNotFound), error: 'FTP remove: FileNotFound (code 10)' }],
    ['rename', ['/a', '/b'], OP.Rename, {}, undefined, { path: '/a\0/b' }],
    ['rename refused', ['/a', '/b'], OP.Rename, { handler: nak(NAK_CODES.Fail), error: 'FTP rename: Fail (code 1)' }],
    ['truncateFile', ['/a', 2 ** 32 + 5], OP.TruncateFile, {}, undefined, { path: '/a', offset: 5 }],
    ['truncateFile refused', ['/a', 1], OP.TruncateFile, { handler: nak(NAK_CODES.FileProtected), error: 'FTP truncate: FileProtected (code 9)' }],
    ['calcFileCRC32', ['/a'], OP.CalcFileCRC32, { handler: (req, v) => v.ack(req, { data: u32(0xdeadbeef) }) }, 0xdeadbeef],
    ['calcFileCRC32 with a short answer', ['/a'], OP.CalcFileCRC32, { handler: (req, v) => v.ack(req, { data: [1, 2] }) }, 0],
    ['calcFileCRC32 refused', ['/a'], OP.CalcFileCRC32, { handler: nak(NAK_CODES.FileNotFound), error: 'FTP crc32: FileNotFound (code 10)' }],
  ])('%s', async (what, args, opcode, { handler, error }, value, request) => {
    const v = fakeVehicle({ handlers: handler ? { [opcode]: handler } : {} })
    const result = await outcome(v.connect()[what.split(' ')[0]](...args))
    expect(result.error).toBe(error)
    if (!error) expect(result.value).toBe(value)
    const [sent] = v.requests
    expect(sent.opcode).toBe(opcode)
    if (request) expect({ path: sent.path, offset: sent.offset }).toEqual({ offset: 0, ...request })
  })

  it('ignores an ACK of another opcode and retries the request a fixed number of times', async () => {
    const v = fakeVehicle({ handlers: { [OP.CalcFileCRC32]: (req) => v.ack(req, { reqOpcode: OP.ReadFile, data: u32(1) }) } })
    expect((await outcome(v.connect().calcFileCRC32('/a'))).error).toBe('FTP: timeout opcode 14')
    expect(v.requests).toHaveLength(3)
  })
})

describe('uploadFile', () => {
  it('creates the file, writes 80-byte chunks each awaited, reports the rate and resets at the end', async () => {
    const v = fakeVehicle()
    v.handlers[OP.CreateFile] = (req) => v.ack(req, { session: 3 })
    v.handlers[OP.WriteFile] = (req) => setTimeout(() => v.ack(req), 500)
    const ftp = v.connect()
    const progress = []
    ftp.onProgress = (...args) => progress.push(args)
    const bytes = pattern(200)
    expect((await outcome(ftp.uploadFile('/up.bin', bytes))).value).toBe(true)
    const writes = v.requests.filter((r) => r.opcode === OP.WriteFile)
    expect(writes.map((w) => [w.session, w.offset, w.size])).toEqual([[3, 0, 80], [3, 80, 80], [3, 160, 40]])
    expect(Uint8Array.from(writes.flatMap((w) => [...w.data]))).toEqual(bytes)
    expect(progress).toEqual([[40, '/up.bin (80 B/s)'], [80, '/up.bin (160 B/s)'], [100, '/up.bin (133 B/s)']])
    expect(v.opcodes()).toEqual([2, 6, 7, 7, 7, 2])
  })

  it.each([
    ['createfile', OP.CreateFile, NAK_CODES.FileExists, undefined, 'FTP createfile /up.bin: FileExists (code 8)'],
    ['write', OP.WriteFile, NAK_CODES.FailErrno, 28, 'FTP write: ENOSPC (28)'],
  ])('rejects a NAK to %s', async (_, opcode, code, errno, message) => {
    const v = fakeVehicle({ handlers: { [opcode]: (req) => v.nak(req, code, errno) } })
    expect((await outcome(v.connect().uploadFile('/up.bin', pattern(100)))).error).toBe(message)
  })
})

describe('resetSessionsPublic', () => {
  it('clears a cancel and reports success or failure without throwing', async () => {
    const v = fakeVehicle()
    const ftp = v.connect()
    ftp.cancel()
    expect((await outcome(ftp.resetSessionsPublic())).value).toBe(true)
    v.handlers[OP.ResetSessions] = () => {}
    expect((await outcome(ftp.resetSessionsPublic())).value).toBe(false)
  })
})
