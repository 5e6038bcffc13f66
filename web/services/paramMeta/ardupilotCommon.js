// Parameter families the ArduCopter, ArduPlane and ArduRover tables share: serial ports, servo outputs,
// RC channels, compass, battery, safety and fence, GPS and estimator, logging, OSD and Remote ID. Each
// builder returns name -> record; a vehicle's table spreads the ones it has and adds its own.
//
// Units, ranges, increments, choices and bits are those the setup pages work with. Where two pages
// bound a field differently the range spans both and the increment is the finer one, and a range is
// widened where needed so that every listed choice and bit lies inside it.

export const DISABLED_ENABLED = [[0, 'Disabled'], [1, 'Enabled']]

// [[value, label]] from "value:label" pairs separated by ";".
export function choices(text) {
  return text.split(';').map((pair) => {
    const at = pair.indexOf(':')
    return [Number(pair.slice(0, at)), pair.slice(at + 1).trim()]
  })
}

export const range = (from, to) => Array.from({ length: to - from + 1 }, (_, k) => from + k)

// name -> record for every index: make(index) gives the record of one name.
export function each(indices, nameOf, make) {
  return Object.fromEntries(indices.map((index) => [nameOf(index), make(index)]))
}

const PID_SLOTS = {
  P: (loop) => ({ n: 'P gain', d: `Proportional gain of the ${loop}: correction in proportion to the error.` }),
  I: (loop) => ({ n: 'I gain', d: `Integral gain of the ${loop}: correction from the error accumulated over time, which removes a steady offset.` }),
  D: (loop) => ({ n: 'D gain', d: `Derivative gain of the ${loop}: damping from how fast the error changes.` }),
  FF: (loop) => ({ n: 'feed-forward', d: `Feed-forward gain of the ${loop}: output in proportion to the target itself, before any error builds up.` }),
  IMAX: (loop) => ({ n: 'I limit', d: `Largest output the integral term of the ${loop} may contribute.` }),
  FLTD: (loop) => ({ n: 'D filter', d: `Cut-off frequency of the low-pass filter on the derivative term of the ${loop}.`, u: 'Hz' }),
  FLTE: (loop) => ({ n: 'error filter', d: `Cut-off frequency of the low-pass filter on the error of the ${loop}.`, u: 'Hz' }),
  FLTT: (loop) => ({ n: 'target filter', d: `Cut-off frequency of the low-pass filter on the target of the ${loop}.`, u: 'Hz' }),
  SMAX: (loop) => ({ n: 'slew limit', d: `Slew-rate limit of the ${loop} output; above it the P and D terms are scaled down. 0 turns the limit off.` }),
  D_FF: (loop) => ({ n: 'D feed-forward', d: `Derivative feed-forward gain of the ${loop}: output in proportion to how fast the target changes.` }),
  PDMX: (loop) => ({ n: 'P+D limit', d: `Limit of the sum of the P and D terms of the ${loop}; 0 means no limit.` }),
  NTF: (loop) => ({ n: 'target notch', d: `Number of the notch filter applied to the target of the ${loop}; 0 for none.` }),
  NEF: (loop) => ({ n: 'error notch', d: `Number of the notch filter applied to the error of the ${loop}; 0 for none.` }),
}
export const FULL_PID = Object.keys(PID_SLOTS)
export const VELOCITY_PID = ['P', 'I', 'D', 'FF', 'IMAX', 'FLTD', 'FLTE']

// The slots of one controller: prefix_P, prefix_I, ...; label heads the display names ("Roll rate"),
// loop names the controller in the descriptions; bounds maps a slot to extra members ({r, i}).
export function pidAxis(prefix, label, loop, slots = FULL_PID, bounds = {}) {
  return each(slots, (slot) => `${prefix}_${slot}`, (slot) => {
    const { n, ...rest } = PID_SLOTS[slot](loop)
    return { n: `${label} ${n}`, ...rest, ...bounds[slot] }
  })
}

// A setting that newer firmware renamed: each record points at the other name. olderOnly holds
// members (a range, an increment) known for the older name alone.
export function renamed(older, newer, record, olderOnly = {}) {
  return {
    [older]: { ...record, d: `${record.d} Newer firmware uses ${newer} in its place.`, ...olderOnly },
    [newer]: { ...record, d: `${record.d} Older firmware uses ${older} in its place.` },
  }
}

// Multicopter attitude and position control, shared by copters (ATC_, PSC_) and the hover flight of
// QuadPlanes (Q_A_, Q_P_); context ends the descriptions (" in the hover modes").

const AXES = { RLL: 'Roll', PIT: 'Pitch', YAW: 'Yaw' }

// name -> record for roll, pitch and yaw: nameOf(key, letter), make(label, lower-case label).
export function perAxis(nameOf, make) {
  return each(Object.keys(AXES), (key) => nameOf(key, key[0]), (key) => make(AXES[key], AXES[key].toLowerCase()))
}

