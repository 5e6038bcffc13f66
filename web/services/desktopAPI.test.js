import { describe, it, expect, vi, afterEach } from 'vitest'
import { createDesktopAPI, EVENTS, tlogFileAddress } from './desktopAPI.js'

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

function deferred() {
  let resolve, reject
  const promise = new Promise((res, rej) => { resolve = res; reject = rej })
  return { promise, resolve, reject }
}

// A bridge whose registrations complete at once; emit() plays the back end.
function fakeBridge() {
  const handlers = new Map()
  return {
    invoke: vi.fn(() => Promise.resolve(null)),
    listen: vi.fn((event, handler) => {
      handlers.set(event, handler)
      return Promise.resolve(vi.fn(() => handlers.delete(event)))
    }),
    emit: (event, payload) => handlers.get(event)?.(payload),
    handlerCount: () => handlers.size,
  }
}

const bytes = [0, 1, 254, 255]
const block = new Uint8Array([1, 2, 3])
const serialOpts = { baudRate: 115200 }
const ntripConfig = { host: 'caster.example', port: 2101, mountpoint: 'MP' }
const sitlOptions = { vehicleType: 'copter', model: 'quad' }

// [member, parameters, command, exact argument object]
const commandCases = [
  ['serialList', [], 'serial_list', {}],
  ['serialOpen', ['/dev/ttyACM0', serialOpts], 'serial_open', { path: '/dev/ttyACM0', opts: serialOpts }],
  ['serialOpen', ['/dev/ttyACM0'], 'serial_open', { path: '/dev/ttyACM0' }],
  ['serialOpen', ['/dev/ttyACM0', null], 'serial_open', { path: '/dev/ttyACM0', opts: null }],
  ['serialWrite', ['3', bytes], 'serial_write', { portId: '3', data: bytes }],
  ['serialClose', ['3'], 'serial_close', { portId: '3' }],
  ['serialCloseAll', [], 'serial_close_all', {}],
  ['tcpConnect', ['10.0.0.2', 5760], 'tcp_connect', { host: '10.0.0.2', port: 5760 }],
  ['udpBind', [14550, '127.0.0.1', 14555], 'udp_bind', { localPort: 14550, remoteHost: '127.0.0.1', remotePort: 14555 }],
  ['netWrite', ['7', bytes], 'net_write', { connId: '7', data: bytes }],
  ['netClose', ['7'], 'net_close', { connId: '7' }],
  ['bleConnect', [], 'ble_connect', { preferredDeviceId: '' }],
  ['bleConnect', ['AA:BB:CC:DD:EE:FF'], 'ble_connect', { preferredDeviceId: 'AA:BB:CC:DD:EE:FF' }],
  ['bleSelectDevice', ['dev-1'], 'ble_select_device', { deviceId: 'dev-1' }],
  ['bleCancelSelect', [], 'ble_cancel_select', {}],
  ['bleWrite', ['8', bytes], 'ble_write', { connId: '8', data: bytes }],
  ['bleClose', ['8'], 'ble_close', { connId: '8' }],
  ['ntripConnect', [ntripConfig], 'ntrip_connect', { config: ntripConfig }],
  ['ntripSendGga', ['9', 31.5, 121.25, 12.5], 'ntrip_send_gga', { connId: '9', lat: 31.5, lng: 121.25, alt: 12.5 }],
  ['ntripClose', ['9'], 'ntrip_close', { connId: '9' }],
  ['ridnetStart', [{ port: 4000 }], 'ridnet_start', { config: { port: 4000 } }],
  ['ridnetStart', [], 'ridnet_start', {}],
  ['ridnetStop', [], 'ridnet_stop', {}],
  ['ridnetStatus', [], 'ridnet_status', {}],
  ['ridbleStart', [], 'ridble_start', {}],
  ['ridbleStop', [], 'ridble_stop', {}],
  ['ridbleStatus', [], 'ridble_status', {}],
  ['tlogStart', [], 'tlog_start', {}],
  ['tlogAppend', [bytes], 'tlog_append', { data: bytes }],
  ['tlogStop', [], 'tlog_stop', {}],
  ['tlogList', [], 'tlog_list', {}],
  ['tlogReadFile', ['/logs/a.tlog'], 'tlog_read_file', { path: '/logs/a.tlog' }],
  ['tlogRename', ['/logs/a.tlog', 'flight-1'], 'tlog_rename', { path: '/logs/a.tlog', newName: 'flight-1' }],
  ['tlogDelete', ['/logs/a.tlog'], 'tlog_delete', { path: '/logs/a.tlog' }],
  ['tlogShowFolder', [], 'tlog_show_folder', {}],
  ['sitlDownload', ['plane', 'beta'], 'sitl_download', { vehicleType: 'plane', channel: 'beta' }],
  ['sitlDownload', ['plane'], 'sitl_download', { vehicleType: 'plane' }],
  ['sitlCheckFirmware', [], 'sitl_check_firmware', {}],
  ['sitlStart', [sitlOptions], 'sitl_start', { options: sitlOptions }],
  ['sitlStop', [], 'sitl_stop', {}],
  ['sitlStdin', ['param show\n'], 'sitl_stdin', { text: 'param show\n' }],
  ['sitlStatus', [], 'sitl_status', {}],
  ['sitlModels', [], 'sitl_models', {}],
  ['sitlPlatform', [], 'sitl_platform', {}],
  ['sitlForwarderStatus', [], 'sitl_forwarder_status', {}],
  ['checkForUpdates', [], 'updates_check', { options: {} }],
  ['checkForUpdates', [{ manual: true }], 'updates_check', { options: { manual: true } }],
  ['installDownloadedUpdate', [], 'updates_install_downloaded', {}],
  ['openExternal', ['https://example.org'], 'open_external', { url: 'https://example.org' }],
  ['openFile', [{ filters: [] }], 'open_file', { opts: { filters: [] } }],
  ['openFile', [], 'open_file', {}],
  ['saveFile', [bytes, { defaultPath: 'a.bin' }], 'save_file', { data: bytes, opts: { defaultPath: 'a.bin' } }],
  ['saveFile', [bytes], 'save_file', { data: bytes }],
  ['saveFileOpen', [{ defaultPath: 'log.bin' }], 'save_file_open', { opts: { defaultPath: 'log.bin' } }],
  ['saveFileWrite', ['1', 1048576, block], 'save_file_write', { handle: '1', offset: 1048576, data: block }],
  ['saveFileClose', ['1', false], 'save_file_close', { handle: '1', keep: false }],
  ['saveFileClose', ['1'], 'save_file_close', { handle: '1' }],
  ['restartApp', [], 'restart_app', {}],
  ['confirmClose', [], 'confirm_close', {}],
  ['runtimeInfo', [], 'runtime_info', {}],
]

