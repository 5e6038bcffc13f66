// Fixed INAV tables the flight-controller model, the MSP reply decoder and request encoder, the service
// and the INAV pages use: platforms and mixer presets, flight modes, advanced-tuning settings, serial-port
// functions and baud rates, video-transmitter limits, LED-strip letters, output mapping, default
// programming records and features.

export const PLATFORM = Object.freeze({ MULTIROTOR: 0, AIRPLANE: 1, HELICOPTER: 2, TRICOPTER: 3, ROVER: 4, BOAT: 5 })

// The platform list in the order the mixer page offers it.
export const PLATFORMS = Object.freeze([
  [PLATFORM.MULTIROTOR, 'Multirotor', true, false],
  [PLATFORM.AIRPLANE, 'Airplane', true, true],
  [PLATFORM.HELICOPTER, 'Helicopter', false, false],
  [PLATFORM.TRICOPTER, 'Tricopter', true, false],
  [PLATFORM.ROVER, 'Rover', true, false],
  [PLATFORM.BOAT, 'Boat', true, false],
].map(([id, name, enabled, flapsPossible]) => Object.freeze({ id, name, enabled, flapsPossible })))

// Flight modes as [permanent identifier, name, box number]; the controller lists its modes by permanent identifier.
export const FLIGHT_MODES = Object.freeze([
  [0, 'ARM', 0], [1, 'ANGLE', 1], [2, 'HORIZON', 2], [3, 'NAV ALTHOLD', 3], [5, 'HEADING HOLD', 4],
  [6, 'HEADFREE', 5], [7, 'HEADADJ', 6], [8, 'CAMSTAB', 7], [10, 'NAV RTH', 8], [11, 'NAV POSHOLD', 9],
  [12, 'MANUAL', 10], [13, 'BEEPER', 11], [15, 'LEDS OFF', 12], [16, 'LIGHTS', 13], [19, 'OSD OFF', 15],
  [20, 'TELEMETRY', 16], [21, 'AUTO TUNE', 28], [26, 'BLACKBOX', 17], [27, 'FAILSAFE', 18],
  [28, 'NAV WP', 19], [29, 'AIR MODE', 20], [30, 'HOME RESET', 21], [31, 'GCS NAV', 22],
  [32, 'FPV ANGLE MIX', 39], [33, 'SURFACE', 24], [34, 'FLAPERON', 25], [35, 'TURN ASSIST', 26],
  [36, 'NAV LAUNCH', 14], [37, 'SERVO AUTOTRIM', 27], [38, 'KILLSWITCH', 23], [39, 'CAMERA CONTROL 1', 29],
  [40, 'CAMERA CONTROL 2', 30], [41, 'CAMERA CONTROL 3', 31], [42, 'OSD ALT 1', 32], [43, 'OSD ALT 2', 33],
  [44, 'OSD ALT 3', 34], [45, 'NAV COURSE HOLD', 35], [46, 'MC BRAKING', 36], [47, 'USER1', 37],
  [48, 'USER2', 38], [57, 'USER3', 48], [58, 'USER4', 49], [49, 'LOITER CHANGE', 40],
  [50, 'MSP RC OVERRIDE', 41], [51, 'PREARM', 42], [52, 'TURTLE', 43], [53, 'NAV CRUISE', 44],
  [54, 'AUTO LEVEL TRIM', 45], [55, 'WP PLANNER', 46], [56, 'SOARING', 47], [59, 'MISSION CHANGE', 50],
  [60, 'BEEPER MUTE', 51], [61, 'MULTI FUNCTION', 52], [62, 'MIXER PROFILE 2', 53],
  [63, 'MIXER TRANSITION', 54], [64, 'ANGLE HOLD', 55], [65, 'GIMBAL LEVEL TILT', 56],
  [66, 'GIMBAL LEVEL ROLL', 57], [67, 'GIMBAL CENTER', 58], [68, 'GIMBAL HEADTRACKER', 59],
].map(([permanentId, name, boxId]) => Object.freeze({ permanentId, name, boxId })))

const MODE_NAMES = new Map(FLIGHT_MODES.map((m) => [m.permanentId, m.name]))

export function flightModeName(permanentId) {
  return MODE_NAMES.get(permanentId)
}

