// The test flight controller's state, in the units the controller keeps and sends: integers as on
// the wire (centivolts, centiamperes, decidegrees, centimetres, 1e-7 degree, raw sensor counts,
// channel steps of 25 µs from 900, motor-mixer weights as 1000 · (weight + 2)), so that the peer
// never scales and a scaling fault can only be the program's.
//
// Groups named in CONFIG_GROUPS are the stored configuration: MSP_EEPROM_WRITE saves them and a
// reboot brings them back as saved. Every other group is live data that carries on over a reboot,
// except the mission being flown, which lives in RAM (see TestFc.reboot).

import { SETTING_CATALOGUE } from './catalogue.mjs'

export const CONFIG_GROUPS = Object.freeze([
  'name', 'profiles', 'features', 'serialPorts', 'misc', 'calibration', 'sensorConfig', 'sensorAlignment',
  'boardAlignment', 'currentMeter', 'vtx', 'accTrim', 'failsafe', 'rxMap', 'rxConfig', 'rcDeadband',
  'reversibleMotors', 'advancedConfig', 'blackbox', 'modeRanges', 'adjustmentRanges', 'mixer', 'servoMixer',
  'motorMixer', 'servoConfig', 'timerOutputModes', 'logicConditions', 'programmingPids', 'pids', 'pidAdvanced',
  'rcTuning', 'rateDynamics', 'ezTune', 'storedMission', 'safehomes', 'fwApproach', 'geozones', 'osd',
  'customOsd', 'led', 'settings',
])

export const LIMITS = Object.freeze({
  modeRanges: 40, adjustmentRanges: 20, servoRules: 32, motorRules: 8, servos: 16, logicConditions: 64,
  programmingPids: 4, pidBanks: 11, waypoints: 120, safehomes: 8, fwApproaches: 17, geozones: 63,
  geozoneVertices: 126, ledStrip: 128, ledColors: 16, profiles: 3, batteryProfiles: 3, mixerProfiles: 2,
})

// Sensor bits of the status reply's active-sensor word.
export const SENSOR = Object.freeze({ ACC: 1, BARO: 2, MAG: 4, GPS: 8, RANGEFINDER: 16, OPFLOW: 32, PITOT: 64, TEMP: 128 })

// Arming flag that marks the controller armed.
export const ARMED = 1 << 2

// Arming flags by bit, as the firmware names them (the ARMING_DISABLED_ ones without that prefix).
export const ARMING_FLAGS = Object.freeze({
  OK_TO_ARM: 0, PREVENT_ARMING: 1, ARMED: 2, WAS_EVER_ARMED: 3, FAILSAFE_SYSTEM: 7, NOT_LEVEL: 8,
  SENSORS_CALIBRATING: 9, SYSTEM_OVERLOADED: 10, NAVIGATION_UNSAFE: 11, COMPASS_NOT_CALIBRATED: 12,
  ACCELEROMETER_NOT_CALIBRATED: 13, ARM_SWITCH: 14, HARDWARE_FAILURE: 15, BOXFAILSAFE: 16, BOXKILLSWITCH: 17,
  RC_LINK: 18, THROTTLE: 19, CLI: 20, CMS_MENU: 21, OSD_MENU: 22, ROLLPITCH_NOT_CENTERED: 23, SERVO_AUTOTRIM: 24,
  OOM: 25, INVALID_SETTING: 26, PWM_OUTPUT_ERROR: 27, NO_PREARM: 28, DSHOT_BEEPER: 29, LANDING_DETECTED: 30,
})

// Sensors of the hardware-status reply: the status member and the active-sensor bit (none for the
// gyro, which every controller has). Status 0 none, 1 working, 2 and up failed.
export const SENSOR_HARDWARE = Object.freeze({
  gyro: { status: 'gyroHwStatus', bit: 0 },
  acc: { status: 'accHwStatus', bit: SENSOR.ACC },
  mag: { status: 'magHwStatus', bit: SENSOR.MAG },
  baro: { status: 'baroHwStatus', bit: SENSOR.BARO },
  gps: { status: 'gpsHwStatus', bit: SENSOR.GPS },
  rangefinder: { status: 'rangeHwStatus', bit: SENSOR.RANGEFINDER },
  pitot: { status: 'speedHwStatus', bit: SENSOR.PITOT },
  opflow: { status: 'flowHwStatus', bit: SENSOR.OPFLOW },
})

