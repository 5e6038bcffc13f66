import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { constants, openSync } from 'node:fs'
import { connect } from 'node:net'
import { createInterface } from 'node:readline'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import tty from 'node:tty'
import { fileURLToPath } from 'node:url'

import { hasPtyBridge } from '../relay/pty.mjs'
import { channelPair } from '../relay/relay.mjs'
import { MSP, codeOf } from './codes.mjs'
import { defaultState, settingValue, startFc } from './fc.mjs'
import { ERROR, FrameParser, REPLY, REQUEST, crc8DvbS2, encodeFrame } from './framing.mjs'

const FC_CLI = fileURLToPath(new URL('./fc.mjs', import.meta.url))

// A bare MSP client: sends requests, keeps every byte and frame that comes back.
async function connectClient({ transport, port, path, channel }) {
  const frames = []
  const waiters = new Set()
  let raw = Buffer.alloc(0)
  const parser = new FrameParser((frame) => {
    frames.push(frame)
    for (const wake of waiters) wake()
  })
  const wire = await WIRES[transport]({ port, path, channel }, (bytes) => {
    raw = Buffer.concat([raw, bytes])
    parser.push(bytes)
  })
  const client = {
    frames,
    get raw() { return raw },
    closed: wire.closed,
    sendBytes: (bytes) => wire.send(Buffer.from(bytes)),
    send(code, payload = [], { version = 2 } = {}) {
      wire.send(encodeFrame({ version, direction: REQUEST, code: codeOf(code), payload }))
    },
    // The first frame of the code from `since` on.
    next(code, { since = 0, timeoutMs = 2000 } = {}) {
      const wanted = codeOf(code)
      const find = () => frames.slice(since).find((f) => f.code === wanted)
      return new Promise((resolve, reject) => {
        const wake = () => {
          const frame = find()
          if (!frame) return
          waiters.delete(wake)
          clearTimeout(timer)
          resolve(frame)
        }
        const timer = setTimeout(() => {
          waiters.delete(wake)
          reject(new Error(`no reply to ${code} within ${timeoutMs} ms`))
        }, timeoutMs)
        waiters.add(wake)
        wake()
      })
    },
    request(code, payload = [], options = {}) {
      const since = frames.length
      client.send(code, payload, options)
      return client.next(code, { since, timeoutMs: options.timeoutMs })
    },
    close: () => wire.close(),
  }
  return client
}

const WIRES = {
  async tcp({ port }, onBytes) {
    const socket = connect(port, '127.0.0.1')
    socket.on('data', onBytes)
    await new Promise((resolve, reject) => {
      socket.once('connect', resolve)
      socket.once('error', reject)
    })
    socket.on('error', () => {})
    const closed = once(socket, 'close')
    return { closed, send: (bytes) => socket.write(bytes), close: () => { socket.destroy(); return closed } }
  },
  async pty({ path }, onBytes) {
    const open = () => openSync(path, constants.O_RDWR | constants.O_NOCTTY)
    const input = new tty.ReadStream(open())
    const output = new tty.WriteStream(open())
    input.on('data', onBytes)
    return {
      send: (bytes) => output.write(bytes),
      close: async () => {
        input.destroy()
        output.destroy()
      },
    }
  },
  async stream({ channel }, onBytes) {
    channel.onData(onBytes)
    return { send: (bytes) => channel.send(bytes), close: async () => channel.offData(onBytes) }
  },
}

// A controller and one client on the transport; stream runs both ends in this process.
async function session(transport, options = {}) {
  const [clientEnd, fcEnd] = channelPair()
  const fc = await startFc({ transport, ...(transport === 'stream' ? { channel: fcEnd } : {}), ...options })
  const client = await connectClient({ transport, port: fc.address.port, path: fc.path, channel: clientEnd })
  return {
    fc,
    client,
    close: async () => {
      await client.close()
      await fc.close()
    },
  }
}

const seq = (n, from = 1) => Array.from({ length: n }, (_, i) => (from + i) & 0xff)
const u16 = (...values) => values.flatMap((v) => [v & 0xff, (v >> 8) & 0xff])
const u32 = (...values) => values.flatMap((v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff])
const bytesOf = (frame) => [...frame.payload]
const xor = (bytes) => bytes.reduce((a, b) => a ^ b, 0)

describe('MSP framing', () => {
  it('computes CRC-8/DVB-S2 as published (check value of "123456789" is 0xBC)', () => {
    assert.equal(crc8DvbS2(Buffer.from('123456789')), 0xbc)
  })

  it('frames the requests for code 1 as the protocol writes them', () => {
    assert.deepEqual([...encodeFrame({ version: 2, direction: REQUEST, code: 1 })], [0x24, 0x58, 0x3c, 0x00, 0x01, 0x00, 0x00, 0x00, 0x45])
    assert.deepEqual([...encodeFrame({ version: 1, direction: REQUEST, code: 1 })], [0x24, 0x4d, 0x3c, 0x00, 0x01, 0x01])
  })

  it('writes a v1 payload of 255 bytes or more as a jumbo frame whose checksum covers 255 and the size', () => {
    const frame = encodeFrame({ version: 1, direction: REPLY, code: 71, payload: Buffer.alloc(300) })
    assert.deepEqual([...frame.subarray(0, 7)], [0x24, 0x4d, 0x3e, 0xff, 71, 0x2c, 0x01])
    assert.equal(frame.length, 7 + 300 + 1)
    assert.equal(frame.at(-1), 0xff ^ 71 ^ 0x2c ^ 0x01)
  })

  it('parses across garbage and split blocks, and flags a frame with a bad checksum without losing the next', () => {
    const got = []
    const parser = new FrameParser((f) => got.push([f.version, f.code, f.ok, [...f.payload]]))
    const good = encodeFrame({ version: 2, direction: REPLY, code: 8208, payload: [1, 2, 3] })
    const bad = Buffer.from(encodeFrame({ version: 1, direction: REPLY, code: 108, payload: [9] }))
    bad[bad.length - 1] ^= 0xff
    const jumbo = encodeFrame({ version: 1, direction: REPLY, code: 71, payload: Buffer.alloc(260, 7) })
    const stream = Buffer.concat([Buffer.from([0x00, 0x4d, 0x24, 0x01]), good, bad, Buffer.from('noise'), jumbo])
    for (let i = 0; i < stream.length; i += 5) parser.push(stream.subarray(i, i + 5))
    assert.deepEqual(got, [[2, 8208, true, [1, 2, 3]], [1, 108, false, [9]], [1, 71, true, Array(260).fill(7)]])
  })
})

const TRANSPORTS = [
  { transport: 'tcp' },
  { transport: 'stream' },
  { transport: 'pty', skip: !hasPtyBridge() && 'python3 with pty is not available' },
]

const UNANSWERED = [
  { what: 'a v1 code nobody defined', version: 1, code: 255 },
  { what: 'a known v1 code the controller does not support', version: 1, code: MSP.MSP_STATUS },
  { what: 'a v2 code nobody defined', version: 2, code: 0x7777 },
  { what: 'a known v2 code the controller does not support', version: 2, code: MSP.MSP2_INAV_FWUPDT_PREPARE },
]

for (const { transport, skip } of TRANSPORTS) {
  describe(`test flight controller over ${transport}`, { skip, timeout: 20000 }, () => {
    let s
    before(async () => { s = await session(transport) })
    after(() => s?.close())

    it('answers in the version of the request, with the right checksum', async () => {
      const v1 = await s.client.request('MSP_API_VERSION', [], { version: 1 })
      const v2 = await s.client.request('MSP_API_VERSION', [], { version: 2 })
      const body = [0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x02, 0x05]
      assert.deepEqual(s.client.raw.subarray(0, 9).toJSON().data, [0x24, 0x4d, 0x3e, 0x03, 0x01, 0x00, 0x02, 0x05, 0x05])
      assert.deepEqual(s.client.raw.subarray(9, 21).toJSON().data, [0x24, 0x58, 0x3e, ...body, crc8DvbS2(body)])
      assert.deepEqual([v1.version, v2.version, v1.ok, v2.ok], [1, 2, true, true])
    })

    for (const c of UNANSWERED) {
      it(`answers ${c.what} with an empty error reply`, async () => {
        const reply = await s.client.request(c.code, [], { version: c.version })
        assert.deepEqual([reply.version, reply.direction, reply.code, reply.payload.length, reply.ok], [c.version, ERROR, c.code, 0, true])
      })
    }

    it('ignores a request with a bad checksum and answers the next one', async () => {
      const since = s.client.frames.length
      const bad = Buffer.from(encodeFrame({ version: 2, direction: REQUEST, code: MSP.MSP_ATTITUDE }))
      bad[bad.length - 1] ^= 0x01
      const before = s.fc.stats().badChecksum
      s.client.sendBytes(bad)
      const reply = await s.client.request('MSP_FC_VARIANT')
      assert.equal(reply.payload.toString(), 'INAV')
      assert.deepEqual(s.client.frames.slice(since).map((f) => f.code), [MSP.MSP_FC_VARIANT])
      assert.equal(s.fc.stats().badChecksum, before + 1)
    })
  })
}

// Every code the program decodes, with its request payload where it is an indexed read, and the
// reply's size (exact, or a multiple of one record) from its layout.
const REPLY_SIZES = [
  ['MSP_API_VERSION', 3], ['MSP_FC_VARIANT', 4], ['MSP_FC_VERSION', 3], ['MSP_BOARD_INFO', 4 + 2 + 3 + 13],
  ['MSP_BUILD_INFO', 26], ['MSP_NAME', 6], ['MSP_BOXIDS', { record: 1 }],
  ['MSPV2_INAV_STATUS', 26], ['MSPV2_INAV_ANALOG', 24], ['MSP_ANALOG', 7], ['MSP_SENSOR_STATUS', 9],
  ['MSP_ACTIVEBOXES', 12], ['MSP_RAW_GPS', 18], ['MSP_COMP_GPS', 5], ['MSP_GPSSTATISTICS', 24], ['MSP_ATTITUDE', 6],
  ['MSP_ALTITUDE', 10], ['MSP2_ADSB_VEHICLE_LIST', 10 + 9 + 21],
  ['MSP_RAW_IMU', 18], ['MSP_SONAR', 4], ['MSPV2_INAV_AIR_SPEED', 4], ['MSP2_INAV_TEMPERATURES', 16], ['MSP_DEBUG', 8],
  ['MSP2_INAV_DEBUG', 32], ['MSP_DEBUGMSG', { record: 1 }], ['MSP_SERVO', { record: 2 }], ['MSP_MOTOR', { record: 2 }],
  ['MSP_RC', { record: 2 }],
  ['MSP_FEATURE', 4], ['MSP2_CF_SERIAL_CONFIG', { record: 9 }], ['MSPV2_INAV_MISC', 41], ['MSP_CALIBRATION_DATA', 27],
  ['MSP_SENSOR_CONFIG', 6], ['MSP_SENSOR_ALIGNMENT', 4], ['MSP_BOARD_ALIGNMENT', 6], ['MSP_CURRENT_METER_CONFIG', 7],
  ['MSP_VTX_CONFIG', 7], ['MSP_ACC_TRIM', 4], ['MSP_FAILSAFE_CONFIG', 20], ['MSP_RX_MAP', { record: 1 }],
  ['MSP_RX_CONFIG', 24], ['MSP_RC_DEADBAND', 5], ['MSP_3D', 6], ['MSP_ADVANCED_CONFIG', 9], ['MSP_SDCARD_SUMMARY', 11],
  ['MSP2_BLACKBOX_CONFIG', 10], ['MSP_DATAFLASH_SUMMARY', 13], ['MSP_MODE_RANGES', { record: 4 }],
  ['MSP_ADJUSTMENT_RANGES', { record: 6 }],
  ['MSP2_INAV_MIXER', 9], ['MSP2_INAV_SERVO_MIXER', { record: 6 }], ['MSP2_COMMON_MOTOR_MIXER', { record: 8 }],
  ['MSP2_INAV_SERVO_CONFIG', { record: 7 }], ['MSPV2_INAV_OUTPUT_MAPPING_EXT2', { record: 6 }],
  ['MSP2_INAV_TIMER_OUTPUT_MODE', { record: 2 }],
  ['MSP2_INAV_LOGIC_CONDITIONS', { record: 14 }], ['MSP2_INAV_LOGIC_CONDITIONS_SINGLE', 14, [0]],
  ['MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', 8], ['MSP2_INAV_LOGIC_CONDITIONS_STATUS', { record: 4 }],
  ['MSP2_INAV_GVAR_STATUS', { record: 4 }], ['MSP2_INAV_PROGRAMMING_PID', { record: 19 }],
  ['MSP2_INAV_PROGRAMMING_PID_STATUS', { record: 4 }],
  ['MSP2_PID', 44], ['MSP_PID_ADVANCED', 17], ['MSP_RC_TUNING', 11], ['MSPV2_INAV_RATE_PROFILE', 15],
  ['MSP2_INAV_RATE_DYNAMICS', 6], ['MSP2_INAV_EZ_TUNE', 11],
  ['MSP_WP_GETINFO', 4], ['MSP_WP', 21, [1]], ['MSP2_INAV_SAFEHOME', 10, [0]], ['MSP2_INAV_FW_APPROACH', 15, [16]],
  ['MSP2_INAV_GEOZONE', 14, [0]], ['MSP2_INAV_GEOZONE_VERTEX', 14, [0, 0]],
  ['MSP2_INAV_OSD_LAYOUTS', 2], ['MSP2_INAV_OSD_LAYOUTS', 140, [3]], ['MSP2_INAV_OSD_ALARMS', 28],
  ['MSP2_INAV_OSD_PREFERENCES', 9], ['MSP2_INAV_CUSTOM_OSD_ELEMENTS', 3], ['MSP2_INAV_CUSTOM_OSD_ELEMENT', 3 * 3 + 3 + 16, [7]],
  ['MSP2_INAV_LED_STRIP_CONFIG_EX', { record: 5 }], ['MSP_LED_COLORS', { record: 4 }], ['MSP_LED_STRIP_MODECOLOR', { record: 3 }],
]

