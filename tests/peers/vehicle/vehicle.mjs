// Scriptable MAVLink test vehicle for the end-to-end tests: ArduPilot or PX4 identities with
// heartbeat and telemetry streams, scripted command answers, reboots and a record of every frame
// the program sent, over UDP, TCP, a pseudo-terminal or an in-process byte channel. Several
// vehicles (distinct system ids) and components of one system may share one link.
//
//   const link = await openLink({ transport: 'udp' })          // link.address.port
//   const copter = link.addVehicle({ systemId: 1, identity: 'arducopter' })
//   copter.answer(400, { inProgressMs: 500, result: MAV_RESULT.ACCEPTED })
//   await copter.waitForFrame({ name: 'COMMAND_LONG', command: 400 })
//   await link.close()
//
// A second component of the same system is one more addVehicle with its own componentId and
// identity (its own MAV_TYPE and autopilot), e.g. a gimbal with its own small parameter set:
//   const gimbal = link.addVehicle({ systemId: 1, componentId: 2, identity: 'gimbal' })
//   addParamServer(gimbal, { set: 'gimbal' })     // see params.mjs
// Each component answers only what is addressed to its (system, component) or to component 0.
//
// As a program: node vehicle.mjs --transport udp|tcp|pty [--port N] [--remote host:port]
//   [--max-lifetime-ms N] [--vehicle '{"systemId":1,"identity":"px4"}']...
// prints {"event":"ready",...} and then answers JSON requests, one a line, on stdin (see runCli).

import { createSocket } from 'node:dgram'
import { EventEmitter } from 'node:events'
import { createServer } from 'node:net'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

import { DEFAULT_PEER_LIFETIME_MS, openPtyBridge } from '../relay/pty.mjs'
import { FrameDecoder, FrameLog, REGISTRY, encodeFrame, makeMessage, matches, recordToJson, restamp } from './mavlink.mjs'
import { RtkReceiver, gpsRtkFields } from './rtk.mjs'
import { AUTOPILOT_ARDUPILOT, AUTOPILOT_PX4, BUILDERS, DATA_STREAMS, IDENTITIES, initialState } from './telemetry.mjs'

export { IDENTITIES } from './telemetry.mjs'

export const MAV_RESULT = Object.freeze({
  ACCEPTED: 0, TEMPORARILY_REJECTED: 1, DENIED: 2, UNSUPPORTED: 3, FAILED: 4, IN_PROGRESS: 5, CANCELLED: 6,
})

// options: transport 'udp' | 'tcp' | 'pty' | 'stream'; port (udp/tcp, 0 = any, on 127.0.0.1);
// remote {host, port} (udp: send there instead of to whoever spoke last); channel (stream:
// {send(bytes), onData(fn)}); maxLifetimeMs (the link closes itself then, default 5 minutes).
export async function openLink(options) {
  const link = new VehicleLink(options)
  await link.open()
  return link
}

// One link with one vehicle: the link options above plus the vehicle options of addVehicle.
export async function startVehicle({ transport, port, remote, channel, maxLifetimeMs, ...vehicle }) {
  const link = await openLink({ transport, port, remote, channel, maxLifetimeMs })
  return { link, vehicle: link.addVehicle(vehicle) }
}

const MAX_STREAM_HZ = 50
// param6 of MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN that overrides the safety checks.
const REBOOT_FORCE = 20190226
const LOOPBACK = new Set(['127.0.0.1', 'localhost', '::1'])

export class VehicleLink extends EventEmitter {
  #options
  #transport = null
  #vehicles = []
  #log = new FrameLog()
  #decoders = new Map()
  #retiredDecoders = []
  #bytes = { received: 0, sent: 0 }
  #lifetime = null
  #closed = false
  address = null

  constructor(options) {
    super()
    this.#options = { ...options, maxLifetimeMs: options.maxLifetimeMs ?? DEFAULT_PEER_LIFETIME_MS }
  }

  async open() {
    const open = TRANSPORTS[this.#options.transport]
    if (!open) throw new Error(`unknown vehicle transport ${this.#options.transport}`)
    this.#transport = await open(this.#options, (source, bytes) => this.#onBytes(source, bytes), (source) => this.#dropDecoder(source))
    this.address = this.#transport.address
    this.#lifetime = setTimeout(() => {
      this.emit('expired')
      this.close()
    }, this.#options.maxLifetimeMs)
    this.#lifetime.unref()
  }

