// ASTM F3411 Remote ID messages: the 25-byte messages and message packs that Bluetooth broadcasters
// and network transmitters send, and the JSON form some network transmitters send instead.
//
//   decodeOdidFrames(bytes)      -> [{messageType, protocolVersion, data}]
//   decodeOdidMessage(bytes25)   -> one of them, or null for types not read (2, 6-14)
//   parseOdidJson(bytesOrText)   -> {uasId, basicId?, location?, system?, selfId?, operatorId?} or null

export const ODID_MESSAGE_SIZE = 25
export const ODID_TYPE = Object.freeze({ BASIC_ID: 0, LOCATION: 1, AUTHENTICATION: 2, SELF_ID: 3, SYSTEM: 4, OPERATOR_ID: 5, PACK: 15 })

export function decodeOdidMessage(bytes) {
  const view = viewOf(bytes)
  if (view.byteLength < ODID_MESSAGE_SIZE) return null
  return decodeAt(view, 0)
}

export function decodeOdidFrames(bytes) {
  const view = viewOf(bytes)
  const length = view.byteLength
  const out = []
  if (length < ODID_MESSAGE_SIZE) return out
  if (view.getUint8(0) >> 4 === ODID_TYPE.PACK) {
    const size = view.getUint8(1)
    if (size !== 0 && size !== ODID_MESSAGE_SIZE) return out
    const count = view.getUint8(2)
    for (let i = 0, at = 3; i < count && at + ODID_MESSAGE_SIZE <= length; i++, at += ODID_MESSAGE_SIZE) {
      const message = decodeAt(view, at)
      if (message) out.push(message)
    }
    return out
  }
  for (let at = 0; at + ODID_MESSAGE_SIZE <= length; at += ODID_MESSAGE_SIZE) {
    const message = decodeAt(view, at)
    if (!message) break
    out.push(message)
  }
  return out
}

export function parseOdidJson(input) {
  const text = (typeof input === 'string' ? input : UTF8.decode(viewBytes(input))).trim()
  if (text[0] !== '{' && text[0] !== '[') return null
  let value
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (Array.isArray(value)) value = value[0]
  if (!isObject(value)) return null
  const part = (names) => {
    for (const name of names) if (isObject(value[name])) return value[name]
    return value
  }
  const basic = part(['BasicID', 'basic_id', 'basicId'])
  const uasId = pickText(basic, KEYS.uasId) ?? (basic === value ? null : pickText(value, KEYS.uasId))
  const id = uasId?.trim()
  if (!id) return null
  const record = { uasId: id }

  const idType = pickNumber(basic, KEYS.idType)
  const uaType = pickNumber(basic, KEYS.uaType)
  if (idType !== null || uaType !== null) record.basicId = { idType: idType ?? 0, uaType: uaType ?? 0 }

  const loc = part(['Location', 'location'])
  const latitude = pickNumber(loc, KEYS.latitude)
  const longitude = pickNumber(loc, KEYS.longitude)
  if (latitude !== null && longitude !== null) {
    record.location = {
      status: pickNumber(loc, KEYS.status) ?? 0,
      latitude,
      longitude,
      altBarometric: pickNumber(loc, KEYS.altBarometric) ?? NaN,
      altGeodetic: pickNumber(loc, KEYS.altGeodetic) ?? NaN,
      height: pickNumber(loc, KEYS.height) ?? NaN,
      heightReference: pickNumber(loc, KEYS.heightReference) ?? 0,
      direction: pickNumber(loc, KEYS.direction) ?? NaN,
      speedHorizontal: pickNumber(loc, KEYS.speedHorizontal) ?? NaN,
      speedVertical: pickNumber(loc, KEYS.speedVertical) ?? NaN,
      timestamp: pickNumber(loc, KEYS.timestamp) ?? 0,
    }
  }

  const sys = part(['System', 'system'])
  const operatorLatitude = pickNumber(sys, KEYS.operatorLatitude)
  const operatorLongitude = pickNumber(sys, KEYS.operatorLongitude)
  if (operatorLatitude !== null && operatorLongitude !== null) {
    record.system = {
      operatorLocationType: pickNumber(sys, KEYS.operatorLocationType) ?? 0,
      classificationType: pickNumber(sys, KEYS.classificationType) ?? 0,
      operatorLatitude,
      operatorLongitude,
      operatorAltitudeGeo: pickNumber(sys, KEYS.operatorAltitudeGeo) ?? NaN,
      areaCount: pickNumber(sys, KEYS.areaCount) ?? 0,
      areaRadius: pickNumber(sys, KEYS.areaRadius) ?? 0,
      areaCeiling: pickNumber(sys, KEYS.areaCeiling) ?? NaN,
      areaFloor: pickNumber(sys, KEYS.areaFloor) ?? NaN,
      categoryEu: pickNumber(sys, KEYS.categoryEu) ?? 0,
      classEu: pickNumber(sys, KEYS.classEu) ?? 0,
      timestamp: pickNumber(sys, KEYS.systemTimestamp) ?? 0,
    }
  }

  const self = part(['SelfID', 'self_id', 'selfId'])
  const description = pickText(self, KEYS.description)
  if (description !== null) record.selfId = { descriptionType: pickNumber(self, KEYS.descriptionType) ?? 0, description }

  const op = part(['OperatorID', 'operator_id', 'operatorId'])
  const operatorId = pickText(op, KEYS.operatorId)?.trim()
  if (operatorId) record.operatorId = { operatorIdType: pickNumber(op, KEYS.operatorIdType) ?? 0, operatorId }
  return record
}