describe('test flight controller replies', { timeout: 20000 }, () => {
  let s
  before(async () => {
    s = await session('stream')
    // A mission, a circular zone and an aircraft nearby, so that the indexed reads have something.
    s.fc.state.mission.waypoints.push({ action: 1, lat: 473977418, lon: 85455938, alt: 5000, p1: 0, p2: 0, p3: 0, flag: 0xa5 })
    s.fc.state.geozones[0] = {
      type: 1, shape: 0, minAltitude: 0, maxAltitude: 12000, isSeaLevelRef: 0, fenceAction: 1, vertexCount: 2,
      vertices: [{ lat: 473977418, lon: 85455938, radius: 50000 }],
    }
    s.fc.state.adsb.vehicles.push({ callsign: 'DLH4AB', icao: 0x3c6444, lat: 474000000, lon: 85500000, altCM: 300000, heading: 90, tslc: 1, emitterType: 3, ttl: 10 })
  })
  after(() => s?.close())

  for (const [name, size, request = []] of REPLY_SIZES) {
    it(`answers ${name}${request.length ? ` ${JSON.stringify(request)}` : ''} in its layout's size`, async () => {
      const reply = await s.client.request(name, request)
      assert.equal(reply.direction, REPLY, `${name} was refused`)
      if (typeof size === 'number') assert.equal(reply.payload.length, size)
      else assert.ok(reply.payload.length > 0 && reply.payload.length % size.record === 0, `${reply.payload.length} bytes`)
    })
  }

  it('puts each field where its layout says', async () => {
    const status = await s.client.request('MSPV2_INAV_STATUS')
    s.fc.setState({ profiles: { control: 2, battery: 1, mixer: 1 }, status: { armingFlags: 4, activeModes: [0, 3] } })
    const armed = await s.client.request('MSPV2_INAV_STATUS')
    assert.deepEqual(bytesOf(status).slice(0, 13), [...u16(1000, 0, 15, 12), 0x00, ...u32(0)])
    assert.deepEqual(bytesOf(armed).slice(8, 13), [0x12, ...u32(4)])
    assert.equal(armed.payload.at(-1), 1)
    // Modes 0 and 3 sit at positions 0 and 3 of the mode list.
    assert.deepEqual(bytesOf(await s.client.request('MSP_ACTIVEBOXES')), u32(0b1001, 0, 0))
    assert.deepEqual(bytesOf(await s.client.request('MSP_ANALOG')), [162, ...u16(120, 870, 350)])
    assert.deepEqual(bytesOf(await s.client.request('MSP_ATTITUDE')), u16(15, -20, 90))
    assert.deepEqual(bytesOf(await s.client.request('MSP_FC_VERSION')), [8, 0, 0])
    assert.equal((await s.client.request('MSP_BOARD_INFO')).payload.toString('latin1', 9), 'PELLAN_TESTF7')
    // Four motor rules of quad X and no servo rules.
    assert.deepEqual(bytesOf(await s.client.request('MSP2_INAV_MIXER')).slice(7), [4, 0])
  })

  it('sends a v1 reply of 255 bytes or more as a jumbo frame with the flash bytes asked for', async () => {
    const start = s.client.raw.length
    const reply = await s.client.request('MSP_DATAFLASH_READ', [...u32(100), ...u16(300)], { version: 1 })
    const raw = s.client.raw.subarray(start)
    assert.deepEqual([...raw.subarray(0, 7)], [0x24, 0x4d, 0x3e, 0xff, 71, 0x30, 0x01])
    assert.equal(raw.at(-1), xor(raw.subarray(3, -1)))
    assert.deepEqual(bytesOf(reply).slice(0, 4), u32(100))
    assert.deepEqual(bytesOf(reply).slice(4), Array.from({ length: 300 }, (_, i) => (7 * (100 + i) + 3) & 0xff))
  })

  it('takes a v1 jumbo request', async () => {
    const reply = await s.client.request('MSP_OSD_CHAR_WRITE', Buffer.alloc(300, 1), { version: 1 })
    assert.deepEqual([reply.direction, reply.payload.length], [REPLY, 0])
    assert.equal(s.fc.requests({ code: 'MSP_OSD_CHAR_WRITE' }).at(-1).payload.length, 300)
  })

  it('reads flash only up to its used size', async () => {
    const reply = await s.client.request('MSP_DATAFLASH_READ', [...u32(19990), ...u16(4096)])
    assert.equal(reply.payload.length, 4 + 10)
  })
})

// Writes answered with an empty reply and read back. Each case starts from a fresh controller.
// Defaults: writes [[write, payload]]; expect the last payload; read at byte `at` (negative: from
// the end) of the reply to `read`.
const WRITE_CASES = [
  { write: 'MSPV2_INAV_SET_MISC', payload: seq(41), read: 'MSPV2_INAV_MISC', check: (s) => assert.deepEqual(
    [s.misc.midrc, s.misc.gpsUbxSbas, s.misc.vbatMinCellVoltage, s.misc.batteryCapacityCritical, s.misc.batteryCapacityUnit],
    [0x0201, 13, 0x1817, 0x28272625, 41]) },
  { write: 'MSP_SET_RC_TUNING', payload: seq(11), read: 'MSP_RC_TUNING', check: (s) => assert.deepEqual([s.rcTuning.tpaBreakpoint, s.rcTuning.rcYawExpo], [0x0a09, 11]) },
  { write: 'MSPV2_INAV_SET_RATE_PROFILE', payload: seq(15), read: 'MSPV2_INAV_RATE_PROFILE', check: (s) => assert.deepEqual([s.rcTuning.tpaBreakpoint, s.rcTuning.rollRate, s.rcTuning.manualYawRate], [0x0504, 8, 15]) },
  { write: 'MSP_SET_PID_ADVANCED', payload: [1, 2, 3, 4, 5, 6, 0, 0, 0, 10, 11, 12, 0, 14, 15, 16, 17], read: 'MSP_PID_ADVANCED', check: (s) => assert.deepEqual(
    [s.pidAdvanced.dtermSetpointWeight, s.pidAdvanced.pidSumLimit, s.pidAdvanced.axisAccelerationLimitYaw], [10, 0x0c0b, 0x1110]) },
  { write: 'MSP_SET_FAILSAFE_CONFIG', payload: seq(20), read: 'MSP_FAILSAFE_CONFIG', check: (s) => assert.deepEqual([s.failsafe.procedure, s.failsafe.minDistanceProcedure], [8, 20]) },
  { write: 'MSP_SET_RX_CONFIG', payload: [...seq(12), 0, 0, 0, 0, ...seq(6, 17), 0, 24], read: 'MSP_RX_CONFIG', check: (s) => assert.deepEqual([s.rxConfig.spirxId, s.rxConfig.receiverType], [0x15141312, 24]) },
  { write: 'MSP_SET_ADVANCED_CONFIG', payload: seq(9), read: 'MSP_ADVANCED_CONFIG' },
  { write: 'MSP_SET_3D', payload: u16(1400, 1520, 1450), read: 'MSP_3D' },
  { write: 'MSP_SET_RC_DEADBAND', payload: [3, 4, 20, ...u16(40)], read: 'MSP_RC_DEADBAND', check: (s) => assert.equal(s.rcDeadband.deadbandThrottle, 40) },
  { write: 'MSP_SET_SENSOR_ALIGNMENT', payload: [1, 2, 3, 4], read: 'MSP_SENSOR_ALIGNMENT' },
  { write: 'MSP_SET_BOARD_ALIGNMENT', payload: u16(-200, 15, 1800), read: 'MSP_BOARD_ALIGNMENT', check: (s) => assert.equal(s.boardAlignment.roll, -200) },
  { write: 'MSP_SET_CURRENT_METER_CONFIG', payload: seq(7), read: 'MSP_CURRENT_METER_CONFIG' },
  { write: 'MSP_SET_ACC_TRIM', payload: u16(-3, 5), read: 'MSP_ACC_TRIM' },
  { write: 'MSP2_INAV_SET_RATE_DYNAMICS', payload: seq(6), read: 'MSP2_INAV_RATE_DYNAMICS' },
  { write: 'MSP2_INAV_EZ_TUNE_SET', payload: seq(11), read: 'MSP2_INAV_EZ_TUNE' },
  { write: 'MSP_SET_FEATURE', payload: u32(0x80000080), read: 'MSP_FEATURE', check: (s) => assert.equal(s.features, 0x80000080) },
  { write: 'MSP2_SET_PID', payload: seq(44), read: 'MSP2_PID', check: (s) => assert.deepEqual(s.pids[10], [41, 42, 43, 44]) },
  { write: 'MSP_SET_CALIBRATION_DATA', payload: seq(26), read: 'MSP_CALIBRATION_DATA', at: 1, check: (s) => assert.equal(s.calibration.opflowScale, 0x1413) },
  { write: 'MSP2_SET_BLACKBOX_CONFIG', payload: seq(9), read: 'MSP2_BLACKBOX_CONFIG', at: 1 },
  { write: 'MSP2_INAV_SET_MIXER', payload: [0xff, 2, 1, 1, 1, 14, 0, 0, 0], read: 'MSP2_INAV_MIXER', expect: [0xff, 2, 1, 1, 1, 14, 0],
    check: (s) => assert.deepEqual([s.mixer.yawMotorDirection, s.mixer.platformType, s.mixer.appliedMixerPreset], [-1, 1, 14]) },
  { write: 'MSP2_INAV_OSD_SET_ALARMS', payload: [...seq(28), 0], read: 'MSP2_INAV_OSD_ALARMS', expect: seq(28) },
  { what: 'OSD preferences of INAV 8 without the adsb warning style', write: 'MSP2_INAV_OSD_SET_PREFERENCES', payload: seq(9), read: 'MSP2_INAV_OSD_PREFERENCES' },
  { what: 'OSD preferences of INAV 9 with it', state: { identity: { version: '9.0.0' } }, write: 'MSP2_INAV_OSD_SET_PREFERENCES', payload: seq(10), read: 'MSP2_INAV_OSD_PREFERENCES' },
  { what: 'a VTX band and channel as one word', write: 'MSP_SET_VTX_CONFIG', payload: [...u16(10), 2, 0, 1], read: 'MSP_VTX_CONFIG', expect: [3, 2, 3, 2, 0, 0, 1] },
  { what: 'a VTX word without a band', write: 'MSP_SET_VTX_CONFIG', payload: [...u16(6000), 1, 0, 0], read: 'MSP_VTX_CONFIG', at: 1, expect: [0] },
  { write: 'MSP_SET_MODE_RANGE', payload: [5, 12, 2, 16, 32], read: 'MSP_MODE_RANGES', at: 20, expect: [12, 2, 16, 32] },
  { write: 'MSP_SET_ADJUSTMENT_RANGE', payload: [3, ...seq(6)], read: 'MSP_ADJUSTMENT_RANGES', at: 18, expect: seq(6) },
  { write: 'MSP2_INAV_SET_SERVO_MIXER', payload: [2, 1, 0, 0xce, 0xff, 0, 255], read: 'MSP2_INAV_SERVO_MIXER', at: 12, expect: [1, 0, 0xce, 0xff, 0, 255],
    check: (s) => assert.deepEqual([s.servoMixer[2].rate, s.servoMixer[2].condition], [-50, -1]) },
  { write: 'MSP2_COMMON_SET_MOTOR_MIXER', payload: [4, ...u16(3000, 1000, 2500, 2000)], read: 'MSP2_COMMON_MOTOR_MIXER', at: 32, expect: u16(3000, 1000, 2500, 2000) },
  { what: 'motor count from the rules', write: 'MSP2_COMMON_SET_MOTOR_MIXER', payload: [4, ...u16(3000, 1000, 2500, 2000)], read: 'MSP2_INAV_MIXER', at: 7, expect: [5] },
  { write: 'MSP2_INAV_SET_SERVO_CONFIG', payload: [1, ...seq(7)], read: 'MSP2_INAV_SERVO_CONFIG', at: 7, expect: seq(7) },
  { write: 'MSP2_INAV_SET_LOGIC_CONDITIONS', payload: [7, 1, 255, 3, 1, ...u32(-5), 2, ...u32(70000), 0], read: ['MSP2_INAV_LOGIC_CONDITIONS_SINGLE', [7]],
    expect: [1, 255, 3, 1, ...u32(-5), 2, ...u32(70000), 0] },
  { what: 'configured logic conditions', write: 'MSP2_INAV_SET_LOGIC_CONDITIONS', payload: [33, 1, 255, 3, 1, ...u32(0), 0, ...u32(0), 0],
    read: 'MSP2_INAV_LOGIC_CONDITIONS_CONFIGURED', expect: u32(0, 2) },
  { write: 'MSP2_INAV_SET_PROGRAMMING_PID', payload: [2, ...seq(19)], read: 'MSP2_INAV_PROGRAMMING_PID', at: 38, expect: seq(19) },
  { write: 'MSP2_INAV_SET_SAFEHOME', payload: [3, 1, ...u32(473977418, 85455938)], read: ['MSP2_INAV_SAFEHOME', [3]] },
  { write: 'MSP2_INAV_SET_FW_APPROACH', payload: [16, ...seq(14)], read: ['MSP2_INAV_FW_APPROACH', [16]] },
  { write: 'MSP_SET_WP', payload: [1, ...seq(20)], read: ['MSP_WP', [1]] },
  { what: 'a mission that ends with the last-waypoint flag', writes: [['MSP_SET_WP', [1, ...seq(19), 0]], ['MSP_SET_WP', [2, ...seq(19), 0xa5]]],
    read: 'MSP_WP_GETINFO', expect: [0, 120, 1, 2] },
  { what: 'a mission saved and loaded again', writes: [['MSP_SET_WP', [1, ...seq(20)]], ['MSP_WP_MISSION_SAVE', [0]], ['MSP_SET_WP', [1, ...seq(20, 50)]],
    ['MSP_WP_MISSION_LOAD', [0]]], read: ['MSP_WP', [1]], expect: [1, ...seq(20)] },
  { write: 'MSP2_INAV_SET_GEOZONE', payload: [4, 1, 1, ...u32(0, 12000), 0, 2, 3], read: ['MSP2_INAV_GEOZONE', [4]] },
  { what: 'a circular zone and its centre', writes: [['MSP2_INAV_SET_GEOZONE', [0, 0, 0, ...u32(0, 10000), 0, 1, 2]],
    ['MSP2_INAV_SET_GEOZONE_VERTICE', [0, 0, ...u32(473977418, 85455938, 25000)]]], read: ['MSP2_INAV_GEOZONE_VERTEX', [0, 0]] },
  { write: 'MSP2_INAV_OSD_SET_LAYOUT_ITEM', payload: [1, 5, 0x41, 0x20], read: ['MSP2_INAV_OSD_LAYOUTS', [1]], at: 10, expect: [0x41, 0x20] },
  { write: 'MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS', payload: [2, 1, 5, 0, 2, 6, 0, 0, 0, 0, 1, 3, 0, ...Buffer.from('HELLO'), ...Array(11).fill(0)],
    read: ['MSP2_INAV_CUSTOM_OSD_ELEMENT', [2]], expect: [1, 5, 0, 2, 6, 0, 0, 0, 0, 1, 3, 0, ...Buffer.from('HELLO'), ...Array(11).fill(0)] },
  { write: 'MSP2_INAV_SET_LED_STRIP_CONFIG_EX', payload: [3, 0x32, 0x01, 0x21, 0x15, 0x05], read: 'MSP2_INAV_LED_STRIP_CONFIG_EX', at: 15, expect: [0x32, 0x01, 0x21, 0x15, 0x05] },
  { write: 'MSP_SET_LED_COLORS', payload: seq(64), read: 'MSP_LED_COLORS' },
  { write: 'MSP_SET_LED_STRIP_MODECOLOR', payload: [2, 3, 9], read: 'MSP_LED_STRIP_MODECOLOR', at: 45 },
  { write: 'MSP2_INAV_SET_TIMER_OUTPUT_MODE', payload: [3, 2], read: 'MSP2_INAV_TIMER_OUTPUT_MODE', at: 4 },
  { write: 'MSP2_SET_CF_SERIAL_CONFIG', payload: [1, ...u32(2), 8, 9, 0, 0], read: 'MSP2_CF_SERIAL_CONFIG', at: 18 },
  { write: 'MSP_SET_RX_MAP', payload: [1, 0, 2, 3], read: 'MSP_RX_MAP' },
  { write: 'MSP_SET_RAW_RC', payload: u16(1500, 2000), read: 'MSP_RC', state: { rxConfig: { receiverType: 2 } } },
  { write: 'MSP_SET_MOTOR', payload: u16(1100, 1200, 1300, 1400, 1000, 1000, 1000, 1000), read: 'MSP_MOTOR' },
  { write: 'MSP_SELECT_SETTING', payload: [2], read: 'MSPV2_INAV_STATUS', at: 8, expect: [0x02] },
  { write: 'MSP2_INAV_SELECT_BATTERY_PROFILE', payload: [1], read: 'MSPV2_INAV_STATUS', at: 8, expect: [0x10] },
  { write: 'MSP2_INAV_SELECT_MIXER_PROFILE', payload: [1], read: 'MSPV2_INAV_STATUS', at: -1, expect: [1] },
  { write: 'MSP_DATAFLASH_ERASE', payload: [], read: 'MSP_DATAFLASH_SUMMARY', at: 9, expect: u32(0) },
  { what: 'PIDs back to their defaults', writes: [['MSP2_SET_PID', Array(44).fill(9)], ['MSP_SET_RESET_CURR_PID', []]], read: 'MSP2_PID', at: 0, expect: [40, 30, 23, 60] },
]

