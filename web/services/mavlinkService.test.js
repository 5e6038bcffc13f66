import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import table from 'virtual:mavlink-table'
import { CALIBRATION_READS, COMPASS_ORIENTATIONS, PWM_TYPES, useCalibrationStore } from '../stores/calibration.js'
import { LOG_READS, logEntry, useLogsStore } from '../stores/logs.js'
import { MISSION_READS, useMissionStore } from '../stores/mission.js'
import { OWN_MODULE_READS } from '../stores/remoteId.js'
import { DISCOVERY_READS } from '../stores/ridDiscovery.js'
import { useVehiclesStore } from '../stores/vehicles.js'
import { DRONECAN_READS } from './dronecan/mavlinkReads.js'
import { createMavlinkCodec, crc16Mcrf4xx } from './mavlink/codec.js'
import { subscribeReads } from './mavlink/messageReads.js'
import { createMavlinkService, mavlinkService, parseErrorCategory } from './mavlinkService.js'
import { oweOverrideRelease, resetOverrideGate } from './rc/overrideGate.js'
import { StatusTextParser } from './statusTextParser.js'
import { TelemetryHandler } from './telemetryHandler.js'

const row = (name) => table.messages.find((m) => m[1] === name)

// One frame as a vehicle writes it, with the sequence number the test chooses.
function frame(name, fields = {}, { sys = 1, comp = 1, seq = 0 } = {}) {
  const bytes = createMavlinkCodec({ systemId: sys, componentId: comp, table }).encode(name, fields)
  bytes[4] = seq
  const crc = crc16Mcrf4xx([row(name)[2]], crc16Mcrf4xx(bytes.subarray(1, bytes.length - 2)))
  bytes[bytes.length - 2] = crc & 0xff
  bytes[bytes.length - 1] = crc >> 8
  return bytes
}
const concat = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]))
const decode = (bytes) => createMavlinkCodec({ table }).parse(bytes)
const VEHICLE_HEARTBEAT = { type: 2, autopilot: 3, base_mode: 81, custom_mode: 5, system_status: 4, mavlink_version: 3 }

function fakeLink() {
  const handlers = new Set()
  const link = {
    connected: true,
    sent: [],
    send: vi.fn((bytes) => {
      link.sent.push(bytes)
      return Promise.resolve()
    }),
    onData: vi.fn((h) => handlers.add(h)),
    offData: vi.fn((h) => handlers.delete(h)),
    feed: (...frames) => handlers.forEach((h) => h(concat(...frames))),
    sentMessages: () => link.sent.flatMap(decode),
    handlerCount: () => handlers.size,
  }
  return link
}

const fakeTarget = (...methods) => Object.fromEntries(methods.map((m) => [m, vi.fn()]))
// The real part, its calls recorded.
function spiedOn(target, ...methods) {
  for (const m of methods) vi.spyOn(target, m)
  return target
}

const TELEMETRY_OPERATIONS = [
  ['SYS_STATUS', 'handleSysStatus'],
  ['GPS_RAW_INT', 'handleGpsRawInt'],
  ['GLOBAL_POSITION_INT', 'handleGlobalPositionInt'],
  ['ATTITUDE', 'handleAttitude'],
  ['ATTITUDE_TARGET', 'handleAttitudeTarget'],
  ['PID_TUNING', 'handlePidTuning'],
  ['VFR_HUD', 'handleVfrHud'],
  ['RC_CHANNELS', 'handleRcChannels'],
  ['SERVO_OUTPUT_RAW', 'handleServoOutputRaw'],
  ['WIND', 'handleWind'],
  ['VIBRATION', 'handleVibration'],
  ['EKF_STATUS_REPORT', 'handleEkfStatusReport'],
  ['BATTERY2', 'handleBattery2'],
  ['POWER_STATUS', 'handlePowerStatus'],
  ['TERRAIN_REPORT', 'handleTerrainReport'],
  ['DISTANCE_SENSOR', 'handleDistanceSensor'],
  ['NAV_CONTROLLER_OUTPUT', 'handleNavControllerOutput'],
  ['MOUNT_STATUS', 'handleMountStatus'],
  ['GPS_RTK', 'handleGpsRtk'],
  ['AUTOPILOT_VERSION', 'handleAutopilotVersion'],
]

let world

// Each stand-in attached through its module's table; the calibration and own-module readers last one link.
const ATTACHED = [
  ['calibration', CALIBRATION_READS, { untilStop: true }],
  ['mission', MISSION_READS],
  ['remoteId', OWN_MODULE_READS, { untilStop: true }],
  ['ridDiscovery', DISCOVERY_READS],
  ['dronecan', DRONECAN_READS],
]

// A started service with every stand-in attached and a vehicle (1, 1) known.
function startWorld({ plugins = { 3: { id: 'ardupilot', init: vi.fn() } }, heartbeat = true } = {}) {
  const deps = {
    telemetryHandler: spiedOn(new TelemetryHandler(), 'handleHeartbeat', ...TELEMETRY_OPERATIONS.map(([, op]) => op)),
    statusTextParser: spiedOn(new StatusTextParser(), 'handleStatusText', 'reset'),
    getFirmwarePlugin: vi.fn((autopilot) => plugins[autopilot] ?? null),
    paramMetaService: { load: vi.fn() },
    MavFtpClient: vi.fn(function (send, targetSystem, targetComponent) {
      Object.assign(this, { send, targetSystem, targetComponent, handleMessage: vi.fn(), destroy: vi.fn() })
    }),
    handleParamValue: vi.fn(),
    t: (key) => `text of ${key}`,
  }
  const service = createMavlinkService(deps)
  const link = fakeLink()
  const vehicles = useVehiclesStore()
  const parameters = {}
  const logs = fakeTarget('receiveLogEntry', 'receiveLogData')
  logs.readMavlink = (service) => subscribeReads(service, logs, LOG_READS, { untilStop: true })
  // Which source may speak for the logs is the store's own check (stores/logs.test.js).
  logs.fromActiveVehicle = () => true
  const messages = fakeTarget('startRateCalc', 'stopRateCalc', 'recordMessage')
  const hooks = {
    calibration: fakeTarget('onCommandAck', 'onAccelPositionRequest', 'onMagCalProgress', 'onMagCalReport', 'onCompassMotStatus', 'onCalibrationStatusText'),
    mission: fakeTarget('onMissionCount', 'onMissionItemInt', 'onMissionRequestInt', 'onMissionAck', 'onMissionCurrent', 'onMissionItemReached', 'onHomePosition'),
    remoteId: fakeTarget('updateBasicId', 'updateLocation', 'updateSystem', 'updateSelfId', 'updateOperatorId', 'updateArmStatus', 'updateAuthentication'),
    ridDiscovery: fakeTarget('ingestMavlink'),
    dronecan: fakeTarget('handleCanFrame', 'onCanForwardAck'),
  }
  service.start(link, vehicles, parameters, logs, messages)
  const ends = Object.fromEntries(ATTACHED.map(([target, reads, options]) => [target, subscribeReads(service, hooks[target], reads, options)]))
  let seq = 0
  // Frames of the vehicle's own component with consecutive sequence numbers.
  const send = (name, fields = {}, opts = {}) => link.feed(frame(name, fields, { seq: seq++ & 255, ...opts }))
  if (heartbeat) send('HEARTBEAT', VEHICLE_HEARTBEAT)
  world = { service, deps, link, vehicles, logs, messages, hooks, ends, send }
  return world
}

