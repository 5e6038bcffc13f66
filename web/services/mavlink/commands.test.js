import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { reactive, watch } from 'vue'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createMavlinkService, MAV_RESULT_CANCELED, MAV_RESULT_TIMEOUT } from '../mavlinkService.js'
import { COMPASSMOT_LIMIT_MS } from './calibrationTiming.js'
import { useRebootWait } from './commands.js'
import { fakeVehicleLink } from './fakeVehicleLink.js'
import { handleParamValue } from './paramTransfer.js'

const VEHICLE = { sys: 7, comp: 1 }
const HEARTBEAT = { type: 2, autopilot: 3, base_mode: 81, custom_mode: 5, system_status: 4, mavlink_version: 3 }
const ARM = 400
const REBOOT = 246

const fakeLink = () => fakeVehicleLink(VEHICLE)

let world

function startWorld({ plugin = { id: 'ardupilot', init: () => {} } } = {}) {
  const service = createMavlinkService({ getFirmwarePlugin: () => plugin, t: (key) => key, handleParamValue })
  const link = fakeLink()
  const vehicles = useVehiclesStore()
  service.start(link, vehicles, {})
  link.feed('HEARTBEAT', HEARTBEAT)
  const acks = []
  service.addCommandAckListener((ack) => acks.push(ack))
  world = { service, link, vehicles, acks }
  return world
}

// Settles a promise's state without waiting on it: 'pending' or the value.
async function state(promise) {
  const pending = Symbol('pending')
  const value = await Promise.race([promise, Promise.resolve(pending)])
  return value === pending ? 'pending' : value
}

const sentCommands = (id) => world.link.messages().filter((m) => m.command === id && m.name.startsWith('COMMAND_'))
const ack = (command, result, fields = {}, from = {}) => world.link.feed('COMMAND_ACK', { command, result, ...fields }, from)

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.setSystemTime(Date.UTC(2026, 5, 1, 12, 0, 0))
})

afterEach(() => {
  world?.service.stop()
  vi.useRealTimers()
})

