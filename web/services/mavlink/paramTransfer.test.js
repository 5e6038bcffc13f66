import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useParametersStore } from '../../stores/parameters.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createMavlinkService } from '../mavlinkService.js'
import { handleParamValue, installParamTransfer, PARAM_PCK, PARAM_PCK_WITH_DEFAULTS } from './paramTransfer.js'
import { fakeVehicleLink } from './fakeVehicleLink.js'

const VEHICLE = { sys: 7, comp: 1 }
const HEARTBEAT = { type: 2, autopilot: 3, base_mode: 81, custom_mode: 5, system_status: 4, mavlink_version: 3 }
const ARDUPILOT = { id: 'ardupilot', useMavFtpParams: true, init: () => {} }
const PX4 = { id: 'px4', useMavFtpParams: false, init: () => {} }
const INT16 = 4
const REAL32 = 9

const fakeLink = () => fakeVehicleLink(VEHICLE)

// The FTP client stand-in: script maps a path to bytes, an Error, or 'pending' (settled only by destroy).
function fakeFtpClass(script = {}) {
  return class FakeFtp {
    static instances = []
    reads = []
    destroyed = false
    constructor(send, targetSystem, targetComponent) {
      this.target = [targetSystem, targetComponent]
      FakeFtp.instances.push(this)
    }

    getFile(path, burst) {
      this.reads.push([path, burst])
      const answer = script[path] ?? new Error('FTP open: file not found — ' + path)
      if (answer === 'pending') return new Promise((_, reject) => { this.cancelRead = reject })
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer)
    }

    destroy() {
      this.destroyed = true
      this.cancelRead?.(new Error('FTP: canceled'))
    }

    handleMessage() {}
  }
}

// A parameter-pack file: entries [name, packType (2 INT16, 4 FLOAT), value, default?].
function pack(entries, { withDefaults = true, total = entries.length, count = entries.length } = {}) {
  const bytes = [withDefaults ? 0x1c : 0x1b, 0x67, count & 255, count >> 8, total & 255, total >> 8]
  for (const [name, type, value, def] of entries) {
    const view = new DataView(new ArrayBuffer(type === 2 ? 2 : 4))
    const put = (v) => {
      if (type === 2) view.setInt16(0, v, true)
      else view.setFloat32(0, v, true)
      return [...new Uint8Array(view.buffer)]
    }
    const flagged = withDefaults && def !== undefined
    bytes.push(type | (flagged ? 0x10 : 0), (name.length - 1) << 4, ...[...name].map((c) => c.charCodeAt(0)), ...put(value))
    if (flagged) bytes.push(...put(def))
  }
  return Uint8Array.from(bytes)
}

const THREE = [['BATT_CAPACITY', 2, 5200, 3300], ['RTL_ALT', 2, 1500], ['WPNAV_SPEED', 4, 7.5, 10]]

let world

function startWorld({ plugin = ARDUPILOT, ftp = {} } = {}) {
  const MavFtpClient = fakeFtpClass(ftp)
  const service = createMavlinkService({ getFirmwarePlugin: () => plugin, handleParamValue, MavFtpClient, t: (key) => key })
  const vehicles = useVehiclesStore()
  installParamTransfer(service, { MavFtpClient, activePlugin: () => plugin, activeDevice: () => vehicles.activeDevice })
  const link = fakeLink()
  const parameters = useParametersStore()
  service.start(link, vehicles, parameters)
  link.feed('HEARTBEAT', HEARTBEAT)
  const state = () => vehicles.activeDevice.paramState
  const value = (name, v, index, count, type = REAL32, from) =>
    link.feed('PARAM_VALUE', { param_id: name, param_value: v, param_type: type, param_count: count, param_index: index }, from)
  world = { service, link, vehicles, parameters, state, value, MavFtpClient }
  return world
}

const text = (bytes) => String.fromCharCode(...bytes).replace(/\0/g, '')
const sent = (name) => world.link.messages().filter((m) => m.name === name)
const readIndices = () => sent('PARAM_REQUEST_READ').map((m) => m.param_index)

