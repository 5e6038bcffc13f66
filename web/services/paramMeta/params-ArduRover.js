// Parameter metadata for ArduPilot rovers and boats: the parameters the setup pages lean on, described
// in our own words. n display name, d description, u units, r [min, max], i increment,
// v [[value, label]], b [[bit, label]].
import {
  batteryParams, choices, compassParams, flightModeSlots, FULL_PID, gpsAndEstimatorParams, loggingParams, osdParams,
  pidAxis, range, rcChannels, rcOptions, remoteIdParams, renamed, safetyParams, serialPorts, servoOutputs, VELOCITY_PID,
} from './ardupilotCommon.js'

const MODES = choices('0:Manual;1:Acro;3:Steering;4:Hold;5:Loiter;6:Follow;7:Simple;8:Dock;9:Circle;10:Auto;11:RTL;12:Smart RTL;15:Guided')

const RC_OPTIONS = rcOptions([
  0, 4, 5, 7, 9, 11, 16, 19, 24, 27, 28, 30, 31, 34, 35, 36, 40, 41, 42, 46, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 62,
  63, 65, 66, 67, 74, 78, 79, 80, 81, 90, 94, 97, 100, 101, 102, 105, 106, 153, 155, 156, 201, 202, 207, 208, 211,
  ...range(300, 307),
])

const gain = (from, to, increment) => ({ r: [from, to], i: increment })

