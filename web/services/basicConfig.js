// The ArduPilot setup vocabulary the setup pages share (serial ports, servo functions, RC channel
// options, failsafe and tuning rows, frames, arming and fence bits) and the calculator of starting
// values for a multicopter. Labels are message keys; values are the vehicle's parameter values.
//
//   rcOptionGroupsFor('plane')            // [{ key, labelKey, options: [{ value, key }] }, ...]
//   calcInitialParams(5, 4, 'lipo')       // [{ param: 'INS_GYRO_FILTER', value: 40 }, ...]

// ---- Serial ports ----

export const SERIAL_PROTOCOLS = keyed('basic.proto', `
  -1:none 1:mavlink1 2:mavlink2 3:frskyD 4:frskySport 5:gps 7:alexmos 8:storm32 9:rangefinder 10:frskyPass
  11:lidar360 13:volz 14:sbusServo 15:escTelem 16:devo 17:opticalFlow 19:ros 20:nmea 21:windVane 22:slcan
  23:rcin 24:megaSquirt 25:ltm 26:runCam 27:hott 28:scripting 29:crsfVtx 30:generator 31:winch 32:msp
  33:djiFpv 34:airspeed 35:adsb 36:ahrs 37:smartAudio 38:fettec 39:torqeedo 40:ais 41:coDevEsc 42:displayPort
  43:mavlinkHiLat 44:ircTramp`)

// Baud rates and port names are shown as they are.
export const SERIAL_BAUDS = pairs(`1:1200 2:2400 4:4800 9:9600 19:19200 38:38400 57:57600 111:111100 115:115200
  230:230400 256:256000 460:460800 500:500000 921:921600 1500:1500000`).map(([value, label]) => ({ value, label }))

export const SERIAL_PORT_NAMES = Object.freeze({
  0: 'USB', 1: 'Telem1', 2: 'Telem2', 3: 'GPS1', 4: 'GPS2', 5: 'PORT5', 6: 'PORT6', 7: 'PORT7', 8: 'PORT8', 9: 'PORT9',
})

// SERIALn_PROTOCOL values that speak MAVLink.
export const MAVLINK_PROTOCOLS = Object.freeze([1, 2])

// ---- Radio ----

// RC_PROTOCOLS bits the radio page offers.
export const RC_PROTOCOL_BITS = ['All', 'PPM', 'IBUS', 'SBUS', 'SBUS_NI', 'DSM', 'SUMD', 'SRXL', 'SRXL2', 'CRSF', 'ST24',
  'FPORT', 'FPORT2', 'FastSBUS'].map((label, bit) => ({ bit, label }))

// Receiver quick configuration: the serial protocol and baud a receiver kind needs.
export const RX_PRESETS = Object.freeze({
  sbus: { labelKey: 'radio.rxSbus', descKey: 'radio.rxSbusDesc', icon: 'radio', protocol: 23, baud: 100 },
  elrs: { labelKey: 'radio.rxElrs', descKey: 'radio.rxElrsDesc', icon: 'radio', protocol: 23, baud: 460 },
  elrsMav: { labelKey: 'radio.rxElrsMav', descKey: 'radio.rxElrsMavDesc', icon: 'link', protocol: 2, baud: 460 },
  mlrs: { labelKey: 'radio.rxMlrs', descKey: 'radio.rxMlrsDesc', icon: 'link', protocol: 2, baud: 57 },
})

// ---- Servo outputs ----