// A promise's state without waiting on it: 'pending', {value} or {error}.
async function state(promise) {
  let result = 'pending'
  promise.then((value) => { result = { value } }, (e) => { result = { error: e.message } })
  for (let i = 0; i < 10; i++) await Promise.resolve()
  return result
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(Date.UTC(2026, 5, 1, 12, 0, 0))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  world?.service.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('download of the parameter pack', () => {
  it('fills the set from the file with defaults, bounds and types, and asks for no list', async () => {
    const { service, state, MavFtpClient } = startWorld({ ftp: { [PARAM_PCK_WITH_DEFAULTS]: pack(THREE, { total: 3 }) } })
    await service.requestParamList()
    expect(state().params).toEqual([
      { name: 'BATT_CAPACITY', value: 5200, default: 3300, min: 50, max: 100000, mavType: INT16 },
      { name: 'RTL_ALT', value: 1500, default: 1500, min: -Infinity, max: Infinity, mavType: INT16 },
      { name: 'WPNAV_SPEED', value: 7.5, default: 10, min: -Infinity, max: Infinity, mavType: REAL32 },
    ])
    expect(state()).toMatchObject({ paramTotal: 3, loading: false, receivedIndices: new Set([0, 1, 2]) })
    const [client] = MavFtpClient.instances
    expect(client.target).toEqual([VEHICLE.sys, VEHICLE.comp])
    expect(client.reads).toEqual([[PARAM_PCK_WITH_DEFAULTS, true]])
    expect(client.destroyed).toBe(true)
    expect(service._paramFtp).toBeNull()
    expect(sent('PARAM_REQUEST_LIST')).toEqual([])
    expect(service._paramRecoveryTimer).toBeNull()
  })

  it('falls back to the file without defaults when the first read fails for another reason', async () => {
    const { service, state, MavFtpClient } = startWorld({ ftp: { [PARAM_PCK]: pack(THREE, { withDefaults: false }) } })
    await service.requestParamList()
    expect(MavFtpClient.instances[0].reads.map(([path]) => path)).toEqual([PARAM_PCK_WITH_DEFAULTS, PARAM_PCK])
    expect(console.warn.mock.calls).toEqual([
      ['[MAVFtp] param.pck?withdefaults=1 failed:', 'FTP open: file not found — ' + PARAM_PCK_WITH_DEFAULTS, '— trying without defaults'],
    ])
    expect(state().params.map((p) => [p.name, p.value, p.default])).toEqual([['BATT_CAPACITY', 5200, 5200], ['RTL_ALT', 1500, 1500], ['WPNAV_SPEED', 7.5, 7.5]])
    expect(sent('PARAM_REQUEST_LIST')).toEqual([])
  })

  const truncated = pack(THREE).slice(0, -3)
  it.each([
    ['the vehicle has no MAVLink FTP', { [PARAM_PCK_WITH_DEFAULTS]: new Error('FTP: timeout opcode 2') }, 1, []],
    ['neither file can be read', {}, 2, [
      ['[MAVFtp] param.pck?withdefaults=1 failed:', 'FTP open: file not found — ' + PARAM_PCK_WITH_DEFAULTS, '— trying without defaults'],
      ['[MAVFtp] param.pck failed:', 'FTP open: file not found — ' + PARAM_PCK],
    ]],
    ['the file is empty', { [PARAM_PCK_WITH_DEFAULTS]: new Uint8Array(0) }, 1, []],
    ['the file is not a pack', { [PARAM_PCK_WITH_DEFAULTS]: Uint8Array.from([1, 2, 3, 4, 5, 6, 7]) }, 1, [
      ['[paramPck] Invalid magic:', '0x201'], ['[MAVFtp] param.pck unpack failed or empty'],
    ]],
    ['the file holds no entry', { [PARAM_PCK_WITH_DEFAULTS]: pack([]) }, 1, [['[MAVFtp] param.pck unpack failed or empty']]],
    ['an entry has an unknown type', { [PARAM_PCK_WITH_DEFAULTS]: Uint8Array.from([...pack(THREE, { count: 4 }), 0x07, 0x00, 65]) }, 1, [
      ['[paramPck] Unknown type:', 7], ['[MAVFtp] param.pck unpack failed or empty'],
    ]],
    ['the file is cut inside its last entry', { [PARAM_PCK_WITH_DEFAULTS]: truncated }, 1, [
      ['[paramPck] Count mismatch: expected 3, got 2'],
      ['[MAVFtp] param.pck incomplete (2 of 3 parameters); fetching the list instead'],
    ]],
    ['the file holds fewer parameters than the vehicle has', { [PARAM_PCK_WITH_DEFAULTS]: pack(THREE, { total: 940 }) }, 1, [
      ['[MAVFtp] param.pck incomplete (3 of 940 parameters); fetching the list instead'],
    ]],
  ])('runs the list download when %s', async (_, ftp, reads, warnings) => {
    const { service, state, MavFtpClient } = startWorld({ ftp })
    await service.requestParamList()
    expect(MavFtpClient.instances[0].reads).toHaveLength(reads)
    expect(console.warn.mock.calls).toEqual(warnings)
    // Nothing of a damaged file stands in for the set.
    expect(state().params).toEqual([])
    expect(state().loading).toBe(true)
    expect(sent('PARAM_REQUEST_LIST')).toHaveLength(1)
    expect(service._paramRecoveryTimer).not.toBeNull()
  })

  it('logs an unexpected failure and runs the list download', async () => {
    const { service } = startWorld()
    installParamTransfer(service, {
      MavFtpClient: class { constructor() { throw new Error('no FTP here') } },
      activePlugin: () => ARDUPILOT,
      activeDevice: () => world.vehicles.activeDevice,
    })
    await service.requestParamList()
    expect(console.warn.mock.calls).toEqual([['[MAVFtp] Param download failed:', 'no FTP here']])
    expect(sent('PARAM_REQUEST_LIST')).toHaveLength(1)
  })

  it('goes straight to the list for a plugin that does not use MAVLink FTP', async () => {
    const { service, MavFtpClient } = startWorld({ plugin: PX4 })
    await service.requestParamList()
    expect(MavFtpClient.instances).toEqual([])
    expect(sent('PARAM_REQUEST_LIST')).toEqual([expect.objectContaining({ target_system: VEHICLE.sys, target_component: VEHICLE.comp })])
  })

  it('tries the pack when no plugin is active', async () => {
    const { service, state } = startWorld({ plugin: null, ftp: { [PARAM_PCK_WITH_DEFAULTS]: pack(THREE) } })
    // Without a plugin the service never sees a usable heartbeat's firmware, but the device exists.
    await service.requestParamList()
    expect(state().params).toHaveLength(3)
  })

  it('a newer download takes over: the older one stops without touching the set or asking for the list', async () => {
    const ftp = { [PARAM_PCK_WITH_DEFAULTS]: 'pending' }
    const { service, state, MavFtpClient } = startWorld({ ftp })
    const first = service.requestParamList()
    ftp[PARAM_PCK_WITH_DEFAULTS] = pack(THREE)
    const second = service.requestParamList()
    await Promise.all([first, second])
    const [older, newer] = MavFtpClient.instances
    expect(older.reads).toEqual([[PARAM_PCK_WITH_DEFAULTS, true]])
    expect([older.destroyed, newer.destroyed]).toEqual([true, true])
    expect(state().params).toHaveLength(3)
    expect(state().loading).toBe(false)
    expect(sent('PARAM_REQUEST_LIST')).toEqual([])
    expect(console.warn).not.toHaveBeenCalled()
  })

  it('stops quietly when the service stops during the read', async () => {
    const { service, MavFtpClient } = startWorld({ ftp: { [PARAM_PCK_WITH_DEFAULTS]: 'pending' } })
    const download = service.requestParamList()
    service.stop()
    await download
    expect(MavFtpClient.instances[0].reads).toHaveLength(1)
    expect(service._paramRecoveryTimer).toBeNull()
  })

  it('updates records it already has, defaults included, instead of adding them twice', async () => {
    const { service, state, value } = startWorld({ ftp: { [PARAM_PCK_WITH_DEFAULTS]: pack(THREE) } })
    value('RTL_ALT', 1200, 0, 3, INT16)
    value('BATT_CAPACITY', 5200, 1, 3, INT16)
    await service.requestParamList()
    expect(state().params.map((p) => [p.name, p.value, p.default])).toEqual([
      ['RTL_ALT', 1500, 1500], ['BATT_CAPACITY', 5200, 3300], ['WPNAV_SPEED', 7.5, 10],
    ])
  })
})

describe('list download and recovery', () => {
  const startList = (total, arrived) => {
    const w = startWorld({ plugin: PX4 })
    w.service.requestParamList()
    for (const i of arrived) w.value(`P${i}`, i, i, total)
    return w
  }
  const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i)

  it('asks a silent vehicle three times, 4 s apart, and gives up about 12 s after the first request', () => {
    const { service, state } = startList(0, [])
    const requestsAt = []
    for (let t = 1000; t <= 20000; t += 1000) {
      vi.advanceTimersByTime(1000)
      requestsAt.push([t, sent('PARAM_REQUEST_LIST').length, state().loading])
    }
    expect(requestsAt.filter(([, , loading]) => loading).at(-1)[0]).toBe(11000)
    expect(requestsAt.find(([t]) => t === 4000)[1]).toBe(2)
    expect(requestsAt.find(([t]) => t === 8000)[1]).toBe(3)
    expect(requestsAt.at(-1)[1]).toBe(3)
    expect(readIndices()).toEqual([])
    expect(service._paramRecoveryTimer).toBeNull()
  })

  it.each([
    ['80 of 100 arrived (75 % or more): the missing indices', 100, range(0, 80), [], range(80, 90)],
    ['the first 10 missing', 100, range(10, 100), [], range(0, 10)],
    ['scattered gaps, in ascending order', 100, range(0, 100).filter((i) => i % 9 !== 4), [], [4, 13, 22, 31, 40, 49, 58, 67, 76, 85]],
    ['the very last one', 100, range(0, 99), [], [99]],
    ['50 of 100 arrived: the whole list again', 100, range(0, 50), ['list'], []],
    ['one parameter of a set of one missing: the list again', 1, [], ['list'], []],
  ])('after 4 s of silence with %s', (_, total, arrived, lists, indices) => {
    const { state } = startList(total, arrived)
    vi.advanceTimersByTime(3999)
    expect(sent('PARAM_REQUEST_LIST')).toHaveLength(1)
    expect(readIndices()).toEqual([])
    vi.advanceTimersByTime(1)
    expect(sent('PARAM_REQUEST_LIST')).toHaveLength(1 + lists.length)
    expect(readIndices()).toEqual(indices)
    expect(state().paramOneByOne).toBe(indices.length > 0)
    if (indices.length) expect(sent('PARAM_REQUEST_READ').every((m) => text(m.param_id) === '')).toBe(true)
  })

  it('fills every gap ten at a time after two list retries, then stops', () => {
    const { service, state, value } = startList(30, [])
    vi.advanceTimersByTime(8000) // two silent retries
    expect(sent('PARAM_REQUEST_LIST')).toHaveLength(3)
    for (const i of range(0, 30).filter((i) => i % 2)) value(`P${i}`, i, i, 30)
    vi.advanceTimersByTime(4000)
    expect(readIndices()).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18])
    for (const i of readIndices()) value(`P${i}`, i, i, 30)
    vi.advanceTimersByTime(4000)
    expect(readIndices().slice(10)).toEqual([20, 22, 24, 26, 28])
    for (const i of [20, 22, 24, 26, 28]) value(`P${i}`, i, i, 30)
    expect(state().loading).toBe(false)
    vi.advanceTimersByTime(1000)
    expect(service._paramRecoveryTimer).toBeNull()
    vi.advanceTimersByTime(20000)
    expect([sent('PARAM_REQUEST_LIST').length, readIndices().length]).toEqual([3, 15])
    expect(state().params).toHaveLength(30)
  })

  it('keeps waiting while values keep coming, however slowly', () => {
    const { value } = startList(100, [])
    for (let i = 0; i < 100; i++) {
      vi.advanceTimersByTime(3000)
      value(`P${i}`, i, i, 100)
    }
    expect(sent('PARAM_REQUEST_LIST')).toHaveLength(1)
    expect(readIndices()).toEqual([])
  })

  it('a new download stops the recovery of the one before', async () => {
    const ftp = {}
    const { service, state, value } = startWorld({ ftp })
    await service.requestParamList()
    value('P0', 0, 0, 100)
    ftp[PARAM_PCK_WITH_DEFAULTS] = 'pending'
    service.requestParamList()
    vi.advanceTimersByTime(20000)
    expect(state().loading).toBe(true)
    expect([sent('PARAM_REQUEST_LIST').length, readIndices()]).toEqual([1, []])
  })
})

