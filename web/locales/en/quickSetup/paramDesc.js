// Overlay texts of the quick-setup wizard: quickSetup.paramDesc, one plain sentence per wizard field.
// The serial step shows the protocol text on each port's card, so it says what the port is usually for.
const EXTRA_PORT = 'An extra port whose use depends on the board: pick the device wired to it, or None.'
const PORT_USE = [
  'The USB port: keep MAVLink 2 so a ground station can connect over USB.',
  'Usually Telem 1: MAVLink 2 for a telemetry radio or a companion computer.',
  'Usually Telem 2: MAVLink 2 for a second radio, or another device wired to it.',
  'Usually the first GPS port: pick GPS when a receiver is wired to it.',
  'Usually the second GPS port: pick GPS for a second receiver, or another device.',
]
const ports = Object.fromEntries(Array.from({ length: 10 }, (_, n) => [
  [`SERIAL${n}_PROTOCOL`, PORT_USE[n] ?? EXTRA_PORT],
  [`SERIAL${n}_BAUD`, n === 0
    ? 'Speed of the USB port; most USB links ignore it, so leave it as it is.'
    : `Speed of serial port ${n}; it must match the speed of the device wired to it.`],
]).flat())

const BANDS = ['up to 1230 µs', '1231 to 1360 µs', '1361 to 1490 µs', '1491 to 1620 µs', '1621 to 1749 µs', '1750 µs or more']
const slots = (prefix) => Object.fromEntries(BANDS.map((band, k) => [`${prefix}${k + 1}`, `Flight mode used while the mode switch channel reads ${band}.`]))
const MODE_CHANNEL = 'Radio channel wired to the mode switch; its position picks one of the six modes below.'

