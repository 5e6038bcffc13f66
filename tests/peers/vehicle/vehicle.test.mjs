import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { connect } from 'node:net'
import { createInterface } from 'node:readline'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { fileURLToPath } from 'node:url'

import { hasPtyBridge } from '../relay/pty.mjs'
import { connectGcs } from './gcs.mjs'
import { FrameDecoder } from './mavlink.mjs'
import { MAV_RESULT, openLink } from './vehicle.mjs'

const GCS_HEARTBEAT = { type: 6, autopilot: 8, mavlinkVersion: 3 }
const VEHICLE_CLI = fileURLToPath(new URL('./vehicle.mjs', import.meta.url))

// A link with vehicles and a ground station that has said hello (so a UDP vehicle knows where to
// send).
async function session(transport, vehicles, linkOptions = {}) {
  const link = await openLink({ transport, ...linkOptions })
  const added = vehicles.map((options) => link.addVehicle(options))
  const gcs = await connectGcs({ transport, port: link.address.port, path: link.address.path })
  gcs.send('HEARTBEAT', GCS_HEARTBEAT)
  await link.waitForFrame('HEARTBEAT')
  return {
    link,
    gcs,
    vehicles: added,
    close: async () => {
      await gcs.close()
      await link.close()
    },
  }
}

const sendCommand = (gcs, command, params = [], target = 1, component = 1) => gcs.send('COMMAND_LONG', {
  command, targetSystem: target, targetComponent: component, ...Object.fromEntries(params.map((p, i) => [`param${i + 1}`, p])),
})

// Every COMMAND_ACK up to and including the final one (IN_PROGRESS does not end a command).
async function acksUntilFinal(gcs, command, since, timeoutMs = 3000) {
  const final = await gcs.waitForFrame((r) => r.name === 'COMMAND_ACK' && r.fields.command === command && r.fields.result !== MAV_RESULT.IN_PROGRESS, { since, timeoutMs })
  return { final, acks: gcs.frames({ name: 'COMMAND_ACK', command }, { since }) }
}

const fromVehicle = (gcs, sysid, name, since) => gcs.frames((r) => r.sysid === sysid && (!name || r.name === name), { since })

async function countOver(gcs, ms, match) {
  const since = gcs.mark()
  await sleep(ms)
  return gcs.frames(match, { since }).length
}

const TRANSPORTS = [
  { transport: 'udp' },
  { transport: 'tcp' },
  { transport: 'pty', skip: !hasPtyBridge() && 'python3 with pty is not available' },
]

const COMMAND_CASES = [
  { what: 'accepts', command: 31001, reply: 'accept', acks: [[0, 0]] },
  { what: 'refuses with the scripted result', command: 31002, reply: MAV_RESULT.FAILED, acks: [[4, 0]] },
  { what: 'answers an unscripted unknown command with UNSUPPORTED', command: 31003, reply: undefined, acks: [[3, 0]] },
  { what: 'reports progress, then the final result', command: 31004, reply: { inProgressMs: 400, progress: [20, 70], result: 0 }, acks: [[5, 20], [5, 70], [0, 0]], minMs: 400 },
  { what: 'waits before answering', command: 31005, reply: { delayMs: 300, result: MAV_RESULT.DENIED }, acks: [[2, 0]], minMs: 300 },
  { what: 'computes the answer from the command', command: 31006, reply: (c) => ({ result: c.params[0] }), params: [1], acks: [[1, 0]] },
]

