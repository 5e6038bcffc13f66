import assert from 'node:assert/strict'
import { once } from 'node:events'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { unpackParamPck } from '../../../web/services/mavlink/paramPck.js'
import arduCopterMeta from '../../../web/services/paramMeta/params-ArduCopter2.js'
import arduPlaneMeta from '../../../web/services/paramMeta/params-ArduPlane.js'
import arduRoverMeta from '../../../web/services/paramMeta/params-ArduRover.js'
import px4Meta from '../../../web/services/paramMeta/params-PX4.js'
import { channelPair, connectGcs } from './gcs.mjs'
import { addParamServer, MAV_PARAM_TYPE, packParams, storedAs } from './params.mjs'
import { MAV_RESULT, openLink } from './vehicle.mjs'

const { INT8, INT16, INT32, REAL32 } = MAV_PARAM_TYPE

const SET = [
  { name: 'FLTMODE1', type: INT8, value: 0 },
  { name: 'RTL_ALT', type: INT16, value: 1500 },
  { name: 'LOG_BITMASK', type: INT32, value: 176126 },
  { name: 'WPNAV_SPEED', type: REAL32, value: 10 },
]

let open = []

// A vehicle with a parameter server and a ground station talking to it.
async function session(serverOptions = {}, vehicleOptions = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, ...vehicleOptions })
  const server = addParamServer(vehicle, serverOptions)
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
const values = (gcs, since) => gcs.frames('PARAM_VALUE', { since })

async function listOnce(s, { settleMs = 150 } = {}) {
  const since = s.gcs.mark()
  s.gcs.send('PARAM_REQUEST_LIST', target)
  await waitQuiet(s.gcs, since, settleMs)
  return values(s.gcs, since)
}

// Waits until no PARAM_VALUE came for quietMs.
async function waitQuiet(gcs, since, quietMs) {
  let seen = -1
  while (seen !== values(gcs, since).length) {
    seen = values(gcs, since).length
    await sleep(quietMs)
  }
}

describe('generated parameter sets', () => {
  const fakeVehicle = { handle() {}, send() {}, later() {} }

  for (const [set, size] of [['ardupilot', 1200], ['px4', 1000]]) {
    it(`${set}: ${size} unique names in alphabetical order, every type, some changed from default, the same each time`, () => {
      const params = addParamServer(fakeVehicle, { set }).params()
      assert.equal(params.length, size)
      const names = params.map((p) => p.name)
      assert.deepEqual(names, [...new Set(names)].sort())
      assert.ok(names.every((n) => /^[A-Z][A-Z0-9_]{0,15}$/.test(n)), 'MAVLink names of at most 16 characters')
      const types = new Set(params.map((p) => p.type))
      assert.deepEqual([...types].sort(), set === 'px4' ? [INT32, REAL32] : [INT8, INT16, INT32, REAL32])
      for (const p of params) assert.equal(storedAs(p.type, p.value), p.value, `${p.name} holds what its type stores`)
      const changed = params.filter((p) => p.value !== p.default).length
      assert.ok(changed > size / 20 && changed < size / 4, `${changed} changed`)
      assert.deepEqual(addParamServer(fakeVehicle, { set }).params(), params)
    })
  }

  it('ardupilot: the parameters the program bounds or treats specially are there, within their bounds', () => {
    const server = addParamServer(fakeVehicle, {})
    for (const [name, [min, max]] of [['ARMING_CHECK', [0, 524287]], ['FS_THR_VALUE', [925, 1100]], ['MOT_SPIN_ARM', [0, 1]], ['FLTMODE6', [0, 17]]]) {
      const p = server.get(name)
      assert.ok(p.value >= min && p.value <= max && p.default >= min && p.default <= max, `${name} = ${p.value}`)
    }
    for (const name of ['FRAME_CLASS', 'RC1_MIN', 'SR0_EXTRA1', 'COMPASS_OFS_X', 'STAT_BOOTCNT', 'BATT2_MONITOR']) assert.ok(server.get(name), name)
  })

  it('large: 10,000 parameters in many groups, every type, packed in one file that says so', () => {
    const params = addParamServer(fakeVehicle, { set: 'large' }).params()
    assert.equal(params.length, 10000)
    const names = params.map((p) => p.name)
    assert.deepEqual(names, [...new Set(names)].sort())
    assert.ok(names.every((n) => /^[A-Z][A-Z0-9_]{0,15}$/.test(n)), 'MAVLink names of at most 16 characters')
    const groups = new Set(names.map((n) => n.split('_')[0]))
    assert.ok(groups.size > 200, `${groups.size} groups`)
    assert.deepEqual([...new Set(params.map((p) => p.type))].sort(), [INT8, INT16, INT32, REAL32])
    for (const name of ['FRAME_CLASS', 'ARMING_CHECK', 'OSD6_ALTITUDE_EN']) assert.ok(names.includes(name), name)
    const pack = Buffer.from(packParams(params, { withDefaults: true }))
    assert.deepEqual([pack.readUInt16LE(0), pack.readUInt16LE(2), pack.readUInt16LE(4)], [0x671c, 10000, 10000])
    assert.deepEqual(addParamServer(fakeVehicle, { set: 'large' }).params(), params)
  })

  it('takes a smaller count or a given list', () => {
    assert.equal(addParamServer(fakeVehicle, { count: 40 }).params().length, 40)
    const given = addParamServer(fakeVehicle, { set: [{ name: 'B', type: INT8, value: 300 }, { name: 'A', type: REAL32, value: 0.1, default: 0.2 }] })
    assert.deepEqual(given.params(), [
      { name: 'A', type: REAL32, value: Math.fround(0.1), default: Math.fround(0.2), index: 0 },
      { name: 'B', type: INT8, value: 127, default: 127, index: 1 },
    ])
  })
})