// rateBounds: axis key -> slot -> {r, i}.
export function attitudeControl(prefix, context = '', rateBounds = {}) {
  return {
    ...perAxis((key) => `${prefix}ANG_${key}_P`, (label, axis) => ({ n: `${label} angle P gain`, d: `How strongly a ${axis} angle error becomes a ${axis} rate target${context}.` })),
    [`${prefix}ANG_LIM_TC`]: { n: 'Angle limit time constant', d: `How quickly the lean angle is cut back when the vehicle cannot hold its altitude at full lean${context}.` },
    [`${prefix}INPUT_TC`]: { n: 'Pilot input smoothing', d: `Smoothing time of the pilot's roll and pitch input${context}; larger values give a softer feel.` },
    [`${prefix}ANGLE_MAX`]: { n: 'Maximum lean angle', d: `Largest lean angle the vehicle takes${context || ' in any flight mode'}.` },
    [`${prefix}ANGLE_BOOST`]: { n: 'Angle boost', d: `Raise the throttle as the vehicle leans so that it keeps its altitude${context}.` },
    ...perAxis((key, letter) => `${prefix}ACC_${letter}_MAX`, (label, axis) => ({ n: `${label} acceleration limit`, d: `Largest ${axis} acceleration the attitude controller commands${context}; 0 turns the limit off.` })),
    ...perAxis((key, letter) => `${prefix}LAND_${letter}_MULT`, (label, axis) => ({ n: `Landed ${axis} gain factor`, d: `Scales the ${axis} gains while the vehicle is on the ground.` })),
    ...Object.assign({}, ...Object.keys(AXES).map((key) => pidAxis(`${prefix}RAT_${key}`, `${AXES[key]} rate`, `${AXES[key].toLowerCase()} rate controller${context}`, FULL_PID, rateBounds[key]))),
    [`${prefix}RATE_FF_ENAB`]: { n: 'Rate feed-forward', d: `Whether the attitude controller shapes its targets with feed-forward and the acceleration limits${context}.` },
    ...perAxis((key, letter) => `${prefix}RATE_${letter}_MAX`, (label, axis) => ({ n: `${label} rate limit`, d: `Largest ${axis} rate the attitude controller commands${context}; 0 means no limit.` })),
    [`${prefix}RATE_WPY_MAX`]: { n: 'Automatic yaw rate limit', d: `Largest yaw rate in automatic flight${context}; 0 means no limit.` },
    [`${prefix}THR_MIX_MIN`]: { n: 'Throttle mix minimum', d: `Least priority of attitude control over throttle${context}, used while landing.` },
    [`${prefix}THR_MIX_MAN`]: { n: 'Throttle mix manual', d: `Priority of attitude control over throttle in manual flight${context}.` },
    [`${prefix}THR_MIX_MAX`]: { n: 'Throttle mix maximum', d: `Most priority of attitude control over throttle in active flight${context}.` },
    [`${prefix}THR_G_BOOST`]: { n: 'Throttle gain boost', d: `Extra gain on the attitude controllers during fast throttle changes${context}.` },
  }
}

export function positionControl(prefix, context = '') {
  return {
    [`${prefix}D_POS_P`]: { n: 'Altitude P gain', d: `How strongly an altitude error becomes a climb rate target${context}.` },
    ...pidAxis(`${prefix}D_VEL`, 'Climb rate', `vertical velocity controller${context}`, VELOCITY_PID),
    ...pidAxis(`${prefix}D_ACC`, 'Vertical acceleration', `vertical acceleration controller${context}`, FULL_PID),
    [`${prefix}JERK_D`]: { n: 'Vertical jerk limit', d: `Limit of the vertical jerk${context}, which smooths changes of climb rate.` },
    [`${prefix}NE_POS_P`]: { n: 'Horizontal position P gain', d: `How strongly a horizontal position error becomes a velocity target${context}.` },
    ...pidAxis(`${prefix}NE_VEL`, 'Horizontal velocity', `horizontal velocity controller${context}`, VELOCITY_PID),
    [`${prefix}ANGLE_MAX`]: { n: 'Position controller lean limit', d: `Largest lean angle the position controller commands${context}; 0 uses the attitude controller's limit.` },
    [`${prefix}JERK_NE`]: { n: 'Horizontal jerk limit', d: `Limit of the horizontal jerk${context}, which smooths changes of horizontal acceleration.` },
  }
}

// Serial ports 0 to 9.

const SERIAL_PROTOCOLS = choices(`-1:None;1:MAVLink1;2:MAVLink2;3:Frsky D;4:Frsky SPort;5:GPS;7:Alexmos Gimbal;
  8:SToRM32 Gimbal;9:Rangefinder;10:FrSky Passthrough;11:Lidar360;13:Volz Servo;14:SBus Servo;15:ESC Telemetry;
  16:Devo Telemetry;17:OpticalFlow;19:ROS;20:NMEA Output;21:WindVane;22:SLCAN;23:RCIN;24:MegaSquirt EFI;25:LTM;
  26:RunCam;27:HottTelem;28:Scripting;29:Crossfire VTX;30:Generator;31:Winch;32:MSP;33:DJI FPV;34:AirSpeed;35:ADSB;
  36:AHRS;37:SmartAudio;38:FETtecOneWire;39:Torqeedo;40:AIS;41:CoDevESC;42:DisplayPort;43:MAVLink HiLat;44:IRC Tramp`)
// 100 is what the SBUS receiver preset writes.
const SERIAL_BAUDS = choices(`1:1200;2:2400;4:4800;9:9600;19:19200;38:38400;57:57600;100:100000;111:111100;115:115200;
  230:230400;256:256000;460:460800;500:500000;921:921600;1500:1500000`)
const serialName = (n) => (n === 0 ? 'USB port (SERIAL0)' : `serial port ${n}`)