describe('command encoding', () => {
  const long = (command, p = []) => ({
    name: 'COMMAND_LONG', command, confirmation: 0,
    ...Object.fromEntries([1, 2, 3, 4, 5, 6, 7].map((i) => [`param${i}`, p[i - 1] ?? 0])),
  })
  const int = (frame, command, p, x, y, z) => ({
    name: 'COMMAND_INT', frame, command, current: 0, autocontinue: 0,
    ...Object.fromEntries([1, 2, 3, 4].map((i) => [`param${i}`, p[i - 1] ?? 0])), x, y, z,
  })

  it.each([
    ['startAccelCalibration', [], long(241, [0, 0, 0, 0, 1])],
    ['startLevelCalibration', [], long(241, [0, 0, 0, 0, 2])],
    ['startGyroCalibration', [], long(241, [1])],
    ['startBaroCalibration', [], long(241, [0, 0, 1])],
    ['startCompassMotCalibration', [], long(241, [0, 0, 0, 0, 0, 1])],
    ['confirmAccelPosition', [3], long(42429, [3])],
    ['startCompassCalibration (no plugin adapter)', [0], long(42424, [0, 1, 0])],
    ['startFixedYawMagCal', [90], long(42006, [90])],
    ['resetAllDefaults', [], long(245, [2])],
    ['rebootFC', [], long(246, [1])],
    ['rebootToBootloader', [], long(246, [3])],
    ['sendCanForward', [0], long(32000, [1])],
    ['requestMessageInterval', [33, -1], long(511, [33, -1])],
    ['sendArmDisarm', [true, true], long(400, [1, 21196])],
    ['sendArmDisarm', [false], long(400, [0, 0])],
    ['sendTakeoff', [12.5], long(22, [0, 0, 0, 0, 0, 0, 12.5])],
    ['sendMountControl', [-45, 0, 90], long(205, [-45, 0, 90, 0, 0, 0, 2])],
    ['sendChangeSpeed', [7.5], long(178, [0, 7.5, -1])],
    ['sendVehicleAction (servo)', ['setServo', 9, 1900], long(183, [9, 1900])],
    ['sendVehicleAction (relay)', ['setRelay', 0, 1], long(181, [0, 1])],
    ['sendVehicleAction (battery reset)', ['batteryReset'], long(42651, [255, 100])],
    ['sendMotorTest', [2, 15, 3, 0], long(209, [2, 0, 15, 3, 0])],
    ['requestAutopilotVersion', [], long(512, [148])],
    ['requestHomePosition', [], long(410)],
    ['sendSetHome', [false, 47.3977419, 8.5455938, 488], int(0, 179, [0], 473977419, 85455938, 488)],
    ['sendSetHome', [], int(0, 179, [1], 0, 0, 0)],
    ['sendGuidedGoto', [-33.8688197, 151.2092955, 30], int(3, 192, [-1], -338688197, 1512092955, 30)],
    ['sendSetROI', [1.5, -2.25], int(3, 195, [], 15000000, -22500000, 0)],
  ])('%s(%j) sends %o to the active vehicle', (operation, args, expected) => {
    const { service, link } = startWorld({ plugin: { id: 'x', init: () => {}, getCalibrationAdapter: () => ({}) } })
    service[operation.split(' ')[0]](...args)
    const [sent] = link.messages()
    expect(sent).toMatchObject({ ...expected, target_system: VEHICLE.sys, target_component: VEHICLE.comp })
    expect(sent.header).toMatchObject({ srcSystem: 255, srcComponent: 190 })
  })

  it.each(['noSuchAction', 'constructor'])('sendVehicleAction(%s) sends nothing and gives null', async (action) => {
    const { service, link } = startWorld()
    expect(await service.sendVehicleAction(action)).toBeNull()
    expect(link.messages()).toEqual([])
  })

  it('leaves the gimbal rates unset (not a number)', () => {
    const { service, link } = startWorld()
    service.sendGimbalPitchYaw(-10, 20)
    const [sent] = link.messages()
    expect([sent.command, sent.param1, sent.param2]).toEqual([1000, -10, 20])
    expect([sent.param3, sent.param4].every(Number.isNaN)).toBe(true)
  })

  it.each([
    ['disarmed', 81, 1],
    ['armed', 81 | 128, 129],
  ])('sendSetMode while %s sends base mode %i', (_, heartbeatMode, baseMode) => {
    const { service, link } = startWorld()
    link.feed('HEARTBEAT', { ...HEARTBEAT, base_mode: heartbeatMode })
    service.sendSetMode(4)
    expect(link.messages()[0]).toMatchObject({ name: 'SET_MODE', target_system: VEHICLE.sys, base_mode: baseMode, custom_mode: 4 })
  })

  it.each([
    ['finishCompassMot', [], { name: 'COMMAND_ACK', command: 241, result: 0, progress: 0, target_system: 7, target_component: 1 }],
    ['sendManualControl', [10.4, -20.6, 500, 0, 0x1ffff], { name: 'MANUAL_CONTROL', target: 7, x: 10, y: -21, z: 500, r: 0, buttons: 0xffff }],
    ['sendPositionTargetGlobalInt', [1.5, 2.5, 40], { name: 'SET_POSITION_TARGET_GLOBAL_INT', coordinate_frame: 6, type_mask: 4088, lat_int: 15000000, lon_int: 25000000, alt: 40 }],
    ['sendRcChannelsOverride', [[1500, 0, 1100]], { name: 'RC_CHANNELS_OVERRIDE', chan1_raw: 1500, chan2_raw: 0, chan3_raw: 1100, chan18_raw: 0 }],
    ['sendMissionItemInt', [3, 3, 16, 0, 1, 0, 0, 0, 0, 10, 20, 30, 2], { name: 'MISSION_ITEM_INT', seq: 3, command: 16, autocontinue: 1, x: 10, y: 20, z: 30, mission_type: 2 }],
    ['sendMissionAck', [4], { name: 'MISSION_ACK', type: 4, mission_type: 0 }],
    ['requestLogList', [], { name: 'LOG_REQUEST_LIST', start: 0, end: 65535, target_system: 7 }],
  ])('%s sends one untracked message', (operation, args, expected) => {
    const { service, link } = startWorld()
    service[operation](...args)
    expect(link.messages()).toEqual([expect.objectContaining(expected)])
    expect(service._pendingCommands.size).toBe(0)
  })

  it('counts sent CAN frames and packs their data', () => {
    const { service, link } = startWorld()
    service.sendCanFrame(0, 3, 0x123, [1, 2, 3])
    service.sendCanFrame(1, 2, 0x7ff, [9, 9], true)
    expect(service.canTxCount).toBe(2)
    const [classic, fd] = link.messages()
    expect(classic).toMatchObject({ name: 'CAN_FRAME', bus: 0, len: 3, id: 0x123 })
    expect([...classic.data]).toEqual([1, 2, 3, 0, 0, 0, 0, 0])
    expect(fd).toMatchObject({ name: 'CANFD_FRAME', bus: 1, len: 2 })
  })

  it('stopAllMotors cancels a pending start, stops the running motor first, the rest in one write, and repeats twice', async () => {
    const { service, link } = startWorld()
    const start = service.sendMotorTest(3, 10, 2)
    const before = link.messages().length
    const writes = []
    const sendAll = service._sendAll.bind(service)
    service._sendAll = (messages) => { writes.push(messages.map((m) => m.param1)); return sendAll(messages) }
    service.stopAllMotors(4, { first: 3 })
    expect(await start).toBe(MAV_RESULT_CANCELED)
    const stops = () => link.messages().slice(before).filter((m) => m.command === 209).map((m) => m.param1)
    expect(stops()).toEqual([3, 1, 2, 4])
    expect(writes).toEqual([[1, 2, 4]])
    vi.advanceTimersByTime(99)
    expect(stops()).toHaveLength(4)
    vi.advanceTimersByTime(101)
    expect(stops()).toEqual([3, 1, 2, 4, 3, 1, 2, 4, 3, 1, 2, 4])
    // The start's own resend never follows the stop.
    vi.advanceTimersByTime(10000)
    expect(stops()).toHaveLength(12)
    expect(link.messages().slice(before).at(-1)).toMatchObject({ command: 209, param2: 0, param3: 0, param5: 0 })
    expect(link.messages().slice(before).at(-1).param4).toBeCloseTo(0.1)
    expect(service._pendingCommands.size).toBe(0)
  })

  it.each([
    ['on', 20, 50000],
    ['back to the default', 0, 0],
  ])('setPidTuningStreamRate %s asks for PID_TUNING, then ATTITUDE_TARGET once the first is answered', async (_, hz, interval) => {
    const { service } = startWorld()
    const intervals = () => sentCommands(511).map((m) => [m.param1, m.param2])
    const done = service.setPidTuningStreamRate(hz)
    await vi.advanceTimersByTimeAsync(0)
    expect(intervals()).toEqual([[194, interval]])
    // Unanswered, the first is resent rather than superseded by the second.
    await vi.advanceTimersByTimeAsync(2000)
    expect(intervals()).toEqual([[194, interval], [194, interval]])
    ack(511, 0)
    await vi.advanceTimersByTimeAsync(0)
    expect(intervals().at(-1)).toEqual([83, interval])
    ack(511, 0)
    await done
  })

  it('a later setPidTuningStreamRate waits for the earlier one instead of cancelling it', async () => {
    const { service } = startWorld()
    const intervals = () => sentCommands(511).map((m) => [m.param1, m.param2])
    service.setPidTuningStreamRate(20)
    const closing = service.setPidTuningStreamRate(0)
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(0)
      ack(511, 0)
    }
    await closing
    expect(intervals()).toEqual([[194, 50000], [83, 50000], [194, 0], [83, 0]])
  })

  it('sends nothing while the link is down, and a tracked command then times out', async () => {
    const { service, link } = startWorld()
    link.connected = false
    const result = service.sendArmDisarm(true)
    vi.advanceTimersByTime(6000)
    expect(link.messages()).toEqual([])
    expect(await result).toBe(MAV_RESULT_TIMEOUT)
  })
})

