import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import table from 'virtual:mavlink-table'
import { encodeBasicId, encodeLocation, encodeOperatorId, encodePack, encodeSelfId, encodeSystem } from '../../tests/peers/rid/odid.mjs'
import { createMavlinkCodec } from '../services/mavlink/codec.js'
import { decodeOdidFrames } from '../services/remoteId/odid.js'
import { ridBleScanner } from '../services/remoteId/ridBleScanner.js'
import { ridNetworkReceiver } from '../services/remoteId/ridNetworkReceiver.js'
import { RID_LIST_PRUNE_MS, RID_STALE_MS, useRidDiscoveryStore } from './ridDiscovery.js'

const T0 = 1_700_000_000_000
const codec = createMavlinkCodec({ systemId: 1, componentId: 1, table })
const received = (name, fields) => codec.parse(codec.encode(name, fields))[0]
const bytes = (text, width) => [...Array.from(text, (c) => c.charCodeAt(0)), ...Array(width - text.length).fill(0)]
const MAC = [0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01, ...Array(14).fill(0)]
const MAC_HEX = 'aabbccddee01' + '0'.repeat(28)
const relayed = (name, fields, idOrMac = MAC) => received(`OPEN_DRONE_ID_${name}`, { id_or_mac: idOrMac, ...fields })
const messages = (...parts) => decodeOdidFrames(encodePack(parts))

let store
beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  store = useRidDiscoveryStore()
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('aircraft relayed by the vehicle', () => {
  it('keys a record by id_or_mac, moves it under its UAS ID, and keeps updating it by id_or_mac', () => {
    expect(store.ingestMavlink(relayed('LOCATION', { latitude: 473977419, longitude: 85455938, direction: 36100, speed_horizontal: 500 }), 7)).toBe(true)
    expect([...store.drones.keys()]).toEqual([MAC_HEX])
    expect(store.drones.get(MAC_HEX)).toMatchObject({ source: 'mavlink', sysid: 7, idOrMac: MAC_HEX, location: { latitude: 47.3977419, direction: NaN, speedHorizontal: 5 } })
    store.ingestMavlink(relayed('BASIC_ID', { id_type: 1, ua_type: 2, uas_id: bytes('NEAR-1', 20) }), 7)
    store.ingestMavlink(relayed('OPERATOR_ID', { operator_id: bytes('FIN-1', 20) }), 7)
    store.ingestMavlink(relayed('SYSTEM', { operator_latitude: 10, operator_longitude: 20, area_count: 5 }), 7)
    expect([...store.drones.keys()]).toEqual(['NEAR-1'])
    expect(store.drones.get('NEAR-1')).toMatchObject({
      uasId: 'NEAR-1', idType: 1, uaType: 2, location: { latitude: 47.3977419 }, operatorId: { operatorId: 'FIN-1' },
      system: { operatorLatitude: 1e-6, operatorLongitude: 2e-6 },
    })
    expect(store.drones.get('NEAR-1').system).not.toHaveProperty('areaCount')
    expect(store.mavlinkCount).toBe(1)
  })

  it('are read from the MAVLink service once however often a page asks, the own module\'s left out', () => {
    const service = { subscribe: vi.fn(() => () => {}) }
    store.readMavlink(service)
    store.readMavlink(service)
    expect(service.subscribe).toHaveBeenCalledTimes(1)
    const [names, handler] = service.subscribe.mock.calls[0]
    expect(names).toEqual(['OPEN_DRONE_ID_BASIC_ID', 'OPEN_DRONE_ID_LOCATION', 'OPEN_DRONE_ID_SYSTEM', 'OPEN_DRONE_ID_SELF_ID', 'OPEN_DRONE_ID_OPERATOR_ID'])
    handler(relayed('LOCATION', {}, Array(20).fill(0)), null, 1)
    handler(relayed('LOCATION', { latitude: 10 }), null, 7)
    expect(store.list.map((r) => [r.idOrMac, r.sysid])).toEqual([[MAC_HEX, 7]])
  })

  it.each([
    ['an all-zero id_or_mac (the own module)', relayed('LOCATION', {}, Array(20).fill(0))],
    ['no id_or_mac', { name: 'OPEN_DRONE_ID_LOCATION', latitude: 1 }],
    ['authentication', relayed('AUTHENTICATION', { length: 3 })],
    ['another message', relayed('MESSAGE_PACK', {})],
  ])('takes nothing from %s', (_, message) => {
    expect(store.ingestMavlink(message, 1)).toBe(false)
    expect(store.count).toBe(0)
    expect(store.tick).toBe(0)
  })
})