export function serialPorts() {
  return {
    ...each(range(0, 9), (n) => `SERIAL${n}_PROTOCOL`, (n) => ({
      n: `Serial ${n} protocol`,
      d: `What the flight controller speaks on ${serialName(n)}. A change takes effect after a reboot.`,
      v: SERIAL_PROTOCOLS,
    })),
    ...each(range(0, 9), (n) => `SERIAL${n}_BAUD`, (n) => ({
      n: `Serial ${n} baud rate`,
      d: `Speed of ${serialName(n)}, given as a code that is mostly the baud rate in thousands (57 for 57600). A change takes effect after a reboot.`,
      v: SERIAL_BAUDS,
    })),
  }
}

// Servo outputs 1 to 16.

const SERVO_FUNCTIONS = [
  [-1, 'GPIO'], [0, 'Disabled'],
  ...range(1, 8).map((k) => [32 + k, `Motor${k}`]), ...range(9, 12).map((k) => [73 + k, `Motor${k}`]),
  [1, 'RCPassThru'], ...range(1, 16).map((k) => [50 + k, `RCIN${k}`]),
  ...choices(`4:Aileron;77:Elevon Left;78:Elevon Right;19:Elevator;21:Rudder;79:VTail Left;80:VTail Right;2:Flap;
    3:Flap Auto;24:Flaperon Left;25:Flaperon Right;26:Ground Steering;16:Diff Spoiler Left 1;17:Diff Spoiler Right 1;
    86:Diff Spoiler Left 2;87:Diff Spoiler Right 2;70:Throttle;73:Throttle Left;74:Throttle Right;81:Boost Throttle;
    67:Ignition;69:Starter;30:Engine Run;41:Tilt Front;45:Tilt Rear;75:Tilt Front Left;76:Tilt Front Right;
    46:Tilt Rear Left;47:Tilt Rear Right;6:Mount Pan;7:Mount Tilt;8:Mount Roll;9:Mount Open;12:Mount2 Pan;
    13:Mount2 Tilt;14:Mount2 Roll;15:Mount2 Open;10:Cam Trigger;90:Cam ISO;91:Cam Aperture;92:Cam Focus;
    93:Cam Shutter;31:HeliRSC;32:Heli Tail RSC;27:Parachute;28:Gripper;29:Landing Gear;22:Sprayer Pump;
    23:Sprayer Spinner;88:Winch;133:Winch Clutch;138:Alarm;139:Alarm Inverted`),
  ...range(1, 4).map((k) => [119 + k, `NeoPixel${k}`]), ...range(1, 3).map((k) => [128 + k, `ProfiLED${k}`]),
  ...choices('132:ProfiLED Clock;124:Rate Roll;125:Rate Pitch;126:Rate Thrust;127:Rate Yaw;134:SERVOn_MIN;135:SERVOn_TRIM;136:SERVOn_MAX'),
  ...range(1, 16).map((k) => [93 + k, `Script${k}`]),
]

const servoLimit = (what, d) => (n) => ({ n: `Servo ${n} ${what}`, d: d(n), r: [800, 2200], i: 1 })

export function servoOutputs() {
  const outputs = range(1, 16)
  return {
    ...each(outputs, (n) => `SERVO${n}_FUNCTION`, (n) => ({
      n: `Servo ${n} function`,
      d: `What output ${n} drives: a motor, a control surface, an RC channel passed through, a gimbal axis or another function.`,
      v: SERVO_FUNCTIONS,
    })),
    ...each(outputs, (n) => `SERVO${n}_MIN`, servoLimit('minimum', (n) => `Lowest pulse width output ${n} sends.`)),
    ...each(outputs, (n) => `SERVO${n}_TRIM`, servoLimit('trim', (n) => `Pulse width output ${n} sends at the centre of its travel.`)),
    ...each(outputs, (n) => `SERVO${n}_MAX`, servoLimit('maximum', (n) => `Highest pulse width output ${n} sends.`)),
    ...each(outputs, (n) => `SERVO${n}_REVERSED`, (n) => ({
      n: `Servo ${n} reversed`,
      d: `Reverse the direction of output ${n}.`,
      v: [[0, 'Normal'], [1, 'Reversed']],
    })),
  }
}

// RC input: channels 1 to 16, stick mapping, protocols and signal strength.

