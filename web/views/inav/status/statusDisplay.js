// What the INAV status page shows, worked out from the store "inavFc": attitude, battery and GPS
// readouts, the arming blockers, the controller line of the wizard and the craft's rotation.

// Arming-flag bits that block arming, in the order listed, by their catalogue key under inav.status.arming.
export const ARMING_BLOCKERS = Object.freeze([
  [8, 'BLOCKED_UAV_NOT_LEVEL'],
  [9, 'BLOCKED_SENSORS_CALIBRATING'],
  [10, 'BLOCKED_SYSTEM_OVERLOADED'],
  [11, 'BLOCKED_NAVIGATION_SAFETY'],
  [12, 'BLOCKED_COMPASS_NOT_CALIBRATED'],
  [13, 'BLOCKED_ACCELEROMETER_NOT_CALIBRATED'],
  [15, 'BLOCKED_HARDWARE_FAILURE'],
  [26, 'BLOCKED_INVALID_SETTING'],
].map(([bit, key]) => Object.freeze({ bit, key })))

// [{ key, failed }] in list order.
export function armingBlockers(armingFlags) {
  return ARMING_BLOCKERS.map(({ bit, key }) => ({ key, failed: ((armingFlags >>> bit) & 1) === 1 }))
}

// kinematics: [roll, pitch, yaw] in degrees as the attitude reply gives them.
export function attitudeReadouts([roll = 0, pitch = 0, yaw = 0] = []) {
  return {
    heading: `${Math.round((((yaw % 360) + 360) % 360))}°`,
    pitch: `${fixed(pitch, 1)}°`,
    roll: `${fixed(roll, 1)}°`,
  }
}

// [{ key, value }]: the label's key under inav.status (rssi has none of its own) and the shown value.
export function batteryReadouts(analog = {}) {
  return [
    ['battCells', `${analog.cell_count ?? 0}`],
    ['battVoltage', `${fixed(analog.voltage, 2)} V`],
    ['battPercent', `${analog.battery_percentage ?? 0}%`],
    ['battCurrent', `${fixed(analog.amperage, 2)} A`],
    ['battPower', `${fixed(analog.power, 2)} W`],
    ['battDrawn', `${analog.mAhdrawn ?? 0} mAh`],
    ['battWhDrawn', `${fixed((analog.mWhdrawn ?? 0) / 1000, 2)} Wh`],
    ['rssi', `${Math.round(((analog.rssi ?? 0) / 1023) * 100)}%`],
  ].map(([key, value]) => ({ key, value }))
}

// [{ key, value, valueKey }]: valueKey, where set, is the catalogue key of the value (the fix type).
export function gpsReadouts(gps = {}) {
  const fix = gps.fix ?? 0
  return [
    { key: 'gpsFix', valueKey: fix >= 2 ? 'gpsFix3D' : fix === 1 ? 'gpsFix2D' : 'gpsFixNone' },
    { key: 'gpsSats', value: `${gps.numSat ?? 0}` },
    { key: 'gpsLat', value: `${fixed((gps.lat ?? 0) / 1e7, 6)}°` },
    { key: 'gpsLon', value: `${fixed((gps.lon ?? 0) / 1e7, 6)}°` },
  ]
}

// "INAV 8.1.0 · TARGET" for the wizard's pill: the board identifier stands in for a missing target
// name; none without a firmware identifier.
export function controllerSummary({ flightControllerIdentifier: id, flightControllerVersion: version, target, boardIdentifier } = {}) {
  if (!id) return ''
  const firmware = [id, version && version !== '0.0.0' ? version : ''].filter(Boolean).join(' ')
  const board = target || boardIdentifier
  return board ? `${firmware} · ${board}` : firmware
}

// The craft view's rotations in radians: the model pitches about x and rolls about z, its pivot turns
// about y by the heading less the offset "Reset Yaw" took.
export function craftRotation({ roll = 0, pitch = 0, yaw = 0 } = {}, yawOffset = 0) {
  return {
    modelX: -pitch * RAD,
    modelZ: -roll * RAD,
    pivotY: (-yaw - yawOffset) * RAD,
  }
}

// The offset that makes the current heading face forward, and how the button shows it.
export const yawOffsetFor = (yaw) => -(yaw ?? 0)
export const yawOffsetText = (offset) => `${Math.round(offset) || 0}`

const RAD = Math.PI / 180

function fixed(value, digits) {
  const number = Number(value)
  return (Number.isFinite(number) ? number : 0).toFixed(digits)
}
