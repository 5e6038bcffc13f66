import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import table from 'virtual:mavlink-table'
import enMission from '../../locales/en/mission.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createArduPilotPlugin } from '../firmwarePlugins/ardupilot.js'
import { createPx4Plugin } from '../firmwarePlugins/px4.js'
import { createMavlinkCodec } from '../mavlink/codec.js'
import { fakeVehicleLink } from '../mavlink/fakeVehicleLink.js'
import { createMavlinkService } from '../mavlinkService.js'
import { getCommandDef } from '../missionModel.js'
import { createMissionTransfer, homeMoveFor } from './missionTransfer.js'

const ARDUPILOT = createArduPilotPlugin().missionProtocol
const PX4 = createPx4Plugin({ getCommandDef }).missionProtocol
const US = { target_system: 255, target_component: 190 }
// One way across the fake radio.
const LATENCY_MS = 10

// The English catalogue, so failures read as the user reads them.
const t = (key, params = {}) => {
  const message = key.split('.').slice(1).reduce((node, part) => node?.[part], enMission)
  if (typeof message !== 'string') throw new Error(`no text ${key}`)
  return message.replace(/\{(\w+)\}/g, (_, name) => params[name])
}

const wire = (seq, command, x, y, z, extra = {}) => ({
  seq, frame: 3, command, current: 0, autocontinue: 1, param1: 0, param2: 0, param3: 0, param4: 0, x, y, z, ...extra,
})
const local = (seq, command, lat, lng, alt, extra = {}) => ({
  seq, command, frame: 3, param1: 0, param2: 0, param3: 0, param4: 0, lat, lng, alt, autocontinue: 1, ...extra,
})

// A vehicle answering the mission protocol after LATENCY_MS, its lists as it stores them (wire rows).
// drop(direction, name, fields): lose a frame, 'gcs' (to the vehicle) or 'vehicle' (from it).
// requestOrder(count): the seqs it requests while receiving; ackResult: its answer to the last one.
function missionVehicle(link, { lists = {}, drop = () => false, requestOrder = null, ackResult = 0, homeResult = 0 } = {}) {
  const decoder = createMavlinkCodec({ table })
  const vehicle = { lists: { 0: [], 1: [], 2: [], ...lists }, sent: [], acks: [], receiving: null, lastItem: null }
  const reply = (name, fields) => {
    if (!drop('vehicle', name, fields)) setTimeout(() => link.feed(name, { ...fields, ...US }), LATENCY_MS)
  }
  const request = (seq, type) => reply('MISSION_REQUEST_INT', { seq, mission_type: type })
  const send = link.send
  link.send = (bytes) => {
    for (const msg of decoder.parse(bytes).filter((m) => m.name !== 'HEARTBEAT')) {
      vehicle.sent.push(msg)
      if (!drop('gcs', msg.name, msg)) setTimeout(() => handle(msg), LATENCY_MS)
    }
    return send(bytes)
  }
  function handle(m) {
    const type = m.mission_type ?? 0
    const list = vehicle.lists[type]
    switch (m.name) {
      case 'MISSION_REQUEST_LIST':
        return reply('MISSION_COUNT', { count: list.length, mission_type: type })
      case 'MISSION_REQUEST_INT':
        return list[m.seq] && reply('MISSION_ITEM_INT', { ...list[m.seq], seq: m.seq, mission_type: type })
      case 'MISSION_COUNT': {
        const order = requestOrder?.(m.count) ?? [...Array(m.count).keys()]
        vehicle.receiving = { type, rows: [], order, next: 0 }
        return order.length ? request(order[0], type) : reply('MISSION_ACK', { type: ackResult, mission_type: type })
      }
      case 'MISSION_ITEM_INT': {
        const r = vehicle.receiving
        // The acknowledgement was lost and the station repeats its last item: acknowledge again.
        if (!r) return m.seq === vehicle.lastItem && reply('MISSION_ACK', { type: ackResult, mission_type: type })
        if (m.seq !== r.order[r.next]) return
        r.rows[m.seq] = m
        if (++r.next < r.order.length) return request(r.order[r.next], type)
        vehicle.receiving = null
        vehicle.lastItem = m.seq
        if (ackResult === 0) vehicle.lists[type] = r.rows
        return reply('MISSION_ACK', { type: ackResult, mission_type: type })
      }
      case 'MISSION_CLEAR_ALL':
        vehicle.lists[type] = []
        return reply('MISSION_ACK', { type: 0, mission_type: type })
      case 'MISSION_ACK':
        return vehicle.acks.push([m.type, type])
      case 'COMMAND_INT':
        return homeResult !== null && reply('COMMAND_ACK', { command: m.command, result: homeResult })
    }
  }
  vehicle.names = () => vehicle.sent.map((m) => m.name)
  return vehicle
}

