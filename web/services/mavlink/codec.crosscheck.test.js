// @vitest-environment node
// Our table-driven codec against node-mavlink (mavlink-mappings) over every message both know:
// random field values, both directions, MAVLink 2 and (where a message fits) MAVLink 1.
import { describe, expect, it } from 'vitest'
import nodeMavlink from 'node-mavlink'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from './codec.js'

const { MavLinkProtocolV1, MavLinkProtocolV2, MavLinkPacketSplitter, minimal, standard, common, ardupilotmega, uavionix, icarous } = nodeMavlink

// Messages node-mavlink cannot round-trip, by name, with the reason.
const NODE_MAVLINK_LIMITS = {}
// Mismatches that are our codec's or generator's fault, by name: { layout | v2 | v1 | encode: reason }.
const KNOWN_FAULTS = {}

const ROUNDS = 3
// node-mavlink's PacketValidationResult.VALID: known id and a matching CRC.
const VALID = 0
const SYSTEM = { systemId: 42, componentId: 158 }

// The registries of the sets ardupilotmega.xml includes, by MAVLink name; ours has a few newer
// messages these do not know, which are left out.
const REGISTRY = { ...minimal.REGISTRY, ...standard.REGISTRY, ...common.REGISTRY, ...uavionix.REGISTRY, ...icarous.REGISTRY, ...ardupilotmega.REGISTRY }
const CLASSES = new Map(Object.values(REGISTRY).map((clazz) => [clazz.MSG_NAME, clazz]))
const SHARED = table.messages
  .map(([id, name, crcExtra, baseLen, fullLen, rows]) => ({
    id, name, crcExtra, baseLen, fullLen,
    fields: rows.map(([fname, type, arrayLen, offset, ext]) => ({ name: fname, type, arrayLen, offset, ext: !!ext })),
    clazz: CLASSES.get(name),
  }))
  .filter((m) => m.clazz && !(m.name in NODE_MAVLINK_LIMITS))
const FITS_V1 = SHARED.filter((m) => m.id < 256 && !m.fields.some((f) => f.ext))

