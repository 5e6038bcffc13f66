// The MSP service of the INAV mode. The connection store starts it when the link comes up and stops it
// when the link goes down; while it runs it frames requests, decodes every reply into the store "inavFc",
// identifies the controller and checks its firmware, polls live status, and offers reboot, EEPROM write,
// profile selection, settings by name and the welcome-wizard presets.
//
//   mspService.start(link, inavFc, inavSession)   // link: { connected, transportType, send, onData, offData }
//   const { data } = await mspService.send(MSP_CODES.MSP_STATUS)
//   await mspService.reboot()
import { MSP_CODES } from './msp/mspCodes.js'
import { MspCodec } from './msp/mspCodec.js'
import { decodeReply } from './msp/mspDecoder.js'
import { encodeRequest } from './msp/mspEncoder.js'
import { installOperations } from './msp/mspOperations.js'
import { MspSettings, NOT_RUNNING, isInvalidValue } from './msp/mspSettings.js'
import { mixerPreset, presetMotorRules, presetServoRules } from './inav/inavTables.js'
import { errorText } from './transports/base.js'

export const FIRMWARE_MIN = '8.0.0'
export const FIRMWARE_MAX = '10.0.0'

export const SLOW_POLL_CODES = Object.freeze([
  MSP_CODES.MSPV2_INAV_STATUS, MSP_CODES.MSPV2_INAV_ANALOG, MSP_CODES.MSP_SENSOR_STATUS, MSP_CODES.MSP_ACTIVEBOXES,
  MSP_CODES.MSP_RAW_GPS, MSP_CODES.MSP_ALTITUDE,
])

// Settings that live once per control profile or per battery profile; a preset writes them into every profile.
export const CONTROL_PROFILE_SETTINGS = new Set([
  'mc_p_pitch', 'mc_i_pitch', 'mc_d_pitch', 'mc_cd_pitch', 'mc_p_roll', 'mc_i_roll', 'mc_d_roll', 'mc_cd_roll',
  'mc_p_yaw', 'mc_i_yaw', 'mc_d_yaw', 'mc_cd_yaw', 'mc_p_level', 'mc_i_level', 'mc_d_level', 'fw_p_pitch', 'fw_i_pitch',
  'fw_d_pitch', 'fw_ff_pitch', 'fw_p_roll', 'fw_i_roll', 'fw_d_roll', 'fw_ff_roll', 'fw_p_yaw', 'fw_i_yaw', 'fw_d_yaw',
  'fw_ff_yaw', 'fw_p_level', 'fw_i_level', 'fw_d_level', 'max_angle_inclination_rll', 'max_angle_inclination_pit',
  'dterm_lpf_hz', 'dterm_lpf_type', 'yaw_lpf_hz', 'fw_iterm_throw_limit', 'fw_reference_airspeed',
  'fw_turn_assist_yaw_gain', 'fw_turn_assist_pitch_gain', 'fw_iterm_limit_stick_position',
  'fw_yaw_iterm_freeze_bank_angle', 'pidsum_limit', 'pidsum_limit_yaw', 'iterm_windup', 'rate_accel_limit_roll_pitch',
  'rate_accel_limit_yaw', 'heading_hold_rate_limit', 'nav_mc_pos_z_p', 'nav_mc_vel_z_p', 'nav_mc_vel_z_i',
  'nav_mc_vel_z_d', 'nav_mc_pos_xy_p', 'nav_mc_vel_xy_p', 'nav_mc_vel_xy_i', 'nav_mc_vel_xy_d', 'nav_mc_vel_xy_ff',
  'nav_mc_heading_p', 'nav_mc_vel_xy_dterm_lpf_hz', 'nav_mc_vel_xy_dterm_attenuation',
  'nav_mc_vel_xy_dterm_attenuation_start', 'nav_mc_vel_xy_dterm_attenuation_end', 'nav_fw_pos_z_p', 'nav_fw_pos_z_i',
  'nav_fw_pos_z_d', 'nav_fw_pos_xy_p', 'nav_fw_pos_xy_i', 'nav_fw_pos_xy_d', 'nav_fw_heading_p', 'nav_fw_pos_hdg_p',
  'nav_fw_pos_hdg_i', 'nav_fw_pos_hdg_d', 'nav_fw_pos_hdg_pidsum_limit', 'mc_iterm_relax', 'mc_iterm_relax_cutoff',
  'd_boost_min', 'd_boost_max', 'd_boost_max_at_acceleration', 'd_boost_gyro_delta_lpf_hz', 'antigravity_gain',
  'antigravity_accelerator', 'antigravity_cutoff_lpf_hz', 'pid_type', 'mc_cd_lpf_hz', 'fw_level_pitch_trim',
  'smith_predictor_strength', 'smith_predictor_delay', 'smith_predictor_lpf_hz', 'fw_level_pitch_gain', 'thr_mid',
  'thr_expo', 'tpa_rate', 'tpa_breakpoint', 'fw_tpa_time_constant', 'rc_expo', 'rc_yaw_expo', 'roll_rate', 'pitch_rate',
  'yaw_rate', 'manual_rc_expo', 'manual_rc_yaw_expo', 'manual_roll_rate', 'manual_pitch_rate', 'manual_yaw_rate',
  'fpv_mix_degrees', 'rate_dynamics_center_sensitivity', 'rate_dynamics_end_sensitivity',
  'rate_dynamics_center_correction', 'rate_dynamics_end_correction', 'rate_dynamics_center_weight',
  'rate_dynamics_end_weight',
])
export const BATTERY_PROFILE_SETTINGS = new Set([
  'bat_cells', 'vbat_cell_detect_voltage', 'vbat_max_cell_voltage', 'vbat_min_cell_voltage',
  'vbat_warning_cell_voltage', 'battery_capacity', 'battery_capacity_warning', 'battery_capacity_critical',
  'battery_capacity_unit', 'use_control_profile', 'throttle_scale', 'throttle_idle', 'turtle_mode_power_factor',
  'failsafe_throttle', 'nav_mc_hover_thr', 'nav_fw_cruise_thr', 'nav_fw_min_thr', 'nav_fw_max_thr', 'nav_fw_pitch2thr',
  'nav_fw_launch_thr', 'nav_fw_launch_idle_thr', 'limit_cont_current', 'limit_burst_current',
  'limit_burst_current_time', 'limit_burst_current_falldown_time', 'limit_cont_power', 'limit_burst_power',
  'limit_burst_power_time', 'limit_burst_power_falldown_time',
])