// The advanced-tuning page's setting groups; a gate says when the page shows a group (or a setting).
export const ADVANCED_TUNING_GROUPS = Object.freeze([
  group('airplaneLaunch', 'airplane', 'airplaneLaunchTitle', [
    number('nav_fw_launch_idle_thr', 1000, 2000, 'us'),
    number('nav_fw_launch_idle_motor_delay', 0, 60000, 'msec'),
    { key: 'nav_fw_launch_wiggle_to_wake_idle', type: 'lookup' },
    number('nav_fw_launch_max_angle', 5, 180, 'deg'),
    number('nav_fw_launch_motor_delay', 0, 5000, 'msec'),
    number('nav_fw_launch_min_time', 0, 60000, 'msec'),
    number('nav_fw_launch_spinup_time', 0, 1000, 'msec'),
    number('nav_fw_launch_thr', 1000, 2000, 'us'),
    number('nav_fw_launch_climb_angle', 0, 45, 'deg'),
    number('nav_fw_launch_timeout', 0, 60000, 'msec'),
    number('nav_fw_launch_max_altitude', 0, 60000, 'cm'),
    number('nav_fw_launch_end_time', 0, 5000, 'msec'),
  ]),
  group('fixedWingLanding', 'airplane', 'fixedWingLandingTitle', [
    number('nav_fw_land_approach_length', 100, 100000, 'cm'),
    number('nav_fw_land_final_approach_pitch2throttle_mod', 100, 400, 'percent'),
    number('nav_fw_land_glide_alt', 100, 5000, 'cm'),
    number('nav_fw_land_flare_alt', 0, 10000, 'cm'),
    number('nav_fw_land_glide_pitch', 0, 45, 'deg'),
    number('nav_fw_land_flare_pitch', 0, 45, 'deg'),
    number('nav_fw_land_max_tailwind', 0, 3000, 'cms'),
  ]),
  group('powerConfiguration', 'airplane', 'powerTitle', [
    number('idle_power', 0, 65535, 'cw'),
    number('cruise_power', 0, 4294967295, 'cw'),
    number('nav_fw_cruise_speed', 0, 65535, 'cms'),
    number('rth_energy_margin', 0, 100, 'percent'),
  ]),
  group('fixedWingNavigation', 'airplane', 'fixedWingNavTitle', [
    number('nav_fw_min_thr', 1000, 2000, 'us'),
    number('nav_fw_max_thr', 1000, 2000, 'us'),
    number('nav_fw_cruise_thr', 1000, 2000, 'us'),
    { key: 'nav_fw_allow_manual_thr_increase', type: 'bool' },
    number('fw_min_throttle_down_pitch', 0, 450, 'decideg'),
    number('nav_fw_pitch2thr', 0, 100, 'us'),
    number('nav_fw_pitch2thr_smoothing', 0, 9),
    number('nav_fw_pitch2thr_threshold', 0, 900, 'decideg'),
    number('nav_fw_bank_angle', 5, 80, 'deg'),
    number('nav_fw_manual_climb_rate', 10, 2000, 'v-cms'),
    number('nav_fw_climb_angle', 5, 80, 'deg'),
    number('nav_fw_dive_angle', 5, 80, 'deg'),
    number('nav_cruise_yaw_rate', 0, 60),
    number('nav_fw_loiter_radius', 0, 30000, 'cm'),
    { key: 'fw_loiter_direction', type: 'lookup' },
    number('nav_fw_control_smoothness', 0, 9),
    { key: 'nav_fw_soaring_motor_stop', type: 'bool' },
    number('nav_fw_soaring_pitch_deadband', 0, 15, 'deg'),
    number('nav_fw_alt_control_response', 5, 100, 'deg'),
  ]),
  group('multirotorNavigation', 'multirotor', 'multirotorNavTitle', [
    { key: 'nav_user_control_mode', type: 'lookup' },
    number('nav_auto_speed', 10, 2000, 'cms'),
    number('nav_max_auto_speed', 10, 2000, 'cms'),
    number('nav_manual_speed', 10, 2000, 'cms'),
    number('nav_mc_auto_climb_rate', 10, 2000, 'v-cms'),
    number('nav_mc_manual_climb_rate', 10, 2000, 'v-cms'),
    number('nav_mc_bank_angle', 15, 45, 'deg'),
    { key: 'nav_mc_althold_throttle', type: 'lookup' },
    number('nav_mc_hover_thr', 1000, 2000, 'us'),
    { key: 'nav_mc_wp_slowdown', type: 'bool' },
  ]),
  group('multirotorBraking', 'multirotor', 'multirotorBrakingTitle', [
    number('nav_mc_braking_speed_threshold', 0, 1000, 'cms'),
    number('nav_mc_braking_disengage_speed', 0, 1000, 'cms'),
    number('nav_mc_braking_timeout', 100, 5000, 'msec'),
    number('nav_mc_braking_boost_factor', 0, 200),
    number('nav_mc_braking_boost_timeout', 0, 5000, 'msec'),
    number('nav_mc_braking_boost_speed_threshold', 100, 1000, 'cms'),
    number('nav_mc_braking_boost_disengage_speed', 100, 1000, 'cms'),
    number('nav_mc_braking_bank_angle', 15, 60, 'deg'),
  ]),
  group('rthConfiguration', 'common', 'rthTitle', [
    { key: 'nav_rth_alt_mode', type: 'lookup' },
    number('nav_rth_altitude', 0, 65000, 'cm'),
    number('nav_rth_home_altitude', 0, 65000, 'cm'),
    { key: 'nav_rth_climb_first', type: 'lookup' },
    { key: 'nav_rth_climb_first_stage_mode', type: 'lookup' },
    number('nav_rth_climb_first_stage_altitude', 0, 65000, 'cm'),
    { key: 'nav_rth_use_linear_descent', type: 'bool' },
    number('nav_rth_linear_descent_start_distance', 0, 10000, 'm'),
    { key: 'nav_rth_climb_ignore_emerg', type: 'bool' },
    { key: 'nav_rth_alt_control_override', type: 'bool' },
    { key: 'nav_rth_trackback_mode', type: 'lookup' },
    number('nav_rth_trackback_distance', 50, 2000, 'm'),
    { key: 'safehome_usage_mode', type: 'lookup' },
    number('safehome_max_distance', 0, 65000, 'cm'),
    { key: 'nav_rth_tail_first', type: 'bool', gate: 'notFixedWing' },
    { key: 'nav_rth_allow_landing', type: 'lookup' },
    number('nav_min_rth_distance', 0, 5000, 'cm'),
    number('nav_rth_abort_threshold', 0, 65000, 'cm'),
    number('failsafe_mission_delay', -1, 600, 'sec'),
  ]),
  group('geozoneSettings', 'feature:GEOZONE', 'geozoneTitle', [
    number('geozone_detection_distance', 0, 1000000, 'cm'),
    number('geozone_avoid_altitude_range', 0, 1000000, 'cm'),
    number('geozone_safe_altitude_distance', 0, 10000, 'cm'),
    { key: 'geozone_safehome_as_inclusive', type: 'bool' },
    { key: 'geozone_safehome_zone_action', type: 'lookup' },
    number('geozone_mr_stop_distance', 0, 1000000, 'cm'),
    { key: 'geozone_no_way_home_action', type: 'lookup' },
  ]),
  group('generalNavigation', 'common', 'generalNavTitle', [
    number('nav_max_altitude', 0, 65000, 'cm'),
    { key: 'nav_overrides_motor_stop', type: 'lookup' },
  ]),
  group('waypointConfiguration', 'common', 'waypointTitle', [
    number('nav_wp_radius', 10, 10000, 'cm'),
    number('nav_wp_max_safe_distance', 0, 1500, 'm'),
    { key: 'nav_wp_load_on_boot', type: 'bool' },
    number('nav_wp_enforce_altitude', 0, 2000, 'cm'),
    number('nav_fw_wp_tracking_accuracy', 0, 10),
    number('nav_fw_wp_tracking_max_angle', 30, 80, 'deg'),
    { key: 'nav_fw_wp_turn_smoothing', type: 'lookup' },
    { key: 'nav_wp_mission_restart', type: 'lookup' },
  ]),
  group('autoLanding', 'common', 'autoLandingTitle', [
    number('nav_land_maxalt_vspd', 100, 2000, 'v-cms'),
    number('nav_land_slowdown_maxalt', 500, 4000, 'cm'),
    number('nav_land_slowdown_minalt', 50, 1000, 'cm'),
    number('nav_land_minalt_vspd', 50, 500, 'v-cms'),
    number('nav_emerg_landing_speed', 100, 2000, 'cms'),
  ]),
])