const RC_OPTION_NAMES = choices(`0:Do Nothing;2:Flip;3:Simple Mode;4:RTL;5:Save Trim;7:Save Waypoint;9:Camera Trigger;
  10:Rangefinder;11:Fence;13:Super Simple Mode;14:Acro Trainer;15:Sprayer;16:Auto;17:AutoTune;18:Land;19:Gripper;
  21:Parachute Enable;22:Parachute Release;23:Parachute 3-Position;24:Mission Reset;25:Attitude Feed-Forward;
  26:Attitude Acceleration Limits;27:Retract Mount;28:Relay 1;29:Landing Gear;30:Lost Vehicle Sound;31:Emergency Stop;
  32:Motor Interlock;33:Brake;34:Relay 2;35:Relay 3;36:Relay 4;37:Throw;38:ADS-B Avoidance;39:Precision Loiter;
  40:Proximity Avoidance;41:Arm/Disarm;42:Smart RTL;43:Inverted Flight;46:RC Override Enable;47:User Function 1;
  48:User Function 2;49:User Function 3;50:Learn Cruise Speed;51:Manual;52:Acro;53:Steering;54:Hold;55:Guided;
  56:Loiter;57:Follow;58:Clear Waypoints;59:Simple Mode;60:ZigZag;61:ZigZag Save Waypoint;62:Compass Learn;
  63:Sailboat Tack;64:Reverse Throttle;65:GPS Disable;66:Relay 5;67:Relay 6;68:Stabilize;69:PosHold;70:AltHold;
  71:FlowHold;72:Circle;73:Drift;74:Sailboat Motor 3-Position;75:Surface Tracking;76:Standby;77:Takeoff;
  78:RunCam Control;79:RunCam OSD Control;80:Visual Odometry Align;81:Disarm;82:Q Assist 3-Position;83:ZigZag Auto;
  84:AirMode;85:Generator;86:Terrain Following Disable;87:Crow Select;88:Soaring;89:Landing Flare;90:EKF Source Set;
  91:Airspeed Ratio Calibration;92:FBWA;94:VTX Power;95:FBWA Taildragger;96:Re-read Mode Switch;
  97:Windvane Home Offset;98:Training;99:Auto RTL;100:Kill IMU1;101:Kill IMU2;102:Camera Mode Toggle;
  105:GPS Yaw Disable;106:Airspeed Disable;107:Fixed-Wing AutoTune;108:QRTL;150:Cruise;151:Turtle;
  152:Simple Heading Reset;153:Arm/Disarm (4.2 and later);154:Arm/Disarm with AirMode;155:Trim to Current Servo and RC;
  156:Torqeedo Clear Error;157:Force FBWA;158:Optical Flow Calibration;159:Force Flying;160:Weathervane Enable;
  161:Turbine Start;201:Roll;202:Pitch;207:Mainsail;208:Flap;209:Forward Throttle;211:Walking Height`)
  .concat(range(1, 8).map((k) => [299 + k, `Scripting ${k}`]))
const RC_OPTION_LABEL = new Map(RC_OPTION_NAMES)

// values: the option numbers the vehicle offers, in any order.
export const rcOptions = (values) => [...values].sort((a, b) => a - b).map((value) => [value, RC_OPTION_LABEL.get(value)])

const RC_PULSE = { u: 'µs', r: [800, 2200] }
const STICKS = { ROLL: 'roll', PITCH: 'pitch', THROTTLE: 'throttle', YAW: 'yaw' }

export function rcChannels(optionChoices) {
  const channels = range(1, 16)
  return {
    ...each(channels, (n) => `RC${n}_MIN`, (n) => ({ n: `RC${n} minimum`, d: `Lowest pulse width the receiver gives on channel ${n}, found by the radio calibration.`, ...RC_PULSE })),
    ...each(channels, (n) => `RC${n}_MAX`, (n) => ({ n: `RC${n} maximum`, d: `Highest pulse width the receiver gives on channel ${n}, found by the radio calibration.`, ...RC_PULSE })),
    ...each(channels, (n) => `RC${n}_TRIM`, (n) => ({ n: `RC${n} trim`, d: `Pulse width of channel ${n} with its stick or switch centred.`, ...RC_PULSE })),
    ...each(channels, (n) => `RC${n}_REVERSED`, (n) => ({ n: `RC${n} reversed`, d: `Reverse the sense of input channel ${n}.`, v: [[0, 'Normal'], [1, 'Reversed']] })),
    ...each(channels, (n) => `RC${n}_OPTION`, (n) => ({ n: `RC${n} option`, d: `Auxiliary function that channel ${n} switches, such as a flight mode, a relay or arming.`, v: optionChoices })),
    ...each(Object.keys(STICKS), (axis) => `RCMAP_${axis}`, (axis) => ({ n: `${STICKS[axis][0].toUpperCase()}${STICKS[axis].slice(1)} channel`, d: `Input channel that carries the ${STICKS[axis]} stick.` })),
    RC_PROTOCOLS: {
      n: 'RC protocols',
      d: 'Which receiver protocols the flight controller tries to detect on its RC input. Bit 0 allows every protocol.',
      b: range(0, 13).map((bit) => [bit, `Protocol bit ${bit}`]),
    },
    RC_OPTIONS: { n: 'RC options', d: 'Option flags for how RC input is read and used.' },
    RSSI_TYPE: { n: 'RSSI source', d: 'Where the received signal strength comes from, such as an analog pin, an RC channel or the receiver protocol.' },
    RSSI_CHANNEL: { n: 'RSSI channel', d: 'Input channel that carries the signal strength when it is read from an RC channel.' },
    RSSI_CHAN_LOW: { n: 'RSSI channel low', d: 'Pulse width of the RSSI channel at the weakest signal.' },
    RSSI_CHAN_HIGH: { n: 'RSSI channel high', d: 'Pulse width of the RSSI channel at the strongest signal.' },
  }
}

// Flight-mode switch: the channel parameter and six slots.

// slotRange: [min, max] of the slots, or undefined.
export function flightModeSlots(prefix, channelName, modes, slotRange) {
  const bands = ['up to 1230 µs', '1231 to 1360 µs', '1361 to 1490 µs', '1491 to 1620 µs', '1621 to 1749 µs', '1750 µs and more']
  return {
    [channelName]: {
      n: 'Flight-mode channel',
      d: 'Input channel whose position selects one of the six flight-mode slots.',
      v: range(1, 16).map((ch) => [ch, `Channel ${ch}`]),
    },
    ...each(range(1, 6), (slot) => `${prefix}${slot}`, (slot) => ({
      n: `Flight mode ${slot}`,
      d: `Mode selected while the flight-mode channel reads ${bands[slot - 1]}.`,
      ...(slotRange ? { r: slotRange } : {}),
      v: modes,
    })),
  }
}