const API_VERSION_TIMEOUT_MS = 1000
const API_VERSION_ATTEMPTS = 10
const API_VERSION_RETRY_MS = 500
// Each later identification request is asked this often before the handshake gives up: one reply lost
// on a lossy link, or late on a loaded machine, must not leave the link connected but never valid.
const IDENTIFY_ATTEMPTS = 3
const HANDSHAKE_MIXER_TIMEOUT_MS = 3000
const REBOOT_SETTLE_MS = 1500
const PROFILE_TIMEOUT_MS = 1500
const EEPROM_TIMEOUT_MS = 8000
const POLL_PERIOD_MS = 300
const BLUETOOTH_POLL_PERIOD_MS = 1000
const ATTITUDE_POLL_MS = 50
const DATAFLASH_POLL_MS = 5000
const PROFILE_COUNT = 3

const GLOBAL_TIMERS = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
}

export class MspService {
  constructor({ timers = GLOBAL_TIMERS } = {}) {
    this._timers = timers
    this._link = null
    this._fc = null
    this._session = null
    this._codec = null
    this._onData = null
    this._pollers = []
    this._feedingPaused = false
    this._handshake = null
    // Raised by everything that resets the codec, so that work begun before it ends quietly.
    this._epoch = 0
    this._settings = new MspSettings((code, payload, options) => this.send(code, payload, options))
  }

  get isRunning() {
    return this._codec !== null
  }

  get lastFrameMs() {
    return this._codec?.lastFrameReceivedMs ?? 0
  }

  get packetErrors() {
    return this._codec?.packetError ?? 0
  }

  start(link, inavFcStore, inavSessionStore) {
    this.stop()
    this._link = link
    this._fc = inavFcStore
    this._session = inavSessionStore
    // While paused the link belongs to someone else (the command line); a request the queue had already
    // scheduled when the pause reset it must not reach the link.
    const write = (bytes) => (this._feedingPaused ? Promise.reject(new Error('MSP feeding paused')) : link.send(bytes))
    const codec = new MspCodec(write, { onFrame: (code, data) => this._decode(code, data) })
    this._codec = codec
    this._feedingPaused = false
    this._onData = (block) => {
      if (this._feedingPaused || this._codec !== codec) return
      try {
        codec.feed(block)
      } catch (error) {
        console.error('[MSP] feed failed:', error)
      }
    }
    link.onData(this._onData)
    this._runHandshake().catch((error) => console.error('[MSP] init failed:', error))
  }