for (const { transport, skip } of TRANSPORTS) {
  describe(`test vehicle over ${transport}`, { skip, timeout: 30000 }, () => {
    let s
    before(async () => { s = await session(transport, [{ systemId: 1, identity: 'arducopter' }]) })
    after(() => s?.close())

    it('sends a 1 Hz heartbeat of its identity, MAVLink 2, with a running sequence', async () => {
      const first = await s.gcs.waitForFrame('HEARTBEAT', { since: s.gcs.mark(), timeoutMs: 2500 })
      const second = await s.gcs.waitForFrame('HEARTBEAT', { since: first.index + 1, timeoutMs: 2500 })
      assert.ok(Math.abs(second.time - first.time - 1000) < 150, `heartbeats ${second.time - first.time} ms apart`)
      assert.deepEqual(
        { ...first.fields, sysid: first.sysid, compid: first.compid, protocol: first.protocol },
        { type: 2, autopilot: 3, baseMode: 1, customMode: 0, systemStatus: 3, mavlinkVersion: 3, sysid: 1, compid: 1, protocol: 2 },
      )
      const frames = fromVehicle(s.gcs, 1, null)
      frames.slice(1).forEach((r, i) => assert.equal(r.seq, (frames[i].seq + 1) & 255))
    })

    for (const c of COMMAND_CASES) {
      it(`${c.what}`, async () => {
        s.vehicles[0].answer(c.command, c.reply)
        const since = s.gcs.mark()
        const start = Date.now()
        sendCommand(s.gcs, c.command, c.params)
        const { final, acks } = await acksUntilFinal(s.gcs, c.command, since)
        assert.deepEqual(acks.map((r) => [r.fields.result, r.fields.progress]), c.acks)
        assert.deepEqual([final.fields.targetSystem, final.fields.targetComponent], [255, 190])
        if (c.minMs) assert.ok(final.time - start >= c.minMs - 20, `final answer after ${final.time - start} ms`)
      })
    }
  })
}

describe('test vehicle commands', { timeout: 30000 }, () => {
  let s
  before(async () => { s = await session('udp', [{ systemId: 1 }]) })
  after(() => s?.close())

  it('stays silent when told to, and records the command it got', async () => {
    s.vehicles[0].answer(31100, 'silence')
    const since = s.gcs.mark()
    const mark = s.vehicles[0].mark()
    sendCommand(s.gcs, 31100, [7])
    await sleep(800)
    assert.deepEqual(s.gcs.frames('COMMAND_ACK', { since }), [])
    const [got] = s.vehicles[0].frames({ name: 'COMMAND_LONG', command: 31100 }, { since: mark })
    assert.deepEqual([got.sysid, got.compid, got.fields.param1], [255, 190, 7])
  })

  it('uses one scripted answer per receipt and keeps the last one', async () => {
    s.vehicles[0].answer(31101, ['silence', MAV_RESULT.TEMPORARILY_REJECTED, 'accept'])
    const since = s.gcs.mark()
    for (let i = 0; i < 4; i += 1) {
      sendCommand(s.gcs, 31101)
      await sleep(150)
    }
    assert.deepEqual(s.gcs.frames({ name: 'COMMAND_ACK', command: 31101 }, { since }).map((r) => r.fields.result), [1, 0, 0])
  })

  it('answers COMMAND_INT like COMMAND_LONG', async () => {
    s.vehicles[0].answer(192, 'accept')
    const since = s.gcs.mark()
    s.gcs.send('COMMAND_INT', { command: 192, targetSystem: 1, targetComponent: 1, frame: 3, param1: -1, param5: -353632621, param6: 1491652374, param7: 30 })
    const { final } = await acksUntilFinal(s.gcs, 192, since)
    assert.equal(final.fields.result, 0)
    const [got] = s.vehicles[0].frames({ name: 'COMMAND_INT', command: 192 })
    assert.deepEqual([got.fields.frame, got.fields.param5, got.fields.param6, got.fields.param7], [3, -353632621, 1491652374, 30])
  })

  it('ignores commands for another system', async () => {
    const since = s.gcs.mark()
    sendCommand(s.gcs, 31102, [], 9)
    await sleep(500)
    assert.deepEqual(s.gcs.frames('COMMAND_ACK', { since }), [])
  })
})