function fakeHost({ items = [], home = null, vehicleHome = null, armed = false, fence = {}, rally = [] } = {}) {
  const host = {
    state: { loading: false, uploading: false, progress: 0, error: '' },
    items, home, fence, rally,
    applied: [],
    current: null,
    status: (patch) => Object.assign(host.state, patch),
    missionSnapshot: () => ({ items: host.items.map((i) => ({ ...i })), home: host.home, vehicleHome, armed }),
    fenceSnapshot: () => ({ points: [], circleRadius: 0, home: host.home, returnPoint: null, kept: null, ...host.fence }),
    rallySnapshot: () => host.rally.map((p) => ({ ...p })),
    applyMission: (mission) => host.applied.push(['mission', mission]),
    applyFence: (fence) => host.applied.push(['fence', fence]),
    applyRally: (points) => host.applied.push(['rally', points]),
    uploaded: (type) => host.applied.push(['uploaded', type]),
    setCurrentWaypoint: (seq) => { host.current = seq },
  }
  return host
}

// A real MAVLink service over the fake link, with the transfer attached as the mission store.
function world({ protocol = ARDUPILOT, host = fakeHost(), ...vehicleOptions } = {}) {
  const service = createMavlinkService({ getFirmwarePlugin: () => ({ id: 'test', init() {} }), t: (key) => key })
  const link = fakeVehicleLink()
  service.start(link, useVehiclesStore(), {}, null, null)
  link.feed('HEARTBEAT', { type: 2, autopilot: 3, base_mode: 81, custom_mode: 0, system_status: 4, mavlink_version: 3 })
  const vehicle = missionVehicle(link, vehicleOptions)
  const clock = { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id), now: () => Date.now() }
  const transfer = createMissionTransfer({ service, protocol: () => protocol, host, t, clock })
  service.setMissionStore(transfer)
  services.push(service)
  return { service, link, vehicle, host, transfer }
}

// The promise's outcome once the fake time has run: 'ok' or the failure text.
async function outcome(promise, ms = 20000) {
  const settled = promise.then(() => 'ok', (e) => e.message)
  await vi.advanceTimersByTimeAsync(ms)
  return settled
}

const services = []

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  for (const service of services.splice(0)) service.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const HOME = { lat: 47.3977419, lng: 8.5455938, alt: 488 }
const ITEMS = [
  local(1, 22, 47.398, 8.546, 20),
  local(2, 16, 47.399, 8.547, 30, { param4: 45 }),
  local(3, 177, 0, 0, 0, { frame: 2, param1: 2, param2: 1 }),
]