describe('parameter server', { timeout: 30000 }, () => {
  it('streams the whole set on PARAM_REQUEST_LIST, paced, each value with its index and the count', async () => {
    const s = await session({ count: 300, pace: { batch: 20, intervalMs: 10 } })
    const got = await listOnce(s)
    assert.equal(got.length, 300)
    assert.deepEqual(got.map((r) => r.fields.paramIndex), [...Array(300).keys()])
    assert.ok(got.every((r) => r.fields.paramCount === 300))
    assert.deepEqual(Object.fromEntries(got.map((r) => [r.fields.paramId, r.fields.paramValue])), s.server.values())
    assert.ok(got.at(-1).time - got[0].time >= 100, `the stream took ${got.at(-1).time - got[0].time} ms`)
  })

  it('a new list request restarts the stream', async () => {
    const s = await session({ count: 200, pace: { batch: 10, intervalMs: 10 } })
    const since = s.gcs.mark()
    s.gcs.send('PARAM_REQUEST_LIST', target)
    await sleep(40)
    s.gcs.send('PARAM_REQUEST_LIST', target)
    await waitQuiet(s.gcs, since, 150)
    const indices = values(s.gcs, since).map((r) => r.fields.paramIndex)
    assert.ok(indices.length < 400 && indices.length >= 200, `${indices.length} values`)
    assert.deepEqual(indices.slice(-200), [...Array(200).keys()])
    assert.equal(s.server.listRequests, 2)
  })

  it('answers PARAM_REQUEST_READ by index, and by name when the index is -1', async () => {
    const s = await session({ count: 50 })
    const [third, named] = [s.server.params()[3], s.server.params()[40]]
    const since = s.gcs.mark()
    s.gcs.send('PARAM_REQUEST_READ', { ...target, paramIndex: 3, paramId: 'IGNORED' })
    s.gcs.send('PARAM_REQUEST_READ', { ...target, paramIndex: -1, paramId: named.name })
    s.gcs.send('PARAM_REQUEST_READ', { ...target, paramIndex: -1, paramId: 'NO_SUCH_PARAM' })
    await waitQuiet(s.gcs, since, 100)
    assert.deepEqual(values(s.gcs, since).map((r) => [r.fields.paramId, r.fields.paramIndex, r.fields.paramValue]), [
      [third.name, 3, third.value], [named.name, 40, named.value],
    ])
  })

  for (const [what, name, sent, held] of [
    ['INT8 rounds halves away from zero', 'FLTMODE1', 2.5, 3],
    ['INT8 clamps', 'FLTMODE1', 300, 127],
    ['INT8 clamps below', 'FLTMODE1', -129.6, -128],
    ['INT16 rounds', 'RTL_ALT', -1499.5, -1500],
    ['INT16 clamps', 'RTL_ALT', 40000, 32767],
    ['INT32 takes what the float carried', 'LOG_BITMASK', 16777217, 16777216],
    ['REAL32 keeps single precision', 'WPNAV_SPEED', 0.1, Math.fround(0.1)],
  ]) {
    it(`PARAM_SET stores as the type does and echoes it: ${what}`, async () => {
      const s = await session({ set: SET })
      const since = s.gcs.mark()
      s.gcs.send('PARAM_SET', { ...target, paramId: name, paramValue: sent, paramType: REAL32 })
      const echo = await s.gcs.waitForFrame('PARAM_VALUE', { since })
      assert.deepEqual([echo.fields.paramId, echo.fields.paramValue, echo.fields.paramIndex, echo.fields.paramType], [name, held, s.server.get(name).index, s.server.get(name).type])
      assert.equal(s.server.values()[name], held)
    })
  }

  for (const [echoIndex, expected] of [[65535, 65535], [(p) => p.index + 100, 101]]) {
    it(`echoes a write with index ${expected} when told to`, async () => {
      const s = await session({ set: SET, echoIndex })
      const since = s.gcs.mark()
      s.gcs.send('PARAM_SET', { ...target, paramId: 'LOG_BITMASK', paramValue: 1, paramType: INT32 })
      assert.equal((await s.gcs.waitForFrame('PARAM_VALUE', { since })).fields.paramIndex, expected)
    })
  }

  it('ignores a write of an unknown name', async () => {
    const s = await session({ set: SET })
    const since = s.gcs.mark()
    s.gcs.send('PARAM_SET', { ...target, paramId: 'NO_SUCH', paramValue: 1, paramType: REAL32 })
    await sleep(100)
    assert.deepEqual(values(s.gcs, since), [])
  })
})

