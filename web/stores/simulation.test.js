import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, getActivePinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import ConnectionToast from '../components/ConnectionToast.vue'
import { mount } from '../components/mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'
import { deferred } from '../services/transports/fakeDesktopApi.js'
import { CONFIG_STORAGE_KEY, useConnectionStore } from './connection.js'
import { SITL_CONFIG_KEY, parseUdpTargets, udpLinkLocalPort, useSimulationStore } from './simulation.js'

// The connection store as the simulation store sees it: `dial` decides how each connect ends.
const links = vi.hoisted(() => ({ dial: null, hangUp: null }))
vi.mock('./connection.js', async (importOriginal) => {
  const { CONFIG_STORAGE_KEY: key } = await importOriginal()
  const { defineStore } = await import('pinia')
  const { computed, ref } = await import('vue')
  const useConnectionStore = defineStore('connection', () => {
    const status = ref('disconnected')
    const transportType = ref('serial')
    const serialConfig = ref({ baudRate: 57600, portPath: '/dev/ttyACM0' })
    const tcpConfig = ref({ host: '127.0.0.1', port: 5760 })
    const udpConfig = ref({ localPort: 14550, remoteHost: '', remotePort: 0 })
    const configs = { serial: serialConfig, tcp: tcpConfig, udp: udpConfig }
    const activeConfig = computed(() => configs[transportType.value].value)
    function persistConfig() {
      localStorage.setItem(key, JSON.stringify({ transportType: transportType.value, serialConfig: serialConfig.value, tcpConfig: tcpConfig.value, udpConfig: udpConfig.value }))
    }
    async function open() {
      status.value = 'connecting'
      try {
        await links.dial({ type: transportType.value, ...activeConfig.value })
        status.value = 'connected'
      } catch (e) {
        status.value = 'disconnected'
        throw e
      }
    }
    // Like the real ones: connect saves the settings, then opens the link; connectWith makes the
    // given settings the current ones without saving them.
    const connect = vi.fn(async () => {
      persistConfig()
      await open()
    })
    const connectWith = vi.fn(async (type, config) => {
      transportType.value = type
      configs[type].value = { ...config }
      await open()
    })
    async function disconnect() {
      links.hangUp()
      status.value = 'disconnected'
    }
    return {
      status, error: ref(null), transportType, serialConfig, tcpConfig, udpConfig, activeConfig, tlog: null,
      connected: computed(() => status.value === 'connected'), connecting: computed(() => status.value === 'connecting'),
      connect, connectWith, disconnect, persistConfig,
    }
  })
  return { CONFIG_STORAGE_KEY: key, useConnectionStore }
})

const EVENTS = ['onSitlOutput', 'onSitlError', 'onSitlStopped', 'onSitlDownloadProgress', 'onSitlForwarderStatus', 'onCloseRequested']
const FIRMWARE = { copter: true, heli: true, plane: false, rover: false }

function fakeApi() {
  const listeners = new Map(EVENTS.map((member) => [member, new Set()]))
  const api = {
    isDesktop: true,
    sitlCheckFirmware: vi.fn(async () => ({ ...FIRMWARE })),
    sitlPlatform: vi.fn(async () => ({ os: 'linux', arch: 'x86_64', sitlPlatform: 'SITL_x86_64_linux_gnu', isSupported: true })),
    sitlDownload: vi.fn(async () => ({ success: true, path: '/data/sitl/arduplane', bytes: 2048 })),
    sitlStart: vi.fn(async () => ({ pid: 4242 })),
    sitlStop: vi.fn(async () => null),
    sitlStdin: vi.fn(async () => null),
    sitlStatus: vi.fn(async () => ({ running: false, count: 0, pids: [] })),
    confirmClose: vi.fn(async () => null),
  }
  for (const member of EVENTS) {
    api[member] = vi.fn((callback) => {
      const entry = { callback }
      listeners.get(member).add(entry)
      return () => listeners.get(member).delete(entry)
    })
  }
  api.fire = async (member, payload) => {
    for (const { callback } of [...listeners.get(member)]) callback(payload)
    await vi.advanceTimersByTimeAsync(0)
  }
  api.listening = () => EVENTS.filter((member) => listeners.get(member).size > 0)
  return api
}

