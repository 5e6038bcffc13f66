// The vehicle's control loops as a cascade of stages: which table a vehicle uses, which stages and
// slots it has, and how a stage's items are grouped for the slider sections.

// Slot -> parameter name suffix of a full PID axis.
const FULL_SLOTS = {
  p: '_P', i: '_I', d: '_D', ff: '_FF', imax: '_IMAX', fltd: '_FLTD', flte: '_FLTE', fltt: '_FLTT',
  smax: '_SMAX', dff: '_D_FF', pdmx: '_PDMX', ntf: '_NTF', nef: '_NEF',
}
const VELOCITY_SLOTS = ['p', 'i', 'd', 'ff', 'imax', 'fltd', 'flte']

const suffixed = (prefix, slots) => Object.fromEntries(slots.map((slot) => [slot, `${prefix}${FULL_SLOTS[slot]}`]))
const full = (axis, prefix) => ({ axis, params: suffixed(prefix, Object.keys(FULL_SLOTS)) })
const velocity = (axis, prefix) => ({ axis, params: suffixed(prefix, VELOCITY_SLOTS) })
const pOnly = (axis, name) => ({ axis, params: { p: name } })
const slots = (axis, params) => ({ axis, params })
const stage = (id, kind, axes, extra = [], nameId = id) => ({ id, nameKey: `pidTuning.stages.${nameId}`, kind, axes, extra })
const list = (text) => text.trim().split(/\s+/)

const ROLL_PITCH_YAW = (name) => [['roll', name('RLL', 'ROLL')], ['pitch', name('PIT', 'PITCH')], ['yaw', name('YAW', 'YAW')]]

function copterLike({ angleExtra, rateExtra, posZExtra }) {
  return [
    stage('angle', 'angle', ROLL_PITCH_YAW((a) => `ATC_ANG_${a}_P`).map(([axis, name]) => pOnly(axis, name)), angleExtra),
    stage('rate', 'rate', ROLL_PITCH_YAW((a) => `ATC_RAT_${a}`).map(([axis, prefix]) => full(axis, prefix)), rateExtra),
    stage('pos_z', 'position', [pOnly('altitude', 'PSC_D_POS_P')], posZExtra),
    stage('vel_z', 'velocity', [velocity('climb', 'PSC_D_VEL')]),
    stage('acc_z', 'acceleration', [full('accel_z', 'PSC_D_ACC')]),
    stage('pos_xy', 'position', [pOnly('horizontal', 'PSC_NE_POS_P')],
      list('PSC_ANGLE_MAX PSC_JERK_NE LOIT_ANG_MAX LOIT_SPEED_MS LOIT_ACC_MAX_M LOIT_BRK_ACC_M LOIT_BRK_JRK_M LOIT_BRK_DELAY')),
    stage('vel_xy', 'velocity', [velocity('horizontal', 'PSC_NE_VEL')]),
  ]
}

const PLANE = [
  stage('rate_fw', 'rate', [full('roll', 'RLL_RATE'), full('pitch', 'PTCH_RATE'), full('yaw', 'YAW_RATE')],
    list('ACRO_ROLL_RATE ACRO_PITCH_RATE ACRO_YAW_RATE ACRO_LOCKING')),
  stage('servo', 'servo', [
    slots('roll', { tau: 'RLL2SRV_TCONST', rmax: 'RLL2SRV_RMAX' }),
    slots('pitch', { tau: 'PTCH2SRV_TCONST', rmaxUp: 'PTCH2SRV_RMAX_UP', rmaxDn: 'PTCH2SRV_RMAX_DN' }),
    slots('yaw', { damp: 'YAW2SRV_DAMP', int: 'YAW2SRV_INT', imax: 'YAW2SRV_IMAX' }),
  ], list('KFF_RDDRMIX KFF_THR2PTCH STAB_PITCH_DOWN PTCH2SRV_RLL PTCH_LIM_MAX_DEG PTCH_LIM_MIN_DEG PTCH_TRIM_DEG')),
  stage('tecs', 'energy', [slots('energy', { tau: 'TECS_TIME_CONST', p: 'TECS_INTEG_GAIN', d: 'TECS_THR_DAMP', damp: 'TECS_PTCH_DAMP' })],
    list('TECS_CLMB_MAX TECS_SINK_MIN TECS_SINK_MAX TECS_PITCH_MAX TECS_PITCH_MIN TECS_VERT_ACC TECS_SPDWEIGHT TECS_RLL2THR')),
  stage('navl1', 'navigation', [slots('xtrack', { tau: 'NAVL1_PERIOD', damp: 'NAVL1_DAMPING', i: 'NAVL1_XTRACK_I' })], ['NAVL1_LIM_BANK']),
]

