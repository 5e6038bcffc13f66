import assert from 'node:assert/strict'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { channelPair, connectGcs } from './gcs.mjs'
import { addMotors } from './motors.mjs'
import { MAV_RESULT, openLink } from './vehicle.mjs'

// From the MAVLink definitions, kept apart from the peer's.
const DO_MOTOR_TEST = 209
const THROTTLE_PERCENT = 0
const THROTTLE_PWM = 1

let open = []

async function session({ motors = 4, identity = 'px4', ...options } = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, identity, rebootDelayMs: 10, rebootDownMs: 50 })
  const peer = addMotors(vehicle, { motors, ...options })
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  const keepAlive = setInterval(() => {}, 50)
  const s = {
    link, vehicle, peer, gcs,
    // motor, throttle %, duration s
    test: (motor, throttle, duration, { type = THROTTLE_PERCENT } = {}) => gcs.send('COMMAND_LONG', {
      command: DO_MOTOR_TEST, targetSystem: 1, targetComponent: 1, param1: motor, param2: type, param3: throttle, param4: duration, param5: 0,
    }),
    ack: (since, timeoutMs = 2000) => gcs.waitForFrame({ name: 'COMMAND_ACK', command: DO_MOTOR_TEST }, { since, timeoutMs }),
    acks: (since = 0) => gcs.frames({ name: 'COMMAND_ACK', command: DO_MOTOR_TEST }, { since }).map((r) => r.fields.result),
    close: async () => {
      clearInterval(keepAlive)
      await gcs.close()
      await link.close()
    },
  }
  open.push(s)
  return s
}

afterEach(async () => {
  for (const s of open) await s.close()
  open = []
})

const events = (peer) => peer.timeline.map((e) => `${e.event} ${e.motor}`)
const spinningMotors = (peer) => peer.spinning().map((s) => s.motor)

describe('the motor timeline', { timeout: 20000 }, () => {
  it('spins a motor for its duration and ends it by itself', async () => {
    const s = await session()
    s.test(3, 15, 0.15)
    assert.equal((await s.ack(0)).fields.result, MAV_RESULT.ACCEPTED)
    assert.deepEqual(s.peer.spinning().map(({ motor, throttle }) => [motor, throttle]), [[3, 15]])
    await sleep(250)
    assert.deepEqual(spinningMotors(s.peer), [])
    assert.deepEqual(events(s.peer), ['start 3', 'end 3'])
    assert.equal(s.peer.timeline[1].reason, 'duration')
  })

  it('keeps each motor apart: a zero stops only its own, a newer start replaces the older one', async () => {
    const s = await session()
    s.test(1, 10, 0.3)
    s.test(2, 10, 0.3)
    await s.ack(0)
    await sleep(30)
    s.test(2, 0, 0.1)
    s.test(1, 20, 0.9)
    await sleep(50)
    assert.deepEqual(s.peer.spinning().map(({ motor, throttle }) => [motor, throttle]), [[1, 20]])
    // The first start's duration is over, the replacing one's is not.
    await sleep(400)
    assert.deepEqual(spinningMotors(s.peer), [1])
    await sleep(600)
    assert.deepEqual(events(s.peer), ['start 1', 'start 2', 'stop 2', 'start 1', 'end 1'])
  })

  it('records zero commands for motors that were not spinning', async () => {
    const s = await session()
    const since = Date.now()
    for (const motor of [1, 2, 3, 4]) s.test(motor, 0, 0.1)
    await sleep(50)
    assert.deepEqual(s.peer.zeroed({ since }), [1, 2, 3, 4])
    assert.deepEqual(s.acks(), [0, 0, 0, 0])
  })

  it('ends every spin when the vehicle reboots', async () => {
    const s = await session()
    s.test(1, 10, 5)
    s.test(4, 10, 5)
    await sleep(30)
    s.vehicle.reboot()
    assert.deepEqual(spinningMotors(s.peer), [])
    assert.deepEqual(s.peer.timeline.filter((e) => e.event === 'end').map((e) => [e.motor, e.reason]), [[1, 'reboot'], [4, 'reboot']])
  })
})

describe('refusals', { timeout: 20000 }, () => {
  for (const [what, setUp, motor, options, reason] of [
    ['a start while armed', (s) => s.vehicle.setState({ armed: true }), 1, {}, 'armed'],
    ['an instance beyond the motors', () => {}, 5, {}, 'instance'],
    ['a throttle given as PWM', () => {}, 1, { type: THROTTLE_PWM }, 'throttle type'],
  ]) {
    it(`denies ${what} and spins nothing`, async () => {
      const s = await session()
      setUp(s)
      s.test(motor, 10, 1, options)
      assert.equal((await s.ack(0)).fields.result, MAV_RESULT.DENIED)
      assert.deepEqual(spinningMotors(s.peer), [])
      assert.deepEqual(s.peer.timeline.map((e) => [e.event, e.reason]), [['refused', reason]])
    })
  }

  it('takes a zero command while armed', async () => {
    const s = await session({ refuseWhileArmed: true })
    s.test(2, 10, 5)
    await s.ack(0)
    s.vehicle.setState({ armed: true })
    const mark = s.gcs.mark()
    s.test(2, 0, 0.1)
    assert.equal((await s.ack(mark)).fields.result, MAV_RESULT.ACCEPTED)
    assert.deepEqual(spinningMotors(s.peer), [])
  })
})

