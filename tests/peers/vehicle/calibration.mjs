// Sensor calibrations of the test vehicle, as an ArduPilot or a PX4 autopilot runs them: the
// commands that start, confirm, accept and end them, the messages and status texts the vehicle
// sends while they run, and its verdict at the end. Attached like the parameter server:
//
//   const cal = addCalibration(vehicle, { compasses: [{ speed: 10 }, { speed: 4, status: 'failed' }] })
//   ... the program starts a compass calibration ...
//   await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: 42424 })
//   cal.last('compass').outcome          // 'failed' once both compasses reported
//
// ArduPilot (every identity but px4; options.firmware overrides):
// - accelerometer: PREFLIGHT_CALIBRATION param5 1 is accepted, then the vehicle asks the sender for
//   positions 1 to 6 (COMMAND_LONG ACCELCAL_VEHICLE_POS, with a STATUSTEXT); each is advanced only
//   by the program's ACCELCAL_VEHICLE_POS of that same position (another one is answered FAILED and
//   changes nothing); after the sixth it sends position SUCCESS (16777215) or FAILED (16777216).
// - level (param5 2) and barometer (param3 1): acknowledged once done, ACCEPTED unless told otherwise.
// - compass: DO_START_MAG_CAL sends MAG_CAL_PROGRESS for each compass, then its MAG_CAL_REPORT;
//   DO_ACCEPT_MAG_CAL accepts a finished, successful run; DO_CANCEL_MAG_CAL ends a running one.
// - FIXED_MAG_CAL_YAW: accepted, or FAILED without a 3D GPS fix.
// - CompassMot (param6 1): no answer at first; COMPASSMOT_STATUS with rising throttle, current and
//   interference until the program's COMMAND_ACK for PREFLIGHT_CALIBRATION; then a closing
//   STATUSTEXT and the ACCEPTED answer to the start. Without that ending it stops at a cap, FAILED.
// - A second start of a PREFLIGHT_CALIBRATION while one runs is TEMPORARILY_REJECTED.
// PX4: PREFLIGHT_CALIBRATION is accepted at once and the run speaks through "[cal]" status texts:
// accelerometer (param5 1: each side detected and done), compass (param2 1: progress), ESC
// (param7 1: connect the battery, battery connected), airspeed (param6 1 or 2), level (param5 2) and
// barometer (param3 1); all seven params 0 cancels the run.
//
// Faults beyond the options: vehicle.answer(command, ...) comes first (a refusal, 'silence', or a
// delayMs before the vehicle starts). Every calibration command received is in `commands`, every
// acknowledgement the program sent in `acks`, and each run in `runs`.

import { AUTOPILOT_PX4 } from './telemetry.mjs'
import { MAV_RESULT } from './vehicle.mjs'

export const CALIBRATION_COMMANDS = Object.freeze({
  PREFLIGHT_CALIBRATION: 241,
  FIXED_MAG_CAL_YAW: 42006,
  DO_START_MAG_CAL: 42424,
  DO_ACCEPT_MAG_CAL: 42425,
  DO_CANCEL_MAG_CAL: 42426,
  ACCELCAL_VEHICLE_POS: 42429,
})

// ACCELCAL_VEHICLE_POS: 1 to 6 are the positions, in the order the vehicle asks for them.
export const ACCELCAL_POSITION = Object.freeze({ LEVEL: 1, LEFT: 2, RIGHT: 3, NOSEDOWN: 4, NOSEUP: 5, BACK: 6, SUCCESS: 16777215, FAILED: 16777216 })

// MAG_CAL_STATUS
export const MAG_CAL = Object.freeze({ RUNNING_STEP_ONE: 2, RUNNING_STEP_TWO: 3, SUCCESS: 4, FAILED: 5, BAD_ORIENTATION: 6, BAD_RADIUS: 7 })

// The sides of a PX4 accelerometer calibration, in the order this vehicle is turned.
export const PX4_SIDES = Object.freeze(['down', 'up', 'left', 'right', 'front', 'back'])