describe('calibration adapter of the active plugin', () => {
  it('is used first, with the service, and nothing is sent by the service itself', async () => {
    const adapter = { startCompassCal: vi.fn(async () => 0), acceptCompassCal: vi.fn(async () => 0), startAirspeedCal: vi.fn(async () => 4) }
    const { service, link } = startWorld({ plugin: { id: 'px4', init: () => {}, getCalibrationAdapter: () => adapter } })
    expect(await service.startCompassCalibration()).toBe(0)
    expect(await service.acceptCompassCalibration()).toBe(0)
    expect(await service.startAirspeedCalibration()).toBe(4)
    expect(adapter.startCompassCal).toHaveBeenCalledWith(service, { autosave: 1 })
    expect(adapter.acceptCompassCal).toHaveBeenCalledWith(service)
    expect(link.messages()).toEqual([])
  })

  it('airspeed calibration without an adapter sends nothing and gives null', async () => {
    const { service, link } = startWorld()
    expect(await service.startAirspeedCalibration()).toBeNull()
    expect(link.messages()).toEqual([])
  })
})

describe('calibration commands', () => {
  // operation, arguments, command id, how long the vehicle may take to answer (no answer at the end
  // gives -1). Level and barometer are answered when done (a few seconds); the motor-interference
  // start only after the program has ended the measurement, at most two minutes plus its 3 s ending.
  const CASES = [
    ['startAccelCalibration', [], 241, 4900],
    ['confirmAccelPosition', [2], 42429, 4900],
    ['startLevelCalibration', [], 241, 9900],
    ['startBaroCalibration', [], 241, 9900],
    ['startCompassCalibration', [], 42424, 4900],
    ['startFixedYawMagCal', [90], 42006, 4900],
    ['startCompassMotCalibration', [], 241, COMPASSMOT_LIMIT_MS + 3000],
    ['sendVehicleAction', ['preflightCal'], 241, 9900],
  ]

  it.each(CASES)('%s goes out once and waits for its answer longer than the run before it', async (operation, args, command, answeredBy) => {
    const { service } = startWorld()
    const result = service[operation](...args)
    vi.advanceTimersByTime(answeredBy)
    expect(await state(result)).toBe('pending')
    expect(sentCommands(command)).toHaveLength(1)
    vi.advanceTimersByTime(20000)
    expect(await result).toBe(MAV_RESULT_TIMEOUT)
    expect(sentCommands(command)).toHaveLength(1)
  })

  it('level keeps waiting past its own time-out while the vehicle reports IN_PROGRESS', async () => {
    const { service } = startWorld()
    const result = service.startLevelCalibration()
    vi.advanceTimersByTime(9000)
    ack(241, 5)
    vi.advanceTimersByTime(30000)
    expect(await state(result)).toBe('pending')
    ack(241, 0)
    expect(await result).toBe(0)
    expect(sentCommands(241)).toHaveLength(1)
  })

  it('an IN_PROGRESS does not shorten the wait of the motor-interference start', async () => {
    const { service } = startWorld()
    const result = service.startCompassMotCalibration()
    ack(241, 5)
    vi.advanceTimersByTime(COMPASSMOT_LIMIT_MS + 3000)
    expect(await state(result)).toBe('pending')
  })

  const echo = (value) => world.link.feed('PARAM_VALUE', { param_id: 'ESC_CALIBRATION', param_value: value, param_type: 2, param_count: 1, param_index: 0 })

  it.each([
    ['startEscCalibration', 3],
    ['cancelEscCalibration', 0],
  ])('%s without a plugin adapter writes ESC_CALIBRATION = %i once and settles on the echo', async (operation, value) => {
    const { service, link } = startWorld()
    const result = service[operation]()
    expect(link.messages()).toEqual([expect.objectContaining({ name: 'PARAM_SET', param_value: value, target_system: 7 })])
    echo(value)
    await expect(result).resolves.toBe(value)
  })

  it('the ESC calibration start fails when the vehicle keeps another value or never answers', async () => {
    const { service, link } = startWorld()
    const kept = service.startEscCalibration()
    echo(0)
    await expect(kept).rejects.toThrow(/rejected/)
    const silent = service.startEscCalibration()
    const failure = expect(silent).rejects.toThrow(/timeout/)
    vi.advanceTimersByTime(10000)
    await failure
    expect(link.messages().filter((m) => m.name === 'PARAM_SET')).toHaveLength(2)
  })
})

