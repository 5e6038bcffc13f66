// DataFlash (.bin) onboard logs of a simulated copter flight, from a seed: the FMT records first
// (FMT, FMTU, UNIT, MULT, then every type), parameters and the firmware banner, then IMU at
// 400 Hz, ATT at 50 Hz, GPS at 5 Hz, BARO, RCIN, RCOU, BAT, VIBE and CTUN at 10 Hz, POWR at 1 Hz,
// MODE, EV, ERR and MSG at their moments, and a type whose label and texts are markup and
// formulas. Written in 4 MiB blocks, so several GB need no memory. Builders for crafted files too.
//
//   const { bytes, manifest } = dataflashBytes({ seconds: 60, seed: 1 })   // or { size: 200_000 }
//   const manifest = writeDataflash({ out: '/tmp/f.bin', size: 1.2e9, seed: 1 })
//   node tests/peers/vehicle/dataflash.mjs --out f.bin --size 1.2G --seed 1   (or --seconds 600)
//   fmt({ type: 200, name: 'TEST', format: 'QI', labels: 'TimeUS,Val' }), message(200, 'QI', [1, 2])
//   CRAFTED.fmtReplaced() ...  // small files for the parser's edge cases
//
// manifest: { bytes, seconds, counts: { NAME: messages written }, firmware, startTimeUtc,
// modes: [{ timeUs, mode }], params: { NAME: value } }.

