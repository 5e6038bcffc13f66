import { afterEach, describe, expect, it, vi } from 'vitest'
import { getFlightModeKey, getFlightModesForFamily } from '../telemetryHandler.js'
import { createArduPilotPlugin } from './ardupilot.js'
import { fakeMavlinkService } from './fakeMavlinkService.js'

const plugin = createArduPilotPlugin()
const protocol = plugin.missionProtocol
const STREAMS = Array(7).fill('REQUEST_DATA_STREAM')

afterEach(() => vi.restoreAllMocks())

describe('ArduPilot plugin: starting the exchange', () => {
  it('init requests the streams, the autopilot version, the parameters and the home position, in this order', () => {
    const service = fakeMavlinkService()
    plugin.init(service, { autopilot: 3, type: 1 })
    expect(service.log).toEqual([...STREAMS, 'requestAutopilotVersion', 'requestParamList', 'requestHomePosition'])
  })

  it('resumeStreams requests the stream groups again and nothing else', () => {
    const service = fakeMavlinkService()
    plugin.resumeStreams(service)
    expect(service.log).toEqual(STREAMS)
  })

  it('reads parameters over MAVLink FTP and drives the joystick with RC override', () => {
    expect(plugin).toMatchObject({ useMavFtpParams: true, joystickProtocol: 'rc_override' })
    expect(plugin.supportedMissionCommands).toBeUndefined()
  })

  it.each([
    ['copter', 'ArduCopter2'],
    ['plane', 'ArduPlane'],
    ['rover', 'ArduRover'],
    ['sub', 'ArduSub'],
    ['tracker', 'ArduTracker'],
    ['blimp', 'ArduCopter2'],
    [undefined, 'ArduCopter2'],
  ])('parameter metadata of %s is %s', (family, key) => {
    expect(plugin.paramMetaKey(family)).toBe(key)
  })
})

describe('ArduPilot plugin: flight modes', () => {
  it.each(['copter', 'plane', 'rover', 'sub'])('offers the %s mode table of the telemetry handler', (family) => {
    expect(plugin.getModesForFamily(family)).toEqual(getFlightModesForFamily(family))
  })

  it.each([
    ['copter', 'stabilize 0 outline, loiter 5 blue, rtl 6 warning, land 9 danger, auto 3 accent, guided 4 blue'],
    ['plane', 'manual 0 outline, fbwA 5 blue, loiter 12 blue, rtl 11 warning, auto 10 accent, guided 15 blue'],
    ['rover', 'manual 0 outline, hold 4 blue, rtl 11 warning, auto 10 accent, guided 15 blue'],
    ['sub', 'stabilize 0 outline, altHold 2 blue, posHold 16 blue, auto 3 accent'],
    ['tracker', ''],
  ])('quick modes of %s: %s', (family, expected) => {
    const text = plugin.getQuickModesForFamily(family).map((m) => `${m.key} ${m.id} ${m.color}`).join(', ')
    expect(text).toBe(expected)
    for (const m of plugin.getQuickModesForFamily(family)) expect(getFlightModeKey(3, family, m.id)).toBe(m.key)
  })

  it.each([
    [{ modeId: 5 }, { base_mode: 1, custom_mode: 5 }],
    [{ modeId: 0 }, { base_mode: 1, custom_mode: 0 }],
    [{ modeId: -1 }, { base_mode: 1, custom_mode: 4294967295 }],
    [{}, null],
    [undefined, null],
    [{ modeId: Number.NaN }, null],
  ])('encodeSetMode(%o) -> %o', (choice, encoded) => {
    expect(plugin.encodeSetMode(choice)).toEqual(encoded)
  })
})

