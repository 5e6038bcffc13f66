import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeDesktopApi, deferred } from './fakeDesktopApi.js'
import { DesktopBluetoothTransport } from './desktopBluetooth.js'
import { DesktopSerialTransport } from './desktopSerial.js'
import { TcpTransport } from './tcp.js'
import { UdpTransport } from './udp.js'

// Each back-end transport: its open command with a configuration and the arguments it must send,
// the same for an empty configuration (the defaults), and its write, close and event members.
const KINDS = [
  {
    name: 'serial', Kind: DesktopSerialTransport,
    config: { portPath: '/dev/ttyACM0', baudRate: 57600 }, open: ['serialOpen', '/dev/ttyACM0', { baudRate: 57600 }],
    bare: { portPath: '/dev/ttyUSB1', baudRate: 0 }, bareOpen: ['serialOpen', '/dev/ttyUSB1', { baudRate: 115200 }],
    answer: (id) => id, write: 'serialWrite', close: 'serialClose',
    events: { data: 'onSerialData', error: 'onSerialError', closed: 'onSerialClosed' },
  },
  {
    name: 'bluetooth', Kind: DesktopBluetoothTransport,
    config: { peripheralId: 'old', peripheralName: 'old' }, open: ['bleConnect', ''],
    bare: {}, bareOpen: ['bleConnect', ''],
    answer: (id) => ({ connId: id, deviceId: 'C4:DE:E2:19:33:01', deviceName: 'SpeedyBee F405' }),
    write: 'bleWrite', close: 'bleClose',
    events: { data: 'onBleData', error: 'onBleError', closed: 'onBleClosed' },
  },
  {
    name: 'tcp', Kind: TcpTransport,
    config: { host: '10.0.0.2', port: 5762 }, open: ['tcpConnect', '10.0.0.2', 5762],
    bare: { host: '', port: 0 }, bareOpen: ['tcpConnect', '127.0.0.1', 5760],
    answer: (id) => id, write: 'netWrite', close: 'netClose',
    events: { data: 'onNetData', error: 'onNetError', closed: 'onNetClosed' },
  },
  {
    name: 'udp', Kind: UdpTransport,
    config: { localPort: 14551, remoteHost: '192.168.1.10', remotePort: 14555 }, open: ['udpBind', 14551, '192.168.1.10', 14555],
    bare: {}, bareOpen: ['udpBind', 14550, '', 0],
    answer: (id) => id, write: 'netWrite', close: 'netClose',
    events: { data: 'onNetData', error: 'onNetError', closed: 'onNetClosed' },
  },
]