// Compass: three slots under the older (COMPASS_USE2) and the newer (COMPASS2_USE) names.

const COMPASS_ORIENTATIONS = choices(`0:None;1:Yaw45;2:Yaw90;3:Yaw135;4:Yaw180;5:Yaw225;6:Yaw270;7:Yaw315;8:Roll180;
  9:Roll180Yaw45;10:Roll180Yaw90;11:Roll180Yaw135;12:Pitch180;13:Roll180Yaw225;14:Roll180Yaw270;15:Roll180Yaw315;
  16:Roll90;17:Roll90Yaw45;18:Roll90Yaw90;19:Roll90Yaw135;20:Roll270;21:Roll270Yaw45;22:Roll270Yaw90;23:Roll270Yaw135;
  24:Pitch90;25:Pitch270;26:Pitch180Yaw90;27:Pitch180Yaw270;28:Roll90Pitch90;29:Roll180Pitch90;30:Roll270Pitch90;
  31:Roll90Pitch180;32:Roll270Pitch180;33:Roll90Pitch270;34:Roll180Pitch270;35:Roll270Pitch270;36:Roll90Pitch180Yaw90;
  37:Roll90Yaw270;38:Yaw293Pitch68Roll90;39:Pitch315;40:Roll90Pitch315;100:Custom`)
const ORDINAL = ['first', 'second', 'third']

// One setting under the names different firmware versions give it; each record names the others.
export function sameSetting(names, record) {
  return each(names, (name) => name, (name) => {
    const others = names.filter((other) => other !== name).join(' or ')
    return { ...record, d: `${record.d} Some firmware versions name it ${others} instead.` }
  })
}

function compassSlot(k) {
  const which = ORDINAL[k - 1]
  const suffix = k === 1 ? '' : String(k)
  const slot = (first, second, record) => sameSetting([first, second], record)
  return {
    ...slot(`COMPASS_USE${suffix}`, `COMPASS${k}_USE`, {
      n: `Use compass ${k}`, d: `Whether the ${which} compass feeds the heading estimate.`, r: [0, 1], v: DISABLED_ENABLED,
    }),
    ...slot(k === 1 ? 'COMPASS_EXTERNAL' : `COMPASS_EXTERN${k}`, `COMPASS${k}_EXTERN`, {
      n: `Compass ${k} external`, d: `Whether the ${which} compass sits outside the flight controller (on a GPS mast, for example); 0 means internal.`,
    }),
    ...slot(`COMPASS_ORIENT${suffix}`, `COMPASS${k}_ORIENT`, {
      n: `Compass ${k} orientation`, d: `How the ${which} compass is rotated against the vehicle's forward direction.`, v: COMPASS_ORIENTATIONS,
    }),
    ...slot(`COMPASS_DEV_ID${suffix}`, `COMPASS${k}_DEV_ID`, {
      n: `Compass ${k} device id`,
      d: `Identifies the ${which} compass found at start-up: bus type, bus number, address and device type packed into one number. 0 means none.`,
    }),
    ...each(['X', 'Y', 'Z'], (axis) => `COMPASS_OFS${suffix}_${axis}`, (axis) => ({
      n: `Compass ${k} offset ${axis}`, d: `${axis} offset of the ${which} compass, found by the compass calibration.`,
    })),
    ...each(['X', 'Y', 'Z'], (axis) => `COMPASS_MOT${suffix}_${axis}`, (axis) => ({
      n: `Compass ${k} motor compensation ${axis}`, d: `${axis} correction of the ${which} compass for the field of the motor current, found by the motor-interference measurement.`,
    })),
    [`COMPASS_PRIO${k}_ID`]: {
      n: `Compass priority ${k}`, d: `Device id of the compass used in priority place ${k}. A change takes effect after a reboot.`,
    },
  }
}

export function compassParams() {
  return {
    ...compassSlot(1),
    ...compassSlot(2),
    ...compassSlot(3),
    COMPASS_ENABLE: { n: 'Compasses enabled', d: 'Whether compasses are used at all. A change takes effect after a reboot.' },
    COMPASS_PRIMARY: { n: 'Primary compass', d: 'Which compass the heading estimate uses first.' },
    COMPASS_AUTODEC: {
      n: 'Automatic declination', d: 'Take the magnetic declination from the position instead of the declination parameter.', r: [0, 1], v: DISABLED_ENABLED,
    },
    COMPASS_LEARN: { n: 'Learn compass offsets', d: 'Whether, and how, the compass offsets are learnt during flight.' },
    COMPASS_CAL_FIT: {
      n: 'Compass calibration fitness',
      d: 'How closely the samples of a compass calibration must fit before it passes; larger values are more lenient.',
      v: choices('16:Default (16);20:Relaxed (20);25:Very Relaxed (25);32:Maximum (32)'),
    },
    COMPASS_DEC: { n: 'Magnetic declination', d: 'Angle between magnetic and true north, used while automatic declination is off.', u: 'rad' },
  }
}

// Battery monitor, its calibration and its failsafe.

const BATT_MONITOR_TYPES = choices(`0:Disabled;3:Analog Voltage Only;4:Analog Voltage and Current;5:Solo;6:Bebop;
  7:SMBus-Generic;8:DroneCAN-BatteryInfo;9:ESC;10:Sum Of Selected Monitors;11:FuelFlow;12:FuelLevelPWM;13:SMBUS-SUI3;
  14:SMBUS-SUI6;15:NeoDesign;16:SMBus-Maxell;17:Generator-Elec;18:Generator-Fuel;19:Rotoye;20:MPPT;21:INA2XX;
  22:LTC2946;23:Torqeedo;24:FuelLevelAnalog;25:Synthetic Current and Analog Voltage;26:INA239_SPI;27:EFI;28:AD7091R5;
  29:Scripting`)