describe('PARAM_VALUE', () => {
  it('creates a record with the first value as default and the built-in bounds, and later only updates it', () => {
    const { state, value } = startWorld({ plugin: PX4 })
    value('MOT_SPIN_MIN', 0.15, 3, 10)
    value('MOT_SPIN_MIN', 0.12, 3, 10, INT16)
    expect(state().params).toEqual([{ name: 'MOT_SPIN_MIN', value: Math.fround(0.12), default: Math.fround(0.15), min: 0, max: 1, mavType: INT16 }])
    expect(state()).toMatchObject({ paramTotal: 10, loading: true, receivedIndices: new Set([3]) })
  })

  it('takes a full 16-character name without terminator', () => {
    const { state, value } = startWorld({ plugin: PX4 })
    value('COMPASS_PRIO1_ID', 97539, 0, 1, 6)
    expect(state().params[0].name).toBe('COMPASS_PRIO1_ID')
    expect(state().loading).toBe(false)
  })

  it('an echo with index 65535 updates the value but counts no index', () => {
    const { state, value } = startWorld({ plugin: PX4 })
    value('RTL_ALT', 1500, 0, 2, INT16)
    value('RTL_ALT', 2000, 65535, 2, INT16)
    expect(state().params[0].value).toBe(2000)
    expect(state().receivedIndices).toEqual(new Set([0]))
  })

  it('goes to the device that sent it', () => {
    const { link, vehicles, value } = startWorld({ plugin: PX4 })
    link.feed('HEARTBEAT', HEARTBEAT, { sys: 9 })
    value('RTL_ALT', 3000, 0, 1, INT16, { sys: 9 })
    expect(vehicles.activeDevice.paramState.params).toEqual([])
    expect(vehicles.getDevice(9, 1).paramState.params[0].value).toBe(3000)
  })

  it('does not overwrite a staged edit: the record keeps it, the store takes the value it replaces', () => {
    const { parameters, state, value } = startWorld({ plugin: PX4 })
    value('RTL_ALT', 1500, 0, 1, INT16)
    parameters.applyInlineEdit('RTL_ALT', '2500')
    value('RTL_ALT', 1800, 0, 1, INT16)
    expect(state().params[0].value).toBe(2500)
    expect(parameters.modifiedParams).toEqual({ RTL_ALT: 1800 })
  })
})

