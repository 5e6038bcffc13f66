// Parameter metadata for ArduPilot copters: the parameters the setup pages lean on, described in our
// own words. n display name, d description, u units, r [min, max], i increment, v [[value, label]],
// b [[bit, label]].
import {
  attitudeControl, batteryParams, choices, compassParams, flightModeSlots, gpsAndEstimatorParams, loggingParams, osdParams,
  perAxis, positionControl, range, rcChannels, rcOptions, remoteIdParams, renamed, safetyParams, serialPorts, servoOutputs,
} from './ardupilotCommon.js'

const FLIGHT_MODES = choices(`0:Stabilize;1:Acro;2:AltHold;3:Auto;4:Guided;5:Loiter;6:RTL;7:Circle;9:Land;11:Drift;
  13:Sport;14:Flip;15:AutoTune;16:PosHold;17:Brake;18:Throw;19:Avoid ADS-B;20:Guided NoGPS;21:Smart RTL;22:FlowHold;
  23:Follow;24:ZigZag;25:System ID;26:Auto Rotate;27:Auto RTL;28:Turtle`)

const RC_OPTIONS = rcOptions([
  0, 2, 3, 4, 5, 7, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
  36, 37, 38, 39, 40, 41, 42, 43, 46, 47, 48, 49, 52, 55, 56, 57, 58, 60, 61, 62, 65, 66, 67, 68, 69, 70, 71, 72, 73,
  75, 76, 78, 79, 80, 81, 83, 84, 85, 90, 94, 99, 100, 101, 102, 105, 151, 152, 153, 154, 158, 159, 161, ...range(300, 307),
])

const gain = (from, to, increment) => ({ r: [from, to], i: increment })
const RATE_BOUNDS = {
  RLL: { P: gain(0, 0.5, 0.001), I: gain(0, 0.5, 0.001), D: gain(0, 0.05, 0.0001), FF: gain(0, 0.5, 0.001), FLTT: gain(0, 256, 1) },
  YAW: { P: gain(0, 1, 0.001), I: gain(0, 0.5, 0.001), D: gain(0, 0.05, 0.0001), FF: gain(0, 0.5, 0.001), FLTT: gain(0, 256, 1) },
}
RATE_BOUNDS.PIT = RATE_BOUNDS.RLL

const SLOTS = range(1, 6).map((slot) => [slot - 1, `Flight mode ${slot}`])

