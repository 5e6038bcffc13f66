import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BUILTIN_BOUNDS } from './mavlink/paramPck.js'
import {
  CONFIG_FIRMWARE_TYPES, configTypeLabel, createParamMetaService, detectFirmwareKey, isArduPilotConfigType, isVersionBelow,
  normalizeConfigType, paramMetaService, parseFirmwareVersion, PARAM_META_KEYS,
} from './paramMetaService.js'

const COPTER = { RTL_ALT: { n: 'Return altitude', d: 'Height to climb to before returning.', u: 'cm', r: [200, 300000], i: 1 } }
const PLANE = { RTL_ALT: { n: 'Plane return altitude', d: 'Plane text.' }, TRIM_ARSPD_CM: { n: 'Cruise airspeed', d: 'x' } }
const ZH = { RTL_ALT: { n: '返航高度', d: '返航前爬升到的高度。' } }

// Loaders that answer when told to: each call gets its own deferred result.
function deferredLoaders(tables) {
  const calls = []
  const loaders = Object.fromEntries(Object.entries(tables).map(([key, table]) => [key, vi.fn(() => new Promise((resolve, reject) => {
    calls.push({ key, resolve: () => resolve({ default: table }), reject })
  }))]))
  return { loaders, calls }
}

const fixture = (overrides = {}) => createParamMetaService({
  loaders: { ArduCopter2: async () => ({ default: COPTER }), ArduPlane: async () => ({ default: PLANE }) },
  loadZh: async () => ({ default: ZH }),
  language: () => 'en',
  ...overrides,
})

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}))
afterEach(() => vi.restoreAllMocks())

describe('shipped metadata', () => {
  it('describes every parameter with built-in bounds, with a range that holds them, and the Chinese overlay names them all', async () => {
    const meta = createParamMetaService({ language: () => 'zh-CN' })
    await meta.load('ArduCopter2')
    expect(meta.state).toMatchObject({ loaded: true, vehicleType: 'ArduCopter2' })
    for (const [name, [min, max]] of Object.entries(BUILTIN_BOUNDS)) {
      const [low, high] = meta.getRange(name)
      expect(low <= min && high >= max, `${name} ${low}..${high}`).toBe(true)
      expect(meta.getDisplayName(name, 'en'), name).not.toBe('')
      expect(meta.getDescription(name, 'zh-CN'), name).toMatch(/[\u4e00-\u9fff]/)
      for (const { value } of meta.getValues(name)) expect(value >= low && value <= high, `${name} ${value}`).toBe(true)
      for (const { bit } of meta.getBitmask(name)) expect(2 ** bit <= high, `${name} bit ${bit}`).toBe(true)
    }
  })

  it.each(PARAM_META_KEYS.filter((k) => k !== 'ArduCopter2'))('gives %s vehicles no copter texts', async (key) => {
    const meta = createParamMetaService({ language: () => 'en' })
    await meta.load(key)
    expect(meta.state.vehicleType).toBe(key)
    expect(meta.getMeta('ATC_RAT_RLL_P')).toBeNull()
    expect(meta.getDescription('ATC_RAT_RLL_P', 'en')).toBe('')
  })

  it('tells enumerations, bit masks and plain numbers apart', async () => {
    await paramMetaService.load('ArduCopter2')
    expect(['FLTMODE1', 'ARMING_CHECK', 'BATT_CAPACITY', 'NO_SUCH'].map(paramMetaService.getType)).toEqual(['enum', 'bitmask', 'number', 'number'])
    expect(paramMetaService.getValues('FLTMODE1')).toContainEqual({ value: 6, label: 'RTL' })
    expect(paramMetaService.getBitmask('ARMING_CHECK')[0]).toEqual({ bit: 0, label: 'All' })
    expect([paramMetaService.isEnum('FLTMODE1'), paramMetaService.isBitmask('FLTMODE1')]).toEqual([true, false])
    expect([paramMetaService.getUnits('BATT_CAPACITY'), paramMetaService.getIncrement('BATT_CAPACITY')]).toEqual(['mAh', 100])
  })
})