describe('parameter server faults', { timeout: 30000 }, () => {
  it('drops a fraction of the list stream, chosen anew each pass, for the passes given', async () => {
    const s = await session({ count: 400, faults: { dropList: 0.25, dropListPasses: 2, seed: 7 } })
    const passes = []
    for (let i = 0; i < 3; i++) passes.push((await listOnce(s)).map((r) => r.fields.paramIndex))
    for (const pass of passes.slice(0, 2)) assert.ok(pass.length > 250 && pass.length < 350, `${pass.length} of 400`)
    assert.notDeepEqual(passes[0], passes[1])
    assert.equal(passes[2].length, 400)
  })

  it('drops the listed indices and names, but answers reads of them', async () => {
    const s = await session({ count: 30, faults: { dropList: [0, 29, 'RTL_ALT'] } })
    const rtlAlt = s.server.get('RTL_ALT')
    const got = (await listOnce(s)).map((r) => r.fields.paramIndex)
    assert.deepEqual(got, [...Array(30).keys()].filter((i) => i !== 0 && i !== 29 && i !== rtlAlt?.index))
    const since = s.gcs.mark()
    s.gcs.send('PARAM_REQUEST_READ', { ...target, paramIndex: 29 })
    assert.equal((await s.gcs.waitForFrame('PARAM_VALUE', { since })).fields.paramIndex, 29)
  })

  it('stores a write without echoing it', async () => {
    const s = await session({ set: SET, faults: { noEcho: true } })
    const since = s.gcs.mark()
    s.gcs.send('PARAM_SET', { ...target, paramId: 'RTL_ALT', paramValue: 2000, paramType: INT16 })
    await sleep(100)
    assert.deepEqual(values(s.gcs, since), [])
    assert.equal(s.server.values().RTL_ALT, 2000)
  })

  for (const [what, faults, echoed, kept] of [
    ['keeps writes within its own limits', { clamp: { RTL_ALT: [0, 1800] } }, 1800, 1800],
    ['echoes another value than it stored', { echoValue: (p, stored) => stored - 1 }, 1999, 2000],
  ]) {
    it(`${what}`, async () => {
      const s = await session({ set: SET, faults })
      const since = s.gcs.mark()
      s.gcs.send('PARAM_SET', { ...target, paramId: 'RTL_ALT', paramValue: 2000, paramType: INT16 })
      assert.equal((await s.gcs.waitForFrame('PARAM_VALUE', { since })).fields.paramValue, echoed)
      assert.equal(s.server.values().RTL_ALT, kept)
    })
  }

  it('goes silent on every parameter message, and speaks again when told', async () => {
    const s = await session({ set: SET, faults: { silent: true } })
    const since = s.gcs.mark()
    s.gcs.send('PARAM_REQUEST_LIST', target)
    s.gcs.send('PARAM_REQUEST_READ', { ...target, paramIndex: 0 })
    s.gcs.send('PARAM_SET', { ...target, paramId: 'RTL_ALT', paramValue: 2000, paramType: INT16 })
    await sleep(100)
    assert.deepEqual(values(s.gcs, since), [])
    assert.equal(s.server.values().RTL_ALT, 1500)
    s.server.setFaults({ silent: false })
    assert.equal((await listOnce(s)).length, SET.length)
  })
})

