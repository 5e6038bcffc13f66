// The pre-flight checklist of the flight actions panel: automatic rows from the telemetry, manual rows
// the operator ticks.
//
//   const { rows, passed, total, allPass } = checklist(telemetry, ticks, t)
//   row: { key, label, manual, passed, state: 'pass' | 'warn' | 'fail' | 'manual', value }
import { rcSignalGood } from '../../../stores/telemetry.js'
import { hasGoodFix } from '../flightCommands.js'

const P = 'flightTelemetry.actionsPanel'
const DASH = '---'

export const MANUAL_CHECKS = [
  ['propellers', 'checkPropellers'],
  ['surroundings', 'checkSurroundings'],
  ['flightPlan', 'checkFlightPlan'],
]

// telemetry: the telemetry store's fields; ticks: { key: true } of the manual rows ticked.
export function checklist(telemetry, ticks, t) {
  const automatic = automaticChecks(telemetry, t).map(([key, labelKey, passed, warn, value]) => ({
    key, label: t(`${P}.${labelKey}`), manual: false, passed, value, state: passed ? 'pass' : warn ? 'warn' : 'fail',
  }))
  const manual = MANUAL_CHECKS.map(([key, labelKey]) => {
    const passed = Boolean(ticks[key])
    return { key, label: t(`${P}.${labelKey}`), manual: true, passed, value: passed ? t(`${P}.checkDone`) : '', state: passed ? 'pass' : 'manual' }
  })
  const rows = [...automatic, ...manual]
  const passed = rows.filter((row) => row.passed).length
  return { rows, passed, total: rows.length, allPass: passed === rows.length }
}

// [key, label key, passes, warns, value shown]
function automaticChecks(telemetry, t) {
  const { gpsFix, gpsSatCount, batteryVoltage, batteryPercent, signalStrength, prearmReady, altitude } = telemetry
  const healthy = (id) => telemetry.sensors.find((sensor) => sensor.id === id)?.healthy ?? false
  const sensorRow = (key, labelKey, id) => [key, labelKey, healthy(id), false, t(`${P}.${healthy(id) ? 'checkOk' : 'checkFault'}`)]
  return [
    ['gps', 'checkGps', hasGoodFix(gpsFix), String(gpsFix ?? '').includes('2D'), t(`${P}.gpsValue`, { fix: gpsFix, count: gpsSatCount })],
    ['gpsSats', 'checkSats', gpsSatCount >= 6, gpsSatCount >= 4, String(gpsSatCount)],
    ['battery', 'checkBattery', batteryVoltage > 0 && batteryPercent > 20, batteryPercent > 10 && batteryPercent <= 20,
      batteryVoltage > 0 ? t(`${P}.batteryValue`, { voltage: batteryVoltage.toFixed(1), percent: batteryPercent }) : DASH],
    sensorRow('imu', 'checkImu', 'imu'),
    sensorRow('compass', 'checkCompass', 'compass'),
    sensorRow('baro', 'checkBaro', 'barometer'),
    ['radio', 'checkRadio', rcSignalGood(telemetry), false, signalStrength > 0 ? t(`${P}.rssiValue`, { value: signalStrength }) : DASH],
    // Only the vehicle's own pre-arm bit counts; one that does not report it shows the dash.
    ['prearm', 'checkPrearm', prearmReady === true, false,
      prearmReady == null ? DASH : t(`${P}.${prearmReady ? 'checkReady' : 'checkNotReady'}`)],
    ['altitude', 'checkAltitude', Math.abs(altitude) < 5, false, t(`${P}.altitudeValue`, { alt: altitude.toFixed(1) })],
  ]
}
