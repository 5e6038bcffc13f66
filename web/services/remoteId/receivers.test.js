// Both receiver clients on a stand-in for the back-end client: commands are mocks, events fired by hand.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { encodeBasicId, encodeLocation, encodePack, serviceData, SERVICE_UUID, toJson } from '../../../tests/peers/rid/odid.mjs'
import { deferred } from '../transports/fakeDesktopApi.js'
import { BLE_RID_UNSUPPORTED, createRidBleScanner } from './ridBleScanner.js'
import { NETWORK_RID_UNSUPPORTED, createRidNetworkReceiver } from './ridNetworkReceiver.js'

const EVENTS = ['onRidnetData', 'onRidnetError', 'onRidnetClosed', 'onRidbleData', 'onRidbleError']

function fakeApi() {
  const subscribers = new Map(EVENTS.map((member) => [member, new Set()]))
  const api = {
    isDesktop: true,
    ridnetStart: vi.fn(async ({ port, multicast }) => ({ port, multicast: multicast ?? null })),
    ridnetStop: vi.fn(async () => null),
    ridbleStart: vi.fn(async () => ({ running: true, state: 'starting' })),
    ridbleStop: vi.fn(async () => ({ running: false, state: 'stopped' })),
    fire: (member, ...args) => { for (const { callback } of [...subscribers.get(member)]) callback(...args) },
    count: (member) => subscribers.get(member).size,
  }
  for (const member of EVENTS) {
    api[member] = vi.fn((callback) => {
      const entry = { callback }
      subscribers.get(member).add(entry)
      return () => subscribers.get(member).delete(entry)
    })
  }
  return api
}

const NET_EVENTS = ['onRidnetData', 'onRidnetError', 'onRidnetClosed']
const counts = (api, members) => members.map((m) => api.count(m))
const fakeStore = () => ({ ingestNetwork: vi.fn(), ingestBle: vi.fn() })
const RINFO = { address: '127.0.0.1', port: 40000 }
const BASIC = encodeBasicId({ uasId: 'NET-1' })

let api
beforeEach(() => { api = fakeApi() })

