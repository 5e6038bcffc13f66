import assert from 'node:assert/strict'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { channelPair, connectGcs } from './gcs.mjs'
import { MAV_MISSION_RESULT, addMissionServer, missionRow, requestPlan } from './missions.mjs'
import { MAV_RESULT, openLink } from './vehicle.mjs'

let open = []

async function session(serverOptions = {}, vehicleOptions = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, ...vehicleOptions })
  const server = addMissionServer(vehicle, { reRequestMs: 60, ...serverOptions })
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  const s = { link, vehicle, server, gcs }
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

const target = { targetSystem: 1, targetComponent: 1 }
// Waypoints a few hundred metres apart, altitudes 10, 20, ...
const rows = (n, type = 0) => Array.from({ length: n }, (_, i) => missionRow({
  seq: i, frame: 3, command: i === n - 1 ? 20 : 16, param1: i, x: -353632621 + i * 1000, y: 1491652374 + i * 1000, z: 10 * (i + 1), missionType: type,
}))
const FIELDS = ['frame', 'command', 'autocontinue', 'param1', 'param2', 'param3', 'param4', 'x', 'y', 'z']
const shape = (list) => list.map((r) => Object.fromEntries(FIELDS.map((k) => [k, r[k]])))
const itemFields = (row) => ({ ...target, ...Object.fromEntries([...FIELDS, 'seq', 'current', 'missionType'].map((k) => [k, row[k]])) })

// Plays the ground station of an upload: sends the count, answers every request the vehicle makes
// (unless answer(seq, n) says no) until an ACK comes or nothing came for quietMs.
async function upload(s, list, { type = 0, answer = () => true, quietMs = 400 } = {}) {
  let since = s.gcs.mark()
  s.gcs.send('MISSION_COUNT', { ...target, count: list.length, missionType: type })
  const requests = []
  for (;;) {
    const fromVehicle = (r) => r.sysid === 1 && r.compid === 1 && (r.name === 'MISSION_REQUEST_INT' || r.name === 'MISSION_ACK')
    const frame = await s.gcs.waitForFrame(fromVehicle, { since, timeoutMs: quietMs }).catch(() => null)
    if (!frame) return { requests, ack: null }
    since = frame.index + 1
    if (frame.name === 'MISSION_ACK') return { requests, ack: frame.fields }
    requests.push(frame.fields.seq)
    if (answer(frame.fields.seq, requests.length)) s.gcs.send('MISSION_ITEM_INT', itemFields(list[frame.fields.seq]))
  }
}

// Plays the ground station of a download, by MISSION_REQUEST_INT or MISSION_REQUEST.
async function download(s, { type = 0, float = false } = {}) {
  const since = s.gcs.mark()
  s.gcs.send('MISSION_REQUEST_LIST', { ...target, missionType: type })
  const { count } = (await s.gcs.waitForFrame({ name: 'MISSION_COUNT', sysid: 1, compid: 1 }, { since })).fields
  const got = []
  for (let seq = 0; seq < count; seq++) {
    const mark = s.gcs.mark()
    s.gcs.send(float ? 'MISSION_REQUEST' : 'MISSION_REQUEST_INT', { ...target, seq, missionType: type })
    const item = (r) => r.name === (float ? 'MISSION_ITEM' : 'MISSION_ITEM_INT') && r.sysid === 1 && r.compid === 1 && r.fields.seq === seq
    got.push((await s.gcs.waitForFrame(item, { since: mark })).fields)
  }
  if (count > 0) s.gcs.send('MISSION_ACK', { ...target, type: 0, missionType: type })
  return got
}

