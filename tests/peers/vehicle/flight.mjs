// Flight of the test vehicle: arming and disarming, flight modes by SET_MODE, guided takeoff and
// reposition that move the vehicle's state (and so every stream built from it), stick input by
// RC_CHANNELS_OVERRIDE and MANUAL_CONTROL, a camera mount, and the status bits a flight page checks
// before it lets the operator fly. Attached like the mission server, beside it:
//
//   const flight = addFlight(vehicle, { prearmOk: false, overrideTimeoutMs: 500 })
//   ... the program arms: refused with TEMPORARILY_REJECTED ...
//   flight.setPrearm(true)
//   ... arms, switches to guided (custom mode 4), takes off to 10 m ...
//   await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: 22 })
//   flight.releases().length      // all-zero RC_CHANNELS_OVERRIDE the program sent
//
// - COMPONENT_ARM_DISARM (400): param1 1 arms, 0 disarms. Arming is TEMPORARILY_REJECTED while the
//   pre-arm check fails, disarming is DENIED while flying (relative altitude above 0.5 m); param2
//   21196 forces either, as the command's definition allows. HEARTBEAT carries the armed flag.
// - SET_MODE: custom_mode is taken (HEARTBEAT shows it) unless it is one of refuseModes or base_mode
//   lacks the custom-mode flag; every SET_MODE is recorded. Leaving guided (ArduPilot) ends a guided
//   climb or move where the vehicle is.
// - NAV_TAKEOFF (22): accepted only armed and in guided (ArduPilot; PX4 in any mode); climbs to
//   param7 metres above home at climbRate.
// - DO_REPOSITION (192, COMMAND_INT; frame 3 or 6: z above home, 0 or 5: z above sea level):
//   accepted only armed and in guided (ArduPilot; PX4 in any mode); moves toward x, y (degrees ×
//   10^7) at param1 m/s when given, else at speed, and toward z at climbRate.
// - DO_MOUNT_CONTROL (205): with a mount (option mount or setMount), mode MAVLINK_TARGETING points it
//   at param1 pitch, param2 roll, param3 yaw (degrees), RETRACT and NEUTRAL level it, other modes
//   only change mount_mode; MOUNT_STATUS (centidegrees) streams at mountHz while there is a mount.
// - Other do commands without behaviour here (DO_CHANGE_SPEED, DO_PARACHUTE, DO_FLIGHTTERMINATION,
//   STORAGE_FORMAT, BATTERY_RESET, DO_DIGICAM_CONTROL, DO_SET_ROI_*, DO_SET_SERVO, ...) are
//   ACCEPTED; vehicle.answer(command, ...) still comes first ('silence' for no answer at all).
// - RC_CHANNELS_OVERRIDE: a channel's value replaces the receiver's in RC_CHANNELS until
//   overrideTimeoutMs after the last override that set it; 0 (and UINT16_MAX - 1 on channels 9 to
//   18) hands the channel back, UINT16_MAX leaves it as it was.
// - SYS_STATUS carries the RC receiver bit (healthy while rcReceiver) and the pre-arm check bit
//   (healthy while prearmOk), both present and enabled.
//
// Options: prearmOk (true), rcReceiver (true), refuseModes ([]), guidedMode (ArduPilot's guided
// custom mode; default by vehicle type), speed (horizontal m/s, 10), climbRate (m/s, 2.5), tickMs
// (100), overrideTimeoutMs (3000), mount ({ pitch, roll, yaw } degrees, or true for level),
// mountHz (4), gpsFix, satellites, rssi (set into the vehicle's state).
// Setting GPS fix, satellites or RSSI later is vehicle.setState({ gpsFix, satellites, rssi }).

import { AUTOPILOT_ARDUPILOT } from './telemetry.mjs'
import { MAV_RESULT } from './vehicle.mjs'

