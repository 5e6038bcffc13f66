// MAVLink in the real window: the page's connection store links to the test vehicle (node-mavlink
// on the far end), the MAVLink service identifies it, streams telemetry into the stores and tracks
// commands. The vehicle's decoder is the independent check of our message table: every frame the
// program sends must parse there, and every frame the vehicle sends must parse in the program.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { startRelay } from '../peers/relay/relay.mjs'
import { MAV_RESULT, openLink } from '../peers/vehicle/vehicle.mjs'
import { STORE_HELPERS, freeUdpPort, launch, savingArtifacts, sleep, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 30000
const PEER_LIFETIME_MS = 2 * 60 * 1000
const RELAY_SEED = process.env.PEER_RELAY_SEED || 'mavlink-e2e-1'

// The program's own identity and heartbeat on the link.
const GCS = { sysid: 255, compid: 190 }
const GCS_HEARTBEAT = { type: 6, autopilot: 8, baseMode: 0, customMode: 0, systemStatus: 0, mavlinkVersion: 3 }
// ArduPilot data-stream groups the program asks for, and at what rate.
const ARDUPILOT_STREAMS = { 1: 2, 2: 2, 3: 2, 6: 2, 10: 4, 11: 2, 12: 2 }

// Page helpers over the application's pinia stores, installed once per page.
const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eMav) {
  const { store } = window.__e2eStores
  window.__e2eMav = {
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    snapshot() {
      const vehicles = store('vehicles')
      const telemetry = store('telemetry')
      const active = vehicles.activeDevice
      return {
        status: store('connection').status,
        mode: store('app').mode,
        devices: [...vehicles.devices.values()].map((d) => ({ sysid: d.sysid, compid: d.compid })),
        active: active ? { sysid: active.sysid, compid: active.compid } : null,
        plugin: vehicles.activeFirmwarePlugin?.id ?? null,
        autopilotType: telemetry.autopilotType,
        flightMode: telemetry.flightMode,
        armed: telemetry.armed,
        batteryVoltage: telemetry.batteryVoltage,
        lastHeartbeatTime: telemetry.lastHeartbeatTime,
        statusTexts: telemetry.statusMessages.map((m) => m.text),
        parser: window.__mav ? { ...window.__mav.getMavStatsDebug()._parser } : null,
      }
    },
    paramValue: (name) => store('parameters').params.find((p) => p.name === name)?.value ?? null,
    logs: () => store('logs').logFiles.map(({ id, sizeBytes }) => ({ id, sizeBytes })),
  }
}
`


const connect = (session, type, config) => session.value((t, c) => window.__e2eMav.connect(t, c), type, config)
const disconnect = (session) => session.value(() => window.__e2eMav.disconnect())
const snapshot = (session) => session.value(() => window.__e2eMav.snapshot())


// Waits until the program shows the vehicle as its active device, with its plugin in force.
async function identified(session, { sysid = 1, plugin }) {
  return until(`vehicle ${sysid} identified as ${plugin}`, async () => {
    const s = await snapshot(session)
    return s.active?.sysid === sysid && s.plugin === plugin ? s : null
  })
}

// No frame either way failed to parse: the two MAVLink implementations agree.
async function assertCleanFrames(session, link) {
  const stats = link.stats()
  assert.ok(stats.frames > 0, 'the vehicle decoded frames from the program')
  assert.deepEqual({ badCrc: stats.badCrc, unknown: stats.unknown }, { badCrc: 0, unknown: 0 }, 'frames from the program the vehicle could not parse')
  const { parser } = await snapshot(session)
  assert.ok(parser.totalPacketsReceived > 0, 'the program decoded frames from the vehicle')
  assert.equal(parser.parserErrors, 0, 'frames from the vehicle the program could not parse')
}

describe('MAVLink vehicles in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let app
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  // A TCP vehicle link the program connects to, its vehicle identified.
  async function tcpVehicle(vehicleOptions, plugin = 'ardupilot') {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, ...vehicleOptions })
    assert.equal(await connect(app.session, 'tcp', { host: '127.0.0.1', port: link.address.port }), 'connected')
    const state = await identified(app.session, { sysid: 1, plugin })
    return { link, vehicle, state }
  }

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
  })

  it('identifies an ArduPilot copter over TCP, says hello as 255/190, asks for streams and shows its telemetry', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    assert.equal((await snapshot(app.session)).mode, 'ardupilot')
    const { link, vehicle, state } = await tcpVehicle({ identity: 'arducopter', state: { customMode: 5, batteryVoltage: 11.87 } })
    assert.deepEqual(state.devices, [{ sysid: 1, compid: 1 }])
    assert.equal(state.autopilotType, 3)

    const heartbeat = await link.waitForFrame({ name: 'HEARTBEAT' }, { timeoutMs: 3000 })
    assert.deepEqual({ sysid: heartbeat.sysid, compid: heartbeat.compid, protocol: heartbeat.protocol }, { ...GCS, protocol: 2 })
    assert.deepEqual(
      Object.fromEntries(Object.keys(GCS_HEARTBEAT).map((k) => [k, heartbeat.fields[k]])),
      GCS_HEARTBEAT,
    )
    await link.waitForFrame({ name: 'HEARTBEAT' }, { since: heartbeat.index + 1, timeoutMs: 2500 })

    await until('every data stream requested', () => Object.keys(ARDUPILOT_STREAMS).every((id) => vehicle.dataStreamRate(Number(id)) > 0), 5000)
    const requests = vehicle.frames({ name: 'REQUEST_DATA_STREAM' })
    assert.deepEqual(
      Object.fromEntries(requests.map((r) => [r.fields.reqStreamId, r.fields.reqMessageRate])),
      ARDUPILOT_STREAMS,
    )
    for (const r of requests) {
      assert.deepEqual([r.fields.targetSystem, r.fields.targetComponent, r.fields.startStop], [1, 1, 1])
    }

    // SYS_STATUS comes with the EXTENDED_STATUS stream the program asked for; the mode with the heartbeat.
    await until('the battery voltage in the telemetry store', async () => (await snapshot(app.session)).batteryVoltage === 11.87)
    assert.equal((await snapshot(app.session)).flightMode, 'loiter')
    vehicle.setState({ batteryVoltage: 11.2, armed: true })
    await until('a changed voltage and the armed state', async () => {
      const s = await snapshot(app.session)
      return s.batteryVoltage === 11.2 && s.armed === true
    })

    await assertCleanFrames(app.session, link)
    assert.equal(await disconnect(app.session), 'disconnected')
    assert.deepEqual((await snapshot(app.session)).devices, [])
  }))

  it('identifies a PX4 vehicle over UDP and sets its message intervals', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const localPort = await freeUdpPort()
    const link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: localPort }, maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity: 'px4' })
    const status = await connect(app.session, 'udp', { localPort, remoteHost: '127.0.0.1', remotePort: link.address.port })
    assert.equal(status, 'connected')
    const state = await identified(app.session, { sysid: 1, plugin: 'px4' })
    assert.equal(state.autopilotType, 12)
    assert.equal(state.flightMode, 'manual')
    // SET_MESSAGE_INTERVAL carries the interval as a float: 100000 µs is 10 Hz at the vehicle.
    await until('ATTITUDE at 10 Hz', () => vehicle.rateOf('ATTITUDE') === 10, 5000)
    await link.waitForFrame({ name: 'HEARTBEAT', sysid: GCS.sysid, compid: GCS.compid }, { timeoutMs: 3000 })
    await assertCleanFrames(app.session, link)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('settles tracked commands by the vehicle\'s answers: progress then accepted, a rejection, silence', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { link, vehicle } = await tcpVehicle({ identity: 'arducopter' })
    const SILENT = 31010
    vehicle.answer(22, MAV_RESULT.DENIED)
    // Longer than one resend interval: IN_PROGRESS must hold the resends back.
    vehicle.answer(400, { inProgressMs: 2500, progress: [40], result: MAV_RESULT.ACCEPTED })
    vehicle.answer(SILENT, 'silence')
    const since = link.mark()

    // The rejection first: its notice shows that the rejection notices are in place.
    assert.equal(await app.session.value(() => window.__mav.sendTakeoff(10)), MAV_RESULT.DENIED)
    await until('the takeoff rejection notice', async () => (await snapshot(app.session)).statusTexts.includes('Takeoff: Denied'))

    const started = Date.now()
    const [armResult, silentResult] = await app.session.value((silent) => Promise.all([
      window.__mav.sendArmDisarm(true),
      window.__mav._sendCommandAck(silent, 7, 0, 0, 0, 0, 0, 0),
    ]), SILENT)
    assert.equal(armResult, MAV_RESULT.ACCEPTED)
    assert.equal(silentResult, -1)
    assert.ok(Date.now() - started >= 5500, `silence took ${Date.now() - started} ms, not the three tries`)

    const arms = vehicle.frames({ name: 'COMMAND_LONG', command: 400 }, { since })
    assert.equal(arms.length, 1, 'an arm command in progress was sent again')
    assert.deepEqual([arms[0].sysid, arms[0].compid, arms[0].fields.targetSystem, arms[0].fields.targetComponent, arms[0].fields.param1],
      [GCS.sysid, GCS.compid, 1, 1, 1])
    const takeoff = vehicle.frames({ name: 'COMMAND_LONG', command: 22 }, { since })
    assert.equal(takeoff.length, 1)
    assert.equal(takeoff[0].fields.param7, 10)
    const silent = vehicle.frames({ name: 'COMMAND_LONG', command: SILENT }, { since })
    assert.equal(silent.length, 3, 'the first send and two resends')
    assert.ok(silent.every((r) => r.fields.param1 === 7))

    const texts = (await snapshot(app.session)).statusTexts
    assert.deepEqual(texts.filter((t) => t.startsWith('Arm/Disarm')), [], 'IN_PROGRESS was reported as a rejection')

    await assertCleanFrames(app.session, link)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it(`still identifies the vehicle and keeps heartbeats flowing through a lossy relay (seed ${RELAY_SEED})`, { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const link = await openLink({ transport: 'udp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    link.addVehicle({ systemId: 1, identity: 'arducopter' })
    const relay = await startRelay({
      transport: 'udp', target: { port: link.address.port }, seed: RELAY_SEED,
      impair: { drop: 0.05, reorder: 0.1, reorderHoldMs: 50 }, maxLifetimeMs: PEER_LIFETIME_MS,
    })
    peers.push(relay)
    const localPort = await freeUdpPort()
    assert.equal(await connect(app.session, 'udp', { localPort, remoteHost: '127.0.0.1', remotePort: relay.port }), 'connected')
    const state = await identified(app.session, { sysid: 1, plugin: 'ardupilot' })

    const since = link.mark()
    await sleep(4000)
    const heartbeats = link.frames({ name: 'HEARTBEAT', sysid: GCS.sysid }, { since })
    assert.ok(heartbeats.length >= 2, `${heartbeats.length} program heartbeats in 4 s through the relay`)
    const later = await snapshot(app.session)
    assert.ok(later.lastHeartbeatTime > state.lastHeartbeatTime, 'vehicle heartbeats still reach the program')
    assert.equal(later.active?.sysid, 1)

    const counters = relay.counters()
    assert.ok(counters.toProgram.dropped > 0 && counters.toProgram.reordered > 0,
      `the relay did impair the link: ${JSON.stringify(counters)}`)
    await assertCleanFrames(app.session, link)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it(`settles commands through 20 % loss each way: accepted and denied through resends, silence still -1 (seed ${RELAY_SEED})`, { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const link = await openLink({ transport: 'udp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(link)
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    const SILENT = 31010
    // Answered only after the next resend went out: every copy is acknowledged, and the late
    // duplicates reach a command that has already settled.
    vehicle.answer(400, { delayMs: 1200, result: MAV_RESULT.ACCEPTED })
    vehicle.answer(22, MAV_RESULT.DENIED)
    vehicle.answer(SILENT, 'silence')
    const relay = await startRelay({
      transport: 'udp', target: { port: link.address.port }, seed: RELAY_SEED,
      impair: { drop: 0.2 }, maxLifetimeMs: PEER_LIFETIME_MS,
    })
    peers.push(relay)
    const localPort = await freeUdpPort()
    assert.equal(await connect(app.session, 'udp', { localPort, remoteHost: '127.0.0.1', remotePort: relay.port }), 'connected')
    await identified(app.session, { sysid: 1, plugin: 'ardupilot' })
    const since = link.mark()

    // The seed fixes each unit's fate, but telemetry timing decides which units the commands are,
    // so a try still fails 1 - 0.8² = 36 % of the time: eight tries make losing all a 1-in-3500 event.
    const lossyTries = { retries: 7, timeoutMs: 1000 }
    const { results, reports } = await app.session.value(async (silent, options) => {
      const mav = window.__mav
      const reports = []
      const listener = (ack) => reports.push({ command: ack.command, result: ack.result })
      mav.addCommandAckListener(listener)
      try {
        const results = await Promise.all([
          mav._sendCommandAck(400, 1, 0, 0, 0, 0, 0, 0, options),
          mav._sendCommandAck(22, 0, 0, 0, 0, 0, 0, 10, options),
          mav._sendCommandAck(silent, 7, 0, 0, 0, 0, 0, 0),
        ])
        // Room for the duplicates still on their way to land after the settlement.
        await new Promise((resolve) => setTimeout(resolve, 1500))
        return { results, reports }
      } finally {
        mav.removeCommandAckListener(listener)
      }
    }, SILENT, lossyTries)
    assert.deepEqual(results, [MAV_RESULT.ACCEPTED, MAV_RESULT.DENIED, -1])

    // The service reports each rejection it receives and each time-out; an acceptance reported, or
    // a time-out after an answer, means a command settled wrongly or twice.
    const reportsOf = (command) => reports.filter((r) => r.command === command).map((r) => r.result)
    assert.deepEqual(reportsOf(400), [], 'the accepted arm command was reported')
    const denials = reportsOf(22)
    assert.ok(denials.length >= 1 && denials.every((r) => r === MAV_RESULT.DENIED), `takeoff reports ${JSON.stringify(denials)}`)
    assert.deepEqual(reportsOf(SILENT), [-1], 'the unanswered command did not time out exactly once')

    const copies = (command) => vehicle.frames({ name: 'COMMAND_LONG', command }, { since })
    const arms = copies(400)
    assert.ok(arms.length >= 1 && arms.length <= lossyTries.retries + 1, `${arms.length} arm commands reached the vehicle`)
    assert.ok(arms.every((r) => r.fields.param1 === 1))
    assert.ok(copies(SILENT).length <= 3, 'the unanswered command was sent more than three times')

    const counters = relay.counters()
    assert.ok(counters.toPeer.dropped > 0 && counters.toProgram.dropped > 0, `the relay did drop both ways: ${JSON.stringify(counters)}`)
    await assertCleanFrames(app.session, link)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('handles the rest of one write after messages no page takes yet: LOG_ENTRY, MAG_CAL_REPORT, MISSION_COUNT, then a HEARTBEAT and a PARAM_VALUE', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const { link, vehicle } = await tcpVehicle({ identity: 'arducopter', state: { customMode: 5 } })
    // Its own heartbeats stopped, the vehicle's mode can only change by the heartbeat in the write.
    vehicle.setRate('HEARTBEAT', 0)
    assert.equal((await snapshot(app.session)).flightMode, 'loiter')
    const rtlHeartbeat = { type: vehicle.type, autopilot: vehicle.autopilot, baseMode: 1, customMode: 6, systemStatus: 3, mavlinkVersion: 3 }
    vehicle.sendTogether([
      ['LOG_ENTRY', { id: 1, numLogs: 1, lastLogNum: 1, timeUtc: 1700000000, size: 4096 }],
      ['MAG_CAL_REPORT', { compassId: 0, calStatus: 4, ofsX: 1.5, fitness: 0.5, autosaved: 1 }],
      ['MISSION_COUNT', { targetSystem: GCS.sysid, targetComponent: GCS.compid, count: 3 }],
      ['HEARTBEAT', rtlHeartbeat],
      ['PARAM_VALUE', { paramId: 'E2E_BURST', paramValue: 42, paramType: 9, paramCount: 1, paramIndex: 0 }],
    ])
    await until('the heartbeat and the parameter that followed the other messages', async () => {
      if ((await snapshot(app.session)).flightMode !== 'rtl') return false
      return (await app.session.value(() => window.__e2eMav.paramValue('E2E_BURST'))) === 42
    })
    assert.deepEqual(await app.session.value(() => window.__e2eMav.logs()), [{ id: 1, sizeBytes: 4096 }])
    vehicle.setRate('HEARTBEAT', 1)
    await assertCleanFrames(app.session, link)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})