let api

// A start with auto-connect on waits for its attempts.
async function startAndWait(store, ms = 2000) {
  const starting = store.start()
  await vi.advanceTimersByTimeAsync(ms)
  await starting
}

async function simulation({ saved } = {}) {
  if (saved !== undefined) localStorage.setItem(SITL_CONFIG_KEY, typeof saved === 'string' ? saved : JSON.stringify(saved))
  const store = useSimulationStore()
  await vi.advanceTimersByTimeAsync(0)
  return store
}

const lines = (store) => store.consoleOutput.map((line) => line.text)
const savedConnection = () => JSON.parse(localStorage.getItem(CONFIG_STORAGE_KEY))
const USER_LINK = { transportType: 'serial', serialConfig: { baudRate: 57600, portPath: '/dev/ttyACM0' } }

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
  api = fakeApi()
  window.desktopAPI = api
  links.dial = vi.fn(async () => {})
  links.hangUp = vi.fn()
})

afterEach(() => {
  delete window.desktopAPI
  vi.useRealTimers()
})

describe('settings', () => {
  it('start from the defaults without stored settings', async () => {
    const store = await simulation()
    expect(store).toMatchObject({
      vehicleType: 'copter', channel: 'dev', homeLat: 25.881493761512992, homeLng: 115.00142392261102, homeAlt: 200,
      homeHeading: 0, speedup: 1, instance: 0, sysid: 1, autoConnect: true, forwardTcpEnabled: false,
      forwardUdpEnabled: false, forwardTcpPort: 5762, forwardUdpPort: 14550, model: '', extraArgs: '',
    })
  })

  it.each([
    ['an empty vehicle type is copter', { vehicleType: '' }, { vehicleType: 'copter' }],
    ['stored 0 and false are kept', { homeAlt: 0, speedup: 0, autoConnect: false, instance: 0 }, { homeAlt: 0, speedup: 0, autoConnect: false, instance: 0 }],
    ['values of the wrong type give the defaults', { homeAlt: '', instance: '3', wipe: 'yes', model: 7, serial6Baud: null }, { homeAlt: 200, instance: 0, wipe: false, model: '', serial6Baud: 115200 }],
    ['text that is not JSON', '{"vehicleType":', { vehicleType: 'copter', homeAlt: 200 }],
    ['JSON that is not an object', '[{"vehicleType":"plane"}]', { vehicleType: 'copter' }],
    ['a system id of 255 is not a vehicle\'s', { sysid: 255 }, { sysid: 254 }],
    ['a system id of 0 neither', { sysid: 0 }, { sysid: 1 }],
    ['set values are kept', { vehicleType: 'plane', model: 'quad', instance: 2, forwardUdpTargets: 'a:1' }, { vehicleType: 'plane', model: 'quad', instance: 2, forwardUdpTargets: 'a:1' }],
  ])('loading: %s', async (_, saved, expected) => {
    expect(await simulation({ saved })).toMatchObject(expected)
  })

  it('saves all twenty settings in their order', async () => {
    const store = await simulation()
    store.vehicleType = 'rover'
    store.persistConfig()
    const saved = JSON.parse(localStorage.getItem(SITL_CONFIG_KEY))
    expect(Object.keys(saved)).toEqual(['vehicleType', 'model', 'channel', 'homeLat', 'homeLng', 'homeAlt', 'homeHeading',
      'speedup', 'instance', 'sysid', 'wipe', 'extraArgs', 'autoConnect', 'serial6Port', 'serial6Baud', 'forwardTcpEnabled',
      'forwardTcpPort', 'forwardUdpEnabled', 'forwardUdpPort', 'forwardUdpTargets'])
    expect(saved.vehicleType).toBe('rover')
  })

  it('an emptied number field is neither saved nor sent: the last good number stands in', async () => {
    const store = await simulation({ saved: { homeAlt: 350, autoConnect: false } })
    store.homeAlt = 420
    store.persistConfig()
    store.homeAlt = ''
    store.speedup = Number.NaN
    store.sysid = 255
    store.instance = ''
    expect(store.tcpPort).toBe(5760)
    await store.start()
    expect(api.sitlStart).toHaveBeenCalledWith(expect.objectContaining({ homeAlt: 420, speedup: 1, sysid: 254, instance: 0 }))
    expect(JSON.parse(localStorage.getItem(SITL_CONFIG_KEY))).toMatchObject({ homeAlt: 420, speedup: 1, sysid: 254 })
    expect(store.homeAlt).toBe(420)
  })

  it('sends the options without channel and auto-connect, leaving out an empty model and serial port', async () => {
    const store = await simulation({ saved: { autoConnect: false, channel: 'stable', forwardUdpTargets: '10.0.0.1:14550, bad' } })
    await store.start()
    const options = api.sitlStart.mock.calls[0][0]
    expect(options).not.toHaveProperty('channel')
    expect(options).not.toHaveProperty('autoConnect')
    expect(options).not.toHaveProperty('model')
    expect(options).not.toHaveProperty('serial6Port')
    expect(options).toMatchObject({ vehicleType: 'copter', extraArgs: '', forwardUdpTargets: [{ host: '10.0.0.1', port: 14550 }] })
    store.model = 'quad'
    store.serial6Port = '/dev/ttyUSB0'
    await store.start()
    expect(api.sitlStart.mock.calls[1][0]).toMatchObject({ model: 'quad', serial6Port: '/dev/ttyUSB0', serial6Baud: 115200 })
  })
})

