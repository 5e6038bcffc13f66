// Setup sets whose parameters follow what the vehicle booted with, as extraAfterReboot rules of the
// parameter server: a copter fresh from the box (FRAME_CLASS 0) has no motor parameters until a
// frame class is written and the vehicle reboots; a plane with Q_ENABLE 1 or 2 boots with the
// QuadPlane set.
//   addParamServer(vehicle, unsetCopter())
//   addParamServer(vehicle, { set: 'plane', extraAfterReboot: quadPlaneAfterReboot() })

import { buildSetupSet, MAV_PARAM_TYPE } from './params.mjs'

const { INT8, INT16, REAL32 } = MAV_PARAM_TYPE

// The motor mixer's parameters exist only for a frame class the firmware builds a mixer for.
const FRAME_DEPENDENT = /^MOT_/

// The 'copter' set with FRAME_CLASS 0 and its motor parameters held back until a frame is set.
export function unsetCopter({ count } = {}) {
  const all = buildSetupSet('copter', count)
  const motors = all.filter((p) => FRAME_DEPENDENT.test(p.name))
  const set = all.filter((p) => !FRAME_DEPENDENT.test(p.name)).map((p) => (p.name === 'FRAME_CLASS' ? { ...p, value: 0 } : p))
  return { set, extraAfterReboot: { when: { FRAME_CLASS: (value) => value !== 0 }, params: motors } }
}

const QUADPLANE = [
  [REAL32, 'Q_ASSIST_SPEED', 0], [INT8, 'Q_ASSIST_ANGLE', 30], [INT16, 'Q_TRANSITION_MS', 5000], [INT16, 'Q_BACKTRANS_MS', 3000],
  [INT8, 'Q_TRAN_PIT_MAX', 3], [REAL32, 'Q_TRANS_DECEL', 2], [INT8, 'Q_FWD_THR_USE', 2], [REAL32, 'Q_BCK_PIT_LIM', 10],
  [REAL32, 'Q_PILOT_SPD_UP', 2.5], [REAL32, 'Q_PILOT_SPD_DN', 0], [REAL32, 'Q_PILOT_ACCEL_Z', 2.5], [REAL32, 'Q_A_ANGLE_MAX', 30],
  [REAL32, 'Q_LOIT_BRK_DELAY', 1], [REAL32, 'Q_M_SPIN_MIN', 0.15], [REAL32, 'Q_M_SPIN_MAX', 0.95], [REAL32, 'Q_M_SLEW_UP_TIME', 0],
  [REAL32, 'Q_M_SLEW_DN_TIME', 0], [REAL32, 'Q_VFWD_ALT', 0], [REAL32, 'Q_WP_SPD_UP', 2.5], [REAL32, 'Q_WP_SPD_DN', 1.5],
  [INT8, 'Q_RTL_MODE', 0], [INT16, 'Q_RTL_ALT', 15], [REAL32, 'Q_LAND_FINAL_SPD', 0.5], [REAL32, 'Q_LAND_FINAL_ALT', 6],
  [INT8, 'Q_FRAME_CLASS', 1], [INT8, 'Q_FRAME_TYPE', 1], [INT8, 'Q_M_PWM_TYPE', 0], [INT16, 'Q_M_PWM_MIN', 1000],
  [INT16, 'Q_M_PWM_MAX', 2000], [INT8, 'Q_TAILSIT_ENABLE', 0], [INT8, 'Q_TILT_ENABLE', 0], [INT16, 'Q_OPTIONS', 0],
]

// The rule that brings a quad plane's parameters (a set with Q_ENABLE, such as 'plane').
export function quadPlaneAfterReboot() {
  return { when: { Q_ENABLE: [1, 2] }, params: QUADPLANE.map(([type, name, value]) => ({ name, type, value })) }
}