export default {
  ...serialPorts(),
  ...servoOutputs(),
  ...rcChannels(RC_OPTIONS),
  ...compassParams(),
  ...batteryParams(),
  ...safetyParams(choices('0:Report Only;1:RTL;2:Hold;3:Smart RTL'), false),
  ...gpsAndEstimatorParams(),
  ...loggingParams(),
  ...osdParams(),
  ...remoteIdParams(),
  ...flightModeSlots('MODE', 'MODE_CH', MODES),
  FRAME_CLASS: { n: 'Frame class', d: 'Kind of vehicle the frame is, such as a rover or a boat. A change takes effect after a reboot.' },
  FRAME_TYPE: { n: 'Frame type', d: 'Arrangement of the motors within the frame class. A change takes effect after a reboot.' },

  // Failsafes.
  FS_ACTION: { n: 'Failsafe action', d: 'What the rover does when the radio or ground-station failsafe triggers.' },
  FS_TIMEOUT: { n: 'Failsafe delay', d: 'How long a failsafe condition must last before the rover acts.' },
  FS_THR_ENABLE: {
    n: 'Throttle failsafe',
    d: 'What the rover does when the throttle channel drops below the failsafe value (radio signal lost).',
    r: [0, 4],
    v: choices('0:Disabled;1:RTL;2:Hold;3:SmartRTL;4:SmartRTL/Hold'),
  },
  FS_THR_VALUE: {
    n: 'Throttle failsafe value',
    d: 'Throttle channel pulse width below which the radio counts as lost; set it under the lowest throttle the transmitter sends.',
    r: [800, 1200],
    i: 1,
  },
  FS_GCS_ENABLE: {
    n: 'Ground station failsafe',
    d: 'What the rover does when it stops hearing the ground station\'s heartbeat.',
    r: [0, 5],
    v: choices('0:Disabled;1:RTL;2:Hold;3:SmartRTL;4:SmartRTL/RTL;5:SmartRTL/Hold'),
  },
  FS_CRASH_CHECK: { n: 'Crash check', d: 'What the rover does when it seems to have crashed or got stuck.', v: choices('0:Disabled;1:Hold;2:Hold & Disarm') },
  FS_EKF_ACTION: { n: 'EKF failsafe', d: 'What the rover does when the position estimate becomes unreliable.' },

  // Cruise and navigation.
  CRUISE_SPEED: { n: 'Cruise speed', d: 'Speed the rover reaches at the cruise throttle; the speed controller starts from this pair.', r: [0, 100], i: 0.1 },
  CRUISE_THROTTLE: { n: 'Cruise throttle', d: 'Throttle share that gives the cruise speed.', r: [0, 100], i: 1 },
  WP_SPEED: { n: 'Mission speed', d: 'Speed along mission legs; 0 uses the cruise speed.' },
  RTL_SPEED: { n: 'Return speed', d: 'Speed of a return home; 0 uses the mission speed.' },
  WP_RADIUS: { n: 'Waypoint radius', d: 'Distance from a waypoint at which it counts as reached.' },
  WP_ACCEL: { n: 'Mission acceleration', d: 'Acceleration and deceleration along mission legs; 0 uses the speed controller\'s limit.' },
  WP_JERK: { n: 'Mission jerk limit', d: 'Jerk limit along mission legs, which smooths changes of acceleration.' },
  TURN_RADIUS: { n: 'Turn radius', d: 'Tightest turning circle of the rover at low speed.' },
  ...renamed('PIVOT_TURN_ANGLE', 'WP_PIVOT_ANGLE', { n: 'Pivot turn angle', d: 'Heading change at a waypoint above which a skid-steering rover stops and turns on the spot; 0 turns pivoting off.' }),
  ...renamed('PIVOT_TURN_RATE', 'WP_PIVOT_RATE', { n: 'Pivot turn rate', d: 'Turn rate of a pivot turn.' }),
  WP_PIVOT_DELAY: { n: 'Pivot delay', d: 'Pause after a pivot turn before the rover drives on.' },

  // Steering, speed, position, balance and sail controllers.
  ATC_STR_ANG_P: { n: 'Steering angle P gain', d: 'How strongly a heading error becomes a turn rate target.' },
  ATC_STR_ACC_MAX: { n: 'Steering acceleration limit', d: 'Largest change of turn rate per second when the rover starts a turn; 0 means no limit.' },
  ATC_STR_DEC_MAX: { n: 'Steering deceleration limit', d: 'Largest change of turn rate per second when the rover leaves a turn; 0 means no limit.' },
  ATC_TURN_MAX_G: { n: 'Turn lateral acceleration limit', d: 'Largest sideways acceleration the rover accepts in turns.' },
  ATC_STR_RAT_MAX: { n: 'Turn rate limit', d: 'Largest turn rate the steering controller commands; 0 means no limit.' },
  ...pidAxis('ATC_STR_RAT', 'Steering rate', 'steering rate controller', FULL_PID, {
    P: gain(0, 2, 0.001), I: gain(0, 2, 0.001), D: gain(0, 0.5, 0.0001), FF: gain(0, 2, 0.001),
  }),
  ...pidAxis('ATC_SPEED', 'Speed', 'speed controller', FULL_PID, { P: gain(0, 5, 0.01), I: gain(0, 5, 0.01), D: gain(0, 0.5, 0.001) }),
  ATC_ACCEL_MAX: { n: 'Acceleration limit', d: 'Largest acceleration the speed controller commands; 0 means no limit.' },
  ATC_DECEL_MAX: { n: 'Deceleration limit', d: 'Largest deceleration the speed controller commands; 0 uses the acceleration limit.' },
  ATC_BRAKE: { n: 'Reverse to brake', d: 'Whether the speed controller may drive the motors backwards to slow down.' },
  ATC_STOP_SPEED: { n: 'Stopped speed', d: 'Speed below which the rover counts as stopped and its motors are switched off.' },
  PSC_POS_P: { n: 'Position P gain', d: 'How strongly a position error becomes a velocity target.' },
  ...pidAxis('PSC_VEL', 'Velocity', 'velocity controller', VELOCITY_PID),
  ...pidAxis('ATC_BAL', 'Balance', 'pitch controller that keeps a balance bot upright', FULL_PID),
  ATC_BAL_PIT_FF: { n: 'Balance pitch feed-forward', d: 'Output of a balance bot in proportion to its pitch angle.' },
  ATC_BAL_LIM_TC: { n: 'Balance pitch limit time constant', d: 'How quickly a balance bot\'s pitch limit follows the throttle.' },
  ATC_BAL_LIM_THR: { n: 'Balance pitch limit throttle', d: 'Throttle share at which a balance bot starts limiting its pitch.' },
  ...pidAxis('ATC_SAIL', 'Sail heel', 'sail heel controller of a sailboat', FULL_PID),
}