// Options (each optional; `controller.options` holds them and is read when a run starts):
//   firmware 'ardupilot' | 'px4' (default: from the vehicle's autopilot)
//   texts (true): ArduPilot's STATUSTEXT beside each position request and verdict
//   accel { requestMs 200 (start to the first request), sampleMs 500 (confirmation to the next
//     request), failAfter null (positions or sides done before the run FAILS; null: it succeeds) }
//   level, baro { ms 3000 (how long the run takes), result ACCEPTED (ArduPilot's answer; on PX4
//     anything else ends it with the failed text) }
//   compasses: 1 to 3 compasses (or their number) of the ArduPilot compass run, each { speed 5
//     (percent per progress message; 0 never finishes), startMs 0 (before its first progress),
//     status 'success' | 'failed' | a MAG_CAL_STATUS, offsets [x, y, z], fitness, autosaved (default:
//     the start's autosave, for a success) }; default two
//   compass { tickMs 100 (between ArduPilot's progress messages), step 5 (PX4 percent per progress
//     text), failAt null (PX4 percent at which it fails) }
//   fixedYaw null | 'accepted' | 'no-gps' (null: refused while the vehicle has no 3D fix)
//   compassMot { hz 10, rampMs 8000 (throttle from 0 to full), capMs 150000, result ACCEPTED }
//   esc (PX4) { battery 'auto' | 'manual' (controller.connectBattery()) | 'never', batteryMs 1500,
//     timeoutMs 15000 (without a battery the run fails then), fail false }
//   airspeed (PX4) { fail false }
//   px4 { tickMs 100 (between texts), sideTicks 4 (progress texts per side) }
export function addCalibration(vehicle, options = {}) {
  const calibration = new Calibration(vehicle, options)
  return calibration.controller()
}

const DEFAULT_OFFSETS = [[-32.5, 48.1, -12.7], [14.2, -5.9, 61.3], [3.4, 22.8, -40.6]]
const DEFAULT_SPEEDS = [5, 4, 3]
const NESTED = ['accel', 'level', 'baro', 'compass', 'compassMot', 'esc', 'airspeed', 'px4']
const DEFAULTS = {
  firmware: null,
  texts: true,
  accel: { requestMs: 200, sampleMs: 500, failAfter: null },
  level: { ms: 3000, result: MAV_RESULT.ACCEPTED },
  baro: { ms: 3000, result: MAV_RESULT.ACCEPTED },
  compasses: 2,
  compass: { tickMs: 100, step: 5, failAt: null },
  fixedYaw: null,
  compassMot: { hz: 10, rampMs: 8000, capMs: 150000, result: MAV_RESULT.ACCEPTED },
  esc: { battery: 'auto', batteryMs: 1500, timeoutMs: 15000, fail: false },
  airspeed: { fail: false },
  px4: { tickMs: 100, sideTicks: 4 },
}

// MAV_SEVERITY
const CRITICAL = 2
const INFO = 6

// ArduPilot runs one PREFLIGHT_CALIBRATION at a time (its compass calibration runs beside them);
// PX4 one calibration of any kind.
const ARDUPILOT_PREFLIGHT_KINDS = ['accel', 'level', 'baro', 'compassMot']

const ARDUPILOT_POSITION_TEXT = {
  1: 'level', 2: 'on its LEFT side', 3: 'on its RIGHT side', 4: 'nose DOWN', 5: 'nose UP', 6: 'on its BACK',
}

class Calibration {
  #vehicle
  #firmware
  #active = new Map() // kind -> running run
  #listeners = []
  #commandIds = []
  #resume = new Map() // run -> what goes on once the run's awaited event comes
  options
  runs = []
  commands = []
  acks = []

