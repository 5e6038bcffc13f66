import { describe, expect, it } from 'vitest'
import { BATTERY_PROFILE_SETTINGS, CONTROL_PROFILE_SETTINGS } from '../mspService.js'
import { mixerPreset } from './inavTables.js'
import { WIZARD_PRESETS, wizardPreset } from './wizardPresets.js'

// The presets' settings in the order written, as the written description of the wizard lists them:
// "name:C" a control-profile setting, "name:B" a battery-profile one, a bare name a system setting.
const MINI_QUAD = `model_preview_type gyro_hardware_lpf motor_pwm_protocol ez_enabled ez_filter_hz ez_axis_ratio
  ez_response ez_damping ez_stability ez_aggressiveness ez_rate ez_expo airmode_type airmode_throttle_threshold
  mc_iterm_relax:C d_boost_min:C d_boost_max:C antigravity_gain:C antigravity_accelerator:C tpa_rate:C
  tpa_breakpoint:C platform_type applied_defaults failsafe_procedure`
const AIRPLANE = `model_preview_type platform_type applied_defaults looptime gyro_hardware_lpf gyro_main_lpf_hz
  dterm_lpf_hz:C d_boost_min:C d_boost_max:C dynamic_gyro_notch_enabled dynamic_gyro_notch_q dynamic_gyro_notch_min_hz
  motor_pwm_protocol ahrs_inertia_comp_method throttle_idle:B rc_yaw_expo:C rc_expo:C roll_rate:C pitch_rate:C
  yaw_rate:C nav_fw_pos_xy_p:C fw_turn_assist_pitch_gain:C max_angle_inclination_rll:C nav_fw_bank_angle fw_p_pitch:C
  fw_i_pitch:C fw_d_pitch:C fw_ff_pitch:C fw_p_roll:C fw_i_roll:C fw_d_roll:C fw_ff_roll:C fw_p_yaw:C fw_i_yaw:C
  fw_d_yaw:C fw_ff_yaw:C nav_fw_pos_z_p:C nav_fw_pos_z_i:C nav_fw_pos_z_d:C nav_fw_pos_z_FF nav_fw_alt_control_response
  airmode_type small_angle nav_fw_control_smoothness nav_rth_allow_landing nav_rth_altitude nav_wp_radius
  nav_wp_max_safe_distance nav_fw_launch_max_angle nav_fw_launch_motor_delay nav_fw_launch_max_altitude
  nav_fw_launch_climb_angle tpa_rate:C`
const DESCRIBED = {
  6: MINI_QUAD,
  2: MINI_QUAD.replace('ez_expo', 'ez_expo gyro_dyn_lpf_min_hz gyro_dyn_lpf_max_hz gyro_dyn_lpf_curve_expo'),
  5: MINI_QUAD,
  3: AIRPLANE,
  4: AIRPLANE,
  1: `model_preview_type looptime gyro_hardware_lpf gyro_main_lpf_hz motor_pwm_protocol applied_defaults
    failsafe_procedure platform_type nav_wp_max_safe_distance nav_fw_loiter_radius nav_fw_yaw_deadband
    pidsum_limit_yaw:C nav_fw_pos_hdg_p:C nav_fw_pos_hdg_i:C nav_fw_pos_hdg_d:C`,
  0: 'applied_defaults',
}
const described = (id) => DESCRIBED[id].trim().split(/\s+/).map((word) => word.split(':'))
const profileOf = (key) => (CONTROL_PROFILE_SETTINGS.has(key) ? 'C' : BATTERY_PROFILE_SETTINGS.has(key) ? 'B' : undefined)

describe('the wizard presets', () => {
  it('are offered in the described order, each with its mixer model and steps', () => {
    expect(WIZARD_PRESETS.map((p) => [p.id, mixerPreset(p.mixerToApply)?.name ?? null, p.reboot, p.wizardPages.join()])).toEqual([
      [6, 'Quad X', true, 'receiver,gps'],
      [2, 'Quad X', true, 'receiver,gps'],
      [5, 'Quad X', true, 'receiver,gps'],
      [3, 'Airplane', true, 'receiver,gps'],
      [4, 'Flying Wing', true, 'receiver,gps'],
      [1, 'Rover', true, 'receiver,gps'],
      [0, null, false, ''],
    ])
    expect(WIZARD_PRESETS.filter((p) => p.notRecommended).map((p) => p.id)).toEqual([0])
  })

  // The service puts a setting into every profile only when its own lists name it.
  it.each(WIZARD_PRESETS.map((p) => [p.id, p]))('preset %i writes its settings in order, each into the right profiles', (id, p) => {
    expect(p.settings.map((s) => [s.key, profileOf(s.key)].filter(Boolean))).toEqual(described(id))
  })

  it('carries the values of the 5" quad, the setting the end-to-end walk reads back among them', () => {
    const values = Object.fromEntries(wizardPreset(2).settings.map((s) => [s.key, s.value]))
    expect(values).toMatchObject({
      ez_filter_hz: 110, ez_axis_ratio: 110, ez_response: 92, ez_damping: 108, ez_stability: 110, ez_aggressiveness: 80,
      ez_rate: 134, ez_expo: 118, gyro_dyn_lpf_min_hz: 85, gyro_dyn_lpf_max_hz: 300, gyro_dyn_lpf_curve_expo: 3,
      mc_iterm_relax: 'RP', platform_type: 'MULTIROTOR', applied_defaults: 2, failsafe_procedure: 'DROP',
    })
  })

  it.each([
    [5, { mc_iterm_relax: 'RPY', d_boost_min: 0.8, d_boost_max: 1.2, ez_response: 101, applied_defaults: 5, ez_rate: 134 }],
    [4, { model_preview_type: 8, fw_turn_assist_pitch_gain: 0.3, fw_d_yaw: 0, nav_fw_launch_max_angle: 75, fw_p_pitch: 15 }],
    [1, { platform_type: 'ROVER', pidsum_limit_yaw: 500, applied_defaults: 1 }],
    [0, { applied_defaults: 1 }],
  ])('preset %i changes the values of the one it is based on', (id, expected) => {
    expect(Object.fromEntries(wizardPreset(id).settings.map((s) => [s.key, s.value]))).toMatchObject(expected)
  })
})
