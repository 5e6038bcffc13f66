// The tuning telemetry of the test vehicle: streams switched by SET_MESSAGE_INTERVAL (off, a rate,
// the default), PID_TUNING axes in turn, and a response model whose messages agree with each other.
import assert from 'node:assert/strict'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { channelPair, connectGcs } from './gcs.mjs'
import { MSG_ID, PID_TUNING_AXIS, addTuning } from './tuning.mjs'
import { MAV_RESULT, openLink } from './vehicle.mjs'

const target = { targetSystem: 1, targetComponent: 1 }
let open = []

async function session({ streams = {}, tuning = {} } = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, streams })
  const model = addTuning(vehicle, tuning)
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  const s = { link, vehicle, model, gcs }
  open.push(s)
  return s
}

afterEach(async () => {
  for (const s of open) {
    await s.gcs.close()
    await s.link.close()
  }
  open = []
})

async function setInterval(s, id, interval) {
  const since = s.gcs.mark()
  s.gcs.send('COMMAND_LONG', { ...target, command: 511, param1: id, param2: interval })
  const ack = await s.gcs.waitForFrame({ name: 'COMMAND_ACK', command: 511 }, { since, timeoutMs: 1000 })
  return ack.fields.result
}

async function countOver(s, name, ms) {
  const since = s.gcs.mark()
  await sleep(ms)
  return s.gcs.frames({ name }, { since })
}

describe('tuning streams', { timeout: 10000 }, () => {
  it('sends nothing until asked, then PID_TUNING at the asked rate with its axes in turn', async () => {
    const s = await session()
    assert.equal((await countOver(s, 'PID_TUNING', 300)).length, 0)
    assert.equal(await setInterval(s, MSG_ID.PID_TUNING, 50000), MAV_RESULT.ACCEPTED)
    await sleep(60)
    const frames = await countOver(s, 'PID_TUNING', 1000)
    assert.ok(frames.length >= 17 && frames.length <= 22, `${frames.length} PID_TUNING in 1 s at 20 Hz`)
    const axes = frames.slice(0, 6).map((r) => r.fields.axis)
    const first = axes[0]
    assert.deepEqual(axes, [0, 1, 2, 3, 4, 5].map((k) => [1, 2, 3][(k + first - 1) % 3]))
  })

  // [what, the vehicle's default streams, interval asked last, PID_TUNING still streams]
  const CASES = [
    ['-1 switches it off', {}, -1, false],
    ['0 with no default switches it off', {}, 0, false],
    ['0 returns to a default rate', { PID_TUNING: 10 }, 0, true],
    ['-1 switches off even a default stream', { PID_TUNING: 10 }, -1, false],
  ]
  for (const [what, streams, interval, streaming] of CASES) {
    it(`after 20 Hz, interval ${what}`, async () => {
      const s = await session({ streams })
      await setInterval(s, MSG_ID.PID_TUNING, 50000)
      await setInterval(s, MSG_ID.PID_TUNING, interval)
      await sleep(60)
      const count = (await countOver(s, 'PID_TUNING', 600)).length
      if (streaming) assert.ok(count >= 4 && count <= 8, `${count} PID_TUNING in 0.6 s at the default 10 Hz`)
      else assert.equal(count, 0)
    })
  }

  it('keeps the interval requests it received in order', async () => {
    const s = await session()
    await setInterval(s, MSG_ID.PID_TUNING, 50000)
    await setInterval(s, MSG_ID.ATTITUDE_TARGET, 50000)
    await setInterval(s, 33, 100000)
    await setInterval(s, MSG_ID.PID_TUNING, 0)
    assert.deepEqual(s.model.intervalRequests(), [
      { id: 194, interval: 50000 }, { id: 83, interval: 50000 }, { id: 194, interval: 0 },
    ])
  })
})

describe('the response model', { timeout: 10000 }, () => {
  it('follows a square wave of the target angle, and its messages agree with its state', async () => {
    let clock = 0
    const s = await session({ tuning: { axes: ['roll'], amplitude: 10, periodS: 2, now: () => clock } })
    clock = 0.45
    const rising = s.model.axisState('roll')
    assert.equal(rising.target, 10)
    assert.ok(rising.angle > 8 && rising.angle < 10.5, `roll ${rising.angle} after 0.45 s toward 10`)
    clock = 1.05
    s.vehicle.sendTelemetry('PID_TUNING')
    const pid = (await s.gcs.waitForFrame({ name: 'PID_TUNING' })).fields
    assert.equal(pid.axis, PID_TUNING_AXIS.roll)
    assert.ok(pid.desired < -50, `a rate target of ${pid.desired} °/s right after the switch`)
    assert.ok(Math.abs(pid.P - 0.135 * (pid.desired - pid.achieved)) < 1e-3, 'P is the rate error times P')
    clock = 1.45
    const falling = s.model.axisState('roll')
    assert.equal(falling.target, -10)
    assert.ok(falling.angle < -8, `roll ${falling.angle} after the switch to -10`)
    assert.equal(pid.PDmod, 1)
  })

  it('ATTITUDE_TARGET carries the target attitude and rate, ATTITUDE the model attitude', async () => {
    let clock = 0
    const s = await session({ tuning: { amplitude: 20, now: () => clock } })
    clock = 0.3
    s.vehicle.sendTelemetry('ATTITUDE_TARGET')
    s.vehicle.sendTelemetry('ATTITUDE')
    const at = (await s.gcs.waitForFrame({ name: 'ATTITUDE_TARGET' })).fields
    const attitude = (await s.gcs.waitForFrame({ name: 'ATTITUDE' })).fields
    const [w, x, y, z] = at.q
    const roll = Math.atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)) / (Math.PI / 180)
    const yaw = Math.atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)) / (Math.PI / 180)
    assert.ok(Math.abs(roll - 20) < 0.01, `target roll ${roll}`)
    assert.ok(Math.abs(yaw - 90) < 0.01, `target yaw ${yaw} holds the heading`)
    const state = s.model.axisState('roll')
    assert.ok(Math.abs(at.bodyRollRate - (state.rateTarget * Math.PI) / 180) < 1e-4)
    assert.ok(Math.abs(attitude.roll - (state.angle * Math.PI) / 180) < 1e-4)
  })
})
