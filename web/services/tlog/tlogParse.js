// Parse core of the telemetry-log worker: one walk over the .tlog bytes, each frame checked and
// read where it lies with its record's time. The answer is transferable: per message name an
// Int32Array of frame offsets per snapshot, plus time, position, mode and armed columns; the file
// buffer goes back with it and tlogResult.js decodes snapshots from it on demand.
//
//   const raw = parseTlogBuffer(arrayBuffer, { table, onProgress: (percent) => ... })
//   postMessage({ type: 'done', result: raw }, transferList(raw))

import { createMavlinkCodec, crc16Mcrf4xx } from '../mavlink/codec.js'
import { getFlightModeKey, getVehicleFamily } from '../telemetryHandler.js'

// Stamps outside the years 2000 to 2100 are not times.
export const MIN_STAMP_MS = 946684800000
export const MAX_STAMP_MS = 4102444800000
export const SNAPSHOT_SPACING_MS = 200
// armed column: no vehicle heartbeat yet.
export const ARMED_UNKNOWN = 2

export function parseTlogBuffer(buffer, { table, onProgress = () => {} } = {}) {
  const bytes = new Uint8Array(buffer)
  const progress = risingProgress(onProgress)
  progress(0)
  const walk = new Walk(bytes, layoutOf(table), createMavlinkCodec({ table }))
  if (bytes.length >= 10) splitRecords(bytes, walk, progress)
  progress(100)
  return walk.finish(buffer)
}

// The buffers of a raw result that travel by transfer.
export function transferList(raw) {
  const list = [raw.buffer, raw.times.buffer, raw.lats.buffer, raw.lngs.buffer, raw.modeIndex.buffer, raw.armed.buffer]
  for (const column of raw.offsets) list.push(column.buffer)
  return [...new Set(list)]
}

// Reading a .tlog: records of an 8-byte big-endian microsecond stamp and one frame; a frame
// start byte where a stamp would begin means a record without one. A candidate frame that fails
// its checks costs only its start byte: the walk goes on at the next start byte, whose record's
// stamp is the 8 bytes before it, so that a false start in junk takes no record with it.
function splitRecords(bytes, walk, progress) {
  const size = bytes.length
  const step = size / 99
  const nextStart = startFinder(bytes)
  let nextReport = step
  // Where the next record begins, or where the search for a start byte goes on after a failed one.
  let pos = 0
  let inStep = true
  // The end of the last frame taken: a stamp is looked for only after it.
  let taken = 0
  // The end of a failed frame found where a record began: a packet, unless a frame taken inside
  // it shows it was junk.
  let failedEnd = -1
  while (inStep ? size - pos >= 8 : pos < size) {
    let at = pos
    if (inStep && bytes[at] !== V2_START && bytes[at] !== V1_START) at += 8
    const whereRecordBegins = inStep && at < size && (bytes[at] === V2_START || bytes[at] === V1_START)
    if (!whereRecordBegins) {
      at = nextStart(at)
      if (at < 0) break
    }
    let length = 0
    if (bytes[at] === V2_START) {
      if (size - at >= 10) length = V2_HEADER + bytes[at + 1] + 2 + (bytes[at + 2] & INCOMPAT_SIGNED ? SIGNATURE_LEN : 0)
    } else if (size - at >= 6) {
      length = V1_HEADER + bytes[at + 1] + 2
    }
    const whole = length > 0 && at + length <= size
    if (whole && walk.frame(at, length, at - 8 >= taken ? stampMsAt(bytes, at - 8) : 0)) {
      if (failedEnd >= 0 && at >= failedEnd) walk.totalPackets++
      failedEnd = -1
      pos = taken = at + length
      inStep = true
    } else {
      if (whole && whereRecordBegins) failedEnd = at + length
      pos = at + 1
      inStep = false
    }
    if (pos >= nextReport) {
      progress(Math.floor(pos / step))
      nextReport = (Math.floor(pos / step) + 1) * step
    }
  }
  if (failedEnd >= 0) walk.totalPackets++
}