describe('mission download', () => {
  it.each([
    ['ArduPilot, home in row 0', ARDUPILOT,
      [wire(0, 16, 473977419, 85455938, 488, { frame: 0 }), wire(1, 22, 473980000, 85460000, 20), wire(2, 16, 473990000, 85470000, 30, { param4: 45 }),
        wire(3, 177, 0, 0, 0, { frame: 2, param1: 2, param2: 1 })],
      HOME],
    ['PX4, numbered from 0 and jumps one lower', PX4,
      [wire(0, 22, 473980000, 85460000, 20), wire(1, 16, 473990000, 85470000, 30, { param4: 45 }), wire(2, 177, 0, 0, 0, { frame: 2, param1: 1, param2: 1 })],
      null],
  ])('%s gives the items 1..n', async (_, protocol, rows, home) => {
    const { transfer, host, vehicle } = world({ protocol, lists: { 0: rows } })
    expect(await outcome(transfer.downloadMission())).toBe('ok')
    expect(host.applied).toEqual([['mission', { items: ITEMS, home }]])
    expect(host.state).toMatchObject({ loading: false, progress: 100, error: '' })
    expect(vehicle.acks).toEqual([[0, 0]])
  })

  it('recovers a lost item and a lost list request by resending them, long before the time-outs', async () => {
    const lost = new Set(['gcs MISSION_REQUEST_LIST', 'vehicle MISSION_ITEM_INT 1'])
    const drop = (direction, name, fields) => lost.delete(`${direction} ${name}${name === 'MISSION_ITEM_INT' ? ` ${fields.seq}` : ''}`)
    const rows = [0, 1, 2].map((seq) => wire(seq, 16, 470000000 + seq, 80000000, 10))
    const { transfer, vehicle } = world({ protocol: PX4, lists: { 0: rows }, drop })
    const done = transfer.downloadMission()
    expect(await outcome(done, 2000)).toBe('ok')
    expect(lost.size).toBe(0)
    expect(vehicle.names().filter((n) => n === 'MISSION_REQUEST_LIST')).toHaveLength(2)
    expect(vehicle.sent.filter((m) => m.name === 'MISSION_REQUEST_INT').map((m) => m.seq)).toEqual([0, 1, 1, 2])
  })

  it('counts an item answered twice once, keeps a stray item and ignores one outside the list', async () => {
    const { transfer, host, link } = world({ protocol: PX4, lists: { 0: [wire(0, 16, 1, 2, 3), wire(1, 16, 4, 5, 6)] } })
    const done = transfer.downloadMission()
    await vi.advanceTimersByTimeAsync(25) // the count is in, seq 0 asked for
    link.feed('MISSION_ITEM_INT', { ...US, ...wire(7, 16, 9, 9, 9) })
    link.feed('MISSION_ITEM_INT', { ...US, ...wire(1, 16, 4, 5, 6) })
    link.feed('MISSION_ITEM_INT', { ...US, ...wire(1, 16, 4, 5, 6) })
    expect(host.state.progress).toBe(0)
    expect(await outcome(done)).toBe('ok')
    expect(host.applied[0][1].items.map((i) => i.seq)).toEqual([1, 2])
  })

  it('clears the local list for an empty vehicle list without acknowledging it', async () => {
    const { transfer, host, vehicle } = world()
    expect(await outcome(transfer.downloadMission())).toBe('ok')
    expect(host.applied).toEqual([['mission', { items: [], home: null }]])
    expect(vehicle.acks).toEqual([])
  })
})