export default {
  // Frame, motors and mounting.
  FRAME_CLASS: 'How many motors the frame has and how they pair up; the frame settings appear after a reboot.',
  FRAME_TYPE: 'How the motors are arranged and numbered within the frame class; takes effect after a reboot.',
  AHRS_ORIENTATION: 'How the flight controller is turned in the vehicle; 0 when it lies flat with its arrow pointing forward.',
  MOT_PWM_TYPE: 'The signal your ESCs understand, such as classic PWM or a DShot speed; takes effect after a reboot.',
  MOT_PWM_MIN: 'Pulse width in µs sent to the ESCs at zero throttle.',
  MOT_PWM_MAX: 'Pulse width in µs sent to the ESCs at full throttle.',
  MOT_SPIN_ARM: 'How fast the motors idle once armed, as a share of full output; keep it below the in-flight lowest spin.',
  MOT_SPIN_MIN: 'Least output a motor gets in flight so it never stalls; keep it above the armed idle spin.',
  MOT_SPIN_MAX: 'Output above which a motor adds no more thrust; outputs are scaled to end there.',
  MOT_THST_EXPO: 'Corrects the thrust curve so thrust follows the stick evenly; larger propellers usually need a lower value.',
  MOT_BAT_VOLT_MAX: 'Voltage of a full battery, used to keep thrust steady as it drains; 0 turns this off.',
  MOT_BAT_VOLT_MIN: 'Voltage of an empty battery, the low end of the thrust correction.',

  ...ports,

  // RC input.
  RC_PROTOCOLS: 'Receiver protocols the flight controller listens for; leave All on unless detection picks the wrong one.',
  RC_OPTIONS: 'Extra choices for how the radio input is read and used.',
  RSSI_TYPE: 'Where the radio signal strength comes from; 0 when it is not measured.',
  RSSI_CHANNEL: 'Radio channel that carries the signal strength, when it is read from a channel.',
  RSSI_CHAN_LOW: 'Pulse width of that channel when the signal is weakest.',
  RSSI_CHAN_HIGH: 'Pulse width of that channel when the signal is strongest.',

  // GPS and estimator.
  GPS_TYPE: 'Kind of the first GPS receiver, 1 (auto) for most; takes effect after a reboot.',
  GPS_TYPE2: 'Kind of a second GPS receiver, 0 without one; takes effect after a reboot.',
  GPS_AUTO_SWITCH: 'How the vehicle picks between two GPS receivers, or blends them.',
  GPS_NAVFILTER: 'Motion the GPS receiver expects; an airborne setting suits most vehicles.',
  AHRS_EKF_TYPE: 'Which estimator works out attitude and position; EKF3 is the usual choice.',
  EK3_ENABLE: 'Runs the EKF3 estimator; keep it on while EKF3 is the active estimator.',
  EK2_ENABLE: 'Runs the older EKF2 estimator; usually off, which also saves processor time.',

  // Compass.
  COMPASS_ENABLE: 'Uses compasses at all; turn off only for vehicles that fly without one.',
  COMPASS_USE: 'Lets the first compass feed the heading.',
  COMPASS_USE2: 'Lets the second compass feed the heading.',
  COMPASS_USE3: 'Lets the third compass feed the heading.',
  COMPASS_AUTODEC: 'Works out the magnetic declination from the GPS position instead of a typed value.',
  COMPASS_LEARN: 'Whether and how compass offsets are learnt in flight; calibrating on the ground is better.',
  COMPASS_PRIMARY: 'The compass the heading relies on first.',

  // Flight modes.
  FLTMODE_CH: MODE_CHANNEL,
  ...slots('FLTMODE'),
  MODE_CH: MODE_CHANNEL,
  ...slots('MODE'),

  // Failsafes (copter, plane, rover).
  FS_THR_ENABLE: 'What the vehicle does when the radio signal is lost, detected by a throttle pulse below the failsafe value.',
  FS_THR_VALUE: 'Throttle pulse in µs below which the radio counts as lost; set it under your lowest throttle.',
  FS_GCS_ENABLE: 'What the vehicle does when the ground station link goes quiet.',
  FS_GCS_TIMEOUT: 'How long the ground station may go quiet before that failsafe acts.',
  FS_EKF_ACTION: 'What the vehicle does when its position estimate becomes unreliable.',
  FS_EKF_THRESH: 'How unsure the position estimate may get before the EKF failsafe acts; lower is stricter.',
  FS_OPTIONS: 'Exceptions to the failsafes, such as carrying on with a mission or a landing.',
  DISARM_DELAY: 'Seconds on the ground at zero throttle before the vehicle disarms itself; 0 turns this off.',
  THR_FAILSAFE: 'Treats a throttle pulse below the failsafe value as a lost radio.',
  THR_FS_VALUE: 'Throttle pulse in µs below which the radio counts as lost; set it under your lowest throttle.',
  FS_SHORT_ACTN: 'What the plane does once the radio has been lost for the short delay.',
  FS_SHORT_TIMEOUT: 'How long the radio must be lost before the short failsafe acts.',
  FS_LONG_ACTN: 'What the plane does once the radio has been lost for the long delay.',
  FS_LONG_TIMEOUT: 'How long the radio must be lost before the long failsafe acts.',
  FS_GCS_ENABL: 'What the plane does when the ground station link goes quiet.',
  FS_ACTION: 'What the rover does when the radio or the ground station link is lost.',
  FS_TIMEOUT: 'How long a failsafe condition must last before the rover acts.',
  FS_CRASH_CHECK: 'What the vehicle does when it seems to have crashed or got stuck.',

  // Arming.
  ARMING_CHECK: 'Checks that must pass before arming; keep All unless you know why one must be skipped.',
  ARMING_REQUIRE: 'Whether the vehicle must be armed before the motors can run; turning it off is unsafe.',
  BATT_ARM_VOLT: 'Arming is refused below this battery voltage; 0 turns the check off.',
  BATT_ARM_MAH: 'Arming is refused below this remaining charge; 0 turns the check off.',

  // Battery.
  BATT_MONITOR: 'How the battery is measured; its other settings appear after a reboot.',
  BATT_CAPACITY: 'Charge of a full battery, used for the remaining percentage.',
  BATT_LOW_VOLT: 'Voltage below which the low-battery failsafe acts; 0 turns this check off.',
  BATT_CRT_VOLT: 'Voltage below which the critical-battery failsafe acts; keep it under the low voltage.',
  BATT_LOW_MAH: 'Remaining charge at which the low-battery failsafe acts; 0 turns this check off.',
  BATT_CRT_MAH: 'Remaining charge at which the critical-battery failsafe acts; keep it under the low charge.',
  BATT_FS_LOW_ACT: 'What the vehicle does when the battery gets low.',
  BATT_FS_CRT_ACT: 'What the vehicle does when the battery gets critically low.',
  BATT_LOW_TIMER: 'How long the voltage must stay low before a battery failsafe acts, so brief dips are ignored.',

  // Return and landing (copter).
  RTL_ALT_M: 'Height the vehicle climbs to before flying home; 0 returns at the present height.',
  RTL_ALT_FINAL_M: 'Height over home at which the return ends; 0 lands.',
  RTL_CLIMB_MIN_M: 'Least climb at the start of a return, even when already above the return altitude.',
  RTL_SPEED_MS: 'Speed of the flight home; 0 uses the mission speed.',
  RTL_LOIT_TIME: 'How long the vehicle hovers over home before it descends.',
  WP_YAW_BEHAVIOR: 'Where the nose points in missions and returns.',
  LAND_SPD_MS: 'Descent speed for the last part of a landing.',
  LAND_SPD_HIGH_MS: 'Descent speed above the slow-down height; 0 uses the mission descent speed.',
  LAND_ALT_LOW_M: 'Height below which a landing slows to the final landing speed.',
  PILOT_TKO_ALT_M: 'Height the vehicle climbs to by itself after a stick take-off in an altitude-holding mode; 0 turns this off.',

  // Return and landing (plane).
  RTL_ALTITUDE: 'Altitude at which the plane flies home.',
  RTL_RADIUS: 'Radius of the circle flown over home after a return; 0 uses the usual loiter radius.',
  RTL_CLIMB_MIN: 'Least climb at the start of a return before the plane turns for home.',
  RTL_AUTOLAND: 'Whether a return ends with the landing stored in the mission.',
  LAND_PITCH_DEG: 'Least nose-up pitch held after the flare of an automatic landing.',
  LAND_FLARE_ALT: 'Height at which an automatic landing starts its flare.',
  LAND_FLARE_SEC: 'Time before touchdown at which an automatic landing starts its flare.',
  LAND_DISARMDELAY: 'How long after touchdown the plane disarms itself; 0 keeps it armed.',

  // Flight envelope (copter).
  ATC_ANGLE_MAX: 'Largest lean angle in any flight mode.',
  PILOT_SPEED_UP: 'Fastest climb the throttle stick can ask for.',
  PILOT_SPEED_DN: 'Fastest descent the throttle stick can ask for; 0 uses the climb speed.',
  WP_SPD: 'Horizontal speed along mission legs.',
  WP_SPD_UP: 'Climb speed in missions.',
  WP_SPD_DN: 'Descent speed in missions.',

  // Airspeed and limits (plane).
  AIRSPEED_CRUISE: 'Airspeed the plane holds in the automatic modes.',
  AIRSPEED_MIN: 'Lowest airspeed in the automatic modes; keep it well above the stall speed.',
  AIRSPEED_MAX: 'Highest airspeed in the automatic modes.',
  TRIM_THROTTLE: 'Throttle that keeps the plane level at cruise speed.',
  THR_MIN: 'Lowest throttle in the automatic and stabilised modes.',
  THR_MAX: 'Highest throttle in the automatic and stabilised modes.',
  ROLL_LIMIT_DEG: 'Largest bank angle in the stabilised and automatic modes.',
  PTCH_LIM_MAX_DEG: 'Highest nose-up pitch in the stabilised and automatic modes.',
  PTCH_LIM_MIN_DEG: 'Lowest nose-down pitch in the stabilised and automatic modes, a negative angle.',
  FBWB_CLIMB_RATE: 'Climb rate asked for by full elevator in FBWB and Cruise.',

  // QuadPlane.
  Q_ENABLE: 'Turns the lift motors and the Q flight modes on; the QuadPlane settings appear after a reboot.',
  Q_ASSIST_SPEED: 'Airspeed below which the lift motors help in fixed-wing flight; 0 turns the help off.',
  Q_ASSIST_ANGLE: 'Attitude error beyond which the lift motors help in fixed-wing flight.',
  Q_TRANSITION_MS: 'Longest time in milliseconds a transition from hover to forward flight may take.',
  Q_BACKTRANS_MS: 'Time in milliseconds over which the forward motor winds down when switching back to hover.',
  Q_TRAN_PIT_MAX: 'Largest pitch angle during a transition.',
  Q_TRANS_DECEL: 'How hard the plane is expected to slow down before a vertical landing.',
  Q_FWD_THR_USE: 'When the forward motor may help hold position in the hover modes.',
  Q_BCK_PIT_LIM: 'Pitch limit while the plane slows down into hover.',
  Q_PILOT_SPD_UP: 'Fastest climb the pilot can ask for in the hover modes.',
  Q_PILOT_SPD_DN: 'Fastest descent the pilot can ask for in the hover modes; 0 uses the climb speed.',
  Q_PILOT_ACCEL_Z: 'Vertical acceleration used when the pilot moves the throttle stick in hover.',
  Q_A_ANGLE_MAX: 'Largest lean angle in the hover modes.',
  Q_LOIT_BRK_DELAY: 'Delay between centring the sticks and the start of braking in QLoiter.',
  Q_M_SPIN_MIN: 'Least output a lift motor gets in flight so it never stalls.',
  Q_M_SPIN_MAX: 'Output above which a lift motor adds no more thrust.',
  Q_M_SLEW_UP_TIME: 'Shortest time for a lift motor to go from zero to full output; 0 means no limit.',
  Q_M_SLEW_DN_TIME: 'Shortest time for a lift motor to go from full to zero output; 0 means no limit.',
  Q_VFWD_ALT: 'Height below which the forward motor stops helping in the hover modes.',
  Q_WP_SPD_UP: 'Climb speed of the vertical parts of a mission.',
  Q_WP_SPD_DN: 'Descent speed of the vertical parts of a mission.',
  Q_RTL_MODE: 'How a return ends on a QuadPlane: flying in as a plane, landing vertically, or a mix.',
  Q_RTL_ALT: 'Altitude of the return in QRTL.',
  Q_LAND_FINAL_SPD: 'Descent speed for the last part of a vertical landing.',
  Q_LAND_FINAL_ALT: 'Height below which a vertical landing slows to its final speed.',
  INITIAL_MODE: 'Flight mode after power-on, until the mode switch or a ground station picks another.',

  // Cruise and navigation (rover).
  CRUISE_SPEED: 'Speed the rover reaches at the cruise throttle; the speed control starts from this pair.',
  CRUISE_THROTTLE: 'Throttle, in percent, that gives the cruise speed.',
  WP_SPEED: 'Speed along mission legs; 0 uses the cruise speed.',
  RTL_SPEED: 'Speed of the return home; 0 uses the mission speed.',
  WP_RADIUS: 'Distance from a waypoint at which it counts as reached.',
  TURN_RADIUS: 'Tightest circle the rover can turn at low speed.',
  PIVOT_TURN_ANGLE: 'Heading change above which a skid-steer rover stops and turns on the spot; 0 turns this off.',

  // Geofence.
  FENCE_ENABLE: 'Turns the geofence on.',
  FENCE_TYPE: 'Which fence limits are checked.',
  FENCE_ACTION: 'What the vehicle does when it crosses the fence.',
  FENCE_ALT_MAX: 'Height above home the vehicle may not climb past.',
  FENCE_ALT_MIN: 'Height above home the vehicle may not sink below while the floor is active.',
  FENCE_RADIUS: 'Radius of the circular fence around home.',
  FENCE_MARGIN: 'Distance from the fence at which the vehicle already treats it as reached.',

  // Logging.
  LOG_BACKEND_TYPE: 'Where logs go, such as a file on the board or the MAVLink link.',
  LOG_DISARMED: 'Keeps logging while disarmed, handy for finding faults on the bench.',
  LOG_BITMASK: 'Which groups of messages go into the onboard log.',
  LOG_FILE_DSRMROT: 'Starts a new log file each time the vehicle disarms.',
  LOG_REPLAY: 'Logs the extra sensor data needed to replay the estimator later.',
  LOG_FILE_BUFSIZE: 'Memory set aside for writing the log file; more helps on slow SD cards.',
}