describe('lookups', () => {
  it('answers empty for unknown names', async () => {
    const meta = fixture()
    await meta.load()
    expect([meta.getMeta('X'), meta.getRange('X'), meta.getUnits('X'), meta.getIncrement('X'), meta.getValues('X'), meta.getBitmask('X'), meta.getDisplayName('X', 'zh')])
      .toEqual([null, null, '', null, [], [], ''])
  })

  it.each([
    ['zh-CN', '返航前爬升到的高度。', '返航高度'],
    ['zh', '返航前爬升到的高度。', '返航高度'],
    ['en', 'Height to climb to before returning.', 'Return altitude'],
    ['zh-TW', 'Height to climb to before returning.', 'Return altitude'],
  ])('in %s uses the overlay where it has the name, else English', async (locale, description, displayName) => {
    const meta = fixture()
    await Promise.all([meta.load(), meta.loadZhDescriptions()])
    expect([meta.getDescription('RTL_ALT', locale), meta.getDisplayName('RTL_ALT', locale)]).toEqual([description, displayName])
  })

  it('falls back to English for a name the overlay lacks', async () => {
    const meta = fixture({ loadZh: async () => ({ default: {} }) })
    await Promise.all([meta.load(), meta.loadZhDescriptions()])
    expect(meta.getDescription('RTL_ALT', 'zh-CN')).toBe('Height to climb to before returning.')
  })
})

describe('loading', () => {
  it('loads the overlay with the table when the interface is Chinese', async () => {
    const loadZh = vi.fn(async () => ({ default: ZH }))
    const meta = fixture({ loadZh, language: () => 'zh-HK' })
    await meta.load()
    expect(loadZh).toHaveBeenCalledTimes(1)
    expect(meta.getDescription('RTL_ALT', 'zh-CN')).toBe('返航前爬升到的高度。')
  })

  it('does not load the same key twice, and a key without a module gets the copter table', async () => {
    const copter = vi.fn(async () => ({ default: COPTER }))
    const meta = fixture({ loaders: { ArduCopter2: copter } })
    await meta.load('ArduCopter2')
    await meta.load('ArduCopter2')
    await meta.load('Helicopter')
    expect(copter).toHaveBeenCalledTimes(2)
    expect(meta.state.vehicleType).toBe('Helicopter')
    expect(meta.getMeta('RTL_ALT')).toEqual(COPTER.RTL_ALT)
  })

  it('falls back to the copter table when a module fails, and survives the copter table failing too', async () => {
    const meta = fixture({ loaders: { ArduCopter2: async () => ({ default: COPTER }), ArduPlane: async () => { throw new Error('chunk missing') } } })
    await meta.load('ArduPlane')
    expect(console.warn).toHaveBeenCalledWith('[ParamMeta] Failed to load metadata for', 'ArduPlane', expect.any(Error))
    expect(meta.state).toMatchObject({ loaded: true, loading: false, vehicleType: 'ArduCopter2' })
    const broken = fixture({ loaders: { ArduCopter2: async () => { throw new Error('gone') } } })
    await broken.load('ArduPlane')
    expect(broken.state).toMatchObject({ loaded: false, loading: false })
    expect(broken.getMeta('RTL_ALT')).toBeNull()
  })

  it('ignores a default request during a load, but loads a vehicle key asked for meanwhile afterwards', async () => {
    const { loaders, calls } = deferredLoaders({ ArduCopter2: COPTER, ArduPlane: PLANE })
    const meta = fixture({ loaders })
    const first = meta.load()
    meta.load()
    meta.load('ArduPlane')
    expect(meta.state).toMatchObject({ loading: true, vehicleType: 'ArduCopter2' })
    calls[0].resolve()
    await vi.waitFor(() => expect(calls).toHaveLength(2))
    meta.load()
    calls[1].resolve()
    await first
    expect(loaders.ArduCopter2).toHaveBeenCalledTimes(1)
    expect(meta.state).toMatchObject({ loading: false, loaded: true, vehicleType: 'ArduPlane' })
    expect(meta.getDisplayName('TRIM_ARSPD_CM', 'en')).toBe('Cruise airspeed')
  })

  it('loads the overlay once for concurrent callers; a failure leaves none, silently, and may be retried', async () => {
    let fail = true
    const loadZh = vi.fn(async () => {
      if (fail) throw new Error('offline')
      return { default: ZH }
    })
    const meta = fixture({ loadZh })
    await Promise.all([meta.loadZhDescriptions(), meta.loadZhDescriptions()])
    expect([loadZh.mock.calls.length, meta.state.zhDesc, console.warn.mock.calls.length]).toEqual([1, null, 0])
    fail = false
    await Promise.all([meta.loadZhDescriptions(), meta.loadZhDescriptions()])
    await meta.loadZhDescriptions()
    expect(loadZh).toHaveBeenCalledTimes(2)
    expect(meta.state.zhDesc).toEqual(ZH)
  })
})

