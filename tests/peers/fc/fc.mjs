// Test INAV flight controller for the end-to-end tests and benchmarks: answers MSP v1, v2 and v1
// jumbo requests from its own state over TCP, a pseudo-terminal or an in-process byte channel,
// applies writes, saves to its "EEPROM", reboots, and can be made slow, lossy or noisy on purpose.
//
//   const fc = await startFc({ transport: 'tcp', state: { identity: { version: '8.1.0' } } })
//   ... the program connects to 127.0.0.1:fc.address.port ...
//   await fc.waitForRequest('MSP_EEPROM_WRITE', { since: fc.mark() })
//   fc.saves; fc.state.misc; fc.requests({ code: 'MSP_SET_WP' })
//   fc.refuse('MSP_SET_3D'); fc.refuseSetting('nav_rth_altitude')   // make one step of a save fail
//   settingValue(fc.state, 'mc_p_roll')                              // as the selected profile has it
//   await fc.close()
//
// What the bars show, set at run time (each also an op of the program form, see runCli):
//   fc.setArmed(true)                                   // ARMED (and WAS_EVER_ARMED) in the status flags
//   fc.setArmingFlags(['NOT_LEVEL', 'SENSORS_CALIBRATING'])   // or a number such as 0x300; names: ARMING_FLAGS
//   fc.setSensorStatus({ acc: 2, rangefinder: 1 })      // hardware status per sensor: 0 none, 1 ok, 2+ failed
//   fc.setProfiles({ control: 2, mixer: 1, battery: 0 }) // as stored; MSP selections change them too
//   fc.setDataflash({ ready: 1, supported: 1, sectors: 64, totalSize: 4194304, usedSize: 1048576 })
//   fc.setEraseTime(2000)        // MSP_DATAFLASH_ERASE keeps the summary not ready (used size kept)
//                                // for 2 s, then ready and empty; Infinity: never ready; 0 (default): at once
//   fc.setDataflashFaults({ emptyFrom: 524288, otherAddressAt: [4096] })   // reads at or past emptyFrom
//                                // answer an empty chunk; the first read at each otherAddressAt answers
//                                // for the next address instead; null: no faults
// While armed the controller refuses MSP_SET_REBOOT and MSP_SET_MOTOR with an error reply (the motors
// keep their values); profile selections still apply.
//   fc.refuseWhileArmed(false)   // on by default: while armed MSP_EEPROM_WRITE, MSP_RESET_CONF,
//                                // MSP_ACC_CALIBRATION, MSP_MAG_CALIBRATION and MSP2_INAV_OPFLOW_CALIBRATION
//                                // get an error reply too (still logged by requests())
//
// Calibrations (their results stay in RAM until an EEPROM write, as every other change does):
//   fc.setOrientation(3)         // 0..5: how the craft lies; each MSP_ACC_CALIBRATION sets that
//                                // position's flag (a record that has all six starts a new run)
//   fc.accPositions()            // [0, 1, ...]: the orientation each taken MSP_ACC_CALIBRATION recorded
//   fc.setCalibrationDelay(50)   // ms until MSP_MAG_CALIBRATION or MSP2_INAV_OPFLOW_CALIBRATION ends
//                                // (default 3000) and puts new magnetometer zeros and gains or a new
//                                // optical-flow scale in; a reboot before then loses the run
// Six positions give new accelerometer zeros and gains (never the factory 0 and 4096); a finished
// accelerometer or compass run also clears its NOT_CALIBRATED arming flag. Each finished run emits
// 'calibrated' with 'acc', 'mag' or 'opflow'.
//
// Live sensors: startFc({ waves: true }) or fc.setWaves(true) makes MSP_RAW_IMU, MSP_ALTITUDE,
// MSP_SONAR, MSPV2_INAV_AIR_SPEED, MSP2_INAV_TEMPERATURES and MSP2_INAV_DEBUG move as waves around
// the state's values, from the seed and the time (option clock: () => ms; default ms since start);
// off by default, they answer with the state's values as they are. fc.sensors(): the readings now.
//
// The radio and the link:
//   fc.setChannels({ 6: 2000 })                 // channel values by 0-based index (channel 7 = 6)
//   const stop = fc.sweepRc({ hz: 50, channels: [0, 1, 2, 3], periodMs: 2000 })   // sticks moving
//   fc.activeModes()                            // permanent ids of the modes active now
//   await fc.cutLink(1000)                      // the link drops for 1 s, nothing restarts
//   fc.rxGaps({ minMs: 200 })                   // pauses of 200 ms or more in the taken MSP_SET_RAW_RC
//
// Results of the on-board programming (MSP2_INAV_LOGIC_CONDITIONS_STATUS, MSP2_INAV_GVAR_STATUS,
// MSP2_INAV_PROGRAMMING_PID_STATUS), by index; the others stay:
//   fc.setProgrammingStatus({ logic: { 5: 1 }, gvars: { 0: 42 }, pids: { 1: -300 } })
//   const stop = fc.playProgrammingStatus([{ atMs: 0, logic: { 5: 1 } }, { atMs: 300, logic: { 5: 0 } }], { loopMs: 600 })
//                                               // each step at its time from now; loopMs: again every loopMs
// MSP_SET_RAW_RC writes the channels only while the receiver type (rxConfig.receiverType and the
// receiver_type setting, kept equal) is MSP (RECEIVER_TYPE.MSP); otherwise it is acknowledged and
// ignored. A mode is active (its bit set in MSPV2_INAV_STATUS and MSP_ACTIVEBOXES) while a range
// of it in use has its channel (aux channel 0 = channel 5) between the range's ends, or while
// state.status.activeModes names it.
//
// Unasked MSP_DEBUGMSG replies (text and a zero byte, v1 unless { version: 2 }) to every client:
//   fc.sendDebugMessage('Gyro init done')                       // returns the number of clients
//   fc.setDebugMessages({ everyMs: 500, text: (n) => `tick ${n}` })   // text or a function of the
//   fc.setDebugMessages(null)                                   // count from 1; null stops them
//
// As a program: node fc.mjs --transport tcp|pty [--port N] [--state JSON] [--seed S]
//   [--reboot-down-ms N] [--slow-ms N] [--bytes-per-second N] [--garbage-between-frames]
//   [--max-lifetime-ms N] [--waves] [--calibration-delay-ms N]
// prints {"event":"ready",...} and then answers JSON requests, one a line, on stdin (see runCli).