const device = (sys = 1, comp = 1) => world.vehicles.getDevice(sys, comp)

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(Date.UTC(2026, 0, 2, 3, 4, 5, 6))
})

afterEach(() => {
  world?.service.stop()
  world = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('life cycle', () => {
  it('start subscribes, starts the rate count and sends its first heartbeat one second later, then every second', () => {
    const { link, messages, service } = startWorld({ heartbeat: false })
    expect(service.isRunning).toBe(true)
    expect(link.handlerCount()).toBe(1)
    expect(messages.startRateCalc).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(999)
    expect(link.sent).toEqual([])
    vi.advanceTimersByTime(2001)
    const beats = link.sentMessages()
    expect(beats.map((m) => m.header)).toEqual([0, 1, 2].map((seq) => ({ msgId: 0, srcSystem: 255, srcComponent: 190, seq })))
    expect(beats[0]).toMatchObject({ name: 'HEARTBEAT', type: 6, autopilot: 8, base_mode: 0, custom_mode: 0, system_status: 0, mavlink_version: 3 })
  })

  it('start on a running service stops the previous session first', () => {
    const { service, link, messages } = startWorld()
    const second = fakeLink()
    service.start(second, useVehiclesStore(), {}, null, null)
    expect(link.offData).toHaveBeenCalledWith(link.onData.mock.calls[0][0])
    expect(messages.stopRateCalc).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1000)
    expect(link.sent).toEqual([])
    expect(second.sent).toHaveLength(1)
  })

  it('stop ends timers, subscription, pending commands, FTP clients and statistics, and keeps the lasting hooks', () => {
    const { service, link, messages, deps, hooks, send } = startWorld()
    const cancel = vi.fn()
    service._pendingCommands.set(400, { token: 1, onAck: vi.fn(), cancel })
    const browser = service.createBrowserFtp()
    service.setFtpBrowser(browser)
    const paramFtp = { destroy: vi.fn(), handleMessage: vi.fn() }
    service._paramFtp = paramFtp
    send('STATUSTEXT', { severity: 6, text: 'x' })
    service.stop()
    expect(service.isRunning).toBe(false)
    expect(link.handlerCount()).toBe(0)
    expect(messages.stopRateCalc).toHaveBeenCalledTimes(1)
    expect(cancel).toHaveBeenCalledTimes(1)
    expect(service._pendingCommands.size).toBe(0)
    expect(browser.destroy).toHaveBeenCalled()
    expect(paramFtp.destroy).toHaveBeenCalled()
    expect(service._paramFtp).toBeNull()
    expect(deps.statusTextParser.reset).toHaveBeenCalled()
    expect(service.getMavStatsDebug()).toEqual({
      _parser: { totalPacketsReceived: 0, totalBytesReceived: 0, parserErrors: 0, errorsByCategory: {}, recentErrors: [] },
    })
    service._send({ name: 'HEARTBEAT' })
    vi.advanceTimersByTime(5000)
    expect(link.sent).toEqual([])

    // The mission store stays attached across a restart; the calibration store does not.
    const again = fakeLink()
    world.vehicles.clearAll()
    service.start(again, world.vehicles, {}, null, null)
    again.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT), frame('MISSION_CURRENT', { seq: 4 }, { seq: 1 }), frame('MAG_CAL_PROGRESS', { completion_pct: 50 }, { seq: 2 }))
    expect(hooks.mission.onMissionCurrent).toHaveBeenCalledWith(4)
    expect(hooks.calibration.onMagCalProgress).not.toHaveBeenCalled()
  })

  it('resume restarts the sequence and drops a partly received frame, keeping devices and statistics', () => {
    const { service, link, send } = startWorld()
    service.requestDataStreams = vi.fn()
    vi.advanceTimersByTime(2000)
    const heartbeat = frame('SYS_STATUS', {}, { seq: 1 })
    link.feed(heartbeat.subarray(0, 5))
    service.resume()
    link.feed(heartbeat.subarray(5))
    send('ATTITUDE', {}, { seq: 1 })
    vi.advanceTimersByTime(1000)
    expect(link.sentMessages().map((m) => m.header.seq)).toEqual([0, 1, 0])
    expect(world.deps.telemetryHandler.handleSysStatus).not.toHaveBeenCalled()
    expect(world.deps.telemetryHandler.handleAttitude).toHaveBeenCalledTimes(1)
    expect(service.getMavStatsDebug()['sys1:comp1'].lifetimeRx).toBe(2)
  })

  it.each([
    ['the plugin resumeStreams', { id: 'px4', init: vi.fn(), resumeStreams: vi.fn() }, (plugin) => plugin.resumeStreams, (service) => [service]],
    ['requestDataStreams for a plugin without one', { id: 'ardupilot', init: vi.fn() }, (_, service) => service.requestDataStreams, () => []],
  ])('resume calls %s 500 ms later once the firmware was initialised', (_, plugin, pick, args) => {
    const { service } = startWorld({ plugins: { 3: plugin } })
    service.requestDataStreams = vi.fn()
    service.resume()
    const resumed = pick(plugin, service)
    vi.advanceTimersByTime(499)
    expect(resumed).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(resumed.mock.calls).toEqual([args(service)])
  })

  // A stick override the last link could not release: the next ArduPilot vehicle (or the same one,
  // back by itself) gets the zero-channel override, once; a PX4 vehicle takes none and the debt ends.
  it.each([
    ['an ArduPilot vehicle identified', 3, 'ardupilot', false, 1],
    ['a PX4 vehicle identified', 12, 'px4', false, 0],
    ['the same ArduPilot vehicle resumed', 3, 'ardupilot', true, 1],
  ])('an owed release goes to %s', (_, autopilot, pluginId, resumed, expected) => {
    resetOverrideGate()
    const plugin = { id: pluginId, init: vi.fn(), joystickProtocol: pluginId === 'px4' ? 'manual_control' : 'rc_override' }
    if (!resumed) oweOverrideRelease()
    const { service, link, send } = startWorld({ plugins: { [autopilot]: plugin }, heartbeat: false })
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot })
    if (resumed) {
      oweOverrideRelease()
      service.resume()
    }
    service.resume()
    const releases = link.sentMessages().filter((m) => m.name === 'RC_CHANNELS_OVERRIDE')
    expect(releases).toHaveLength(expected)
    if (expected) expect(Object.entries(releases[0]).filter(([k]) => k.startsWith('chan')).every(([, v]) => v === 0)).toBe(true)
    resetOverrideGate()
  })

  it('resume logs a failing stream request and does nothing before the firmware is known', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const failure = new Error('boom')
    const plugin = { id: 'px4', init: vi.fn(), resumeStreams: vi.fn(() => { throw failure }) }
    const { service } = startWorld({ plugins: { 12: plugin }, heartbeat: false })
    service.resume()
    vi.advanceTimersByTime(1000)
    expect(plugin.resumeStreams).not.toHaveBeenCalled()
    world.send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 12 })
    service.resume()
    vi.advanceTimersByTime(500)
    expect(error).toHaveBeenCalledWith('[MAVLink] resume failed:', failure)
  })

  it('is the service published for the developer console', () => {
    expect(globalThis.__mav).toBe(mavlinkService)
    expect(mavlinkService.STREAM_RC_CHANNELS).toBe(3)
  })
})