const VOLTS = { u: 'V', r: [0, 120], i: 0.1 }
const CHARGE = { u: 'mAh', r: [0, 999999], i: 50 }
const VOLTAGE_MULTIPLIER = 'Ratio between the battery voltage and the voltage at the sensing pin; the voltage calibration adjusts it.'
const AMPS_PER_VOLT = 'Current that one volt at the current-sensing pin stands for; the current calibration adjusts it.'

// failsafeActions: [[value, label]] of the low and critical battery actions, or undefined where the
// vehicle's choices are not listed.
export function batteryParams(failsafeActions) {
  const action = (level, when) => ({
    n: `${level} battery action`,
    d: `What the vehicle does when the battery reaches the ${when} voltage or charge.`,
    ...(failsafeActions ? { v: failsafeActions } : {}),
  })
  return {
    BATT_MONITOR: {
      n: 'Battery monitor',
      d: 'How the battery is measured. A change needs a reboot, after which the battery parameters of the chosen monitor appear.',
      r: [0, 29],
      v: BATT_MONITOR_TYPES,
    },
    BATT_CAPACITY: { n: 'Battery capacity', d: 'Charge of the full battery, used to estimate the remaining percentage.', u: 'mAh', r: [0, 999999], i: 100 },
    BATT_VOLT_PIN: { n: 'Battery voltage pin', d: 'Analog input pin that senses the battery voltage. A change takes effect after a reboot.' },
    BATT_CURR_PIN: { n: 'Battery current pin', d: 'Analog input pin that senses the battery current. A change takes effect after a reboot.' },
    ...sameSetting(['BATT_VOLT_MULT', 'VOLT_DIVIDER'], { n: 'Voltage multiplier', d: VOLTAGE_MULTIPLIER }),
    ...sameSetting(['BATT_AMP_PERVLT', 'BATT_AMP_PERVOLT', 'AMP_PER_VOLT'], { n: 'Amps per volt', d: AMPS_PER_VOLT }),
    BATT_AMP_OFFSET: { n: 'Current sensor offset', d: 'Voltage at the current-sensing pin when no current flows.' },
    BATT_LOW_VOLT: { n: 'Low battery voltage', d: 'Below this voltage for a while the low-battery failsafe acts. 0 turns the voltage check off.', ...VOLTS },
    BATT_CRT_VOLT: {
      n: 'Critical battery voltage', d: 'Below this voltage for a while the critical-battery failsafe acts; keep it under the low voltage. 0 turns the check off.', ...VOLTS,
    },
    BATT_LOW_MAH: { n: 'Low battery charge', d: 'Remaining charge at which the low-battery failsafe acts. 0 turns the charge check off.', ...CHARGE },
    BATT_CRT_MAH: { n: 'Critical battery charge', d: 'Remaining charge at which the critical-battery failsafe acts; keep it under the low charge. 0 turns the check off.', ...CHARGE },
    BATT_LOW_TIMER: { n: 'Low battery delay', d: 'How long the voltage must stay under a threshold before the battery failsafe acts.' },
    BATT_FS_LOW_ACT: action('Low', 'low'),
    BATT_FS_CRT_ACT: action('Critical', 'critical'),
    BATT_ARM_VOLT: { n: 'Minimum arming voltage', d: 'Arming is refused while the battery voltage is below this. 0 turns the check off.', u: 'V', r: [0, 100], i: 0.1 },
    BATT_ARM_MAH: { n: 'Minimum arming charge', d: 'Arming is refused while the remaining charge is below this. 0 turns the check off.', u: 'mAh', r: [0, 100000], i: 100 },
  }
}

// Arming checks and the geofence.

const ARMING_CHECK_BITS = choices(`0:All;1:Barometer;2:Compass;3:GPS;4:INS;5:Parameters;6:RC;7:Board Voltage;8:Battery;
  9:Airspeed;10:Logging;11:Switch;12:GPS Config;13:System;14:Mission;15:Rangefinder;16:Proximity;17:Aux Auth;
  18:Visual Odometry;19:FFT`)

// fenceActions: the vehicle's [[value, label]] of FENCE_ACTION; withAltitude: the vehicle has
// altitude fences.
export function safetyParams(fenceActions, withAltitude) {
  return {
    ARMING_CHECK: {
      n: 'Arming checks',
      d: 'Checks that must pass before the vehicle can be armed. Bit 0 runs every check; clearing all bits skips them, which is unsafe outside a test bench.',
      r: [0, 2 ** 20 - 1],
      b: ARMING_CHECK_BITS,
    },
    ARMING_REQUIRE: {
      n: 'Require arming',
      d: 'Whether the vehicle must be armed before its motors run, and what the outputs carry while disarmed.',
      r: [0, 2],
    },
    FENCE_ENABLE: { n: 'Geofence', d: 'Turns the geofence on.', v: DISABLED_ENABLED },
    FENCE_TYPE: { n: 'Fence types', d: 'Which kinds of fence are checked.', b: choices('0:Max Altitude;1:Circle;2:Polygon;3:Floor') },
    FENCE_ACTION: { n: 'Fence action', d: 'What the vehicle does when it breaches the fence.', v: fenceActions },
    FENCE_RADIUS: { n: 'Fence radius', d: 'Radius of the circular fence around home.', u: 'm', r: [0, 100000], i: 10 },
    FENCE_MARGIN: { n: 'Fence margin', d: 'Distance from the fence boundary at which the vehicle already treats it as reached.' },
    ...(withAltitude ? {
      FENCE_ALT_MAX: { n: 'Fence maximum altitude', d: 'Altitude above home the vehicle must not climb past.', u: 'm', r: [0, 10000], i: 10 },
      FENCE_ALT_MIN: { n: 'Fence minimum altitude', d: 'Altitude above home the vehicle must not descend below while the floor fence is active.' },
    } : {}),
  }
}