const commandMembers = [...new Set(commandCases.map(([member]) => member))]

// [member, event, payload, expected callback arguments]
const eventCases = [
  ['onSerialData', 'serial:data', { portId: '1', data: bytes }, ['1', bytes]],
  ['onSerialError', 'serial:error', { portId: '1', message: 'Broken pipe' }, ['1', 'Broken pipe']],
  ['onSerialClosed', 'serial:closed', { portId: '1' }, ['1']],
  ['onNetData', 'net:data', { connId: '2', data: bytes }, ['2', bytes]],
  ['onNetError', 'net:error', { connId: '2', message: 'reset' }, ['2', 'reset']],
  ['onNetClosed', 'net:closed', { connId: '2' }, ['2']],
  ['onBleDevicesUpdated', 'ble:devices-updated', [{ id: 'd1', name: 'FC' }], [[{ id: 'd1', name: 'FC' }]]],
  ['onBleData', 'ble:data', { connId: '3', data: bytes }, ['3', bytes]],
  ['onBleError', 'ble:error', { connId: '3', message: 'gone' }, ['3', 'gone']],
  ['onBleClosed', 'ble:closed', { connId: '3' }, ['3']],
  ['onNtripData', 'ntrip:data', { connId: '4', data: bytes }, ['4', bytes]],
  ['onNtripError', 'ntrip:error', { connId: '4', message: 'auth' }, ['4', 'auth']],
  ['onNtripClosed', 'ntrip:closed', { connId: '4' }, ['4']],
  ['onRidbleData', 'ridble:data', { mac: 'x', rssi: -60 }, [{ mac: 'x', rssi: -60 }]],
  ['onRidbleError', 'ridble:error', 'adapter off', ['adapter off']],
  ['onRidnetData', 'ridnet:data', { data: bytes, rinfo: { address: '1.2.3.4', port: 9 } }, [bytes, { address: '1.2.3.4', port: 9 }]],
  ['onRidnetError', 'ridnet:error', 'bind failed', ['bind failed']],
  ['onRidnetClosed', 'ridnet:closed', null, [null]],
  ['onSitlOutput', 'sitl:output', 'Ready to fly\n', ['Ready to fly\n']],
  ['onSitlError', 'sitl:error', 'spawn failed', ['spawn failed']],
  ['onSitlStopped', 'sitl:stopped', { code: 0 }, [{ code: 0 }]],
  ['onSitlForwarderStatus', 'sitl:forwarder-status', { running: true }, [{ running: true }]],
  ['onSitlDownloadProgress', 'sitl:download-progress', { vehicleType: 'copter', status: 'downloading', received: 5, total: 10, percent: 50 }, [{ vehicleType: 'copter', status: 'downloading', received: 5, total: 10, percent: 50 }]],
  ['onUpdateNone', 'app:update-none', { version: '1.0.56' }, [{ version: '1.0.56' }]],
  ['onUpdateAvailable', 'app:update-available', { version: '1.0.57' }, [{ version: '1.0.57' }]],
  ['onUpdateError', 'app:update-error', 'offline', ['offline']],
  ['onUpdateDownloading', 'app:update-downloading', { version: '1.0.57' }, [{ version: '1.0.57' }]],
  ['onUpdateProgress', 'app:update-progress', { percent: 40 }, [{ percent: 40 }]],
  ['onUpdateReady', 'app:update-ready', { version: '1.0.57' }, [{ version: '1.0.57' }]],
  ['onCloseRequested', 'app:close-requested', null, [null]],
]

