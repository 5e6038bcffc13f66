// MAVLink FTP client: lists, reads (burst or sequential), writes and manages files on one vehicle
// over FILE_TRANSFER_PROTOCOL. One request is outstanding at a time; answers are matched by
// sequence number, opcode and session, so two clients on one link (the parameter download and the
// file browser) never take each other's answers.
//
//   const ftp = new MavFtpClient((message) => service._send(message), 1, 1)
//   route FILE_TRANSFER_PROTOCOL: ftp.handleMessage(msg)
//   const bytes = await ftp.getFile('@PARAM/param.pck')
//   ftp.onProgress = (percent, text) => ...
//   ftp.destroy()

export const OPCODES = Object.freeze({
  TerminateSession: 1, ResetSessions: 2, ListDirectory: 3, OpenFileRO: 4, ReadFile: 5, CreateFile: 6,
  WriteFile: 7, RemoveFile: 8, CreateDirectory: 9, RemoveDirectory: 10, OpenFileWO: 11, TruncateFile: 12,
  Rename: 13, CalcFileCRC32: 14, BurstReadFile: 15, ACK: 128, NAK: 129,
})

export const NAK_CODES = Object.freeze({
  None: 0, Fail: 1, FailErrno: 2, InvalidDataSize: 3, InvalidSession: 4, NoSessionsAvailable: 5, EOF: 6,
  UnknownCommand: 7, FileExists: 8, FileProtected: 9, FileNotFound: 10,
})

export const ERRNO_NAMES = Object.freeze({
  1: 'EPERM', 2: 'ENOENT', 5: 'EIO', 9: 'EBADF', 11: 'EAGAIN', 12: 'ENOMEM', 13: 'EACCES', 14: 'EFAULT',
  16: 'EBUSY', 17: 'EEXIST', 18: 'EXDEV', 19: 'ENODEV', 20: 'ENOTDIR', 21: 'EISDIR', 22: 'EINVAL', 23: 'ENFILE',
  24: 'EMFILE', 27: 'EFBIG', 28: 'ENOSPC', 30: 'EROFS', 36: 'ENAMETOOLONG', 38: 'ENOSYS', 39: 'ENOTEMPTY', 95: 'ENOTSUP',
})

// The reported size of a file is the vehicle's word: nothing larger is read or allocated.
export const MAX_FILE_SIZE = 64 * 1024 * 1024

export const PAYLOAD_SIZE = 251
export const HEADER_SIZE = 12
export const DATA_SIZE = 239
export const READ_CHUNK = 110
export const WRITE_CHUNK = 80
export const REPLY_TIMEOUT_MS = 1500

export const CANCELED = 'FTP: canceled'
export const BURST_TIMEOUT = 'FTP: burst read timeout'
export const tooLargeText = (size) => 'FTP: file too large — ' + size + ' bytes'

export class MavFtpClient {
  onProgress = null
  #sendMessage
  #targetSystem
  #targetComponent
  #clock
  #seq
  #session = 0
  #timer = null
  #handler = null
  #reject = null
  #canceled = false
  #destroyed = false
  #lastBurst = null

  // options.clock {setTimeout, clearTimeout, now} for tests; options.random seeds the sequence.
  // The sequence starts at a random number so that two clients on one link do not use the same
  // numbers; vehicles only answer with request + 1 and do not care where it starts.
  constructor(send, targetSystem, targetComponent, { clock = REAL_CLOCK, random = Math.random } = {}) {
    this.#sendMessage = send
    this.#targetSystem = targetSystem
    this.#targetComponent = targetComponent
    this.#clock = clock
    this.#seq = Math.floor(random() * 65536) & 0xffff
  }