import { closeSync, openSync, writeSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

import { MARKUP_TEXT } from './tlog.mjs'

export { MARKUP_TEXT }

const SIZES = { b: 1, B: 1, M: 1, h: 2, H: 2, i: 4, I: 4, f: 4, d: 8, c: 2, C: 2, e: 4, E: 4, L: 4, q: 8, Q: 8, n: 4, N: 16, Z: 64, a: 64, A: 64 }
const FMT_TYPE = 128
const BLOCK_BYTES = 4 * 1024 * 1024
const TICK_US = 2500 // 400 Hz
export const GPS_WEEK = 2400
export const FIRMWARE = 'ArduCopter V4.5.7 (2a3dc4b7)'
export const FORMULA_TEXT = '=HYPERLINK("http://x","y")'
export const MARKUP_LABEL = MARKUP_TEXT
const NO_FIX_S = 3
const START = { lat: 22.378, lng: 113.548, alt: 20 }

// name → [type id, format, labels]
export const TYPES = {
  FMTU: [64, 'QBNN', 'TimeUS,FmtType,UnitIds,MultIds'],
  UNIT: [65, 'QbZ', 'TimeUS,Id,Label'],
  MULT: [66, 'Qbd', 'TimeUS,Id,Mult'],
  PARM: [67, 'QNff', 'TimeUS,Name,Value,Default'],
  MSG: [68, 'QZ', 'TimeUS,Message'],
  MODE: [69, 'QMBB', 'TimeUS,Mode,ModeNum,Rsn'],
  EV: [70, 'QB', 'TimeUS,Id'],
  ERR: [71, 'QBB', 'TimeUS,Subsys,ECode'],
  IMU: [72, 'QBffffffIIf', 'TimeUS,I,GyrX,GyrY,GyrZ,AccX,AccY,AccZ,EG,EA,Temp'],
  ATT: [73, 'QccccCCff', 'TimeUS,DesRoll,Roll,DesPitch,Pitch,DesYaw,Yaw,ErrRP,ErrYaw'],
  GPS: [74, 'QBBIHBcLLefffB', 'TimeUS,I,Status,GMS,GWk,NSats,HDop,Lat,Lng,Alt,Spd,GCrs,VZ,U'],
  BARO: [75, 'QBffcf', 'TimeUS,I,Alt,Press,Temp,CRt'],
  RCIN: [76, 'QHHHHHHHHHHHHHH', 'TimeUS,C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12,C13,C14'],
  RCOU: [77, 'QHHHHHHHHHHHHHH', 'TimeUS,C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12,C13,C14'],
  BAT: [78, 'QBfffffcf', 'TimeUS,I,Volt,VoltR,Curr,CurrTot,EnrgTot,Temp,Res'],
  VIBE: [79, 'QBfffI', 'TimeUS,IMU,VibeX,VibeY,VibeZ,Clip'],
  POWR: [80, 'QffHHB', 'TimeUS,Vcc,VServo,Flags,AccFlags,Safety'],
  CTUN: [81, 'Qfffffffcc', 'TimeUS,ThI,ABst,ThO,ThH,DAlt,Alt,BAlt,DCRt,CRt'],
  MKUP: [82, 'QfZ', `TimeUS,${MARKUP_LABEL},=Note`],
}

const UNITS = [[115, 's'], [100, 'deg'], [109, 'm'], [118, 'V'], [65, 'A'], [80, 'Pa'], [79, 'degC'], [45, '']]
const MULTS = [[70, 1e-6], [66, 1e-2], [73, 1e-7], [45, 0], [63, 1]]
const UNIT_IDS = { ATT: ['sdddddd--', 'FBBBBBB--'], GPS: ['s--s----ddm---', 'F--F---GGB----'], BARO: ['s-mPO-', 'F-----'] }
export const PARAMS = { ARMING_CHECK: 1, BATT_CAPACITY: 5200, FRAME_CLASS: 1, INS_ACCEL_FILTER: 20, LOG_BITMASK: 176126, SERIAL1_BAUD: 57 }
// Mode changes within each ten-minute flight (copter mode numbers).
const MODE_PLAN = [[0, 0], [5, 5], [30, 3], [480, 6], [570, 9]]
const LAP_S = 600

// ---- builders -------------------------------------------------------------------------------

export function fmtLength(format) {
  let length = 3
  for (const ch of format) length += SIZES[ch] ?? 0
  return length
}

// An FMT record; length defaults to the one the format needs.
export function fmt({ type, name, format, labels, length = fmtLength(format) }) {
  const out = Buffer.alloc(89)
  out[0] = 0xa3
  out[1] = 0x95
  out[2] = FMT_TYPE
  out[3] = type
  out[4] = length
  out.write(name, 5, 4, 'latin1')
  out.write(format, 9, 16, 'latin1')
  out.write(labels, 25, 64, 'latin1')
  return out
}

// One message of `type` with its fields in format order. Values are given as the reader gives
// them back: degrees for L, units for c/C/e/E (×100 on the wire), texts as strings, a as 32
// integers, A as 64 bytes.
export function message(type, format, values) {
  const out = Buffer.alloc(fmtLength(format))
  out[0] = 0xa3
  out[1] = 0x95
  out[2] = type
  let o = 3
  ;[...format].forEach((ch, f) => {
    o = put(out, o, ch, values[f])
  })
  return out
}

function put(out, o, ch, value) {
  switch (ch) {
    case 'b': out.writeInt8(value, o); break
    case 'B': case 'M': out.writeUInt8(value, o); break
    case 'h': out.writeInt16LE(value, o); break
    case 'H': out.writeUInt16LE(value, o); break
    case 'i': out.writeInt32LE(value, o); break
    case 'I': out.writeUInt32LE(value, o); break
    case 'f': out.writeFloatLE(value, o); break
    case 'd': out.writeDoubleLE(value, o); break
    case 'c': out.writeInt16LE(Math.round(value * 100), o); break
    case 'C': out.writeUInt16LE(Math.round(value * 100), o); break
    case 'e': out.writeInt32LE(Math.round(value * 100), o); break
    case 'E': out.writeUInt32LE(Math.round(value * 100), o); break
    case 'L': out.writeInt32LE(Math.round(value * 1e7), o); break
    case 'q': out.writeBigInt64LE(BigInt(value), o); break
    case 'Q': out.writeBigUInt64LE(BigInt(value), o); break
    case 'n': case 'N': case 'Z': out.write(String(value ?? ''), o, SIZES[ch], 'latin1'); break
    case 'a': (value ?? []).forEach((v, k) => out.writeInt16LE(v, o + 2 * k)); break
    case 'A': Buffer.from(value ?? []).copy(out, o, 0, 64); break
    default: throw new Error(`no format character ${ch}`)
  }
  return o + SIZES[ch]
}

// The FMT records of the default mix, FMT's own first.
export function headerRecords() {
  const records = [fmt({ type: FMT_TYPE, name: 'FMT', format: 'BBnNZ', labels: 'Type,Length,Name,Format,Columns', length: 89 })]
  for (const [name, [type, format, labels]] of Object.entries(TYPES)) records.push(fmt({ type, name, format, labels }))
  return records
}

// Small files for the parser's edge cases, each a Buffer.
export const CRAFTED = {
  // 32-bit integers beyond a 32-bit float's 24 bits, and positions to the last digit.
  wideIntegers: () => Buffer.concat([
    fmt({ type: 1, name: 'WIDE', format: 'QiILe', labels: 'TimeUS,Sig,Uns,Pos,Cent' }),
    message(1, 'QiILe', [1, 16_777_217, 4_294_967_295, -179.9999999, 167_772.17]),
    message(1, 'QiILe', [2, -2_147_483_648, 16_777_217, 89.1234567, -21_474_836.48]),
  ]),
  // An FMT of length 0 (would step by nothing), then a good type after it.
  fmtLengthZero: () => Buffer.concat([
    fmt({ type: 1, name: 'ZERO', format: 'QI', labels: 'TimeUS,Val', length: 0 }),
    message(1, 'QI', [1, 7]),
    fmt({ type: 2, name: 'GOOD', format: 'QB', labels: 'TimeUS,Val' }),
    message(2, 'QB', [5, 9]),
  ]),
  // Fields needing 12 bytes in messages declared 7 long, the last one at the very end of the file.
  fieldsPastLength: () => Buffer.concat([
    fmt({ type: 1, name: 'LONG', format: 'QI', labels: 'TimeUS,Val', length: 7 }),
    Buffer.from([0xa3, 0x95, 1, 1, 2, 3, 4]),
    fmt({ type: 2, name: 'GOOD', format: 'QB', labels: 'TimeUS,Val' }),
    message(2, 'QB', [5, 9]),
    Buffer.from([0xa3, 0x95, 1, 1, 2, 3, 4]),
  ]),
  // Type 1 described as ONE (QB), two messages, then described again as ONE (QIf, longer), two more.
  fmtReplaced: () => Buffer.concat([
    fmt({ type: 1, name: 'ONE', format: 'QB', labels: 'TimeUS,Val' }),
    message(1, 'QB', [10, 1]),
    message(1, 'QB', [20, 2]),
    fmt({ type: 1, name: 'ONE', format: 'QIf', labels: 'TimeUS,Val,Extra' }),
    message(1, 'QIf', [30, 16_777_217, 0.5]),
    message(1, 'QIf', [40, 4, 1.5]),
  ]),
  // Type 1 renamed by a later FMT: its messages follow the name in force.
  fmtRenamed: () => Buffer.concat([
    fmt({ type: 1, name: 'OLD', format: 'QB', labels: 'TimeUS,Val' }),
    message(1, 'QB', [10, 1]),
    fmt({ type: 1, name: 'NEW', format: 'Qh', labels: 'TimeUS,Val' }),
    message(1, 'Qh', [20, -2]),
    message(1, 'Qh', [30, -3]),
  ]),
  // A message before its type's FMT, then the FMT and one message.
  beforeFmt: () => Buffer.concat([
    message(1, 'QB', [1, 1]),
    fmt({ type: 1, name: 'LATE', format: 'QB', labels: 'TimeUS,Val' }),
    message(1, 'QB', [2, 2]),
  ]),
  // GPS rows without a fix (week 0) before the first fix.
  gpsNoFixFirst: () => Buffer.concat([
    fmt({ type: 74, name: 'GPS', format: 'QBIH', labels: 'TimeUS,Status,GMS,GWk' }),
    message(74, 'QBIH', [1e6, 1, 0, 0]),
    message(74, 'QBIH', [2e6, 1, 0, 0]),
    message(74, 'QBIH', [3e6, 3, 0, 2000]),
    message(74, 'QBIH', [4e6, 3, 200, 2000]),
  ]),
  // Markup and a formula in a label, a type name and texts.
  markup: () => Buffer.concat([
    fmt({ type: 82, name: 'MKUP', format: 'QfZ', labels: TYPES.MKUP[2] }),
    message(82, 'QfZ', [1, 1.5, MARKUP_TEXT]),
    message(82, 'QfZ', [2, 2.5, FORMULA_TEXT]),
    fmt({ type: 68, name: 'MSG', format: 'QZ', labels: 'TimeUS,Message' }),
    message(68, 'QZ', [3, MARKUP_TEXT]),
    message(68, 'QZ', [4, FORMULA_TEXT]),
  ]),
}

// ---- the simulated flight ---------------------------------------------------------------------

class Encoder {
  constructor(sink, limit) {
    this.sink = sink
    this.limit = limit
    this.block = Buffer.allocUnsafe(BLOCK_BYTES)
    this.view = new DataView(this.block.buffer, this.block.byteOffset, this.block.byteLength)
    this.used = 0
    this.written = 0
    this.full = false
    this.counts = {}
    this.plans = {}
    for (const [name, [type, format]] of Object.entries(TYPES)) {
      this.plans[name] = { type, chars: [...format], length: fmtLength(format) }
      this.counts[name] = 0
    }
  }

  raw(bytes) {
    if (this.written + this.used + bytes.length > this.limit) return void (this.full = true)
    if (this.used + bytes.length > BLOCK_BYTES) this.flush()
    bytes.copy(this.block, this.used)
    this.used += bytes.length
  }

  // One message of the mix, values in format order (as message() takes them).
  emit(name, values) {
    const plan = this.plans[name]
    if (this.written + this.used + plan.length > this.limit) return void (this.full = true)
    if (this.used + plan.length > BLOCK_BYTES) this.flush()
    const b = this.block
    const v = this.view
    let o = this.used
    b[o] = 0xa3
    b[o + 1] = 0x95
    b[o + 2] = plan.type
    o += 3
    const chars = plan.chars
    for (let f = 0; f < chars.length; f++) {
      const value = values[f]
      switch (chars[f]) {
        case 'B': case 'M': b[o] = value; o += 1; break
        case 'b': v.setInt8(o, value); o += 1; break
        case 'H': v.setUint16(o, value, true); o += 2; break
        case 'c': v.setInt16(o, Math.round(value * 100), true); o += 2; break
        case 'C': v.setUint16(o, Math.round(value * 100), true); o += 2; break
        case 'I': v.setUint32(o, value, true); o += 4; break
        case 'f': v.setFloat32(o, value, true); o += 4; break
        case 'd': v.setFloat64(o, value, true); o += 8; break
        case 'e': v.setInt32(o, Math.round(value * 100), true); o += 4; break
        case 'L': v.setInt32(o, Math.round(value * 1e7), true); o += 4; break
        case 'Q': v.setUint32(o, value % 4294967296, true); v.setUint32(o + 4, Math.floor(value / 4294967296), true); o += 8; break
        default: {
          const size = SIZES[chars[f]]
          b.fill(0, o, o + size)
          b.write(String(value), o, size, 'latin1')
          o += size
        }
      }
    }
    this.used = o
    this.counts[name]++
  }

  flush() {
    if (this.used) this.sink(this.block.subarray(0, this.used))
    this.written += this.used
    this.used = 0
  }
}

function mulberry32(seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

// Writes the flight to sink(bytes) (bytes reused after the call) until `seconds` of flight or
// `size` bytes, whichever comes first.
function generate(sink, { seconds = Infinity, size = Infinity, seed = 1 } = {}) {
  if (!(seconds < Infinity) && !(size < Infinity)) throw new Error('a DataFlash log needs seconds or size')
  const rand = mulberry32(seed)
  const noise = (scale) => (rand() - 0.5) * 2 * scale
  const enc = new Encoder(sink, size)
  for (const record of headerRecords()) enc.raw(record)
  for (const [name, [type]] of Object.entries(TYPES)) {
    const ids = UNIT_IDS[name]
    if (ids) enc.emit('FMTU', [0, type, ids[0], ids[1]])
  }
  for (const [id, label] of UNITS) enc.emit('UNIT', [0, id, label])
  for (const [id, mult] of MULTS) enc.emit('MULT', [0, id, mult])
  const params = {}
  for (const [name, value] of Object.entries(PARAMS)) {
    enc.emit('PARM', [0, name, value, value])
    params[name] = value
  }
  enc.emit('MSG', [0, FIRMWARE])
  enc.emit('MSG', [0, 'Frame: QUAD/X'])

  const modes = []
  const imu = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20]
  const att = [0, 0, 0, 0, 0, 0, 0, 0, 0]
  const gps = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
  const rcin = new Array(15).fill(1500)
  const rcou = new Array(15).fill(1000)
  const startTimeUtc = Date.UTC(2026, 2, 1, 6, 0, 0)
  const startGpsMs = startTimeUtc - Date.UTC(1980, 0, 6) - GPS_WEEK * 7 * 86400_000
  let firstFixUtc = null
  let modeAt = 0
  let tick = 0
  const endUs = seconds * 1e6
  for (let us = 1_000_000; us <= endUs + 1_000_000 && !enc.full; us += TICK_US, tick++) {
    const t = (us - 1_000_000) / 1e6
    const lapT = t % LAP_S
    const phase = (2 * Math.PI * lapT) / 120
    const roll = 15 * Math.sin(phase * 3) + noise(0.5)
    const pitch = 10 * Math.cos(phase * 2) + noise(0.5)
    const yaw = ((phase * 180) / Math.PI) % 360

    imu[0] = us
    imu[2] = noise(0.05); imu[3] = noise(0.05); imu[4] = 0.1 + noise(0.05)
    imu[5] = noise(0.8); imu[6] = noise(0.8); imu[7] = -9.81 + noise(0.8)
    imu[8] = 0; imu[9] = tick >> 12
    imu[10] = 40 + 0.001 * t
    imu[1] = 0
    enc.emit('IMU', imu)

    if (tick % 8 === 0) {
      att[0] = us; att[1] = roll + noise(1); att[2] = roll; att[3] = pitch + noise(1); att[4] = pitch
      att[5] = yaw; att[6] = (yaw + 359.5 + noise(0.5)) % 360; att[7] = Math.abs(noise(0.1)); att[8] = Math.abs(noise(0.2))
      enc.emit('ATT', att)
    }
    if (tick % 40 === 0) {
      const alt = lapT < 30 ? lapT : lapT > 570 ? Math.max(0, 600 - lapT) : 30 + 10 * Math.sin(phase)
      enc.emit('BARO', [us, 0, alt + noise(0.2), 101325 - alt * 12, 25 + noise(0.3), noise(0.5)])
      enc.emit('CTUN', [us, 0.45, 0, 0.45 + noise(0.05), 0.44, alt, alt + noise(0.1), alt + noise(0.2), 0, noise(0.5)])
      for (let c = 1; c < 15; c++) rcin[c] = c <= 4 ? Math.round(1500 + 400 * Math.sin(phase * c) + noise(5)) : 1000
      for (let c = 1; c < 15; c++) rcou[c] = c <= 4 ? Math.round(1500 + 200 * Math.sin(phase + c) + noise(10)) : 0
      rcin[0] = us
      rcou[0] = us
      enc.emit('RCIN', rcin)
      enc.emit('RCOU', rcou)
      const volt = 16.8 - (lapT / LAP_S) * 2.4 + noise(0.05)
      const curr = lapT < 5 ? 0.5 : 18 + noise(2)
      enc.emit('BAT', [us, 0, volt, volt + 0.3, curr, (lapT * 18) / 3.6, lapT * 0.08, 30 + noise(0.5), 0.012])
      enc.emit('VIBE', [us, 0, 4 + noise(2), 4 + noise(2), 8 + noise(3), tick >> 16])
    }
    if (tick % 80 === 0) {
      const fix = t >= NO_FIX_S
      const ms = startGpsMs + Math.round(us / 1000)
      const r = 50
      const north = r * Math.sin(phase)
      const east = r * Math.cos(phase) - r
      gps[0] = us; gps[1] = 0; gps[2] = fix ? 3 : 1
      gps[3] = fix ? ms % (7 * 86400_000) : 0
      gps[4] = fix ? GPS_WEEK + Math.floor(ms / (7 * 86400_000)) : 0
      gps[5] = fix ? 14 : 0; gps[6] = fix ? 0.8 : 99.99
      gps[7] = fix ? START.lat + north / 111320 : 0
      gps[8] = fix ? START.lng + east / (111320 * Math.cos((START.lat * Math.PI) / 180)) : 0
      gps[9] = START.alt + 30 * Math.min(1, lapT / 30); gps[10] = 2.6 + noise(0.2); gps[11] = yaw; gps[12] = noise(0.3); gps[13] = 1
      if (fix && firstFixUtc === null) firstFixUtc = Date.UTC(1980, 0, 6) + gps[4] * 7 * 86400_000 + gps[3]
      enc.emit('GPS', gps)
    }
    if (tick % 400 === 0) {
      enc.emit('POWR', [us, 5.1 + noise(0.02), 5.0 + noise(0.05), 3, 3, 0])
      enc.emit('MKUP', [us, t, Math.floor(t) % 2 ? FORMULA_TEXT : MARKUP_TEXT])
      const lapS = Math.round(lapT)
      if (lapS === 5) enc.emit('EV', [us, 10])
      if (lapS === 590) enc.emit('EV', [us, 11])
      if (lapS === 20) enc.emit('MSG', [us, MARKUP_TEXT])
      if (lapS === 25) enc.emit('MSG', [us, FORMULA_TEXT])
      if (lapS === 300) enc.emit('ERR', [us, 16, 1])
      if (lapS === 301) enc.emit('ERR', [us, 16, 0])
      while (modeAt < MODE_PLAN.length && lapS >= MODE_PLAN[modeAt][0]) {
        const mode = MODE_PLAN[modeAt][1]
        enc.emit('MODE', [us, mode, mode, 1])
        modes.push({ timeUs: us, mode })
        modeAt++
      }
      if (lapS === LAP_S - 1) modeAt = 0
    }
  }
  enc.flush()
  const counts = Object.fromEntries(Object.entries(enc.counts).filter(([, n]) => n > 0))
  return { bytes: enc.written, seconds: Math.min(seconds, tick * TICK_US / 1e6), counts, firmware: FIRMWARE, startTimeUtc: firstFixUtc, modes, params }
}

// A log in memory (small logs: tests, the e2e file).
export function dataflashBytes(options = {}) {
  const pieces = []
  const manifest = generate((bytes) => pieces.push(Buffer.from(bytes)), options)
  return { bytes: Buffer.concat(pieces), manifest }
}

// A log streamed to a file.
export function writeDataflash({ out, ...options }) {
  const fd = openSync(out, 'w')
  try {
    return generate((bytes) => writeSync(fd, bytes), options)
  } finally {
    closeSync(fd)
  }
}

// 1.2G, 256M, 300K, 1000 → bytes (powers of 1000).
export function parseSize(text) {
  const m = /^(\d+(?:\.\d+)?)([KMG]?)B?$/i.exec(String(text).trim())
  if (!m) throw new Error(`not a size: ${text}`)
  return Math.round(Number(m[1]) * { '': 1, K: 1e3, M: 1e6, G: 1e9 }[m[2].toUpperCase()])
}

function cli(argv) {
  const args = {}
  for (let i = 0; i < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1]
  if (!args.out || (!args.size && !args.seconds)) {
    console.error('usage: node tests/peers/vehicle/dataflash.mjs --out f.bin (--size 1.2G | --seconds s) [--seed n]')
    process.exit(2)
  }
  const started = Date.now()
  const manifest = writeDataflash({
    out: args.out, seed: Number(args.seed ?? 1),
    size: args.size ? parseSize(args.size) : undefined, seconds: args.seconds ? Number(args.seconds) : undefined,
  })
  const messages = Object.values(manifest.counts).reduce((a, b) => a + b, 0)
  console.log(`${args.out}: ${manifest.bytes} bytes, ${messages} messages, ${manifest.seconds.toFixed(0)} s of flight, ${Date.now() - started} ms`)
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) cli(process.argv.slice(2))
