// The editing layer over the active device's parameters: groups, filters and search, staged edits
// with the values they replace, confirmed writes one by one, favourites, and parameter files.
// Staged edits are what the router must not drop unasked; `needsReloadOnReconnect` is honoured by the
// connection store after a reboot.
import { defineStore } from 'pinia'
import { computed, reactive, ref, toRaw, watch } from 'vue'
import { useVehiclesStore } from './vehicles.js'
import { formatParamValue, sameAsStored } from '../services/mavlink/paramPck.js'
import { getImportSkipCategory, REBOOT_REQUIRED_PARAMS, RELOAD_REQUIRED_PARAMS } from '../services/paramNameSets.js'

export { getImportSkipCategory, IMPORT_SKIP_CATEGORIES, REBOOT_REQUIRED_PARAMS, RELOAD_REQUIRED_PARAMS } from '../services/paramNameSets.js'

export const FAVORITES_KEY = 'parameterFavorites'

export const useParametersStore = defineStore('parameters', () => {
  const vehicles = useVehiclesStore()
  const searchQuery = ref('')
  const activeGroup = ref(null)
  const selectedParamName = ref(null)
  const editValue = ref(null)
  const modifiedParams = ref({}) // name -> value before the edit, in staging order
  const filterMode = ref('all')
  const favorites = ref(readFavorites())
  const writeInProgress = ref(false)
  const writeProgress = ref(idleProgress())

  const paramState = () => vehicles.activeDevice?.paramState ?? null
  const stateField = (field, empty, convert = (v) => v) => computed({
    get: () => paramState()?.[field] ?? empty,
    set: (value) => {
      const state = paramState()
      if (state) state[field] = convert(value)
    },
  })
  const params = stateField('params', [])
  const loading = stateField('loading', false, Boolean)
  const paramTotal = stateField('paramTotal', 0, Number)
  const needsReloadOnReconnect = stateField('needsReloadOnReconnect', false, Boolean)

  // The records as plain objects, subscribed to the list alone: names never change, so scans over
  // them need no subscription to each of thousands of records.
  const rawParams = () => {
    const list = params.value
    void list.length
    return toRaw(list)
  }
  const recordsByName = computed(() => new Map(rawParams().map((r) => [r.name, r])))
  const recordOf = (name) => {
    const record = recordsByName.value.get(name)
    return record ? reactive(record) : null
  }
  const isStaged = (name) => Object.hasOwn(modifiedParams.value, name)

  const treeGroups = computed(() => {
    const counts = new Map()
    for (const { name } of rawParams()) {
      const prefix = groupOf(name)
      counts.set(prefix, (counts.get(prefix) ?? 0) + 1)
    }
    return [...counts].map(([prefix, count]) => ({ prefix, count })).sort((a, b) => a.prefix.localeCompare(b.prefix))
  })

  const filteredParams = computed(() => {
    const mode = filterMode.value
    const group = activeGroup.value ?? null
    const query = String(searchQuery.value ?? '').trim().toLowerCase()
    if (mode === 'all' && group === null && !query) return params.value
    let keep = null
    if (mode === 'modified') {
      const staged = new Set(Object.keys(modifiedParams.value))
      keep = (r) => staged.has(r.name)
    } else if (mode === 'favorites') {
      const favorite = toRaw(favorites.value)
      keep = (r) => favorite.has(r.name)
    } else if (mode === 'nonDefault') {
      // Values change: this filter follows each record it looks at.
      keep = (r) => {
        const p = reactive(r)
        return typeof p.default === 'number' && p.value !== p.default
      }
    }
    const prefix = `${group}_`
    const list = []
    for (const r of rawParams()) {
      if (group !== null && r.name !== group && !r.name.startsWith(prefix)) continue
      if (query && !r.name.toLowerCase().includes(query)) continue
      if (keep && !keep(r)) continue
      list.push(reactive(r))
    }
    return list
  })

  const selectedParam = computed(() => (selectedParamName.value === null ? null : recordOf(selectedParamName.value)))
  const modifiedCount = computed(() => Object.keys(modifiedParams.value).length)
  const modifiedList = computed(() => Object.entries(modifiedParams.value)
    .map(([name, originalValue]) => ({ record: recordOf(name), name, originalValue }))
    .filter(({ record }) => record)
    .map(({ record, name, originalValue }) => ({ name, originalValue, newValue: record.value }))
    .sort((a, b) => a.name.localeCompare(b.name)))

  const isComplete = computed(() => {
    const state = paramState()
    return Boolean(state) && state.paramTotal > 0 && state.receivedIndices.size >= state.paramTotal
  })

  // Edits belong to the vehicle they were made on: leaving it undoes them, so its records show what
  // the vehicle holds again.
  watch(() => vehicles.activeDeviceId, (_, previousId) => {
    const previous = vehicles.devices.get(previousId)
    if (previous) {
      const records = new Map(previous.paramState.params.map((r) => [r.name, r]))
      for (const [name, original] of Object.entries(modifiedParams.value)) {
        const record = records.get(name)
        if (record) record.value = original
      }
    }
    modifiedParams.value = {}
    selectedParamName.value = null
    editValue.value = null
    searchQuery.value = ''
    activeGroup.value = null
    filterMode.value = 'all'
  }, { flush: 'sync' })

  // Staging one edit: the first edit of a name remembers the value it replaces; going back to that
  // value undoes the edit.
  function stage(name, value) {
    const record = recordOf(name)
    if (!record) return false
    if (!isStaged(name)) modifiedParams.value[name] = record.value
    const original = modifiedParams.value[name]
    // Typed back as shown ("0.1" for the vehicle's single-precision 0.1): the edit is undone, and the
    // record keeps the vehicle's own value.
    if (sameAsStored(record.mavType, original, value)) {
      record.value = original
      delete modifiedParams.value[name]
    } else {
      record.value = value
    }
    return true
  }

  function selectParam(name) {
    selectedParamName.value = name
    editValue.value = recordOf(name)?.value ?? null
  }

  function applyValue() {
    const record = selectedParam.value
    const value = parseNumber(editValue.value)
    if (!record || value === null || sameAsStored(record.mavType, value, record.value)) return
    stage(record.name, value)
  }

  function applyInlineEdit(name, text) {
    const record = recordOf(name)
    const value = parseNumber(text)
    if (!record || value === null || sameAsStored(record.mavType, value, record.value)) return
    stage(name, value)
  }

  function cancelEdit() {
    editValue.value = selectedParam.value?.value ?? null
  }

  function restoreDefault(name) {
    const record = recordOf(name)
    if (typeof record?.default !== 'number') return
    stage(name, record.default)
    editValue.value = record.default
  }

  function restoreAll() {
    for (const [name, original] of Object.entries(modifiedParams.value)) {
      const record = recordOf(name)
      if (record) record.value = original
    }
    modifiedParams.value = {}
    editValue.value = selectedParam.value?.value ?? null
  }

  // Fetches the active device's whole parameter set again.
  function refresh() {
    const state = paramState()
    if (state) {
      state.params = []
      state.paramTotal = 0
      state.loading = true
      state.receivedIndices = new Set()
      state.needsReloadOnReconnect = false
    }
    modifiedParams.value = {}
    selectedParamName.value = null
    editValue.value = null
    return loadService().then((service) => service.requestParamList())
  }

  // Writes to the device that was active at the start, with the values staged then, even when
  // another device becomes active meanwhile.
  async function writeToFC() {
    const device = vehicles.activeDevice
    const names = Object.keys(modifiedParams.value)
    if (!device || names.length === 0) return { count: 0, success: 0, failed: [], rebootRequired: false, reloadRequired: false }
    const records = new Map(device.paramState.params.map((r) => [r.name, r]))
    const values = new Map(names.map((name) => [name, records.get(name)?.value]))
    const target = { target_system: device.sysid, target_component: device.compid }
    const stillActive = () => vehicles.activeDeviceId === device.id
    const written = []
    const failed = []
    writeInProgress.value = true
    writeProgress.value = { current: 0, total: names.length, currentName: '' }
    try {
      const service = await loadService()
      for (const [i, name] of names.entries()) {
        writeProgress.value = { current: i + 1, total: names.length, currentName: name }
        const record = records.get(name)
        if (!record) {
          failed.push(name)
          continue
        }
        const sent = values.get(name)
        try {
          const echoed = await service.sendParamSetAck(name, sent, record.mavType, { target })
          const vehicleValue = typeof echoed === 'number' ? echoed : sent
          written.push(name)
          if (stillActive() && isStaged(name) && record.value !== sent) {
            // Edited again while the write ran: that edit stays staged over what the vehicle now holds.
            if (record.value === vehicleValue) delete modifiedParams.value[name]
            else modifiedParams.value[name] = vehicleValue
          } else {
            // The vehicle's own value (a REAL32 in single precision) from now on.
            record.value = vehicleValue
            if (stillActive()) delete modifiedParams.value[name]
          }
        } catch {
          failed.push(name)
        }
      }
    } finally {
      writeInProgress.value = false
      writeProgress.value = idleProgress()
    }
    const rebootRequired = written.some((name) => REBOOT_REQUIRED_PARAMS.has(name))
    const reloadRequired = written.some((name) => RELOAD_REQUIRED_PARAMS.has(name))
    if (reloadRequired) device.paramState.needsReloadOnReconnect = true
    return { count: names.length, success: written.length, failed, rebootRequired, reloadRequired }
  }

  // 0.001 for parameters within 0..1, 0.01 up to 10, else 1.
  function getStep(param) {
    if (param?.max <= 1 && param?.min >= 0) return 0.001
    if (param?.max <= 10) return 0.01
    return 1
  }

  function exportParams() {
    return [...params.value]
      .sort((a, b) => a.name.localeCompare(b.name))
      .map((p) => `${p.name},${formatParamValue(p.value)}`)
      .join('\n')
  }

  function previewImport(text) {
    const seen = new Set()
    const rows = []
    for (const raw of String(text ?? '').split('\n')) {
      const line = raw.trim()
      if (!line || line.startsWith('#')) continue
      const match = PARAM_LINE.exec(line)
      if (!match) continue
      const [, name, valueText] = match
      const fileValue = parseFloat(valueText)
      // Every value travels in single precision: one beyond its range would reach the vehicle as infinity.
      if (!Number.isFinite(Math.fround(fileValue)) || seen.has(name)) continue
      seen.add(name)
      const record = recordOf(name)
      // A file written with fewer digits than single precision holds still names the same value.
      const status = !record ? 'missing' : sameAsStored(record.mavType, fileValue, record.value) ? 'same' : 'differ'
      const skipCategory = getImportSkipCategory(name)
      rows.push({ name, fileValue, currentValue: record ? record.value : null, status, skipCategory, apply: status === 'differ' && !skipCategory })
    }
    return rows.sort((a, b) => a.name.localeCompare(b.name))
  }

  function applyImportPreview(rows) {
    let staged = 0
    for (const row of rows ?? []) {
      if (row.apply && row.status === 'differ' && stage(row.name, row.fileValue)) staged++
    }
    return staged
  }

  function importParams(text) {
    const rows = previewImport(text)
    const missingRows = rows.filter((r) => r.status === 'missing')
    return {
      loaded: applyImportPreview(rows),
      missed: missingRows.length,
      skipped: rows.filter((r) => r.status === 'differ' && r.skipCategory).length,
      missing: missingRows.map((r) => r.name),
    }
  }

  function toggleFavorite(name) {
    const next = new Set(favorites.value)
    if (next.has(name)) next.delete(name)
    else next.add(name)
    favorites.value = next
    try {
      globalThis.localStorage?.setItem(FAVORITES_KEY, JSON.stringify([...next]))
    } catch {
      // Storage may be disabled; the favourites then last for this page only.
    }
  }

  const isFavorite = (name) => favorites.value.has(name)

  // Every PARAM_VALUE of a device: a staged name keeps its edit, and the value it replaces becomes
  // the received one. True when the name is staged, so the record keeps showing the edit.
  function _syncFromDevice(name, value, _type, device = vehicles.activeDevice) {
    const active = vehicles.activeDevice
    if (!active || (device && device.id !== active.id) || !isStaged(name)) return false
    modifiedParams.value[name] = value
    return true
  }

  return {
    params, loading, paramTotal, needsReloadOnReconnect,
    searchQuery, activeGroup, selectedParamName, editValue, modifiedParams, filterMode, favorites,
    writeInProgress, writeProgress,
    treeGroups, filteredParams, selectedParam, modifiedCount, modifiedList, isComplete,
    selectParam, applyValue, applyInlineEdit, cancelEdit, restoreDefault, restoreAll, refresh, writeToFC, getStep,
    exportParams, previewImport, applyImportPreview, importParams, toggleFavorite, isFavorite, _syncFromDevice,
  }
})

// The service (with its message table) loads with the first MAVLink link, not at start.
const loadService = () => import('../services/mavlinkService.js').then(({ mavlinkService }) => mavlinkService)

// A name of letters, digits and "_", then commas or white space, then the value text.
const PARAM_LINE = /^([A-Za-z0-9_]+)[,\s]+(-?[0-9.eE+-]+)/

// The tree group of a name: the prefix before its first "_", the whole name without one.
export function groupOf(name) {
  const cut = name.indexOf('_')
  return cut <= 0 ? name : name.slice(0, cut)
}

// The number of an edit field's text or number, or null for anything else (an empty field included).
function parseNumber(input) {
  if (typeof input === 'number') return Number.isFinite(input) ? input : null
  const text = String(input ?? '').trim()
  if (!text) return null
  const value = Number(text)
  return Number.isFinite(value) ? value : null
}

function idleProgress() {
  return { current: 0, total: 0, currentName: '' }
}

function readFavorites() {
  try {
    const names = JSON.parse(globalThis.localStorage?.getItem(FAVORITES_KEY) ?? '[]')
    return new Set(Array.isArray(names) ? names.filter((n) => typeof n === 'string') : [])
  } catch {
    return new Set()
  }
}
