// Missions in the real window against the test vehicle over UDP, through the relay at 20 % loss: the
// mission, fence and rally lists go up, come down and are cleared for an ArduPilot copter and a PX4
// vehicle, each checked against the lists the vehicle holds; acknowledgements and items from other
// senders are ignored; the vehicle's home moves only when it is disarmed; PX4's current item goes
// out and comes back in the vehicle's numbering; the mission's ground heights come from the elevation
// stand-in. The vehicle's mission server and the stand-in's log are the independent checks.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { elevationsFor, startElevationServer } from '../peers/maps/elevation.mjs'
import { startRelay } from '../peers/relay/relay.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { addMissionServer, missionRow } from '../peers/vehicle/missions.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { MISSION_HELPERS, freeUdpPort, launch, savingArtifacts, storeCall, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 5 * 60 * 1000
const LOSS = 0.2
// Loopback round trips take a millisecond or two; the vehicle asks again well after the answer is due.
const RE_REQUEST_MS = 150
const MAV_CMD_DO_SET_HOME = 179
const MAV_CMD_DO_JUMP = 177
// Commands without a position in these missions: PX4 takes them in the mission frame (2).
const POSITIONLESS = new Set([20, MAV_CMD_DO_JUMP])

const e7 = (deg) => Math.round(deg * 1e7)
const f32 = Math.fround
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance

// A mission of up to 30 items near home: takeoff, waypoints (one loitering), a jump back to item 3, RTL.
function missionAround(home, count, { shift = 0 } = {}) {
  const items = [{ command: 22, lat: home.lat, lng: home.lng, alt: 15, fields: { param1: 15 } }]
  for (let i = 1; i < count - 2; i++) {
    const angle = (i / (count - 3)) * 2 * Math.PI
    items.push({
      command: i === 4 ? 19 : 16,
      lat: home.lat + 0.002 * Math.sin(angle) + shift,
      lng: home.lng + 0.003 * Math.cos(angle) + shift,
      alt: 20 + i,
      fields: i === 4 ? { param1: 5 } : {},
    })
  }
  items.push({ command: MAV_CMD_DO_JUMP, lat: 0, lng: 0, alt: 0, fields: { param1: 3, param2: 2 } })
  items.push({ command: 20, lat: 0, lng: 0, alt: 0 })
  return items
}

const fenceAround = (home) => [[1, 1], [1, -1], [-1, -1], [-1, 1]].map(([a, b]) => ({ lat: home.lat + a * 0.004, lng: home.lng + b * 0.005 }))
const rallyAround = (home) => [0, 1, 2].map((i) => ({ lat: home.lat + 0.001 * (i + 1), lng: home.lng - 0.001 * i, alt: 30 + 5 * i }))

// What the vehicle must hold for the local items, by the public numbering rules of each firmware.
function expectedMissionRows(items, px4) {
  return items.map((it) => {
    const positionless = POSITIONLESS.has(it.command)
    let param1 = it.param1
    if (it.command === MAV_CMD_DO_JUMP && px4) param1 = Math.max(0, param1 - 1)
    return {
      command: it.command, frame: px4 && positionless ? 2 : it.frame, param1: f32(param1), param2: f32(it.param2),
      x: positionless ? 0 : e7(it.lat), y: positionless ? 0 : e7(it.lng), z: positionless ? 0 : f32(it.alt),
    }
  })
}
const rowShape = (r) => ({ command: r.command, frame: r.frame, param1: f32(r.param1), param2: f32(r.param2), x: r.x, y: r.y, z: f32(r.z) })
// Positionless items may travel with whatever position the program gives them; only the rest counts.
const comparable = (r) => (POSITIONLESS.has(r.command) ? { ...r, x: 0, y: 0, z: 0 } : r)

describe('missions in the real window, over 20 % loss', { timeout: TEST_TIMEOUT_MS * 6 }, () => {
  let app
  let ca
  let elevation
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)
  const state = () => app.session.value(() => window.__e2eMission.state())
  const call = (method, ...args) => storeCall(app.session, 'mission', method, ...args)

  before(async () => {
    ca = makeTestCa()
    elevation = await startElevationServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    app = await launch({
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      storage: { 'map-services': JSON.stringify({ elevationUrl: elevation.origin }) },
    })
    await app.session.executeScript(MISSION_HELPERS)
  })

  after(async () => {
    for (const peer of peers) await peer()
    await app?.close()
    await elevation?.stop()
    ca?.remove()
  })

  // The vehicle behind the relay, the program connected to the relay and knowing the firmware.
  async function vehicleOverRelay(identity, serverOptions = {}) {
    const link = await openLink({ transport: 'udp', maxLifetimeMs: PEER_LIFETIME_MS })
    const relay = await startRelay({
      transport: 'udp', target: { port: link.address.port }, seed: `missions-${identity}`, impair: { drop: LOSS }, maxLifetimeMs: PEER_LIFETIME_MS,
    })
    peers.push(async () => {
      relay.close()
      await link.close()
    })
    const vehicle = link.addVehicle({ systemId: 1, identity })
    const server = addMissionServer(vehicle, { reRequestMs: RE_REQUEST_MS, ...serverOptions })
    const localPort = await freeUdpPort()
    const status = await app.session.value((port, remotePort) => window.__e2eStores.connect('udp', { localPort: port, remoteHost: '127.0.0.1', remotePort }), localPort, relay.port)
    assert.equal(status, 'connected')
    const plugin = identity === 'px4' ? 'px4' : 'ardupilot'
    await until(`the ${plugin} vehicle known`, () => app.session.value((p) => window.__e2eStores.store('vehicles').activeFirmwarePlugin?.id === p, plugin), 20000)
    // ArduPilot reports its home at once, and a new report replaces a planned home: plans come after it.
    if (plugin === 'ardupilot') await until('the vehicle\'s home', async () => {
      const reported = (await state()).vehicleHome
      return reported && near(reported.lat, vehicle.state.home.lat, 1e-6) && near(reported.lng, vehicle.state.home.lon, 1e-6)
    }, 20000)
    return { link, relay, vehicle, server }
  }

  async function transfer(method, ...args) {
    const result = await call(method, ...args)
    assert.deepEqual(result.error, undefined, `${method}: ${result.error}`)
    const s = await state()
    assert.ok(!s.loading && !s.uploading && !s.error, `${method} left ${JSON.stringify({ loading: s.loading, uploading: s.uploading, error: s.error })}`)
    return result.value
  }

  const armedAs = (armed) => until(`the vehicle seen ${armed ? 'armed' : 'disarmed'}`, () => app.session.value((a) => window.__e2eStores.store('telemetry').armed === a, armed), 15000)
  const homeCommands = (link) => link.frames((r) => (r.name === 'COMMAND_INT' || r.name === 'COMMAND_LONG') && r.fields.command === MAV_CMD_DO_SET_HOME)

  function assertFenceAndRally(server, { fence, circle, home, rally }) {
    const fenceRows = server.list(1)
    assert.deepEqual(fenceRows.map((r) => [r.command, r.param1, r.x, r.y]), [
      ...fence.map((p) => [5001, fence.length, e7(p.lat), e7(p.lng)]),
      [5003, f32(circle), e7(home.lat), e7(home.lng)],
    ])
    assert.deepEqual(server.list(2).map((r) => [r.command, r.x, r.y, r.z]), rally.map((p) => [5100, e7(p.lat), e7(p.lng), f32(p.alt)]))
  }

  describe('ArduPilot copter', () => {
    let peer
    const planned = { lat: -35.3655, lng: 149.1625, alt: 590 }

    it('uploads the three lists though others acknowledge early, and moves no home while armed', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      peer = await vehicleOverRelay('arducopter', { faults: { foreignAckAfter: 3 } })
      const { link, vehicle, server } = peer
      const vehicleHomeBefore = { ...vehicle.state.home }
      vehicle.setState({ armed: true })
      await armedAs(true)
      const plan = { home: planned, items: missionAround(planned, 30), fence: fenceAround(planned), circle: 400, rally: rallyAround(planned) }
      await app.session.value((p) => window.__e2eMission.plan(p), plan)
      assert.equal((await state()).homeMoveOnUpload, null, 'an armed vehicle\'s home would move')

      await transfer('uploadMission')
      await transfer('uploadFence')
      await transfer('uploadRally')
      const local = await state()
      assert.deepEqual(local.items.map((it) => it.seq), [...Array(30).keys()].map((i) => i + 1))
      // ArduPilot: row 0 carries the planned home, the items follow from 1.
      const homeRow = link.frames((r) => r.name === 'MISSION_ITEM_INT' && r.fields.seq === 0 && (r.fields.missionType ?? 0) === 0).at(-1)
      assert.deepEqual([homeRow.fields.x, homeRow.fields.y], [e7(planned.lat), e7(planned.lng)])
      assert.deepEqual(server.list(0).slice(1).map(rowShape).map(comparable), expectedMissionRows(local.items, false).map(comparable))
      assertFenceAndRally(server, { ...plan, home: planned })
      assert.deepEqual(homeCommands(link), [], 'DO_SET_HOME sent to an armed vehicle')
      assert.deepEqual(vehicle.state.home, vehicleHomeBefore)
    }))

    it('moves the vehicle\'s home with the upload once it is disarmed and home was changed', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      const { link, vehicle, server } = peer
      vehicle.setState({ armed: false })
      await armedAs(false)
      // The vehicle's report after the last upload put its own home back: plan the new one again.
      await app.session.value((p) => window.__e2eStores.store('mission').setHome(p.lat, p.lng, p.alt), planned)
      const move = (await state()).homeMoveOnUpload
      assert.ok(move && near(move.lat, planned.lat, 1e-7) && near(move.lng, planned.lng, 1e-7), `the home move announced: ${JSON.stringify(move)}`)
      await transfer('uploadMission')
      const sent = homeCommands(link)
      assert.ok(sent.length >= 1, 'no DO_SET_HOME on the wire')
      assert.ok(sent.every((r) => r.sysid === 255 && r.compid === 190))
      assert.deepEqual(server.homeSets.map((h) => h.armed), server.homeSets.map(() => false))
      const { home } = vehicle.state
      assert.ok(near(home.lat, planned.lat, 1e-6) && near(home.lon, planned.lng, 1e-6) && near(home.altMsl, planned.alt, 0.01), JSON.stringify(home))
      // Home goes before the mission: the first DO_SET_HOME precedes the MISSION_COUNT of that upload.
      const count = link.frames({ name: 'MISSION_COUNT' }).filter((r) => (r.fields.missionType ?? 0) === 0).at(-1)
      assert.ok(sent[0].index < count.index)
    }))

    it('downloads the vehicle\'s own lists past items from other senders, and clears its mission', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      const { vehicle, server } = peer
      server.setFaults({ foreignAckAfter: null, foreignItems: true })
      const home = { lat: vehicle.state.home.lat, lng: vehicle.state.home.lon }
      const items = missionAround(home, 12, { shift: 0.001 })
      server.setList(0, [missionRow(), ...items.map((it, i) => missionRow({
        frame: POSITIONLESS.has(it.command) ? 2 : 3, command: it.command, param1: it.fields?.param1 ?? 0, param2: it.fields?.param2 ?? 0,
        x: e7(it.lat), y: e7(it.lng), z: it.alt, seq: i + 1,
      }))])
      const fence = fenceAround(home).concat([{ lat: home.lat, lng: home.lng + 0.006 }])
      server.setList(1, [...fence.map((p) => missionRow({ command: 5001, param1: fence.length, x: e7(p.lat), y: e7(p.lng) })),
        missionRow({ command: 5003, param1: 250, x: e7(home.lat), y: e7(home.lng) })])
      const rally = rallyAround(home).concat([{ lat: home.lat - 0.002, lng: home.lng, alt: 45 }])
      server.setList(2, rally.map((p) => missionRow({ command: 5100, autocontinue: 0, x: e7(p.lat), y: e7(p.lng), z: p.alt })))

      await transfer('downloadMission')
      await transfer('downloadFence')
      await transfer('downloadRally')
      const local = await state()
      const vehicleRows = server.list(0)
      assert.deepEqual(local.items.map((it) => it.seq), vehicleRows.slice(1).map((r) => r.seq))
      assert.deepEqual(expectedMissionRows(local.items, false).map(comparable), vehicleRows.slice(1).map(rowShape).map(comparable))
      assert.ok(near(local.home.lat, vehicle.state.home.lat, 1e-7) && near(local.home.lng, vehicle.state.home.lon, 1e-7) && near(local.home.alt, vehicle.state.home.altMsl, 0.01),
        `home from row 0: ${JSON.stringify(local.home)}`)
      assert.deepEqual(local.fencePoints.map((p) => [e7(p.lat), e7(p.lng)]), fence.map((p) => [e7(p.lat), e7(p.lng)]))
      assert.equal(local.fenceCircleRadius, 250)
      assert.deepEqual(local.rallyPoints.map((p) => [e7(p.lat), e7(p.lng), f32(p.alt)]), rally.map((p) => [e7(p.lat), e7(p.lng), f32(p.alt)]))

      await transfer('clearMissionOnFC')
      assert.equal(server.list(0).length, 1, 'the vehicle still holds mission items')
      server.setList(1, [])
      server.setList(2, [])
      await transfer('downloadMission')
      await transfer('downloadFence')
      await transfer('downloadRally')
      const cleared = await state()
      assert.deepEqual([cleared.items, cleared.fencePoints, cleared.fenceCircleRadius, cleared.rallyPoints], [[], [], 0, []])
      assert.equal(await app.session.value(() => window.__e2eStores.disconnect()), 'disconnected')
    }))
  })

  describe('PX4', () => {
    let peer
    // PX4 reports its home when asked, after the upload: the plan's home is the vehicle's own, so that
    // the fence circle's centre does not depend on when the report lands.
    let home

    it('uploads the three lists numbered from 0, downloads them back and clears the mission', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      peer = await vehicleOverRelay('px4', { strictOrder: true })
      const { server, vehicle } = peer
      home = { lat: vehicle.state.home.lat, lng: vehicle.state.home.lon, alt: vehicle.state.home.altMsl }
      const plan = { home, items: missionAround(home, 30), fence: fenceAround(home), circle: 300, rally: rallyAround(home) }
      await app.session.value((p) => window.__e2eMission.plan(p), plan)
      await transfer('uploadMission')
      await transfer('uploadFence')
      await transfer('uploadRally')
      const local = await state()
      // No home row: item n goes as seq n - 1, and the jump to item 3 names seq 2.
      assert.equal(server.list(0).length, 30)
      assert.deepEqual(server.list(0).map(rowShape).map(comparable), expectedMissionRows(local.items, true).map(comparable))
      assert.equal(server.list(0).find((r) => r.command === MAV_CMD_DO_JUMP).param1, 2)
      assertFenceAndRally(server, plan)

      // Back down over the cleared local lists: the same items, numbered 1..n, the jump to item 3 again.
      await app.session.value(() => window.__e2eMission.plan({}))
      await transfer('downloadMission')
      await transfer('downloadFence')
      await transfer('downloadRally')
      const back = await state()
      assert.deepEqual(back.items.map((it) => it.seq), [...Array(30).keys()].map((i) => i + 1))
      assert.deepEqual(expectedMissionRows(back.items, true).map(comparable), server.list(0).map(rowShape).map(comparable))
      assert.equal(back.items.find((it) => it.command === MAV_CMD_DO_JUMP).param1, 3)
      assert.deepEqual(back.fencePoints.map((p) => [e7(p.lat), e7(p.lng)]), plan.fence.map((p) => [e7(p.lat), e7(p.lng)]))
      assert.equal(back.fenceCircleRadius, 300)
      assert.deepEqual(back.rallyPoints.map((p) => [e7(p.lat), e7(p.lng), f32(p.alt)]), plan.rally.map((p) => [e7(p.lat), e7(p.lng), f32(p.alt)]))
    }))

    it('sets the current item in the vehicle\'s numbering and shows the vehicle\'s current item in the local one', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      const { link, server } = peer
      // The request is not retried by design; under loss the test asks again until the vehicle has it.
      await until('the vehicle at its seq 2', async () => {
        await call('setCurrentOnFC', 3)
        return server.current === 2
      }, 15000)
      assert.ok(link.frames({ name: 'MISSION_SET_CURRENT' }).every((r) => r.fields.seq === 2), 'a MISSION_SET_CURRENT in the local numbering')
      // A vehicle reports its current item again and again as it flies; one report may be lost here.
      await until('local item 3 current', async () => {
        server.setCurrent(2)
        return (await state()).currentWaypoint === 3
      }, 10000)
      await until('local item 6 current after the vehicle moved on', async () => {
        server.setCurrent(5)
        return (await state()).currentWaypoint === 6
      }, 10000)
    }))

    it('clears the vehicle\'s mission and brings down its empty lists', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      const { server } = peer
      await transfer('clearMissionOnFC')
      assert.deepEqual(server.list(0), [])
      server.setList(1, [])
      server.setList(2, [])
      await transfer('downloadMission')
      await transfer('downloadFence')
      await transfer('downloadRally')
      const cleared = await state()
      assert.deepEqual([cleared.items, cleared.fencePoints, cleared.rallyPoints], [[], [], []])
      assert.equal(await app.session.value(() => window.__e2eStores.disconnect()), 'disconnected')
    }))
  })

  it('takes the elevation service\'s ground heights for the mission, and for a home placed without an altitude', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const home = { lat: 22.3785, lng: 113.5485 }
    const waypoint = { lat: 22.3805, lng: 113.5485 }
    const [homeGround, waypointGround] = elevationsFor([home.lat, waypoint.lat], [home.lng, waypoint.lng])
    elevation.reset()
    // The planning page follows the mission's ground from its first use.
    await app.session.clickOn('.sidebar [data-nav="mission"]')
    await until('the mission page', () => app.session.value(() => window.__e2eStores.router.currentRoute.value.name === 'mission'))
    await app.session.value((p) => window.__e2eMission.plan(p), {
      home, items: [{ command: 22, lat: home.lat, lng: home.lng, alt: 10 }, { command: 16, ...waypoint, alt: 30 }],
    })
    assert.equal((await state()).home.alt, null, 'a home placed without an altitude has none yet')
    const got = await until('the ground heights in the terrain store', () => app.session.value((h, w) => {
      const { pinia, store } = window.__e2eStores
      const terrain = pinia._s.get('terrain')
      if (!terrain) throw 'no terrain store: the mission page did not make one'
      const heights = { home: terrain.get(h.lat, h.lng), waypoint: terrain.get(w.lat, w.lng), homeAlt: store('mission').homePosition.alt }
      return Object.values(heights).every((v) => typeof v === 'number') ? heights : null
    }, home, waypoint), 15000)
    assert.deepEqual(got, { home: homeGround, waypoint: waypointGround, homeAlt: homeGround })
    const asked = elevation.requests().filter((r) => r.path === '/v1/elevation' && r.status === 200)
    assert.ok(asked.length >= 1, 'the stand-in was not asked')
    assert.deepEqual(asked.flatMap((r) => r.latitudes).sort(), [home.lat, waypoint.lat].sort())
  }))
})