describe('mission upload', () => {
  const sentItems = (vehicle) => vehicle.sent.filter((m) => m.name === 'MISSION_ITEM_INT')

  it('ArduPilot: announces items + 1 and answers seq 0 with the home row marked current', async () => {
    const host = fakeHost({ items: ITEMS, home: HOME, vehicleHome: HOME })
    const { transfer, vehicle } = world({ host })
    expect(await outcome(transfer.uploadMission())).toBe('ok')
    expect(vehicle.sent.find((m) => m.name === 'MISSION_COUNT').count).toBe(4)
    expect(sentItems(vehicle).map((m) => [m.seq, m.command, m.current, m.x])).toEqual([
      [0, 16, 1, 473977419], [1, 22, 0, 473980000], [2, 16, 0, 473990000], [3, 177, 0, 0],
    ])
    expect(host.applied).toEqual([['uploaded', 0]])
    // The vehicle is asked for its home again once it took the mission.
    expect(vehicle.sent.at(-1)).toMatchObject({ name: 'COMMAND_LONG', command: 410 })
  })

  it('PX4: numbers from 0 and sends a jump to editor item 2 as 1', async () => {
    const { transfer, vehicle } = world({ protocol: PX4, host: fakeHost({ items: ITEMS }) })
    expect(await outcome(transfer.uploadMission())).toBe('ok')
    expect(sentItems(vehicle).map((m) => [m.seq, m.command, m.current, m.param1])).toEqual([[0, 22, 1, 0], [1, 16, 0, 0], [2, 177, 0, 1]])
  })

  it('PX4: refuses a frame it rejects and a waypoint without a position before anything is sent', async () => {
    const items = [local(1, 16, 47, 8, 10, { frame: 10 }), local(2, 16, 0, 0, 10)]
    const { transfer, vehicle, host } = world({ protocol: PX4, host: fakeHost({ items }) })
    expect(await outcome(transfer.uploadMission())).toBe(
      'PX4 rejects seq 1 (cmd=16, frame=GLOBAL_TERRAIN_ALT): unsupported frame (allowed: GLOBAL, GLOBAL_RELATIVE_ALT, MISSION); ' +
      'PX4 rejects seq 2 (cmd=16, frame=GLOBAL_RELATIVE_ALT): no position set')
    expect(vehicle.sent).toEqual([])
    expect(host.state).toMatchObject({ uploading: false, error: '' })
  })

  // requestOrder: the vehicle's requests for a list of 4 (ArduPilot: home + 3 items).
  it.each([
    ['in order', () => [0, 1, 2, 3]],
    ['out of order', () => [3, 1, 0, 2]],
    ['with repeats', () => [0, 1, 1, 2, 2, 3]],
  ])('answers requests %s from the list as it was when the upload began', async (_, requestOrder) => {
    const host = fakeHost({ items: ITEMS, home: HOME })
    const { transfer, vehicle } = world({ host, requestOrder })
    const done = transfer.uploadMission()
    host.items = [local(1, 21, 1, 1, 1)]
    expect(await outcome(done)).toBe('ok')
    expect(vehicle.lists[0].map((m) => m.command)).toEqual([16, 22, 16, 177])
  })

  it('takes no accepted acknowledgement before every item went out', async () => {
    // The vehicle skips seq 2 and accepts: a list it holds only in part.
    const { transfer, vehicle, host } = world({ host: fakeHost({ items: ITEMS, home: HOME }), requestOrder: () => [0, 1, 3] })
    expect(await outcome(transfer.uploadMission())).toBe('Upload timeout — FC stopped requesting items')
    expect(host.applied).toEqual([])
    expect(vehicle.acks).toEqual([[15, 0]])
  })

  it.each([
    [13, 'Mission INVALID_SEQUENCE'],
    [4, 'Mission NO_SPACE'],
    [42, 'Mission ERROR_42'],
  ])('ends on a rejection %i with "%s"', async (ackResult, text) => {
    const { transfer, host } = world({ host: fakeHost({ items: ITEMS }), ackResult })
    expect(await outcome(transfer.uploadMission())).toBe(text)
    expect(host.state).toMatchObject({ uploading: false, error: text })
    expect(host.applied).toEqual([])
  })

  it('resends MISSION_COUNT until the first request, and the last item until its acknowledgement', async () => {
    const lost = new Set(['gcs MISSION_COUNT', 'vehicle MISSION_ACK'])
    const { transfer, vehicle } = world({ protocol: PX4, host: fakeHost({ items: ITEMS }), drop: (d, name) => lost.delete(`${d} ${name}`) })
    expect(await outcome(transfer.uploadMission(), 3000)).toBe('ok')
    expect(vehicle.names().filter((n) => n === 'MISSION_COUNT')).toHaveLength(2)
    expect(sentItems(vehicle).map((m) => m.seq)).toEqual([0, 1, 2, 2])
  })
})

