// DataFlash (.bin) logs into column arrays per message type, in two passes: the first counts the
// messages of every type, so that the second can write each field straight into a typed array of
// its final size.
//
//   const result = parseDataflash(bytes, { onProgress })                    // one whole buffer
//   const result = await parseDataflashSlices(() => slices, size, { onProgress })
//                 // slices: a (sync or async) iterable of Uint8Array pieces of the file in order,
//                 // asked for once per pass; a message may straddle two pieces
//
// result: { formats, messages, metadata } (see finish() below); transferList(result) lists the
// buffers of its numeric columns.
//
// Every FMT record is compiled once into a reader plan (a code and an offset per field); both
// passes meet the FMT records in file order, so a type that is described again later is read with
// the description in force at each message, and both passes agree on every step. An FMT whose
// length is below the header or whose fields do not fit in that length is ignored.

const HEAD1 = 0xa3
const HEAD2 = 0x95
const FMT_TYPE = 128
const FMT_LENGTH = 89
const HEADER = 3

// Field codes of the reader plans; SIZES and KINDS by code.
const B_I8 = 0
const B_U8 = 1
const B_I16 = 2
const B_U16 = 3
const B_I32 = 4
const B_U32 = 5
const B_F32 = 6
const B_F64 = 7
const B_I16C = 8
const B_U16C = 9
const B_I32C = 10
const B_U32C = 11
const B_LATLNG = 12
const B_I64 = 13
const B_U64 = 14
const B_TEXT4 = 15
const B_TEXT16 = 16
const B_TEXT64 = 17
const B_I16X32 = 18
const B_BYTES64 = 19

const CODES = {
  b: B_I8, B: B_U8, M: B_U8, h: B_I16, H: B_U16, i: B_I32, I: B_U32, f: B_F32, d: B_F64,
  c: B_I16C, C: B_U16C, e: B_I32C, E: B_U32C, L: B_LATLNG, q: B_I64, Q: B_U64,
  n: B_TEXT4, N: B_TEXT16, Z: B_TEXT64, a: B_I16X32, A: B_BYTES64,
}
const SIZES = [1, 1, 2, 2, 4, 4, 4, 8, 2, 2, 4, 4, 4, 8, 8, 4, 16, 64, 64, 64]

// Column kinds. 32-bit integers (also those scaled by 100) and positions keep every digit in
// 64-bit floats.
const F32 = 'f32'
const F64 = 'f64'
const TEXT = 'text'
const I16_ARRAYS = 'int16 arrays'
const BYTE_ARRAYS = 'byte arrays'
const KINDS = [F32, F32, F32, F32, F64, F64, F32, F64, F32, F32, F64, F64, F64, F64, F64, TEXT, TEXT, TEXT, I16_ARRAYS, BYTE_ARRAYS]
const WIDE_NAMES = new Set(['TimeUS', 'Lat', 'Lng', 'GMS', 'GWk', 'T'])

const FIRMWARE_NAMES = ['ArduCopter', 'ArduPlane', 'APMrover2', 'ArduSub', 'Rover']
const GPS_EPOCH_MS = Date.UTC(1980, 0, 6)
const WEEK_MS = 7 * 24 * 3600 * 1000
const TWO_32 = 4294967296
// A straddling message is joined from the end of one piece and this much of the next: more than
// the longest message (255 bytes) and the FMT record.
const JOIN_BYTES = 512

export function parseDataflash(bytes, { onProgress } = {}) {
  if (!(bytes instanceof ArrayBuffer) && !ArrayBuffer.isView(bytes)) throw new TypeError('A log is an ArrayBuffer or a view of one')
  const view = bytes instanceof Uint8Array ? bytes : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes)
  const parse = new Parse(view.length, onProgress)
  parse.runPass(COUNT, [view])
  parse.allocate()
  parse.runPass(DECODE, [view])
  return parse.finish()
}

export async function parseDataflashSlices(slices, size, { onProgress } = {}) {
  const parse = new Parse(size, onProgress)
  await parse.runPassAsync(COUNT, slices())
  parse.allocate()
  await parse.runPassAsync(DECODE, slices())
  return parse.finish()
}

// The buffers of every numeric and byte-array column, for a transfer instead of a copy.
export function transferList(result) {
  const list = new Set()
  for (const record of Object.values(result.messages)) {
    for (const column of Object.values(record)) {
      if (ArrayBuffer.isView(column)) list.add(column.buffer)
    }
  }
  return [...list]
}

const COUNT = 1
const DECODE = 2

