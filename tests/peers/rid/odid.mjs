// Our own ASTM F3411 Remote ID encoder for the tests: the 25-byte messages (Basic ID, Location/Vector,
// Authentication, Self ID, System, Operator ID), the Message Pack, the Bluetooth service-data frame
// and the JSON form network transmitters send, plus BAD_CASES: malformed or unusual broadcasts with
// what a receiver must make of them. Values go in as the standard's physical quantities (degrees,
// m/s, metres); the standard's "unknown" values encode as the standard says.
//
//   const bytes = encodePack([encodeBasicId({ uasId: 'PELLAN-0001' }), encodeLocation({ latitude: 47.1, longitude: 8.2 })])
//   const text = toJson({ uasId: 'PELLAN-0001', location: { latitude: 47.1, longitude: 8.2 } }, 'snake')

export const MESSAGE_SIZE = 25
export const PROTOCOL_VERSION = 2 // F3411-22a
export const TYPE = Object.freeze({ BASIC_ID: 0, LOCATION: 1, AUTHENTICATION: 2, SELF_ID: 3, SYSTEM: 4, OPERATOR_ID: 5, PACK: 15 })
// What the standard sends for "unknown".
export const UNKNOWN = Object.freeze({ direction: 361, speedHorizontal: 255, speedVertical: 63, altitude: -1000, timestamp: 0xffff })
// Bluetooth: the 16-bit service UUID and the application code before the counter.
export const SERVICE_UUID = '0000fffa-0000-1000-8000-00805f9b34fb'
export const APP_CODE = 0x0d

export function encodeBasicId({ idType = 1, uaType = 2, uasId = '', version = PROTOCOL_VERSION } = {}) {
  const m = message(TYPE.BASIC_ID, version)
  m[1] = (nibble(idType) << 4) | nibble(uaType)
  writeText(m, 2, 20, uasId)
  return m
}

// direction in degrees (0-359, 361 unknown), speeds in m/s, altitudes and height in metres,
// timestamp in tenths of a second since the hour (0xFFFF unknown); accuracies are the standard's codes.
export function encodeLocation({
  status = 2, heightReference = 0, direction = 0, speedHorizontal = 0, speedVertical = 0,
  latitude = 0, longitude = 0, altBarometric = UNKNOWN.altitude, altGeodetic = UNKNOWN.altitude, height = UNKNOWN.altitude,
  horizontalAccuracy = 0, verticalAccuracy = 0, barometerAccuracy = 0, speedAccuracy = 0,
  timestamp = 0, timestampAccuracy = 0, version = PROTOCOL_VERSION,
} = {}) {
  const m = message(TYPE.LOCATION, version)
  const view = new DataView(m.buffer)
  const east = direction >= 180
  const speed = encodeSpeed(speedHorizontal)
  m[1] = (nibble(status) << 4) | ((heightReference & 1) << 2) | (east ? 2 : 0) | speed.multiplier
  m[2] = Math.round(east ? direction - 180 : direction)
  m[3] = speed.byte
  view.setInt8(4, encodeVerticalSpeed(speedVertical))
  view.setInt32(5, degreesE7(latitude), true)
  view.setInt32(9, degreesE7(longitude), true)
  view.setUint16(13, encodeAltitude(altBarometric), true)
  view.setUint16(15, encodeAltitude(altGeodetic), true)
  view.setUint16(17, encodeAltitude(height), true)
  m[19] = (nibble(verticalAccuracy) << 4) | nibble(horizontalAccuracy)
  m[20] = (nibble(barometerAccuracy) << 4) | nibble(speedAccuracy)
  view.setUint16(21, timestamp, true)
  m[23] = nibble(timestampAccuracy)
  return m
}

