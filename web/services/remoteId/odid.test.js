import { describe, expect, it } from 'vitest'
import {
  BAD_CASES, concat, encodeBasicId, encodeLocation, encodeOperatorId, encodePack, encodeSelfId, encodeSystem, patch, toJson,
} from '../../../tests/peers/rid/odid.mjs'
import { decodeOdidFrames, decodeOdidMessage, parseOdidJson } from './odid.js'

const BASIC = encodeBasicId({ idType: 1, uaType: 2, uasId: 'PELLAN-0001' })
const LOCATION = encodeLocation({ latitude: -35.3632621, longitude: 149.1652374 })
const SELF = encodeSelfId({ description: 'survey' })
const basicSeen = { messageType: 0, data: { idType: 1, uaType: 2, uasId: 'PELLAN-0001' } }
const locationSeen = { messageType: 1, data: { latitude: -35.3632621, longitude: 149.1652374 } }
const selfSeen = { messageType: 3, data: { descriptionType: 0, description: 'survey' } }

// Location flags: status 2 in the high nibble, then east/west (2) and multiplier (1).
const loc = (changes) => patch(encodeLocation({}), changes)
const alt = (raw) => patch(encodeLocation({}), { 13: raw & 0xff, 14: raw >> 8 })

const CASES = [
  { name: 'speed byte 100, multiplier 0: 25 m/s', bytes: loc({ 1: 0x20, 3: 100 }), messages: [{ messageType: 1, data: { speedHorizontal: 25 } }] },
  { name: 'speed byte 100, multiplier 1: 138.75 m/s', bytes: loc({ 1: 0x21, 3: 100 }), messages: [{ messageType: 1, data: { speedHorizontal: 138.75 } }] },
  { name: 'speed byte 255: unknown', bytes: loc({ 1: 0x21, 3: 255 }), messages: [{ messageType: 1, data: { speedHorizontal: NaN } }] },
  { name: 'direction byte 90 with the segment bit: 270°', bytes: loc({ 1: 0x22, 2: 90 }), messages: [{ messageType: 1, data: { direction: 270 } }] },
  { name: 'direction byte 179 with the segment bit: 359°', bytes: loc({ 1: 0x22, 2: 179 }), messages: [{ messageType: 1, data: { direction: 359 } }] },
  { name: 'direction 361 (byte 181 with the segment bit): unknown', bytes: loc({ 1: 0x22, 2: 181 }), messages: [{ messageType: 1, data: { direction: NaN } }] },
  { name: 'vertical byte 126 (63 m/s): unknown', bytes: loc({ 4: 126 }), messages: [{ messageType: 1, data: { speedVertical: NaN } }] },
  { name: 'vertical byte 125: 62.5 m/s', bytes: loc({ 4: 125 }), messages: [{ messageType: 1, data: { speedVertical: 62.5 } }] },
  { name: 'vertical byte 0xF6: -5 m/s', bytes: loc({ 4: 0xf6 }), messages: [{ messageType: 1, data: { speedVertical: -5 } }] },
  { name: 'pressure altitude 0: unknown', bytes: alt(0), messages: [{ messageType: 1, data: { altBarometric: NaN } }] },
  { name: 'pressure altitude 2000: 0 m', bytes: alt(2000), messages: [{ messageType: 1, data: { altBarometric: 0 } }] },
  { name: 'pressure altitude 2200: 100 m', bytes: alt(2200), messages: [{ messageType: 1, data: { altBarometric: 100 } }] },
  { name: 'Basic ID then Location', bytes: concat(BASIC, LOCATION), messages: [basicSeen, locationSeen] },
  { name: 'a plain list of numbers, as the back end sends', bytes: Array.from(BASIC), messages: [basicSeen] },
  { name: '78-byte pack, size byte 0, count 3', bytes: encodePack([BASIC, LOCATION, SELF], { size: 0 }), messages: [basicSeen, locationSeen, selfSeen] },
  { name: 'pack of count 3 in only 60 bytes', bytes: concat(encodePack([BASIC, LOCATION], { count: 3 }), new Uint8Array(7)), messages: [basicSeen, locationSeen] },
  {
    name: 'System: flags, area, EU class, 0 not unknown',
    bytes: encodeSystem({ operatorLocationType: 2, classificationType: 1, operatorLatitude: 47.5, operatorLongitude: 8.25, areaCount: 3, areaRadius: 50, areaCeiling: -1000, categoryEu: 1, classEu: 2, operatorAltitudeGeo: 420, timestamp: 123456 }),
    messages: [{
      messageType: 4,
      data: {
        operatorLocationType: 2, classificationType: 1, operatorLatitude: 47.5, operatorLongitude: 8.25, areaCount: 3, areaRadius: 50,
        areaCeiling: -1000, areaFloor: -1000, categoryEu: 1, classEu: 2, operatorAltitudeGeo: 420, timestamp: 123456,
      },
    }],
  },
  { name: 'Operator ID', bytes: encodeOperatorId({ operatorId: 'FIN87astrdge12k8' }), messages: [{ messageType: 5, data: { operatorIdType: 0, operatorId: 'FIN87astrdge12k8' } }] },
  ...BAD_CASES,
]

