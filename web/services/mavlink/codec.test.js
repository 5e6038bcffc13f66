import { describe, expect, it } from 'vitest'
import table from 'virtual:mavlink-table'
import { BAD_DATA, crc16Mcrf4xx, createMavlinkCodec, mavlinkText } from './codec.js'

const layoutOf = (name) => {
  const row = table.messages.find((m) => m[1] === name)
  return { id: row[0], crcExtra: row[2], baseLen: row[3], fullLen: row[4] }
}
const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0))
const padded = (s, n) => Uint8Array.from({ length: n }, (_, i) => (i < s.length ? s.charCodeAt(i) : 0))
const concat = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]))
const withCrc = (head, crcExtra) => {
  const crc = crc16Mcrf4xx([crcExtra], crc16Mcrf4xx(head.slice(1)))
  return Uint8Array.from([...head, crc & 0xff, crc >> 8])
}
// A MAVLink 1 frame as another station would write it.
const v1Frame = (name, payload, { seq = 7, sys = 1, comp = 1 } = {}) =>
  withCrc([0xfe, payload.length, seq, sys, comp, layoutOf(name).id, ...payload], layoutOf(name).crcExtra)
const v2Frame = (name, payload, { incompat = 0, seq = 3, sys = 1, comp = 1 } = {}) => {
  const { id, crcExtra } = layoutOf(name)
  return withCrc([0xfd, payload.length, incompat, 0, seq, sys, comp, id & 0xff, (id >> 8) & 0xff, id >> 16, ...payload], crcExtra)
}
const vehicle = () => createMavlinkCodec({ systemId: 1, componentId: 1, table })
const heartbeat = () => vehicle().encode('HEARTBEAT', { type: 2, autopilot: 3, base_mode: 81, custom_mode: 5, system_status: 4, mavlink_version: 3 })
const attitude = (roll) => vehicle().encode('ATTITUDE', { time_boot_ms: 1000, roll, pitch: 0.5, yaw: -1 })

describe('crc16Mcrf4xx', () => {
  it('gives the CRC-16/MCRF4XX check value and continues from a previous result', () => {
    expect(crc16Mcrf4xx(ascii('123456789'))).toBe(0x6f91)
    expect(crc16Mcrf4xx(ascii('6789'), crc16Mcrf4xx(ascii('12345')))).toBe(0x6f91)
  })
})

describe('encode', () => {
  it('builds an unsigned MAVLink 2 frame from the program identity', () => {
    const frame = createMavlinkCodec({ table }).encode('COMMAND_LONG', { target_system: 1, target_component: 1, command: 400, param1: 1 })
    expect([...frame.subarray(0, 10)]).toEqual([0xfd, frame.length - 12, 0, 0, 0, 255, 190, 76, 0, 0])
    const crc = crc16Mcrf4xx([152], crc16Mcrf4xx(frame.subarray(1, frame.length - 2)))
    expect([...frame.subarray(-2)]).toEqual([crc & 0xff, crc >> 8])
  })

  it('counts the sequence from 0, wraps after 255, and restarts on reset', () => {
    const codec = createMavlinkCodec({ table })
    const seqs = Array.from({ length: 258 }, () => codec.encode('HEARTBEAT', {})[4])
    expect(seqs.slice(0, 3)).toEqual([0, 1, 2])
    expect(seqs.slice(254)).toEqual([254, 255, 0, 1])
    codec.reset()
    expect(codec.encode('HEARTBEAT', {})[4]).toBe(0)
  })

  it.each([
    ['all zero fields keep one payload byte', 'HEARTBEAT', {}, 1],
    ['trailing zeros are cut', 'HEARTBEAT', { custom_mode: 0x0102, type: 6 }, 5],
    ['zeros inside the payload stay', 'HEARTBEAT', { mavlink_version: 3 }, 9],
    ['unset extensions are cut', 'SYS_STATUS', { battery_remaining: -1 }, 31],
    ['a set extension is sent', 'COMMAND_ACK', { command: 1, target_component: 1 }, 10],
  ])('truncation: %s', (_, name, fields, len) => {
    const codec = createMavlinkCodec({ table })
    const frame = codec.encode(name, fields)
    expect(frame[1]).toBe(len)
    expect(frame).toHaveLength(12 + len)
    const [msg] = vehicle().parse(frame)
    expect(msg.rawPayload).toHaveLength(layoutOf(name).fullLen)
    expect(msg.rawPayload.subarray(len).every((b) => b === 0)).toBe(true)
  })

  it('writes a byte field from a Uint8Array view as from an array of numbers, longer input cut to the field', () => {
    const bytes = Uint8Array.from({ length: 200 }, (_, i) => (i * 7 + 1) & 255)
    const view = bytes.subarray(3, 193) // 190 bytes from offset 3: longer than the 180-byte field
    const fromView = createMavlinkCodec({ table }).encode('GPS_RTCM_DATA', { flags: 5, len: 180, data: view })
    const fromArray = createMavlinkCodec({ table }).encode('GPS_RTCM_DATA', { flags: 5, len: 180, data: [...view.subarray(0, 180)] })
    expect([...fromView]).toEqual([...fromArray])
    expect([...vehicle().parse(fromView)[0].data]).toEqual([...bytes.subarray(3, 183)])
  })

  it('refuses a message the dialect does not have', () => {
    const codec = createMavlinkCodec({ table })
    expect(() => codec.encode('NO_SUCH_MESSAGE', {})).toThrow(/Unknown MAVLink message NO_SUCH_MESSAGE/)
    expect(codec.encode('HEARTBEAT', {})[4]).toBe(0)
  })
})

