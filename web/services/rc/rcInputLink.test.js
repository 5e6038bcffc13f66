import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PORT_ID, createFakeOverrideService, createFakeReceiverApi } from './fakeReceiverApi.js'
import { claimOverride, overrideOwner, resetOverrideGate, takeOwedOverrideRelease } from './overrideGate.js'
import { createRcInputLink } from './rcInputLink.js'
import { RAW_AS_US, crsfFrame, sbusFrame } from './testFrames.js'

const ALL_992 = new Array(16).fill(992)
const ALL_1500 = new Array(16).fill(1500)
const ARDUPILOT = { joystickProtocol: 'rc_override' }

let api
let service
let link
let receiverTimer = null

beforeEach(() => {
  vi.useFakeTimers()
  resetOverrideGate()
  api = createFakeReceiverApi()
  service = createFakeOverrideService()
  link = createRcInputLink({ api, desktop: () => true })
})
afterEach(() => {
  clearInterval(receiverTimer)
  receiverTimer = null
  vi.useRealTimers()
})

// The receiver sends a frame every 20 ms (50 Hz) until silenced; frame() gives the bytes of each.
function receiverSends(frame = () => crsfFrame()) {
  clearInterval(receiverTimer)
  receiverTimer = setInterval(() => api.emit('data', PORT_ID, frame()), 20)
}
const silence = () => clearInterval(receiverTimer)

async function connected(protocol = 'crsf') {
  await link.connectDesktop('/dev/ttyUSB1', protocol, protocol === 'crsf' ? 420000 : 100000)
  expect(link.state.status).toBe('connected')
}

async function forwarding(frame) {
  await connected()
  receiverSends(frame)
  await vi.advanceTimersByTimeAsync(20)
  expect(link.setOverride(true, { service })).toBe(true)
}

// Sends during the next ms milliseconds.
async function sendsDuring(ms) {
  const before = service.sent.length
  await vi.advanceTimersByTimeAsync(ms)
  return service.sent.slice(before)
}

describe('opening the receiver port', () => {
  it.each([
    ['crsf', 420000, { baudRate: 420000 }],
    ['crsf', 115200, { baudRate: 115200 }],
    ['sbus', 100000, { baudRate: 100000, parity: 'even', stopBits: 2 }],
    ['sbus', 420000, { baudRate: 100000, parity: 'even', stopBits: 2 }],
  ])('%s at %i opens with %j', async (protocol, baud, options) => {
    await link.connectDesktop('/dev/ttyUSB1', protocol, baud)
    expect(api.serialOpen).toHaveBeenCalledWith('/dev/ttyUSB1', options)
    expect(link.state).toMatchObject({ status: 'connected', protocol })
  })

  it('a refused open (a port that will not take the framing) shows its message and stays disconnected', async () => {
    api.serialOpen.mockRejectedValueOnce('Failed to set parity on /dev/ttyUSB1')
    await expect(link.connectDesktop('/dev/ttyUSB1', 'sbus', 100000)).rejects.toThrow('Failed to set parity')
    expect(link.state).toMatchObject({ status: 'disconnected', error: 'Failed to set parity on /dev/ttyUSB1' })
    expect(api.listenerCount()).toBe(0)
  })

  it('data that arrives before the open answer is decoded; events of other ports are not', async () => {
    let answer
    api.serialOpen.mockReturnValueOnce(new Promise((resolve) => { answer = resolve }))
    const opening = link.connectDesktop('/dev/ttyUSB1', 'crsf', 420000)
    await vi.advanceTimersByTimeAsync(0)
    api.emit('data', PORT_ID, crsfFrame())
    api.emit('data', 'serial-other', crsfFrame({ raws: ALL_992 }))
    answer(PORT_ID)
    await opening
    expect(link.state.channels).toEqual(RAW_AS_US)
    api.emit('closed', 'serial-other')
    expect(link.state.status).toBe('connected')
  })

  it('a close that arrived before the open answer leaves the link disconnected', async () => {
    let answer
    api.serialOpen.mockReturnValueOnce(new Promise((resolve) => { answer = resolve }))
    const opening = link.connectDesktop('/dev/ttyUSB1', 'crsf', 420000)
    await vi.advanceTimersByTimeAsync(0)
    api.emit('closed', PORT_ID)
    answer(PORT_ID)
    await opening
    expect(link.state.status).toBe('disconnected')
    expect(api.serialClose).toHaveBeenCalledWith(PORT_ID)
  })

  it('a disconnect while opening closes the port it opened and stays disconnected', async () => {
    let answer
    api.serialOpen.mockReturnValueOnce(new Promise((resolve) => { answer = resolve }))
    const opening = link.connectDesktop('/dev/ttyUSB1', 'crsf', 420000)
    await vi.advanceTimersByTimeAsync(0)
    await link.disconnect()
    answer(PORT_ID)
    await opening
    await vi.advanceTimersByTimeAsync(0)
    expect(link.state.status).toBe('disconnected')
    expect(api.serialClose).toHaveBeenCalledWith(PORT_ID)
    expect(api.listenerCount()).toBe(0)
  })

  it('a serial error only sets the message; the port closing tears the link down', async () => {
    await connected()
    api.emit('error', PORT_ID, 'framing error')
    expect(link.state).toMatchObject({ status: 'connected', error: 'framing error' })
    api.emit('closed', PORT_ID)
    expect(link.state.status).toBe('disconnected')
    expect(api.serialClose).toHaveBeenCalledWith(PORT_ID)
    expect(api.listenerCount()).toBe(0)
  })

  it('a reconnect starts from nothing: channels 0, no error, forwarding off', async () => {
    await forwarding()
    api.emit('error', PORT_ID, 'framing error')
    await link.connectDesktop('/dev/ttyUSB1', 'sbus', 100000)
    expect(link.state).toMatchObject({ status: 'connected', protocol: 'sbus', error: '', overrideEnabled: false })
    expect(link.state.channels).toEqual(new Array(16).fill(0))
    expect(api.serialClose).toHaveBeenCalledTimes(1)
  })
})