describe('several vehicles on one link', { timeout: 30000 }, () => {
  const IDENTITY_CASES = [
    { systemId: 1, identity: 'arducopter', heartbeat: { autopilot: 3, type: 2, customMode: 0 } },
    { systemId: 2, identity: 'arduplane', heartbeat: { autopilot: 3, type: 1, customMode: 0 } },
    { systemId: 3, identity: 'ardurover', heartbeat: { autopilot: 3, type: 10, customMode: 0 } },
    { systemId: 4, identity: 'px4', heartbeat: { autopilot: 12, type: 2, customMode: 65536 } },
    { systemId: 5, identity: 'px4', type: 1, heartbeat: { autopilot: 12, type: 1, customMode: 65536 } },
  ]
  let s
  before(async () => { s = await session('udp', IDENTITY_CASES.map(({ heartbeat, ...options }) => options)) })
  after(() => s?.close())

  it('each vehicle sends heartbeats of its identity from its own system id', async () => {
    await sleep(1200)
    for (const { systemId, heartbeat } of IDENTITY_CASES) {
      const [first] = fromVehicle(s.gcs, systemId, 'HEARTBEAT')
      assert.ok(first, `a heartbeat from system ${systemId}`)
      const { autopilot, type, customMode } = first.fields
      assert.deepEqual({ autopilot, type, customMode }, heartbeat, `system ${systemId}`)
    }
  })

  it('only the addressed vehicle answers a command; target 0 reaches them all', async () => {
    let since = s.gcs.mark()
    sendCommand(s.gcs, 31200, [], 2)
    await sleep(300)
    assert.deepEqual(s.gcs.frames('COMMAND_ACK', { since }).map((r) => r.sysid), [2])
    assert.equal(s.vehicles[0].frames({ command: 31200 }).length, 0)
    assert.equal(s.link.frames({ command: 31200 }).length, 1)

    since = s.gcs.mark()
    sendCommand(s.gcs, 31201, [], 0)
    await sleep(300)
    assert.deepEqual(s.gcs.frames('COMMAND_ACK', { since }).map((r) => r.sysid).sort(), [1, 2, 3, 4, 5])
  })
})

describe('two components of one system', { timeout: 30000 }, () => {
  let s
  before(async () => { s = await session('udp', [{ systemId: 1 }, { systemId: 1, componentId: 2, identity: 'gimbal' }]) })
  after(() => s?.close())

  it('each component sends its own heartbeat, the second one as a device of its own type', async () => {
    await sleep(1200)
    const heartbeat = (compid) => s.gcs.frames({ name: 'HEARTBEAT', sysid: 1, compid })[0]?.fields
    assert.deepEqual([heartbeat(1).type, heartbeat(1).autopilot], [2, 3])
    // Not a ground station (6) and not MAV_AUTOPILOT_INVALID (8).
    assert.deepEqual([heartbeat(2).type, heartbeat(2).autopilot], [26, 0])
  })

  for (const [component, answering] of [[1, [1]], [2, [2]], [0, [1, 2]]]) {
    it(`a command to component ${component} is answered by ${answering.join(' and ')}`, async () => {
      const since = s.gcs.mark()
      sendCommand(s.gcs, 31250, [], 1, component)
      await sleep(300)
      assert.deepEqual(s.gcs.frames('COMMAND_ACK', { since }).map((r) => r.compid).sort(), answering)
    })
  }
})