export const ADVANCED_TUNING_SETTING_KEYS = Object.freeze(ADVANCED_TUNING_GROUPS.flatMap((g) => g.settings.map((s) => s.key)))

function group(id, gate, title, settings) {
  return Object.freeze({ id, gate, titleKey: `inav.advancedTuning.${title}`, settings: Object.freeze(settings) })
}

function number(key, min, max, unit) {
  return { key, type: 'number', ...(unit ? { unit } : {}), min, max, step: 1 }
}

// Serial-port functions in the order the ports page lists them, each with its baud-rate group.
export const SERIAL_FUNCTIONS = Object.freeze([
  ['MSP', 0, 'data', null, false],
  ['GPS', 1, 'sensors', '115200', true],
  ['TELEMETRY_FRSKY', 2, 'telemetry', null, false],
  ['TELEMETRY_HOTT', 3, 'telemetry', null, false],
  ['TELEMETRY_SMARTPORT', 5, 'telemetry', null, false],
  ['TELEMETRY_LTM', 4, 'telemetry', null, false],
  ['RX_SERIAL', 6, 'rx', null, true],
  ['BLACKBOX', 7, 'peripherals', null, false],
  ['TELEMETRY_MAVLINK', 8, 'telemetry', null, false],
  ['TELEMETRY_IBUS', 9, 'telemetry', null, false],
  ['RANGEFINDER', 16, 'sensors', null, true],
  ['GSM_SMS', 19, 'telemetry', null, false],
  ['RUNCAM_DEVICE_CONTROL', 10, 'peripherals', null, false],
  ['TBS_SMARTAUDIO', 11, 'peripherals', null, true],
  ['IRC_TRAMP', 12, 'peripherals', null, true],
  ['VTX_FFPV', 17, 'peripherals', null, true],
  ['ESC', 18, 'peripherals', '115200', true],
  ['OPFLOW', 14, 'sensors', null, true],
  ['FRSKY_OSD', 20, 'peripherals', '250000', true],
  ['DJI_FPV', 21, 'peripherals', '115200', true],
  ['MSP_DISPLAYPORT', 25, 'peripherals', null, true],
  ['SMARTPORT_MASTER', 23, 'peripherals', '57600', false],
  ['SBUS_OUTPUT', 22, 'peripherals', '115200', false],
  ['GIMBAL', 26, 'peripherals', '115200', false],
  ['HEADTRACKER', 27, 'peripherals', '115200', false],
].map(([name, bit, group, defaultBaud, onePortOnly]) => Object.freeze({ name, bit, group, defaultBaud, onePortOnly })))