describe('reception and routing', () => {
  it.each(TELEMETRY_OPERATIONS)('%s goes to the telemetry handler as %s with the device telemetry', (name, op) => {
    const { send, deps } = startWorld()
    send(name, {})
    expect(deps.telemetryHandler[op]).toHaveBeenCalledWith(expect.objectContaining({ name }), device().telemetry)
  })

  const routes = [
    ['COMMAND_ACK', { command: 241, result: 4 }, 'calibration', 'onCommandAck', [241, 4]],
    ['COMMAND_ACK', { command: 32000, result: 0 }, 'dronecan', 'onCanForwardAck', [0]],
    ['COMMAND_LONG', { command: 42429, param1: 2.6 }, 'calibration', 'onAccelPositionRequest', [3]],
    ['STATUSTEXT', { severity: 6, text: 'Place\0 vehicle level' }, 'calibration', 'onCalibrationStatusText', ['Place vehicle level']],
    ['MAG_CAL_PROGRESS', { compass_id: 1, completion_pct: 40 }, 'calibration', 'onMagCalProgress', [1, 40]],
    ['MAG_CAL_REPORT', { compass_id: 2, cal_status: 4, ofs_x: 1.5, ofs_y: -2, ofs_z: 3.25, fitness: 0.5, autosaved: 1 }, 'calibration', 'onMagCalReport', [2, 4, 1.5, -2, 3.25, 0.5, 1]],
    ['COMPASSMOT_STATUS', { throttle: 500, interference: 30, current: 12.5, CompensationX: 1, CompensationY: 2, CompensationZ: 3 }, 'calibration', 'onCompassMotStatus', [500, 30, 12.5, 1, 2, 3]],
    ['MISSION_COUNT', { count: 7, mission_type: 1 }, 'mission', 'onMissionCount', [7, 1]],
    ['MISSION_REQUEST_INT', { seq: 3 }, 'mission', 'onMissionRequestInt', [3, 0]],
    ['MISSION_REQUEST', { seq: 4, mission_type: 2 }, 'mission', 'onMissionRequestInt', [4, 2]],
    ['MISSION_ACK', { type: 1 }, 'mission', 'onMissionAck', [1, 0]],
    ['MISSION_CURRENT', { seq: 5 }, 'mission', 'onMissionCurrent', [5]],
    ['MISSION_ITEM_REACHED', { seq: 6 }, 'mission', 'onMissionItemReached', [6]],
    ['LOG_ENTRY', { id: 2, num_logs: 5, last_log_num: 5, time_utc: 1000, size: 4096 }, 'logs', 'receiveLogEntry', [2, 5, 5, 1000, 4096]],
    ['OPEN_DRONE_ID_BASIC_ID', { id_type: 1 }, 'remoteId', 'updateBasicId', [expect.objectContaining({ id_type: 1 })]],
    ['OPEN_DRONE_ID_SYSTEM', { area_count: 1 }, 'remoteId', 'updateSystem', [expect.objectContaining({ area_count: 1 })]],
    ['OPEN_DRONE_ID_AUTHENTICATION', { length: 3 }, 'remoteId', 'updateAuthentication', [expect.objectContaining({ length: 3 })]],
    ['OPEN_DRONE_ID_ARM_STATUS', { status: 1 }, 'remoteId', 'updateArmStatus', [expect.objectContaining({ status: 1 })]],
    ['OPEN_DRONE_ID_LOCATION', { id_or_mac: [0, 0, 9] }, 'ridDiscovery', 'ingestMavlink', [expect.objectContaining({ name: 'OPEN_DRONE_ID_LOCATION' }), 1]],
  ]
  it.each(routes)('%s %o goes to the %s target as %s', (name, fields, target, method, args) => {
    const { send, hooks, logs } = startWorld()
    send(name, fields)
    const fake = target === 'logs' ? logs : hooks[target]
    expect(fake[method]).toHaveBeenCalledWith(...args)
  })

  it('leaves relayed Remote ID authentication, other vehicle commands, empty lines and detached hooks alone', () => {
    const { send, hooks, ends } = startWorld()
    send('OPEN_DRONE_ID_AUTHENTICATION', { id_or_mac: [1] })
    send('COMMAND_LONG', { command: 400, param1: 1 })
    send('STATUSTEXT', { severity: 6, text: '' })
    ends.mission()
    send('MISSION_CURRENT', { seq: 1 })
    expect(hooks.remoteId.updateAuthentication).not.toHaveBeenCalled()
    expect(hooks.ridDiscovery.ingestMavlink).not.toHaveBeenCalled()
    expect(hooks.calibration.onAccelPositionRequest).not.toHaveBeenCalled()
    expect(hooks.calibration.onCalibrationStatusText).not.toHaveBeenCalled()
    expect(hooks.mission.onMissionCurrent).not.toHaveBeenCalled()
  })

  it('converts MISSION_ITEM to the integer form', () => {
    const { send, hooks } = startWorld()
    send('MISSION_ITEM', { seq: 2, frame: 3, command: 16, current: 0, autocontinue: 1, param1: 1, param4: 2, x: 47.25, y: -122.5, z: 30 })
    expect(hooks.mission.onMissionItemInt).toHaveBeenCalledWith({
      seq: 2, frame: 3, command: 16, current: 0, autocontinue: 1, param1: 1, param2: 0, param3: 0, param4: 2,
      x: 472500000, y: -1225000000, z: 30, mission_type: 0,
    })
  })

  it('hands LOG_DATA its 90 bytes, CAN frames to DroneCAN with the FD flag, and FTP answers to both clients', () => {
    const { send, logs, hooks, service } = startWorld()
    send('LOG_DATA', { id: 1, ofs: 90, count: 3, data: [7, 8, 9] })
    const data = logs.receiveLogData.mock.calls[0][3]
    expect(data).toBeInstanceOf(Uint8Array)
    expect([data.length, ...data.subarray(0, 4)]).toEqual([90, 7, 8, 9, 0])
    send('CAN_FRAME', { bus: 1 })
    send('CANFD_FRAME', { bus: 2 })
    expect(hooks.dronecan.handleCanFrame.mock.calls.map(([m, fd]) => [m.bus, fd])).toEqual([[1, false], [2, true]])
    expect(service.canRxCount).toBe(2)
    const browser = service.createBrowserFtp()
    service.setFtpBrowser(browser)
    service._paramFtp = { handleMessage: vi.fn(), destroy: vi.fn() }
    send('FILE_TRANSFER_PROTOCOL', { payload: [1, 2] })
    expect(browser.handleMessage).toHaveBeenCalledWith(expect.objectContaining({ name: 'FILE_TRANSFER_PROTOCOL' }))
    expect(service._paramFtp.handleMessage).toHaveBeenCalledTimes(1)
  })

  it('hands PARAM_VALUE to the parameter reception with the device', () => {
    const { send, deps, service } = startWorld()
    send('PARAM_VALUE', { param_id: 'ARMING_CHECK', param_value: 1 })
    expect(deps.handleParamValue).toHaveBeenCalledWith(service, expect.objectContaining({ param_value: 1 }), device())
  })

  it('tracks a COMMAND_ACK for the waiting command and tells listeners of anything but ACCEPTED', () => {
    const { send, service } = startWorld()
    const onAck = vi.fn()
    const listener = vi.fn()
    service._pendingCommands.set(400, { token: 1, onAck, cancel: vi.fn() })
    service.addCommandAckListener(listener)
    send('COMMAND_ACK', { command: 400, result: 0 })
    send('COMMAND_ACK', { command: 246, result: 4, progress: 10 })
    expect(onAck).toHaveBeenCalledWith(0)
    expect(listener.mock.calls).toEqual([[{ command: 246, result: 4, progress: 10 }]])
    service.removeCommandAckListener(listener)
  })

  it.each([
    ['a new home', { latitude: 473977420, longitude: 85455940, altitude: 488000 }, [47.397742, 8.545594, 488]],
    ['a move of 0.1 m in altitude', { latitude: 473977420, longitude: 85455940, altitude: 488100 }, [47.397742, 8.545594, 488.1]],
  ])('HOME_POSITION with %s', (_, fields, expected) => {
    const { send, hooks } = startWorld()
    send('HOME_POSITION', fields)
    expect(hooks.mission.onHomePosition.mock.calls[0].map((v) => +v.toFixed(7))).toEqual(expected)
  })

  it('records every decoded message in the inspector, and ignores system 255 and ground-station heartbeats', () => {
    const { link, messages, vehicles, deps } = startWorld({ heartbeat: false })
    link.feed(
      frame('HEARTBEAT', { ...VEHICLE_HEARTBEAT, type: 6 }, { sys: 2 }),
      frame('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 8 }, { sys: 3 }),
      frame('HEARTBEAT', VEHICLE_HEARTBEAT, { sys: 255 }),
      frame('SYS_STATUS', {}, { sys: 4 }),
    )
    expect(messages.recordMessage.mock.calls.map(([m]) => [m.name, m.header.srcSystem])).toEqual([
      ['HEARTBEAT', 2], ['HEARTBEAT', 3], ['HEARTBEAT', 255], ['SYS_STATUS', 4],
    ])
    expect(vehicles.devices.size).toBe(0)
    expect(deps.telemetryHandler.handleSysStatus).not.toHaveBeenCalled()
    expect(world.service.getMavStatsDebug()).not.toHaveProperty('sys255:comp1')
  })

  it('makes a device from a usable heartbeat and attributes other components to it without touching its link quality', () => {
    const { send, link, vehicles, deps } = startWorld()
    expect(device().telemetry.lastHeartbeatTime).toBe(Date.now())
    expect(deps.telemetryHandler.handleHeartbeat).toHaveBeenCalledWith(expect.objectContaining({ custom_mode: 5 }), device().telemetry)
    send('ATTITUDE', {}, { seq: 5 }) // 4 lost on (1, 1)
    expect(device().telemetry.linkQualityGcs).toBe(33)
    link.feed(frame('STATUSTEXT', { severity: 6, text: 'from the camera' }, { comp: 154, seq: 0 }))
    link.feed(frame('STATUSTEXT', { severity: 6, text: 'again' }, { comp: 154, seq: 9 }))
    expect(vehicles.devices.size).toBe(1)
    expect(device().telemetry.statusMessages.map((m) => m.text)).toEqual(['again', 'from the camera'])
    expect(world.deps.statusTextParser.handleStatusText).toHaveBeenCalledWith(expect.any(Uint8Array), 6, device().telemetry)
    expect(world.hooks.calibration.onCalibrationStatusText.mock.calls).toEqual([['from the camera'], ['again']])
    expect(device().telemetry.linkQualityGcs).toBe(33)
    expect(world.service.getMavStatsDebug()['sys1:comp154']).toMatchObject({ lifetimeRx: 2, lifetimeLost: 8 })
  })

  it('ends a block at a throwing part of its own handling and handles the next block afresh', () => {
    const { link, hooks, deps } = startWorld()
    deps.handleParamValue.mockImplementationOnce(() => { throw new Error('own part') })
    link.feed(frame('PARAM_VALUE', {}, { seq: 1 }), frame('MISSION_ITEM_REACHED', { seq: 2 }, { seq: 2 }))
    expect(hooks.mission.onMissionItemReached).not.toHaveBeenCalled()
    link.feed(frame('MISSION_ITEM_REACHED', { seq: 3 }, { seq: 3 }))
    expect(hooks.mission.onMissionItemReached).toHaveBeenCalledWith(3)
  })
})

describe('the calibration store', () => {
  const calibrationHooks = () => fakeTarget('onCommandAck', 'onAccelPositionRequest', 'onMagCalProgress', 'onMagCalReport', 'onCompassMotStatus', 'onCalibrationStatusText')
  const US = { target_system: 255, target_component: 190 }

  // sender, message, fields: what reaches the store of the page from the active vehicle (1, 1) with a
  // second vehicle (2, 1) and a camera (1, 154) on the link.
  it.each([
    ['the autopilot', { sys: 1, comp: 1 }, 'STATUSTEXT', { severity: 6, text: 'Trim saved' }, 'onCalibrationStatusText'],
    ['the camera', { sys: 1, comp: 154 }, 'STATUSTEXT', { severity: 6, text: 'Trim saved' }, null],
    ['the second vehicle', { sys: 2, comp: 1 }, 'STATUSTEXT', { severity: 6, text: 'Trim saved' }, null],
    ['the autopilot, broadcast', { sys: 1, comp: 1 }, 'COMMAND_ACK', { command: 241, result: 0 }, 'onCommandAck'],
    ['the autopilot, to us', { sys: 1, comp: 1 }, 'COMMAND_ACK', { command: 241, result: 0, ...US }, 'onCommandAck'],
    ['the autopilot, to another program of our system', { sys: 1, comp: 1 }, 'COMMAND_ACK', { command: 241, result: 0, target_system: 255, target_component: 191 }, null],
    ['the autopilot, to another station', { sys: 1, comp: 1 }, 'COMMAND_ACK', { command: 241, result: 0, target_system: 254, target_component: 190 }, null],
    ['the second vehicle, to us', { sys: 2, comp: 1 }, 'COMMAND_ACK', { command: 241, result: 0, ...US }, null],
    ['the autopilot', { sys: 1, comp: 1 }, 'COMMAND_LONG', { command: 42429, param1: 4 }, 'onAccelPositionRequest'],
    ['the autopilot, to another station', { sys: 1, comp: 1 }, 'COMMAND_LONG', { command: 42429, param1: 4, target_system: 254 }, null],
    ['the autopilot', { sys: 1, comp: 1 }, 'MAG_CAL_REPORT', { compass_id: 0, cal_status: 4 }, 'onMagCalReport'],
    ['the second vehicle', { sys: 2, comp: 1 }, 'MAG_CAL_PROGRESS', { compass_id: 0, completion_pct: 10 }, null],
    ['the camera', { sys: 1, comp: 154 }, 'COMPASSMOT_STATUS', { throttle: 300 }, null],
  ])('takes from %s (%o) %s %o: %s', (_, from, name, fields, method) => {
    const { service, link } = startWorld()
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT, { sys: 2 }))
    const hooks = calibrationHooks()
    service.setCalibrationStore(hooks)
    link.feed(frame(name, fields, { ...from, seq: 1 }))
    const called = Object.entries(hooks).filter(([, fn]) => fn.mock.calls.length).map(([m]) => m)
    expect(called).toEqual(method ? [method] : [])
  })

  it('stays attached across links until it is replaced or detached', () => {
    const { service, link } = startWorld({ heartbeat: false })
    const first = calibrationHooks()
    service.stop()
    service.setCalibrationStore(first)
    service.start(link, world.vehicles, {}, null, null)
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT), frame('MAG_CAL_PROGRESS', { compass_id: 1, completion_pct: 20 }, { seq: 1 }))
    const second = calibrationHooks()
    service.setCalibrationStore(second)
    link.feed(frame('MAG_CAL_PROGRESS', { compass_id: 1, completion_pct: 30 }, { seq: 2 }))
    service.setCalibrationStore(null)
    link.feed(frame('MAG_CAL_PROGRESS', { compass_id: 1, completion_pct: 40 }, { seq: 3 }))
    expect(first.onMagCalProgress.mock.calls).toEqual([[1, 20]])
    expect(second.onMagCalProgress.mock.calls).toEqual([[1, 30]])
  })

  it('has its tables offered by the ArduPilot calibration adapter of the active vehicle', async () => {
    startWorld()
    await vi.advanceTimersByTimeAsync(100)
    const adapter = world.vehicles.activeFirmwarePlugin.getCalibrationAdapter()
    expect(adapter.compassOrientations).toBe(COMPASS_ORIENTATIONS)
    expect(adapter.pwmTypes).toBe(PWM_TYPES)
  })
})