describe('UDP targets', () => {
  it.each([
    [' 10.0.0.1:14550,,bad,:14551,[::1]:14552 ,host:0', [{ host: '10.0.0.1', port: 14550 }, { host: '[::1]', port: 14552 }]],
    ['', []],
    [' , ', []],
    ['gcs.local:0x10', [{ host: 'gcs.local', port: 16 }]],
    ['gcs.local:', []],
    ['gcs.local:-5, gcs.local:abc', []],
    ['fe80::1:14550', [{ host: 'fe80::1', port: 14550 }]],
  ])('%j', (text, expected) => {
    expect(parseUdpTargets(text)).toEqual(expected)
  })

  it.each([
    [14550, [], 14551],
    [14550, [{ host: '127.0.0.1', port: 14551 }, { host: 'x', port: 14552 }], 14553],
    [65535, [], 1024],
  ])('the local port of the link to the forwarder at %i with %j is %i', (port, targets, expected) => {
    expect(udpLinkLocalPort(port, targets)).toBe(expected)
  })
})

describe('status', () => {
  const act = {
    download: (s) => s.downloadFirmware().catch(() => {}),
    downloadFails: (s) => {
      api.sitlDownload.mockRejectedValueOnce('HTTP 404')
      return s.downloadFirmware().catch(() => {})
    },
    start: (s) => s.start(),
    startFails: (s) => {
      api.sitlStart.mockRejectedValueOnce('Simulator binary not found: /d/arducopter. Please download first.')
      return s.start().catch(() => {})
    },
    stop: (s) => s.stop(),
    stopFails: (s) => {
      api.sitlStop.mockRejectedValueOnce('busy')
      return s.stop()
    },
    error: () => api.fire('onSitlError', 'poll failed'),
    stopped: () => api.fire('onSitlStopped', { code: 1, signal: null }),
    progress: () => api.fire('onSitlDownloadProgress', { status: 'downloading', vehicleType: 'copter', received: 10, total: 100, percent: 10 }),
    done: () => api.fire('onSitlDownloadProgress', { status: 'done', vehicleType: 'plane' }),
  }

  it.each([
    ['stopped', 'download', 'stopped'],
    ['running', 'downloadFails', 'error'],
    ['stopped', 'start', 'running'],
    ['error', 'start', 'running'],
    ['stopped', 'startFails', 'error'],
    ['running', 'stop', 'stopped'],
    ['running', 'stopFails', 'running'],
    ['running', 'error', 'error'],
    ['error', 'stopped', 'stopped'],
    ['starting', 'stopped', 'stopped'],
    ['stopped', 'progress', 'downloading'],
    ['downloading', 'done', 'stopped'],
    ['running', 'done', 'running'],
  ])('%s, then %s: %s', async (from, action, to) => {
    const store = await simulation({ saved: { autoConnect: false } })
    store.sitlStatus = from
    await act[action](store)
    expect(store.sitlStatus).toBe(to)
  })

  it('shows begun work at once: downloading and starting', async () => {
    const store = await simulation({ saved: { autoConnect: false } })
    const download = deferred()
    api.sitlDownload.mockReturnValueOnce(download.promise)
    const downloading = store.downloadFirmware('plane')
    expect([store.sitlStatus, lines(store).at(-1)]).toEqual(['downloading', '[SITL] Downloading plane firmware (dev)...'])
    download.resolve({ bytes: 2048 })
    await downloading
    expect(store.firmwareAvailable.plane).toBe(true)
    expect(lines(store).at(-1)).toBe('[SITL] Download complete: 2048 bytes')
    const started = deferred()
    api.sitlStart.mockReturnValueOnce(started.promise)
    const starting = store.start()
    expect(store.sitlStatus).toBe('starting')
    started.resolve({ pid: 7 })
    await starting
    expect(lines(store).slice(-2)).toEqual(['[SITL] Starting copter (model: default)...', '[SITL] Started with PID: 7'])
  })

  it('a failed download or start keeps its text and passes the failure on', async () => {
    const store = await simulation({ saved: { autoConnect: false } })
    api.sitlDownload.mockRejectedValueOnce('HTTP 500')
    await expect(store.downloadFirmware()).rejects.toBe('HTTP 500')
    expect([store.sitlError, lines(store).at(-1)]).toEqual(['HTTP 500', '[SITL] Download failed: HTTP 500'])
    api.sitlStart.mockRejectedValueOnce('Failed to start simulator: Permission denied')
    await expect(store.start()).rejects.toBe('Failed to start simulator: Permission denied')
    expect(lines(store).at(-1)).toBe('[SITL] Start failed: Failed to start simulator: Permission denied')
  })

  it('knows the back end still holds a process after an error, and not after its end', async () => {
    const store = await simulation()
    expect(api.sitlStatus).toHaveBeenCalledTimes(1)
    api.sitlStatus.mockResolvedValue({ running: true, count: 1, pids: [4242] })
    await api.fire('onSitlError', 'waitpid: No child processes')
    expect([store.sitlStatus, store.processHeld, lines(store).at(-1)]).toEqual(['error', true, '[ERROR] waitpid: No child processes'])
    await api.fire('onSitlStopped', { code: null, signal: null })
    expect([store.sitlStatus, store.processHeld, lines(store).at(-1)]).toEqual(['stopped', false, '[SITL] Process exited (code: null, signal: null)'])
    // The back end keeps an ended process until the next stop or start.
    await store.checkFirmware()
    expect(store.processHeld).toBe(false)
    api.sitlStatus.mockResolvedValue({ running: true, count: 1, pids: [5000] })
    await store.checkFirmware()
    expect(store.processHeld).toBe(true)
    await store.stop()
    expect(store.processHeld).toBe(false)
  })

  it('a status answer that comes back after the end does not bring the process back', async () => {
    const store = await simulation()
    const answer = deferred()
    api.sitlStatus.mockReturnValueOnce(answer.promise)
    await api.fire('onSitlError', 'poll failed')
    await api.fire('onSitlStopped', { code: 0, signal: null })
    answer.resolve({ running: true, count: 1, pids: [4242] })
    await vi.advanceTimersByTimeAsync(0)
    expect(store.processHeld).toBe(false)
  })

  it('checks the installed programs and the platform once created, ignoring a failure of either', async () => {
    api.sitlCheckFirmware.mockRejectedValueOnce('no folder')
    const store = await simulation()
    expect([store.firmwareAvailable, store.platformInfo?.isSupported, store.hasFirmware]).toEqual([{}, true, false])
    await store.checkFirmware()
    expect(store.hasFirmware).toBe(true)
  })
})