describe('decoded values', () => {
  it('SBUS failsafe is shown with the values', async () => {
    await connected('sbus')
    api.emit('data', PORT_ID, sbusFrame({ raws: ALL_992, flags: 0x08 }))
    expect(link.state).toMatchObject({ failsafe: true, channels: ALL_1500 })
  })

  it('fps counts the frames of the last full second', async () => {
    await connected()
    receiverSends()
    await vi.advanceTimersByTimeAsync(999)
    expect(link.state.fps).toBe(0)
    await vi.advanceTimersByTimeAsync(1001)
    expect(link.state.fps).toBe(50)
    silence()
    await vi.advanceTimersByTimeAsync(2000)
    expect(link.state.fps).toBe(0)
  })
})

describe('forwarding', () => {
  it('sends the latest values every 50 ms', async () => {
    await forwarding()
    expect(await sendsDuring(49)).toEqual([])
    expect(await sendsDuring(151)).toEqual([RAW_AS_US, RAW_AS_US, RAW_AS_US, RAW_AS_US])
  })

  it('frames stop: one release once the last is 200 ms old, nothing more, then resumes on a fresh frame', async () => {
    await forwarding()
    await sendsDuring(100)
    silence()
    // The last frame came at 120 ms; the sends at 170, 220 and 270 still see it under 200 ms old.
    const stale = await sendsDuring(1000)
    expect(stale).toEqual([RAW_AS_US, RAW_AS_US, RAW_AS_US, []])
    receiverSends(() => crsfFrame({ raws: ALL_992 }))
    expect(await sendsDuring(100)).toEqual([ALL_1500, ALL_1500])
  })

  it('receiver failsafe: one release, paused until a good frame, then resumes', async () => {
    let flags = 0
    await connected('sbus')
    receiverSends(() => sbusFrame({ raws: ALL_992, flags }))
    await vi.advanceTimersByTimeAsync(20)
    link.setOverride(true, { service })
    expect(await sendsDuring(100)).toEqual([ALL_1500, ALL_1500])
    flags = 0x08
    expect(await sendsDuring(500)).toEqual([[]])
    flags = 0
    expect(await sendsDuring(100)).toEqual([ALL_1500, ALL_1500])
  })

  it('a frame-lost SBUS frame counts as no frame', async () => {
    await connected('sbus')
    receiverSends(() => sbusFrame({ raws: ALL_992, flags: 0x04 }))
    await vi.advanceTimersByTimeAsync(20)
    link.setOverride(true, { service })
    expect(await sendsDuring(500)).toEqual([])
  })

  it.each([
    ['the receiver is not connected', async () => {}],
    ['the vehicle link is down', async () => { await connected(); service.isRunning = false }],
    ['the keyboard sends overrides', async () => { await connected(); claimOverride('keyboard') }],
  ])('refused while %s: nothing is sent', async (name, setUp) => {
    await setUp()
    receiverSends()
    expect(link.setOverride(true, { service })).toBe(false)
    expect(await sendsDuring(500)).toEqual([])
    expect(link.state.overrideEnabled).toBe(false)
    expect(overrideOwner()).not.toBe('receiver')
  })

  // name, how forwarding stops, what is sent then, whether the release is owed instead
  it.each([
    ['turned off', () => link.setOverride(false), [[]], false],
    ['receiver disconnected', () => link.disconnect(), [[]], false],
    ['receiver port closed', () => api.emit('closed', PORT_ID), [[]], false],
    ['window close requested', () => api.emit('closeRequested', {}), [[]], false],
    ['vehicle link lost', () => { service.isRunning = false; link.vehicleLinkLost() }, [], true],
    ['vehicle service stopped before the next send', () => { service.isRunning = false }, [], true],
  ])('%s: release handled once, nothing after, override gate free', async (name, stop, atStop, owed) => {
    await forwarding()
    await sendsDuring(100)
    const before = service.sent.length
    await stop()
    await vi.advanceTimersByTimeAsync(50)
    expect(service.sent.slice(before)).toEqual(atStop)
    // A vehicle link that comes back gets nothing more either.
    service.isRunning = true
    expect(await sendsDuring(1000)).toEqual([])
    expect(link.state.overrideEnabled).toBe(false)
    expect(overrideOwner()).toBe(null)
    expect(takeOwedOverrideRelease(ARDUPILOT)).toBe(owed)
  })

  it('turned off while paused sends one release; off again sends nothing', async () => {
    await forwarding()
    silence()
    await sendsDuring(1000)
    const before = service.sent.length
    link.setOverride(false)
    link.setOverride(false)
    expect(service.sent.slice(before)).toEqual([[]])
  })
})