  handleMessage(message) {
    if (this.#destroyed || !this.#handler) return
    const source = message?.header?.srcSystem
    if (source !== undefined && source !== this.#targetSystem) return
    const answer = decodePayload(message?.payload)
    if (answer) this.#handler(answer)
  }

  async getFile(path, burst = true) {
    this.#canceled = false
    await this._resetSessions()
    let size = await this.#openForReading(path)
    try {
      if (size > MAX_FILE_SIZE) throw new Error(tooLargeText(size))
      if (size === 0) return new Uint8Array(0)
      if (!burst) return await this.#readSequential(size)
      try {
        return await this.#readBurst(size)
      } catch (error) {
        if (this.#canceled) throw error
        await this._resetSessions()
        size = await this.#openForReading(path)
        if (size > MAX_FILE_SIZE) throw new Error(tooLargeText(size))
        return await this.#readSequential(size)
      }
    } finally {
      await this.#terminateSession()
    }
  }

  async listDirectory(path) {
    this.#canceled = false
    if (path.length > 1 && path.endsWith('/')) path = path.slice(0, -1)
    const data = utf8(path)
    let entries = []
    let index = 0
    let busyRetries = 0
    for (;;) {
      if (this.#canceled) throw new Error(CANCELED)
      const answer = await this.#request(OPCODES.ListDirectory, { data, offset: index }, ack(OPCODES.ListDirectory, 'list ' + path, (nak) => {
        if (nak.code === NAK_CODES.EOF) return { done: true }
        if (nak.code === NAK_CODES.FileNotFound) throw new Error('FTP list: directory not found — ' + path)
        if (isBusy(nak)) return { busy: true }
        return undefined
      }), 4)
      if (answer.done) return entries
      if (answer.busy) {
        if (busyRetries >= 2) return entries
        busyRetries++
        await this._resetSessions().catch(() => {})
        entries = []
        index = 0
        continue
      }
      if (answer.data.length === 0) return entries
      const listing = parseListing(answer.data)
      if (listing.count === 0) return entries
      entries.push(...listing.entries)
      index += listing.count
      this.onProgress?.(-1, path + ' (' + entries.length + ')')
    }
  }

  async createDirectory(path) {
    this.#canceled = false
    const exists = (nak) => nak.code === NAK_CODES.FileExists || (nak.code === NAK_CODES.FailErrno && nak.errno === 17) ? true : undefined
    await this.#request(OPCODES.CreateDirectory, { data: utf8(path) }, ack(OPCODES.CreateDirectory, 'mkdir', exists))
  }

  async removeDirectory(path) {
    this.#canceled = false
    await this.#request(OPCODES.RemoveDirectory, { data: utf8(path.replaceAll('//', '/')) }, ack(OPCODES.RemoveDirectory, 'rmdir'))
  }

  async removeFile(path) {
    this.#canceled = false
    await this.#request(OPCODES.RemoveFile, { data: utf8(path.replaceAll('//', '/')) }, ack(OPCODES.RemoveFile, 'remove'))
  }

  async rename(fromPath, toPath) {
    this.#canceled = false
    const data = concat(utf8(fromPath), Uint8Array.of(0), utf8(toPath))
    await this.#request(OPCODES.Rename, { data }, ack(OPCODES.Rename, 'rename'))
  }

  async truncateFile(path, length) {
    this.#canceled = false
    await this.#request(OPCODES.TruncateFile, { data: utf8(path), offset: length >>> 0 }, ack(OPCODES.TruncateFile, 'truncate'))
  }

  async calcFileCRC32(path) {
    this.#canceled = false
    const answer = await this.#request(OPCODES.CalcFileCRC32, { data: utf8(path) }, ack(OPCODES.CalcFileCRC32, 'crc32'), 2)
    return answer.data.length < 4 ? 0 : u32(answer.data)
  }

  async uploadFile(path, bytes) {
    this.#canceled = false
    await this._resetSessions()
    const created = await this.#request(OPCODES.CreateFile, { data: utf8(path) }, ack(OPCODES.CreateFile, 'createfile ' + path))
    this.#session = created.session
    const started = this.#clock.now()
    for (let offset = 0; offset < bytes.length;) {
      if (this.#canceled) throw new Error(CANCELED)
      const chunk = bytes.subarray(offset, offset + WRITE_CHUNK)
      await this.#request(OPCODES.WriteFile, { session: this.#session, data: chunk, offset }, ack(OPCODES.WriteFile, 'write'))
      offset += chunk.length
      const seconds = Math.max(1, (this.#clock.now() - started) / 1000)
      this.onProgress?.(percent(offset, bytes.length), path + ' (' + formatRate(offset / seconds) + ')')
    }
    await this._resetSessions().catch(() => {})
    return true
  }

  cancel() {
    this.#canceled = true
    this.#stopTimer()
    this.#handler = null
    this.#reject?.(new Error(CANCELED))
  }

  destroy() {
    this.cancel()
    this.#destroyed = true
  }

  async resetSessionsPublic() {
    this.#canceled = false
    try {
      await this._resetSessions()
      return true
    } catch {
      return false
    }
  }

  _resetSessions() {
    const matcher = (a) => (a.opcode === OPCODES.ACK && a.reqOpcode === OPCODES.ResetSessions) || a.opcode === OPCODES.NAK ? true : false
    return this.#request(OPCODES.ResetSessions, {}, matcher, 1)
  }

  async #terminateSession() {
    const matcher = (a) => (a.opcode === OPCODES.ACK || a.opcode === OPCODES.NAK ? true : false)
    await this.#request(OPCODES.TerminateSession, { session: this.#session }, matcher, 1).catch(() => {})
  }

  async #openForReading(path) {
    const notFound = (nak) => {
      if (nak.code === NAK_CODES.FileNotFound) throw new Error('FTP open: file not found — ' + path)
      return undefined
    }
    const answer = await this.#request(OPCODES.OpenFileRO, { data: utf8(path) }, ack(OPCODES.OpenFileRO, 'open ' + path, notFound))
    this.#session = answer.session
    return answer.data.length < 4 ? 0 : u32(answer.data)
  }

  async #readSequential(size) {
    const buffer = new GrowingBytes()
    const session = this.#session
    const endOfFile = (nak) => (nak.code === NAK_CODES.EOF ? { eof: true } : undefined)
    let offset = 0
    while (offset < size) {
      if (this.#canceled) throw new Error(CANCELED)
      const asked = { session, size: Math.min(READ_CHUNK, size - offset), offset }
      const answer = await this.#request(OPCODES.ReadFile, asked, placedAt(offset, ack(OPCODES.ReadFile, 'read', endOfFile)))
      if (answer.eof || answer.data.length === 0) break
      const data = answer.data.subarray(0, size - offset)
      buffer.write(offset, data)
      offset += data.length
      this.onProgress?.(percent(offset, size))
    }
    return buffer.bytes(offset)
  }

  // Bursts, then reads what the burst lost: up to GAP_WINDOW ReadFile requests at once, each
  // resent after a time-out that follows the measured round trip, so that a lossy radio costs
  // round trips rather than 1.5 s silences. A missing tail of more than a few chunks is burst
  // again, never read chunk by chunk. Any answer of this read that carries data is taken, a late
  // one too. A burst that brought any new byte is progress, however many it lost. The read fails
  // when nothing new arrived for STALL_LIMIT_MS, or after BURST_RETRIES answers in a row that the
  // vehicle gave without what was asked (a burst with nothing new, a gap read without its chunk).
  #readBurst(size) {
    return new Promise((resolve, reject) => {
      const session = this.#session
      const clock = this.#clock
      const buffer = new GrowingBytes()
      const ranges = new RangeSet()
      const reads = new Map() // offset -> {seq, sentAt, deadline}
      const readAnswers = new Map() // seq an answer carries -> offset asked for
      let end = size
      let burst = null // {first, last, from, sentAt, lastAt, interval, answered, gained}
      let srtt = null
      let lastProgress = clock.now()
      let useless = 0

      const covered = () => ranges.coveredBelow(end)
      const fail = (error) => this.#finish(reject, error)
      const done = () => this.#finish(resolve, buffer.bytes(end))
      const sample = (rtt) => {
        srtt = srtt === null ? rtt : srtt * 0.875 + rtt * 0.125
      }
      const gapTimeout = () => (srtt !== null ? clamp(3 * srtt + 50, GAP_TIMEOUT_MIN_MS, REPLY_TIMEOUT_MS) : REPLY_TIMEOUT_MS)

      const startBurst = (from) => {
        if (this.#canceled) return fail(new Error(CANCELED))
        const seq = this.#sendRequest(OPCODES.BurstReadFile, { session, size: READ_CHUNK, offset: from })
        burst = { first: seq, last: seq, from, sentAt: clock.now(), lastAt: 0, interval: 0, answered: false, gained: false }
        armTimer()
      }
      const sendRead = (offset) => {
        const seq = this.#sendRequest(OPCODES.ReadFile, { session, size: READ_CHUNK, offset })
        const now = clock.now()
        reads.set(offset, { seq, sentAt: now, deadline: now + gapTimeout() })
        readAnswers.set((seq + 1) & 0xffff, offset)
      }
      // Bursts a long missing tail, or keeps the window of gap reads full. A burst goes out only
      // when no read is waiting: a vehicle ends its stream at the next request it gets.
      const fill = () => {
        if (covered() >= end) return done()
        if (this.#canceled) return fail(new Error(CANCELED))
        for (const offset of reads.keys()) if (offset >= end || ranges.holds(offset, chunkEnd(offset))) reads.delete(offset)
        const tail = ranges.missingTail(end)
        const longTail = end - tail > TAIL_BURST_BYTES
        if (longTail && reads.size === 0) return startBurst(tail)
        burst = null
        for (const offset of ranges.missingChunks(longTail ? tail : end, READ_CHUNK)) {
          if (reads.size >= GAP_WINDOW) break
          if (!reads.has(offset)) sendRead(offset)
        }
        armTimer()
      }
      const chunkEnd = (offset) => Math.min(offset + READ_CHUNK, end)
      const armTimer = () => {
        const now = clock.now()
        let due
        if (burst) {
          // Before the first answer the vehicle gets the full reply time; then a burst that pauses
          // for several of its own chunk intervals has ended, its last chunks lost.
          due = burst.answered ? burst.lastAt + clamp(4 * burst.interval + 100, GAP_TIMEOUT_MIN_MS, REPLY_TIMEOUT_MS) : burst.sentAt + REPLY_TIMEOUT_MS
        } else {
          due = Math.min(...[...reads.values()].map((r) => r.deadline))
        }
        this.#startTimer(Math.max(0, due - now), expired)
      }
      const expired = () => {
        const now = clock.now()
        if (now - lastProgress >= STALL_LIMIT_MS) return fail(new Error(BURST_TIMEOUT))
        if (burst) return burst.answered ? fill() : startBurst(burst.from)
        for (const [offset, r] of reads) if (r.deadline <= now) sendRead(offset)
        armTimer()
      }
      const nothingNew = () => {
        useless++
        if (useless > BURST_RETRIES) return fail(new Error(BURST_TIMEOUT))
        fill()
      }
      // A burst with nothing new counts against the read, or a vehicle that keeps ending bursts
      // that way would be asked again and again, faster than any timer runs.
      const burstEnded = () => (burst.gained ? fill() : nothingNew())
      const endOfFile = (at, endsBurst) => {
        if (at >= 0 && at < end) {
          end = at
          lastProgress = clock.now()
          useless = 0
          return fill()
        }
        if (endsBurst) return burstEnded()
        nothingNew()
      }
      // The offset a gap read asked for, when the answer is one of that read's. A stream the
      // vehicle is still sending after the client saw it pause numbers on into the numbers of the
      // reads; its answers carry the burst's opcode.
      const readOffset = (a) => {
        const offset = readAnswers.get(a.seq)
        if (offset === undefined) return undefined
        const ofRead = a.opcode === OPCODES.NAK ? a.reqOpcode !== OPCODES.BurstReadFile : a.reqOpcode === OPCODES.ReadFile
        return ofRead ? offset : undefined
      }
      const ours = (a) => {
        if (a.session !== session) return false
        if (readOffset(a) !== undefined) return true
        if (!burst && !readAnswers.size) return false
        const from = burst ?? this.#lastBurst
        if (!from) return false
        const ahead = (a.seq - from.last) & 0xffff
        const behind = (from.last - a.seq) & 0xffff
        const inStream = (ahead >= 1 && ahead <= BURST_SEQ_WINDOW) || behind < ((from.last - from.first) & 0xffff)
        return inStream && (a.opcode === OPCODES.NAK || a.reqOpcode === OPCODES.BurstReadFile)
      }

      this.#reject = fail
      this.#handler = (a) => {
        if ((a.opcode !== OPCODES.ACK && a.opcode !== OPCODES.NAK) || !ours(a)) return
        if (this.#canceled) return fail(new Error(CANCELED))
        const now = clock.now()
        const asked = readOffset(a)
        const fromBurst = asked === undefined
        const pending = fromBurst ? undefined : reads.get(asked)
        if (fromBurst && burst) {
          if (burst.answered) burst.interval = burst.interval ? burst.interval * 0.75 + (now - burst.lastAt) * 0.25 : now - burst.lastAt
          else sample(now - burst.sentAt)
          burst.answered = true
          burst.lastAt = now
          if (((a.seq - burst.last) & 0xffff) < 0x8000) burst.last = a.seq
          this.#lastBurst = burst
        }
        if (fromBurst) this.#passSequence(a.seq)
        if (pending && ((pending.seq + 1) & 0xffff) === a.seq) sample(now - pending.sentAt)
        // A gap read's answer counts against the read only when its chunk was still wanted: a second
        // answer to a resent read, or one whose chunk came otherwise, is merely late.
        const wanted = pending !== undefined && asked < end && !ranges.holds(asked, chunkEnd(asked))
        if (!fromBurst) reads.delete(asked)
        if (a.opcode === OPCODES.NAK) {
          if (a.error !== NAK_CODES.EOF) return fail(nakError('burst', a))
          return endOfFile(a.offset > 0 ? a.offset : fromBurst ? burst?.from ?? 0 : asked, fromBurst && burst)
        }
        if (a.data.length === 0) {
          if (!fromBurst) return endOfFile(asked)
          return burst ? armTimer() : undefined
        }
        const before = covered()
        if (a.offset < end) {
          const stop = Math.min(a.offset + a.data.length, end)
          buffer.write(a.offset, a.data.subarray(0, stop - a.offset))
          ranges.add(a.offset, stop)
        }
        const gained = covered() > before
        if (gained) {
          lastProgress = now
          useless = 0
          if (fromBurst && burst) burst.gained = true
          this.onProgress?.(percent(covered(), size))
        }
        if (covered() >= end) return done()
        if (burst && fromBurst) {
          if (a.burstComplete || a.offset + a.data.length >= end) return burstEnded()
          return armTimer()
        }
        if (burst) return armTimer()
        if (!gained && wanted) return nothingNew()
        fill()
      }
      startBurst(0)
    })
  }

  // One request with its resends; every send takes a new sequence number, and an answer to any of
  // them (request + 1, same session when the request has one) goes to the matcher.
  #request(opcode, fields, matcher, resends = 3) {
    return new Promise((resolve, reject) => {
      const expected = new Set()
      let resendsLeft = resends
      const settle = (fn, value) => this.#finish(fn, value)
      const sendOnce = () => {
        if (this.#canceled) return settle(reject, new Error(CANCELED))
        expected.add((this.#sendRequest(opcode, fields) + 1) & 0xffff)
        this.#startTimer(REPLY_TIMEOUT_MS, () => {
          if (resendsLeft <= 0) return settle(reject, new Error('FTP: timeout opcode ' + opcode))
          resendsLeft--
          sendOnce()
        })
      }
      this.#reject = (error) => settle(reject, error)
      this.#handler = (answer) => {
        if (!expected.has(answer.seq)) return
        if (fields.session !== undefined && answer.session !== fields.session) return
        let result
        try {
          result = matcher(answer)
        } catch (error) {
          return settle(reject, error)
        }
        if (result !== false) settle(resolve, result)
      }
      sendOnce()
    })
  }

  // Ends the request in progress: no timer, no handler, later answers ignored.
  #finish(fn, value) {
    this.#stopTimer()
    this.#handler = null
    this.#reject = null
    fn(value)
  }

  #sendRequest(opcode, { session = 0, size, offset = 0, data = EMPTY }) {
    this.#seq = (this.#seq + 1) & 0xffff
    const payload = new Uint8Array(PAYLOAD_SIZE)
    const view = new DataView(payload.buffer)
    const cut = data.subarray(0, DATA_SIZE)
    view.setUint16(0, this.#seq, true)
    payload[2] = session
    payload[3] = opcode
    payload[4] = size ?? cut.length
    view.setUint32(8, offset >>> 0, true)
    payload.set(cut, HEADER_SIZE)
    this.#sendMessage({
      name: 'FILE_TRANSFER_PROTOCOL', target_network: 0, target_system: this.#targetSystem, target_component: this.#targetComponent, payload,
    })
    return this.#seq
  }

  // Burst answers number on from the request; the next request starts after the last of them so
  // that no later answer can carry a number a stream already used.
  #passSequence(seq) {
    const ahead = (seq - this.#seq) & 0xffff
    if (ahead >= 1 && ahead < 0x8000) this.#seq = seq
  }

  #startTimer(ms, fn) {
    this.#stopTimer()
    this.#timer = this.#clock.setTimeout(() => {
      this.#timer = null
      fn()
    }, ms)
  }

  #stopTimer() {
    if (this.#timer !== null) this.#clock.clearTimeout(this.#timer)
    this.#timer = null
  }
}