describe('test vehicle telemetry', { timeout: 30000 }, () => {
  let s
  before(async () => {
    s = await session('udp', [
      { systemId: 1, identity: 'arducopter' },
      { systemId: 2, identity: 'px4', state: { version: '1.14.3', gitHash: 'deadbeef' } },
    ])
  })
  after(() => s?.close())
  const [copter, px4] = [1, 2]

  it('ArduPilot streams follow REQUEST_DATA_STREAM, stream 0 stops them all', async () => {
    s.gcs.send('REQUEST_DATA_STREAM', { targetSystem: copter, targetComponent: 1, reqStreamId: 10, reqMessageRate: 10, startStop: 1 })
    s.gcs.send('REQUEST_DATA_STREAM', { targetSystem: copter, targetComponent: 1, reqStreamId: 2, reqMessageRate: 2, startStop: 1 })
    await sleep(300)
    const since = s.gcs.mark()
    await sleep(1000)
    const count = (name) => fromVehicle(s.gcs, copter, name, since).length
    assert.ok(count('ATTITUDE') >= 8 && count('ATTITUDE') <= 12, `${count('ATTITUDE')} ATTITUDE in 1 s`)
    for (const name of ['SYS_STATUS', 'GPS_RAW_INT']) assert.ok(count(name) >= 1 && count(name) <= 3, `${count(name)} ${name} in 1 s`)
    assert.equal(count('VFR_HUD'), 0)
    assert.equal(s.vehicles[0].dataStreamRate(10), 10)

    s.gcs.send('REQUEST_DATA_STREAM', { targetSystem: copter, targetComponent: 1, reqStreamId: 0, reqMessageRate: 0, startStop: 0 })
    await sleep(200)
    assert.equal(await countOver(s.gcs, 700, (r) => r.sysid === copter && r.name !== 'HEARTBEAT'), 0)
  })

  it('PX4 ignores data streams and follows SET_MESSAGE_INTERVAL', async () => {
    s.gcs.send('REQUEST_DATA_STREAM', { targetSystem: px4, targetComponent: 1, reqStreamId: 10, reqMessageRate: 10, startStop: 1 })
    let since = s.gcs.mark()
    sendCommand(s.gcs, 511, [33, 250000], px4)
    assert.equal((await acksUntilFinal(s.gcs, 511, since)).final.fields.result, 0)
    await sleep(200)
    since = s.gcs.mark()
    await sleep(1000)
    const positions = fromVehicle(s.gcs, px4, 'GLOBAL_POSITION_INT', since).length
    assert.ok(positions >= 3 && positions <= 5, `${positions} GLOBAL_POSITION_INT in 1 s`)
    assert.equal(fromVehicle(s.gcs, px4, 'ATTITUDE', since).length, 0)

    since = s.gcs.mark()
    sendCommand(s.gcs, 511, [33, -1], px4)
    await acksUntilFinal(s.gcs, 511, since)
    assert.equal(await countOver(s.gcs, 700, { sysid: px4, name: 'GLOBAL_POSITION_INT' }), 0)
  })

  it('sends requested messages once, and refuses those it does not simulate', async () => {
    const since = s.gcs.mark()
    sendCommand(s.gcs, 512, [148], px4)
    sendCommand(s.gcs, 410, [], px4)
    const version = await s.gcs.waitForFrame({ name: 'AUTOPILOT_VERSION', sysid: px4 }, { since })
    assert.equal(version.fields.flightSwVersion, 0x010e03ff)
    assert.deepEqual(version.fields.flightCustomVersion.slice(0, 4), [0xde, 0xad, 0xbe, 0xef])
    const home = await s.gcs.waitForFrame({ name: 'HOME_POSITION', sysid: px4 }, { since })
    assert.deepEqual([home.fields.latitude, home.fields.longitude, home.fields.altitude], [-353632621, 1491652374, 584000])

    const later = s.gcs.mark()
    sendCommand(s.gcs, 512, [27], px4) // RAW_IMU: known, not simulated
    assert.equal((await acksUntilFinal(s.gcs, 512, later)).final.fields.result, MAV_RESULT.UNSUPPORTED)
  })

  it('builds messages from its state in MAVLink units', async () => {
    const vehicle = s.vehicles[0]
    vehicle.setState({ armed: true, customMode: 5, lat: 47.5, lon: 8.25, relAlt: 12.5, heading: 270, batteryVoltage: 11.1, batteryCurrent: 12.3, batteryRemaining: 40, roll: 90 })
    const CASES = [
      { name: 'HEARTBEAT', id: 0, want: { baseMode: 129, customMode: 5, systemStatus: 4 } },
      { name: 'GLOBAL_POSITION_INT', id: 33, want: { lat: 475000000, lon: 82500000, relativeAlt: 12500, hdg: 27000 } },
      { name: 'SYS_STATUS', id: 1, want: { voltageBattery: 11100, currentBattery: 1230, batteryRemaining: 40, onboardControlSensorsHealth: 47 } },
    ]
    for (const { name, id, want } of CASES) {
      const since = s.gcs.mark()
      sendCommand(s.gcs, 512, [id], copter)
      const got = await s.gcs.waitForFrame({ name, sysid: copter }, { since })
      assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got.fields[k]])), want, name)
    }
    const since = s.gcs.mark()
    sendCommand(s.gcs, 512, [30], copter)
    const attitude = await s.gcs.waitForFrame({ name: 'ATTITUDE', sysid: copter }, { since })
    assert.ok(Math.abs(attitude.fields.roll - Math.PI / 2) < 1e-6)
  })

  it('resends a frame built once with its running sequence, each one decoding as the message it was built from', async () => {
    const vehicle = s.vehicles[0]
    vehicle.setState({ heading: 90 })
    const frame = vehicle.telemetryFrame('VFR_HUD')
    vehicle.setState({ heading: 180 })
    const since = s.gcs.mark()
    for (let i = 0; i < 3; i++) vehicle.resend(frame)
    await sleep(300)
    const got = fromVehicle(s.gcs, copter, 'VFR_HUD', since)
    assert.deepEqual(got.map((r) => [(r.seq - got[0].seq) & 255, r.fields.heading]), [[0, 90], [1, 90], [2, 90]])
  })

  it('sends status texts and refuses one that does not fit', async () => {
    const since = s.gcs.mark()
    s.vehicles[0].statusText(4, 'PreArm: Compass not calibrated')
    const text = await s.gcs.waitForFrame({ name: 'STATUSTEXT', sysid: copter }, { since })
    assert.deepEqual([text.fields.severity, text.fields.text], [4, 'PreArm: Compass not calibrated'])
    assert.throws(() => s.vehicles[0].statusText(6, 'x'.repeat(51)), RangeError)
  })
})

