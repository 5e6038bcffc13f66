// The store "logAnalysis": one parsed DataFlash log and what the log analysis page shows of it — the
// charted types and fields, the time window, a cursor, the GPS track, mode and event markers, field
// statistics and the automatic checks. The log itself is held by reference (a shallow ref of a raw
// object): a log of millions of rows must never become observable element by element.
import { defineStore } from 'pinia'
import { computed, markRaw, ref, shallowRef } from 'vue'
import { cancelLogParse, parseLog } from '../services/logs/logParseClient.js'
import { runDiagnostics } from '../services/logs/diagnostics.js'

export const MAX_SELECTED_TYPES = 8
export const DIAGNOSTICS_DELAY_MS = 100

export const PALETTE = Object.freeze([
  '#5470c6', '#91cc75', '#fac858', '#ee6666', '#73c0de', '#fc8452', '#9a60b4', '#ea7ccc',
  '#3ba272', '#d4a148', '#6272ab', '#c94e5e', '#48bf91', '#b8860b', '#8b4789', '#2e8b57',
  '#cd5c5c', '#4682b4', '#daa520', '#7b68ee', '#20b2aa', '#ff6347', '#708090', '#6b8e23',
  '#bc8f8f', '#4169e1', '#32cd32', '#ff4500',
])

// Copter flight mode numbers.
const MODE_NAMES = {
  0: 'Stabilize', 1: 'Acro', 2: 'AltHold', 3: 'Auto', 4: 'Guided', 5: 'Loiter', 6: 'RTL', 7: 'Circle',
  9: 'Land', 11: 'Drift', 13: 'Sport', 14: 'Flip', 15: 'AutoTune', 16: 'PosHold', 17: 'Brake',
  18: 'Throw', 19: 'AvoidADSB', 20: 'GuidedNoGPS', 21: 'SmartRTL', 22: 'FlowHold', 23: 'Follow',
  24: 'ZigZag', 25: 'SystemId', 26: 'AutoRotate', 27: 'AutoRTL', 28: 'Turtle',
}

const EVENT_NAMES = {
  7: 'AP_State', 10: 'Armed', 11: 'Disarmed', 15: 'AutoArmed', 17: 'LandComplete', 18: 'LostGPS',
  19: 'FlipStart', 21: 'FlipEnd', 22: 'SetHP', 25: 'SetSimple', 26: 'SetSuperSimple', 28: 'LowBattery',
  29: 'LostRC', 30: 'FailsafeRC', 37: 'FenceEnable', 38: 'FenceDisable', 41: 'BaroGlitch', 43: 'EKFBad',
  44: 'EKFGood', 46: 'MotorTest', 49: 'SaveTrim', 52: 'SaveWP', 53: 'ClearMission', 54: 'Terrain',
  56: 'GripperGrab', 57: 'GripperRelease', 65: 'SurfaceComplete', 66: 'PilotDepthHold',
  70: 'ModeChangeFailure', 71: 'MadMotors', 72: 'CrashCheck', 73: 'FlipRecover', 74: 'PositionFailed',
  75: 'EKFYawReset', 80: 'GPSPrimary', 81: 'GPSSecondary',
}

const ERROR_SUBSYSTEM_NAMES = {
  1: 'MainLoop', 2: 'Radio', 3: 'Compass', 4: 'OptFlow', 5: 'FailsafeRC', 6: 'FailsafeBatt',
  7: 'FailsafeGPS', 8: 'FailsafeGCS', 9: 'FailsafeFence', 10: 'FlightMode', 11: 'GPS', 12: 'CrashCheck',
  13: 'Flip', 14: 'AutoTune', 15: 'ParachuteDeploy', 16: 'EKFCheck', 17: 'FailsafeEKF', 18: 'Baro',
  19: 'CPU', 20: 'FailsafeADSB', 21: 'Terrain', 22: 'Navigation', 23: 'FailsafeTerrain', 24: 'EKFPrimary',
  25: 'ThrustLoss', 26: 'SensorFail', 27: 'LeakDetect', 29: 'Proximity', 30: 'ArmCheck',
}

