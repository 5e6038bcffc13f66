// Client of the native back end: one member per command, one listener member per event.

export const CLIENT_VERSION = '1.0.56'

export const BRIDGE_MISSING = 'Desktop bridge not available'

// [member, command, argument keys in the order of the member's parameters, defaults]
// A default is a function so that every call gets a fresh value.
export const COMMANDS = [
  ['serialList', 'serial_list', []],
  ['serialOpen', 'serial_open', ['path', 'opts']],
  ['serialWrite', 'serial_write', ['portId', 'data']],
  ['serialClose', 'serial_close', ['portId']],
  ['serialCloseAll', 'serial_close_all', []],
  ['tcpConnect', 'tcp_connect', ['host', 'port']],
  ['udpBind', 'udp_bind', ['localPort', 'remoteHost', 'remotePort']],
  ['netWrite', 'net_write', ['connId', 'data']],
  ['netClose', 'net_close', ['connId']],
  // An empty id asks the back end for the device picker.
  ['bleConnect', 'ble_connect', ['preferredDeviceId'], { preferredDeviceId: () => '' }],
  ['bleSelectDevice', 'ble_select_device', ['deviceId']],
  ['bleCancelSelect', 'ble_cancel_select', []],
  ['bleWrite', 'ble_write', ['connId', 'data']],
  ['bleClose', 'ble_close', ['connId']],
  ['ntripConnect', 'ntrip_connect', ['config']],
  ['ntripSendGga', 'ntrip_send_gga', ['connId', 'lat', 'lng', 'alt']],
  ['ntripClose', 'ntrip_close', ['connId']],
  ['ridnetStart', 'ridnet_start', ['config']],
  ['ridnetStop', 'ridnet_stop', []],
  ['ridnetStatus', 'ridnet_status', []],
  ['ridbleStart', 'ridble_start', []],
  ['ridbleStop', 'ridble_stop', []],
  ['ridbleStatus', 'ridble_status', []],
  ['tlogStart', 'tlog_start', []],
  ['tlogAppend', 'tlog_append', ['data']],
  ['tlogStop', 'tlog_stop', []],
  ['tlogList', 'tlog_list', []],
  ['tlogReadFile', 'tlog_read_file', ['path']],
  ['tlogRename', 'tlog_rename', ['path', 'newName']],
  ['tlogDelete', 'tlog_delete', ['path']],
  ['tlogShowFolder', 'tlog_show_folder', []],
  ['sitlDownload', 'sitl_download', ['vehicleType', 'channel']],
  ['sitlCheckFirmware', 'sitl_check_firmware', []],
  ['sitlStart', 'sitl_start', ['options']],
  ['sitlStop', 'sitl_stop', []],
  ['sitlStdin', 'sitl_stdin', ['text']],
  ['sitlStatus', 'sitl_status', []],
  ['sitlModels', 'sitl_models', []],
  ['sitlPlatform', 'sitl_platform', []],
  ['sitlForwarderStatus', 'sitl_forwarder_status', []],
  ['checkForUpdates', 'updates_check', ['options'], { options: () => ({}) }],
  ['installDownloadedUpdate', 'updates_install_downloaded', []],
  ['openExternal', 'open_external', ['url']],
  ['openFile', 'open_file', ['opts']],
  ['saveFile', 'save_file', ['data', 'opts']],
  // A file written piece by piece: the dialog opens a handle (null when cancelled), writes of at most
  // 1 MiB go at offsets, the close keeps or throws away.
  ['saveFileOpen', 'save_file_open', ['opts']],
  ['saveFileWrite', 'save_file_write', ['handle', 'offset', 'data']],
  ['saveFileClose', 'save_file_close', ['handle', 'keep']],
  ['restartApp', 'restart_app', []],
  ['confirmClose', 'confirm_close', []],
  ['runtimeInfo', 'runtime_info', []],
]