class Parse {
  constructor(size, onProgress) {
    this.size = size
    this.onProgress = onProgress
    this.lastPercent = -1
    this.plans = [] // every valid FMT in file order; null for one that was ignored
    this.current = new Array(256).fill(null) // type id → plan in force
    this.fmtSeen = 0
    this.records = null
    this.total = 0
    this.pass = COUNT
    this.nextMark = 0
  }

  post(percent) {
    if (percent === this.lastPercent) return
    this.lastPercent = percent
    this.onProgress?.(percent)
  }

  startPass(pass) {
    this.pass = pass
    this.current.fill(null)
    this.fmtSeen = 0
    this.step = Math.max(1, Math.floor(this.size / (pass === COUNT ? 10 : 20)))
    this.nextMark = this.step
  }

  // Progress at file position p: up to 29 while counting, 35..95 while decoding.
  progress(p) {
    while (this.nextMark <= p) this.nextMark += this.step
    const share = this.size ? p / this.size : 1
    this.post(this.pass === COUNT ? Math.min(29, Math.round(share * 30)) : Math.min(95, 35 + Math.floor(share * 60)))
  }

  runPass(pass, pieces) {
    this.startPass(pass)
    const joiner = new Joiner(this)
    for (const piece of pieces) joiner.add(piece)
  }

  async runPassAsync(pass, pieces) {
    this.startPass(pass)
    const joiner = new Joiner(this)
    for await (const piece of pieces) joiner.add(piece)
  }

  // Scans bytes[from ..] for messages starting before limit; returns where it stopped: at limit or
  // where the next step needs more bytes than the buffer holds. base: the file position of bytes[0].
  scan(bytes, from, limit, base) {
    return this.pass === COUNT ? this.countScan(bytes, from, limit, base) : this.decodeScan(bytes, from, limit, base)
  }

  countScan(bytes, p, limit, base) {
    const end = bytes.length
    const current = this.current
    let mark = this.nextMark - base
    while (p < limit && p + HEADER <= end) {
      if (p >= mark) {
        this.progress(base + p)
        mark = this.nextMark - base
      }
      if (bytes[p] !== HEAD1 || bytes[p + 1] !== HEAD2) {
        p++
        continue
      }
      const type = bytes[p + 2]
      if (type === FMT_TYPE) {
        if (p + FMT_LENGTH > end) break
        this.registerFmt(bytes, p)
        p += FMT_LENGTH
        continue
      }
      const plan = current[type]
      if (plan === null) {
        p += HEADER
        continue
      }
      if (p + plan.length > end) break
      plan.count++
      p += plan.length
    }
    return p
  }

  registerFmt(bytes, p) {
    const index = this.fmtSeen++
    let plan
    if (this.pass === COUNT) {
      plan = compileFmt(bytes, p)
      this.plans.push(plan)
    } else {
      plan = this.plans[index]
    }
    if (plan !== null && plan.typeId !== FMT_TYPE) this.current[plan.typeId] = plan
  }

  // Every plan with messages gets the columns of its name's record; one name described by several
  // FMT records shares the record, a label keeping one column (64-bit when any description asks).
  allocate() {
    this.post(30)
    const byName = new Map()
    for (const plan of this.plans) {
      if (plan === null || plan.count === 0) continue
      if (!byName.has(plan.name)) byName.set(plan.name, [])
      byName.get(plan.name).push(plan)
    }
    this.records = new Map()
    for (const [name, plans] of byName) {
      const count = plans.reduce((sum, plan) => sum + plan.count, 0)
      const kinds = new Map()
      for (const plan of plans) {
        plan.fieldLabels.forEach((label, f) => {
          const kind = plan.kinds[f]
          const had = kinds.get(label)
          if (had === undefined) kinds.set(label, kind)
          else if (had === F32 && kind === F64) kinds.set(label, F64)
        })
      }
      const sameLabels = plans.every((plan) => plan.fieldLabels.length === kinds.size)
      const columns = Object.create(null)
      for (const [label, kind] of kinds) columns[label] = newColumn(kind, count, !sameLabels)
      const record = { name, count, row: 0, columns, last: plans.at(-1) }
      for (const plan of plans) {
        plan.record = record
        plan.targets = plan.fieldLabels.map((label, f) => {
          const kind = kinds.get(label)
          const fits = kind === plan.kinds[f] || (kind === F64 && plan.kinds[f] === F32)
          return fits ? columns[label] : null
        })
      }
      this.records.set(name, record)
    }
    this.post(35)
  }