describe('mission server: up and down', { timeout: 30000 }, () => {
  // [vehicle, list type, rows the vehicle reports for an upload of 4, the reported home row or null]
  const CASES = [
    ['arducopter', 0, 'home in row 0, the uploaded row 0 kept out', true],
    ['arducopter', 1, 'the rows as sent', false],
    ['arducopter', 2, 'the rows as sent', false],
    ['px4', 0, 'the rows as sent, from 0', false],
    ['px4', 1, 'the rows as sent', false],
  ]
  for (const [identity, type, what, homeRow] of CASES) {
    it(`${identity}, type ${type}: an upload is asked for item by item and acknowledged; a download gives ${what}`, async () => {
      const s = await session({}, { identity })
      const list = rows(4, type)
      const { requests, ack } = await upload(s, list, { type })
      assert.deepEqual(requests, [0, 1, 2, 3])
      assert.deepEqual([ack.type, ack.missionType, ack.targetSystem, ack.targetComponent], [MAV_MISSION_RESULT.ACCEPTED, type, 255, 190])
      const expected = shape(list)
      const { home } = s.vehicle.state
      if (homeRow) expected[0] = { ...shape([missionRow()])[0], x: Math.round(home.lat * 1e7), y: Math.round(home.lon * 1e7), z: home.altMsl }
      assert.deepEqual(shape(s.server.list(type)), expected)
      const got = await download(s, { type })
      assert.deepEqual(shape(got).map((r) => ({ ...r, z: Math.fround(r.z) })), expected.map((r) => ({ ...r, z: Math.fround(r.z) })))
      assert.ok(got.every((r) => r.missionType === type))
      for (const t of [0, 1, 2].filter((t) => t !== type)) assert.equal(s.server.list(t).length, t === 0 && identity === 'arducopter' ? 1 : 0)
    })
  }

  it('an empty mission: ArduPilot still reports its home row, PX4 a count of 0', async () => {
    for (const [identity, count] of [['arducopter', 1], ['px4', 0]]) {
      const s = await session({}, { identity })
      const since = s.gcs.mark()
      s.gcs.send('MISSION_REQUEST_LIST', { ...target, missionType: 0 })
      assert.equal((await s.gcs.waitForFrame('MISSION_COUNT', { since })).fields.count, count, identity)
    }
  })

  it('MISSION_REQUEST is answered with MISSION_ITEM in degrees; rows may be asked in any order, again, and past the end is refused', async () => {
    const s = await session({ lists: { 0: rows(3) } }, { identity: 'px4' })
    const since = s.gcs.mark()
    for (const seq of [2, 0, 2, 5]) s.gcs.send('MISSION_REQUEST', { ...target, seq, missionType: 0 })
    await sleep(100)
    const items = s.gcs.frames('MISSION_ITEM', { since })
    assert.deepEqual(items.map((r) => r.fields.seq), [2, 0, 2])
    assert.ok(Math.abs(items[1].fields.x - -35.3632621) < 1e-5 && Math.abs(items[0].fields.y - 149.1654374) < 1e-5)
    assert.deepEqual(s.gcs.frames('MISSION_ACK', { since }).map((r) => r.fields.type), [MAV_MISSION_RESULT.INVALID_SEQUENCE])
  })

  it('strict order: a download asks the item sent last or the next one, else INVALID_SEQUENCE ends it', async () => {
    const s = await session({ strictOrder: true, lists: { 0: rows(4) } }, { identity: 'px4' })
    const since = s.gcs.mark()
    s.gcs.send('MISSION_REQUEST_LIST', { ...target, missionType: 0 })
    for (const seq of [0, 0, 1, 3, 2]) s.gcs.send('MISSION_REQUEST_INT', { ...target, seq, missionType: 0 })
    await sleep(100)
    assert.deepEqual(s.gcs.frames('MISSION_ITEM_INT', { since }).map((r) => r.fields.seq), [0, 0, 1])
    assert.deepEqual(s.gcs.frames('MISSION_ACK', { since }).map((r) => r.fields.type), [MAV_MISSION_RESULT.INVALID_SEQUENCE, MAV_MISSION_RESULT.INVALID_SEQUENCE])
  })

  it('an item sent as MISSION_ITEM (degrees) is stored in 10^7 degrees', async () => {
    const s = await session({}, { identity: 'px4' })
    const since = s.gcs.mark()
    s.gcs.send('MISSION_COUNT', { ...target, count: 1, missionType: 2 })
    await s.gcs.waitForFrame('MISSION_REQUEST_INT', { since })
    s.gcs.send('MISSION_ITEM', { ...target, seq: 0, frame: 0, command: 5100, x: 47.3977419, y: 8.5455938, z: 30, missionType: 2 })
    await s.gcs.waitForFrame('MISSION_ACK', { since })
    const [row] = s.server.list(2)
    // A float carries about 7 digits: 47.3977419 arrives within a few 10^-6 degrees.
    assert.ok(Math.abs(row.x - 473977419) <= 50 && Math.abs(row.y - 85455938) <= 50 && row.command === 5100, JSON.stringify(row))
  })

  it('an upload of 0 items empties the list', async () => {
    const s = await session({ lists: { 1: rows(3, 1) } })
    assert.deepEqual((await upload(s, [], { type: 1 })).ack.type, MAV_MISSION_RESULT.ACCEPTED)
    assert.deepEqual(s.server.list(1), [])
  })
})

