import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BLE_UART_PROFILES, WebBluetoothTransport } from './webBluetooth.js'

const CC2541 = BLE_UART_PROFILES[0]
const NORDIC = BLE_UART_PROFILES[1]
const BATTERY_SERVICE = '0000180f-0000-1000-8000-00805f9b34fb'

const SPEEDYBEE2 = BLE_UART_PROFILES[2]
const NORDIC_RX = '6e400002-b5a3-f393-e0a9-e50e24dcca9e'
const NORDIC_TX = '6e400003-b5a3-f393-e0a9-e50e24dcca9e'
const WRITE = ['write', 'writeWithoutResponse']
const NOTIFY = ['notify']

class FakeCharacteristic extends EventTarget {
  constructor(uuid, flags) {
    super()
    this.uuid = uuid
    this.properties = Object.fromEntries(['write', 'writeWithoutResponse', 'notify', 'indicate'].map((f) => [f, flags.includes(f)]))
    this.writes = []
    this.writeValue = vi.fn(async (data) => { this.writes.push({ at: Date.now(), bytes: [...data] }) })
    this.startNotifications = vi.fn(async () => this)
    this.stopNotifications = vi.fn(async () => this)
  }

  notify(bytes) {
    this.value = new DataView(new Uint8Array(bytes).buffer)
    this.dispatchEvent(new Event('characteristicvaluechanged'))
  }
}

// A device with the given services, each {uuid, characteristics: {uuid: [flags]}}.
function fakeDevice(serviceList) {
  const device = new EventTarget()
  const characteristics = new Map()
  const services = serviceList.map(({ uuid, characteristics: chars }) => {
    const list = Object.entries(chars).map(([u, flags]) => {
      const c = new FakeCharacteristic(u, flags)
      characteristics.set(u, c)
      return c
    })
    return { uuid, getCharacteristics: async () => list }
  })
  const server = { getPrimaryServices: async () => services }
  device.gatt = {
    connected: false,
    connect: vi.fn(async () => {
      device.gatt.connected = true
      return server
    }),
    disconnect: vi.fn(() => { device.gatt.connected = false }),
  }
  device.char = (uuid) => characteristics.get(uuid)
  device.drop = () => {
    device.gatt.connected = false
    device.dispatchEvent(new Event('gattserverdisconnected'))
  }
  return device
}

// The profile's characteristics in their table roles (one with both flags where the profile shares it).
const uartService = (p) => ({
  uuid: p.serviceUuid,
  characteristics: p.writeCharacteristic === p.readCharacteristic
    ? { [p.writeCharacteristic]: [...WRITE, ...NOTIFY] }
    : { [p.writeCharacteristic]: WRITE, [p.readCharacteristic]: NOTIFY },
})
const uartDevice = (p) => fakeDevice([
  { uuid: BATTERY_SERVICE, characteristics: { '00002a19-0000-1000-8000-00805f9b34fb': ['read', 'notify'] } },
  uartService(p),
])

let bluetooth
let warn

function make(device) {
  bluetooth = { requestDevice: vi.fn(async () => device) }
  const t = new WebBluetoothTransport({ bluetooth })
  const seen = { states: [], data: [] }
  t.onStateChange((s) => seen.states.push(s))
  t.onReceive((b) => seen.data.push([...b]))
  return { t, seen }
}

// Connecting waits 500 ms for the device to settle before the first GATT connect.
async function connected(device) {
  const made = make(device)
  const done = made.t.connect()
  await vi.advanceTimersByTimeAsync(500)
  await done
  return made
}

