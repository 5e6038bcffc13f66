// The INAV load and save operations in the real window, against the test flight controller over TCP:
// each page's data is loaded into the store "inavFc", changed there, saved, the controller rebooted
// (by the operation itself where it has one), and loaded again; what the controller stored must be
// the change. A save whose step the controller refuses must fail naming that step, with nothing
// written to EEPROM after it.
// e2e: runs alone on two cores (beside another file there the handshakes after its reboots miss their time)

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { settingValue, startFc } from '../peers/fc/fc.mjs'
import { CIRCULAR, LIMITS, POLYGON } from '../peers/fc/state.mjs'
import { STORE_HELPERS, launch, savingArtifacts, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 30000
const PEER_LIFETIME_MS = 5 * 60 * 1000
// Short, so that a dozen reboots fit; the program still waits its own settle time after each.
const REBOOT_DOWN_MS = 200
// Codes the service sends on its own while connected; left out when a save's requests are looked at.
const BACKGROUND = new Set([
  'MSPV2_INAV_STATUS', 'MSPV2_INAV_ANALOG', 'MSP_SENSOR_STATUS', 'MSP_ACTIVEBOXES', 'MSP_RAW_GPS', 'MSP_ALTITUDE',
  'MSP_ATTITUDE', 'MSP_DATAFLASH_SUMMARY',
])

const bits = (...n) => n.reduce((mask, b) => (mask | (1 << b)) >>> 0, 0)
const times = (n, make) => Array.from({ length: n }, (_, i) => make(i))

// A mission with a jump back to the controller's waypoint 1, in the controller's numbering.
const MISSION = [
  { action: 1, lat: 473977418, lon: 85455938, alt: 2000, p1: 0, p2: 0, p3: 0, flag: 0 },
  { action: 1, lat: 473980000, lon: 85460000, alt: 3000, p1: 0, p2: 0, p3: 0, flag: 0 },
  { action: 6, lat: 0, lon: 0, alt: 0, p1: 1, p2: 2, p3: 0, flag: 0xa5 },
]
const EMPTY_ZONE = { type: 0, shape: 0, minAltitude: 0, maxAltitude: 0, isSeaLevelRef: 0, fenceAction: 0, vertexCount: 0, vertices: [] }

// Every controller of this file: something in each list the operations walk, so that a save has
// entries to write and a load has entries to decode.
const SEED = {
  servoMixer: times(LIMITS.servoRules, (i) => (i === 0
    ? { target: 3, input: 0, rate: 100, speed: 0, condition: -1 }
    : { target: 0, input: 0, rate: 0, speed: 0, condition: -1 })),
  logicConditions: times(LIMITS.logicConditions, (i) => ({
    enabled: i === 0 || i === 2 ? 1 : 0, activatorId: -1, operation: i === 0 || i === 2 ? 1 : 0, operandAType: 0,
    operandAValue: i === 2 ? 5 : 0, operandBType: 0, operandBValue: 0, flags: 0,
  })),
  safehomes: times(LIMITS.safehomes, (i) => ({ 0: { enabled: 1, lat: 473977418, lon: 85455938 }, 3: { enabled: 1, lat: 473980000, lon: 85460000 } })[i]
    ?? { enabled: 0, lat: 0, lon: 0 }),
  geozones: times(LIMITS.geozones, (i) => [
    { type: 1, shape: POLYGON, minAltitude: 0, maxAltitude: 10000, isSeaLevelRef: 0, fenceAction: 1, vertexCount: 3,
      vertices: [{ lat: 473970000, lon: 85450000 }, { lat: 473990000, lon: 85450000 }, { lat: 473980000, lon: 85470000 }] },
    { type: 0, shape: CIRCULAR, minAltitude: 0, maxAltitude: 5000, isSeaLevelRef: 0, fenceAction: 0, vertexCount: 1,
      vertices: [{ lat: 473975000, lon: 85455000, radius: 3000 }] },
  ][i] ?? structuredClone(EMPTY_ZONE)),
}

// Load, change, save, reboot, load again. `edit`: store paths and values, set after the first load
// and expected after the second; `expect` adds or overrides expectations; `unchecked`: edited paths
// the second load is not meant to fill. `stored`: what the controller keeps, by path into its
// saved configuration ($name: a setting by name). `live`: the save writes no EEPROM, so the
// controller's RAM (fc.state) is checked instead and nothing is rebooted. `returns`: the value of
// the last load. `reload`: the second load, when it is not the first again. `peer`: prepares the
// controller first. `heard`: request counts of the second load.
const ROUND_TRIPS = {
  'serial ports, features, GPS, mixer, outputs, sensors and logging': [
    {
      name: 'serial ports',
      load: [['loadSerialPorts']],
      edit: { 'SERIAL_CONFIG.ports.4.functions': ['TELEMETRY_LTM'], 'SERIAL_CONFIG.ports.4.telemetry_baudrate': '19200' },
      save: [['saveSerialPorts']],
      stored: { 'serialPorts.4.functionMask': bits(4), 'serialPorts.4.telemetryBaud': 5, 'serialPorts.0.functionMask': bits(0) },
    },
    {
      name: 'features switched one by one',
      peer: (fc) => fc.setState({ features: bits(1, 7, 10, 11, 28, 29) }),
      load: [['loadFeatures']],
      save: [['applyFeatures', [{ bit: 11, state: false }, { bit: 22, state: true }]], ['saveToEeprom']],
      expect: { FEATURES: bits(1, 7, 10, 22, 28, 29) },
      stored: { features: bits(1, 7, 10, 22, 28, 29) },
    },
    {
      name: 'GPS configuration and its settings',
      load: [['loadGpsConfig']],
      edit: {
        FEATURES: bits(1, 7, 10, 28, 29), 'MISC.gps_type': 2, 'MISC.gps_ubx_sbas': 3,
        'SERIAL_CONFIG.ports.1.functions': ['GPS'], 'SERIAL_CONFIG.ports.1.sensors_baudrate': '57600',
      },
      save: [['saveGpsAndReboot', [
        { name: 'gps_dyn_model', value: 'AIR_4G' }, { name: 'gps_ublox_nav_hz', value: 20 }, { name: 'gps_min_sats', value: null },
      ]]],
      stored: {
        features: bits(1, 7, 10, 28, 29), 'misc.gpsType': 2, 'misc.gpsUbxSbas': 3, 'serialPorts.1.functionMask': bits(1),
        'serialPorts.1.sensorsBaud': 7, $gps_dyn_model: 4, $gps_ublox_nav_hz: 20, $gps_min_sats: 6,
      },
    },
    {
      name: 'mixer, its rules, timer modes and mixer settings',
      load: [['loadMixerData']],
      edit: {
        'MIXER_CONFIG.yawJumpPreventionLimit': 150, 'MOTOR_RULES.0.yaw': 0.5, 'SERVO_RULES.0.rate': -80,
        'TIMER_OVERRIDES.2': 1, 'MIXER_SETTINGS.mixer_control_profile_linking': 1,
      },
      save: [['saveMixerAndReboot']],
      expect: { 'MIXER_CONFIG.numberOfMotors': 4, 'MIXER_CONFIG.numberOfServos': 1, 'MOTOR_RULES.length': 4 },
      stored: {
        'mixer.yawJumpPreventionLimit': 150, 'motorMixer.0.yaw': 2500, 'motorMixer.0.throttle': 3000,
        'servoMixer.0.rate': -80, 'servoMixer.0.target': 3, 'timerOutputModes.1': { timer: 2, mode: 1 },
        $mixer_control_profile_linking: 1,
      },
    },
    {
      name: 'outputs',
      load: [['loadOutputsData']],
      edit: {
        'ADVANCED_CONFIG.motorPwmRate': 1000, 'MISC.minthrottle': 1100, 'REVERSIBLE_MOTORS.neutral': 1470,
        'SERVO_CONFIG.3.min': 950, 'SERVO_CONFIG.3.rate': -60, 'OUTPUT_SETTINGS.throttle_idle': 7.5,
        'OUTPUT_SETTINGS.motor_poles': 12, FEATURES: bits(1, 4, 7, 10, 28, 29),
      },
      save: [['saveOutputsAndReboot']],
      stored: {
        'advancedConfig.motorPwmRate': 1000, 'misc.minthrottle': 1100, 'reversibleMotors.neutral': 1470,
        'servoConfig.3.min': 950, 'servoConfig.3.rate': -60, $throttle_idle: 7.5, $motor_poles: 12, features: bits(1, 4, 7, 10, 28, 29),
      },
    },
    {
      name: 'outputs applied live',
      load: [['loadOutputsData']],
      edit: {
        'ADVANCED_CONFIG.servoPwmRate': 100, 'MISC.maxthrottle': 1950, 'REVERSIBLE_MOTORS.deadband_low': 1400,
        'SERVO_CONFIG.5.middle': 1520,
      },
      save: [['saveOutputsLive']],
      live: {
        'advancedConfig.servoPwmRate': 100, 'misc.maxthrottle': 1950, 'reversibleMotors.deadbandLow': 1400, 'servoConfig.5.middle': 1520,
      },
    },
    {
      name: 'calibration',
      load: [['loadCalibrationData']],
      edit: { 'CALIBRATION_DATA.accZero.X': 25, 'CALIBRATION_DATA.magGain.Z': 1000, 'CALIBRATION_DATA.opflow.Scale': 12.5 },
      save: [['saveCalibrationAndReboot']],
      stored: { 'calibration.accZero.0': 25, 'calibration.magGain.2': 1000, 'calibration.opflowScale': 3200 },
    },
    {
      name: 'configuration page',
      load: [['loadConfigurationData'], ['loadAccTrim']],
      edit: {
        'BOARD_ALIGNMENT.roll': 15, 'SENSOR_ALIGNMENT.align_mag': 3, 'CURRENT_METER_CONFIG.scale': 250,
        'VTX_CONFIG.band': 2, 'VTX_CONFIG.channel': 5, 'VTX_CONFIG.power': 3, 'VTX_CONFIG.low_power_disarm': 1,
        'CONFIG.accelerometerTrims': [3, -4], 'MISC.mag_declination': 4.5, 'MISC.vbatmincellvoltage': 3.2,
        FEATURES: bits(1, 7, 10, 11, 28), 'CONFIG_SETTINGS.i2c_speed.value': 1, 'CONFIG_SETTINGS.gimbal_sensitivity.value': -5,
        'CONFIG_SETTINGS.headtracker_pan_ratio.value': 2.5,
        // Read for its options only and never written: the record carries the transmitter power.
        'CONFIG_SETTINGS.vtx_power.value': 4,
      },
      unchecked: ['CONFIG_SETTINGS.vtx_power.value'],
      save: [['saveConfigurationAndReboot']],
      stored: {
        'boardAlignment.roll': 15, 'sensorAlignment.mag': 3, 'currentMeter.scale': 250, 'vtx.band': 2, 'vtx.channel': 5,
        'vtx.power': 3, 'vtx.lowPowerDisarm': 1, accTrim: [3, -4], 'misc.magDeclination': 45, 'misc.vbatMinCellVoltage': 320,
        features: bits(1, 7, 10, 11, 28), $i2c_speed: 1, $gimbal_sensitivity: -5, $headtracker_pan_ratio: 2.5, $vtx_power: 1,
      },
    },
    {
      name: 'magnetometer alignment',
      load: [['loadMagnetometerData']],
      edit: { 'BOARD_ALIGNMENT.yaw': 90 },
      save: [['saveMagnetometerAndReboot', { alignMagRoll: 900, alignMagPitch: -450, alignMagYaw: '1800' }]],
      returns: { align_mag_roll: 900, align_mag_pitch: -450, align_mag_yaw: 1800 },
      stored: { 'boardAlignment.yaw': 90, $align_mag_roll: 900, $align_mag_pitch: -450, $align_mag_yaw: 1800 },
    },
    {
      name: 'failsafe',
      load: [['loadFailsafeConfig']],
      edit: {
        'FAILSAFE_CONFIG.failsafe_delay': 10, 'FAILSAFE_CONFIG.failsafe_procedure': 2, 'FAILSAFE_CONFIG.failsafe_min_distance': 500,
        'FAILSAFE_CONFIG.failsafe_throttle': 1100,
      },
      save: [['saveFailsafeAndReboot']],
      stored: { 'failsafe.delay': 10, 'failsafe.procedure': 2, 'failsafe.minDistance': 500, 'failsafe.throttle': 1100 },
    },
    {
      name: 'blackbox',
      load: [['loadOnboardLogging']],
      edit: { 'BLACKBOX.blackboxRateDenom': 4, 'BLACKBOX.blackboxIncludeFlags': 0xff },
      save: [['saveBlackboxConfig'], ['saveToEeprom']],
      stored: { 'blackbox.rateDenom': 4, 'blackbox.includeFlags': 0xff, 'blackbox.device': 1 },
    },
  ],

  'tuning, receiver, modes and programming': [
    {
      name: 'PID tuning',
      load: [['loadPidTuningData']],
      edit: {
        'PIDs.0.0': 55, 'PIDs.7.1': 20, 'RC_tuning.roll_rate': 400, 'RC_tuning.RC_EXPO': 0.5,
        'RATE_DYNAMICS.sensitivityCenter': 120, 'EZ_TUNE.response': 80, 'PID_SETTINGS.gyro_main_lpf_hz': 90,
        'PID_SETTINGS.dynamic_gyro_notch_mode': 1, 'PID_SETTINGS.d_boost_min': 0.75, 'PID_SETTINGS.max_angle_inclination_rll': 450,
      },
      save: [['savePidTuning']],
      stored: {
        'pids.0.0': 55, 'pids.7.1': 20, 'rcTuning.rollRate': 40, 'rcTuning.rcExpo': 50, 'rateDynamics.sensitivityCenter': 120,
        'ezTune.response': 80, $gyro_main_lpf_hz: 90, $dynamic_gyro_notch_mode: 1, $d_boost_min: 0.75,
        $max_angle_inclination_rll: 450,
      },
    },
    {
      name: 'PID advanced',
      load: [['loadPidAdvanced']],
      edit: { 'PID_ADVANCED.yawPLimit': 350, 'PID_ADVANCED.pidSumLimit': 450, 'PID_ADVANCED.dtermSetpointWeight': 80 },
      save: [['savePidAdvanced'], ['saveToEeprom']],
      stored: { 'pidAdvanced.yawPLimit': 350, 'pidAdvanced.pidSumLimit': 450, 'pidAdvanced.dtermSetpointWeight': 80 },
    },
    {
      name: 'advanced tuning settings',
      load: [['loadAdvancedTuningSettings']],
      reload: [['loadAdvancedTuningData']],
      edit: {
        'ADV_TUNING_SETTINGS.nav_fw_launch_max_angle.value': 60, 'ADV_TUNING_SETTINGS.nav_fw_launch_wiggle_to_wake_idle.value': 2,
      },
      save: [['saveAdvancedTuningAndReboot']],
      stored: { $nav_fw_launch_max_angle: 60, $nav_fw_launch_wiggle_to_wake_idle: 2 },
    },
    {
      name: 'receiver page, which leaves the receiver record alone',
      load: [['loadReceiverData']],
      edit: {
        RC_MAP: [1, 0, 3, 2], 'MISC.rssi_channel': 5, 'RC_deadband.deadband': 8, 'RC_deadband.yaw_deadband': 10,
        'REVERSIBLE_MOTORS.deadband_throttle': 60, 'RC_tuning.manual_roll_rate': 80,
        'RECEIVER_SETTINGS.serialrx_inverted.value': 1, 'RECEIVER_SETTINGS.rc_filter_smoothing_factor.value': 50,
        'RX_CONFIG.maxcheck': 1950,
      },
      expect: { 'RX_CONFIG.maxcheck': 1900 },
      save: [['saveReceiverAndReboot']],
      stored: {
        rxMap: [1, 0, 3, 2], 'misc.rssiChannel': 5, 'rcDeadband.deadband': 8, 'rcDeadband.yawDeadband': 10,
        'rcDeadband.deadbandThrottle': 60, 'rcTuning.manualRollRate': 80, $serialrx_inverted: 1, $rc_filter_smoothing_factor: 50,
        'rxConfig.maxcheck': 1900,
      },
    },
    {
      name: 'receiver record',
      load: [['loadRxConfig']],
      edit: { 'RX_CONFIG.maxcheck': 1950, 'RX_CONFIG.receiver_type': 2, 'RX_CONFIG.rx_min_usec': 900 },
      save: [['saveRxConfig'], ['saveToEeprom']],
      stored: { 'rxConfig.maxcheck': 1950, 'rxConfig.receiverType': 2, 'rxConfig.rxMinUsec': 900 },
    },
    {
      name: 'mode ranges',
      load: [['loadAuxiliaryData']],
      edit: { 'MODE_RANGES.1.range.end': 1500, 'MODE_RANGES.3': { id: 11, auxChannelIndex: 3, range: { start: 1700, end: 2100 } } },
      expect: { 'AUX_CONFIG.0': 'ARM', 'MODE_RANGES.length': LIMITS.modeRanges },
      save: [['saveModeRangesAndEeprom']],
      stored: { 'modeRanges.1.endStep': 24, 'modeRanges.3': { id: 11, auxChannelIndex: 3, startStep: 32, endStep: 48 } },
    },
    {
      name: 'adjustment ranges',
      load: [['loadAdjustmentsData']],
      edit: {
        'ADJUSTMENT_RANGES.0': {
          slotIndex: 1, auxChannelIndex: 2, range: { start: 1300, end: 1700 }, adjustmentFunction: 5, auxSwitchChannelIndex: 3,
        },
      },
      save: [['saveAdjustmentRangesAndEeprom']],
      stored: {
        'adjustmentRanges.0': { slotIndex: 1, auxChannelIndex: 2, startStep: 16, endStep: 32, adjustmentFunction: 5, auxSwitchChannelIndex: 3 },
      },
    },
    {
      name: 'logic conditions and programming PIDs, configured ones read singly',
      load: [['loadProgrammingData']],
      edit: {
        'LOGIC_CONDITIONS.5': {
          enabled: 1, activatorId: -1, operation: 2, operandAType: 1, operandAValue: 3, operandBType: 0, operandBValue: 1500, flags: 0,
        },
        'PROGRAMMING_PID.1.enabled': 1, 'PROGRAMMING_PID.1.gainP': 40,
      },
      expect: { 'LOGIC_CONDITIONS.length': LIMITS.logicConditions, 'LOGIC_CONDITIONS.2.operandAValue': 5 },
      save: [['saveProgramming']],
      heard: { MSP2_INAV_LOGIC_CONDITIONS_SINGLE: 3 },
      stored: { 'logicConditions.5.operandBValue': 1500, 'logicConditions.5.operation': 2, 'programmingPids.1.gainP': 40 },
    },
  ],

  'on-screen display, LED strip and mission': [
    {
      name: 'OSD layout item, alarms, preferences and a custom element',
      load: [['loadOsdData']],
      edit: { 'OSD_DATA.alarms.rssi': 30, 'OSD_DATA.alarms.max_altitude': 200, 'OSD_DATA.preferences.main_voltage_decimals': 2 },
      save: [
        ['saveOsdItem', 0, 2, { x: 10, y: 5, isVisible: true }], ['saveOsdConfig'],
        ['saveOsdCustomElement', 1, [{ type: 1, value: 7 }], { type: 0, value: 0 }, 'HELLO'], ['sendOsdCharacter', [1, 2, 3, 4]],
        ['saveOsdToEeprom'],
      ],
      expect: {
        'OSD_DATA.layouts.0.2': { x: 10, y: 5, position: 160, isVisible: true },
        'OSD_CUSTOM_ELEMENTS.items.1.customElementText': 'HELLO', 'OSD_CUSTOM_ELEMENTS.items.1.customElementItems.0': { type: 1, value: 7 },
      },
      stored: {
        'osd.layouts.0.2': 0x2000 | (5 << 6) | 10, 'osd.alarms.rssi': 30, 'osd.alarms.maxAltitude': 200,
        'osd.preferences.mainVoltageDecimals': 2, 'customOsd.elements.1.text': 'HELLO', 'customOsd.elements.1.parts.0': { type: 1, value: 7 },
      },
    },
    {
      name: 'LED strip, one LED only',
      load: [['loadLedStripData']],
      edit: {
        'LED_STRIP.0': { y: 2, x: 3, functions: ['c', 't'], color: 4, directions: ['n', 'u'], parameters: 5 },
        'LED_STRIP.1.color': 6, 'LED_COLORS.1': { h: 120, s: 50, v: 200 }, 'LED_MODE_COLORS.0.color': 3,
      },
      // LED 1 was changed in the store, but only LED 0 was asked for.
      expect: { 'LED_STRIP.1.color': 0 },
      save: [['saveLedStrip', [0]]],
      stored: { 'led.colors.1': { h: 120, s: 50, v: 200 }, 'led.modeColors.0.color': 3, 'led.strip.1.word': 0 },
    },
    {
      name: 'waypoints uploaded live, renumbered both ways',
      peer: (fc) => fc.setState({ mission: { waypoints: MISSION } }),
      load: [['loadWaypoints']],
      edit: { 'MISSION_PLANNER.waypoints.0.lat': 473970000 },
      expect: { 'MISSION_PLANNER.waypoints.2.number': 2, 'MISSION_PLANNER.waypoints.2.p1': 0, 'MISSION_PLANNER.waypoints.length': 3 },
      save: [['saveWaypoints']],
      live: { 'mission.waypoints.0.lat': 473970000, 'mission.waypoints.2.p1': 1, 'mission.waypoints.length': 3 },
    },
    {
      name: 'mission and approaches kept in EEPROM',
      peer: (fc) => fc.setState({ mission: { waypoints: MISSION } }),
      load: [['loadWaypoints'], ['loadFwApproach']],
      reload: [['loadEepromMission'], ['loadWaypoints'], ['loadMissionData']],
      edit: {
        'MISSION_PLANNER.waypoints.1.alt': 5000, 'FW_APPROACH.entries.2.approachAlt': 3000, 'FW_APPROACH.entries.2.landHeading1': 90,
      },
      save: [['saveMissionAndApproach', { saveEeprom: true, multiMissionIndex: 2 }]],
      returns: { nav_fw_land_approach_length: 35000, safehome_max_distance: 200, nav_fw_loiter_radius: 7500 },
      stored: {
        'storedMission.1.alt': 5000, 'storedMission.2.p1': 1, 'storedMission.length': 3, 'fwApproach.2.approachAlt': 3000,
        'fwApproach.2.landHeading1': 90, $nav_wp_multi_mission_index: 2,
      },
    },
    {
      name: 'safe homes, packed into the lowest slots',
      load: [['loadSafehomes']],
      edit: { 'SAFEHOMES.entries.1.lat': 473990000 },
      expect: { 'SAFEHOMES.entries.length': 2, 'SAFEHOMES.entries.1.number': 1 },
      save: [['saveSafehomesAndApproach']],
      stored: { 'safehomes.1': { enabled: 1, lat: 473990000, lon: 85460000 }, 'safehomes.3.enabled': 0 },
    },
    {
      name: 'geozones with their vertices',
      load: [['loadMissionData', true]],
      reload: [['loadGeozones']],
      edit: {
        'GEOZONES.entries.0.vertices.1.lat': 473995000, 'GEOZONES.entries.0.maxAltitude': 12000, 'GEOZONES.entries.1.radius': 4500,
      },
      expect: { 'GEOZONES.entries.length': 2, 'GEOZONES.entries.0.vertices.length': 3 },
      save: [['saveGeozonesAndReboot']],
      stored: {
        'geozones.0.vertices.1.lat': 473995000, 'geozones.0.maxAltitude': 12000, 'geozones.1.vertices.0.radius': 4500,
        'geozones.0.vertices.2.lon': 85470000,
      },
    },
  ],
}

// One step of a save turned down by the controller: `refuse` a code or `setting` a setting's writes.
// `step` is what the error must name. `ignored`: a step the operation lets fail.
const REFUSALS = [
  { load: [['loadSerialPorts']], save: ['saveSerialPorts'], refuse: 'MSP2_SET_CF_SERIAL_CONFIG' },
  { load: [['loadGpsConfig']], save: ['saveGpsAndReboot', [{ name: 'gps_ublox_nav_hz', value: 25 }]], setting: 'gps_ublox_nav_hz' },
  { load: [['loadMixerData']], save: ['saveMixerAndReboot'], refuse: 'MSP2_COMMON_SET_MOTOR_MIXER' },
  { load: [['loadOutputsData']], save: ['saveOutputsAndReboot'], refuse: 'MSP_SET_3D' },
  { load: [['loadOutputsData']], save: ['saveOutputsAndReboot'], setting: 'motor_poles' },
  { load: [['loadCalibrationData']], save: ['saveCalibrationAndReboot'], refuse: 'MSP_SET_CALIBRATION_DATA' },
  { load: [['loadConfigurationData'], ['loadAccTrim']], save: ['saveConfigurationAndReboot'], refuse: 'MSP_SET_VTX_CONFIG' },
  { load: [['loadConfigurationData'], ['loadAccTrim']], save: ['saveConfigurationAndReboot'], setting: 'i2c_speed' },
  { load: [['loadMagnetometerData']], save: ['saveMagnetometerAndReboot', { alignMagRoll: 0, alignMagPitch: 100, alignMagYaw: 0 }], setting: 'align_mag_pitch' },
  { load: [['loadFailsafeConfig']], save: ['saveFailsafeAndReboot'], refuse: 'MSP_SET_FAILSAFE_CONFIG' },
  { load: [['loadPidTuningData']], save: ['savePidTuning'], refuse: 'MSP2_INAV_SET_RATE_DYNAMICS' },
  { load: [['loadPidTuningData']], save: ['savePidTuning'], setting: 'dynamic_gyro_notch_mode' },
  { load: [['loadAdvancedTuningSettings']], save: ['saveAdvancedTuningAndReboot'], setting: 'nav_fw_launch_max_angle' },
  { load: [['loadReceiverData']], save: ['saveReceiverAndReboot'], refuse: 'MSP_SET_RC_DEADBAND' },
  { load: [['loadReceiverData']], save: ['saveReceiverAndReboot'], setting: 'serialrx_inverted' },
  { load: [['loadAuxiliaryData']], save: ['saveModeRangesAndEeprom'], refuse: 'MSP_SET_MODE_RANGE' },
  { load: [['loadAdjustmentsData']], save: ['saveAdjustmentRangesAndEeprom'], refuse: 'MSP_SET_ADJUSTMENT_RANGE' },
  { load: [['loadProgrammingData']], save: ['saveProgramming'], refuse: 'MSP2_INAV_SET_PROGRAMMING_PID' },
  { load: [['loadLedStripData']], save: ['saveLedStrip'], refuse: 'MSP_SET_LED_COLORS' },
  { load: [['loadOsdData']], save: ['saveOsdToEeprom'], refuse: 'MSP_EEPROM_WRITE' },
  { load: [['loadWaypoints'], ['loadFwApproach']], save: ['saveMissionAndApproach', { saveEeprom: true }], refuse: 'MSP_WP_MISSION_SAVE' },
  { load: [['loadWaypoints'], ['loadFwApproach']], save: ['saveMissionAndApproach', { saveEeprom: true, multiMissionIndex: 3 }], setting: 'nav_wp_multi_mission_index', ignored: true },
  { load: [['loadSafehomes'], ['loadFwApproach']], save: ['saveSafehomesAndApproach'], refuse: 'MSP2_INAV_SET_FW_APPROACH' },
  { load: [['loadGeozones']], save: ['saveGeozonesAndReboot'], refuse: 'MSP2_INAV_SET_GEOZONE_VERTICE' },
]

// Live data and commands: the controller's values reach the store (or the command the controller),
// in the page's units. `peer`: the controller's state first; `call`: the operation; `expect`: store
// paths after it; `returns`: paths into its value; `state`: paths into the controller's state;
// `heard`: request counts during the call. Rows run in order: the erase comes after the read.
const LIVE = [
  {
    call: ['loadGpsData'],
    peer: { gps: { numSat: 7, lat: 473000001, speed: 345, distanceToHome: 120 }, gpsStatistics: { eph: 150 } },
    expect: { 'GPS_DATA.numSat': 7, 'GPS_DATA.lat': 473000001, 'GPS_DATA.speed': 345, 'GPS_DATA.distanceToHome': 120, 'GPS_DATA.eph': 150 },
  },
  {
    call: ['loadAdsbList'],
    peer: { adsb: { vehicles: [{ callsign: 'PLN123', icao: 0xabcdef, lat: 473000000, lon: 85000000, altCM: 100000, heading: 90, tslc: 1, emitterType: 1, ttl: 10 }] } },
    expect: { 'ADSB_VEHICLES.vehiclesCount': 1, 'ADSB_VEHICLES.vehicles.0.callsign': 'PLN123', 'ADSB_VEHICLES.vehicles.0.headingDegrees': 90 },
  },
  { call: ['loadServos'], peer: { servos: times(LIMITS.servos, (i) => 1500 + i) }, expect: { 'SERVO_DATA.3': 1503 } },
  { call: ['loadMotors'], peer: { motors: [1000, 1000, 1300, 1000, 1000, 1000, 1000, 1000] }, expect: { 'MOTOR_DATA.2': 1300 } },
  {
    call: ['loadRawImu'],
    peer: { rawImu: { acc: [256, 0, 512], gyro: [0, 0, 0], mag: [1090, 0, -545] } },
    expect: { 'SENSOR_DATA.accelerometer': [0.5, 0, 1], 'SENSOR_DATA.magnetometer': [1, 0, -0.5] },
  },
  { call: ['loadAltitude'], peer: { altitude: { altitude: 5678, baroAltitude: 5700 } }, expect: { 'SENSOR_DATA.altitude': 56.78, 'SENSOR_DATA.barometer': 57 } },
  { call: ['loadSonar'], peer: { sonar: 42 }, expect: { 'SENSOR_DATA.sonar': 42 } },
  { call: ['loadAirSpeed'], peer: { airSpeed: 1234 }, expect: { 'SENSOR_DATA.air_speed': 1234 } },
  { call: ['loadTemperatures'], peer: { temperatures: [215, -50, 0, 0, 0, 0, 0, 1000] }, expect: { 'SENSOR_DATA.temperature': [21.5, -5, 0, 0, 0, 0, 0, 100] } },
  { call: ['loadDebug'], peer: { debug32: [1, -2, 3, 0, 0, 0, 0, 70000] }, expect: { 'SENSOR_DATA.debug': [1, -2, 3, 0, 0, 0, 0, 70000] } },
  {
    call: ['loadRcData'],
    peer: { rc: { channels: times(16, (i) => 1000 + 50 * i) } },
    expect: { 'RC.active_channels': 16, 'RC.channels.0': 1000, 'RC.channels.15': 1750 },
  },
  { call: ['loadSensorConfig'], peer: { sensorConfig: { accelerometer: 3, rangefinder: 2 } }, expect: { 'SENSOR_CONFIG.accelerometer': 3, 'SENSOR_CONFIG.rangefinder': 2 } },
  { call: ['loadAccTrim'], peer: { accTrim: [-3, 5] }, expect: { 'CONFIG.accelerometerTrims': [-3, 5] } },
  // Angles below zero are the usual setting.
  { call: ['loadFailsafeConfig'], peer: { failsafe: { fwRollAngle: -200, fwYawRate: -45 } }, expect: { 'FAILSAFE_CONFIG.failsafe_fw_roll_angle': -200, 'FAILSAFE_CONFIG.failsafe_fw_yaw_rate': -45 } },
  { call: ['loadOutputMappingExt'], expect: { 'OUTPUT_MAPPING.length': 9, 'OUTPUT_MAPPING.8': { timerId: 5, usageFlags: 1 << 24, specialLabels: 0 } } },
  { call: ['loadTimerOutputModes'], expect: { TIMER_OVERRIDES: { 1: 0, 2: 0, 3: 0, 4: 0, 5: 0 } } },
  { call: ['loadLogicConditionsStatus'], peer: { logicConditionsStatus: times(LIMITS.logicConditions, (i) => (i === 3 ? 7 : 0)) }, expect: { 'LOGIC_CONDITIONS_STATUS.3': 7 } },
  { call: ['loadGlobalVariablesStatus'], peer: { gvarStatus: [0, -5, 0, 0, 0, 0, 0, 0] }, expect: { 'GLOBAL_VARIABLES_STATUS.1': -5 } },
  { call: ['loadProgrammingPidStatus'], peer: { programmingPidStatus: [0, 0, 250, 0] }, expect: { 'PROGRAMMING_PID_STATUS.2': 250 } },
  {
    call: ['pollProgrammingStatus'],
    peer: { logicConditionsStatus: times(LIMITS.logicConditions, (i) => (i === 4 ? 9 : 0)), gvarStatus: [11, 0, 0, 0, 0, 0, 0, 0], programmingPidStatus: [0, 0, 0, -3] },
    expect: { 'LOGIC_CONDITIONS_STATUS.4': 9, 'GLOBAL_VARIABLES_STATUS.0': 11, 'PROGRAMMING_PID_STATUS.3': -3 },
  },
  {
    call: ['loadSdcardSummary'],
    peer: { sdcard: { supported: 1, state: 4, freeSizeKB: 1000, totalSizeKB: 2000 } },
    expect: { SDCARD: { supported: true, state: 4, filesystemLastError: 0, freeSizeKB: 1000, totalSizeKB: 2000 } },
  },
  { call: ['getMissionInfo'], peer: { mission: { maxWaypoints: 60, waypoints: MISSION } }, expect: { 'MISSION_PLANNER.maxWaypoints': 60, 'MISSION_PLANNER.countBusyPoints': 3, 'MISSION_PLANNER.validMission': 1 } },
  {
    call: ['dataflashRead', 100],
    peer: { dataflash: { usedSize: 20000 } },
    returns: { chunkAddress: 100, 'bytes.length': 4096, 'bytes.0': (7 * 100 + 3) & 0xff, 'bytes.4095': (7 * 4195 + 3) & 0xff },
  },
  { call: ['eraseDataflash'], then: ['loadDataflashSummary'], expect: { 'DATAFLASH.usedSize': 0 }, state: { 'dataflash.usedSize': 0 } },
  { call: ['resetCurrentPid'], peer: { pids: [[70, 20, 10, 5]] }, then: ['loadPidData'], expect: { 'PIDs.0': [40, 30, 23, 60] } },
  { call: ['triggerAccCalibration'], heard: { MSP_ACC_CALIBRATION: 1 } },
  { call: ['triggerMagCalibration'], heard: { MSP_MAG_CALIBRATION: 1 } },
  { call: ['triggerOpflowCalibration'], heard: { MSP2_INAV_OPFLOW_CALIBRATION: 1 } },
  { call: ['sendMotorTest', [1100, 1200], 1000], state: { motors: [1100, 1200, 1000, 1000, 1000, 1000, 1000, 1000] } },
  { call: ['setRawRx', [1500, 1600, 1100, 1400]], peer: { rxConfig: { receiverType: 2 } }, state: { 'rc.channels.1': 1600, 'rc.channels.2': 1100 } },
]

// Page helpers over the application's pinia stores and the MSP service, installed once per page.
const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eOps) {
  const { store, pinia } = window.__e2eStores
  const connection = store('connection')
  // Typed arrays as plain lists, proxies as plain records.
  const plain = (value) => (value === undefined ? null
    : JSON.parse(JSON.stringify(value, (k, v) => (ArrayBuffer.isView(v) ? Array.from(v) : v === undefined ? null : v))))
  const outcome = (promise) => promise.then((value) => ({ ok: true, value: plain(value) }), (e) => ({ ok: false, error: String(e?.message ?? e) }))
  const at = (root, path) => path.split('.').reduce((o, k) => (o == null ? undefined : o[k]), root)
  window.__e2eOps = {
    async setMode(mode) {
      await store('app').setMode(mode)
      return store('app').mode
    },
    async connect(port) {
      connection.transportType = 'tcp'
      Object.assign(connection.activeConfig, { host: '127.0.0.1', port })
      await connection.connect()
      return connection.status
    },
    async disconnect() {
      await connection.disconnect()
      return connection.status
    },
    call: (name, args) => outcome(Promise.resolve().then(() => connection.msp[name](...args))),
    link() {
      const session = pinia._s.get('inavSession')
      const msp = connection.msp
      return {
        status: connection.status,
        valid: session?.connectionValid === true,
        packetErrors: msp.isRunning === true ? msp.packetErrors : null,
      }
    },
    // Blanking (loose) skips what the store no longer has.
    edit(changes, loose) {
      const fc = store('inavFc')
      for (const [path, value] of Object.entries(changes)) {
        const keys = path.split('.')
        const last = keys.pop()
        const parent = keys.length ? at(fc, keys.join('.')) : fc
        if (parent == null && loose) continue
        if (parent == null) throw new Error('nothing at ' + keys.join('.'))
        parent[last] = value
      }
      return true
    },
    read: (paths) => Object.fromEntries(paths.map((path) => [path, plain(at(store('inavFc'), path))])),
  }
}
`

const call = (session, name, ...args) => session.value((n, a) => window.__e2eOps.call(n, a), name, args)
const edit = (session, changes, loose = false) => session.value((c, l) => window.__e2eOps.edit(c, l), changes, loose)
const read = (session, paths) => session.value((p) => window.__e2eOps.read(p), paths)
const link = (session) => session.value(() => window.__e2eOps.link())

const at = (root, path) => path.split('.').reduce((o, k) => (o == null ? undefined : o[k]), root)
// A path into the controller's configuration or state; `$name` is a setting by name.
const peek = (state, path) => (path.startsWith('$') ? settingValue(state, path.slice(1)) : at(state, path))
const peekAll = (state, paths) => Object.fromEntries(paths.map((path) => [path, peek(state, path) ?? null]))
const names = (entries) => entries.map((e) => e.name)

async function validConnection(session, ms = 10000) {
  return until('a valid MSP connection', async () => {
    const s = await link(session)
    return s.status === 'connected' && s.valid ? s : null
  }, ms)
}

// The operations one after another, each required to succeed; the value of the last.
async function run(session, steps) {
  let last = null
  for (const [name, ...args] of steps) {
    const outcome = await call(session, name, ...args)
    assert.equal(outcome.ok, true, `${name} failed: ${outcome.error}`)
    last = outcome.value
  }
  return last
}

// The program's requests since `since`, without what it sends on its own.
const ownRequests = (fc, since) => fc.requests({ since }).filter((e) => !BACKGROUND.has(e.name))
const counts = (entries, codes) => Object.fromEntries(codes.map((code) => [code, entries.filter((e) => e.name === code).length]))

// Every request was one the controller understood (or one the test refused on purpose), and every
// frame either way parsed.
async function assertCleanLink(session, fc, refused = []) {
  const log = fc.requests()
  const odd = log.filter((e) => e.fault || (e.answer !== 'reply' && !(e.answer === 'error' && refused.includes(e.name))))
  assert.deepEqual(odd.map((e) => `${e.name} v${e.version} [${[...e.payload].slice(0, 16)}]: ${e.answer}${e.fault ? ` ${e.fault}` : ''}`), [],
    'requests the controller did not answer normally')
  assert.equal(fc.stats().badChecksum, 0, 'frames from the program with a bad checksum')
  const s = await link(session)
  if (s.packetErrors !== null) assert.equal(s.packetErrors, 0, 'frames from the controller the program could not parse')
}

describe('INAV load and save operations against the test flight controller', { timeout: 170000 }, () => {
  let app
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
    assert.equal(await app.session.value(() => window.__e2eOps.setMode('inav')), 'inav')
  })
  after(async () => {
    await app?.close()
  })

  // One controller per group, connected for the whole group.
  function withController(refused = []) {
    const ctx = {}
    before(async () => {
      ctx.fc = await startFc({ transport: 'tcp', state: SEED, rebootDownMs: REBOOT_DOWN_MS, maxLifetimeMs: PEER_LIFETIME_MS })
      assert.equal(await app.session.value((p) => window.__e2eOps.connect(p), ctx.fc.address.port), 'connected')
      await validConnection(app.session)
    })
    after(async () => {
      try {
        if (ctx.fc) await assertCleanLink(app.session, ctx.fc, refused)
      } finally {
        await app.session.value(() => window.__e2eOps.disconnect()).catch(() => {})
        await ctx.fc?.close()
      }
    })
    return ctx
  }

  for (const [group, cases] of Object.entries(ROUND_TRIPS)) {
    describe(group, () => {
      const ctx = withController()

      for (const c of cases) {
        it(c.name, { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
          const { fc } = ctx
          const session = app.session
          c.peer?.(fc)
          await run(session, c.load)
          const edits = c.edit ?? {}
          if (Object.keys(edits).length) await edit(session, edits)
          const savesBefore = fc.saves
          const rebootsBefore = fc.reboots
          const savedBefore = fc.saved
          const since = fc.mark()
          await run(session, c.save)

          if (c.live) {
            assert.equal(fc.saves, savesBefore, 'a live save wrote the EEPROM')
            assert.deepEqual(fc.saved, savedBefore, 'a live save changed the stored configuration')
            assert.deepEqual(peekAll(fc.state, Object.keys(c.live)), c.live, 'the controller after the save')
          } else {
            assert.equal(fc.saves, savesBefore + 1, `${fc.saves - savesBefore} EEPROM writes`)
            const ownReboot = c.save.at(-1)[0].endsWith('AndReboot')
            if (!ownReboot) assert.equal((await call(session, 'reboot')).ok, true, 'reboot() failed')
            await until('the controller rebooted', () => fc.reboots === rebootsBefore + 1, 10000)
            await validConnection(session)
            // The transport counts a link that was up less than a few seconds as a failed attempt, so
            // reboots in quick succession would back its retries off further each time; a connect of
            // the user's starts a fresh series.
            await session.value(() => window.__e2eOps.disconnect())
            assert.equal(await session.value((p) => window.__e2eOps.connect(p), fc.address.port), 'connected')
            await validConnection(session)
            assert.equal(fc.reboots, rebootsBefore + 1, 'reboots')
            assert.equal(fc.requests({ code: 'MSP_SET_REBOOT', since }).length, 1, 'MSP_SET_REBOOT requests')
            assert.deepEqual(peekAll(fc.saved, Object.keys(c.stored)), c.stored, 'the stored configuration')
          }

          // What the store held is blanked, so that only the second load can bring the values back.
          const unchecked = new Set(c.unchecked ?? [])
          const expected = { ...Object.fromEntries(Object.entries(edits).filter(([p]) => !unchecked.has(p))), ...c.expect }
          const blank = Object.fromEntries(Object.keys(expected).filter((p) => !p.endsWith('.length')).map((p) => [p, null]))
          if (Object.keys(blank).length) await edit(session, blank, true)
          const reloadFrom = fc.mark()
          const value = await run(session, c.reload ?? c.load)
          assert.deepEqual(await read(session, Object.keys(expected)), expected, 'the store after loading again')
          if (c.returns) assert.deepEqual(value, c.returns, 'the value of the load')
          if (c.heard) assert.deepEqual(counts(fc.requests({ since: reloadFrom }), Object.keys(c.heard)), c.heard, 'requests of the load')
        }))
      }
    })
  }

  describe('a save with a step the controller refuses', () => {
    const ctx = withController([...new Set(REFUSALS.flatMap((r) => (r.refuse ? [r.refuse] : ['MSPV2_SET_SETTING'])))])

    for (const r of REFUSALS) {
      const what = r.refuse ?? `writes of ${r.setting}`
      const step = r.refuse ?? `setting ${r.setting}`
      const title = r.ignored ? `${r.save[0]} goes on when ${what} is refused` : `${r.save[0]} fails at ${what} and stores nothing`
      it(title, { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
        const { fc } = ctx
        const session = app.session
        await run(session, r.load)
        const savesBefore = fc.saves
        const rebootsBefore = fc.reboots
        const savedBefore = fc.saved
        const since = fc.mark()
        if (r.refuse) fc.refuse(r.refuse)
        else fc.refuseSetting(r.setting)
        let outcome
        try {
          outcome = await call(session, ...r.save)
        } finally {
          if (r.refuse) fc.refuse(r.refuse, false)
          else fc.refuseSetting(r.setting, false)
        }
        const sent = ownRequests(fc, since)
        const refusedAt = sent.findIndex((e) => e.answer === 'error')
        assert.ok(refusedAt >= 0, `the controller refused nothing; the program sent ${names(sent).join(', ')}`)

        if (r.ignored) {
          assert.equal(outcome.ok, true, `the save failed: ${outcome.error}`)
          assert.equal(fc.saves, savesBefore + 1)
          return
        }
        assert.equal(outcome.ok, false, `a refused ${what} came back as success`)
        assert.match(outcome.error, new RegExp(`^Save failed at ${step}: `), 'the error names the failed step')
        const later = names(sent.slice(refusedAt + 1))
        assert.ok(!later.includes('MSP_EEPROM_WRITE') && !later.includes('MSP_SET_REBOOT'),
          `after the refusal the program still sent ${later.join(', ')}`)
        // A refused request ends the save; a refused setting lets the rest of its group be written.
        if (r.refuse) assert.deepEqual(later, [], 'requests after the refused one')
        else assert.ok(later.every((name) => name === 'MSPV2_SET_SETTING' || name === 'MSP2_COMMON_SETTING_INFO'), `after the refused setting: ${later.join(', ')}`)
        assert.equal(fc.saves, savesBefore, 'EEPROM writes')
        assert.equal(fc.reboots, rebootsBefore, 'reboots')
        assert.deepEqual(fc.saved, savedBefore, 'the stored configuration')
        assert.equal((await link(session)).valid, true, 'the link after the failed save')
      }))
    }
  })

  describe('live data and commands', () => {
    const ctx = withController()

    for (const row of LIVE) {
      const [name, ...args] = row.call
      it(`${name}${args.length ? `(${JSON.stringify(args).slice(1, -1)})` : ''}`, { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
        const { fc } = ctx
        const session = app.session
        if (row.peer) fc.setState(row.peer)
        const since = fc.mark()
        const value = await run(session, [row.call])
        if (row.then) await run(session, [row.then])
        if (row.expect) assert.deepEqual(await read(session, Object.keys(row.expect)), row.expect, 'the store')
        if (row.returns) assert.deepEqual(peekAll(value, Object.keys(row.returns)), row.returns, 'the value')
        if (row.state) assert.deepEqual(peekAll(fc.state, Object.keys(row.state)), row.state, 'the controller')
        if (row.heard) assert.deepEqual(counts(fc.requests({ since }), Object.keys(row.heard)), row.heard, 'requests')
      }))
    }
  })

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})
