// Turns decoded MAVLink telemetry into display units on a device's telemetry record, plus the
// flight-mode, GPS-fix and vehicle-family tables the pages share. Knows nothing of Vue: every
// write goes through applyTelemetry, which a store-made record batches into animation frames.
//
//   const handler = new TelemetryHandler()
//   handler.handleSysStatus(message, device.telemetry)

export class TelemetryHandler {
  // hrNow: the page's high-resolution clock (ms), for the time stamps of the tuning charts.
  constructor({ hrNow = () => globalThis.performance?.now?.() ?? Date.now() } = {}) {
    this.hrNow = hrNow
  }

  handleHeartbeat(msg, telemetry) {
    if (msg.type === MAV_TYPE_GCS) return
    const wasArmed = telemetry.armed
    const armed = (msg.base_mode & MAV_MODE_FLAG_SAFETY_ARMED) !== 0
    const vehicleType = getVehicleFamily(msg.type)
    const autopilotType = msg.autopilot ?? 0
    const customMode = msg.custom_mode ?? 0
    const patch = {
      armed,
      vehicleType,
      autopilotType,
      flightMode: getFlightModeKey(autopilotType, vehicleType, customMode) ?? `MODE_${customMode}`,
      systemStatus: msg.system_status ?? 0,
    }
    if (armed && !wasArmed) patch.prearmErrors = []
    applyTelemetry(telemetry, patch)
  }

  handleSysStatus(msg, telemetry) {
    const present = msg.onboard_control_sensors_present ?? 0
    const health = msg.onboard_control_sensors_health ?? 0
    const patch = {
      batteryVoltage: round(msg.voltage_battery / 1000, 2),
      batteryCurrent: round(msg.current_battery / 100, 1),
      cpuLoad: round(msg.load / 10, 1),
      commDropRate: round(msg.drop_rate_comm / 100, 1),
      commErrors: msg.errors_comm,
      // A sensor the vehicle does not have cannot be at fault.
      sensors: telemetry.sensors.map((s) => {
        const mask = SENSOR_MASKS[s.id]
        return { ...s, healthy: (present & mask) === 0 || (health & mask) === mask }
      }),
      prearmReady: reportedHealth(present, health, MAV_SYS_STATUS_PREARM_CHECK),
      rcReceiverHealthy: reportedHealth(present, health, MAV_SYS_STATUS_SENSOR_RC_RECEIVER),
    }
    if (msg.battery_remaining >= 0) patch.batteryPercent = msg.battery_remaining
    applyTelemetry(telemetry, patch)
  }

  handleGpsRawInt(msg, telemetry) {
    const patch = {
      gpsFix: gpsFixName(msg.fix_type),
      gpsSatCount: msg.satellites_visible,
      gpsHdop: round(msg.eph / 100, 1),
      gpsVdop: round(msg.epv / 100, 1),
    }
    if (isKnown(msg.vel)) patch.gpsVel = round(msg.vel / 100, 1)
    if (isKnown(msg.cog)) patch.gpsCog = round(msg.cog / 100, 1)
    if (msg.alt !== undefined) patch.gpsAltMsl = round(msg.alt / 1000, 1)
    applyTelemetry(telemetry, patch)
  }

  handleGlobalPositionInt(msg, telemetry) {
    const lat = msg.lat / 1e7
    const lng = msg.lon / 1e7
    const patch = { altitude: round(msg.relative_alt / 1000, 1), position: { lat, lng } }
    if (isKnown(msg.hdg)) patch.gpsHeading = round(msg.hdg / 100, 1)
    if (lat !== 0 && lng !== 0) {
      if (telemetry.lastLat == null || telemetry.lastLng == null) {
        Object.assign(patch, { lastLat: lat, lastLng: lng })
      } else {
        // Short moves keep the old anchor so that slow drift still adds up once it passes the threshold.
        const moved = haversineMetres(telemetry.lastLat, telemetry.lastLng, lat, lng)
        if (moved > MIN_DISTANCE_STEP_M) {
          Object.assign(patch, { distanceTraveled: telemetry.distanceTraveled + moved, lastLat: lat, lastLng: lng })
        }
      }
    }
    applyTelemetry(telemetry, patch)
  }

  handleAttitude(msg, telemetry) {
    updateTelemetry(telemetry, 'updateAttitude',
      deg(msg.roll), deg(msg.pitch), deg(msg.yaw), deg(msg.rollspeed), deg(msg.pitchspeed), deg(msg.yawspeed))
  }