export const PID_STAGES = {
  copter: copterLike({
    angleExtra: list(`ATC_ANG_LIM_TC ATC_INPUT_TC ATC_ANGLE_MAX ATC_ANGLE_BOOST ATC_ACC_R_MAX ATC_ACC_P_MAX ATC_ACC_Y_MAX
      ATC_HOVR_ROL_TRM PILOT_Y_RATE PILOT_Y_EXPO PILOT_Y_RATE_TC`),
    rateExtra: list(`ATC_RATE_FF_ENAB ATC_RATE_R_MAX ATC_RATE_P_MAX ATC_RATE_Y_MAX ATC_RATE_WPY_MAX ATC_THR_MIX_MIN
      ATC_THR_MIX_MAN ATC_THR_MIX_MAX ATC_THR_G_BOOST ATC_RAT_RLL_ILMI ATC_RAT_PIT_ILMI ATC_RAT_YAW_ILMI ATC_LAND_R_MULT
      ATC_LAND_P_MULT ATC_LAND_Y_MULT ATC_PIRO_COMP`),
    posZExtra: list('PSC_JERK_D PILOT_ACC_Z PILOT_SPD_UP PILOT_SPD_DN PILOT_THR_FILT PILOT_TKO_ALT_M'),
  }),
  sub: copterLike({
    angleExtra: list('ATC_ANG_LIM_TC ATC_INPUT_TC ATC_ANGLE_MAX ATC_ANGLE_BOOST ATC_ACC_R_MAX ATC_ACC_P_MAX ATC_ACC_Y_MAX'),
    rateExtra: list(`ATC_RATE_FF_ENAB ATC_RATE_R_MAX ATC_RATE_P_MAX ATC_RATE_Y_MAX ATC_RATE_WPY_MAX ATC_THR_MIX_MIN
      ATC_THR_MIX_MAN ATC_THR_MIX_MAX ATC_RAT_RLL_FILT ATC_RAT_PIT_FILT ATC_RAT_YAW_FILT`),
    posZExtra: list('PSC_JERK_D PILOT_ACCEL_Z PILOT_SPEED_UP PILOT_SPEED_DN PILOT_THR_FILT PILOT_SPEED'),
  }),
  plane: PLANE,
  plane_q: [
    stage('q_angle', 'angle', ROLL_PITCH_YAW((a) => `Q_A_ANG_${a}_P`).map(([axis, name]) => pOnly(axis, name)),
      list(`Q_A_ANG_LIM_TC Q_A_INPUT_TC Q_A_ANGLE_MAX Q_A_ANGLE_BOOST Q_A_ACC_R_MAX Q_A_ACC_P_MAX Q_A_ACC_Y_MAX
        Q_A_LAND_R_MULT Q_A_LAND_P_MULT Q_A_LAND_Y_MULT Q_TRANSITION_MS Q_VFWD_GAIN Q_VFWD_ALT`)),
    stage('q_rate', 'rate', ROLL_PITCH_YAW((a) => `Q_A_RAT_${a}`).map(([axis, prefix]) => full(axis, prefix)),
      list(`Q_A_RATE_FF_ENAB Q_A_RATE_R_MAX Q_A_RATE_P_MAX Q_A_RATE_Y_MAX Q_A_RATE_WPY_MAX Q_A_THR_MIX_MIN Q_A_THR_MIX_MAX
        Q_A_THR_MIX_MAN Q_A_THR_G_BOOST`)),
    stage('q_pos_z', 'position', [pOnly('altitude', 'Q_P_D_POS_P')], list('Q_P_JERK_D Q_PILOT_ACCEL_Z Q_PILOT_SPD_UP Q_PILOT_SPD_DN')),
    stage('q_vel_z', 'velocity', [velocity('climb', 'Q_P_D_VEL')]),
    stage('q_acc_z', 'acceleration', [full('accel_z', 'Q_P_D_ACC')]),
    stage('q_pos_xy', 'position', [pOnly('horizontal', 'Q_P_NE_POS_P')], list('Q_P_ANGLE_MAX Q_P_JERK_NE Q_WP_SPD Q_WP_ACC Q_WP_RADIUS_M')),
    stage('q_vel_xy', 'velocity', [velocity('horizontal', 'Q_P_NE_VEL')]),
    ...PLANE,
  ],
  rover: [
    stage('steer_ang', 'angle', [pOnly('steer', 'ATC_STR_ANG_P')], list('ATC_STR_ACC_MAX ATC_STR_DEC_MAX ATC_TURN_MAX_G')),
    stage('steer_rate', 'rate', [full('steer', 'ATC_STR_RAT')], ['ATC_STR_RAT_MAX']),
    stage('speed', 'rate', [full('speed', 'ATC_SPEED')],
      list('CRUISE_SPEED CRUISE_THROTTLE ATC_ACCEL_MAX ATC_DECEL_MAX ATC_BRAKE ATC_STOP_SPEED')),
    stage('pos', 'position', [pOnly('horizontal', 'PSC_POS_P')],
      list('WP_SPEED WP_RADIUS WP_ACCEL WP_JERK PIVOT_TURN_ANGLE PIVOT_TURN_RATE WP_PIVOT_ANGLE WP_PIVOT_RATE WP_PIVOT_DELAY'), 'pos_xy'),
    stage('vel', 'velocity', [velocity('horizontal', 'PSC_VEL')], [], 'vel_xy'),
    stage('balance', 'rate', [full('balance', 'ATC_BAL')], list('ATC_BAL_PIT_FF ATC_BAL_LIM_TC ATC_BAL_LIM_THR')),
    stage('sail', 'rate', [full('sail', 'ATC_SAIL')]),
  ],
  tracker: [
    stage('servo', 'rate', [full('pitch', 'PITCH2SRV'), full('yaw', 'YAW2SRV')],
      list('PITCH_SLEW_TIME YAW_SLEW_TIME PITCH_TRIM YAW_TRIM YAW_RANGE PITCH_MIN PITCH_MAX')),
    stage('onoff', 'rate', [slots('pitch', { rmax: 'ONOFF_PITCH_RATE' }), slots('yaw', { rmax: 'ONOFF_YAW_RATE' })],
      list('ONOFF_PITCH_MINT ONOFF_YAW_MINT MIN_REVERSE_TIME')),
    stage('scan', 'rate', [slots('pitch', { rmax: 'SCAN_SPEED_PIT' }), slots('yaw', { rmax: 'SCAN_SPEED_YAW' })]),
  ],
  copter_px4: [
    stage('angle', 'angle', [pOnly('roll', 'MC_ROLL_P'), pOnly('pitch', 'MC_PITCH_P'), pOnly('yaw', 'MC_YAW_P')], ['MC_YAW_WEIGHT', 'MC_AIRMODE']),
    stage('rate', 'rate', [full('roll', 'MC_ROLLRATE'), full('pitch', 'MC_PITCHRATE'), full('yaw', 'MC_YAWRATE')],
      ['MC_ROLLRATE_K', 'MC_PITCHRATE_K', 'MC_YAWRATE_K']),
    stage('pos_z', 'position', [pOnly('altitude', 'MPC_Z_P')],
      list('MPC_TKO_RAMP_T MPC_LAND_SPEED MPC_TKO_SPEED MPC_Z_VEL_MAX_UP MPC_Z_VEL_MAX_DN')),
    stage('vel_z', 'velocity', [slots('climb', { p: 'MPC_Z_VEL_P_ACC', i: 'MPC_Z_VEL_I_ACC', d: 'MPC_Z_VEL_D_ACC' })]),
    stage('pos_xy', 'position', [pOnly('horizontal', 'MPC_XY_P')], list('MPC_XY_VEL_MAX MPC_XY_CRUISE MPC_HOLD_MAX_XY MPC_ACC_HOR_MAX')),
    stage('vel_xy', 'velocity', [slots('horizontal', { p: 'MPC_XY_VEL_P_ACC', i: 'MPC_XY_VEL_I_ACC', d: 'MPC_XY_VEL_D_ACC' })]),
  ],
  plane_px4: [
    stage('angle', 'angle', [slots('roll', { p: 'FW_R_TC' }), slots('pitch', { p: 'FW_P_TC' })], list('FW_R_LIM FW_P_LIM_MIN FW_P_LIM_MAX FW_PSP_OFF')),
    stage('rate_fw', 'rate', [full('roll', 'FW_RR'), full('pitch', 'FW_PR'), full('yaw', 'FW_YR')], list('FW_AIRSPD_MIN FW_AIRSPD_TRIM FW_AIRSPD_MAX')),
  ],
}