export const SERVO_FUNCTION_GROUPS = [
  group('basic.svo', 'off', '-1:gpio 0:disabled'),
  group('basic.svo', 'grpMotor', `${numbered('motor', 1, 8, 33)} ${numbered('motor', 9, 12, 82)}`),
  group('basic.svo', 'grpRC', `1:rcThru ${numbered('rcIn', 1, 16, 51)}`),
  group('basic.svo', 'grpCtrl', `4:aileron 77:elevonL 78:elevonR 19:elevator 21:rudder 79:vtailL 80:vtailR 2:flap
    3:flapAuto 24:flapLR 25:flapRR 26:gndSteer 16:diffSpoilL1 17:diffSpoilR1 86:diffSpoilL2 87:diffSpoilR2`),
  group('basic.svo', 'grpThrottle', '70:throttle 73:thrLeft 74:thrRight 81:boostThr 67:ignition 69:starter 30:engineRun'),
  group('basic.svo', 'grpTilt', '41:tiltFront 45:tiltRear 75:tiltFL 76:tiltFR 46:tiltRL 47:tiltRR'),
  group('basic.svo', 'grpGimbal', '6:mountPan 7:mountTilt 8:mountRoll 9:mountOpen 12:mount2Pan 13:mount2Tilt 14:mount2Roll 15:mount2Open'),
  group('basic.svo', 'grpCamera', '10:camTrig 90:camISO 91:camAperture 92:camFocus 93:camShutter'),
  group('basic.svo', 'grpHeli', '31:heliRsc 32:heliTailRsc'),
  group('basic.svo', 'grpAux', '27:parachute 28:gripper 29:landGear 22:sprayPump 23:spraySpin 88:winch 133:winchClutch 138:alarm 139:alarmInv'),
  group('basic.svo', 'grpLED', `${numbered('neopix', 1, 4, 120)} ${numbered('profiLed', 1, 3, 129)} 132:profiLedClk`),
  group('basic.svo', 'grpRate', '124:rateRoll 125:ratePitch 126:rateThrust 127:rateYaw'),
  group('basic.svo', 'grpServoN', '134:servoMin 135:servoTrim 136:servoMax'),
  group('basic.svo', 'grpScript', numbered('script', 1, 16, 94)),
]

// ---- RC channel options ----

// An option's name and description are the messages `rcOptions.<key>.name` and `.desc`.
export const RC_OPTION_GROUPS = [
  rcGroup('grpNone', '0:doNothing'),
  rcGroup('grpMode', `2:flip 3:simpleMode 4:rtl 13:superSimple 14:acroTrainer 16:auto 17:autoTune 18:land
    33:brake 37:throw 42:smartRtl 43:invertedFlight 50:learnCruise 51:manual 52:acro 53:steering 54:hold 55:guided
    56:loiter 57:follow 59:simpleModeRover 60:zigzag 61:zigzagSaveWP 64:reverseThrottle 68:stabilize 69:posHold
    70:altHold 71:flowHold 72:circle 73:drift 76:standby 77:takeoff 83:zigzagAuto 92:fbwa 98:training 99:autoRtl
    108:qrtl 150:cruise`),
  rcGroup('grpArm', '31:eStop 32:motorInterlock 41:armDisarm41 81:disarm 84:airMode 151:turtle 153:armDisarm42 154:armDisarmAirMode 159:forceFlying'),
  rcGroup('grpMission', '5:saveTrim 7:saveWP 11:fence 24:missionReset 46:rcOverride 58:clearWP 63:sailTack 74:sailMotor3pos 96:rereadMode 152:headingReset 155:setTrimRC'),
  rcGroup('grpCamera', '9:camTrigger 27:retractMount 102:camModeToggle'),
  rcGroup('grpSensor', `10:rangeFinder 25:attFF 26:attAccelLim 38:adsbAvoid 39:precLoiter 40:proxAvoid
    62:compassLearn 65:gpsDisable 75:surfTrack 80:visOdomAlign 82:qAssist3pos 86:terrainDisable 90:ekfPosSource
    91:arspdRatioCal 97:windvaneOffset 100:killIMU1 101:killIMU2 105:gpsDisableYaw 106:arspdDisable 107:fwAutoTune
    158:optflowCal 160:weathervane`),
  rcGroup('grpAux', `15:sprayer 19:gripper 21:paraEnable 22:paraRelease 23:para3pos 28:relay1 29:landingGear
    30:lostSound 34:relay2 35:relay3 36:relay4 66:relay5 67:relay6 78:runCam 79:runCamOSD 85:generator 87:crowSelect
    88:soaring 89:landFlare 94:vtxPower 95:fbwaTailDrag 156:torqeedoClear 157:forceFBWA 161:turbineStart 201:roll
    202:pitch 207:mainSail 208:flap 209:fwdThrottle 211:walkHeight`),
  rcGroup('grpUser', `47:user1 48:user2 49:user3 ${numbered('script', 1, 8, 300)}`),
]

const SCRIPT_OPTIONS = '300 301 302 303 304 305 306 307'