describe('answers', { timeout: 20000 }, () => {
  it('a scripted refusal comes first: nothing spins', async () => {
    const s = await session()
    s.vehicle.answer(DO_MOTOR_TEST, MAV_RESULT.TEMPORARILY_REJECTED)
    s.test(1, 10, 1)
    assert.equal((await s.ack(0)).fields.result, MAV_RESULT.TEMPORARILY_REJECTED)
    assert.deepEqual(s.peer.timeline, [])
    assert.equal(s.peer.commands.length, 1)
  })

  it('silence: no answer and no spin, but the command is on record', async () => {
    const s = await session()
    s.vehicle.answer(DO_MOTOR_TEST, 'silence')
    s.test(1, 10, 1)
    await sleep(100)
    assert.deepEqual(s.acks(), [])
    assert.deepEqual(s.peer.timeline, [])
    assert.deepEqual(s.peer.commands.map((c) => [c.motor, c.throttle, c.duration, c.sysid]), [[1, 10, 1, 255]])
  })

  it('a late answer starts the motor with it', async () => {
    const s = await session()
    s.vehicle.answer(DO_MOTOR_TEST, { delayMs: 150 })
    s.test(2, 10, 1)
    await sleep(60)
    assert.deepEqual([s.acks(), spinningMotors(s.peer)], [[], []])
    assert.equal((await s.ack(0)).fields.result, MAV_RESULT.ACCEPTED)
    assert.deepEqual(spinningMotors(s.peer), [2])
  })

  it('lost answers: the motor spins and no answer arrives', async () => {
    const s = await session()
    s.peer.loseAnswers()
    s.test(3, 10, 1)
    await sleep(100)
    assert.deepEqual([s.acks(), spinningMotors(s.peer)], [[], [3]])
  })

  it('once removed, the vehicle no longer knows the command', async () => {
    const s = await session()
    s.peer.remove()
    s.test(1, 10, 1)
    assert.equal((await s.ack(0)).fields.result, MAV_RESULT.UNSUPPORTED)
    assert.deepEqual(s.peer.timeline, [])
  })
})

describe('test order and running tests', { timeout: 20000 }, () => {
  it('names the numbered motor an instance spins', async () => {
    const s = await session({ order: { 1: 1, 2: 4, 3: 2, 4: 3 } })
    s.test(2, 10, 0.1)
    await s.ack(0)
    assert.deepEqual(s.peer.spinning().map(({ motor, number }) => [motor, number]), [[2, 4]])
    await sleep(200)
    assert.deepEqual(s.peer.timeline.map((e) => [e.event, e.motor, e.number]), [['start', 2, 4], ['end', 2, 4]])
  })

  for (const [setting, replaceRunning, runningAfterSecond] of [
    ['a new test replaces the running one', true, [3]],
    ['a new test runs beside the running one', false, [1, 3]],
  ]) {
    it(`${setting}; zero commands and the durations leave every motor stopped`, async () => {
      const s = await session({ replaceRunning })
      s.test(1, 10, 5)
      s.test(3, 10, 5)
      await sleep(50)
      assert.deepEqual(spinningMotors(s.peer), runningAfterSecond)
      for (const motor of [3, 1, 2, 4]) s.test(motor, 0, 0.1)
      await sleep(50)
      assert.deepEqual(spinningMotors(s.peer), [])

      s.test(2, 10, 0.1)
      s.test(4, 10, 0.15)
      await sleep(250)
      assert.deepEqual(spinningMotors(s.peer), [])
    })
  }

  it('reports armed while it runs a test, and still refuses a start when armed before it', async () => {
    const s = await session({ armsWhileTesting: true })
    s.test(1, 10, 0.2)
    await s.ack(0)
    assert.equal(s.vehicle.state.armed, true)
    // Its own arming does not count against the next start.
    const mark = s.gcs.mark()
    s.test(2, 10, 0.1)
    assert.equal((await s.ack(mark)).fields.result, MAV_RESULT.ACCEPTED)
    await sleep(300)
    assert.equal(s.vehicle.state.armed, false)

    s.vehicle.setState({ armed: true })
    const later = s.gcs.mark()
    s.test(1, 10, 0.1)
    assert.equal((await s.ack(later)).fields.result, MAV_RESULT.DENIED)
    await sleep(150)
    assert.equal(s.vehicle.state.armed, true)
  })
})
