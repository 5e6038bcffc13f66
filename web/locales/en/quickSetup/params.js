// Overlay texts of the quick-setup wizard: quickSetup.params, the short label of each wizard field.
const ports = (name, usb, what) => Object.fromEntries(
  Array.from({ length: 10 }, (_, n) => [`SERIAL${n}_${name}`, n === 0 ? usb : `Serial ${n} ${what}`]),
)
const slots = (prefix) => Object.fromEntries(Array.from({ length: 6 }, (_, k) => [`${prefix}${k + 1}`, `Mode at position ${k + 1}`]))

export default {
  // Frame, motors and mounting.
  FRAME_CLASS: 'Frame class',
  FRAME_TYPE: 'Motor layout',
  AHRS_ORIENTATION: 'Board mounting',
  MOT_PWM_TYPE: 'ESC protocol',
  MOT_PWM_MIN: 'ESC pulse at zero throttle',
  MOT_PWM_MAX: 'ESC pulse at full throttle',
  MOT_SPIN_ARM: 'Idle spin when armed',
  MOT_SPIN_MIN: 'Lowest spin in flight',
  MOT_SPIN_MAX: 'Highest useful spin',
  MOT_THST_EXPO: 'Thrust curve',
  MOT_BAT_VOLT_MAX: 'Full-battery voltage',
  MOT_BAT_VOLT_MIN: 'Empty-battery voltage',

  // Serial ports.
  ...ports('PROTOCOL', 'USB protocol', 'protocol'),
  ...ports('BAUD', 'USB baud rate', 'baud rate'),

  // RC input.
  RC_PROTOCOLS: 'Receiver protocols',
  RC_OPTIONS: 'RC input options',
  RSSI_TYPE: 'Signal strength source',
  RSSI_CHANNEL: 'Signal strength channel',
  RSSI_CHAN_LOW: 'Pulse at weakest signal',
  RSSI_CHAN_HIGH: 'Pulse at strongest signal',

  // GPS and estimator.
  GPS_TYPE: 'GPS 1 type',
  GPS_TYPE2: 'GPS 2 type',
  GPS_AUTO_SWITCH: 'GPS selection',
  GPS_NAVFILTER: 'GPS motion model',
  AHRS_EKF_TYPE: 'Active estimator',
  EK3_ENABLE: 'Run EKF3',
  EK2_ENABLE: 'Run EKF2',

  // Compass.
  COMPASS_ENABLE: 'Use compasses',
  COMPASS_USE: 'Use compass 1',
  COMPASS_USE2: 'Use compass 2',
  COMPASS_USE3: 'Use compass 3',
  COMPASS_AUTODEC: 'Automatic declination',
  COMPASS_LEARN: 'Offset learning',
  COMPASS_PRIMARY: 'Primary compass',

  // Flight modes.
  FLTMODE_CH: 'Mode switch channel',
  ...slots('FLTMODE'),
  MODE_CH: 'Mode switch channel',
  ...slots('MODE'),

  // Failsafes (copter, plane, rover).
  FS_THR_ENABLE: 'Radio-loss action',
  FS_THR_VALUE: 'Radio-loss throttle pulse',
  FS_GCS_ENABLE: 'Ground-station loss action',
  FS_GCS_TIMEOUT: 'Ground-station loss delay',
  FS_EKF_ACTION: 'EKF failsafe action',
  FS_EKF_THRESH: 'EKF failsafe threshold',
  FS_OPTIONS: 'Failsafe options',
  DISARM_DELAY: 'Auto-disarm delay',
  THR_FAILSAFE: 'Radio-loss detection',
  THR_FS_VALUE: 'Radio-loss throttle pulse',
  FS_SHORT_ACTN: 'Short radio-loss action',
  FS_SHORT_TIMEOUT: 'Short radio-loss delay',
  FS_LONG_ACTN: 'Long radio-loss action',
  FS_LONG_TIMEOUT: 'Long radio-loss delay',
  FS_GCS_ENABL: 'Ground-station loss action',
  FS_ACTION: 'Failsafe action',
  FS_TIMEOUT: 'Failsafe delay',
  FS_CRASH_CHECK: 'Crash response',

  // Arming.
  ARMING_CHECK: 'Pre-arm checks',
  ARMING_REQUIRE: 'Arming required',
  BATT_ARM_VOLT: 'Lowest voltage to arm',
  BATT_ARM_MAH: 'Lowest charge to arm',

  // Battery.
  BATT_MONITOR: 'Battery monitor',
  BATT_CAPACITY: 'Battery capacity',
  BATT_LOW_VOLT: 'Low voltage',
  BATT_CRT_VOLT: 'Critical voltage',
  BATT_LOW_MAH: 'Low remaining charge',
  BATT_CRT_MAH: 'Critical remaining charge',
  BATT_FS_LOW_ACT: 'Low battery action',
  BATT_FS_CRT_ACT: 'Critical battery action',
  BATT_LOW_TIMER: 'Low-voltage delay',

  // Return and landing (copter).
  RTL_ALT_M: 'Return altitude',
  RTL_ALT_FINAL_M: 'Final height over home',
  RTL_CLIMB_MIN_M: 'Least climb on return',
  RTL_SPEED_MS: 'Return speed',
  RTL_LOIT_TIME: 'Hover time over home',
  WP_YAW_BEHAVIOR: 'Heading in missions',
  LAND_SPD_MS: 'Final landing speed',
  LAND_SPD_HIGH_MS: 'Landing speed higher up',
  LAND_ALT_LOW_M: 'Landing slow-down height',
  PILOT_TKO_ALT_M: 'Take-off climb height',

  // Return and landing (plane).
  RTL_ALTITUDE: 'Return altitude',
  RTL_RADIUS: 'Circle radius over home',
  RTL_CLIMB_MIN: 'Least climb on return',
  RTL_AUTOLAND: 'Land after return',
  LAND_PITCH_DEG: 'Landing pitch',
  LAND_FLARE_ALT: 'Flare height',
  LAND_FLARE_SEC: 'Flare time',
  LAND_DISARMDELAY: 'Disarm after landing',

  // Flight envelope (copter).
  ATC_ANGLE_MAX: 'Largest lean angle',
  PILOT_SPEED_UP: 'Pilot climb speed',
  PILOT_SPEED_DN: 'Pilot descent speed',
  WP_SPD: 'Mission speed',
  WP_SPD_UP: 'Mission climb speed',
  WP_SPD_DN: 'Mission descent speed',

  // Airspeed and limits (plane).
  AIRSPEED_CRUISE: 'Cruise airspeed',
  AIRSPEED_MIN: 'Lowest airspeed',
  AIRSPEED_MAX: 'Highest airspeed',
  TRIM_THROTTLE: 'Cruise throttle',
  THR_MIN: 'Lowest throttle',
  THR_MAX: 'Highest throttle',
  ROLL_LIMIT_DEG: 'Bank angle limit',
  PTCH_LIM_MAX_DEG: 'Nose-up limit',
  PTCH_LIM_MIN_DEG: 'Nose-down limit',
  FBWB_CLIMB_RATE: 'FBWB climb rate',

  // QuadPlane.
  Q_ENABLE: 'QuadPlane (VTOL)',
  Q_ASSIST_SPEED: 'Lift assist below speed',
  Q_ASSIST_ANGLE: 'Lift assist angle',
  Q_TRANSITION_MS: 'Transition time limit',
  Q_BACKTRANS_MS: 'Back-transition time',
  Q_TRAN_PIT_MAX: 'Transition pitch limit',
  Q_TRANS_DECEL: 'Slow-down for VTOL landing',
  Q_FWD_THR_USE: 'Forward motor in hover',
  Q_BCK_PIT_LIM: 'Back-transition pitch',
  Q_PILOT_SPD_UP: 'Hover climb speed',
  Q_PILOT_SPD_DN: 'Hover descent speed',
  Q_PILOT_ACCEL_Z: 'Hover vertical accel.',
  Q_A_ANGLE_MAX: 'Hover lean angle limit',
  Q_LOIT_BRK_DELAY: 'QLoiter brake delay',
  Q_M_SPIN_MIN: 'Lift motor lowest spin',
  Q_M_SPIN_MAX: 'Lift motor highest spin',
  Q_M_SLEW_UP_TIME: 'Lift motor spin-up time',
  Q_M_SLEW_DN_TIME: 'Lift motor spin-down time',
  Q_VFWD_ALT: 'No forward help below',
  Q_WP_SPD_UP: 'VTOL mission climb speed',
  Q_WP_SPD_DN: 'VTOL mission descent speed',
  Q_RTL_MODE: 'VTOL return',
  Q_RTL_ALT: 'QRTL altitude',
  Q_LAND_FINAL_SPD: 'VTOL final landing speed',
  Q_LAND_FINAL_ALT: 'VTOL slow-down height',
  INITIAL_MODE: 'Mode at start-up',

  // Cruise and navigation (rover).
  CRUISE_SPEED: 'Cruise speed',
  CRUISE_THROTTLE: 'Cruise throttle',
  WP_SPEED: 'Mission speed',
  RTL_SPEED: 'Return speed',
  WP_RADIUS: 'Waypoint reached within',
  TURN_RADIUS: 'Tightest turn radius',
  PIVOT_TURN_ANGLE: 'Pivot turn above',

  // Geofence.
  FENCE_ENABLE: 'Geofence',
  FENCE_TYPE: 'Fence kinds',
  FENCE_ACTION: 'Breach action',
  FENCE_ALT_MAX: 'Altitude ceiling',
  FENCE_ALT_MIN: 'Altitude floor',
  FENCE_RADIUS: 'Circle radius',
  FENCE_MARGIN: 'Fence margin',

  // Logging.
  LOG_BACKEND_TYPE: 'Log destination',
  LOG_DISARMED: 'Log while disarmed',
  LOG_BITMASK: 'What to log',
  LOG_FILE_DSRMROT: 'New log at disarm',
  LOG_REPLAY: 'Log replay data',
  LOG_FILE_BUFSIZE: 'Log buffer size',
}