describe('the mission store', () => {
  const US = { target_system: 255, target_component: 190 }
  const HOME = MISSION_READS.HOME_POSITION[0]
  const missionHooks = () => fakeTarget('onMissionCount', 'onMissionAck', 'onMissionCurrent', HOME)

  // sender, message, fields, the store method it reaches (or null), with a second vehicle on the link.
  it.each([
    ['the autopilot, to us', { sys: 1, comp: 1 }, 'MISSION_COUNT', { count: 3, ...US }, 'onMissionCount'],
    ['the autopilot, broadcast', { sys: 1, comp: 1 }, 'MISSION_ACK', { type: 0 }, 'onMissionAck'],
    ['the autopilot, to another station', { sys: 1, comp: 1 }, 'MISSION_ACK', { type: 0, target_system: 254, target_component: 190 }, null],
    ['the autopilot, to another program of our system', { sys: 1, comp: 1 }, 'MISSION_COUNT', { count: 3, target_system: 255, target_component: 191 }, null],
    ['the second vehicle, to us', { sys: 2, comp: 1 }, 'MISSION_ACK', { type: 13, ...US }, null],
    ['another component', { sys: 1, comp: 100 }, 'MISSION_CURRENT', { seq: 2 }, null],
    ['the autopilot', { sys: 1, comp: 1 }, 'MISSION_CURRENT', { seq: 2 }, 'onMissionCurrent'],
    ['the autopilot', { sys: 1, comp: 1 }, 'HOME_POSITION', { latitude: 473977420, longitude: 85455940, altitude: 488000 }, HOME],
    ['the second vehicle', { sys: 2, comp: 1 }, 'HOME_POSITION', { latitude: 1, longitude: 2, altitude: 3 }, null],
  ])('takes from %s (%o) %s %o: %s', (_, from, name, fields, method) => {
    const { service, link } = startWorld()
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT, { sys: 2 }))
    const hooks = missionHooks()
    service.setMissionStore(hooks)
    link.feed(frame(name, fields, { ...from, seq: 1 }))
    const called = Object.entries(hooks).filter(([, fn]) => fn.mock.calls.length).map(([m]) => m)
    expect(called).toEqual(method ? [method] : [])
  })

  it('stays attached across links until it is replaced or detached', () => {
    const { service, link } = startWorld({ heartbeat: false })
    const first = missionHooks()
    service.stop()
    service.setMissionStore(first)
    service.start(link, world.vehicles, {}, null, null)
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT), frame('MISSION_CURRENT', { seq: 1 }, { seq: 1 }))
    const second = missionHooks()
    service.setMissionStore(second)
    link.feed(frame('MISSION_CURRENT', { seq: 2 }, { seq: 2 }))
    service.setMissionStore(null)
    link.feed(frame('MISSION_CURRENT', { seq: 3 }, { seq: 3 }))
    expect(first.onMissionCurrent.mock.calls).toEqual([[1]])
    expect(second.onMissionCurrent.mock.calls).toEqual([[2]])
  })

  it('ends a registration only for its owner: the flight page leaving keeps the one made before it', () => {
    const { service, link } = startWorld({ heartbeat: false })
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT))
    let seq = 0
    const current = () => {
      seq += 1
      link.feed(frame('MISSION_CURRENT', { seq }, { seq }))
    }
    const store = missionHooks()
    service.setMissionStore(store) // at the link's start, for good
    const endFlight = service.setMissionStore(store)
    current()
    endFlight() // to the planning page
    current()
    const endFlightAgain = service.setMissionStore(store) // back on the flight page
    current()
    endFlightAgain()
    endFlightAgain()
    current()
    expect(store.onMissionCurrent.mock.calls).toEqual([[1], [2], [3], [4]])
  })

  it('hands the messages back to the earlier store when the newer one ends, whatever the order of the ends', () => {
    const { service, link } = startWorld({ heartbeat: false })
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT))
    const [base, newer, newest] = [missionHooks(), missionHooks(), missionHooks()]
    service.setMissionStore(base)
    const endNewer = service.setMissionStore(newer)
    const endNewest = service.setMissionStore(newest)
    link.feed(frame('MISSION_CURRENT', { seq: 1 }, { seq: 1 }))
    endNewer()
    link.feed(frame('MISSION_CURRENT', { seq: 2 }, { seq: 2 }))
    endNewest()
    link.feed(frame('MISSION_CURRENT', { seq: 3 }, { seq: 3 }))
    expect(newest.onMissionCurrent.mock.calls).toEqual([[1], [2]])
    expect(newer.onMissionCurrent).not.toHaveBeenCalled()
    expect(base.onMissionCurrent.mock.calls).toEqual([[3]])
  })

  it('gives PX4 the mission model\'s commands, so a command without a position goes in the MISSION frame', () => {
    const { send } = startWorld({ heartbeat: false })
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 12 })
    const protocol = world.vehicles.activeFirmwarePlugin.missionProtocol
    const changeSpeed = { command: 178, frame: 3, autocontinue: 1, param1: 0, param2: 5, param3: 0, param4: 0, lat: 0, lng: 0, alt: 0 }
    expect(protocol.buildUploadItem({ items: [changeSpeed] }, 0).frame).toBe(2)
  })
})

