// Motor test of the test vehicle: MAV_CMD_DO_MOTOR_TEST (209) spins one motor instance at a
// throttle for a duration, and a zero throttle stops it; every command and every change of a motor
// goes into a timeline, so that a test can check what the vehicle did rather than what the page
// believed. Attached like the calibration peer:
//
//   const motors = addMotors(vehicle, { motors: 4 })
//   ... the program spins motor 3 and presses Stop All ...
//   motors.spinning()          // [] once every motor has stopped
//   motors.zeroed({ since })   // [1, 2, 3, 4]: the motors a zero command reached
//
// - params: param1 motor instance (1..motors), param2 throttle type (0 percent), param3 throttle,
//   param4 duration (s), param5 motor count (0 or 1: this motor alone).
// - The instance is the motor's place in the frame's test order; `order` (instance -> motor number,
//   e.g. { 1: 1, 2: 4, 3: 2, 4: 3 } for a quad X) says which numbered motor that is: every event
//   and spin carries it as `number` (the instance itself without an order).
// - throttle above 0 with a duration above 0 spins the motor until the duration is over ("start",
//   then "end"); a newer start of the same motor replaces the old one, and with replaceRunning a
//   start of any motor ends every other spin first ("end", reason "replaced"; ArduPilot runs one
//   test at a time), else the motors run beside each other. Throttle 0 stops that motor ("stop",
//   recorded whether or not it was spinning, and taken even while armed).
// - armsWhileTesting: the vehicle reports itself armed while a motor spins (as ArduPilot does); a
//   start is then refused only when it was armed before the test.
// - A start is DENIED while the vehicle is armed (refuseWhileArmed, default true); any command for
//   an instance outside 1..motors or with a throttle type other than percent is DENIED.
// - vehicle.answer(209, ...) comes first: 'accept', a refusal (a result number such as
//   MAV_RESULT.DENIED; nothing spins), 'silence' (nothing heard: no answer, nothing spins) or
//   { delayMs } (a late answer; the motor starts with it). loseAnswers(true): the vehicle spins the
//   motor but its answer is lost.
// - A reboot ends every spin ("end", reason "reboot").
//
// The timeline: { at (ms epoch), motor (the instance), number, event 'start' | 'end' | 'stop' |
// 'refused', throttle, duration, reason }.

import { MAV_RESULT } from './vehicle.mjs'

export const DO_MOTOR_TEST = 209
const THROTTLE_PERCENT = 0

export function addMotors(vehicle, options = {}) {
  return new Motors(vehicle, options).controller()
}

class Motors {
  #vehicle
  #options
  #spins = new Map() // motor -> { throttle, until, token }
  #nextToken = 1
  #loseAnswers = false
  #armedByTest = false
  #onReboot = () => this.#endAll('reboot')
  timeline = []
  commands = []

  constructor(vehicle, { motors = 8, refuseWhileArmed = true, order = null, replaceRunning = false, armsWhileTesting = false } = {}) {
    this.#vehicle = vehicle
    this.#options = { motors, refuseWhileArmed, order, replaceRunning, armsWhileTesting }
    vehicle.on('rebooting', this.#onReboot)
    vehicle.on('command', this.#onCommandHeard)
    vehicle.command(DO_MOTOR_TEST, (v, command) => this.#carryOut(command))
  }

  controller() {
    const self = this
    return {
      timeline: this.timeline,
      commands: this.commands,
      get options() { return { ...self.#options } },
      setOptions(partial) { Object.assign(self.#options, partial) },
      // The vehicle acts on each start but its answer never arrives.
      loseAnswers(on = true) { self.#loseAnswers = Boolean(on) },
      // Motors spinning now, lowest instance first: [{ motor (instance), number, throttle, until }].
      spinning: () => [...self.#spins.entries()].sort(([a], [b]) => a - b)
        .map(([motor, s]) => ({ motor, number: self.#numberOf(motor), throttle: s.throttle, until: s.until })),
      // Motors a zero command reached since a time (ms epoch), lowest first.
      zeroed: ({ since = 0 } = {}) => [...new Set(self.timeline.filter((e) => e.event === 'stop' && e.at >= since).map((e) => e.motor))].sort((a, b) => a - b),
      events: (motor) => self.timeline.filter((e) => e.motor === motor),
      remove: () => self.#remove(),
    }
  }

  // Every DO_MOTOR_TEST heard, answered or not.
  #onCommandHeard = (command) => {
    if (command.command !== DO_MOTOR_TEST) return
    const [motor, throttleType, throttle, duration, count] = command.params
    this.commands.push({ at: Date.now(), motor, throttleType, throttle, duration, count, sysid: command.record.sysid, compid: command.record.compid })
  }

  #carryOut(command) {
    const [motor, throttleType, throttle, duration] = command.params
    const refuse = (reason) => {
      this.#record(motor, 'refused', { throttle, duration, reason })
      return { result: MAV_RESULT.DENIED }
    }
    if (!Number.isInteger(motor) || motor < 1 || motor > this.#options.motors) return refuse('instance')
    if (throttleType !== THROTTLE_PERCENT) return refuse('throttle type')
    const starts = throttle > 0 && duration > 0
    const armedOtherwise = this.#vehicle.state.armed && !this.#armedByTest
    if (starts && this.#options.refuseWhileArmed && armedOtherwise) return refuse('armed')
    if (starts) this.#start(motor, throttle, duration)
    else this.#stop(motor)
    return this.#loseAnswers ? { silent: true } : undefined
  }

  #start(motor, throttle, duration) {
    const token = this.#nextToken++
    const ms = duration * 1000
    if (this.#options.replaceRunning) this.#endAll('replaced', { except: motor })
    this.#spins.set(motor, { throttle, until: Date.now() + ms, token })
    this.#record(motor, 'start', { throttle, duration })
    this.#followArmed()
    this.#vehicle.later(ms, () => {
      if (this.#spins.get(motor)?.token !== token) return
      this.#spins.delete(motor)
      this.#record(motor, 'end', { reason: 'duration' })
      this.#followArmed()
    })
  }

  #stop(motor) {
    this.#spins.delete(motor)
    this.#record(motor, 'stop', { throttle: 0 })
    this.#followArmed()
  }

  #endAll(reason, { except = null } = {}) {
    for (const motor of [...this.#spins.keys()]) {
      if (motor === except) continue
      this.#spins.delete(motor)
      this.#record(motor, 'end', { reason })
    }
    if (reason === 'reboot') this.#armedByTest = false
  }

  // With armsWhileTesting the vehicle is armed exactly while a test it runs spins a motor.
  #followArmed() {
    if (!this.#options.armsWhileTesting) return
    const spinning = this.#spins.size > 0
    if (spinning && !this.#vehicle.state.armed) {
      this.#armedByTest = true
      this.#vehicle.setState({ armed: true })
    } else if (!spinning && this.#armedByTest) {
      this.#armedByTest = false
      this.#vehicle.setState({ armed: false })
    }
  }

  #numberOf(motor) {
    return this.#options.order?.[motor] ?? motor
  }

  #record(motor, event, fields = {}) {
    this.timeline.push({ at: Date.now(), motor, number: this.#numberOf(motor), event, ...fields })
  }

  #remove() {
    this.#vehicle.off('rebooting', this.#onReboot)
    this.#vehicle.off('command', this.#onCommandHeard)
    this.#vehicle.command(DO_MOTOR_TEST, null)
  }
}
