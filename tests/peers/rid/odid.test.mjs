// The encoder against the standard's field layout, byte by byte (worked by hand from ASTM F3411),
// and the sender on real UDP sockets.
import assert from 'node:assert/strict'
import { createSocket } from 'node:dgram'
import { after, describe, it } from 'node:test'

import {
  BAD_CASES, encodeAuthentication, encodeBasicId, encodeLocation, encodeOperatorId, encodePack, encodeSelfId, encodeSystem,
  serviceData, toJson,
} from './odid.mjs'
import { multicastUnavailable, startRidSender } from './sender.mjs'

const hex = (bytes) => Buffer.from(bytes).toString('hex')
const le32 = (n) => hex(Buffer.from(new Int32Array([n]).buffer))

describe('F3411 messages', () => {
  it('Basic ID: header 0x02, ID type and UA type nibbles, 20-byte UAS ID, 3 reserved', () => {
    assert.equal(hex(encodeBasicId({ idType: 1, uaType: 2, uasId: 'AB' })), '02' + '12' + '4142' + '00'.repeat(18) + '000000')
  })

  it('Location: flags, direction segment, both speed multipliers, vertical speed, coordinates, altitudes', () => {
    const m = encodeLocation({
      status: 2, heightReference: 1, direction: 270, speedHorizontal: 138.75, speedVertical: -2.5,
      latitude: -35.3632621, longitude: 149.1652374, altBarometric: 0, altGeodetic: 100, height: -1000,
      horizontalAccuracy: 10, verticalAccuracy: 4, barometerAccuracy: 3, speedAccuracy: 2, timestamp: 36000, timestampAccuracy: 5,
    })
    // status 2 << 4 | height type 4 | east/west 2 | multiplier 1
    assert.equal(m[0], 0x12)
    assert.equal(m[1], 0x27)
    assert.equal(m[2], 90) // 270 - 180
    assert.equal(m[3], 100) // (138.75 - 63.75) / 0.75
    assert.equal(m[4], 0xfb) // -5 half-metres per second
    assert.equal(hex(m.slice(5, 9)), le32(-353632621))
    assert.equal(hex(m.slice(9, 13)), le32(1491652374))
    assert.equal(hex(m.slice(13, 19)), 'd007' + '9808' + '0000') // 2000, 2200, 0 = (m + 1000) / 0.5
    assert.equal(m[19], 0x4a)
    assert.equal(m[20], 0x32)
    assert.equal(hex(m.slice(21, 23)), 'a08c') // 36000
    assert.equal(m[23], 5)
    const slow = encodeLocation({ direction: 45, speedHorizontal: 25 })
    assert.deepEqual([slow[1] & 3, slow[2], slow[3]], [0, 45, 100]) // west segment, multiplier 0, 25 / 0.25
  })

  it('Location: the standard\'s unknowns', () => {
    const m = encodeLocation({ direction: 361, speedHorizontal: 255, speedVertical: 63 })
    assert.deepEqual([m[1] & 3, m[2], m[3], m[4]], [3, 181, 255, 126])
  })

  it('Authentication page 0 and a later page', () => {
    const first = encodeAuthentication({ authType: 2, page: 0, lastPageIndex: 1, length: 40, timestamp: 0x01020304, data: [0xaa] })
    assert.equal(hex(first.slice(0, 9)), '22' + '20' + '01' + '28' + '04030201' + 'aa')
    const later = encodeAuthentication({ authType: 2, page: 1, data: Array(23).fill(0xbb) })
    assert.equal(hex(later.slice(0, 3)), '2221bb')
    assert.throws(() => encodeAuthentication({ page: 0, data: Array(18).fill(1) }), RangeError)
  })

  it('Self ID, System and Operator ID', () => {
    assert.equal(hex(encodeSelfId({ descriptionType: 1, description: 'SOS' })), '32' + '01' + '534f53' + '00'.repeat(20))
    const s = encodeSystem({
      operatorLocationType: 1, classificationType: 1, operatorLatitude: 1, operatorLongitude: -1, areaCount: 258, areaRadius: 150,
      areaCeiling: 120, areaFloor: -1000, categoryEu: 2, classEu: 3, operatorAltitudeGeo: 10, timestamp: 0x0a0b0c0d,
    })
    assert.equal(hex(s), '42' + '05' + le32(10000000) + le32(-10000000) + '0201' + '0f' + 'c008' + '0000' + '23' + 'e407' + '0d0c0b0a' + '00')
    assert.equal(hex(encodeOperatorId({ operatorId: 'FIN1' })), '52' + '00' + '46494e31' + '00'.repeat(16) + '000000')
  })

  it('Message Pack and Bluetooth service data', () => {
    const pack = encodePack([encodeBasicId(), encodeSelfId()])
    assert.equal(pack.length, 3 + 50)
    assert.equal(hex(pack.slice(0, 4)), 'f21902' + '02')
    assert.equal(pack[28], 0x32)
    assert.deepEqual(serviceData(300, [1, 2]), [0x0d, 44, 1, 2])
  })

  it('refuses what does not fit the field', () => {
    assert.throws(() => encodeBasicId({ uasId: 'X'.repeat(21) }), RangeError)
    assert.throws(() => encodeSelfId({ description: '雪' }), RangeError)
    assert.throws(() => encodeBasicId({ uaType: 16 }), RangeError)
  })

  it('JSON variants spell the keys differently and keep the values', () => {
    const record = { uasId: 'J1', basicId: { idType: 1, uaType: 2 }, location: { latitude: 1.5, longitude: 2.5, altGeodetic: 9 }, operatorId: { operatorId: 'OP' } }
    assert.deepEqual(JSON.parse(toJson(record, 'snake')), {
      uas_id: 'J1', basic_id: { id_type: 1, ua_type: 2 }, location: { latitude: 1.5, longitude: 2.5, altitude_geodetic: 9 }, operator_id: { operator_id: 'OP' },
    })
    assert.deepEqual(JSON.parse(toJson(record, 'pascal')), {
      UAS_ID: 'J1', BasicID: { IDType: 1, UAType: 2 }, Location: { Latitude: 1.5, Longitude: 2.5, altitudeGeodetic: 9 }, OperatorID: { OperatorID: 'OP' },
    })
    assert.deepEqual(JSON.parse(toJson(record, 'flat', { array: true })), [{ id: 'J1', id_type: 1, ua_type: 2, lat: 1.5, lon: 2.5, altitude_geodetic: 9, operator_id: 'OP' }])
  })

  it('every bad case has bytes and an expected outcome', () => {
    for (const c of BAD_CASES) {
      assert.ok(c.bytes instanceof Uint8Array && Array.isArray(c.messages), c.name)
    }
    assert.equal(new Set(BAD_CASES.map((c) => c.name)).size, BAD_CASES.length)
  })
})