// The option values each vehicle offers; a sub uses the copter set, as does any other vehicle.
export const RC_OPTIONS_BY_VEHICLE = Object.freeze({
  copter: values(`0 2 3 4 5 7 9 10 11 13 14 15 16 17 18 19 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40
    41 42 43 46 47 48 49 52 55 56 57 58 60 61 62 65 66 67 68 69 70 71 72 73 75 76 78 79 80 81 83 84 85 90 94 99 100 101
    102 105 151 152 153 154 158 159 161 ${SCRIPT_OPTIONS}`),
  plane: values(`0 4 9 11 16 22 24 27 28 29 30 31 34 35 36 38 41 43 46 51 52 55 56 58 62 64 65 66 67 72 77 78 79 81 82
    84 85 86 87 88 89 90 91 92 94 95 96 98 100 101 102 105 106 107 108 150 153 154 155 157 158 160 208 209 ${SCRIPT_OPTIONS}`),
  rover: values(`0 4 5 7 9 11 16 19 24 27 28 30 31 34 35 36 40 41 42 46 50 51 52 53 54 55 56 57 58 59 62 63 65 66 67 74
    78 79 80 81 90 94 97 100 101 102 105 106 153 155 156 201 202 207 208 211 ${SCRIPT_OPTIONS}`),
})

// The groups with only the options the vehicle offers; groups left empty are dropped.
export function rcOptionGroupsFor(vehicleType) {
  const offered = new Set(RC_OPTIONS_BY_VEHICLE[vehicleType] ?? RC_OPTIONS_BY_VEHICLE.copter)
  return RC_OPTION_GROUPS
    .map((g) => ({ ...g, options: g.options.filter((o) => offered.has(o.value)) }))
    .filter((g) => g.options.length > 0)
}

// ---- Flight modes ----

// Copter modes in which the Simple and Super Simple flags apply.
export const SIMPLE_CAPABLE_MODES = Object.freeze([0, 2, 5, 6, 9, 13, 16, 22, 24])

// ---- Failsafe ----

const FS = 'basic.fs'
const fsChoices = (text) => keyed(FS, `0:disabled ${text}`)
const fsNumber = (param, key, min, max, step) => ({ param, labelKey: `${FS}.${key}`, min, max, step })
const fsSelect = (param, key, choices) => ({ param, labelKey: `${FS}.${key}`, options: choices })
const fsGroup = (key, items) => ({ key, labelKey: `${FS}.${key}`, items })

const BATTERY_LEVELS = [
  fsNumber('BATT_LOW_VOLT', 'lowVolt', 0, 60, 0.1), fsNumber('BATT_CRT_VOLT', 'critVolt', 0, 60, 0.1),
  fsNumber('BATT_LOW_MAH', 'lowMah', 0, 50000, 50), fsNumber('BATT_CRT_MAH', 'critMah', 0, 50000, 50),
]
const THROTTLE_PWM = (param) => fsNumber(param, 'thrFsPwm', 800, 1200, 1)
const batteryActions = (text) => [fsSelect('BATT_FS_LOW_ACT', 'lowAction', fsChoices(text)), fsSelect('BATT_FS_CRT_ACT', 'critAction', fsChoices(text))]

// Per vehicle; a page shows only the rows whose parameter the vehicle has.
export const FAILSAFE_GROUPS = Object.freeze({
  copter: [
    fsGroup('grpThrottle', [
      fsSelect('FS_THR_ENABLE', 'thrFs', fsChoices('1:alwaysRtl 2:continueMission 3:alwaysLand 4:smartRtl 5:brake')),
      THROTTLE_PWM('FS_THR_VALUE'),
    ]),
    fsGroup('grpBattery', [...batteryActions('1:land 2:rtl 3:smartRtl 4:smartRtlLand 5:terminate'), ...BATTERY_LEVELS]),
    fsGroup('grpGcs', [fsSelect('FS_GCS_ENABLE', 'gcsFs', fsChoices('1:rtl 2:continueMission 3:land 4:smartRtl 5:brake'))]),
    fsGroup('grpEkf', [
      fsSelect('FS_EKF_ACTION', 'ekfFs', fsChoices('1:land 2:altHold 3:landStrict')),
      fsSelect('FS_CRASH_CHECK', 'crashCheck', fsChoices('1:disarm')),
    ]),
  ],
  plane: [
    fsGroup('grpThrottle', [
      fsSelect('THR_FAILSAFE', 'thrFs', fsChoices('1:enabled')),
      THROTTLE_PWM('THR_FS_VALUE'),
      fsSelect('FS_SHORT_ACTN', 'shortAction', fsChoices('1:circle 2:fbwa')),
      fsSelect('FS_LONG_ACTN', 'longAction', fsChoices('1:rtl 2:glide')),
      fsNumber('FS_SHORT_TIMEOUT', 'shortTimeout', 0, 60, 1),
      fsNumber('FS_LONG_TIMEOUT', 'longTimeout', 0, 300, 1),
    ]),
    fsGroup('grpBattery', [...batteryActions('1:rtl 2:land 3:terminate 4:qland'), ...BATTERY_LEVELS]),
    fsGroup('grpGcs', [fsSelect('FS_GCS_ENABL', 'gcsFs', fsChoices('1:rtl 2:glide'))]),
  ],
  rover: [
    fsGroup('grpThrottle', [
      fsSelect('FS_THR_ENABLE', 'thrFs', fsChoices('1:rtl 2:hold 3:smartRtl 4:smartRtlHold')),
      THROTTLE_PWM('FS_THR_VALUE'),
    ]),
    fsGroup('grpGcs', [fsSelect('FS_GCS_ENABLE', 'gcsFs', fsChoices('1:rtl 2:hold 3:smartRtl 4:smartRtlRtl 5:smartRtlHold'))]),
    fsGroup('grpEkf', [fsSelect('FS_CRASH_CHECK', 'crashCheck', fsChoices('1:hold 2:holdDisarm'))]),
  ],
  sub: [
    fsGroup('grpBattery', [
      fsSelect('BATT_FS_LOW_ACT', 'lowAction', fsChoices('2:disarm 3:surface')),
      BATTERY_LEVELS[0], BATTERY_LEVELS[2],
    ]),
    fsGroup('grpGcs', [fsSelect('FS_GCS_ENABLE', 'gcsFs', fsChoices('1:disarm'))]),
  ],
})

