import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useParametersStore } from '../../stores/parameters.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { SKIP_CATEGORY_IDS, applyCategories, importSummary, rowBadges } from './importRows.js'

const INT16 = 4
const record = (name, value) => ({ name, value, default: value, min: -Infinity, max: Infinity, mavType: INT16 })

function preview(params, file) {
  const device = useVehiclesStore().ensureDevice(1, 1)
  device.paramState.params = params
  return useParametersStore().previewImport(file)
}

beforeEach(() => setActivePinia(createPinia()))

describe('import rows', () => {
  it('shows a file whose only differences are RC calibrations as filtered, with nothing to stage until the category is unchecked', () => {
    const rows = preview([record('RC1_MIN', 1000), record('RC2_MIN', 1000), record('RTL_ALT', 1500)],
      'RC1_MIN,1100\nRC2_MIN,1090\nRTL_ALT,1500\n')
    const skipped = new Set(SKIP_CATEGORY_IDS)
    applyCategories(rows, skipped)
    expect(importSummary(rows, skipped, true)).toMatchObject({ applyCount: 0, filteredCount: 2, rebootCount: 0 })
    expect(rows.map((row) => rowBadges(row, skipped))).toEqual([['filtered'], ['filtered'], ['same']])
    expect(importSummary(rows, skipped, false).shown).toEqual([])

    skipped.delete('rcCalibration')
    applyCategories(rows, skipped)
    const summary = importSummary(rows, skipped, false)
    expect([summary.applyCount, summary.filteredCount, summary.shown.map((r) => r.name)]).toEqual([2, 0, ['RC1_MIN', 'RC2_MIN']])
    expect(rowBadges(rows[0], skipped)).toEqual([])
  })

  it('counts and marks the applied names that need a reboot, and lists what is not on the vehicle', () => {
    const rows = preview([record('FRAME_CLASS', 1), record('SERIAL1_BAUD', 57), record('RTL_ALT', 1500)],
      'FRAME_CLASS,2\nSERIAL1_BAUD,115\nRTL_ALT,1600\nNEW_PARAM,4\n')
    const skipped = new Set(SKIP_CATEGORY_IDS)
    applyCategories(rows, skipped)
    rows.find((r) => r.name === 'SERIAL1_BAUD').apply = false
    const summary = importSummary(rows, skipped, true)
    expect([summary.applyCount, summary.filteredCount, summary.rebootCount]).toEqual([2, 0, 1])
    expect(Object.fromEntries(rows.map((row) => [row.name, rowBadges(row, skipped)]))).toEqual({
      FRAME_CLASS: ['reboot'], NEW_PARAM: ['missing'], RTL_ALT: [], SERIAL1_BAUD: [],
    })
  })

  it('starts the choice afresh when the categories change', () => {
    const rows = preview([record('RTL_ALT', 1500), record('SR0_PARAMS', 1)], 'RTL_ALT,1600\nSR0_PARAMS,4\n')
    const skipped = new Set(SKIP_CATEGORY_IDS)
    rows[0].apply = false
    rows[1].apply = true
    applyCategories(rows, skipped)
    expect(rows.map((r) => r.apply)).toEqual([true, false])
  })
})