describe('console', () => {
  it('keeps the last 500 of 600 lines and drops blank ones', async () => {
    const store = await simulation()
    const text = Array.from({ length: 600 }, (_, i) => `line ${i}`).join('\n  \n')
    await api.fire('onSitlOutput', `${text}\n`)
    expect(store.consoleOutput).toHaveLength(500)
    expect([lines(store)[0], lines(store).at(-1)]).toEqual(['line 100', 'line 599'])
    store.clearConsole()
    expect(store.consoleOutput).toEqual([])
  })

  it.each([
    ['running', null, ['> wp list'], 1],
    ['starting', 'No running simulator to send input to', ['> wp list', '[SITL] Send failed: No running simulator to send input to'], 1],
    ['stopped', null, ['[SITL] Cannot send command — simulator is not running'], 0],
  ])('a command while %s', async (status, failure, expected, sent) => {
    const store = await simulation()
    store.sitlStatus = status
    if (failure) api.sitlStdin.mockRejectedValueOnce(failure)
    await store.sendCommand('wp list')
    await store.sendCommand('   ')
    expect(lines(store)).toEqual(expected)
    expect(api.sitlStdin).toHaveBeenCalledTimes(sent)
  })
})

describe('auto-connect', () => {
  it.each([
    [{ instance: 2 }, 5780],
    [{ instance: 2, forwardTcpEnabled: true, forwardTcpPort: 5770 }, 5770],
    [{ forwardTcpEnabled: true, forwardUdpEnabled: true }, 5762],
  ])('with %j goes to TCP port %i', async (saved, port) => {
    const store = await simulation({ saved })
    await startAndWait(store)
    expect(links.dial).toHaveBeenCalledWith({ type: 'tcp', host: '127.0.0.1', port })
    expect(lines(store).slice(-2)).toEqual([`[SITL] Waiting for simulator TCP port ${port}...`, `[SITL] Auto-connected via TCP 127.0.0.1:${port}`])
  })

  it('tries 10 times 2 s apart, then gives up with the last failure', async () => {
    links.dial.mockRejectedValue(new Error('TCP connect failed: Connection refused'))
    const store = await simulation()
    const starting = store.start()
    await vi.advanceTimersByTimeAsync(1999)
    expect(links.dial).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(links.dial).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(9 * 2000)
    await starting
    expect(links.dial).toHaveBeenCalledTimes(10)
    await vi.advanceTimersByTimeAsync(10000)
    expect(links.dial).toHaveBeenCalledTimes(10)
    const log = lines(store)
    expect(log.filter((l) => l.includes('failed, retrying'))).toHaveLength(9)
    expect(log.at(-2)).toBe('[SITL] Connection attempt 9/10 failed, retrying...')
    expect(log.at(-1)).toBe('[SITL] Auto-connect failed after 10 attempts: TCP connect failed: Connection refused')
  })

  it('stops trying after the first success', async () => {
    links.dial.mockRejectedValueOnce('refused').mockRejectedValueOnce('refused')
    const store = await simulation()
    await startAndWait(store, 30000)
    expect(links.dial).toHaveBeenCalledTimes(3)
    expect(useConnectionStore().connected).toBe(true)
    expect(lines(store).at(-1)).toBe('[SITL] Auto-connected via TCP 127.0.0.1:5760')
  })

  it('a stop while an attempt waits: that attempt still runs once, the link it made is dropped, no more follow', async () => {
    links.dial.mockRejectedValueOnce('refused')
    const store = await simulation()
    const starting = store.start()
    await vi.advanceTimersByTimeAsync(3000)
    await store.stop()
    await vi.advanceTimersByTimeAsync(1000)
    expect(links.dial).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(30000)
    await starting
    expect(links.dial).toHaveBeenCalledTimes(2)
    expect(useConnectionStore().status).toBe('disconnected')
    expect(lines(store)).not.toContain('[SITL] Auto-connected via TCP 127.0.0.1:5760')
  })

  it('with UDP forwarding alone goes by UDP to the forwarder, whose TCP client slot is the simulator\'s only one', async () => {
    const store = await simulation({ saved: { forwardUdpEnabled: true, forwardUdpPort: 14560, forwardUdpTargets: '127.0.0.1:14561' } })
    await startAndWait(store)
    expect(links.dial).toHaveBeenCalledWith({ type: 'udp', localPort: 14562, remoteHost: '127.0.0.1', remotePort: 14560 })
    expect(lines(store).slice(-2)).toEqual(['[SITL] Waiting for forwarder UDP port 14560...', '[SITL] Auto-connected via UDP 127.0.0.1:14560'])
    expect(store.ownsCurrentLink).toBe(true)
  })

  it('keeps the user\'s saved link through the attempts and after them, while the simulator\'s link stays up', async () => {
    localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify(USER_LINK))
    const store = await simulation()
    const starting = store.start()
    await vi.advanceTimersByTimeAsync(0)
    expect(savedConnection()).toEqual(USER_LINK)
    await vi.advanceTimersByTimeAsync(2000)
    await starting
    expect(savedConnection()).toEqual(USER_LINK)
    expect([useConnectionStore().transportType, useConnectionStore().connected]).toEqual(['tcp', true])
  })

  it.each([
    ['every attempt failed', (s) => { links.dial.mockRejectedValue('refused'); return s }],
    ['a stop', async (s) => { await vi.advanceTimersByTimeAsync(100); await s.stop() }],
  ])('gives the saved link back after %s too', async (_, during) => {
    localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify(USER_LINK))
    const store = await simulation()
    const starting = store.start()
    await during(store)
    await vi.advanceTimersByTimeAsync(25000)
    await starting
    expect(savedConnection()).toEqual(USER_LINK)
  })

  it('without a saved link leaves none saved; a restart during the attempts still gives the first one back', async () => {
    const store = await simulation()
    const first = store.start()
    await vi.advanceTimersByTimeAsync(1000)
    const second = store.start()
    await vi.advanceTimersByTimeAsync(2000)
    await Promise.all([first, second])
    expect(localStorage.getItem(CONFIG_STORAGE_KEY)).toBeNull()
    expect(links.dial).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['before the first attempt', 1000, 0],
    ['between attempts', 5000, 2],
  ])('stops trying when the user sets the link up for something else %s, and keeps the record saved meanwhile', async (_, after, dials) => {
    links.dial.mockRejectedValue('refused')
    localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify(USER_LINK))
    const store = await simulation()
    const starting = store.start()
    await vi.advanceTimersByTimeAsync(after)
    const connection = useConnectionStore()
    connection.transportType = 'udp'
    connection.udpConfig = { localPort: 14555, remoteHost: '', remotePort: 0 }
    connection.persistConfig()
    await vi.advanceTimersByTimeAsync(30000 - after)
    await starting
    expect(links.dial).toHaveBeenCalledTimes(dials)
    expect(lines(store).at(-1)).toBe('[SITL] Auto-connect stopped: the vehicle link was set up for something else')
    expect(savedConnection()).toMatchObject({ transportType: 'udp', udpConfig: { localPort: 14555 } })
  })

  it('leaves a vehicle link of the user\'s alone and does not try', async () => {
    const connection = useConnectionStore()
    await connection.connect()
    links.dial.mockClear()
    const store = await simulation()
    await store.start()
    await vi.advanceTimersByTimeAsync(25000)
    expect([links.dial.mock.calls.length, connection.transportType, connection.connected]).toEqual([0, 'serial', true])
    expect(lines(store).at(-1)).toBe('[SITL] Auto-connect skipped: another vehicle link is in use')
  })

  it('a newer run takes over: the older run\'s waiting attempt and late answer do nothing', async () => {
    const store = await simulation({ saved: { autoConnect: false } })
    const late = deferred()
    api.sitlStart.mockReturnValueOnce(late.promise).mockResolvedValueOnce({ pid: 2 })
    const first = store.start()
    await store.start()
    late.resolve({ pid: 1 })
    await first
    expect(lines(store).filter((l) => l.startsWith('[SITL] Started'))).toEqual(['[SITL] Started with PID: 2'])

    store.autoConnect = true
    api.sitlStart.mockResolvedValue({ pid: 3 })
    const third = store.start()
    await vi.advanceTimersByTimeAsync(1500)
    store.instance = 1
    const fourth = store.start()
    await vi.advanceTimersByTimeAsync(600)
    expect(links.dial).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1400)
    await Promise.all([third, fourth])
    expect(links.dial.mock.calls).toEqual([[{ type: 'tcp', host: '127.0.0.1', port: 5770 }]])
  })

  it('a late failure of a replaced run leaves the new run running', async () => {
    const store = await simulation({ saved: { autoConnect: false } })
    const late = deferred()
    api.sitlStart.mockReturnValueOnce(late.promise)
    const first = store.start()
    await store.start()
    late.reject('killed')
    await first
    expect([store.sitlStatus, store.sitlError]).toEqual(['running', null])
  })
})