describe('test flight controller writes', { timeout: 30000 }, () => {
  for (const c of WRITE_CASES) {
    const writes = c.writes ?? [[c.write, c.payload]]
    it(`applies ${c.what ?? c.write} and reads it back`, async () => {
      const s = await session('stream', { state: c.state })
      try {
        for (const [code, payload] of writes) {
          const ack = await s.client.request(code, payload)
          assert.deepEqual([ack.direction, ack.payload.length], [REPLY, 0], `${code} was not taken`)
        }
        const [read, request = []] = [].concat(c.read)
        const reply = await s.client.request(read, request)
        const expect = c.expect ?? writes.at(-1)[1]
        const at = (c.at ?? 0) < 0 ? reply.payload.length + c.at : (c.at ?? 0)
        assert.deepEqual(bytesOf(reply).slice(at, at + expect.length), expect)
        c.check?.(s.fc.state)
      } finally {
        await s.close()
      }
    })
  }
})

const REFUSED_CASES = [
  { what: 'a write one byte short', write: 'MSPV2_INAV_SET_MISC', payload: seq(40) },
  { what: 'a mode range beyond the last slot', write: 'MSP_SET_MODE_RANGE', payload: [40, 1, 0, 16, 32] },
  { what: 'a servo rule beyond the last slot', write: 'MSP2_INAV_SET_SERVO_MIXER', payload: [32, 1, 0, 100, 0, 0, 255] },
  { what: 'a waypoint that leaves a gap', write: 'MSP_SET_WP', payload: [3, ...seq(20)] },
  { what: 'a waypoint numbered 0', read: ['MSP_WP', [0]] },
  { what: 'INAV 9 OSD preferences on INAV 8', write: 'MSP2_INAV_OSD_SET_PREFERENCES', payload: seq(10) },
  { what: 'INAV 8 OSD preferences on INAV 9', state: { identity: { version: '9.1.0' } }, write: 'MSP2_INAV_OSD_SET_PREFERENCES', payload: seq(9) },
  { what: 'a control profile that does not exist', write: 'MSP_SELECT_SETTING', payload: [3] },
  { what: 'a battery profile that does not exist', write: 'MSP2_INAV_SELECT_BATTERY_PROFILE', payload: [3] },
  { what: 'a vertex of an empty zone', write: 'MSP2_INAV_SET_GEOZONE_VERTICE', payload: [5, 0, ...u32(1, 2)] },
  { what: 'a serial port the board does not have', write: 'MSP2_SET_CF_SERIAL_CONFIG', payload: [20, ...u32(1), 8, 0, 0, 0, 9, ...u32(1), 8, 0, 0, 0] },
  { what: 'a timer the board does not have', write: 'MSP2_INAV_SET_TIMER_OUTPUT_MODE', payload: [9, 1] },
  { what: 'a logic condition beyond the last', read: ['MSP2_INAV_LOGIC_CONDITIONS_SINGLE', [64]] },
  { what: 'a reboot while armed', write: 'MSP_SET_REBOOT', payload: [], state: { status: { armingFlags: 4 } } },
]

describe('test flight controller refusals', { timeout: 30000 }, () => {
  let s
  before(async () => { s = await session('stream') })
  after(() => s?.close())

  for (const c of REFUSED_CASES) {
    it(`refuses ${c.what} and changes nothing`, async () => {
      const local = c.state ? await session('stream', { state: c.state }) : s
      try {
        const before = structuredClone(local.fc.state)
        const [code, payload] = c.read ?? [c.write, c.payload]
        const reply = await local.client.request(code, payload)
        assert.deepEqual([reply.direction, reply.payload.length], [ERROR, 0])
        assert.equal(local.fc.requests({ code }).at(-1).answer, 'error')
        assert.deepEqual(local.fc.state, before)
      } finally {
        if (local !== s) await local.close()
      }
    })
  }
})

// The parts of a setting description before its value names.
function parseSettingInfo(payload) {
  const end = payload.indexOf(0)
  const o = end + 1
  const names = payload.subarray(o + 17).toString('latin1').split('\0').slice(0, -1)
  return {
    name: payload.toString('latin1', 0, end), type: payload[o + 2], mode: payload[o + 4], min: payload.readInt32LE(o + 5),
    max: payload.readUInt32LE(o + 9), index: payload.readUInt16LE(o + 13), names,
  }
}

const SETTING_VALUES = [
  { name: 'fw_level_pitch_trim', bytes: [0x00, 0x00, 0xc0, 0x3f], value: 1.5 },
  { name: 'osd_horizon_offset', bytes: [0xff], value: -1 },
  { name: 'nav_rth_altitude', bytes: [0x10, 0x27], value: 10000 },
  { name: 'nav_fw_loiter_radius', bytes: u32(30000), value: 30000 },
  { name: 'fw_loiter_direction', bytes: [2], value: 2 },
  { name: 'pilot_name', bytes: [...Buffer.from('Ana')], value: 'Ana', readBack: [...Buffer.from('Ana'), 0] },
  { name: 'small_angle', bytes: [180], value: 180 },
  { name: 'osd_snr_alarm', bytes: [0xec], value: -20 },
  { name: 'tz_offset', bytes: u16(-1440), value: -1440 },
  { name: 'cruise_power', bytes: u32(0xfffffffe), value: 0xfffffffe },
  { name: 'throttle_scale', bytes: [0x00, 0x00, 0x00, 0x3f], value: 0.5 },
  { name: 'nav_rth_allow_landing', bytes: [2], value: 2 },
  { name: 'nav_wp_mission_restart', bytes: [3], value: 3 },
  { name: 'osd_switch_indicator_zero_name', bytes: [...Buffer.from('ABCDE')], value: 'ABCDE', readBack: [...Buffer.from('ABCDE'), 0] },
  { name: 'name', bytes: [...Buffer.from('Bo'), 0], value: 'Bo' },
  { name: 'pilot_name', bytes: [], value: '', readBack: [0] },
]

const SETTING_REFUSALS = [
  { what: 'a value above its maximum', name: 'nav_fw_bank_angle', bytes: [81] },
  { what: 'a value below its minimum', name: 'failsafe_mission_delay', bytes: u16(-2) },
  { what: 'a value of the wrong width', name: 'nav_rth_altitude', bytes: [1] },
  { what: 'a lookup value without a name', name: 'nav_rth_allow_landing', bytes: [3] },
  { what: 'a lookup value below the first name of a table from 1', name: 'nav_wp_mission_restart', bytes: [0] },
  { what: 'a text too long', name: 'pilot_name', bytes: [...Buffer.from('x'.repeat(17))] },
  { what: 'a text with bytes after its end', name: 'pilot_name', bytes: [0x41, 0, 0x42] },
  { what: 'a one-byte value sent in two', name: 'nav_fw_bank_angle', bytes: [30, 0] },
  { what: 'a four-byte value sent in three', name: 'cruise_power', bytes: [1, 2, 3] },
  { what: 'a float that is not a number', name: 'fw_level_pitch_trim', bytes: [0x00, 0x00, 0xc0, 0x7f] },
  { what: 'a float above its maximum', name: 'throttle_scale', bytes: [0x00, 0x00, 0xc0, 0x3f] },
  { what: 'a signed byte below its minimum', name: 'osd_snr_alarm', bytes: [0xeb] },
  { what: 'a signed word above its maximum', name: 'tz_offset', bytes: u16(1441) },
  { what: 'a word below its minimum', name: 'nav_wp_radius', bytes: u16(9) },
]

describe('test flight controller settings by name', { timeout: 20000 }, () => {
  let s
  before(async () => { s = await session('stream') })
  after(() => s?.close())

  const info = async (name) => parseSettingInfo((await s.client.request('MSP2_COMMON_SETTING_INFO', [...Buffer.from(name), 0])).payload)

  it('describes a number and a lookup setting', async () => {
    assert.deepEqual(await info('applied_defaults'), { name: 'applied_defaults', type: 0, mode: 0, min: 0, max: 99, index: 0, names: [] })
    assert.deepEqual(await info('nav_rth_allow_landing'), {
      name: 'nav_rth_allow_landing', type: 0, mode: 64, min: 0, max: 2, index: 188, names: ['NEVER', 'ALWAYS', 'FS_ONLY'],
    })
    const value = await s.client.request('MSPV2_SETTING', [0, ...u16(0)])
    assert.deepEqual(bytesOf(value), [2])
  })

  it('describes a lookup whose names stand for 1 and up, and reads its default as 1 plus its position', async () => {
    const { index, ...described } = await info('nav_wp_mission_restart')
    assert.deepEqual(described, { name: 'nav_wp_mission_restart', type: 0, mode: 64, min: 1, max: 3, names: ['START', 'RESUME', 'SWITCH'] })
    assert.deepEqual(bytesOf(await s.client.request('MSPV2_SETTING', [0, ...u16(index)])), [2])
  })

  for (const c of SETTING_VALUES) {
    it(`writes and reads back ${c.name}`, async () => {
      const { index } = await info(c.name)
      const ack = await s.client.request('MSPV2_SET_SETTING', [0, ...u16(index), ...c.bytes])
      assert.equal(ack.direction, REPLY)
      assert.equal(settingValue(s.fc.state, c.name), c.value)
      assert.deepEqual(bytesOf(await s.client.request('MSPV2_SETTING', [0, ...u16(index)])), c.readBack ?? c.bytes)
    })
  }

  for (const c of SETTING_REFUSALS) {
    it(`refuses ${c.what}`, async () => {
      const { index } = await info(c.name)
      const before = structuredClone(s.fc.state.settings)
      const reply = await s.client.request('MSPV2_SET_SETTING', [0, ...u16(index), ...c.bytes])
      assert.equal(reply.direction, ERROR)
      assert.deepEqual(s.fc.state.settings, before)
    })
  }

  it('refuses a name it does not know, a name without its zero byte, an index beyond the last, and a read not by index', async () => {
    for (const [code, payload] of [
      ['MSP2_COMMON_SETTING_INFO', [...Buffer.from('no_such_setting'), 0]],
      ['MSP2_COMMON_SETTING_INFO', [...Buffer.from('applied_defaults')]],
      ['MSPV2_SETTING', [0, ...u16(999)]],
      ['MSPV2_SETTING', [0, 0]],
      ['MSPV2_SETTING', [1, ...u16(0)]],
      ['MSPV2_SET_SETTING', [0, ...u16(999), 1]],
    ]) assert.equal((await s.client.request(code, payload)).direction, ERROR, JSON.stringify(payload))
  })
})

const requestInfo = async (client, name) => (await client.request('MSP2_COMMON_SETTING_INFO', [...Buffer.from(name), 0])).payload
const settingIndex = async (client, name) => parseSettingInfo(await requestInfo(client, name)).index

// The two bytes after the index: the profile the value belongs to and how many profiles there are.
function profileBytes(payload) {
  const o = payload.indexOf(0) + 1
  return [payload[o + 15], payload[o + 16]]
}

// By type number: the range the type can carry and how its value is read from a reply.
const WIRE_TYPES = [
  { name: 'uint8_t', min: 0, max: 0xff, read: (b) => b.readUInt8(0) },
  { name: 'int8_t', min: -0x80, max: 0x7f, read: (b) => b.readInt8(0) },
  { name: 'uint16_t', min: 0, max: 0xffff, read: (b) => b.readUInt16LE(0) },
  { name: 'int16_t', min: -0x8000, max: 0x7fff, read: (b) => b.readInt16LE(0) },
  { name: 'uint32_t', min: 0, max: 0xffffffff, read: (b) => b.readUInt32LE(0) },
  { name: 'float', min: -(2 ** 31), max: 0xffffffff, read: (b) => b.readFloatLE(0) },
  { name: 'string', read: (b) => b.toString('latin1', 0, b.indexOf(0)) },
]

const rebooted = async (fc) => {
  const back = once(fc, 'rebooted')
  fc.reboot({ downMs: 5 })
  await back
}

// look() before anything, after apply(), after a reboot without a save (as before), and after
// apply(), an EEPROM write and a reboot (as written).
async function assertKeptOnlyOnceSaved(s, look, apply) {
  const factory = await look()
  await apply()
  const written = await look()
  assert.notDeepEqual(written, factory, 'the writes change nothing')
  await rebooted(s.fc)
  assert.deepEqual(await look(), factory, 'kept over a reboot without a save')
  await apply()
  assert.equal((await s.client.request('MSP_EEPROM_WRITE')).direction, REPLY)
  await rebooted(s.fc)
  assert.deepEqual(await look(), written, 'lost over a reboot although saved')
}