describe('network receiver', () => {
  const make = () => {
    const receiver = createRidNetworkReceiver({ api: () => api })
    const store = fakeStore()
    const errors = []
    receiver.setStore(store)
    receiver.setErrorHandler((text) => errors.push(text))
    return { receiver, store, errors }
  }

  it.each([
    ['nothing', {}, { port: 5555, multicast: '224.0.0.1' }],
    ['a port as text and an empty group', { port: '6000', multicast: '' }, { port: 6000, multicast: null }],
    ['port 0', { port: 0, multicast: '239.1.2.3' }, { port: 5555, multicast: '239.1.2.3' }],
    ['a port that is no number', { port: 'x' }, { port: 5555, multicast: '224.0.0.1' }],
  ])('starts with %s', async (_, options, applied) => {
    const { receiver } = make()
    expect(await receiver.start(options)).toEqual(applied)
    expect(api.ridnetStart).toHaveBeenCalledWith(applied)
    expect(receiver).toMatchObject({ running: true, config: applied, packetCount: 0 })
  })

  it('takes the applied settings from the answer', async () => {
    api.ridnetStart.mockResolvedValueOnce({ port: 5555, multicast: null })
    const { receiver } = make()
    expect(await receiver.start({ multicast: '   ' })).toEqual({ port: 5555, multicast: null })
    expect(receiver.config).toEqual({ port: 5555, multicast: null })
  })

  it.each([
    ['no bridge', () => null],
    ['a bridge without the receiver', () => ({ isDesktop: true })],
  ])('is unsupported with %s', async (_, bridge) => {
    const receiver = createRidNetworkReceiver({ api: bridge })
    expect(receiver.isSupported).toBe(false)
    await expect(receiver.start()).rejects.toThrow(NETWORK_RID_UNSUPPORTED)
  })

  const json = (record) => Array.from(new TextEncoder().encode(record))
  it.each([
    ['ASTM messages', Array.from(BASIC), [[expect.objectContaining({ messageType: 0 })]]],
    ['a message pack', Array.from(encodePack([BASIC, encodeLocation({})])), [[expect.anything(), expect.anything()]]],
    ['JSON', json(toJson({ uasId: 'J1' })), [{ uasId: 'J1' }]],
    ['JSON after a blank line', json(`\n ${toJson({ uasId: 'J2' }, 'flat', { array: true })}`), [{ uasId: 'J2' }]],
    ['JSON that does not parse', json('{"uas_id": "J3"'), null],
    ['a 24-byte datagram', Array.from(BASIC.slice(0, 24)), null],
    ['a zero-length datagram', [], null],
    ['a reserved type', [0x72, ...Array(24).fill(0)], null],
    ['authentication', [0x22, ...Array(24).fill(0)], null],
  ])('takes %s', async (_, data, ingested) => {
    const { receiver, store } = make()
    await receiver.start()
    api.fire('onRidnetData', data, RINFO)
    if (ingested) expect(store.ingestNetwork).toHaveBeenCalledWith(...ingested, '127.0.0.1:40000')
    else expect(store.ingestNetwork).not.toHaveBeenCalled()
    expect(receiver.packetCount).toBe(1)
  })

  it('ignores datagrams without a store', async () => {
    const { receiver } = make()
    receiver.setStore(null)
    await receiver.start()
    api.fire('onRidnetData', Array.from(BASIC), RINFO)
    expect(receiver.packetCount).toBe(0)
  })

  it('is not running after an error or its closed event', async () => {
    const { receiver, errors } = make()
    await receiver.start()
    api.fire('onRidnetError', 'Connection refused')
    expect(receiver.running).toBe(false)
    expect(errors).toEqual(['Connection refused'])
    api.fire('onRidnetClosed', null)
    await receiver.start()
    expect(receiver.running).toBe(true)
    api.fire('onRidnetClosed', null)
    expect(receiver.running).toBe(false)
  })

  it('leaves one subscription per event after a failed start', async () => {
    const { receiver } = make()
    api.ridnetStart.mockRejectedValueOnce('Address already in use (os error 98)')
    await expect(receiver.start({ port: 5555 })).rejects.toBe('Address already in use (os error 98)')
    expect(counts(api, NET_EVENTS)).toEqual([0, 0, 0])
    expect(receiver.running).toBe(false)
    await receiver.start({ port: 5556 })
    expect(counts(api, NET_EVENTS)).toEqual([1, 1, 1])
  })

  it('stops first when started while running, with one subscription per event', async () => {
    const { receiver } = make()
    await receiver.start()
    await receiver.start({ port: 6000 })
    expect(api.ridnetStop).toHaveBeenCalledTimes(1)
    expect(api.ridnetStop.mock.invocationCallOrder[0]).toBeLessThan(api.ridnetStart.mock.invocationCallOrder[1])
    expect(counts(api, NET_EVENTS)).toEqual([1, 1, 1])
  })

  it('takes a closed event that comes after a restart for the old receiver\'s', async () => {
    const { receiver, errors } = make()
    await receiver.start()
    await receiver.stop()
    await receiver.start()
    // The stopped receiver's error and closed arrive only now.
    api.fire('onRidnetError', 'old')
    api.fire('onRidnetClosed', null)
    expect(receiver.running).toBe(true)
    expect(errors).toEqual([])
    api.fire('onRidnetClosed', null)
    expect(receiver.running).toBe(false)
  })

  it('ends its subscriptions once stopped and its receiver has closed', async () => {
    const { receiver, store } = make()
    await receiver.start()
    api.ridnetStop.mockRejectedValueOnce('not running')
    await receiver.stop()
    expect(receiver.running).toBe(false)
    api.fire('onRidnetData', Array.from(BASIC), RINFO)
    expect(store.ingestNetwork).not.toHaveBeenCalled()
    expect(counts(api, NET_EVENTS)).toEqual([0, 0, 1])
    api.fire('onRidnetClosed', null)
    expect(counts(api, NET_EVENTS)).toEqual([0, 0, 0])
  })

  it('does not take an old closed event that comes while a start waits for its answer', async () => {
    const { receiver } = make()
    await receiver.start()
    await receiver.stop()
    const answer = deferred()
    api.ridnetStart.mockReturnValueOnce(answer.promise)
    const starting = receiver.start({ port: 7000 })
    api.fire('onRidnetClosed', null)
    answer.resolve({ port: 7000, multicast: null })
    await starting
    expect(receiver.running).toBe(true)
  })
})