// Page 0 carries the last page index, the length, the timestamp and 17 data bytes; later pages 23.
export function encodeAuthentication({ authType = 1, page = 0, lastPageIndex = 0, length = 0, timestamp = 0, data = [], version = PROTOCOL_VERSION } = {}) {
  const m = message(TYPE.AUTHENTICATION, version)
  m[1] = (nibble(authType) << 4) | nibble(page)
  let at = 2
  if (page === 0) {
    m[2] = lastPageIndex
    m[3] = length
    new DataView(m.buffer).setUint32(4, timestamp, true)
    at = 8
  }
  if (data.length > MESSAGE_SIZE - at) throw new RangeError(`page ${page} holds ${MESSAGE_SIZE - at} data bytes, not ${data.length}`)
  m.set(data, at)
  return m
}

export function encodeSelfId({ descriptionType = 0, description = '', version = PROTOCOL_VERSION } = {}) {
  const m = message(TYPE.SELF_ID, version)
  m[1] = descriptionType
  writeText(m, 2, 23, description)
  return m
}

// Latitudes in degrees; areaRadius in metres (sent in tens); altitudes in metres; timestamp in
// seconds since 2019-01-01.
export function encodeSystem({
  operatorLocationType = 0, classificationType = 0, operatorLatitude = 0, operatorLongitude = 0,
  areaCount = 1, areaRadius = 0, areaCeiling = UNKNOWN.altitude, areaFloor = UNKNOWN.altitude,
  categoryEu = 0, classEu = 0, operatorAltitudeGeo = UNKNOWN.altitude, timestamp = 0, version = PROTOCOL_VERSION,
} = {}) {
  const m = message(TYPE.SYSTEM, version)
  const view = new DataView(m.buffer)
  m[1] = ((classificationType & 7) << 2) | (operatorLocationType & 3)
  view.setInt32(2, degreesE7(operatorLatitude), true)
  view.setInt32(6, degreesE7(operatorLongitude), true)
  view.setUint16(10, areaCount, true)
  m[12] = Math.min(255, Math.round(areaRadius / 10))
  view.setUint16(13, encodeAltitude(areaCeiling), true)
  view.setUint16(15, encodeAltitude(areaFloor), true)
  m[17] = (nibble(categoryEu) << 4) | nibble(classEu)
  view.setUint16(18, encodeAltitude(operatorAltitudeGeo), true)
  view.setUint32(20, timestamp, true)
  return m
}

export function encodeOperatorId({ operatorIdType = 0, operatorId = '', version = PROTOCOL_VERSION } = {}) {
  const m = message(TYPE.OPERATOR_ID, version)
  m[1] = operatorIdType
  writeText(m, 2, 20, operatorId)
  return m
}

// size and count can be set apart from the messages for malformed packs.
export function encodePack(messages, { size = MESSAGE_SIZE, count = messages.length, version = PROTOCOL_VERSION } = {}) {
  const out = new Uint8Array(3 + MESSAGE_SIZE * messages.length)
  out[0] = (TYPE.PACK << 4) | nibble(version)
  out[1] = size
  out[2] = count
  messages.forEach((m, i) => out.set(m, 3 + MESSAGE_SIZE * i))
  return out
}

// Bluetooth service data of 0xFFFA: application code, message counter, one message or a pack.
export function serviceData(counter, messageOrPack) {
  return [APP_CODE, counter & 0xff, ...messageOrPack]
}

// Several messages back to back, as some network transmitters send them.
export function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const part of parts) {
    out.set(part, at)
    at += part.length
  }
  return out
}

// The JSON form: record {uasId, basicId {idType, uaType}, location {...}, system {...}, selfId
// {...}, operatorId {...}} in the record members' units. Variants spell the keys as transmitters do:
// 'snake' (uas_id, sub-objects basic_id, location, ...), 'camel' (uasId, basicId, ...), 'pascal'
// (UAS_ID, BasicID, Location, System, SelfID, OperatorID), 'flat' (everything at the top level,
// short keys lat/lon/opLat/opLon/speed/heading/vspeed). array: true wraps the object in a list.
export function toJson(record, variant = 'snake', { array = false } = {}) {
  const keys = JSON_VARIANTS[variant]
  if (!keys) throw new Error(`unknown JSON variant ${variant}; one of ${Object.keys(JSON_VARIANTS).join(', ')}`)
  const top = {}
  if (record.uasId !== undefined) top[keys.uasId] = record.uasId
  for (const [part, fields] of Object.entries(keys.parts)) {
    const value = record[part]
    if (!value) continue
    const target = keys.flat ? top : (top[keys.sections[part]] = {})
    for (const [member, key] of Object.entries(fields)) {
      if (value[member] !== undefined) target[key] = value[member]
    }
  }
  return JSON.stringify(array ? [top] : top)
}

