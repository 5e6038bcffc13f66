// What the test vehicle says about itself: identities, its state, how each telemetry message is
// built from that state, and ArduPilot's data-stream groups.

// MAV_AUTOPILOT 0 = generic, 3 = ArduPilot, 12 = PX4; MAV_TYPE 2 quadrotor, 1 fixed wing,
// 10 ground rover, 26 gimbal.
export const IDENTITIES = {
  arducopter: { autopilot: 3, type: 2, customMode: 0, version: '4.5.0' },
  arduplane: { autopilot: 3, type: 1, customMode: 0, version: '4.5.0' },
  ardurover: { autopilot: 3, type: 10, customMode: 0, version: '4.5.0' },
  // PX4 custom mode: main mode in bits 16-23 (1 = manual).
  px4: { autopilot: 12, type: 2, customMode: 1 << 16, version: '1.14.0' },
  // A component of its own beside the autopilot, such as a second component on system 1.
  gimbal: { autopilot: 0, type: 26, customMode: 0, version: '1.2.0' },
}

export const AUTOPILOT_ARDUPILOT = 3
export const AUTOPILOT_PX4 = 12

// SYS_STATUS sensor bits: 3D gyro 1, 3D accelerometer 2, 3D magnetometer 4, absolute pressure 8,
// GPS 32.
const SENSORS = 1 | 2 | 4 | 8 | 32
// MAV_PROTOCOL_CAPABILITY: PARAM_FLOAT 2, MISSION_INT 4, COMMAND_INT 8, MAVLINK2 8192.
const CAPABILITIES = 2 | 4 | 8 | 8192

// The state every message is built from, in everyday units (degrees, metres, m/s, volts,
// amperes, percent); setState() changes any of it.
export function initialState(identity) {
  const position = { lat: -35.3632621, lon: 149.1652374, altMsl: 584 }
  return {
    armed: false,
    customMode: identity.customMode,
    systemStatus: null, // null: standby (3) while disarmed, active (4) while armed
    ...position,
    relAlt: 0,
    heading: 90,
    roll: 0, pitch: 0, yaw: 90,
    rollspeed: 0, pitchspeed: 0, yawspeed: 0,
    vx: 0, vy: 0, vz: 0,
    groundspeed: 0, airspeed: 0, climb: 0, throttle: 0,
    batteryVoltage: 12.6, batteryCurrent: 1.5, batteryRemaining: 87,
    load: 25,
    gpsFix: 3, satellites: 10, hdop: 0.8, vdop: 1.2,
    sensorsPresent: SENSORS, sensorsEnabled: SENSORS, sensorsHealth: SENSORS,
    rc: [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000],
    rssi: 200,
    servos: [1000, 1000, 1000, 1000],
    home: { ...position },
    landedState: 1, // MAV_LANDED_STATE_ON_GROUND
    version: identity.version,
    gitHash: '1a2b3c4d',
    boardVersion: 0,
    capabilities: CAPABILITIES,
  }
}

const RAD = Math.PI / 180
const e7 = (deg) => Math.round(deg * 1e7)
const mm = (m) => Math.round(m * 1000)
const centi = (x) => Math.round(x * 100)
const UINT16_UNKNOWN = 65535

function versionNumber(text) {
  const [major = 0, minor = 0, patch = 0] = text.split('.').map(Number)
  // The low byte is the release type: 255 = official.
  return ((major << 24) | (minor << 16) | (patch << 8) | 255) >>> 0
}

const channels = (prefix, values, count) => Object.fromEntries(
  Array.from({ length: count }, (_, i) => [`${prefix}${i + 1}Raw`, values[i] ?? (prefix === 'chan' ? UINT16_UNKNOWN : 0)]),
)