describe('subscriptions', () => {
  it('hand a message from a known device to its subscribers in subscription order, after the service\'s own handling', () => {
    const { service, link, deps } = startWorld()
    const calls = []
    deps.handleParamValue.mockImplementation(() => calls.push('own'))
    deps.telemetryHandler.handleAttitude.mockImplementation(() => calls.push('own'))
    service.subscribe(['PARAM_VALUE', 'ATTITUDE', 'PARAM_VALUE'], (msg, from, sysid) => calls.push(['first', msg.name, from === device(), sysid]))
    service.subscribe(['PARAM_VALUE'], (msg) => calls.push(['second', msg.name]))
    link.feed(frame('PARAM_VALUE', {}, { seq: 1 }), frame('ATTITUDE', {}, { seq: 2 }), frame('PARAM_VALUE', {}, { sys: 9 }))
    expect(calls).toEqual(['own', ['first', 'PARAM_VALUE', true, 1], ['second', 'PARAM_VALUE'], 'own', ['first', 'ATTITUDE', true, 1]])
  })

  it('end by their function, and those made untilStop at stop as well', () => {
    const { service, link, send } = startWorld()
    const [lasting, ended, linkOnly] = [vi.fn(), vi.fn(), vi.fn()]
    service.subscribe(['MISSION_CURRENT'], lasting)
    const end = service.subscribe(['MISSION_CURRENT'], ended)
    service.subscribe(['MISSION_CURRENT'], linkOnly, { untilStop: true })
    end()
    end()
    send('MISSION_CURRENT', { seq: 1 })
    service.stop()
    service.start(link, world.vehicles, {}, null, null)
    send('MISSION_CURRENT', { seq: 2 })
    expect(lasting.mock.calls.map(([msg]) => msg.seq)).toEqual([1, 2])
    expect(linkOnly.mock.calls.map(([msg]) => msg.seq)).toEqual([1])
    expect(ended).not.toHaveBeenCalled()
  })

  it('log a throwing subscriber and still hand out the message and the rest of the block', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { service, link, hooks } = startWorld()
    const failure = new Error('subscriber')
    const later = vi.fn()
    service.subscribe(['MISSION_CURRENT'], () => { throw failure })
    service.subscribe(['MISSION_CURRENT'], later)
    link.feed(frame('MISSION_CURRENT', { seq: 1 }, { seq: 1 }), frame('MISSION_ITEM_REACHED', { seq: 2 }, { seq: 2 }))
    expect(error).toHaveBeenCalledWith('[MAVLink] A subscriber to MISSION_CURRENT failed:', failure)
    expect(later).toHaveBeenCalledTimes(1)
    expect(hooks.mission.onMissionItemReached).toHaveBeenCalledWith(2)
  })

  it('leave the real stores out of the messages they hold no method for, so the rest of a block is handled', () => {
    const error = vi.spyOn(console, 'error')
    const handleParamValue = vi.fn()
    const service = createMavlinkService({ getFirmwarePlugin: () => ({ id: 'ardupilot', init: vi.fn() }), handleParamValue })
    world = { service, vehicles: useVehiclesStore() }
    const link = fakeLink()
    const logs = useLogsStore()
    service.start(link, world.vehicles, {}, logs, null)
    subscribeReads(service, useCalibrationStore(), CALIBRATION_READS, { untilStop: true })
    subscribeReads(service, useMissionStore(), MISSION_READS)
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT))
    vi.advanceTimersByTime(500)
    link.feed(
      frame('LOG_ENTRY', { id: 3, num_logs: 3, last_log_num: 3, time_utc: 1000, size: 4096 }, { seq: 1 }),
      frame('MAG_CAL_REPORT', { compass_id: 1, cal_status: 4 }, { seq: 2 }),
      frame('MISSION_COUNT', { count: 2 }, { seq: 3 }),
      frame('HEARTBEAT', VEHICLE_HEARTBEAT, { seq: 4 }),
      frame('PARAM_VALUE', { param_value: 7 }, { seq: 5 }),
    )
    expect(logs.logFiles).toEqual([logEntry(3, 1000, 4096)])
    expect(device().telemetry.lastHeartbeatTime).toBe(Date.now())
    expect(handleParamValue).toHaveBeenCalledWith(service, expect.objectContaining({ param_value: 7 }), device())
    expect(error).not.toHaveBeenCalled()
  })
})

