import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useDialogState } from '../components/useDialog.js'
import { mavlinkService } from '../services/mavlinkService.js'
import { mspService } from '../services/mspService.js'
import { tlogRecorder } from '../services/tlogRecorder.js'
import { createFakeDesktopApi } from '../services/transports/fakeDesktopApi.js'
import { useAppStore } from './app.js'
import { useCalibrationStore } from './calibration.js'
import { CONFIG_STORAGE_KEY, DesktopSerialIO, LIVE_LINK_STORAGE_KEY, useConnectionStore } from './connection.js'
import { DesktopBluetoothTransport } from '../services/transports/desktopBluetooth.js'
import { useInavFcStore } from './inavFc.js'
import { useInavSessionStore } from './inavSession.js'
import { useLogsStore } from './logs.js'
import { useMessagesStore } from './messages.js'
import { useMissionStore } from './mission.js'
import { useParametersStore } from './parameters.js'
import { useTelemetryStore } from './telemetry.js'
import { useVehiclesStore } from './vehicles.js'

// Transports the test drives by hand: `state`, `receive` and `fail` are the handlers the store registered.
const fakes = vi.hoisted(() => {
  const created = []
  const next = { connect: null } // the connect of the next transport created, when a test sets one
  const supported = { serial: true, bluetooth: false, tcp: true, udp: true }
  class FakeTransport {
    constructor(type) {
      this.type = type
      this.connect = vi.fn(async () => {
        this.state('connecting')
        this.state('connected')
      })
      if (next.connect) {
        this.connect.mockImplementation(next.connect)
        next.connect = null
      }
      this.disconnect = vi.fn(async () => this.state('disconnected'))
      this.send = vi.fn(async () => {})
    }

    onReceive(handler) {
      this.receive = handler
    }

    onError(handler) {
      this.fail = handler
    }

    onStateChange(handler) {
      this.state = handler
    }

    // A drop and return within the transport's reconnect series.
    bounce() {
      this.state('connecting')
      this.state('connected')
    }
  }
  const kind = (type) => class extends FakeTransport {
    static isSupported() {
      return supported[type]
    }
  }
  const TRANSPORTS = { serial: kind('serial'), bluetooth: kind('bluetooth'), tcp: kind('tcp'), udp: kind('udp') }
  return { created, next, supported, TRANSPORTS }
})

vi.mock('../services/transports/index.js', () => ({
  TRANSPORTS: fakes.TRANSPORTS,
  createTransport(type) {
    const Kind = Object.hasOwn(fakes.TRANSPORTS, type) ? fakes.TRANSPORTS[type] : null
    if (!Kind) throw new Error(`Unknown transport: ${type}`)
    const t = new Kind(type)
    fakes.created.push(t)
    return t
  },
}))

// The real telemetry store has no heartbeat fields yet; this one lets the test send heartbeats.
vi.mock('./telemetry.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useTelemetryStore: defineStore('telemetry', () => ({ lastHeartbeatTime: ref(0), systemStatus: ref(0) })),
  }
})

const lastTransport = () => fakes.created.at(-1)

// The next transport's connect fails the way a real one does: "disconnected" first, then the rejection.
function failNextConnect(reason) {
  fakes.next.connect = async function () {
    this.state('connecting')
    this.state('disconnected')
    throw reason
  }
}

// Lets the watcher's loads and the promise chains after them finish, without moving the clock.
async function settle() {
  for (let i = 0; i < 5; i++) {
    await vi.dynamicImportSettled()
    await vi.advanceTimersByTimeAsync(0)
  }
}

async function connectedStore({ mode = 'ardupilot' } = {}) {
  if (mode !== 'ardupilot') useAppStore().mode = mode
  const store = useConnectionStore()
  await store.connect()
  await settle()
  return store
}

let errorLog