// The time of the stamp at pos in ms, or 0 when it is no stamp (outside the range of times).
function stampMsAt(bytes, pos) {
  const high = ((bytes[pos] << 24) | (bytes[pos + 1] << 16) | (bytes[pos + 2] << 8) | bytes[pos + 3]) >>> 0
  const low = ((bytes[pos + 4] << 24) | (bytes[pos + 5] << 16) | (bytes[pos + 6] << 8) | bytes[pos + 7]) >>> 0
  const ms = Math.floor((high * 4294967296 + low) / 1000)
  return ms >= MIN_STAMP_MS && ms <= MAX_STAMP_MS ? ms : 0
}

// The first start byte at or after a position that only grows from call to call. Each byte's last
// find is kept, so that the file is searched for each of them once, however many false starts.
function startFinder(bytes) {
  let v2 = -2
  let v1 = -2
  return (from) => {
    if (v2 !== -1 && v2 < from) v2 = bytes.indexOf(V2_START, from)
    if (v1 !== -1 && v1 < from) v1 = bytes.indexOf(V1_START, from)
    if (v2 < 0) return v1
    return v1 < 0 ? v2 : Math.min(v2, v1)
  }
}

// Reports whole percents, each above the last; 100 only at the end.
function risingProgress(onProgress) {
  let last = -1
  return (percent) => {
    const p = Math.min(percent, 100)
    if (p > last && (p < 100 || percent === 100)) {
      last = p
      onProgress(p)
    }
  }
}

// Per message id: name, CRC_EXTRA, lengths and where the walk's hot fields lie.
function layoutOf(table) {
  const byId = new Map()
  const ids = {}
  for (const [id, name, crcExtra, baseLen, fullLen, rows] of table.messages) {
    const offsets = Object.fromEntries(rows.map(([field, , , offset]) => [field, offset]))
    byId.set(id, { id, name, crcExtra, baseLen, fullLen, offsets })
    ids[name] = id
  }
  return { byId, ids }
}

class Walk {
  constructor(bytes, layout, codec) {
    this.bytes = bytes
    this.layout = layout
    this.codec = codec
    this.ids = layout.ids
    const gpi = layout.byId.get(layout.ids.GLOBAL_POSITION_INT)
    this.gpiLat = gpi.offsets.lat
    this.gpiLon = gpi.offsets.lon
    const raw = layout.byId.get(layout.ids.GPS_RAW_INT)
    this.rawLat = raw.offsets.lat
    this.rawLon = raw.offsets.lon

    this.totalPackets = 0
    this.parsedMessages = 0
    this.startTime = 0
    this.endTime = 0
    this.vehicleType = 'copter'
    this.hasGps = false
    this.lat = 0
    this.lng = 0
    // GPS_RAW_INT moves the position only until GLOBAL_POSITION_INT has given one.
    this.globalPosition = false
    this.mode = -1
    this.armedNow = ARMED_UNKNOWN
    this.modeKeys = []
    this.modeKeyIndex = new Map()
    this.events = []
    this.waypoints = []
    this.missionItems = {}
    this.lastMissionSeq = undefined

    // Message names in order of first appearance; latest frame offset of each.
    this.nameIndex = new Map()
    this.names = []
    this.latest = []
    this.columns = []
    this.count = 0
    this.lastSnapshotTime = 0
    this.times = new Growing(Float64Array)
    this.lats = new Growing(Float64Array)
    this.lngs = new Growing(Float64Array)
    this.modeIndex = new Growing(Int16Array)
    this.armed = new Growing(Uint8Array)
  }