describe('desktopAPI commands', () => {
  it('has exactly the 51 command members and 30 listener members', () => {
    const api = createDesktopAPI(fakeBridge())
    const functions = Object.keys(api).filter((k) => typeof api[k] === 'function')
    expect(commandMembers).toHaveLength(51)
    expect(eventCases).toHaveLength(30)
    expect(functions.sort()).toEqual([...commandMembers, ...eventCases.map(([m]) => m)].sort())
    expect(api.clientVersion).toBe('1.0.56')
  })

  it.each(commandCases)('%s(%j) invokes %s with %j', async (member, params, command, expected) => {
    const bridge = fakeBridge()
    bridge.invoke.mockResolvedValue('answer')
    const api = createDesktopAPI(bridge)
    await expect(api[member](...params)).resolves.toBe('answer')
    expect(bridge.invoke).toHaveBeenCalledTimes(1)
    const [name, args] = bridge.invoke.mock.calls[0]
    expect(name).toBe(command)
    expect(args).toStrictEqual(expected)
    expect(Object.keys(args)).toEqual(Object.keys(expected))
    // Parameters go through unchanged, not copied.
    for (const key of Object.keys(expected)) {
      const i = params.indexOf(expected[key])
      if (i >= 0 && typeof params[i] === 'object') expect(args[key]).toBe(params[i])
    }
  })

  it('gives each call its own default options object', async () => {
    const bridge = fakeBridge()
    const api = createDesktopAPI(bridge)
    await api.checkForUpdates()
    await api.checkForUpdates()
    const [first, second] = bridge.invoke.mock.calls.map(([, args]) => args.options)
    expect(first).not.toBe(second)
  })

  it('rejects with the bare back-end string, which has no message', async () => {
    const bridge = fakeBridge()
    bridge.invoke.mockImplementation(() => Promise.reject('Only HTTP(S) URLs can be opened'))
    const api = createDesktopAPI(bridge)
    const error = await api.openExternal('file:///etc/passwd').catch((e) => e)
    expect(error).toBe('Only HTTP(S) URLs can be opened')
    expect(error.message).toBeUndefined()
  })
})