describe('test vehicle bursts', { timeout: 30000 }, () => {
  it('sends several messages in one write, with running sequence numbers', async () => {
    const writes = []
    const link = await openLink({ transport: 'stream', channel: { send: (bytes) => writes.push(bytes), onData: () => {} } })
    const vehicle = link.addVehicle({ systemId: 1 })
    writes.length = 0 // the boot heartbeat
    vehicle.sendTogether([['STATUSTEXT', { severity: 6, text: 'burst' }], ['HEARTBEAT'], ['PARAM_VALUE', { paramId: 'X', paramValue: 2 }]])
    await link.close()
    const frames = []
    const decoder = new FrameDecoder((record) => frames.push(record))
    decoder.push(writes[0])
    await sleep(50)
    decoder.close()
    assert.equal(writes.length, 1)
    assert.deepEqual(frames.map((r) => [r.name, r.seq]), [['STATUSTEXT', 1], ['HEARTBEAT', 2], ['PARAM_VALUE', 3]])
  })
})

describe('test vehicle reboot', { timeout: 30000 }, () => {
  let s
  before(async () => {
    s = await session('udp', [{ systemId: 1, rebootDelayMs: 100, rebootDownMs: 1500, streams: { VFR_HUD: 4 } }])
  })
  after(() => s?.close())

  it('acknowledges, goes quiet, and comes back with a fresh sequence and its start-up streams', async () => {
    const vehicle = s.vehicles[0]
    let since = s.gcs.mark()
    sendCommand(s.gcs, 511, [30, 100000])
    await acksUntilFinal(s.gcs, 511, since)
    await s.gcs.waitForFrame({ name: 'ATTITUDE' }, { since })

    since = s.gcs.mark()
    const rebooting = once(vehicle, 'rebooting')
    sendCommand(s.gcs, 246, [1])
    assert.equal((await acksUntilFinal(s.gcs, 246, since)).final.fields.result, 0)
    await rebooting
    assert.equal(vehicle.isUp, false)
    await sleep(100) // what was sent before the reboot is still on its way
    const quiet = s.gcs.mark()
    sendCommand(s.gcs, 31300)
    await sleep(900)
    assert.deepEqual(s.gcs.frames(undefined, { since: quiet }), [])

    await once(vehicle, 'rebooted')
    const back = s.gcs.mark()
    await s.gcs.waitForFrame('VFR_HUD', { since: back, timeoutMs: 1000 })
    await sleep(500)
    const frames = s.gcs.frames(undefined, { since: back })
    assert.deepEqual([frames[0].name, frames[0].seq], ['HEARTBEAT', 0])
    assert.equal(frames.filter((r) => r.name === 'ATTITUDE').length, 0)
    assert.equal(s.gcs.frames('COMMAND_ACK', { since: quiet }).length, 0)
  })

  for (const [what, param6, result, reboots] of [
    ['refuses to reboot while armed', 0, MAV_RESULT.TEMPORARILY_REJECTED, false],
    ['reboots while armed when forced, and comes back disarmed in standby', 20190226, MAV_RESULT.ACCEPTED, true],
  ]) {
    it(`${what}`, async () => {
      const vehicle = s.vehicles[0]
      if (!vehicle.isUp) await once(vehicle, 'rebooted')
      vehicle.setState({ armed: true })
      let since = s.gcs.mark()
      sendCommand(s.gcs, 246, [1, 0, 0, 0, 0, param6])
      assert.equal((await acksUntilFinal(s.gcs, 246, since)).final.fields.result, result)
      if (!reboots) {
        await sleep(300)
        assert.equal(vehicle.isUp, true)
        vehicle.setState({ armed: false })
        return
      }
      await once(vehicle, 'rebooted')
      since = s.gcs.mark()
      const back = await s.gcs.waitForFrame('HEARTBEAT', { since, timeoutMs: 1500 })
      assert.deepEqual([back.fields.baseMode & 128, back.fields.systemStatus], [0, 3])
    })
  }

  it('does not reboot for param1 0 or when the answer refuses', async () => {
    const vehicle = s.vehicles[0]
    if (!vehicle.isUp) await once(vehicle, 'rebooted')
    let rebooted = false
    vehicle.once('rebooting', () => { rebooted = true })
    let since = s.gcs.mark()
    sendCommand(s.gcs, 246, [0])
    assert.equal((await acksUntilFinal(s.gcs, 246, since)).final.fields.result, 0)
    vehicle.answer(246, MAV_RESULT.TEMPORARILY_REJECTED)
    since = s.gcs.mark()
    sendCommand(s.gcs, 246, [1])
    assert.equal((await acksUntilFinal(s.gcs, 246, since)).final.fields.result, 1)
    await sleep(400)
    assert.equal(rebooted, false)
    assert.equal(vehicle.isUp, true)
  })
})