describe('acknowledgements', () => {
  // What a stray acknowledgement does to a mission upload whose vehicle then stays silent.
  it.each([
    ['a rejection for the rally points', 13, 2, 'Upload timeout — FC did not request items'],
    ['an untyped rejection', 3, 0, 'Mission UNSUPPORTED'],
    ['an acceptance before any item', 0, 0, 'Upload timeout — FC did not request items'],
  ])('%s during a mission upload', async (_, result, type, text) => {
    const { transfer, link } = world({ protocol: PX4, host: fakeHost({ items: ITEMS }), drop: (d) => d === 'gcs' })
    const done = transfer.uploadMission()
    await vi.advanceTimersByTimeAsync(1) // MISSION_COUNT is out
    link.feed('MISSION_ACK', { ...US, type: result, mission_type: type })
    expect(await outcome(done)).toBe(text)
  })

  it('lets an untyped acknowledgement end a fence upload of a vehicle without mission types', async () => {
    const { transfer, link } = world({ host: fakeHost({ rally: [{ lat: 1, lng: 2, alt: 30 }] }), drop: (d) => d === 'vehicle' })
    const done = transfer.uploadRally()
    await vi.advanceTimersByTimeAsync(20)
    link.feed('MISSION_REQUEST', { ...US, seq: 0, mission_type: 0 })
    await vi.advanceTimersByTimeAsync(1)
    link.feed('MISSION_ACK', { ...US, type: 0, mission_type: 0 })
    expect(await outcome(done)).toBe('ok')
  })

  it('takes an acceptance during a download for nothing and a rejection as its end', async () => {
    const { transfer, link } = world({ drop: (d) => d === 'gcs' })
    const done = transfer.downloadFence()
    link.feed('MISSION_ACK', { ...US, type: 0, mission_type: 1 })
    await vi.advanceTimersByTimeAsync(100)
    expect(transfer.busy).toBe(true)
    link.feed('MISSION_ACK', { ...US, type: 3, mission_type: 1 })
    expect(await outcome(done)).toBe('Mission UNSUPPORTED')
  })

  it('resolves a clear only on the vehicle\'s acceptance', async () => {
    const { transfer, vehicle, host } = world({ lists: { 0: [wire(0, 16, 1, 2, 3)] } })
    host.items = ITEMS
    expect(await outcome(transfer.clearMissionOnFC())).toBe('ok')
    expect(vehicle.lists[0]).toEqual([])
    const silent = world({ drop: (d) => d === 'vehicle' })
    expect(await outcome(silent.transfer.clearMissionOnFC())).toBe('Clear timeout — FC did not acknowledge')
  })
})

describe('senders', () => {
  // A second vehicle, another component and messages for another station offer a list of 5 and
  // refuse it; the first two also report a current item.
  it.each([
    ['a second vehicle', { sys: 2 }, {}, null],
    ['another component', { comp: 100 }, {}, null],
    ['another station', {}, { target_system: 254 }, 5],
    ['another program of our system', {}, { target_component: 191 }, 5],
  ])('takes nothing from %s', async (_, from, target, current) => {
    const rows = [wire(0, 16, 1, 2, 3)]
    const { transfer, link, host } = world({ protocol: PX4, lists: { 0: rows } })
    link.feed('HEARTBEAT', { type: 2, autopilot: 3, base_mode: 81, custom_mode: 0, system_status: 4, mavlink_version: 3 }, { sys: 2 })
    const done = transfer.downloadMission()
    link.feed('MISSION_COUNT', { ...US, count: 5, mission_type: 0, ...target }, from)
    link.feed('MISSION_ACK', { ...US, type: 14, mission_type: 0, ...target }, from)
    link.feed('MISSION_CURRENT', { seq: 4 }, from)
    expect(await outcome(done)).toBe('ok')
    expect(host.applied[0][1].items).toHaveLength(1)
    expect(host.current).toBe(current)
  })
})