describe('Bluetooth scanner', () => {
  const make = () => {
    const scanner = createRidBleScanner({ api: () => api })
    const store = fakeStore()
    const errors = []
    scanner.setStore(store)
    scanner.setErrorHandler((text) => errors.push(text))
    return { scanner, store, errors }
  }
  const BLE_EVENTS = ['onRidbleData', 'onRidbleError']
  const advert = (fields) => ({ id: 'hci0/dev_AA', address: 'AA:BB:CC:DD:EE:01', rssi: -60, localName: null, serviceUuids: [], manufacturerData: null, ...fields })
  const ridData = (uuid = SERVICE_UUID, payload = BASIC) => ({ uuid, data: serviceData(7, payload) })

  it('is unsupported without the bridge', async () => {
    const scanner = createRidBleScanner({ api: () => ({ isDesktop: false, ridbleStart() {} }) })
    await expect(scanner.start()).rejects.toThrow(BLE_RID_UNSUPPORTED)
  })

  it('starts once, and stops', async () => {
    const { scanner } = make()
    await scanner.start()
    await scanner.start()
    expect(api.ridbleStart).toHaveBeenCalledTimes(1)
    expect(scanner).toMatchObject({ running: true, packetCount: 0 })
    expect(counts(api, BLE_EVENTS)).toEqual([1, 1])
    await scanner.stop()
    expect(scanner.running).toBe(false)
    expect(counts(api, BLE_EVENTS)).toEqual([0, 0])
  })

  it.each([
    ['the full UUID beside other service data', advert({ serviceData: [{ uuid: '0000180f-0000-1000-8000-00805f9b34fb', data: [99] }, ridData()] }), 'hci0/dev_AA'],
    ['"FFFA" in capitals', advert({ serviceData: [ridData('FFFA')] }), 'hci0/dev_AA'],
    ['"0000fffa", keyed by address without an id', advert({ id: '', serviceData: [ridData('0000fffa')] }), 'AA:BB:CC:DD:EE:01'],
    ['a pack, keyed by name', advert({ id: null, address: null, localName: 'RID', serviceData: [ridData(SERVICE_UUID, encodePack([BASIC, encodeLocation({})]))] }), 'RID'],
    ['no way to name the device', advert({ id: null, address: null, serviceData: [ridData()] }), 'ble'],
  ])('takes an advertisement with %s', async (_, advertisement, key) => {
    const { scanner, store } = make()
    await scanner.start()
    api.fire('onRidbleData', advertisement)
    expect(store.ingestBle).toHaveBeenCalledWith(expect.arrayContaining([expect.objectContaining({ messageType: 0, data: expect.objectContaining({ uasId: 'NET-1' }) })]), key)
    expect(scanner.packetCount).toBe(1)
  })

  it.each([
    ['no advertisement', null],
    ['no Remote ID service data', advert({ serviceData: [{ uuid: '0000180f-0000-1000-8000-00805f9b34fb', data: Array.from(serviceData(1, BASIC)) }] })],
    ['empty service data', advert({ serviceData: [{ uuid: SERVICE_UUID, data: [] }] })],
    ['only the two header bytes', advert({ serviceData: [{ uuid: SERVICE_UUID, data: [0x0d, 1] }] })],
    ['an authentication message', advert({ serviceData: [{ uuid: SERVICE_UUID, data: [0x0d, 1, 0x22, ...Array(24).fill(0)] }] })],
  ])('ignores %s', async (_, advertisement) => {
    const { scanner, store } = make()
    await scanner.start()
    api.fire('onRidbleData', advertisement)
    expect(store.ingestBle).not.toHaveBeenCalled()
    expect(scanner.packetCount).toBe(0)
  })

  it('stops running on an error and starts afresh on the next start', async () => {
    const { scanner, errors } = make()
    await scanner.start()
    api.fire('onRidbleError', 'No Bluetooth adapter found')
    expect(scanner.running).toBe(false)
    expect(errors).toEqual(['No Bluetooth adapter found'])
    expect(counts(api, BLE_EVENTS)).toEqual([0, 0])
    api.ridbleStart.mockResolvedValueOnce({ running: true, state: 'running' })
    await scanner.start()
    // The back end may still hold the ended scan as running: it is stopped before the new start.
    expect(api.ridbleStop).toHaveBeenCalledTimes(1)
    expect(api.ridbleStart).toHaveBeenCalledTimes(2)
    expect(scanner.running).toBe(true)
    expect(counts(api, BLE_EVENTS)).toEqual([1, 1])
  })

  it('is not running when the error comes before the answer of its start', async () => {
    const { scanner, errors } = make()
    api.ridbleStart.mockImplementationOnce(async () => {
      api.fire('onRidbleError', 'No Bluetooth adapter found')
      return { running: true, state: 'starting' }
    })
    await scanner.start()
    expect(scanner.running).toBe(false)
    expect(errors).toEqual(['No Bluetooth adapter found'])
  })

  it('ends both subscriptions after a failed start, and tells the store\'s failure as text', async () => {
    const { scanner, store, errors } = make()
    api.ridbleStart.mockRejectedValueOnce('org.bluez.Error.NotReady')
    await expect(scanner.start()).rejects.toBe('org.bluez.Error.NotReady')
    expect(counts(api, BLE_EVENTS)).toEqual([0, 0])
    await scanner.start()
    store.ingestBle.mockImplementation(() => { throw new Error('broken store') })
    api.fire('onRidbleData', advert({ serviceData: [ridData()] }))
    expect(errors).toEqual(['broken store'])
  })
})
