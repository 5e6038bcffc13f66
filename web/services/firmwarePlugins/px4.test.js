import { describe, expect, it } from 'vitest'
import { getFlightModeKey } from '../telemetryHandler.js'
import { createPx4Plugin, PX4_BOARD_ROTATIONS } from './px4.js'
import { fakeMavlinkService } from './fakeMavlinkService.js'
import { resolveQuickModes } from './shared.js'

// Commands with a position, as the mission model would define them (82: a spline waypoint).
const getCommandDef = (command) => ({ id: command, hasLocation: [16, 17, 19, 21, 22, 31, 82, 84, 85].includes(command) })
const plugin = createPx4Plugin({ getCommandDef })
const protocol = plugin.missionProtocol

const MESSAGE_INTERVALS = [
  [0, 1000000], [1, 500000], [147, 500000], [24, 500000], [30, 100000], [33, 250000],
  [74, 250000], [65, 500000], [36, 500000], [242, 2000000], [245, 1000000],
]
const INTERVAL_COMMANDS = Array(MESSAGE_INTERVALS.length).fill('_sendCommand')
const intervalsSent = (service) => service._sendCommand.mock.calls.map(([command, id, us]) => [command, id, us])

describe('PX4 plugin: starting the exchange', () => {
  it('init requests the autopilot version and the parameters, then sets the eleven message intervals', () => {
    const service = fakeMavlinkService()
    plugin.init(service, { autopilot: 12, type: 2 })
    expect(service.log).toEqual(['requestAutopilotVersion', 'requestParamList', ...INTERVAL_COMMANDS])
    expect(intervalsSent(service)).toEqual(MESSAGE_INTERVALS.map(([id, us]) => [511, id, us]))
    expect(service.sent).toEqual([])
    expect(service.requestHomePosition).not.toHaveBeenCalled()
  })

  it('resumeStreams sets the message intervals again and nothing else', () => {
    const service = fakeMavlinkService()
    plugin.resumeStreams(service)
    expect(service.log).toEqual(INTERVAL_COMMANDS)
    expect(intervalsSent(service)).toEqual(MESSAGE_INTERVALS.map(([id, us]) => [511, id, us]))
  })

  it('reads parameters with PARAM_REQUEST_LIST, drives the joystick with MANUAL_CONTROL, loads PX4 metadata', () => {
    expect(plugin).toMatchObject({ useMavFtpParams: false, joystickProtocol: 'manual_control' })
    for (const family of ['copter', 'plane', 'rover', 'sub', 'tracker', undefined]) expect(plugin.paramMetaKey(family)).toBe('PX4')
  })
})

describe('PX4 plugin: flight modes', () => {
  const EVERYWHERE = ['manual', 'posCtl', 'offboard', 'autoLoiter', 'autoMission', 'rtl']
  const ALL_MODES = ['manual', 'stabilized', 'altCtl', 'posCtl', 'acro', 'offboard', 'autoTakeoff', 'autoLoiter', 'autoMission', 'rtl', 'autoLand']

  it.each([
    ['copter', ALL_MODES],
    ['plane', ALL_MODES],
    ['sub', ALL_MODES],
    ['rover', EVERYWHERE],
    ['tracker', EVERYWHERE],
  ])('%s modes', (family, keys) => {
    const modes = plugin.getModesForFamily(family)
    expect(modes.map((m) => m.key)).toEqual(keys)
    for (const m of modes) {
      expect(m.id).toBe(m.customMode)
      expect(getFlightModeKey(12, family, m.customMode)).toBe(m.key)
    }
  })

  it.each([
    ['manual', 65536],
    ['stabilized', 458752],
    ['autoTakeoff', 4 * 65536 + 2 * 16777216],
    ['autoMission', 67371008],
    ['autoLand', 4 * 65536 + 6 * 16777216],
  ])('%s has custom mode %i', (key, customMode) => {
    expect(plugin.getModesForFamily('copter').find((m) => m.key === key).customMode).toBe(customMode)
  })

  it.each([
    ['copter', 'stabilized outline, posCtl blue, autoLoiter blue, rtl warning, autoLand danger, autoMission accent'],
    ['plane', 'manual outline, posCtl blue, autoLoiter blue, rtl warning, autoMission accent'],
    ['rover', 'manual outline, posCtl blue, autoLoiter blue, rtl warning, autoMission accent'],
    ['sub', 'stabilized outline, altCtl blue, posCtl blue, autoMission accent'],
    ['tracker', ''],
  ])('quick modes of %s: %s', (family, expected) => {
    const quick = plugin.getQuickModesForFamily(family)
    expect(quick.map((m) => `${m.key} ${m.color}`).join(', ')).toBe(expected)
    const modes = plugin.getModesForFamily(family)
    for (const m of quick) expect(m.id).toBe(modes.find((mode) => mode.key === m.key).customMode)
  })

  it('drops a quick-mode key the family has no mode for', () => {
    expect(resolveQuickModes([['acro', 'blue'], ['rtl', 'warning']], plugin.getModesForFamily('rover'))).toEqual([
      { key: 'rtl', id: 84148224, color: 'warning' },
    ])
  })

  it.each([
    [{ customMode: 67371008 }, 67371008],
    [{ mainMode: 4, subMode: 4 }, 67371008],
    [{ mainMode: 3 }, 196608],
    [{ mainMode: 4, subMode: 200 }, 4 * 65536 + 200 * 16777216],
    [{ mainMode: 260, subMode: 261 }, 4 * 65536 + 5 * 16777216],
    [{ customMode: 196608, mainMode: 4, subMode: 4 }, 196608],
  ])('encodeSetMode(%o) sets custom mode %i', (choice, customMode) => {
    expect(plugin.encodeSetMode(choice)).toEqual({ base_mode: 1, custom_mode: customMode })
  })

  it.each([[{}], [undefined], [{ subMode: 4 }]])('encodeSetMode(%o) names no mode', (choice) => {
    expect(plugin.encodeSetMode(choice)).toBeNull()
  })
})

