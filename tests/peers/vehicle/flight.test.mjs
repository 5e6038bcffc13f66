// The test vehicle in flight: arming guards, modes, guided takeoff and reposition moving its
// streamed position, stick overrides with their time-out and release, the mount, do commands.
import assert from 'node:assert/strict'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { FLIGHT_COMMANDS as CMD, FORCE_ARM_DISARM, MAV_MOUNT_MODE, MAV_SYS_STATUS_PREARM_CHECK, MAV_SYS_STATUS_SENSOR_RC_RECEIVER, addFlight } from './flight.mjs'
import { channelPair, connectGcs } from './gcs.mjs'
import { MAV_RESULT, openLink } from './vehicle.mjs'

const GUIDED = 4
const STABILIZE = 0
const LOITER = 5
const STREAMS = { HEARTBEAT: 20, GLOBAL_POSITION_INT: 20, GPS_RAW_INT: 20, RC_CHANNELS: 20, SYS_STATUS: 20 }
const target = { targetSystem: 1, targetComponent: 1 }
const UINT16_MAX = 65535

let open = []

async function session(flightOptions = {}, vehicleOptions = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, streams: STREAMS, ...vehicleOptions })
  const flight = addFlight(vehicle, { tickMs: 20, ...flightOptions })
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  const s = { link, vehicle, flight, gcs }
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

// Sends a command and resolves to the vehicle's answer (null when none came within timeoutMs).
// COMMAND_INT carries x, y, z as its param5..param7.
async function command(s, id, params = [], { frame, timeoutMs = 1000 } = {}) {
  const since = s.gcs.mark()
  const fields = { ...target, command: id, ...Object.fromEntries(params.map((p, i) => [`param${i + 1}`, p])) }
  s.gcs.send(frame === undefined ? 'COMMAND_LONG' : 'COMMAND_INT', frame === undefined ? fields : { ...fields, frame })
  const ack = await s.gcs.waitForFrame({ name: 'COMMAND_ACK', command: id }, { since, timeoutMs }).catch(() => null)
  return ack && ack.fields.result
}

// A message the vehicle built after everything sent so far was handled: frames already on their
// way when the mark was taken are passed over.
async function fresh(s, name) {
  await sleep(5)
  const since = s.gcs.mark()
  const first = await s.gcs.waitForFrame(name, { since })
  return (await s.gcs.waitForFrame(name, { since: first.index + 1 })).fields
}

const armedIn = (heartbeat) => (heartbeat.baseMode & 128) !== 0
const e7 = (deg) => Math.round(deg * 1e7)

describe('arming', { timeout: 10000 }, () => {
  it('arming is refused while the pre-arm check fails, and taken once it passes', async () => {
    const s = await session({ prearmOk: false })
    assert.equal((await fresh(s, 'SYS_STATUS')).onboardControlSensorsHealth & MAV_SYS_STATUS_PREARM_CHECK, 0)
    assert.equal(await command(s, CMD.COMPONENT_ARM_DISARM, [1]), MAV_RESULT.TEMPORARILY_REJECTED)
    assert.equal(armedIn(await fresh(s, 'HEARTBEAT')), false)

    s.flight.setPrearm(true)
    const status = await fresh(s, 'SYS_STATUS')
    for (const key of ['Present', 'Enabled', 'Health']) assert.ok(status[`onboardControlSensors${key}`] & MAV_SYS_STATUS_PREARM_CHECK, key)
    assert.equal(await command(s, CMD.COMPONENT_ARM_DISARM, [1]), MAV_RESULT.ACCEPTED)
    assert.equal(armedIn(await fresh(s, 'HEARTBEAT')), true)
  })

  // [what, pre-arm passes, armed, relative altitude, param1, param2, answer, armed after, altitude after]
  const CASES = [
    ['a forced arm passes a failing pre-arm check', false, false, 0, 1, FORCE_ARM_DISARM, MAV_RESULT.ACCEPTED, true, 0],
    ['disarming in flight is denied', true, true, 12, 0, 0, MAV_RESULT.DENIED, true, 12],
    ['a forced disarm in flight stops the motors and the vehicle comes down', true, true, 12, 0, FORCE_ARM_DISARM, MAV_RESULT.ACCEPTED, false, 0],
    ['disarming on the ground is taken', true, true, 0.3, 0, 0, MAV_RESULT.ACCEPTED, false, 0],
  ]
  for (const [what, prearmOk, armed, relAlt, arm, force, answer, armedAfter, altAfter] of CASES) {
    it(what, async () => {
      const s = await session({ prearmOk })
      s.vehicle.setState({ armed, relAlt, altMsl: 584 + relAlt })
      assert.equal(await command(s, CMD.COMPONENT_ARM_DISARM, [arm, force]), answer)
      assert.equal(armedIn(await fresh(s, 'HEARTBEAT')), armedAfter)
      assert.equal((await fresh(s, 'GLOBAL_POSITION_INT')).relativeAlt, Math.round(altAfter * 1000))
    })
  }

  it('the RC receiver bit follows its script, and RSSI shows in RC_CHANNELS', async () => {
    const s = await session({ rssi: 123 })
    assert.ok((await fresh(s, 'SYS_STATUS')).onboardControlSensorsHealth & MAV_SYS_STATUS_SENSOR_RC_RECEIVER)
    s.flight.setRcReceiver(false)
    const status = await fresh(s, 'SYS_STATUS')
    assert.ok(status.onboardControlSensorsPresent & MAV_SYS_STATUS_SENSOR_RC_RECEIVER)
    assert.equal(status.onboardControlSensorsHealth & MAV_SYS_STATUS_SENSOR_RC_RECEIVER, 0)
    assert.equal((await fresh(s, 'RC_CHANNELS')).rssi, 123)
  })
})