  decodeScan(bytes, p, limit, base) {
    const end = bytes.length
    const current = this.current
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
    let mark = this.nextMark - base
    while (p < limit && p + HEADER <= end) {
      if (p >= mark) {
        this.progress(base + p)
        mark = this.nextMark - base
      }
      if (bytes[p] !== HEAD1 || bytes[p + 1] !== HEAD2) {
        p++
        continue
      }
      const type = bytes[p + 2]
      if (type === FMT_TYPE) {
        if (p + FMT_LENGTH > end) break
        this.registerFmt(bytes, p)
        p += FMT_LENGTH
        continue
      }
      const plan = current[type]
      if (plan === null) {
        p += HEADER
        continue
      }
      if (p + plan.length > end) break
      const record = plan.record
      if (record !== null && record.row < record.count) {
        decodeMessage(plan, record.row, bytes, view, p)
        record.row++
        this.total++
      }
      p += plan.length
    }
    return p
  }

  finish() {
    const formats = Object.create(null)
    const messages = Object.create(null)
    for (const [name, record] of this.records) {
      const { typeId, length, formatStr, labels } = record.last
      formats[name] = { typeId, length, formatStr, labels }
      const out = Object.create(null)
      out.count = record.row
      for (const label in record.columns) {
        const column = record.columns[label]
        out[label] = record.row === record.count ? column : column.slice(0, record.row)
      }
      messages[name] = out
    }
    const metadata = summarize(messages)
    this.post(100)
    return { formats, messages, metadata }
  }
}

// Feeds the pieces of a file to a pass: the unread end of one piece is joined with the start of
// the next, so messages across the seam are read whole, and the rest of the piece is scanned in
// place.
class Joiner {
  constructor(parse) {
    this.parse = parse
    this.tail = new Uint8Array(0)
    this.tailAt = 0 // file position of tail[0]
  }

  add(piece) {
    const parse = this.parse
    const tail = this.tail
    const pieceAt = this.tailAt + tail.length
    if (tail.length === 0) {
      const p = parse.scan(piece, 0, piece.length, pieceAt)
      this.keep(piece, p, pieceAt)
      return
    }
    const take = Math.min(piece.length, JOIN_BYTES)
    const joint = new Uint8Array(tail.length + take)
    joint.set(tail)
    joint.set(piece.subarray(0, take), tail.length)
    if (take === piece.length) {
      const p = parse.scan(joint, 0, joint.length, this.tailAt)
      this.keep(joint, p, this.tailAt)
      return
    }
    const p = parse.scan(joint, 0, tail.length, this.tailAt)
    if (p < tail.length) {
      // Not reached with messages of at most 255 bytes; kept general all the same.
      const rest = new Uint8Array(joint.length - p + piece.length - take)
      rest.set(joint.subarray(p))
      rest.set(piece.subarray(take), joint.length - p)
      this.tail = rest
      this.tailAt += p
      return
    }
    const q = parse.scan(piece, p - tail.length, piece.length, pieceAt)
    this.keep(piece, q, pieceAt)
  }

  keep(bytes, p, at) {
    this.tail = bytes.subarray(p)
    this.tailAt = at + p
  }
}

// An FMT record as a reader plan, or null when it cannot be read safely.
function compileFmt(bytes, p) {
  const typeId = bytes[p + 3]
  const length = bytes[p + 4]
  const name = latin(bytes, p + 5, 4)
  const formatStr = latin(bytes, p + 9, 16)
  const labels = latin(bytes, p + 25, 64).split(',').filter((label) => label !== '')
  const pairs = Math.min(labels.length, formatStr.length)
  const codes = []
  const offsets = []
  const fieldLabels = []
  const kinds = []
  let offset = HEADER
  for (let f = 0; f < pairs; f++) {
    const code = CODES[formatStr[f]]
    // An unknown character has no known size: the fields from it on are not read.
    if (code === undefined) break
    codes.push(code)
    offsets.push(offset)
    offset += SIZES[code]
    const label = labels[f]
    fieldLabels.push(label)
    kinds.push(WIDE_NAMES.has(label) && KINDS[code] === F32 ? F64 : KINDS[code])
  }
  if (length < HEADER || offset > length) return null
  return {
    typeId, length, name, formatStr, labels,
    codes: Uint8Array.from(codes), offsets: Int32Array.from(offsets), fieldLabels, kinds,
    count: 0, record: null, targets: null,
  }
}

function newColumn(kind, count, holes) {
  if (kind === F32 || kind === F64) {
    const column = kind === F32 ? new Float32Array(count) : new Float64Array(count)
    if (holes) column.fill(NaN)
    return column
  }
  return new Array(count).fill(kind === TEXT ? '' : null)
}