describe('PX4 calibration adapter', () => {
  const adapter = plugin.getCalibrationAdapter()

  it('has no motor-interference or interactive compass calibration', () => {
    expect(adapter.id).toBe('px4')
    expect(adapter.capabilities).toEqual({
      compass: true, accel: true, level: true, baro: true, gyro: true, battery: true,
      compassMot: false, esc: true, airspeed: true, interactiveMagCal: false,
    })
  })

  it('offers the 26 board rotations and no other lists', () => {
    expect(adapter.compassOrientations).toBe(PX4_BOARD_ROTATIONS)
    expect(PX4_BOARD_ROTATIONS.map((r) => r.value)).toEqual([...Array(26).keys()])
    expect([0, 12, 19, 24, 25].map((i) => PX4_BOARD_ROTATIONS[i].label)).toEqual(['None', 'Pitch180', 'Roll90Yaw135', 'Pitch90', 'Pitch270'])
    for (const key of ['pwmTypes', 'arspdTypes', 'arspdPins', 'calFitness', 'battMonitorTypes', 'battSensorPresets']) expect(adapter[key]).toEqual([])
  })

  it.each([[0, 'SENS_BOARD_ROT'], [1, null], [2, null]])('compass %i is oriented by %s', (index, name) => {
    expect(adapter.compassOrientParam(index)).toBe(name)
  })

  // Calibration commands go out once: a resent start would restart the vehicle's run.
  const once = expect.objectContaining({ retries: 0 })

  it.each([
    ['startCompassCal', [241, 0, 1, 0, 0, 0, 0, 0, once]],
    ['cancelCompassCal', [241, 0, 0, 0, 0, 0, 0, 0, once]],
    ['startEscCal', [241, 0, 0, 0, 0, 0, 0, 1, once]],
    ['cancelEscCal', [241, 0, 0, 0, 0, 0, 0, 0, once]],
    ['startAirspeedCal', [241, 0, 0, 0, 0, 0, 1, 0, once]],
  ])('%s is a tracked PREFLIGHT_CALIBRATION %o sent once, resolving with its result', async (operation, command) => {
    const service = fakeMavlinkService({ result: 2 })
    await expect(adapter[operation](service, {})).resolves.toBe(2)
    expect(service._sendCommandAck.mock.calls).toEqual([command])
  })

  it('accepts a compass calibration at once without sending anything', async () => {
    const service = fakeMavlinkService({ result: 4 })
    await expect(adapter.acceptCompassCal(service)).resolves.toBe(0)
    expect(service.log).toEqual([])
  })
})

