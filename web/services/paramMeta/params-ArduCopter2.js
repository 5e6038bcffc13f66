// Parameter metadata for ArduPilot copters: the parameters the setup pages lean on, described in our
// own words. n display name, d description, u units, r [min, max], i increment, v [[value, label]],
// b [[bit, label]].

const FLIGHT_MODES = [
  [0, 'Stabilize'], [1, 'Acro'], [2, 'AltHold'], [3, 'Auto'], [4, 'Guided'], [5, 'Loiter'], [6, 'RTL'], [7, 'Circle'],
  [9, 'Land'], [11, 'Drift'], [13, 'Sport'], [14, 'Flip'], [15, 'AutoTune'], [16, 'PosHold'], [17, 'Brake'],
]

const flightMode = (n, pwm) => ({
  n: `Flight mode ${n}`,
  d: `Mode selected while the flight-mode channel reads ${pwm}.`,
  r: [0, 17],
  v: FLIGHT_MODES,
})

const DISABLED_ENABLED = [[0, 'Disabled'], [1, 'Enabled']]

const rateGain = (axis, term, range, increment, what) => ({
  n: `${axis} rate ${term} gain`,
  d: `${what} of the ${axis.toLowerCase()} rate controller.`,
  r: range,
  i: increment,
})

export default {
  ARMING_CHECK: {
    n: 'Arming checks',
    d: 'Checks that must pass before the motors can be armed. Bit 0 runs every check; clearing all bits skips them, which is unsafe outside a test bench.',
    r: [0, 524287],
    b: [
      [0, 'All'], [1, 'Barometer'], [2, 'Compass'], [3, 'GPS lock'], [4, 'Inertial sensors'], [5, 'Parameters'],
      [6, 'RC channels'], [7, 'Board voltage'], [8, 'Battery level'], [10, 'Logging available'], [11, 'Safety switch'],
      [12, 'GPS configuration'], [13, 'System'], [14, 'Mission'], [15, 'Rangefinder'], [16, 'Camera'],
      [17, 'Auxiliary authorisation'], [18, 'Visual odometry'],
    ],
  },
  ARMING_REQUIRE: {
    n: 'Require arming',
    d: 'Whether the vehicle must be armed before the motors turn, and what the motor outputs carry while disarmed.',
    r: [0, 2],
    v: [[0, 'Disabled'], [1, 'Minimum throttle output while disarmed'], [2, 'No output while disarmed']],
  },
  ATC_RAT_RLL_P: rateGain('Roll', 'P', [0.001, 0.5], 0.005, 'Correction proportional to the rate error'),
  ATC_RAT_RLL_I: rateGain('Roll', 'I', [0, 0.5], 0.01, 'Correction from the accumulated rate error'),
  ATC_RAT_RLL_D: rateGain('Roll', 'D', [0, 0.02], 0.001, 'Damping from the change of the rate error'),
  ATC_RAT_PIT_P: rateGain('Pitch', 'P', [0.001, 0.5], 0.005, 'Correction proportional to the rate error'),
  ATC_RAT_PIT_I: rateGain('Pitch', 'I', [0, 0.5], 0.01, 'Correction from the accumulated rate error'),
  ATC_RAT_PIT_D: rateGain('Pitch', 'D', [0, 0.02], 0.001, 'Damping from the change of the rate error'),
  ATC_RAT_YAW_P: rateGain('Yaw', 'P', [0.001, 0.5], 0.005, 'Correction proportional to the rate error'),
  ATC_RAT_YAW_I: rateGain('Yaw', 'I', [0, 0.5], 0.01, 'Correction from the accumulated rate error'),
  ATC_RAT_YAW_D: rateGain('Yaw', 'D', [0, 0.02], 0.001, 'Damping from the change of the rate error'),
  FLTMODE1: flightMode(1, 'up to 1230 µs'),
  FLTMODE2: flightMode(2, '1231 to 1360 µs'),
  FLTMODE3: flightMode(3, '1361 to 1490 µs'),
  FLTMODE4: flightMode(4, '1491 to 1620 µs'),
  FLTMODE5: flightMode(5, '1621 to 1749 µs'),
  FLTMODE6: flightMode(6, '1750 µs and more'),
  BATT_MONITOR: {
    n: 'Battery monitor',
    d: 'How the battery is measured. Changing it needs a reboot, after which the battery parameters of the chosen monitor appear.',
    r: [0, 24],
    v: [[0, 'Disabled'], [3, 'Analog voltage only'], [4, 'Analog voltage and current'], [5, 'Solo'], [7, 'SMBus'], [8, 'DroneCAN'], [9, 'ESC telemetry'], [10, 'Sum of other monitors']],
  },
  BATT_CAPACITY: {
    n: 'Battery capacity',
    d: 'Charge of the full battery, used to estimate the remaining percentage.',
    u: 'mAh',
    r: [50, 100000],
    i: 50,
  },
  BATT_LOW_VOLT: {
    n: 'Low battery voltage',
    d: 'Below this voltage for a while the low-battery failsafe acts. 0 turns the voltage check off.',
    u: 'V',
    r: [0, 120],
    i: 0.1,
  },
  BATT_CRT_VOLT: {
    n: 'Critical battery voltage',
    d: 'Below this voltage for a while the critical-battery failsafe acts; keep it under the low voltage. 0 turns the check off.',
    u: 'V',
    r: [0, 120],
    i: 0.1,
  },
  MOT_SPIN_ARM: {
    n: 'Motor spin when armed',
    d: 'Share of full throttle the motors turn at once armed and idle on the ground.',
    r: [0, 1],
    i: 0.01,
  },
  MOT_SPIN_MIN: {
    n: 'Minimum motor spin in flight',
    d: 'Lowest share of full throttle a motor is given in flight, so that it never stalls; keep it above the armed spin.',
    r: [0, 1],
    i: 0.01,
  },
  MOT_SPIN_MAX: {
    n: 'Maximum motor spin',
    d: 'Share of the output range at which a motor no longer gains thrust; outputs are scaled to end there.',
    r: [0, 1],
    i: 0.01,
  },
  GPS_TYPE: {
    n: 'First GPS type',
    d: 'The protocol of the first GPS receiver; Auto detects common receivers. A change takes effect after a reboot.',
    r: [0, 9],
    v: [[0, 'None'], [1, 'Auto'], [2, 'u-blox'], [5, 'NMEA'], [6, 'SiRF'], [7, 'Simulated'], [8, 'SwiftNav'], [9, 'DroneCAN']],
  },
  GPS_NAVFILTER: {
    n: 'GPS navigation filter',
    d: 'The motion model the receiver assumes; airborne models suit most vehicles.',
    r: [0, 8],
    v: [[0, 'Portable'], [2, 'Stationary'], [3, 'Pedestrian'], [4, 'Automotive'], [5, 'Sea'], [6, 'Airborne up to 1 g'], [7, 'Airborne up to 2 g'], [8, 'Airborne up to 4 g']],
  },
  COMPASS_USE: {
    n: 'Use first compass',
    d: 'Whether the first compass feeds the heading estimate.',
    r: [0, 1],
    v: DISABLED_ENABLED,
  },
  COMPASS_AUTODEC: {
    n: 'Automatic declination',
    d: 'Take the magnetic declination from the position instead of the declination parameter.',
    r: [0, 1],
    v: DISABLED_ENABLED,
  },
  FS_THR_ENABLE: {
    n: 'Throttle failsafe',
    d: 'What the vehicle does when the throttle channel drops below the failsafe value (radio signal lost).',
    r: [0, 3],
    v: [[0, 'Disabled'], [1, 'Return to launch'], [2, 'Continue the mission in Auto, else return to launch'], [3, 'Land']],
  },
  FS_THR_VALUE: {
    n: 'Throttle failsafe value',
    d: 'Throttle channel pulse width below which the radio counts as lost; set it under the lowest throttle the transmitter sends.',
    u: 'µs',
    r: [925, 1100],
    i: 1,
  },
  FS_GCS_ENABLE: {
    n: 'Ground station failsafe',
    d: 'What the vehicle does when it has heard no ground-station heartbeat for a few seconds.',
    r: [0, 2],
    v: [[0, 'Disabled'], [1, 'Return to launch'], [2, 'Continue the mission in Auto, else return to launch']],
  },
  LOG_BITMASK: {
    n: 'Logged messages',
    d: 'Which groups of messages are written to the onboard log.',
    r: [0, 524287],
    b: [
      [0, 'Fast attitude'], [1, 'Medium attitude'], [2, 'GPS'], [3, 'System performance'], [4, 'Control tuning'],
      [5, 'Navigation tuning'], [6, 'RC input'], [7, 'Inertial sensors'], [8, 'Mission commands'], [9, 'Battery'],
      [10, 'RC output'], [11, 'Optical flow'], [12, 'PID'], [13, 'Compass'], [15, 'Camera'], [17, 'Motors'],
      [18, 'Fast inertial sensors'],
    ],
  },
  LOG_BACKEND_TYPE: {
    n: 'Log destinations',
    d: 'Where log messages go: a file on the board, the MAVLink link, or both.',
    r: [0, 3],
    b: [[0, 'File'], [1, 'MAVLink']],
  },
}