// Every function bit the controller may report, ascending; "LOG" has no entry of its own in the list above.
const SERIAL_FUNCTION_BITS = [...SERIAL_FUNCTIONS.map((f) => [f.name, f.bit]), ['LOG', 15]].sort((a, b) => a[1] - b[1])

// The wire carries an index into this list.
export const BAUD_RATES = Object.freeze([
  'AUTO', '1200', '2400', '4800', '9600', '19200', '38400', '57600', '115200', '230400', '250000', '460800', '921600',
])

// The baud rates the ports page offers for each function group; "rx" has none.
export const BAUD_RATE_CHOICES = Object.freeze({
  data: Object.freeze(['2400', '4800', '9600', '19200', '38400', '57600', '115200', '230400']),
  sensors: Object.freeze(['9600', '19200', '38400', '57600', '115200', '230400']),
  telemetry: Object.freeze(['AUTO', '1200', '2400', '4800', '9600', '19200', '38400', '57600', '115200', '230400', '460800']),
  peripherals: Object.freeze(['19200', '38400', '57600', '115200', '230400', '250000']),
})

export function serialFunctionMask(names) {
  let mask = 0
  for (const [name, bit] of SERIAL_FUNCTION_BITS) if (names.includes(name)) mask |= 1 << bit
  return mask >>> 0
}

export function serialFunctionNames(mask) {
  return SERIAL_FUNCTION_BITS.filter(([, bit]) => (mask >>> bit) & 1).map(([name]) => name)
}

export function serialFunction(name) {
  return SERIAL_FUNCTIONS.find((f) => f.name === name)
}

export function serialPortName(identifier) {
  if (identifier >= 0 && identifier <= 7) return `UART${identifier + 1}`
  return { 20: 'USB VCP', 30: 'SOFTSERIAL1', 31: 'SOFTSERIAL2' }[identifier] ?? `UART${identifier}`
}

// LED-strip letters: a function by index, overlays and directions by bit.
export const LED_FUNCTION_LETTERS = Object.freeze(['c', 'f', 'a', 'l', 's', 'g', 'r', 'h'])
export const LED_OVERLAY_LETTERS = Object.freeze(['t', 'o', 'b', 'n', 'i', 'w', 'e'])
export const LED_DIRECTION_LETTERS = Object.freeze(['n', 'e', 's', 'w', 'u', 'd'])

// Servo-rule inputs the mixer presets use.
export const SERVO_INPUT = Object.freeze({
  STABILIZED_ROLL: 0, STABILIZED_PITCH: 1, STABILIZED_YAW: 2, STABILIZED_THROTTLE: 3, RC_ROLL: 4, RC_PITCH: 5, RC_YAW: 6,
})

const { STABILIZED_ROLL: S_ROLL, STABILIZED_PITCH: S_PITCH, STABILIZED_YAW: S_YAW, STABILIZED_THROTTLE: S_THR } = SERVO_INPUT

