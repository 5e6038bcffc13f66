// The store "mission": the one local mission of the ArduPilot and PX4 side (items, home, selection),
// its rally points and geofence, an undo history of 50 steps, the figures the pages show, the waypoint
// files, and the transfers with the vehicle (../services/mission/missionTransfer.js, which this store
// hosts). The planning page edits it; the flight views read it; the MAVLink service feeds it HOME_POSITION
// and the mission messages through MISSION_READS.
//
// Rows are plain objects that no operation changes in place: an edit replaces the list and the rows it
// changes, so `items` is a shallow ref (no deep proxies over thousands of rows) and an undo snapshot
// keeps the old list as it is.
//
// Home: `homePosition` {lat, lng, alt}, not set while lat = lng = 0; `alt` metres above sea level, null
// while unknown. `vehicleHome` is what the vehicle last reported; its reports are not undo steps and
// replace the home in the whole history, so undo never brings back a home older than the vehicle's.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { t } from '../locales/index.js'
import {
  MAV_FRAME_MISSION, createMissionItem, formatDistance, getCommandDef, getDefaultFrame, haversineDistance, hasPosition,
  offsetPosition,
} from '../services/missionModel.js'
import { MissionFileError, missionFileText, parseWaypointsFile } from '../services/mission/waypointFile.js'
import { createMissionTransfer, homeMoveFor, sameHome } from '../services/mission/missionTransfer.js'
import { renumberItems } from '../services/mission/renumber.js'
import { landingRunStart, landingSequence, takeoffRunLength, takeoffSequence } from '../services/mission/sequences.js'
import { downloadFile } from '../services/fileDownload.js'
import { useTelemetryStore } from './telemetry.js'
import { useVehiclesStore } from './vehicles.js'

export const UNDO_LIMIT = 50
export const CRUISE_SPEED_KEY = 'mission-cruise-speed'
const DEFAULT_CRUISE_SPEED = 10
const CMD_TAKEOFF = 22
const CMD_VTOL_TAKEOFF = 84
const CMD_RTL = 20
const CMD_WAYPOINT = 16

// The messages this store takes (see ../services/mavlink/messageReads.js).
export const MISSION_READS = {
  MISSION_COUNT: ['onMissionCount', (msg) => [msg.count, msg.mission_type ?? 0]],
  MISSION_ITEM_INT: ['onMissionItemInt', (msg) => [msg]],
  MISSION_ITEM: ['onMissionItemInt', (msg) => [toMissionItemInt(msg)]],
  MISSION_REQUEST_INT: ['onMissionRequestInt', (msg) => [msg.seq, msg.mission_type ?? 0]],
  MISSION_REQUEST: ['onMissionRequestInt', (msg) => [msg.seq, msg.mission_type ?? 0]],
  MISSION_ACK: ['onMissionAck', (msg) => [msg.type, msg.mission_type ?? 0]],
  MISSION_CURRENT: ['onMissionCurrent', (msg) => [msg.seq]],
  MISSION_ITEM_REACHED: ['onMissionItemReached', (msg) => [msg.seq]],
  HOME_POSITION: ['onHomePosition', (msg) => [msg.latitude / 1e7, msg.longitude / 1e7, (msg.altitude ?? 0) / 1000]],
}

// What the store hands on from the transfer module.
const TRANSFER_MEMBERS = [
  'downloadMission', 'downloadFence', 'downloadRally', 'uploadMission', 'uploadFence', 'uploadRally',
  'clearMissionOnFC', 'setCurrentOnFC', 'cancelMissionOperation', 'linkLost', 'downloadAll', 'uploadAll',
  'onMissionCount', 'onMissionItemInt', 'onMissionRequestInt', 'onMissionAck', 'onMissionCurrent', 'onMissionItemReached',
]

