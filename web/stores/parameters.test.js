import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { FAVORITES_KEY, getImportSkipCategory, REBOOT_REQUIRED_PARAMS, RELOAD_REQUIRED_PARAMS, useParametersStore } from './parameters.js'
import { useVehiclesStore } from './vehicles.js'

// The store reaches the MAVLink service through a dynamic import; this stands in for it.
const service = vi.hoisted(() => ({ requestParamList: null, sendParamSetAck: null }))
vi.mock('../services/mavlinkService.js', () => ({ mavlinkService: service }))

const INT16 = 4
const REAL32 = 9

const record = (name, value, extra = {}) => ({ name, value, default: value, min: -Infinity, max: Infinity, mavType: REAL32, ...extra })

function setup(params = [record('RTL_ALT', 1500, { mavType: INT16 }), record('WPNAV_SPEED', 10), record('FRAME_CLASS', 1, { mavType: 2 })]) {
  const vehicles = useVehiclesStore()
  const device = vehicles.ensureDevice(1, 1)
  device.paramState.params = params
  device.paramState.paramTotal = params.length
  device.paramState.receivedIndices = new Set(params.map((_, i) => i))
  return { vehicles, device, store: useParametersStore() }
}

const valueOf = (store, name) => store.params.find((p) => p.name === name).value

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  service.requestParamList = vi.fn(async () => {})
  service.sendParamSetAck = vi.fn(async (name, value) => value)
})

describe('staging', () => {
  it('remembers the value an edit replaces once, and going back to it undoes the edit', () => {
    const { store } = setup([record('WPNAV_SPEED', 0.1)])
    store.applyInlineEdit('WPNAV_SPEED', '0.2')
    store.applyInlineEdit('WPNAV_SPEED', '0.3')
    expect(store.modifiedParams).toEqual({ WPNAV_SPEED: 0.1 })
    expect(valueOf(store, 'WPNAV_SPEED')).toBe(0.3)
    store.applyInlineEdit('WPNAV_SPEED', '0.1')
    expect(store.modifiedParams).toEqual({})
    expect(store.modifiedCount).toBe(0)
  })

  it('takes the shown text of a single-precision value as that value', () => {
    // The vehicle's 0.1 is 0.10000000149011612; a person reads and types "0.1".
    const { store } = setup([record('WPNAV_SPEED', Math.fround(0.1))])
    store.applyInlineEdit('WPNAV_SPEED', '0.1')
    expect(store.modifiedCount).toBe(0)
    store.applyInlineEdit('WPNAV_SPEED', '0.2')
    store.applyInlineEdit('WPNAV_SPEED', '0.1')
    expect(store.modifiedCount).toBe(0)
    expect(valueOf(store, 'WPNAV_SPEED')).toBe(Math.fround(0.1))
  })

  it.each([
    ['an empty field', ''],
    ['white space', '  '],
    ['text', 'abc'],
    ['a partial number', '12abc'],
    ['the current value', '1500'],
    ['infinity', 'Infinity'],
  ])('an inline edit with %s stages nothing', (_, text) => {
    const { store } = setup()
    store.applyInlineEdit('RTL_ALT', text)
    store.applyInlineEdit('NO_SUCH', '5')
    expect(store.modifiedParams).toEqual({})
    expect(valueOf(store, 'RTL_ALT')).toBe(1500)
  })

  it('edits the selected parameter through the edit field', () => {
    const { store } = setup()
    store.selectParam('RTL_ALT')
    expect([store.selectedParam.name, store.editValue]).toEqual(['RTL_ALT', 1500])
    store.editValue = '2000'
    store.cancelEdit()
    expect(store.editValue).toBe(1500)
    store.editValue = '2000'
    store.applyValue()
    expect(store.modifiedParams).toEqual({ RTL_ALT: 1500 })
    store.editValue = 'x'
    store.applyValue()
    expect(valueOf(store, 'RTL_ALT')).toBe(2000)
  })

  it('restores one default, or every staged value', () => {
    const { store } = setup([record('RTL_ALT', 1500, { default: 1000 }), record('WPNAV_SPEED', 10)])
    store.restoreDefault('RTL_ALT')
    expect([valueOf(store, 'RTL_ALT'), store.editValue, store.modifiedParams]).toEqual([1000, 1000, { RTL_ALT: 1500 }])
    store.applyInlineEdit('WPNAV_SPEED', '12')
    store.selectParam('WPNAV_SPEED')
    store.restoreAll()
    expect([valueOf(store, 'RTL_ALT'), valueOf(store, 'WPNAV_SPEED'), store.editValue, store.modifiedCount]).toEqual([1500, 10, 10, 0])
  })

  it('lists staged edits by name with both values', () => {
    const { store } = setup()
    store.applyInlineEdit('WPNAV_SPEED', '5')
    store.applyInlineEdit('RTL_ALT', '3000')
    expect(store.modifiedList).toEqual([
      { name: 'RTL_ALT', originalValue: 1500, newValue: 3000 },
      { name: 'WPNAV_SPEED', originalValue: 10, newValue: 5 },
    ])
  })

  it('keeps an edit when the vehicle reports the parameter: the record shows the edit, the original takes the report', () => {
    const { store, vehicles } = setup()
    store.applyInlineEdit('RTL_ALT', '3000')
    expect(store._syncFromDevice('RTL_ALT', 1700, INT16, vehicles.activeDevice)).toBe(true)
    expect(store._syncFromDevice('WPNAV_SPEED', 11, REAL32, vehicles.activeDevice)).toBe(false)
    const other = vehicles.ensureDevice(2, 1)
    expect(store._syncFromDevice('RTL_ALT', 900, INT16, other)).toBe(false)
    expect(store.modifiedList).toEqual([{ name: 'RTL_ALT', originalValue: 1700, newValue: 3000 }])
  })

  it('undoes the edits and forgets selection, search and filters when the active device changes', () => {
    const { store, vehicles, device } = setup()
    vehicles.ensureDevice(2, 1)
    store.applyInlineEdit('RTL_ALT', '3000')
    store.applyInlineEdit('WPNAV_SPEED', '4')
    store.selectParam('RTL_ALT')
    Object.assign(store, { searchQuery: 'rtl', activeGroup: 'RTL', filterMode: 'modified' })
    vehicles.selectDevice(2, 1)
    expect([store.modifiedCount, store.selectedParamName, store.editValue, store.searchQuery, store.activeGroup, store.filterMode])
      .toEqual([0, null, null, '', null, 'all'])
    expect(device.paramState.params.map((p) => [p.name, p.value])).toEqual([['RTL_ALT', 1500], ['WPNAV_SPEED', 10], ['FRAME_CLASS', 1]])
  })
})