describe('silences', () => {
  const quiet = (name) => (direction, sent) => direction === 'vehicle' && sent === name
  // operation, what the vehicle leaves unsaid, the text, the list type, the time it is given.
  it.each([
    ['downloadMission', 'MISSION_COUNT', 'Download timeout — no response from FC', 0, 10000],
    ['downloadFence', 'MISSION_COUNT', 'Fence download timeout', 1, 10000],
    ['downloadRally', 'MISSION_COUNT', 'Rally download timeout', 2, 10000],
    ['downloadMission', 'MISSION_ITEM_INT', 'Download timeout — item request not answered', 0, 5000],
    ['uploadMission', 'MISSION_REQUEST_INT', 'Upload timeout — FC did not request items', 0, 5000],
    ['uploadFence', 'MISSION_REQUEST_INT', 'Fence upload timeout', 1, 5000],
    ['uploadRally', 'MISSION_REQUEST_INT', 'Rally upload timeout', 2, 5000],
    ['uploadMission', 'MISSION_ACK', 'Upload timeout — FC stopped requesting items', 0, 5000],
  ])('%s without %s fails with "%s" and tells the vehicle', async (operation, name, text, type, ms) => {
    const host = fakeHost({ items: ITEMS, fence: { points: [{ lat: 1, lng: 1 }, { lat: 1, lng: 2 }, { lat: 2, lng: 2 }] }, rally: [{ lat: 1, lng: 1 }] })
    const { transfer, vehicle } = world({ host, lists: { 0: [wire(0, 16, 1, 2, 3)] }, drop: quiet(name) })
    const done = transfer[operation]()
    const settled = done.then(() => 'ok', (e) => e.message)
    await vi.advanceTimersByTimeAsync(ms - 100)
    expect(transfer.busy).toBe(true)
    expect(await outcome(done, 1000)).toBe(text)
    await settled
    expect(host.state).toMatchObject({ loading: false, uploading: false, error: text })
    expect(vehicle.acks).toEqual([[15, type]])
    // Resends are few: the time-out, not the link's capacity, ends a dead exchange.
    expect(vehicle.sent.length).toBeLessThan(20)
  })
})

describe('cancel and link loss', () => {
  it('cancels a download: nothing applied, no error, the vehicle told', async () => {
    const rows = [0, 1, 2].map((seq) => wire(seq, 16, 1, 2, 3))
    const { transfer, vehicle, host } = world({ protocol: PX4, lists: { 0: rows }, drop: (d, name, f) => d === 'vehicle' && f.seq === 2 })
    const done = transfer.downloadMission()
    await vi.advanceTimersByTimeAsync(200)
    transfer.cancelMissionOperation()
    expect(await outcome(done)).toBe('Mission operation cancelled by user')
    expect(host.applied).toEqual([])
    expect(host.state).toMatchObject({ loading: false, error: '', progress: 0 })
    expect(vehicle.acks).toEqual([[15, 0]])
  })

  it('cancels an upload waiting for the home move before anything of the mission is sent', async () => {
    const host = fakeHost({ items: ITEMS, home: HOME, vehicleHome: null, armed: false })
    const { transfer, vehicle } = world({ host, homeResult: null })
    const done = transfer.uploadMission()
    await vi.advanceTimersByTimeAsync(500)
    transfer.cancelMissionOperation()
    expect(await outcome(done)).toBe('Mission upload cancelled')
    expect(vehicle.names().filter((n) => n.startsWith('MISSION'))).toEqual([])
  })

  it('fails a running upload at once when the link is lost, and sends nothing more', async () => {
    const { transfer, vehicle, host } = world({ protocol: PX4, host: fakeHost({ items: ITEMS }), drop: (d) => d === 'vehicle' })
    const done = transfer.uploadMission()
    await vi.advanceTimersByTimeAsync(100)
    transfer.linkLost()
    const sentBefore = vehicle.sent.length
    expect(await outcome(done, 0)).toBe('Link lost — the transfer with the FC was stopped')
    await vi.advanceTimersByTimeAsync(10000)
    expect(vehicle.sent.length).toBe(sentBefore)
    expect(host.state).toMatchObject({ uploading: false, error: 'Link lost — the transfer with the FC was stopped' })
  })

  it('refuses a second transfer while one runs and leaves the first alone', async () => {
    const { transfer } = world({ lists: { 0: [wire(0, 16, 1, 2, 3)] } })
    const first = transfer.downloadMission()
    expect(await outcome(transfer.downloadFence(), 0)).toBe('Another transfer with the FC is running')
    expect(await outcome(first)).toBe('ok')
  })
})