describe('test flight controller setting catalogue', { timeout: 20000 }, () => {
  it('describes every setting in a range its type carries and answers with its factory value', async () => {
    const s = await session('stream')
    try {
      for (const [index, name] of Object.keys(s.fc.state.settings).entries()) {
        const setting = s.fc.state.settings[name]
        const payload = await requestInfo(s.client, name)
        const info = parseSettingInfo(payload)
        const type = WIRE_TYPES[info.type]
        const value = type.read((await s.client.request('MSPV2_SETTING', [0, ...u16(info.index)])).payload)
        assert.deepEqual([info.name, info.index, type.name, info.min, info.max], [name, index, setting.type, setting.min, setting.max], name)
        assert.deepEqual(info.names, setting.values ?? [], name)
        assert.equal(info.mode, setting.values ? 64 : 0, name)
        assert.deepEqual(profileBytes(payload), setting.profile ? [0, 3] : [0, 0], name)
        if (type.name === 'string') {
          assert.ok(info.min === 0 && info.max > 0 && value === '', name)
          continue
        }
        assert.ok(type.min <= info.min && info.min <= value && value <= info.max && info.max <= type.max, `${name}: ${info.min} ${value} ${info.max}`)
        assert.equal(value, Math.fround(setting.default), name)
        if (setting.values) assert.equal(info.max, info.min + setting.values.length - 1, name)
      }
    } finally {
      await s.close()
    }
  })
})

const PROFILE_KINDS = [
  { kind: 'control', select: 'MSP_SELECT_SETTING', name: 'mc_p_roll', other: 'bat_cells' },
  { kind: 'battery', select: 'MSP2_INAV_SELECT_BATTERY_PROFILE', name: 'bat_cells', other: 'mc_p_roll' },
]

describe('test flight controller settings by profile', { timeout: 20000 }, () => {
  for (const c of PROFILE_KINDS) {
    it(`keeps a value of ${c.name} per ${c.kind} profile and answers with the selected one's`, async () => {
      const s = await session('stream')
      try {
        const [own, other, global] = [await settingIndex(s.client, c.name), await settingIndex(s.client, c.other), await settingIndex(s.client, 'nav_rth_altitude')]
        const write = (index, bytes) => s.client.request('MSPV2_SET_SETTING', [0, ...u16(index), ...bytes])
        const read = async (index) => bytesOf(await s.client.request('MSPV2_SETTING', [0, ...u16(index)]))
        const otherBefore = await read(other)
        for (const profile of [0, 1, 2]) {
          assert.equal((await s.client.request(c.select, [profile])).direction, REPLY)
          assert.equal((await write(own, [10 + profile])).direction, REPLY)
        }
        assert.equal((await write(global, u16(1234))).direction, REPLY)
        for (const profile of [2, 0, 1]) {
          await s.client.request(c.select, [profile])
          assert.deepEqual(await read(own), [10 + profile], `profile ${profile}`)
          assert.deepEqual(profileBytes(await requestInfo(s.client, c.name)), [profile, 3])
          assert.deepEqual(await read(other), otherBefore, `${c.other} moved with the ${c.kind} profile`)
          assert.deepEqual(await read(global), u16(1234), `nav_rth_altitude moved with the ${c.kind} profile`)
        }
        assert.deepEqual(s.fc.state.settings[c.name].value, [10, 11, 12])
      } finally {
        await s.close()
      }
    })
  }
})

// The writes of the load-and-save operations whose effect an EEPROM write keeps.
const SAVED_WRITES = [
  'MSP2_SET_CF_SERIAL_CONFIG', 'MSP_SET_FEATURE', 'MSPV2_INAV_SET_MISC', 'MSP2_INAV_SET_MIXER', 'MSP2_INAV_SET_SERVO_MIXER',
  'MSP2_COMMON_SET_MOTOR_MIXER', 'MSP2_INAV_SET_TIMER_OUTPUT_MODE', 'MSP_SET_ADVANCED_CONFIG', 'MSP_SET_3D',
  'MSP2_INAV_SET_SERVO_CONFIG', 'MSP_SET_CALIBRATION_DATA', 'MSP_SET_SENSOR_ALIGNMENT', 'MSP_SET_BOARD_ALIGNMENT',
  'MSP_SET_CURRENT_METER_CONFIG', 'MSP_SET_VTX_CONFIG', 'MSP_SET_ACC_TRIM', 'MSP_SET_FAILSAFE_CONFIG', 'MSP2_SET_BLACKBOX_CONFIG',
  'MSP2_SET_PID', 'MSP_SET_PID_ADVANCED', 'MSPV2_INAV_SET_RATE_PROFILE', 'MSP2_INAV_SET_RATE_DYNAMICS', 'MSP2_INAV_EZ_TUNE_SET',
  'MSP_SET_RX_MAP', 'MSP_SET_RC_DEADBAND', 'MSP_SET_RX_CONFIG', 'MSP_SET_MODE_RANGE', 'MSP_SET_ADJUSTMENT_RANGE',
  'MSP2_INAV_SET_LOGIC_CONDITIONS', 'MSP2_INAV_SET_PROGRAMMING_PID', 'MSP2_INAV_OSD_SET_LAYOUT_ITEM', 'MSP2_INAV_OSD_SET_ALARMS',
  'MSP2_INAV_OSD_SET_PREFERENCES', 'MSP2_INAV_SET_CUSTOM_OSD_ELEMENTS', 'MSP2_INAV_SET_LED_STRIP_CONFIG_EX', 'MSP_SET_LED_COLORS',
  'MSP_SET_LED_STRIP_MODECOLOR', 'MSP2_INAV_SET_SAFEHOME', 'MSP2_INAV_SET_FW_APPROACH', 'MSP2_INAV_SET_GEOZONE',
  'MSP2_INAV_SET_GEOZONE_VERTICE',
]

const writesOf = (c) => c.writes ?? [[c.write, c.payload]]
const SAVED_CASES = WRITE_CASES.filter((c) => writesOf(c).every(([code]) => SAVED_WRITES.includes(code)))

describe('test flight controller configuration over a reboot', { timeout: 60000 }, () => {
  it('has a case below for every write of a save', () => {
    const covered = new Set(SAVED_CASES.flatMap((c) => writesOf(c).map(([code]) => code)))
    assert.deepEqual(SAVED_WRITES.filter((code) => !covered.has(code)), [])
  })

  for (const c of SAVED_CASES) {
    it(`keeps ${c.what ?? c.write} over a reboot only once saved`, async () => {
      const s = await session('stream', { state: c.state })
      try {
        const [read, request = []] = [].concat(c.read)
        await assertKeptOnlyOnceSaved(s, async () => {
          const reply = await s.client.request(read, request)
          return [reply.direction, bytesOf(reply)]
        }, async () => {
          for (const [code, payload] of writesOf(c)) await s.client.request(code, payload)
        })
      } finally {
        await s.close()
      }
    })
  }

  it('keeps settings of every kind and the selected profiles only once saved', async () => {
    const s = await session('stream')
    try {
      const writes = [['nav_rth_altitude', u16(1234)], ['mc_p_roll', [77]], ['bat_cells', [6]], ['fw_level_pitch_trim', [0, 0, 0xc0, 0xbf]], ['pilot_name', [0x41, 0x6e, 0x61]]]
      const indexes = []
      for (const [name] of writes) indexes.push(await settingIndex(s.client, name))
      await assertKeptOnlyOnceSaved(s, async () => {
        const profiles = bytesOf(await s.client.request('MSPV2_INAV_STATUS'))[8]
        const values = []
        for (const index of indexes) values.push(bytesOf(await s.client.request('MSPV2_SETTING', [0, ...u16(index)])))
        return [profiles, values]
      }, async () => {
        await s.client.request('MSP_SELECT_SETTING', [1])
        await s.client.request('MSP2_INAV_SELECT_BATTERY_PROFILE', [2])
        for (const [i, [, bytes]] of writes.entries()) await s.client.request('MSPV2_SET_SETTING', [0, ...u16(indexes[i]), ...bytes])
      })
      assert.deepEqual([s.fc.state.settings.mc_p_roll.value, s.fc.state.settings.bat_cells.value], [[40, 77, 40], [0, 0, 6]])
    } finally {
      await s.close()
    }
  })

  it('forgets the mission in RAM, and brings the stored one back at boot only when told to', async () => {
    const s = await session('stream')
    try {
      const waypoint = [1, ...seq(19), 0xa5]
      const count = async () => bytesOf(await s.client.request('MSP_WP_GETINFO'))[3]
      await s.client.request('MSP_SET_WP', waypoint)
      await s.client.request('MSP_EEPROM_WRITE')
      await rebooted(s.fc)
      assert.equal(await count(), 0, 'an EEPROM write kept the mission in RAM')

      await s.client.request('MSP_SET_WP', waypoint)
      await s.client.request('MSP_WP_MISSION_SAVE', [0])
      await rebooted(s.fc)
      assert.equal(await count(), 0, 'loaded at boot while nav_wp_load_on_boot is OFF')
      await s.client.request('MSP_WP_MISSION_LOAD', [0])
      assert.deepEqual(bytesOf(await s.client.request('MSP_WP', [1])), waypoint)

      await s.client.request('MSPV2_SET_SETTING', [0, ...u16(await settingIndex(s.client, 'nav_wp_load_on_boot')), 1])
      await s.client.request('MSP_EEPROM_WRITE')
      await s.client.request('MSP_SET_WP', [1, ...seq(19, 40), 0xa5])
      await rebooted(s.fc)
      assert.deepEqual(bytesOf(await s.client.request('MSP_WP', [1])), waypoint)
    } finally {
      await s.close()
    }
  })
})

describe('test flight controller reboot', { timeout: 20000 }, () => {
  it('over TCP answers, hangs up, refuses connections while down and comes back with what was saved', async () => {
    const fc = await startFc({ transport: 'tcp', rebootDownMs: 400 })
    try {
      const first = await connectClient(fc.address)
      await first.request('MSP_SET_BOARD_ALIGNMENT', u16(1, 2, 3))
      await first.request('MSP_EEPROM_WRITE')
      await first.request('MSP_SET_BOARD_ALIGNMENT', u16(9, 9, 9))
      const reply = await first.request('MSP_SET_REBOOT')
      assert.deepEqual([reply.direction, reply.payload.length], [REPLY, 0])
      await first.closed
      assert.equal(fc.isUp, false)
      const refused = connect(fc.address.port, '127.0.0.1')
      const [error] = await once(refused, 'error')
      assert.equal(error.code, 'ECONNREFUSED')

      await once(fc, 'rebooted')
      const second = await connectClient(fc.address)
      assert.deepEqual(bytesOf(await second.request('MSP_BOARD_ALIGNMENT')), u16(1, 2, 3))
      assert.deepEqual([fc.saves, fc.reboots], [1, 1])
      await second.close()
    } finally {
      await fc.close()
    }
  })

  const SERIAL_LIKE = TRANSPORTS.filter((t) => t.transport !== 'tcp')
  for (const { transport, skip } of SERIAL_LIKE) {
    it(`over ${transport} stops answering while down and answers again after`, { skip }, async () => {
      const s = await session(transport, { rebootDownMs: 400 })
      try {
        await s.client.request('MSP_SET_REBOOT')
        const since = s.client.frames.length
        const mark = s.fc.mark()
        s.client.send('MSP_API_VERSION')
        await sleep(150)
        assert.equal(s.client.frames.length, since)
        assert.deepEqual(s.fc.requests({ since: mark }), [])
        await once(s.fc, 'rebooted')
        assert.equal((await s.client.request('MSP_API_VERSION')).direction, REPLY)
      } finally {
        await s.close()
      }
    })
  }

  it('forgets unsaved writes and a factory reset asks for the defaults to be applied', async () => {
    const s = await session('stream', { rebootDownMs: 50, state: { misc: { vbatscale: 1234 } } })
    try {
      await s.client.request('MSP_RESET_CONF')
      assert.equal(s.fc.state.misc.vbatscale, 1100)
      assert.equal(s.fc.state.settings.applied_defaults.value, 0)
      await s.client.request('MSP_SET_REBOOT')
      await once(s.fc, 'rebooted')
      assert.equal(s.fc.state.misc.vbatscale, 1234)
      assert.equal(s.fc.saves, 0)
    } finally {
      await s.close()
    }
  })
})