export const useMissionStore = defineStore('mission', () => {
  const items = shallowRef([])
  const homePosition = ref(unsetHome())
  const vehicleHome = ref(null)
  const selectedIndex = ref(-1)
  const selectedIndices = ref(new Set())
  const defaultAlt = ref(50)
  const cruiseSpeed = ref(readCruiseSpeed())
  const rallyPoints = ref([])
  const fencePoints = ref([])
  const fenceReturn = ref(null)
  const fenceCircleRadius = ref(0)
  const fenceKept = shallowRef(null)
  const loading = ref(false)
  const uploading = ref(false)
  const progress = ref(0)
  const error = ref('')
  const currentWaypoint = ref(0)
  const isDirty = ref(false)

  // Snapshots {items, home, selectedIndex}; the lists are kept as they were (rows are never changed in place).
  const undoStack = []
  const redoStack = []
  const undoDepth = ref(0)
  const redoDepth = ref(0)
  let clipboard = []

  // ---- derived figures ----

  const hasHome = computed(() => isSet(homePosition.value))
  const waypoints = computed(() => items.value.filter((item) => item.seq > 0))
  const navWaypoints = computed(() => items.value.filter((item) => item.seq !== 0 && getCommandDef(item.command).hasLocation && hasPosition(item)))
  const totalDistance = computed(() => {
    const nav = navWaypoints.value
    if (nav.length < 2) return 0
    const home = homePosition.value
    let total = hasHome.value ? haversineDistance(home.lat, home.lng, nav[0].lat, nav[0].lng) : 0
    for (let i = 1; i < nav.length; i++) total += haversineDistance(nav[i - 1].lat, nav[i - 1].lng, nav[i].lat, nav[i].lng)
    return total
  })
  const totalDistanceStr = computed(() => formatDistance(totalDistance.value))
  const maxAlt = computed(() => {
    let max = 0
    for (const item of items.value) if (item.seq > 0 && Number(item.alt) > max) max = Number(item.alt)
    return max
  })
  const hasTakeoff = computed(() => items.value.some((item) => item.command === CMD_TAKEOFF || item.command === CMD_VTOL_TAKEOFF))
  const hasRTL = computed(() => items.value.some((item) => item.command === CMD_RTL))
  const estimatedFlightTimeStr = computed(() => formatFlightTime(totalDistance.value, cruiseSpeed.value))
  const canUndo = computed(() => undoDepth.value > 0)
  const canRedo = computed(() => redoDepth.value > 0)
  const homeMoveOnUpload = computed(() => homeMoveFor({ home: plannedHome(), vehicleHome: vehicleHome.value, armed: isArmed() }))

  // ---- undo history ----

  const snapshot = () => ({ items: items.value, home: { ...homePosition.value }, selectedIndex: selectedIndex.value })

  function restore(state) {
    items.value = state.items
    homePosition.value = { ...state.home }
    selectedIndex.value = state.selectedIndex
  }

  function syncDepths() {
    undoDepth.value = undoStack.length
    redoDepth.value = redoStack.length
  }

  // While several operations run as one step, only the first records.
  let grouping = false

  function record() {
    if (grouping) return
    undoStack.push(snapshot())
    if (undoStack.length > UNDO_LIMIT) undoStack.shift()
    redoStack.length = 0
    syncDepths()
    isDirty.value = true
  }

  // Runs the store operations of run() as one undo step (a bulk edit of several choices).
  function inOneStep(run) {
    if (grouping) return run()
    record()
    grouping = true
    try {
      return run()
    } finally {
      grouping = false
    }
  }

  function undo() {
    if (!undoStack.length) return
    redoStack.push(snapshot())
    restore(undoStack.pop())
    syncDepths()
  }

  function redo() {
    if (!redoStack.length) return
    undoStack.push(snapshot())
    restore(redoStack.pop())
    syncDepths()
  }

  // ---- home ----

  function setHome(lat, lng, alt = null) {
    record()
    homePosition.value = { lat: Number(lat), lng: Number(lng), alt: altitudeOrNull(alt) }
  }

  // A vehicle's report: no undo step and `isDirty` untouched; a repeat of its last report changes nothing.
  function onHomePosition(lat, lng, alt) {
    const last = vehicleHome.value
    if (last && hasHome.value && sameHome(last, { lat, lng, alt })) return
    adoptVehicleHome(lat, lng, alt)
  }

  function adoptVehicleHome(lat, lng, alt) {
    const home = { lat, lng, alt: altitudeOrNull(alt) }
    vehicleHome.value = { ...home }
    homePosition.value = { ...home }
    for (const state of undoStack) state.home = home
    for (const state of redoStack) state.home = home
  }

  // The terrain store's elevation for a home placed without one.
  function fillHomeAltitude(alt) {
    const home = homePosition.value
    if (home.alt !== null || !hasHome.value || !Number.isFinite(alt)) return
    homePosition.value = { ...home, alt }
  }

  // ---- editing the items ----

  const validIndex = (index) => Number.isInteger(index) && index >= 0 && index < items.value.length

  function nextSeq() {
    let max = 0
    for (const item of items.value) if (item.seq > max) max = item.seq
    return max + 1
  }

  function newItem(seq, command, lat, lng, alt, fields = {}) {
    return {
      ...createMissionItem(seq, command),
      ...fields,
      seq,
      command,
      lat: Number(lat) || 0,
      lng: Number(lng) || 0,
      alt: alt === undefined || alt === null || alt === '' ? defaultAlt.value : Number(alt),
    }
  }

  function addWaypoint(lat, lng, alt) {
    return addWaypointWithCommand(lat, lng, CMD_WAYPOINT, alt)
  }

  function addWaypointWithCommand(lat, lng, command, alt, fields = {}) {
    record()
    const item = newItem(nextSeq(), command, lat, lng, alt, fields)
    items.value = [...items.value, item]
    selectedIndex.value = items.value.length - 1
    return item
  }

  function insertWaypoint(index, lat, lng, alt) {
    return insertWaypointWithCommand(index, lat, lng, CMD_WAYPOINT, alt)
  }

  function insertWaypointWithCommand(index, lat, lng, command, alt, fields = {}) {
    if (index !== -1 && !validIndex(index)) return null
    record()
    const list = items.value.slice()
    list.splice(index + 1, 0, newItem(null, command, lat, lng, alt, fields))
    items.value = renumberItems(list)
    selectedIndex.value = index + 1
    return items.value[index + 1]
  }

  function removeWaypoint(index) {
    if (!validIndex(index)) return
    record()
    items.value = renumberItems(items.value.filter((_, i) => i !== index))
    const count = items.value.length
    if (selectedIndex.value > index) selectedIndex.value -= 1
    if (selectedIndex.value >= count) selectedIndex.value = count - 1
    // The multiple selection stays on its rows.
    selectedIndices.value = new Set([...selectedIndices.value].filter((i) => i !== index).map((i) => (i > index ? i - 1 : i)))
  }

  function replaceRow(index, row) {
    const list = items.value.slice()
    list[index] = row
    items.value = list
  }

  function updateWaypoint(index, fields) {
    if (!validIndex(index)) return
    record()
    const row = items.value[index]
    replaceRow(index, { ...row, ...fields, seq: row.seq })
  }

  function moveWaypoint(index, lat, lng) {
    if (!validIndex(index)) return
    record()
    replaceRow(index, { ...items.value[index], lat, lng })
  }

  function swap(index, other) {
    record()
    const list = items.value.slice()
    ;[list[index], list[other]] = [list[other], list[index]]
    items.value = renumberItems(list)
    selectOne(other)
  }

  function moveUp(index) {
    if (validIndex(index) && index > 0) swap(index, index - 1)
  }

  function moveDown(index) {
    if (validIndex(index) && index < items.value.length - 1) swap(index, index + 1)
  }

  function clearMission() {
    record()
    items.value = []
    selectedIndex.value = -1
    selectedIndices.value = new Set()
    error.value = ''
  }

  // One undo step changing the given rows (nothing without rows); `change` returns the new row or the same one.
  function editRows(indices, change) {
    if (!indices.length) return
    record()
    const next = items.value.slice()
    for (const i of indices) next[i] = change(next[i])
    items.value = next
  }

  // Selected list indices inside the list, ascending.
  const selectedRows = () => [...selectedIndices.value].filter(validIndex).sort((a, b) => a - b)
  const hasAlt = (row) => getCommandDef(row.command).hasAlt
  const isNumber = (value) => value !== '' && value !== null && Number.isFinite(Number(value))

  function moveSelectedWaypoints(dLat, dLng) {
    editRows(selectedRows(), (row) => offsetRow(row, dLat, dLng))
  }

  const setFrame = (frame) => (row) => (hasAlt(row) ? { ...row, frame } : row)
  const setFrameForAll = (frame) => editRows(items.value.map((_, i) => i), setFrame(frame))
  const setFrameForSelected = (frame) => editRows(selectedRows(), setFrame(frame))

  function setAltForSelected(value, mode = 'set') {
    if (!isNumber(value)) return
    const number = Number(value)
    editRows(selectedRows(), (row) => {
      if (!hasAlt(row)) return row
      const alt = mode === 'delta' ? (Number(row.alt) || 0) + number : number
      return { ...row, alt: Math.max(0, Math.round(alt * 100) / 100) }
    })
  }

  function setCommandForSelected(command) {
    editRows(selectedRows(), (row) => ({
      ...row,
      command,
      frame: row.frame === getDefaultFrame(row.command) ? getDefaultFrame(command) : row.frame,
    }))
  }

  function setParamForSelected(n, value) {
    if (!isNumber(value) || !(n >= 1 && n <= 4)) return
    const number = Number(value)
    editRows(selectedRows(), (row) => (getCommandDef(row.command).params?.[n] ? { ...row, [`param${n}`]: number } : row))
  }

  function shiftMission(dLat, dLng, includeHome = true) {
    const moveHome = includeHome && hasHome.value
    if (!items.value.length && !moveHome) return
    record()
    items.value = items.value.map((row) => offsetRow(row, dLat, dLng))
    // A home put somewhere else has the ground height there, which the terrain store fills in.
    if (moveHome) homePosition.value = { ...offsetPosition(homePosition.value, dLat, dLng), alt: null }
  }

  // Copies are new rows: they take new numbers, and their jumps keep naming the originals' targets.
  const copyOf = (row) => ({ ...row, seq: null })

  function insertRows(at, rows) {
    const list = items.value.slice()
    list.splice(at, 0, ...rows)
    items.value = renumberItems(list)
  }

  function copyMissionWithOffset(dLat, dLng, afterSeq = -1) {
    if (!items.value.length) return
    record()
    const copies = items.value.map((row) => copyOf(offsetRow(row, dLat, dLng)))
    const after = afterSeq >= 0 ? items.value.findIndex((row) => row.seq === afterSeq) : -1
    insertRows(after >= 0 ? after + 1 : items.value.length, copies)
  }

  function copySelectedToClipboard() {
    const rows = selectedRows()
    if (!rows.length && validIndex(selectedIndex.value)) rows.push(selectedIndex.value)
    clipboard = rows.map((i) => ({ ...items.value[i] }))
  }

  function pasteFromClipboard(index) {
    if (!clipboard.length || (index >= 0 && !validIndex(index))) return
    record()
    insertRows(index < 0 ? items.value.length : index + 1, clipboard.map(copyOf))
  }

  function removeSelected() {
    const rows = new Set(selectedRows())
    if (!rows.size) return
    record()
    items.value = renumberItems(items.value.filter((_, i) => !rows.has(i)))
    selectedIndices.value = new Set()
    selectedIndex.value = -1
  }

  function duplicateSelected() {
    const rows = selectedRows()
    if (!rows.length) return
    record()
    insertRows(rows[rows.length - 1] + 1, rows.map((i) => copyOf(items.value[i])))
  }

  function reverseWaypoints() {
    if (items.value.length < 2) return
    record()
    items.value = renumberItems(items.value.slice().reverse())
  }

  function addTakeoff(alt) {
    if (hasTakeoff.value) return false
    record()
    const home = homePosition.value
    const takeoff = newItem(null, CMD_TAKEOFF, hasHome.value ? home.lat : 0, hasHome.value ? home.lng : 0, alt, { param1: 15 })
    items.value = renumberItems([takeoff, ...items.value])
    selectedIndex.value = 0
    return true
  }

  // ---- takeoff and landing sequences ----

  // The multiple selection stays on its rows when `removed` rows at `at` give way to `inserted` ones.
  function shiftSelection(at, removed, inserted) {
    const moved = []
    for (const i of selectedIndices.value) {
      if (i < at) moved.push(i)
      else if (i >= at + removed) moved.push(i - removed + inserted)
    }
    selectedIndices.value = new Set(moved)
  }

  // Before the mission, one undo step; refused (false) when it already has a takeoff.
  function addTakeoffSequence(settings = {}) {
    if (hasTakeoff.value) return false
    const rows = takeoffSequence({ ...settings, alt: settings.alt ?? defaultAlt.value, home: homePosition.value })
    record()
    insertRows(0, rows)
    shiftSelection(0, 0, rows.length)
    selectedIndex.value = 0
    return true
  }

  // After the mission, one undo step; refused (false) without a landing point, or for a plane without an
  // approach direction (the panel's preview names why).
  function addLandingSequence(settings = {}) {
    if (!hasPosition({ lat: Number(settings.landLat) || 0, lng: Number(settings.landLng) || 0 })) return false
    let rows
    try {
      rows = landingSequence({ ...settings, navPoints: navWaypoints.value, home: plannedHome() }).rows
    } catch (err) {
      if (err?.key) return false
      throw err
    }
    record()
    insertRows(items.value.length, rows)
    selectedIndex.value = items.value.length - 1
    return true
  }

  function removeRun(at, count) {
    if (!count) return false
    record()
    items.value = renumberItems(items.value.toSpliced(at, count))
    shiftSelection(at, count, 0)
    return true
  }

  function removeTakeoffSequence() {
    if (!removeRun(0, takeoffRunLength(items.value))) return false
    selectedIndex.value = -1
    return true
  }

  function removeLandingSequence() {
    const start = landingRunStart(items.value)
    if (!removeRun(start, items.value.length - start)) return false
    selectedIndex.value = items.value.length - 1
    return true
  }

  function addRTL() {
    if (hasRTL.value) return false
    record()
    items.value = [...items.value, createMissionItem(nextSeq(), CMD_RTL, MAV_FRAME_MISSION)]
    selectedIndex.value = items.value.length - 1
    return true
  }

  // Appends rows as one undo step, numbered after the last item; returns the appended rows.
  function appendItems(rows) {
    if (!rows?.length) return []
    record()
    const first = nextSeq()
    const added = rows.map((row, i) => ({ ...createMissionItem(first + i, row.command ?? CMD_WAYPOINT, row.frame), ...row, seq: first + i }))
    items.value = items.value.concat(added)
    return added
  }

  // Waypoints at the points, as one undo step; a point without an altitude (or at 0) takes `defaultAlt`.
  function addWaypoints(points) {
    return appendItems((points ?? []).map((p) => newItem(0, CMD_WAYPOINT, p.lat, p.lng, Number(p.alt) || null)))
  }

  // ---- selection and settings ----

  function selectOne(index) {
    selectedIndex.value = index
    selectedIndices.value = index === -1 ? new Set() : new Set([index])
  }

  function selectToggle(index) {
    const next = new Set(selectedIndices.value)
    if (next.has(index)) next.delete(index)
    else next.add(index)
    selectedIndices.value = next
    selectedIndex.value = next.size ? index : -1
  }

  const isSelected = (index) => selectedIndices.value.has(index)

  function selectRange(indices) {
    const list = [...(indices ?? [])]
    selectedIndices.value = new Set(list)
    selectedIndex.value = list.length ? list[list.length - 1] : -1
  }

  function setDefaultAlt(value) {
    const number = Number(value)
    if (Number.isFinite(number)) defaultAlt.value = number
  }

  function setCruiseSpeed(value) {
    const number = Number(value)
    if (!Number.isFinite(number)) return
    cruiseSpeed.value = number
    try {
      globalThis.localStorage?.setItem(CRUISE_SPEED_KEY, String(number))
    } catch { /* storage full or blocked: the speed still holds for this run */ }
  }

  function markMissionClean() {
    isDirty.value = false
  }

  const getNavWaypointPolygon = () => navWaypoints.value.map(({ lat, lng }) => ({ lat, lng }))

  // ---- rally points and fence (no undo steps) ----

  function addRallyPoint(lat, lng, alt) {
    rallyPoints.value.push({ lat, lng, alt: alt === undefined || alt === null ? defaultAlt.value : alt })
  }

  function removeRallyPoint(index) {
    if (index >= 0 && index < rallyPoints.value.length) rallyPoints.value.splice(index, 1)
  }

  function updateRallyPoint(index, fields) {
    if (index >= 0 && index < rallyPoints.value.length) rallyPoints.value[index] = { ...rallyPoints.value[index], ...fields }
  }

  function clearRallyPoints() {
    rallyPoints.value = []
  }

  // The editor's fence replaces a downloaded one it could not show: any edit drops that.
  function fenceEdited() {
    fenceKept.value = null
  }

  function addFencePoint(lat, lng) {
    fencePoints.value.push({ lat, lng })
    fenceEdited()
  }

  function removeFencePoint(index) {
    if (!(index >= 0 && index < fencePoints.value.length)) return
    fencePoints.value.splice(index, 1)
    fenceEdited()
  }

  function updateFencePoint(index, fields) {
    if (!(index >= 0 && index < fencePoints.value.length)) return
    fencePoints.value[index] = { ...fencePoints.value[index], ...fields }
    fenceEdited()
  }

  // A circle is centred on home: refused (false) without one. A radius of 0 removes the circle.
  function setFenceCircle(radius) {
    const metres = Math.max(0, Number(radius) || 0)
    if (metres > 0 && !hasHome.value) return false
    fenceCircleRadius.value = metres
    fenceEdited()
    return true
  }

  function clearFence() {
    fencePoints.value = []
    fenceReturn.value = null
    fenceCircleRadius.value = 0
    fenceEdited()
  }

  // ---- waypoint files ----

  function fileFailed(err) {
    error.value = err?.key ? t(`mission.file.${err.key}`, err.params ?? {}) : String(err?.message ?? err)
    throw err
  }

  // The file's rows replace the mission as one undo step, numbered 1..n (the file's own numbers may
  // have holes). Rows with seq 0 are home, the last one winning; a home row at 0 m has no known altitude.
  // The reader's rows become the items as they are (a copy would cost a third of the read).
  function replaceWithRows(rows) {
    if (!rows.length) fileFailed(new MissionFileError('emptyFile'))
    record()
    let home = null
    const list = []
    for (const row of rows) {
      if (row.seq === 0) home = row
      else list.push(row)
    }
    if (home) homePosition.value = isSet(home) ? { lat: home.lat, lng: home.lng, alt: home.alt === 0 ? null : home.alt } : unsetHome()
    items.value = renumberItems(list)
    selectedIndex.value = -1
    selectedIndices.value = new Set()
    error.value = ''
  }

  function loadFromFile(text) {
    let rows
    try {
      rows = parseWaypointsFile(text)
    } catch (err) {
      fileFailed(err)
    }
    replaceWithRows(rows)
  }

  // A waypoint file replaces the mission; KML, KMZ and GPX points are appended (one undo step either way).
  async function importFile(name, data) {
    let result
    try {
      const { readMissionImport } = await import('../services/mission/missionImport.js')
      result = await readMissionImport(name, data)
    } catch (err) {
      fileFailed(err)
    }
    if (result.kind === 'replace') replaceWithRows(result.rows)
    else addWaypoints(result.points)
    return result.kind
  }

  // The home row (zeros when home is not set; 0 for an unknown altitude) and the items.
  function saveToFile(now = new Date()) {
    const blob = new Blob([missionFileText({ items: items.value, home: homePosition.value })], { type: 'text/plain' })
    return downloadFile(blob, waypointFileName(now))
  }

  // ---- the transfer's host ----

  function plannedHome() {
    return hasHome.value ? { ...homePosition.value } : null
  }

  function isArmed() {
    return !!useTelemetryStore().armed
  }

  const host = {
    status(patch) {
      if ('loading' in patch) loading.value = patch.loading
      if ('uploading' in patch) uploading.value = patch.uploading
      if ('progress' in patch) progress.value = patch.progress
      if ('error' in patch) error.value = patch.error
    },
    missionSnapshot: () => ({ items: items.value.slice(), home: plannedHome(), vehicleHome: vehicleHome.value && { ...vehicleHome.value }, armed: isArmed() }),
    fenceSnapshot: () => ({
      points: fencePoints.value.map((p) => ({ ...p })),
      circleRadius: fenceCircleRadius.value,
      home: plannedHome(),
      returnPoint: fenceReturn.value && { ...fenceReturn.value },
      kept: fenceKept.value,
    }),
    rallySnapshot: () => rallyPoints.value.map((p) => ({ ...p })),
    // A downloaded mission: one undo step; its home (when it has one) is the vehicle's, like a reported one.
    applyMission({ items: rows, home }) {
      record()
      items.value = renumberItems(rows.map((row) => ({ ...row })))
      selectedIndex.value = -1
      selectedIndices.value = new Set()
      if (home && isSet(home)) adoptVehicleHome(home.lat, home.lng, home.alt)
      isDirty.value = false
    },
    applyFence({ points, circleRadius, returnPoint, kept }) {
      fencePoints.value = (points ?? []).map((p) => ({ lat: p.lat, lng: p.lng }))
      fenceCircleRadius.value = circleRadius ?? 0
      fenceReturn.value = returnPoint ?? null
      fenceKept.value = kept ?? null
    },
    applyRally(points) {
      rallyPoints.value = (points ?? []).map((p) => ({ lat: p.lat, lng: p.lng, alt: p.alt ?? 0 }))
    },
    uploaded(type) {
      if (type === 0) isDirty.value = false
    },
    setCurrentWaypoint(localSeq) {
      currentWaypoint.value = localSeq
    },
  }

  // The service loads with the first link (not with this store); until then a call waits for it.
  let service = null
  async function loadService() {
    service ??= (await import('../services/mavlinkService.js')).mavlinkService
  }
  const lazyService = new Proxy({}, {
    get: (_, name) => (typeof name !== 'string' || name === 'then'
      ? undefined
      : (...args) => (service ? service[name](...args) : loadService().then(() => service[name](...args)))),
  })

  const transfer = createMissionTransfer({
    service: lazyService,
    protocol: () => useVehiclesStore().activeFirmwarePlugin?.missionProtocol ?? null,
    host,
    t,
    clock: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id), now: () => Date.now() },
  })
  const transferMembers = Object.fromEntries(TRANSFER_MEMBERS.map((name) => [name, (...args) => transfer[name](...args)]))

  return {
    items, homePosition, vehicleHome, selectedIndex, selectedIndices, defaultAlt, cruiseSpeed, rallyPoints, fencePoints,
    fenceReturn, fenceCircleRadius, fenceKept, loading, uploading, progress, error, currentWaypoint, isDirty,
    hasHome, waypoints, navWaypoints, totalDistance, totalDistanceStr, maxAlt, hasTakeoff, hasRTL, estimatedFlightTimeStr,
    canUndo, canRedo, homeMoveOnUpload,
    undo, redo, inOneStep, setHome, onHomePosition, fillHomeAltitude,
    addWaypoint, addWaypointWithCommand, insertWaypoint, insertWaypointWithCommand, removeWaypoint, updateWaypoint,
    moveWaypoint, moveUp, moveDown, clearMission, moveSelectedWaypoints, setFrameForAll, setFrameForSelected,
    setAltForSelected, setCommandForSelected, setParamForSelected, shiftMission, copyMissionWithOffset,
    copySelectedToClipboard, pasteFromClipboard, removeSelected, duplicateSelected, reverseWaypoints, addTakeoff, addRTL,
    appendItems, addWaypoints, addTakeoffSequence, addLandingSequence, removeTakeoffSequence, removeLandingSequence,
    selectOne, selectToggle, isSelected, selectRange, setDefaultAlt, setCruiseSpeed, markMissionClean, getNavWaypointPolygon,
    addRallyPoint, removeRallyPoint, updateRallyPoint, clearRallyPoints,
    addFencePoint, removeFencePoint, updateFencePoint, setFenceCircle, clearFence,
    saveToFile, loadFromFile, importFile,
    ...transferMembers,
  }
})