describe('broadcasts from the receivers', () => {
  it('moves a datagram\'s record under its UAS ID and keeps the address with it', () => {
    store.ingestNetwork(messages(encodeBasicId({ uasId: 'NET-1' }), encodeLocation({ latitude: 1, longitude: 2 })), '127.0.0.1:40000')
    store.ingestNetwork(messages(encodeSelfId({ description: 'later' })), '127.0.0.1:40000')
    expect([...store.drones.keys()]).toEqual(['NET-1'])
    expect(store.drones.get('NET-1')).toMatchObject({
      source: 'network', sourceAddress: '127.0.0.1:40000', uasId: 'NET-1', location: { latitude: 1 }, selfId: { description: 'later' },
    })
  })

  it('keeps a record under its address until a Basic ID names it', () => {
    store.ingestBle(messages(encodeLocation({ latitude: 3, longitude: 4 }), encodeSystem({ operatorLatitude: 5, areaCount: 2 })), 'dev-1')
    expect(store.drones.get('ble:dev-1')).toMatchObject({ source: 'ble', uasId: '', location: { latitude: 3 }, system: { operatorLatitude: 5 } })
    expect(store.drones.get('ble:dev-1').system).not.toHaveProperty('areaCount')
    store.ingestBle(messages(encodeBasicId({ uasId: 'BLE-1' })), 'dev-1')
    expect([...store.drones.keys()]).toEqual(['BLE-1'])
    expect(store.drones.get('BLE-1').location.latitude).toBe(3)
  })

  it('gives each aircraft of one relaying address its own record', () => {
    const relay = '10.0.0.9:5555'
    store.ingestNetwork(messages(encodeBasicId({ uasId: 'A' }), encodeLocation({ latitude: 1, longitude: 1 })), relay)
    store.ingestNetwork(messages(encodeBasicId({ uasId: 'B' }), encodeLocation({ latitude: 2, longitude: 2 })), relay)
    expect(store.drones.get('A').location.latitude).toBe(1)
    expect(store.drones.get('B').location.latitude).toBe(2)
  })

  it('takes a JSON record under its UAS ID, types only when the record has them', () => {
    store.ingestNetwork({ uasId: 'J-1', location: { latitude: 1, longitude: 2, direction: NaN } }, '127.0.0.1:1')
    store.ingestNetwork({ location: { latitude: 9, longitude: 9 } }, '127.0.0.1:1')
    expect([...store.drones.keys()]).toEqual(['J-1'])
    expect(store.drones.get('J-1')).toMatchObject({ idType: 0, uaType: 0, source: 'network', location: { latitude: 1 } })
    store.ingestNetwork({ uasId: 'J-1', basicId: { idType: 2, uaType: 4 }, operatorId: { operatorIdType: 0, operatorId: 'OP' } }, '127.0.0.1:1')
    expect(store.drones.get('J-1')).toMatchObject({ idType: 2, uaType: 4, location: { latitude: 1 }, operatorId: { operatorId: 'OP' } })
  })

  it('keeps what a relayed record knows when a Bluetooth Basic ID of the same aircraft merges over it', () => {
    store.ingestMavlink(relayed('BASIC_ID', { id_type: 1, ua_type: 2, uas_id: bytes('SAME-1', 20) }), 3)
    store.ingestMavlink(relayed('LOCATION', { latitude: 100000000, longitude: 200000000 }), 3)
    store.ingestBle(messages(encodeBasicId({ idType: 1, uaType: 2, uasId: 'SAME-1' })), 'dev-9')
    expect(store.count).toBe(1)
    expect(store.drones.get('SAME-1')).toMatchObject({ idOrMac: MAC_HEX, sysid: 3, source: 'ble', sourceAddress: 'dev-9', location: { latitude: 10 } })
    // What the Bluetooth record knows itself is newer and wins.
    store.ingestBle(messages(encodeLocation({ latitude: 55, longitude: 66 })), 'dev-9')
    expect(store.drones.get('SAME-1').location.latitude).toBe(55)
    store.ingestBle(messages(encodeBasicId({ uasId: 'SAME-2' })), 'dev-10')
    store.ingestMavlink(relayed('BASIC_ID', { uas_id: bytes('SAME-2', 20) }, [1, ...Array(19).fill(0)]), 3)
    expect(store.drones.get('SAME-2')).toMatchObject({ sourceAddress: 'dev-10', idOrMac: '01' + '0'.repeat(38) })
    // Further relayed messages still find the merged record by id_or_mac.
    store.ingestMavlink(relayed('OPERATOR_ID', { operator_id: bytes('OP-1', 20) }), 3)
    expect(store.drones.get('SAME-1').operatorId.operatorId).toBe('OP-1')
    expect(store.count).toBe(2)
  })
})