describe('PX4 mission commands', () => {
  const BASE = [16, 17, 19, 20, 31, 93, 115, 177, 178, 179, 183, 187, 189, 195, 196, 197, 203, 204, 205, 206, 211, 530, 2000, 2001, 2500, 2501]
  const sorted = (list) => [...list].sort((a, b) => a - b)

  it.each([
    ['copter', [...BASE, 21, 22]],
    ['plane', [...BASE, 21, 22, 84, 85, 3000]],
    ['rover', BASE],
    ['sub', BASE],
  ])('%s', (family, commands) => {
    expect(sorted(plugin.supportedMissionCommands(family))).toEqual(sorted(commands))
  })
})

describe('PX4 mission protocol', () => {
  const item = (command, frame, extra = {}) => ({
    frame, command, autocontinue: 1, param1: 0, param2: 0, param3: 0, param4: 0, lat: 0, lng: 0, alt: 0, ...extra,
  })

  it('has no home item and uploads just the items after an empty preflight', async () => {
    const service = fakeMavlinkService()
    expect(protocol.hasHomeAtSeqZero).toBe(false)
    expect(protocol.uploadCount({ items: [item(16, 3), item(20, 2)], home: { lat: 1, lng: 2 } })).toBe(2)
    await protocol.preflight(service, { home: { lat: 1, lng: 2, alt: 3 }, isCancelled: () => false })
    expect(service.log).toEqual([])
  })

  // Validation cases carry a position unless they are about its absence.
  const placed = (command, frame, extra = {}) => item(command, frame, { lat: 47.4, lng: 8.5, ...extra })

  it.each([
    ['a waypoint in GLOBAL_RELATIVE_ALT', placed(16, 3), null],
    ['a waypoint in GLOBAL', placed(16, 0), null],
    ['a waypoint in GLOBAL_RELATIVE_ALT_INT', placed(16, 6), null],
    ['a waypoint in GLOBAL_TERRAIN_ALT', placed(16, 10), 'PX4 rejects seq 1 (cmd=16, frame=GLOBAL_TERRAIN_ALT): unsupported frame (allowed: GLOBAL, GLOBAL_RELATIVE_ALT, MISSION)'],
    ['a waypoint in frame 4', placed(16, 4), 'PX4 rejects seq 1 (cmd=16, frame=frame 4): unsupported frame (allowed: GLOBAL, GLOBAL_RELATIVE_ALT, MISSION)'],
    ['DO_CHANGE_SPEED drawn in GLOBAL_RELATIVE_ALT goes in MISSION', item(178, 3), null],
    ['an unpositioned command PX4 does not know', item(183, 3), 'PX4 rejects seq 1 (cmd=183, frame=MISSION): command not in PX4\'s whitelist for this frame'],
    ['a positioned command PX4 does not know', placed(82, 5), 'PX4 rejects seq 1 (cmd=82, frame=GLOBAL_INT): command not in PX4\'s whitelist for this frame'],
    ['a waypoint without a position', item(16, 3), 'PX4 rejects seq 1 (cmd=16, frame=GLOBAL_RELATIVE_ALT): no position set'],
    ['a takeoff on the equator', placed(22, 3, { lat: 0 }), null],
    ['a landing on the prime meridian', placed(21, 3, { lng: 0 }), null],
  ])('validateUpload: %s', (_, given, problem) => {
    expect(protocol.validateUpload({ items: [given] })).toEqual(problem ? [problem] : [])
  })

  it('reports every refused item with its editor number', () => {
    const items = [placed(16, 3), placed(16, 11), placed(22, 3), placed(16, 10), item(16, 3)]
    expect(protocol.validateUpload({ items })).toEqual([
      'PX4 rejects seq 2 (cmd=16, frame=GLOBAL_TERRAIN_ALT_INT): unsupported frame (allowed: GLOBAL, GLOBAL_RELATIVE_ALT, MISSION)',
      'PX4 rejects seq 4 (cmd=16, frame=GLOBAL_TERRAIN_ALT): unsupported frame (allowed: GLOBAL, GLOBAL_RELATIVE_ALT, MISSION)',
      'PX4 rejects seq 5 (cmd=16, frame=GLOBAL_RELATIVE_ALT): no position set',
    ])
  })

  it('cannot tell a missing position without the command definitions', () => {
    expect(createPx4Plugin().missionProtocol.validateUpload({ items: [item(16, 3)] })).toEqual([])
  })

  const mission = {
    items: [
      item(22, 3, { seq: 1, alt: 20, lat: 47.123456789, lng: 8.5 }),
      item(16, 3, { seq: 2, param4: 45, lat: -33.9, lng: 151.2, alt: 50, autocontinue: 0 }),
      item(177, 3, { seq: 3, param1: 3, param2: 2 }),
      item(177, 2, { seq: 4, param1: 0 }),
    ],
    home: { lat: 1, lng: 2, alt: 3 },
  }

  it.each([
    ['the first item, marked current', 0,
      { seq: 0, frame: 3, command: 22, current: 1, autocontinue: 1, param1: 0, param2: 0, param3: 0, param4: 0, x: 471234568, y: 85000000, z: 20 }],
    ['a waypoint', 1,
      { seq: 1, frame: 3, command: 16, current: 0, autocontinue: 0, param1: 0, param2: 0, param3: 0, param4: 45, x: -339000000, y: 1512000000, z: 50 }],
    ['DO_JUMP to editor item 3 targets PX4 item 2, in the MISSION frame', 2,
      { seq: 2, frame: 2, command: 177, current: 0, autocontinue: 1, param1: 2, param2: 2, param3: 0, param4: 0, x: 0, y: 0, z: 0 }],
    ['DO_JUMP to item 0 stays at 0', 3,
      { seq: 3, frame: 2, command: 177, current: 0, autocontinue: 1, param1: 0, param2: 0, param3: 0, param4: 0, x: 0, y: 0, z: 0 }],
    ['nothing past the end', 4, null],
  ])('buildUploadItem: %s', (_, seq, expected) => {
    expect(protocol.buildUploadItem(mission, seq)).toEqual(expected)
  })

  it('keeps the item frames when no command definitions are at hand', () => {
    const bare = createPx4Plugin().missionProtocol
    expect(bare.buildUploadItem({ items: [item(178, 3)] }, 0).frame).toBe(3)
  })

  it('applyDownload numbers from 1, restores DO_JUMP targets and leaves the home alone', () => {
    const rows = [
      { seq: 0, command: 16, frame: 3, param1: 0, lat: 1, lng: 2, alt: 10, autocontinue: 1 },
      undefined,
      { seq: 2, command: 177, frame: 2, param1: 2, param2: 1, lat: 0, lng: 0, alt: 0, autocontinue: 1 },
    ]
    expect(protocol.applyDownload(rows)).toEqual({
      items: [
        { seq: 1, command: 16, frame: 3, param1: 0, lat: 1, lng: 2, alt: 10, autocontinue: 1 },
        { seq: 3, command: 177, frame: 2, param1: 3, param2: 1, lat: 0, lng: 0, alt: 0, autocontinue: 1 },
      ],
      home: null,
    })
  })

  it('a DO_JUMP to item 3 survives an upload and a download', () => {
    const sent = protocol.buildUploadItem({ items: [item(177, 2, { param1: 3 })] }, 0)
    expect(sent.param1).toBe(2)
    const row = { seq: sent.seq, command: sent.command, frame: sent.frame, param1: sent.param1, lat: 0, lng: 0, alt: 0 }
    expect(protocol.applyDownload([row]).items[0]).toMatchObject({ seq: 1, param1: 3 })
  })
})

it('describes the PX4 build bucket as a static board list', () => {
  const source = plugin.firmwareSource
  expect(source).toMatchObject({
    supported: true,
    type: 'static-board-list',
    label: 'px4-travis.s3.amazonaws.com',
    versionTypes: { stable: 'stable', beta: 'beta', dev: 'master' },
  })
  expect(source.versionUrlTemplate).toMatch(/^https:\/\/px4-travis\.s3\.amazonaws\.com\/Firmware\/\{slug\}\/\{platform\}\.px4$/)
  expect(source.homepageUrl).toMatch(/^https:\/\//)
  expect(source.boards.map((b) => b.boardId)).toEqual([9, 255, 11, 50, 51, 52, 56, 53, 54, 35])
  expect(source.boards.every((b) => b.platform.startsWith('px4_fmu-v') && b.platform.endsWith('_default'))).toBe(true)
  expect(source.boards[1]).toEqual({ boardId: 255, platform: 'px4_fmu-v3_default', brandName: 'Pixhawk FMUv3 / Cube' })
})