// ---- helpers ----

const unsetHome = () => ({ lat: 0, lng: 0, alt: null })
const isSet = (point) => !!point && (point.lat !== 0 || point.lng !== 0)

function altitudeOrNull(alt) {
  if (alt === null || alt === undefined || alt === '') return null
  const number = Number(alt)
  return Number.isFinite(number) ? number : null
}

// Rows without a position stay where they are (nowhere).
const offsetRow = (row, dLat, dLng) => (hasPosition(row) ? { ...row, ...offsetPosition(row, dLat, dLng) } : row)

function readCruiseSpeed() {
  try {
    const text = globalThis.localStorage?.getItem(CRUISE_SPEED_KEY)
    const number = text === null || text === undefined || text === '' ? NaN : Number(text)
    return Number.isFinite(number) ? number : DEFAULT_CRUISE_SPEED
  } catch {
    return DEFAULT_CRUISE_SPEED
  }
}

export { formatDistance }

export function formatFlightTime(distance, speed) {
  if (!(distance > 0) || !(speed > 0)) return '--'
  const seconds = Math.round(distance / speed)
  const minutes = Math.floor(seconds / 60)
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`
  return `${minutes}m ${seconds % 60}s`
}

const pad = (n, width = 2) => String(n).padStart(width, '0')

export function waypointFileName(date) {
  return `mission_${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}_${pad(date.getHours())}${pad(date.getMinutes())}.waypoints`
}

function toMissionItemInt(msg) {
  return {
    seq: msg.seq,
    frame: msg.frame,
    command: msg.command,
    current: msg.current,
    autocontinue: msg.autocontinue,
    param1: msg.param1,
    param2: msg.param2,
    param3: msg.param3,
    param4: msg.param4,
    x: Math.round(msg.x * 1e7),
    y: Math.round(msg.y * 1e7),
    z: msg.z,
    mission_type: msg.mission_type ?? 0,
  }
}
