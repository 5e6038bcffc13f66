// Remote ID on the test vehicle: its own module (OPEN_DRONE_ID_* with id_or_mac all zero, and
// OPEN_DRONE_ID_ARM_STATUS once the program asks for it with MAV_CMD_SET_MESSAGE_INTERVAL) and other
// aircraft its receiver relays (OPEN_DRONE_ID_* with their id_or_mac). The DID_* parameters are in
// the ArduPilot parameter set (params.mjs, REMOTE_ID_PARAMS).
//
//   const rid = addRemoteId(vehicle, {
//     own: { armStatus: { status: 0 }, basicId: { uasId: 'PELLAN-OWN-1' }, location: { latitude: 47.1, longitude: 8.2 } },
//     relayed: [{ idOrMac: 'AA:BB:CC:DD:EE:01', basicId: { uasId: 'NEARBY-1' }, location: { ... } }],
//   })
//   rid.setOwn({ armStatus: { status: 1, error: 'GPS' } })
//   rid.stop()
//
// Records in everyday units: degrees, metres, m/s (NaN: unknown, sent as the MAVLink invalid value).
// own: null sends nothing of an own module. Parts left out are not sent. rateHz: how often each part
// is sent (default 1). idOrMac: a MAC text (padded to 20 bytes), a text, or a list of bytes.
export { REMOTE_ID_PARAMS } from './params.mjs'

// MAV_CMD_SET_MESSAGE_INTERVAL asks for this one by id.
export const ARM_STATUS_ID = 12918
const ZERO_ID = Array(20).fill(0)
const PARTS = ['basicId', 'location', 'system', 'selfId', 'operatorId', 'authentication']

export function addRemoteId(vehicle, { own = null, relayed = [], rateHz = 1 } = {}) {
  let ownModule = own ? structuredClone(own) : null
  const others = relayed.map((craft) => ({ ...structuredClone(craft), idOrMac: idBytes(craft.idOrMac) }))
  for (const craft of others) {
    if (craft.idOrMac.every((b) => b === 0)) throw new Error('a relayed aircraft needs a non-zero idOrMac')
  }
  // The arm status goes out as a simulated stream, so the vehicle's own SET_MESSAGE_INTERVAL and
  // REQUEST_MESSAGE serve it; before the program asks, it is not sent.
  if (ownModule) vehicle.simulate('OPEN_DRONE_ID_ARM_STATUS', () => armStatusFields(ownModule.armStatus))

  const sendAll = () => {
    if (ownModule) for (const part of PARTS) sendPart(vehicle, part, ownModule[part], ZERO_ID)
    for (const craft of others) for (const part of PARTS) sendPart(vehicle, part, craft[part], craft.idOrMac)
  }
  sendAll()
  const timer = setInterval(sendAll, 1000 / rateHz)
  timer.unref()
  const stop = () => {
    clearInterval(timer)
    if (ownModule) vehicle.simulate('OPEN_DRONE_ID_ARM_STATUS', null)
  }
  vehicle.link.once?.('closed', stop)

  return {
    // Merges parts into the own module's records (a part given as null stops sending it).
    setOwn(partial) {
      if (!ownModule) throw new Error('the vehicle has no own Remote ID module')
      for (const [part, value] of Object.entries(partial)) ownModule[part] = value === null ? null : { ...ownModule[part], ...value }
    },
    setRelayed(index, partial) {
      for (const [part, value] of Object.entries(partial)) others[index][part] = value === null ? null : { ...others[index][part], ...value }
    },
    // Sends one part of the own module (or of relayed aircraft index) now, out of turn.
    sendNow(part, index = null) {
      if (index === null) sendPart(vehicle, part, ownModule?.[part], ZERO_ID)
      else sendPart(vehicle, part, others[index][part], others[index].idOrMac)
    },
    stop,
  }
}

// A MAC address in the first six bytes (rest zero), a text as its bytes, or the bytes themselves.
export function idBytes(idOrMac) {
  let bytes
  if (Array.isArray(idOrMac) || ArrayBuffer.isView(idOrMac)) bytes = Array.from(idOrMac)
  else if (/^([0-9a-f]{2}:){5}[0-9a-f]{2}$/i.test(idOrMac)) bytes = idOrMac.split(':').map((h) => parseInt(h, 16))
  else bytes = Array.from(Buffer.from(String(idOrMac ?? ''), 'latin1'))
  if (bytes.length > 20) throw new RangeError('id_or_mac holds 20 bytes')
  return [...bytes, ...Array(20 - bytes.length).fill(0)]
}