// [member, event, payload keys handed to the callback; null hands over the whole payload]
export const EVENTS = [
  ['onSerialData', 'serial:data', ['portId', 'data']],
  ['onSerialError', 'serial:error', ['portId', 'message']],
  ['onSerialClosed', 'serial:closed', ['portId']],
  ['onNetData', 'net:data', ['connId', 'data']],
  ['onNetError', 'net:error', ['connId', 'message']],
  ['onNetClosed', 'net:closed', ['connId']],
  ['onBleDevicesUpdated', 'ble:devices-updated', null],
  ['onBleData', 'ble:data', ['connId', 'data']],
  ['onBleError', 'ble:error', ['connId', 'message']],
  ['onBleClosed', 'ble:closed', ['connId']],
  ['onNtripData', 'ntrip:data', ['connId', 'data']],
  ['onNtripError', 'ntrip:error', ['connId', 'message']],
  ['onNtripClosed', 'ntrip:closed', ['connId']],
  ['onRidbleData', 'ridble:data', null],
  ['onRidbleError', 'ridble:error', null],
  ['onRidnetData', 'ridnet:data', ['data', 'rinfo']],
  ['onRidnetError', 'ridnet:error', null],
  ['onRidnetClosed', 'ridnet:closed', null],
  ['onSitlOutput', 'sitl:output', null],
  ['onSitlError', 'sitl:error', null],
  ['onSitlStopped', 'sitl:stopped', null],
  ['onSitlForwarderStatus', 'sitl:forwarder-status', null],
  ['onSitlDownloadProgress', 'sitl:download-progress', null],
  ['onUpdateNone', 'app:update-none', null],
  ['onUpdateAvailable', 'app:update-available', null],
  ['onUpdateError', 'app:update-error', null],
  ['onUpdateDownloading', 'app:update-downloading', null],
  ['onUpdateProgress', 'app:update-progress', null],
  ['onUpdateReady', 'app:update-ready', null],
  ['onCloseRequested', 'app:close-requested', null],
]

export function createDesktopAPI(bridge = globalThis.__PELLAN__) {
  const api = { isDesktop: Boolean(bridge), clientVersion: CLIENT_VERSION }
  for (const [member, command, keys, defaults = {}] of COMMANDS) {
    api[member] = (...params) => invoke(bridge, command, buildArgs(keys, defaults, params))
  }
  for (const [member, event, keys] of EVENTS) {
    const toCallbackArgs = keys ? (payload) => keys.map((k) => payload[k]) : (payload) => [payload]
    api[member] = (callback) => listen(bridge, event, (payload) => callback(...toCallbackArgs(payload)))
  }
  return api
}

export const desktopAPI = createDesktopAPI()
export default desktopAPI

// A stored log for a worker to fetch itself: the address its bytes wait under (one fetch, from this
// page's view, until the page reloads), so that a large log never crosses the page's thread.
export function tlogFileAddress(path, bridge = globalThis.__PELLAN__) {
  if (!bridge) return Promise.reject(BRIDGE_MISSING)
  return bridge.invokeParked('tlog_read_file', { path })
}

// An omitted parameter stays an absent key; null is passed through, as the back end reads it as "not given".
function buildArgs(keys, defaults, params) {
  const args = {}
  keys.forEach((key, i) => {
    const value = params[i] === undefined && defaults[key] ? defaults[key]() : params[i]
    if (value !== undefined) args[key] = value
  })
  return args
}

// Rejects with a bare string like every back-end answer, so callers handle one kind of error.
function invoke(bridge, command, args) {
  if (!bridge) return Promise.reject(BRIDGE_MISSING)
  return bridge.invoke(command, args)
}

function listen(bridge, event, deliver) {
  if (!bridge) return () => {}
  let active = true
  let remove = null
  const removeOnce = () => {
    const r = remove
    remove = null
    if (r) r()
  }
  let registration
  try {
    registration = Promise.resolve(bridge.listen(event, (payload) => { if (active) deliver(payload) }))
  } catch {
    registration = Promise.reject()
  }
  registration.then(
    (remover) => {
      remove = remover
      if (!active) removeOnce()
    },
    () => {}, // a failed registration simply never fires
  )
  return () => {
    active = false
    removeOnce()
  }
}