// ---- Tuning ----

const TU = 'basic.tune'
const tuneItem = (param, key, min, max, step) => ({ param, labelKey: `${TU}.${key}`, min, max, step })
const tuneGroup = (key, items) => ({ key, labelKey: `${TU}.${key}`, items })
// P, I, D and feed-forward of one controller, each [min, max, step].
const pidItems = (prefix, p, i, d, ff) => [
  tuneItem(`${prefix}_P`, 'pGain', ...p), tuneItem(`${prefix}_I`, 'iGain', ...i),
  tuneItem(`${prefix}_D`, 'dGain', ...d), tuneItem(`${prefix}_FF`, 'ffGain', ...ff),
]
const COPTER_RATE = [[0, 0.5, 0.001], [0, 0.5, 0.001], [0, 0.05, 0.0001], [0, 0.5, 0.001]]
const PLANE_RATE = [[0, 5, 0.01], [0, 5, 0.01], [0, 1, 0.001], [0, 5, 0.01]]

export const TUNING_GROUPS = Object.freeze({
  copter: [
    tuneGroup('grpRoll', pidItems('ATC_RAT_RLL', ...COPTER_RATE)),
    tuneGroup('grpPitch', pidItems('ATC_RAT_PIT', ...COPTER_RATE)),
    tuneGroup('grpYaw', pidItems('ATC_RAT_YAW', [0, 1, 0.001], [0, 0.5, 0.001], [0, 0.05, 0.0001], [0, 0.5, 0.001])),
    tuneGroup('grpPosVel', [
      tuneItem('PSC_VELXY_P', 'velXyP', 0, 6, 0.01), tuneItem('PSC_VELXY_I', 'velXyI', 0, 6, 0.01),
      tuneItem('PSC_POSZ_P', 'posZP', 0, 6, 0.01), tuneItem('PSC_VELZ_P', 'velZP', 0, 12, 0.01),
      tuneItem('PSC_ACCZ_P', 'accZP', 0, 1.5, 0.001), tuneItem('PSC_ACCZ_I', 'accZI', 0, 3, 0.001),
    ]),
    tuneGroup('grpMotor', [
      tuneItem('MOT_THST_HOVER', 'hover', 0, 1, 0.01), tuneItem('MOT_SPIN_ARM', 'spinArm', 0, 0.5, 0.01),
      tuneItem('MOT_SPIN_MIN', 'spinMin', 0, 0.5, 0.01), tuneItem('MOT_SPIN_MAX', 'spinMax', 0.5, 1, 0.01),
    ]),
    tuneGroup('grpFilters', [
      tuneItem('INS_GYRO_FILTER', 'gyroFilter', 5, 256, 1), tuneItem('ATC_RAT_RLL_FLTT', 'rollFilter', 0, 256, 1),
      tuneItem('ATC_RAT_PIT_FLTT', 'pitchFilter', 0, 256, 1), tuneItem('ATC_RAT_YAW_FLTT', 'yawFilter', 0, 256, 1),
    ]),
  ],
  plane: [
    tuneGroup('grpRoll', pidItems('RLL2SRV', ...PLANE_RATE)),
    tuneGroup('grpPitch', pidItems('PTCH2SRV', ...PLANE_RATE)),
    tuneGroup('grpNav', [
      tuneItem('NAVL1_PERIOD', 'l1Period', 1, 60, 0.1), tuneItem('NAVL1_DAMPING', 'l1Damping', 0.6, 1, 0.01),
      tuneItem('TECS_SINK_MAX', 'sinkMax', 0, 20, 0.1),
    ]),
  ],
  rover: [
    tuneGroup('grpSteering', pidItems('ATC_STR_RAT', [0, 2, 0.001], [0, 2, 0.001], [0, 0.5, 0.0001], [0, 2, 0.001])),
    tuneGroup('grpSpeed', [
      tuneItem('ATC_SPEED_P', 'pGain', 0, 5, 0.01), tuneItem('ATC_SPEED_I', 'iGain', 0, 5, 0.01),
      tuneItem('ATC_SPEED_D', 'dGain', 0, 0.5, 0.001), tuneItem('CRUISE_SPEED', 'cruiseSpeed', 0, 100, 0.1),
      tuneItem('CRUISE_THROTTLE', 'cruiseThrottle', 0, 100, 1),
    ]),
  ],
  sub: [
    tuneGroup('grpPosVel', [
      tuneItem('PSC_VELXY_P', 'velXyP', 0, 6, 0.01), tuneItem('PSC_POSZ_P', 'posZP', 0, 6, 0.01),
      tuneItem('PSC_VELZ_P', 'velZP', 0, 12, 0.01),
    ]),
  ],
})