describe('sender', () => {
  const sockets = []
  after(() => sockets.forEach((s) => s.close()))

  async function listen({ group } = {}) {
    const socket = createSocket({ type: 'udp4', reuseAddr: true })
    sockets.push(socket)
    const got = []
    socket.on('message', (msg) => got.push(msg))
    await new Promise((resolve) => socket.bind(0, group ? undefined : '127.0.0.1', resolve))
    if (group) socket.addMembership(group)
    return { port: socket.address().port, got }
  }

  it('sends N aircraft at the rate, unicast, every part of each, and replaces those that leave', async () => {
    const { port, got } = await listen()
    const sender = await startRidSender({ port, aircraft: 4, rate: 400, arriveLeave: { lifetimeMs: 300 } })
    await new Promise((resolve) => setTimeout(resolve, 500))
    await sender.stop()
    const { datagrams, messages } = sender.sent()
    assert.ok(datagrams >= 100 && datagrams <= 260, `${datagrams} datagrams in 0.5 s at 400/s`)
    assert.equal(messages, datagrams)
    await new Promise((resolve) => setTimeout(resolve, 50))
    assert.equal(got.length, datagrams)
    assert.deepEqual(new Set(got.map((m) => m[0] >> 4)), new Set([0, 1, 3, 4, 5]))
    assert.ok(sender.departed() >= 4)
    assert.equal(sender.aircraft().length, 4)
  })

  it('sends JSON and packs', async () => {
    const { port, got } = await listen()
    const json = await startRidSender({ port, aircraft: 1, rate: 100, json: true })
    await new Promise((resolve) => setTimeout(resolve, 100))
    await json.stop()
    assert.equal(JSON.parse(got[0]).uas_id, 'PELLAN-0001')
    const pack = await startRidSender({ port, aircraft: 1, rate: 100, pack: true })
    await new Promise((resolve) => setTimeout(resolve, 100))
    await pack.stop()
    assert.equal(got.at(-1)[0], 0xf2)
    assert.equal(pack.sent().messages, pack.sent().datagrams * 5)
  })

  it('multicasts to 224.0.0.1 with loop-back, or says why not', async (t) => {
    const reason = await multicastUnavailable('224.0.0.1')
    if (reason) return t.skip(reason)
    const { port, got } = await listen({ group: '224.0.0.1' })
    const sender = await startRidSender({ port, multicast: '224.0.0.1', aircraft: 2, rate: 100 })
    await new Promise((resolve) => setTimeout(resolve, 200))
    await sender.stop()
    assert.equal(sender.skipped, null)
    assert.ok(got.length > 0)
  })

  it('only sends to this machine', async () => {
    await assert.rejects(startRidSender({ port: 5555, host: '192.0.2.1' }), /only sends to 127.0.0.1/)
  })
})
