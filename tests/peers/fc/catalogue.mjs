// The named settings of the test flight controller, in index order: a made-up but INAV-like set
// with the names the program's pages, operations and presets use and enough others around them.
//
// One setting a line: `name type min max default` for numbers (u8, i8, u16, i16, u32, float),
// `name string longest` for texts (empty by default) and `name A|B|C default` for a lookup
// setting, whose value is the position of its default among the names (`name A|B|C default from 1`:
// the names stand for 1, 2, 3 and the value is 1 plus that position). A group's `profile`
// ('control' or 'battery') makes each of its settings hold one value per profile.

// Wire type names by the short names used below.
const TYPE_NAMES = { u8: 'uint8_t', i8: 'int8_t', u16: 'uint16_t', i16: 'int16_t', u32: 'uint32_t', float: 'float', string: 'string' }

export const SETTING_CATALOGUE = catalogue([
  group('system', null, `
    applied_defaults                      u8 0 99 2
    model_preview_type                    i16 -1 32767 -1
    looptime                              u16 0 9000 1000
    i2c_speed                             400KHZ|800KHZ|100KHZ|200KHZ 400KHZ
    small_angle                           u8 0 180 25
    tz_offset                             i16 -1440 1440 0
    tz_automatic_dst                      OFF|EU|USA OFF
    debug_mode                            NONE|AGL|FLOW_RAW|FLOW|ALWAYS|SAG_COMP_VOLTAGE|VIBE|CRUISE|REM_FLIGHT_TIME|SMARTAUDIO|ACC|NAV_YAW|PCF8574|DYN_GYRO_LPF|AUTOLEVEL|ALTITUDE|AUTOTRIM|AUTOTUNE|RATE_DYNAMICS|LANDING|POS_EST NONE
  `),
  group('sensors', null, `
    acc_hardware                          NONE|AUTO|MPU6000|MPU6500|MPU9250|BMI160|ICM20689|BMI088|ICM42605|BMI270|LSM6DXX|FAKE AUTO
    acc_lpf_hz                            u16 0 200 15
    acc_lpf_type                          PT1|BIQUAD BIQUAD
    mag_hardware                          NONE|AUTO|HMC5883|AK8975|MAG3110|AK8963|IST8310|QMC5883|MPU9250|IST8308|LIS3MDL|MSP|RM3100|VCM5883|MLX90393|FAKE AUTO
    baro_hardware                         NONE|AUTO|BMP085|MS5611|BMP280|MS5607|LPS25H|SPL06|BMP388|DPS310|B2SMPB|MSP|FAKE AUTO
    pitot_hardware                        NONE|AUTO|MS4525|ADC|VIRTUAL|FAKE|MSP|DLVR-L10D NONE
    rangefinder_hardware                  NONE|SRF10|VL53L0X|MSP|BENEWAKE|VL53L1X|US42|TOF10120_I2C|FAKE|TERARANGER_EVO|USD1_V0|NANORADAR NONE
    opflow_hardware                       NONE|CXOF|MSP|FAKE NONE
    align_board_roll                      i16 -1800 3600 0
    align_board_pitch                     i16 -1800 3600 0
    align_board_yaw                       i16 -1800 3600 0
    align_mag_roll                        i16 -1800 3600 0
    align_mag_pitch                       i16 -1800 3600 0
    align_mag_yaw                         i16 -1800 3600 0
    ahrs_inertia_comp_method              VELNED|TURNRATE|ADAPTIVE VELNED
    inav_auto_mag_decl                    OFF|ON ON
    inav_gravity_cal_tolerance            u16 0 255 5
    inav_w_z_baro_p                       float 0 10 0.35
    inav_w_xy_gps_p                       float 0 10 1
  `),
  group('gyro', null, `
    gyro_hardware_lpf                     256HZ|188HZ|98HZ|42HZ|20HZ|10HZ 256HZ
    gyro_main_lpf_hz                      u16 0 500 60
    gyro_use_dyn_lpf                      OFF|ON OFF
    gyro_dyn_lpf_min_hz                   u16 40 400 200
    gyro_dyn_lpf_max_hz                   u16 40 1000 500
    gyro_dyn_lpf_curve_expo               u8 1 10 5
    dynamic_gyro_notch_enabled            OFF|ON ON
    dynamic_gyro_notch_mode               2D|3D 2D
    dynamic_gyro_notch_q                  u16 1 1000 250
    dynamic_gyro_notch_min_hz             u16 30 250 50
    setpoint_kalman_enabled               OFF|ON ON
    setpoint_kalman_q                     u16 1 16000 100
    rpm_gyro_filter_enabled               OFF|ON OFF
    rpm_gyro_min_hz                       u8 30 200 100
  `),
  group('receiver', null, `
    receiver_type                         NONE|SERIAL|MSP|SIM SERIAL
    serialrx_provider                     SPEK1024|SPEK2048|SBUS|SUMD|IBUS|JETIEXBUS|CRSF|FPORT|SBUS_FAST|FPORT2|SRXL2|GHST|MAVLINK|FBUS|SBUS2 SBUS
    serialrx_inverted                     OFF|ON OFF
    serialrx_halfduplex                   AUTO|ON|OFF AUTO
    rssi_source                           NONE|AUTO|ADC|CHANNEL|PROTOCOL|MSP AUTO
    rssi_channel                          u8 0 18 0
    rssi_min                              u8 0 100 0
    rssi_max                              u8 0 100 100
    frsky_pitch_roll                      OFF|ON OFF
    smartport_fuel_unit                   PERCENT|MAH|MWH MAH
    rc_filter_smoothing_factor            u8 1 100 30
    rc_filter_auto                        OFF|ON ON
  `),
  group('power', null, `
    vbat_meter_type                       NONE|ADC|SMARTPORT|ESC ADC
    vbat_scale                            u16 0 65535 1100
    current_meter_type                    NONE|ADC|VIRTUAL|FAKE|ESC|SMARTPORT ADC
    current_meter_scale                   i16 -10000 10000 400
    current_meter_offset                  i16 -32768 32767 0
    bat_voltage_src                       RAW|SAG_COMP RAW
    idle_power                            u16 0 65535 0
    cruise_power                          u32 0 4294967295 0
    nav_fw_cruise_speed                   u16 0 65535 0
    rth_energy_margin                     u8 0 100 5
  `),
  group('vtx', null, `
    vtx_band                              u8 0 5 1
    vtx_channel                           u8 1 8 1
    vtx_power                             u8 0 5 1
    vtx_low_power_disarm                  OFF|ON|UNTIL_FIRST_ARM OFF
    vtx_max_power_override                u16 0 10000 0
  `),
  group('gimbal', null, `
    gimbal_sensitivity                    i8 -16 15 0
    gimbal_pan_channel                    u8 0 32 0
    gimbal_tilt_channel                   u8 0 32 0
    gimbal_roll_channel                   u8 0 32 0
    headtracker_type                      NONE|SERIAL|MSP NONE
    headtracker_pan_ratio                 float 0 5 1
    headtracker_tilt_ratio                float 0 5 1
    headtracker_roll_ratio                float 0 5 1
  `),
  group('mixer', null, `
    platform_type                         MULTIROTOR|AIRPLANE|HELICOPTER|TRICOPTER|ROVER|BOAT MULTIROTOR
    motorstop_on_low                      OFF|ON OFF
    motor_direction_inverted              OFF|ON OFF
    mixer_control_profile_linking         OFF|ON OFF
    motor_poles                           u8 4 255 14
    motor_pwm_protocol                    STANDARD|ONESHOT125|MULTISHOT|BRUSHED|DSHOT150|DSHOT300|DSHOT600 DSHOT300
    motor_pwm_rate                        u16 50 32000 400
    throttle_tilt_comp_str                u8 0 100 0
    airmode_type                          STICK_CENTER|THROTTLE_THRESHOLD|STICK_CENTER_ONCE STICK_CENTER
    airmode_throttle_threshold            u16 1000 2000 1150
    3d_deadband_low                       u16 1000 2000 1406
    3d_deadband_high                      u16 1000 2000 1514
    3d_neutral                            u16 1000 2000 1460
  `),
  group('failsafe', null, `
    failsafe_delay                        u8 0 200 5
    failsafe_recovery_delay               u8 0 200 5
    failsafe_off_delay                    u8 0 200 200
    failsafe_throttle_low_delay           u16 0 300 0
    failsafe_procedure                    LAND|DROP|RTH|NONE DROP
    failsafe_stick_threshold              u16 0 500 50
    failsafe_fw_roll_angle                i16 -800 800 -200
    failsafe_fw_pitch_angle               i16 -800 800 100
    failsafe_fw_yaw_rate                  i16 -1000 1000 -45
    failsafe_min_distance                 u16 0 65000 0
    failsafe_min_distance_procedure       LAND|DROP|RTH|NONE DROP
  `),
  group('gps', null, `
    gps_provider                          UBLOX|MSP|FAKE UBLOX
    gps_sbas_mode                         AUTO|EGNOS|WAAS|MSAS|GAGAN|SPAN|NONE AUTO
    gps_dyn_model                         PEDESTRIAN|AUTOMOTIVE|AIR_1G|AIR_2G|AIR_4G AIR_2G
    gps_auto_config                       OFF|ON ON
    gps_auto_baud                         OFF|ON ON
    gps_ublox_use_galileo                 OFF|ON OFF
    gps_ublox_use_beidou                  OFF|ON OFF
    gps_ublox_use_glonass                 OFF|ON OFF
    gps_ublox_nav_hz                      u8 5 200 10
    gps_min_sats                          u8 5 10 6
  `),
  group('blackbox', null, `
    blackbox_device                       SERIAL|SPIFLASH|SDCARD SPIFLASH
    blackbox_rate_num                     u16 1 65535 1
    blackbox_rate_denom                   u16 1 65535 2
  `),
  group('ez tune', null, `
    ez_enabled                            OFF|ON OFF
    ez_filter_hz                          u16 10 300 110
    ez_axis_ratio                         u8 25 175 110
    ez_response                           u8 0 200 100
    ez_damping                            u8 0 200 100
    ez_stability                          u8 0 200 100
    ez_aggressiveness                     u8 0 200 100
    ez_rate                               u8 0 200 100
    ez_expo                               u8 0 200 100
    ez_snappiness                         u8 0 100 0
  `),
  group('navigation', null, `
    nav_fw_launch_idle_motor_delay        u16 0 60000 0
    nav_fw_launch_wiggle_to_wake_idle     OFF|1|2 OFF
    nav_fw_launch_max_angle               u8 5 180 45
    nav_fw_launch_motor_delay             u16 0 5000 500
    nav_fw_launch_min_time                u16 0 60000 0
    nav_fw_launch_spinup_time             u16 0 1000 100
    nav_fw_launch_climb_angle             u8 0 45 18
    nav_fw_launch_timeout                 u16 0 60000 5000
    nav_fw_launch_max_altitude            u16 0 60000 0
    nav_fw_launch_end_time                u16 0 5000 3000
    nav_fw_land_approach_length           u32 100 100000 35000
    nav_fw_land_final_approach_pitch2throttle_mod u16 100 400 100
    nav_fw_land_glide_alt                 u16 100 5000 200
    nav_fw_land_flare_alt                 u16 0 10000 150
    nav_fw_land_glide_pitch               u8 0 45 0
    nav_fw_land_flare_pitch               u8 0 45 8
    nav_fw_land_max_tailwind              u16 0 3000 140
    nav_fw_allow_manual_thr_increase      OFF|ON OFF
    fw_min_throttle_down_pitch            u16 0 450 0
    nav_fw_pitch2thr_smoothing            u8 0 9 6
    nav_fw_pitch2thr_threshold            u16 0 900 50
    nav_fw_bank_angle                     u8 5 80 35
    nav_fw_manual_climb_rate              u16 10 2000 300
    nav_fw_climb_angle                    u8 5 80 20
    nav_fw_dive_angle                     u8 5 80 15
    nav_cruise_yaw_rate                   u8 0 60 20
    nav_fw_loiter_radius                  u32 0 30000 7500
    fw_loiter_direction                   RIGHT|LEFT|YAW RIGHT
    nav_fw_control_smoothness             u8 0 9 0
    nav_fw_soaring_motor_stop             OFF|ON OFF
    nav_fw_soaring_pitch_deadband         u8 0 15 5
    nav_fw_alt_control_response           u8 5 100 20
    nav_fw_yaw_deadband                   u8 0 90 0
    nav_user_control_mode                 ATTI|CRUISE ATTI
    nav_auto_speed                        u16 10 2000 500
    nav_max_auto_speed                    u16 10 2000 1000
    nav_manual_speed                      u16 10 2000 750
    nav_mc_auto_climb_rate                u16 10 2000 500
    nav_mc_manual_climb_rate              u16 10 2000 200
    nav_mc_bank_angle                     u8 15 45 30
    nav_mc_althold_throttle               STICK|MID_STICK|HOVER STICK
    nav_mc_wp_slowdown                    OFF|ON ON
    nav_mc_braking_speed_threshold        u16 0 1000 100
    nav_mc_braking_disengage_speed        u16 0 1000 75
    nav_mc_braking_timeout                u16 100 5000 2000
    nav_mc_braking_boost_factor           u8 0 200 100
    nav_mc_braking_boost_timeout          u16 0 5000 750
    nav_mc_braking_boost_speed_threshold  u16 100 1000 150
    nav_mc_braking_boost_disengage_speed  u16 100 1000 500
    nav_mc_braking_bank_angle             u8 15 60 40
    nav_rth_alt_mode                      CURRENT|EXTRA|FIXED|MAX|AT_LEAST AT_LEAST
    nav_rth_altitude                      u16 0 65000 5000
    nav_rth_home_altitude                 u16 0 65000 0
    nav_rth_climb_first                   OFF|ON|ON_FW_SPIRAL ON
    nav_rth_climb_first_stage_mode        AT_LEAST|EXTRA AT_LEAST
    nav_rth_climb_first_stage_altitude    u16 0 65000 0
    nav_rth_use_linear_descent            OFF|ON OFF
    nav_rth_linear_descent_start_distance u16 0 10000 0
    nav_rth_climb_ignore_emerg            OFF|ON OFF
    nav_rth_alt_control_override          OFF|ON OFF
    nav_rth_trackback_mode                OFF|ON|FS OFF
    nav_rth_trackback_distance            u16 50 2000 500
    safehome_usage_mode                   OFF|RTH|RTH_FS RTH
    safehome_max_distance                 u16 0 65000 20000
    nav_rth_tail_first                    OFF|ON OFF
    nav_rth_allow_landing                 NEVER|ALWAYS|FS_ONLY ALWAYS
    nav_min_rth_distance                  u16 0 5000 500
    nav_rth_abort_threshold               u16 0 65000 50000
    failsafe_mission_delay                i16 -1 600 0
    geozone_detection_distance            u32 0 1000000 50000
    geozone_avoid_altitude_range          u32 0 1000000 5000
    geozone_safe_altitude_distance        u16 0 10000 1000
    geozone_safehome_as_inclusive         OFF|ON OFF
    geozone_safehome_zone_action          NONE|AVOID|POS_HOLD|RTH NONE
    geozone_mr_stop_distance              u32 0 1000000 15000
    geozone_no_way_home_action            RTH|EMRG_LAND RTH
    nav_max_altitude                      u16 0 65000 0
    nav_overrides_motor_stop              OFF_ALWAYS|OFF|AUTO_ONLY|ALL_NAV ALL_NAV
    nav_disarm_on_landing                 OFF|ON ON
    nav_land_detect_sensitivity           u8 1 15 5
    nav_extra_arming_safety               ON|ALLOW_BYPASS ALLOW_BYPASS
    nav_wp_radius                         u16 10 10000 100
    nav_wp_max_safe_distance              u16 0 1500 100
    nav_wp_load_on_boot                   OFF|ON OFF
    nav_wp_enforce_altitude               u16 0 2000 0
    nav_wp_multi_mission_index            u8 1 9 1
    nav_fw_wp_tracking_accuracy           u8 0 10 0
    nav_fw_wp_tracking_max_angle          u8 30 80 60
    nav_fw_wp_turn_smoothing              OFF|ON|ON-CUT OFF
    nav_wp_mission_restart                START|RESUME|SWITCH RESUME from 1
    nav_land_maxalt_vspd                  u16 100 2000 200
    nav_land_slowdown_maxalt              u16 500 4000 2000
    nav_land_slowdown_minalt              u16 50 1000 500
    nav_land_minalt_vspd                  u16 50 500 50
    nav_emerg_landing_speed               u16 100 2000 500
  `),
  group('osd', null, `
    name                                  string 16
    pilot_name                            string 16
    osd_video_system                      AUTO|PAL|NTSC|HDZERO|DJIWTF|AVATAR|BF43COMPAT|BFHDCOMPAT|DJI_NATIVE AUTO
    osd_units                             IMPERIAL|METRIC|METRIC_MPH|UK|GA METRIC
    osd_use_pilot_logo                    OFF|ON OFF
    osd_link_quality_alarm                u8 0 100 70
    osd_rssi_dbm_alarm                    i16 -130 0 0
    osd_snr_alarm                         i8 -20 10 4
    osd_airspeed_alarm_min                u16 0 27000 0
    osd_airspeed_alarm_max                u16 0 27000 0
    osd_main_voltage_decimals             u8 1 2 1
    osd_decimals_altitude                 u8 0 5 3
    osd_decimals_distance                 u8 0 5 3
    osd_mah_precision                     u8 4 6 4
    osd_coordinate_digits                 u8 8 11 9
    osd_plus_code_digits                  u8 10 13 11
    osd_plus_code_short                   0|2|4|6 0
    osd_esc_rpm_precision                 u8 3 6 3
    osd_crsf_lq_format                    TYPE1|TYPE2|TYPE3 TYPE1
    osd_home_position_arm_screen          OFF|ON ON
    osd_switch_indicator_zero_name        string 5
    osd_switch_indicator_one_name         string 5
    osd_switch_indicator_two_name         string 5
    osd_switch_indicator_three_name       string 5
    osd_switch_indicator_zero_channel     u8 0 20 0
    osd_switch_indicator_one_channel      u8 0 20 0
    osd_switch_indicator_two_channel      u8 0 20 0
    osd_switch_indicator_three_channel    u8 0 20 0
    osd_switch_indicators_align_left      OFF|ON ON
    osd_pan_servo_index                   u8 0 16 0
    osd_pan_servo_range_decadegrees       i8 -36 36 0
    osd_pan_servo_indicator_show_degrees  OFF|ON OFF
    osd_pan_servo_offcentre_warning       u8 0 45 0
    osd_horizon_offset                    i8 -2 2 0
    osd_hud_wp_disp                       u8 0 3 0
    osd_hud_radar_disp                    u8 0 4 0
    osd_hud_radar_range_min               u16 1 30 3
    osd_hud_radar_range_max               u16 100 9990 4000
    osd_camera_fov_h                      u8 60 150 135
    osd_camera_fov_v                      u8 30 120 85
    osd_camera_uptilt                     i8 -40 80 0
    osd_speed_source                      GROUND|3D|AIR GROUND
    dji_esc_temp_source                   ESC|IMU|BARO ESC
    dji_rssi_source                       RSSI|CRSF_LQ RSSI
    dji_message_speed_source              GROUND|3D|AIR 3D
    dji_use_name_for_messages             OFF|ON ON
    dji_use_adjustments                   OFF|ON OFF
    dji_cn_alternating_duration           u8 1 150 30
  `),
  group('pid profile', 'control', `
    mc_p_pitch                            u8 0 255 44
    mc_i_pitch                            u8 0 255 75
    mc_d_pitch                            u8 0 255 25
    mc_cd_pitch                           u8 0 255 60
    mc_p_roll                             u8 0 255 40
    mc_i_roll                             u8 0 255 75
    mc_d_roll                             u8 0 255 25
    mc_cd_roll                            u8 0 255 60
    mc_p_yaw                              u8 0 255 85
    mc_i_yaw                              u8 0 255 45
    mc_d_yaw                              u8 0 255 0
    mc_cd_yaw                             u8 0 255 60
    mc_p_level                            u8 0 255 20
    mc_i_level                            u8 0 255 15
    mc_d_level                            u8 0 255 75
    fw_p_pitch                            u8 0 255 5
    fw_i_pitch                            u8 0 255 7
    fw_d_pitch                            u8 0 255 0
    fw_ff_pitch                           u8 0 255 50
    fw_p_roll                             u8 0 255 5
    fw_i_roll                             u8 0 255 7
    fw_d_roll                             u8 0 255 0
    fw_ff_roll                            u8 0 255 50
    fw_p_yaw                              u8 0 255 6
    fw_i_yaw                              u8 0 255 10
    fw_d_yaw                              u8 0 255 0
    fw_ff_yaw                             u8 0 255 60
    fw_p_level                            u8 0 255 20
    fw_i_level                            u8 0 255 5
    fw_d_level                            u8 0 255 75
    max_angle_inclination_rll             i16 100 900 300
    max_angle_inclination_pit             i16 100 900 300
    dterm_lpf_hz                          u16 0 500 110
    dterm_lpf_type                        PT1|BIQUAD|PT2|PT3 PT2
    yaw_lpf_hz                            u16 0 255 0
    fw_iterm_throw_limit                  u16 0 500 165
    fw_reference_airspeed                 float 300 6000 1500
    fw_turn_assist_yaw_gain               float 0 2 1
    fw_turn_assist_pitch_gain             float 0 2 1
    fw_iterm_limit_stick_position         float 0 1 0.5
    fw_yaw_iterm_freeze_bank_angle        u8 0 90 0
    pidsum_limit                          u16 100 1000 500
    pidsum_limit_yaw                      u16 100 1000 350
    iterm_windup                          u8 0 90 50
    rate_accel_limit_roll_pitch           u32 0 500000 0
    rate_accel_limit_yaw                  u32 0 500000 10000
    heading_hold_rate_limit               u8 10 250 90
    nav_mc_pos_z_p                        u8 0 255 50
    nav_mc_vel_z_p                        u8 0 255 100
    nav_mc_vel_z_i                        u8 0 255 50
    nav_mc_vel_z_d                        u8 0 255 10
    nav_mc_pos_xy_p                       u8 0 255 65
    nav_mc_vel_xy_p                       u8 0 255 40
    nav_mc_vel_xy_i                       u8 0 255 15
    nav_mc_vel_xy_d                       u8 0 255 100
    nav_mc_vel_xy_ff                      u8 0 255 40
    nav_mc_heading_p                      u8 0 255 60
    nav_mc_vel_xy_dterm_lpf_hz            float 0 100 2
    nav_mc_vel_xy_dterm_attenuation       u8 0 100 90
    nav_mc_vel_xy_dterm_attenuation_start u8 0 100 10
    nav_mc_vel_xy_dterm_attenuation_end   u8 0 100 60
    nav_fw_pos_z_p                        u8 0 255 40
    nav_fw_pos_z_i                        u8 0 255 5
    nav_fw_pos_z_d                        u8 0 255 10
    nav_fw_pos_z_ff                       u8 0 255 10
    nav_fw_pos_xy_p                       u8 0 255 75
    nav_fw_pos_xy_i                       u8 0 255 5
    nav_fw_pos_xy_d                       u8 0 255 8
    nav_fw_heading_p                      u8 0 255 60
    nav_fw_pos_hdg_p                      u8 0 255 30
    nav_fw_pos_hdg_i                      u8 0 255 2
    nav_fw_pos_hdg_d                      u8 0 255 0
    nav_fw_pos_hdg_pidsum_limit           u16 1 350 350
    mc_iterm_relax                        OFF|RP|RPY RP
    mc_iterm_relax_cutoff                 u8 1 100 15
    d_boost_min                           float 0 1 0.5
    d_boost_max                           float 1 3 1.25
    d_boost_max_at_acceleration           float 1000 16000 7500
    d_boost_gyro_delta_lpf_hz             u16 10 250 80
    antigravity_gain                      float 1 20 1
    antigravity_accelerator               float 1 20 1
    antigravity_cutoff_lpf_hz             u8 1 30 15
    pid_type                              NONE|PID|PIFF|AUTO AUTO
    mc_cd_lpf_hz                          u16 0 200 30
    fw_level_pitch_trim                   float -10 10 0
    smith_predictor_strength              float 0 1 0.5
    smith_predictor_delay                 float 0 8 0
    smith_predictor_lpf_hz                u16 1 500 50
    fw_level_pitch_gain                   u8 0 20 5
  `),
  group('rate profile', 'control', `
    thr_mid                               u8 0 100 50
    thr_expo                              u8 0 100 0
    tpa_rate                              u8 0 100 0
    tpa_breakpoint                        u16 1000 2000 1500
    fw_tpa_time_constant                  u16 0 5000 1500
    rc_expo                               u8 0 100 70
    rc_yaw_expo                           u8 0 100 20
    roll_rate                             u8 4 180 20
    pitch_rate                            u8 4 180 20
    yaw_rate                              u8 1 180 20
    manual_rc_expo                        u8 0 100 35
    manual_rc_yaw_expo                    u8 0 100 20
    manual_roll_rate                      u8 0 100 100
    manual_pitch_rate                     u8 0 100 100
    manual_yaw_rate                       u8 0 100 100
    fpv_mix_degrees                       u8 0 50 0
    rate_dynamics_center_sensitivity      u8 25 175 100
    rate_dynamics_end_sensitivity         u8 30 175 100
    rate_dynamics_center_correction       u8 10 95 10
    rate_dynamics_end_correction          u8 10 95 10
    rate_dynamics_center_weight           u8 0 95 0
    rate_dynamics_end_weight              u8 0 95 0
  `),
  group('battery profile', 'battery', `
    bat_cells                             u8 0 12 0
    vbat_cell_detect_voltage              u16 100 500 425
    vbat_max_cell_voltage                 u16 100 500 420
    vbat_min_cell_voltage                 u16 100 500 330
    vbat_warning_cell_voltage             u16 100 500 350
    battery_capacity                      u32 0 4294967295 0
    battery_capacity_warning              u32 0 4294967295 0
    battery_capacity_critical             u32 0 4294967295 0
    battery_capacity_unit                 MAH|MWH MAH
    use_control_profile                   u8 0 3 0
    throttle_scale                        float 0 1 1
    throttle_idle                         float 0 30 5
    turtle_mode_power_factor              u8 0 100 55
    failsafe_throttle                     u16 1000 2000 1000
    nav_mc_hover_thr                      u16 1000 2000 1300
    nav_fw_cruise_thr                     u16 1000 2000 1400
    nav_fw_min_thr                        u16 1000 2000 1200
    nav_fw_max_thr                        u16 1000 2000 1700
    nav_fw_pitch2thr                      u8 0 100 10
    nav_fw_launch_thr                     u16 1000 2000 1700
    nav_fw_launch_idle_thr                u16 1000 2000 1000
    limit_cont_current                    u16 0 4000 0
    limit_burst_current                   u16 0 4000 0
    limit_burst_current_time              u16 0 3000 0
    limit_burst_current_falldown_time     u16 0 3000 0
    limit_cont_power                      u16 0 40000 0
    limit_burst_power                     u16 0 40000 0
    limit_burst_power_time                u16 0 3000 0
    limit_burst_power_falldown_time       u16 0 3000 0
  `),
])