describe('mission server: the order of requests', { timeout: 30000 }, () => {
  const CASES = [
    ['out of order', { order: 'reverse' }, [4, 3, 2, 1, 0]],
    ['as listed, the rest after', { order: [3, 1] }, [3, 1, 0, 2, 4]],
    ['duplicated', { duplicate: [1, 3] }, [0, 1, 1, 2, 3, 3, 4]],
    ['skipped, then asked at the end', { skip: [0, 2] }, [1, 3, 4, 0, 2]],
  ]
  for (const [what, faults, plan] of CASES) {
    it(`${what}: the vehicle asks ${plan.join(', ')} and holds the whole list`, async () => {
      const s = await session({ faults }, { identity: 'px4' })
      const list = rows(5)
      const { requests, ack } = await upload(s, list)
      assert.deepEqual(requests, plan)
      assert.equal(ack.type, MAV_MISSION_RESULT.ACCEPTED)
      assert.deepEqual(shape(s.server.list(0)), shape(list))
    })
  }

  it('shuffle: every item once, not in order, the same for the same seed', () => {
    const plan = requestPlan(30, { order: 'shuffle', seed: 4 })
    assert.deepEqual([...plan].sort((a, b) => a - b), [...Array(30).keys()])
    assert.notDeepEqual(plan, [...Array(30).keys()])
    assert.deepEqual(requestPlan(30, { order: 'shuffle', seed: 4 }), plan)
    assert.notDeepEqual(requestPlan(30, { order: 'shuffle', seed: 5 }), plan)
  })

  it('an item that was not asked for does not count', async () => {
    const s = await session({}, { identity: 'px4' })
    const list = rows(3)
    // The first request answered with the wrong item: the vehicle asks for seq 0 again.
    const since = s.gcs.mark()
    s.gcs.send('MISSION_COUNT', { ...target, count: 3, missionType: 0 })
    await s.gcs.waitForFrame('MISSION_REQUEST_INT', { since })
    s.gcs.send('MISSION_ITEM_INT', itemFields(list[2]))
    await sleep(150)
    assert.deepEqual(s.gcs.frames('MISSION_REQUEST_INT', { since }).map((r) => r.fields.seq).slice(0, 2), [0, 0])
    assert.equal(s.server.uploading, true)
  })
})