describe('factory reset', { timeout: 30000 }, () => {
  const RESET_SET = [
    { name: 'RTL_ALT', type: INT16, value: 1500 },
    { name: 'WPNAV_SPEED', type: REAL32, value: 10, default: 5 },
  ]
  const DEFAULTS = { RTL_ALT: 1500, WPNAV_SPEED: 5 }
  const CHANGED = { RTL_ALT: 2000, WPNAV_SPEED: 10 }
  // acks: the COMMAND_ACK results; reset: the values are the defaults afterwards.
  const CASES = [
    { what: 'accepts and restores the defaults', acks: [MAV_RESULT.ACCEPTED], reset: true },
    { what: 'refuses with DENIED and keeps the values', how: 'refused', acks: [MAV_RESULT.DENIED], reset: false },
    { what: 'refuses with FAILED when told', how: { mode: 'refused', result: MAV_RESULT.FAILED }, acks: [MAV_RESULT.FAILED], reset: false },
    { what: 'stays silent and keeps the values', how: 'silent', acks: [], reset: false },
    { what: 'stays silent but resets when told', how: { mode: 'silent', reset: true }, acks: [], reset: true },
    { what: 'answers another storage action as unsupported', param1: 1, acks: [MAV_RESULT.UNSUPPORTED], reset: false },
    { what: 'refuses while armed', armed: true, acks: [MAV_RESULT.TEMPORARILY_REJECTED], reset: false },
  ]
  for (const c of CASES) {
    it(`${c.what}`, async () => {
      const s = await session({ set: RESET_SET, factoryReset: c.how }, { state: { armed: Boolean(c.armed) } })
      s.server.setValue('RTL_ALT', 2000)
      const since = s.gcs.mark()
      s.gcs.send('COMMAND_LONG', { ...target, command: 245, param1: c.param1 ?? 2 })
      await sleep(150)
      assert.deepEqual(s.gcs.frames({ name: 'COMMAND_ACK', command: 245 }, { since }).map((r) => r.fields.result), c.acks)
      assert.deepEqual(s.server.values(), c.reset ? DEFAULTS : CHANGED)
      assert.equal(s.server.factoryResets, c.reset ? 1 : 0)
      assert.equal(s.vehicle.frames({ name: 'COMMAND_LONG', command: 245 }).length, 1)
    })
  }

  it('is unsupported again once the server is removed', async () => {
    const s = await session({ set: RESET_SET })
    s.server.remove()
    const since = s.gcs.mark()
    s.gcs.send('COMMAND_LONG', { ...target, command: 245, param1: 2 })
    assert.equal((await s.gcs.waitForFrame('COMMAND_ACK', { since })).fields.result, MAV_RESULT.UNSUPPORTED)
  })
})

describe('parameters that appear after a reboot', { timeout: 30000 }, () => {
  const FRAME_SET = [{ name: 'FRAME_CLASS', type: INT8, value: 1 }, { name: 'RTL_ALT', type: INT16, value: 1500 }]
  const EXTRA = [{ name: 'Q_M_PWM_MIN', type: INT16, value: 1000 }, { name: 'Q_ENABLE', type: INT8, value: 1 }]
  const QUICK_REBOOT = { rebootDelayMs: 10, rebootDownMs: 100 }

  async function reboot(s) {
    const rebooted = once(s.vehicle, 'rebooted')
    s.gcs.send('COMMAND_LONG', { ...target, command: 246, param1: 1 })
    // The vehicle's own timers do not hold the process open.
    const keepAlive = setInterval(() => {}, 50)
    try {
      await rebooted
    } finally {
      clearInterval(keepAlive)
    }
  }
  const listed = async (s) => (await listOnce(s)).map((r) => [r.fields.paramId, r.fields.paramIndex, r.fields.paramCount])

  it('a written value arms them; the list and the pack have them only after the next reboot, and lose them after another', async () => {
    const files = new Map()
    const ftp = { setFile: (path, content) => files.set(path, content) }
    const s = await session({ set: FRAME_SET, ftp, extraAfterReboot: { when: { FRAME_CLASS: [2, 3] }, params: EXTRA } }, QUICK_REBOOT)
    const packed = () => Buffer.from(files.get('@PARAM/param.pck')()).readUInt16LE(2)
    assert.deepEqual(await listed(s), [['FRAME_CLASS', 0, 2], ['RTL_ALT', 1, 2]])

    const since = s.gcs.mark()
    s.gcs.send('PARAM_SET', { ...target, paramId: 'Q_ENABLE', paramValue: 0, paramType: INT8 })
    s.gcs.send('PARAM_SET', { ...target, paramId: 'FRAME_CLASS', paramValue: 2, paramType: INT8 })
    await s.gcs.waitForFrame({ name: 'PARAM_VALUE', paramId: 'FRAME_CLASS' }, { since })
    assert.equal((await listed(s)).length, 2)
    assert.equal(packed(), 2)

    await reboot(s)
    assert.deepEqual(await listed(s), [['FRAME_CLASS', 0, 4], ['Q_ENABLE', 1, 4], ['Q_M_PWM_MIN', 2, 4], ['RTL_ALT', 3, 4]])
    assert.equal(packed(), 4)
    assert.equal(s.server.values().Q_ENABLE, 1, 'the write before the reboot found no Q_ENABLE')

    s.server.setValue('FRAME_CLASS', 1)
    await reboot(s)
    assert.equal((await listed(s)).length, 2)
    assert.equal(s.server.get('Q_ENABLE'), null)
  })

  it('are there from the start when the condition already holds, and a factory reset restores theirs too', async () => {
    const s = await session({ set: FRAME_SET, extraAfterReboot: [{ when: { FRAME_CLASS: (v) => v === 1 }, params: EXTRA }] })
    assert.equal((await listed(s)).length, 4)
    s.server.setValue('Q_M_PWM_MIN', 1200)
    s.gcs.send('COMMAND_LONG', { ...target, command: 245, param1: 2 })
    await s.gcs.waitForFrame('COMMAND_ACK')
    assert.equal(s.server.values().Q_M_PWM_MIN, 1000)
  })

  it('refuses a rule on a parameter the set does not have, or one that repeats a name', () => {
    const fakeVehicle = { handle() {}, send() {}, later() {} }
    assert.throws(() => addParamServer(fakeVehicle, { set: FRAME_SET, extraAfterReboot: { when: { FRAME_TYPE: 1 }, params: EXTRA } }), /no parameter FRAME_TYPE/)
    assert.throws(() => addParamServer(fakeVehicle, { set: FRAME_SET, extraAfterReboot: { when: { FRAME_CLASS: 1 }, params: [FRAME_SET[1]] } }), /RTL_ALT given twice/)
  })
})

