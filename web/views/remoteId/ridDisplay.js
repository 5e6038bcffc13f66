// What the Remote ID page shows for a value: code tables, freshness, the ID or MAC form, and the
// "—" for what is unknown. Everything here gives plain text; broadcast texts are never markup.

export const DASH = '—'

// code -> message key under "remoteId.<table>."
export const ENUMS = {
  enumIdType: ['none', 'serial', 'caaRegistration', 'utmAssigned', 'specificSession'],
  enumUaType: [
    'none', 'aeroplane', 'helicopterOrMultirotor', 'gyroplane', 'hybridLift', 'ornithopter', 'glider', 'kite',
    'freeballoon', 'captive', 'airship', 'freeFallParachute', 'rocket', 'tetheredPowered', 'groundObstacle', 'other',
  ],
  enumStatus: ['undeclared', 'ground', 'airborne', 'emergency', 'remoteIdFail'],
  enumHeightRef: ['overTakeoff', 'overGround'],
  enumAuthType: ['none', 'uasIdSignature', 'operatorIdSignature', 'messageSetSignature', 'networkRemoteId', 'specificAuthentication'],
  enumDescType: ['text', 'emergency', 'extendedStatus'],
  enumOperatorIdType: ['caa'],
  enumClassification: ['undeclared', 'eu'],
  enumCategoryEu: ['undeclared', 'open', 'specific', 'certified'],
  enumClassEu: ['undeclared', 'class0', 'class1', 'class2', 'class3', 'class4', 'class5', 'class6'],
}

const FRESH_MS = 3000
const STALE_MS = 10000

// The dot and text of a part last updated at `time` (0 = never).
export function freshness(time, now) {
  if (!time) return { dot: 'unknown', key: 'neverReceived' }
  const age = now - time
  if (age < FRESH_MS) return { dot: 'ok', key: 'fresh' }
  return { dot: age < STALE_MS ? 'warning' : 'error', key: 'stale' }
}

// The text of a code: its catalogue text, else the code itself (`unknown` = DASH for the nearby table).
export function enumText(t, table, code, { unknown } = {}) {
  const name = Number.isInteger(code) ? ENUMS[table]?.[code] : undefined
  if (name) return t(`remoteId.${table}.${name}`)
  if (unknown !== undefined || code === null || code === undefined || Number.isNaN(code)) return unknown ?? DASH
  return String(code)
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v)

// Latitude or longitude; 0 is "no position" in every source.
export function formatCoord(value, digits = 7) {
  return finite(value) && value !== 0 ? value.toFixed(digits) : DASH
}

// An altitude in metres; -1000 is the standard's "unknown". The vehicle's own module also reports
// 0 for none (`zeroUnknown`), a broadcast decodes unknown to NaN and may well be at 0 m.
export function formatAltitude(value, { zeroUnknown = false } = {}) {
  if (!finite(value) || value === -1000 || (zeroUnknown && value === 0)) return DASH
  return `${value.toFixed(1)} m`
}

export function formatSpeed(value) {
  return finite(value) ? `${value.toFixed(1)} m/s` : DASH
}

export function formatDirection(value) {
  return finite(value) ? `${Math.round(value)}°` : DASH
}

export function textOrDash(text) {
  const s = typeof text === 'string' ? text.trim() : ''
  return s || DASH
}

// 40 hexadecimal digits ending in 28 zeros hold a MAC address in their first six bytes.
export function formatIdOrMac(hex) {
  const text = typeof hex === 'string' ? hex.toLowerCase() : ''
  if (/^[0-9a-f]{12}0{28}$/.test(text)) return text.slice(0, 12).toUpperCase().match(/../g).join(':')
  return text
}

// The identifier column of a drone and its tooltip.
export function droneIdentity(drone) {
  const raw = drone?.idOrMac ?? ''
  const label = textOrDash(drone?.uasId) !== DASH ? drone.uasId.trim() : formatIdOrMac(raw) || '?'
  return { label, tooltip: raw || drone?.sourceAddress || '' }
}

// Seconds since `lastSeen` for the "last seen" column: null below one second.
export function secondsAgo(lastSeen, now) {
  const seconds = Math.floor((now - lastSeen) / 1000)
  return seconds >= 1 ? seconds : null
}

export const SOURCE_BADGES = {
  mavlink: { key: 'nearbySourceMavlink', variant: 'info' },
  ble: { key: 'nearbySourceBle', variant: 'warning' },
  network: { key: 'nearbySourceNetwork', variant: 'success' },
}

export function statusVariant(status) {
  if (status === 2) return 'success'
  if (status === 3) return 'danger'
  return 'muted'
}

// The tabs of the page; the config tab edits ArduPilot's DID_* parameters, which PX4 does not have.
export function remoteIdTabs(pluginId) {
  return pluginId === 'px4' ? ['status', 'nearby'] : ['status', 'nearby', 'config']
}

// The catalogue key for a failed Bluetooth scan start, by the first matching test on its message;
// null: show the message itself.
export function bleStartErrorKey(message) {
  const text = String(message ?? '')
  const lower = text.toLowerCase()
  if (lower.includes('unauthorized')) return 'nearbyBleAdapterUnauthorized'
  if (text.includes('poweredOff') || lower.includes('powered off')) return 'nearbyBleAdapterOff'
  if (text.includes('unsupported')) return 'nearbyBleAdapterUnsupported'
  if (['did not power on', 'not available', 'not supported'].some((s) => text.includes(s))) return 'nearbyBleAdapterUnavailable'
  if (text.includes('desktop client')) return 'nearbyBleUnsupported'
  return null
}

// The Remote ID parameters of the config tab, in their order; a list control has its choices.
export const DID_PARAMS = [
  { name: 'DID_ENABLE', label: 'didEnable', options: [[0, 'didChoice.disabled'], [1, 'didChoice.enabled']] },
  { name: 'DID_MAVPORT', label: 'didMavport', options: [[0, 'didChoice.none'], [1, 'didChoice.serial1'], [2, 'didChoice.serial2']] },
  { name: 'DID_CANDRIVER', label: 'didCandriver', options: [[0, 'didChoice.none'], [1, 'didChoice.can1'], [2, 'didChoice.can2']] },
  { name: 'DID_OPTIONS', label: 'didOptions' },
  { name: 'DID_BARO_ACC', label: 'didBaroAcc' },
]

// The catalogue key of what a DID_* value does to an armed vehicle's Remote ID, or null when it is
// harmless: switching it off, or moving the module to another port or CAN driver, can silence it in flight.
export function armedHazard(name, value) {
  if (name === 'DID_ENABLE') return Number(value) === 0 ? 'hazardEnable' : null
  if (name === 'DID_MAVPORT') return 'hazardMavport'
  if (name === 'DID_CANDRIVER') return 'hazardCandriver'
  return null
}

// The number an edit stands for, or null (an empty field, a word).
export function editNumber(input) {
  if (typeof input === 'number') return Number.isFinite(input) ? input : null
  const text = String(input ?? '').trim()
  if (!text) return null
  const value = Number(text)
  return Number.isFinite(value) ? value : null
}