export const FLIGHT_COMMANDS = Object.freeze({
  NAV_TAKEOFF: 22,
  DO_CHANGE_SPEED: 178,
  DO_SET_RELAY: 181,
  DO_SET_SERVO: 183,
  DO_FLIGHTTERMINATION: 185,
  DO_REPOSITION: 192,
  DO_SET_ROI_LOCATION: 195,
  DO_SET_ROI_NONE: 197,
  DO_DIGICAM_CONTROL: 203,
  DO_MOUNT_CONTROL: 205,
  DO_PARACHUTE: 208,
  DO_GRIPPER: 211,
  DO_ENGINE_CONTROL: 223,
  MISSION_START: 300,
  COMPONENT_ARM_DISARM: 400,
  STORAGE_FORMAT: 526,
  DO_GIMBAL_MANAGER_PITCHYAW: 1000,
  BATTERY_RESET: 42651,
  SCRIPTING: 42701,
})

// SYS_STATUS onboard_control_sensors bits.
export const MAV_SYS_STATUS_SENSOR_RC_RECEIVER = 0x10000
export const MAV_SYS_STATUS_PREARM_CHECK = 0x10000000

// param2 of COMPONENT_ARM_DISARM that overrides the vehicle's checks.
export const FORCE_ARM_DISARM = 21196

// MAV_MOUNT_MODE
export const MAV_MOUNT_MODE = Object.freeze({
  RETRACT: 0, NEUTRAL: 1, MAVLINK_TARGETING: 2, RC_TARGETING: 3, GPS_POINT: 4, SYSID_TARGET: 5, HOME_LOCATION: 6,
})

// MAV_LANDED_STATE
const ON_GROUND = 1
const IN_AIR = 2
const TAKEOFF = 3

const FLYING_ABOVE_M = 0.5
const MODE_FLAG_CUSTOM = 1
const UINT16_MAX = 65535
const RC_CHANNELS = 18
const EARTH_RADIUS_M = 6371000
const RAD = Math.PI / 180
// ArduPilot's GUIDED custom mode by MAV_TYPE: fixed wing and ground rover 15, copters 4.
const GUIDED_BY_TYPE = { 1: 15, 10: 15 }
const RELATIVE_FRAMES = new Set([3, 6])
const ABSOLUTE_FRAMES = new Set([0, 5])
// Accepted and otherwise left alone: what they would do is not simulated.
const ACCEPTED_ONLY = [
  'DO_CHANGE_SPEED', 'DO_SET_RELAY', 'DO_SET_SERVO', 'DO_FLIGHTTERMINATION', 'DO_SET_ROI_LOCATION', 'DO_SET_ROI_NONE',
  'DO_DIGICAM_CONTROL', 'DO_PARACHUTE', 'DO_GRIPPER', 'DO_ENGINE_CONTROL', 'MISSION_START', 'STORAGE_FORMAT',
  'DO_GIMBAL_MANAGER_PITCHYAW', 'BATTERY_RESET', 'SCRIPTING',
].map((name) => FLIGHT_COMMANDS[name])