describe('parameters of a second component', { timeout: 30000 }, () => {
  it('each component answers what is addressed to it with its own set; component 0 reaches both', async () => {
    const s = await session({ count: 30 })
    const gimbal = s.link.addVehicle({ systemId: 1, componentId: 2, identity: 'gimbal' })
    const gimbalServer = addParamServer(gimbal, { set: 'gimbal' })
    const counts = { 1: 30, 2: gimbalServer.params().length }
    for (const [component, answering] of [[1, [1]], [2, [2]], [0, [1, 2]]]) {
      const since = s.gcs.mark()
      s.gcs.send('PARAM_REQUEST_LIST', { targetSystem: 1, targetComponent: component })
      await waitQuiet(s.gcs, since, 150)
      const got = values(s.gcs, since)
      assert.deepEqual([...new Set(got.map((r) => r.compid))].sort(), answering, `list to component ${component}`)
      for (const compid of answering) {
        const own = got.filter((r) => r.compid === compid)
        assert.equal(own.length, counts[compid])
        assert.ok(own.every((r) => r.fields.paramCount === counts[compid]))
      }
    }
    const since = s.gcs.mark()
    s.gcs.send('PARAM_SET', { targetSystem: 1, targetComponent: 2, paramId: 'GMB_PAN_P', paramValue: 0.25, paramType: REAL32 })
    const echo = await s.gcs.waitForFrame('PARAM_VALUE', { since })
    assert.deepEqual([echo.compid, echo.fields.paramValue], [2, 0.25])
    assert.equal(gimbalServer.values().GMB_PAN_P, 0.25)
  })
})

describe('parameter pack', () => {
  it('reads back, through the program\'s unpacker, as the set with its defaults', () => {
    const fakeVehicle = { handle() {}, send() {}, later() {} }
    const params = addParamServer(fakeVehicle, { set: 'ardupilot' }).params()
    for (const withDefaults of [true, false]) {
      for (const padding of [0, (i) => i % 3]) {
        const pack = unpackParamPck(packParams(params, { withDefaults, padding }))
        assert.equal(pack.complete, true)
        assert.deepEqual(pack.entries.map((e) => [e.name, e.value, e.default, e.mavType]),
          params.map((p) => [p.name, p.value, withDefaults ? p.default : p.value, p.type]))
      }
    }
  })

  it('shares name prefixes with the previous entry and flags only defaults that differ', () => {
    const bytes = packParams([
      { name: 'ATC_RAT_RLL_P', type: REAL32, value: 0.135, default: 0.135 },
      { name: 'ATC_RAT_PIT_D', type: REAL32, value: 0.004, default: 0.0036 },
    ], { withDefaults: true })
    // Sorted: ATC_RAT_PIT_D (13 new characters, value and default), then 8 shared and RLL_P.
    assert.deepEqual([...bytes.subarray(0, 8)], [0x1c, 0x67, 2, 0, 2, 0, 0x14, 12 << 4])
    const second = bytes.subarray(6 + 2 + 13 + 8)
    assert.deepEqual([second[0], second[1], Buffer.from(second.subarray(2, 7)).toString()], [0x04, 8 | (4 << 4), 'RLL_P'])
    assert.equal(second.length, 2 + 5 + 4)
  })

  it('registers both files on the FTP server, built from the values at opening time, and removes them', async () => {
    const files = new Map()
    const ftp = { setFile: (path, content) => (content === null ? files.delete(path) : files.set(path, content)) }
    const s = await session({ set: SET, ftp })
    assert.deepEqual([...files.keys()].sort(), ['@PARAM/param.pck', '@PARAM/param.pck?withdefaults=1'])
    s.server.setValue('RTL_ALT', 2222)
    const pack = unpackParamPck(files.get('@PARAM/param.pck?withdefaults=1')())
    assert.deepEqual(pack.entries.find((e) => e.name === 'RTL_ALT').value, 2222)
    assert.equal(unpackParamPck(files.get('@PARAM/param.pck')()).withDefaults, false)
    s.server.remove()
    assert.equal(files.size, 0)
  })

  it('offers no file with defaults when the vehicle cannot', () => {
    const paths = []
    addParamServer({ handle() {}, send() {}, later() {} }, { set: SET, ftp: { setFile: (path) => paths.push(path) }, packDefaults: false })
    assert.deepEqual(paths, ['@PARAM/param.pck'])
  })
})