// Receiver types, as the rx config record and the receiver_type setting both number them.
export const RECEIVER_TYPE = Object.freeze({ NONE: 0, SERIAL: 1, MSP: 2, SIM: 3 })

// The receiver type lives twice: in the rx config record and as the receiver_type setting. After
// a write of one ('rxConfig' or 'settings'), the other takes its value.
export function syncReceiverType(state, from) {
  const setting = state.settings.receiver_type
  if (!setting) return
  if (from === 'rxConfig') setting.value = state.rxConfig.receiverType
  else state.rxConfig.receiverType = setting.value
}

export const CIRCULAR = 0
export const POLYGON = 1

const feature = (...bits) => bits.reduce((mask, bit) => (mask | (1 << bit)) >>> 0, 0)
const times = (n, make) => Array.from({ length: n }, (_, i) => make(i))
// Motor-mixer weights as they travel.
const weights = (...rule) => Object.fromEntries(['throttle', 'roll', 'pitch', 'yaw'].map((key, i) => [key, Math.round(1000 * (rule[i] + 2))]))

export const DEFAULT_LOGIC_CONDITION = Object.freeze({
  enabled: 0, activatorId: -1, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0,
})

export const DEFAULT_PROGRAMMING_PID = Object.freeze({
  enabled: 0, setpointType: 0, setpointValue: 0, measurementType: 0, measurementValue: 0, gainP: 0, gainI: 0, gainD: 0, gainFF: 0,
})

const EMPTY_GEOZONE = Object.freeze({ type: 0, shape: 0, minAltitude: 0, maxAltitude: 0, isSeaLevelRef: 0, fenceAction: 0, vertexCount: 0, vertices: [] })

const DEFAULT_PIDS = [
  [40, 30, 23, 60], [40, 30, 23, 60], [85, 45, 0, 60], [50, 0, 0, 0], [65, 120, 10, 0], [40, 15, 100, 0],
  [20, 15, 75, 0], [60, 0, 0, 0], [100, 50, 10, 0], [0, 0, 0, 0], [0, 0, 0, 0],
]