// Motor rules as [throttle, roll, pitch, yaw]; servo rules as [target, input, rate]; output markers as
// [input, top, left, colour] drawn on the preset's image.
const FLYING_WING_SERVOS = [[1, S_ROLL, 50], [1, S_PITCH, 50], [2, S_ROLL, -50], [2, S_PITCH, 50]]
const AIRPLANE_SERVOS = [[1, S_PITCH, 100], [2, S_ROLL, 100], [3, S_ROLL, 100], [4, S_YAW, 100]]
const VTAIL_SERVOS = [[1, S_ROLL, 100], [2, S_ROLL, 100], [3, S_PITCH, 50], [3, S_YAW, -50], [4, S_PITCH, -50], [4, S_YAW, -50]]
const FLYING_WING_MARKERS = [[S_ROLL, 123, 18, '#ff0000'], [S_ROLL, 123, 134, '#00e000'], [S_THR, 93, 71, '#000000']]
const AIRPLANE_MARKERS = [
  [S_PITCH, 151, 126, '#ff7f00'], [S_ROLL, 96, 18, '#ff0000'], [S_ROLL, 96, 134, '#00e000'], [S_YAW, 126, 52, '#00a6ff'],
  [S_THR, 5, 71, '#000000'],
]
const VTAIL_MARKERS = [
  [S_ROLL, 96, 18, '#ff0000'], [S_ROLL, 96, 134, '#00e000'], [S_PITCH, 154, 20, '#ff7f00'], [S_PITCH, 154, 132, '#00a6ff'],
  [S_THR, 5, 71, '#000000'],
]
const QUAD_X_MOTORS = [[1, -1, 1, -1], [1, -1, -1, 1], [1, 1, 1, 1], [1, 1, -1, -1]]
const SINGLE_MOTOR = [[1, 0, 0, 0]]
const STEERING_SERVO = [[3, S_YAW, 100]]