// ---------------------------------------------------------------------------------------------

const UTF8 = new TextDecoder()
const SPEED_UNKNOWN = 255
const VERTICAL_UNKNOWN = 127
// The standard's own "unknown" vertical speed, 63 m/s.
const VERTICAL_UNKNOWN_STANDARD = 126
const DIRECTION_UNKNOWN = 255

function viewOf(bytes) {
  if (bytes instanceof DataView) return bytes
  const u8 = viewBytes(bytes)
  return new DataView(u8.buffer, u8.byteOffset, u8.byteLength)
}

function viewBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes)
  return Uint8Array.from(bytes ?? [])
}

function decodeAt(view, at) {
  const header = view.getUint8(at)
  const messageType = header >> 4
  const read = READERS[messageType]
  if (!read) return null
  return { messageType, protocolVersion: header & 0x0f, data: read(view, at) }
}

// Unsigned 16-bit altitude: 0 is unknown, else half-metres above -1000 m.
function altitude(view, at) {
  const raw = view.getUint16(at, true)
  return raw === 0 ? NaN : raw * 0.5 - 1000
}

// Latin-1 up to the first zero byte or the field's end, trimmed.
function text(view, at, width) {
  let end = at
  const limit = at + width
  while (end < limit && view.getUint8(end) !== 0) end++
  if (end === at) return ''
  return String.fromCharCode.apply(null, new Uint8Array(view.buffer, view.byteOffset + at, end - at)).trim()
}