  handleAttitudeTarget(msg, telemetry) {
    const [w, x, y, z] = msg.q ?? [1, 0, 0, 0]
    applyTelemetry(telemetry, {
      attitudeTarget: {
        roll: deg(Math.atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y))),
        pitch: deg(Math.asin(Math.min(1, Math.max(-1, 2 * (w * y - z * x))))),
        yaw: deg(Math.atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z))),
        rollRate: deg(msg.body_roll_rate ?? 0),
        pitchRate: deg(msg.body_pitch_rate ?? 0),
        yawRate: deg(msg.body_yaw_rate ?? 0),
        thrust: msg.thrust ?? 0,
        ts: this.hrNow(),
      },
    })
  }

  handlePidTuning(msg, telemetry) {
    const axis = PID_AXES[msg.axis]
    if (!axis) return
    const sample = { ts: this.hrNow() }
    for (const key of PID_SAMPLE_FIELDS) sample[key] = msg[key] ?? 0
    const history = [...(telemetry.pidTuningHistory[axis] ?? []), sample]
    if (history.length > PID_HISTORY_LIMIT) history.splice(0, history.length - PID_HISTORY_LIMIT)
    applyTelemetry(telemetry, {
      pidTuning: { ...telemetry.pidTuning, [axis]: sample },
      pidTuningHistory: { ...telemetry.pidTuningHistory, [axis]: history },
    })
  }

  handleVfrHud(msg, telemetry) {
    applyTelemetry(telemetry, {
      groundSpeed: round(msg.groundspeed, 1),
      airspeed: round(msg.airspeed, 1),
      climbRate: round(msg.climb, 1),
    })
  }

  handleRcChannels(msg, telemetry) {
    const rssi = msg.rssi
    applyTelemetry(telemetry, {
      rcChannels: telemetry.rcChannels.map((ch, i) => {
        const raw = msg[`chan${i + 1}_raw`]
        return raw && raw !== UNKNOWN_U16 ? { ...ch, value: raw } : ch
      }),
      signalStrength: rssi >= 1 && rssi <= 254 ? Math.round((100 * rssi) / 254) : 0,
    })
  }

  handleServoOutputRaw(msg, telemetry) {
    applyTelemetry(telemetry, {
      motorOutputs: telemetry.motorOutputs.map((out, i) => {
        const raw = msg[`servo${i + 1}_raw`]
        return raw !== undefined ? { ...out, value: raw } : out
      }),
    })
  }

  handleAutopilotVersion(msg, telemetry) {
    const sw = msg.flight_sw_version ?? 0
    const custom = msg.flight_custom_version ?? []
    const gitHash = Array.from(custom).slice(0, 4).map((b) => Number(b).toString(16).padStart(2, '0')).join('')
    updateTelemetry(telemetry, 'updateFirmwareInfo', {
      version: `V${(sw >>> 24) & 0xff}.${(sw >>> 16) & 0xff}.${(sw >>> 8) & 0xff}`,
      gitHash,
      boardVersion: msg.board_version ? String(msg.board_version) : '',
    })
  }

  handleWind(msg, telemetry) {
    applyTelemetry(telemetry, { windSpeed: round(msg.speed, 1), windDirection: round(msg.direction, 0) })
  }

  handleVibration(msg, telemetry) {
    applyTelemetry(telemetry, {
      vibX: round(msg.vibration_x, 1),
      vibY: round(msg.vibration_y, 1),
      vibZ: round(msg.vibration_z, 1),
      clipping0: msg.clipping_0,
      clipping1: msg.clipping_1,
      clipping2: msg.clipping_2,
    })
  }

  handleEkfStatusReport(msg, telemetry) {
    applyTelemetry(telemetry, {
      ekfVelocity: round(msg.velocity_variance, 3),
      ekfPosHoriz: round(msg.pos_horiz_variance, 3),
      ekfPosVert: round(msg.pos_vert_variance, 3),
      ekfCompass: round(msg.compass_variance, 3),
      ekfTerrain: round(msg.terrain_alt_variance ?? 0, 3),
      ekfFlags: msg.flags ?? 0,
    })
  }

  handleBattery2(msg, telemetry) {
    const patch = {}
    if (msg.voltage !== undefined) patch.battery2Voltage = round(msg.voltage / 1000, 2)
    if (msg.current_battery !== undefined && msg.current_battery !== -1) {
      patch.battery2Current = round(msg.current_battery / 100, 1)
    }
    applyTelemetry(telemetry, patch)
  }

  handlePowerStatus(msg, telemetry) {
    applyTelemetry(telemetry, { vcc: round(msg.Vcc / 1000, 2), vservo: round(msg.Vservo / 1000, 2) })
  }

  handleTerrainReport(msg, telemetry) {
    applyTelemetry(telemetry, {
      terrainHeight: round(msg.current_height, 1),
      terrainPending: msg.pending,
      terrainLoaded: msg.loaded,
    })
  }

  handleDistanceSensor(msg, telemetry) {
    applyTelemetry(telemetry, { rangefinderDist: round(msg.current_distance / 100, 2) })
  }

  handleNavControllerOutput(msg, telemetry) {
    applyTelemetry(telemetry, {
      navBearing: round(msg.nav_bearing, 0),
      targetBearing: round(msg.target_bearing, 0),
      wpDist: msg.wp_dist,
    })
  }

  handleMountStatus(msg, telemetry) {
    applyTelemetry(telemetry, {
      gimbalPitch: round(msg.pointing_a / 100, 1),
      gimbalRoll: round(msg.pointing_b / 100, 1),
      gimbalYaw: round(msg.pointing_c / 100, 1),
    })
  }

  handleGpsRtk(msg, telemetry) {
    const health = msg.rtk_health ?? 0
    applyTelemetry(telemetry, {
      rtkFixType: health === 0 ? 'none' : health === 1 ? 'float' : 'fixed',
      rtkNumSats: msg.nsats ?? 0,
      rtkIar: msg.iar_num_hypotheses ?? 0,
      rtkAge: msg.time_last_baseline_ms ?? 0,
      rtkBaselineN: (msg.baseline_a_mm ?? 0) / 1000,
      rtkBaselineE: (msg.baseline_b_mm ?? 0) / 1000,
      rtkBaselineD: (msg.baseline_c_mm ?? 0) / 1000,
      rtkAccuracy: (msg.accuracy ?? 0) / 1000,
    })
  }
}

