// Parameter metadata for ArduPilot planes and QuadPlanes: the parameters the setup pages lean on,
// described in our own words. n display name, d description, u units, r [min, max], i increment,
// v [[value, label]], b [[bit, label]].
import {
  attitudeControl, batteryParams, choices, compassParams, DISABLED_ENABLED, flightModeSlots, FULL_PID,
  gpsAndEstimatorParams, loggingParams, osdParams, pidAxis, positionControl, range, rcChannels, rcOptions,
  remoteIdParams, renamed, safetyParams, serialPorts, servoOutputs,
} from './ardupilotCommon.js'

const FLIGHT_MODES = choices(`0:Manual;1:Circle;2:Stabilize;3:Training;4:Acro;5:FBWA;6:FBWB;7:Cruise;8:AutoTune;10:Auto;
  11:RTL;12:Loiter;13:Takeoff;14:Avoid ADS-B;15:Guided;17:QStabilize;18:QHover;19:QLoiter;20:QLand;21:QRTL;
  22:QAutoTune;23:QAcro;24:Thermal;25:Loiter to QLand;26:Autoland`)

const RC_OPTIONS = rcOptions([
  0, 4, 9, 11, 16, 22, 24, 27, 28, 29, 30, 31, 34, 35, 36, 38, 41, 43, 46, 51, 52, 55, 56, 58, 62, 64, 65, 66, 67, 72, 77,
  78, 79, 81, 82, 84, 85, 86, 87, 88, 89, 90, 91, 92, 94, 95, 96, 98, 100, 101, 102, 105, 106, 107, 108, 150, 153, 154,
  155, 157, 158, 160, 208, 209, ...range(300, 307),
])

const NORMAL_REVERSED = [[0, 'Normal'], [1, 'Reversed']]

// The roll and pitch rate gains under their older servo-loop names, bounded by the tuning page.
function servoLoopGains(older, newer, label, loop) {
  const gains = { P: [5, 0.01], I: [5, 0.01], D: [1, 0.001], FF: [5, 0.01] }
  const slots = pidAxis(newer, label, loop, Object.keys(gains))
  return Object.assign({}, ...Object.entries(gains).map(([slot, [max, increment]]) =>
    renamed(`${older}_${slot}`, `${newer}_${slot}`, slots[`${newer}_${slot}`], { r: [0, max], i: increment })))
}

const HOVER = ' in the hover modes'