// CRC-32 (reflected polynomial 0xEDB88320, initial value 0, no final inversion), the variant the
// vehicle's CalcFileCRC32 computes.
export function crc32(bytes, crc = 0) {
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8)
  return crc >>> 0
}

export function formatRate(bytesPerSecond) {
  if (bytesPerSecond < 1024) return Math.round(bytesPerSecond) + ' B/s'
  if (bytesPerSecond < 1048576) return (bytesPerSecond / 1024).toFixed(1) + ' KB/s'
  return (bytesPerSecond / 1048576).toFixed(2) + ' MB/s'
}

// "FTP <op>: <reason>" for a NAK's error code and, with FailErrno, its system error number.
export function nakText(op, code, errno = 0) {
  if (code === NAK_CODES.FailErrno) return 'FTP ' + op + ': ' + (ERRNO_NAMES[errno] ?? 'errno ' + errno) + ' (' + errno + ')'
  return 'FTP ' + op + ': ' + (NAK_NAMES[code] ?? 'NAK') + ' (code ' + code + ')'
}

// Entries of one ListDirectory answer, and how many the vehicle counted (skipped ones included).
export function parseListing(data) {
  const entries = []
  let count = 0
  for (let pos = 0; pos < data.length;) {
    const type = data[pos]
    let nul = data.indexOf(0, pos + 1)
    if (nul < 0) nul = data.length
    const text = TEXT_DECODER.decode(data.subarray(pos + 1, nul)).replace(CONTROL_CHARACTERS, '')
    pos = nul + 1
    count++
    if (type === TYPE_SKIP || text === '') continue
    if (type === TYPE_DIRECTORY) {
      if (text !== '.' && text !== '..') entries.push({ name: text, isDirectory: true, size: 0 })
      continue
    }
    const tab = text.indexOf('\t')
    const name = tab < 0 ? text : text.slice(0, tab)
    const size = tab < 0 ? 0 : Number(/\d+/.exec(text.slice(tab + 1))?.[0] ?? 0)
    if (name !== '' && name !== '.' && name !== '..') entries.push({ name, isDirectory: false, size })
  }
  return { entries, count }
}