// GPS receivers and the attitude and position estimator.

export function gpsAndEstimatorParams() {
  return {
    GPS_TYPE: { n: 'First GPS type', d: 'Protocol of the first GPS receiver. A change takes effect after a reboot.', r: [0, 9] },
    GPS_TYPE2: { n: 'Second GPS type', d: 'Protocol of the second GPS receiver. A change takes effect after a reboot.' },
    GPS_AUTO_SWITCH: { n: 'GPS switching', d: 'How the flight controller chooses or blends between two GPS receivers.' },
    GPS_NAVFILTER: { n: 'GPS navigation filter', d: 'The motion model the receiver assumes; airborne models suit most flying vehicles.', r: [0, 8] },
    AHRS_EKF_TYPE: { n: 'Estimator type', d: 'Which extended Kalman filter estimates attitude and position.' },
    AHRS_ORIENTATION: { n: 'Board orientation', d: 'How the flight controller is mounted relative to the vehicle\'s forward direction. A change takes effect after a reboot.' },
    EK2_ENABLE: { n: 'EKF2 enabled', d: 'Whether the second-generation estimator runs. A change takes effect after a reboot.' },
    EK3_ENABLE: { n: 'EKF3 enabled', d: 'Whether the third-generation estimator runs. A change takes effect after a reboot.' },
  }
}

// Onboard logging.

export function loggingParams() {
  return {
    LOG_BITMASK: { n: 'Logged messages', d: 'Which groups of messages are written to the onboard log.', r: [0, 524287] },
    LOG_BACKEND_TYPE: { n: 'Log destinations', d: 'Where log messages go, such as a file on the board or the MAVLink link.', r: [0, 3] },
    LOG_DISARMED: { n: 'Log while disarmed', d: 'Whether the log is also written while the vehicle is disarmed.' },
    LOG_FILE_DSRMROT: { n: 'New log on disarm', d: 'Whether a new log file is started each time the vehicle disarms.' },
    LOG_REPLAY: { n: 'Log for replay', d: 'Whether the extra sensor data needed to replay the estimator offline is logged.' },
    LOG_FILE_BUFSIZE: { n: 'Log file buffer', d: 'Size of the memory buffer for writing the log file.' },
  }
}

// On-screen display: the global settings and, for screens 1 to 6, each element's switch and position.

const OSD_ITEMS = {
  ALTITUDE: 'altitude', ASPEED: 'airspeed', ASPD1: 'first airspeed sensor', ASPD2: 'second airspeed sensor',
  GSPEED: 'ground speed', VSPEED: 'vertical speed', THROTTLE: 'throttle', BAT_VOLT: 'battery voltage',
  BAT2_VLT: 'second battery voltage', RESTVOLT: 'resting battery voltage', AVGCELLV: 'average cell voltage',
  CELLVOLT: 'cell voltage', BATUSED: 'charge used', BAT2USED: 'second battery charge used', CURRENT: 'current',
  CURRENT2: 'second battery current', ESCAMPS: 'ESC current', EFF: 'efficiency', CLIMBEFF: 'climb efficiency',
  RSSI: 'RSSI', LINK_Q: 'link quality', FLTMODE: 'flight mode', SATS: 'satellite count', HDOP: 'HDOP',
  HORIZON: 'artificial horizon', COMPASS: 'compass', GPSLAT: 'latitude', GPSLONG: 'longitude',
  HOME: 'home direction and distance', HEADING: 'heading', PITCH: 'pitch angle', ROLL: 'roll angle',
  DIST: 'distance travelled', XTRACK: 'cross-track error', FENCE: 'fence state', FLTIME: 'flight time',
  CALLSIGN: 'call sign', PLUSCODE: 'plus code', CLK: 'clock', TEMP: 'temperature', ATEMP: 'airspeed sensor temperature',
  BTEMP: 'barometer temperature', ESCTEMP: 'ESC temperature', ESCRPM: 'ESC RPM', RNGF: 'rangefinder distance',
  VTX_PWR: 'video transmitter power', SIDEBARS: 'side bars', ARMING: 'arming state', BATTBAR: 'battery bar',
  HOMEDIR: 'home direction', MESSAGE: 'messages', POWER: 'power',
}
export const OSD_ITEM_KEYS = Object.keys(OSD_ITEMS)