beforeEach(() => {
  vi.useFakeTimers()
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('Web Bluetooth transport', () => {
  it('asks for any device, declaring the four profiles\' services', async () => {
    const { seen } = await connected(uartDevice(CC2541))
    expect(bluetooth.requestDevice).toHaveBeenCalledWith({
      acceptAllDevices: true,
      optionalServices: BLE_UART_PROFILES.map((p) => p.serviceUuid),
    })
    expect(seen.states).toEqual(['connecting', 'connected'])
  })

  it.each(BLE_UART_PROFILES.map((p) => [p.name, p]))('matches a %s device: writes to its write and listens on its read characteristic', async (_, p) => {
    const device = uartDevice(p)
    const { t, seen } = await connected(device)
    const read = device.char(p.readCharacteristic)
    expect(read.startNotifications).toHaveBeenCalled()
    read.notify([0x24, 0x4d, 0x3e])
    expect(seen.data).toEqual([[0x24, 0x4d, 0x3e]])
    const sending = t.send([1, 2, 3])
    await vi.advanceTimersByTimeAsync(p.delay) // the CC2541 profile pauses after each piece
    await sending
    expect(device.char(p.writeCharacteristic).writes.map((w) => w.bytes)).toEqual([[1, 2, 3]])
  })

  it('writes to 6e400003 and listens on 6e400002 for the Nordic profile', () => {
    expect(NORDIC.writeCharacteristic).toBe('6e400003-b5a3-f393-e0a9-e50e24dcca9e')
    expect(NORDIC.readCharacteristic).toBe('6e400002-b5a3-f393-e0a9-e50e24dcca9e')
  })

  it.each([
    ['no known service', [{ uuid: BATTERY_SERVICE, characteristics: {} }], 'Unsupported device (service UUID mismatch)'],
    ['an unknown UART service', [{ uuid: '0000ffff-0000-1000-8000-00805f9b34fb',
      characteristics: { '0000fff1-0000-1000-8000-00805f9b34fb': WRITE, '0000fff2-0000-1000-8000-00805f9b34fb': NOTIFY } }],
    'Unsupported device (service UUID mismatch)'],
    ['the Nordic service lacking one of its characteristics', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_RX]: WRITE } }],
      'Unsupported device (service UUID mismatch)'],
    ['a Nordic characteristic in another service', [
      { uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_RX]: WRITE } },
      { uuid: BATTERY_SERVICE, characteristics: { [NORDIC_TX]: NOTIFY } },
    ], 'Unsupported device (service UUID mismatch)'],
    ['no characteristic that can be written', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_RX]: NOTIFY, [NORDIC_TX]: NOTIFY } }],
      `Write characteristic not found: ${NORDIC.writeCharacteristic}`],
    ['no characteristic that notifies', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_RX]: WRITE, [NORDIC_TX]: ['read'] } }],
      `Read characteristic not found: ${NORDIC.readCharacteristic}`],
  ])('refuses a device with %s and reports "disconnected"', async (_, services, message) => {
    const device = fakeDevice(services)
    const { t, seen } = make(device)
    const failure = t.connect().catch((e) => e)
    await vi.advanceTimersByTimeAsync(500)
    expect((await failure).message).toBe(message)
    expect(seen.states).toEqual(['connecting', 'disconnected'])
    device.drop()
    await vi.advanceTimersByTimeAsync(60000)
    expect(device.gatt.connect).toHaveBeenCalledTimes(1)
  })

  // [case, services, the characteristic written to, the one listened on]
  it.each([
    ['Nordic as real modules have it', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_RX]: WRITE, [NORDIC_TX]: NOTIFY } }],
      NORDIC_RX, NORDIC_TX],
    ['Nordic in the table\'s order', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_TX]: ['write'], [NORDIC_RX]: NOTIFY } }],
      NORDIC_TX, NORDIC_RX],
    ['Nordic that indicates', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_RX]: ['writeWithoutResponse'], [NORDIC_TX]: ['indicate'] } }],
      NORDIC_RX, NORDIC_TX],
    ['Nordic whose 0003 does both', [{ uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_TX]: [...WRITE, ...NOTIFY], [NORDIC_RX]: NOTIFY } }],
      NORDIC_TX, NORDIC_RX],
    ['Nordic whose 0003 does both beside a write-only 0002', [{ uuid: NORDIC.serviceUuid,
      characteristics: { [NORDIC_TX]: [...WRITE, ...NOTIFY], [NORDIC_RX]: WRITE } }], NORDIC_RX, NORDIC_TX],
    ['CC2541 with one characteristic for both', [uartService(CC2541)], CC2541.writeCharacteristic, CC2541.readCharacteristic],
    ['CC2541 beside Nordic, CC2541 first', [uartService(CC2541), uartService(NORDIC)], CC2541.writeCharacteristic, CC2541.readCharacteristic],
    ['an incomplete Nordic service before a SpeedyBee one', [
      { uuid: NORDIC.serviceUuid, characteristics: { [NORDIC_TX]: NOTIFY } }, uartService(SPEEDYBEE2),
    ], SPEEDYBEE2.writeCharacteristic, SPEEDYBEE2.readCharacteristic],
  ])('takes the characteristics by their flags: %s', async (_, services, written, heard) => {
    const device = fakeDevice(services)
    const { t, seen } = await connected(device)
    expect(seen.states).toEqual(['connecting', 'connected'])
    expect(device.char(heard).startNotifications).toHaveBeenCalled()
    device.char(heard).notify([7, 8])
    expect(seen.data).toEqual([[7, 8]])
    const sending = t.send([1, 2, 3])
    await vi.advanceTimersByTimeAsync(100)
    await sending
    expect(device.char(written).writes.map((w) => w.bytes)).toEqual([[1, 2, 3]])
  })

  it('retries the GATT connect after 2, 2.5, 3 and 3.5 s and gives up after five failures', async () => {
    const device = uartDevice(CC2541)
    device.gatt.connect.mockRejectedValue(new Error('Connection attempt failed.'))
    const { t } = make(device)
    const start = Date.now()
    const times = []
    device.gatt.connect.mockImplementation(async () => {
      times.push(Date.now() - start)
      throw new Error('Connection attempt failed.')
    })
    const failure = t.connect().catch((e) => e)
    await vi.advanceTimersByTimeAsync(20000)
    expect(times).toEqual([500, 2500, 5000, 8000, 11500])
    expect(device.gatt.disconnect).toHaveBeenCalledTimes(4)
    expect(warn).toHaveBeenCalledWith('[BLE] GATT attempt 5 failed:', 'Connection attempt failed.')
    expect((await failure).message).toBe('GATT connection failed after 5 attempts: Connection attempt failed.. Try: '
      + '1) unpair the device in system Bluetooth settings, 2) restart Bluetooth, 3) move closer to the device.')
  })

  it('connects on a later GATT attempt', async () => {
    const device = uartDevice(CC2541)
    const connect = device.gatt.connect.getMockImplementation()
    device.gatt.connect.mockRejectedValueOnce(new Error('busy')).mockImplementation(connect)
    const { t, seen } = make(device)
    const done = t.connect()
    await vi.advanceTimersByTimeAsync(2500)
    await done
    expect(seen.states.at(-1)).toBe('connected')
  })

  it('sends 45 bytes to a CC2541 device as 20, 20 and 5 bytes with 30 ms after each', async () => {
    const device = uartDevice(CC2541)
    const { t } = await connected(device)
    const start = Date.now()
    const sending = t.send(Array.from({ length: 45 }, (_, i) => i))
    await vi.advanceTimersByTimeAsync(100)
    await sending
    const writes = device.char(CC2541.writeCharacteristic).writes
    expect(writes.map((w) => w.bytes.length)).toEqual([20, 20, 5])
    expect(writes.map((w) => w.at - start)).toEqual([0, 30, 60])
    expect(writes.flatMap((w) => w.bytes)).toEqual(Array.from({ length: 45 }, (_, i) => i))
  })

  it('keeps sends in order without overlap; a failed write rejects only its own send', async () => {
    const device = uartDevice(NORDIC)
    const { t } = await connected(device)
    const write = device.char(NORDIC.writeCharacteristic)
    let release
    write.writeValue.mockImplementationOnce((data) => new Promise((resolve) => {
      release = () => {
        write.writes.push({ bytes: [...data] })
        resolve()
      }
    }))
    write.writeValue.mockImplementationOnce(async () => { throw new DOMException('GATT operation failed.') })
    const first = t.send([1])
    const second = t.send([2])
    const third = t.send([3])
    await vi.advanceTimersByTimeAsync(0)
    expect(write.writeValue).toHaveBeenCalledTimes(1)
    release()
    await first
    await expect(second).rejects.toThrow('GATT operation failed.')
    await third
    expect(write.writes.map((w) => w.bytes)).toEqual([[1], [3]])
  })

  it('reconnects to the same device after a drop without asking the user again', async () => {
    const device = uartDevice(CC2541)
    const { t, seen } = await connected(device)
    device.drop()
    expect(seen.states.at(-1)).toBe('connecting')
    await expect(t.send([1])).rejects.toThrow('Not connected')
    await vi.advanceTimersByTimeAsync(1000 + 500)
    expect(seen.states.at(-1)).toBe('connected')
    expect(bluetooth.requestDevice).toHaveBeenCalledTimes(1)
    expect(device.gatt.connect).toHaveBeenCalledTimes(2)
    device.char(CC2541.readCharacteristic).notify([5])
    expect(seen.data).toEqual([[5]])
  })

  it('disconnects: stops notifications, closes the GATT server and hears nothing more', async () => {
    const device = uartDevice(NORDIC)
    const { t, seen } = await connected(device)
    const read = device.char(NORDIC.readCharacteristic)
    read.stopNotifications.mockRejectedValue(new Error('gone'))
    await t.disconnect()
    expect(read.stopNotifications).toHaveBeenCalled()
    expect(device.gatt.disconnect).toHaveBeenCalled()
    expect(seen.states.at(-1)).toBe('disconnected')
    read.notify([1])
    device.drop()
    await vi.advanceTimersByTimeAsync(60000)
    expect(seen.data).toEqual([])
    expect(seen.states.at(-1)).toBe('disconnected')
    expect(device.gatt.connect).toHaveBeenCalledTimes(1)
    await expect(t.send([1])).rejects.toThrow('Not connected')
  })
})