describe('views of the set', () => {
  const names = ['_X', 'ATC_RAT_RLL_P', 'ATC_ANG_PIT_P', 'BATT2_MONITOR', 'SIMPLE', 'RTL_ALT', 'RTL_SPEED']

  it('groups by the prefix before the first "_", a leading "_" or none making its own group', () => {
    const { store } = setup(names.map((n) => record(n, 1)))
    expect(store.treeGroups).toEqual([
      { prefix: '_X', count: 1 }, { prefix: 'ATC', count: 2 }, { prefix: 'BATT2', count: 1 }, { prefix: 'RTL', count: 2 }, { prefix: 'SIMPLE', count: 1 },
    ])
  })

  it.each([
    [{}, names],
    [{ filterMode: 'modified' }, ['RTL_SPEED']],
    [{ filterMode: 'nonDefault' }, ['SIMPLE', 'RTL_SPEED']],
    [{ filterMode: 'favorites' }, ['ATC_ANG_PIT_P']],
    [{ activeGroup: 'RTL' }, ['RTL_ALT', 'RTL_SPEED']],
    [{ activeGroup: 'SIMPLE' }, ['SIMPLE']],
    [{ activeGroup: 'ATC', searchQuery: ' pit ' }, ['ATC_ANG_PIT_P']],
    [{ searchQuery: 'rat_rll' }, ['ATC_RAT_RLL_P']],
    [{ filterMode: 'nonDefault', activeGroup: 'RTL' }, ['RTL_SPEED']],
  ])('filters with %o', (settings, expected) => {
    const { store } = setup(names.map((n) => record(n, 1, n === 'SIMPLE' ? { default: 0 } : {})))
    store.toggleFavorite('ATC_ANG_PIT_P')
    store.applyInlineEdit('RTL_SPEED', '4')
    Object.assign(store, settings)
    expect(store.filteredParams.map((p) => p.name)).toEqual(expected)
  })

  it('follows parameters that arrive, values that change and favourites while filtered', () => {
    const { store, device } = setup([record('RTL_ALT', 1500, { default: 1000 }), record('RTL_SPEED', 500)])
    Object.assign(store, { searchQuery: 'rtl', filterMode: 'nonDefault' })
    expect(store.filteredParams.map((p) => p.name)).toEqual(['RTL_ALT'])
    device.paramState.params.push(record('RTL_CLIMB_MIN', 2, { default: 0 }))
    store.params.find((p) => p.name === 'RTL_ALT').value = 1000
    expect(store.filteredParams.map((p) => p.name)).toEqual(['RTL_CLIMB_MIN'])
    store.filterMode = 'favorites'
    store.toggleFavorite('RTL_SPEED')
    expect(store.filteredParams.map((p) => p.name)).toEqual(['RTL_SPEED'])
    expect(store.treeGroups).toEqual([{ prefix: 'RTL', count: 3 }])
  })

  it.each([
    [{ min: 0, max: 1 }, 0.001],
    [{ min: 0, max: 10 }, 0.01],
    [{ min: -5, max: 5 }, 0.01],
    [{ min: -1, max: 1 }, 0.01],
    [{ min: 925, max: 1100 }, 1],
    [{ min: -Infinity, max: Infinity }, 1],
  ])('getStep(%o) is %s', (bounds, step) => {
    expect(setup().store.getStep(bounds)).toBe(step)
  })

  it('knows when every parameter has arrived', () => {
    const { store, device } = setup()
    expect(store.isComplete).toBe(true)
    device.paramState.receivedIndices.delete(2)
    expect(store.isComplete).toBe(false)
    device.paramState.paramTotal = 0
    device.paramState.receivedIndices = new Set()
    expect(store.isComplete).toBe(false)
  })

  it('without an active device has nothing and ignores writes to the device state', () => {
    const store = useParametersStore()
    store.loading = true
    store.needsReloadOnReconnect = true
    expect([store.params, store.loading, store.paramTotal, store.needsReloadOnReconnect, store.isComplete]).toEqual([[], false, 0, false, false])
  })
})