describe('test flight controller controls', { timeout: 20000 }, () => {
  it('delays each reply when slow', async () => {
    const s = await session('tcp', { slowMs: 250 })
    try {
      const started = Date.now()
      await s.client.request('MSP_ATTITUDE')
      assert.ok(Date.now() - started >= 240, `answered after ${Date.now() - started} ms`)
      s.fc.setSlow(0)
      await s.client.request('MSP_ATTITUDE')
    } finally {
      await s.close()
    }
  })

  it('on a paced serial line, delivers every reply of a burst whole and in order', { skip: !hasPtyBridge() && 'python3 with pty is not available' }, async () => {
    const s = await session('pty', { bytesPerSecond: 11520 })
    try {
      const codes = Array.from({ length: 12 }, (_, i) => ['MSP_ATTITUDE', 'MSPV2_INAV_ANALOG', 'MSP_API_VERSION'][i % 3])
      for (const code of codes) s.client.send(code)
      await s.client.next('MSP_API_VERSION', { since: codes.length - 1 })
      assert.deepEqual(s.client.frames.map((f) => [f.code, f.ok]), codes.map((code) => [MSP[code], true]))
    } finally {
      await s.close()
    }
  })

  it('takes a byte rate only for a pseudo-terminal', async () => {
    await assert.rejects(startFc({ transport: 'tcp', bytesPerSecond: 11520 }), /pty transport/)
  })

  it('drops the same replies for the same seed, and only the replies', async () => {
    const run = async () => {
      const s = await session('tcp', { seed: 'fixed', dropReplies: 0.5 })
      for (let i = 0; i < 30; i++) s.client.send('MSP_ATTITUDE')
      await s.fc.waitForRequest('MSP_ATTITUDE', { since: 29 })
      await sleep(100)
      const answers = s.fc.requests().map((e) => e.answer)
      const received = s.client.frames.length
      await s.close()
      return { answers, received }
    }
    const [a, b] = [await run(), await run()]
    assert.deepEqual(a.answers, b.answers)
    assert.ok(a.answers.includes('dropped') && a.answers.includes('reply'), a.answers.join(' '))
    assert.equal(a.received, a.answers.filter((x) => x === 'reply').length)
  })

  it('drops by predicate but carries the write out', async () => {
    const s = await session('stream', { dropReplies: (entry) => entry.name === 'MSP_SET_BOARD_ALIGNMENT' })
    try {
      s.client.send('MSP_SET_BOARD_ALIGNMENT', u16(5, 6, 7))
      assert.deepEqual(bytesOf(await s.client.request('MSP_BOARD_ALIGNMENT')), u16(5, 6, 7))
      assert.deepEqual(s.client.frames.map((f) => f.code), [MSP.MSP_BOARD_ALIGNMENT])
      s.fc.dropReplies(null)
      assert.equal((await s.client.request('MSP_SET_BOARD_ALIGNMENT', u16(1, 1, 1))).direction, REPLY)
    } finally {
      await s.close()
    }
  })

  it('puts noise without "$" between frames, and sends garbage on demand', async () => {
    const s = await session('tcp', { garbageBetweenFrames: true })
    try {
      for (let i = 0; i < 10; i++) await s.client.request('MSP_API_VERSION')
      const frameBytes = encodeFrame({ version: 2, direction: REPLY, code: 1, payload: [0, 2, 5] }).length * 10
      assert.ok(s.client.raw.length > frameBytes)
      assert.equal(s.client.raw.filter((b) => b === 0x24).length, 10)
      assert.ok(s.client.frames.every((f) => f.ok))

      const before = s.client.raw.length
      s.fc.sendGarbage([0x01, 0x24, 0x00])
      s.fc.sendGarbage(5)
      s.fc.garbageBetweenFrames = false
      await s.client.request('MSP_API_VERSION')
      const tail = s.client.raw.subarray(before)
      assert.deepEqual([...tail.subarray(0, 3)], [0x01, 0x24, 0x00])
      assert.ok(!tail.subarray(3, 8).includes(0x24))
      assert.deepEqual([...tail.subarray(8, 11)], [0x24, 0x58, 0x3e])
    } finally {
      await s.close()
    }
  })

  it('refuses a code on demand until told otherwise', async () => {
    const s = await session('stream')
    try {
      s.fc.refuse('MSP_ATTITUDE')
      const refused = await s.client.request('MSP_ATTITUDE')
      s.fc.refuse(MSP.MSP_ATTITUDE, false)
      const answered = await s.client.request('MSP_ATTITUDE')
      assert.deepEqual([refused.direction, refused.payload.length, answered.direction], [ERROR, 0, REPLY])
    } finally {
      await s.close()
    }
  })

  it('refuses writes of a setting on demand, still describing and reading it, until told otherwise', async () => {
    const s = await session('stream')
    try {
      const [refused, other] = [await settingIndex(s.client, 'nav_rth_altitude'), await settingIndex(s.client, 'nav_fw_bank_angle')]
      const write = (index, bytes) => s.client.request('MSPV2_SET_SETTING', [0, ...u16(index), ...bytes])
      s.fc.refuseSetting('nav_rth_altitude')
      const turnedDown = await write(refused, u16(1234))
      const taken = await write(other, [40])
      const read = await s.client.request('MSPV2_SETTING', [0, ...u16(refused)])
      assert.deepEqual([turnedDown.direction, turnedDown.payload.length, taken.direction, read.direction], [ERROR, 0, REPLY, REPLY])
      assert.deepEqual(bytesOf(read), u16(5000))
      assert.equal(s.fc.requests({ code: 'MSPV2_SET_SETTING' })[0].answer, 'error')
      s.fc.refuseSetting('nav_rth_altitude', false)
      assert.equal((await write(refused, u16(1234))).direction, REPLY)
      assert.equal(settingValue(s.fc.state, 'nav_rth_altitude'), 1234)
      assert.throws(() => s.fc.refuseSetting('no_such_setting'), /unknown setting no_such_setting/)
    } finally {
      await s.close()
    }
  })

  it('keeps a log of requests to wait on from a mark', async () => {
    const s = await session('stream')
    try {
      await s.client.request('MSP_ATTITUDE')
      const mark = s.fc.mark()
      const waiting = s.fc.waitForRequest('MSP_ATTITUDE', { since: mark })
      s.client.send('MSP_SET_BOARD_ALIGNMENT', u16(1, 2, 3))
      s.client.send('MSP_ATTITUDE')
      const entry = await waiting
      assert.deepEqual([entry.index, entry.version, entry.answer], [mark + 1, 2, 'reply'])
      const [write] = s.fc.requests({ code: 'MSP_SET_BOARD_ALIGNMENT' })
      assert.deepEqual([...write.payload], u16(1, 2, 3))
      await assert.rejects(s.fc.waitForRequest('MSP_RAW_GPS', { since: mark, timeoutMs: 100 }), /no MSP_RAW_GPS request within 100 ms/)
      assert.throws(() => s.fc.refuse('MSP_NO_SUCH_CODE'), /unknown MSP code/)
    } finally {
      await s.close()
    }
  })

  it('takes its starting state over the defaults and changes it as stored', async () => {
    const s = await session('stream', { state: { identity: { version: '7.1.2' } } })
    try {
      assert.deepEqual(bytesOf(await s.client.request('MSP_FC_VERSION')), [7, 1, 2])
      assert.equal(s.fc.state.identity.variant, 'INAV')
      s.fc.setState({ rcTuning: { rollRate: 70 } })
      assert.equal(s.fc.saved.rcTuning.rollRate, 70)
      assert.equal(s.fc.saved.rcTuning.pitchRate, 20)
    } finally {
      await s.close()
    }
  })
})

// What the bars read, set by the test at run time: [what, set(fc), request, first byte, bytes there].
// Flag words are cross-checked against their bit numbers, not against the peer's table.
const LIVE_CASES = [
  ['armed', (fc) => fc.setArmed(true), 'MSPV2_INAV_STATUS', 9, u32((1 << 2) | (1 << 3))],
  ['disarmed after being armed', (fc) => { fc.setArmed(true); fc.setArmed(false) }, 'MSPV2_INAV_STATUS', 9, u32(1 << 3)],
  ['arming blockers by name', (fc) => fc.setArmingFlags(['NOT_LEVEL', 'SENSORS_CALIBRATING']), 'MSPV2_INAV_STATUS', 9, u32(0x300)],
  ['arming flags as a word', (fc) => fc.setArmingFlags(0x4000000), 'MSPV2_INAV_STATUS', 9, u32(1 << 26)],
  ['a failed accelerometer and a rangefinder', (fc) => fc.setSensorStatus({ acc: 2, rangefinder: 1 }), 'MSP_SENSOR_STATUS', 0, [0, 1, 2, 1, 1, 1, 1, 0, 0]],
  ['each sensor in its place', (fc) => fc.setSensorStatus({ gyro: 3, acc: 4, mag: 5, baro: 6, gps: 7, rangefinder: 8, pitot: 9, opflow: 10 }), 'MSP_SENSOR_STATUS', 0, [0, 3, 4, 5, 6, 7, 8, 9, 10]],
  ['hardware healthy as told', (fc) => fc.setSensorStatus({ gps: 2, healthy: 1 }), 'MSP_SENSOR_STATUS', 0, [1]],
  // Active sensors: ACC 1, BARO 2, MAG 4, GPS 8, RANGEFINDER 16, PITOT 64.
  ['active sensors that follow the hardware', (fc) => fc.setSensorStatus({ mag: 0, rangefinder: 1, pitot: 2 }), 'MSPV2_INAV_STATUS', 4, u16(1 | 2 | 8 | 16 | 64)],
  ['the selected profiles', (fc) => fc.setProfiles({ control: 2, mixer: 1, battery: 1 }), 'MSPV2_INAV_STATUS', 8, [0x12]],
  ['the data-flash summary', (fc) => fc.setDataflash({ ready: 0, supported: 1, sectors: 128, totalSize: 8388608, usedSize: 6291456 }), 'MSP_DATAFLASH_SUMMARY', 0, [2, ...u32(128, 8388608, 6291456)]],
  // Sensor configuration: accelerometer, barometer, magnetometer, pitot, rangefinder, optical flow.
  ['no magnetometer and an optical flow', (fc) => fc.setState({ sensorConfig: { magnetometer: 0, opflow: 1 } }), 'MSP_SENSOR_CONFIG', 2, [0, 0, 0, 1]],
  ['no video transmitter', (fc) => fc.setState({ vtx: { deviceType: 255 } }), 'MSP_VTX_CONFIG', 0, [255]],
]

describe('test flight controller state set at run time', { timeout: 20000 }, () => {
  for (const [what, set, request, at, bytes] of LIVE_CASES) {
    it(`answers with ${what}`, async () => {
      const s = await session('stream')
      try {
        set(s.fc)
        assert.deepEqual(bytesOf(await s.client.request(request)).slice(at, at + bytes.length), bytes)
      } finally {
        await s.close()
      }
    })
  }

  for (const [what, call, error] of [
    ['an arming flag it does not know', (fc) => fc.setArmingFlags(['ARMED', 'NO_SUCH_FLAG']), /unknown arming flag NO_SUCH_FLAG/],
    ['arming flags beyond 32 bits', (fc) => fc.setArmingFlags(2 ** 32), RangeError],
    ['a sensor it does not have', (fc) => fc.setSensorStatus({ lidar: 1 }), /unknown sensor lidar/],
    ['a sensor status beyond a byte', (fc) => fc.setSensorStatus({ acc: 256 }), RangeError],
    ['a fourth control profile', (fc) => fc.setProfiles({ control: 3 }), RangeError],
    ['a third mixer profile', (fc) => fc.setProfiles({ mixer: 2 }), RangeError],
    ['a negative flash size', (fc) => fc.setDataflash({ usedSize: -1 }), RangeError],
  ]) {
    it(`refuses ${what} and changes nothing`, async () => {
      const s = await session('stream')
      try {
        const before = structuredClone(s.fc.state)
        assert.throws(() => call(s.fc), error)
        assert.deepEqual(s.fc.state, before)
      } finally {
        await s.close()
      }
    })
  }

  it('selects profiles while armed, and comes back from a reboot disarmed with the stored profiles', async () => {
    const s = await session('stream', { rebootDownMs: 20 })
    try {
      s.fc.setProfiles({ battery: 2 })
      s.fc.setArmed(true)
      assert.equal((await s.client.request('MSP_SELECT_SETTING', [1])).direction, REPLY)
      assert.equal((await s.client.request('MSP2_INAV_SELECT_MIXER_PROFILE', [1])).direction, REPLY)
      assert.deepEqual(s.fc.state.profiles, { control: 1, battery: 2, mixer: 1 })
      await rebooted(s.fc)
      assert.equal(s.fc.armed, false)
      assert.deepEqual(bytesOf(await s.client.request('MSPV2_INAV_STATUS')).slice(8, 13), [0x20, ...u32(0)])
    } finally {
      await s.close()
    }
  })
})

describe('bounded run time and the program form', { timeout: 20000 }, () => {
  it('closes itself when its lifetime is over', async () => {
    const fc = await startFc({ transport: 'tcp', maxLifetimeMs: 300 })
    await once(fc, 'closed')
    const socket = connect(fc.address.port, '127.0.0.1')
    const [error] = await once(socket, 'error')
    assert.equal(error.code, 'ECONNREFUSED')
  })

  it('runs as a program driven over stdin', async () => {
    const child = spawn(process.execPath, [FC_CLI, '--transport', 'tcp', '--state', '{"name":"CLI"}'], { stdio: ['pipe', 'pipe', 'inherit'] })
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]()
    const next = async () => JSON.parse((await lines.next()).value)
    const exited = once(child, 'exit')
    const ready = await next()
    assert.equal(ready.event, 'ready')
    const client = await connectClient(ready.address)
    assert.equal((await client.request('MSP_NAME')).payload.toString(), 'CLI')
    child.stdin.write(`${JSON.stringify({ id: 1, op: 'requests', code: 'MSP_NAME' })}\n`)
    const listed = await next()
    assert.deepEqual([listed.id, listed.ok, listed.value.map((e) => [e.name, e.payload, e.answer])], [1, true, [['MSP_NAME', [], 'reply']]])
    for (const [op, args, value] of [
      ['setArmed', { armed: true }, 12],
      ['setArmingFlags', { flags: ['ARMED', 'NAVIGATION_UNSAFE'] }, 0x804],
      ['setProfiles', { profiles: { control: 1 } }, { control: 1, battery: 0, mixer: 0 }],
      ['setOrientation', { orientation: 4 }, 4],
      ['accPositions', {}, []],
      ['sendDebugMessage', { text: 'hello' }, 1],
      ['setChannels', { channels: { 4: 1800 } }, [1500, 1500, 1000, 1500, 1800, ...Array(11).fill(1000)]],
      ['activeModes', {}, [0]],
      ['rxGaps', { minMs: 100 }, []],
      ['sweepRc', { hz: 20, channels: [8] }, null],
      ['stopSweepRc', {}, null],
    ]) {
      child.stdin.write(`${JSON.stringify({ id: op, op, ...args })}\n`)
      assert.deepEqual(await next(), { id: op, ok: true, value })
    }
    assert.deepEqual(bytesOf(await client.request('MSPV2_INAV_STATUS')).slice(8, 13), [0x01, ...u32(0x804)])
    assert.equal((await client.next('MSP_DEBUGMSG')).payload.toString('latin1'), 'hello\0')
    child.stdin.write(`${JSON.stringify({ id: 's', op: 'setSensorStatus', sensors: { baro: 2 } })}\n`)
    assert.deepEqual([(await next()).value.baroHwStatus, bytesOf(await client.request('MSP_SENSOR_STATUS'))[4]], [2, 2])
    child.stdin.write(`${JSON.stringify({ id: 'd', op: 'setDataflash', dataflash: { usedSize: 1024 } })}\n`)
    assert.equal((await next()).value.usedSize, 1024)
    child.stdin.write(`${JSON.stringify({ id: 'cut', op: 'cutLink', ms: 100 })}\n`)
    await client.closed
    assert.deepEqual(await next(), { id: 'cut', ok: true, value: null })
    const again = await connectClient(ready.address)
    assert.equal((await again.request('MSP_NAME')).payload.toString(), 'CLI')
    await again.close()
    child.stdin.write(`${JSON.stringify({ id: 2, op: 'close' })}\n`)
    assert.deepEqual(await next(), { id: 2, ok: true, value: null })
    const [code] = await exited
    assert.equal(code, 0)
    await client.close()
  })
})

// The commands that store, reset or calibrate; `runs`: the effect comes only when the run ends.
const ARMED_HAZARDS = [
  { code: 'MSP_EEPROM_WRITE' },
  { code: 'MSP_RESET_CONF' },
  { code: 'MSP_ACC_CALIBRATION' },
  { code: 'MSP_MAG_CALIBRATION', runs: true },
  { code: 'MSP2_INAV_OPFLOW_CALIBRATION', runs: true },
]

