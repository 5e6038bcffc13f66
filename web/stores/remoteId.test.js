import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from '../services/mavlink/codec.js'
import { useRemoteIdStore } from './remoteId.js'

const T0 = 1_700_000_000_000
const codec = createMavlinkCodec({ systemId: 1, componentId: 1, table })
// A message as the MAVLink service hands it on: encoded and decoded by our codec.
const received = (name, fields) => codec.parse(codec.encode(name, fields))[0]
const bytes = (text, width) => [...Array.from(text, (c) => c.charCodeAt(0)), ...Array(width - text.length).fill(0)]

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(T0)
})
afterEach(() => vi.useRealTimers())

const UPDATES = [
  ['updateArmStatus', 'OPEN_DRONE_ID_ARM_STATUS', { status: 1, error: bytes(' GPS <b>fix</b>\0 ', 50) }, 'armStatus', { status: 1, error: 'GPS <b>fix</b>' }],
  ['updateBasicId', 'OPEN_DRONE_ID_BASIC_ID', { id_type: 1, ua_type: 2, uas_id: bytes('PELLAN\0OWN 1  ', 20) }, 'basicId', { idType: 1, uaType: 2, uasId: 'PELLANOWN 1' }],
  ['updateLocation', 'OPEN_DRONE_ID_LOCATION', {
    status: 2, latitude: -353632621, longitude: 1491652374, direction: 27050, speed_horizontal: 1250, speed_vertical: -150,
    altitude_barometric: 584.5, altitude_geodetic: -1000, height: 12, height_reference: 1, timestamp: 1234.5, timestamp_accuracy: 3,
    horizontal_accuracy: 10, vertical_accuracy: 4, barometer_accuracy: 3, speed_accuracy: 2,
  }, 'location', {
    status: 2, latitude: -35.3632621, longitude: 149.1652374, direction: 270.5, speedHorizontal: 12.5, speedVertical: -1.5,
    altBarometric: 584.5, altGeodetic: -1000, height: 12, heightReference: 1, timestamp: 1234.5, timestampAccuracy: 3,
    horizontalAccuracy: 10, verticalAccuracy: 4, barometerAccuracy: 3, speedAccuracy: 2,
  }],
  ['updateLocation with the invalid values', 'OPEN_DRONE_ID_LOCATION', { direction: 36100, speed_horizontal: 25500, speed_vertical: 6300 },
    'location', expect.objectContaining({ direction: NaN, speedHorizontal: NaN, speedVertical: NaN })],
  ['updateSystem', 'OPEN_DRONE_ID_SYSTEM', {
    operator_location_type: 1, classification_type: 1, operator_latitude: 475000000, operator_longitude: 82500000, area_count: 2,
    area_radius: 30, area_ceiling: 120, area_floor: -1000, category_eu: 2, class_eu: 3, operator_altitude_geo: 410, timestamp: 99,
  }, 'system', {
    operatorLocationType: 1, classificationType: 1, operatorLatitude: 47.5, operatorLongitude: 8.25, areaCount: 2, areaRadius: 30,
    areaCeiling: 120, areaFloor: -1000, categoryEu: 2, classEu: 3, operatorAltitudeGeo: 410, timestamp: 99,
  }],
  ['updateSelfId', 'OPEN_DRONE_ID_SELF_ID', { description_type: 1, description: bytes('  SOS  ', 23) }, 'selfId', { descriptionType: 1, description: 'SOS' }],
  ['updateOperatorId', 'OPEN_DRONE_ID_OPERATOR_ID', { operator_id_type: 0, operator_id: bytes('FIN87astrdge12k8', 20) }, 'operatorId', { operatorIdType: 0, operatorId: 'FIN87astrdge12k8' }],
  ['updateAuthentication', 'OPEN_DRONE_ID_AUTHENTICATION', {
    authentication_type: 2, data_page: 1, last_page_index: 3, length: 40, timestamp: 7, authentication_data: [0, 0x0f, 0xab, ...Array(20).fill(0)],
  }, 'authentication', { authType: 2, dataPage: 1, lastPageIndex: 3, length: 40, timestamp: 7, data: '000fab' + '00'.repeat(20) }],
]

describe('the own module', () => {
  it.each(UPDATES)('%s', (operation, name, fields, part, expected) => {
    const store = useRemoteIdStore()
    expect(store.detected).toBe(false)
    vi.advanceTimersByTime(500)
    store[operation.split(' ')[0]](received(name, fields))
    expect(store[part]).toEqual(expected)
    expect(store.lastUpdateTimes[part]).toBe(T0 + 500)
    expect(store.detected).toBe(true)
  })

  it('is ready to arm only on status 0, and reset forgets everything', () => {
    const store = useRemoteIdStore()
    expect(store.isArmReady).toBe(false) // -1: not reported
    store.updateArmStatus(received('OPEN_DRONE_ID_ARM_STATUS', { status: 0 }))
    expect(store.isArmReady).toBe(true)
    store.updateBasicId(received('OPEN_DRONE_ID_BASIC_ID', { uas_id: bytes('X', 20) }))
    store.reset()
    expect(store.armStatus).toEqual({ status: -1, error: '' })
    expect(store.basicId.uasId).toBe('')
    expect(Object.values(store.lastUpdateTimes)).toEqual(Array(7).fill(0))
    expect(store.detected).toBe(false)
  })

  it('reads the own module from the MAVLink service for one link, relayed aircraft left out', () => {
    const store = useRemoteIdStore()
    const end = () => {}
    const service = { subscribe: vi.fn(() => end) }
    expect(store.readMavlink(service)).toBe(end)
    const [names, handler, options] = service.subscribe.mock.calls[0]
    expect([names.length, options]).toEqual([7, { untilStop: true }])
    handler(received('OPEN_DRONE_ID_BASIC_ID', { id_or_mac: [1, 2], uas_id: bytes('RELAYED', 20) }))
    handler(received('OPEN_DRONE_ID_BASIC_ID', { uas_id: bytes('OWN', 20) }))
    handler(received('OPEN_DRONE_ID_ARM_STATUS', { status: 0 }))
    expect([store.basicId.uasId, store.isArmReady]).toEqual(['OWN', true])
  })

  it('takes texts given as characters too', () => {
    const store = useRemoteIdStore()
    store.updateSelfId({ description_type: 0, description: ' a\0b ' })
    store.updateOperatorId({ operator_id_type: 0, operator_id: ['O', 'P', '\0'] })
    expect(store.selfId.description).toBe('ab')
    expect(store.operatorId.operatorId).toBe('OP')
  })
})