export default {
  ...serialPorts(),
  ...servoOutputs(),
  ...rcChannels(RC_OPTIONS),
  ...compassParams(),
  ...batteryParams(choices('0:Disabled;1:Land;2:RTL;3:SmartRTL;4:SmartRTL/Land;5:Terminate')),
  ...safetyParams(choices('0:Report Only;1:RTL;2:Land;3:Smart RTL;4:Brake'), true),
  ...gpsAndEstimatorParams(),
  ...loggingParams(),
  ...osdParams(),
  ...remoteIdParams(),
  ...flightModeSlots('FLTMODE', 'FLTMODE_CH', FLIGHT_MODES, [0, 28]),
  SIMPLE: { n: 'Simple mode slots', d: 'Flight-mode slots in which Simple mode is on: the sticks then act relative to the heading at arming.', b: SLOTS },
  SUPER_SIMPLE: { n: 'Super Simple mode slots', d: 'Flight-mode slots in which Super Simple mode is on: the sticks then act relative to the direction of home.', b: SLOTS },

  // Frame and motors.
  FRAME_CLASS: {
    n: 'Frame class',
    d: 'Family of the multicopter frame, which sets the number of motors. A change needs a reboot, after which the parameters of the frame appear.',
    v: choices('0:Undefined;1:Quad;2:Hexa;3:Octa;4:OctaQuad;5:Y6;6:Helicopter;7:Tri;12:DodecaHexa;14:Deca'),
  },
  FRAME_TYPE: {
    n: 'Frame type',
    d: 'Arrangement of the motors within the frame class. A change takes effect after a reboot.',
    v: choices('0:Plus (+);1:X;2:V;3:H;4:V-Tail;5:A-Tail;12:BetaFlight X;13:DJI X;14:CW X'),
  },
  MOT_PWM_TYPE: {
    n: 'Motor output type',
    d: 'Signal the ESCs expect: classic PWM, OneShot, brushed or one of the DShot speeds. A change takes effect after a reboot.',
    // 8 is offered too: the setup wizard shows the PWM limits for it.
    v: choices('0:Normal;1:OneShot;2:OneShot125;3:Brushed;4:DShot150;5:DShot300;6:DShot600;7:DShot1200;8:PWMRange'),
  },
  MOT_PWM_MIN: { n: 'Motor PWM minimum', d: 'Pulse width sent to the ESCs for zero throttle.', r: [800, 2200], i: 1 },
  MOT_PWM_MAX: { n: 'Motor PWM maximum', d: 'Pulse width sent to the ESCs for full throttle.', r: [800, 2200], i: 1 },
  MOT_SPIN_ARM: { n: 'Motor spin when armed', d: 'Share of full throttle the motors turn at once armed and idle on the ground.', r: [0, 1], i: 0.01 },
  MOT_SPIN_MIN: { n: 'Minimum motor spin in flight', d: 'Lowest share of full throttle a motor is given in flight, so that it never stalls; keep it above the armed spin.', r: [0, 1], i: 0.01 },
  MOT_SPIN_MAX: { n: 'Maximum motor spin', d: 'Share of the output range at which a motor no longer gains thrust; outputs are scaled to end there.', r: [0, 1], i: 0.01 },
  MOT_THST_EXPO: { n: 'Thrust curve expo', d: 'Curve that makes thrust follow the output linearly; 0 is a straight line, larger propellers usually need less.' },
  MOT_THST_HOVER: { n: 'Hover throttle', d: 'Share of full throttle needed to hover; the flight controller can learn it in flight.', r: [0, 1], i: 0.01 },
  MOT_BAT_VOLT_MAX: { n: 'Battery full voltage for thrust', d: 'Battery voltage at full charge, used to keep the thrust steady as the battery drains; 0 turns the compensation off.', u: 'V' },
  MOT_BAT_VOLT_MIN: { n: 'Battery empty voltage for thrust', d: 'Battery voltage when empty, the lower end of the thrust compensation.', u: 'V' },
  ESC_CALIBRATION: { n: 'ESC calibration at start-up', d: 'Makes the next start-up teach the ESCs their throttle range; the flight controller clears it afterwards.' },

  // Failsafes.
  FS_THR_ENABLE: {
    n: 'Throttle failsafe',
    d: 'What the vehicle does when the throttle channel drops below the failsafe value (radio signal lost).',
    r: [0, 5],
    v: choices('0:Disabled;1:Always RTL;2:Continue Mission;3:Always Land;4:SmartRTL;5:Brake'),
  },
  FS_THR_VALUE: {
    n: 'Throttle failsafe value',
    d: 'Throttle channel pulse width below which the radio counts as lost; set it under the lowest throttle the transmitter sends.',
    r: [800, 1200],
    i: 1,
  },
  FS_GCS_ENABLE: {
    n: 'Ground station failsafe',
    d: 'What the vehicle does when it stops hearing the ground station\'s heartbeat.',
    r: [0, 5],
    v: choices('0:Disabled;1:RTL;2:Continue Mission;3:Land;4:SmartRTL;5:Brake'),
  },
  FS_GCS_TIMEOUT: { n: 'Ground station failsafe delay', d: 'How long without a ground-station heartbeat before the failsafe acts.' },
  FS_EKF_ACTION: { n: 'EKF failsafe', d: 'What the vehicle does when the position estimate becomes unreliable.', v: choices('0:Disabled;1:Land;2:AltHold;3:Land (strict)') },
  FS_EKF_THRESH: { n: 'EKF failsafe threshold', d: 'How far the estimator\'s confidence may fall before the EKF failsafe acts; smaller values are stricter.' },
  FS_OPTIONS: { n: 'Failsafe options', d: 'Option flags that change how the failsafes act, for example to go on with a mission or a landing.' },
  FS_CRASH_CHECK: { n: 'Crash check', d: 'Disarm the motors when the vehicle seems to have crashed.', v: choices('0:Disabled;1:Disarm') },
  DISARM_DELAY: { n: 'Auto-disarm delay', d: 'How long the vehicle waits on the ground at zero throttle before it disarms by itself; 0 turns this off.' },

  // Return and landing.
  RTL_ALT: {
    n: 'Return altitude',
    d: 'Altitude the vehicle climbs to before it flies home; 0 returns at the current altitude. Newer firmware uses RTL_ALT_M in its place, in another unit.',
    u: 'cm',
  },
  RTL_ALT_M: {
    n: 'Return altitude',
    d: 'Altitude the vehicle climbs to before it flies home; 0 returns at the current altitude. Older firmware uses RTL_ALT in its place, in another unit.',
    u: 'm',
  },
  RTL_ALT_FINAL_M: { n: 'Return final altitude', d: 'Altitude the vehicle descends to above home at the end of a return; 0 lands.' },
  RTL_CLIMB_MIN_M: { n: 'Return minimum climb', d: 'Least climb at the start of a return, even when the vehicle is already above the return altitude.' },
  RTL_SPEED_MS: { n: 'Return speed', d: 'Horizontal speed of the return; 0 uses the mission speed.' },
  RTL_LOIT_TIME: { n: 'Return loiter time', d: 'How long the vehicle hovers above home before the final descent.' },
  WP_YAW_BEHAVIOR: { n: 'Yaw in missions', d: 'Where the nose points during missions and returns: fixed, towards the next waypoint, or along the course.' },
  LAND_SPD_MS: { n: 'Landing speed', d: 'Descent speed of the last stage of a landing.' },
  LAND_SPD_HIGH_MS: { n: 'Landing speed high up', d: 'Descent speed of a landing above the low landing altitude; 0 uses the mission descent speed.' },
  LAND_ALT_LOW_M: { n: 'Landing slow-down altitude', d: 'Altitude below which a landing slows to the final landing speed.' },
  PILOT_TKO_ALT_M: { n: 'Pilot take-off altitude', d: 'Height the vehicle climbs to by itself when the pilot takes off with the throttle stick in an altitude-holding mode; 0 turns this off.' },

  // Speed and lean limits.
  ...renamed('PILOT_SPEED_UP', 'PILOT_SPD_UP', { n: 'Pilot climb speed', d: 'Fastest climb the pilot can command with the throttle stick.' }),
  ...renamed('PILOT_SPEED_DN', 'PILOT_SPD_DN', { n: 'Pilot descent speed', d: 'Fastest descent the pilot can command with the throttle stick; 0 uses the climb speed.' }),
  ...renamed('PILOT_ACCEL_Z', 'PILOT_ACC_Z', { n: 'Pilot vertical acceleration', d: 'Vertical acceleration used when the pilot moves the throttle stick.' }),
  WP_SPD: { n: 'Mission speed', d: 'Horizontal speed along mission legs.' },
  WP_SPD_UP: { n: 'Mission climb speed', d: 'Climb speed during missions.' },
  WP_SPD_DN: { n: 'Mission descent speed', d: 'Descent speed during missions.' },

  // Filters the initial-parameter calculator proposes.
  INS_GYRO_FILTER: { n: 'Gyro filter', d: 'Cut-off frequency of the low-pass filter on the gyros; larger propellers need a lower one.', u: 'Hz', r: [5, 256], i: 1 },
  INS_ACCEL_FILTER: { n: 'Accelerometer filter', d: 'Cut-off frequency of the low-pass filter on the accelerometers.' },

  // Attitude controller; the calculator writes the acceleration limits under their older names.
  ...attitudeControl('ATC_', '', RATE_BOUNDS),
  ...perAxis((key, letter) => `ATC_ACCEL_${letter}_MAX`, (label, axis) => ({
    n: `${label} acceleration limit`,
    d: `Largest ${axis} acceleration the attitude controller commands; 0 turns the limit off. Newer firmware uses ATC_ACC_${label[0]}_MAX in its place, in another unit.`,
    u: 'cdeg/s²',
  })),
  ...perAxis((key, letter) => `ATC_ACC_${letter}_MAX`, (label, axis) => ({
    n: `${label} acceleration limit`,
    d: `Largest ${axis} acceleration the attitude controller commands; 0 turns the limit off. Older firmware uses ATC_ACCEL_${label[0]}_MAX in its place, in another unit.`,
  })),
  ...perAxis((key) => `ATC_RAT_${key}_ILMI`, (label, axis) => ({
    n: `${label} rate I minimum`, d: `Smallest value the I term of the ${axis} rate controller relaxes to while the vehicle is on the ground.`,
  })),
  ATC_HOVR_ROL_TRM: { n: 'Hover roll trim', d: 'Roll trim that holds a helicopter level in the hover against the push of its tail rotor.' },
  ATC_PIRO_COMP: { n: 'Pirouette compensation', d: 'Keeps a helicopter\'s attitude steady while it pirouettes.' },
  PILOT_Y_RATE: { n: 'Pilot yaw rate', d: 'Fastest yaw rate the pilot can command.' },
  PILOT_Y_EXPO: { n: 'Pilot yaw expo', d: 'Expo of the yaw stick; larger values soften it around the centre.' },
  PILOT_Y_RATE_TC: { n: 'Pilot yaw smoothing', d: 'Smoothing time of the pilot\'s yaw input.' },
  PILOT_THR_FILT: { n: 'Pilot throttle smoothing', d: 'Smoothing of the pilot\'s throttle input; 0 turns it off.' },

  // Position controller; the older names of some gains are bounded by the tuning page.
  ...positionControl('PSC_'),
  ...renamed('PSC_POSZ_P', 'PSC_D_POS_P', { n: 'Altitude P gain', d: 'How strongly an altitude error becomes a climb rate target.' }, { r: [0, 6], i: 0.01 }),
  ...renamed('PSC_VELZ_P', 'PSC_D_VEL_P', { n: 'Climb rate P gain', d: 'Proportional gain of the vertical velocity controller.' }, { r: [0, 12], i: 0.01 }),
  ...renamed('PSC_ACCZ_P', 'PSC_D_ACC_P', { n: 'Vertical acceleration P gain', d: 'Proportional gain of the vertical acceleration controller.' }, { r: [0, 1.5], i: 0.001 }),
  ...renamed('PSC_ACCZ_I', 'PSC_D_ACC_I', { n: 'Vertical acceleration I gain', d: 'Integral gain of the vertical acceleration controller; it finds the hover throttle.' }, { r: [0, 3], i: 0.001 }),
  ...renamed('PSC_VELXY_P', 'PSC_NE_VEL_P', { n: 'Horizontal velocity P gain', d: 'Proportional gain of the horizontal velocity controller.' }, { r: [0, 6], i: 0.01 }),
  ...renamed('PSC_VELXY_I', 'PSC_NE_VEL_I', { n: 'Horizontal velocity I gain', d: 'Integral gain of the horizontal velocity controller.' }, { r: [0, 6], i: 0.01 }),
  LOIT_ANG_MAX: { n: 'Loiter lean limit', d: 'Largest lean angle in Loiter; 0 uses the position controller\'s limit.' },
  LOIT_SPEED_MS: { n: 'Loiter speed', d: 'Fastest horizontal speed in Loiter.' },
  LOIT_ACC_MAX_M: { n: 'Loiter acceleration', d: 'Largest horizontal acceleration in Loiter.' },
  LOIT_BRK_ACC_M: { n: 'Loiter braking', d: 'Deceleration in Loiter once the pilot centres the sticks.' },
  LOIT_BRK_JRK_M: { n: 'Loiter braking jerk', d: 'Jerk limit of the Loiter braking.' },
  LOIT_BRK_DELAY: { n: 'Loiter braking delay', d: 'Delay between centring the sticks and the start of braking in Loiter.' },
}