describe('refresh', () => {
  it('empties the set and the edits, then asks the service for the whole list', async () => {
    const { store, device } = setup()
    device.paramState.needsReloadOnReconnect = true
    store.applyInlineEdit('RTL_ALT', '3000')
    store.selectParam('RTL_ALT')
    await store.refresh()
    expect(device.paramState).toMatchObject({ params: [], paramTotal: 0, loading: true, receivedIndices: new Set(), needsReloadOnReconnect: false })
    expect([store.modifiedCount, store.selectedParamName, store.editValue]).toEqual([0, null, null])
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
  })
})

describe('writeToFC', () => {
  it('writes nothing when nothing is staged', async () => {
    expect(await setup().store.writeToFC()).toEqual({ count: 0, success: 0, failed: [], rebootRequired: false, reloadRequired: false })
    expect(service.sendParamSetAck).not.toHaveBeenCalled()
  })

  it('writes one by one in staging order; a failure stays staged and the rest are still written', async () => {
    const names = ['P1', 'P2', 'P3', 'P4', 'P5']
    const { store } = setup(names.map((n) => record(n, 0, { mavType: INT16 })))
    for (const [i, name] of [...names].reverse().entries()) store.applyInlineEdit(name, String(i + 1))
    const progress = []
    service.sendParamSetAck = vi.fn(async (name, value, type) => {
      progress.push([store.writeInProgress, store.writeProgress.current, store.writeProgress.currentName, type])
      if (name === 'P3') throw new Error('PARAM_SET timeout: P3')
      return value
    })
    const result = await store.writeToFC()
    expect(result).toEqual({ count: 5, success: 4, failed: ['P3'], rebootRequired: false, reloadRequired: false })
    expect(progress).toEqual([[true, 1, 'P5', INT16], [true, 2, 'P4', INT16], [true, 3, 'P3', INT16], [true, 4, 'P2', INT16], [true, 5, 'P1', INT16]])
    expect(store.modifiedParams).toEqual({ P3: 0 })
    expect(store.modifiedCount).toBe(1)
    expect([store.writeInProgress, store.writeProgress]).toEqual([false, { current: 0, total: 0, currentName: '' }])
  })

  it('takes the value the vehicle echoed for a written parameter', async () => {
    const { store } = setup()
    store.applyInlineEdit('WPNAV_SPEED', '0.1')
    service.sendParamSetAck = vi.fn(async (name, value) => Math.fround(value))
    await store.writeToFC()
    expect(valueOf(store, 'WPNAV_SPEED')).toBe(Math.fround(0.1))
  })

  it('names a reboot and a fresh download after FRAME_CLASS and marks the device for reloading', async () => {
    const { store, device } = setup()
    store.applyInlineEdit('FRAME_CLASS', '2')
    expect(await store.writeToFC()).toMatchObject({ success: 1, rebootRequired: true, reloadRequired: true })
    expect(device.paramState.needsReloadOnReconnect).toBe(true)
    expect(store.needsReloadOnReconnect).toBe(true)
  })

  it('stays with the device it started on when another one becomes active meanwhile', async () => {
    const { store, vehicles, device } = setup()
    const other = vehicles.ensureDevice(2, 1)
    other.paramState.params = [record('RTL_ALT', 800, { mavType: INT16 })]
    store.applyInlineEdit('RTL_ALT', '3000')
    store.applyInlineEdit('FRAME_CLASS', '2')
    const targets = []
    service.sendParamSetAck = vi.fn(async (name, value, type, { target }) => {
      targets.push([name, value, target])
      if (name === 'RTL_ALT') vehicles.selectDevice(2, 1)
      return value
    })
    const result = await store.writeToFC()
    const toFirst = { target_system: 1, target_component: 1 }
    expect(targets).toEqual([['RTL_ALT', 3000, toFirst], ['FRAME_CLASS', 2, toFirst]])
    expect(result).toMatchObject({ count: 2, success: 2, failed: [], reloadRequired: true })
    expect(device.paramState.params.map((p) => p.value)).toEqual([3000, 10, 2])
    expect([device.paramState.needsReloadOnReconnect, other.paramState.needsReloadOnReconnect]).toEqual([true, false])
    expect([store.modifiedCount, other.paramState.params[0].value]).toEqual([0, 800])
  })

  it('keeps an edit made while its earlier value was being written', async () => {
    const { store } = setup()
    store.applyInlineEdit('RTL_ALT', '3000')
    service.sendParamSetAck = vi.fn(async (name, value) => {
      store.applyInlineEdit('RTL_ALT', '3500')
      return value
    })
    expect(await store.writeToFC()).toMatchObject({ success: 1, failed: [] })
    expect([valueOf(store, 'RTL_ALT'), store.modifiedParams]).toEqual([3500, { RTL_ALT: 3000 }])
  })

  it('asks for neither when the only such write failed', async () => {
    const { store, device } = setup()
    store.applyInlineEdit('FRAME_CLASS', '2')
    service.sendParamSetAck = vi.fn(async () => { throw new Error('PARAM_SET rejected: FRAME_CLASS (vehicle kept 1)') })
    expect(await store.writeToFC()).toMatchObject({ success: 0, failed: ['FRAME_CLASS'], rebootRequired: false, reloadRequired: false })
    expect(device.paramState.needsReloadOnReconnect).toBe(false)
    expect(store.modifiedParams).toEqual({ FRAME_CLASS: 1 })
  })
})