describe('modes', { timeout: 10000 }, () => {
  // [what, refused modes, base_mode, custom_mode asked, custom_mode after]
  const CASES = [
    ['a mode is taken', [], 1, GUIDED, GUIDED],
    ['a refused mode leaves the vehicle in its mode', [GUIDED], 1, GUIDED, STABILIZE],
    ['without the custom-mode flag the custom mode means nothing', [], 0, GUIDED, STABILIZE],
  ]
  for (const [what, refuseModes, baseMode, asked, after] of CASES) {
    it(what, async () => {
      const s = await session({ refuseModes })
      s.gcs.send('SET_MODE', { targetSystem: 1, baseMode, customMode: asked })
      assert.equal((await fresh(s, 'HEARTBEAT')).customMode, after)
      assert.deepEqual(s.flight.setModes().map((m) => [m.customMode, m.taken]), [[asked, after === asked]])
    })
  }

  it('setRefuseModes changes what is refused from then on', async () => {
    const s = await session()
    s.flight.setRefuseModes([LOITER])
    s.gcs.send('SET_MODE', { targetSystem: 1, baseMode: 1, customMode: LOITER })
    s.gcs.send('SET_MODE', { targetSystem: 1, baseMode: 1, customMode: GUIDED })
    assert.equal((await fresh(s, 'HEARTBEAT')).customMode, GUIDED)
    assert.deepEqual(s.flight.setModes().map((m) => m.taken), [false, true])
  })
})