describe('RC_CHANNELS readers', () => {
  const rc = (chan1, extra = {}) => ['RC_CHANNELS', { chan1_raw: chan1, chan2_raw: 1500, chan3_raw: 65535, chancount: 2, ...extra }]

  it('get every message of a burst from the active vehicle, though the snapshot keeps the newest', () => {
    const { service, link, send } = startWorld()
    send('HEARTBEAT', VEHICLE_HEARTBEAT, { sys: 2 })
    const taken = []
    const end = service.onRcChannels((channels) => taken.push(channels))
    // Two blocks between two frames, and a second vehicle's message between them.
    link.feed(...[1100, 1950, 1020].map((v, i) => frame(...rc(v), { seq: 10 + i })))
    link.feed(frame(...rc(1700), { sys: 2 }), frame(...rc(1999), { seq: 13 }))
    expect(taken.map((channels) => channels[0])).toEqual([1100, 1950, 1020, 1999])
    expect(taken[0]).toHaveLength(16)
    expect(taken[0].slice(1, 4)).toEqual([1500, 0, 0])
    end()
    send(...rc(1234))
    expect(taken).toHaveLength(4)
  })

  it('keep the other readers and the snapshot going when one throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { service, send } = startWorld()
    const later = vi.fn()
    service.onRcChannels(() => { throw new Error('reader') })
    service.onRcChannels(later)
    send(...rc(1300))
    expect(later).toHaveBeenCalledTimes(1)
    expect(error).toHaveBeenCalled()
    expect(world.deps.telemetryHandler.handleRcChannels).toHaveBeenCalledTimes(1)
  })
})