describe('in a browser (Web Serial)', () => {
  // A port whose streams come one after another, as after a read error: each gives its chunks, then
  // fails with its error or ends. Once a stream has been read and let go, the port offers the next.
  function webSerialPort(...passes) {
    let current = null
    const streamOf = ({ chunks, error }) => {
      const stream = new ReadableStream({
        start(controller) {
          for (const chunk of chunks) controller.enqueue(Uint8Array.from(chunk))
          if (error) controller.error(error)
          else controller.close()
        },
      })
      const getReader = stream.getReader.bind(stream)
      stream.getReader = () => {
        stream.taken = true
        return getReader()
      }
      return stream
    }
    return {
      open: vi.fn(async () => {}),
      close: vi.fn(async () => {}),
      get readable() {
        if (current && (!current.taken || current.locked)) return current
        const pass = passes.shift()
        current = pass ? streamOf(pass) : null
        return current
      },
    }
  }
  const browserLink = (serial) => createRcInputLink({ api, desktop: () => false, webSerial: () => serial })

  it('opens the picked port with the protocol framing and decodes its stream until it ends', async () => {
    const port = webSerialPort({ chunks: [sbusFrame({ raws: ALL_992 }).slice(0, 10), sbusFrame({ raws: ALL_992 }).slice(10)] })
    const web = browserLink({ requestPort: async () => port })
    await web.connect('sbus', 100000)
    expect(port.open).toHaveBeenCalledWith({ baudRate: 100000, dataBits: 8, parity: 'even', stopBits: 2 })
    await vi.advanceTimersByTimeAsync(0)
    expect(web.state.channels).toEqual(ALL_1500)
    expect(web.state.status).toBe('disconnected')
    expect(port.close).toHaveBeenCalled()
  })

  it('a read error is shown and reading goes on with the fresh stream', async () => {
    const port = webSerialPort({ chunks: [], error: new Error('Parity error') }, { chunks: [crsfFrame()] })
    const web = browserLink({ requestPort: async () => port })
    await web.connect('crsf', 420000)
    await vi.advanceTimersByTimeAsync(0)
    expect(web.state).toMatchObject({ error: 'Parity error', channels: RAW_AS_US })
  })

  it.each([
    ['no Web Serial', browserLink(undefined), 'Web Serial API not supported'],
    ['the picker cancelled', browserLink({ requestPort: async () => { throw new Error('No port selected by the user.') } }), 'No port selected by the user.'],
  ])('%s: the message is shown and raised', async (name, web, message) => {
    await expect(web.connect('crsf', 420000)).rejects.toThrow(message)
    expect(web.state).toMatchObject({ status: 'disconnected', error: message })
  })

  it('the browser form refuses in the desktop application', async () => {
    await expect(link.connect('crsf', 420000)).rejects.toThrow('Use connectDesktop(portPath) for Desktop')
  })
})