  // Takes the whole frame at pos if its id, length and checksum hold; false if it is no frame.
  frame(pos, length, time) {
    const bytes = this.bytes
    const v2 = bytes[pos] === V2_START
    const id = v2 ? bytes[pos + 7] | (bytes[pos + 8] << 8) | (bytes[pos + 9] << 16) : bytes[pos + 5]
    const msg = this.layout.byId.get(id)
    if (!msg) return false
    const len = bytes[pos + 1]
    if (v2 ? len > msg.fullLen : len !== msg.baseLen) return false
    if (!checksumHolds(bytes, pos, (v2 ? V2_HEADER : V1_HEADER) + len, msg.crcExtra)) return false
    this.totalPackets++
    // A signed frame is a frame all the same: counted and passed over, its message not read.
    if (v2 && bytes[pos + 2] & INCOMPAT_SIGNED) return true
    this.parsedMessages++
    if (time > 0) {
      if (!this.startTime) this.startTime = time
      this.endTime = time
    }
    let slot = this.nameIndex.get(id)
    if (slot === undefined) slot = this.addName(msg.name, id)
    this.latest[slot] = pos

    const ids = this.ids
    if (id === ids.GLOBAL_POSITION_INT) {
      this.setPosition(int32At(bytes, pos, v2, len, this.gpiLat), int32At(bytes, pos, v2, len, this.gpiLon))
      if (this.lat !== 0 || this.lng !== 0) this.globalPosition = true
    } else if (id === ids.GPS_RAW_INT) {
      if (!this.globalPosition) this.setPosition(int32At(bytes, pos, v2, len, this.rawLat), int32At(bytes, pos, v2, len, this.rawLon))
    } else if (id === ids.HEARTBEAT || id === ids.STATUSTEXT || id === ids.MISSION_CURRENT || id === ids.MISSION_ITEM_INT || id === ids.MISSION_ITEM) {
      const message = this.codec.parse(bytes.subarray(pos, pos + length))[0]
      if (message && message.header.msgId >= 0) this.handle(message, time)
    }

    if (time > 0 && (this.count === 0 || Math.abs(time - this.lastSnapshotTime) >= SNAPSHOT_SPACING_MS)) this.snapshot(time)
    return true
  }

  addName(name, id) {
    const slot = this.names.length
    this.nameIndex.set(id, slot)
    this.names.push(name)
    this.latest.push(-1)
    const column = new Growing(Int32Array)
    for (let i = 0; i < this.count; i++) column.push(-1)
    this.columns.push(column)
    return slot
  }

  setPosition(latE7, lonE7) {
    this.lat = latE7 / 1e7
    this.lng = lonE7 / 1e7
    if (latE7 !== 0 || lonE7 !== 0) this.hasGps = true
  }

  handle(message, time) {
    switch (message.name) {
      case 'HEARTBEAT': {
        // Ground stations and components that are no autopilot (gimbals, cameras) say nothing of the vehicle.
        if (message.type === MAV_TYPE_GCS || message.autopilot === MAV_AUTOPILOT_INVALID) return
        this.vehicleType = getVehicleFamily(message.type)
        const custom = message.custom_mode
        const key = getFlightModeKey(message.autopilot ?? MAV_AUTOPILOT_ARDUPILOTMEGA, this.vehicleType, custom) ?? `MODE_${custom}`
        let index = this.modeKeyIndex.get(key)
        if (index === undefined) {
          index = this.modeKeys.length
          this.modeKeys.push(key)
          this.modeKeyIndex.set(key, index)
        }
        this.mode = index
        this.armedNow = message.base_mode & MAV_MODE_FLAG_SAFETY_ARMED ? 1 : 0
        return
      }
      case 'STATUSTEXT': {
        const text = trailingNulsCut(message.text)
        if (text && time > 0) this.events.push({ timeMs: time, lat: this.lat, lng: this.lng, text, severity: message.severity ?? 6 })
        return
      }
      case 'MISSION_CURRENT':
        if (message.seq !== this.lastMissionSeq && time > 0) {
          this.lastMissionSeq = message.seq
          this.waypoints.push({ timeMs: time, lat: this.lat, lng: this.lng, seq: message.seq })
        }
        return
      case 'MISSION_ITEM_INT':
        this.missionItems[message.seq] = missionItem(message, 1e7)
        return
      case 'MISSION_ITEM':
        if (!(message.seq in this.missionItems)) this.missionItems[message.seq] = missionItem(message, 1)
    }
  }