describe('firmware initialisation and parameter metadata', () => {
  it('initialises the plugin of the first usable heartbeat once per start', () => {
    const px4 = { id: 'px4', init: vi.fn() }
    const { send, service } = startWorld({ plugins: { 12: px4 }, heartbeat: false })
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 12 })
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 12 })
    expect(px4.init).toHaveBeenCalledTimes(1)
    expect(px4.init).toHaveBeenCalledWith(service, expect.objectContaining({ autopilot: 12 }))
  })

  it('logs a failing plugin init', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const failure = new Error('init')
    startWorld({ plugins: { 3: { id: 'ardupilot', init: () => { throw failure } } } })
    expect(error).toHaveBeenCalledWith("[MAVLink] firmware plugin 'ardupilot' init failed:", failure)
  })

  it('gives the unsupported-autopilot notice once per start', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { send, service, link } = startWorld({ heartbeat: false })
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 0 })
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 0 })
    expect(warn.mock.calls).toEqual([['[MAVLink] Unsupported autopilot type 0; skipping param fetch.']])
    expect(device().telemetry.statusMessages).toEqual([{ severity: 4, text: 'text of connection.nonArdupilotDetected', timestamp: Date.now() }])
    world.vehicles.clearAll()
    service.start(link, world.vehicles, {}, null, null)
    link.feed(frame('HEARTBEAT', { ...VEHICLE_HEARTBEAT, autopilot: 0 }))
    expect(warn).toHaveBeenCalledTimes(2)
  })

  it('loads the metadata of the plugin key when it changes', () => {
    const ardupilot = { id: 'ardupilot', init: vi.fn(), paramMetaKey: (family) => (family === 'plane' ? 'ArduPlane' : 'ArduCopter2') }
    const { send, deps } = startWorld({ plugins: { 3: ardupilot }, heartbeat: false })
    send('HEARTBEAT', VEHICLE_HEARTBEAT)
    send('HEARTBEAT', VEHICLE_HEARTBEAT)
    send('HEARTBEAT', { ...VEHICLE_HEARTBEAT, type: 1 })
    expect(deps.paramMetaService.load.mock.calls).toEqual([['ArduCopter2'], ['ArduPlane']])
  })
})

describe('sequence and loss accounting', () => {
  // Sequence numbers of one source in turn -> [lifetime received, lifetime lost].
  it.each([
    ['in order', [0, 1, 2, 3], 4, 0],
    ['a jump from 250 to 5 loses 251..255 and 0..4', [250, 5], 2, 10],
    ['a repeat loses nothing', [7, 7], 2, 0],
    ['a gap inside the counter', [10, 13], 2, 2],
  ])('%s', (_, seqs, rx, lost) => {
    const { link, service } = startWorld({ heartbeat: false })
    for (const seq of seqs) link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT, { sys: 9, seq }))
    expect(service.getMavStatsDebug()['sys9:comp1']).toMatchObject({ lifetimeRx: rx, lifetimeLost: lost })
  })

  it('bases link quality on the last 3 seconds of the vehicle own component', () => {
    const { send } = startWorld() // seq 0
    send('ATTITUDE', {}, { seq: 2 }) // 1 lost
    expect(device().telemetry.linkQualityGcs).toBe(67)
    vi.advanceTimersByTime(3001)
    send('ATTITUDE', {}, { seq: 3 })
    expect(device().telemetry.linkQualityGcs).toBe(100)
    expect(world.service.getMavStatsDebug()['sys1:comp1']).toMatchObject({
      lifetimeRx: 3, lifetimeLost: 1, lifetimeQuality: '75%', windowRx: 1, windowLost: 0, windowQuality: '100%',
    })
  })
})