describe('tracked commands', () => {
  it('without an answer go out at 0, 2 and 4 s and give -1 at 6 s with one listener event', async () => {
    const { service, link, acks } = startWorld()
    const result = service.sendArmDisarm(true)
    // [ms since the send, frames sent by then]
    let elapsed = 0
    for (const [at, count] of [[0, 1], [1999, 1], [2000, 2], [3999, 2], [4000, 3], [5999, 3]]) {
      vi.advanceTimersByTime(at - elapsed)
      elapsed = at
      expect(sentCommands(ARM), `at ${at} ms`).toHaveLength(count)
    }
    expect(await state(result)).toBe('pending')
    vi.advanceTimersByTime(1)
    expect(new Set(sentCommands(ARM).map((m) => m.header.seq)).size).toBe(3)
    expect(await result).toBe(MAV_RESULT_TIMEOUT)
    expect(acks).toEqual([{ command: ARM, result: -1, progress: 0 }])
    expect(service._pendingCommands.size).toBe(0)
    expect(link.messages()).toHaveLength(3)
  })

  it('keep waiting after IN_PROGRESS, without resends, and pass the progress on', async () => {
    const { service, acks } = startWorld()
    const result = service.sendArmDisarm(true)
    vi.advanceTimersByTime(1000)
    ack(ARM, 5, { progress: 40 })
    vi.advanceTimersByTime(29000)
    expect(await state(result)).toBe('pending')
    ack(ARM, 0)
    expect(await result).toBe(0)
    expect(sentCommands(ARM)).toHaveLength(1)
    expect(acks).toEqual([{ command: ARM, result: 5, progress: 40 }])
  })

  it('give -1 60 s after the last IN_PROGRESS', async () => {
    const { service, acks } = startWorld()
    const result = service.sendArmDisarm(true)
    ack(ARM, 5)
    vi.advanceTimersByTime(20000)
    ack(ARM, 5, { progress: 80 })
    vi.advanceTimersByTime(59999)
    expect(await state(result)).toBe('pending')
    vi.advanceTimersByTime(1)
    expect(await result).toBe(MAV_RESULT_TIMEOUT)
    expect(acks.map((a) => a.result)).toEqual([5, 5, -1])
  })

  it('honour the time-out options', async () => {
    const { service } = startWorld()
    const result = service._sendCommandAck(ARM, 1, 0, 0, 0, 0, 0, 0, { timeoutMs: 500, retries: 0 })
    vi.advanceTimersByTime(500)
    expect(await result).toBe(MAV_RESULT_TIMEOUT)
    expect(sentCommands(ARM)).toHaveLength(1)
  })

  it.each([
    [0, []],
    [2, [{ command: ARM, result: 2, progress: 0 }]],
    [4, [{ command: ARM, result: 4, progress: 0 }]],
  ])('resolve with the final result %i; only a result other than ACCEPTED reaches the listeners', async (result, events) => {
    const { service, acks } = startWorld()
    const pending = service.sendArmDisarm(true)
    ack(ARM, result)
    expect(await pending).toBe(result)
    expect(acks).toEqual(events)
    vi.advanceTimersByTime(10000)
    expect(sentCommands(ARM)).toHaveLength(1)
  })

  it('of one id are one at a time: a second supersedes the first with -2', async () => {
    const { service, acks } = startWorld()
    const first = service.sendArmDisarm(true)
    vi.advanceTimersByTime(100)
    const second = service.sendArmDisarm(false)
    expect(await first).toBe(MAV_RESULT_CANCELED)
    // The first wait's timers are gone: only the second resends, on its own schedule.
    vi.advanceTimersByTime(1950)
    expect(sentCommands(ARM).map((m) => m.param1)).toEqual([1, 0])
    vi.advanceTimersByTime(50)
    expect(sentCommands(ARM).map((m) => m.param1)).toEqual([1, 0, 0])
    ack(ARM, 0)
    expect(await second).toBe(0)
    expect(acks).toEqual([])
  })

  it('of different ids wait independently', async () => {
    const { service } = startWorld()
    const arm = service.sendArmDisarm(true)
    const takeoff = service.sendTakeoff(10)
    ack(22, 4)
    expect(await takeoff).toBe(4)
    expect(await state(arm)).toBe('pending')
    ack(ARM, 0)
    expect(await arm).toBe(0)
  })

  it.each([
    ['another vehicle', false, { sys: 8, comp: 1 }, {}],
    ['another component of the vehicle', false, { sys: 7, comp: 154 }, {}],
    ['the vehicle, addressed to another station', false, VEHICLE, { target_system: 255, target_component: 191 }],
    ['the vehicle, addressed to another system', false, VEHICLE, { target_system: 254, target_component: 190 }],
    ['the vehicle, addressed to us', true, VEHICLE, { target_system: 255, target_component: 190 }],
    ['the vehicle, without addressing', true, VEHICLE, {}],
  ])('an acknowledgement from %s settles the command: %s', async (_, settles, from, addressing) => {
    const { service, link } = startWorld()
    link.feed('HEARTBEAT', HEARTBEAT, { sys: 8, comp: 1 })
    const result = service.sendArmDisarm(true)
    ack(ARM, 0, addressing, from)
    expect(await state(result)).toBe(settles ? 0 : 'pending')
    if (!settles) {
      ack(ARM, 2)
      expect(await result).toBe(2)
    }
  })

  it('tell the listeners nothing of an acknowledgement addressed to another station', () => {
    const { acks } = startWorld()
    ack(ARM, 2, { target_system: 255, target_component: 191 })
    ack(ARM, 2, { target_system: 255, target_component: 190 })
    expect(acks).toEqual([{ command: ARM, result: 2, progress: 0 }])
  })

  it('are all cancelled with -2 when the service stops, without listener events or resends', async () => {
    const { service, link, acks } = startWorld()
    const arm = service.sendArmDisarm(true)
    const reboot = service.rebootFC()
    service.stop()
    expect(await arm).toBe(MAV_RESULT_CANCELED)
    expect(await reboot).toBe(MAV_RESULT_CANCELED)
    vi.advanceTimersByTime(10000)
    expect(link.messages()).toHaveLength(2)
    expect(acks).toEqual([])
  })

  it('run the pre-arm checks after emptying the pre-arm list', () => {
    const { service, vehicles, link } = startWorld()
    const telemetry = vehicles.activeDevice.telemetry
    telemetry.apply({ prearmErrors: ['GPS: no fix'] })
    service.sendRunPrearmChecks()
    expect(telemetry.prearmErrors).toEqual([])
    expect(link.messages()[0]).toMatchObject({ command: 401 })
  })
})