// One message's fields into row `row` of its plan's columns.
function decodeMessage(plan, row, bytes, view, p) {
  const codes = plan.codes
  const offsets = plan.offsets
  const targets = plan.targets
  for (let f = 0; f < codes.length; f++) {
    const column = targets[f]
    if (column === null) continue
    const o = p + offsets[f]
    switch (codes[f]) {
      case B_I8: column[row] = view.getInt8(o); break
      case B_U8: column[row] = bytes[o]; break
      case B_I16: column[row] = view.getInt16(o, true); break
      case B_U16: column[row] = view.getUint16(o, true); break
      case B_I32: column[row] = view.getInt32(o, true); break
      case B_U32: column[row] = view.getUint32(o, true); break
      case B_F32: column[row] = view.getFloat32(o, true); break
      case B_F64: column[row] = view.getFloat64(o, true); break
      case B_I16C: column[row] = view.getInt16(o, true) / 100; break
      case B_U16C: column[row] = view.getUint16(o, true) / 100; break
      case B_I32C: column[row] = view.getInt32(o, true) / 100; break
      case B_U32C: column[row] = view.getUint32(o, true) / 100; break
      case B_LATLNG: column[row] = view.getInt32(o, true) / 1e7; break
      case B_I64: column[row] = view.getInt32(o + 4, true) * TWO_32 + view.getUint32(o, true); break
      case B_U64: column[row] = view.getUint32(o + 4, true) * TWO_32 + view.getUint32(o, true); break
      case B_TEXT4: column[row] = latin(bytes, o, 4); break
      case B_TEXT16: column[row] = latin(bytes, o, 16); break
      case B_TEXT64: column[row] = latin(bytes, o, 64); break
      case B_I16X32: {
        const values = new Int16Array(32)
        for (let k = 0; k < 32; k++) values[k] = view.getInt16(o + 2 * k, true)
        column[row] = values
        break
      }
      case B_BYTES64: column[row] = bytes.slice(o, o + 64); break
    }
  }
}

// Windows-1252 differs from Latin-1 in 0x80..0x9F; bytes it leaves undefined keep their code.
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
]

// A fixed-size text field: one character per byte, every NUL left out.
export function latin(bytes, at, size) {
  let text = ''
  for (let k = at; k < at + size; k++) {
    const b = bytes[k]
    if (b === 0) continue
    text += String.fromCharCode(b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] : b)
  }
  return text
}

function summarize(messages) {
  let durationUs = 0
  let totalMessages = 0
  for (const name in messages) {
    const record = messages[name]
    totalMessages += record.count
    const times = record.TimeUS
    if (ArrayBuffer.isView(times) && record.count > 1) durationUs = Math.max(durationUs, times[record.count - 1] - times[0])
  }
  return {
    durationUs,
    totalMessages,
    firmware: firmwareOf(messages.MSG),
    startTimeUtc: startTimeOf(messages.GPS),
    modes: rowsOf(messages.MODE, ['TimeUS', 'Mode'], (m, i) => ({ timeUs: m.TimeUS[i], mode: (m.ModeNum ?? m.Mode)[i] })),
    events: rowsOf(messages.EV, ['TimeUS', 'Id'], (m, i) => ({ timeUs: m.TimeUS[i], id: m.Id[i] })),
    errors: rowsOf(messages.ERR, ['TimeUS', 'Subsys'], (m, i) => ({ timeUs: m.TimeUS[i], subsys: m.Subsys[i], code: m.ECode ? m.ECode[i] : 0 })),
    params: paramsOf(messages.PARM),
  }
}

function firmwareOf(msg) {
  const texts = msg?.Message
  if (!Array.isArray(texts)) return ''
  for (const text of texts.slice(0, 10)) {
    if (typeof text === 'string' && FIRMWARE_NAMES.some((name) => text.includes(name))) return text.trim()
  }
  return ''
}

// GPS time of the first fix (GWk above 0): logs often start before the receiver has one.
function startTimeOf(gps) {
  if (!gps || !ArrayBuffer.isView(gps.GWk) || !ArrayBuffer.isView(gps.GMS)) return null
  for (let i = 0; i < gps.count; i++) {
    if (gps.GWk[i] > 0) return GPS_EPOCH_MS + gps.GWk[i] * WEEK_MS + gps.GMS[i]
  }
  return null
}

function rowsOf(record, needed, row) {
  if (!record || needed.some((label) => !(label in record))) return []
  const out = new Array(record.count)
  for (let i = 0; i < record.count; i++) out[i] = row(record, i)
  return out
}

function paramsOf(parm) {
  const params = Object.create(null)
  if (!parm || !Array.isArray(parm.Name) || !parm.Value) return params
  for (let i = 0; i < parm.count; i++) {
    if (parm.Name[i]) params[parm.Name[i]] = parm.Value[i]
  }
  return params
}