describe('guided takeoff', { timeout: 10000 }, () => {
  // [what, vehicle identity, armed, custom mode, answer]
  const CASES = [
    ['refused while disarmed', 'arducopter', false, GUIDED, MAV_RESULT.TEMPORARILY_REJECTED],
    ['refused outside guided', 'arducopter', true, STABILIZE, MAV_RESULT.TEMPORARILY_REJECTED],
    ['taken by PX4 in any mode once armed', 'px4', true, 1 << 16, MAV_RESULT.ACCEPTED],
  ]
  for (const [what, identity, armed, customMode, answer] of CASES) {
    it(what, async () => {
      const s = await session({}, { identity })
      s.vehicle.setState({ armed, customMode })
      assert.equal(await command(s, CMD.NAV_TAKEOFF, [0, 0, 0, 0, 0, 0, 10]), answer)
      if (answer !== MAV_RESULT.ACCEPTED) assert.equal(s.flight.target, null)
    })
  }

  it('armed in guided, the vehicle climbs to the asked altitude over time, and its streams show it', async () => {
    const s = await session({ climbRate: 25 })
    s.vehicle.setState({ armed: true, customMode: GUIDED })
    const since = s.gcs.mark()
    assert.equal(await command(s, CMD.NAV_TAKEOFF, [0, 0, 0, 0, 0, 0, 10]), MAV_RESULT.ACCEPTED)
    await s.gcs.waitForFrame((r) => r.name === 'GLOBAL_POSITION_INT' && r.fields.relativeAlt === 10000, { since, timeoutMs: 3000 })
    const heights = s.gcs.frames('GLOBAL_POSITION_INT', { since }).map((r) => r.fields.relativeAlt)
    assert.ok(heights.some((h) => h > 0 && h < 10000), `climbed through ${heights}`)
    assert.ok(heights.every((h, i) => i === 0 || h >= heights[i - 1]), `never sank: ${heights}`)
    assert.equal((await fresh(s, 'GPS_RAW_INT')).alt, (584 + 10) * 1000)
    assert.equal(s.flight.target, null)
  })

  it('leaving guided ends the climb where the vehicle is', async () => {
    const s = await session({ climbRate: 10 })
    s.vehicle.setState({ armed: true, customMode: GUIDED })
    assert.equal(await command(s, CMD.NAV_TAKEOFF, [0, 0, 0, 0, 0, 0, 50]), MAV_RESULT.ACCEPTED)
    await sleep(150)
    s.gcs.send('SET_MODE', { targetSystem: 1, baseMode: 129, customMode: LOITER })
    const held = (await fresh(s, 'GLOBAL_POSITION_INT')).relativeAlt
    await sleep(150)
    assert.equal((await fresh(s, 'GLOBAL_POSITION_INT')).relativeAlt, held)
    assert.ok(held > 0 && held < 50000, `held at ${held}`)
  })
})

describe('guided reposition', { timeout: 10000 }, () => {
  const home = { lat: -35.3632621, lon: 149.1652374 }
  // About 42 m north-east of home.
  const there = { lat: home.lat + 0.0003, lon: home.lon + 0.0003 }
  const reposition = (s, { frame = 3, z = 10, speed = -1, at = there } = {}) =>
    command(s, CMD.DO_REPOSITION, [speed, 0, 0, 0, e7(at.lat), e7(at.lon), z], { frame })

  // [what, armed, custom mode, frame, sent as COMMAND_LONG, answer]
  const REFUSED = [
    ['refused outside guided', true, LOITER, 3, false, MAV_RESULT.TEMPORARILY_REJECTED],
    ['refused while disarmed', false, GUIDED, 3, false, MAV_RESULT.TEMPORARILY_REJECTED],
    ['refused in a frame that is not a global one', true, GUIDED, 2, false, MAV_RESULT.DENIED],
    ['unsupported as COMMAND_LONG', true, GUIDED, 3, true, MAV_RESULT.UNSUPPORTED],
  ]
  for (const [what, armed, customMode, frame, long, answer] of REFUSED) {
    it(what, async () => {
      const s = await session()
      s.vehicle.setState({ armed, customMode })
      const params = [-1, 0, 0, 0, e7(there.lat), e7(there.lon), 10]
      assert.equal(long ? await command(s, CMD.DO_REPOSITION, params) : await reposition(s, { frame }), answer)
      const position = await fresh(s, 'GLOBAL_POSITION_INT')
      assert.deepEqual([position.lat, position.lon], [e7(home.lat), e7(home.lon)])
    })
  }

  it('moves toward the target at its speed, streaming the way there, and stops on it', async () => {
    const s = await session({ speed: 100 })
    s.vehicle.setState({ armed: true, customMode: GUIDED, relAlt: 10, altMsl: 594 })
    const since = s.gcs.mark()
    assert.equal(await reposition(s), MAV_RESULT.ACCEPTED)
    const arrived = (r) => r.name === 'GLOBAL_POSITION_INT' && r.fields.lat === e7(there.lat) && r.fields.lon === e7(there.lon)
    await s.gcs.waitForFrame(arrived, { since, timeoutMs: 3000 })
    const way = s.gcs.frames('GLOBAL_POSITION_INT', { since }).map((r) => Math.hypot(r.fields.lat - e7(there.lat), r.fields.lon - e7(there.lon)))
    assert.ok(way.some((d) => d > 0 && d < Math.hypot(3000, 3000)), 'passed between home and the target')
    assert.ok(way.every((d, i) => i === 0 || d <= way[i - 1] + 1), 'only ever closer')
    const gps = await fresh(s, 'GPS_RAW_INT')
    assert.deepEqual([gps.lat, gps.lon, gps.vel], [e7(there.lat), e7(there.lon), 0])
  })

  // [what, frame, z, relative altitude reached (m)]
  const ALTITUDES = [
    ['z above home', 3, 20, 20],
    ['z above sea level', 0, 584 + 30, 30],
    ['no altitude keeps the one it has', 3, NaN, 10],
  ]
  for (const [what, frame, z, relAlt] of ALTITUDES) {
    it(`altitude: ${what}`, async () => {
      const s = await session({ speed: 200, climbRate: 100 })
      s.vehicle.setState({ armed: true, customMode: GUIDED, relAlt: 10, altMsl: 594 })
      assert.equal(await reposition(s, { frame, z }), MAV_RESULT.ACCEPTED)
      const since = s.gcs.mark()
      const done = await s.gcs.waitForFrame((r) => r.name === 'GLOBAL_POSITION_INT' && r.fields.lat === e7(there.lat) && r.fields.vz === 0, { since, timeoutMs: 3000 })
      assert.equal(done.fields.relativeAlt, relAlt * 1000)
    })
  }
})