// ---- Telemetry record ----

export const STATUS_MESSAGE_LIMIT = 100

export const SENSORS = [
  { id: 'imu', nameKey: 'sensors.imu', mask: 1 | 2 },
  { id: 'compass', nameKey: 'sensors.compass', mask: 4 },
  { id: 'barometer', nameKey: 'sensors.barometer', mask: 8 },
  { id: 'gps', nameKey: 'sensors.gps', mask: 32 },
  { id: 'opticalFlow', nameKey: 'sensors.opticalFlow', mask: 64 },
  { id: 'rangefinder', nameKey: 'sensors.rangefinder', mask: 256 },
]

// A telemetry record with every field at its initial value (data only).
export function createTelemetry() {
  return {
    lastHeartbeatTime: 0,
    flightMode: '---',
    armed: false,
    systemStatus: 0,
    vehicleType: 'copter',
    autopilotType: 0,
    batteryVoltage: 0,
    batteryCurrent: 0,
    batteryPercent: 0,
    cpuLoad: 0,
    commDropRate: 0,
    commErrors: 0,
    gpsFix: 'No GPS',
    gpsSatCount: 0,
    gpsHdop: 0,
    gpsVdop: 0,
    gpsVel: 0,
    gpsCog: 0,
    gpsAltMsl: 0,
    gpsHeading: 0,
    altitude: 0,
    position: { lat: null, lng: null },
    distanceTraveled: 0,
    groundSpeed: 0,
    airspeed: 0,
    climbRate: 0,
    signalStrength: 0,
    linkQualityGcs: 100,
    linkStats: null,
    attitude: { roll: 0, pitch: 0, yaw: 0, rollspeed: 0, pitchspeed: 0, yawspeed: 0 },
    sensors: SENSORS.map(({ id, nameKey }) => ({ id, nameKey, healthy: false })),
    statusMessages: [],
    prearmErrors: [],
    // The pre-arm and RC-receiver bits of SYS_STATUS: null while the vehicle does not report them.
    prearmReady: null,
    rcReceiverHealthy: null,
    firmwareInfo: { softwareName: '---', version: '---', gitHash: '---', deviceName: '---', boardVersion: '---', frameType: '---' },
    rcChannels: Array.from({ length: 16 }, (_, i) => ({ name: `CH${i + 1}`, value: 0 })),
    motorOutputs: Array.from({ length: 12 }, (_, i) => ({ name: `M${i + 1}`, value: 0 })),
    windSpeed: 0,
    windDirection: 0,
    vibX: 0,
    vibY: 0,
    vibZ: 0,
    clipping0: 0,
    clipping1: 0,
    clipping2: 0,
    ekfVelocity: 0,
    ekfPosHoriz: 0,
    ekfPosVert: 0,
    ekfCompass: 0,
    ekfTerrain: 0,
    ekfFlags: 0,
    battery2Voltage: 0,
    battery2Current: 0,
    vcc: 0,
    vservo: 0,
    terrainHeight: 0,
    terrainPending: 0,
    terrainLoaded: 0,
    rangefinderDist: 0,
    navBearing: 0,
    targetBearing: 0,
    wpDist: 0,
    gimbalPitch: 0,
    gimbalRoll: 0,
    gimbalYaw: 0,
    rtkFixType: 'none',
    rtkNumSats: 0,
    rtkIar: 0,
    rtkAge: 0,
    rtkBaselineN: 0,
    rtkBaselineE: 0,
    rtkBaselineD: 0,
    rtkAccuracy: 0,
    failsafe: '',
    attitudeTarget: { roll: 0, pitch: 0, yaw: 0, rollRate: 0, pitchRate: 0, yawRate: 0, thrust: 0, ts: 0 },
    pidTuning: {},
    pidTuningHistory: {},
    // Anchor of the distance accumulation.
    lastLat: null,
    lastLng: null,
  }
}