// {seq, session, opcode, size, reqOpcode, burstComplete, offset, data, error, errno} of a payload, or
// null when it cannot hold the header.
export function decodePayload(payload) {
  if (!payload || payload.length < HEADER_SIZE) return null
  const bytes = payload instanceof Uint8Array ? payload : Uint8Array.from(payload)
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const size = bytes[4]
  return {
    seq: view.getUint16(0, true),
    session: bytes[2],
    opcode: bytes[3],
    size,
    reqOpcode: bytes[5],
    burstComplete: bytes[6] === 1,
    offset: view.getUint32(8, true),
    data: bytes.subarray(HEADER_SIZE, HEADER_SIZE + Math.min(size, DATA_SIZE)),
    // A NAK's error code and system error number (data bytes 0 and 1).
    error: bytes[HEADER_SIZE] ?? 0,
    errno: bytes[HEADER_SIZE + 1] ?? 0,
  }
}

const BURST_RETRIES = 3
// Gap reads in flight at once: vehicles queue a few requests and answer each in turn.
const GAP_WINDOW = 4
const GAP_TIMEOUT_MIN_MS = 200
// A read fails after this long without new data: the retries of the sequential read in time.
const STALL_LIMIT_MS = (BURST_RETRIES + 1) * 1500
// A missing tail longer than this is burst again rather than read chunk by chunk.
const TAIL_BURST_BYTES = 4 * 110
// How many burst answers in a row may be lost before the stream is no longer recognised as ours.
const BURST_SEQ_WINDOW = 64
const TYPE_DIRECTORY = 68
const TYPE_SKIP = 83
// Tab (9) stays: it separates a file's name from its size.
// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTERS = /[\x00-\x08\x0a-\x1f]/g
const EMPTY = new Uint8Array(0)
const TEXT_DECODER = new TextDecoder()
const TEXT_ENCODER = new TextEncoder()
const NAK_NAMES = Object.fromEntries(Object.entries(NAK_CODES).map(([name, code]) => [code, name]))
const REAL_CLOCK = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (timer) => clearTimeout(timer),
  now: () => Date.now(),
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    table[n] = c >>> 0
  }
  return table
})()

