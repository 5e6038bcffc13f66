// What the PX4 setup page shows: its tabs and their parameter forms from one table, which tabs and
// sections a vehicle has, the airframe catalogue, the motors offered to the motor test, and the
// page's reboot.
//
//   visibleTabs((name) => params.has(name))   // [{ id, labelKey, sections: [{ titleKey, fields }] }]
//   airframeOf(4001)                          // { id: 4001, name: 'Generic Quadcopter X', group: 'multirotor' }
//   rotorCount(6)                             // 6 motor buttons; 0 or 16 give 8
export const FIRST_TAB = 'frame'
export const MOTOR_TEST_TAB = 'motorTest'
export const CUSTOM_ID = Object.freeze({ min: 0, max: 9999999 })
export const MOTOR_TEST = Object.freeze({
  throttle: { min: 0, max: 100, step: 1, initial: 5 },
  duration: { min: 1, max: 10, step: 1, initial: 2 },
  maxMotors: 12,
  fallbackMotors: 8,
})

// Airframes by group, as SYS_AUTOSTART numbers them.
export const PX4_AIRFRAMES = Object.freeze([
  group('multirotor', 'Multi-rotor', [
    [4001, 'Generic Quadcopter X'], [4011, 'DJI F330 Quadcopter'], [4012, 'DJI F450 Quadcopter'], [4015, 'HolyBro X500 V2'],
    [4017, 'HolyBro S500 V2'], [4018, 'ARK Pi6X Flow'], [4040, 'Reptile Dragon 2 (RD2)'], [4050, 'Lumenier QAV250'],
    [5001, 'Generic Quadcopter Wide'], [6001, 'Generic Hexacopter X'], [6011, 'HolyBro X650 Hexacopter'],
    [7001, 'Generic Hexacopter Coax'], [8001, 'Generic Octocopter X'], [8004, 'HolyBro X800 Octocopter'],
  ]),
  group('fixedWing', 'Fixed-wing', [
    [1001, 'Generic Plane (Standard)'], [1100, 'Bormatec Maja'], [1101, 'Mini Talon'], [1106, 'Phantom FPV Flying Wing'],
    [2100, 'Generic Plane (Flying Wing)'],
  ]),
  group('vtol', 'VTOL', [
    [13000, 'Generic VTOL Tailsitter Duo'], [13002, 'Generic VTOL Tiltrotor'], [13013, 'Generic Standard VTOL'],
    [14001, 'Generic Quad VTOL'], [11001, 'Generic Tailsitter VTOL'],
  ]),
  group('rover', 'Rover', [[12001, 'Generic Ground Rover'], [12002, 'Aion Robotics R1'], [12100, 'Differential Rover']]),
  group('submarine', 'Submarine', [[13050, 'BlueROV2 Heavy'], [13051, 'Generic UUV (X-frame)']]),
  group('simulation', 'Simulation (HIL/SITL)', [
    [50000, 'HIL Quadcopter (X)'], [50001, 'SITL Quad (gz_x500)'], [50002, 'HIL Plane'], [50003, 'SITL Plane (rc_cessna)'],
  ]),
])

const AIRFRAMES_BY_ID = new Map(PX4_AIRFRAMES.flatMap((g) => g.airframes.map((a) => [a.id, a])))