describe('ArduPilot calibration adapter', () => {
  const adapter = plugin.getCalibrationAdapter()

  it('offers every calibration, the interactive compass calibrator included, but no airspeed command', () => {
    expect(adapter.id).toBe('ardupilot')
    expect(Object.values(adapter.capabilities)).toEqual(Array(10).fill(true))
    expect(Object.keys(adapter.capabilities).sort()).toEqual(
      ['accel', 'airspeed', 'baro', 'battery', 'compass', 'compassMot', 'esc', 'gyro', 'interactiveMagCal', 'level'])
    expect(adapter.startAirspeedCal).toBeUndefined()
  })

  it('hands the calibration tables it was given to the pages unchanged', () => {
    const tables = Object.fromEntries(
      ['compassOrientations', 'pwmTypes', 'arspdTypes', 'arspdPins', 'calFitness', 'battMonitorTypes', 'battSensorPresets'].map((k) => [k, [{ k }]]))
    const given = createArduPilotPlugin({ calibrationTables: tables }).getCalibrationAdapter()
    for (const [key, list] of Object.entries(tables)) expect(given[key]).toBe(list)
  })

  it.each([
    [0, 'COMPASS_ORIENT'],
    [1, 'COMPASS_ORIENT2'],
    [2, 'COMPASS_ORIENT3'],
  ])('compass %i is oriented by %s', (index, name) => {
    expect(adapter.compassOrientParam(index)).toBe(name)
  })

  // Calibration commands go out once: a resent start would restart the vehicle's run.
  const once = expect.objectContaining({ retries: 0 })

  it.each([
    ['startCompassCal', [], [42424, 0, 1, 1, 0, 0, 0, 0, once]],
    ['startCompassCal', [{ autosave: 0 }], [42424, 0, 1, 0, 0, 0, 0, 0, once]],
    ['acceptCompassCal', [], [42425, 0, 0, 1, 0, 0, 0, 0, once]],
    ['cancelCompassCal', [], [42426, 0, 0, 1, 0, 0, 0, 0, once]],
  ])('%s%o is a tracked COMMAND_LONG %o sent once, resolving with its result', async (operation, args, command) => {
    const service = fakeMavlinkService({ result: 4 })
    await expect(adapter[operation](service, ...args)).resolves.toBe(4)
    expect(service._sendCommandAck.mock.calls).toEqual([command])
  })

  // The vehicle's echo of the value is the only success; a write it refuses or never answers fails.
  it.each([
    ['startEscCal', 3, 'resolves', 3],
    ['cancelEscCal', 0, 'resolves', 0],
    ['startEscCal', 3, 'rejects', new Error('PARAM_SET timeout: ESC_CALIBRATION')],
  ])('%s writes ESC_CALIBRATION = %i once and %s with the write', async (operation, value, settles, outcome) => {
    const service = fakeMavlinkService()
    service.sendParamSetAck = vi.fn(() => (settles === 'resolves' ? Promise.resolve(outcome) : Promise.reject(outcome)))
    if (settles === 'resolves') await expect(adapter[operation](service)).resolves.toBe(outcome)
    else await expect(adapter[operation](service)).rejects.toBe(outcome)
    expect(service.sendParamSetAck.mock.calls).toEqual([['ESC_CALIBRATION', value, expect.any(Number), once]])
    expect(service.sendParamSet).not.toHaveBeenCalled()
    expect(service._sendCommandAck).not.toHaveBeenCalled()
  })
})