describe('shared-configuration firmware keys', () => {
  it.each([
    [null, null], [undefined, null], ['', null], [1, 1], [7, 7], ['2', 2], ['9', null], [' 3 ', 3],
    ['ArduCopter2', 1], ['ArduPilot', 1], ['PX4', 1], ['iNav', 2], ['BetaFlight', 3], ['betaflight', 3], ['INAVX', null], ['px4', null],
  ])('normalizeConfigType(%j) is %j', (value, code) => {
    expect(normalizeConfigType(value)).toBe(code)
  })

  it.each([
    [1, 'ArduPilot / PX4'], ['INAV', 'INAV'], ['3', 'Betaflight'], [7, '7'], [null, ''], ['', ''], ['Mystery', 'Mystery'],
  ])('configTypeLabel(%j) is %j', (value, label) => {
    expect(configTypeLabel(value)).toBe(label)
  })

  it('lists the three codes', () => {
    expect(CONFIG_FIRMWARE_TYPES).toEqual({ 1: 'ArduPilot / PX4', 2: 'INAV', 3: 'Betaflight' })
  })

  it.each([
    [{ pluginId: 'px4', softwareName: 'ArduCopter' }, 'PX4'],
    [{ softwareName: 'APM:Copter' }, null],
    [{ softwareName: 'apm:  ArduPlane ' }, 'ArduPlane'],
    [{ softwareName: 'ArduCopter', vehicleType: 'plane' }, 'ArduCopter2'],
    [{ softwareName: 'ArduSub' }, 'ArduSub'],
    [{ softwareName: '---', vehicleType: 'Rover' }, 'ArduRover'],
    [{ softwareName: '---', vehicleType: 'copter' }, 'ArduCopter2'],
    [{ vehicleType: 'blimp' }, null],
    [{}, null],
  ])('detectFirmwareKey(%j) is %j', (info, key) => {
    expect(detectFirmwareKey(info)).toBe(key)
  })

  it.each([
    ['ArduCopter V4.5.1 (abc)', [4, 5, 1]],
    ['v4.3', [4, 3, 0]],
    ['PX4 1.14.0-beta', [1, 14, 0]],
    ['no digits', null],
    [null, null],
  ])('parseFirmwareVersion(%j) is %j', (text, version) => {
    expect(parseFirmwareVersion(text)).toEqual(version)
  })

  it.each([
    ['4.2.9', undefined, true],
    ['4.3', undefined, false],
    ['4.10.0', undefined, false],
    ['3.99', undefined, true],
    ['4.5.0', [4, 5, 1], true],
    ['unknown', undefined, false],
  ])('isVersionBelow(%j, %j) is %s', (text, minimum, below) => {
    expect(isVersionBelow(text, minimum)).toBe(below)
  })

  it.each([['ArduPlane', true], ['ArduPilot', true], [1, true], ['PX4', false], ['INAV', false], [null, false]])('isArduPilotConfigType(%j) is %s', (key, yes) => {
    expect(isArduPilotConfigType(key)).toBe(yes)
  })
})