  stop() {
    this._interrupt()
    if (this._link && this._onData) this._link.offData(this._onData)
    const codec = this._codec
    this._codec = null
    codec?.reset()
    if (this._session) {
      this._session.connectionValid = false
      this._session.shouldShowWizard = false
    }
    this._link = null
    this._fc = null
    this._session = null
    this._onData = null
    this._settings.clear()
  }

  resume() {
    return this._runHandshake().catch((error) => console.error('[MSP] resume failed:', error))
  }

  invalidateHandshake() {
    if (this._session) this._session.connectionValid = false
  }

  send(code, payload = null, options = {}) {
    if (!this._codec) return Promise.reject(new Error(NOT_RUNNING))
    return this._codec.send(code, payload, options)
  }

  pauseFeeding() {
    if (!this._codec) return
    this._feedingPaused = true
    this._interrupt()
    this._codec.reset()
  }

  resumeFeeding() {
    if (!this._feedingPaused) return
    this._feedingPaused = false
    this._codec?.reset()
  }

  reboot() {
    return this._reboot({ sendCommand: true })
  }

  // For a controller that restarts by itself (the command line's "save", say).
  waitForReboot() {
    return this._reboot({ sendCommand: false })
  }

  saveToEeprom({ timeout = EEPROM_TIMEOUT_MS } = {}) {
    return this.send(MSP_CODES.MSP_EEPROM_WRITE, null, { timeout })
  }

  setControlProfile(profile) {
    return this.send(MSP_CODES.MSP_SELECT_SETTING, [profile], { timeout: PROFILE_TIMEOUT_MS })
  }

  setBatteryProfile(profile) {
    return this.send(MSP_CODES.MSP2_INAV_SELECT_BATTERY_PROFILE, [profile], { timeout: PROFILE_TIMEOUT_MS })
  }

  setMixerProfile(profile) {
    return this.send(MSP_CODES.MSP2_INAV_SELECT_MIXER_PROFILE, [profile], { timeout: PROFILE_TIMEOUT_MS })
  }

  getSetting(name) {
    return this._settings.get(name)
  }

  setSetting(name, value) {
    return this._settings.set(name, value)
  }

  // Writes a welcome-wizard preset into the controller: features, plain settings, the profile-bound
  // settings into every profile, and optionally a mixer preset. The caller finishes with finalizePresetApply.
  // A setting the controller does not know, or a value name it does not list, is skipped; any other
  // failed write ends the apply with the noted profiles selected again and an error naming the setting.
  async applyPreset(preset, { onProgress } = {}) {
    if (!this._codec) throw new Error(NOT_RUNNING)
    if (!preset || !Array.isArray(preset.settings)) throw new Error('applyPreset: invalid preset')
    const report = (progress) => onProgress?.(progress)
    const fc = this._fc
    const { profile: controlProfile, battery_profile: batteryProfile } = fc.CONFIG

    if (preset.features?.length) {
      report({ phase: 'features' })
      await this._applyFeatures(preset.features)
    }

    const control = preset.settings.filter((s) => CONTROL_PROFILE_SETTINGS.has(s.key))
    const battery = preset.settings.filter((s) => BATTERY_PROFILE_SETTINGS.has(s.key))
    const rest = preset.settings.filter((s) => !CONTROL_PROFILE_SETTINGS.has(s.key) && !BATTERY_PROFILE_SETTINGS.has(s.key))
    const writeAll = async (settings, progress) => {
      for (let i = 0; i < settings.length; i++) {
        await this._writePresetSetting(settings[i], { controlProfile, batteryProfile })
        report({ ...progress, done: i + 1, total: settings.length })
      }
    }
    report({ phase: 'misc', total: rest.length })
    await writeAll(rest, { phase: 'misc' })
    for (let profile = 0; profile < PROFILE_COUNT; profile++) {
      report({ phase: 'control', profile })
      await this.setControlProfile(profile)
      await writeAll(control, { phase: 'control', profile })
      report({ phase: 'battery', profile })
      await this.setBatteryProfile(profile)
      await writeAll(battery, { phase: 'battery', profile })
    }

    if (Number.isInteger(preset.mixerToApply)) {
      const mixer = mixerPreset(preset.mixerToApply)
      if (!mixer) throw new Error(`applyPreset: unknown mixer id ${preset.mixerToApply}`)
      report({ phase: 'mixer' })
      await this._applyMixerPreset(mixer)
    }

    report({ phase: 'restoreProfile' })
    await this.setControlProfile(controlProfile)
    await this.setBatteryProfile(batteryProfile)
    return { reboot: Boolean(preset.reboot), wizardPages: [...(preset.wizardPages ?? [])] }
  }