  constructor(vehicle, options) {
    this.#vehicle = vehicle
    this.options = normalise(options)
    this.#firmware = this.options.firmware ?? (vehicle.autopilot === AUTOPILOT_PX4 ? 'px4' : 'ardupilot')
    const ids = new Set(Object.values(CALIBRATION_COMMANDS))
    this.#listen('command', (command) => {
      if (!ids.has(command.command)) return
      const { sysid, compid } = command.record
      this.commands.push({ command: command.command, params: [...command.params], sysid, compid, time: Date.now() })
    })
    this.#listen('frame', (record) => {
      if (record.name === 'COMMAND_ACK') this.#onProgramAck(record)
    })
    this.#listen('rebooting', () => {
      for (const run of [...this.#active.values()]) this.#end(run, 'rebooted')
    })
    const C = CALIBRATION_COMMANDS
    const handlers = this.#firmware === 'px4'
      ? { [C.PREFLIGHT_CALIBRATION]: (command) => this.#px4Preflight(command) }
      : {
        [C.PREFLIGHT_CALIBRATION]: (command) => this.#ardupilotPreflight(command),
        [C.ACCELCAL_VEHICLE_POS]: (command) => this.#confirmPosition(command),
        [C.DO_START_MAG_CAL]: (command) => this.#startMagCal(command),
        [C.DO_ACCEPT_MAG_CAL]: () => this.#acceptMagCal(),
        [C.DO_CANCEL_MAG_CAL]: () => this.#cancelMagCal(),
        [C.FIXED_MAG_CAL_YAW]: (command) => this.#fixedYaw(command),
      }
    for (const [id, handler] of Object.entries(handlers)) {
      this.#commandIds.push(Number(id))
      vehicle.command(Number(id), (v, command) => handler(command))
    }
  }

  controller() {
    const self = this
    return {
      get firmware() { return self.#firmware },
      get options() { return self.options },
      set options(value) { self.options = normalise(value) },
      // Merges into the options (one level deep); later runs use them.
      setOptions(partial) { self.options = normalise(partial, self.options) },
      runs: this.runs,
      commands: this.commands,
      acks: this.acks,
      // What runs now: kinds, the accelerometer position awaited, a compass run awaiting Accept,
      // whether PX4 has its battery for the ESC calibration.
      get state() { return self.#state() },
      current: (kind) => self.#active.get(kind) ?? null,
      last: (kind) => self.runs.findLast((run) => run.kind === kind) ?? null,
      // PX4 ESC calibration with battery 'manual': the battery is plugged in now.
      connectBattery: () => self.#connectBattery(),
      remove: () => self.#remove(),
    }
  }

  #state() {
    const lastCompass = this.runs.findLast((run) => run.kind === 'compass')
    return {
      running: [...this.#active.keys()],
      awaitingPosition: this.#active.get('accel')?.awaiting ?? null,
      awaitingAccept: Boolean(lastCompass && lastCompass.outcome === 'success' && !lastCompass.autosave && !lastCompass.accepted),
      batteryConnected: this.#active.get('esc')?.batteryConnected ?? false,
    }
  }

  #listen(event, fn) {
    this.#vehicle.on(event, fn)
    this.#listeners.push([event, fn])
  }

  #remove() {
    for (const run of [...this.#active.values()]) this.#end(run, 'removed')
    for (const [event, fn] of this.#listeners) this.#vehicle.off(event, fn)
    for (const id of this.#commandIds) this.#vehicle.command(id, null)
  }

  // ---- runs

  #begin(kind, command, extra = {}) {
    const run = {
      kind,
      firmware: this.#firmware,
      from: { systemId: command.record.sysid, componentId: command.record.compid },
      params: [...command.params],
      startedAt: Date.now(),
      endedAt: null,
      outcome: null,
      ...extra,
    }
    this.runs.push(run)
    this.#active.set(kind, run)
    return run
  }

  #end(run, outcome) {
    if (run.outcome) return
    run.outcome = outcome
    run.endedAt = Date.now()
    this.#resume.delete(run)
    if (this.#active.get(run.kind) === run) this.#active.delete(run.kind)
  }

  // Runs fn after ms while the run goes on.
  #later(run, ms, fn) {
    this.#vehicle.later(ms, () => {
      if (!run.outcome) fn()
    })
  }

  #busy() {
    return this.#firmware === 'px4' ? this.#active.size > 0 : ARDUPILOT_PREFLIGHT_KINDS.some((kind) => this.#active.has(kind))
  }

  #ack(run, command, result) {
    this.#vehicle.send('COMMAND_ACK', {
      command, result, progress: 0, resultParam2: 0, targetSystem: run.from.systemId, targetComponent: run.from.componentId,
    })
  }

  #text(severity, text) {
    this.#vehicle.statusText(severity, text)
  }

  #onProgramAck(record) {
    const { command, result } = record.fields
    this.acks.push({ command, result, sysid: record.sysid, compid: record.compid, time: Date.now() })
    const run = this.#active.get('compassMot')
    if (run && command === CALIBRATION_COMMANDS.PREFLIGHT_CALIBRATION) this.#endCompassMot(run, { result, sysid: record.sysid, compid: record.compid })
  }

  // ---- ArduPilot

  #ardupilotPreflight(command) {
    const [, , p3, , p5, p6] = command.params
    const kind = p5 === 1 ? 'accel' : p5 === 2 ? 'level' : p3 === 1 ? 'baro' : p6 === 1 ? 'compassMot' : null
    if (!kind) return { result: MAV_RESULT.UNSUPPORTED }
    if (this.#busy()) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
    if (kind === 'accel') return this.#startAccel(command)
    if (kind === 'compassMot') return this.#startCompassMot(command)
    // Level and barometer answer once they are done.
    const { ms, result } = this.options[kind]
    const run = this.#begin(kind, command)
    return {
      silent: true,
      after: () => this.#later(run, ms, () => {
        this.#ack(run, CALIBRATION_COMMANDS.PREFLIGHT_CALIBRATION, result)
        this.#end(run, result === MAV_RESULT.ACCEPTED ? 'success' : 'failed')
      }),
    }
  }

  #startAccel(command) {
    const run = this.#begin('accel', command, { awaiting: null, requested: [], confirmed: [], refused: [] })
    const { requestMs } = this.options.accel
    return { after: () => this.#later(run, requestMs, () => this.#advanceAccel(run)) }
  }

  #advanceAccel(run) {
    const { failAfter } = this.options.accel
    const done = run.confirmed.length
    if (failAfter !== null && done >= failAfter) return this.#accelVerdict(run, ACCELCAL_POSITION.FAILED)
    if (done === 6) return this.#accelVerdict(run, ACCELCAL_POSITION.SUCCESS)
    const position = done + 1
    run.awaiting = position
    run.requested.push(position)
    this.#sendPosition(run, position)
    if (this.options.texts) this.#text(INFO, `Place vehicle ${ARDUPILOT_POSITION_TEXT[position]} and press any key.`)
  }

  #accelVerdict(run, position) {
    run.awaiting = null
    this.#sendPosition(run, position)
    const success = position === ACCELCAL_POSITION.SUCCESS
    if (this.options.texts) this.#text(success ? INFO : CRITICAL, success ? 'Calibration successful' : 'Calibration FAILED')
    this.#end(run, success ? 'success' : 'failed')
  }

  #sendPosition(run, position) {
    this.#vehicle.send('COMMAND_LONG', {
      command: CALIBRATION_COMMANDS.ACCELCAL_VEHICLE_POS, param1: position, targetSystem: run.from.systemId, targetComponent: run.from.componentId,
    })
  }

  // The program's ACCELCAL_VEHICLE_POS: only the position asked for moves the run on.
  #confirmPosition(command) {
    const position = command.params[0]
    const run = this.#active.get('accel')
    if (!run || run.awaiting === null || position !== run.awaiting) {
      if (run) run.refused.push({ position, awaiting: run.awaiting })
      return { result: MAV_RESULT.FAILED }
    }
    run.awaiting = null
    run.confirmed.push(position)
    return { after: () => this.#later(run, this.options.accel.sampleMs, () => this.#advanceAccel(run)) }
  }

  #startCompassMot(command) {
    const { hz, rampMs, capMs } = this.options.compassMot
    const run = this.#begin('compassMot', command, { samples: 0, finish: null })
    const tick = () => {
      const elapsed = Date.now() - run.startedAt
      if (elapsed >= capMs) return this.#capCompassMot(run)
      const share = Math.min(1, elapsed / rampMs)
      this.#vehicle.send('COMPASSMOT_STATUS', {
        throttle: Math.round(share * 1000),
        current: 0.8 + share * 24,
        interference: Math.round(share * 38),
        CompensationX: share * 1.84,
        CompensationY: share * -0.92,
        CompensationZ: share * 3.35,
      })
      run.samples += 1
      this.#later(run, 1000 / hz, tick)
    }
    return { silent: true, after: tick }
  }

  #endCompassMot(run, finish) {
    const { result } = this.options.compassMot
    run.finish = finish
    this.#end(run, result === MAV_RESULT.ACCEPTED ? 'success' : 'failed')
    this.#text(INFO, 'CompassMot finished: compensation saved')
    this.#ack(run, CALIBRATION_COMMANDS.PREFLIGHT_CALIBRATION, result)
  }

  #capCompassMot(run) {
    this.#end(run, 'capped')
    this.#text(CRITICAL, 'CompassMot aborted: no end from the ground station')
    this.#ack(run, CALIBRATION_COMMANDS.PREFLIGHT_CALIBRATION, MAV_RESULT.FAILED)
  }

  // DO_START_MAG_CAL: param1 compass mask (0 all), param2 retry, param3 autosave, param4 delay (s),
  // param5 autoreboot. A start while one runs starts it over.
  #startMagCal(command) {
    const [mask, retry, autosave, delayS] = command.params
    const compasses = this.options.compasses
    if (mask >> compasses.length) return { result: MAV_RESULT.FAILED }
    const chosen = compasses.filter((_, id) => mask === 0 || mask & (1 << id))
    const previous = this.#active.get('compass')
    if (previous) this.#end(previous, 'restarted')
    const run = this.#begin('compass', command, {
      mask: chosen.reduce((bits, c) => bits | (1 << c.id), 0),
      retry: retry === 1,
      autosave: autosave === 1,
      accepted: false,
      compasses: chosen.map((c) => ({ id: c.id, percent: 0, status: null, reportedAt: null })),
    })
    return { after: () => this.#later(run, Math.max(0, delayS) * 1000, () => this.#magCalTick(run, chosen)) }
  }

  #magCalTick(run, compasses) {
    const elapsed = Date.now() - run.startedAt
    compasses.forEach((compass, i) => {
      const entry = run.compasses[i]
      if (entry.reportedAt !== null || elapsed < compass.startMs || compass.speed <= 0) return
      entry.percent = Math.min(100, entry.percent + compass.speed)
      this.#vehicle.send('MAG_CAL_PROGRESS', {
        compassId: compass.id,
        calMask: run.mask,
        calStatus: entry.percent < 50 ? MAG_CAL.RUNNING_STEP_ONE : MAG_CAL.RUNNING_STEP_TWO,
        attempt: 1,
        completionPct: Math.floor(entry.percent),
        completionMask: sphereSections(entry.percent),
        directionX: Math.cos(entry.percent / 8),
        directionY: Math.sin(entry.percent / 8),
        directionZ: 1 - entry.percent / 50,
      })
      if (entry.percent >= 100) this.#magCalReport(run, compass, entry)
    })
    if (run.compasses.every((entry) => entry.reportedAt !== null)) {
      return this.#end(run, run.compasses.every((entry) => entry.status === MAG_CAL.SUCCESS) ? 'success' : 'failed')
    }
    this.#later(run, this.options.compass.tickMs, () => this.#magCalTick(run, compasses))
  }

  #magCalReport(run, compass, entry) {
    entry.status = compass.status
    entry.reportedAt = Date.now()
    const success = compass.status === MAG_CAL.SUCCESS
    const [ofsX, ofsY, ofsZ] = compass.offsets
    this.#vehicle.send('MAG_CAL_REPORT', {
      compassId: compass.id,
      calMask: run.mask,
      calStatus: compass.status,
      autosaved: compass.autosaved ?? (success && run.autosave ? 1 : 0),
      fitness: compass.fitness ?? (success ? 6.4 + compass.id : 48.5),
      ofsX, ofsY, ofsZ,
      diagX: 1, diagY: 1, diagZ: 1,
      offdiagX: 0, offdiagY: 0, offdiagZ: 0,
      orientationConfidence: success ? 3.2 : 0.4,
      oldOrientation: 0,
      newOrientation: 0,
      scaleFactor: 1,
    })
  }

  #acceptMagCal() {
    const run = this.runs.findLast((r) => r.kind === 'compass')
    if (!run || run.outcome !== 'success') return { result: MAV_RESULT.FAILED }
    run.accepted = true
    return undefined
  }

  #cancelMagCal() {
    const run = this.#active.get('compass')
    if (run) this.#end(run, 'cancelled')
    return undefined
  }

  // FIXED_MAG_CAL_YAW: param1 yaw (deg), param2 compass mask, param3 and param4 latitude and longitude.
  #fixedYaw(command) {
    const [yaw, mask, lat, lon] = command.params
    const mode = this.options.fixedYaw ?? (this.#vehicle.state.gpsFix >= 3 ? 'accepted' : 'no-gps')
    const run = this.#begin('fixedYaw', command, { yaw, mask, lat, lon })
    this.#end(run, mode === 'accepted' ? 'success' : 'failed')
    return mode === 'accepted' ? undefined : { result: MAV_RESULT.FAILED }
  }

  // ---- PX4

  #px4Preflight(command) {
    const params = command.params
    if (params.every((p) => p === 0)) return this.#px4Cancel()
    const [, p2, p3, , p5, p6, p7] = params
    const kind = p5 === 1 ? 'accel' : p5 === 2 ? 'level' : p3 === 1 ? 'baro' : p2 === 1 ? 'compass'
      : p7 === 1 ? 'esc' : p6 === 1 || p6 === 2 ? 'airspeed' : null
    if (!kind) return { result: MAV_RESULT.UNSUPPORTED }
    if (this.#busy()) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
    const run = this.#begin(kind, command, kind === 'accel' ? { sides: [] } : kind === 'esc' ? { batteryConnected: false } : {})
    return { after: () => this.#play(run, this.#px4Script(run, kind)) }
  }

  #px4Cancel() {
    const [run] = this.#active.values()
    if (run) {
      this.#end(run, 'cancelled')
      this.#text(INFO, '[cal] calibration cancelled')
    }
    return undefined
  }

  // The run's texts as steps [ms before, text or fn]; a fn returning 'wait' holds the script until
  // the event it waits for resumes it.
  #px4Script(run, kind) {
    const { tickMs, sideTicks } = this.options.px4
    const name = { accel: 'accel', compass: 'mag', esc: 'esc', airspeed: 'airspeed', level: 'level', baro: 'baro' }[kind]
    const steps = [[0, `[cal] calibration started: 2 ${name}`]]
    const progress = (percent) => [tickMs, `[cal] progress <${Math.round(percent)}>`]
    // The verdict: "done: accel", or "failed:" and why.
    const ending = (failed, why = name) => [tickMs, () => this.#px4Verdict(run, failed ? `failed: ${why}` : `done: ${name}`)]
    if (kind === 'accel') {
      const { failAfter } = this.options.accel
      for (const [i, side] of PX4_SIDES.entries()) {
        if (failAfter === i) return [...steps, ending(true, 'detected motion')]
        steps.push([tickMs, `[cal] ${side} orientation detected`])
        for (let t = 1; t <= sideTicks; t++) steps.push(progress((100 * (i + t / sideTicks)) / 6))
        steps.push([tickMs, () => {
          run.sides.push(side)
          this.#text(INFO, `[cal] ${side} side done, rotate to a different side`)
        }])
      }
      return [...steps, ending(failAfter === 6, 'detected motion')]
    }
    if (kind === 'compass') {
      const { step, failAt } = this.options.compass
      for (let percent = step; percent < 100 + step; percent += step) {
        if (failAt !== null && percent >= failAt) return [...steps, ending(true)]
        steps.push(progress(Math.min(100, percent)))
      }
      return [...steps, ending(false)]
    }
    if (kind === 'esc') {
      const { battery, batteryMs, timeoutMs, fail } = this.options.esc
      steps.push([tickMs, '[cal] Connect battery now'])
      steps.push([0, () => {
        if (run.batteryConnected) return undefined
        if (battery === 'auto') this.#later(run, batteryMs, () => this.#connectBattery())
        this.#later(run, timeoutMs, () => {
          if (!run.batteryConnected) this.#px4Verdict(run, 'failed: no battery')
        })
        return 'wait'
      }])
      steps.push([0, '[cal] battery connected'])
      for (let t = 1; t <= sideTicks; t++) steps.push(progress((100 * t) / sideTicks))
      return [...steps, ending(fail)]
    }
    const ticks = kind === 'airspeed' ? 2 * sideTicks : Math.max(1, Math.round(this.options[kind].ms / tickMs))
    for (let t = 1; t <= ticks; t++) steps.push(progress((100 * t) / ticks))
    const failed = kind === 'airspeed' ? this.options.airspeed.fail : this.options[kind].result !== MAV_RESULT.ACCEPTED
    return [...steps, ending(failed)]
  }

  #play(run, steps, from = 0) {
    if (from >= steps.length) return
    const [ms, action] = steps[from]
    const step = () => {
      const held = typeof action === 'function' ? action() : this.#text(INFO, action)
      if (held === 'wait') this.#resume.set(run, () => this.#play(run, steps, from + 1))
      else this.#play(run, steps, from + 1)
    }
    if (ms > 0) this.#later(run, ms, step)
    else if (!run.outcome) step()
  }

  #px4Verdict(run, verdict) {
    const failed = verdict.startsWith('failed')
    this.#end(run, failed ? 'failed' : 'success')
    this.#text(failed ? CRITICAL : INFO, `[cal] calibration ${verdict}`)
  }

  #connectBattery() {
    const run = this.#active.get('esc')
    if (!run || run.batteryConnected) return false
    run.batteryConnected = true
    const resume = this.#resume.get(run)
    this.#resume.delete(run)
    resume?.()
    return true
  }
}