// The mixer presets in the order the mixer page offers them. Factors are the flight controller's own,
// so "Octo Flat X" keeps 0.414178.
export const MIXER_PRESETS = Object.freeze([
  preset(1, 'Tricopter', 'TRICOPTER', true, true, 'tricopter', 'tri', '', [[1, 0, 1.333333, 0], [1, -1, -0.666667, 0], [1, 1, -0.666667, 0]], [[4, S_YAW, 100]]),
  preset(3, 'Quad X', 'MULTIROTOR', true, true, 'quad_x', 'quad_x', '', QUAD_X_MOTORS),
  preset(2, 'Quad +', 'MULTIROTOR', true, true, 'quad_x', 'quad_p', '', [[1, 0, 1, -1], [1, -1, 0, 1], [1, 1, 0, 1], [1, 0, -1, -1]]),
  preset(4, 'Bicopter', 'MULTIROTOR', false, true, 'custom', 'bicopter', ''),
  preset(6, 'Y6', 'MULTIROTOR', true, true, 'y6', 'y6', '', [
    [1, 0, 1.333333, 1], [1, -1, -0.666667, -1], [1, 1, -0.666667, -1], [1, 0, 1.333333, -1], [1, -1, -0.666667, 1],
    [1, 1, -0.666667, 1],
  ]),
  preset(7, 'Hex +', 'MULTIROTOR', true, true, 'hex_plus', 'hex_p', '', [
    [1, -0.866025, 0.5, 1], [1, -0.866025, -0.5, -1], [1, 0.866025, 0.5, 1], [1, 0.866025, -0.5, -1], [1, 0, -1, 1],
    [1, 0, 1, -1],
  ]),
  preset(9, 'Y4', 'MULTIROTOR', true, true, 'y4', 'y4', '', [[1, 0, 1, -1], [1, -1, -1, 0], [1, 0, 1, 1], [1, 1, -1, 0]]),
  preset(10, 'Hex X', 'MULTIROTOR', true, true, 'hex_x', 'hex_x', '', [
    [1, -0.5, 0.866025, 1], [1, -0.5, -0.866025, 1], [1, 0.5, 0.866025, -1], [1, 0.5, -0.866025, -1], [1, -1, 0, -1],
    [1, 1, 0, 1],
  ]),
  preset(11, 'Octo X8', 'MULTIROTOR', true, true, 'custom', 'octo_x8', '', [
    ...QUAD_X_MOTORS, [1, -1, 1, 1], [1, -1, -1, -1], [1, 1, 1, -1], [1, 1, -1, 1],
  ]),
  preset(12, 'Octo Flat +', 'MULTIROTOR', true, true, 'custom', 'octo_flat_p', '', [
    [1, 0.707107, -0.707107, 1], [1, -0.707107, -0.707107, 1], [1, -0.707107, 0.707107, 1], [1, 0.707107, 0.707107, 1],
    [1, 0, -1, -1], [1, -1, 0, -1], [1, 0, 1, -1], [1, 1, 0, -1],
  ]),
  preset(13, 'Octo Flat X', 'MULTIROTOR', true, true, 'custom', 'octo_flat_x', '', [
    [1, 1, -0.414178, 1], [1, -0.414178, -1, 1], [1, -1, 0.414178, 1], [1, 0.414178, 1, 1], [1, 0.414178, -1, -1],
    [1, -1, -0.414178, -1], [1, -0.414178, 1, -1], [1, 1, 0.414178, -1],
  ]),
  preset(17, 'V-tail Quad', 'MULTIROTOR', true, true, 'quad_vtail', 'vtail_quad', '', [
    [1, -0.58, 0.58, 1], [1, -0.46, -0.39, -0.5], [1, 0.58, 0.58, -1], [1, 0.46, -0.39, 0.5],
  ]),
  preset(18, 'Hex H', 'MULTIROTOR', true, true, 'custom', 'custom', '', [...QUAD_X_MOTORS, [1, 0, 0, 0], [1, 0, 0, 0]]),
  preset(20, 'Dualcopter', 'MULTIROTOR', false, true, 'custom', 'custom', ''),
  preset(21, 'Singlecopter', 'MULTIROTOR', false, true, 'custom', 'custom', ''),
  preset(22, 'A-tail Quad', 'MULTIROTOR', true, true, 'quad_atail', 'atail_quad', '', [[1, 0, 1, 1], [1, -1, -1, 0], [1, 0, 1, -1], [1, 1, -1, 0]]),
  preset(23, 'Custom', 'MULTIROTOR', false, true, 'custom', 'custom', ''),
  preset(25, 'Custom Tricopter', 'TRICOPTER', false, true, 'custom', 'custom', ''),
  preset(8, 'Flying Wing', 'AIRPLANE', true, true, 'flying_wing', 'flying_wing', 'stop', SINGLE_MOTOR, FLYING_WING_SERVOS, FLYING_WING_MARKERS),
  preset(27, 'Flying Wing with differential thrust', 'AIRPLANE', true, false, 'flying_wing', 'flying_wing', 'stop',
    [[1, 0, 0, 0.1], [1, 0, 0, -0.1]], FLYING_WING_SERVOS, FLYING_WING_MARKERS),
  preset(14, 'Airplane', 'AIRPLANE', true, true, 'twin_plane', 'airplane', 'stop flaps', SINGLE_MOTOR, AIRPLANE_SERVOS, AIRPLANE_MARKERS),
  preset(26, 'Airplane with differential thrust', 'AIRPLANE', true, false, 'twin_plane', 'airplane', 'stop flaps',
    [[1, 0, 0, 0.3], [1, 0, 0, -0.3]], AIRPLANE_SERVOS, AIRPLANE_MARKERS),
  preset(28, 'Airplane V-tail', 'AIRPLANE', true, false, 'vtail_plane', 'airplane_vtail', 'stop flaps', SINGLE_MOTOR, VTAIL_SERVOS, VTAIL_MARKERS),
  preset(34, 'Airplane V-tail with differential thrust', 'AIRPLANE', true, false, 'vtail_plane', 'airplane_vtail', 'stop flaps',
    [[1, 0, 0, 0.3], [1, 0, 0, -0.3]], VTAIL_SERVOS, VTAIL_MARKERS),
  preset(29, 'Airplane V-tail (single aileron servo)', 'AIRPLANE', true, false, 'vtail_single_servo_plane', 'airplane_vtail_single', 'stop',
    SINGLE_MOTOR, [[1, S_ROLL, 100], [2, S_PITCH, 50], [2, S_YAW, -50], [3, S_PITCH, -50], [3, S_YAW, -50]],
    [[S_ROLL, 96, 18, '#ff7f00'], [S_PITCH, 154, 20, '#ff0000'], [S_PITCH, 154, 132, '#00e000'], [S_THR, 5, 71, '#000000']]),
  preset(30, 'Airplane without rudder', 'AIRPLANE', true, false, 'rudderless_plane', 'airplane_norudder', 'stop flaps',
    SINGLE_MOTOR, [[1, S_PITCH, 100], [2, S_ROLL, 100], [3, S_ROLL, 100]], AIRPLANE_MARKERS.filter(([input]) => input !== S_YAW)),
  preset(24, 'Custom Airplane', 'AIRPLANE', false, true, 'twin_plane', 'airplane', 'stop', [], [], AIRPLANE_MARKERS),
  preset(15, 'Heli 120', 'HELICOPTER', false, true, 'custom', 'custom', ''),
  preset(16, 'Heli 90', 'HELICOPTER', false, true, 'custom', 'custom', ''),
  preset(31, 'Rover', 'ROVER', true, false, 'custom', 'custom', '', SINGLE_MOTOR, STEERING_SERVO),
  preset(32, 'Boat', 'BOAT', true, false, 'custom', 'custom', '', SINGLE_MOTOR, STEERING_SERVO),
])

function preset(id, name, platform, enabled, legacy, model, image, flags, motors = [], servos = [], markers = []) {
  return Object.freeze({
    id, name, platform: PLATFORM[platform], enabled, legacy, model, image,
    motorStopOnLow: flags.includes('stop'), hasFlaps: flags.includes('flaps'),
    motorMixer: Object.freeze(motors.map(([throttle, roll, pitch, yaw]) => Object.freeze({ throttle, roll, pitch, yaw }))),
    servoMixer: Object.freeze(servos.map(([target, input, rate]) => Object.freeze({ target, input, rate }))),
    outputs: Object.freeze(markers.map(([input, top, left, color]) => Object.freeze({ input, top, left, color }))),
  })
}

