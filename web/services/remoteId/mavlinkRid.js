// The OPEN_DRONE_ID_* MAVLink messages in the forms the Remote ID stores keep: the vehicle's own
// module reports itself in them, and the vehicle relays other aircraft in them too.

// Own-module Remote ID messages carry no id_or_mac; those relayed from other aircraft do.
export function fromOwnRemoteIdModule(msg) {
  const id = msg.id_or_mac
  if (id === undefined || id === null || id.length === 0) return true
  return Array.prototype.every.call(id, (b) => b === 0 || b === '\0')
}

// MAVLink text fields (bytes or characters): every zero removed, each byte one character, trimmed.
export function mavlinkRidText(value) {
  if (value === undefined || value === null) return ''
  const text = typeof value === 'string' ? value : Array.from(value, (c) => (typeof c === 'string' ? c : String.fromCharCode(c))).join('')
  return text.replace(/\0/g, '').trim()
}

export function hexText(bytes) {
  if (!bytes) return ''
  let out = ''
  for (const b of bytes) out += (b & 0xff).toString(16).padStart(2, '0')
  return out
}

// The members of OPEN_DRONE_ID_LOCATION and _SYSTEM that the own module and relayed aircraft share.
export function mavlinkLocation(msg) {
  return {
    status: msg.status,
    latitude: msg.latitude / 1e7,
    longitude: msg.longitude / 1e7,
    altBarometric: msg.altitude_barometric,
    altGeodetic: msg.altitude_geodetic,
    height: msg.height,
    heightReference: msg.height_reference,
    direction: msg.direction === 36100 ? NaN : msg.direction / 100,
    speedHorizontal: msg.speed_horizontal === 25500 ? NaN : msg.speed_horizontal / 100,
    speedVertical: msg.speed_vertical === 6300 ? NaN : msg.speed_vertical / 100,
  }
}

export function mavlinkSystem(msg) {
  return {
    operatorLocationType: msg.operator_location_type,
    classificationType: msg.classification_type,
    operatorLatitude: msg.operator_latitude / 1e7,
    operatorLongitude: msg.operator_longitude / 1e7,
    operatorAltitudeGeo: msg.operator_altitude_geo,
    categoryEu: msg.category_eu,
    classEu: msg.class_eu,
  }
}

export const mavlinkSelfId = (msg) => ({ descriptionType: msg.description_type, description: mavlinkRidText(msg.description) })
export const mavlinkOperatorId = (msg) => ({ operatorIdType: msg.operator_id_type, operatorId: mavlinkRidText(msg.operator_id) })