describe('the list', () => {
  it('is newest first, counts per source, and every change is a new record and a new tick', () => {
    store.ingestBle(messages(encodeBasicId({ uasId: 'B1' })), 'd1')
    vi.advanceTimersByTime(10)
    store.ingestNetwork(messages(encodeBasicId({ uasId: 'N1' })), 'h:1')
    vi.advanceTimersByTime(10)
    store.ingestMavlink(relayed('BASIC_ID', { uas_id: bytes('M1', 20) }), 1)
    expect(store.list.map((r) => r.key)).toEqual(['M1', 'N1', 'B1'])
    expect([store.count, store.mavlinkCount, store.networkCount, store.bleCount]).toEqual([3, 1, 1, 1])
    const before = store.drones.get('B1')
    const tick = store.tick
    store.ingestBle(messages(encodeOperatorId({ operatorId: 'X' })), 'd1')
    expect(store.drones.get('B1')).not.toBe(before)
    expect(store.tick).toBeGreaterThan(tick)
    expect(store.list[0].key).toBe('B1')
    store.clear()
    expect(store.count).toBe(0)
    expect(store.tick).toBe(tick + 2)
  })
})

describe('pruning', () => {
  const hear = (uasId) => store.ingestBle(messages(encodeBasicId({ uasId })), uasId)

  it('removes records not heard for more than 30 s', () => {
    hear('OLD')
    vi.advanceTimersByTime(RID_STALE_MS)
    store.pruneStale()
    expect(store.drones.has('OLD')).toBe(true)
    const tick = store.tick
    vi.advanceTimersByTime(1)
    store.pruneStale()
    expect(store.drones.has('OLD')).toBe(false)
    expect(store.tick).toBe(tick + 1)
  })

  it('prunes on a timer while the list is shown, with the receivers feeding the store, until the returned function', () => {
    const network = vi.spyOn(ridNetworkReceiver, 'setStore')
    const ble = vi.spyOn(ridBleScanner, 'setStore')
    const stopShowing = store.showNearby()
    network.mock.calls[0][0].ingestNetwork(messages(encodeBasicId({ uasId: 'NET-1' })), '127.0.0.1:40000')
    ble.mock.calls[0][0].ingestBle(messages(encodeBasicId({ uasId: 'BLE-1' })), 'hci0')
    expect(store.list.map((r) => [r.key, r.source])).toEqual([['NET-1', 'network'], ['BLE-1', 'ble']])
    vi.advanceTimersByTime(RID_STALE_MS + RID_LIST_PRUNE_MS)
    expect(store.count).toBe(0)
    hear('LATE')
    stopShowing()
    vi.advanceTimersByTime(RID_STALE_MS + 2 * RID_LIST_PRUNE_MS)
    expect(store.drones.has('LATE')).toBe(true)
  })

  it('also prunes while it takes data, at most once a second', () => {
    hear('A') // t = 0, and a prune
    vi.advanceTimersByTime(1500)
    hear('B') // t = 1.5 s
    vi.advanceTimersByTime(RID_STALE_MS - 400)
    hear('C') // t = 31.1 s: prunes A (31.1 s old) and not B (29.6 s)
    expect([...store.drones.keys()].sort()).toEqual(['B', 'C'])
    vi.advanceTimersByTime(500)
    hear('C') // t = 31.6 s: B is stale now, but the last prune was 0.5 s ago
    expect(store.drones.has('B')).toBe(true)
    vi.advanceTimersByTime(500)
    hear('C') // t = 32.1 s
    expect(store.drones.has('B')).toBe(false)
  })
})