describe('link statistics', () => {
  it('publishes rates over the window and the longest packet interval every second', () => {
    const { link, send, service } = startWorld({ heartbeat: false })
    const heartbeat = frame('HEARTBEAT', VEHICLE_HEARTBEAT, { seq: 0 })
    link.feed(heartbeat)
    vi.advanceTimersByTime(500)
    send('ATTITUDE', {}, { seq: 3 })
    const attitudeLength = frame('ATTITUDE', {}).length
    vi.advanceTimersByTime(500) // heartbeat sent, statistics published
    const sentLength = link.sent[0].length
    expect(device().telemetry.linkStats).toEqual({
      linkQuality: 50,
      packetsRx: 2,
      packetsLost: 2,
      packetsPsec: 2,
      bytesRx: heartbeat.length + attitudeLength,
      bytesTx: sentLength,
      bytesRxPsec: heartbeat.length + attitudeLength,
      bytesTxPsec: sentLength,
      maxInterval: 500,
    })
    vi.advanceTimersByTime(3000) // the received traffic has left the windows; four heartbeats in the last 3 s
    expect(device().telemetry.linkStats).toMatchObject({ packetsPsec: 0, bytesRxPsec: 0, bytesTxPsec: Math.round((4 * sentLength) / 3), packetsRx: 2 })
    service.resetStats()
    vi.advanceTimersByTime(1000)
    expect(device().telemetry.linkStats).toMatchObject({ packetsRx: 0, packetsLost: 0, bytesRx: 0, bytesTx: sentLength, maxInterval: 0 })
  })

  it('publishes nothing without an active device', () => {
    const { link, vehicles } = startWorld({ heartbeat: false })
    link.feed(frame('SYS_STATUS'))
    vi.advanceTimersByTime(3000)
    expect(vehicles.devices.size).toBe(0)
  })
})

describe('parse errors', () => {
  it.each([
    ['', 'unknown'],
    [undefined, 'unknown'],
    ['invalid MAVLink CRC in msgID 33: got 0x0102, expected 0x0304', 'invalid CRC (msgID 33)'],
    ['Unknown MAVLink message ID (9999)', 'unknown msgID 9999'],
    ['Bad prefix (17)', 'Bad prefix (resync)'],
    ['Invalid MAVLink message length: signed frame', 'Invalid message length'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ])('reason %j is counted as %j', (reason, category) => {
    expect(parseErrorCategory(reason)).toBe(category)
  })

  it('counts damaged frames by category, lists the last ones and decodes what follows', () => {
    const { link, service, deps } = startWorld()
    const corrupt = frame('ATTITUDE', { roll: 1 }, { seq: 1 })
    corrupt[12] ^= 0xff
    const signed = frame('ATTITUDE', {}, { seq: 2 })
    signed[2] = 1
    const unknown = frame('ATTITUDE', {}, { seq: 3 })
    unknown[7] = 0x0f
    unknown[8] = 0x27
    link.feed([0x11, 0x22], corrupt, signed, new Uint8Array(13), unknown, frame('ATTITUDE', {}, { seq: 4 }))
    const debug = service.getMavStatsDebug()
    expect(debug._parser.errorsByCategory).toEqual({
      'Bad prefix (resync)': 1,
      'invalid CRC (msgID 30)': 1,
      'Invalid message length': 1,
      'unknown msgID 9999': 1,
    })
    expect(debug._parser.recentErrors.map((e) => [e.t, e.bytes])).toEqual([
      ['03:04:05.006', 2], ['03:04:05.006', corrupt.length], ['03:04:05.006', signed.length + 13], ['03:04:05.006', unknown.length],
    ])
    expect(deps.telemetryHandler.handleAttitude).toHaveBeenCalledTimes(1)
    expect(debug._parser).toMatchObject({ totalPacketsReceived: 2, parserErrors: 4 })
  })

  it('keeps the last 10 in the diagnostic record while the counts keep growing', () => {
    const { link, service } = startWorld({ heartbeat: false })
    for (let i = 1; i <= 31; i++) {
      vi.advanceTimersByTime(1)
      link.feed([i])
    }
    const { _parser } = service.getMavStatsDebug()
    expect(_parser.errorsByCategory).toEqual({ 'Bad prefix (resync)': 31 })
    expect(_parser.recentErrors.map((e) => e.reason)).toEqual(Array.from({ length: 10 }, (_, i) => `Bad prefix (${22 + i})`))
    expect(_parser.totalBytesReceived).toBe(31)
  })
})

describe('send path', () => {
  it('addresses the active device, or 1/1 without one', () => {
    const { service, link } = startWorld({ heartbeat: false })
    expect(service._target()).toEqual({ target_system: 1, target_component: 1 })
    link.feed(frame('HEARTBEAT', VEHICLE_HEARTBEAT, { sys: 7, comp: 2 }))
    expect(service._target()).toEqual({ target_system: 7, target_component: 2 })
    const browser = service.createBrowserFtp()
    expect([browser.targetSystem, browser.targetComponent]).toEqual([7, 2])
    browser.send({ name: 'FILE_TRANSFER_PROTOCOL', target_system: 7, target_component: 2, payload: [5] })
    expect(link.sentMessages()[0]).toMatchObject({ name: 'FILE_TRANSFER_PROTOCOL', target_system: 7, target_component: 2 })
  })

  it('sends the pieces of RTCM frames in one write when the link takes several frames, else one by one', () => {
    const { service, link } = startWorld({ heartbeat: false })
    const pieces = [{ flags: 1, len: 2, data: [0xd3, 0] }, { flags: 3, len: 1, data: [7] }]
    link.sendFrames = vi.fn((frames) => link.sent.push(concat(...frames)))
    service.sendGpsRtcmPieces(pieces)
    expect(link.sendFrames).toHaveBeenCalledTimes(1)
    expect(link.sentMessages().map(({ name, flags, len }) => [name, flags, len])).toEqual([['GPS_RTCM_DATA', 1, 2], ['GPS_RTCM_DATA', 3, 1]])
    delete link.sendFrames
    service.sendGpsRtcmPieces(pieces)
    expect(link.send).toHaveBeenCalledTimes(2)
  })

  it('sends nothing while the link is down, ignores rejected writes and logs frames it cannot build', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { service, link } = startWorld({ heartbeat: false })
    link.connected = false
    service._send({ name: 'HEARTBEAT' })
    expect(link.send).not.toHaveBeenCalled()
    link.connected = true
    link.send.mockImplementationOnce(() => Promise.reject(new Error('Not connected')))
    service._send({ name: 'HEARTBEAT' })
    service._send({ name: 'NO_SUCH_MESSAGE' })
    await Promise.resolve()
    expect(link.send).toHaveBeenCalledTimes(1)
    expect(error).toHaveBeenCalledWith('[MAVLink] Send failed:', 'NO_SUCH_MESSAGE', expect.any(Error))
    service._send({ name: 'HEARTBEAT' })
    expect(link.send.mock.calls.map(([bytes]) => bytes[4])).toEqual([0, 1])
  })
})
