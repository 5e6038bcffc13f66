// Parameter metadata for PX4 vehicles: the parameters the setup, sensor and tuning pages lean on,
// described in our own words. n display name, d description, u units, r [min, max], i increment,
// v [[value, label]], b [[bit, label]].
//
// Choices are listed only where the pages name them; the other enumerated settings carry a name and a
// description, so their selects stay empty rather than guess.

const BOARD_ROTATIONS = [
  'None', 'Yaw45', 'Yaw90', 'Yaw135', 'Yaw180', 'Yaw225', 'Yaw270', 'Yaw315',
  'Roll180', 'Roll180Yaw45', 'Roll180Yaw90', 'Roll180Yaw135', 'Pitch180', 'Roll180Yaw225', 'Roll180Yaw270', 'Roll180Yaw315',
  'Roll90', 'Roll90Yaw45', 'Roll90Yaw90', 'Roll90Yaw135', 'Roll270', 'Roll270Yaw45', 'Roll270Yaw90', 'Roll270Yaw135',
  'Pitch90', 'Pitch270',
].map((label, value) => [value, label])

const bounded = (from, to, increment, u) => ({ r: [from, to], i: increment, ...(u ? { u } : {}) })
// Battery levels held as fractions of the full charge.
const FRACTION = bounded(0, 1, 0.01)

const each = (indices, nameOf, make) => Object.fromEntries(indices.map((index) => [nameOf(index), make(index)]))

// The gains of one PX4 rate controller.
function rateGains(prefix, label, loop, slots) {
  const texts = {
    P: ['P gain', `Proportional gain of the ${loop}.`],
    I: ['I gain', `Integral gain of the ${loop}, which removes a steady offset.`],
    D: ['D gain', `Derivative gain of the ${loop}, which damps it.`],
    FF: ['feed-forward', `Feed-forward gain of the ${loop}: output in proportion to the rate target.`],
    IMAX: ['I limit', `Largest output the integral term of the ${loop} may contribute.`],
    K: ['overall gain', `Factor applied to all the gains of the ${loop} at once.`],
  }
  return each(slots, (slot) => `${prefix}_${slot}`, (slot) => ({ n: `${label} ${texts[slot][0]}`, d: texts[slot][1] }))
}

const AXES = { ROLL: 'Roll', PITCH: 'Pitch', YAW: 'Yaw' }
const perAxis = (make) => Object.assign({}, ...Object.keys(AXES).map((axis) => make(axis, AXES[axis], AXES[axis].toLowerCase())))