export function addFlight(vehicle, options = {}) {
  const { state } = vehicle
  const ardupilot = vehicle.autopilot === AUTOPILOT_ARDUPILOT
  const guidedMode = options.guidedMode ?? GUIDED_BY_TYPE[vehicle.type] ?? 4
  const speed = options.speed ?? 10
  const climbRate = options.climbRate ?? 2.5
  const tickMs = options.tickMs ?? 100
  const overrideTimeoutMs = options.overrideTimeoutMs ?? 3000
  const mountHz = options.mountHz ?? 4
  let prearmOk = options.prearmOk ?? true
  let refuseModes = new Set(options.refuseModes ?? [])
  let mount = null // { pitch, roll, yaw, mode }
  let motion = null // { lat, lon, relAlt, speed }: where a guided climb or move is going
  let ticking = false
  let lastTick = 0
  const overridden = Array.from({ length: RC_CHANNELS }, () => null) // { value, at }
  const setModes = []
  const overrides = []
  const manualControls = []

  for (const key of ['gpsFix', 'satellites', 'rssi']) if (options[key] !== undefined) state[key] = options[key]
  sensorBit(MAV_SYS_STATUS_PREARM_CHECK, prearmOk)
  sensorBit(MAV_SYS_STATUS_SENSOR_RC_RECEIVER, options.rcReceiver ?? true)

  function sensorBit(bit, healthy) {
    state.sensorsPresent = (state.sensorsPresent | bit) >>> 0
    state.sensorsEnabled = (state.sensorsEnabled | bit) >>> 0
    state.sensorsHealth = (healthy ? state.sensorsHealth | bit : state.sensorsHealth & ~bit) >>> 0
  }

  const flying = () => state.relAlt > FLYING_ABOVE_M
  const inGuided = () => !ardupilot || state.customMode === guidedMode

  // ---- arming and modes -----------------------------------------------------------------------

  function onArmDisarm(v, { params: [arm, force] }) {
    const forced = force === FORCE_ARM_DISARM
    if (arm === 1) {
      if (!prearmOk && !forced) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
      state.armed = true
      return undefined
    }
    if (arm !== 0) return { result: MAV_RESULT.DENIED }
    if (state.armed && flying() && !forced) return { result: MAV_RESULT.DENIED }
    disarm()
    return undefined
  }

  // Motors stop: whatever was in the air comes down where it is.
  function disarm() {
    stop()
    state.armed = false
    state.altMsl -= state.relAlt
    state.relAlt = 0
    state.landedState = ON_GROUND
  }

  function onSetMode(record) {
    const { customMode, baseMode } = record.fields
    const taken = (baseMode & MODE_FLAG_CUSTOM) !== 0 && !refuseModes.has(customMode)
    setModes.push({ time: record.time, customMode, baseMode, taken })
    if (!taken) return
    state.customMode = customMode
    if (!inGuided()) stop()
  }

  // ---- guided flight --------------------------------------------------------------------------

  function onTakeoff(v, { params }) {
    if (!state.armed || !inGuided()) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
    const altitude = params[6]
    if (!Number.isFinite(altitude)) return { result: MAV_RESULT.DENIED }
    steer({ ...(motion ?? {}), relAlt: altitude })
    return undefined
  }

  function onReposition(v, { kind, params, record }) {
    if (kind !== 'int') return { result: MAV_RESULT.UNSUPPORTED }
    const { frame } = record.fields
    if (!RELATIVE_FRAMES.has(frame) && !ABSOLUTE_FRAMES.has(frame)) return { result: MAV_RESULT.DENIED }
    if (!state.armed || !inGuided()) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
    const [groundSpeed, , , , x, y, z] = params
    // The definition's NaN altitude: stay at the altitude the vehicle has.
    let relAlt = state.relAlt
    if (Number.isFinite(z)) relAlt = RELATIVE_FRAMES.has(frame) ? z : z - state.home.altMsl
    steer({ lat: x / 1e7, lon: y / 1e7, relAlt, speed: groundSpeed > 0 ? groundSpeed : speed })
    return undefined
  }

  function steer(target) {
    motion = target
    if (ticking) return
    ticking = true
    lastTick = Date.now()
    vehicle.later(tickMs, tick)
  }

  function stop() {
    motion = null
    Object.assign(state, { vx: 0, vy: 0, vz: 0, groundspeed: 0, climb: 0 })
  }

  function tick() {
    if (!motion) {
      ticking = false
      return
    }
    const now = Date.now()
    const dt = (now - lastTick) / 1000
    lastTick = now
    const flat = moveAcross(dt)
    const level = moveUp(dt)
    state.landedState = flying() ? IN_AIR : state.climb > 0 ? TAKEOFF : ON_GROUND
    if (flat && level) {
      stop()
      ticking = false
      return
    }
    vehicle.later(tickMs, tick)
  }

  // One step toward the target's latitude and longitude; true once there.
  function moveAcross(dt) {
    if (motion.lat === undefined) return true
    const north = (motion.lat - state.lat) * RAD * EARTH_RADIUS_M
    const east = (motion.lon - state.lon) * RAD * EARTH_RADIUS_M * Math.cos(state.lat * RAD)
    const distance = Math.hypot(north, east)
    const step = Math.min(motion.speed * dt, distance)
    if (distance < 0.05 || step >= distance) {
      Object.assign(state, { lat: motion.lat, lon: motion.lon, vx: 0, vy: 0, groundspeed: 0 })
      return true
    }
    state.lat += (north / distance) * step / (RAD * EARTH_RADIUS_M)
    state.lon += (east / distance) * step / (RAD * EARTH_RADIUS_M * Math.cos(state.lat * RAD))
    const heading = (Math.atan2(east, north) / RAD + 360) % 360
    Object.assign(state, {
      vx: (north / distance) * motion.speed, vy: (east / distance) * motion.speed, groundspeed: motion.speed, heading, yaw: heading,
    })
    return false
  }

  // One step toward the target's altitude; true once there.
  function moveUp(dt) {
    const gap = motion.relAlt - state.relAlt
    const step = Math.min(climbRate * dt, Math.abs(gap))
    const rise = Math.sign(gap) * step
    state.relAlt += rise
    state.altMsl += rise
    const there = Math.abs(motion.relAlt - state.relAlt) < 1e-6
    state.climb = there ? 0 : Math.sign(gap) * climbRate
    state.vz = -state.climb
    return there
  }

  // ---- sticks ---------------------------------------------------------------------------------

  function onRcOverride(record) {
    const values = Array.from({ length: RC_CHANNELS }, (_, i) => record.fields[`chan${i + 1}Raw`] ?? 0)
    overrides.push({ time: record.time, channels: values })
    values.forEach((value, i) => {
      if (value === UINT16_MAX) return
      const released = value === 0 || (i >= 8 && value === UINT16_MAX - 1)
      overridden[i] = released ? null : { value, at: record.time }
    })
  }

  // The channels as the vehicle sees them: overrides still in time over its own receiver.
  function rc() {
    const now = Date.now()
    const values = [...state.rc]
    overridden.forEach((o, i) => {
      if (!o || now - o.at > overrideTimeoutMs) return
      while (values.length < i) values.push(UINT16_MAX)
      values[i] = o.value
    })
    return values
  }

  function buildRcChannels(v) {
    const values = rc()
    const fields = { timeBootMs: v.bootMs(), chancount: values.length, rssi: state.rssi }
    for (let i = 0; i < RC_CHANNELS; i++) fields[`chan${i + 1}Raw`] = values[i] ?? UINT16_MAX
    return fields
  }

  function onManualControl(record) {
    const { target, x, y, z, r, buttons } = record.fields
    if (target !== 0 && target !== vehicle.systemId) return
    manualControls.push({ time: record.time, x, y, z, r, buttons })
  }

  // ---- mount ----------------------------------------------------------------------------------

  function setMount(angles) {
    if (!angles) {
      mount = null
      vehicle.setRate('MOUNT_STATUS', 0)
      vehicle.simulate('MOUNT_STATUS', null)
      return
    }
    const { pitch = 0, roll = 0, yaw = 0, mode = mount?.mode ?? MAV_MOUNT_MODE.RC_TARGETING } = angles === true ? {} : angles
    const streaming = mount !== null
    mount = { pitch, roll, yaw, mode }
    if (streaming) return
    vehicle.simulate('MOUNT_STATUS', () => ({
      pointingA: Math.round(mount.pitch * 100), pointingB: Math.round(mount.roll * 100), pointingC: Math.round(mount.yaw * 100),
      targetSystem: 0, targetComponent: 0, mountMode: mount.mode,
    }))
    vehicle.setRate('MOUNT_STATUS', mountHz)
  }

  function onMountControl(v, { params: [pitch, roll, yaw, , , , mode] }) {
    if (!mount) return undefined
    if (mode === MAV_MOUNT_MODE.MAVLINK_TARGETING) Object.assign(mount, { pitch, roll, yaw })
    else if (mode === MAV_MOUNT_MODE.RETRACT || mode === MAV_MOUNT_MODE.NEUTRAL) Object.assign(mount, { pitch: 0, roll: 0, yaw: 0 })
    mount.mode = mode
    return { after: () => v.sendTelemetry('MOUNT_STATUS') }
  }

  // ---- attach ---------------------------------------------------------------------------------

  // A reboot ends flight, sticks and the mount stream; the mount itself is still there after it.
  const onRebooting = () => {
    stop()
    ticking = false
    overridden.fill(null)
  }
  const onRebooted = () => { if (mount) vehicle.setRate('MOUNT_STATUS', mountHz) }

  const commands = new Map([
    ...ACCEPTED_ONLY.map((id) => [id, () => undefined]),
    [FLIGHT_COMMANDS.COMPONENT_ARM_DISARM, onArmDisarm],
    [FLIGHT_COMMANDS.NAV_TAKEOFF, onTakeoff],
    [FLIGHT_COMMANDS.DO_REPOSITION, onReposition],
    [FLIGHT_COMMANDS.DO_MOUNT_CONTROL, onMountControl],
  ])
  const handlers = { SET_MODE: onSetMode, RC_CHANNELS_OVERRIDE: onRcOverride, MANUAL_CONTROL: onManualControl }
  for (const [id, fn] of commands) vehicle.command(id, fn)
  for (const [name, fn] of Object.entries(handlers)) vehicle.handle(name, fn)
  vehicle.simulate('RC_CHANNELS', buildRcChannels)
  vehicle.on('rebooting', onRebooting)
  vehicle.on('rebooted', onRebooted)
  if (options.mount) setMount(options.mount)

  return {
    setPrearm(ok) {
      prearmOk = Boolean(ok)
      sensorBit(MAV_SYS_STATUS_PREARM_CHECK, prearmOk)
    },
    get prearmOk() { return prearmOk },
    // A receiver that lost its transmitter: still present and enabled, not healthy.
    setRcReceiver(ok) { sensorBit(MAV_SYS_STATUS_SENSOR_RC_RECEIVER, Boolean(ok)) },
    setRefuseModes(ids) { refuseModes = new Set(ids) },
    // { pitch, roll, yaw (degrees), mode } or true: a mount that streams MOUNT_STATUS; null: none.
    setMount,
    get mount() { return mount && { ...mount } },
    // Where a guided climb or move is going ({ lat, lon, relAlt, speed }), null when holding.
    get target() { return motion && { ...motion } },
    // The channels RC_CHANNELS reports now.
    rc,
    // Each SET_MODE received: { time, customMode, baseMode, taken }.
    setModes: () => setModes.map((m) => ({ ...m })),
    // Each RC_CHANNELS_OVERRIDE received: { time (ms epoch), channels (18 values) }.
    overrides: () => overrides.map((o) => ({ ...o, channels: [...o.channels] })),
    // The overrides that hand every channel back (all 18 values 0).
    releases: () => overrides.filter((o) => o.channels.every((c) => c === 0)).map((o) => ({ ...o, channels: [...o.channels] })),
    // Each MANUAL_CONTROL received for this vehicle: { time, x, y, z, r, buttons }.
    manualControls: () => manualControls.map((m) => ({ ...m })),
    remove() {
      for (const id of commands.keys()) vehicle.command(id, null)
      for (const name of Object.keys(handlers)) vehicle.handle(name, null)
      vehicle.simulate('RC_CHANNELS', null)
      vehicle.off('rebooting', onRebooting)
      vehicle.off('rebooted', onRebooted)
      if (mount) setMount(null)
      stop()
    },
  }
}