// The tabs, each with its sections and fields; a section without a title is the tab's only one.
export const PX4_TABS = Object.freeze([
  tab('frame', [section(null, [])]),
  tab('modes', [section(null, [
    enumField('RC_MAP_FLTMODE', 'modeChannel'),
    ...[1, 2, 3, 4, 5, 6].map((n) => enumField(`COM_FLTMODE${n}`, 'slot', { n })),
  ])]),
  tab('failsafe', [
    section('failsafe', [
      enumField('NAV_RCL_ACT', 'rcLossAction'),
      enumField('NAV_DLL_ACT', 'datalinkLossAction'),
      numberField('COM_RC_LOSS_T', 'rcLossTimeout', 0, 35, 0.5, 's'),
      numberField('COM_DL_LOSS_T', 'datalinkLossTimeout', 5, 300, 1, 's'),
      numberField('FD_FAIL_R', 'maxRoll', 0, 180, 1, '°'),
      numberField('FD_FAIL_P', 'maxPitch', 0, 180, 1, '°'),
    ]),
    section('geofence', [
      enumField('GF_ACTION', 'violationAction'),
      numberField('GF_MAX_HOR_DIST', 'maxHorizontal', 0, 10000, 10, 'm'),
      numberField('GF_MAX_VER_DIST', 'maxVertical', 0, 10000, 10, 'm'),
    ]),
    section('returnMode', [
      numberField('RTL_RETURN_ALT', 'returnAltitude', 0, 150, 5, 'm'),
      numberField('RTL_DESCEND_ALT', 'descentAltitude', 0, 100, 1, 'm'),
      numberField('RTL_LAND_DELAY', 'landDelay', -1, 300, 1, 's'),
    ]),
  ]),
  tab('mission', [section(null, [
    numberField('MIS_TAKEOFF_ALT', 'takeoffAltitude', 0, 100, 0.5, 'm'),
    numberField('MIS_DIST_1WP', 'maxDistFirstWp', -1, 100000, 50, 'm'),
    numberField('COM_DISARM_LAND', 'autoDisarm', 0, 30, 0.5, 's'),
  ])]),
  tab('ekf', [
    section('sensorAiding', [
      enumField('EKF2_HGT_REF', 'heightReference'),
      numberField('EKF2_GPS_CHECK', 'gpsCheck', 0, 4095, 1),
      numberField('EKF2_NOAID_TOUT', 'deadReckoning', 500000, 10000000, 100000, 'µs'),
      numberField('EKF2_REQ_NSATS', 'requiredSatellites', 4, 12, 1),
    ]),
    section('noiseGates', [
      numberField('EKF2_GYR_NOISE', 'gyroNoise', 0.0001, 0.1, 0.0001, 'rad/s'),
      numberField('EKF2_ACC_NOISE', 'accelNoise', 0.01, 1, 0.001, 'm/s²'),
      numberField('EKF2_GYR_B_NOISE', 'gyroBiasNoise', 0, 0.01, 0.0001, 'rad/s²'),
      numberField('EKF2_ACC_B_NOISE', 'accelBiasNoise', 0, 0.01, 0.001, 'm/s³'),
      numberField('EKF2_BARO_NOISE', 'baroNoise', 0.01, 15, 0.1, 'm'),
      numberField('EKF2_BARO_GATE', 'baroGate', 1, 100, 0.5, 'SD'),
      numberField('EKF2_GPS_P_NOISE', 'gpsPosNoise', 0.01, 10, 0.05, 'm'),
      numberField('EKF2_GPS_V_NOISE', 'gpsVelNoise', 0.01, 5, 0.01, 'm/s'),
      numberField('EKF2_GPS_P_GATE', 'gpsPosGate', 1, 100, 0.5, 'SD'),
      numberField('EKF2_GPS_V_GATE', 'gpsVelGate', 1, 100, 0.5, 'SD'),
      numberField('EKF2_MAG_NOISE', 'magNoise', 0.001, 1, 0.001, 'gauss'),
      numberField('EKF2_HEAD_NOISE', 'headingNoise', 0.01, 1, 0.01, 'rad'),
      numberField('EKF2_MAG_GATE', 'magGate', 1, 100, 0.5, 'SD'),
    ]),
  ]),
  tab('telemetry', [section(null, [0, 1, 2].flatMap((i) => [
    enumField(`MAV_${i}_MODE`, 'mavMode', { i }),
    numberField(`MAV_${i}_RATE`, 'mavRate', 0, 100000, 100, 'B/s', { i }),
  ]))]),
  tab('osd', [section(null, [
    numberField('OSD_LOG_LEVEL', 'logLevel', 0, 6, 1),
    numberField('OSD_DWELL_TIME', 'dwellTime', 100, 10000, 100),
    numberField('OSD_SCROLL_RATE', 'scrollRate', 100, 1000, 50),
    numberField('OSD_CH_HEIGHT', 'crosshairHeight', -8, 8, 1),
    numberField('OSD_RC_STICK', 'rcStick', 0, 1, 1),
    numberField('OSD_SYMBOLS', 'symbolSet', 0, 4194303, 1),
  ])]),
  tab(MOTOR_TEST_TAB, [section(null, [])]),
])