const PRESETS_BY_ID = new Map(MIXER_PRESETS.map((p) => [p.id, p]))

export function mixerPreset(id) {
  return PRESETS_BY_ID.get(id)
}

export function offeredMixerPresets(platform) {
  return MIXER_PRESETS.filter((p) => p.enabled && p.platform === platform)
}

// Fresh rule records for the model; factors beyond what a motor rule can carry are clamped.
export function presetMotorRules(preset) {
  const factor = (v) => Math.min(2, Math.max(-2, Number(v)))
  return preset.motorMixer.map((r) => ({ throttle: factor(r.throttle), roll: factor(r.roll), pitch: factor(r.pitch), yaw: factor(r.yaw) }))
}

export function presetServoRules(preset) {
  return preset.servoMixer.map((r) => ({ target: r.target, input: r.input, rate: r.rate, speed: 0, condition: r.condition ?? -1 }))
}

// Video transmitter: the bands and channels an INAV controller knows and the power levels per device type.
export const VTX_DEVICE_NONE = 255
export const VTX_BANDS = Object.freeze(['Boscam A', 'Boscam B', 'Boscam E', 'Fatshark', 'Raceband']
  .map((name, i) => Object.freeze({ id: i + 1, name })))
export const VTX_BAND_RANGE = Object.freeze({ min: 1, max: 5 })
export const VTX_CHANNEL_RANGE = Object.freeze({ min: 1, max: 8 })

export function vtxPowerRange(deviceType) {
  const max = deviceType === 3 || deviceType === 4 ? 8 : deviceType === 6 ? 4 : 3
  return { min: deviceType === 6 ? 0 : 1, max }
}

// Output mapping: what an output can drive, by its usage flags, and what a timer override asks for.
export const OUTPUT_USAGE = Object.freeze({ MOTOR: 1 << 2, SERVO: 1 << 3, LED: 1 << 24 })
export const TIMER_OUTPUT_MODE = Object.freeze({ AUTO: 0, MOTORS: 1, SERVOS: 2, LED: 3 })
export const TIMER_COLORS = Object.freeze(['#8ecae6', '#2a9d8f', '#e9c46a', '#f4a261', '#e76f51', '#ef476f', '#ffc300'])

const canDrive = (output, usage) => (output.usageFlags & usage) !== 0
const isUsable = (output) => canDrive(output, OUTPUT_USAGE.MOTOR | OUTPUT_USAGE.SERVO | OUTPUT_USAGE.LED)
const firstUsable = (outputs) => Math.max(0, outputs.findIndex(isUsable))

export function usableOutputCount(outputs) {
  return outputs.filter(isUsable).length
}

// The distinct timers of the first usable-count outputs, ascending.
export function usedTimerIds(outputs) {
  const timers = new Set(outputs.slice(0, usableOutputCount(outputs)).map((o) => o.timerId))
  return [...timers].sort((a, b) => a - b)
}

export function timerColor(outputs, timerId) {
  const rank = usedTimerIds(outputs).indexOf(timerId)
  return TIMER_COLORS[Math.max(0, rank) % TIMER_COLORS.length]
}

export function outputColor(outputs, output) {
  return timerColor(outputs, output.timerId)
}

export function hasSpecialLabel(output) {
  return output.specialLabels === 1
}

// The output number (from 1, counted from the first usable output) that drives servo `servoIndex`
// (from 0): the servoIndex-th servo-capable output. None when there are too few.
export function servoOutputPosition(outputs, servoIndex) {
  const first = firstUsable(outputs)
  let servos = 0
  for (let i = first; i < outputs.length; i++) {
    if (!canDrive(outputs[i], OUTPUT_USAGE.SERVO)) continue
    if (servos++ === servoIndex) return i - first + 1
  }
  return undefined
}