describe('mission server: re-requests and stalls', { timeout: 30000 }, () => {
  it('asks again after reRequestMs while the item does not come, and gives up after maxReRequests', async () => {
    const s = await session({ reRequestMs: 80, maxReRequests: 3 }, { identity: 'px4' })
    const { requests, ack } = await upload(s, rows(3), { answer: () => false, quietMs: 400 })
    assert.deepEqual([requests, ack], [[0, 0, 0, 0], null])
    const times = s.gcs.frames('MISSION_REQUEST_INT').map((r) => r.time)
    for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= 70, `request ${i} after ${times[i] - times[i - 1]} ms`)
    assert.equal(s.server.uploading, false)
  })

  it('a lost request is made up for by the next one; the upload completes', async () => {
    const s = await session({ reRequestMs: 50 }, { identity: 'px4' })
    const list = rows(4)
    const { requests, ack } = await upload(s, list, { answer: (seq, n) => !(seq === 2 && n === 3) })
    assert.deepEqual(requests, [0, 1, 2, 2, 3])
    assert.equal(ack.type, MAV_MISSION_RESULT.ACCEPTED)
    assert.deepEqual(shape(s.server.list(0)), shape(list))
  })

  it('the same MISSION_COUNT again before any item asks for the first item again; after one it starts over', async () => {
    const s = await session({ reRequestMs: 5000 }, { identity: 'px4' })
    const list = rows(3)
    const since = s.gcs.mark()
    s.gcs.send('MISSION_COUNT', { ...target, count: 3, missionType: 0 })
    s.gcs.send('MISSION_COUNT', { ...target, count: 3, missionType: 0 })
    await sleep(50)
    s.gcs.send('MISSION_ITEM_INT', itemFields(list[0]))
    await sleep(50)
    s.gcs.send('MISSION_COUNT', { ...target, count: 3, missionType: 0 })
    await sleep(50)
    assert.deepEqual(s.gcs.frames('MISSION_REQUEST_INT', { since }).map((r) => r.fields.seq), [0, 0, 1, 0])
  })

  it('stops after n items: no more requests, no ACK, the old list kept; the program\'s ACK ends it', async () => {
    const old = rows(2)
    const s = await session({ reRequestMs: 50, faults: { stopAfter: 2 }, lists: { 0: old } }, { identity: 'px4' })
    const { requests, ack } = await upload(s, rows(5), { quietMs: 300 })
    assert.deepEqual([requests, ack], [[0, 1], null])
    assert.deepEqual(shape(s.server.list(0)), shape(old))
    assert.equal(s.server.uploading, true)
    s.gcs.send('MISSION_ACK', { ...target, type: MAV_MISSION_RESULT.OPERATION_CANCELLED, missionType: 0 })
    await sleep(30)
    assert.equal(s.server.uploading, false)
  })

  it('the last item sent again after the upload ended is acknowledged again (the ACK went missing)', async () => {
    const s = await session({}, { identity: 'px4' })
    const list = rows(2)
    await upload(s, list)
    const since = s.gcs.mark()
    s.gcs.send('MISSION_ITEM_INT', itemFields(list[1]))
    s.gcs.send('MISSION_ITEM_INT', itemFields(list[0]))
    await sleep(60)
    assert.deepEqual(s.gcs.frames('MISSION_ACK', { since }).map((r) => r.fields.type), [MAV_MISSION_RESULT.ACCEPTED])
  })
})

describe('mission server: acknowledgements', { timeout: 30000 }, () => {
  // [what, faults, requests seen, ACK {type, missionType}, the new list taken]
  const CASES = [
    ['refuses the list at the end', { ackResult: MAV_MISSION_RESULT.INVALID_SEQUENCE }, [0, 1, 2], [13, 0], false],
    ['an unknown result code', { ackResult: 42 }, [0, 1, 2], [42, 0], false],
    ['refuses at once on the count', { ackAfter: 0, ackResult: MAV_MISSION_RESULT.NO_SPACE }, [], [4, 0], false],
    ['acknowledges early, after one item', { ackAfter: 1 }, [0], [0, 0], false],
    ['names another mission type', { ackMissionType: 2 }, [0, 1, 2], [0, 2], true],
  ]
  for (const [what, faults, requests, [result, missionType], taken] of CASES) {
    it(`${what}`, async () => {
      const s = await session({ faults }, { identity: 'px4' })
      const list = rows(3)
      const got = await upload(s, list)
      assert.deepEqual([got.requests, got.ack.type, got.ack.missionType], [requests, result, missionType])
      assert.equal(s.server.list(0).length, taken ? 3 : 0)
    })
  }

  it('other senders acknowledge the upload after the first item; the vehicle goes on and acknowledges at the end', async () => {
    const s = await session({ faults: { foreignAckAfter: 1 } }, { identity: 'px4' })
    const since = s.gcs.mark()
    const { requests, ack } = await upload(s, rows(3))
    const acks = s.gcs.frames('MISSION_ACK', { since }).map((r) => [r.sysid, r.compid, r.fields.type, r.fields.targetSystem])
    assert.deepEqual(acks, [[2, 1, 0, 255], [1, 100, 0, 255], [1, 1, 0, 255]])
    assert.deepEqual([requests, ack.type], [[0, 1, 2], 0])
    const lastForeign = s.gcs.frames({ name: 'MISSION_ACK', sysid: 1, compid: 100 }, { since })[0].index
    assert.ok(s.gcs.frames((r) => r.name === 'MISSION_REQUEST_INT' && r.fields.seq === 1, { since })[0].index > lastForeign, 'the foreign ACKs come before the second request')
  })

  it('sendForeign: any message from another system or component, addressed to the program', async () => {
    const s = await session()
    const since = s.gcs.mark()
    s.server.sendForeign('MISSION_ACK', { type: 0, missionType: 1 }, { sys: 2, comp: 100 })
    s.server.sendForeign('HOME_POSITION', { latitude: 1, longitude: 2 }, { sys: 1, comp: 100 })
    await sleep(30)
    const got = s.gcs.frames(undefined, { since }).filter((r) => r.name !== 'HEARTBEAT').map((r) => [r.name, r.sysid, r.compid])
    assert.deepEqual(got, [['MISSION_ACK', 2, 100], ['HOME_POSITION', 1, 100]])
  })
})

