// What the GPS page shows of the live records: the position and receiver readouts, and the ADS-B
// vehicles as map markers with their icon, label and tooltip lines. Texts from the vehicles (callsigns)
// stay plain strings here; the map puts them in as text.
//
//   gpsReadouts(fc.GPS_DATA, t)        // [{ key: 'fixType', value: '3D' }, { key: 'altitude', value: '488 m' }, ...]
//   adsbMarkers(fc.ADSB_VEHICLES.vehicles, t)   // [{ lat, lon, heading, icon: 5, label: 'DLH4AB', lines: [...] }]

const DEG = 1e7
const NO_CALLSIGN = '—'

// Emitter type → icon number; the names are in the catalogue under inav.gps.emitter. Unknown types are type 0.
const EMITTER_ICONS = Object.freeze([14, 1, 1, 2, 14, 5, 14, 13, 14, 6, 7, 15, 1, 14, 8, 14, 14, 9, 10, 12])

export function emitterOf(type) {
  const known = Number.isInteger(type) && type >= 0 && type < EMITTER_ICONS.length ? type : 0
  return { type: known, icon: EMITTER_ICONS[known] }
}

export function fixKey(fix) {
  if (fix >= 2) return 'fix3D'
  return fix === 1 ? 'fix2D' : 'fixNone'
}

const degrees = (value, decimals) => (Number(value) / DEG).toFixed(decimals)
const hundredths = (value) => (Number(value) / 100).toFixed(2)

export function updateRate(messageDt) {
  return messageDt > 0 ? (1000 / messageDt).toFixed(1) : '0'
}

// The position card's rows and the statistics card's rows, in the order shown.
export function gpsReadouts(gps, t) {
  return [
    { key: 'fixType', value: t(`inav.gps.${fixKey(gps.fix)}`) },
    { key: 'altitude', value: `${gps.alt} m` },
    { key: 'latitude', value: `${degrees(gps.lat, 4)} deg` },
    { key: 'longitude', value: `${degrees(gps.lon, 4)} deg` },
    { key: 'speed', value: `${gps.speed} cm/s` },
    { key: 'sats', value: String(gps.numSat) },
    { key: 'distToHome', value: `${gps.distanceToHome} m` },
  ]
}

export function gpsStatistics(gps) {
  return [
    { key: 'hdop', value: hundredths(gps.hdop) },
    { key: 'eph', value: `${hundredths(gps.eph)} m` },
    { key: 'epv', value: `${hundredths(gps.epv)} m` },
    { key: 'updateTime', value: `${updateRate(gps.messageDt)} Hz` },
    { key: 'totalMessages', value: String(gps.packetCount) },
    { key: 'errors', value: String(gps.errors) },
    { key: 'timeouts', value: String(gps.timeouts) },
  ]
}

// A position the receiver gives before it knows one.
export const isPosition = (lat, lon) => Number(lat) !== 0 || Number(lon) !== 0

// The craft's position in degrees once the receiver has a 3-D fix away from 0, 0; else none.
export function fixPosition(gps) {
  if (!(gps.fix >= 2) || !isPosition(gps.lat, gps.lon)) return null
  return { lat: gps.lat / DEG, lon: gps.lon / DEG, course: Number(gps.ground_course) / 10 }
}

// Vehicles with a position and still alive (time to live above 0), ready for the map.
export function adsbMarkers(vehicles, t) {
  return (vehicles ?? []).filter((v) => isPosition(v.lat, v.lon) && v.ttl > 0).map((v) => {
    const { type, icon } = emitterOf(v.emitterType)
    const label = v.callsign ? v.callsign : NO_CALLSIGN
    return {
      lat: v.lat / DEG,
      lon: v.lon / DEG,
      heading: Number(v.headingDegrees) || 0,
      icon,
      label,
      lines: [
        label,
        t('inav.gps.adsbTip.lat', { value: degrees(v.lat, 6) }),
        t('inav.gps.adsbTip.lon', { value: degrees(v.lon, 6) }),
        t('inav.gps.adsbTip.asl', { value: (Number(v.altCM) / 100).toFixed(1) }),
        t('inav.gps.adsbTip.heading', { value: String(v.headingDegrees) }),
        t('inav.gps.adsbTip.type', { value: t(`inav.gps.emitter.${type}`) }),
      ],
    }
  })
}