import { EventEmitter } from 'node:events'
import { createServer } from 'node:net'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

import { DEFAULT_PEER_LIFETIME_MS, openPtyBridge } from '../relay/pty.mjs'
import { createPrng } from '../relay/relay.mjs'
import { Writer } from './bytes.mjs'
import { ORIENTATIONS, calibrateMag, calibrateOpflow, recordAccPosition } from './calibration.mjs'
import { MSP, codeOf, nameOf } from './codes.mjs'
import { BEGIN, ERROR, FrameParser, REPLY, REQUEST, encodeFrame } from './framing.mjs'
import { REFUSED, activeModeIds, answer } from './payloads.mjs'
import { settingValue } from './settings.mjs'
import { ARMED, ARMING_FLAGS, CONFIG_GROUPS, LIMITS, SENSOR_HARDWARE, defaultState, merge, pickConfig, syncReceiverType } from './state.mjs'
import { createWaves } from './waves.mjs'

export { MSP } from './codes.mjs'
export { settingValue } from './settings.mjs'
export { ARMING_FLAGS, RECEIVER_TYPE, SENSOR_HARDWARE, defaultState } from './state.mjs'

// options: transport 'tcp' | 'pty' | 'stream'; port (tcp, 0 = any, on 127.0.0.1); channel (stream:
// {send(bytes), onData(fn), offData(fn)}); state (over the defaults of state.mjs, as stored);
// seed (for dropped replies and noise; default $PEER_FC_SEED or random, readable as fc.seed);
// rebootDownMs (how long a reboot keeps the link down, default 1000); slowMs; bytesPerSecond (pty:
// the line carries the replies no faster than this, 11520 for 115200 baud; over TCP the relay's
// baud impairment does the same); dropReplies; garbageBetweenFrames; maxLifetimeMs (the controller
// closes itself then, default 5 minutes); refuseWhileArmed (default true); calibrationDelayMs
// (default 3000); waves (default false); clock; debugMessages ({everyMs, text, version}).
export async function startFc(options = {}) {
  const fc = new TestFc(options)
  await fc.open()
  return fc
}

const MAX_NOISE = 8
const DEFAULT_CALIBRATION_DELAY_MS = 3000

export class TestFc extends EventEmitter {
  state
  seed
  address = null
  path = null
  // Before every reply, a few bytes that are not "$", which a parser must skip.
  garbageBetweenFrames
  #options
  #transport = null
  #saved
  #saves = 0
  #reboots = 0
  #log = []
  #waiters = new Set()
  #parsers = new Map()
  #stats = { frames: 0, badChecksum: 0, bytesReceived: 0, bytesSent: 0 }
  #slowMs
  #drop = null
  #refused = new Set()
  #refusedSettings = new Set()
  #rng
  #down = false
  // Raised by every reboot: replies still pending from before it are never sent.
  #epoch = 0
  #timers = new Set()
  #lifetime = null
  #closed = false
  #refuseWhileArmed
  #orientation = 0
  #accPositions = []
  #calibrationDelayMs
  #calibrationDraw
  // One pending run per kind ('mag', 'opflow'): a new trigger starts it again.
  #calibrationRuns = new Map()
  #waves
  #wavesOn
  #clock
  #debugTimer = null
  #sweeps = new Set()
  // Raised by every drop of the link (a reboot or cutLink): replies pending from before are lost.
  #linkDrops = 0
  #eraseMs = 0
  #eraseTimer = null
  #flashFaults = null

  constructor(options) {
    super()
    this.#options = { ...options, rebootDownMs: options.rebootDownMs ?? 1000, maxLifetimeMs: options.maxLifetimeMs ?? DEFAULT_PEER_LIFETIME_MS }
    this.state = merge(defaultState(), options.state ?? {})
    this.#saved = pickConfig(this.state)
    const given = options.seed ?? process.env.PEER_FC_SEED
    this.seed = given !== undefined && given !== '' ? String(given) : String(Math.floor(Math.random() * 2 ** 32))
    this.#rng = createPrng(this.seed)
    this.#slowMs = options.slowMs ?? 0
    this.garbageBetweenFrames = Boolean(options.garbageBetweenFrames)
    this.dropReplies(options.dropReplies ?? null)
    this.#refuseWhileArmed = options.refuseWhileArmed ?? true
    this.setCalibrationDelay(options.calibrationDelayMs ?? DEFAULT_CALIBRATION_DELAY_MS)
    this.#calibrationDraw = createPrng(`${this.seed}:calibration`)
    this.#waves = createWaves(this.seed)
    this.#wavesOn = Boolean(options.waves)
    const started = performance.now()
    this.#clock = options.clock ?? (() => performance.now() - started)
  }