// The tabs the vehicle has something for, each with only the sections and fields it has: the frame
// tab with SYS_AUTOSTART, a form tab with any of its fields, the motor test always.
export function visibleTabs(has) {
  return PX4_TABS.flatMap((t) => {
    if (t.id === MOTOR_TEST_TAB) return [t]
    if (t.id === FIRST_TAB) return has('SYS_AUTOSTART') ? [t] : []
    const sections = t.sections
      .map((s) => ({ ...s, fields: s.fields.filter((f) => has(f.param)) }))
      .filter((s) => s.fields.length > 0)
    return sections.length ? [{ ...t, sections }] : []
  })
}

// The chosen tab while the vehicle has it, else the first one shown.
export function shownTab(tabs, chosen) {
  return tabs.some((t) => t.id === chosen) ? chosen : (tabs[0]?.id ?? MOTOR_TEST_TAB)
}

// An enum field is a select only over the metadata's values; without any it is a number field.
export function fieldKind(field, values) {
  return field.kind === 'enum' && values?.length ? 'enum' : 'number'
}

export function airframeOf(value) {
  if (value === undefined || value === null || !Number.isFinite(Number(value))) return null
  return AIRFRAMES_BY_ID.get(Math.round(Number(value))) ?? null
}

// The custom airframe number typed: a whole number within 0..9999999, else null (ignored).
export function customAirframeId(input) {
  const text = String(input ?? '').trim()
  if (!/^[-\u2212]?\d+$/.test(text)) return null
  const value = Number(text.replace('\u2212', '-'))
  return value >= CUSTOM_ID.min && value <= CUSTOM_ID.max ? value : null
}

// Motors the test offers: CA_ROTOR_COUNT when it is 1 to 12, else 8.
export function rotorCount(value) {
  const n = Number(value)
  if (!Number.isInteger(n) || n < 1 || n > MOTOR_TEST.maxMotors) return MOTOR_TEST.fallbackMotors
  return n
}

// "Reboot FC": refused while armed, else confirmed and then the reboot-and-wait, after which the
// parameters are read again (a new airframe brings its own). Resolves true once the reboot has been
// started. dialog: useDialog(); startReboot: useRebootWait().startReboot; parameters: the store.
export async function rebootFromPx4Page({ connected, isArmed, dialog, t, startReboot, parameters }) {
  const refuse = async () => {
    await dialog.alert(t('px4Setup.frame.armedNoReboot'), { title: t('px4Setup.frame.reboot'), variant: 'warning' })
    return false
  }
  if (connected() && isArmed()) return refuse()
  const go = await dialog.confirm(t('px4Setup.frame.rebootConfirm'), { title: t('px4Setup.frame.reboot'), confirmText: t('px4Setup.frame.reboot'), variant: 'warning' })
  if (!go) return false
  // The vehicle may have armed while the question was open.
  if (isArmed()) return refuse()
  startReboot({ onComplete: () => (parameters.loading ? undefined : parameters.refresh()) })
  return true
}

function group(id, name, airframes) {
  return Object.freeze({ id, name, airframes: Object.freeze(airframes.map(([airframeId, airframeName]) => Object.freeze({ id: airframeId, name: airframeName, group: id }))) })
}

function tab(id, sections) {
  return Object.freeze({ id, labelKey: `px4Setup.tabs.${id}`, sections })
}

function section(id, fields) {
  return Object.freeze({ id, titleKey: id ? `px4Setup.sections.${id}` : null, fields })
}

function enumField(param, label, labelArgs) {
  return Object.freeze({ param, labelKey: `px4Setup.fields.${label}`, labelArgs, kind: 'enum' })
}

function numberField(param, label, min, max, step, unit = '', labelArgs) {
  return Object.freeze({ param, labelKey: `px4Setup.fields.${label}`, labelArgs, kind: 'number', min, max, step, unit })
}