describe('useRebootWait', () => {
  // The vehicle's heartbeat every second while `alive`, with the given system state.
  function vehicleHeartbeats() {
    const vehicle = { alive: true, systemStatus: 4 }
    setInterval(() => vehicle.alive && world.link.feed('HEARTBEAT', { ...HEARTBEAT, system_status: vehicle.systemStatus }), 1000)
    return vehicle
  }

  function startReboot() {
    startWorld()
    const connection = reactive({ status: 'connected' })
    const wait = useRebootWait({ service: world.service, connection, telemetry: useTelemetryStore() })
    const phases = []
    watch(wait.phase, (p) => phases.push(p), { flush: 'sync' })
    const onComplete = vi.fn()
    const vehicle = vehicleHeartbeats()
    wait.startReboot({ onComplete })
    return { wait, phases, onComplete, vehicle, connection }
  }

  it('follows the acknowledgement, the loss of the vehicle and its return', async () => {
    const { wait, phases, onComplete, vehicle } = startReboot()
    expect(sentCommands(REBOOT)).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(100)
    ack(REBOOT, 0)
    await vi.advanceTimersByTimeAsync(1000)
    expect(wait.isRebooting.value).toBe(true)
    vehicle.alive = false
    // Last heartbeat at 1000 ms; more than 3 s without one is a loss.
    await vi.advanceTimersByTimeAsync(2900)
    expect(wait.phase.value).toBe('waiting_loss')
    await vi.advanceTimersByTimeAsync(1000)
    expect(wait.phase.value).toBe('waiting_resume')
    vehicle.systemStatus = 3
    await vi.advanceTimersByTimeAsync(4000)
    expect(onComplete).not.toHaveBeenCalled()
    vehicle.alive = true
    await vi.advanceTimersByTimeAsync(2000)
    expect(phases).toEqual(['waiting_ack', 'waiting_loss', 'waiting_resume', 'completed'])
    await vi.advanceTimersByTimeAsync(60000)
    expect(onComplete).toHaveBeenCalledTimes(1)
    expect(wait.phase.value).toBe('completed')
    expect(wait.isRebooting.value).toBe(false)
  })

  it('waits for a vehicle that comes back still booting until it reports standby', async () => {
    const { wait, onComplete, vehicle, connection } = startReboot()
    ack(REBOOT, 0)
    await vi.advanceTimersByTimeAsync(0)
    connection.status = 'connecting'
    expect(wait.phase.value).toBe('waiting_resume')
    vehicle.systemStatus = 1
    await vi.advanceTimersByTimeAsync(10000)
    expect(onComplete).not.toHaveBeenCalled()
    vehicle.systemStatus = 3
    await vi.advanceTimersByTimeAsync(1600)
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['the vehicle never comes back', false],
    ['the heartbeats never stop', true],
  ])('gives up 60 s after the acknowledgement when %s', async (_, keepsBeating) => {
    const { wait, onComplete, vehicle } = startReboot()
    await vi.advanceTimersByTimeAsync(1000)
    ack(REBOOT, 0)
    vehicle.alive = keepsBeating
    await vi.advanceTimersByTimeAsync(59999)
    expect(wait.isRebooting.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(wait.phase.value).toBe('timed_out')
    vehicle.alive = true
    await vi.advanceTimersByTimeAsync(10000)
    expect(wait.phase.value).toBe('timed_out')
    expect(onComplete).not.toHaveBeenCalled()
  })

  it.each([
    ['no acknowledgement', null, 6000, 'timed_out'],
    ['a refusal', 4, 0, 'idle'],
  ])('ends after %s', async (_, result, wait_ms, phase) => {
    const { wait, onComplete } = startReboot()
    if (result !== null) ack(REBOOT, result)
    await vi.advanceTimersByTimeAsync(wait_ms)
    expect(wait.phase.value).toBe(phase)
    await vi.advanceTimersByTimeAsync(70000)
    expect(wait.phase.value).toBe(phase)
    expect(onComplete).not.toHaveBeenCalled()
  })

  it('a second start is not undone by the first one being superseded', async () => {
    const { wait } = startReboot()
    const onComplete = vi.fn()
    wait.startReboot({ onComplete })
    await vi.advanceTimersByTimeAsync(0)
    expect(wait.phase.value).toBe('waiting_ack')
    ack(REBOOT, 0)
    await vi.advanceTimersByTimeAsync(0)
    expect(wait.phase.value).toBe('waiting_loss')
  })

  it('cancel stops everything and forgets the callback', async () => {
    const { wait, onComplete, vehicle, connection } = startReboot()
    ack(REBOOT, 0)
    await vi.advanceTimersByTimeAsync(0)
    connection.status = 'disconnected'
    wait.cancel()
    expect(wait.phase.value).toBe('idle')
    vehicle.systemStatus = 3
    await vi.advanceTimersByTimeAsync(70000)
    expect(wait.phase.value).toBe('idle')
    expect(onComplete).not.toHaveBeenCalled()
  })
})