// Format characters of texts and arrays: nothing to plot.
const NOT_PLOTTABLE = new Set(['n', 'N', 'Z', 'a', 'A'])
const ATTITUDE_FIELDS = ['Roll', 'Pitch', 'Yaw']

export const modeName = (mode) => MODE_NAMES[mode] ?? `Mode${mode}`
const isNumericColumn = (column) => ArrayBuffer.isView(column) && !(column instanceof DataView)

function labelsOf(format) {
  const labels = format?.labels ?? []
  return typeof labels === 'string' ? labels.split(',').filter(Boolean) : labels
}

// Label → format character, paired up to the shorter of the two.
function fieldChars(format) {
  const labels = labelsOf(format)
  const chars = format?.formatStr ?? ''
  const pairs = []
  for (let i = 0; i < Math.min(labels.length, chars.length); i++) pairs.push([labels[i], chars[i]])
  return pairs
}

// Count, min, max, mean and population standard deviation of the finite values of a column whose
// row time lies in [start, end] (every row without times). Welford's update keeps the deviation
// exact on large values, where the mean of squares minus the squared mean loses every digit.
export function columnStats(column, count, times, [start, end]) {
  let n = 0
  let mean = 0
  let squares = 0
  let min = Infinity
  let max = -Infinity
  for (let i = 0; i < count; i++) {
    if (times && !(times[i] >= start && times[i] <= end)) continue
    const v = column[i]
    if (!Number.isFinite(v)) continue
    n++
    const delta = v - mean
    mean += delta / n
    squares += delta * (v - mean)
    if (v < min) min = v
    if (v > max) max = v
  }
  if (n === 0) return { min: 0, max: 0, mean: 0, std: 0, count: 0 }
  return { min, max, mean, std: n < 2 ? 0 : Math.sqrt(Math.max(0, squares / n)), count: n }
}