describe('sticks', { timeout: 10000 }, () => {
  const override = (s, channels) => s.gcs.send('RC_CHANNELS_OVERRIDE', {
    ...target, ...Object.fromEntries(Array.from({ length: 18 }, (_, i) => [`chan${i + 1}Raw`, channels[i] ?? 0])),
  })
  const chans = (rc, n = 10) => Array.from({ length: n }, (_, i) => rc[`chan${i + 1}Raw`])

  it('an override shows in RC_CHANNELS over the receiver until the vehicle times it out', async () => {
    const s = await session({ overrideTimeoutMs: 300 })
    const receiver = [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000, UINT16_MAX, UINT16_MAX]
    assert.deepEqual(chans(await fresh(s, 'RC_CHANNELS')), receiver)
    override(s, [1900, UINT16_MAX, 1600, UINT16_MAX, UINT16_MAX, UINT16_MAX, UINT16_MAX, UINT16_MAX])
    assert.deepEqual(chans(await fresh(s, 'RC_CHANNELS')), [1900, 1500, 1600, ...receiver.slice(3)])
    const sentAt = s.flight.overrides()[0].time
    await sleep(400)
    assert.deepEqual(chans(await fresh(s, 'RC_CHANNELS')), receiver)
    assert.ok(Date.now() - sentAt >= 300)
  })

  it('0 hands one channel back while the others stay; UINT16_MAX leaves a channel as it was; channels past the receiver count', async () => {
    const s = await session({ overrideTimeoutMs: 2000 })
    override(s, [1900, 1800, 1700, 1600, 0, 0, 0, 0, 1234])
    override(s, [0, UINT16_MAX, 1650, UINT16_MAX, 0, 0, 0, 0, UINT16_MAX])
    const rc = await fresh(s, 'RC_CHANNELS')
    assert.deepEqual(chans(rc), [1500, 1800, 1650, 1600, 1000, 1000, 1000, 1000, 1234, UINT16_MAX])
    assert.equal(rc.chancount, 9)
  })

  it('records every override with its time, and the all-zero ones as releases', async () => {
    const s = await session()
    for (let i = 0; i < 4; i++) {
      override(s, [1500 + i, 1500, 1500, 1500])
      await sleep(50)
    }
    override(s, [])
    await s.vehicle.waitForFrame((r) => r.name === 'RC_CHANNELS_OVERRIDE' && r.fields.chan1Raw === 0)
    const all = s.flight.overrides()
    assert.deepEqual(all.map((o) => o.channels[0]), [1500, 1501, 1502, 1503, 0])
    const gaps = all.slice(1, 4).map((o, i) => o.time - all[i].time)
    assert.ok(gaps.every((g) => g >= 40), `about 50 ms apart: ${gaps}`)
    assert.deepEqual(s.flight.releases().map((o) => o.time), [all[4].time])
    assert.deepEqual(chans(await fresh(s, 'RC_CHANNELS'), 4), [1500, 1500, 1000, 1500])
  })

  it('MANUAL_CONTROL for this vehicle is recorded, for another system not', async () => {
    const s = await session()
    s.gcs.send('MANUAL_CONTROL', { target: 1, x: -1000, y: 0, z: 1000, r: 250, buttons: 0 })
    s.gcs.send('MANUAL_CONTROL', { target: 2, x: 5, y: 5, z: 5, r: 5, buttons: 0 })
    s.gcs.send('MANUAL_CONTROL', { target: 1, x: 0, y: 0, z: 0, r: 0, buttons: 0 })
    await s.vehicle.waitForFrame((r) => r.name === 'MANUAL_CONTROL' && r.fields.target === 1 && r.fields.z === 0)
    assert.deepEqual(s.flight.manualControls().map(({ x, z, r }) => [x, z, r]), [[-1000, 1000, 250], [0, 0, 0]])
  })
})