describe('ArduPilot mission protocol', () => {
  const home = { lat: 47.123456789, lng: -122.987654321, alt: 12.5 }
  const items = [
    { seq: 1, frame: 3, command: 16, autocontinue: 1, param1: 2, param2: 0, param3: 0, param4: 90, lat: 47.1, lng: -122.9, alt: 30 },
    { seq: 2, frame: 2, command: 177, autocontinue: 0, param1: 1, param2: 3, param3: 0, param4: 0, lat: 0, lng: 0, alt: 0 },
  ]
  const HOME_ROW = { seq: 0, frame: 0, command: 16, current: 1, autocontinue: 1, param1: 0, param2: 0, param3: 0, param4: 0 }

  it('keeps the home position in item 0 and validates nothing', () => {
    expect(protocol.hasHomeAtSeqZero).toBe(true)
    expect(protocol.validateUpload({ items, home })).toEqual([])
  })

  it('uploads the items after a home item', () => {
    expect(protocol.uploadCount({ items, home })).toBe(3)
    expect(protocol.uploadCount({ items: [], home: null })).toBe(1)
  })

  it.each([
    ['the home item', { items, home }, 0, { ...HOME_ROW, x: 471234568, y: -1229876543, z: 12.5 }],
    ['a home item at 0, 0 without a home', { items, home: null }, 0, { ...HOME_ROW, x: 0, y: 0, z: 0 }],
    ['a home item without altitude', { items, home: { lat: 1, lng: 2 } }, 0, { ...HOME_ROW, x: 10000000, y: 20000000, z: 0 }],
    ['the first editor item', { items, home }, 1,
      { seq: 1, frame: 3, command: 16, current: 0, autocontinue: 1, param1: 2, param2: 0, param3: 0, param4: 90, x: 471000000, y: -1229000000, z: 30 }],
    ['DO_JUMP with its target unchanged', { items, home }, 2,
      { seq: 2, frame: 2, command: 177, current: 0, autocontinue: 0, param1: 1, param2: 3, param3: 0, param4: 0, x: 0, y: 0, z: 0 }],
    ['nothing past the end', { items, home }, 3, null],
  ])('buildUploadItem: %s', (_, mission, seq, expected) => {
    expect(protocol.buildUploadItem(mission, seq)).toEqual(expected)
  })

  it.each([
    ['row 0 becomes the home', [{ seq: 0, lat: 1.5, lng: 2.5, alt: 100 }, items[0], items[1]], { items, home: { lat: 1.5, lng: 2.5, alt: 100 } }],
    ['a home at 0, 0 is no home', [{ seq: 0, lat: 0, lng: 0, alt: 5 }, items[0]], { items: [items[0]], home: null }],
    ['a home on the equator is kept', [{ seq: 0, lat: 0, lng: 30, alt: 5 }], { items: [], home: { lat: 0, lng: 30, alt: 5 } }],
    ['empty slots are skipped', [undefined, items[0], null, items[1]], { items, home: null }],
    ['an empty list', [], { items: [], home: null }],
  ])('applyDownload: %s', (_, rows, expected) => {
    expect(protocol.applyDownload(rows)).toEqual(expected)
  })

  it.each([
    ['no home', null, 0, false, null, false],
    ['a home at 0, 0', { lat: 0, lng: 0, alt: 3 }, 0, false, null, false],
    ['an accepted home', home, 0, false, [false, home.lat, home.lng, 12.5], false],
    ['a home in progress', home, 5, false, [false, home.lat, home.lng, 12.5], false],
    ['a home without altitude', { lat: 1, lng: 2 }, 0, false, [false, 1, 2, 0], false],
    ['a refused home', home, 4, false, [false, home.lat, home.lng, 12.5], true],
    ['a timed-out home', home, -1, false, [false, home.lat, home.lng, 12.5], true],
    ['a refused home of a cancelled upload', home, 4, true, [false, home.lat, home.lng, 12.5], false],
  ])('preflight with %s', async (_, givenHome, result, cancelled, setHome, warns) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const service = fakeMavlinkService({ result })
    await expect(protocol.preflight(service, { home: givenHome, isCancelled: () => cancelled })).resolves.toBeUndefined()
    expect(service.sendSetHome.mock.calls).toEqual(setHome ? [setHome] : [])
    expect(warn.mock.calls).toEqual(warns ? [[`[mission/ardupilot] DO_SET_HOME returned ${result}, continuing upload`]] : [])
  })

  it('asks whether the upload was cancelled only after the vehicle answered', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    let cancelled = false
    const service = fakeMavlinkService()
    service.sendSetHome = vi.fn(() => Promise.resolve().then(() => {
      cancelled = true
      return 2
    }))
    await protocol.preflight(service, { home, isCancelled: () => cancelled })
    expect(console.warn).not.toHaveBeenCalled()
  })
})

it('names ArduPilot\'s public firmware server as its firmware source', () => {
  expect(plugin.firmwareSource).toEqual({ supported: true, label: 'firmware.ardupilot.org', homepageUrl: 'https://firmware.ardupilot.org/' })
})