  async finalizePresetApply({ reboot = false } = {}) {
    await this.saveToEeprom()
    if (reboot) await this.reboot()
  }

  async resetConfigAndReboot() {
    await this.send(MSP_CODES.MSP_RESET_CONF, null, { timeout: PROFILE_TIMEOUT_MS })
    await this.saveToEeprom()
    await this.reboot()
  }

  _decode(code, data) {
    try {
      decodeReply(code, data, this._fc)
    } catch (error) {
      console.error('[MSP] processData failed for code', code, error)
    }
  }

  // Ends polling and the running handshake; both start again with the next handshake.
  _interrupt() {
    this._epoch++
    this._handshake = null
    for (const { id } of this._pollers) this._timers.clearInterval(id)
    this._pollers = []
  }

  _runHandshake() {
    if (!this._codec) return Promise.resolve()
    if (this._handshake) return this._handshake
    const running = this._handshakeSteps().finally(() => {
      if (this._handshake === running) this._handshake = null
    })
    this._handshake = running
    return running
  }

  async _handshakeSteps() {
    const epoch = this._epoch
    const live = () => this._epoch === epoch
    const session = this._session
    const fc = this._fc
    const send = (code, options) => (live() ? this._codec.send(code, null, options) : Promise.reject(new Error(NOT_RUNNING)))
    const identify = async (code) => {
      for (let attempt = 1; ; attempt++) {
        try {
          return await send(code)
        } catch (error) {
          if (attempt >= IDENTIFY_ATTEMPTS || !live()) throw error
        }
      }
    }
    session.connectionValid = false
    try {
      await this._askApiVersion(send, live)
      await identify(MSP_CODES.MSP_FC_VARIANT)
      await identify(MSP_CODES.MSP_FC_VERSION)
      const incompatible = firmwareVerdict(fc.CONFIG.flightControllerVersion)
      if (incompatible) {
        if (live()) session.firmwareIncompatible = incompatible
        return
      }
      await identify(MSP_CODES.MSP_BUILD_INFO)
      await identify(MSP_CODES.MSP_BOARD_INFO)
      await identify(MSP_CODES.MSP_BOXIDS)
      if (live()) session.connectionValid = true
    } catch (error) {
      console.warn('[MSP] handshake incomplete:', errorText(error))
    }
    if (!live()) return
    send(MSP_CODES.MSP2_INAV_MIXER, { timeout: HANDSHAKE_MIXER_TIMEOUT_MS })
      .catch((error) => console.warn('[MSP] MSP2_INAV_MIXER not available during handshake:', errorText(error)))
    this._checkDefaults(live)
    this._startPolling()
  }

  // A controller still booting does not answer yet: ask again for up to about 15 s.
  async _askApiVersion(send, live) {
    for (let attempt = 1; ; attempt++) {
      try {
        return await send(MSP_CODES.MSP_API_VERSION, { timeout: API_VERSION_TIMEOUT_MS })
      } catch (error) {
        if (attempt >= API_VERSION_ATTEMPTS || !live()) throw error
        await this._delay(API_VERSION_RETRY_MS)
        if (!live()) throw error
      }
    }
  }

  async _checkDefaults(live) {
    try {
      const result = await this.getSetting('applied_defaults')
      if (result && result.value === 0 && live()) this._session.shouldShowWizard = true
    } catch (error) {
      // Only decides whether the wizard is offered, but a read that failed is not a setting found missing.
      if (live()) console.warn('[MSP] defaults check failed:', errorText(error))
    }
  }