export const useLogAnalysisStore = defineStore('logAnalysis', () => {
  const parsedLog = shallowRef(null)
  const fileName = ref('')
  // The log was handed over incomplete (a download that ended with missing bytes).
  const partial = ref(false)
  const parsing = ref(false)
  const parseProgress = ref(0)
  const parseError = ref(null)
  const selectedTypes = ref([])
  const selectedFields = ref({})
  const timeRange = ref([0, 0])
  const fullTimeRange = ref([0, 0])
  const cursorTimeUs = ref(null)
  const activeTab = ref('map')
  const sidebarCollapsed = ref(false)
  const dataTableType = ref(null)
  const showModes = ref(true)
  const showEvents = ref(true)
  const diagnosticResults = ref([])

  let loadNumber = 0
  let diagnosticsTimer = null

  // Rows of a type that the log has (messages and a format), or null.
  function typeRows(type) {
    const log = parsedLog.value
    const rows = log?.messages?.[type]
    return rows && rows.count > 0 && log.formats?.[type] ? rows : null
  }

  function plottableFields(type) {
    const log = parsedLog.value
    const format = log?.formats?.[type]
    const rows = log?.messages?.[type]
    if (!format || !rows) return []
    return fieldChars(format)
      .filter(([label, char]) => label !== 'TimeUS' && !NOT_PLOTTABLE.has(char) && isNumericColumn(rows[label]))
      .map(([label]) => label)
  }

  const messageTypeList = computed(() => {
    const log = parsedLog.value
    if (!log?.formats) return []
    return Object.keys(log.formats)
      .filter((name) => log.messages?.[name]?.count > 0)
      .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
      .map((name) => ({
        name,
        count: log.messages[name].count,
        labels: labelsOf(log.formats[name]),
        formatStr: log.formats[name].formatStr ?? '',
      }))
  })

  const gpsTrackData = computed(() => markRaw(trackPoints(parsedLog.value)))
  const hasGpsData = computed(() => gpsTrackData.value.length > 0)

  const fileDurationStr = computed(() => {
    const log = parsedLog.value
    if (!log) return '---'
    const seconds = Math.floor((log.metadata?.durationUs ?? 0) / 1e6)
    return `${Math.floor(seconds / 60)}m ${seconds % 60}s`
  })

  const totalMessageCount = computed(() => parsedLog.value?.metadata?.totalMessages ?? 0)

  const modeSegments = computed(() => {
    const modes = parsedLog.value?.metadata?.modes ?? []
    return modes.map((entry, i) => ({
      startSec: entry.timeUs / 1e6,
      endSec: (i + 1 < modes.length ? modes[i + 1].timeUs : fullTimeRange.value[1]) / 1e6,
      mode: entry.mode,
      name: modeName(entry.mode),
      color: PALETTE[((entry.mode % PALETTE.length) + PALETTE.length) % PALETTE.length],
    }))
  })

  const eventMarkers = computed(() => {
    const metadata = parsedLog.value?.metadata
    const events = (metadata?.events ?? []).map(({ timeUs, id }) => ({
      timeSec: timeUs / 1e6,
      label: EVENT_NAMES[id] ?? `EV:${id}`,
      isError: false,
    }))
    const errors = (metadata?.errors ?? []).map(({ timeUs, subsys, code }) => ({
      timeSec: timeUs / 1e6,
      label: `ERR:${ERROR_SUBSYSTEM_NAMES[subsys] ?? `Sub${subsys}`}(${code})`,
      isError: true,
    }))
    // A stable sort: at equal times events stay before errors.
    return [...events, ...errors].sort((a, b) => a.timeSec - b.timeSec)
  })

  const fieldStats = computed(() => {
    const stats = []
    for (const type of selectedTypes.value) {
      const rows = typeRows(type)
      if (!rows) continue
      const times = isNumericColumn(rows.TimeUS) ? rows.TimeUS : null
      for (const field of selectedFields.value[type] ?? []) {
        const column = rows[field]
        if (!isNumericColumn(column)) continue
        stats.push({ type, field, ...columnStats(column, rows.count, times, timeRange.value) })
      }
    }
    return stats
  })

  function clearDiagnosticsTimer() {
    if (diagnosticsTimer !== null) clearTimeout(diagnosticsTimer)
    diagnosticsTimer = null
  }

  function reset() {
    loadNumber++
    cancelLogParse()
    clearDiagnosticsTimer()
    parsedLog.value = null
    fileName.value = ''
    partial.value = false
    parsing.value = false
    parseProgress.value = 0
    parseError.value = null
    selectedTypes.value = []
    selectedFields.value = {}
    timeRange.value = [0, 0]
    fullTimeRange.value = [0, 0]
    cursorTimeUs.value = null
    dataTableType.value = null
    diagnosticResults.value = []
  }

  // Resolves with { loaded: true } or { loaded: false, error }; never rejects. A load overtaken by
  // reset or a newer load ends with "Parse cancelled" and leaves the store to what came after it.
  async function load(source, name, { partial: incomplete = false } = {}) {
    reset()
    const number = loadNumber
    fileName.value = name ?? ''
    partial.value = Boolean(incomplete)
    parsing.value = true
    try {
      const result = await parseLog(source, {
        onProgress: (percent) => {
          if (number === loadNumber) parseProgress.value = percent
        },
      })
      if (number !== loadNumber) return { loaded: false, error: 'Parse cancelled' }
      if (!result) throw new Error('The file holds no log')
      show(result)
      return { loaded: true }
    } catch (error) {
      const message = error?.message || String(error)
      if (number !== loadNumber) return { loaded: false, error: message }
      parseError.value = message
      return { loaded: false, error: message }
    } finally {
      if (number === loadNumber) parsing.value = false
    }
  }

  function show(result) {
    parsedLog.value = markRaw(result)
    const range = logTimeRange(result)
    fullTimeRange.value = range
    timeRange.value = [...range]
    const attitude = typeRows('ATT')
    if (attitude) {
      selectedTypes.value = ['ATT']
      const fields = labelsOf(result.formats.ATT).filter((label) => ATTITUDE_FIELDS.includes(label))
      if (fields.length > 0) selectedFields.value = { ATT: fields }
    }
    dataTableType.value = attitude ? 'ATT' : (messageTypeList.value[0]?.name ?? null)
    diagnosticsTimer = setTimeout(() => {
      diagnosticsTimer = null
      diagnosticResults.value = runDiagnostics(result)
    }, DIAGNOSTICS_DELAY_MS)
  }

  const loadFromArrayBuffer = (buffer, name, options) => load(buffer, name, options)
  // The worker reads the file in slices: its bytes are never read whole on the page.
  const loadFromFile = (file, options) => load(file, file?.name ?? '', options)

  function toggleMessageType(name) {
    if (selectedTypes.value.includes(name)) {
      selectedTypes.value = selectedTypes.value.filter((type) => type !== name)
      const { [name]: _removed, ...rest } = selectedFields.value
      selectedFields.value = rest
      return true
    }
    if (selectedTypes.value.length >= MAX_SELECTED_TYPES) return false
    selectedTypes.value = [...selectedTypes.value, name]
    if (parsedLog.value?.formats?.[name]) {
      selectedFields.value = { ...selectedFields.value, [name]: plottableFields(name).slice(0, 3) }
    }
    return true
  }

  function setFieldsForType(type, fields) {
    selectedFields.value = { ...selectedFields.value, [type]: [...fields] }
  }

  // preset: message name → labels. Keeps what the log has; a preset the log has nothing of changes nothing.
  function applyPreset(preset) {
    const types = []
    const fields = {}
    for (const [type, labels] of Object.entries(preset ?? {})) {
      if (!typeRows(type) || types.length >= MAX_SELECTED_TYPES) continue
      const known = new Set(labelsOf(parsedLog.value.formats[type]))
      const kept = labels.filter((label) => known.has(label))
      if (kept.length === 0) continue
      types.push(type)
      fields[type] = kept
    }
    if (types.length === 0) return false
    selectedTypes.value = types
    selectedFields.value = fields
    return true
  }

  function setTimeRange(start, end) {
    timeRange.value = [start, end]
  }

  function setCursorTime(timeUs) {
    cursorTimeUs.value = timeUs
  }

  return {
    parsedLog,
    fileName,
    partial,
    parsing,
    parseProgress,
    parseError,
    selectedTypes,
    selectedFields,
    timeRange,
    fullTimeRange,
    cursorTimeUs,
    activeTab,
    sidebarCollapsed,
    dataTableType,
    showModes,
    showEvents,
    diagnosticResults,
    messageTypeList,
    gpsTrackData,
    hasGpsData,
    fileDurationStr,
    totalMessageCount,
    modeSegments,
    eventMarkers,
    fieldStats,
    MAX_SELECTED_TYPES,
    PALETTE,
    plottableFields,
    loadFromArrayBuffer,
    loadFromFile,
    reset,
    toggleMessageType,
    setFieldsForType,
    applyPreset,
    setTimeRange,
    setCursorTime,
  }
})

// [smallest first TimeUS, largest last TimeUS] over the types that have times and rows; [0, 0] without.
function logTimeRange(log) {
  let start = Infinity
  let end = -Infinity
  for (const rows of Object.values(log.messages ?? {})) {
    const times = rows?.TimeUS
    if (!times || !(rows.count > 0)) continue
    start = Math.min(start, times[0])
    end = Math.max(end, times[rows.count - 1])
  }
  return Number.isFinite(start) && Number.isFinite(end) ? [start, end] : [0, 0]
}

// The track: GPS, or GPS2 when the log has no GPS rows; rows at (0, 0) have no fix and are skipped.
export function trackPoints(log) {
  const messages = log?.messages
  const rows = messages?.GPS?.count > 0 ? messages.GPS : messages?.GPS2
  if (!rows?.Lat || !rows?.Lng || !(rows.count > 0)) return []
  const points = []
  for (let i = 0; i < rows.count; i++) {
    const lat = rows.Lat[i]
    const lng = rows.Lng[i]
    if (lat === 0 && lng === 0) continue
    points.push({ lat, lng, alt: rows.Alt ? rows.Alt[i] : 0, timeUs: rows.TimeUS ? rows.TimeUS[i] : 0 })
  }
  return points
}