function group(title, profile, lines) {
  return { title, profile, lines }
}

// Parameter-group numbers are made up: one per group, counted from 1 in catalogue order.
function catalogue(groups) {
  const settings = groups.flatMap(({ title, profile, lines }, i) => parseGroup(title, profile, lines, i + 1))
  const names = new Set()
  for (const { name } of settings) {
    if (names.has(name)) throw new Error(`setting ${name} is listed twice`)
    names.add(name)
  }
  return Object.freeze(settings)
}

function parseGroup(title, profile, lines, pg) {
  return lines.trim().split('\n').map((line) => {
    const [name, kind, ...rest] = line.trim().split(/\s+/)
    const base = { name, pg, ...(profile ? { profile } : {}) }
    if (kind.includes('|')) {
      const values = kind.split('|')
      const position = values.indexOf(rest[0])
      if (position < 0) throw new Error(`${title}: ${name} defaults to ${rest[0]}, which is not one of ${kind}`)
      const min = rest[1] === 'from' ? Number(rest[2]) : 0
      return Object.freeze({ ...base, type: 'uint8_t', min, max: min + values.length - 1, values: Object.freeze(values), default: min + position })
    }
    const type = TYPE_NAMES[kind]
    if (!type) throw new Error(`${title}: ${name} has no type ${kind}`)
    if (type === 'string') return Object.freeze({ ...base, type, min: 0, max: Number(rest[0]), default: '' })
    const [min, max, value] = rest.map(Number)
    return Object.freeze({ ...base, type, min, max, default: value })
  })
}