// What any of them may change: the stored copy, the live state, the positions recorded.
const effects = (fc) => ({ saves: fc.saves, saved: fc.saved, state: fc.state, positions: fc.accPositions() })

describe('test flight controller while armed', { timeout: 20000 }, () => {
  const CASES = [
    { what: 'refuses while armed', armed: true, taken: false },
    { what: 'takes while armed once told not to refuse', armed: true, refuse: false, taken: true },
    { what: 'takes while disarmed', armed: false, taken: true },
  ]
  for (const c of CASES) {
    for (const { code, runs } of ARMED_HAZARDS) {
      it(`${c.what}: ${code}`, async () => {
        const s = await session('stream', { calibrationDelayMs: 0, state: { calibration: { opflowScale: 1000 } } })
        try {
          s.fc.setArmed(c.armed)
          if (c.refuse === false) s.fc.refuseWhileArmed(false)
          const before = structuredClone(effects(s.fc))
          const ended = runs && c.taken ? once(s.fc, 'calibrated') : null
          const reply = await s.client.request(code)
          await (ended ?? sleep(20))
          assert.deepEqual([reply.direction, reply.payload.length], [c.taken ? REPLY : ERROR, 0])
          assert.deepEqual(s.fc.requests({ code }).map((e) => e.answer), [c.taken ? 'reply' : 'error'])
          if (c.taken) assert.notDeepEqual(effects(s.fc), before, `${code} changed nothing`)
          else assert.deepEqual(effects(s.fc), before)
        } finally {
          await s.close()
        }
      })
    }
  }

  it('never reboots while armed, told not to refuse or not', async () => {
    const s = await session('stream', { refuseWhileArmed: false })
    try {
      s.fc.setArmed(true)
      assert.equal((await s.client.request('MSP_SET_REBOOT')).direction, ERROR)
      assert.equal(s.fc.isUp, true)
    } finally {
      await s.close()
    }
  })
})

// MSP_CALIBRATION_DATA: u8 position flags, then i16 accZero, accGain, magZero, opflow scale, magGain.
function calibrationOf(payload) {
  const r = (at) => payload.readInt16LE(at)
  return {
    positions: payload[0], accZero: [r(1), r(3), r(5)], accGain: [r(7), r(9), r(11)], magZero: [r(13), r(15), r(17)],
    opflowScale: r(19), magGain: [r(21), r(23), r(25)],
  }
}

const UNCALIBRATED = { accPositions: 0, accZero: [0, 0, 0], accGain: [4096, 4096, 4096] }
// ACCELEROMETER_NOT_CALIBRATED is bit 13, COMPASS_NOT_CALIBRATED bit 12 of the arming flags.
const ACC_NOT_CALIBRATED = 1 << 13
const COMPASS_NOT_CALIBRATED = 1 << 12

describe('test flight controller calibrations', { timeout: 20000 }, () => {
  const readCalibration = async (s) => calibrationOf((await s.client.request('MSP_CALIBRATION_DATA')).payload)
  const armingFlags = async (s) => bytesOf(await s.client.request('MSPV2_INAV_STATUS')).slice(9, 13)
  const uncalibrated = () => session('stream', {
    seed: 'calibration', rebootDownMs: 5,
    state: { calibration: UNCALIBRATED, status: { armingFlags: ACC_NOT_CALIBRATED | COMPASS_NOT_CALIBRATED } },
  })
  const recordPositions = async (s, orientations) => {
    for (const orientation of orientations) {
      s.fc.setOrientation(orientation)
      assert.equal((await s.client.request('MSP_ACC_CALIBRATION')).direction, REPLY)
    }
  }

  it('records the orientation set for each accelerometer calibration and, after all six, leaves the factory zeros and gains', async () => {
    const s = await uncalibrated()
    try {
      const order = [3, 0, 5, 1, 4, 2]
      let flags = 0
      for (const [i, orientation] of order.entries()) {
        await recordPositions(s, [orientation])
        flags |= 1 << orientation
        const data = await readCalibration(s)
        assert.equal(data.positions, flags)
        if (i < order.length - 1) assert.deepEqual([data.accZero, data.accGain], [[0, 0, 0], [4096, 4096, 4096]], `after ${i + 1} positions`)
      }
      const done = await readCalibration(s)
      assert.equal(done.positions, 0b111111)
      assert.ok(done.accZero.every((v) => v !== 0 && Math.abs(v) < 512), `zeros ${done.accZero}`)
      assert.ok(done.accGain.every((v) => v !== 4096 && Math.abs(v - 4096) < 512), `gains ${done.accGain}`)
      assert.deepEqual(s.fc.accPositions(), order)
      assert.deepEqual(await armingFlags(s), u32(COMPASS_NOT_CALIBRATED))

      // A seventh press starts a new run; the same position twice counts once.
      await recordPositions(s, [2, 2])
      assert.deepEqual([(await readCalibration(s)).positions, (await readCalibration(s)).accZero], [0b100, done.accZero])
    } finally {
      await s.close()
    }
  })

  it('keeps an accelerometer calibration over a reboot only once saved', async () => {
    const s = await uncalibrated()
    try {
      await recordPositions(s, [0, 1, 2, 3, 4, 5])
      await rebooted(s.fc)
      assert.deepEqual((await readCalibration(s)).accGain, [4096, 4096, 4096])
      await recordPositions(s, [0, 1, 2, 3, 4, 5])
      const calibrated = await readCalibration(s)
      await s.client.request('MSP_EEPROM_WRITE')
      await rebooted(s.fc)
      assert.deepEqual(await readCalibration(s), calibrated)
    } finally {
      await s.close()
    }
  })

  it('takes orientations 0 to 5 only', async () => {
    const s = await session('stream')
    try {
      for (const wrong of [-1, 6, 1.5, '2']) assert.throws(() => s.fc.setOrientation(wrong), RangeError, String(wrong))
      assert.throws(() => s.fc.setCalibrationDelay(-1), RangeError)
    } finally {
      await s.close()
    }
  })

  // Which calibration fields each run changes; every other one stays.
  const RUNS = [
    { code: 'MSP_MAG_CALIBRATION', kind: 'mag', fields: ['magZero', 'magGain'], flags: u32(ACC_NOT_CALIBRATED) },
    { code: 'MSP2_INAV_OPFLOW_CALIBRATION', kind: 'opflow', fields: ['opflowScale'], flags: u32(ACC_NOT_CALIBRATED | COMPASS_NOT_CALIBRATED) },
  ]
  for (const run of RUNS) {
    it(`changes ${run.fields.join(' and ')} only when the ${run.kind} calibration's delay is over`, async () => {
      const s = await uncalibrated()
      try {
        s.fc.setCalibrationDelay(150)
        const before = await readCalibration(s)
        const ended = once(s.fc, 'calibrated')
        await s.client.request(run.code)
        assert.deepEqual(await readCalibration(s), before, 'changed before the delay was over')
        assert.deepEqual(await ended, [run.kind])
        const after = await readCalibration(s)
        for (const key of Object.keys(before)) {
          if (run.fields.includes(key)) assert.notDeepEqual(after[key], before[key], key)
          else assert.deepEqual(after[key], before[key], key)
        }
        assert.deepEqual(await armingFlags(s), run.flags)
      } finally {
        await s.close()
      }
    })

    it(`loses a ${run.kind} calibration the controller rebooted in`, async () => {
      const s = await uncalibrated()
      try {
        s.fc.setCalibrationDelay(30)
        const before = await readCalibration(s)
        await s.client.request(run.code)
        await rebooted(s.fc)
        await sleep(60)
        assert.deepEqual(await readCalibration(s), before)
      } finally {
        await s.close()
      }
    })
  }
})

const LIVE_SENSORS = ['MSP_RAW_IMU', 'MSP_ALTITUDE', 'MSP_SONAR', 'MSPV2_INAV_AIR_SPEED', 'MSP2_INAV_TEMPERATURES', 'MSP2_INAV_DEBUG']

describe('test flight controller live sensors', { timeout: 20000 }, () => {
  // A controller whose waves run on the test's clock.
  async function waving(seed, options = {}) {
    let now = 0
    const s = await session('stream', { seed, waves: true, clock: () => now, ...options })
    const at = (ms) => {
      now = ms
      return s.fc.sensors()
    }
    const read = async (ms) => {
      now = ms
      const replies = []
      for (const code of LIVE_SENSORS) replies.push(bytesOf(await s.client.request(code)))
      return replies
    }
    return { ...s, at, read }
  }

  it('moves every live sensor as a wave of the seed and the time', async () => {
    const [a, b, other] = [await waving('one'), await waving('one'), await waving('two')]
    try {
      const [start, later] = [await a.read(0), await a.read(700)]
      for (const [i, code] of LIVE_SENSORS.entries()) assert.notDeepEqual(later[i], start[i], `${code} stood still`)
      const { acc, gyro, mag } = a.at(700).rawImu
      assert.deepEqual(later[0], u16(...acc, ...gyro, ...mag))
      assert.deepEqual(await b.read(700), later)
      assert.deepEqual(await b.read(0), start)
      const elsewhere = await other.read(700)
      for (const [i, code] of LIVE_SENSORS.entries()) assert.notDeepEqual(elsewhere[i], later[i], `${code} the same for another seed`)
    } finally {
      for (const s of [a, b, other]) await s.close()
    }
  })

  it('keeps the waves plausible around the values the state holds', async () => {
    const s = await waving('plausible', { state: { rawImu: { acc: [0, 0, 512], gyro: [0, 0, 0], mag: [210, -40, 380] }, sonar: 50, airSpeed: 0 } })
    try {
      for (let t = 0; t < 10000; t += 97) {
        const { rawImu, altitude, sonar, airSpeed, temperatures } = s.at(t)
        const g = Math.hypot(...rawImu.acc) / 512
        assert.ok(g > 0.9 && g < 1.1, `${g} g at ${t} ms`)
        assert.ok(rawImu.gyro.every((v) => Math.abs(v * 4 / 16.4) < 30), `gyro ${rawImu.gyro} at ${t} ms`)
        assert.ok(Math.abs(altitude.altitude - 1234) < 500 && Math.abs(altitude.baroAltitude - 1250) < 500, `altitude at ${t} ms`)
        assert.ok(sonar >= 50 && airSpeed >= 0, `sonar ${sonar}, air speed ${airSpeed} at ${t} ms`)
        assert.ok(Math.abs(temperatures[0] - 250) < 50, `temperature ${temperatures[0]} at ${t} ms`)
        assert.deepEqual(temperatures.slice(2), Array(6).fill(-1250), 'slots without a sensor moved')
      }
    } finally {
      await s.close()
    }
  })

  it('answers with the state as it is while the waves are off, the default', async () => {
    const still = await session('stream', { state: { rawImu: { acc: [1, 2, 3], gyro: [4, 5, 6], mag: [7, 8, 9] } } })
    const stopped = await waving('stopped')
    try {
      assert.deepEqual(bytesOf(await still.client.request('MSP_RAW_IMU')), u16(1, 2, 3, 4, 5, 6, 7, 8, 9))
      stopped.fc.setWaves(false)
      assert.deepEqual(await stopped.read(0), await stopped.read(700))
      assert.deepEqual(stopped.fc.sensors().temperatures, stopped.fc.state.temperatures)
    } finally {
      await still.close()
      await stopped.close()
    }
  })
})

describe('test flight controller debug messages', { timeout: 20000 }, () => {
  const debugTexts = (client) => client.frames.filter((f) => f.code === MSP.MSP_DEBUGMSG).map((f) => [f.version, f.direction, f.payload.toString('latin1')])

  it('sends a debug message nobody asked for, in MSP v1 or v2, and none while rebooting', async () => {
    const s = await session('stream', { rebootDownMs: 50 })
    try {
      assert.equal(s.fc.sendDebugMessage('Gyro ready'), 1)
      s.fc.sendDebugMessage('IMU 2', { version: 2 })
      assert.equal((await s.client.request('MSP_API_VERSION')).direction, REPLY)
      assert.deepEqual(debugTexts(s.client), [[1, REPLY, 'Gyro ready\0'], [2, REPLY, 'IMU 2\0']])
      assert.deepEqual(s.fc.requests().map((e) => e.name), ['MSP_API_VERSION'])
      s.fc.reboot()
      assert.equal(s.fc.sendDebugMessage('lost'), 0)
    } finally {
      await s.close()
    }
  })

  it('sends them periodically until told to stop, between the replies', async () => {
    const s = await session('stream', { debugMessages: { everyMs: 15, text: (n) => `tick ${n}` } })
    try {
      await until(() => debugTexts(s.client).length >= 3)
      assert.equal((await s.client.request('MSP_ATTITUDE')).direction, REPLY)
      s.fc.setDebugMessages(null)
      const sent = debugTexts(s.client).length
      await sleep(60)
      assert.deepEqual(debugTexts(s.client).map(([, , text]) => text), Array.from({ length: sent }, (_, i) => `tick ${i + 1}\0`))
      s.fc.setDebugMessages({ everyMs: 10, text: 'fixed' })
      await until(() => debugTexts(s.client).length > sent)
      assert.equal(debugTexts(s.client).at(-1)[2], 'fixed\0')
      assert.throws(() => s.fc.setDebugMessages({ everyMs: 0 }), RangeError)
    } finally {
      await s.close()
    }
  })
})

async function until(check, { timeoutMs = 2000 } = {}) {
  const end = Date.now() + timeoutMs
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting')
    await sleep(5)
  }
}

// Settings the setup pages read or write by name, as the pages name them: `values`,
// value names a lookup setting must offer; `covers`, a range a number must take in; `decimal`, a
// number that takes fractions.
const PAGE_SETTINGS = [
  // The welcome wizard.
  { name: 'applied_defaults', covers: [0, 6] },
  { name: 'serialrx_provider', values: [] },
  { name: 'gps_provider', values: ['UBLOX', 'MSP', 'FAKE'] },
  { name: 'pitot_hardware', values: ['VIRTUAL'] },
  // The magnetometer page: tenths of a degree, sliders from -180 to 360.
  ...['align_mag_roll', 'align_mag_pitch', 'align_mag_yaw'].map((name) => ({ name, covers: [-1800, 3600] })),
  // The configuration page.
  ...['acc_hardware', 'mag_hardware', 'baro_hardware', 'pitot_hardware', 'rangefinder_hardware', 'opflow_hardware']
    .map((name) => ({ name, values: ['NONE'] })),
  { name: 'i2c_speed', values: ['400KHZ', '800KHZ'] },
  ...['vbat_meter_type', 'current_meter_type', 'bat_voltage_src', 'vtx_low_power_disarm', 'headtracker_type'].map((name) => ({ name, values: [] })),
  { name: 'current_meter_scale', covers: [-10000, 10000] },
  ...['vtx_power', 'gimbal_sensitivity', 'gimbal_pan_channel', 'gimbal_tilt_channel', 'gimbal_roll_channel'].map((name) => ({ name, covers: [] })),
  { name: 'headtracker_pan_ratio', covers: [0, 5], decimal: true },
  { name: 'headtracker_tilt_ratio', covers: [0, 5], decimal: true },
  { name: 'headtracker_roll_ratio', covers: [], decimal: true },
]