describe('mission server: download faults', { timeout: 30000 }, () => {
  it('duplicateItems answers every request twice', async () => {
    const s = await session({ lists: { 2: rows(2, 2) }, faults: { duplicateItems: true } })
    const since = s.gcs.mark()
    await download(s, { type: 2 })
    await sleep(30)
    assert.deepEqual(s.gcs.frames('MISSION_ITEM_INT', { since }).map((r) => r.fields.seq), [0, 0, 1, 1])
  })

  it('foreignItems: another count from system 2 and component 100 comes first, other items after the vehicle\'s', async () => {
    const list = rows(2, 1)
    const s = await session({ lists: { 1: list }, faults: { foreignItems: true } })
    const since = s.gcs.mark()
    const got = await download(s, { type: 1 })
    assert.deepEqual(shape(got), shape(list))
    const counts = s.gcs.frames('MISSION_COUNT', { since }).map((r) => [r.sysid, r.compid, r.fields.count])
    assert.deepEqual(counts, [[2, 1, 5], [1, 100, 5], [1, 1, 2]])
    const items = s.gcs.frames((r) => r.name === 'MISSION_ITEM_INT' && r.fields.seq === 0, { since })
    assert.deepEqual(items.map((r) => [r.sysid, r.compid]), [[1, 1], [2, 1], [1, 100]])
    assert.deepEqual(items.map((r) => r.fields.x === list[0].x), [true, false, false])
  })

  it('silent answers no mission message', async () => {
    const s = await session({ lists: { 0: rows(2) }, faults: { silent: true } })
    const since = s.gcs.mark()
    s.gcs.send('MISSION_REQUEST_LIST', { ...target, missionType: 0 })
    s.gcs.send('MISSION_COUNT', { ...target, count: 2, missionType: 0 })
    await sleep(100)
    assert.deepEqual(s.gcs.frames((r) => r.name.startsWith('MISSION_'), { since }), [])
  })
})