// Roll parameter -> its pitch partner.
export const ROLL_PITCH_LINKS = Object.freeze(['P', 'I', 'D', 'FF'].map((term) => [`ATC_RAT_RLL_${term}`, `ATC_RAT_PIT_${term}`]))

// ---- Frame ----

export const FRAME_CLASSES = [
  [0, 'undefined', 0], [1, 'quad', 4], [2, 'hexa', 6], [3, 'octa', 8], [4, 'octaQuad', 8], [5, 'y6', 6],
  [6, 'heli', 0], [7, 'tri', 3], [12, 'dodecaHexa', 12],
].map(([value, key, motors]) => ({ value, key, labelKey: `basic.frame.${key}`, motors }))

export const FRAME_TYPES = keyed('basic.frame', '0:typePlus 1:typeX 2:typeV 3:typeH 4:typeVTail 5:typeATail 12:typeBfX 13:typeDjiX 14:typeCwX')

export const FRAME_TYPES_BY_CLASS = Object.freeze({
  0: [], 1: [0, 1, 2, 3, 4, 5, 12, 13, 14], 2: [0, 1], 3: [0, 1], 4: [0, 1, 2, 3], 5: [0], 6: [], 7: [0], 12: [0, 1],
})

// ---- Safety ----

export const ARMING_CHECK_BITS = [
  'chkAll', 'chkBaro', 'chkCompass', 'chkGps', 'chkIns', 'chkParams', 'chkRc', 'chkBoardVoltage', 'chkBattery',
  'chkAirspeed', 'chkLogging', 'chkSwitch', 'chkGpsConfig', 'chkSystem', 'chkMission', 'chkRangefinder',
  'chkProximity', 'chkAuxAuth', 'chkVisOdom', 'chkFFT',
].map((key, bit) => ({ bit, key, labelKey: `basic.safety.${key}` }))

export const FENCE_TYPE_BITS = ['fenceAlt', 'fenceCircle', 'fencePolygon', 'fenceFloor']
  .map((key, bit) => ({ bit, key, labelKey: `basic.safety.${key}` }))

const FA = 'basic.safety'
export const FENCE_ACTIONS = Object.freeze({
  copter: keyed(FA, '0:actReport 1:actRtl 2:actLand 3:actSmartRtl 4:actBrake'),
  plane: keyed(FA, '0:actReport 1:actRtl 6:actGuided 7:actGuidedThr'),
  rover: keyed(FA, '0:actReport 1:actRtl 2:actHold 3:actSmartRtl'),
  sub: keyed(FA, '0:actReport 2:actSurface'),
})