describe('test vehicle as a TCP server', { timeout: 30000 }, () => {
  it('takes several clients and hangs up on them on request', async () => {
    const link = await openLink({ transport: 'tcp' })
    link.addVehicle({})
    const clients = [connect(link.address.port, '127.0.0.1'), connect(link.address.port, '127.0.0.1')]
    await Promise.all(clients.map((c) => once(c, 'data')))
    const closed = clients.map((c) => once(c, 'close'))
    link.dropClients()
    await Promise.all(closed)
    await link.close()
  })
})

describe('bounded run time', { timeout: 30000 }, () => {
  it('a link closes itself when its lifetime is over', async () => {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: 300 })
    link.addVehicle({})
    const started = Date.now()
    await once(link, 'closed')
    assert.ok(Date.now() - started < 1000)
    const socket = connect(link.address.port, '127.0.0.1')
    const [error] = await once(socket, 'error')
    assert.equal(error.code, 'ECONNREFUSED')
  })

  async function startCli(args) {
    const child = spawn(process.execPath, [VEHICLE_CLI, ...args], { stdio: ['pipe', 'pipe', 'inherit'] })
    const lines = createInterface({ input: child.stdout })
    const queue = []
    const waiting = []
    lines.on('line', (line) => {
      const obj = JSON.parse(line)
      if (waiting.length) waiting.shift()(obj)
      else queue.push(obj)
    })
    const next = () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((resolve) => waiting.push(resolve)))
    let id = 0
    const request = async (req) => {
      child.stdin.write(`${JSON.stringify({ id: ++id, ...req })}\n`)
      const reply = await next()
      assert.equal(reply.id, id)
      return reply
    }
    return { child, next, request, exited: once(child, 'exit') }
  }

  it('the program form is driven over stdin and ends when stdin closes', async () => {
    const cli = await startCli(['--transport', 'udp', '--vehicle', '{"systemId":3,"identity":"px4"}'])
    const ready = await cli.next()
    assert.equal(ready.event, 'ready')
    assert.deepEqual(ready.vehicles, [3])
    assert.deepEqual(await cli.request({ op: 'answer', systemId: 3, command: 400, reply: { result: 4 } }), { id: 1, ok: true, value: null })

    const gcs = await connectGcs({ transport: 'udp', port: ready.address.port })
    sendCommand(gcs, 400, [1], 3)
    const { final } = await acksUntilFinal(gcs, 400, 0)
    assert.equal(final.fields.result, 4)
    const frames = await cli.request({ op: 'frames', systemId: 3, match: { name: 'COMMAND_LONG' } })
    assert.deepEqual(frames.value.map((r) => [r.fields.command, r.fields.param1, r.sysid]), [[400, 1, 255]])
    assert.deepEqual(await cli.request({ op: 'nonsense' }), { id: 3, ok: false, error: 'unknown op nonsense' })
    await gcs.close()

    cli.child.stdin.end()
    const [code] = await cli.exited
    assert.equal(code, 0)
  })

  it('the program form ends by itself when its lifetime is over', async () => {
    const cli = await startCli(['--transport', 'tcp', '--max-lifetime-ms', '500'])
    assert.equal((await cli.next()).event, 'ready')
    assert.deepEqual(await cli.next(), { event: 'expired' })
    const [code] = await cli.exited
    assert.equal(code, 0)
    cli.child.stdin.destroy()
  })
})