const osdScreenParams = (screen) => ({
  [`OSD${screen}_ENABLE`]: { n: `OSD screen ${screen} enabled`, d: `Whether OSD screen ${screen} can be selected.` },
  ...Object.fromEntries(OSD_ITEM_KEYS.flatMap((key) => {
    const what = OSD_ITEMS[key]
    const base = `OSD${screen}_${key}`
    return [
      [`${base}_EN`, { n: `Screen ${screen} ${what}`, d: `Whether OSD screen ${screen} shows the ${what}.`, v: [[0, 'Hidden'], [1, 'Shown']] }],
      [`${base}_X`, { n: `Screen ${screen} ${what} column`, d: `Character column of the ${what} on OSD screen ${screen}, counted from the left.`, r: [0, 59], i: 1 }],
      [`${base}_Y`, { n: `Screen ${screen} ${what} row`, d: `Character row of the ${what} on OSD screen ${screen}, counted from the top.`, r: [0, 21], i: 1 }],
    ]
  })),
})

const steps = (from, to, increment, extra = {}) => ({ r: [from, to], i: increment, ...extra })
const SCREEN_CHOICE = steps(0, 4, 1)

export function osdParams() {
  return {
    OSD_TYPE: {
      n: 'OSD type', d: 'Which on-screen display device is fitted. A change takes effect after a reboot.',
      v: choices('0:None;1:MAX7456;2:PlayUAV;3:TX Only (Param Export);4:MSP;5:MSP DisplayPort'),
    },
    OSD_FONT: { n: 'OSD font', d: 'Character set drawn on the analog OSD.', v: choices('0:Clarity;1:Clarity Medium;2:BetaFlight;3:Bold;4:Digital') },
    OSD_UNITS: { n: 'OSD units', d: 'Unit system of the values the OSD shows.', v: choices('0:Metric;1:Imperial;2:SI;3:Aviation') },
    OSD_SW_METHOD: { n: 'Screen switch method', d: 'How the OSD screen is chosen from the switch channel.', v: choices('0:RC Channel Switch;1:PWM Value;2:Low to High') },
    OSD_OPTIONS: { n: 'OSD options', d: 'Option flags of the OSD display.', b: choices('0:Decimal Pack;1:Inverted Wind;2:Inverted AH Roll') },
    OSD_H_OFFSET: { n: 'Horizontal offset', d: 'Shifts the whole OSD picture sideways. A change takes effect after a reboot.', ...steps(0, 32, 1) },
    OSD_V_OFFSET: { n: 'Vertical offset', d: 'Shifts the whole OSD picture up or down. A change takes effect after a reboot.', ...steps(0, 16, 1) },
    OSD_MSG_TIME: { n: 'Message time', d: 'How long a message stays on the OSD.', ...steps(1, 20, 1, { u: 's' }) },
    OSD_CELL_COUNT: { n: 'Cell count', d: 'Number of battery cells used for the cell voltage; 0 lets the flight controller work it out.', ...steps(0, 14, 1) },
    OSD_CHAN: { n: 'Screen switch channel', d: 'Input channel that selects the OSD screen; 0 for none.', ...steps(0, 16, 1) },
    OSD_ARM_SCR: { n: 'Armed screen', d: 'Screen shown when the vehicle arms; 0 keeps the current one.', ...SCREEN_CHOICE },
    OSD_DSARM_SCR: { n: 'Disarmed screen', d: 'Screen shown when the vehicle disarms; 0 keeps the current one.', ...SCREEN_CHOICE },
    OSD_FS_SCR: { n: 'Failsafe screen', d: 'Screen shown during a failsafe; 0 keeps the current one.', ...SCREEN_CHOICE },
    OSD_BTN_DELAY: { n: 'Button delay', d: 'Button delay of the OSD parameter menus.', ...steps(0, 3000, 100, { u: 'ms' }) },
    OSD_W_AVGCELLV: { n: 'Average cell voltage warning', d: 'Average cell voltage below which the OSD shows it as a warning.', ...steps(0, 5, 0.01, { u: 'V' }) },
    OSD_W_RESTVOLT: { n: 'Resting voltage warning', d: 'Resting cell voltage below which the OSD shows it as a warning.', ...steps(0, 5, 0.01, { u: 'V' }) },
    OSD_W_BATVOLT: { n: 'Battery voltage warning', d: 'Battery voltage below which the OSD shows it as a warning.', ...steps(0, 100, 0.1, { u: 'V' }) },
    OSD_W_RSSI: { n: 'RSSI warning', d: 'Signal strength below which the OSD shows it as a warning.', ...steps(0, 99, 1, { u: '%' }) },
    OSD_W_NSAT: { n: 'Satellite count warning', d: 'Number of satellites below which the OSD shows it as a warning.', ...steps(0, 30, 1) },
    OSD_W_TERR: { n: 'Terrain data warning', d: 'Warning level of the OSD for terrain data.', ...steps(-1, 1, 1) },
    ...Object.assign({}, ...range(1, 6).map(osdScreenParams)),
  }
}

// Remote ID module.

export function remoteIdParams() {
  return {
    DID_ENABLE: { n: 'Remote ID', d: 'Turns the Remote ID support of the flight controller on.', v: DISABLED_ENABLED },
    DID_MAVPORT: { n: 'Remote ID MAVLink port', d: 'Serial port over which a MAVLink Remote ID module is connected.', v: choices('0:None;1:Serial 1;2:Serial 2') },
    DID_CANDRIVER: { n: 'Remote ID CAN driver', d: 'CAN driver over which a DroneCAN Remote ID module is connected.', v: choices('0:None;1:CAN 1;2:CAN 2') },
    DID_OPTIONS: { n: 'Remote ID options', d: 'Option flags of the Remote ID support.' },
    DID_BARO_ACC: { n: 'Remote ID barometer accuracy', d: 'Accuracy of the barometric altitude that the Remote ID messages report.' },
  }
}