// A fresh copy of the controller as it leaves the factory: an INAV 8 quad X on a made-up target.
export function defaultState() {
  return {
    identity: {
      mspProtocolVersion: 0, apiVersion: '2.5.0', variant: 'INAV', version: '8.0.0',
      boardIdentifier: 'SPRF', boardVersion: 0, osdUsed: 2, commCapabilities: 1, target: 'PELLAN_TESTF7',
      buildDate: 'Jan 10 2025', buildTime: '12:00:00', gitRevision: 'a1b2c3d',
    },
    name: 'PELLAN',
    boxIds: [0, 1, 2, 3, 5, 6, 7, 10, 11, 13, 19, 20, 26, 27, 28, 29, 30, 31, 38, 45, 46, 47, 48, 51, 52, 53, 57, 58],
    profiles: { control: 0, battery: 0, mixer: 0 },
    status: {
      cycleTime: 1000, i2cErrors: 0, activeSensors: SENSOR.ACC | SENSOR.BARO | SENSOR.MAG | SENSOR.GPS, cpuLoad: 12,
      armingFlags: 0,
      // Permanent mode identifiers (of boxIds) active now whatever the channels say; the status
      // replies add every mode whose range the channels are in.
      activeModes: [],
    },
    sensorStatus: {
      isHardwareHealthy: 1, gyroHwStatus: 1, accHwStatus: 1, magHwStatus: 1, baroHwStatus: 1, gpsHwStatus: 1,
      rangeHwStatus: 0, speedHwStatus: 0, flowHwStatus: 0,
    },
    analog: {
      batteryFullWhenPluggedIn: 1, useCapacityThresholds: 0, batteryState: 0, cellCount: 4,
      voltage: 1620, amperage: 350, power: 5670, mAhDrawn: 120, mWhDrawn: 1900, remainingCapacity: 1380, percentage: 92, rssi: 870,
    },
    attitude: { roll: 15, pitch: -20, yaw: 90 },
    altitude: { altitude: 1234, vario: 0, baroAltitude: 1250 },
    gps: {
      fix: 2, numSat: 12, lat: 473977418, lon: 85455938, alt: 488, speed: 0, groundCourse: 0, hdop: 90,
      distanceToHome: 0, directionToHome: 0, update: 1,
    },
    gpsStatistics: { messageDt: 100, errors: 0, timeouts: 0, packetCount: 4200, hdop: 90, eph: 120, epv: 180, hwVersion: 800 },
    rawImu: { acc: [0, 0, 512], gyro: [0, 0, 0], mag: [210, -40, 380] },
    sonar: 0,
    airSpeed: 0,
    // Tenths of a degree; -1250 where no sensor is fitted.
    temperatures: [250, 310, -1250, -1250, -1250, -1250, -1250, -1250],
    debug: [0, 0, 0, 0],
    debug32: times(8, () => 0),
    // Sent, zero-terminated, to MSP_DEBUGMSG.
    debugMessage: '',
    servos: times(LIMITS.servos, () => 1500),
    motors: times(8, () => 1000),
    // Sticks centred, throttle low and the switches (channels 5 on) low: no mode range is
    // active until a test moves a channel.
    rc: { channels: times(16, (i) => (i === 2 || i >= 4 ? 1000 : 1500)) },
    adsb: { callsignLength: 9, vehiclePacketCount: 0, heartbeatPacketCount: 0, vehicles: [] },
    logicConditionsStatus: times(LIMITS.logicConditions, () => 0),
    gvarStatus: times(8, () => 0),
    programmingPidStatus: times(LIMITS.programmingPids, () => 0),
    // Flash contents: `data` when given, else byte a of the flash is (7 · a + 3) mod 256.
    dataflash: { ready: 1, supported: 1, sectors: 64, totalSize: 4194304, usedSize: 20000, data: null },
    sdcard: { supported: 0, state: 0, filesystemLastError: 0, freeSizeKB: 0, totalSizeKB: 0 },
    // Hardware outputs: usage bits 2 motor, 3 servo, 24 LED.
    outputs: [
      ...times(4, (i) => ({ timerId: 1 + (i >> 1), usageFlags: 0b1100, specialLabels: 0 })),
      ...times(4, (i) => ({ timerId: 3 + (i >> 1), usageFlags: 0b1100, specialLabels: 0 })),
      { timerId: 5, usageFlags: 1 << 24, specialLabels: 0 },
    ],
    mission: { maxWaypoints: LIMITS.waypoints, waypoints: [] },

    features: feature(1, 7, 10, 11, 28, 29),
    serialPorts: [
      { identifier: 20, functionMask: 1, mspBaud: 8, sensorsBaud: 0, telemetryBaud: 0, peripheralsBaud: 0 },
      { identifier: 0, functionMask: 0, mspBaud: 8, sensorsBaud: 0, telemetryBaud: 0, peripheralsBaud: 0 },
      { identifier: 1, functionMask: 2, mspBaud: 8, sensorsBaud: 8, telemetryBaud: 0, peripheralsBaud: 0 },
      { identifier: 2, functionMask: 64, mspBaud: 8, sensorsBaud: 0, telemetryBaud: 0, peripheralsBaud: 0 },
      { identifier: 30, functionMask: 0, mspBaud: 8, sensorsBaud: 0, telemetryBaud: 0, peripheralsBaud: 0 },
    ],
    misc: {
      midrc: 1500, minthrottle: 1070, maxthrottle: 2000, mincommand: 1000, failsafeThrottle: 1000,
      gpsType: 0, sensorsBaudrate: 8, gpsUbxSbas: 0, rssiChannel: 0, magDeclination: 31, vbatscale: 1100,
      voltageSource: 0, batteryCells: 0, vbatDetectCellVoltage: 425, vbatMinCellVoltage: 330, vbatMaxCellVoltage: 420,
      vbatWarningCellVoltage: 350, batteryCapacity: 1500, batteryCapacityWarning: 300, batteryCapacityCritical: 150,
      batteryCapacityUnit: 0,
    },
    calibration: {
      accPositions: 0b111111, accZero: [12, -8, 30], accGain: [4096, 4096, 4096], magZero: [-120, 45, 210],
      opflowScale: 2560, magGain: [1024, 1024, 1024],
    },
    sensorConfig: { accelerometer: 2, barometer: 4, magnetometer: 5, pitot: 0, rangefinder: 0, opflow: 0 },
    sensorAlignment: { gyro: 0, acc: 0, mag: 0, opflow: 0 },
    boardAlignment: { roll: 0, pitch: 0, yaw: 0 },
    currentMeter: { scale: 400, offset: 0, type: 1, capacity: 1500 },
    vtx: { deviceType: 3, band: 1, channel: 1, power: 1, pitmode: 0, lowPowerDisarm: 0 },
    accTrim: [0, 0],
    failsafe: {
      delay: 5, offDelay: 200, throttle: 1000, killSwitch: 0, throttleLowDelay: 0, procedure: 1, recoveryDelay: 5,
      fwRollAngle: -200, fwPitchAngle: 100, fwYawRate: -45, stickMotionThreshold: 50, minDistance: 0, minDistanceProcedure: 1,
    },
    rxMap: [0, 1, 3, 2],
    // receiverType (RECEIVER_TYPE) and the receiver_type setting are the same value, kept equal.
    rxConfig: {
      serialrxProvider: 2, maxcheck: 1900, midrc: 1500, mincheck: 1100, spektrumSatBind: 0, rxMinUsec: 885, rxMaxUsec: 2115,
      spirxProtocol: 0, spirxId: 0, spirxChannelCount: 0, receiverType: 1,
    },
    rcDeadband: { deadband: 5, yawDeadband: 5, altHoldDeadband: 50, deadbandThrottle: 50 },
    reversibleMotors: { deadbandLow: 1406, deadbandHigh: 1514, neutral: 1460 },
    advancedConfig: {
      gyroSyncDenominator: 1, pidProcessDenom: 1, useUnsyncedPwm: 1, motorPwmProtocol: 4, motorPwmRate: 400, servoPwmRate: 50, gyroSync: 0,
    },
    blackbox: { supported: 1, device: 1, rateNum: 1, rateDenom: 2, includeFlags: 0x3fff },
    modeRanges: times(LIMITS.modeRanges, (i) => [
      { id: 0, auxChannelIndex: 0, startStep: 32, endStep: 48 },
      { id: 1, auxChannelIndex: 1, startStep: 16, endStep: 32 },
      { id: 10, auxChannelIndex: 2, startStep: 32, endStep: 48 },
    ][i] ?? { id: 0, auxChannelIndex: 0, startStep: 0, endStep: 0 }),
    adjustmentRanges: times(LIMITS.adjustmentRanges, () => ({
      slotIndex: 0, auxChannelIndex: 0, startStep: 0, endStep: 0, adjustmentFunction: 0, auxSwitchChannelIndex: 0,
    })),
    mixer: { yawMotorDirection: 1, yawJumpPreventionLimit: 200, motorStopOnLow: 0, platformType: 0, hasFlaps: 0, appliedMixerPreset: 3 },
    servoMixer: times(LIMITS.servoRules, () => ({ target: 0, input: 0, rate: 0, speed: 0, condition: -1 })),
    motorMixer: times(LIMITS.motorRules, (i) => [
      weights(1, -1, 1, -1), weights(1, -1, -1, 1), weights(1, 1, 1, 1), weights(1, 1, -1, -1),
    ][i] ?? weights(0, 0, 0, 0)),
    servoConfig: times(LIMITS.servos, () => ({ min: 1000, max: 2000, middle: 1500, rate: 100 })),
    timerOutputModes: [1, 2, 3, 4, 5].map((timer) => ({ timer, mode: 0 })),
    logicConditions: times(LIMITS.logicConditions, () => ({ ...DEFAULT_LOGIC_CONDITION })),
    programmingPids: times(LIMITS.programmingPids, () => ({ ...DEFAULT_PROGRAMMING_PID })),
    pids: DEFAULT_PIDS.map((bank) => [...bank]),
    pidAdvanced: {
      rollPitchItermIgnoreRate: 200, yawItermIgnoreRate: 50, yawPLimit: 300, dtermSetpointWeight: 0, pidSumLimit: 500,
      axisAccelerationLimitRollPitch: 0, axisAccelerationLimitYaw: 10000,
    },
    // Rates in 10 deg/s, expos and throttle curve in percent, as sent.
    rcTuning: {
      rcRate: 100, rcExpo: 70, rollRate: 20, pitchRate: 20, yawRate: 20, dynThrPid: 0, throttleMid: 50, throttleExpo: 0,
      tpaBreakpoint: 1500, rcYawExpo: 20, manualRcExpo: 35, manualRcYawExpo: 20, manualRollRate: 100, manualPitchRate: 100,
      manualYawRate: 100,
    },
    rateDynamics: { sensitivityCenter: 100, sensitivityEnd: 100, correctionCenter: 10, correctionEnd: 10, weightCenter: 0, weightEnd: 0 },
    ezTune: {
      enabled: 0, filterHz: 110, axisRatio: 110, response: 100, damping: 100, stability: 100, aggressiveness: 100, rate: 100,
      expo: 100, snappiness: 0,
    },
    // Waypoints kept by MSP_WP_MISSION_SAVE for MSP_WP_MISSION_LOAD.
    storedMission: [],
    safehomes: times(LIMITS.safehomes, () => ({ enabled: 0, lat: 0, lon: 0 })),
    fwApproach: times(LIMITS.fwApproaches, () => ({
      approachAlt: 0, landAlt: 0, approachDirection: 0, landHeading1: 0, landHeading2: 0, isSeaLevelRef: 0,
    })),
    geozones: times(LIMITS.geozones, () => structuredClone(EMPTY_GEOZONE)),
    osd: {
      itemCount: 70,
      // Item words: bits 0–5 x, 6–11 y, 13 visible.
      layouts: times(4, (layout) => times(70, (item) => (layout === 0 && item < 6 ? 0x2000 | ((item + 1) << 6) | 1 : 0))),
      alarms: {
        rssi: 20, flyMinutes: 10, maxAltitude: 100, dist: 1000, maxNegAltitude: 0, gforce: 250, gforceAxisMin: -200,
        gforceAxisMax: 200, current: 40, imuTempMin: -200, imuTempMax: 600, baroTempMin: -200, baroTempMax: 600,
        adsbDistanceWarning: 3000, adsbDistanceAlert: 1000,
      },
      preferences: {
        videoSystem: 0, mainVoltageDecimals: 1, ahiReverseRoll: 0, crosshairsStyle: 0, leftSidebarScroll: 0,
        rightSidebarScroll: 0, sidebarScrollArrows: 0, units: 1, statsEnergyUnit: 0, adsbWarningStyle: 0,
      },
    },
    customOsd: {
      textSize: 16,
      partCount: 3,
      elements: times(8, () => ({ parts: times(3, () => ({ type: 0, value: 0 })), visibilityType: 0, visibilityValue: 0, text: '' })),
    },
    // LED words and extra bytes as sent (the letter coding is the program's business).
    led: {
      strip: times(LIMITS.ledStrip, () => ({ word: 0, extra: 0 })),
      colors: times(LIMITS.ledColors, (i) => ({ h: (i * 30) % 360, s: 0, v: i === 0 ? 0 : 255 })),
      modeColors: [
        ...times(6 * 6, (i) => ({ mode: Math.floor(i / 6), direction: i % 6, color: 0 })),
        ...times(9, (i) => ({ mode: 6, direction: i, color: 0 })),
        { mode: 7, direction: 0, color: 0 },
      ],
    },
    // Settings by name, in index order (catalogue.mjs): type (uint8_t, int8_t, uint16_t, int16_t,
    // uint32_t, float or string), min and max (string: the longest text), values (the names of a
    // lookup setting's values, standing for min and up), default, pg, and value. A setting with a
    // profile ('control' or 'battery') holds one value per profile and answers with that of the selected one.
    settings: factorySettings(),
  }
}

function factorySettings() {
  const counts = { control: LIMITS.profiles, battery: LIMITS.batteryProfiles }
  return Object.fromEntries(SETTING_CATALOGUE.map(({ name, ...setting }) => {
    const value = setting.profile ? Array(counts[setting.profile]).fill(setting.default) : setting.default
    return [name, { ...structuredClone(setting), value }]
  }))
}

// Deep merge of plain records; lists and other values replace what was there.
export function merge(target, partial) {
  for (const [key, value] of Object.entries(partial)) {
    if (isRecord(value) && isRecord(target[key])) merge(target[key], value)
    else target[key] = structuredClone(value)
  }
  return target
}

export const pickConfig = (state) => structuredClone(Object.fromEntries(CONFIG_GROUPS.map((g) => [g, state[g]])))

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value) && !ArrayBuffer.isView(value)
