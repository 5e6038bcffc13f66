// Rules the flight page applies before it moves the vehicle: may a move to a point go now (fix and
// home), and mode changes that count only once the vehicle's heartbeat shows the new mode.
//
//   const block = navigationBlock('Fly to Here', { gpsFix: telemetry.gpsFix, home: mission.homePosition })
//   if (block) return alert(t(block.key, block.params))
//   if (!(await guidedSwitch({ plugin, telemetry, service }))) return alert(t('flightTelemetry.guidedNotTaken', ...))
import { watch } from 'vue'
import { getFlightModeKey } from '../../stores/telemetry.js'

// How long the vehicle has to show a mode it was asked for.
export const MODE_WAIT_MS = 3000

const GOOD_FIX_WORDS = ['3D', 'RTK', 'DGPS']
// ArduPilot's Guided mode number per vehicle family.
const GUIDED_MODE = { copter: 4, sub: 4, plane: 15, rover: 15 }

export const hasGoodFix = (gpsFix) => GOOD_FIX_WORDS.some((word) => String(gpsFix ?? '').includes(word))

// null when the action may go; else { key, params } of the alert that says why not.
export function navigationBlock(action, { gpsFix, home }) {
  if (!hasGoodFix(gpsFix)) return { key: 'flightTelemetry.preflight.needGpsFix', params: { action, fix: gpsFix || '---' } }
  if (!home || (!home.lat && !home.lng)) return { key: 'flightTelemetry.preflight.needHome', params: { action } }
  return null
}

// The telemetry's mode key for a custom mode of the vehicle (the heartbeat's own fallback for one
// without a name).
export function modeKeyFor(telemetry, customMode) {
  return getFlightModeKey(telemetry.autopilotType, telemetry.vehicleType, customMode) ?? `MODE_${customMode}`
}

// Sends SET_MODE; resolves true once the telemetry shows the mode, false after timeoutMs.
export function switchMode({ service, telemetry, customMode, timeoutMs = MODE_WAIT_MS }) {
  const wanted = modeKeyFor(telemetry, customMode)
  service.sendSetMode(customMode)
  return waitUntil(() => telemetry.flightMode === wanted, timeoutMs)
}

// ArduPilot flies to a point only in Guided: switch first unless it is there. Other firmwares take
// the command in any mode. Resolves false when the mode was not taken (send nothing then).
export function guidedSwitch({ plugin, telemetry, service, timeoutMs = MODE_WAIT_MS }) {
  if (plugin?.id !== 'ardupilot' || telemetry.flightMode === 'guided') return Promise.resolve(true)
  const customMode = GUIDED_MODE[telemetry.vehicleType] ?? GUIDED_MODE.copter
  return switchMode({ service, telemetry, customMode, timeoutMs })
}

function waitUntil(test, timeoutMs) {
  if (test()) return Promise.resolve(true)
  return new Promise((resolve) => {
    let stop = null
    const finish = (ok) => {
      clearTimeout(timer)
      stop?.()
      resolve(ok)
    }
    const timer = setTimeout(() => finish(false), timeoutMs)
    stop = watch(test, (ok) => ok && finish(true), { flush: 'sync' })
  })
}