describe('parameter files', () => {
  it('exports every parameter by name, one "name,value" line each, without a trailing line break', () => {
    const { store } = setup([record('WPNAV_SPEED', Math.fround(0.1)), record('ATC_RAT_RLL_D', 1e-7), record('RTL_ALT', 1500)])
    expect(store.exportParams()).toBe('ATC_RAT_RLL_D,1e-7\nRTL_ALT,1500\nWPNAV_SPEED,0.10000000149011612')
  })

  it('reads back what it exported as unchanged', () => {
    const { store } = setup([record('WPNAV_SPEED', Math.fround(0.1)), record('ATC_RAT_RLL_D', 1e-7), record('RTL_ALT', 1500, { mavType: INT16 })])
    expect(store.previewImport(store.exportParams()).map((r) => r.status)).toEqual(['same', 'same', 'same'])
  })

  const FILE = [
    '# saved by hand',
    'RTL_ALT,2000\r',
    '  WPNAV_SPEED   0.1  ',
    'RC1_MIN\t1100',
    'RTL_ALT,9999',
    'NO_SUCH_PARAM,3',
    'SR0_EXTRA1,,4',
    'FRAME_CLASS,1.5e0junk',
    'BROKEN_LINE',
    'BAD_VALUE,abc',
    'EMPTY_VALUE,-',
    '',
  ].join('\n')

  it('previews a file: first occurrence of a name, statuses compared as the vehicle stores them, skip categories', () => {
    const { store } = setup([
      record('RTL_ALT', 1500, { mavType: INT16 }), record('WPNAV_SPEED', Math.fround(0.1)), record('RC1_MIN', 1000, { mavType: INT16 }),
      record('SR0_EXTRA1', 4, { mavType: INT16 }), record('FRAME_CLASS', 1, { mavType: 2 }),
    ])
    expect(store.previewImport(FILE)).toEqual([
      { name: 'FRAME_CLASS', fileValue: 1.5, currentValue: 1, status: 'differ', skipCategory: null, apply: true },
      { name: 'NO_SUCH_PARAM', fileValue: 3, currentValue: null, status: 'missing', skipCategory: null, apply: false },
      { name: 'RC1_MIN', fileValue: 1100, currentValue: 1000, status: 'differ', skipCategory: 'rcCalibration', apply: false },
      { name: 'RTL_ALT', fileValue: 2000, currentValue: 1500, status: 'differ', skipCategory: null, apply: true },
      { name: 'SR0_EXTRA1', fileValue: 4, currentValue: 4, status: 'same', skipCategory: 'streamRates', apply: false },
      { name: 'WPNAV_SPEED', fileValue: 0.1, currentValue: Math.fround(0.1), status: 'same', skipCategory: null, apply: false },
    ])
  })

  it('imports the rows that apply and counts the rest', () => {
    const { store } = setup([record('RTL_ALT', 1500, { mavType: INT16 }), record('RC1_MIN', 1000, { mavType: INT16 })])
    expect(store.importParams(FILE)).toEqual({ loaded: 1, missed: 4, skipped: 1, missing: ['FRAME_CLASS', 'NO_SUCH_PARAM', 'SR0_EXTRA1', 'WPNAV_SPEED'] })
    expect(store.modifiedParams).toEqual({ RTL_ALT: 1500 })
    expect(valueOf(store, 'RTL_ALT')).toBe(2000)
  })

  it('stages the preview rows the user chose, skipped categories included', () => {
    const { store } = setup([record('RTL_ALT', 1500, { mavType: INT16 }), record('RC1_MIN', 1000, { mavType: INT16 })])
    const rows = store.previewImport(FILE).map((row) => ({ ...row, apply: row.status !== 'same' }))
    expect(store.applyImportPreview(rows)).toBe(2)
    expect(store.modifiedParams).toEqual({ RTL_ALT: 1500, RC1_MIN: 1000 })
    expect(store.previewImport('# nothing\n\n')).toEqual([])
  })
})