describe('fence and rally points', () => {
  const SQUARE = [{ lat: 47, lng: 8 }, { lat: 47, lng: 8.01 }, { lat: 47.01, lng: 8.01 }, { lat: 47.01, lng: 8 }]
  const fenceRows = (vehicle) => vehicle.lists[1].map((m) => [m.command, m.param1, m.x, m.y, m.z])

  it('uploads the editor\'s fence as vertices, a circle about home and the return point, and reads it back', async () => {
    const fence = { points: SQUARE, circleRadius: 300, returnPoint: { lat: 47.005, lng: 8.005, alt: 40 } }
    const host = fakeHost({ home: HOME, fence })
    const { transfer, vehicle } = world({ host })
    expect(await outcome(transfer.uploadFence())).toBe('ok')
    expect(fenceRows(vehicle)).toEqual([
      [5001, 4, 470000000, 80000000, 0], [5001, 4, 470000000, 80100000, 0], [5001, 4, 470100000, 80100000, 0], [5001, 4, 470100000, 80000000, 0],
      [5003, 300, 473977419, 85455938, 0], [5000, 0, 470050000, 80050000, 40],
    ])
    expect(host.state.progress).toBe(100)
    expect(await outcome(transfer.downloadFence())).toBe('ok')
    expect(host.applied.at(-1)).toEqual(['fence', { points: SQUARE, circleRadius: 300, returnPoint: fence.returnPoint, kept: null }])
  })

  it('keeps a fence the editor cannot draw as it came and uploads it unchanged', async () => {
    const row = (command, param1, x, y) => ({ ...wire(0, command, x, y, 0), frame: 0, param1 })
    const rows = [
      row(5001, 3, 470000000, 80000000), row(5001, 3, 470000000, 80100000), row(5001, 3, 470100000, 80000000),
      row(5002, 3, 470010000, 80010000), row(5002, 3, 470010000, 80020000), row(5002, 3, 470020000, 80010000),
      row(5004, 50, 470050000, 80050000),
      row(5003, 900, 470000000, 80000000), // a circle off home
    ].map((r, seq) => ({ ...r, seq }))
    const host = fakeHost({ home: HOME })
    const { transfer, vehicle } = world({ host, lists: { 1: rows } })
    expect(await outcome(transfer.downloadFence())).toBe('ok')
    const [, applied] = host.applied[0]
    expect(applied).toMatchObject({ points: [], circleRadius: 0, returnPoint: null })
    expect(applied.kept.zones).toEqual([
      { kind: 'polygon', inclusion: true, points: [{ lat: 47, lng: 8 }, { lat: 47, lng: 8.01 }, { lat: 47.01, lng: 8 }] },
      { kind: 'polygon', inclusion: false, points: [{ lat: 47.001, lng: 8.001 }, { lat: 47.001, lng: 8.002 }, { lat: 47.002, lng: 8.001 }] },
      { kind: 'circle', inclusion: false, center: { lat: 47.005, lng: 8.005 }, radius: 50 },
      { kind: 'circle', inclusion: true, center: { lat: 47, lng: 8 }, radius: 900 },
    ])
    const before = fenceRows(vehicle)
    host.fence = { kept: applied.kept, points: SQUARE, circleRadius: 10 }
    vehicle.lists[1] = []
    expect(await outcome(transfer.uploadFence())).toBe('ok')
    expect(fenceRows(vehicle)).toEqual(before)
  })

  it('refuses an editor circle without a home instead of centring it on 0, 0', async () => {
    const { transfer, vehicle } = world({ host: fakeHost({ fence: { circleRadius: 200 } }) })
    expect(await outcome(transfer.uploadFence(), 0)).toBe('The fence circle is centred on home, and no home is set')
    expect(vehicle.sent).toEqual([])
  })

  it('sends rally points as 5100 and reads them back, a request of type 0 answered too', async () => {
    const rally = [{ lat: 47.1, lng: 8.2, alt: 30 }, { lat: 47.2, lng: 8.3 }]
    const host = fakeHost({ rally })
    const { transfer, vehicle } = world({ host })
    expect(await outcome(transfer.uploadRally())).toBe('ok')
    expect(vehicle.lists[2].map((m) => [m.command, m.frame, m.autocontinue, m.x, m.z])).toEqual([[5100, 0, 0, 471000000, 30], [5100, 0, 0, 472000000, 0]])
    expect(await outcome(transfer.downloadRally())).toBe('ok')
    expect(host.applied.at(-1)).toEqual(['rally', [rally[0], { ...rally[1], alt: 0 }]])
  })
})