describe('stop and the vehicle link', () => {
  async function connectedToSimulator() {
    const store = await simulation()
    await startAndWait(store)
    expect(useConnectionStore().connected).toBe(true)
    return store
  }

  it.each([
    ['Stop', (s) => s.stop()],
    ['the simulator\'s end', () => api.fire('onSitlStopped', { code: 0, signal: null })],
  ])('%s drops the simulator\'s own link', async (_, end) => {
    const store = await connectedToSimulator()
    await end(store)
    expect(links.hangUp).toHaveBeenCalledTimes(1)
    expect(useConnectionStore().connected).toBe(false)
  })

  it.each([
    ['another kind of link', (c) => { c.transportType = 'serial' }],
    ['another TCP address', (c) => { c.tcpConfig = { host: '192.0.2.7', port: 5760 } }],
  ])('Stop keeps %s', async (_, change) => {
    const store = await connectedToSimulator()
    const connection = useConnectionStore()
    await connection.disconnect()
    change(connection)
    await connection.connect()
    expect(store.ownsCurrentLink).toBe(false)
    await store.stop()
    await api.fire('onSitlStopped', { code: null, signal: null })
    expect(links.hangUp).toHaveBeenCalledTimes(1)
    expect(connection.connected).toBe(true)
  })

  it('a failed stop changes nothing and says why', async () => {
    const store = await connectedToSimulator()
    api.sitlStop.mockRejectedValueOnce('kill: Operation not permitted')
    await store.stop()
    expect([store.sitlStatus, useConnectionStore().connected]).toEqual(['running', true])
    expect(lines(store).slice(-2)).toEqual(['[SITL] Stopping...', '[SITL] Stop error: kill: Operation not permitted'])
  })
})