// A matcher accepting the ACK of `opcode`; a NAK goes to onNak first (a value resolves, undefined
// falls through), then rejects with the NAK text for `op`.
function ack(opcode, op, onNak = () => undefined) {
  return (answer) => {
    if (answer.opcode === OPCODES.ACK) return answer.reqOpcode === opcode ? answer : false
    if (answer.opcode !== OPCODES.NAK) return false
    const handled = onNak({ code: answer.error, errno: answer.errno })
    if (handled !== undefined) return handled
    throw nakError(op, answer)
  }
}

// A read's matcher that takes only data placed where it was asked for: data elsewhere would leave
// a hole the result hides. Data placed past the size cap fails the read, as a size that large does.
function placedAt(offset, matcher) {
  return (answer) => {
    if (answer.opcode !== OPCODES.ACK || answer.reqOpcode !== OPCODES.ReadFile || answer.offset === offset) return matcher(answer)
    const end = answer.offset + answer.data.length
    if (end > MAX_FILE_SIZE) throw new Error(tooLargeText(end))
    return false
  }
}

function nakError(op, answer) {
  return new Error(nakText(op, answer.error, answer.errno))
}

// Out of sessions or file handles on the vehicle: worth a reset and another pass.
function isBusy({ code, errno }) {
  return code === NAK_CODES.NoSessionsAvailable || (code === NAK_CODES.FailErrno && (errno === 28 || errno === 24 || errno === 16))
}