export default {
  ...serialPorts(),
  ...servoOutputs(),
  ...rcChannels(RC_OPTIONS),
  ...compassParams(),
  ...batteryParams(choices('0:Disabled;1:RTL;2:Land;3:Terminate;4:QLand')),
  ...safetyParams(choices('0:Report Only;1:RTL;6:Guided;7:Guided + Throttle Limit'), true),
  ...gpsAndEstimatorParams(),
  ...loggingParams(),
  ...osdParams(),
  ...remoteIdParams(),
  ...flightModeSlots('FLTMODE', 'FLTMODE_CH', FLIGHT_MODES, [0, 26]),
  INITIAL_MODE: { n: 'Initial flight mode', d: 'Flight mode the plane is in after start-up, until the mode switch or a ground station selects another.' },

  // Airspeed sensor.
  ARSPD_ENABLE: { n: 'Airspeed sensor', d: 'Turns the airspeed sensor support on. A change takes effect after a reboot.', v: DISABLED_ENABLED },
  ARSPD_USE: { n: 'Use airspeed', d: 'Whether the airspeed reading is used for flight control; otherwise it is only logged.' },
  ARSPD_TYPE: {
    n: 'Airspeed sensor type',
    d: 'Kind of airspeed sensor fitted. A change takes effect after a reboot.',
    v: choices(`0:None;1:I2C-MS4525D0;2:Analog;3:I2C-MS5525;4:I2C-MS5525 (003DP);5:I2C-MS5525 (001DS);6:I2C-DLVR-5in;
      7:I2C-DLVR-10in;8:DroneCAN;9:I2C-ASP5033`),
  },
  ARSPD_PIN: {
    n: 'Airspeed sensor pin',
    d: 'Analog input pin of an analog airspeed sensor.',
    v: [...range(0, 9).map((pin) => [pin, `APM2 A${pin}`]), ...choices('11:PX4 Analog AS;15:Pixhawk Analog AS;64:APM1 AS Port;65:EagleTree / MEAS I2C')],
  },

  // Failsafes.
  THR_FAILSAFE: { n: 'Throttle failsafe', d: 'Whether a throttle channel below the failsafe value counts as a lost radio.', v: DISABLED_ENABLED },
  THR_FS_VALUE: { n: 'Throttle failsafe value', d: 'Throttle channel pulse width below which the radio counts as lost; set it under the lowest throttle the transmitter sends.', r: [800, 1200], i: 1 },
  FS_SHORT_ACTN: { n: 'Short failsafe action', d: 'What the plane does once the radio has been lost for the short failsafe time.', v: choices('0:Disabled;1:Circle;2:FBWA') },
  FS_SHORT_TIMEOUT: { n: 'Short failsafe time', d: 'How long the radio must be lost before the short failsafe acts.', u: 's', r: [0, 60], i: 1 },
  FS_LONG_ACTN: { n: 'Long failsafe action', d: 'What the plane does once the radio has been lost for the long failsafe time.', v: choices('0:Disabled;1:RTL;2:Glide') },
  FS_LONG_TIMEOUT: { n: 'Long failsafe time', d: 'How long the radio must be lost before the long failsafe acts.', u: 's', r: [0, 300], i: 1 },
  FS_GCS_ENABL: { n: 'Ground station failsafe', d: 'What the plane does when it stops hearing the ground station\'s heartbeat.', v: choices('0:Disabled;1:RTL;2:Glide') },
  FS_EKF_THRESH: { n: 'EKF failsafe threshold', d: 'How far the estimator\'s confidence may fall before the EKF failsafe acts; smaller values are stricter.' },

  // Return and landing.
  RTL_ALTITUDE: { n: 'Return altitude', d: 'Altitude at which the plane flies home.' },
  RTL_RADIUS: { n: 'Return loiter radius', d: 'Radius of the circle the plane flies above home after a return; 0 uses the loiter radius.' },
  RTL_CLIMB_MIN: { n: 'Return minimum climb', d: 'Least climb at the start of a return before the plane turns for home.' },
  RTL_AUTOLAND: { n: 'Land after return', d: 'Whether a return ends in an automatic landing from the mission\'s landing sequence.' },
  LAND_PITCH_DEG: { n: 'Landing pitch', d: 'Least pitch held in the final stage of an automatic landing, after the flare.' },
  LAND_FLARE_ALT: { n: 'Flare altitude', d: 'Altitude at which an automatic landing starts its flare.' },
  LAND_FLARE_SEC: { n: 'Flare time', d: 'Time before touchdown at which an automatic landing starts its flare.' },
  LAND_DISARMDELAY: { n: 'Disarm after landing', d: 'How long after touchdown the plane disarms by itself; 0 keeps it armed.' },

  // Airspeed, throttle and attitude limits.
  AIRSPEED_CRUISE: { n: 'Cruise airspeed', d: 'Airspeed the plane holds in the automatic modes.' },
  AIRSPEED_MIN: { n: 'Minimum airspeed', d: 'Lowest airspeed the plane flies at in the automatic modes; keep it safely above the stall.' },
  AIRSPEED_MAX: { n: 'Maximum airspeed', d: 'Highest airspeed the plane flies at in the automatic modes.' },
  TRIM_THROTTLE: { n: 'Cruise throttle', d: 'Throttle for level flight at cruise speed.' },
  THR_MIN: { n: 'Minimum throttle', d: 'Lowest throttle in the automatic and stabilised modes.' },
  THR_MAX: { n: 'Maximum throttle', d: 'Highest throttle in the automatic and stabilised modes.' },
  ROLL_LIMIT_DEG: { n: 'Bank limit', d: 'Largest bank angle in the stabilised and automatic modes.' },
  PTCH_LIM_MAX_DEG: { n: 'Nose-up limit', d: 'Highest pitch angle in the stabilised and automatic modes.' },
  PTCH_LIM_MIN_DEG: { n: 'Nose-down limit', d: 'Lowest pitch angle in the stabilised and automatic modes.' },
  PTCH_TRIM_DEG: { n: 'Pitch trim', d: 'Pitch angle that counts as level flight.' },
  FBWB_CLIMB_RATE: { n: 'FBWB climb rate', d: 'Climb rate commanded with full elevator in FBWB and Cruise.' },

  // Elevon mixing.
  ELEVON_MIXING: { n: 'Elevon mixing', d: 'Mix elevator and aileron onto the two elevon outputs on channels 1 and 2.', v: DISABLED_ENABLED },
  ELEVON_REVERSE: { n: 'Elevon mix reversed', d: 'Reverse the direction of the elevon mixing.', v: NORMAL_REVERSED },
  ELEVON_CH1_REV: { n: 'Left elevon reversed', d: 'Reverse the elevon on channel 1.', v: NORMAL_REVERSED },
  ELEVON_CH2_REV: { n: 'Right elevon reversed', d: 'Reverse the elevon on channel 2.', v: NORMAL_REVERSED },

  // Fixed-wing rate, servo, energy and navigation controllers.
  ...pidAxis('RLL_RATE', 'Roll rate', 'roll rate controller', FULL_PID),
  ...pidAxis('PTCH_RATE', 'Pitch rate', 'pitch rate controller', FULL_PID),
  ...pidAxis('YAW_RATE', 'Yaw rate', 'yaw rate controller', FULL_PID),
  ...servoLoopGains('RLL2SRV', 'RLL_RATE', 'Roll rate', 'roll rate controller'),
  ...servoLoopGains('PTCH2SRV', 'PTCH_RATE', 'Pitch rate', 'pitch rate controller'),
  ACRO_ROLL_RATE: { n: 'Acro roll rate', d: 'Roll rate at full stick in Acro.' },
  ACRO_PITCH_RATE: { n: 'Acro pitch rate', d: 'Pitch rate at full stick in Acro.' },
  ACRO_YAW_RATE: { n: 'Acro yaw rate', d: 'Yaw rate at full stick in Acro; 0 leaves the rudder to the pilot.' },
  ACRO_LOCKING: { n: 'Acro attitude locking', d: 'Whether Acro holds the attitude while the sticks are centred.' },
  RLL2SRV_TCONST: { n: 'Roll time constant', d: 'How quickly the plane should reach a demanded bank angle; smaller is quicker.' },
  RLL2SRV_RMAX: { n: 'Roll rate limit', d: 'Largest roll rate the roll controller demands; 0 means no limit.' },
  PTCH2SRV_TCONST: { n: 'Pitch time constant', d: 'How quickly the plane should reach a demanded pitch angle; smaller is quicker.' },
  PTCH2SRV_RMAX_UP: { n: 'Nose-up rate limit', d: 'Largest nose-up pitch rate the pitch controller demands; 0 means no limit.' },
  PTCH2SRV_RMAX_DN: { n: 'Nose-down rate limit', d: 'Largest nose-down pitch rate the pitch controller demands; 0 means no limit.' },
  PTCH2SRV_RLL: { n: 'Pitch in turns', d: 'Extra up elevator in turns so that the plane keeps its height while banked.' },
  YAW2SRV_DAMP: { n: 'Yaw damping', d: 'Gain that damps yaw oscillation with the rudder.' },
  YAW2SRV_INT: { n: 'Sideslip integrator', d: 'Integrator gain that trims out sideslip with the rudder.' },
  YAW2SRV_IMAX: { n: 'Sideslip integrator limit', d: 'Largest rudder output the sideslip integrator may contribute.' },
  KFF_RDDRMIX: { n: 'Rudder mix', d: 'Share of the aileron output added to the rudder to coordinate turns.' },
  KFF_THR2PTCH: { n: 'Throttle to pitch', d: 'Pitch change in proportion to throttle, for planes that pitch with power.' },
  STAB_PITCH_DOWN: { n: 'Low-throttle pitch down', d: 'Nose-down trim added at low throttle in the stabilised modes, to keep the airspeed up.' },
  TECS_TIME_CONST: { n: 'Energy time constant', d: 'How quickly the total-energy controller corrects height and speed errors; smaller is quicker.' },
  TECS_INTEG_GAIN: { n: 'Energy integrator gain', d: 'Integrator gain of the total-energy controller, which removes steady height and speed errors.' },
  TECS_THR_DAMP: { n: 'Throttle damping', d: 'Damping gain of the total-energy controller\'s throttle loop.' },
  TECS_PTCH_DAMP: { n: 'Pitch damping', d: 'Damping gain of the total-energy controller\'s pitch loop.' },
  TECS_CLMB_MAX: { n: 'Maximum climb rate', d: 'Climb rate the plane can hold at full throttle and cruise speed.' },
  TECS_SINK_MIN: { n: 'Minimum sink rate', d: 'Sink rate of the plane at idle throttle and cruise speed.' },
  TECS_SINK_MAX: { n: 'Maximum sink rate', d: 'Highest sink rate the total-energy controller demands.', r: [0, 20], i: 0.1 },
  TECS_PITCH_MAX: { n: 'Energy pitch maximum', d: 'Highest pitch the total-energy controller demands; 0 uses the nose-up limit.' },
  TECS_PITCH_MIN: { n: 'Energy pitch minimum', d: 'Lowest pitch the total-energy controller demands; 0 uses the nose-down limit.' },
  TECS_VERT_ACC: { n: 'Vertical acceleration limit', d: 'Largest vertical acceleration the total-energy controller demands.' },
  TECS_SPDWEIGHT: { n: 'Speed weighting', d: 'Balance between holding speed and holding height when both cannot be met: 0 favours height, 2 favours speed.' },
  TECS_RLL2THR: { n: 'Throttle in turns', d: 'Extra throttle in turns to make up for the lift lost in the bank.' },
  NAVL1_PERIOD: { n: 'L1 period', d: 'Period of the L1 navigation: smaller values turn harder and track more tightly.', r: [1, 60], i: 0.1 },
  NAVL1_DAMPING: { n: 'L1 damping', d: 'Damping of the L1 navigation.', r: [0.6, 1], i: 0.01 },
  NAVL1_XTRACK_I: { n: 'L1 cross-track integrator', d: 'Integrator gain that removes a steady offset from the track.' },
  NAVL1_LIM_BANK: { n: 'L1 loiter bank limit', d: 'Bank-angle limit used to enlarge loiter circles at high altitude; 0 turns this off.' },

  // QuadPlane: vertical lift, transitions and hover control.
  Q_ENABLE: { n: 'QuadPlane', d: 'Turns the vertical-lift motors and the Q flight modes on. A change needs a reboot, after which the Q_ parameters appear.' },
  Q_FRAME_CLASS: {
    n: 'Lift frame class',
    d: 'Family of the lift-motor frame, which sets the number of lift motors. A change takes effect after a reboot.',
    v: choices('1:Quad;2:Hexa;3:Octa;4:OctaQuad;5:Y6;7:Tri;12:DodecaHexa;14:Deca'),
  },
  Q_FRAME_TYPE: { n: 'Lift frame type', d: 'Arrangement of the lift motors within the frame class. A change takes effect after a reboot.' },
  Q_TAILSIT_ENABLE: { n: 'Tailsitter', d: 'Turns the tailsitter handling on. A change needs a reboot.' },
  Q_TILT_ENABLE: { n: 'Tilt-rotor', d: 'Turns the tilt-rotor handling on. A change needs a reboot.' },
  Q_OPTIONS: { n: 'QuadPlane options', d: 'Option flags of the QuadPlane flight modes and transitions.' },
  Q_M_PWM_TYPE: { n: 'Lift motor output type', d: 'Signal the ESCs of the lift motors expect. A change takes effect after a reboot.' },
  Q_M_SPIN_ARM: { n: 'Lift motor spin when armed', d: 'Share of full throttle the lift motors turn at once armed and idle on the ground.' },
  Q_M_SPIN_MIN: { n: 'Lift motor minimum spin', d: 'Lowest share of full throttle a lift motor is given in flight, so that it never stalls.' },
  Q_M_SPIN_MAX: { n: 'Lift motor maximum spin', d: 'Share of the output range at which a lift motor no longer gains thrust.' },
  Q_M_SLEW_UP_TIME: { n: 'Lift motor spin-up time', d: 'Shortest time for a lift motor\'s output to rise from zero to full; 0 means no limit.' },
  Q_M_SLEW_DN_TIME: { n: 'Lift motor spin-down time', d: 'Shortest time for a lift motor\'s output to fall from full to zero; 0 means no limit.' },
  Q_ASSIST_SPEED: { n: 'Assist speed', d: 'Airspeed below which the lift motors help in fixed-wing flight; 0 turns the help off.' },
  Q_ASSIST_ANGLE: { n: 'Assist angle', d: 'Attitude error beyond which the lift motors help in fixed-wing flight.' },
  Q_TRANSITION_MS: { n: 'Transition time', d: 'Longest time a transition from hover to forward flight may take.' },
  Q_BACKTRANS_MS: { n: 'Back-transition time', d: 'Time over which the forward motor winds down when switching back to hover flight.' },
  Q_TRAN_PIT_MAX: { n: 'Transition pitch limit', d: 'Largest pitch angle during a transition.' },
  Q_TRANS_DECEL: { n: 'Transition deceleration', d: 'Deceleration the plane is expected to manage when it slows for a vertical landing.' },
  Q_BCK_PIT_LIM: { n: 'Back-transition pitch limit', d: 'Pitch limit while the plane transitions back to hover flight.' },
  Q_FWD_THR_USE: { n: 'Forward throttle in hover', d: 'When the forward motor may help the lift motors hold position in the hover modes.' },
  Q_VFWD_GAIN: { n: 'Forward motor gain in hover', d: 'Gain with which the forward motor helps hold position against the wind in the hover modes; 0 turns it off.' },
  Q_VFWD_ALT: { n: 'Forward motor help altitude', d: 'Height below which the forward motor stops helping in the hover modes.' },
  Q_PILOT_SPD_UP: { n: 'Hover climb speed', d: 'Fastest climb the pilot can command in the hover modes.' },
  Q_PILOT_SPD_DN: { n: 'Hover descent speed', d: 'Fastest descent the pilot can command in the hover modes; 0 uses the climb speed.' },
  Q_PILOT_ACCEL_Z: { n: 'Hover vertical acceleration', d: 'Vertical acceleration used when the pilot moves the throttle stick in the hover modes.' },
  Q_LOIT_BRK_DELAY: { n: 'QLoiter braking delay', d: 'Delay between centring the sticks and the start of braking in QLoiter.' },
  Q_WP_SPD: { n: 'VTOL mission speed', d: 'Horizontal speed of vertical-flight mission legs.' },
  Q_WP_SPD_UP: { n: 'VTOL mission climb speed', d: 'Climb speed of vertical-flight mission legs.' },
  Q_WP_SPD_DN: { n: 'VTOL mission descent speed', d: 'Descent speed of vertical-flight mission legs.' },
  Q_WP_ACC: { n: 'VTOL mission acceleration', d: 'Horizontal acceleration of vertical-flight mission legs.' },
  Q_WP_RADIUS_M: { n: 'VTOL waypoint radius', d: 'Distance from a waypoint at which it counts as reached in vertical flight.' },
  Q_RTL_MODE: { n: 'QuadPlane return', d: 'How a return ends on a QuadPlane: with a fixed-wing approach, a vertical landing, or a mix of the two.' },
  Q_RTL_ALT: { n: 'QRTL altitude', d: 'Altitude of the return in QRTL.' },
  Q_LAND_FINAL_SPD: { n: 'Vertical landing speed', d: 'Descent speed of the last stage of a vertical landing.' },
  Q_LAND_FINAL_ALT: { n: 'Vertical landing slow-down altitude', d: 'Altitude below which a vertical landing slows to its final speed.' },
  ...attitudeControl('Q_A_', HOVER),
  ...positionControl('Q_P_', HOVER),
}
