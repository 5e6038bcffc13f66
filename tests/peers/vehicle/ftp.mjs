// MAVLink FTP server for the test vehicle: an in-memory file tree ("/", "@SYS", "@PARAM" and any
// other "@" root), a limited number of sessions, paced burst reads and scriptable faults.
//
//   const ftp = addFtpServer(vehicle, { files: { '/APM/LOGS/1.BIN': bytes }, maxSessions: 2 })
//   ftp.setFile('@PARAM/param.pck', () => buildPack())    // a function is called at each open
//   ftp.setFaults({ dropBurstChunks: [1], nak: { opcode: FTP_OPCODES.RemoveFile, code: FTP_NAK.FileProtected } })
//   ftp.remove()                                           // the vehicle answers no FTP at all
//
// Answers carry the request's sequence number + 1; the answers of a burst count on from there.

import { createPrng } from '../relay/relay.mjs'

export const FTP_OPCODES = Object.freeze({
  TerminateSession: 1, ResetSessions: 2, ListDirectory: 3, OpenFileRO: 4, ReadFile: 5, CreateFile: 6,
  WriteFile: 7, RemoveFile: 8, CreateDirectory: 9, RemoveDirectory: 10, OpenFileWO: 11, TruncateFile: 12,
  Rename: 13, CalcFileCRC32: 14, BurstReadFile: 15, ACK: 128, NAK: 129,
})

export const FTP_NAK = Object.freeze({
  None: 0, Fail: 1, FailErrno: 2, InvalidDataSize: 3, InvalidSession: 4, NoSessionsAvailable: 5, EOF: 6,
  UnknownCommand: 7, FileExists: 8, FileProtected: 9, FileNotFound: 10,
})

export const ERRNO = Object.freeze({ EISDIR: 21, ENOTEMPTY: 39 })

const DATA_SIZE = 239
const HEADER_SIZE = 12

// options: files {path: content}, dirs [path], maxSessions (3), burstChunksPerTick (8) and
// burstTickMs (10) pacing a burst, faults (see setFaults).
export function addFtpServer(vehicle, options = {}) {
  return new FtpServer(vehicle, options)
}