const clamp = (value, min, max) => Math.min(max, Math.max(min, value))
const percent = (done, total) => Math.floor((done * 100) / total)
const utf8 = (text) => TEXT_ENCODER.encode(text)
const u32 = (data) => new DataView(data.buffer, data.byteOffset, 4).getUint32(0, true)

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const part of parts) {
    out.set(part, at)
    at += part.length
  }
  return out
}

// A byte buffer that grows with the data written into it, never past MAX_FILE_SIZE.
class GrowingBytes {
  #bytes = new Uint8Array(0)

  write(offset, data) {
    const end = offset + data.length
    if (end > MAX_FILE_SIZE) throw new Error(tooLargeText(end))
    if (end > this.#bytes.length) {
      const grown = new Uint8Array(Math.min(MAX_FILE_SIZE, Math.max(end, this.#bytes.length * 2, 4096)))
      grown.set(this.#bytes)
      this.#bytes = grown
    }
    this.#bytes.set(data, offset)
  }

  bytes(end) {
    const out = new Uint8Array(end)
    out.set(this.#bytes.subarray(0, end))
    return out
  }
}

// Received byte ranges [start, end), sorted, touching and overlapping ones merged.
class RangeSet {
  #ranges = []

  add(start, end) {
    const kept = []
    for (const r of this.#ranges) {
      if (r.end < start || r.start > end) kept.push(r)
      else {
        start = Math.min(start, r.start)
        end = Math.max(end, r.end)
      }
    }
    kept.push({ start, end })
    this.#ranges = kept.sort((a, b) => a.start - b.start)
  }

  coveredBelow(limit) {
    let sum = 0
    for (const r of this.#ranges) if (r.start < limit) sum += Math.min(r.end, limit) - r.start
    return sum
  }

  // Offsets of the chunks of `chunk` bytes missing below limit, in order.
  missingChunks(limit, chunk) {
    const out = []
    let at = 0
    for (const r of [...this.#ranges, { start: limit, end: limit }]) {
      const stop = Math.min(r.start, limit)
      for (let o = at; o < stop; o += chunk) out.push(o)
      at = Math.max(at, r.end)
      if (at >= limit) break
    }
    return out
  }

  // Where the missing range that runs up to limit starts (limit when nothing is missing there).
  missingTail(limit) {
    let at = 0
    for (const r of this.#ranges) if (r.start < limit) at = Math.max(at, r.end)
    return Math.min(at, limit)
  }

  // Whether [start, end) was received whole.
  holds(start, end) {
    return this.#ranges.some((r) => r.start <= start && r.end >= end)
  }
}
