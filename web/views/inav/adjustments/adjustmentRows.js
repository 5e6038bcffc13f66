// The adjustments page's model: the adjustment functions in their groups, the rows (the store's
// ranges, each with `enabled`), the row edits (each gives a new row list for the store) and the list a
// save sends.
//
//   fc.ADJUSTMENT_RANGES = withEnabled(fc.ADJUSTMENT_RANGES)          // after each load
//   fc.ADJUSTMENT_RANGES = setEnabled(fc.ADJUSTMENT_RANGES, 3, true)
//   fc.ADJUSTMENT_RANGES = saveRows(fc.ADJUSTMENT_RANGES, reportedCount)

// [value, label key] in the order offered; group keys under `group`, labels under `fn`.
export const ADJUSTMENT_FUNCTIONS = Object.freeze([
  [null, [[0, 'noChanges']]],
  ['ratesExpo', [
    [1, 'rcRate'], [2, 'rcExpo'], [25, 'rcYawExpo'], [3, 'throttleExpo'], [4, 'pitchRollRate'], [23, 'pitchRate'],
    [24, 'rollRate'], [5, 'yawRate'], [28, 'manualPitchRollRate'], [30, 'manualPitchRate'], [29, 'manualRollRate'],
    [31, 'manualYawRate'], [26, 'manualRcExpo'], [27, 'manualRcYawExpo'],
  ]],
  ['pidTuning', [
    [6, 'pitchRollP'], [7, 'pitchRollI'], [8, 'pitchRollD'], [9, 'pitchRollFf'], [10, 'pitchP'], [11, 'pitchI'],
    [12, 'pitchD'], [13, 'pitchFf'], [14, 'rollP'], [15, 'rollI'], [16, 'rollD'], [17, 'rollFf'], [18, 'yawP'],
    [19, 'yawI'], [20, 'yawD'], [21, 'yawFf'], [54, 'tpa'], [55, 'tpaBreakpoint'], [57, 'fwTpaTimeConstant'],
  ]],
  ['navigationFlight', [
    [34, 'boardRollAlignment'], [35, 'boardPitchAlignment'], [58, 'fwLevelTrim'], [32, 'fwCruiseThrottle'],
    [33, 'fwPitchToThrottle'], [52, 'fwMinThrottleDownPitch'], [56, 'controlSmoothness'], [36, 'levelP'],
    [37, 'levelI'], [38, 'levelD'], [39, 'posXyP'], [40, 'posXyI'], [41, 'posXyD'], [42, 'posZP'], [43, 'posZI'],
    [44, 'posZD'], [45, 'headingP'], [46, 'velXyP'], [47, 'velXyI'], [48, 'velXyD'], [49, 'velZP'], [50, 'velZI'],
    [51, 'velZD'], [60, 'fwAltControlResponse'],
  ]],
  ['misc', [[53, 'vtxPowerLevel'], [59, 'multiMissionIndex']]],
].flatMap(([group, functions]) => functions.map(([value, key]) => Object.freeze({ value, key, group }))))

export const SLOT_COUNT = 4
export const NEW_RANGE = Object.freeze({ start: 1300, end: 1700 })
const EMPTY_ROW = Object.freeze({
  slotIndex: 0, auxChannelIndex: 0, range: Object.freeze({ start: 900, end: 900 }), adjustmentFunction: 0, auxSwitchChannelIndex: 0,
})

// The chooser's options: label(key) and groupLabel(key) give the texts.
export const functionOptions = (label, groupLabel) =>
  ADJUSTMENT_FUNCTIONS.map((f) => ({ value: f.value, label: label(f.key), group: f.group ? groupLabel(f.group) : undefined }))

// A range whose start differs from its end is in use.
export const withEnabled = (ranges) => ranges.map((r) => ({ ...r, enabled: r.range.start !== r.range.end }))

// Enabling a row without a range gives it one in the middle of the travel.
export function setEnabled(rows, index, enabled) {
  return rows.map((r, i) => {
    if (i !== index) return r
    const empty = r.range.start === r.range.end
    return { ...r, enabled, ...(enabled && empty ? { range: { ...NEW_RANGE } } : {}) }
  })
}

export const updateRow = (rows, index, patch) => rows.map((r, i) => (i === index ? { ...r, ...patch } : r))

// Every index up to the larger of the row count and the reported count: an enabled row as it stands,
// any other as an empty range, so that a disabled row stops adjusting on the controller.
export function saveRows(rows, reportedCount) {
  return Array.from({ length: Math.max(rows.length, reportedCount) }, (_, i) => {
    const row = rows[i]
    if (!row?.enabled) return { ...EMPTY_ROW, range: { ...EMPTY_ROW.range } }
    const { slotIndex, auxChannelIndex, range, adjustmentFunction, auxSwitchChannelIndex } = row
    return { slotIndex, auxChannelIndex, range: { start: range.start, end: range.end }, adjustmentFunction, auxSwitchChannelIndex }
  })
}