// The wizard's presets, setting by setting; a text is a value name. CONTROL and BATTERY name the
// settings written in every control or battery profile.
const PRESET_6 = {
  model_preview_type: 3, gyro_hardware_lpf: '256HZ', motor_pwm_protocol: 'DSHOT300', ez_enabled: 'ON', ez_filter_hz: 90,
  ez_axis_ratio: 116, ez_response: 71, ez_damping: 103, ez_stability: 105, ez_aggressiveness: 100, ez_rate: 134, ez_expo: 118,
  airmode_type: 'THROTTLE_THRESHOLD', airmode_throttle_threshold: 1150, mc_iterm_relax: 'RP', d_boost_min: 1, d_boost_max: 1,
  antigravity_gain: 2, antigravity_accelerator: 5, tpa_rate: 20, tpa_breakpoint: 1200, platform_type: 'MULTIROTOR',
  applied_defaults: 6, failsafe_procedure: 'DROP',
}
const PRESET_3 = {
  model_preview_type: 14, platform_type: 'AIRPLANE', applied_defaults: 3, looptime: 1000, gyro_hardware_lpf: '256HZ',
  gyro_main_lpf_hz: 25, dterm_lpf_hz: 10, d_boost_min: 1, d_boost_max: 1, dynamic_gyro_notch_enabled: 'ON', dynamic_gyro_notch_q: 250,
  dynamic_gyro_notch_min_hz: 30, motor_pwm_protocol: 'STANDARD', ahrs_inertia_comp_method: 'ADAPTIVE', throttle_idle: 5,
  rc_yaw_expo: 30, rc_expo: 30, roll_rate: 18, pitch_rate: 9, yaw_rate: 3, nav_fw_pos_xy_p: 55, fw_turn_assist_pitch_gain: 0.4,
  max_angle_inclination_rll: 450, nav_fw_bank_angle: 35, fw_p_pitch: 15, fw_i_pitch: 5, fw_d_pitch: 5, fw_ff_pitch: 80,
  fw_p_roll: 15, fw_i_roll: 3, fw_d_roll: 7, fw_ff_roll: 50, fw_p_yaw: 50, fw_i_yaw: 0, fw_d_yaw: 20, fw_ff_yaw: 255,
  nav_fw_pos_z_p: 22, nav_fw_pos_z_i: 6, nav_fw_pos_z_d: 2, nav_fw_alt_control_response: 45, airmode_type: 'STICK_CENTER_ONCE',
  small_angle: 180, nav_fw_control_smoothness: 2, nav_rth_allow_landing: 'FS_ONLY', nav_rth_altitude: 5000, nav_wp_radius: 800,
  nav_wp_max_safe_distance: 500, nav_fw_launch_max_angle: 45, nav_fw_launch_motor_delay: 100, nav_fw_launch_max_altitude: 5000,
  nav_fw_launch_climb_angle: 25, tpa_rate: 80,
}
const PRESETS = [
  [6, PRESET_6],
  [2, {
    ...PRESET_6, ez_filter_hz: 110, ez_axis_ratio: 110, ez_response: 92, ez_damping: 108, ez_stability: 110, ez_aggressiveness: 80,
    gyro_dyn_lpf_min_hz: 85, gyro_dyn_lpf_max_hz: 300, gyro_dyn_lpf_curve_expo: 3, applied_defaults: 2,
  }],
  [5, {
    ...PRESET_6, ez_filter_hz: 90, ez_axis_ratio: 110, ez_response: 101, ez_damping: 115, ez_stability: 100, ez_aggressiveness: 100,
    mc_iterm_relax: 'RPY', d_boost_min: 0.8, d_boost_max: 1.2, applied_defaults: 5,
  }],
  [3, PRESET_3],
  [4, {
    ...PRESET_3, model_preview_type: 8, applied_defaults: 4, nav_fw_pos_xy_p: 75, fw_turn_assist_pitch_gain: 0.3,
    max_angle_inclination_rll: 550, nav_fw_bank_angle: 45, fw_ff_pitch: 70, fw_p_yaw: 20, fw_d_yaw: 0, fw_ff_yaw: 100,
    nav_fw_pos_z_p: 25, nav_fw_pos_z_d: 5, nav_wp_radius: 1000, nav_fw_launch_max_angle: 75,
  }],
  [1, {
    model_preview_type: 31, looptime: 1000, gyro_hardware_lpf: '256HZ', gyro_main_lpf_hz: 10, motor_pwm_protocol: 'STANDARD',
    applied_defaults: 1, failsafe_procedure: 'DROP', platform_type: 'ROVER', nav_wp_max_safe_distance: 500, nav_fw_loiter_radius: 100,
    nav_fw_yaw_deadband: 5, pidsum_limit_yaw: 500, nav_fw_pos_hdg_p: 60, nav_fw_pos_hdg_i: 2, nav_fw_pos_hdg_d: 0,
  }],
  [0, { applied_defaults: 1 }],
]
const CONTROL = new Set([
  'mc_iterm_relax', 'd_boost_min', 'd_boost_max', 'antigravity_gain', 'antigravity_accelerator', 'tpa_rate', 'tpa_breakpoint',
  'dterm_lpf_hz', 'rc_yaw_expo', 'rc_expo', 'roll_rate', 'pitch_rate', 'yaw_rate', 'nav_fw_pos_xy_p', 'fw_turn_assist_pitch_gain',
  'max_angle_inclination_rll', 'fw_p_pitch', 'fw_i_pitch', 'fw_d_pitch', 'fw_ff_pitch', 'fw_p_roll', 'fw_i_roll', 'fw_d_roll',
  'fw_ff_roll', 'fw_p_yaw', 'fw_i_yaw', 'fw_d_yaw', 'fw_ff_yaw', 'nav_fw_pos_z_p', 'nav_fw_pos_z_i', 'nav_fw_pos_z_d',
  'pidsum_limit_yaw', 'nav_fw_pos_hdg_p', 'nav_fw_pos_hdg_i', 'nav_fw_pos_hdg_d',
])
const BATTERY = new Set(['throttle_idle'])
const SECTION = { none: 0, control: 1, battery: 2 }

// A value in the wire form of the setting's type number.
function settingBytes(type, value) {
  const b = Buffer.alloc(4)
  switch (type) {
    case 0: case 1: return [value & 0xff]
    case 2: case 3: return u16(value)
    case 4: return u32(value)
    case 5: b.writeFloatLE(value); return [...b]
    default: throw new Error(`no number setting of type ${type}`)
  }
}

describe('test flight controller settings of the setup pages', { timeout: 20000 }, () => {
  let s
  before(async () => { s = await session('stream') })
  after(() => s?.close())

  const describeSetting = async (name) => {
    const reply = await s.client.request('MSP2_COMMON_SETTING_INFO', [...Buffer.from(name), 0])
    assert.equal(reply.direction, REPLY, `the controller does not know ${name}`)
    return { ...parseSettingInfo(reply.payload), section: reply.payload[reply.payload.indexOf(0) + 4] }
  }

  for (const c of PAGE_SETTINGS) {
    it(`has ${c.name} as ${c.values ? `a lookup${c.values.length ? ` with ${c.values.join(', ')}` : ''}` : 'a number'}`, async () => {
      const info = await describeSetting(c.name)
      assert.equal(info.mode, c.values ? 64 : 0)
      if (c.values) {
        assert.ok(info.names.length > 1, `${info.names.length} value names`)
        for (const value of c.values) assert.ok(info.names.includes(value), `${value} not among ${info.names}`)
        return
      }
      assert.equal(info.type === 5, Boolean(c.decimal), `type ${info.type}`)
      if (c.covers.length) assert.ok(info.min <= c.covers[0] && info.max >= c.covers[1], `${info.min}..${info.max}`)
    })
  }

  for (const [id, settings] of PRESETS) {
    it(`takes every setting of preset ${id} in its profile kind`, async () => {
      for (const [name, value] of Object.entries(settings)) {
        const info = await describeSetting(name)
        const kind = CONTROL.has(name) ? 'control' : BATTERY.has(name) ? 'battery' : 'none'
        assert.equal(info.section, SECTION[kind], `${name} is no ${kind} setting`)
        const number = typeof value === 'string' ? info.names.indexOf(value) : value
        assert.ok(number >= 0, `${name} has no value ${value}`)
        const ack = await s.client.request('MSPV2_SET_SETTING', [0, ...u16(info.index), ...settingBytes(info.type, number)])
        assert.equal(ack.direction, REPLY, `${name} = ${value} refused`)
        assert.equal(settingValue(s.fc.state, name), info.type === 5 ? Math.fround(number) : number, name)
      }
    })
  }

  it('does not know the presets\' one name in capitals, so that an apply skips it', async () => {
    const reply = await s.client.request('MSP2_COMMON_SETTING_INFO', [...Buffer.from('nav_fw_pos_z_FF'), 0])
    assert.equal(reply.direction, ERROR)
    assert.equal((await describeSetting('nav_fw_pos_z_ff')).section, SECTION.control)
  })
})

// MSPV2_INAV_STATUS: the three active-mode words follow the arming flags.
const statusModeWords = async (client) => {
  const payload = (await client.request('MSPV2_INAV_STATUS')).payload
  return [0, 1, 2].map((i) => payload.readUInt32LE(13 + 4 * i))
}
const channelsOf = async (client) => {
  const payload = (await client.request('MSP_RC')).payload
  return Array.from({ length: payload.length / 2 }, (_, i) => payload.readUInt16LE(2 * i))
}
const MOTORS = u16(1100, 1200, 1300, 1400, 1000, 1000, 1000, 1000)

describe('test flight controller motors while armed', { timeout: 20000 }, () => {
  for (const refuse of [true, false]) {
    it(`refuses MSP_SET_MOTOR while armed and keeps the motors as they were (refuseWhileArmed ${refuse})`, async () => {
      const s = await session('stream')
      try {
        s.fc.refuseWhileArmed(refuse)
        assert.equal((await s.client.request('MSP_SET_MOTOR', MOTORS)).direction, REPLY)
        s.fc.setArmed(true)
        const reply = await s.client.request('MSP_SET_MOTOR', u16(1900, 1900, 1900, 1900, 1000, 1000, 1000, 1000))
        assert.deepEqual([reply.direction, reply.payload.length], [ERROR, 0])
        assert.deepEqual(bytesOf(await s.client.request('MSP_MOTOR')), MOTORS)
        s.fc.setArmed(false)
        assert.equal((await s.client.request('MSP_SET_MOTOR', u16(...Array(8).fill(1000)))).direction, REPLY)
        assert.deepEqual(s.fc.state.motors, Array(8).fill(1000))
      } finally {
        await s.close()
      }
    })
  }
})

describe('test flight controller link cut', { timeout: 20000 }, () => {
  it('over TCP hangs up, refuses connections while cut, and comes back with the motors and unsaved writes as they were', async () => {
    const fc = await startFc({ transport: 'tcp' })
    try {
      const first = await connectClient(fc.address)
      await first.request('MSP_SET_MOTOR', MOTORS)
      await first.request('MSP_SET_BOARD_ALIGNMENT', u16(9, 8, 7))
      const cut = fc.cutLink(300)
      await first.closed
      assert.equal(fc.isUp, false)
      const refused = connect(fc.address.port, '127.0.0.1')
      const [error] = await once(refused, 'error')
      assert.equal(error.code, 'ECONNREFUSED')
      await assert.rejects(fc.cutLink(10), /already down/)

      await cut
      assert.equal(fc.isUp, true)
      const second = await connectClient(fc.address)
      assert.deepEqual(bytesOf(await second.request('MSP_MOTOR')), MOTORS)
      assert.deepEqual(bytesOf(await second.request('MSP_BOARD_ALIGNMENT')), u16(9, 8, 7))
      assert.equal(fc.reboots, 0)
      await second.close()
    } finally {
      await fc.close()
    }
  })

  it('over a byte channel hears nothing while cut, never sends a reply that was pending, and answers after', async () => {
    const s = await session('stream', { slowMs: 100 })
    try {
      s.client.send('MSP_ATTITUDE')
      await s.fc.waitForRequest('MSP_ATTITUDE')
      const cut = s.fc.cutLink(200)
      const mark = s.fc.mark()
      s.client.send('MSP_API_VERSION')
      await cut
      assert.deepEqual([s.client.frames.length, s.fc.requests({ since: mark })], [0, []])
      s.fc.setSlow(0)
      assert.equal((await s.client.request('MSP_API_VERSION')).direction, REPLY)
    } finally {
      await s.close()
    }
  })

  it('ends the wait when the controller closes during a cut', async () => {
    const s = await session('stream')
    const cut = s.fc.cutLink(60000)
    await s.close()
    await cut
  })
})

describe('test flight controller channels', { timeout: 20000 }, () => {
  it('sets channels by index, shown by MSP_RC, and refuses a bad one without changing any', async () => {
    const s = await session('stream')
    try {
      const set = s.fc.setChannels({ 6: 2000, 0: 1234 })
      assert.deepEqual(await channelsOf(s.client), set)
      assert.deepEqual([set[0], set[6], set[1]], [1234, 2000, 1500])
      for (const bad of [{ 16: 1500 }, { '-1': 1500 }, { 0: 70000 }, { 0: 1500.5 }, { 1: 1100, 2: 'high' }]) {
        assert.throws(() => s.fc.setChannels(bad), RangeError, JSON.stringify(bad))
      }
      assert.deepEqual(await channelsOf(s.client), set)
    } finally {
      await s.close()
    }
  })

  it('sweeps the listed channels as a wave, each a share of the period behind the one before, until stopped', async () => {
    let now = 0
    const s = await session('stream', { clock: () => now })
    try {
      const stop = s.fc.sweepRc({ hz: 100, periodMs: 1000 })
      assert.deepEqual((await channelsOf(s.client)).slice(0, 5), [1500, 2000, 1500, 1000, 1000])
      now = 250
      await until(() => s.fc.state.rc.channels[0] === 2000)
      assert.deepEqual((await channelsOf(s.client)).slice(0, 5), [2000, 1500, 1000, 1500, 1000])
      stop()
      now = 500
      await sleep(50)
      assert.deepEqual(s.fc.state.rc.channels.slice(0, 4), [2000, 1500, 1000, 1500])
    } finally {
      await s.close()
    }
  })

  it('sweeps continuously at its rate on the real clock, staying within 1000..2000', async () => {
    const s = await session('stream')
    try {
      const stop = s.fc.sweepRc({ hz: 50, channels: [7], periodMs: 400 })
      const seen = new Set()
      for (let i = 0; i < 20; i++) {
        seen.add((await channelsOf(s.client))[7])
        await sleep(20)
      }
      stop()
      assert.ok(seen.size >= 8, `only ${[...seen]}`)
      assert.ok([...seen].every((v) => v >= 1000 && v <= 2000), `${[...seen]}`)
      assert.ok(Math.max(...seen) > 1900 && Math.min(...seen) < 1100, `${[...seen]}`)
    } finally {
      await s.close()
    }
  })

  it('refuses a sweep without a rate, a period or channels it has', async () => {
    const s = await session('stream')
    try {
      for (const bad of [{ hz: 0 }, { periodMs: -5 }, { channels: [] }, { channels: [16] }, { channels: [1.5] }]) {
        assert.throws(() => s.fc.sweepRc(bad), RangeError, JSON.stringify(bad))
      }
    } finally {
      await s.close()
    }
  })
})

