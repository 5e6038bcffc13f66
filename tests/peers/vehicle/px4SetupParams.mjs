// A PX4 quadcopter X (airframe 4001) as its owner set it up: mode switch on channel 5 with six
// modes, return on radio loss, a geofence that warns, the estimator's and MAVLink's usual values and
// an OSD chip. The named parameters of the parameter server's 'px4-quad' set (params.mjs), which
// pads them with the generated PX4 names.
//
//   px4QuadParams()   // [{ name, type, value, default? }]

// PX4 stores every number as INT32 or REAL32 (MAV_PARAM_TYPE).
const INT32 = 6
const REAL32 = 9

const i32 = (name, value, defaultValue) => param(INT32, name, value, defaultValue)
const f32 = (name, value, defaultValue) => param(REAL32, name, value, defaultValue)

function param(type, name, value, defaultValue) {
  return { name, type, value, ...(defaultValue === undefined ? {} : { default: defaultValue }) }
}

// COM_FLTMODEn: Position, Altitude, Stabilized, Mission, Return, Land.
const FLIGHT_MODES = [2, 1, 8, 3, 5, 11]

export function px4QuadParams() {
  return [
    i32('SYS_AUTOSTART', 4001, 0), i32('CA_AIRFRAME', 0), i32('CA_ROTOR_COUNT', 4, 0),
    i32('RC_MAP_FLTMODE', 5, 0), ...FLIGHT_MODES.map((mode, i) => i32(`COM_FLTMODE${i + 1}`, mode, -1)),
    i32('NAV_RCL_ACT', 2), i32('NAV_DLL_ACT', 0), f32('COM_RC_LOSS_T', 0.5), i32('COM_DL_LOSS_T', 10),
    i32('FD_FAIL_R', 60), i32('FD_FAIL_P', 60),
    i32('GF_ACTION', 1), f32('GF_MAX_HOR_DIST', 300, 0), f32('GF_MAX_VER_DIST', 120, 0),
    f32('RTL_RETURN_ALT', 60), f32('RTL_DESCEND_ALT', 30), f32('RTL_LAND_DELAY', 0),
    f32('MIS_TAKEOFF_ALT', 2.5), f32('MIS_DIST_1WP', 900), f32('COM_DISARM_LAND', 2),
    i32('EKF2_HGT_REF', 1), i32('EKF2_GPS_CHECK', 245), i32('EKF2_NOAID_TOUT', 5000000), i32('EKF2_REQ_NSATS', 6),
    f32('EKF2_GYR_NOISE', 0.015), f32('EKF2_ACC_NOISE', 0.35), f32('EKF2_GYR_B_NOISE', 0.001), f32('EKF2_ACC_B_NOISE', 0.003),
    f32('EKF2_BARO_NOISE', 3.5), f32('EKF2_BARO_GATE', 5), f32('EKF2_GPS_P_NOISE', 0.5), f32('EKF2_GPS_V_NOISE', 0.3),
    f32('EKF2_GPS_P_GATE', 5), f32('EKF2_GPS_V_GATE', 5), f32('EKF2_MAG_NOISE', 0.05), f32('EKF2_HEAD_NOISE', 0.3),
    f32('EKF2_MAG_GATE', 3),
    i32('MAV_0_MODE', 0), i32('MAV_0_RATE', 1200), i32('MAV_1_MODE', 2), i32('MAV_1_RATE', 0), i32('MAV_2_MODE', 0), i32('MAV_2_RATE', 0),
    i32('OSD_LOG_LEVEL', 3), i32('OSD_DWELL_TIME', 500), i32('OSD_SCROLL_RATE', 125), i32('OSD_CH_HEIGHT', 0),
    i32('OSD_RC_STICK', 1), i32('OSD_SYMBOLS', 16383),
  ]
}