describe('encode → parse', () => {
  const text = padded('PreArm: Compass not calibrated', 50)
  const ftp = Uint8Array.from({ length: 251 }, (_, i) => (i * 7 + 1) & 0xff)
  it.each([
    ['HEARTBEAT', { type: 6, autopilot: 8, base_mode: 0x81, custom_mode: 0xfffffffe, system_status: 4, mavlink_version: 3 }],
    ['SYS_STATUS', { onboard_control_sensors_present: 0x80000001, load: 500, voltage_battery: 12600, current_battery: -1, battery_remaining: -1, errors_count4: 65535, onboard_control_sensors_health_extended: 7 }],
    ['ATTITUDE', { time_boot_ms: 1, roll: NaN, pitch: Infinity, yaw: -Infinity, rollspeed: -0.25, pitchspeed: 3.5, yawspeed: 2 ** -126 }],
    ['TIMESYNC', { tc1: -9223372036854775808n, ts1: 9223372036854775807n, target_system: 1, target_component: 0 }],
    ['SYSTEM_TIME', { time_unix_usec: 18446744073709551615n, time_boot_ms: 42 }],
    ['WHEEL_DISTANCE', { time_usec: 1n, count: 16, distance: Array.from({ length: 16 }, (_, i) => (i - 8) * 1.0000001 + 1e-300) }],
    ['MEMORY_VECT', { address: 0x1234, ver: 1, type: 2, value: Array.from({ length: 32 }, (_, i) => i * 8 - 128) }],
    ['ESC_STATUS', { index: 4, time_usec: 123456789012n, rpm: [-1, 2147483647, -2147483648, 0], voltage: [1.5, 2.5, 3.5, 4.5], current: [0, 0, 0, 0.125] }],
    ['BATTERY_STATUS', { id: 1, temperature: -300, voltages: [4200, 4100, 65535, 0, 0, 0, 0, 0, 0, 1], current_consumed: -1, battery_remaining: 87, voltages_ext: [1, 2, 3, 4], fault_bitmask: 9 }],
    ['STATUSTEXT', { severity: 2, text, id: 300, chunk_seq: 1 }],
    ['PARAM_VALUE', { param_id: padded('SYSID_THISMAV', 16), param_value: 1, param_type: 9, param_count: 1200, param_index: 65535 }],
    ['MISSION_ITEM_INT', { target_system: 1, target_component: 1, seq: 3, frame: 6, command: 16, current: 0, autocontinue: 1, param1: 0, x: -353632608, y: 1491652370, z: 120.5, mission_type: 2 }],
    ['FILE_TRANSFER_PROTOCOL', { target_network: 0, target_system: 1, target_component: 1, payload: ftp }],
  ])('%s', (name, fields) => {
    const [msg] = vehicle().parse(createMavlinkCodec({ table }).encode(name, fields))
    expect(msg.name).toBe(name)
    expect(msg.header).toEqual({ msgId: layoutOf(name).id, srcSystem: 255, srcComponent: 190, seq: 0 })
    // Float values are picked to be exact in 32 bits.
    for (const [key, value] of Object.entries(fields)) expect(msg[key], key).toEqual(value)
    expect(msg.fieldNames.length).toBe(table.messages.find((m) => m[1] === name)[5].length)
  })

  it('gives 64-bit fields as BigInt, byte arrays as Uint8Array and other arrays as arrays', () => {
    const codec = createMavlinkCodec({ table })
    const [esc] = vehicle().parse(codec.encode('ESC_STATUS', { time_usec: 5, rpm: [1] }))
    expect(esc.time_usec).toBe(5n)
    expect(esc.rpm).toEqual([1, 0, 0, 0])
    const [ftp] = vehicle().parse(codec.encode('FILE_TRANSFER_PROTOCOL', { payload: [1, 2, 3] }))
    expect(ftp.payload).toBeInstanceOf(Uint8Array)
    expect([...ftp.payload.subarray(0, 4)]).toEqual([1, 2, 3, 0])
  })

  it('packs a string into a char array and reads the text back without NULs', () => {
    const [msg] = vehicle().parse(createMavlinkCodec({ table }).encode('STATUSTEXT', { severity: 6, text: 'ArduCopter V4.6.0' }))
    expect(msg.text).toBeInstanceOf(Uint8Array)
    expect(msg.text).toHaveLength(50)
    expect(mavlinkText(msg.text)).toBe('ArduCopter V4.6.0')
    expect(mavlinkText(Uint8Array.from([0x41, 0, 0x42, 0, 0]))).toBe('AB')
  })

  it('lists the field names in definition order and keeps the raw frame', () => {
    const frame = heartbeat()
    const [msg] = vehicle().parse(frame)
    expect(msg.fieldNames).toEqual(['type', 'autopilot', 'base_mode', 'custom_mode', 'system_status', 'mavlink_version'])
    expect(msg.rawFrame).toEqual(frame)
    expect([...msg.rawPayload]).toEqual([5, 0, 0, 0, 2, 3, 81, 4, 3])
  })

  it('keeps a field named like the message name under a suffixed key', () => {
    const codec = createMavlinkCodec({ table })
    const [msg] = vehicle().parse(codec.encode('NAMED_VALUE_FLOAT', { time_boot_ms: 9, name: 'RPM1', value: 2.5 }))
    expect(msg.name).toBe('NAMED_VALUE_FLOAT')
    expect(mavlinkText(msg.name_)).toBe('RPM1')
    expect(msg.fieldNames).toEqual(['time_boot_ms', 'name_', 'value'])
    expect(codec.encode('NAMED_VALUE_FLOAT', msg).subarray(10, -2)).toEqual(msg.rawFrame.subarray(10, -2))
  })
})