// A test below loads fresh copies of the modules; this copy must have its services loaded by then,
// or its later loads would pick up the fresh ones instead of those the tests spy on.
beforeAll(async () => {
  setActivePinia(createPinia())
  const store = useConnectionStore()
  await store.mavlink.isRunning()
  await store.msp.isRunning()
})

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
  fakes.created.length = 0
  errorLog = vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  // The recorder writes through the back end's log commands.
  window.desktopAPI = { tlogStart: vi.fn(async () => '/tlogs/a.tlog'), tlogAppend: vi.fn(async () => null), tlogStop: vi.fn(async () => '/tlogs/a.tlog') }
})

afterEach(async () => {
  mavlinkService.stop()
  mspService.stop()
  await tlogRecorder.stop()
  if (useDialogState().state.visible) useDialogState().close(undefined)
  delete window.__PELLAN__
  delete window.desktopAPI
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('connection store: configuration', () => {
  const DEFAULT_CONFIG = {
    transportType: 'serial',
    serialConfig: { baudRate: 115200, portPath: '' },
    bleConfig: { peripheralId: '', peripheralName: '' },
    tcpConfig: { host: '127.0.0.1', port: 5760 },
    udpConfig: { localPort: 14550, remoteHost: '', remotePort: 0 },
  }
  const configOf = (s) => ({
    transportType: s.transportType, serialConfig: s.serialConfig, bleConfig: s.bleConfig, tcpConfig: s.tcpConfig, udpConfig: s.udpConfig,
  })

  it.each([
    ['nothing saved', null, {}],
    ['a value that is not JSON', '{"transportType": "tcp"', {}],
    ['a JSON null', 'null', {}],
    ['a saved TCP link, replacing its member whole', JSON.stringify({ transportType: 'tcp', tcpConfig: { host: '10.0.0.9' } }),
      { transportType: 'tcp', tcpConfig: { host: '10.0.0.9' } }],
    ['a full saved configuration', JSON.stringify({ ...DEFAULT_CONFIG, transportType: 'udp', udpConfig: { localPort: 14551, remoteHost: '10.0.0.2', remotePort: 14555 } }),
      { transportType: 'udp', udpConfig: { localPort: 14551, remoteHost: '10.0.0.2', remotePort: 14555 } }],
  ])('starts from %s', (_, saved, changes) => {
    if (saved !== null) localStorage.setItem(CONFIG_STORAGE_KEY, saved)
    const store = useConnectionStore()
    expect(configOf(store)).toEqual({ ...DEFAULT_CONFIG, ...changes })
    expect(store.status).toBe('disconnected')
    expect(store.error).toBeNull()
    expect(store.settingsOpen).toBe(false)
  })

  it.each([
    ['serial', 'serialConfig'],
    ['bluetooth', 'bleConfig'],
    ['tcp', 'tcpConfig'],
    ['udp', 'udpConfig'],
    ['websocket', 'serialConfig'],
  ])('takes the %s link\'s settings as the active configuration', (type, member) => {
    const store = useConnectionStore()
    store.transportType = type
    expect(store.activeConfig).toEqual(store[member])
  })

  it('lists the supported transports in table order', () => {
    expect(useConnectionStore().availableTransports).toEqual(['serial', 'tcp', 'udp'])
  })

  it('saves the configuration with connect, also when the attempt fails, and when asked', async () => {
    const store = useConnectionStore()
    store.transportType = 'tcp'
    store.tcpConfig.host = '192.168.4.1'
    failNextConnect(new Error('TCP connect failed: Connection refused'))
    await expect(store.connect()).rejects.toThrow('Connection refused')
    expect(JSON.parse(localStorage.getItem(CONFIG_STORAGE_KEY))).toEqual({
      ...DEFAULT_CONFIG, transportType: 'tcp', tcpConfig: { host: '192.168.4.1', port: 5760 },
    })
    store.udpConfig.localPort = 14560
    store.persistConfig()
    expect(JSON.parse(localStorage.getItem(CONFIG_STORAGE_KEY)).udpConfig.localPort).toBe(14560)
    store.openSettings()
    expect(store.settingsOpen).toBe(true)
  })

  it.each([
    ['no saved link', null],
    ['the user\'s saved link', JSON.stringify({ ...DEFAULT_CONFIG, transportType: 'serial', serialConfig: { baudRate: 57600, portPath: '/dev/ttyACM0' } })],
  ])('a link opened for a feature becomes the current one and leaves %s as it was, also when it fails', async (_, saved) => {
    if (saved !== null) localStorage.setItem(CONFIG_STORAGE_KEY, saved)
    const store = useConnectionStore()
    failNextConnect(new Error('TCP connect failed: Connection refused'))
    await expect(store.connectWith('tcp', { host: '127.0.0.1', port: 5770 })).rejects.toThrow('Connection refused')
    const simulator = { localPort: 14562, remoteHost: '127.0.0.1', remotePort: 14560 }
    await store.connectWith('udp', simulator)
    expect(lastTransport().connect).toHaveBeenCalledWith(simulator)
    expect([store.transportType, store.udpConfig, store.connected]).toEqual(['udp', simulator, true])
    expect(localStorage.getItem(CONFIG_STORAGE_KEY)).toBe(saved)
    await store.connect()
    expect(JSON.parse(localStorage.getItem(CONFIG_STORAGE_KEY))).toMatchObject({ transportType: 'udp', udpConfig: { localPort: 14562 } })
  })
})

describe('connection store: connect and disconnect', () => {
  it('opens the transport of the chosen type with its settings and follows its state', async () => {
    const store = useConnectionStore()
    store.transportType = 'udp'
    await store.connect()
    expect(lastTransport().type).toBe('udp')
    expect(lastTransport().connect).toHaveBeenCalledWith(store.udpConfig)
    expect(store.status).toBe('connected')
    expect(store.connected).toBe(true)
    lastTransport().state('connecting')
    expect(store.connecting).toBe(true)
  })

  it.each([
    ['serial', 'Failed to open /dev/ttyACM0: Device or resource busy', 'serial_busy'],
    ['serial', 'Failed to open /dev/ttyS0: Permission denied', 'serial_busy'],
    ['tcp', 'TCP connect failed: Connection refused (os error 111)', 'tcp_generic'],
    ['tcp', 'TCP connect failed: Network is unreachable', 'network_unreachable'],
    ['tcp', 'connect ECONNREFUSED 127.0.0.1:5760', 'network_unreachable'],
    ['udp', 'UDP bind failed: Address already in use', 'port_in_use'],
    ['serial', 'The port is already open.', 'port_in_use'],
    ['tcp', 'Operation timed out', 'timeout'],
    ['bluetooth', 'GATT Server is disconnected. Cannot retrieve services.', 'ble_failed'],
    ['bluetooth', 'Unsupported device (service UUID mismatch)', 'ble_unsupported'],
    ['bluetooth', 'No Bluetooth adapter found', 'ble_no_adapter'],
    ['bluetooth', 'Bluetooth adapter hci0 is powered off: turn Bluetooth on and try again', 'ble_adapter_off'],
    ['udp', 'invalid socket address syntax', 'udp_generic'],
    ['serial', 'No port selected by the user.', null],
    ['bluetooth', 'User cancelled Bluetooth device selection', null],
    ['bluetooth', 'User denied the browser permission to scan for Bluetooth devices.', null],
    ['serial', 'Connection aborted', null],
  ])('a %s failure "%s" sets the error %s', async (type, message, errorClass) => {
    const store = useConnectionStore()
    store.transportType = type
    failNextConnect(message)
    await expect(store.connect()).rejects.toBe(message)
    expect(store.error).toBe(errorClass)
    expect(store.status).toBe('disconnected')
    await expect(store.send([1])).rejects.toThrow('Not connected')
  })

  it('rejects an unknown transport type', async () => {
    const store = useConnectionStore()
    store.transportType = 'websocket'
    await expect(store.connect()).rejects.toThrow('Unknown transport: websocket')
  })

  it('keeps a transport error of a running link as its text until the next connect or disconnect', async () => {
    const store = await connectedStore()
    lastTransport().fail(new Error('Input/output error'))
    expect(store.error).toBe('Input/output error')
    await store.disconnect()
    expect(store.error).toBeNull()
    expect(lastTransport().disconnect).toHaveBeenCalled()
    expect(store.status).toBe('disconnected')
  })

  it('closes the old link before opening a new one, and ignores the old transport afterwards', async () => {
    const store = await connectedStore()
    const old = lastTransport()
    await store.connect()
    expect(old.disconnect).toHaveBeenCalled()
    expect(fakes.created).toHaveLength(2)
    old.state('disconnected')
    expect(store.status).toBe('connected')
  })

  it('sets "disconnected" and clears the error even when the transport fails to close', async () => {
    const store = await connectedStore()
    lastTransport().disconnect.mockRejectedValueOnce(new Error('gone'))
    lastTransport().fail(new Error('gone'))
    await store.disconnect()
    expect(store.status).toBe('disconnected')
    expect(store.error).toBeNull()
  })
})

describe('connection store: data and sends', () => {
  it('refuses to send unless connected', async () => {
    const store = useConnectionStore()
    await expect(store.send([1])).rejects.toThrow('Not connected')
    fakes.next.connect = function () {
      this.state('connecting')
      return new Promise(() => {})
    }
    store.connect()
    expect(store.status).toBe('connecting')
    await expect(store.send([1])).rejects.toThrow('Not connected')
  })

  it('calls every send hook in order before sending, and a throwing hook neither loses the block nor stops the others', async () => {
    const store = await connectedStore()
    const order = []
    const block = new Uint8Array([0xfd, 9])
    store.onSend((b) => order.push(['first', b]))
    store.onSend(() => {
      throw new Error('recorder broke')
    })
    store.onSend((b) => order.push(['third', b]))
    lastTransport().send.mockImplementation(async (b) => order.push(['sent', b]))
    await store.send(block)
    expect(order).toEqual([['first', block], ['third', block], ['sent', block]])
    expect(errorLog.mock.calls[0][0]).toMatch(/^\[Connection\]/)
  })

  it('hands every received block to each data handler in order, isolating a throwing one', async () => {
    const store = await connectedStore()
    const seen = []
    const quiet = (b) => seen.push(['removed', b])
    store.onData((b) => seen.push(['a', b]))
    store.onData(() => {
      throw new Error('parser bug')
    })
    store.onData(quiet)
    store.onData((b) => seen.push(['c', b]))
    store.offData(quiet)
    const block = new Uint8Array([1, 2, 3])
    lastTransport().receive(block)
    expect(seen).toEqual([['a', block], ['c', block]])
    expect(errorLog).toHaveBeenCalledWith('[Connection] Data handler failed:', expect.any(Error))
  })

  it('writes several frames as one block while each hook sees every frame alone', async () => {
    const store = await connectedStore()
    const hooked = []
    store.onSend((b) => hooked.push(Array.from(b)))
    await store.sendFrames([new Uint8Array([1, 2]), new Uint8Array([3])])
    expect(hooked).toEqual([[1, 2], [3]])
    expect(lastTransport().send.mock.calls.map(([b]) => Array.from(b))).toEqual([[1, 2, 3]])
  })

  it('removes send hooks', async () => {
    const store = await connectedStore()
    const hook = vi.fn()
    store.onSend(hook)
    store.offSend(hook)
    await store.send([1])
    expect(hook).not.toHaveBeenCalled()
  })
})

describe('connection store: services with the link state (MAVLink)', () => {
  it('starts the MAVLink service with the link facade and the four stores, and the recorder in the desktop shell', async () => {
    window.__PELLAN__ = {}
    const start = vi.spyOn(mavlinkService, 'start')
    const record = vi.spyOn(tlogRecorder, 'start')
    const store = await connectedStore()
    expect(start).toHaveBeenCalledTimes(1)
    const [facade, vehicles, parameters, logs, messages] = start.mock.calls[0]
    expect([vehicles, parameters, logs, messages]).toEqual([useVehiclesStore(), useParametersStore(), useLogsStore(), useMessagesStore()])
    expect(facade.connected).toBe(true)
    lastTransport().state('connecting')
    expect(facade.connected).toBe(false)
    lastTransport().state('connected')
    await facade.send([7])
    expect(lastTransport().send).toHaveBeenCalledWith([7])
    const handler = vi.fn()
    facade.onData(handler)
    lastTransport().receive(new Uint8Array([1]))
    facade.offData(handler)
    lastTransport().receive(new Uint8Array([2]))
    expect(handler).toHaveBeenCalledTimes(1)
    expect(tlogRecorder.recording).toBe(true)
    const [hooks] = record.mock.calls[0]
    expect(Object.keys(hooks).sort()).toEqual(['offData', 'offSend', 'onData', 'onSend'])
    const received = vi.fn()
    const sent = vi.fn()
    hooks.onData(received)
    hooks.onSend(sent)
    lastTransport().receive(new Uint8Array([3]))
    await store.send([4])
    hooks.offData(received)
    hooks.offSend(sent)
    lastTransport().receive(new Uint8Array([5]))
    await store.send([6])
    expect(received.mock.calls).toEqual([[new Uint8Array([3])]])
    expect(sent.mock.calls).toEqual([[[4]]])
  })

  it('does not start the recorder in a plain browser', async () => {
    const record = vi.spyOn(tlogRecorder, 'start')
    await connectedStore()
    expect(mavlinkService.isRunning).toBe(true)
    expect(record).not.toHaveBeenCalled()
  })

  it('resumes the running service on a reconnect and restarts a recorder that had stopped', async () => {
    window.__PELLAN__ = {}
    const start = vi.spyOn(mavlinkService, 'start')
    const resume = vi.spyOn(mavlinkService, 'resume')
    await connectedStore()
    await tlogRecorder.stop()
    const record = vi.spyOn(tlogRecorder, 'start')
    lastTransport().bounce()
    await settle()
    expect(start).toHaveBeenCalledTimes(1)
    expect(resume).toHaveBeenCalledTimes(1)
    expect(record).toHaveBeenCalledTimes(1)
    lastTransport().bounce()
    await settle()
    expect(resume).toHaveBeenCalledTimes(2)
    expect(record).toHaveBeenCalledTimes(1)
  })

  it('gives the MAVLink service the mission store at its start and tells the store when the link goes down', async () => {
    const setMissionStore = vi.spyOn(mavlinkService, 'setMissionStore')
    await connectedStore()
    const mission = useMissionStore()
    expect(setMissionStore).toHaveBeenCalledWith(mission)
    mission.linkLost = vi.fn()
    lastTransport().bounce() // within the reconnect series the transfer keeps its own time-outs
    await settle()
    expect(mission.linkLost).not.toHaveBeenCalled()
    lastTransport().state('disconnected')
    expect(mission.linkLost).toHaveBeenCalledTimes(1)
  })

  it('stops the services and clears the vehicle state when the link goes down', async () => {
    window.__PELLAN__ = {}
    const store = await connectedStore()
    const vehicles = useVehiclesStore()
    vehicles.devices.set(257, { id: 257, telemetry: {} })
    vehicles.activeDeviceId = 257
    const resetAll = vi.spyOn(useCalibrationStore(), 'resetAll')
    vi.spyOn(useInavFcStore(), 'reset').mockImplementation(() => {
      throw new Error('not ready')
    })
    const transport = lastTransport()
    transport.state('disconnected') // the transport gave up its reconnect series
    expect(mavlinkService.isRunning).toBe(false)
    expect(tlogRecorder.recording).toBe(false)
    expect(vehicles.devices.size).toBe(0)
    expect(vehicles.activeDeviceId).toBeNull()
    expect(resetAll).toHaveBeenCalled()
    await expect(store.send([1])).rejects.toThrow('Not connected')
    await store.connect()
    expect(transport.disconnect).not.toHaveBeenCalled()
  })

  it('starts nothing when the link went down while the service was loading', async () => {
    const start = vi.spyOn(mavlinkService, 'start')
    const store = useConnectionStore()
    await store.connect()
    lastTransport().state('disconnected')
    await settle()
    expect(start).not.toHaveBeenCalled()
  })

  it('starts nothing when the link went down while the MAVLink stores were loading', async () => {
    const start = vi.spyOn(mavlinkService, 'start')
    const store = useConnectionStore()
    // Read once the service has loaded, right before the stores load: the link drops there.
    vi.spyOn(mavlinkService, 'isRunning', 'get').mockImplementation(() => {
      if (store.connected) lastTransport().state('disconnected')
      return false
    })
    await store.connect()
    await settle()
    expect(start).not.toHaveBeenCalled()
  })

  describe('parameter reload after a reconnect', () => {
    async function reconnectNeedingReload() {
      await connectedStore()
      const vehicles = useVehiclesStore()
      vehicles.devices.set(1, { id: 1, telemetry: {}, paramState: { needsReloadOnReconnect: true } })
      vehicles.activeDeviceId = 1
      const refresh = vi.spyOn(useParametersStore(), 'refresh').mockImplementation(() => {})
      vi.advanceTimersByTime(1000)
      lastTransport().bounce()
      await settle()
      return { refresh, telemetry: useTelemetryStore(), parameters: useParametersStore() }
    }

    it('reloads once a heartbeat after the reconnect shows a system state of at least 3', async () => {
      const { refresh, telemetry } = await reconnectNeedingReload()
      telemetry.lastHeartbeatTime = Date.now() - 10 // from before the reconnect
      telemetry.systemStatus = 4
      await vi.advanceTimersByTimeAsync(1000)
      telemetry.lastHeartbeatTime = Date.now() + 1
      telemetry.systemStatus = 2 // booting
      await vi.advanceTimersByTimeAsync(1000)
      expect(refresh).not.toHaveBeenCalled()
      telemetry.systemStatus = 3
      await vi.advanceTimersByTimeAsync(500)
      expect(refresh).toHaveBeenCalledTimes(1)
    })

    it('reloads after 60 s without a heartbeat', async () => {
      const { refresh } = await reconnectNeedingReload()
      await vi.advanceTimersByTimeAsync(59500)
      expect(refresh).not.toHaveBeenCalled()
      await vi.advanceTimersByTimeAsync(500)
      expect(refresh).toHaveBeenCalledTimes(1)
    })

    it('does not reload when the reload stopped being due while waiting', async () => {
      const { refresh, parameters } = await reconnectNeedingReload()
      parameters.needsReloadOnReconnect = false
      await vi.advanceTimersByTimeAsync(60000)
      expect(refresh).not.toHaveBeenCalled()
    })
  })

  it('offers the services before they are loaded through stand-ins that load them', async () => {
    // The services stay loaded for the page's life: only a fresh copy of the modules has none loaded.
    vi.resetModules()
    const pinia = await import('pinia')
    pinia.setActivePinia(pinia.createPinia())
    const { useConnectionStore: useFreshStore } = await import('./connection.js')
    const store = useFreshStore()
    await expect(store.mavlink.isRunning()).resolves.toBe(false)
    const ack = vi.fn()
    await store.mavlink.addCommandAckListener(ack)
    const { mavlinkService: service } = await import('../services/mavlinkService.js')
    service.notifyCommandAck({ command: 400, result: 4 })
    expect(ack).toHaveBeenCalledWith({ command: 400, result: 4 })
    expect(store.mavlink).toBe(service)
    await expect(store.msp.isRunning()).resolves.toBe(false)
    expect(store.msp).toBe((await import('../services/mspService.js')).mspService)
    expect(useFreshStore().mavlink).toBe(service)
  })
})

describe('connection store: services with the link state (INAV)', () => {
  it('starts the MSP service with its facade and the INAV stores, resumes it on a reconnect, and stops it at the end', async () => {
    window.__PELLAN__ = {}
    const start = vi.spyOn(mspService, 'start')
    const resume = vi.spyOn(mspService, 'resume')
    const store = await connectedStore({ mode: 'inav' })
    expect(start).toHaveBeenCalledTimes(1)
    const [facade, fc, session] = start.mock.calls[0]
    expect([fc, session]).toEqual([useInavFcStore(), useInavSessionStore()])
    expect(facade.connected).toBe(true)
    expect(facade.transportType).toBe('serial')
    store.transportType = 'bluetooth'
    expect(facade.transportType).toBe('bluetooth')
    expect(mavlinkService.isRunning).toBe(false)
    expect(tlogRecorder.recording).toBe(false)
    lastTransport().bounce()
    await settle()
    expect(resume).toHaveBeenCalledTimes(1)
    expect(start).toHaveBeenCalledTimes(1)
    await store.disconnect()
    expect(mspService.isRunning).toBe(false)
  })

  it('shows an incompatible firmware and disconnects once the notice is closed', async () => {
    const store = await connectedStore({ mode: 'inav' })
    const session = useInavSessionStore()
    session.firmwareIncompatible = { reason: 'tooOld', version: '7.1.2', min: '8.0.0', max: '10.0.0' }
    await settle()
    const { state, close } = useDialogState()
    expect(state).toMatchObject({
      visible: true,
      type: 'alert',
      variant: 'warning',
      message: 'inav.connection.firmwareIncompatible.tooOld',
      title: 'inav.connection.firmwareIncompatible.title',
    })
    expect(store.connected).toBe(true)
    close(undefined)
    await settle()
    expect(session.firmwareIncompatible).toBeNull()
    expect(lastTransport().disconnect).toHaveBeenCalled()
    expect(store.status).toBe('disconnected')
  })
})

describe('connection store: the link a restarted page takes up again', () => {
  const TCP = { host: '10.1.2.3', port: 5770 }
  const live = (type, config) => localStorage.setItem(LIVE_LINK_STORAGE_KEY, JSON.stringify({ type, config }))

  it('keeps the link that is up, a feature link too, and forgets it once the link is down', async () => {
    const store = useConnectionStore()
    await store.connectWith('tcp', TCP)
    expect(JSON.parse(localStorage.getItem(LIVE_LINK_STORAGE_KEY))).toEqual({ type: 'tcp', config: TCP })
    lastTransport().bounce()
    expect(JSON.parse(localStorage.getItem(LIVE_LINK_STORAGE_KEY))).toEqual({ type: 'tcp', config: TCP })
    await store.disconnect()
    expect(localStorage.getItem(LIVE_LINK_STORAGE_KEY)).toBe('')
  })

  it('opens the link that was up with its settings, once, leaving the saved link as it was', async () => {
    localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify({ transportType: 'serial' }))
    live('tcp', TCP)
    const store = useConnectionStore()
    expect(await store.resumeLiveLink()).toBe(true)
    expect(lastTransport().type).toBe('tcp')
    expect(lastTransport().connect).toHaveBeenCalledWith(TCP)
    expect(store.status).toBe('connected')
    expect(JSON.parse(localStorage.getItem(CONFIG_STORAGE_KEY)).transportType).toBe('serial')
    await store.disconnect()
    expect(await store.resumeLiveLink()).toBe(false)
    expect(fakes.created).toHaveLength(1)
  })

  it.each([
    ['nothing kept', null],
    ['not JSON', '{"type":'],
    ['an unknown kind of link', JSON.stringify({ type: 'carrier-pigeon', config: {} })],
    ['no settings', JSON.stringify({ type: 'tcp' })],
    ['a Bluetooth link without its device (it would need the picker)', JSON.stringify({ type: 'bluetooth', config: { peripheralId: '' } })],
  ])('opens nothing for %s', async (_, value) => {
    if (value !== null) localStorage.setItem(LIVE_LINK_STORAGE_KEY, value)
    expect(await useConnectionStore().resumeLiveLink()).toBe(false)
    expect(fakes.created).toEqual([])
  })

  it('passes on a failed open, and the link is not tried again', async () => {
    live('tcp', TCP)
    failNextConnect(new Error('ECONNREFUSED'))
    const store = useConnectionStore()
    await expect(store.resumeLiveLink()).rejects.toThrow('ECONNREFUSED')
    expect(store.status).toBe('disconnected')
    expect(await store.resumeLiveLink()).toBe(false)
  })

  it('forgets the link of an older page unless a link is up now', async () => {
    live('tcp', TCP)
    const store = useConnectionStore()
    store.forgetLiveLink()
    expect(await store.resumeLiveLink()).toBe(false)
    await store.connectWith('udp', { localPort: 14550, remoteHost: '', remotePort: 0 })
    store.forgetLiveLink()
    expect(JSON.parse(localStorage.getItem(LIVE_LINK_STORAGE_KEY)).type).toBe('udp')
  })

  it('asks the back end for the Bluetooth device the link had, never the picker', async () => {
    const api = { bleConnect: vi.fn(async () => ({ connId: '4', deviceId: 'AA:BB', deviceName: 'FC-1' })), bleClose: vi.fn(), bleWrite: vi.fn() }
    for (const member of ['onBleData', 'onBleError', 'onBleClosed']) api[member] = vi.fn(() => () => {})
    const t = new DesktopBluetoothTransport({ api })
    await t.connectKnown({ peripheralId: 'AA:BB', peripheralName: 'FC-1' })
    expect(api.bleConnect.mock.calls).toEqual([['AA:BB']])
  })
})

describe('DesktopSerialIO', () => {
  let api
  let io

  beforeEach(() => {
    api = createFakeDesktopApi()
    io = new DesktopSerialIO('4', api)
  })

  it('reads exactly the bytes asked for, from what is buffered and what arrives later, of its own port only', async () => {
    api.fire('onSerialData', '4', [1, 2])
    const reading = io.read(4)
    api.fire('onSerialData', '5', [9, 9])
    await vi.advanceTimersByTimeAsync(100)
    api.fire('onSerialData', '4', [3, 4, 5])
    await expect(reading).resolves.toEqual(new Uint8Array([1, 2, 3, 4]))
    await expect(io.read(1)).resolves.toEqual(new Uint8Array([5]))
    await vi.advanceTimersByTimeAsync(5000)
  })

  it('fails a read with nothing arriving after 2000 ms, and the next read still works', async () => {
    const reading = io.read(4).catch((e) => e)
    await vi.advanceTimersByTimeAsync(1999)
    api.fire('onSerialData', '4', [1])
    await vi.advanceTimersByTimeAsync(1)
    expect((await reading).message).toBe('Read timeout')
    const next = io.read(1, 500)
    await expect(next).resolves.toEqual(new Uint8Array([1]))
  })

  it('drops unread bytes on flush', async () => {
    api.fire('onSerialData', '4', [1, 2])
    io.flush()
    api.fire('onSerialData', '4', [3])
    await expect(io.read(1)).resolves.toEqual(new Uint8Array([3]))
  })

  it('writes through the back end and passes on its error text', async () => {
    await io.write(new Uint8Array([0x30, 0x20]))
    expect(api.serialWrite).toHaveBeenCalledWith('4', [0x30, 0x20])
    api.serialWrite.mockRejectedValueOnce('Port 4 not found')
    await expect(io.write([1])).rejects.toThrow('Port 4 not found')
  })

  it('fails a pending read with "Port closed" on close, ends its subscription and closes the port', async () => {
    api.serialClose.mockRejectedValueOnce('already closed')
    const reading = io.read(2).catch((e) => e)
    await io.close()
    expect((await reading).message).toBe('Port closed')
    expect(api.serialClose).toHaveBeenCalledWith('4')
    expect(api.subscriberCount('onSerialData')).toBe(0)
  })
})