// Written together: geofence, throttle failsafe and ground-station failsafe on.
export const SAFETY_PRESET = Object.freeze([
  ['FENCE_ENABLE', 1], ['FENCE_TYPE', 7], ['FENCE_ACTION', 1], ['FENCE_ALT_MAX', 100], ['FENCE_RADIUS', 300],
  ['FS_THR_ENABLE', 1], ['BATT_FS_LOW_ACT', 2], ['FS_GCS_ENABLE', 1],
].map(([param, value]) => ({ param, value })))

// ---- Initial parameters ----

export const BATTERY_CHEMISTRIES = [
  ['lipo', 'chemLipo', 4.2, 3.5, 3.3],
  ['lipohv', 'chemLipoHv', 4.35, 3.6, 3.4],
  ['liion', 'chemLiIon', 4.1, 3.2, 3.0],
].map(([key, label, full, low, crit]) => ({ key, labelKey: `basic.initP.${label}`, full, low, crit }))

export const PROP_SIZES = Object.freeze([3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18, 20])

// Starting values for a multicopter with props of `propInches`, `cells` in series of the chemistry
// (an unknown one counts as LiPo). Larger props turn slower: lower filters and acceleration limits.
export function calcInitialParams(propInches, cells, chemistry) {
  const p = propInches
  const chem = BATTERY_CHEMISTRIES.find((c) => c.key === chemistry) ?? BATTERY_CHEMISTRIES[0]
  const bySize = (small, medium, large, huge, giant) => (p <= 4 ? small : p <= 7 ? medium : p <= 10 ? large : p <= 15 ? huge : giant)
  const gyro = bySize(80, 40, 20, 15, 10)
  const accel = bySize(160000, 110000, 80000, 50000, 36000)
  const volts = (perCell, factor = 1) => roundHalfUp(cells * perCell * factor, 1)
  return [
    ['INS_GYRO_FILTER', gyro],
    ['INS_ACCEL_FILTER', bySize(40, 20, 10, 10, 5)],
    ['ATC_ACCEL_R_MAX', accel],
    ['ATC_ACCEL_P_MAX', accel],
    ['ATC_ACCEL_Y_MAX', bySize(40000, 27000, 18000, 9000, 5000)],
    ['ATC_RAT_RLL_FLTT', roundHalfUp(gyro / 2, 0)],
    ['ATC_RAT_PIT_FLTT', roundHalfUp(gyro / 2, 0)],
    ['ATC_RAT_YAW_FLTT', roundHalfUp(0.75 * gyro, 0)],
    ['MOT_THST_EXPO', p <= 7 ? 0.65 : 0.55],
    ['MOT_THST_HOVER', 0.35],
    ['MOT_BAT_VOLT_MAX', volts(chem.full)],
    ['MOT_BAT_VOLT_MIN', volts(chem.crit)],
    ['BATT_ARM_VOLT', volts(chem.full, 0.95)],
    ['BATT_LOW_VOLT', volts(chem.low)],
    ['BATT_CRT_VOLT', volts(chem.crit)],
  ].map(([param, value]) => ({ param, value }))
}

// Half up at `digits` decimals; the product is first cut to 12 significant digits, so that
// 6 × 4.35 × 0.95 (24.794999… in binary) rounds as the 24.795 it stands for.
export function roundHalfUp(value, digits) {
  const scale = 10 ** digits
  return Math.round(Number((value * scale).toPrecision(12))) / scale
}

// ---- Helpers ----

// "value:key …" -> [{ value, key, labelKey }] with labels under the prefix.
function keyed(prefix, text) {
  return pairs(text).map(([value, key]) => ({ value, key, labelKey: `${prefix}.${key}` }))
}

function group(prefix, key, text) {
  return { key, labelKey: `${prefix}.${key}`, options: keyed(prefix, text) }
}

// RC options carry no label key: their texts live in the rcOptions catalogue under their key.
function rcGroup(key, text) {
  return { key, labelKey: `basic.rc.${key}`, options: pairs(text).map(([value, optionKey]) => ({ value, key: optionKey })) }
}

function pairs(text) {
  return text.trim().split(/\s+/).map((entry) => {
    const cut = entry.indexOf(':', 1)
    return [Number(entry.slice(0, cut)), entry.slice(cut + 1)]
  })
}

// "33:motor1 34:motor2 …": keys name1..nameN from the value `first` on.
function numbered(name, from, to, first) {
  return Array.from({ length: to - from + 1 }, (_, i) => `${first + i}:${name}${from + i}`).join(' ')
}

function values(text) {
  return Object.freeze(text.trim().split(/\s+/).map(Number))
}
