// Tuning telemetry of the test vehicle: PID_TUNING per axis and ATTITUDE_TARGET from a small
// response model, as simulated messages, so that SET_MESSAGE_INTERVAL switches them like any
// stream (-1 off, 0 the vehicle's default: its `streams` option, off when not named there).
//
//   const vehicle = link.addVehicle({ identity: 'arducopter' })
//   const tuning = addTuning(vehicle, { axes: ['roll', 'pitch'], amplitude: 15 })
//   ... the program asks for PID_TUNING (194) and ATTITUDE_TARGET (83) at 50000 µs ...
//   tuning.axisState('roll')     // { target, angle, rateTarget, rate, P, I, D, FF }
//
// The model, per axis: the target angle is a square wave of ±amplitude degrees (period periodS,
// each axis a quarter period later than the one before; yaw holds the vehicle's heading); an angle
// loop asks for rateTarget = angleP × (target − angle), at most maxRate; the achieved rate follows
// with a first-order lag rateTau; the angle integrates the rate. The rate controller's terms are
// those of gains on the rate error; PDmod is the `pdmod` option. Angles and rates go into the
// vehicle's state, so ATTITUDE follows the model too.
//
// Each PID_TUNING message carries the next axis in turn (PID_TUNING_AXIS: 1 roll, 2 pitch, 3 yaw).
// ATTITUDE_TARGET carries the target attitude as a quaternion and the rate targets as body rates.

export const PID_TUNING_AXIS = Object.freeze({ roll: 1, pitch: 2, yaw: 3 })
export const MSG_ID = Object.freeze({ ATTITUDE_TARGET: 83, PID_TUNING: 194 })

const RAD = Math.PI / 180
const STEP_S = 0.002
// A gap longer than this (a paused process) restarts the model's clock rather than replaying it.
const MAX_CATCH_UP_S = 5
const STATE_FIELDS = { roll: ['roll', 'rollspeed'], pitch: ['pitch', 'pitchspeed'], yaw: ['yaw', 'yawspeed'] }

export function addTuning(vehicle, options = {}) {
  const axes = options.axes ?? ['roll', 'pitch', 'yaw']
  const amplitude = options.amplitude ?? 10
  const periodS = options.periodS ?? 2
  const angleP = options.angleP ?? 4.5
  const maxRate = options.maxRate ?? 200
  const rateTau = options.rateTau ?? 0.05
  const gains = { p: 0.135, i: 0.135, d: 0.0036, ff: 0, imax: 0.5, ...options.gains }
  const pdmod = options.pdmod ?? 1
  const now = options.now ?? (() => Date.now() / 1000)

  const heading = vehicle.state.yaw
  const axisState = Object.fromEntries(['roll', 'pitch', 'yaw'].map((axis) => [axis, {
    target: 0, angle: axis === 'yaw' ? heading : 0, rateTarget: 0, rate: 0, lastError: 0, P: 0, I: 0, D: 0, FF: 0,
  }]))
  let started = now()
  let modelTime = 0
  let nextAxis = 0

  function targetOf(axis, t) {
    if (axis === 'yaw') return heading
    const offset = (periodS / 4) * ['roll', 'pitch'].indexOf(axis)
    return Math.floor((t + offset) / (periodS / 2)) % 2 === 0 ? amplitude : -amplitude
  }

  function step(s, target) {
    s.target = target
    const angleError = s.target - s.angle
    s.rateTarget = Math.max(-maxRate, Math.min(maxRate, angleP * angleError))
    s.rate += ((s.rateTarget - s.rate) * STEP_S) / rateTau
    s.angle += s.rate * STEP_S
    // The terms of the rate error as it stands after the step: what the message reports beside it.
    const error = s.rateTarget - s.rate
    s.P = gains.p * error
    s.I = Math.max(-gains.imax, Math.min(gains.imax, s.I + gains.i * error * STEP_S))
    s.D = (gains.d * (error - s.lastError)) / STEP_S
    s.FF = gains.ff * s.rateTarget
    s.lastError = error
  }

  // Runs the model up to the present, then writes the attitude into the vehicle's state.
  function advance() {
    let elapsed = now() - started
    if (elapsed - modelTime > MAX_CATCH_UP_S) {
      started = now() - modelTime
      elapsed = modelTime
    }
    while (modelTime + STEP_S <= elapsed) {
      modelTime += STEP_S
      for (const axis of ['roll', 'pitch', 'yaw']) step(axisState[axis], targetOf(axis, modelTime))
    }
    const update = {}
    for (const [axis, [angle, rate]] of Object.entries(STATE_FIELDS)) {
      update[angle] = axisState[axis].angle
      update[rate] = axisState[axis].rate
    }
    vehicle.setState(update)
  }

  vehicle.simulate('PID_TUNING', () => {
    advance()
    const axis = axes[nextAxis % axes.length]
    nextAxis += 1
    const s = axisState[axis]
    return { axis: PID_TUNING_AXIS[axis], desired: s.rateTarget, achieved: s.rate, FF: s.FF, P: s.P, I: s.I, D: s.D, SRate: 0, PDmod: pdmod }
  })
  vehicle.simulate('ATTITUDE_TARGET', () => {
    advance()
    const { roll, pitch, yaw } = axisState
    return {
      timeBootMs: vehicle.bootMs(),
      q: quaternion(roll.target * RAD, pitch.target * RAD, yaw.target * RAD),
      bodyRollRate: roll.rateTarget * RAD,
      bodyPitchRate: pitch.rateTarget * RAD,
      bodyYawRate: yaw.rateTarget * RAD,
      thrust: 0.5,
      typeMask: 0,
    }
  })

  return {
    axisState: (axis) => {
      advance()
      const { target, angle, rateTarget, rate, P, I, D, FF } = axisState[axis]
      return { target, angle, rateTarget, rate, P, I, D, FF }
    },
    // The SET_MESSAGE_INTERVAL requests the vehicle received for the tuning messages, in order:
    // [{ id, interval }].
    intervalRequests: () => vehicle.frames({ name: 'COMMAND_LONG', command: 511 })
      .map((r) => ({ id: r.fields.param1, interval: r.fields.param2 }))
      .filter((r) => r.id === MSG_ID.PID_TUNING || r.id === MSG_ID.ATTITUDE_TARGET),
    remove() {
      vehicle.simulate('PID_TUNING', null)
      vehicle.simulate('ATTITUDE_TARGET', null)
    },
  }
}

// ZYX Euler angles (rad) as [w, x, y, z].
function quaternion(roll, pitch, yaw) {
  const [cr, sr] = [Math.cos(roll / 2), Math.sin(roll / 2)]
  const [cp, sp] = [Math.cos(pitch / 2), Math.sin(pitch / 2)]
  const [cy, sy] = [Math.cos(yaw / 2), Math.sin(yaw / 2)]
  return [cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy]
}