const shaped = (messages) => messages.map(({ messageType, data }) => expect.objectContaining({ messageType, protocolVersion: 2, data: expect.objectContaining(data) }))

describe('decodeOdidFrames', () => {
  it.each(CASES)('$name', ({ bytes, messages }) => {
    expect(decodeOdidFrames(bytes)).toEqual(shaped(messages))
  })

  it('reads a whole Location record and one message alone', () => {
    expect(decodeOdidMessage(encodeLocation({ status: 3, heightReference: 1, direction: 10, speedHorizontal: 2, speedVertical: 1, latitude: 1, longitude: 2, altBarometric: 5, altGeodetic: 6, height: 7, timestamp: 99 }))).toEqual({
      messageType: 1,
      protocolVersion: 2,
      data: { status: 3, heightReference: 1, direction: 10, speedHorizontal: 2, speedVertical: 1, latitude: 1, longitude: 2, altBarometric: 5, altGeodetic: 6, height: 7, timestamp: 99 },
    })
    expect(decodeOdidMessage(BAD_CASES.find((c) => c.name.startsWith('reserved type 6')).bytes)).toBeNull()
    expect(decodeOdidMessage(BASIC.slice(0, 24))).toBeNull()
  })
})

const RECORD = {
  uasId: 'JSON-1',
  basicId: { idType: 1, uaType: 2 },
  location: { latitude: 47.25, longitude: 8.5, altGeodetic: 430, speedHorizontal: 12, direction: 90, status: 2 },
  system: { operatorLatitude: 47.2, operatorLongitude: 8.4, classEu: 3 },
  selfId: { description: '  <b>mapping</b> ' },
  operatorId: { operatorId: ' FIN-OP ' },
}
const full = {
  uasId: 'JSON-1',
  basicId: { idType: 1, uaType: 2 },
  location: {
    status: 2, latitude: 47.25, longitude: 8.5, altBarometric: NaN, altGeodetic: 430, height: NaN, heightReference: 0,
    direction: 90, speedHorizontal: 12, speedVertical: NaN, timestamp: 0,
  },
  system: {
    operatorLocationType: 0, classificationType: 0, operatorLatitude: 47.2, operatorLongitude: 8.4, operatorAltitudeGeo: NaN,
    areaCount: 0, areaRadius: 0, areaCeiling: NaN, areaFloor: NaN, categoryEu: 0, classEu: 3, timestamp: 0,
  },
  selfId: { descriptionType: 0, description: '  <b>mapping</b> ' },
  operatorId: { operatorIdType: 0, operatorId: 'FIN-OP' },
}

const JSON_CASES = [
  ...['snake', 'camel', 'pascal', 'flat'].map((variant) => [`the ${variant} keys`, toJson(RECORD, variant), full]),
  ['an array: its first element', toJson(RECORD, 'flat', { array: true }), full],
  ['bytes, UTF-8, with blanks around', new TextEncoder().encode(`  ${JSON.stringify({ uas_id: 'Zoë' })}\n`), { uasId: 'Zoë' }],
  ['uas_id, lat and lon at the top: a location, no Basic ID types', '{"uas_id":"T1","lat":1.5,"lon":"2.5"}', {
    uasId: 'T1',
    location: expect.objectContaining({ latitude: 1.5, longitude: 2.5, status: 0, direction: NaN }),
  }],
  ['UasID, lng, opLng; numbers given as text', '{"UasID":"T2","lat":"1","lng":2,"opLat":"3","opLng":"4"}', {
    uasId: 'T2', location: expect.objectContaining({ latitude: 1, longitude: 2 }), system: expect.objectContaining({ operatorLatitude: 3, operatorLongitude: 4 }),
  }],
  ['a non-finite or blank number gives way to the next key', '{"id":"T3","latitude":"NaN","lat":5,"longitude":"  ","lon":6,"speed_horizontal":"Infinity","speed":4}', {
    uasId: 'T3', location: expect.objectContaining({ latitude: 5, longitude: 6, speedHorizontal: 4 }),
  }],
  ['null and empty text give way to the next key', '{"UAS_ID":null,"uas_id":"","uasId":"T4"}', { uasId: 'T4' }],
  ['a location without its longitude is none', '{"id":"T5","lat":5}', { uasId: 'T5' }],
  ['a blank operator ID is none', '{"id":"T6","operator_id":"   "}', { uasId: 'T6' }],
  ['a blank UAS ID', '{"uas_id":"   ","lat":1,"lon":2}', null],
  ['no UAS ID', '{"lat":1,"lon":2}', null],
  ['a number', '42', null],
  ['an empty array', '[]', null],
  ['not JSON', '{"uas_id":', null],
  ['binary', encodeBasicId({ uasId: 'X' }), null],
]

describe('parseOdidJson', () => {
  it.each(JSON_CASES)('%s', (_, input, expected) => {
    expect(parseOdidJson(input)).toEqual(expected)
  })
})