export default {
  // Sensors and battery.
  SENS_BOARD_ROT: { n: 'Board rotation', d: 'How the flight controller is mounted relative to the vehicle\'s forward direction. A change takes effect after a reboot.', v: BOARD_ROTATIONS },
  BAT1_SOURCE: { n: 'Battery 1 source', d: 'Where the first battery\'s measurements come from.', v: [[0, 'Power Module'], [1, 'External / Sensor'], [2, 'ESCs'], [3, 'None']] },
  BAT1_N_CELLS: { n: 'Battery 1 cells', d: 'Number of cells in series in the first battery.', ...bounded(0, 22, 1) },
  BAT1_V_CHARGED: { n: 'Battery 1 full cell voltage', d: 'Voltage of one cell of the first battery when fully charged.', ...bounded(0, 5, 0.01, 'V') },
  BAT1_V_EMPTY: { n: 'Battery 1 empty cell voltage', d: 'Voltage of one cell of the first battery when empty under load.', ...bounded(0, 5, 0.01, 'V') },
  BAT1_CAPACITY: { n: 'Battery 1 capacity', d: 'Charge of the full first battery; -1 leaves it unknown, so that the remaining charge comes from the voltage alone.', ...bounded(-1, 999999, 100, 'mAh') },
  BAT_LOW_THR: { n: 'Low battery level', d: 'Remaining share of the battery at which the vehicle warns of a low battery.', ...FRACTION },
  BAT_CRIT_THR: { n: 'Critical battery level', d: 'Remaining share of the battery at which the critical battery failsafe acts.', ...FRACTION },
  BAT_EMERGEN_THR: { n: 'Emergency battery level', d: 'Remaining share of the battery at which the emergency battery failsafe acts.', ...FRACTION },
  COM_ARM_BAT_MIN: { n: 'Minimum battery to arm', d: 'Arming is refused while the remaining share of the battery is below this.', ...FRACTION },

  // Airframe and flight modes.
  SYS_AUTOSTART: { n: 'Airframe', d: 'Number of the airframe configuration loaded at start-up. A change takes effect after a reboot.', ...bounded(0, 9999999, 1) },
  CA_ROTOR_COUNT: { n: 'Rotor count', d: 'Number of rotors the control allocation drives.' },
  RC_MAP_FLTMODE: { n: 'Mode switch channel', d: 'Input channel whose position selects one of the six flight-mode slots.' },
  ...each([1, 2, 3, 4, 5, 6], (slot) => `COM_FLTMODE${slot}`, (slot) => ({ n: `Flight mode ${slot}`, d: `Mode selected while the mode switch is in position ${slot}.` })),

  // Failsafe, geofence and return.
  NAV_RCL_ACT: { n: 'RC loss action', d: 'What the vehicle does when the radio link is lost.' },
  NAV_DLL_ACT: { n: 'Datalink loss action', d: 'What the vehicle does when the link to the ground station is lost.' },
  COM_RC_LOSS_T: { n: 'RC loss timeout', d: 'How long without radio signal before the radio counts as lost.', ...bounded(0, 35, 0.5, 's') },
  COM_DL_LOSS_T: { n: 'Datalink loss timeout', d: 'How long without ground-station messages before the datalink counts as lost.', ...bounded(5, 300, 1, 's') },
  FD_FAIL_R: { n: 'Failure roll limit', d: 'Roll angle beyond which failure detection treats the attitude as lost.', ...bounded(0, 180, 1, '°') },
  FD_FAIL_P: { n: 'Failure pitch limit', d: 'Pitch angle beyond which failure detection treats the attitude as lost.', ...bounded(0, 180, 1, '°') },
  GF_ACTION: { n: 'Geofence action', d: 'What the vehicle does when it breaches the geofence.' },
  GF_MAX_HOR_DIST: { n: 'Geofence horizontal limit', d: 'Largest horizontal distance from home; 0 turns this limit off.', ...bounded(0, 10000, 10, 'm') },
  GF_MAX_VER_DIST: { n: 'Geofence vertical limit', d: 'Largest height above home; 0 turns this limit off.', ...bounded(0, 10000, 10, 'm') },
  RTL_RETURN_ALT: { n: 'Return altitude', d: 'Altitude above home at which the vehicle flies back.', ...bounded(0, 150, 5, 'm') },
  RTL_DESCEND_ALT: { n: 'Return descent altitude', d: 'Altitude above home the vehicle descends to before it loiters or lands.', ...bounded(0, 100, 1, 'm') },
  RTL_LAND_DELAY: { n: 'Return land delay', d: 'How long the vehicle waits above home before landing; -1 waits without landing.', ...bounded(-1, 300, 1, 's') },

  // Mission defaults.
  MIS_TAKEOFF_ALT: { n: 'Take-off altitude', d: 'Altitude above home of an automatic take-off.', ...bounded(0, 100, 0.5, 'm') },
  MIS_DIST_1WP: { n: 'First waypoint distance limit', d: 'A mission whose first waypoint lies farther from home than this is refused; -1 turns the check off.', ...bounded(-1, 100000, 50, 'm') },
  COM_DISARM_LAND: { n: 'Disarm after landing', d: 'How long after landing the vehicle disarms by itself.', ...bounded(0, 30, 0.5, 's') },

  // Estimator.
  EKF2_HGT_REF: { n: 'Height reference', d: 'Sensor the estimator takes its height from.' },
  EKF2_GPS_CHECK: { n: 'GPS checks', d: 'Quality checks a GPS must pass before the estimator uses it.', ...bounded(0, 4095, 1) },
  EKF2_NOAID_TOUT: { n: 'Dead-reckoning timeout', d: 'How long the estimator may go on without position or velocity aiding before it stops reporting a position.', ...bounded(500000, 10000000, 100000, 'µs') },
  EKF2_REQ_NSATS: { n: 'Required satellites', d: 'Least number of satellites the GPS must track before the estimator uses it.', ...bounded(4, 12, 1) },
  EKF2_GYR_NOISE: { n: 'Gyro noise', d: 'Expected noise of the gyros; larger values trust them less.', ...bounded(0.0001, 0.1, 0.0001, 'rad/s') },
  EKF2_ACC_NOISE: { n: 'Accelerometer noise', d: 'Expected noise of the accelerometers; larger values trust them less.', ...bounded(0.01, 1, 0.001, 'm/s²') },
  EKF2_GYR_B_NOISE: { n: 'Gyro bias noise', d: 'How fast the gyro bias is expected to drift.', ...bounded(0, 0.01, 0.0001, 'rad/s²') },
  EKF2_ACC_B_NOISE: { n: 'Accelerometer bias noise', d: 'How fast the accelerometer bias is expected to drift.', ...bounded(0, 0.01, 0.001, 'm/s³') },
  EKF2_BARO_NOISE: { n: 'Barometer noise', d: 'Expected noise of the barometric height.', ...bounded(0.01, 15, 0.1, 'm') },
  EKF2_BARO_GATE: { n: 'Barometer gate', d: 'Barometer readings further from the prediction than this many standard deviations are rejected.', ...bounded(1, 100, 0.5, 'SD') },
  EKF2_GPS_P_NOISE: { n: 'GPS position noise', d: 'Expected noise of the GPS position.', ...bounded(0.01, 10, 0.05, 'm') },
  EKF2_GPS_V_NOISE: { n: 'GPS velocity noise', d: 'Expected noise of the GPS velocity.', ...bounded(0.01, 5, 0.01, 'm/s') },
  EKF2_GPS_P_GATE: { n: 'GPS position gate', d: 'GPS positions further from the prediction than this many standard deviations are rejected.', ...bounded(1, 100, 0.5, 'SD') },
  EKF2_GPS_V_GATE: { n: 'GPS velocity gate', d: 'GPS velocities further from the prediction than this many standard deviations are rejected.', ...bounded(1, 100, 0.5, 'SD') },
  EKF2_MAG_NOISE: { n: 'Magnetometer noise', d: 'Expected noise of the magnetometer.', ...bounded(0.001, 1, 0.001, 'gauss') },
  EKF2_HEAD_NOISE: { n: 'Heading noise', d: 'Expected noise of the heading measurement.', ...bounded(0.01, 1, 0.01, 'rad') },
  EKF2_MAG_GATE: { n: 'Magnetometer gate', d: 'Magnetometer readings further from the prediction than this many standard deviations are rejected.', ...bounded(1, 100, 0.5, 'SD') },

  // MAVLink instances 0 to 2.
  ...each([0, 1, 2], (k) => `MAV_${k}_MODE`, (k) => ({ n: `MAVLink ${k} mode`, d: `Which set of messages MAVLink instance ${k} sends, suited to its kind of link.` })),
  ...each([0, 1, 2], (k) => `MAV_${k}_RATE`, (k) => ({ n: `MAVLink ${k} data rate`, d: `Most data MAVLink instance ${k} sends; 0 lets PX4 choose from the link speed.`, ...bounded(0, 100000, 100, 'B/s') })),

  // On-screen display chip.
  OSD_LOG_LEVEL: { n: 'OSD message level', d: 'Least severity of the messages the OSD shows.', ...bounded(0, 6, 1) },
  OSD_DWELL_TIME: { n: 'OSD dwell time', d: 'How long a scrolling OSD message pauses at its start.', ...bounded(100, 10000, 100) },
  OSD_SCROLL_RATE: { n: 'OSD scroll rate', d: 'Time per step of a scrolling OSD message; smaller values scroll faster.', ...bounded(100, 1000, 50) },
  OSD_CH_HEIGHT: { n: 'OSD crosshair height', d: 'Vertical offset of the OSD crosshair.', ...bounded(-8, 8, 1) },
  OSD_RC_STICK: { n: 'OSD stick commands', d: 'Whether stick commands can drive the OSD.', ...bounded(0, 1, 1) },
  OSD_SYMBOLS: { n: 'OSD symbols', d: 'Which symbols the OSD draws, one bit per symbol.', ...bounded(0, 4194303, 1) },

  // Multicopter attitude, rate and position control.
  ...perAxis((axis, label, lower) => ({ [`MC_${axis}_P`]: { n: `${label} angle P gain`, d: `How strongly a ${lower} angle error becomes a ${lower} rate target.` } })),
  MC_YAW_WEIGHT: { n: 'Yaw weight', d: 'How much the attitude controller weighs yaw against roll and pitch when it cannot meet all three.' },
  MC_AIRMODE: { n: 'Airmode', d: 'Keeps attitude control at zero throttle, for roll and pitch or for yaw as well.' },
  ...perAxis((axis, label, lower) => rateGains(`MC_${axis}RATE`, `${label} rate`, `${lower} rate controller`, ['P', 'I', 'D', 'FF', 'K'])),
  MPC_Z_P: { n: 'Altitude P gain', d: 'How strongly an altitude error becomes a climb rate target.' },
  MPC_Z_VEL_P_ACC: { n: 'Climb rate P gain', d: 'Proportional gain of the vertical velocity controller.' },
  MPC_Z_VEL_I_ACC: { n: 'Climb rate I gain', d: 'Integral gain of the vertical velocity controller, which finds the hover thrust.' },
  MPC_Z_VEL_D_ACC: { n: 'Climb rate D gain', d: 'Derivative gain of the vertical velocity controller.' },
  MPC_Z_VEL_MAX_UP: { n: 'Maximum climb speed', d: 'Fastest climb the position controller commands.' },
  MPC_Z_VEL_MAX_DN: { n: 'Maximum descent speed', d: 'Fastest descent the position controller commands.' },
  MPC_TKO_SPEED: { n: 'Take-off climb speed', d: 'Climb speed of an automatic take-off.' },
  MPC_TKO_RAMP_T: { n: 'Take-off ramp time', d: 'Time over which the climb speed builds up at take-off.' },
  MPC_LAND_SPEED: { n: 'Landing speed', d: 'Descent speed of the last stage of a landing.' },
  MPC_XY_P: { n: 'Horizontal position P gain', d: 'How strongly a horizontal position error becomes a velocity target.' },
  MPC_XY_VEL_P_ACC: { n: 'Horizontal velocity P gain', d: 'Proportional gain of the horizontal velocity controller.' },
  MPC_XY_VEL_I_ACC: { n: 'Horizontal velocity I gain', d: 'Integral gain of the horizontal velocity controller, which removes a steady drift such as wind.' },
  MPC_XY_VEL_D_ACC: { n: 'Horizontal velocity D gain', d: 'Derivative gain of the horizontal velocity controller.' },
  MPC_XY_VEL_MAX: { n: 'Maximum horizontal speed', d: 'Fastest horizontal speed the position controller commands.' },
  MPC_XY_CRUISE: { n: 'Mission cruise speed', d: 'Default horizontal speed in missions.' },
  MPC_HOLD_MAX_XY: { n: 'Position hold speed', d: 'Horizontal speed below which the vehicle locks its position when the sticks are centred.' },
  MPC_ACC_HOR_MAX: { n: 'Maximum horizontal acceleration', d: 'Largest horizontal acceleration the position controller commands.' },

  // Fixed-wing attitude and rate control.
  FW_R_TC: { n: 'Roll time constant', d: 'How quickly the roll attitude controller should reach a demanded bank angle; smaller is quicker.' },
  FW_P_TC: { n: 'Pitch time constant', d: 'How quickly the pitch attitude controller should reach a demanded pitch angle; smaller is quicker.' },
  FW_R_LIM: { n: 'Bank limit', d: 'Largest bank angle in the stabilised and automatic modes.' },
  FW_P_LIM_MIN: { n: 'Nose-down limit', d: 'Lowest pitch angle in the stabilised and automatic modes.' },
  FW_P_LIM_MAX: { n: 'Nose-up limit', d: 'Highest pitch angle in the stabilised and automatic modes.' },
  FW_PSP_OFF: { n: 'Pitch setpoint offset', d: 'Pitch angle the plane holds for level flight.' },
  ...perAxis((axis, label, lower) => rateGains(`FW_${axis[0]}R`, `${label} rate`, `fixed-wing ${lower} rate controller`, ['P', 'I', 'D', 'FF', 'IMAX'])),
  FW_AIRSPD_MIN: { n: 'Minimum airspeed', d: 'Lowest airspeed the plane flies at; keep it safely above the stall.' },
  FW_AIRSPD_TRIM: { n: 'Cruise airspeed', d: 'Airspeed the plane holds in cruise.' },
  FW_AIRSPD_MAX: { n: 'Maximum airspeed', d: 'Highest airspeed the plane flies at.' },
}