// Message name -> fields, from the vehicle (its state, identity and time since boot).
export const BUILDERS = {
  HEARTBEAT: (v) => ({
    type: v.type,
    autopilot: v.autopilot,
    // MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, plus SAFETY_ARMED while armed.
    baseMode: 1 | (v.state.armed ? 128 : 0),
    customMode: v.state.customMode >>> 0,
    systemStatus: v.state.systemStatus ?? (v.state.armed ? 4 : 3),
    mavlinkVersion: 3,
  }),
  SYS_STATUS: ({ state: s }) => ({
    onboardControlSensorsPresent: s.sensorsPresent,
    onboardControlSensorsEnabled: s.sensorsEnabled,
    onboardControlSensorsHealth: s.sensorsHealth,
    load: Math.round(s.load * 10),
    voltageBattery: mm(s.batteryVoltage),
    currentBattery: centi(s.batteryCurrent),
    batteryRemaining: s.batteryRemaining,
  }),
  GPS_RAW_INT: (v) => ({
    timeUsec: BigInt(v.bootMs()) * 1000n,
    fixType: v.gpsFixType?.() ?? v.state.gpsFix,
    lat: e7(v.state.lat),
    lon: e7(v.state.lon),
    alt: mm(v.state.altMsl),
    eph: centi(v.state.hdop),
    epv: centi(v.state.vdop),
    vel: centi(v.state.groundspeed),
    cog: centi(v.state.heading),
    satellitesVisible: v.state.satellites,
  }),
  ATTITUDE: (v) => ({
    timeBootMs: v.bootMs(),
    roll: v.state.roll * RAD,
    pitch: v.state.pitch * RAD,
    yaw: v.state.yaw * RAD,
    rollspeed: v.state.rollspeed * RAD,
    pitchspeed: v.state.pitchspeed * RAD,
    yawspeed: v.state.yawspeed * RAD,
  }),
  GLOBAL_POSITION_INT: (v) => ({
    timeBootMs: v.bootMs(),
    lat: e7(v.state.lat),
    lon: e7(v.state.lon),
    alt: mm(v.state.altMsl),
    relativeAlt: mm(v.state.relAlt),
    vx: centi(v.state.vx),
    vy: centi(v.state.vy),
    vz: centi(v.state.vz),
    hdg: centi(v.state.heading),
  }),
  VFR_HUD: ({ state: s }) => ({
    airspeed: s.airspeed,
    groundspeed: s.groundspeed,
    alt: s.altMsl,
    climb: s.climb,
    heading: Math.round(s.heading),
    throttle: Math.round(s.throttle),
  }),
  RC_CHANNELS: (v) => ({
    timeBootMs: v.bootMs(),
    chancount: v.state.rc.length,
    ...channels('chan', v.state.rc, 18),
    rssi: v.state.rssi,
  }),
  SERVO_OUTPUT_RAW: (v) => ({
    timeUsec: (v.bootMs() * 1000) >>> 0,
    port: 0,
    ...channels('servo', v.state.servos, 16),
  }),
  BATTERY_STATUS: ({ state: s }) => ({
    id: 0,
    batteryFunction: 1, // MAV_BATTERY_FUNCTION_ALL
    type: 3, // MAV_BATTERY_TYPE_LIPO
    temperature: 32767, // unknown
    voltages: [mm(s.batteryVoltage), ...Array(9).fill(UINT16_UNKNOWN)],
    currentBattery: centi(s.batteryCurrent),
    currentConsumed: -1,
    energyConsumed: -1,
    batteryRemaining: s.batteryRemaining,
  }),
  HOME_POSITION: ({ state: s }) => ({
    latitude: e7(s.home.lat),
    longitude: e7(s.home.lon),
    altitude: mm(s.home.altMsl),
    q: [1, 0, 0, 0],
  }),
  EXTENDED_SYS_STATE: ({ state: s }) => ({ vtolState: 0, landedState: s.landedState }),
  AUTOPILOT_VERSION: ({ state: s }) => ({
    capabilities: BigInt(s.capabilities),
    flightSwVersion: versionNumber(s.version),
    boardVersion: s.boardVersion,
    flightCustomVersion: [...Buffer.from(s.gitHash.padEnd(16, '0').slice(0, 16), 'hex')],
  }),
}

// ArduPilot's data streams (REQUEST_DATA_STREAM ids) and the simulated messages in each; raw
// sensor messages are not simulated, so RAW_SENSORS sends nothing.
export const DATA_STREAMS = {
  1: [], // RAW_SENSORS
  2: ['SYS_STATUS', 'GPS_RAW_INT'], // EXTENDED_STATUS
  3: ['RC_CHANNELS', 'SERVO_OUTPUT_RAW'], // RC_CHANNELS
  6: ['GLOBAL_POSITION_INT'], // POSITION
  10: ['ATTITUDE'], // EXTRA1
  11: ['VFR_HUD'], // EXTRA2
  12: ['BATTERY_STATUS'], // EXTRA3
}