// The record operations, each giving the fields to write. Containers are replaced, never changed
// in place, so that a batched publish sees every change.
export const TELEMETRY_OPERATIONS = {
  updateSensorHealth: (t, id, healthy) => ({
    sensors: t.sensors.map((s) => (s.id === id ? { ...s, healthy: Boolean(healthy) } : s)),
  }),
  updateAttitude: (t, roll, pitch, yaw, rollspeed = 0, pitchspeed = 0, yawspeed = 0) => ({
    attitude: { roll, pitch, yaw, rollspeed, pitchspeed, yawspeed },
  }),
  updatePosition: (t, lat, lng) => ({ position: { lat, lng } }),
  addStatusMessage: (t, severity, text) => ({
    statusMessages: [{ severity, text, timestamp: Date.now() }, ...(t.statusMessages ?? [])].slice(0, STATUS_MESSAGE_LIMIT),
  }),
  setPrearmErrors: (t, list) => ({ prearmErrors: [...list] }),
  updateFirmwareInfo: (t, partial) => ({ firmwareInfo: { ...t.firmwareInfo, ...partial } }),
}

// Writes fields into a record: through its own apply (store records batch) or directly.
export function applyTelemetry(telemetry, patch) {
  if (typeof telemetry.apply === 'function') telemetry.apply(patch)
  else Object.assign(telemetry, patch)
}

export function updateTelemetry(telemetry, operation, ...args) {
  applyTelemetry(telemetry, TELEMETRY_OPERATIONS[operation](telemetry, ...args))
}

// ---- GPS fix, vehicle family, flight modes ----

const GPS_FIX_NAMES = ['No GPS', 'No Fix', '2D Fix', '3D Fix', 'DGPS', 'RTK Float', 'RTK Fixed']

export function gpsFixName(fixType) {
  return GPS_FIX_NAMES[fixType] ?? `Type ${fixType}`
}

const FAMILY_BY_MAV_TYPE = new Map([
  ...[2, 3, 4, 13, 14, 15, 29].map((t) => [t, 'copter']),
  ...[1, 19, 20, 21, 22, 23, 24, 25].map((t) => [t, 'plane']),
  [10, 'rover'],
  [11, 'rover'],
  [12, 'sub'],
  [5, 'tracker'],
])

export function getVehicleFamily(mavType) {
  return FAMILY_BY_MAV_TYPE.get(mavType) ?? 'copter'
}

const modeTable = (text) => new Map(text.trim().split(/\s+/).map((entry) => {
  const [id, key] = entry.split(':')
  return [Number(id), key]
}))