describe('outside the desktop', () => {
  it('registers nothing and does nothing', async () => {
    delete window.desktopAPI
    const store = await simulation()
    await store.start()
    await store.downloadFirmware()
    await store.sendCommand('help')
    expect([store.isDesktopApp, store.sitlStatus, store.consoleOutput]).toEqual([false, 'stopped', []])
    expect(api.listening()).toEqual([])
    expect(api.sitlCheckFirmware).not.toHaveBeenCalled()
  })

  it('ends its subscriptions on request', async () => {
    const store = await simulation()
    expect(api.listening()).toHaveLength(5)
    store._removeListeners()
    expect(api.listening()).toEqual([])
  })
})

describe('the quit dialog', () => {
  beforeAll(() => loadLocaleMessages('en'))
  let view
  afterEach(() => {
    view?.unmount()
    document.body.innerHTML = ''
  })

  const RUNNING_LINE = 'The flight simulator is running; quitting stops it.'
  const dialogText = () => document.querySelector('.bm-overlay')?.textContent ?? ''

  async function askToQuit() {
    await api.fire('onCloseRequested')
    await nextTick()
  }

  it('warns of a running simulator, without creating the store to find out', async () => {
    // The app has its Pinia installed, as the real frame has.
    view = mount(ConnectionToast, { plugins: [getActivePinia()] })
    await askToQuit()
    expect(dialogText()).toContain('Quit')
    expect(dialogText()).not.toContain(RUNNING_LINE)
    expect(getActivePinia()._s.has('simulation')).toBe(false)
    document.querySelector('[data-test="quit-cancel"]').click()
    const store = await simulation({ saved: { autoConnect: false } })
    await store.start()
    await askToQuit()
    expect(dialogText()).toContain(RUNNING_LINE)
    document.querySelector('[data-test="quit-cancel"]').click()
    await store.stop()
    await askToQuit()
    expect(dialogText()).not.toContain(RUNNING_LINE)
  })
})