export const SLOT_ORDER = ['p', 'i', 'd', 'ff', 'tau', 'imax', 'smax', 'pdmx', 'rmax', 'rmaxUp', 'rmaxDn', 'damp', 'int', 'fltt', 'flte', 'fltd', 'dff', 'ntf', 'nef']

export const SLOT_GROUPS = [
  { id: 'core', slots: ['p', 'i', 'd', 'ff', 'tau'] },
  { id: 'limits', slots: ['imax', 'smax', 'pdmx', 'rmax', 'rmaxUp', 'rmaxDn', 'damp', 'int'] },
  { id: 'filters', slots: ['fltt', 'flte', 'fltd'] },
  { id: 'advanced', slots: ['dff', 'ntf', 'nef'] },
  { id: 'extra', slots: ['extra'] },
]

const AUTOPILOT_PX4 = 12
const ARDUPILOT_KEYS = new Set(['copter', 'rover', 'sub', 'tracker'])

// autopilot: MAV_AUTOPILOT; vehicleType: the telemetry's family; qEnable: Q_ENABLE's value, if any.
export function vehicleKeyOf({ autopilot, vehicleType, qEnable }) {
  if (autopilot === AUTOPILOT_PX4) return vehicleType === 'plane' ? 'plane_px4' : 'copter_px4'
  if (vehicleType === 'plane') return qEnable > 0 ? 'plane_q' : 'plane'
  return ARDUPILOT_KEYS.has(vehicleType) ? vehicleType : 'copter'
}

