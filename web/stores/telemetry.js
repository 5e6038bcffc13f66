// The active vehicle's telemetry, read-only, with the initial values while no vehicle is active;
// the preflight checklist; and the record operations aimed at the active vehicle.
import { defineStore } from 'pinia'
import { computed } from 'vue'
import { useVehiclesStore } from './vehicles.js'
import { createTelemetry, TELEMETRY_OPERATIONS, updateTelemetry } from '../services/telemetryHandler.js'

export {
  getFlightModeKey, getFlightModesForFamily, baseLabel, gpsFixName, getVehicleFamily, FLIGHT_MODE_PWM_SLOTS,
} from '../services/telemetryHandler.js'

const INITIAL = createTelemetry()
delete INITIAL.lastLat
delete INITIAL.lastLng

export const useTelemetryStore = defineStore('telemetry', () => {
  const vehicles = useVehiclesStore()
  const current = () => vehicles.activeDevice?.telemetry ?? null
  const fields = Object.fromEntries(
    Object.entries(INITIAL).map(([name, initial]) => [name, computed(() => current()?.[name] ?? initial)]),
  )

  const sensorHealthy = (id) => fields.sensors.value.find((s) => s.id === id)?.healthy ?? false
  const allSensorsHealthy = computed(() => fields.sensors.value.every((s) => s.healthy))
  const preflightStatuses = computed(() => preflightRows({
    systemStatus: fields.systemStatus.value,
    armed: fields.armed.value,
    sensorHealthy,
    gpsFix: fields.gpsFix.value,
    gpsSatCount: fields.gpsSatCount.value,
    batteryVoltage: fields.batteryVoltage.value,
    batteryPercent: fields.batteryPercent.value,
    rcChannels: fields.rcChannels.value,
    signalStrength: fields.signalStrength.value,
    prearmReady: fields.prearmReady.value,
    rcReceiverHealthy: fields.rcReceiverHealthy.value,
  }))

  const operations = Object.fromEntries(Object.keys(TELEMETRY_OPERATIONS).map((name) => [name, (...args) => {
    const telemetry = current()
    if (telemetry) updateTelemetry(telemetry, name, ...args)
  }]))

  return { ...fields, preflightStatuses, allSensorsHealthy, ...operations }
})

// Whether the RC link is good: by the vehicle's receiver bit where it reports one, else by live
// channels with a signal (channels alone keep their last values after the link goes).
export function rcSignalGood({ rcReceiverHealthy, rcChannels, signalStrength }) {
  if (rcReceiverHealthy != null) return rcReceiverHealthy
  return signalStrength > 0 && rcChannels.some((ch) => ch.value > 0)
}

const rssiText = (signalStrength) => (signalStrength > 0 ? `RSSI ${signalStrength}%` : '')

const MAV_STATE_STANDBY = 3
const MAV_STATE_ACTIVE = 4
const MAV_STATE_CRITICAL = 5
const MAV_STATE_EMERGENCY = 6
const NOT_READY_KEY = 'flightTelemetry.actionsPanel.checkNotReady'

// A row's detail is a text with figures, or { key } of a fixed word in the catalogue.
function preflightRows(t) {
  const ready = t.systemStatus === MAV_STATE_STANDBY || t.systemStatus === MAV_STATE_ACTIVE
  const critical = t.systemStatus === MAV_STATE_CRITICAL || t.systemStatus === MAV_STATE_EMERGENCY
  const word = (name) => ({ key: `preflight.detail.${name}` })
  const byState = (ok, error) => (ready ? ['ok', word(ok)] : critical ? ['error', word(error)] : ['unknown', ''])
  const sensorRow = (id) => (t.sensorHealthy(id) ? ['ok', word('healthy')] : ['error', word('fault')])
  // Only the vehicle's own pre-arm bit says it would arm; a standby state does not.
  const prearm = t.prearmReady == null ? ['unknown', ''] : t.prearmReady ? ['ok', word('ready')] : ['error', { key: NOT_READY_KEY }]
  const radio = rcSignalGood(t) ? 'ok' : t.rcReceiverHealthy === false ? 'error' : 'unknown'
  const rows = [
    ['connection', 'preflight.connection', t.systemStatus > 0 ? ['ok', word('heartbeatOk')] : ['unknown', '']],
    ['prearmCheck', 'preflight.prearmCheck', prearm],
    ['armed', 'preflight.armed', t.armed ? ['ok', word('armed')] : ['warning', word('disarmed')]],
    ['imu', 'sensors.imu', sensorRow('imu')],
    ['compass', 'preflight.magnetometer', sensorRow('compass')],
    ['barometer', 'sensors.barometer', sensorRow('barometer')],
    ['gpsLock', 'preflight.gpsLock', [gpsLockState(t.gpsFix), `${t.gpsFix} (${t.gpsSatCount} sat)`]],
    ['battery', 'preflight.battery', [batteryState(t.batteryVoltage, t.batteryPercent),
      t.batteryVoltage > 0 ? `${t.batteryVoltage}V / ${t.batteryPercent}%` : '']],
    ['radio', 'preflight.radio', [radio, radio === 'unknown' ? '' : rssiText(t.signalStrength)]],
    ['ekf', 'preflight.ekf', byState('healthy', 'fault')],
  ]
  return rows.map(([key, labelKey, [state, detail]]) => ({ key, labelKey, state, detail }))
}

function gpsLockState(fix) {
  if (['3D', 'RTK', 'DGPS'].some((w) => fix.includes(w))) return 'ok'
  return fix.includes('2D') ? 'warning' : 'error'
}

function batteryState(voltage, percent) {
  if (voltage === 0 && percent === 0) return 'unknown'
  return percent > 20 ? 'ok' : percent > 10 ? 'warning' : 'error'
}