  snapshot(time) {
    this.count++
    this.lastSnapshotTime = time
    this.times.push(time)
    this.lats.push(this.lat)
    this.lngs.push(this.lng)
    this.modeIndex.push(this.mode)
    this.armed.push(this.armedNow)
    for (let i = 0; i < this.columns.length; i++) this.columns[i].push(this.latest[i])
  }

  finish(buffer) {
    const waypoints = this.waypoints.map((wp) => {
      const item = this.missionItems[wp.seq]
      return item ? { ...wp, ...item } : wp
    })
    return {
      buffer,
      count: this.count,
      totalPackets: this.totalPackets,
      parsedMessages: this.parsedMessages,
      startTime: this.startTime,
      endTime: this.endTime,
      vehicleType: this.vehicleType,
      hasGps: this.hasGps,
      events: this.events,
      waypoints,
      missionItems: this.missionItems,
      times: this.times.done(),
      lats: this.lats.done(),
      lngs: this.lngs.done(),
      modeKeys: this.modeKeys,
      modeIndex: this.modeIndex.done(),
      armed: this.armed.done(),
      messageNames: this.names,
      offsets: this.columns.map((c) => c.done()),
    }
  }
}

function missionItem(m, scale) {
  return {
    command: m.command, frame: m.frame, param1: m.param1, param2: m.param2, param3: m.param3, param4: m.param4,
    x: m.x / scale, y: m.y / scale, z: m.z,
  }
}

// The frame's checksum by a byte table: every byte of the file passes through here.
function checksumHolds(bytes, pos, crcAt, crcExtra) {
  let crc = 0xffff
  const end = pos + crcAt
  for (let i = pos + 1; i < end; i++) crc = (crc >>> 8) ^ CRC_TABLE[(crc ^ bytes[i]) & 0xff]
  crc = (crc >>> 8) ^ CRC_TABLE[(crc ^ crcExtra) & 0xff]
  return crc === (bytes[end] | (bytes[end + 1] << 8))
}

const CRC_TABLE = Uint16Array.from({ length: 256 }, (_, byte) => crc16Mcrf4xx([byte], 0) )

// A payload int32 as the frame carries it; bytes past a shortened MAVLink 2 payload are zero.
function int32At(bytes, pos, v2, len, offset) {
  const at = pos + (v2 ? V2_HEADER : V1_HEADER) + offset
  if (offset + 4 <= len) return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)
  let value = 0
  for (let i = 0; i < 4; i++) if (offset + i < len) value |= bytes[at + i] << (8 * i)
  return value
}

function trailingNulsCut(bytes) {
  let end = bytes.length
  while (end > 0 && bytes[end - 1] === 0) end--
  return TEXT_DECODER.decode(bytes.subarray(0, end))
}

// A typed array that doubles as it fills; done() gives one of the exact length.
class Growing {
  constructor(Type) {
    this.Type = Type
    this.array = new Type(256)
    this.length = 0
  }

  push(value) {
    if (this.length === this.array.length) {
      const bigger = new this.Type(this.array.length * 2)
      bigger.set(this.array)
      this.array = bigger
    }
    this.array[this.length++] = value
  }

  done() {
    return this.array.slice(0, this.length)
  }
}

const V1_START = 0xfe
const V2_START = 0xfd
const V1_HEADER = 6
const V2_HEADER = 10
const SIGNATURE_LEN = 13
const INCOMPAT_SIGNED = 0x01
const MAV_TYPE_GCS = 6
const MAV_AUTOPILOT_INVALID = 8
const MAV_AUTOPILOT_ARDUPILOTMEGA = 3
const MAV_MODE_FLAG_SAFETY_ARMED = 128
const TEXT_DECODER = new TextDecoder()