describe('setup sets', () => {
  const fakeVehicle = { handle() {}, send() {}, later() {} }
  const setOf = (set, options = {}) => new Map(addParamServer(fakeVehicle, { set, ...options }).params().map((p) => [p.name, p]))
  const valueOf = (params, name) => params.get(name)?.value
  // The set's own parameters: the generated padding (on-screen display items, or what the plain px4 set holds) aside.
  function named(set, params) {
    if (set !== 'px4-setup') return [...params.values()].filter((p) => !/^OSD\d+_/.test(p.name))
    const px4 = setOf('px4')
    return [...params.values()].filter((p) => !px4.has(p.name) || px4.get(p.name).value !== p.value || px4.get(p.name).type !== p.type)
  }
  // set -> the metadata of the firmware it stands for, and its size.
  const SETS = {
    copter: [arduCopterMeta, 1200], 'copter-legacy': [arduCopterMeta, 1200], plane: [arduPlaneMeta, 1200], rover: [arduRoverMeta, 1200], 'px4-setup': [px4Meta, 1000],
  }

  for (const [set, [meta, size]] of Object.entries(SETS)) {
    it(`${set}: ${size} parameters; its own agree with the setup pages' ranges, choices and bits, and pack with their defaults`, () => {
      const params = setOf(set)
      const list = [...params.values()]
      assert.equal(list.length, size)
      assert.ok(list.every((p) => /^[A-Z][A-Z0-9_]{0,15}$/.test(p.name)), 'MAVLink names of at most 16 characters')
      for (const p of list) assert.equal(storedAs(p.type, p.value), p.value, `${p.name} holds what its type stores`)
      const own = named(set, params)
      assert.ok(own.length > (set === 'px4-setup' ? 10 : 150), `${own.length} named parameters`)
      const problems = []
      for (const p of own) {
        const record = meta[p.name]
        if (!record) continue
        const { r, v, b } = record
        if (r && (p.value < r[0] || p.value > r[1])) problems.push(`${p.name} ${p.value} outside ${r}`)
        if (v && !v.some(([value]) => value === p.value)) problems.push(`${p.name} ${p.value} is none of its choices`)
        if (b && p.value & ~b.reduce((mask, [bit]) => mask | (1 << bit), 0)) problems.push(`${p.name} ${p.value} sets unknown bits`)
        if ((v || b) && set !== 'px4-setup' && p.type === REAL32 && !/_CAL_FIT$/.test(p.name)) problems.push(`${p.name} is a choice held as a float`)
      }
      assert.deepEqual(problems, [])
      assert.ok(own.filter((p) => meta[p.name]).length > 100 || set === 'px4-setup', 'most of them are known to the pages')
      const pack = unpackParamPck(packParams(list, { withDefaults: true }))
      assert.deepEqual(pack.entries.map((e) => [e.name, e.value, e.default, e.mavType]), list.map((p) => [p.name, p.value, p.default, p.type]))
    })
  }

  // The slots of the compass table: the names that hold them and what each device id decodes to
  // (bus type, bus, address, device type; null for an empty slot), then the priority by slot.
  const decode = (id) => (id === 0 ? null : [id & 7, (id >> 3) & 31, (id >> 8) & 255, (id >> 16) & 255])
  const I2C = 1
  const SPI = 2
  const COMPASSES = [
    ['copter', ['COMPASS_DEV_ID', 'COMPASS_DEV_ID2', 'COMPASS_DEV_ID3'], [[SPI, 1, 2, 8], [I2C, 1, 0x0d, 13], null], [1, 0]],
    ['copter-legacy', ['COMPASS1_DEV_ID', 'COMPASS2_DEV_ID', 'COMPASS3_DEV_ID'], [[I2C, 0, 0x1e, 1], [SPI, 1, 3, 4], [I2C, 2, 0x0e, 10]], [0, 2, 1]],
    ['plane', ['COMPASS_DEV_ID', 'COMPASS_DEV_ID2', 'COMPASS_DEV_ID3'], [[I2C, 0, 0x0e, 10], [SPI, 1, 1, 9], null], [0, 1]],
    ['rover', ['COMPASS_DEV_ID', 'COMPASS_DEV_ID2', 'COMPASS_DEV_ID3'], [[I2C, 0, 0x1e, 1], null, null], [0]],
  ]
  for (const [set, names, devices, priority] of COMPASSES) {
    it(`${set}: compass device ids packed as the vehicle reports them, external ones flagged, priorities naming them`, () => {
      const params = setOf(set)
      const ids = names.map((name) => valueOf(params, name))
      assert.deepEqual(ids.map(decode), devices)
      assert.ok(names.every((name) => params.get(name).type === INT32))
      const external = set === 'copter-legacy' ? (k) => `COMPASS${k}_EXTERN` : (k) => (k === 1 ? 'COMPASS_EXTERNAL' : `COMPASS_EXTERN${k}`)
      // An internal compass sits on the board's SPI bus here; the external ones on I2C.
      devices.forEach((device, i) => device && assert.equal(valueOf(params, external(i + 1)), device[0] === I2C ? 1 : 0, `slot ${i + 1}`))
      const prio = [1, 2, 3].map((k) => valueOf(params, `COMPASS_PRIO${k}_ID`)).filter((id) => id !== 0)
      assert.deepEqual(prio.map((id) => ids.indexOf(id)), priority)
    })
  }

  it('copter-legacy holds the other names of the renamed parameters, and none of the names copter holds', () => {
    const copter = setOf('copter')
    const legacy = setOf('copter-legacy')
    const pairs = [
      ['COMPASS_USE', 'COMPASS1_USE'], ['COMPASS_USE3', 'COMPASS3_USE'], ['COMPASS_EXTERNAL', 'COMPASS1_EXTERN'], ['COMPASS_EXTERN2', 'COMPASS2_EXTERN'],
      ['COMPASS_ORIENT3', 'COMPASS3_ORIENT'], ['COMPASS_DEV_ID2', 'COMPASS2_DEV_ID'], ['BATT_VOLT_MULT', 'VOLT_DIVIDER'], ['BATT_AMP_PERVLT', 'AMP_PER_VOLT'],
    ]
    for (const [current, other] of pairs) {
      assert.deepEqual([copter.has(current), copter.has(other), legacy.has(current), legacy.has(other)], [true, false, false, true], `${current} / ${other}`)
      assert.equal(legacy.get(other).type, copter.get(current).type, other)
    }
    assert.equal(legacy.has('BATT_AMP_PERVOLT'), false)
    // The pages' metadata knows them as one setting.
    for (const [current, other] of pairs) assert.equal(arduCopterMeta[current].n, arduCopterMeta[other].n)
  })

  const BATTERIES = [
    ['copter', 'BATT_VOLT_MULT', 'BATT_AMP_PERVLT', 4], ['copter-legacy', 'VOLT_DIVIDER', 'AMP_PER_VOLT', 4], ['plane', 'BATT_VOLT_MULT', 'BATT_AMP_PERVLT', 3],
    ['rover', 'BATT_VOLT_MULT', 'BATT_AMP_PERVLT', 3],
  ]
  for (const [set, multiplier, ampsPerVolt, cells] of BATTERIES) {
    it(`${set}: a ${cells}S battery whose thresholds are in order and whose sensor is scaled`, () => {
      const v = (name) => valueOf(setOf(set), name)
      const perCell = (name) => v(name) / cells
      assert.ok(v('BATT_MONITOR') === 4 && v(multiplier) > 1 && v(ampsPerVolt) > 1, 'an analog voltage and current monitor')
      assert.ok(perCell('BATT_ARM_VOLT') > perCell('BATT_LOW_VOLT') && perCell('BATT_LOW_VOLT') > perCell('BATT_CRT_VOLT'), 'arm > low > critical')
      assert.ok(perCell('BATT_LOW_VOLT') >= 3.3 && perCell('BATT_LOW_VOLT') <= 3.7 && perCell('BATT_CRT_VOLT') >= 3.2, 'per-cell voltages of a LiPo')
      assert.ok(v('BATT_CAPACITY') > v('BATT_LOW_MAH') && v('BATT_LOW_MAH') > v('BATT_CRT_MAH') && v('BATT_CRT_MAH') > 0, 'capacity > low > critical charge')
      const near = (a, b) => Math.abs(a - b) < 1e-5
      if (set.startsWith('copter')) assert.ok(near(perCell('MOT_BAT_VOLT_MAX'), 4.2) && near(perCell('MOT_BAT_VOLT_MIN'), 3.3), 'thrust scaled from full to empty')
    })
  }

  for (const [set, channel, slots] of [['copter', 'FLTMODE_CH', 'FLTMODE'], ['copter-legacy', 'FLTMODE_CH', 'FLTMODE'], ['plane', 'FLTMODE_CH', 'FLTMODE'], ['rover', 'MODE_CH', 'MODE']]) {
    it(`${set}: the mode channel (${channel}) carries no other function, the sticks none at all, and the calibrated ranges hold their trims`, () => {
      const params = setOf(set)
      const v = (name) => valueOf(params, name)
      const modeChannel = v(channel)
      assert.ok(modeChannel >= 5 && modeChannel <= 16)
      assert.equal(v(`RC${modeChannel}_OPTION`), 0)
      assert.deepEqual([1, 2, 3, 4].map((ch) => v(`RC${ch}_OPTION`)), [0, 0, 0, 0])
      assert.ok([1, 2, 3, 4, 5, 6].every((slot) => params.has(`${slots}${slot}`)))
      assert.equal(params.has(set === 'rover' ? 'FLTMODE_CH' : 'MODE_CH'), false)
      for (let ch = 1; ch <= 16; ch++) assert.ok(v(`RC${ch}_MIN`) <= v(`RC${ch}_TRIM`) && v(`RC${ch}_TRIM`) < v(`RC${ch}_MAX`), `RC${ch}`)
      assert.deepEqual(['ROLL', 'PITCH', 'THROTTLE', 'YAW'].map((axis) => v(`RCMAP_${axis}`)), [1, 2, 3, 4])
      for (let n = 1; n <= 16; n++) assert.ok(v(`SERVO${n}_MIN`) < v(`SERVO${n}_TRIM`) && v(`SERVO${n}_TRIM`) < v(`SERVO${n}_MAX`), `SERVO${n}`)
      assert.ok(range8().every((n) => params.has(`SERIAL${n}_PROTOCOL`) && params.has(`SERIAL${n}_BAUD`)))
    })
  }
  const range8 = () => [0, 1, 2, 3, 4, 5, 6, 7]

  it('the copters drive as many motors as their frame has, hold no ESC calibration for the next boot, and differ from their defaults where tuned', () => {
    for (const [set, motors] of [['copter', 4], ['copter-legacy', 6]]) {
      const params = setOf(set)
      const functions = Array.from({ length: 16 }, (_, i) => valueOf(params, `SERVO${i + 1}_FUNCTION`))
      assert.deepEqual(functions.filter((f) => f >= 33 && f <= 40), Array.from({ length: motors }, (_, i) => 33 + i), set)
      assert.deepEqual([params.get('ESC_CALIBRATION').type, valueOf(params, 'ESC_CALIBRATION')], [INT8, 0])
      const tuned = ['ATC_RAT_RLL_P', 'ATC_RAT_PIT_P', 'MOT_THST_HOVER'].map((name) => params.get(name))
      assert.ok(tuned.every((p) => p.value !== p.default), 'tuned gains keep their defaults beside them')
      assert.equal(valueOf(params, 'ATC_RAT_RLL_P'), valueOf(params, 'ATC_RAT_PIT_P'))
    }
    assert.equal(setOf('plane').has('ESC_CALIBRATION'), false)
  })

  it('px4-setup keeps everything else of the px4 set, with battery fractions the Sensors page shows as percentages', () => {
    const px4 = setOf('px4')
    const setup = setOf('px4-setup')
    const changed = named('px4-setup', setup).map((p) => p.name)
    assert.ok(changed.length <= 20, `${changed.length} changed`)
    assert.ok(changed.includes('COM_ARM_BAT_MIN') && !px4.has('COM_ARM_BAT_MIN'))
    assert.equal([...px4.keys()].filter((name) => !setup.has(name)).length, 1, 'one filler gives way')
    const percent = (name) => Math.round(valueOf(setup, name) * 100)
    assert.deepEqual(['BAT_LOW_THR', 'BAT_CRIT_THR', 'BAT_EMERGEN_THR'].map(percent), [15, 7, 5])
    assert.ok(valueOf(setup, 'BAT1_V_CHARGED') > valueOf(setup, 'BAT1_V_EMPTY') && valueOf(setup, 'BAT1_N_CELLS') === 4)
  })

  it('pads to a given count, and refuses one below its named parameters', () => {
    assert.equal(setOf('copter', { count: 1500 }).size, 1500)
    assert.throws(() => setOf('rover', { count: 100 }), /named parameters/)
  })
})