describe('combined transfers', () => {
  it('reports every failed step together and runs the later steps', async () => {
    const drop = (direction, name, fields) => direction === 'vehicle' && name === 'MISSION_COUNT' && fields.mission_type !== 0
    const { transfer, host } = world({ lists: { 0: [wire(0, 16, 1, 2, 3)] }, drop })
    const result = await outcome(transfer.downloadAll().then((r) => { host.result = r }), 30000)
    expect(result).toBe('ok')
    expect(host.result).toEqual({ ok: false, errors: ['Fence: Fence download timeout', 'Rally points: Rally download timeout'] })
    expect(host.state.error).toBe('Fence: Fence download timeout\nRally points: Rally download timeout')
    expect(host.applied.map(([what]) => what)).toEqual(['mission'])
  })

  it('uploads the mission, the fence and the rally points and reports success only when all went', async () => {
    const host = fakeHost({ items: ITEMS, home: HOME, fence: { points: [{ lat: 1, lng: 1 }, { lat: 1, lng: 2 }, { lat: 2, lng: 2 }] }, rally: [{ lat: 1, lng: 1 }] })
    const { transfer, vehicle } = world({ host })
    const result = transfer.uploadAll()
    await vi.advanceTimersByTimeAsync(5000)
    expect(await result).toEqual({ ok: true, errors: [] })
    expect([0, 1, 2].map((type) => vehicle.lists[type].length)).toEqual([4, 3, 1])
  })
})

describe('home and current item', () => {
  const MOVED = { ...HOME, lat: HOME.lat + 0.001 }
  it.each([
    ['a moved home of a disarmed vehicle', { home: MOVED, vehicleHome: HOME, armed: false }, MOVED],
    ['a home the vehicle has not reported', { home: MOVED, vehicleHome: null, armed: false }, MOVED],
    ['an armed vehicle', { home: MOVED, vehicleHome: HOME, armed: true }, null],
    ['a vehicle whose arming is unknown', { home: MOVED, vehicleHome: HOME }, null],
    ['an unknown altitude', { home: { ...MOVED, alt: null }, vehicleHome: HOME, armed: false }, null],
    ['the vehicle\'s own home, within its rounding', { home: { ...HOME, alt: 488.02 }, vehicleHome: HOME, armed: false }, null],
    ['no home', { home: { lat: 0, lng: 0, alt: 0 }, vehicleHome: HOME, armed: false }, null],
  ])('homeMoveFor: %s', (_, given, expected) => {
    expect(homeMoveFor(given)).toEqual(expected)
  })

  it.each([
    ['moves the home of a disarmed vehicle before the count', false, ['COMMAND_INT', 'MISSION_COUNT']],
    ['never moves the home of an armed vehicle', true, ['MISSION_COUNT']],
  ])('ArduPilot upload %s', async (_, armed, firstSent) => {
    const { transfer, vehicle } = world({ host: fakeHost({ items: ITEMS, home: MOVED, vehicleHome: HOME, armed }) })
    expect(await outcome(transfer.uploadMission())).toBe('ok')
    expect(vehicle.names().slice(0, firstSent.length)).toEqual(firstSent)
    if (!armed) expect(vehicle.sent[0]).toMatchObject({ command: 179, param1: 0, x: 473987419, y: 85455938, z: 488 })
  })

  it.each([
    ['ArduPilot', ARDUPILOT, 3, 3, 2, 2],
    ['PX4', PX4, 0, 1, 2, 1],
  ])('%s: the current item in the editor\'s numbering, both ways', async (_, protocol, reported, shown, chosen, sent) => {
    const { transfer, link, host, vehicle } = world({ protocol })
    link.feed('MISSION_CURRENT', { seq: reported })
    expect(host.current).toBe(shown)
    link.feed('MISSION_ITEM_REACHED', { seq: reported + 1 })
    expect(host.current).toBe(shown + 1)
    transfer.setCurrentOnFC(chosen)
    expect(vehicle.sent.at(-1)).toMatchObject({ name: 'MISSION_SET_CURRENT', seq: sent })
  })
})