describe('mission server: clear, current item, home', { timeout: 30000 }, () => {
  const full = () => ({ 0: rows(3), 1: rows(4, 1), 2: rows(2, 2) })
  // [type cleared, clearResult, list lengths after (px4)]
  const CASES = [
    [0, undefined, [0, 4, 2]],
    [1, undefined, [3, 0, 2]],
    [255, undefined, [0, 0, 0]],
    [0, MAV_MISSION_RESULT.DENIED, [3, 4, 2]],
  ]
  for (const [type, clearResult, lengths] of CASES) {
    it(`MISSION_CLEAR_ALL of type ${type}${clearResult ? `, refused with ${clearResult}` : ''}`, async () => {
      const s = await session({ lists: full(), faults: { clearResult } }, { identity: 'px4' })
      const since = s.gcs.mark()
      s.gcs.send('MISSION_CLEAR_ALL', { ...target, missionType: type })
      const ack = await s.gcs.waitForFrame('MISSION_ACK', { since })
      assert.deepEqual([ack.fields.type, ack.fields.missionType], [clearResult ?? 0, type])
      assert.deepEqual([0, 1, 2].map((t) => s.server.list(t).length), lengths)
    })
  }

  it('MISSION_SET_CURRENT is answered by MISSION_CURRENT; a seq past the mission leaves the current item', async () => {
    const s = await session({ lists: { 0: rows(4) } }, { identity: 'px4' })
    const since = s.gcs.mark()
    s.gcs.send('MISSION_SET_CURRENT', { ...target, seq: 2 })
    s.gcs.send('MISSION_SET_CURRENT', { ...target, seq: 9 })
    await sleep(50)
    assert.deepEqual(s.gcs.frames('MISSION_CURRENT', { since }).map((r) => [r.fields.seq, r.fields.total]), [[2, 4], [2, 4]])
    assert.equal(s.server.current, 2)
    s.server.setCurrent(3)
    assert.equal((await s.gcs.waitForFrame((r) => r.name === 'MISSION_CURRENT' && r.fields.seq === 3, { since })).fields.total, 4)
  })

  // [what, message, fields, armed, home after {lat, lon, altMsl}]
  const HOMES = [
    ['COMMAND_INT at a position, above sea level', 'COMMAND_INT', { frame: 0, param5: -353600000, param6: 1491600000, param7: 600.5 }, false, { lat: -35.36, lon: 149.16, altMsl: 600.5 }],
    ['COMMAND_INT in a frame relative to home', 'COMMAND_INT', { frame: 3, param5: -353600000, param6: 1491600000, param7: 10 }, false, { lat: -35.36, lon: 149.16, altMsl: 594 }],
    ['COMMAND_LONG in degrees, while armed', 'COMMAND_LONG', { param5: 47.5, param6: 8.5, param7: 400 }, true, { lat: 47.5, lon: 8.5, altMsl: 400 }],
    ['here (param1 1)', 'COMMAND_LONG', { param1: 1, param5: 1, param6: 1 }, false, { lat: -35.3, lon: 149.2, altMsl: 700 }],
  ]
  for (const [what, name, fields, armed, home] of HOMES) {
    it(`DO_SET_HOME by ${what}: home moves, is acknowledged and re-sent, and noted`, async () => {
      const s = await session({}, { state: { armed, lat: -35.3, lon: 149.2, altMsl: 700 } })
      const since = s.gcs.mark()
      s.gcs.send(name, { ...target, command: 179, ...fields })
      const ackFrame = await s.gcs.waitForFrame({ name: 'COMMAND_ACK', command: 179 }, { since })
      assert.equal(ackFrame.fields.result, MAV_RESULT.ACCEPTED)
      const report = await s.gcs.waitForFrame('HOME_POSITION', { since })
      assert.ok(report.index > ackFrame.index)
      const near = (a, b) => Math.abs(a - b) < 1e-4
      const got = s.vehicle.state.home
      assert.ok(near(got.lat, home.lat) && near(got.lon, home.lon) && near(got.altMsl, home.altMsl), JSON.stringify(got))
      assert.deepEqual([report.fields.latitude, report.fields.altitude], [Math.round(got.lat * 1e7), Math.round(got.altMsl * 1000)])
      assert.deepEqual(s.server.homeSets.map((h) => [h.armed, h.kind]), [[armed, name === 'COMMAND_INT' ? 'int' : 'long']])
      // An ArduPilot download reports the new home in row 0.
      assert.deepEqual([s.server.list(0)[0].x, s.server.list(0)[0].z], [Math.round(got.lat * 1e7), got.altMsl])
    })
  }

  it('homeReportMs: HOME_POSITION keeps coming while a transfer runs, and stops when it ends', async () => {
    const s = await session({ reRequestMs: 5000, faults: { homeReportMs: 40 } }, { identity: 'px4' })
    const since = s.gcs.mark()
    s.gcs.send('MISSION_COUNT', { ...target, count: 2, missionType: 0 })
    await sleep(250)
    const during = s.gcs.frames('HOME_POSITION', { since }).length
    assert.ok(during >= 3, `${during} reports`)
    s.gcs.send('MISSION_ACK', { ...target, type: MAV_MISSION_RESULT.OPERATION_CANCELLED, missionType: 0 })
    await sleep(100)
    const mark = s.gcs.mark()
    await sleep(200)
    assert.equal(s.gcs.frames('HOME_POSITION', { since: mark }).length, 0)
  })

  it('remove() leaves the mission messages and DO_SET_HOME unanswered by the server', async () => {
    const s = await session({ lists: { 0: rows(2) } })
    s.server.remove()
    const since = s.gcs.mark()
    s.gcs.send('MISSION_REQUEST_LIST', { ...target, missionType: 0 })
    s.gcs.send('COMMAND_LONG', { ...target, command: 179, param5: 1, param6: 1 })
    const ack = await s.gcs.waitForFrame({ name: 'COMMAND_ACK', command: 179 }, { since })
    assert.equal(ack.fields.result, MAV_RESULT.UNSUPPORTED)
    assert.deepEqual(s.gcs.frames('MISSION_COUNT', { since }), [])
  })
})