const JSON_MEMBERS = {
  basicId: ['idType', 'uaType'],
  location: ['latitude', 'longitude', 'status', 'altBarometric', 'altGeodetic', 'height', 'heightReference', 'direction', 'speedHorizontal', 'speedVertical', 'timestamp'],
  system: ['operatorLatitude', 'operatorLongitude', 'operatorLocationType', 'classificationType', 'operatorAltitudeGeo', 'areaCount', 'areaRadius', 'areaCeiling', 'areaFloor', 'categoryEu', 'classEu', 'timestamp'],
  selfId: ['description', 'descriptionType'],
  operatorId: ['operatorId', 'operatorIdType'],
}

const snake = (name) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`)
const spell = (part, fn) => Object.fromEntries(JSON_MEMBERS[part].map((m) => [m, fn(m)]))

const SNAKE_NAMES = {
  altBarometric: 'altitude_barometric', altGeodetic: 'altitude_geodetic', timestamp: 'timestamp',
}
const JSON_VARIANTS = {
  snake: {
    uasId: 'uas_id',
    sections: { basicId: 'basic_id', location: 'location', system: 'system', selfId: 'self_id', operatorId: 'operator_id' },
    parts: Object.fromEntries(Object.keys(JSON_MEMBERS).map((part) => [part, spell(part, (m) => SNAKE_NAMES[m] ?? snake(m))])),
  },
  camel: {
    uasId: 'uasId',
    sections: { basicId: 'basicId', location: 'location', system: 'system', selfId: 'selfId', operatorId: 'operatorId' },
    parts: {
      ...Object.fromEntries(Object.keys(JSON_MEMBERS).map((part) => [part, spell(part, (m) => m)])),
      location: spell('location', (m) => ({ altBarometric: 'altBaro', altGeodetic: 'altGeo' })[m] ?? m),
    },
  },
  pascal: {
    uasId: 'UAS_ID',
    sections: { basicId: 'BasicID', location: 'Location', system: 'System', selfId: 'SelfID', operatorId: 'OperatorID' },
    parts: {
      basicId: { idType: 'IDType', uaType: 'UAType' },
      location: {
        ...spell('location', (m) => m),
        latitude: 'Latitude', longitude: 'Longitude', status: 'Status', height: 'Height', direction: 'Direction', timestamp: 'Timestamp',
        altBarometric: 'altitudePressure', altGeodetic: 'altitudeGeodetic',
      },
      system: spell('system', (m) => m),
      selfId: { description: 'Description', descriptionType: 'descriptionType' },
      operatorId: { operatorId: 'OperatorID', operatorIdType: 'operatorIdType' },
    },
  },
  flat: {
    uasId: 'id',
    flat: true,
    parts: {
      basicId: { idType: 'id_type', uaType: 'ua_type' },
      location: {
        latitude: 'lat', longitude: 'lon', status: 'status', altBarometric: 'altitude_barometric', altGeodetic: 'altitude_geodetic',
        height: 'height', heightReference: 'height_reference', direction: 'heading', speedHorizontal: 'speed', speedVertical: 'vspeed', timestamp: 'timestamp',
      },
      system: {
        operatorLatitude: 'opLat', operatorLongitude: 'opLon', operatorLocationType: 'operator_location_type',
        classificationType: 'classification_type', operatorAltitudeGeo: 'operator_altitude_geo', areaCount: 'area_count',
        areaRadius: 'area_radius', areaCeiling: 'area_ceiling', areaFloor: 'area_floor', categoryEu: 'category_eu', classEu: 'class_eu',
        timestamp: 'system_timestamp',
      },
      selfId: { description: 'description', descriptionType: 'description_type' },
      operatorId: { operatorId: 'operator_id', operatorIdType: 'operator_id_type' },
    },
  },
}

// ---------------------------------------------------------------------------------------------
// Bad and unusual broadcasts. Each case: name, bytes, and `messages`, what a receiver decodes from
// them: one entry per message, {messageType, data: the members it must show}. NaN is "unknown".

const BASIC = encodeBasicId({ idType: 1, uaType: 2, uasId: 'PELLAN-BAD-01' })
const LOCATION = encodeLocation({ latitude: 47.3977419, longitude: 8.5455938, speedHorizontal: 12.5, direction: 90, altGeodetic: 450 })
const SELF = encodeSelfId({ description: 'survey' })
const AUTH = encodeAuthentication({ authType: 1, length: 17, data: [1, 2, 3] })
const BASIC_SEEN = { messageType: TYPE.BASIC_ID, data: { idType: 1, uaType: 2, uasId: 'PELLAN-BAD-01' } }
const LOCATION_SEEN = { messageType: TYPE.LOCATION, data: { latitude: 47.3977419, longitude: 8.5455938, speedHorizontal: 12.5, direction: 90, altGeodetic: 450 } }
const SELF_SEEN = { messageType: TYPE.SELF_ID, data: { description: 'survey' } }

// A message of a type the decoder does not read (6-14 are reserved), with a plausible body.
const ofType = (type) => {
  const m = message(type, PROTOCOL_VERSION)
  m.fill(0x41, 1)
  return m
}

// Overwrites single bytes of a copy: patch(msg, { 2: 181 }).
export function patch(bytes, changes) {
  const out = Uint8Array.from(bytes)
  for (const [at, value] of Object.entries(changes)) out[Number(at)] = value
  return out
}

const text = (type, offset, width, bytes) => {
  const m = message(type, PROTOCOL_VERSION)
  m.set(bytes.slice(0, width), offset)
  return m
}
const latin1 = (s) => Array.from(s, (c) => c.charCodeAt(0))

export const BAD_CASES = [
  { name: '24-byte datagram', bytes: BASIC.slice(0, 24), messages: [] },
  { name: '60-byte datagram: two messages, the last 10 bytes ignored', bytes: concat(BASIC, LOCATION, BASIC.slice(0, 10)), messages: [BASIC_SEEN, LOCATION_SEEN] },
  { name: 'pack with size byte 24', bytes: encodePack([BASIC, LOCATION, SELF], { size: 24 }), messages: [] },
  { name: 'pack with size byte 0 (read as 25)', bytes: encodePack([BASIC, LOCATION, SELF], { size: 0 }), messages: [BASIC_SEEN, LOCATION_SEEN, SELF_SEEN] },
  { name: 'pack whose count runs beyond the buffer', bytes: encodePack([BASIC, LOCATION], { count: 3 }), messages: [BASIC_SEEN, LOCATION_SEEN] },
  { name: 'pack with count 0', bytes: encodePack([BASIC, LOCATION], { count: 0 }), messages: [] },
  { name: 'pack cut inside its second message', bytes: encodePack([BASIC, LOCATION]).slice(0, 3 + 25 + 12), messages: [BASIC_SEEN] },
  ...[6, 7, 8, 9, 10, 11, 12, 13, 14].map((type) => ({ name: `reserved type ${type} alone`, bytes: ofType(type), messages: [] })),
  { name: 'reserved type 9 inside a pack is skipped', bytes: encodePack([BASIC, ofType(9), SELF]), messages: [BASIC_SEEN, SELF_SEEN] },
  { name: 'authentication inside a run ends the run', bytes: concat(BASIC, AUTH, LOCATION), messages: [BASIC_SEEN] },
  { name: 'authentication inside a pack is skipped', bytes: encodePack([BASIC, AUTH, LOCATION]), messages: [BASIC_SEEN, LOCATION_SEEN] },
  {
    name: 'text zero-padded with bytes after the first zero',
    bytes: text(TYPE.BASIC_ID, 2, 20, [...latin1('AB12'), 0, ...latin1('JUNK')]),
    messages: [{ messageType: TYPE.BASIC_ID, data: { uasId: 'AB12' } }],
  },
  {
    name: 'text filling its whole width, blank-padded',
    bytes: text(TYPE.OPERATOR_ID, 2, 20, latin1('  FIN87astrdge12k8  ')),
    messages: [{ messageType: TYPE.OPERATOR_ID, data: { operatorId: 'FIN87astrdge12k8' } }],
  },
  {
    name: 'Latin-1 text',
    bytes: text(TYPE.SELF_ID, 2, 23, [0x5a, 0x6f, 0xeb, 0x20, 0x47, 0x72, 0xfc, 0x6e]),
    messages: [{ messageType: TYPE.SELF_ID, data: { description: 'Zoë Grün' } }],
  },
  {
    name: 'text with markup',
    bytes: encodeSelfId({ description: '<img src=x onerror=1>' }),
    messages: [{ messageType: TYPE.SELF_ID, data: { description: '<img src=x onerror=1>' } }],
  },
  {
    name: 'location with every unknown the standard sends',
    bytes: encodeLocation({
      direction: UNKNOWN.direction, speedHorizontal: UNKNOWN.speedHorizontal, speedVertical: UNKNOWN.speedVertical,
      altBarometric: UNKNOWN.altitude, altGeodetic: UNKNOWN.altitude, height: UNKNOWN.altitude, timestamp: UNKNOWN.timestamp,
    }),
    messages: [{
      messageType: TYPE.LOCATION,
      data: { direction: NaN, speedHorizontal: NaN, speedVertical: NaN, altBarometric: NaN, altGeodetic: NaN, height: NaN, timestamp: 0xffff },
    }],
  },
  {
    name: 'location with the older unknown bytes 255 (direction) and 127 (vertical speed)',
    bytes: patch(encodeLocation({}), { 1: 0x20, 2: 255, 4: 127 }),
    messages: [{ messageType: TYPE.LOCATION, data: { direction: NaN, speedVertical: NaN } }],
  },
  {
    name: 'direction byte past 180 with the east/west bit',
    bytes: patch(encodeLocation({}), { 1: 0x22, 2: 200 }),
    messages: [{ messageType: TYPE.LOCATION, data: { direction: NaN } }],
  },
]

// ---------------------------------------------------------------------------------------------

function message(type, version) {
  const m = new Uint8Array(MESSAGE_SIZE)
  m[0] = (nibble(type) << 4) | nibble(version)
  return m
}

function nibble(n) {
  if (!Number.isInteger(n) || n < 0 || n > 15) throw new RangeError(`${n} does not fit in 4 bits`)
  return n
}

// Latin-1, zero-padded; a text longer than its field is an error of the test.
function writeText(m, offset, width, value) {
  const s = String(value)
  if (s.length > width) throw new RangeError(`"${s}" is longer than ${width} characters`)
  for (let i = 0; i < s.length; i++) {
    const code = s.charCodeAt(i)
    if (code > 255) throw new RangeError(`"${s}" is not Latin-1`)
    m[offset + i] = code
  }
}

function degreesE7(deg) {
  return Math.round(deg * 1e7)
}

// Multiplier 0: 0.25 m/s steps up to 63.75; multiplier 1: 0.75 m/s steps above it; 255 unknown.
function encodeSpeed(speed) {
  if (speed >= UNKNOWN.speedHorizontal) return { multiplier: 1, byte: 255 }
  if (speed < 255 * 0.25) return { multiplier: 0, byte: Math.round(speed / 0.25) }
  return { multiplier: 1, byte: Math.min(254, Math.round((speed - 255 * 0.25) / 0.75)) }
}

// 0.5 m/s steps; 63 m/s (byte 126) is unknown, beyond ±62 it saturates.
function encodeVerticalSpeed(speed) {
  if (speed >= UNKNOWN.speedVertical) return 126
  return Math.max(-124, Math.min(124, Math.round(speed / 0.5)))
}

// (value + 1000) / 0.5; -1000 (unknown) is 0.
function encodeAltitude(metres) {
  return Math.max(0, Math.min(0xffff, Math.round((metres + 1000) / 0.5)))
}
