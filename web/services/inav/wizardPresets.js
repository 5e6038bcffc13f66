// The welcome wizard's vehicle presets, in the order they are offered. Each is
// { id, title, notRecommended, reboot, mixerToApply, wizardPages, settings: [{ key, value }] } where a
// text value names a lookup value of the setting. mspService.applyPreset writes the settings in order and
// puts the control- and battery-profile ones (by its own lists of such settings) into every profile.

// The bases the presets vary, in the order their settings are written.
const STEPS = Object.freeze(['receiver', 'gps'])

const MINI_QUAD = {
  model_preview_type: 3, gyro_hardware_lpf: '256HZ', motor_pwm_protocol: 'DSHOT300', ez_enabled: 'ON', ez_filter_hz: 90,
  ez_axis_ratio: 116, ez_response: 71, ez_damping: 103, ez_stability: 105, ez_aggressiveness: 100, ez_rate: 134,
  ez_expo: 118, airmode_type: 'THROTTLE_THRESHOLD', airmode_throttle_threshold: 1150, mc_iterm_relax: 'RP',
  d_boost_min: 1, d_boost_max: 1, antigravity_gain: 2, antigravity_accelerator: 5, tpa_rate: 20, tpa_breakpoint: 1200,
  platform_type: 'MULTIROTOR', applied_defaults: 6, failsafe_procedure: 'DROP',
}

const AIRPLANE = {
  model_preview_type: 14, platform_type: 'AIRPLANE', applied_defaults: 3, looptime: 1000, gyro_hardware_lpf: '256HZ',
  gyro_main_lpf_hz: 25, dterm_lpf_hz: 10, d_boost_min: 1, d_boost_max: 1, dynamic_gyro_notch_enabled: 'ON',
  dynamic_gyro_notch_q: 250, dynamic_gyro_notch_min_hz: 30, motor_pwm_protocol: 'STANDARD',
  ahrs_inertia_comp_method: 'ADAPTIVE', throttle_idle: 5, rc_yaw_expo: 30, rc_expo: 30, roll_rate: 18, pitch_rate: 9,
  yaw_rate: 3, nav_fw_pos_xy_p: 55, fw_turn_assist_pitch_gain: 0.4, max_angle_inclination_rll: 450,
  nav_fw_bank_angle: 35, fw_p_pitch: 15, fw_i_pitch: 5, fw_d_pitch: 5, fw_ff_pitch: 80, fw_p_roll: 15, fw_i_roll: 3,
  fw_d_roll: 7, fw_ff_roll: 50, fw_p_yaw: 50, fw_i_yaw: 0, fw_d_yaw: 20, fw_ff_yaw: 255, nav_fw_pos_z_p: 22,
  nav_fw_pos_z_i: 6, nav_fw_pos_z_d: 2, nav_fw_pos_z_FF: 25, nav_fw_alt_control_response: 45,
  airmode_type: 'STICK_CENTER_ONCE', small_angle: 180, nav_fw_control_smoothness: 2, nav_rth_allow_landing: 'FS_ONLY',
  nav_rth_altitude: 5000, nav_wp_radius: 800, nav_wp_max_safe_distance: 500, nav_fw_launch_max_angle: 45,
  nav_fw_launch_motor_delay: 100, nav_fw_launch_max_altitude: 5000, nav_fw_launch_climb_angle: 25, tpa_rate: 80,
}

export const WIZARD_PRESETS = Object.freeze([
  preset(6, 'Mini Quad with 3" propellers', { mixer: 3, settings: miniQuad({}) }),
  preset(2, 'Mini Quad with 5" propellers', {
    mixer: 3,
    settings: miniQuad({
      ez_filter_hz: 110, ez_axis_ratio: 110, ez_response: 92, ez_damping: 108, ez_stability: 110, ez_aggressiveness: 80,
      applied_defaults: 2,
    }, { after: 'ez_expo', add: { gyro_dyn_lpf_min_hz: 85, gyro_dyn_lpf_max_hz: 300, gyro_dyn_lpf_curve_expo: 3 } }),
  }),
  preset(5, 'Mini Quad with 7" propellers', {
    mixer: 3,
    settings: miniQuad({
      ez_filter_hz: 90, ez_axis_ratio: 110, ez_response: 101, ez_damping: 115, ez_stability: 100, ez_aggressiveness: 100,
      mc_iterm_relax: 'RPY', d_boost_min: 0.8, d_boost_max: 1.2, applied_defaults: 5,
    }),
  }),
  preset(3, 'Airplane with a Tail', { mixer: 14, settings: airplane({}) }),
  preset(4, 'Airplane without a Tail (Wing, Delta, etc)', {
    mixer: 8,
    settings: airplane({
      model_preview_type: 8, applied_defaults: 4, nav_fw_pos_xy_p: 75, fw_turn_assist_pitch_gain: 0.3,
      max_angle_inclination_rll: 550, nav_fw_bank_angle: 45, fw_ff_pitch: 70, fw_p_yaw: 20, fw_d_yaw: 0, fw_ff_yaw: 100,
      nav_fw_pos_z_p: 25, nav_fw_pos_z_d: 5, nav_wp_radius: 1000, nav_fw_launch_max_angle: 75,
    }),
  }),
  preset(1, 'Rovers & Boats', {
    mixer: 31,
    settings: pairs({
      model_preview_type: 31, looptime: 1000, gyro_hardware_lpf: '256HZ', gyro_main_lpf_hz: 10,
      motor_pwm_protocol: 'STANDARD', applied_defaults: 1, failsafe_procedure: 'DROP', platform_type: 'ROVER',
      nav_wp_max_safe_distance: 500, nav_fw_loiter_radius: 100, nav_fw_yaw_deadband: 5, pidsum_limit_yaw: 500,
      nav_fw_pos_hdg_p: 60, nav_fw_pos_hdg_i: 2, nav_fw_pos_hdg_d: 0,
    }),
  }),
  preset(0, 'Keep current settings (Not recommended)', {
    notRecommended: true, reboot: false, steps: [], settings: pairs({ applied_defaults: 1 }),
  }),
])

export function wizardPreset(id) {
  return WIZARD_PRESETS.find((p) => p.id === id)
}

// The catalogue entry of a preset's title.
export const presetTitleKey = (id) => `inav.wizard.preset.id${id}`

function preset(id, title, { mixer, settings, notRecommended = false, reboot = true, steps = STEPS }) {
  return Object.freeze({
    id,
    title,
    notRecommended,
    reboot,
    ...(mixer === undefined ? {} : { mixerToApply: mixer }),
    wizardPages: Object.freeze([...steps]),
    settings,
  })
}

function miniQuad(changes, insert) {
  return varied(MINI_QUAD, changes, insert)
}

function airplane(changes) {
  return varied(AIRPLANE, changes)
}

// A base preset with some values changed in place and, optionally, more settings after one of its names.
function varied(base, changes, { after, add = {} } = {}) {
  const stray = Object.keys(changes).filter((key) => !Object.hasOwn(base, key))
  if (stray.length) throw new Error(`preset changes name settings the base lacks: ${stray.join(', ')}`)
  const entries = []
  for (const [key, value] of Object.entries(base)) {
    entries.push([key, Object.hasOwn(changes, key) ? changes[key] : value])
    if (key === after) entries.push(...Object.entries(add))
  }
  return pairs(Object.fromEntries(entries))
}

function pairs(record) {
  return Object.freeze(Object.entries(record).map(([key, value]) => Object.freeze({ key, value })))
}