// mulberry32: small, seeded, good enough to spread values over every field.
function prng(seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = Math.imul(a ^ (a >>> 15), 1 | a)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const INT_RANGES = { int8: [-128, 255], uint8: [0, 256], char: [0, 256], int16: [-32768, 65536], uint16: [0, 65536], int32: [-2147483648, 4294967296], uint32: [0, 4294967296] }

function randomScalar(type, rand) {
  if (rand() < 0.2) return type.endsWith('64') ? 0n : 0
  if (type in INT_RANGES) {
    const [low, span] = INT_RANGES[type]
    return low + Math.floor(rand() * span)
  }
  const magnitude = 10 ** Math.floor(rand() * 12 - 4)
  if (type === 'float') return Math.fround((rand() * 2 - 1) * magnitude)
  if (type === 'double') return (rand() * 2 - 1) * magnitude
  const bits = (BigInt(Math.floor(rand() * 2 ** 32)) << 32n) | BigInt(Math.floor(rand() * 2 ** 32))
  return type === 'int64' ? BigInt.asIntN(64, bits) : bits
}

// Printable text of 0..n characters: node-mavlink reads a char array up to its first NUL.
function randomText(n, rand) {
  const len = rand() < 0.3 ? n : Math.floor(rand() * (n + 1))
  return Array.from({ length: len }, () => String.fromCharCode(32 + Math.floor(rand() * 95))).join('')
}

// Field values keyed by MAVLink name: numbers, BigInts for 64-bit, strings for char arrays.
function randomValues(msg, rand) {
  const values = {}
  for (const f of msg.fields) {
    if (f.type === 'char' && f.arrayLen) values[f.name] = randomText(f.arrayLen, rand)
    else if (f.arrayLen) values[f.name] = Array.from({ length: f.arrayLen }, () => randomScalar(f.type, rand))
    else values[f.name] = randomScalar(f.type, rand)
  }
  return values
}

// Decoded keys that are not fields; our codec keeps a field of such a name under name + '_'.
const META_KEYS = new Set(['name', 'header', 'fieldNames', 'rawFrame', 'rawPayload'])

function ourValues(decoded, msg) {
  const out = {}
  for (const f of msg.fields) {
    const v = decoded[META_KEYS.has(f.name) ? f.name + '_' : f.name]
    if (f.type === 'char' && f.arrayLen) out[f.name] = String.fromCharCode(...v).replace(/\0+$/, '')
    else out[f.name] = v instanceof Uint8Array ? Array.from(v) : v
  }
  return out
}

const sourceField = (msg) => new Map(msg.clazz.FIELDS.map((f) => [f.source, f]))

function toNodeMessage(msg, values) {
  const message = new msg.clazz()
  const fields = sourceField(msg)
  for (const [name, v] of Object.entries(values)) message[fields.get(name).name] = v
  return message
}

function nodeValues(data, msg) {
  const fields = sourceField(msg)
  const out = {}
  for (const f of msg.fields) {
    const v = data[fields.get(f.name).name]
    out[f.name] = f.type === 'char' && !f.arrayLen ? v.charCodeAt(0) : v
  }
  return out
}

const nodeType = (t) => (t === 'uint8_t_mavlink_version' ? 'uint8' : t.replace(/(_t)?(\[\])?$/, ''))

// The same message, seeded from its id so each case stands alone.
const samples = (msg) => {
  const rand = prng(msg.id * 7919 + 1)
  return Array.from({ length: ROUNDS }, () => randomValues(msg, rand))
}

// One case per message; a known fault of that kind runs as it.fails.
const each = (list, kind, title, body) =>
  list.forEach((msg) => (KNOWN_FAULTS[msg.name]?.[kind] ? it.fails : it)(`${msg.name}: ${title}`, () => body(msg)))

describe('MAVLink codec against node-mavlink', () => {
  it('shares most of the dialect with node-mavlink', () => {
    expect(SHARED.length).toBeGreaterThan(250)
    expect(FITS_V1.length).toBeGreaterThan(100)
  })

  describe('layout', () => {
    each(SHARED, 'layout', 'same id, CRC extra, fields, types, offsets and length', (msg) => {
      expect([msg.id, msg.crcExtra]).toEqual([msg.clazz.MSG_ID, msg.clazz.MAGIC_NUMBER])
      const ours = msg.fields.map((f) => [f.name, f.type, f.arrayLen, f.offset, f.ext])
      const theirs = msg.clazz.FIELDS.map((f) => [f.source, nodeType(f.type), f.length, f.offset, f.extension])
      expect(ours).toEqual(theirs)
      expect(msg.fullLen).toBe(msg.clazz.PAYLOAD_LENGTH)
    })
  })

  describe('node-mavlink frames decode with our codec', () => {
    const decodeTheirs = (msg, Protocol) =>
      samples(msg).forEach((values, seq) => {
        const frame = new Protocol(SYSTEM.systemId, SYSTEM.componentId).serialize(toNodeMessage(msg, values), seq)
        const [decoded, ...rest] = createMavlinkCodec({ table }).parse(Uint8Array.from(frame))
        expect(rest).toEqual([])
        expect(decoded.name, decoded.reason).toBe(msg.name)
        expect(decoded.header).toEqual({ msgId: msg.id, srcSystem: SYSTEM.systemId, srcComponent: SYSTEM.componentId, seq })
        expect(ourValues(decoded, msg)).toEqual(values)
      })
    each(SHARED, 'v2', 'MAVLink 2', (msg) => decodeTheirs(msg, MavLinkProtocolV2))
    each(FITS_V1, 'v1', 'MAVLink 1', (msg) => decodeTheirs(msg, MavLinkProtocolV1))
  })

  describe('our frames parse with node-mavlink', () => {
    const splitter = new MavLinkPacketSplitter()
    each(SHARED, 'encode', 'MAVLink 2 with a good CRC', (msg) => {
      const codec = createMavlinkCodec({ ...SYSTEM, table })
      samples(msg).forEach((values, seq) => {
        const frame = Buffer.from(codec.encode(msg.name, values))
        expect(splitter.validatePacket(frame, MavLinkProtocolV2)).toBe(VALID)
        const protocol = new MavLinkProtocolV2()
        const header = protocol.header(frame)
        expect([header.msgid, header.sysid, header.compid, header.seq]).toEqual([msg.id, SYSTEM.systemId, SYSTEM.componentId, seq])
        expect(frame.length).toBe(10 + header.payloadLength + 2)
        expect(nodeValues(protocol.data(protocol.payload(frame), msg.clazz), msg)).toEqual(values)
      })
    })
  })
})