describe('mount', { timeout: 10000 }, () => {
  it('MOUNT_STATUS follows DO_MOUNT_CONTROL in centidegrees', async () => {
    const s = await session({ mount: true, mountHz: 20 })
    assert.deepEqual(pointing(await fresh(s, 'MOUNT_STATUS')), [0, 0, 0, MAV_MOUNT_MODE.RC_TARGETING])
    assert.equal(await command(s, CMD.DO_MOUNT_CONTROL, [-30.5, 0, 45, 0, 0, 0, MAV_MOUNT_MODE.MAVLINK_TARGETING]), MAV_RESULT.ACCEPTED)
    assert.deepEqual(pointing(await fresh(s, 'MOUNT_STATUS')), [-3050, 0, 4500, MAV_MOUNT_MODE.MAVLINK_TARGETING])
    assert.equal(await command(s, CMD.DO_MOUNT_CONTROL, [10, 10, 10, 0, 0, 0, MAV_MOUNT_MODE.NEUTRAL]), MAV_RESULT.ACCEPTED)
    assert.deepEqual(pointing(await fresh(s, 'MOUNT_STATUS')), [0, 0, 0, MAV_MOUNT_MODE.NEUTRAL])
  })

  it('without a mount nothing streams until one is set; after a reboot it streams again', async () => {
    const s = await session({ mountHz: 20 }, { rebootDownMs: 50 })
    assert.equal(await command(s, CMD.DO_MOUNT_CONTROL, [-30, 0, 0, 0, 0, 0, MAV_MOUNT_MODE.MAVLINK_TARGETING]), MAV_RESULT.ACCEPTED)
    await sleep(150)
    assert.equal(s.gcs.frames('MOUNT_STATUS').length, 0)
    assert.equal(await command(s, 512, [158]), MAV_RESULT.UNSUPPORTED)
    s.flight.setMount({ pitch: -90 })
    assert.equal((await fresh(s, 'MOUNT_STATUS')).pointingA, -9000)
    s.vehicle.reboot()
    while (!s.vehicle.isUp) await sleep(10)
    assert.equal((await fresh(s, 'MOUNT_STATUS')).pointingA, -9000)
  })

  const pointing = (m) => [m.pointingA, m.pointingB, m.pointingC, m.mountMode]
})

describe('do commands', { timeout: 10000 }, () => {
  // [what, command, scripted answer, answer (null: none)]
  const CASES = [
    ['a do command without behaviour here is accepted', CMD.DO_PARACHUTE, undefined, MAV_RESULT.ACCEPTED],
    ['a script can make it silent', CMD.DO_CHANGE_SPEED, 'silence', null],
    ['a script can refuse it', CMD.STORAGE_FORMAT, MAV_RESULT.DENIED, MAV_RESULT.DENIED],
    ['a command the vehicle does not know stays unsupported', 31010, undefined, MAV_RESULT.UNSUPPORTED],
  ]
  for (const [what, id, script, answer] of CASES) {
    it(what, async () => {
      const s = await session()
      if (script !== undefined) s.vehicle.answer(id, script)
      assert.equal(await command(s, id, [1], { timeoutMs: 300 }), answer)
    })
  }
})