describe('favourites', () => {
  it('are saved after each change and read at start', () => {
    const { store } = setup()
    store.toggleFavorite('RTL_ALT')
    store.toggleFavorite('WPNAV_SPEED')
    store.toggleFavorite('RTL_ALT')
    expect(JSON.parse(localStorage.getItem(FAVORITES_KEY))).toEqual(['WPNAV_SPEED'])
    setActivePinia(createPinia())
    const again = useParametersStore()
    expect([again.isFavorite('WPNAV_SPEED'), again.isFavorite('RTL_ALT')]).toEqual([true, false])
  })

  it('start empty when the saved list is damaged', () => {
    localStorage.setItem(FAVORITES_KEY, '{not json')
    expect(useParametersStore().favorites.size).toBe(0)
  })
})

describe('name sets', () => {
  it.each([
    ['COMPASS_OFS_X', 'calibration'],
    ['COMPASS_OFS3_Z', 'calibration'],
    ['COMPASS_OFS4_Z', null],
    ['COMPASS_DEV_ID2', 'calibration'],
    ['COMPASS_PRIO1_ID', 'calibration'],
    ['INS_ACC2OFFS_Y', 'calibration'],
    ['INS_TCAL1_ENABLE', 'calibration'],
    ['BARO2_GND_PRESS', 'calibration'],
    ['RC12_REVERSED', 'rcCalibration'],
    ['RC1_OPTION', null],
    ['STAT_BOOTCNT', 'statistics'],
    ['SYSID_THISMAV', 'statistics'],
    ['SR3_EXTRA1', 'streamRates'],
    ['SR10_EXTRA1', null],
    ['RTL_ALT', null],
  ])('%s falls in the import skip category %s', (name, category) => {
    expect(getImportSkipCategory(name)).toBe(category)
  })

  it.each([
    ['BATTG_MONITOR', true, true],
    ['BATT9_I2C_ADDR', true, false],
    ['BATTH_MONITOR', false, false],
    ['RNGFND9_TYPE', true, true],
    ['RNGFNDX_TYPE', true, false],
    ['RELAY6_FUNCTION', true, true],
    ['CAN_D3_UC_S3_PRO', true, false],
    ['NET_P4_IP3', true, false],
    ['NET_MACADDR5', true, false],
    ['SERVO32_FUNCTION', true, false],
    ['SR6_ADSB', true, false],
    ['TEMP9_ADDR', true, false],
    ['FILT8_TYPE', true, false],
    ['MNT2_TYPE', true, true],
    ['ARMING_REQUIRE', true, false],
    ['RTL_ALT', false, false],
  ])('%s: reboot %s, reload %s', (name, reboot, reload) => {
    expect([REBOOT_REQUIRED_PARAMS.has(name), RELOAD_REQUIRED_PARAMS.has(name)]).toEqual([reboot, reload])
  })
})