// Ten bytes of sphere sections, filled in proportion to the percent done.
function sphereSections(percent) {
  const sections = Math.round((80 * percent) / 100)
  return Array.from({ length: 10 }, (_, byte) => {
    const bits = Math.max(0, Math.min(8, sections - byte * 8))
    return (1 << bits) - 1
  })
}

function normalise(options, base = DEFAULTS) {
  const merged = { ...base, ...options }
  for (const key of NESTED) merged[key] = { ...base[key], ...options[key] }
  merged.compasses = normaliseCompasses(options.compasses ?? base.compasses)
  if (merged.firmware !== null && !['ardupilot', 'px4'].includes(merged.firmware)) throw new Error(`firmware ${merged.firmware}; ardupilot or px4`)
  if (!['auto', 'manual', 'never'].includes(merged.esc.battery)) throw new Error(`esc battery ${merged.esc.battery}; auto, manual or never`)
  return merged
}

function normaliseCompasses(compasses) {
  const list = typeof compasses === 'number' ? Array.from({ length: compasses }, () => ({})) : compasses
  if (!Array.isArray(list) || list.length < 1 || list.length > 3) throw new Error('compasses: 1 to 3 compasses')
  return list.map((compass, id) => {
    const status = compass.status ?? 'success'
    return {
      speed: DEFAULT_SPEEDS[id],
      startMs: 0,
      offsets: DEFAULT_OFFSETS[id],
      fitness: undefined,
      autosaved: undefined,
      ...compass,
      id,
      status: status === 'success' ? MAG_CAL.SUCCESS : status === 'failed' ? MAG_CAL.FAILED : status,
    }
  })
}