  _startPolling() {
    if (this._pollers.length > 0) return
    for (const code of SLOW_POLL_CODES) this._poll(code)
    this._poll(MSP_CODES.MSP_ATTITUDE)
    this._poll(MSP_CODES.MSP_DATAFLASH_SUMMARY)
    const period = this._link.transportType === 'bluetooth' ? BLUETOOTH_POLL_PERIOD_MS : POLL_PERIOD_MS
    let next = 0
    this._addPoller('slow', Math.max(1, Math.round(period / SLOW_POLL_CODES.length)), () => {
      this._poll(SLOW_POLL_CODES[next])
      next = (next + 1) % SLOW_POLL_CODES.length
    })
    this._addPoller('fast', ATTITUDE_POLL_MS, () => this._poll(MSP_CODES.MSP_ATTITUDE))
    this._addPoller('dataflash', DATAFLASH_POLL_MS, () => this._poll(MSP_CODES.MSP_DATAFLASH_SUMMARY))
  }

  _addPoller(tag, ms, poll) {
    this._pollers.push({ tag, id: this._timers.setInterval(poll, ms) })
  }

  // Polls merge with a pending request of the same code, so a slow link holds one per code at most.
  _poll(code) {
    this._codec?.send(code).catch(() => {})
  }

  async _reboot({ sendCommand }) {
    const codec = this._codec
    if (!codec) return
    const session = this._session
    session.rebooting = true
    try {
      this._interrupt()
      session.connectionValid = false
      codec.reset()
      if (sendCommand) {
        // Awaits the write only: a rebooting controller sends no reply.
        await codec.send(MSP_CODES.MSP_SET_REBOOT, null, { expectReply: false, dedupe: false })
          .catch((error) => console.error('[MSP] reboot command send failed:', error))
      }
      codec.reset()
      await this._delay(REBOOT_SETTLE_MS)
      if (this._codec === codec) await this._runHandshake()
    } finally {
      session.rebooting = false
    }
  }

  async _applyFeatures(features) {
    const { data } = await this.send(MSP_CODES.MSP_FEATURE)
    // Writing a mask the controller never gave would switch off every feature the preset does not name.
    if (data.length < 4) throw new Error('applyPreset: MSP_FEATURE not available')
    let mask = this._fc.FEATURES >>> 0
    for (const { bit, state } of features) mask = (state ? mask | (1 << bit) : mask & ~(1 << bit)) >>> 0
    this._fc.FEATURES = mask
    await this.send(MSP_CODES.MSP_SET_FEATURE, encodeRequest(MSP_CODES.MSP_SET_FEATURE, this._fc))
  }

  async _writePresetSetting({ key, value }, noted) {
    const { error, unknown } = await this._settings.trySet(key, value)
    if (!error || unknown || isInvalidValue(error)) return
    // Best effort: the controller should not be left on a profile the user did not choose.
    await this.setControlProfile(noted.controlProfile).catch(() => {})
    await this.setBatteryProfile(noted.batteryProfile).catch(() => {})
    throw new Error(`${key}: ${errorText(error)}`, { cause: error })
  }

  async _applyMixerPreset(mixer) {
    const fc = this._fc
    fc.SERVO_RULES = presetServoRules(mixer)
    fc.MOTOR_RULES = presetMotorRules(mixer)
    fc.MIXER_CONFIG = {
      ...fc.MIXER_CONFIG,
      platformType: mixer.platform,
      appliedMixerPreset: mixer.id,
      motorStopOnLow: mixer.motorStopOnLow ? 1 : 0,
      hasFlaps: mixer.hasFlaps ? 1 : 0,
    }
    await this._writeMixerRules()
  }

  _delay(ms) {
    return new Promise((resolve) => this._timers.setTimeout(resolve, ms))
  }
}

installOperations(MspService.prototype)

export const mspService = new MspService()
export default mspService

// Why a firmware version cannot be used, or none when it can (an unknown version passes).
export function firmwareVerdict(version) {
  if (!version || version === '0.0.0') return null
  const reason = compareVersions(version, FIRMWARE_MIN) < 0 ? 'tooOld'
    : compareVersions(version, FIRMWARE_MAX) >= 0 ? 'tooNew' : null
  return reason && { reason, version, min: FIRMWARE_MIN, max: FIRMWARE_MAX }
}

function compareVersions(a, b) {
  const parts = (v) => [0, 1, 2].map((i) => Number.parseInt(String(v).split('.')[i], 10) || 0)
  const [pa, pb] = [parts(a), parts(b)]
  for (let i = 0; i < 3; i++) if (pa[i] !== pb[i]) return pa[i] - pb[i]
  return 0
}