// Each turns the receiver type to MSP (2) by one of its two places, or leaves it SERIAL (1).
const RECEIVER_TYPE_CASES = [
  { what: 'by default (SERIAL)', taken: false },
  { what: 'set to MSP in the rx config record', apply: (s) => s.fc.setState({ rxConfig: { receiverType: 2 } }), taken: true },
  { what: 'set to MSP as the receiver_type setting', apply: (s) => s.fc.setState({ settings: { receiver_type: { value: 2 } } }), taken: true },
  {
    what: 'written as MSP by MSP_SET_RX_CONFIG',
    apply: async (s) => {
      const current = (await s.client.request('MSP_RX_CONFIG')).payload
      await s.client.request('MSP_SET_RX_CONFIG', [...current.subarray(0, -1), 2])
    },
    taken: true,
  },
  {
    what: 'written as MSP by MSPV2_SET_SETTING',
    apply: async (s) => s.client.request('MSPV2_SET_SETTING', [0, ...u16(await settingIndex(s.client, 'receiver_type')), 2]),
    taken: true,
  },
  {
    what: 'written as MSP, then back to SERIAL by the setting',
    apply: async (s) => {
      await s.client.request('MSP_SET_RX_CONFIG', [...(await s.client.request('MSP_RX_CONFIG')).payload.subarray(0, -1), 2])
      await s.client.request('MSPV2_SET_SETTING', [0, ...u16(await settingIndex(s.client, 'receiver_type')), 1])
    },
    taken: false,
  },
  { what: 'set to MSP and kept over a reboot', apply: async (s) => { s.fc.setState({ settings: { receiver_type: { value: 2 } } }); await rebooted(s.fc) }, taken: true },
]

describe('test flight controller channels over MSP', { timeout: 20000 }, () => {
  for (const c of RECEIVER_TYPE_CASES) {
    it(`${c.taken ? 'takes' : 'acknowledges and ignores'} MSP_SET_RAW_RC with the receiver type ${c.what}`, async () => {
      const s = await session('stream')
      try {
        await c.apply?.(s)
        const type = c.taken ? 2 : 1
        assert.deepEqual([s.fc.state.rxConfig.receiverType, settingValue(s.fc.state, 'receiver_type')], [type, type])
        assert.equal((await s.client.request('MSP_RX_CONFIG')).payload.at(-1), type)
        const before = await channelsOf(s.client)
        const reply = await s.client.request('MSP_SET_RAW_RC', u16(1600, 1400, 1200, 1700))
        assert.deepEqual([reply.direction, reply.payload.length], [REPLY, 0])
        const after = await channelsOf(s.client)
        assert.deepEqual(after, c.taken ? [1600, 1400, 1200, 1700, ...before.slice(4)] : before)
        assert.equal(Boolean(s.fc.requests({ code: 'MSP_SET_RAW_RC' })[0].taken), c.taken)
      } finally {
        await s.close()
      }
    })
  }

  it('lists the pauses between the frames it took, not counting the ones it ignored', async () => {
    const s = await session('stream', { state: { rxConfig: { receiverType: 2 } } })
    try {
      const frame = () => s.client.request('MSP_SET_RAW_RC', u16(1500, 1500, 1000, 1500))
      await frame()
      await sleep(30)
      await frame()
      const paused = s.fc.mark()
      s.fc.setState({ rxConfig: { receiverType: 1 } })
      await sleep(120)
      await frame()
      await sleep(120)
      s.fc.setState({ rxConfig: { receiverType: 2 } })
      await frame()
      await frame()
      const taken = s.fc.requests({ code: 'MSP_SET_RAW_RC' }).filter((e) => e.taken).map((e) => e.time)
      const gaps = s.fc.rxGaps({ minMs: 200 })
      assert.deepEqual(gaps, [{ from: taken[1], to: taken[2], ms: taken[2] - taken[1] }])
      assert.ok(gaps[0].ms >= 200, `${gaps[0].ms} ms`)
      assert.deepEqual(s.fc.rxGaps({ minMs: 200, since: paused + 1 }), [])
      assert.equal(s.fc.rxGaps().length, 1, 'the default gap is 200 ms')
      assert.equal(s.fc.rxGaps({ minMs: 0 }).length, 3)
    } finally {
      await s.close()
    }
  })
})

// Default mode list: permanent id 0 at position 0, 1 at 1, 3 at 3, 10 at 7; default ranges: id 0
// on channel 5 (1700..2100), id 1 on channel 6 (1300..1700), id 10 on channel 7 (1700..2100).
const ACTIVE_MODE_CASES = [
  { what: 'nothing with the switches low', modes: [] },
  { what: 'ARM with channel 5 high', channels: { 4: 1800 }, modes: [0] },
  { what: 'a mode at the start of its range', channels: { 5: 1300 }, modes: [1] },
  { what: 'a mode at the end of its range', channels: { 5: 1700 }, modes: [1] },
  { what: 'no mode just past the end of its range', channels: { 5: 1725 }, modes: [] },
  { what: 'a mode by its position in the mode list, not by its id', channels: { 6: 2000 }, modes: [10], words: [1 << 7, 0, 0] },
  { what: 'two modes on one channel', ranges: { 3: { id: 3, auxChannelIndex: 0, startStep: 28, endStep: 48 } }, channels: { 4: 1800 }, modes: [0, 3] },
  { what: 'no mode of an unused range (start not below end)', ranges: { 3: { id: 3, auxChannelIndex: 3, startStep: 20, endStep: 20 } }, channels: { 7: 1400 }, modes: [] },
  { what: 'no mode the controller does not list', ranges: { 3: { id: 99, auxChannelIndex: 0, startStep: 0, endStep: 48 } }, modes: [], ids: [99] },
  { what: 'no mode on a channel the controller does not have', ranges: { 3: { id: 3, auxChannelIndex: 20, startStep: 0, endStep: 48 } }, modes: [] },
  { what: 'the modes the state names besides those of the ranges', activeModes: [3], channels: { 4: 2000 }, modes: [0, 3] },
]

describe('test flight controller active modes', { timeout: 20000 }, () => {
  let s
  before(async () => { s = await session('stream') })
  after(() => s?.close())

  for (const c of ACTIVE_MODE_CASES) {
    it(`shows ${c.what}`, async () => {
      const factory = defaultState()
      const modeRanges = factory.modeRanges.map((range, i) => c.ranges?.[i] ?? range)
      s.fc.setState({ modeRanges, rc: factory.rc, status: { activeModes: c.activeModes ?? [] } })
      if (c.channels) s.fc.setChannels(c.channels)
      const words = c.words ?? [c.modes.reduce((word, id) => word | (1 << s.fc.state.boxIds.indexOf(id)), 0), 0, 0]
      assert.deepEqual(await statusModeWords(s.client), words)
      assert.deepEqual(bytesOf(await s.client.request('MSP_ACTIVEBOXES')), u32(...words))
      assert.deepEqual(s.fc.activeModes().sort((a, b) => a - b), (c.ids ?? c.modes).toSorted((a, b) => a - b))
    })
  }

  it('follows a range written over MSP and the channels sent over MSP', async () => {
    const factory = defaultState()
    s.fc.setState({ modeRanges: factory.modeRanges, rc: factory.rc, status: { activeModes: [] }, rxConfig: { receiverType: 2 } })
    // NAV POSHOLD (id 11, position 8) on channel 8 from 1500 to 2100.
    assert.equal((await s.client.request('MSP_SET_MODE_RANGE', [5, 11, 3, 24, 48])).direction, REPLY)
    assert.deepEqual(await statusModeWords(s.client), [0, 0, 0])
    await s.client.request('MSP_SET_RAW_RC', u16(1500, 1500, 1000, 1500, 1000, 1000, 1000, 1600))
    assert.deepEqual(await statusModeWords(s.client), [1 << 8, 0, 0])
  })
})

describe('test flight controller programming status', { timeout: 20000 }, () => {
  // The three status lists as MSP reads them, signed 32-bit values.
  async function statusOf(client) {
    const read = async (code) => {
      const { payload } = await client.request(code)
      return Array.from({ length: payload.length / 4 }, (_, i) => payload.readInt32LE(i * 4))
    }
    return {
      logic: await read('MSP2_INAV_LOGIC_CONDITIONS_STATUS'),
      gvars: await read('MSP2_INAV_GVAR_STATUS'),
      pids: await read('MSP2_INAV_PROGRAMMING_PID_STATUS'),
    }
  }

  it('sets values by index, read back over MSP, and refuses a bad one without setting any', async () => {
    const s = await session('stream')
    try {
      s.fc.setProgrammingStatus({ logic: { 5: 1, 63: -2 }, gvars: { 0: 42, 7: -70000 }, pids: { 3: 2147483647 } })
      const status = await statusOf(s.client)
      assert.deepEqual([status.logic.length, status.logic[5], status.logic[63], status.logic[4]], [64, 1, -2, 0])
      assert.deepEqual(status.gvars, [42, 0, 0, 0, 0, 0, 0, -70000])
      assert.deepEqual(status.pids, [0, 0, 0, 2147483647])
      for (const bad of [{ logic: { 64: 1 } }, { gvars: { 8: 1 } }, { pids: { '-1': 1 } }, { gvars: { 0: 2 ** 31 } }, { logic: { 1: 1, 2: 0.5 } }]) {
        assert.throws(() => s.fc.setProgrammingStatus(bad), RangeError, JSON.stringify(bad))
      }
      assert.deepEqual(await statusOf(s.client), status)
    } finally {
      await s.close()
    }
  })

  it('plays its steps on the clock, over again every loop, until stopped', async () => {
    let now = 0
    const s = await session('stream', { clock: () => now })
    try {
      const stop = s.fc.playProgrammingStatus([{ atMs: 300, logic: { 5: 0 }, gvars: { 1: 9 } }, { atMs: 0, logic: { 5: 1 }, gvars: { 1: 3 } }], { loopMs: 600 })
      const at = async (ms, logic, gvar) => {
        now = ms
        await until(() => s.fc.state.logicConditionsStatus[5] === logic && s.fc.state.gvarStatus[1] === gvar)
        const status = await statusOf(s.client)
        assert.deepEqual([status.logic[5], status.gvars[1]], [logic, gvar], `at ${ms} ms`)
      }
      await at(0, 1, 3)
      await at(299, 1, 3)
      await at(300, 0, 9)
      await at(650, 1, 3)
      await at(950, 0, 9)
      stop()
      now = 1200
      await sleep(40)
      assert.deepEqual([s.fc.state.logicConditionsStatus[5], s.fc.state.gvarStatus[1]], [0, 9])
    } finally {
      await s.close()
    }
  })

  it('refuses a play without steps, with a bad time or value, or a loop not past its last step', async () => {
    const s = await session('stream')
    try {
      const bad = [
        [[], {}], [[{ atMs: -1, logic: { 0: 1 } }], {}], [[{ logic: { 0: 1 } }], {}], [[{ atMs: 0, pids: { 4: 1 } }], {}],
        [[{ atMs: 0 }, { atMs: 500 }], { loopMs: 500 }], [[{ atMs: 0 }], { loopMs: -10 }],
      ]
      for (const [steps, options] of bad) {
        assert.throws(() => s.fc.playProgrammingStatus(steps, options), RangeError, JSON.stringify([steps, options]))
      }
    } finally {
      await s.close()
    }
  })
})

describe('test flight controller data-flash faults', { timeout: 20000 }, () => {
  const summary = async (s) => {
    const flags = bytesOf(await s.client.request('MSP_DATAFLASH_SUMMARY'))
    return { ready: flags[0] & 1, usedSize: Buffer.from(flags).readUInt32LE(9) }
  }
  const read = async (s, address) => {
    const payload = Buffer.from(bytesOf(await s.client.request('MSP_DATAFLASH_READ', [...u32(address), ...u16(4096)])))
    return { chunkAddress: payload.readUInt32LE(0), size: payload.length - 4 }
  }

  it('keeps an erase busy for its erase time, or for ever, and empties the flash only at its end', async () => {
    const s = await session('stream')
    try {
      s.fc.setEraseTime(150)
      await s.client.request('MSP_DATAFLASH_ERASE')
      assert.deepEqual(await summary(s), { ready: 0, usedSize: 20000 })
      await until(() => s.fc.state.dataflash.ready === 1)
      assert.deepEqual(await summary(s), { ready: 1, usedSize: 0 })
      s.fc.setDataflash({ usedSize: 4096 })
      s.fc.setEraseTime(Infinity)
      await s.client.request('MSP_DATAFLASH_ERASE')
      await sleep(200)
      assert.deepEqual(await summary(s), { ready: 0, usedSize: 4096 })
      assert.throws(() => s.fc.setEraseTime(-1), RangeError)
    } finally {
      await s.close()
    }
  })

  it('answers an empty chunk from emptyFrom on, and the first read at an otherAddressAt for the next address', async () => {
    const s = await session('stream')
    s.fc.setDataflash({ usedSize: 16384 })
    try {
      s.fc.setDataflashFaults({ emptyFrom: 8192, otherAddressAt: [4096] })
      assert.deepEqual(await read(s, 0), { chunkAddress: 0, size: 4096 })
      assert.deepEqual(await read(s, 4096), { chunkAddress: 8192, size: 4096 })
      assert.deepEqual(await read(s, 4096), { chunkAddress: 4096, size: 4096 })
      assert.deepEqual(await read(s, 8192), { chunkAddress: 8192, size: 0 })
      s.fc.setDataflashFaults(null)
      assert.deepEqual(await read(s, 12288), { chunkAddress: 12288, size: 4096 })
    } finally {
      await s.close()
    }
  })
})