describe('parse', () => {
  it('reads MAVLink 1 frames and zero-extends their payload to the full length', () => {
    const payload = [0x10, 0, 0, 0, 2, 3, 81, 4, 3]
    const [hb] = vehicle().parse(v1Frame('HEARTBEAT', payload, { seq: 200, sys: 9, comp: 42 }))
    expect(hb).toMatchObject({ name: 'HEARTBEAT', header: { msgId: 0, srcSystem: 9, srcComponent: 42, seq: 200 }, type: 2, custom_mode: 16 })
    const sys = Array.from({ length: 31 }, (_, i) => i + 1)
    const [status] = vehicle().parse(v1Frame('SYS_STATUS', sys))
    expect(status.rawPayload).toHaveLength(43)
    expect(status.onboard_control_sensors_present_extended).toBe(0)
    expect(status.errors_count4).toBe(29 | (30 << 8)) // wire offset 28
    expect(status.battery_remaining).toBe(31)
  })

  it('zero-extends a truncated MAVLink 2 payload before decoding', () => {
    const [ack] = vehicle().parse(v2Frame('COMMAND_ACK', [0x90, 0x01, 4]))
    expect(ack).toMatchObject({ command: 400, result: 4, progress: 0, result_param2: 0, target_system: 0 })
    expect(ack.rawPayload).toHaveLength(10)
  })

  it('decodes the same frames whichever byte a block boundary falls on', () => {
    const stream = concat(heartbeat(), attitude(0.1), v1Frame('HEARTBEAT', [0, 0, 0, 0, 1, 3, 0, 0, 3]))
    const names = (items) => items.map((m) => m.name + ':' + m.header.seq)
    const whole = names(vehicle().parse(stream))
    expect(whole).toEqual(['HEARTBEAT:0', 'ATTITUDE:0', 'HEARTBEAT:7'])
    for (let cut = 0; cut <= stream.length; cut++) {
      const codec = vehicle()
      expect(names([...codec.parse(stream.subarray(0, cut)), ...codec.parse(stream.subarray(cut))]), `cut at ${cut}`).toEqual(whole)
    }
  })

  it('skips noise before and between frames up to the next start byte', () => {
    const noise = [0x00, 0x55, 0xaa]
    const items = vehicle().parse(concat(noise, heartbeat(), [0x42], attitude(1), noise))
    expect(items.map((m) => m.name)).toEqual([BAD_DATA, 'HEARTBEAT', BAD_DATA, 'ATTITUDE', BAD_DATA])
    expect(items[0]).toMatchObject({ header: { msgId: -1 }, reason: 'Bad prefix (0)', bytes: Uint8Array.from(noise) })
    expect(items[2].reason).toBe('Bad prefix (66)')
    expect(items[4].bytes).toHaveLength(3)
  })

  it('drops a corrupted frame whole and decodes the next one', () => {
    const bad = heartbeat()
    bad[12] ^= 0x20
    const items = vehicle().parse(concat(bad, attitude(2)))
    expect(items.map((m) => m.name)).toEqual([BAD_DATA, 'ATTITUDE'])
    expect(items[0].reason).toMatch(/^invalid MAVLink CRC in msgID 0\b/)
    expect(items[0].bytes).toEqual(bad)
  })

  it('drops a false start byte in noise with the bytes up to the next start byte', () => {
    const falseStart = [0xfe, 4, 1, 2, 3, 0, 9, 9, 9, 9, 0, 0] // no start byte within it: all 12 go as one bad item
    const items = vehicle().parse(concat(falseStart, heartbeat()))
    expect(items.map((m) => m.name)).toEqual([BAD_DATA, 'HEARTBEAT'])
    expect(items[0].reason).toMatch(/^Invalid MAVLink message length/)
    expect(items[0].bytes).toHaveLength(12)
  })

  it.each([
    ['Bad prefix (N)', [0x07, 0x08], /^Bad prefix \(7\)$/, 2],
    ['MAVLink 2 payload longer than the message', v2Frame('HEARTBEAT', new Array(10).fill(1)), /^Invalid MAVLink message length/, 22],
    ['MAVLink 1 payload of the wrong length', v1Frame('HEARTBEAT', [1, 2, 3]), /^Invalid MAVLink message length/, 11],
    ['unknown message id', v2Frame('HEARTBEAT', [1]).map((b, i) => (i === 9 ? 0x7f : b)), /^Unknown MAVLink message ID \(8323072\)$/, 13],
    ['unknown MAVLink 1 message id', Uint8Array.from([0xfe, 1, 0, 1, 1, 255, 0, 0, 0]), /^Unknown MAVLink message ID \(255\)$/, 9],
    ['checksum', v2Frame('ATTITUDE', [1, 2, 3]).map((b, i, a) => (i === a.length - 1 ? b ^ 1 : b)), /^invalid MAVLink CRC in msgID 30\b/, 15],
  ])('bad data: %s', (_, bytes, reason, dropped) => {
    const items = vehicle().parse(concat(bytes, heartbeat()))
    expect(items).toHaveLength(2)
    expect(items[0]).toMatchObject({ name: BAD_DATA, header: { msgId: -1 } })
    expect(items[0].reason).toMatch(reason)
    expect(items[0].bytes).toHaveLength(dropped)
    expect(items[1].name).toBe('HEARTBEAT')
  })

  it('takes a signed frame with its signature, rejects it as malformed, and decodes the next frame', () => {
    const signed = concat(v2Frame('HEARTBEAT', [0, 0, 0, 0, 2, 3, 0, 0, 3], { incompat: 1 }), new Array(13).fill(0xfd))
    const codec = vehicle()
    // Held back until the signature is complete.
    expect(codec.parse(signed.subarray(0, signed.length - 1))).toEqual([])
    const items = codec.parse(concat(signed.subarray(-1), attitude(3)))
    expect(items.map((m) => m.name)).toEqual([BAD_DATA, 'ATTITUDE'])
    expect(items[0].reason).toMatch(/^Invalid MAVLink message length/)
    expect(items[0].bytes).toEqual(signed)
  })

  it('drops a partly received frame on reset', () => {
    const codec = vehicle()
    codec.parse(heartbeat().subarray(0, 8))
    codec.reset()
    expect(codec.parse(attitude(4)).map((m) => m.name)).toEqual(['ATTITUDE'])
  })

  it('accepts plain arrays and ArrayBuffers', () => {
    const frame = heartbeat()
    expect(vehicle().parse([...frame])[0].name).toBe('HEARTBEAT')
    expect(vehicle().parse(frame.slice().buffer)[0].name).toBe('HEARTBEAT')
  })
})