let api

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  api = createFakeDesktopApi()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe.each(KINDS)('$name back-end transport', (kind) => {
  const [openMember] = kind.open
  let ids

  // Every open answers with the next identifier: "1", "2", ...
  beforeEach(() => {
    ids = 0
    api[openMember].mockImplementation(async () => kind.answer(String(++ids)))
  })

  function make() {
    const t = new kind.Kind({ api })
    const seen = { states: [], data: [], errors: [] }
    t.onStateChange((s) => seen.states.push(s))
    t.onReceive((b) => seen.data.push(b))
    t.onError((e) => seen.errors.push(e))
    return { t, seen }
  }

  const subscribers = () => Object.values(kind.events).map((m) => api.subscriberCount(m))

  it('opens with the configuration, and with the defaults where it gives none', async () => {
    const { t, seen } = make()
    await t.connect({ ...kind.config })
    expect(api[openMember]).toHaveBeenLastCalledWith(...kind.open.slice(1))
    expect(seen.states).toEqual(['connecting', 'connected'])
    await t.disconnect()
    await t.connect({ ...kind.bare })
    expect(api[openMember]).toHaveBeenLastCalledWith(...kind.bareOpen.slice(1))
  })

  it('sends the bytes to its own link as a Uint8Array and passes on the back end\'s write error', async () => {
    const { t } = make()
    await expect(t.send([1])).rejects.toThrow('Not connected')
    await t.connect({ ...kind.config })
    await t.send(new Uint8Array([0xfd, 1, 2]))
    expect(api[kind.write]).toHaveBeenCalledWith('1', new Uint8Array([0xfd, 1, 2]))
    api[kind.write].mockRejectedValueOnce('Port 1 not found')
    await expect(t.send([3])).rejects.toThrow('Port 1 not found')
  })

  it('takes only the events of its own link', async () => {
    const { t, seen } = make()
    await t.connect({ ...kind.config })
    api.fire(kind.events.data, '99', [9, 9])
    api.fire(kind.events.error, '99', 'not mine')
    api.fire(kind.events.closed, '99')
    api.fire(kind.events.data, '1', [1, 2, 3])
    api.fire(kind.events.error, '1', 'Input/output error')
    expect(seen.data).toEqual([new Uint8Array([1, 2, 3])])
    expect(seen.data[0]).toBeInstanceOf(Uint8Array)
    expect(seen.errors.map((e) => e.message)).toEqual(['Input/output error'])
    expect(seen.states.at(-1)).toBe('connected')
    expect(api[kind.close]).not.toHaveBeenCalled()
  })

  it('closes a link the back end reported closed and reconnects with a new link after 1 s', async () => {
    const { t, seen } = make()
    await t.connect({ ...kind.config })
    api.fire(kind.events.closed, '1')
    expect(api[kind.close]).toHaveBeenCalledWith('1')
    expect(subscribers()).toEqual([0, 0, 0])
    expect(seen.states.at(-1)).toBe('connecting')
    await vi.advanceTimersByTimeAsync(999)
    expect(api[openMember]).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(api[openMember]).toHaveBeenCalledTimes(2)
    expect(seen.states.at(-1)).toBe('connected')
    api.fire(kind.events.data, '1', [1])
    api.fire(kind.events.data, '2', [2])
    expect(seen.data).toEqual([new Uint8Array([2])])
    await t.send([7])
    expect(api[kind.write]).toHaveBeenLastCalledWith('2', new Uint8Array([7]))
  })

  it('ignores a failing close of a dropped link and keeps reconnecting', async () => {
    api[kind.close].mockRejectedValue('gone')
    const { t, seen } = make()
    await t.connect({ ...kind.config })
    api.fire(kind.events.closed, '1')
    api[openMember].mockRejectedValueOnce('still gone')
    await vi.advanceTimersByTimeAsync(1000)
    expect(seen.states.at(-1)).toBe('connecting')
    await vi.advanceTimersByTimeAsync(2000)
    expect(seen.states.at(-1)).toBe('connected')
  })

  it('disconnects: closes its link, ends its subscriptions and reports "disconnected", also when the close fails', async () => {
    api[kind.close].mockRejectedValue('already closed')
    const { t, seen } = make()
    await t.connect({ ...kind.config })
    expect(subscribers()).toEqual([1, 1, 1])
    await t.disconnect()
    expect(api[kind.close]).toHaveBeenCalledWith('1')
    expect(subscribers()).toEqual([0, 0, 0])
    expect(seen.states.at(-1)).toBe('disconnected')
    await expect(t.send([1])).rejects.toThrow('Not connected')
  })

  it('rethrows a refused open as an error with the back end\'s text, after reporting "disconnected"', async () => {
    api[openMember].mockRejectedValueOnce('TCP connect failed: Connection refused')
    const { t, seen } = make()
    const failure = t.connect({ ...kind.config })
    await expect(failure).rejects.toThrow('TCP connect failed: Connection refused')
    await expect(failure).rejects.toBeInstanceOf(Error)
    expect(seen.states).toEqual(['connecting', 'disconnected'])
    expect(subscribers()).toEqual([0, 0, 0])
  })

  it('sees the events its link sent before the open answer arrived', async () => {
    const answer = deferred()
    api[openMember].mockReturnValueOnce(answer.promise)
    const { t, seen } = make()
    const connecting = t.connect({ ...kind.config })
    api.fire(kind.events.data, '5', [1, 2])
    api.fire(kind.events.data, '4', [6, 6]) // someone else's link
    api.fire(kind.events.error, '5', 'No such device')
    api.fire(kind.events.closed, '5')
    answer.resolve(kind.answer('5'))
    await connecting
    expect(seen.data).toEqual([new Uint8Array([1, 2])])
    expect(seen.errors.map((e) => e.message)).toEqual(['No such device'])
    expect(api[kind.close]).toHaveBeenCalledWith('5')
    expect(seen.states).toEqual(['connecting', 'connected', 'connecting'])
  })

  it('closes a link whose open answer arrives after the user disconnected', async () => {
    const answer = deferred()
    api[openMember].mockReturnValueOnce(answer.promise)
    const { t, seen } = make()
    const connecting = t.connect({ ...kind.config })
    await t.disconnect()
    answer.resolve(kind.answer('8'))
    await expect(connecting).rejects.toThrow('Connection aborted')
    expect(api[kind.close]).toHaveBeenCalledWith('8')
    expect(seen.states).toEqual(['connecting', 'disconnected'])
    await expect(t.send([1])).rejects.toThrow('Not connected')
  })

  it('runs no reconnect attempt when disconnected while one is pending', async () => {
    const { t, seen } = make()
    await t.connect({ ...kind.config })
    api.fire(kind.events.closed, '1')
    await t.disconnect()
    await vi.advanceTimersByTimeAsync(120000)
    expect(api[openMember]).toHaveBeenCalledTimes(1)
    expect(seen.states.at(-1)).toBe('disconnected')
  })

  it('reports the support of the desktop shell', () => {
    expect(kind.Kind.isSupported()).toBe(false)
    window.__PELLAN__ = {}
    try {
      expect(kind.Kind.isSupported()).toBe(true)
    } finally {
      delete window.__PELLAN__
    }
  })
})

describe('desktop serial transport', () => {
  it.each([undefined, {}, { portPath: '' }])('refuses %j without a port and stays "disconnected"', async (config) => {
    const t = new DesktopSerialTransport({ api })
    const states = []
    t.onStateChange((s) => states.push(s))
    await expect(t.connect(config)).rejects.toThrow('No serial port selected')
    expect(api.serialOpen).not.toHaveBeenCalled()
    expect(states.at(-1)).toBe('disconnected')
  })

  it('lists the back end\'s ports', async () => {
    const ports = [{ path: '/dev/ttyACM0', manufacturer: 'ArduPilot', serialNumber: '1', productId: '5740', vendorId: '0483' }]
    api.serialList.mockResolvedValue(ports)
    await expect(DesktopSerialTransport.listPorts(api)).resolves.toEqual(ports)
  })
})

describe('desktop Bluetooth transport', () => {
  it.each([
    [{ connId: '3', deviceId: 'C4:DE', deviceName: 'FC' }, 'C4:DE', 'FC'],
    [{ connId: '3' }, '', ''],
  ])('writes the chosen device into the configuration (%j)', async (result, id, name) => {
    api.bleConnect.mockResolvedValue(result)
    const config = { peripheralId: 'old', peripheralName: 'old' }
    const t = new DesktopBluetoothTransport({ api })
    await t.connect(config)
    expect(config).toEqual({ peripheralId: id, peripheralName: name })
    await t.send([1])
    expect(api.bleWrite).toHaveBeenCalledWith('3', new Uint8Array([1]))
  })
})