  // Vehicle options: systemId (default 1), componentId (1), identity (a key of IDENTITIES:
  // arducopter (default), arduplane, ardurover, px4, gimbal), type, autopilot, state (initial state over the identity's defaults),
  // streams (message name -> Hz sent from boot, besides the 1 Hz HEARTBEAT), unknownCommandResult
  // (answer to commands without script or built-in, default UNSUPPORTED), rebootDelayMs (200),
  // rebootDownMs (5000).
  addVehicle(options = {}) {
    const vehicle = new Vehicle(this, options)
    if (this.vehicle(vehicle.systemId, vehicle.componentId)) throw new Error(`vehicle ${vehicle.systemId}/${vehicle.componentId} exists`)
    this.#vehicles.push(vehicle)
    vehicle._boot()
    return vehicle
  }

  vehicle(systemId, componentId = 1) {
    return this.#vehicles.find((v) => v.systemId === systemId && v.componentId === componentId) ?? null
  }

  get vehicles() { return [...this.#vehicles] }

  // Every frame received on the link, oldest first, each with its index and time (ms epoch).
  frames(match, options) { return this.#log.frames(match, options) }

  // The index the next frame will get: pass it as `since` to look only at later frames.
  mark() { return this.#log.mark() }

  // options: since (a mark), timeoutMs (default 5000).
  waitForFrame(match, options) {
    return this.#log.waitFor((r) => matches(r, match), match, options)
  }

  // Frames decoded, dropped for a bad checksum, of unknown ids; bytes each way.
  stats() {
    const sums = { frames: 0, badCrc: 0, unknown: 0 }
    for (const decoder of [...this.#decoders.values(), ...this.#retiredDecoders]) {
      for (const [key, value] of Object.entries(decoder.stats)) sums[key] += value
    }
    return { ...sums, bytesReceived: this.#bytes.received, bytesSent: this.#bytes.sent }
  }

  // TCP: hangs up on every connected client (a vehicle end that restarts).
  dropClients() { this.#transport.dropClients?.() }

  async close() {
    if (this.#closed) return
    this.#closed = true
    clearTimeout(this.#lifetime)
    for (const vehicle of this.#vehicles) vehicle._shutdown()
    this.#log.failWaiters(new Error('the vehicle link closed'))
    for (const decoder of this.#decoders.values()) decoder.close()
    await this.#transport.close()
    this.emit('closed')
  }

  _send(frame) {
    if (this.#closed) return
    if (this.#transport.send(frame)) this.#bytes.sent += frame.length
  }

  _waitFor(predicate, what, options) {
    return this.#log.waitFor(predicate, what, options)
  }

  #onBytes(source, bytes) {
    this.#bytes.received += bytes.length
    let decoder = this.#decoders.get(source)
    if (!decoder) {
      decoder = new FrameDecoder((record) => this.#onFrame(record))
      this.#decoders.set(source, decoder)
    }
    decoder.push(bytes)
  }

  #dropDecoder(source) {
    const decoder = this.#decoders.get(source)
    if (!decoder) return
    this.#decoders.delete(source)
    this.#retiredDecoders.push(decoder)
    decoder.close()
  }

  #onFrame(record) {
    if (this.#closed) return
    this.#log.add(record)
    this.emit('frame', record)
    for (const vehicle of this.#vehicles) vehicle._receive(record)
  }
}

// Answers of scripted commands: 'accept', 'silence', a result number, or an object
// { result (final, default ACCEPTED), delayMs (before the first answer), inProgressMs (send
//   IN_PROGRESS first, the final result this much later), progress (a number, or a list: one
//   IN_PROGRESS per entry, spread over inProgressMs), resultParam2, silent }.
// answer(command, list) uses one entry per received command, the last one for all later ones;
// answer(command, fn) calls fn(command, vehicle) for the answer of each (null or undefined: as
// unscripted).
// Built in: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN (246, param1 1 or 3; refused with
// TEMPORARILY_REJECTED while armed unless param6 is 20190226), SET_MESSAGE_INTERVAL (511),
// REQUEST_MESSAGE (512), GET_HOME_POSITION (410); a parameter server adds PREFLIGHT_STORAGE (245).
export class Vehicle extends EventEmitter {
  systemId
  componentId
  identity
  autopilot
  type
  state
  #link
  #options
  #up = false
  #seq = 0
  #bootAt = 0
  #rates = new Map()
  #streamTimers = new Map()
  #dataStreams = new Map()
  #answers = new Map()
  #handlers = new Map()
  #commands = new Map(Object.entries(BUILTIN_COMMANDS).map(([id, fn]) => [Number(id), fn]))
  #timers = new Set()
  #builders = { ...BUILDERS }
  #rtk = new RtkReceiver()
  #rtkReporting = false

  constructor(link, options) {
    super()
    this.#link = link
    this.#options = {
      ...options,
      rebootDelayMs: options.rebootDelayMs ?? 200,
      rebootDownMs: options.rebootDownMs ?? 5000,
      unknownCommandResult: options.unknownCommandResult ?? MAV_RESULT.UNSUPPORTED,
      streams: options.streams ?? {},
    }
    this.identity = this.#options.identity ?? 'arducopter'
    const identity = IDENTITIES[this.identity]
    if (!identity) throw new Error(`unknown identity ${this.identity}; one of ${Object.keys(IDENTITIES).join(', ')}`)
    this.systemId = this.#options.systemId ?? 1
    this.componentId = this.#options.componentId ?? 1
    this.autopilot = this.#options.autopilot ?? identity.autopilot
    this.type = this.#options.type ?? identity.type
    this.state = { ...initialState(identity), ...this.#options.state }
    for (const [name, handler] of Object.entries(BUILTIN_HANDLERS)) this.#handlers.set(name, handler)
  }

  get link() { return this.#link }

  // The RTCM frames put together from GPS_RTCM_DATA: { frames, bytes(), messages, bad, badCrc }
  // (rtk.mjs); each completed frame is also emitted as 'rtcm'.
  get rtcm() { return this.#rtk.record }

  // The fix GPS_RAW_INT reports: the state's own, raised to RTK Float or Fixed by corrections.
  gpsFixType() { return this.#hasRtk ? this.#rtk.fixType(this.state.gpsFix) : this.state.gpsFix }

  get #hasRtk() { return this.autopilot === AUTOPILOT_ARDUPILOT || this.autopilot === AUTOPILOT_PX4 }

  // False from a reboot until the vehicle is back.
  get isUp() { return this.#up }

  // Milliseconds since the vehicle last booted.
  bootMs() { return Date.now() - this.#bootAt }

  setState(partial) {
    Object.assign(this.state, partial)
  }

  // Sends one message now (fields by node-mavlink's camelCase names). Nothing while rebooting.
  send(name, fields = {}) {
    if (!this.#up) return false
    this.#link._send(this.#nextFrame(name, fields))
    return true
  }

  // Sends [name, fields] messages in one write to the link, as a vehicle that flushes a burst.
  sendTogether(messages) {
    if (!this.#up) return false
    this.#link._send(Buffer.concat(messages.map(([name, fields = {}]) => this.#nextFrame(name, fields))))
    return true
  }

  #nextFrame(name, fields) {
    const frame = encodeFrame(makeMessage(name, fields), { seq: this.#seq, systemId: this.systemId, componentId: this.componentId })
    this.#seq = (this.#seq + 1) & 255
    return frame
  }

  // Adds or replaces how this vehicle builds a simulated message (fn(vehicle) -> fields), so that
  // streams, SET_MESSAGE_INTERVAL and REQUEST_MESSAGE cover it; null removes an added one.
  simulate(name, build) {
    if (build) this.#builders[name] = build
    else if (BUILDERS[name]) this.#builders[name] = BUILDERS[name]
    else delete this.#builders[name]
  }

  simulates(name) { return Boolean(this.#builders[name]) }

  // Sends a simulated message built from the vehicle's state.
  sendTelemetry(name) {
    const build = this.#builders[name]
    if (!build) throw new Error(`the test vehicle does not simulate ${name}`)
    return this.send(name, build(this))
  }

  // A simulated message as the vehicle's state has it now, encoded once, for resend(): floods faster
  // than building every message allows.
  telemetryFrame(name) {
    const build = this.#builders[name]
    if (!build) throw new Error(`the test vehicle does not simulate ${name}`)
    return encodeFrame(makeMessage(name, build(this)), { seq: 0, systemId: this.systemId, componentId: this.componentId })
  }

  // Sends a frame of telemetryFrame() again with the vehicle's next sequence number. Nothing while rebooting.
  resend(frame) {
    if (!this.#up) return false
    this.#link._send(restamp(frame, this.#seq))
    this.#seq = (this.#seq + 1) & 255
    return true
  }

  statusText(severity, text) {
    if (text.length > 50) throw new RangeError(`a STATUSTEXT holds 50 characters, not ${text.length}`)
    return this.send('STATUSTEXT', { severity, text })
  }

  // Stream rate in Hz (0 = off); messages the vehicle cannot build keep their rate but are not sent.
  setRate(name, hz) {
    const rate = Math.min(Math.max(0, hz), MAX_STREAM_HZ)
    this.#rates.set(name, rate)
    clearInterval(this.#streamTimers.get(name))
    this.#streamTimers.delete(name)
    if (!this.#up || rate === 0 || !this.#builders[name]) return
    const timer = setInterval(() => this.sendTelemetry(name), 1000 / rate)
    timer.unref()
    this.#streamTimers.set(name, timer)
  }

  rateOf(name) { return this.#rates.get(name) ?? 0 }

  // The rate last asked for an ArduPilot data stream (REQUEST_DATA_STREAM id), 0 when never.
  dataStreamRate(streamId) { return this.#dataStreams.get(streamId) ?? 0 }

  answer(command, reply) {
    if (reply === null || reply === undefined) this.#answers.delete(command)
    else this.#answers.set(command, { replies: [].concat(reply), used: 0 })
  }

  // Replaces the handling of a received message (fn(record, vehicle)); null restores the
  // built-in one. The way in for later protocol parts (parameters, FTP, missions).
  handle(name, fn) {
    if (fn) this.#handlers.set(name, fn)
    else if (BUILTIN_HANDLERS[name]) this.#handlers.set(name, BUILTIN_HANDLERS[name])
    else this.#handlers.delete(name)
  }

  // Adds or replaces what the vehicle does with a command it answers ACCEPTED (scripted answers
  // still come first): fn(vehicle, command, options) returns nothing, or { result (answer this
  // instead), silent (send no answer at all), after (run once answered) }. null restores the
  // vehicle's own handling, if any. The way in for servers that own a command.
  command(id, fn) {
    if (fn) this.#commands.set(id, fn)
    else if (BUILTIN_COMMANDS[id]) this.#commands.set(id, BUILTIN_COMMANDS[id])
    else this.#commands.delete(id)
  }

  // Stops talking for downMs, then boots again disarmed: sequence from 0, streams as at start,
  // the first heartbeat in standby (unless the state names another systemStatus).
  reboot({ downMs = this.#options.rebootDownMs } = {}) {
    if (!this.#up) return
    this._shutdown()
    this.emit('rebooting')
    this.later(downMs, () => {
      this.state.armed = false
      this._boot()
      this.emit('rebooted')
    })
  }

  // Frames of the link addressed to this vehicle (or to everyone), as VehicleLink.frames.
  frames(match, { since = 0 } = {}) {
    return this.#link.frames(undefined, { since }).filter((r) => this.#addressed(r) && matches(r, match))
  }

  mark() { return this.#link.mark() }

  waitForFrame(match, options) {
    return this.#link._waitFor((r) => this.#addressed(r) && matches(r, match), match, options)
  }

  // Runs fn after ms unless the vehicle reboots or closes first.
  later(ms, fn) {
    const timer = setTimeout(() => {
      this.#timers.delete(timer)
      fn()
    }, ms)
    timer.unref()
    this.#timers.add(timer)
  }

  _boot() {
    this.#up = true
    this.#seq = 0
    this.#bootAt = Date.now()
    this.#dataStreams.clear()
    this.#rates.clear()
    this.sendTelemetry('HEARTBEAT')
    this.setRate('HEARTBEAT', 1)
    for (const [name, hz] of Object.entries(this.#options.streams)) this.setRate(name, hz)
  }

  _shutdown() {
    this.#up = false
    this.#rtkReporting = false
    for (const timer of this.#streamTimers.values()) clearInterval(timer)
    this.#streamTimers.clear()
    for (const timer of this.#timers) clearTimeout(timer)
    this.#timers.clear()
  }

  _receive(record) {
    if (!this.#up || !this.#addressed(record)) return
    this.emit('frame', record)
    this.#handlers.get(record.name)?.(record, this)
  }

  _onCommand(record) {
    const f = record.fields
    const command = {
      command: f.command,
      kind: record.name === 'COMMAND_INT' ? 'int' : 'long',
      params: [f.param1, f.param2, f.param3, f.param4, f.param5, f.param6, f.param7],
      record,
    }
    const reply = this.#nextAnswer(command)
    this.emit('command', command, reply)
    if (reply.silent) return
    const ack = (result, progress = 0) => this.send('COMMAND_ACK', {
      command: command.command, result, progress, resultParam2: reply.resultParam2 ?? 0, targetSystem: record.sysid, targetComponent: record.compid,
    })
    const finish = () => {
      let result = reply.result ?? MAV_RESULT.ACCEPTED
      let after = null
      let silent = false
      const builtin = this.#commands.get(command.command)
      if (result === MAV_RESULT.ACCEPTED && builtin) ({ result = MAV_RESULT.ACCEPTED, after = null, silent = false } = builtin(this, command, this.#options) ?? {})
      if (!silent) ack(result)
      after?.()
    }
    const delayMs = reply.delayMs ?? 0
    const at = (ms, fn) => (ms > 0 ? this.later(ms, fn) : fn())
    if (reply.inProgressMs === undefined) return at(delayMs, finish)
    const steps = [].concat(reply.progress ?? 0)
    steps.forEach((progress, i) => at(delayMs + (i * reply.inProgressMs) / steps.length, () => ack(MAV_RESULT.IN_PROGRESS, progress)))
    this.later(delayMs + reply.inProgressMs, finish)
  }

  _onRtcmData(record) {
    if (!this.#hasRtk) return
    for (const frame of this.#rtk.receive(record.fields)) this.emit('rtcm', frame)
    if (this.#rtkReporting || !this.#rtk.hasCorrections()) return
    // GPS_RTK at 1 Hz for as long as corrections keep coming.
    this.#rtkReporting = true
    const report = () => {
      if (!this.#rtk.hasCorrections()) {
        this.#rtkReporting = false
        return
      }
      this.send('GPS_RTK', gpsRtkFields(this, this.#rtk))
      this.later(1000, report)
    }
    report()
  }

  _defaultRate(name) {
    return name === 'HEARTBEAT' ? 1 : (this.#options.streams[name] ?? 0)
  }

  _setDataStream(streamId, hz) {
    this.#dataStreams.set(streamId, hz)
    for (const name of DATA_STREAMS[streamId] ?? []) this.setRate(name, hz)
  }

  #nextAnswer(command) {
    const script = this.#answers.get(command.command)
    let reply
    if (script) {
      reply = script.replies[Math.min(script.used, script.replies.length - 1)]
      script.used += 1
      if (typeof reply === 'function') reply = reply(command, this)
    }
    if (reply === undefined || reply === null) {
      return { result: this.#commands.has(command.command) ? MAV_RESULT.ACCEPTED : this.#options.unknownCommandResult }
    }
    if (reply === 'accept') return { result: MAV_RESULT.ACCEPTED }
    if (reply === 'silence') return { silent: true }
    if (typeof reply === 'number') return { result: reply }
    return reply
  }

  #addressed(record) {
    const { targetSystem, targetComponent } = record.fields
    return (targetSystem === undefined || targetSystem === 0 || targetSystem === this.systemId)
      && (targetComponent === undefined || targetComponent === 0 || targetComponent === this.componentId)
  }
}

// What the vehicle does with received messages unless a test replaces it.
const BUILTIN_HANDLERS = {
  COMMAND_LONG: (record, v) => v._onCommand(record),
  COMMAND_INT: (record, v) => v._onCommand(record),
  GPS_RTCM_DATA: (record, v) => v._onRtcmData(record),
  REQUEST_DATA_STREAM: ({ fields: f }, v) => {
    // PX4 has no data-stream groups and ignores the request.
    if (v.autopilot !== AUTOPILOT_ARDUPILOT) return
    const hz = f.startStop ? f.reqMessageRate : 0
    // Stream 0 (MAV_DATA_STREAM_ALL) sets every stream.
    for (const id of f.reqStreamId === 0 ? Object.keys(DATA_STREAMS) : [f.reqStreamId]) v._setDataStream(Number(id), hz)
  },
}

// Commands the vehicle carries out once it answers them with ACCEPTED; each may turn the
// answer into another result, or act after the acknowledgement has gone out.
const BUILTIN_COMMANDS = {
  // MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN: param1 1 reboots the autopilot, 3 reboots it into the
  // bootloader (which here comes back the same). Not while armed, unless param6 forces it.
  246: (v, { params }, options) => {
    if (params[0] !== 1 && params[0] !== 3) return undefined
    if (v.state.armed && params[5] !== REBOOT_FORCE) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
    return { after: () => v.later(options.rebootDelayMs, () => v.reboot()) }
  },
  // MAV_CMD_SET_MESSAGE_INTERVAL: param1 message id, param2 interval in µs (-1 off, 0 default).
  511: (v, { params: [id, interval] }) => {
    const name = REGISTRY[id]?.MSG_NAME
    if (!name) return { result: MAV_RESULT.UNSUPPORTED }
    v.setRate(name, interval < 0 ? 0 : interval === 0 ? v._defaultRate(name) : 1e6 / interval)
    return undefined
  },
  // MAV_CMD_REQUEST_MESSAGE: param1 message id, sent once.
  512: (v, { params: [id] }) => {
    const name = REGISTRY[id]?.MSG_NAME
    if (!v.simulates(name)) return { result: MAV_RESULT.UNSUPPORTED }
    v.sendTelemetry(name)
    return undefined
  },
  // MAV_CMD_GET_HOME_POSITION
  410: (v) => {
    v.sendTelemetry('HOME_POSITION')
    return undefined
  },
}

const TRANSPORTS = {
  async udp({ port = 0, remote }, onBytes) {
    const socket = createSocket('udp4')
    const fixed = remote ? { address: loopback(remote.host ?? '127.0.0.1'), port: remote.port } : null
    let peer = fixed
    socket.on('error', () => {})
    socket.on('message', (msg, rinfo) => {
      // Without a fixed remote, the vehicle answers whoever spoke last.
      if (!fixed) peer = rinfo
      onBytes(`${rinfo.address}:${rinfo.port}`, msg)
    })
    await new Promise((resolve, reject) => {
      socket.once('error', reject)
      socket.bind(port, '127.0.0.1', resolve)
    })
    return {
      address: { transport: 'udp', host: '127.0.0.1', port: socket.address().port },
      send: (frame) => {
        if (!peer) return false
        socket.send(frame, peer.port, peer.address)
        return true
      },
      close: () => new Promise((resolve) => socket.close(resolve)),
    }
  },

  async tcp({ port = 0 }, onBytes, onSourceGone) {
    const clients = new Set()
    let next = 0
    const server = createServer((socket) => {
      const source = `tcp#${next++}`
      clients.add(socket)
      socket.on('error', () => {})
      socket.on('data', (data) => onBytes(source, data))
      socket.on('close', () => {
        clients.delete(socket)
        onSourceGone(source)
      })
    })
    await new Promise((resolve, reject) => {
      server.once('error', reject)
      server.listen(port, '127.0.0.1', resolve)
    })
    const dropClients = () => { for (const socket of clients) socket.destroy() }
    return {
      address: { transport: 'tcp', host: '127.0.0.1', port: server.address().port },
      send: (frame) => {
        for (const socket of clients) socket.write(frame)
        return clients.size > 0
      },
      dropClients,
      close: () => new Promise((resolve) => {
        dropClients()
        server.close(() => resolve())
      }),
    }
  },

  async pty({ maxLifetimeMs }, onBytes) {
    const bridge = await openPtyBridge({ maxLifetimeMs })
    bridge.onData((data) => onBytes('pty', data))
    return {
      address: { transport: 'pty', path: bridge.path },
      send: (frame) => {
        bridge.send(frame)
        return true
      },
      close: async () => {
        bridge.close()
        await bridge.exited
      },
    }
  },

  async stream({ channel }, onBytes) {
    const onData = (data) => onBytes('stream', data)
    channel.onData(onData)
    return {
      address: { transport: 'stream' },
      send: (frame) => {
        channel.send(frame)
        return true
      },
      close: async () => channel.offData?.(onData),
    }
  },
}

function loopback(host) {
  if (!LOOPBACK.has(host)) throw new Error(`the test vehicle only talks to this machine, not to ${host}`)
  return host
}

// Control channel of the program form: each stdin line {"id", "op", ...} gets one stdout line
// {"id", "ok": true, "value"} or {"id", "ok": false, "error"}. Vehicles are picked by systemId
// (default 1) and componentId (default 1). Ops: addVehicle {vehicle}; answer {command, reply};
// setState {state}; statusText {severity, text}; setRate {message, hz}; send {message, fields};
// reboot {downMs}; rates {messages}; frames {match, since, all}; mark; waitForFrame {match,
// since, timeoutMs, all}; calibration {options} (attaches calibration.mjs on the first call; each
// call answers its state, runs and commands so far); stats; close. "all": every frame of the link,
// not only those addressed to the vehicle. The process ends on close, at the end of stdin, or when
// its lifetime is over.
const calibrations = new WeakMap()
const CLI_OPS = {
  addVehicle: (link, { vehicle }) => link.addVehicle(vehicle).systemId,
  answer: (link, req) => pick(link, req).answer(req.command, req.reply),
  setState: (link, req) => pick(link, req).setState(req.state),
  statusText: (link, req) => pick(link, req).statusText(req.severity, req.text),
  setRate: (link, req) => pick(link, req).setRate(req.message, req.hz),
  send: (link, req) => pick(link, req).send(req.message, req.fields),
  reboot: (link, req) => pick(link, req).reboot(req.downMs === undefined ? {} : { downMs: req.downMs }),
  rates: (link, req) => Object.fromEntries(req.messages.map((m) => [m, pick(link, req).rateOf(m)])),
  frames: (link, req) => source(link, req).frames(req.match, { since: req.since ?? 0 }).map(recordToJson),
  mark: (link) => link.mark(),
  waitForFrame: async (link, req) => recordToJson(await source(link, req).waitForFrame(req.match, req)),
  calibration: async (link, req) => {
    const vehicle = pick(link, req)
    // Loaded here: calibration.mjs builds on this module.
    if (!calibrations.has(vehicle)) calibrations.set(vehicle, (await import('./calibration.mjs')).addCalibration(vehicle, req.options))
    const { state, runs, commands } = calibrations.get(vehicle)
    return { state, runs, commands }
  },
  stats: (link) => link.stats(),
  close: (link) => link.close(),
}

function pick(link, { systemId = 1, componentId = 1 }) {
  const vehicle = link.vehicle(systemId, componentId)
  if (!vehicle) throw new Error(`no vehicle ${systemId}/${componentId}`)
  return vehicle
}

const source = (link, req) => (req.all ? link : pick(link, req))

export async function runCli(argv = process.argv.slice(2), { input = process.stdin, output = process.stdout } = {}) {
  const { values } = parseArgs({
    args: argv,
    options: {
      transport: { type: 'string', default: 'udp' },
      port: { type: 'string', default: '0' },
      remote: { type: 'string' },
      'max-lifetime-ms': { type: 'string', default: String(DEFAULT_PEER_LIFETIME_MS) },
      vehicle: { type: 'string', multiple: true, default: ['{}'] },
    },
  })
  const [remoteHost, remotePort] = values.remote?.split(':') ?? []
  const link = await openLink({
    transport: values.transport,
    port: Number(values.port),
    remote: values.remote ? { host: remoteHost, port: Number(remotePort) } : undefined,
    maxLifetimeMs: Number(values['max-lifetime-ms']),
  })
  const print = (obj) => output.write(`${JSON.stringify(obj)}\n`)
  const vehicles = values.vehicle.map((json) => link.addVehicle(JSON.parse(json)).systemId)
  const lines = createInterface({ input })
  link.once('expired', () => print({ event: 'expired' }))
  link.once('closed', () => lines.close())
  print({ event: 'ready', address: link.address, vehicles })
  lines.on('line', async (line) => {
    let req = {}
    try {
      req = JSON.parse(line)
      const op = CLI_OPS[req.op]
      if (!op) throw new Error(`unknown op ${req.op}`)
      print({ id: req.id, ok: true, value: (await op(link, req)) ?? null })
    } catch (error) {
      print({ id: req.id, ok: false, error: String(error?.message ?? error) })
    }
  })
  await new Promise((resolve) => lines.once('close', resolve))
  await link.close()
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  runCli().then(() => process.exit(0), (error) => {
    process.stderr.write(`${error?.stack ?? error}\n`)
    process.exit(1)
  })
}
