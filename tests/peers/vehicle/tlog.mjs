// Telemetry logs (.tlog) of a simulated flight, from a seed: an 8-byte big-endian microsecond stamp
// before every frame, frames built by node-mavlink. Long logs repeat one lap of pre-encoded frames
// with new stamps, so 100 MB take seconds. Damage on request, for the reader's edge cases.
//
//   const { bytes, manifest } = buildTlog({ seed: 1, vehicle: 'px4', durationS: 600 })
//   writeTlog('/tmp/f.tlog', { durationS: 3600, targetBytes: 100e6 })
//   node tests/peers/vehicle/tlog.mjs --out f.tlog --duration 600 --seed 1 [--vehicle px4] [--mb 100]
//        [--damage bare,truncatedEnd,badStamps,stampPast2100,clockJumpBack,signed,unknown]
//
// options: seed, vehicle ('copter'|'plane'|'rover'|'px4'), mavType (the heartbeat's type instead), durationS, targetBytes (data streams
// scaled to come near it), rateHz { NAME: hz }, streamsFromS { NAME: s }, start { lat, lon, altMsl },
// startMs, lapS, radiusM, modes [{ atS, mode (key) or customMode, armed }], missionItems
// [{ command, frame, lat, lon, alt, param1..4 }], missionFloatItems (sent as MISSION_ITEM after
// them, each with its seq), missionCurrent [{ atS, seq }], statusTexts [{ atS, severity, text }],
// eph, gcsHeartbeat, gimbalHeartbeat, mavlink1 (every frame MAVLink 1), damage { bare, truncatedEnd, badStamps, stampPast2100,
// clockJumpBack, signed, unknown } (true for the defaults below, or a value).
//
// manifest: what was written, from the generator's own tables, for tests to compare with:
// { vehicle, startMs, endMs, records, frames (complete frames in the file), accepted (frames a
// decoder takes: not signed, known id), modes: [{ timeMs, key, customMode, armed }],
// texts: [{ timeMs, severity, text }], missionItems: [{ seq, command, frame, param1..4, lat, lon, alt }],
// missionFloatItems, missionCurrent: [{ timeMs, seq }] (changes only), damage: {...} }

import { writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import nodeMavlink from 'node-mavlink'

import { REGISTRY, encodeFrame, makeMessage } from './mavlink.mjs'

const { x25crc, MavLinkProtocolV1 } = nodeMavlink

export const DEFAULT_START = { lat: 22.378, lon: 113.548, altMsl: 20 }
export const DEFAULT_START_MS = Date.UTC(2026, 2, 1, 6, 0, 0)

// ArduPilot custom-mode numbers (the firmware's public mode enums) and PX4's main/sub modes.
export const MODE_NUMBERS = {
  copter: {
    stabilize: 0, acro: 1, altHold: 2, auto: 3, guided: 4, loiter: 5, rtl: 6, circle: 7, land: 9,
    drift: 11, sport: 13, flip: 14, autoTune: 15, posHold: 16, brake: 17, throw: 18, avoidAdsb: 19,
    guidedNoGps: 20, smartRtl: 21, flowHold: 22, follow: 23, zigzag: 24, systemId: 25, autoRotate: 26,
    autoRtl: 27, turtle: 28,
  },
  plane: {
    manual: 0, circle: 1, stabilize: 2, training: 3, acro: 4, fbwA: 5, fbwB: 6, cruise: 7, autoTune: 8,
    auto: 10, rtl: 11, loiter: 12, takeoff: 13, avoidAdsb: 14, guided: 15, qStabilize: 17, qHover: 18,
    qLoiter: 19, qLand: 20, qRtl: 21, qAutoTune: 22, qAcro: 23, thermal: 24, loiterToQLand: 25, autoland: 26,
  },
  rover: {
    manual: 0, acro: 1, steering: 3, hold: 4, loiter: 5, follow: 6, simple: 7, dock: 8, circle: 9,
    auto: 10, rtl: 11, smartRtl: 12, guided: 15,
  },
  px4: {
    manual: px4Mode(1), altCtl: px4Mode(2), posCtl: px4Mode(3), acro: px4Mode(5), offboard: px4Mode(6),
    stabilized: px4Mode(7), rattitude: px4Mode(8),
    autoReady: px4Mode(4, 1), autoTakeoff: px4Mode(4, 2), autoLoiter: px4Mode(4, 3), autoMission: px4Mode(4, 4),
    rtl: px4Mode(4, 5), autoLand: px4Mode(4, 6), autoRtgs: px4Mode(4, 7), autoFollowTarget: px4Mode(4, 8),
    autoPrecland: px4Mode(4, 9),
  },
}

// MAV_AUTOPILOT 3 ArduPilot, 12 PX4; MAV_TYPE 2 quadrotor, 1 fixed wing, 10 ground rover.
export const VEHICLES = {
  copter: { autopilot: 3, type: 2 },
  plane: { autopilot: 3, type: 1 },
  rover: { autopilot: 3, type: 10 },
  px4: { autopilot: 12, type: 2 },
}

// Mode changes by fraction of the flight; the vehicle arms with the second entry.
const DEFAULT_MODES = {
  copter: [[0, 'stabilize', false], [0.05, 'loiter', true], [0.15, 'auto', true], [0.8, 'rtl', true], [0.95, 'land', true]],
  plane: [[0, 'manual', false], [0.05, 'fbwA', true], [0.15, 'auto', true], [0.85, 'rtl', true]],
  rover: [[0, 'manual', false], [0.05, 'hold', true], [0.15, 'auto', true], [0.85, 'rtl', true]],
  px4: [[0, 'manual', false], [0.05, 'posCtl', true], [0.1, 'autoTakeoff', true], [0.15, 'autoMission', true], [0.85, 'rtl', true], [0.95, 'autoLand', true]],
}

export const MARKUP_TEXT = '<b>x</b> & <img src=x onerror=alert(1)>'

export const DEFAULT_RATES = {
  ATTITUDE: 10, VFR_HUD: 4, GLOBAL_POSITION_INT: 5, GPS_RAW_INT: 2, SYS_STATUS: 1, RC_CHANNELS: 2,
  RADIO_STATUS: 1, SERVO_OUTPUT_RAW: 2,
}

// Damage given as `true` takes these.
const DAMAGE_DEFAULTS = {
  bare: true, // true: every record, n: the first n records without a stamp
  truncatedEnd: true, // the last record's frame cut in half
  badStamps: 3, // records whose stamp is zero (1970)
  stampPast2100: 0.5, // the first record from this fraction of the flight is stamped in 2150
  clockJumpBack: { at: 0.5, backS: 60 }, // from `at` (fraction) on the clock reads backS earlier
  signed: 3, // extra signed frames
  unknown: 3, // extra frames of a message id outside every dialect
}

const VEHICLE_ID = { systemId: 1, componentId: 1 }
const GCS_ID = { systemId: 255, componentId: 190 }
const GIMBAL_ID = { systemId: 1, componentId: 154 }
const UNKNOWN_MSG_ID = 0xffff00
const PAST_2100_MS = Date.UTC(2150, 0, 1)
// Distinct frames per second of the lap for each stream; faster streams repeat them.
const SAMPLES_PER_S = 10

export function generateTlog(options = {}) {
  return buildTlog(options).bytes
}

export function writeTlog(path, options = {}) {
  const built = buildTlog(options)
  writeFileSync(path, built.bytes)
  return built.manifest
}

export function buildTlog(options = {}) {
  const o = normalise(options)
  const rand = mulberry32(o.seed)
  const lap = new Lap(o, rand)
  const records = schedule(o, lap)
  return assemble(o, records)
}

function normalise(options) {
  const vehicle = options.vehicle ?? 'copter'
  if (!VEHICLES[vehicle]) throw new Error(`unknown vehicle ${vehicle}`)
  const durationS = options.durationS ?? 60
  const damage = {}
  for (const [kind, value] of Object.entries(options.damage ?? {})) {
    if (!(kind in DAMAGE_DEFAULTS)) throw new Error(`unknown damage ${kind}`)
    if (value) damage[kind] = value === true ? DAMAGE_DEFAULTS[kind] : value
  }
  const modes = (options.modes ?? DEFAULT_MODES[vehicle].map(([at, mode, armed]) => ({ atS: at * durationS, mode, armed })))
    .map((m) => ({ ...m, customMode: m.customMode ?? modeNumber(vehicle, m.mode) }))
  return {
    seed: options.seed ?? 1,
    vehicle,
    identity: { ...VEHICLES[vehicle], ...(options.mavType !== undefined && { type: options.mavType }) },
    durationS,
    startMs: options.startMs ?? DEFAULT_START_MS,
    start: { ...DEFAULT_START, ...options.start },
    lapS: options.lapS ?? 300,
    radiusM: options.radiusM ?? 400,
    rates: { ...DEFAULT_RATES, ...options.rateHz },
    streamsFromS: options.streamsFromS ?? {},
    targetBytes: options.targetBytes,
    modes: modes.sort((a, b) => a.atS - b.atS),
    missionItems: options.missionItems ?? defaultMission(options.start ?? DEFAULT_START, options.radiusM ?? 400),
    missionFloatItems: options.missionFloatItems ?? [],
    missionAtS: options.missionAtS ?? Math.min(2, durationS / 10),
    missionCurrent: options.missionCurrent,
    statusTexts: options.statusTexts ?? defaultTexts(durationS),
    eph: options.eph ?? 121,
    gcsHeartbeat: options.gcsHeartbeat ?? true,
    gimbalHeartbeat: options.gimbalHeartbeat ?? false,
    mavlink1: options.mavlink1 ?? false,
    damage,
  }
}

function modeNumber(vehicle, key) {
  const n = MODE_NUMBERS[vehicle][key]
  if (n === undefined) throw new Error(`no mode ${key} for ${vehicle}`)
  return n
}

function px4Mode(main, sub = 0) {
  return ((sub << 24) | (main << 16)) >>> 0
}

function defaultMission(start, radiusM) {
  const at = (east, north) => offset({ ...DEFAULT_START, ...start }, east * radiusM, north * radiusM)
  const item = (command, [lat, lon], alt, params = []) => ({ command, frame: 3, lat, lon, alt, param1: params[0] ?? 0, param2: params[1] ?? 0, param3: params[2] ?? 0, param4: params[3] ?? 0 })
  return [
    item(16, at(0, 0), 0), // home
    item(22, at(0, 0), 30, [15]),
    item(16, at(0.7, 0.35), 40, [2, 5]),
    item(16, at(1, 0), 40),
    item(19, at(0.7, -0.35), 40, [10, 0, 30]),
    item(16, at(-0.7, 0.35), 40),
    item(16, at(-1, 0), 40),
    item(20, [0, 0], 0),
  ]
}

function defaultTexts(durationS) {
  return [
    { atS: 0.5, severity: 6, text: 'Orvane test vehicle' },
    { atS: durationS * 0.2, severity: 4, text: MARKUP_TEXT },
    { atS: durationS * 0.4, severity: 2, text: 'EKF variance' },
    { atS: durationS * 0.6, severity: 2, text: 'EKF variance' },
  ]
}

// One lap of the figure-eight flight: the frames of each stream at SAMPLES_PER_S, encoded once.
class Lap {
  constructor(o, rand) {
    this.o = o
    this.rand = rand
    this.cache = new Map()
    this.seq = new Map()
  }

  frame(name, tS) {
    const phaseS = tS % this.o.lapS
    const sample = Math.floor(phaseS * SAMPLES_PER_S)
    const key = `${name}:${sample}`
    let frame = this.cache.get(key)
    if (!frame) {
      frame = this.encode(name, BUILD[name](this.state(sample / SAMPLES_PER_S, tS), this.o), VEHICLE_ID)
      this.cache.set(key, frame)
    }
    return frame
  }

  encode(name, fields, id) {
    const sourceKey = id.systemId
    const seq = this.seq.get(sourceKey) ?? 0
    this.seq.set(sourceKey, (seq + 1) & 0xff)
    const message = makeMessage(name, fields)
    if (this.o.mavlink1) return mavlink1Frame(message, seq, id)
    return encodeFrame(message, { seq, ...id })
  }

  // Flight state at phaseS into the lap (a figure-eight through the start point).
  state(phaseS, tS) {
    const { lapS, radiusM, start } = this.o
    const theta = (2 * Math.PI * phaseS) / lapS
    const omega = (2 * Math.PI) / lapS
    const east = radiusM * Math.sin(theta)
    const north = radiusM * Math.sin(theta) * Math.cos(theta)
    const vEast = radiusM * Math.cos(theta) * omega
    const vNorth = radiusM * Math.cos(2 * theta) * omega
    const [lat, lon] = offset(start, east, north)
    const relAlt = 30 + 10 * Math.sin(theta)
    const climb = 10 * Math.cos(theta) * omega
    const speed = Math.hypot(vEast, vNorth)
    const heading = (Math.atan2(vEast, vNorth) * 180 / Math.PI + 360) % 360
    const jitter = (this.rand() - 0.5) * 0.02
    return {
      bootMs: Math.round(tS * 1000) + 5000,
      lat, lon, relAlt, altMsl: start.altMsl + relAlt,
      vEast, vNorth, climb, speed, heading,
      roll: 0.3 * Math.sin(2 * theta) + jitter, pitch: -0.05 + jitter, yaw: heading * Math.PI / 180,
      voltage: 16.8 - 2 * (phaseS / lapS), current: 12 + 3 * Math.sin(theta), remaining: Math.round(100 - 60 * (phaseS / lapS)),
      rc: [1500 + Math.round(200 * Math.sin(theta)), 1500, 1400, 1500, 1800, 1000, 1000, 1000],
      servos: [1500, 1520, 1480, 1510, 1000, 1000, 1000, 1000],
    }
  }
}

const e7 = (deg) => Math.round(deg * 1e7)

// Message name -> node-mavlink fields from the lap state.
const BUILD = {
  ATTITUDE: (s) => ({ timeBootMs: s.bootMs, roll: s.roll, pitch: s.pitch, yaw: s.yaw, rollspeed: 0.01, pitchspeed: 0.02, yawspeed: 0.03 }),
  VFR_HUD: (s) => ({ airspeed: s.speed + 1, groundspeed: s.speed, alt: s.relAlt, climb: s.climb, heading: Math.round(s.heading) % 360, throttle: 55 }),
  GLOBAL_POSITION_INT: (s) => ({
    timeBootMs: s.bootMs, lat: e7(s.lat), lon: e7(s.lon), alt: Math.round(s.altMsl * 1000), relativeAlt: Math.round(s.relAlt * 1000),
    vx: Math.round(s.vNorth * 100), vy: Math.round(s.vEast * 100), vz: Math.round(-s.climb * 100), hdg: Math.round(s.heading * 100) % 36000,
  }),
  GPS_RAW_INT: (s, o) => ({
    timeUsec: BigInt(s.bootMs) * 1000n, fixType: 3, lat: e7(s.lat), lon: e7(s.lon), alt: Math.round(s.altMsl * 1000),
    eph: o.eph, epv: 180, vel: Math.round(s.speed * 100), cog: Math.round(s.heading * 100) % 36000, satellitesVisible: 14,
  }),
  SYS_STATUS: (s) => ({
    onboardControlSensorsPresent: 47, onboardControlSensorsEnabled: 47, onboardControlSensorsHealth: 47, load: 312,
    voltageBattery: Math.round(s.voltage * 1000), currentBattery: Math.round(s.current * 100), batteryRemaining: s.remaining,
    dropRateComm: 12, errorsComm: 3,
  }),
  RC_CHANNELS: (s) => ({
    timeBootMs: s.bootMs, chancount: 8, rssi: 200,
    ...Object.fromEntries(Array.from({ length: 18 }, (_, i) => [`chan${i + 1}Raw`, s.rc[i] ?? 65535])),
  }),
  RADIO_STATUS: () => ({ rssi: 180, remrssi: 170, txbuf: 95, noise: 40, remnoise: 42, rxerrors: 7, fixed: 2 }),
  SERVO_OUTPUT_RAW: (s) => ({
    timeUsec: (s.bootMs * 1000) >>> 0, port: 0,
    ...Object.fromEntries(Array.from({ length: 16 }, (_, i) => [`servo${i + 1}Raw`, s.servos[i] ?? 0])),
  }),
}

// Every record in time order: { ms (log clock), frame, extra (not a stream frame) }.
function schedule(o, lap) {
  const { durationS } = o
  const durationMs = Math.round(durationS * 1000)
  const rates = scaledRates(o, lap)
  const streams = Object.entries(rates).filter(([, hz]) => hz > 0).map(([name, hz], i) => ({
    name, periodMs: 1000 / hz, nextMs: (o.streamsFromS[name] ?? 0) * 1000 + (i * 7) % 50,
  }))
  const timed = timedFrames(o, lap)
  const records = []
  let t = 0
  for (let ms = 0; ms < durationMs; ms++) {
    while (t < timed.length && timed[t].ms <= ms) records.push(timed[t++])
    for (const s of streams) {
      while (s.nextMs < ms + 1) {
        records.push({ ms, frame: lap.frame(s.name, ms / 1000) })
        s.nextMs += s.periodMs
      }
    }
  }
  return records
}

// Rates with the data streams scaled so that the file comes near targetBytes.
function scaledRates(o, lap) {
  if (!o.targetBytes) return o.rates
  let bytesPerS = 0
  for (const [name, hz] of Object.entries(o.rates)) bytesPerS += hz * (8 + lap.frame(name, 0).length)
  const factor = o.targetBytes / (bytesPerS * o.durationS)
  return Object.fromEntries(Object.entries(o.rates).map(([name, hz]) => [name, hz * factor]))
}

// Heartbeats, mission, mission progress and status texts: frames that depend on the flight's
// time rather than the lap, each with its time in ms.
function timedFrames(o, lap) {
  const out = []
  const durationMs = o.durationS * 1000
  const { identity } = o
  const heartbeats = new Map()
  for (let ms = 0; ms < durationMs; ms += 1000) {
    const mode = modeAt(o.modes, ms / 1000)
    const key = `${mode.customMode}:${mode.armed}`
    if (!heartbeats.has(key)) {
      heartbeats.set(key, lap.encode('HEARTBEAT', {
        type: identity.type, autopilot: identity.autopilot, baseMode: 1 | (mode.armed ? 128 : 0),
        customMode: mode.customMode >>> 0, systemStatus: mode.armed ? 4 : 3, mavlinkVersion: 3,
      }, VEHICLE_ID))
    }
    out.push({ ms, frame: heartbeats.get(key), kind: 'heartbeat', mode })
    if (o.gcsHeartbeat) {
      out.push({ ms: ms + 500, frame: lap.encode('HEARTBEAT', { type: 6, autopilot: 8, mavlinkVersion: 3 }, GCS_ID) })
    }
    // A gimbal on the vehicle's system: MAV_TYPE_GIMBAL 26, MAV_AUTOPILOT_INVALID 8.
    if (o.gimbalHeartbeat) {
      out.push({ ms: ms + 700, frame: lap.encode('HEARTBEAT', { type: 26, autopilot: 8, customMode: 0, mavlinkVersion: 3 }, GIMBAL_ID) })
    }
  }
  const missionMs = Math.round(o.missionAtS * 1000)
  if (o.missionItems.length) {
    out.push({ ms: missionMs, frame: lap.encode('MISSION_COUNT', { count: o.missionItems.length, targetSystem: 255, targetComponent: 190 }, VEHICLE_ID) })
  }
  o.missionItems.forEach((item, seq) => {
    out.push({ ms: missionMs + 10 * (seq + 1), frame: lap.encode('MISSION_ITEM_INT', {
      ...missionFields(item, seq), x: e7(item.lat), y: e7(item.lon),
    }, VEHICLE_ID) })
  })
  o.missionFloatItems.forEach((item, i) => {
    out.push({ ms: missionMs + 10 * (o.missionItems.length + i + 1), frame: lap.encode('MISSION_ITEM', {
      ...missionFields(item, item.seq), x: item.lat, y: item.lon,
    }, VEHICLE_ID) })
  })
  const progress = o.missionCurrent ?? defaultProgress(o)
  const currents = new Map()
  for (let ms = 0; ms < durationMs; ms += 1000) {
    const seq = seqAt(progress, ms / 1000)
    if (!currents.has(seq)) currents.set(seq, lap.encode('MISSION_CURRENT', { seq, total: o.missionItems.length }, VEHICLE_ID))
    out.push({ ms: ms + 250, frame: currents.get(seq), kind: 'missionCurrent', seq })
  }
  for (const t of o.statusTexts) {
    out.push({ ms: Math.round(t.atS * 1000), frame: lap.encode('STATUSTEXT', { severity: t.severity, text: t.text }, VEHICLE_ID), kind: 'text', text: t })
  }
  return out.filter((r) => r.ms < durationMs).sort((a, b) => a.ms - b.ms)
}

function missionFields(item, seq) {
  return {
    seq, command: item.command, frame: item.frame ?? 3, targetSystem: 255, targetComponent: 190, current: 0, autocontinue: 1,
    param1: item.param1 ?? 0, param2: item.param2 ?? 0, param3: item.param3 ?? 0, param4: item.param4 ?? 0, z: item.alt ?? 0,
  }
}

// Mission progress: item 0 before the first auto mode, then through the items evenly while in it.
function defaultProgress(o) {
  const auto = o.modes.findIndex((m) => /^auto/.test(m.mode ?? ''))
  if (auto < 0 || o.missionItems.length < 2) return [{ atS: 0, seq: 0 }]
  const from = o.modes[auto].atS
  const to = o.modes[auto + 1]?.atS ?? o.durationS
  const steps = o.missionItems.length - 1
  return [{ atS: 0, seq: 0 }, ...Array.from({ length: steps }, (_, i) => ({ atS: from + ((to - from) * i) / steps, seq: i + 1 }))]
}

const modeAt = (modes, tS) => modes.findLast((m) => m.atS <= tS) ?? modes[0]
const seqAt = (progress, tS) => (progress.findLast((p) => p.atS <= tS) ?? progress[0]).seq

// Stamps, damage and the bytes.
function assemble(o, records) {
  const { damage } = o
  const durationMs = o.durationS * 1000
  const jump = damage.clockJumpBack ? { atMs: damage.clockJumpBack.at * durationMs, backMs: damage.clockJumpBack.backS * 1000 } : null
  const stampOf = (ms) => o.startMs + (jump && ms >= jump.atMs ? ms - jump.backMs : ms)
  const extras = []
  if (damage.signed) spread(records, damage.signed, (i) => extras.push({ at: i, record: { ms: records[i].ms, frame: signedCopy(records[i].frame), signed: true } }))
  if (damage.unknown) spread(records, damage.unknown, (i) => extras.push({ at: i, record: { ms: records[i].ms, frame: unknownFrame(i), unknown: true } }))
  extras.sort((a, b) => b.at - a.at)
  for (const { at, record } of extras) records.splice(at + 1, 0, record)

  const n = records.length
  const stampKind = new Uint8Array(n) // 0 stamp, 1 none, 2 zero, 3 past 2100
  if (damage.bare) stampKind.fill(1, 0, damage.bare === true ? n : Math.min(n, damage.bare))
  if (damage.badStamps) spread(records, damage.badStamps, (i) => { if (!stampKind[i]) stampKind[i] = 2 })
  let past2100At = -1
  if (damage.stampPast2100) {
    past2100At = records.findIndex((r) => r.ms >= damage.stampPast2100 * durationMs)
    if (past2100At >= 0) stampKind[past2100At] = 3
  }
  let size = 0
  for (let i = 0; i < n; i++) size += (stampKind[i] === 1 ? 0 : 8) + records[i].frame.length
  let cut = 0
  if (damage.truncatedEnd && n) cut = Math.ceil(records[n - 1].frame.length / 2)
  const bytes = Buffer.allocUnsafe(size - cut)
  let pos = 0
  const manifest = {
    vehicle: o.vehicle, seed: o.seed, startMs: 0, endMs: 0, records: n, frames: n - (cut ? 1 : 0), accepted: 0,
    modes: [], texts: [], missionItems: o.missionItems.map((item, seq) => ({ seq, ...item })), missionFloatItems: o.missionFloatItems,
    missionCurrent: [], damage: { ...damage, jumpAtMs: jump ? stampOf(jump.atMs) : undefined, past2100At },
  }
  let lastMode = ''
  let lastSeq = -1
  for (let i = 0; i < n; i++) {
    const r = records[i]
    const kind = stampKind[i]
    const stampMs = kind === 0 ? stampOf(r.ms) : 0
    if (kind !== 1) {
      const us = kind === 3 ? PAST_2100_MS * 1000 : kind === 2 ? 0 : stampMs * 1000
      bytes.writeUInt32BE(Math.floor(us / 0x100000000), pos)
      bytes.writeUInt32BE(us % 0x100000000, pos + 4)
      pos += 8
    }
    const last = i === n - 1
    const frame = last && cut ? r.frame.subarray(0, r.frame.length - cut) : r.frame
    bytes.set(frame, pos)
    pos += frame.length
    if (last && cut) break
    if (!r.signed && !r.unknown) manifest.accepted++
    if (stampMs) {
      if (!manifest.startMs) manifest.startMs = stampMs
      manifest.endMs = stampMs
    }
    if (r.kind === 'heartbeat') {
      const key = `${r.mode.customMode}:${r.mode.armed}`
      if (key !== lastMode) manifest.modes.push({ timeMs: stampMs, key: r.mode.mode, customMode: r.mode.customMode, armed: !!r.mode.armed })
      lastMode = key
    } else if (r.kind === 'missionCurrent' && r.seq !== lastSeq) {
      manifest.missionCurrent.push({ timeMs: stampMs, seq: r.seq })
      lastSeq = r.seq
    } else if (r.kind === 'text') {
      manifest.texts.push({ timeMs: stampMs, severity: r.text.severity, text: r.text.text })
    }
  }
  return { bytes, manifest }
}

// count record indexes spread evenly over the list (not the first or last).
function spread(records, count, fn) {
  for (let k = 1; k <= count; k++) fn(Math.floor((records.length * k) / (count + 1)))
}

// The frame with the signature flag set, its checksum made again, and a 13-byte signature.
function signedCopy(frame) {
  const out = Buffer.concat([frame, Buffer.alloc(13, 0x5a)])
  out[2] |= 1
  const crcAt = frame.length - 2
  out.writeUInt16LE(x25crc(out.subarray(0, crcAt + 2), 1, 2, REGISTRY[frame.readUIntLE(7, 3)].MAGIC_NUMBER), crcAt)
  return out
}

// node-mavlink writes MAVLink 1 frames with the extension fields; MAVLink 1 carries only the
// base fields, so the frame is cut to them and its checksum made again.
function mavlink1Frame(message, seq, id) {
  const clazz = message.constructor
  const frame = new MavLinkProtocolV1(id.systemId, id.componentId).serialize(message, seq)
  const baseLen = clazz.FIELDS.filter((f) => !f.extension).reduce((sum, f) => sum + f.size * (f.length || 1), 0)
  if (baseLen === frame[1]) return frame
  const out = Buffer.concat([frame.subarray(0, 6 + baseLen), Buffer.alloc(2)])
  out[1] = baseLen
  out.writeUInt16LE(x25crc(out, 1, 2, clazz.MAGIC_NUMBER), out.length - 2)
  return out
}

// A MAVLink 2 frame of a message id no dialect has.
function unknownFrame(i) {
  const payload = Buffer.from([i & 0xff, 1, 2, 3])
  const frame = Buffer.concat([Buffer.from([0xfd, payload.length, 0, 0, i & 0xff, 1, 1, UNKNOWN_MSG_ID & 0xff, (UNKNOWN_MSG_ID >> 8) & 0xff, UNKNOWN_MSG_ID >> 16]), payload, Buffer.alloc(2)])
  frame.writeUInt16LE(x25crc(frame.subarray(0, frame.length), 1, 2, 0), frame.length - 2)
  return frame
}

// [lat, lon] east/north metres from a point.
function offset(point, eastM, northM) {
  const lat = point.lat + northM / 111320
  const lon = point.lon + eastM / (111320 * Math.cos((point.lat * Math.PI) / 180))
  return [lat, lon]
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

function cli(argv) {
  const args = {}
  for (let i = 0; i < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1]
  if (!args.out) {
    console.error('usage: node tests/peers/vehicle/tlog.mjs --out f.tlog [--duration s] [--seed n] [--vehicle copter|plane|rover|px4] [--mb n] [--damage a,b]')
    process.exit(2)
  }
  const damage = Object.fromEntries((args.damage ? args.damage.split(',') : []).map((d) => [d, true]))
  const started = Date.now()
  const manifest = writeTlog(args.out, {
    seed: Number(args.seed ?? 1), vehicle: args.vehicle, durationS: Number(args.duration ?? 600),
    targetBytes: args.mb ? Number(args.mb) * 1e6 : undefined, damage,
  })
  console.log(`${args.out}: ${manifest.records} records, ${manifest.frames} frames, ${Date.now() - started} ms`)
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) cli(process.argv.slice(2))