describe('writes', () => {
  it('sendParamSet and requestParam send one message with the name padded to 16', () => {
    const { service } = startWorld()
    service.sendParamSet('RTL_ALT', 1500, INT16)
    service.sendParamSet('WPNAV_SPEED', 7.5)
    service.requestParam('FRAME_CLASS')
    const [a, b, read] = world.link.messages()
    expect(a).toMatchObject({ name: 'PARAM_SET', target_system: 7, target_component: 1, param_value: 1500, param_type: INT16 })
    expect([...a.param_id]).toEqual([...'RTL_ALT'].map((c) => c.charCodeAt(0)).concat(Array(9).fill(0)))
    expect(b).toMatchObject({ param_type: REAL32, param_value: 7.5 })
    expect(read).toMatchObject({ name: 'PARAM_REQUEST_READ', param_index: -1, target_system: 7 })
    expect(text(read.param_id)).toBe('FRAME_CLASS')
    expect(world.service._pendingParamWrites.size).toBe(0)
  })

  it.each([
    ['with its own index', 'RTL_ALT', 1500, INT16, 1500, 4],
    ['with index 65535', 'RTL_ALT', 1500, INT16, 1500, 65535],
    ['an integer rounded', 'FLTMODE1', 5.4, 2, 5, 2],
    ['a REAL32 in single precision', 'ATC_RAT_RLL_P', 0.1, REAL32, Math.fround(0.1), 0],
  ])('confirms on the echo of the value as stored: %s', async (_, name, sentValue, type, echoed, index) => {
    const { service, value } = startWorld()
    const write = service.sendParamSetAck(name, sentValue, type)
    value(name, echoed, index, 10, type)
    expect(await state(write)).toEqual({ value: echoed })
    expect(service._pendingParamWrites.size).toBe(0)
  })

  it.each([
    ['clamped', 'FLTMODE1', 200, 2, 127, 'PARAM_SET rejected: FLTMODE1 (vehicle kept 127)'],
    ['kept the old value', 'RTL_ALT', 2000, INT16, 1500, 'PARAM_SET rejected: RTL_ALT (vehicle kept 1500)'],
    ['a nearby float', 'WPNAV_SPEED', 0.1, REAL32, 0.2, `PARAM_SET rejected: WPNAV_SPEED (vehicle kept ${Math.fround(0.2)})`],
  ])('rejects when the vehicle echoes another value (%s)', async (_, name, sentValue, type, echoed, message) => {
    const { service, value } = startWorld()
    const write = service.sendParamSetAck(name, sentValue, type)
    value(name, echoed, 0, 10, type)
    expect(await state(write)).toEqual({ error: message })
    expect(service._pendingParamWrites.size).toBe(0)
  })

  it('resends on silence every 700 ms and gives up 2800 ms after the first send', async () => {
    const { service } = startWorld()
    const write = service.sendParamSetAck('RTL_ALT', 1500, INT16)
    const sendsAt = (ms) => {
      vi.advanceTimersByTime(ms)
      return sent('PARAM_SET').length
    }
    expect([sendsAt(0), sendsAt(699), sendsAt(1), sendsAt(700), sendsAt(700)]).toEqual([1, 1, 2, 3, 4])
    expect(await state(write)).toBe('pending')
    vi.advanceTimersByTime(700)
    expect(await state(write)).toEqual({ error: 'PARAM_SET timeout: RTL_ALT' })
    vi.advanceTimersByTime(5000)
    expect(sent('PARAM_SET')).toHaveLength(4)
    expect(sent('PARAM_SET').every((m) => m.param_value === 1500 && text(m.param_id) === 'RTL_ALT')).toBe(true)
  })

  it('honours its own time-out and resend count, and an echo after resends still confirms', async () => {
    const { service, value } = startWorld()
    const write = service.sendParamSetAck('RTL_ALT', 1500, INT16, { timeoutMs: 100, retries: 1 })
    vi.advanceTimersByTime(150)
    value('RTL_ALT', 1500, 3, 10, INT16)
    expect(await state(write)).toEqual({ value: 1500 })
    vi.advanceTimersByTime(1000)
    expect(sent('PARAM_SET')).toHaveLength(2)
  })

  it('a second write of one name cancels the first, whose timer then leaves the second alone', async () => {
    const { service, value } = startWorld()
    const first = service.sendParamSetAck('RTL_ALT', 1500, INT16)
    vi.advanceTimersByTime(300)
    const second = service.sendParamSetAck('RTL_ALT', 1600, INT16)
    expect(await state(first)).toEqual({ error: 'PARAM_SET canceled: RTL_ALT' })
    vi.advanceTimersByTime(600)
    expect(service._pendingParamWrites.has('RTL_ALT')).toBe(true)
    value('RTL_ALT', 1600, 3, 10, INT16)
    expect(await state(second)).toEqual({ value: 1600 })
  })

  it('writes of different names run side by side', async () => {
    const { service, value } = startWorld()
    const a = service.sendParamSetAck('RTL_ALT', 1500, INT16)
    const b = service.sendParamSetAck('RTL_SPEED', 500, INT16)
    value('RTL_SPEED', 500, 1, 10, INT16)
    expect([await state(a), await state(b)]).toEqual(['pending', { value: 500 }])
  })

  it('is not settled by another vehicle that has a parameter of the same name', async () => {
    const { service, link, value } = startWorld()
    link.feed('HEARTBEAT', HEARTBEAT, { sys: 9 })
    const write = service.sendParamSetAck('RTL_ALT', 1500, INT16)
    value('RTL_ALT', 900, 0, 10, INT16, { sys: 9 })
    expect(await state(write)).toBe('pending')
    value('RTL_ALT', 1500, 0, 10, INT16)
    expect(await state(write)).toEqual({ value: 1500 })
  })

  it('goes to the vehicle it was given and is settled only by that vehicle, whichever is active', async () => {
    const { service, link, value } = startWorld()
    link.feed('HEARTBEAT', HEARTBEAT, { sys: 9 })
    const write = service.sendParamSetAck('RTL_ALT', 1500, INT16, { target: { target_system: 9, target_component: 1 } })
    expect(sent('PARAM_SET').map((m) => m.target_system)).toEqual([9])
    value('RTL_ALT', 1500, 0, 10, INT16)
    expect(await state(write)).toBe('pending')
    value('RTL_ALT', 1500, 0, 10, INT16, { sys: 9 })
    expect(await state(write)).toEqual({ value: 1500 })
  })

  it('is not cancelled by the service stopping; it times out', async () => {
    const { service } = startWorld()
    const write = service.sendParamSetAck('RTL_ALT', 1500, INT16)
    service.stop()
    vi.advanceTimersByTime(2800)
    expect(await state(write)).toEqual({ error: 'PARAM_SET timeout: RTL_ALT' })
  })
})
