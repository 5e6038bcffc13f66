// The nearby list's rows and the details of one aircraft, as plain texts taken from the store's
// records, so the table depends on nothing but the snapshot it is given.
import {
  DASH, SOURCE_BADGES, droneIdentity, enumText, formatAltitude, formatCoord, formatDirection, formatIdOrMac,
  formatSpeed, secondsAgo, statusVariant, textOrDash,
} from './ridDisplay.js'

export { bleStartErrorKey } from './ridDisplay.js'

// A receiver's isSupported, a getter or a function.
export function isSupported(receiver) {
  const value = receiver?.isSupported
  return Boolean(typeof value === 'function' ? value.call(receiver) : value)
}

// t() remembering its answers for the life of one snapshot.
export function memoized(t) {
  const seen = new Map()
  return (key, values) => {
    const id = values ? `${key}\u0000${JSON.stringify(values)}` : key
    let text = seen.get(id)
    if (text === undefined) {
      text = t(key, values ?? {})
      seen.set(id, text)
    }
    return text
  }
}

const badgeOf = (source) => SOURCE_BADGES[source] ?? SOURCE_BADGES.network
const lastSeenText = (lastSeen, now, t) => {
  const n = secondsAgo(lastSeen, now)
  return n === null ? t('remoteId.nearbyJustNow') : t('remoteId.nearbySecondsAgo', { n })
}
const valid = (v) => typeof v === 'number' && Number.isFinite(v) && v !== 0
const number = (v) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : DASH)

export function droneRow(drone, now, t) {
  const { label, tooltip } = droneIdentity(drone)
  const loc = drone.location
  return {
    key: drone.key,
    source: drone.source,
    sourceAddress: drone.sourceAddress ?? '',
    idOrMac: drone.idOrMac ?? '',
    label,
    tooltip,
    uaType: enumText(t, 'enumUaType', drone.uaType, { unknown: DASH }),
    status: loc ? { text: enumText(t, 'enumStatus', loc.status, { unknown: DASH }), variant: statusVariant(loc.status) } : null,
    location: loc && valid(loc.latitude) && valid(loc.longitude) ? `${formatCoord(loc.latitude, 6)}, ${formatCoord(loc.longitude, 6)}` : DASH,
    altGeo: formatAltitude(loc?.altGeodetic),
    speed: formatSpeed(loc?.speedHorizontal),
    direction: formatDirection(loc?.direction),
    badge: badgeOf(drone.source),
    lastSeen: lastSeenText(drone.lastSeen, now, t),
  }
}

// The record the details dialog shows: by its key, or, once re-keyed to its UAS ID, by where it came from.
export function findDrone(list, chosen) {
  return list.find((d) => d.key === chosen.key)
    ?? (chosen.idOrMac ? list.find((d) => d.idOrMac === chosen.idOrMac) : null)
    ?? (chosen.sourceAddress ? list.find((d) => d.source === chosen.source && d.sourceAddress === chosen.sourceAddress) : null)
    ?? null
}

export function droneDetail(drone, now, t) {
  const code = (table, value) => enumText(t, table, value)
  const loc = drone.location
  const sys = drone.system
  const sections = [
    { id: 'identity', rows: [
      ['uasId', textOrDash(drone.uasId)],
      ['nearbyField.idOrMac', textOrDash(formatIdOrMac(drone.idOrMac))],
      ['idType', code('enumIdType', drone.idType)],
      ['uaType', code('enumUaType', drone.uaType)],
    ] },
    loc ? { id: 'location', rows: [
      ['status', code('enumStatus', loc.status)],
      ['latitude', formatCoord(loc.latitude)],
      ['longitude', formatCoord(loc.longitude)],
      ['altGeo', formatAltitude(loc.altGeodetic)],
      ['nearbyField.altBaro', formatAltitude(loc.altBarometric)],
      ['height', formatAltitude(loc.height)],
      ['nearbyField.heightRef', code('enumHeightRef', loc.heightReference)],
      ['speed', formatSpeed(loc.speedHorizontal)],
      ['nearbyField.speedVertical', formatSpeed(loc.speedVertical)],
      ['direction', formatDirection(loc.direction)],
      ['nearbyField.horizAcc', number(loc.horizontalAccuracy)],
      ['nearbyField.vertAcc', number(loc.verticalAccuracy)],
      ['nearbyField.baroAcc', number(loc.barometerAccuracy)],
      ['nearbyField.speedAcc', number(loc.speedAccuracy)],
    ] } : { id: 'location', awaiting: 'nearbyAwaitingLocation' },
    sys ? { id: 'operator', rows: [
      ['operatorLat', formatCoord(sys.operatorLatitude)],
      ['operatorLng', formatCoord(sys.operatorLongitude)],
      ['operatorAlt', formatAltitude(sys.operatorAltitudeGeo)],
      ['classification', code('enumClassification', sys.classificationType)],
      ['categoryEu', code('enumCategoryEu', sys.categoryEu)],
      ['classEu', code('enumClassEu', sys.classEu)],
    ] } : { id: 'operator', awaiting: 'nearbyAwaitingSystem' },
    drone.selfId ? { id: 'selfId', rows: [
      ['descType', code('enumDescType', drone.selfId.descriptionType)],
      ['description', textOrDash(drone.selfId.description)],
    ] } : { id: 'selfId', awaiting: 'nearbyAwaitingSelfId' },
    drone.operatorId ? { id: 'operatorId', rows: [
      ['operatorIdType', code('enumOperatorIdType', drone.operatorId.operatorIdType)],
      ['operatorIdValue', textOrDash(drone.operatorId.operatorId)],
    ] } : { id: 'operatorId', awaiting: 'nearbyAwaitingOperatorId' },
    { id: 'source', rows: [
      ['nearbySource', ''],
      ...(drone.sourceAddress ? [['nearbyField.sourceAddress', drone.sourceAddress]] : []),
      ...(drone.sysid != null ? [['nearbyField.mavSysid', String(drone.sysid)]] : []),
      ['nearbyLastSeen', lastSeenText(drone.lastSeen, now, t)],
    ] },
  ]
  return { key: drone.key, badge: badgeOf(drone.source), sections }
}