const READERS = {
  [ODID_TYPE.BASIC_ID]: (view, at) => {
    const types = view.getUint8(at + 1)
    return { idType: types >> 4, uaType: types & 0x0f, uasId: text(view, at + 2, 20) }
  },
  [ODID_TYPE.LOCATION]: (view, at) => {
    const flags = view.getUint8(at + 1)
    const directionByte = view.getUint8(at + 2)
    const direction = directionByte + (flags & 0x02 ? 180 : 0)
    const speedByte = view.getUint8(at + 3)
    const vertical = view.getInt8(at + 4)
    return {
      status: flags >> 4,
      heightReference: (flags >> 2) & 1,
      // 361 (the standard's unknown) and anything past 359 is no direction at all.
      direction: directionByte === DIRECTION_UNKNOWN || direction > 359 ? NaN : direction,
      speedHorizontal: speedByte === SPEED_UNKNOWN ? NaN : flags & 0x01 ? speedByte * 0.75 + 63.75 : speedByte * 0.25,
      speedVertical: vertical === VERTICAL_UNKNOWN || vertical === VERTICAL_UNKNOWN_STANDARD ? NaN : vertical * 0.5,
      latitude: view.getInt32(at + 5, true) / 1e7,
      longitude: view.getInt32(at + 9, true) / 1e7,
      altBarometric: altitude(view, at + 13),
      altGeodetic: altitude(view, at + 15),
      height: altitude(view, at + 17),
      timestamp: view.getUint16(at + 21, true),
    }
  },
  [ODID_TYPE.SELF_ID]: (view, at) => ({ descriptionType: view.getUint8(at + 1), description: text(view, at + 2, 23) }),
  [ODID_TYPE.SYSTEM]: (view, at) => {
    const flags = view.getUint8(at + 1)
    const eu = view.getUint8(at + 17)
    return {
      operatorLocationType: flags & 0x03,
      classificationType: (flags >> 2) & 0x07,
      operatorLatitude: view.getInt32(at + 2, true) / 1e7,
      operatorLongitude: view.getInt32(at + 6, true) / 1e7,
      areaCount: view.getUint16(at + 10, true),
      areaRadius: view.getUint8(at + 12) * 10,
      areaCeiling: view.getUint16(at + 13, true) * 0.5 - 1000,
      areaFloor: view.getUint16(at + 15, true) * 0.5 - 1000,
      categoryEu: eu >> 4,
      classEu: eu & 0x0f,
      operatorAltitudeGeo: view.getUint16(at + 18, true) * 0.5 - 1000,
      timestamp: view.getUint32(at + 20, true),
    }
  },
  [ODID_TYPE.OPERATOR_ID]: (view, at) => ({ operatorIdType: view.getUint8(at + 1), operatorId: text(view, at + 2, 20) }),
}

// JSON keys of each member, tried in this order.
const KEYS = {
  uasId: ['UAS_ID', 'uas_id', 'uasId', 'UasID', 'id'],
  idType: ['id_type', 'idType', 'IDType'],
  uaType: ['ua_type', 'uaType', 'UAType'],
  latitude: ['latitude', 'Latitude', 'lat'],
  longitude: ['longitude', 'Longitude', 'lng', 'lon'],
  status: ['status', 'Status'],
  altBarometric: ['altitude_barometric', 'altBaro', 'altitudePressure'],
  altGeodetic: ['altitude_geodetic', 'altGeo', 'altitudeGeodetic'],
  height: ['height', 'Height'],
  heightReference: ['height_reference', 'heightReference'],
  direction: ['direction', 'Direction', 'heading'],
  speedHorizontal: ['speed_horizontal', 'speedHorizontal', 'speed'],
  speedVertical: ['speed_vertical', 'speedVertical', 'vspeed'],
  timestamp: ['timestamp', 'Timestamp'],
  operatorLatitude: ['operator_latitude', 'operatorLatitude', 'opLat'],
  operatorLongitude: ['operator_longitude', 'operatorLongitude', 'opLng', 'opLon'],
  operatorLocationType: ['operator_location_type', 'operatorLocationType'],
  classificationType: ['classification_type', 'classificationType'],
  operatorAltitudeGeo: ['operator_altitude_geo', 'operatorAltitudeGeo'],
  areaCount: ['area_count', 'areaCount'],
  areaRadius: ['area_radius', 'areaRadius'],
  areaCeiling: ['area_ceiling', 'areaCeiling'],
  areaFloor: ['area_floor', 'areaFloor'],
  categoryEu: ['category_eu', 'categoryEu'],
  classEu: ['class_eu', 'classEu'],
  systemTimestamp: ['system_timestamp', 'timestamp'],
  description: ['description', 'Description'],
  descriptionType: ['description_type', 'descriptionType'],
  operatorId: ['operator_id', 'OperatorID', 'operatorId'],
  operatorIdType: ['operator_id_type', 'operatorIdType'],
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v)
const present = (v) => v !== null && v !== undefined && v !== ''

// The first key whose value converts to a finite number (a blank text is no number, not 0).
function pickNumber(obj, keys) {
  for (const key of keys) {
    const v = obj[key]
    if (typeof v === 'number') {
      if (Number.isFinite(v)) return v
    } else if (typeof v === 'string' && v.trim() !== '') {
      const n = Number(v)
      if (Number.isFinite(n)) return n
    }
  }
  return null
}

function pickText(obj, keys) {
  for (const key of keys) {
    const v = obj[key]
    if (!present(v)) continue
    return typeof v === 'string' || typeof v === 'number' ? String(v) : null
  }
  return null
}