describe('desktopAPI listeners', () => {
  it.each(eventCases)('%s on %s passes the expected values', async (member, event, payload, expected) => {
    const bridge = fakeBridge()
    const api = createDesktopAPI(bridge)
    const callback = vi.fn()
    api[member](callback)
    await flush()
    expect(bridge.listen).toHaveBeenCalledWith(event, expect.any(Function))
    bridge.emit(event, payload)
    bridge.emit(event, payload)
    expect(callback).toHaveBeenCalledTimes(2)
    expect(callback.mock.calls[0]).toEqual(expected)
  })

  it('listens to every event of the table under its own name', () => {
    expect(EVENTS.map(([m, e]) => [m, e])).toEqual(eventCases.map(([m, e]) => [m, e]))
  })

  it('removes a registration that completes after unsubscribe and never calls back', async () => {
    const bridge = fakeBridge()
    const pending = deferred()
    let handler
    bridge.listen.mockImplementation((event, h) => { handler = h; return pending.promise })
    const callback = vi.fn()
    const unsubscribe = createDesktopAPI(bridge).onSerialData(callback)

    unsubscribe()
    const remover = vi.fn()
    pending.resolve(remover)
    await flush()
    expect(remover).toHaveBeenCalledTimes(1)
    handler({ portId: '1', data: bytes })
    expect(callback).not.toHaveBeenCalled()
  })

  it('drops an event already on its way after unsubscribe and removes only once', async () => {
    const bridge = fakeBridge()
    let handler
    const remover = vi.fn()
    bridge.listen.mockImplementation((event, h) => { handler = h; return Promise.resolve(remover) })
    const callback = vi.fn()
    const unsubscribe = createDesktopAPI(bridge).onNetData(callback)
    await flush()

    handler({ connId: '2', data: bytes })
    unsubscribe()
    unsubscribe()
    handler({ connId: '2', data: bytes })
    expect(callback).toHaveBeenCalledTimes(1)
    expect(remover).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['rejects', () => Promise.reject('listener refused')],
    ['throws', () => { throw new Error('no event channel') }],
  ])('stays silent when registration %s', async (_, listen) => {
    const bridge = fakeBridge()
    bridge.listen.mockImplementation(listen)
    const callback = vi.fn()
    const unsubscribe = createDesktopAPI(bridge).onSitlOutput(callback)
    await flush()
    expect(() => unsubscribe()).not.toThrow()
    expect(callback).not.toHaveBeenCalled()
  })
})

describe('tlogFileAddress', () => {
  it.each([
    ['the address the bytes wait under', () => Promise.resolve('pellan://localhost/__bytes/00ff'), 'pellan://localhost/__bytes/00ff'],
    ['the bare back-end string of a refusal', () => Promise.reject('Not a log file in the telemetry-log folder'), 'Not a log file in the telemetry-log folder'],
  ])('asks for the log\'s bytes to be parked and passes on %s', async (_, answer, expected) => {
    const bridge = { invokeParked: vi.fn(answer) }
    const outcome = await tlogFileAddress('/logs/a.tlog', bridge).catch((e) => e)
    expect(outcome).toBe(expected)
    expect(bridge.invokeParked).toHaveBeenCalledWith('tlog_read_file', { path: '/logs/a.tlog' })
  })

  it('rejects with the plain text without a bridge', async () => {
    await expect(tlogFileAddress('/logs/a.tlog', null)).rejects.toBe('Desktop bridge not available')
  })
})

describe('desktopAPI without a bridge', () => {
  afterEach(() => {
    delete globalThis.__PELLAN__
    vi.resetModules()
  })

  it('is not desktop; commands reject with a plain text and listeners do nothing', async () => {
    const api = createDesktopAPI(null)
    expect(api.isDesktop).toBe(false)
    for (const member of commandMembers) {
      let result
      expect(() => { result = api[member]() }).not.toThrow()
      await expect(result).rejects.toBe('Desktop bridge not available')
    }
    for (const [member] of eventCases) {
      const unsubscribe = api[member](vi.fn())
      expect(() => unsubscribe()).not.toThrow()
    }
  })

  it('the shared client uses the global bridge when the page has one', async () => {
    let mod = await import('./desktopAPI.js?plain')
    expect(mod.desktopAPI.isDesktop).toBe(false)
    expect(mod.default).toBe(mod.desktopAPI)

    const bridge = fakeBridge()
    globalThis.__PELLAN__ = bridge
    vi.resetModules()
    mod = await import('./desktopAPI.js?shell')
    expect(mod.desktopAPI.isDesktop).toBe(true)
    await mod.desktopAPI.tlogStart()
    expect(bridge.invoke).toHaveBeenCalledWith('tlog_start', {})
  })
})
