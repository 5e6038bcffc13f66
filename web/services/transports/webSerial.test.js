import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { WebSerialTransport } from './webSerial.js'

// A Web Serial port over real streams: the test pushes chunks, ends or breaks the readable side.
class FakePort {
  constructor(name, info = {}, { failOpen = false } = {}) {
    this.name = name
    this.info = info
    this.failOpen = failOpen
    this.readable = null
    this.writable = null
    this.written = []
    this.openedWith = []
    this.closeCount = 0
  }

  getInfo() {
    return this.info
  }

  async open(options) {
    this.openedWith.push(options)
    openOrder.push(this.name)
    if (this.failOpen) throw new DOMException('Failed to open serial port.', 'NetworkError')
    this.readable = new ReadableStream({ start: (c) => { this.controller = c } })
    this.writable = new WritableStream({ write: (chunk) => { this.written.push([...chunk]) } })
  }

  async close() {
    this.closeCount += 1
    if (this.readable?.locked || this.writable?.locked) throw new TypeError('Cannot close a locked stream')
    this.readable = null
    this.writable = null
  }

  push(bytes) {
    this.controller.enqueue(new Uint8Array(bytes))
  }

  // What the browser does when the adapter is unplugged.
  lose() {
    this.controller.error(new DOMException('The device has been lost.', 'NetworkError'))
    this.readable = null
  }
}

let openOrder
let serial
let warn

function make(picked) {
  serial = {
    requestPort: vi.fn(async () => picked),
    getPorts: vi.fn(async () => []),
  }
  const t = new WebSerialTransport({ serial })
  const seen = { states: [], data: [], errors: [] }
  t.onStateChange((s) => seen.states.push(s))
  t.onReceive((b) => seen.data.push([...b]))
  t.onError((e) => seen.errors.push(e.message))
  return { t, seen }
}

const flush = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers()
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  openOrder = []
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('Web Serial transport', () => {
  it.each([
    [{ baudRate: 57600 }, 57600],
    [{ baudRate: 0 }, 115200],
    [{}, 115200],
  ])('opens the picked port with %j at %i baud, receives and sends', async (config, baud) => {
    const port = new FakePort('fc')
    const { t, seen } = make(port)
    await t.connect(config)
    expect(port.openedWith).toEqual([{ baudRate: baud }])
    expect(seen.states).toEqual(['connecting', 'connected'])
    port.push([1, 2])
    port.push([3])
    await flush()
    expect(seen.data).toEqual([[1, 2], [3]])
    await t.send([0x24, 0x4d])
    expect(port.written).toEqual([[0x24, 0x4d]])
  })

  it('disconnects: ends the read, closes the port and refuses further sends', async () => {
    const port = new FakePort('fc')
    const { t, seen } = make(port)
    await t.connect({})
    await t.disconnect()
    await flush()
    expect(port.readable).toBeNull()
    expect(seen.states.at(-1)).toBe('disconnected')
    await expect(t.send([1])).rejects.toThrow('Port not writable')
    await vi.advanceTimersByTimeAsync(60000)
    expect(port.openedWith).toHaveLength(1)
  })

  it('rethrows a cancelled picker after reporting "disconnected"', async () => {
    const { t, seen } = make(null)
    serial.requestPort.mockRejectedValue(new DOMException('No port selected by the user.', 'NotFoundError'))
    await expect(t.connect({})).rejects.toThrow('No port selected by the user.')
    expect(seen.states).toEqual(['connecting', 'disconnected'])
  })

  it('reports a lost device and reopens an allowed port after 1 s, the same adapter first', async () => {
    const lost = new FakePort('lost', { usbVendorId: 0x0483, usbProductId: 0x5740 })
    const { t, seen } = make(lost)
    await t.connect({ baudRate: 57600 })
    const ports = [
      new FakePort('plain', {}),
      new FakePort('other vendor', { usbVendorId: 0x10c4, usbProductId: 0xea60 }, { failOpen: true }),
      new FakePort('same, busy', { usbVendorId: 0x0483, usbProductId: 0x5740 }, { failOpen: true }),
      new FakePort('same vendor, other product', { usbVendorId: 0x0483, usbProductId: 0x1234 }, { failOpen: true }),
      new FakePort('same again', { usbVendorId: 0x0483, usbProductId: 0x5740 }, { failOpen: true }),
    ]
    serial.getPorts.mockResolvedValue(ports)
    openOrder = []
    lost.lose()
    await flush()
    expect(seen.errors).toEqual(['The device has been lost.'])
    expect(seen.states.at(-1)).toBe('connecting')
    await vi.advanceTimersByTimeAsync(1000)
    expect(openOrder).toEqual(['same, busy', 'same again', 'other vendor', 'same vendor, other product', 'plain'])
    expect(ports.slice(1).every((p) => p.closeCount === 1)).toBe(true)
    expect(ports[0].openedWith).toEqual([{ baudRate: 57600 }])
    expect(seen.states.at(-1)).toBe('connected')
    ports[0].push([7])
    await flush()
    expect(seen.data).toEqual([[7]])
    await t.send([8])
    expect(ports[0].written).toEqual([[8]])
  })

  it.each([
    ['no allowed port', [], 'No authorised serial ports found'],
    ['only ports that fail', [new FakePort('busy', {}, { failOpen: true })], 'Failed to open any serial port'],
  ])('keeps the series going with %s', async (_, ports, message) => {
    const lost = new FakePort('lost')
    const { t, seen } = make(lost)
    await t.connect({})
    serial.getPorts.mockResolvedValue(ports)
    lost.lose()
    await vi.advanceTimersByTimeAsync(1000)
    expect(warn).toHaveBeenCalledWith('[Transport] Reconnect failed:', message)
    expect(seen.states.at(-1)).toBe('connecting')
    const back = new FakePort('back')
    serial.getPorts.mockResolvedValue([back])
    await vi.advanceTimersByTimeAsync(2000)
    expect(seen.states.at(-1)).toBe('connected')
  })
})