// One label per usable output, from the first usable one: "Motor k", "Servo n", "Led" or "-". Outputs on
// timers set to motors or servos are given that role first; the rest follow as the budgets allow.
export function outputLabels(outputs, timerOverrides, motorCount, servoNumbers) {
  const mode = (output) => timerOverrides?.[output.timerId] ?? TIMER_OUTPUT_MODE.AUTO
  const roles = new Array(outputs.length).fill(null)
  const budget = { motor: motorCount, servo: servoNumbers.length }
  const usage = { motor: OUTPUT_USAGE.MOTOR, servo: OUTPUT_USAGE.SERVO }
  const give = (i, role) => {
    if (roles[i] || budget[role] <= 0 || !canDrive(outputs[i], usage[role])) return
    budget[role]--
    roles[i] = role
  }
  outputs.forEach((output, i) => {
    if (mode(output) === TIMER_OUTPUT_MODE.MOTORS) give(i, 'motor')
    if (mode(output) === TIMER_OUTPUT_MODE.SERVOS) give(i, 'servo')
  })
  outputs.forEach((output, i) => {
    if (mode(output) !== TIMER_OUTPUT_MODE.MOTORS) give(i, 'motor')
    if (mode(output) !== TIMER_OUTPUT_MODE.SERVOS) give(i, 'servo')
    if (!roles[i] && canDrive(output, OUTPUT_USAGE.LED)) roles[i] = 'led'
  })
  const first = firstUsable(outputs)
  let motor = 0
  let servo = 0
  return Array.from({ length: usableOutputCount(outputs) }, (_, u) => {
    const role = roles[first + u]
    if (role === 'motor') return `Motor ${++motor}`
    if (role === 'servo') return `Servo ${servoNumbers[servo++]}`
    return role === 'led' ? 'Led' : '-'
  })
}

// Programming page records: fresh defaults, and list operations that also accept a missing list.
export function createLogicCondition() {
  return {
    enabled: 0, activatorId: -1, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0,
  }
}

export function createProgrammingPid() {
  return {
    enabled: 0, setpointType: 0, setpointValue: 0, measurementType: 0, measurementValue: 0, gainP: 0, gainI: 0, gainD: 0,
    gainFF: 0,
  }
}

export function programmingEntries(list) {
  return Array.isArray(list) ? list : []
}

export function programmingEntryAt(list, index) {
  return programmingEntries(list)[index]
}

// Both change the list in place and return it; a missing list becomes a new one.
export function appendProgrammingEntry(list, entry) {
  const entries = programmingEntries(list)
  entries.push(entry)
  return entries
}

export function setProgrammingEntry(list, index, entry) {
  const entries = programmingEntries(list)
  entries[index] = entry
  return entries
}

// Features by bit, with the configuration-page group and whether the page shows a tip (and the name in it).
export const FEATURE_LIST = Object.freeze([
  [0, 'other', 'THR_VBAT_COMP', true, true],
  [1, 'batteryVoltage', 'VBAT', false, false],
  [2, 'other', 'TX_PROF_SEL', false, false],
  [3, 'other', 'BAT_PROFILE_AUTOSWITCH', true, true],
  [4, 'other', 'GEOZONE', true, true],
  [6, 'other', 'SOFTSERIAL', true, true],
  [7, 'other', 'GPS', true, false],
  [10, 'other', 'TELEMETRY', false, true],
  [11, 'batteryCurrent', 'CURRENT_METER', false, false],
  [12, 'other', 'REVERSIBLE_MOTORS', false, true],
  [15, 'other', 'RSSI_ADC', true, true],
  [16, 'other', 'LED_STRIP', false, true],
  [17, 'other', 'DASHBOARD', false, true],
  [19, 'other', 'BLACKBOX', true, true],
  [22, 'other', 'AIRMODE', false, false],
  [26, 'other', 'SOFTSPI', false, false],
  [28, 'other', 'PWM_OUTPUT_ENABLE', true, false],
  [29, 'other', 'OSD', false, false],
  [30, 'other', 'FW_LAUNCH', false, false],
  [31, 'other', 'FW_AUTOTRIM', true, true],
].map(([bit, group, name, hasTip, tipShowsName]) => Object.freeze({ bit, group, name, hasTip, tipShowsName })))

// The order the pages list the features in.
export const FEATURE_PAGE_ORDER = Object.freeze([
  'GEOZONE', 'FW_AUTOTRIM', 'BAT_PROFILE_AUTOSWITCH', 'THR_VBAT_COMP', 'TX_PROF_SEL', 'FW_LAUNCH', 'AIRMODE', 'OSD',
  'SOFTSPI', 'PWM_OUTPUT_ENABLE', 'BLACKBOX', 'DASHBOARD', 'LED_STRIP', 'RSSI_ADC', 'REVERSIBLE_MOTORS', 'CURRENT_METER',
  'TELEMETRY', 'GPS', 'SOFTSERIAL', 'VBAT',
])

const FEATURE_BITS = new Map(FEATURE_LIST.map((f) => [f.name, f.bit]))

export function featureBit(name) {
  return FEATURE_BITS.get(name) ?? -1
}

export function hasFeature(mask, name) {
  const bit = featureBit(name)
  return bit >= 0 && ((mask >>> bit) & 1) === 1
}

// Masks stay unsigned, so bit 31 never turns a mask negative.
export function withFeature(mask, name, enabled) {
  const bit = featureBit(name)
  if (bit < 0) return mask
  return (enabled ? mask | (1 << bit) : mask & ~(1 << bit)) >>> 0
}