  async open() {
    const open = TRANSPORTS[this.#options.transport]
    if (!open) throw new Error(`unknown flight-controller transport ${this.#options.transport}`)
    if (this.#options.bytesPerSecond && this.#options.transport !== 'pty') {
      throw new Error(`a byte rate is for the pty transport, not ${this.#options.transport}: put the relay in front for that`)
    }
    this.#transport = await open(this.#options, (client, bytes) => this.#onBytes(client, bytes), (client) => this.#parsers.delete(client))
    this.address = this.#transport.address
    this.path = this.#transport.address.path ?? null
    this.#lifetime = setTimeout(() => {
      this.emit('expired')
      this.close()
    }, this.#options.maxLifetimeMs)
    this.#lifetime.unref()
    if (this.#options.debugMessages) this.setDebugMessages(this.#options.debugMessages)
  }

  // How many times MSP_EEPROM_WRITE stored the configuration.
  get saves() { return this.#saves }

  get reboots() { return this.#reboots }

  // False from a reboot until the controller is back.
  get isUp() { return !this.#down && !this.#closed }

  // The configuration as stored, which a reboot brings back.
  get saved() { return structuredClone(this.#saved) }

  // Changes the controller as stored: configuration groups change in the saved copy as well.
  setState(partial) {
    merge(this.state, partial)
    const groups = new Set(Object.keys(partial))
    const receiverFrom = partial.rxConfig?.receiverType !== undefined ? 'rxConfig' : partial.settings?.receiver_type ? 'settings' : null
    if (receiverFrom) {
      syncReceiverType(this.state, receiverFrom)
      groups.add('rxConfig').add('settings')
    }
    for (const group of groups) {
      if (CONFIG_GROUPS.includes(group)) this.#saved[group] = structuredClone(this.state[group])
    }
  }

  get armed() { return (this.state.status.armingFlags & ARMED) !== 0 }

  // Arms (ARMED and WAS_EVER_ARMED set) or disarms (ARMED cleared); other flags stay.
  setArmed(on = true) {
    const flags = this.state.status.armingFlags
    this.state.status.armingFlags = (on ? flags | ARMED | (1 << ARMING_FLAGS.WAS_EVER_ARMED) : flags & ~ARMED) >>> 0
  }

  // The whole arming-flag word: a number, or a list of names of ARMING_FLAGS. Returns the number.
  setArmingFlags(flags) {
    this.state.status.armingFlags = armingWord(flags)
    return this.state.status.armingFlags
  }

  // Hardware status per sensor by the names of SENSOR_HARDWARE; the others stay. A sensor with
  // status 0 leaves the active sensors of the status reply, any other status joins them. The
  // hardware counts as healthy while no sensor has failed, unless `healthy` (0 or 1) says otherwise.
  setSensorStatus({ healthy, ...sensors }) {
    const status = this.state.sensorStatus
    for (const [name, value] of Object.entries(sensors)) {
      const sensor = SENSOR_HARDWARE[name]
      if (!sensor) throw new Error(`unknown sensor ${name}; one of ${Object.keys(SENSOR_HARDWARE).join(', ')}`)
      status[sensor.status] = byte(value, name)
      const active = this.state.status.activeSensors
      this.state.status.activeSensors = value === 0 ? active & ~sensor.bit : active | sensor.bit
    }
    const failed = Object.values(SENSOR_HARDWARE).some((sensor) => status[sensor.status] >= 2)
    status.isHardwareHealthy = healthy === undefined ? (failed ? 0 : 1) : byte(healthy, 'healthy')
    return { ...status }
  }

  // Selected profiles, 0-based ({control, mixer, battery}, each optional), as stored.
  setProfiles(profiles) {
    const counts = { control: LIMITS.profiles, mixer: LIMITS.mixerProfiles, battery: LIMITS.batteryProfiles }
    for (const [key, value] of Object.entries(profiles)) {
      if (!(key in counts)) throw new Error(`unknown profile ${key}; one of ${Object.keys(counts).join(', ')}`)
      if (!Number.isInteger(value) || value < 0 || value >= counts[key]) throw new RangeError(`no ${key} profile ${value}`)
    }
    this.setState({ profiles })
    return { ...this.state.profiles }
  }

  // The data-flash summary: ready and supported (0 or 1), sectors, totalSize and usedSize (bytes).
  setDataflash(summary) {
    const flash = this.state.dataflash
    for (const [key, value] of Object.entries(summary)) {
      if (!['ready', 'supported', 'sectors', 'totalSize', 'usedSize'].includes(key)) throw new Error(`unknown data-flash field ${key}`)
      if (!Number.isInteger(value) || value < 0 || value > 0xffffffff) throw new RangeError(`${key} ${value} does not fit its field`)
      flash[key] = value
    }
    const { data, ...rest } = flash
    return rest
  }

  // How long an erase keeps the data-flash busy: ms, Infinity for ever, 0 at once.
  setEraseTime(ms) {
    if (!(ms >= 0)) throw new RangeError(`an erase time in ms, not ${ms}`)
    this.#eraseMs = ms
  }

  // Read faults of the data flash ({ emptyFrom, otherAddressAt }); null clears them.
  setDataflashFaults(faults) {
    this.#flashFaults = faults ? { emptyFrom: faults.emptyFrom ?? Infinity, otherAddressAt: new Set(faults.otherAddressAt ?? []) } : null
  }

  // Every reply waits this long.
  setSlow(ms) {
    this.#slowMs = Math.max(0, ms)
  }

  // A fraction of replies (drawn from the seed) or a predicate of the request entry; null or 0
  // stops dropping. The request is still carried out: only its reply is lost.
  dropReplies(which) {
    if (typeof which === 'number' && !(which >= 0 && which <= 1)) throw new RangeError(`a fraction of replies, not ${which}`)
    this.#drop = which || null
  }

  // Answers the code with an error reply from now on (until refuse(code, false)).
  refuse(code, on = true) {
    if (on) this.#refused.add(codeOf(code))
    else this.#refused.delete(codeOf(code))
  }

  // Answers writes of the named setting with an error reply from now on (until
  // refuseSetting(name, false)); its description and value are still read.
  refuseSetting(name, on = true) {
    if (!on) this.#refusedSettings.delete(name)
    else if (!Object.hasOwn(this.state.settings, name)) throw new Error(`unknown setting ${name}`)
    else this.#refusedSettings.add(name)
  }

  // On (the default): while armed, EEPROM writes, resets and calibration triggers get an error reply.
  refuseWhileArmed(on = true) {
    this.#refuseWhileArmed = Boolean(on)
  }

  // How the craft lies for the next MSP_ACC_CALIBRATION: one of the six positions, 0..5.
  setOrientation(orientation) {
    if (!Number.isInteger(orientation) || orientation < 0 || orientation >= ORIENTATIONS) {
      throw new RangeError(`an orientation 0..${ORIENTATIONS - 1}, not ${orientation}`)
    }
    this.#orientation = orientation
    return orientation
  }

  // The orientation each MSP_ACC_CALIBRATION the controller took recorded, oldest first.
  accPositions() { return [...this.#accPositions] }

  // How long a compass or optical-flow calibration runs before its new values are in.
  setCalibrationDelay(ms) {
    if (!Number.isFinite(ms) || ms < 0) throw new RangeError(`a calibration delay in ms, not ${ms}`)
    this.#calibrationDelayMs = ms
  }

  // Live sensors as waves (true) or as the state holds them (false).
  setWaves(on = true) {
    this.#wavesOn = Boolean(on)
  }

  // The live sensor readings now: { rawImu, altitude, sonar, airSpeed, temperatures, debug32 }.
  sensors() {
    const s = this.state
    if (this.#wavesOn) return this.#waves(s, this.#clock())
    return { rawImu: s.rawImu, altitude: s.altitude, sonar: s.sonar, airSpeed: s.airSpeed, temperatures: s.temperatures, debug32: s.debug32 }
  }

  // An MSP_DEBUGMSG reply nobody asked for, to every connected client; none while rebooting.
  // Returns how many clients it went to.
  sendDebugMessage(text, { version = 1 } = {}) {
    if (!this.isUp) return 0
    const payload = new Writer().text(String(text)).u8(0).done()
    const frame = encodeFrame({ version, direction: REPLY, code: MSP.MSP_DEBUGMSG, payload })
    const clients = this.#transport.clients()
    for (const client of clients) this.#write(client, frame)
    return clients.length
  }

  // One debug message every everyMs: text, or text(n) for the n-th from 1; null stops them.
  setDebugMessages(options) {
    clearInterval(this.#debugTimer)
    this.#debugTimer = null
    if (!options) return
    const { everyMs, text = (n) => `debug message ${n}`, version } = options
    if (!Number.isFinite(everyMs) || everyMs <= 0) throw new RangeError(`a period in ms, not ${everyMs}`)
    let count = 0
    this.#debugTimer = setInterval(() => {
      count += 1
      this.sendDebugMessage(typeof text === 'function' ? text(count) : text, { version })
    }, everyMs)
  }

  // Channel values by 0-based index ({ 6: 2000 }, or a list from channel 1); the others stay.
  // Returns all channels.
  setChannels(values) {
    const channels = this.state.rc.channels
    const changes = Object.entries(values).map(([key, value]) => {
      const index = Number(key)
      if (!Number.isInteger(index) || index < 0 || index >= channels.length) throw new RangeError(`no channel ${key}; 0..${channels.length - 1}`)
      if (!Number.isInteger(value) || value < 0 || value > 0xffff) throw new RangeError(`channel ${index}: ${value} is no 16-bit value`)
      return [index, value]
    })
    for (const [index, value] of changes) channels[index] = value
    return [...channels]
  }

  // Moves the channels (0-based) between 1000 and 2000 as a sine of the period, each shifted by
  // its share of the period, hz times a second from now on. Returns stop().
  sweepRc({ hz = 50, channels = [0, 1, 2, 3], periodMs = 2000 } = {}) {
    if (!(hz > 0 && Number.isFinite(hz))) throw new RangeError(`a rate in Hz, not ${hz}`)
    if (!(periodMs > 0 && Number.isFinite(periodMs))) throw new RangeError(`a period in ms, not ${periodMs}`)
    const count = this.state.rc.channels.length
    if (channels.length === 0 || !channels.every((c) => Number.isInteger(c) && c >= 0 && c < count)) {
      throw new RangeError(`channels 0..${count - 1}, not ${JSON.stringify(channels)}`)
    }
    const started = this.#clock()
    const update = () => {
      const turns = (this.#clock() - started) / periodMs
      channels.forEach((channel, i) => {
        this.state.rc.channels[channel] = Math.round(1500 + 500 * Math.sin(2 * Math.PI * (turns + i / channels.length)))
      })
    }
    update()
    const timer = setInterval(update, 1000 / hz)
    this.#sweeps.add(timer)
    return () => {
      clearInterval(timer)
      this.#sweeps.delete(timer)
    }
  }

  // Permanent ids of the modes active now, by their ranges and state.status.activeModes.
  activeModes() { return activeModeIds(this.state) }

  // Status values by index into the logic-condition, global-variable and programming-PID lists; all
  // are checked before any is set. Returns the three lists as they are now.
  setProgrammingStatus(values = {}) {
    const changes = this.#programmingStatusChanges(values)
    for (const [list, index, value] of changes) list[index] = value
    const s = this.state
    return { logic: [...s.logicConditionsStatus], gvars: [...s.gvarStatus], pids: [...s.programmingPidStatus] }
  }

  // Sets each step's values ({ atMs, logic, gvars, pids }) once its time from now has come, in time
  // order; with loopMs (longer than the last step's time) the steps start over every loopMs.
  // Returns stop(); without loopMs it also ends by itself after the last step.
  playProgrammingStatus(steps, { loopMs = 0 } = {}) {
    if (!Array.isArray(steps) || steps.length === 0) throw new RangeError('a list of steps')
    const ordered = steps.map((step) => {
      if (!(Number.isFinite(step?.atMs) && step.atMs >= 0)) throw new RangeError(`a step time in ms, not ${step?.atMs}`)
      this.#programmingStatusChanges(step)
      return step
    }).sort((a, b) => a.atMs - b.atMs)
    const last = ordered.at(-1).atMs
    if (loopMs !== 0 && !(Number.isFinite(loopMs) && loopMs > last)) throw new RangeError(`a loop longer than ${last} ms, not ${loopMs}`)
    const started = this.#clock()
    let next = 0
    let round = 0
    let timer = null
    const stop = () => {
      clearInterval(timer)
      this.#sweeps.delete(timer)
    }
    const update = () => {
      const elapsed = this.#clock() - started
      while (elapsed >= round * loopMs + ordered[next].atMs) {
        this.setProgrammingStatus(ordered[next])
        next += 1
        if (next < ordered.length) continue
        if (!loopMs) return stop()
        next = 0
        round += 1
      }
    }
    timer = setInterval(update, 10)
    this.#sweeps.add(timer)
    update()
    return stop
  }

  #programmingStatusChanges({ logic = {}, gvars = {}, pids = {} }) {
    const s = this.state
    const lists = [['logic', s.logicConditionsStatus, logic], ['gvars', s.gvarStatus, gvars], ['pids', s.programmingPidStatus, pids]]
    return lists.flatMap(([name, list, values]) => Object.entries(values).map(([key, value]) => {
      const index = Number(key)
      if (!Number.isInteger(index) || index < 0 || index >= list.length) throw new RangeError(`no ${name} status ${key}; 0..${list.length - 1}`)
      if (!Number.isInteger(value) || value < -0x80000000 || value > 0x7fffffff) throw new RangeError(`${name} ${index}: ${value} is no 32-bit value`)
      return [list, index, value]
    }))
  }

  // Pauses of minMs or more between consecutive MSP_SET_RAW_RC that wrote the channels, from the
  // request at `since` on: [{ from, to, ms }] with the two requests' times (ms since the epoch).
  rxGaps({ minMs = 200, since = 0 } = {}) {
    const taken = this.#log.slice(since).filter((entry) => entry.taken)
    const gaps = []
    for (let i = 1; i < taken.length; i++) {
      const ms = taken[i].time - taken[i - 1].time
      if (ms >= minMs) gaps.push({ from: taken[i - 1].time, to: taken[i].time, ms })
    }
    return gaps
  }

  // Drops the link for ms as a pulled cable or a lost radio link does: the connections end and
  // new ones are refused (over TCP; a serial line only goes deaf), but nothing restarts: motors,
  // channels and the configuration in RAM stay. Resolves when the controller listens again.
  async cutLink(ms = 1000) {
    if (!(ms >= 0 && Number.isFinite(ms))) throw new RangeError(`a time in ms, not ${ms}`)
    if (this.#closed || this.#down) throw new Error('the link is already down')
    this.#down = true
    this.#linkDrops += 1
    this.#parsers.clear()
    this.emit('linkCut')
    this.#transport.goDown()
    await new Promise((resolve) => {
      const done = () => {
        this.off('closed', done)
        resolve()
      }
      this.once('closed', done)
      this.#later(ms, done)
    })
    if (this.#closed) return
    await this.#transport.comeUp()
    if (this.#closed) return
    this.#down = false
    this.emit('linkRestored')
  }

  // Sends bytes (or that many noise bytes without "$") to every connected client now.
  sendGarbage(bytes) {
    const data = typeof bytes === 'number' ? this.#noise(bytes) : Buffer.from(bytes)
    for (const client of this.#transport.clients()) this.#write(client, data)
  }

  // Drops the link for downMs as MSP_SET_REBOOT does, then comes back with the saved configuration
  // and without the mission in RAM, unless nav_wp_load_on_boot brings the stored one back.
  reboot({ downMs = this.#options.rebootDownMs } = {}) {
    if (this.#down || this.#closed) return
    this.#down = true
    this.#epoch += 1
    this.#linkDrops += 1
    this.#parsers.clear()
    this.emit('rebooting')
    this.#transport.goDown()
    this.#later(downMs, async () => {
      for (const group of CONFIG_GROUPS) this.state[group] = structuredClone(this.#saved[group])
      this.state.status.armingFlags = (this.state.status.armingFlags & ~(ARMED | (1 << ARMING_FLAGS.WAS_EVER_ARMED))) >>> 0
      this.state.mission.waypoints = settingValue(this.state, 'nav_wp_load_on_boot') === 1 ? structuredClone(this.state.storedMission) : []
      try {
        await this.#transport.comeUp()
      } catch (error) {
        this.emit('fault', error)
        return
      }
      if (this.#closed) return
      this.#down = false
      this.#reboots += 1
      this.emit('rebooted')
    })
  }

  // Received requests, oldest first: { index, time, code, name, version, payload, answer } where
  // answer is 'reply', 'error' or 'dropped' (and fault names a fault of the peer itself); an
  // MSP_SET_RAW_RC that wrote the channels has taken: true.
  requests({ code, since = 0 } = {}) {
    const wanted = code === undefined ? null : codeOf(code)
    return this.#log.slice(since).filter((entry) => wanted === null || entry.code === wanted)
  }

  // The index the next request will get: pass it as `since` to look only at later requests.
  mark() { return this.#log.length }

  waitForRequest(code, { since = 0, timeoutMs = 5000 } = {}) {
    const wanted = codeOf(code)
    const found = this.#log.slice(since).find((entry) => entry.code === wanted)
    if (found) return Promise.resolve(found)
    return new Promise((resolve, reject) => {
      const waiter = {
        match: (entry) => entry.index >= since && entry.code === wanted,
        resolve,
        reject,
        timer: setTimeout(() => {
          this.#waiters.delete(waiter)
          reject(new Error(`no ${nameOf(wanted)} request within ${timeoutMs} ms`))
        }, timeoutMs),
      }
      this.#waiters.add(waiter)
    })
  }

  // Frames received (good and with a bad checksum) and bytes each way.
  stats() { return { ...this.#stats } }

  async close() {
    if (this.#closed) return
    this.#closed = true
    clearTimeout(this.#lifetime)
    clearInterval(this.#debugTimer)
    for (const timer of this.#sweeps) clearInterval(timer)
    this.#sweeps.clear()
    for (const timer of this.#timers) clearTimeout(timer)
    this.#timers.clear()
    for (const waiter of this.#waiters) {
      clearTimeout(waiter.timer)
      waiter.reject(new Error('the test flight controller closed'))
    }
    this.#waiters.clear()
    await this.#transport?.close()
    this.emit('closed')
  }

  #onBytes(client, bytes) {
    // A controller that is rebooting hears nothing.
    if (this.#down || this.#closed) return
    this.#stats.bytesReceived += bytes.length
    let parser = this.#parsers.get(client)
    if (!parser) {
      parser = new FrameParser((frame) => this.#onFrame(client, frame))
      this.#parsers.set(client, parser)
    }
    parser.push(bytes)
  }

  #onFrame(client, frame) {
    // The rest of a block that arrived with a reboot request is not heard either.
    if (this.#down || this.#closed) return
    if (!frame.ok) {
      this.#stats.badChecksum += 1
      return
    }
    this.#stats.frames += 1
    if (frame.direction !== REQUEST) return
    const entry = {
      index: this.#log.length, time: Date.now(), code: frame.code, name: nameOf(frame.code), version: frame.version,
      payload: Buffer.from(frame.payload), answer: null,
    }
    this.#log.push(entry)
    this.#respond(client, entry)
    for (const waiter of this.#waiters) {
      if (!waiter.match(entry)) continue
      this.#waiters.delete(waiter)
      clearTimeout(waiter.timer)
      waiter.resolve(entry)
    }
  }

  #respond(client, entry) {
    let after = null
    let result = REFUSED
    if (!this.#refused.has(entry.code)) {
      const ctx = {
        state: this.state,
        save: () => this.#save(),
        reboot: () => { after = () => this.reboot() },
        resetConfig: () => this.#resetConfig(),
        persist: (group) => { this.#saved[group] = structuredClone(this.state[group]) },
        refusesSetting: (name) => this.#refusedSettings.has(name),
        sensors: () => this.sensors(),
        refuseWhileArmed: this.#refuseWhileArmed,
        recordAccPosition: () => this.#recordAccPosition(),
        startCalibration: (kind) => this.#startCalibration(kind),
        tookRc: () => { entry.taken = true },
      }
      try {
        const usedBefore = this.state.dataflash.usedSize
        result = answer(ctx, entry.code, entry.payload)
        if (entry.code === MSP.MSP_DATAFLASH_ERASE && result !== REFUSED) this.#startErase(usedBefore)
        if (entry.code === MSP.MSP_DATAFLASH_READ && result !== REFUSED) result = this.#faultyRead(result)
      } catch (error) {
        entry.fault = String(error?.stack ?? error)
        this.emit('fault', error, entry)
      }
    }
    // One draw per request, whatever the outcome, keeps later decisions independent of it.
    const roll = this.#rng()
    const dropped = typeof this.#drop === 'function' ? Boolean(this.#drop(entry)) : this.#drop !== null && roll < this.#drop
    const refused = result === REFUSED
    entry.answer = dropped ? 'dropped' : refused ? 'error' : 'reply'
    const frame = encodeFrame({ version: entry.version, direction: refused ? ERROR : REPLY, code: entry.code, payload: refused ? [] : result })
    const epoch = this.#epoch
    const link = this.#linkDrops
    const deliver = () => {
      if (this.#closed || epoch !== this.#epoch || link !== this.#linkDrops) return
      if (!dropped) {
        if (this.garbageBetweenFrames) this.#write(client, this.#noise(1 + Math.floor(this.#rng() * MAX_NOISE)))
        this.#write(client, frame)
      }
      after?.()
    }
    if (this.#slowMs > 0) this.#later(this.#slowMs, deliver)
    else deliver()
  }

  #write(client, bytes) {
    this.#stats.bytesSent += bytes.length
    client.send(bytes)
  }

  #noise(count) {
    return Buffer.from(Array.from({ length: count }, () => {
      const byte = Math.floor(this.#rng() * 255)
      return byte >= BEGIN ? byte + 1 : byte
    }))
  }

  #save() {
    this.#saved = pickConfig(this.state)
    this.#saves += 1
    this.emit('saved')
  }

  // Factory defaults, not yet stored; the controller then asks for its defaults to be applied.
  #resetConfig() {
    const factory = defaultState()
    for (const group of CONFIG_GROUPS) this.state[group] = factory[group]
    if (this.state.settings.applied_defaults) this.state.settings.applied_defaults.value = 0
  }

  #recordAccPosition() {
    this.#accPositions.push(this.#orientation)
    if (recordAccPosition(this.state.calibration, this.#orientation, this.#calibrationDraw)) {
      this.#clearArmingFlag('ACCELEROMETER_NOT_CALIBRATED')
      this.emit('calibrated', 'acc')
    }
  }

  // The run ends after the calibration delay, unless the controller rebooted in between.
  #startCalibration(kind) {
    const pending = this.#calibrationRuns.get(kind)
    if (pending) {
      clearTimeout(pending)
      this.#timers.delete(pending)
    }
    const epoch = this.#epoch
    this.#calibrationRuns.set(kind, this.#later(this.#calibrationDelayMs, () => {
      this.#calibrationRuns.delete(kind)
      if (epoch !== this.#epoch) return
      if (kind === 'mag') {
        calibrateMag(this.state.calibration, this.#calibrationDraw)
        this.#clearArmingFlag('COMPASS_NOT_CALIBRATED')
      } else {
        calibrateOpflow(this.state.calibration, this.#calibrationDraw)
      }
      this.emit('calibrated', kind)
    }))
  }

  #clearArmingFlag(name) {
    this.state.status.armingFlags = (this.state.status.armingFlags & ~(1 << ARMING_FLAGS[name])) >>> 0
  }

  // Kept referenced: a test awaiting a slow reply or the end of a reboot has nothing else pending.
  // A slow erase: not ready, nothing erased yet, until the erase time is over.
  #startErase(usedBefore) {
    if (this.#eraseMs === 0) return
    const flash = this.state.dataflash
    Object.assign(flash, { ready: 0, usedSize: usedBefore })
    clearTimeout(this.#eraseTimer)
    this.#timers.delete(this.#eraseTimer)
    if (this.#eraseMs === Infinity) return
    this.#eraseTimer = this.#later(this.#eraseMs, () => Object.assign(flash, { ready: 1, usedSize: 0 }))
  }

  // The read's reply ([u32 address, bytes...]) as the faults make it.
  #faultyRead(reply) {
    const faults = this.#flashFaults
    if (!faults) return reply
    const address = reply.readUInt32LE(0)
    if (address >= faults.emptyFrom) return reply.subarray(0, 4)
    if (!faults.otherAddressAt.delete(address)) return reply
    const moved = Buffer.from(reply)
    moved.writeUInt32LE(address + Math.max(1, reply.length - 4), 0)
    return moved
  }

  #later(ms, fn) {
    const timer = setTimeout(() => {
      this.#timers.delete(timer)
      fn()
    }, ms)
    this.#timers.add(timer)
    return timer
  }
}

const REBIND_ATTEMPTS = 20
const HANGUP_GRACE_MS = 200

function armingWord(flags) {
  if (typeof flags === 'number') {
    if (!Number.isInteger(flags) || flags < 0 || flags > 0xffffffff) throw new RangeError(`arming flags ${flags} are no 32-bit word`)
    return flags >>> 0
  }
  return [].concat(flags).reduce((word, name) => {
    const bit = ARMING_FLAGS[name]
    if (bit === undefined) throw new Error(`unknown arming flag ${name}`)
    return (word | (1 << bit)) >>> 0
  }, 0)
}

function byte(value, what) {
  if (!Number.isInteger(value) || value < 0 || value > 255) throw new RangeError(`${what} ${value} is no byte`)
  return value
}

// Each transport: { address, clients(), goDown(), comeUp(), close() }; a client is { send(bytes) }.
const TRANSPORTS = {
  // A reboot ends every connection after the reply went out and refuses new ones until it is over.
  async tcp({ port = 0 }, onBytes, onGone) {
    const clients = new Set()
    const accept = (socket) => {
      const client = { socket, send: (bytes) => { if (socket.writable) socket.write(bytes) } }
      clients.add(client)
      socket.setNoDelay(true)
      socket.on('error', () => {})
      socket.on('data', (data) => onBytes(client, data))
      socket.on('close', () => {
        clients.delete(client)
        onGone(client)
      })
    }
    const listen = (at) => new Promise((resolve, reject) => {
      const server = createServer(accept)
      server.once('error', reject)
      server.listen(at, '127.0.0.1', () => {
        server.off('error', reject)
        server.on('error', () => {})
        resolve(server)
      })
    })
    let server = await listen(port)
    const bound = server.address().port
    const stopListening = () => {
      const old = server
      server = null
      return new Promise((resolve) => (old ? old.close(() => resolve()) : resolve()))
    }
    return {
      address: { transport: 'tcp', host: '127.0.0.1', port: bound },
      clients: () => [...clients],
      goDown: () => {
        for (const { socket } of clients) {
          socket.end()
          setTimeout(() => socket.destroy(), HANGUP_GRACE_MS).unref()
        }
        stopListening()
      },
      comeUp: async () => {
        for (let attempt = 1; !server; attempt++) {
          try {
            server = await listen(bound)
          } catch (error) {
            if (error.code !== 'EADDRINUSE' || attempt >= REBIND_ATTEMPTS) throw error
            await sleep(50)
          }
        }
      },
      close: async () => {
        for (const { socket } of clients) socket.destroy()
        await stopListening()
      },
    }
  },

  // A serial line: nothing is closed by a reboot, the controller only stops hearing and answering.
  async pty({ maxLifetimeMs, bytesPerSecond = 0 }, onBytes) {
    const bridge = await openPtyBridge({ maxLifetimeMs, bytesPerSecond })
    const client = { send: (bytes) => bridge.send(bytes) }
    bridge.onData((data) => onBytes(client, data))
    return {
      address: { transport: 'pty', path: bridge.path },
      clients: () => [client],
      goDown: () => {},
      comeUp: async () => {},
      close: async () => {
        bridge.close()
        await bridge.exited
      },
    }
  },

  async stream({ channel }, onBytes) {
    const client = { send: (bytes) => channel.send(bytes) }
    const onData = (data) => onBytes(client, data)
    channel.onData(onData)
    return {
      address: { transport: 'stream' },
      clients: () => [client],
      goDown: () => {},
      comeUp: async () => {},
      close: async () => channel.offData?.(onData),
    }
  },
}

const entryToJson = (entry) => ({ ...entry, payload: [...entry.payload] })

// The stop() of the sweep the program form started, by controller.
const cliSweep = new WeakMap()
const cliStatusPlay = new WeakMap()

// Control channel of the program form: each stdin line {"id", "op", ...} gets one stdout line
// {"id", "ok": true, "value"} or {"id", "ok": false, "error"}. Ops: setState {state}; setSlow
// {ms}; dropReplies {fraction}; refuse {code, on}; refuseSetting {name, on}; sendGarbage {bytes:
// a count or a byte list}; reboot {downMs}; requests {code, since}; mark; waitForRequest {code,
// since, timeoutMs}; state; saved; saves; stats; close; and, answering with what they set,
// setArmed {armed}; setArmingFlags {flags: a number or a list of names}; setSensorStatus {sensors:
// {gyro, acc, mag, baro, gps, rangefinder, pitot, opflow, healthy}}; setProfiles {profiles:
// {control, mixer, battery}}; setDataflash {dataflash: {ready, supported, sectors, totalSize,
// usedSize}}; setEraseTime {ms} (null: never ready); setDataflashFaults {faults: {emptyFrom,
// otherAddressAt} or null}; refuseWhileArmed {on}; setOrientation {orientation}; accPositions; setCalibrationDelay
// {ms}; setWaves {on}; sensors; sendDebugMessage {text, version}; setDebugMessages {everyMs, text,
// version} (no everyMs: stop); setChannels {channels: {index: value}}; sweepRc {hz, channels,
// periodMs} (one sweep at a time from here: a new one replaces it); stopSweepRc; activeModes;
// rxGaps {minMs, since}; cutLink {ms} (answers once the controller listens again);
// setProgrammingStatus {logic, gvars, pids}; playProgrammingStatus {steps, loopMs} (one at a time,
// a new one replaces it); stopProgrammingStatus. Codes by
// number or name. The process ends on close, at the end of stdin, or when its lifetime is over.
const CLI_OPS = {
  setState: (fc, { state }) => fc.setState(state),
  setSlow: (fc, { ms }) => fc.setSlow(ms),
  dropReplies: (fc, { fraction }) => fc.dropReplies(fraction ?? null),
  refuse: (fc, { code, on = true }) => fc.refuse(code, on),
  refuseSetting: (fc, { name, on = true }) => fc.refuseSetting(name, on),
  sendGarbage: (fc, { bytes }) => fc.sendGarbage(bytes),
  reboot: (fc, { downMs }) => fc.reboot(downMs === undefined ? {} : { downMs }),
  requests: (fc, { code, since }) => fc.requests({ code, since }).map(entryToJson),
  mark: (fc) => fc.mark(),
  waitForRequest: async (fc, { code, since, timeoutMs }) => entryToJson(await fc.waitForRequest(code, { since, timeoutMs })),
  setArmed: (fc, { armed = true }) => {
    fc.setArmed(armed)
    return fc.state.status.armingFlags
  },
  setArmingFlags: (fc, { flags }) => fc.setArmingFlags(flags),
  setSensorStatus: (fc, { sensors }) => fc.setSensorStatus(sensors),
  setProfiles: (fc, { profiles }) => fc.setProfiles(profiles),
  setDataflash: (fc, { dataflash }) => fc.setDataflash(dataflash),
  setEraseTime: (fc, { ms }) => fc.setEraseTime(ms ?? Infinity),
  setDataflashFaults: (fc, { faults }) => fc.setDataflashFaults(faults ?? null),
  refuseWhileArmed: (fc, { on = true }) => fc.refuseWhileArmed(on),
  setOrientation: (fc, { orientation }) => fc.setOrientation(orientation),
  accPositions: (fc) => fc.accPositions(),
  setCalibrationDelay: (fc, { ms }) => fc.setCalibrationDelay(ms),
  setWaves: (fc, { on = true }) => fc.setWaves(on),
  sensors: (fc) => fc.sensors(),
  sendDebugMessage: (fc, { text, version }) => fc.sendDebugMessage(text, { version }),
  setDebugMessages: (fc, { everyMs, text, version }) => fc.setDebugMessages(everyMs ? { everyMs, text, version } : null),
  setChannels: (fc, { channels }) => fc.setChannels(channels),
  sweepRc: (fc, { hz, channels, periodMs }) => {
    cliSweep.get(fc)?.()
    cliSweep.set(fc, fc.sweepRc({ hz, channels, periodMs }))
  },
  stopSweepRc: (fc) => {
    cliSweep.get(fc)?.()
    cliSweep.delete(fc)
  },
  activeModes: (fc) => fc.activeModes(),
  rxGaps: (fc, { minMs, since }) => fc.rxGaps({ minMs, since }),
  cutLink: (fc, { ms }) => fc.cutLink(ms),
  setProgrammingStatus: (fc, { logic, gvars, pids }) => fc.setProgrammingStatus({ logic, gvars, pids }),
  playProgrammingStatus: (fc, { steps, loopMs }) => {
    cliStatusPlay.get(fc)?.()
    cliStatusPlay.set(fc, fc.playProgrammingStatus(steps, { loopMs }))
  },
  stopProgrammingStatus: (fc) => {
    cliStatusPlay.get(fc)?.()
    cliStatusPlay.delete(fc)
  },
  state: (fc) => fc.state,
  saved: (fc) => fc.saved,
  saves: (fc) => fc.saves,
  stats: (fc) => fc.stats(),
  close: (fc) => fc.close(),
}

export async function runCli(argv = process.argv.slice(2), { input = process.stdin, output = process.stdout } = {}) {
  const { values } = parseArgs({
    args: argv,
    options: {
      transport: { type: 'string', default: 'tcp' },
      port: { type: 'string', default: '0' },
      state: { type: 'string', default: '{}' },
      seed: { type: 'string' },
      'reboot-down-ms': { type: 'string', default: '1000' },
      'slow-ms': { type: 'string', default: '0' },
      'bytes-per-second': { type: 'string', default: '0' },
      'garbage-between-frames': { type: 'boolean', default: false },
      'max-lifetime-ms': { type: 'string', default: String(DEFAULT_PEER_LIFETIME_MS) },
      waves: { type: 'boolean', default: false },
      'calibration-delay-ms': { type: 'string', default: String(DEFAULT_CALIBRATION_DELAY_MS) },
    },
  })
  const fc = await startFc({
    transport: values.transport,
    port: Number(values.port),
    state: JSON.parse(values.state),
    seed: values.seed,
    rebootDownMs: Number(values['reboot-down-ms']),
    slowMs: Number(values['slow-ms']),
    bytesPerSecond: Number(values['bytes-per-second']),
    garbageBetweenFrames: values['garbage-between-frames'],
    maxLifetimeMs: Number(values['max-lifetime-ms']),
    waves: values.waves,
    calibrationDelayMs: Number(values['calibration-delay-ms']),
  })
  const print = (obj) => output.write(`${JSON.stringify(obj)}\n`)
  const lines = createInterface({ input })
  fc.once('expired', () => print({ event: 'expired' }))
  fc.once('closed', () => lines.close())
  print({ event: 'ready', address: fc.address, seed: fc.seed })
  // Ops still running when the input ends (close among them) answer before the process ends.
  const running = new Set()
  lines.on('line', (line) => {
    const done = (async () => {
      let req = {}
      try {
        req = JSON.parse(line)
        const op = CLI_OPS[req.op]
        if (!op) throw new Error(`unknown op ${req.op}`)
        print({ id: req.id, ok: true, value: (await op(fc, req)) ?? null })
      } catch (error) {
        print({ id: req.id, ok: false, error: String(error?.message ?? error) })
      }
    })()
    running.add(done)
    done.finally(() => running.delete(done))
  })
  await new Promise((resolve) => lines.once('close', resolve))
  await fc.close()
  await Promise.allSettled(running)
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  runCli().then(() => process.exit(0), (error) => {
    process.stderr.write(`${error?.stack ?? error}\n`)
    process.exit(1)
  })
}