const ARDUPILOT_MODES = {
  copter: modeTable(`0:stabilize 1:acro 2:altHold 3:auto 4:guided 5:loiter 6:rtl 7:circle 9:land 11:drift
    13:sport 14:flip 15:autoTune 16:posHold 17:brake 18:throw 19:avoidAdsb 20:guidedNoGps 21:smartRtl
    22:flowHold 23:follow 24:zigzag 25:systemId 26:autoRotate 27:autoRtl 28:turtle`),
  plane: modeTable(`0:manual 1:circle 2:stabilize 3:training 4:acro 5:fbwA 6:fbwB 7:cruise 8:autoTune 10:auto
    11:rtl 12:loiter 13:takeoff 14:avoidAdsb 15:guided 16:initialising 17:qStabilize 18:qHover 19:qLoiter
    20:qLand 21:qRtl 22:qAutoTune 23:qAcro 24:thermal 25:loiterToQLand 26:autoland`),
  rover: modeTable(`0:manual 1:acro 3:steering 4:hold 5:loiter 6:follow 7:simple 8:dock 9:circle 10:auto 11:rtl
    12:smartRtl 15:guided 16:initialising`),
  sub: modeTable('0:stabilize 1:acro 2:altHold 3:auto 4:guided 7:circle 9:surface 16:posHold 19:manual'),
}
const PX4_MAIN_MODES = modeTable('1:manual 2:altCtl 3:posCtl 5:acro 6:offboard 7:stabilized 8:rattitude')
const PX4_AUTO_SUB_MODES = modeTable(`1:autoReady 2:autoTakeoff 3:autoLoiter 4:autoMission 5:rtl 6:autoLand
  7:autoRtgs 8:autoFollowTarget 9:autoPrecland`)
const PX4_MAIN_MODE_AUTO = 4

const ardupilotModes = (family) => ARDUPILOT_MODES[family] ?? ARDUPILOT_MODES.copter

export function getFlightModeKey(autopilot, family, customMode) {
  if (autopilot === MAV_AUTOPILOT_ARDUPILOTMEGA) return ardupilotModes(family).get(customMode) ?? null
  if (autopilot === MAV_AUTOPILOT_PX4) {
    const main = (customMode >>> 16) & 0xff
    const sub = (customMode >>> 24) & 0xff
    if (main === PX4_MAIN_MODE_AUTO) return PX4_AUTO_SUB_MODES.get(sub) ?? 'auto'
    return PX4_MAIN_MODES.get(main) ?? null
  }
  return null
}

export function getFlightModesForFamily(family) {
  return [...ardupilotModes(family)]
    .filter(([, key]) => key !== 'initialising')
    .sort(([a], [b]) => a - b)
    .map(([id, key]) => ({ id, key }))
}

export function baseLabel(text) {
  if (!text) return ''
  const paren = text.indexOf('(')
  return (paren > 0 ? text.slice(0, paren) : text).trim()
}

// Inclusive microsecond ranges of the six positions of the flight-mode channel.
export const FLIGHT_MODE_PWM_SLOTS = [
  { slot: 1, min: 0, max: 1230 },
  { slot: 2, min: 1231, max: 1360 },
  { slot: 3, min: 1361, max: 1490 },
  { slot: 4, min: 1491, max: 1620 },
  { slot: 5, min: 1621, max: 1749 },
  { slot: 6, min: 1750, max: 2200 },
]

// ---- Helpers ----

const MAV_TYPE_GCS = 6
const MAV_AUTOPILOT_ARDUPILOTMEGA = 3
const MAV_AUTOPILOT_PX4 = 12
const MAV_MODE_FLAG_SAFETY_ARMED = 128
const UNKNOWN_U16 = 65535
const EARTH_RADIUS_M = 12742000 / 2
const MIN_DISTANCE_STEP_M = 0.5
const PID_AXES = { 1: 'roll', 2: 'pitch', 3: 'yaw', 4: 'accel', 5: 'steer', 6: 'landing' }
const PID_SAMPLE_FIELDS = ['desired', 'achieved', 'FF', 'P', 'I', 'D', 'SRate', 'PDmod']
const PID_HISTORY_LIMIT = 500
const SENSOR_MASKS = Object.fromEntries(SENSORS.map((s) => [s.id, s.mask]))
const MAV_SYS_STATUS_SENSOR_RC_RECEIVER = 0x10000
const MAV_SYS_STATUS_PREARM_CHECK = 0x10000000

const reportedHealth = (present, health, bit) => ((present & bit) !== 0 ? (health & bit) !== 0 : null)

const isKnown = (value) => value !== undefined && value !== UNKNOWN_U16
const deg = (radians) => (radians * 180) / Math.PI

function round(value, decimals) {
  const f = 10 ** decimals
  return Math.round(value * f) / f
}

function haversineMetres(lat1, lng1, lat2, lng2) {
  const rad = (d) => (d * Math.PI) / 180
  const dLat = rad(lat2 - lat1)
  const dLng = rad(lng2 - lng1)
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLng / 2) ** 2
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(a)))
}