// CRC-32 as vehicles compute it for CalcFileCRC32: reflected 0xEDB88320, initial 0, no final
// inversion. Bit by bit, independent of the program's table-driven one.
export function vehicleCrc32(bytes) {
  let crc = 0
  for (const byte of bytes) {
    crc ^= byte
    for (let k = 0; k < 8; k++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1
  }
  return crc >>> 0
}

export class FtpServer {
  // Every request received, oldest first: {seq, session, opcode, size, offset, data, path}.
  requests = []
  #vehicle
  #options
  #files = new Map()
  #dirs = new Set(['/'])
  #sessions = new Map()
  #bursts = new Map()
  #faults = {}
  #nakUses = new Map()
  #random = Math.random
  #removed = false

  constructor(vehicle, options) {
    this.#vehicle = vehicle
    this.#options = { maxSessions: 3, burstChunksPerTick: 8, burstTickMs: 10, ...options }
    for (const [path, content] of Object.entries(options.files ?? {})) this.setFile(path, content)
    for (const path of options.dirs ?? []) this.mkdir(path)
    this.setFaults(options.faults)
    vehicle.handle('FILE_TRANSFER_PROTOCOL', (record) => this.#receive(record))
  }

  // content: bytes, text, a function returning bytes at each open, or null to remove the file.
  setFile(path, content) {
    path = normalize(path)
    if (content === null || content === undefined) this.#files.delete(path)
    else this.#files.set(path, typeof content === 'function' ? content : toBytes(content))
  }

  // The file's bytes now (a function is called), or null.
  file(path) {
    const content = this.#files.get(normalize(path))
    if (content === undefined) return null
    return typeof content === 'function' ? toBytes(content()) : content
  }

  mkdir(path) {
    this.#dirs.add(normalize(path))
  }

  isDirectory(path) {
    path = normalize(path)
    return this.#dirs.has(path) || [...this.#files.keys(), ...this.#dirs].some((p) => ancestors(p).includes(path))
  }

  get openSessions() { return this.#sessions.size }

  // faults (each optional): silent (answer nothing), delayMs (every answer that much later),
  // nak {opcode, code, errno, times} or a list of them (NAK those requests instead), dropBurstChunks
  // [index of an answer within each burst], dropBurstFraction with seed (burst answers lost at
  // random, the same ones for the same seed), wrongCrc (CalcFileCRC32 answers a wrong value).
  setFaults(faults = {}) {
    this.#faults = { ...faults }
    this.#nakUses.clear()
    this.#random = createPrng(faults.seed ?? 1)
  }

  remove() {
    this.#removed = true
    this.#bursts.clear()
    this.#vehicle.handle('FILE_TRANSFER_PROTOCOL', null)
  }

  #receive(record) {
    const payload = Uint8Array.from(record.fields.payload)
    const view = new DataView(payload.buffer)
    const size = payload[4]
    const data = payload.slice(HEADER_SIZE, HEADER_SIZE + Math.min(size, DATA_SIZE))
    const request = {
      seq: view.getUint16(0, true), session: payload[2], opcode: payload[3], size, offset: view.getUint32(8, true), data,
      path: normalize(new TextDecoder().decode(data.indexOf(0) >= 0 ? data.subarray(0, data.indexOf(0)) : data)),
    }
    this.requests.push(request)
    if (this.#faults.silent) return
    const scripted = this.#scriptedNak(request.opcode)
    const answer = scripted ? nak(scripted.code, scripted.errno) : this.#handle(request, record)
    if (answer) this.#answer(record, request, answer, request.seq + 1)
  }

  // The answer ({data, session, offset, nak}), or nothing when the request answers itself (bursts).
  #handle(request, record) {
    const { path } = request
    const O = FTP_OPCODES
    switch (request.opcode) {
      case O.TerminateSession:
        if (!this.#sessions.has(request.session)) return nak(FTP_NAK.InvalidSession)
        this.#closeSession(request.session)
        return {}
      case O.ResetSessions:
        for (const id of [...this.#sessions.keys()]) this.#closeSession(id)
        return {}
      case O.ListDirectory: {
        if (!this.isDirectory(path)) return nak(FTP_NAK.FileNotFound)
        const entries = this.#entries(path).slice(request.offset)
        if (entries.length === 0) return nak(FTP_NAK.EOF)
        let text = ''
        for (const entry of entries) {
          if (new TextEncoder().encode(text + entry).length > DATA_SIZE) break
          text += entry
        }
        return { data: new TextEncoder().encode(text) }
      }
      case O.OpenFileRO:
        if (this.isDirectory(path)) return nak(FTP_NAK.FailErrno, ERRNO.EISDIR)
        if (!this.#files.has(path)) return nak(FTP_NAK.FileNotFound)
        return this.#openSession(path, 'read', this.file(path))
      case O.ReadFile:
      case O.BurstReadFile: {
        const session = this.#session(request, 'read')
        if (!session) return nak(FTP_NAK.InvalidSession)
        this.#bursts.delete(request.session)
        if (request.offset >= session.bytes.length) return nak(FTP_NAK.EOF)
        if (request.opcode === O.BurstReadFile) return this.#streamBurst(request, record, session)
        return { data: session.bytes.subarray(request.offset, request.offset + Math.min(request.size || DATA_SIZE, DATA_SIZE)) }
      }
      case O.CreateFile:
        if (this.isDirectory(path)) return nak(FTP_NAK.FailErrno, ERRNO.EISDIR)
        if (!this.#parentExists(path)) return nak(FTP_NAK.FileNotFound)
        this.#files.set(path, new Uint8Array(0))
        return this.#openSession(path, 'write')
      case O.OpenFileWO:
        if (!this.#files.has(path)) return nak(FTP_NAK.FileNotFound)
        return this.#openSession(path, 'write')
      case O.WriteFile: {
        const session = this.#session(request, 'write')
        if (!session) return nak(FTP_NAK.InvalidSession)
        const old = this.file(session.path) ?? new Uint8Array(0)
        const grown = new Uint8Array(Math.max(old.length, request.offset + request.data.length))
        grown.set(old)
        grown.set(request.data, request.offset)
        this.#files.set(session.path, grown)
        return {}
      }
      case O.TruncateFile: {
        if (!this.#files.has(path)) return nak(FTP_NAK.FileNotFound)
        const cut = new Uint8Array(request.offset)
        cut.set(this.file(path).subarray(0, request.offset))
        this.#files.set(path, cut)
        return {}
      }
      case O.RemoveFile:
        if (this.isDirectory(path)) return nak(FTP_NAK.FailErrno, ERRNO.EISDIR)
        if (!this.#files.delete(path)) return nak(FTP_NAK.FileNotFound)
        return {}
      case O.CreateDirectory:
        if (this.#files.has(path) || this.isDirectory(path)) return nak(FTP_NAK.FileExists)
        if (!this.#parentExists(path)) return nak(FTP_NAK.FileNotFound)
        this.#dirs.add(path)
        return {}
      case O.RemoveDirectory:
        if (!this.isDirectory(path)) return nak(FTP_NAK.FileNotFound)
        if (this.#entries(path).length > 0) return nak(FTP_NAK.FailErrno, ERRNO.ENOTEMPTY)
        if (ancestors(path).length === 0) return nak(FTP_NAK.FileProtected)
        this.#dirs.delete(path)
        return {}
      case O.Rename: {
        const cut = request.data.indexOf(0)
        if (cut < 0) return nak(FTP_NAK.InvalidDataSize)
        const to = normalize(new TextDecoder().decode(request.data.subarray(cut + 1)))
        if (!this.#files.has(path) && !this.isDirectory(path)) return nak(FTP_NAK.FileNotFound)
        if (this.#files.has(to) || this.isDirectory(to)) return nak(FTP_NAK.FileExists)
        if (!this.#parentExists(to)) return nak(FTP_NAK.FileNotFound)
        this.#move(path, to)
        return {}
      }
      case O.CalcFileCRC32: {
        if (!this.#files.has(path)) return nak(FTP_NAK.FileNotFound)
        const crc = vehicleCrc32(this.file(path))
        return { data: u32(this.#faults.wrongCrc ? (crc ^ 0x5a5a5a5a) >>> 0 : crc) }
      }
      default:
        return nak(FTP_NAK.UnknownCommand)
    }
  }

  // Moves a file, or a directory with everything below it.
  #move(from, to) {
    const rebase = (p) => (p === from ? to : p.startsWith(from + '/') ? to + p.slice(from.length) : p)
    this.#files = new Map([...this.#files].map(([p, content]) => [rebase(p), content]))
    this.#dirs = new Set([...this.#dirs].map(rebase))
  }

  #answer(record, request, answer, seq) {
    const payload = new Uint8Array(HEADER_SIZE + DATA_SIZE)
    const view = new DataView(payload.buffer)
    const data = answer.data ?? []
    view.setUint16(0, seq & 0xffff, true)
    payload[2] = answer.session ?? request.session
    payload[3] = answer.nak ? FTP_OPCODES.NAK : FTP_OPCODES.ACK
    payload[4] = data.length
    payload[5] = request.opcode
    payload[6] = answer.burstComplete ? 1 : 0
    view.setUint32(8, answer.offset ?? request.offset, true)
    payload.set(data, HEADER_SIZE)
    const send = () => {
      if (this.#removed || this.#faults.silent) return
      this.#vehicle.send('FILE_TRANSFER_PROTOCOL', { targetNetwork: 0, targetSystem: record.sysid, targetComponent: record.compid, payload: [...payload] })
    }
    if (this.#faults.delayMs > 0) this.#vehicle.later(this.#faults.delayMs, send)
    else send()
  }

  #scriptedNak(opcode) {
    const rules = [].concat(this.#faults.nak ?? [])
    const rule = rules.find((r) => r.opcode === opcode && (this.#nakUses.get(r) ?? 0) < (r.times ?? Infinity))
    if (rule) this.#nakUses.set(rule, (this.#nakUses.get(rule) ?? 0) + 1)
    return rule
  }

  #openSession(path, mode, bytes) {
    if (this.#sessions.size >= this.#options.maxSessions) return nak(FTP_NAK.NoSessionsAvailable)
    let id = 0
    while (this.#sessions.has(id)) id++
    this.#sessions.set(id, { path, mode, bytes })
    return { session: id, data: mode === 'read' ? u32(bytes.length) : [] }
  }

  #session(request, mode) {
    const session = this.#sessions.get(request.session)
    return session && session.mode === mode ? session : null
  }

  #closeSession(id) {
    this.#sessions.delete(id)
    this.#bursts.delete(id)
  }

  // Entries of a directory, directories first, each by name; query variants stay hidden.
  #entries(dir) {
    const dirs = new Set()
    const files = []
    for (const path of [...this.#files.keys(), ...this.#dirs]) {
      const chain = [path, ...ancestors(path)]
      const index = chain.indexOf(dir)
      if (index <= 0) continue
      const child = chain[index - 1]
      if (child === path && this.#files.has(path)) {
        if (!path.includes('?')) files.push({ name: basename(path), size: this.file(path).length })
      } else dirs.add(basename(child))
    }
    return [
      ...[...dirs].sort().map((name) => `D${name}\0`),
      ...files.sort((a, b) => (a.name < b.name ? -1 : 1)).map((f) => `F${f.name}\t${f.size}\0`),
    ]
  }

  #streamBurst(request, record, session) {
    const token = {}
    this.#bursts.set(request.session, token)
    const chunk = Math.min(request.size || DATA_SIZE, DATA_SIZE)
    const { bytes } = session
    const drops = new Set(this.#faults.dropBurstChunks ?? [])
    const fraction = this.#faults.dropBurstFraction ?? 0
    let offset = request.offset
    let index = 0
    const tick = () => {
      if (this.#removed || this.#bursts.get(request.session) !== token) return
      for (let n = 0; n < this.#options.burstChunksPerTick && offset < bytes.length; n++) {
        const last = offset + chunk >= bytes.length
        const lost = drops.has(index) || (fraction > 0 && this.#random() < fraction)
        if (!lost) this.#answer(record, request, { offset, data: bytes.subarray(offset, offset + chunk), burstComplete: last }, request.seq + 1 + index)
        offset += chunk
        index++
      }
      if (offset < bytes.length) this.#vehicle.later(this.#options.burstTickMs, tick)
      else this.#bursts.delete(request.session)
    }
    tick()
  }

  #parentExists(path) {
    const parent = ancestors(path)[0]
    return parent !== undefined && this.isDirectory(parent)
  }
}

function nak(code, errno) {
  return { nak: true, data: errno === undefined ? [code] : [code, errno] }
}

function u32(n) {
  return [n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, n >>> 24]
}

function toBytes(content) {
  if (typeof content === 'string') return new TextEncoder().encode(content)
  return content instanceof Uint8Array ? Uint8Array.from(content) : Uint8Array.from(content ?? [])
}

// One slash between parts, none at the end (but "/" itself).
function normalize(path) {
  const single = path.replace(/\/{2,}/g, '/')
  return single.length > 1 && single.endsWith('/') ? single.slice(0, -1) : single || '/'
}

// Parent, grandparent, ... up to the root ("/" or an "@" root such as "@SYS").
function ancestors(path) {
  const out = []
  for (let p = path; ;) {
    const cut = p.lastIndexOf('/')
    if (cut < 0 || p === '/') return out
    p = cut === 0 ? '/' : p.slice(0, cut)
    out.push(p)
  }
}

function basename(path) {
  return path.slice(path.lastIndexOf('/') + 1)
}