// has(name): whether the vehicle has the parameter; listEmpty: no parameters read yet (then every
// stage and slot is shown, so the page has a shape before the list arrives).
export function visibleStages(key, { has, listEmpty }) {
  const stages = PID_STAGES[key] ?? []
  if (listEmpty) return stages
  return stages.filter((s) => s.axes.some((axis) => Object.values(axis.params).some(has)))
}

// The stage to show: the chosen one while it is visible, else the first.
export function selectedStageOf(stages, chosenId) {
  return stages.find((s) => s.id === chosenId) ?? stages[0] ?? null
}

// Groups of {slot, param} in slot order, extras last; groups without an item are left out.
export function stageItemGroups(stage, axis, { has, listEmpty }) {
  if (!stage) return []
  const shown = (name) => listEmpty || has(name)
  const bySlot = Object.entries(axis?.params ?? {}).filter(([, name]) => shown(name))
  bySlot.sort(([a], [b]) => SLOT_ORDER.indexOf(a) - SLOT_ORDER.indexOf(b))
  const extras = stage.extra.filter(shown).map((param) => ({ slot: 'extra', param }))
  const items = [...bySlot.map(([slot, param]) => ({ slot, param })), ...extras]
  return SLOT_GROUPS
    .map((group) => ({ id: group.id, labelKey: `pidTuning.groups.${group.id}`, items: items.filter((item) => group.slots.includes(item.slot)) }))
    .filter((group) => group.items.length > 0)
}

const ATTITUDE_AXES = new Set(['roll', 'pitch', 'yaw'])
const ACCEL_AXES = new Set(['climb', 'altitude', 'accel_z'])

// The PID_TUNING axis a stage's axis reports on, or null.
export function pidTuningAxisOf(stage, axis) {
  if (!stage || !axis) return null
  if ((stage.kind === 'angle' || stage.kind === 'rate') && ATTITUDE_AXES.has(axis.axis)) return axis.axis
  if (stage.kind === 'acceleration' && ACCEL_AXES.has(axis.axis)) return 'accel'
  return null
}

// Whether "Live FC" can be chosen, and why not: null when it can, else the reason's catalogue key.
export function liveUnavailableReason({ connected, stage, axis, historyLength }) {
  if (!connected) return 'pidTuning.liveNeedsConnection'
  if (stage?.kind === 'angle' || stage?.kind === 'rate') return null
  if (pidTuningAxisOf(stage, axis) && historyLength > 0) return null
  return 'pidTuning.liveNoTelemetry'
}

// Which help text a stage kind gets.
const STAGE_HELP = {
  rate: 'helpStageRate', angle: 'helpStageAngle', velocity: 'helpStageVelocity', acceleration: 'helpStageVelocity',
  position: 'helpStagePosition', servo: 'helpStageServo', energy: 'helpStageTecs', navigation: 'helpStageNavl1',
}
export const stageHelpKey = (kind) => `pidTuning.${STAGE_HELP[kind] ?? STAGE_HELP.rate}`