function sendPart(vehicle, part, record, idOrMac) {
  if (!record) return
  const [name, fields] = MESSAGES[part](record)
  vehicle.send(name, { idOrMac, ...fields })
}

const e7 = (deg) => Math.round(deg * 1e7)
const or = (value, invalid) => (value === undefined || Number.isNaN(value) ? invalid : value)
const textBytes = (text, width) => {
  const bytes = Array.from(Buffer.from(String(text ?? ''), 'latin1')).slice(0, width)
  return [...bytes, ...Array(width - bytes.length).fill(0)]
}

const armStatusFields = (armStatus = {}) => ({ status: armStatus.status ?? 0, error: armStatus.error ?? '' })

const MESSAGES = {
  basicId: (r) => ['OPEN_DRONE_ID_BASIC_ID', { idType: r.idType ?? 1, uaType: r.uaType ?? 2, uasId: textBytes(r.uasId, 20) }],
  location: (r) => ['OPEN_DRONE_ID_LOCATION', {
    status: r.status ?? 2,
    direction: Number.isNaN(r.direction) ? 36100 : Math.round((r.direction ?? 0) * 100),
    speedHorizontal: Number.isNaN(r.speedHorizontal) ? 25500 : Math.round((r.speedHorizontal ?? 0) * 100),
    speedVertical: Number.isNaN(r.speedVertical) ? 6300 : Math.round((r.speedVertical ?? 0) * 100),
    latitude: e7(r.latitude ?? 0),
    longitude: e7(r.longitude ?? 0),
    altitudeBarometric: or(r.altBarometric, -1000),
    altitudeGeodetic: or(r.altGeodetic, -1000),
    heightReference: r.heightReference ?? 0,
    height: or(r.height, -1000),
    horizontalAccuracy: r.horizontalAccuracy ?? 0,
    verticalAccuracy: r.verticalAccuracy ?? 0,
    barometerAccuracy: r.barometerAccuracy ?? 0,
    speedAccuracy: r.speedAccuracy ?? 0,
    timestamp: r.timestamp ?? 0,
    timestampAccuracy: r.timestampAccuracy ?? 0,
  }],
  system: (r) => ['OPEN_DRONE_ID_SYSTEM', {
    operatorLocationType: r.operatorLocationType ?? 0,
    classificationType: r.classificationType ?? 0,
    operatorLatitude: e7(r.operatorLatitude ?? 0),
    operatorLongitude: e7(r.operatorLongitude ?? 0),
    areaCount: r.areaCount ?? 1,
    areaRadius: r.areaRadius ?? 0,
    areaCeiling: or(r.areaCeiling, -1000),
    areaFloor: or(r.areaFloor, -1000),
    categoryEu: r.categoryEu ?? 0,
    classEu: r.classEu ?? 0,
    operatorAltitudeGeo: or(r.operatorAltitudeGeo, -1000),
    timestamp: r.timestamp ?? 0,
  }],
  selfId: (r) => ['OPEN_DRONE_ID_SELF_ID', { descriptionType: r.descriptionType ?? 0, description: r.description ?? '' }],
  operatorId: (r) => ['OPEN_DRONE_ID_OPERATOR_ID', { operatorIdType: r.operatorIdType ?? 0, operatorId: r.operatorId ?? '' }],
  authentication: (r) => ['OPEN_DRONE_ID_AUTHENTICATION', {
    authenticationType: r.authType ?? 1,
    dataPage: r.dataPage ?? 0,
    lastPageIndex: r.lastPageIndex ?? 0,
    length: r.length ?? (r.data ?? []).length,
    timestamp: r.timestamp ?? 0,
    authenticationData: textBytesOf(r.data ?? [], 23),
  }],
}

function textBytesOf(bytes, width) {
  const list = Array.from(bytes).slice(0, width)
  return [...list, ...Array(width - list.length).fill(0)]
}
