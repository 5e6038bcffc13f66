// Transfers of the mission (mission type 0), the geofence (1) and the rally points (2) with an
// ArduPilot or PX4 vehicle over the MAVLink mission protocol: one transfer at a time, each ending on
// the vehicle's answer, its time-out, a cancel or the loss of the link.
//
//   const transfer = createMissionTransfer({ service, protocol, host, t, clock })
//   await transfer.uploadMission()                   // rejects with an Error whose message is the failure text
//   const { ok, errors } = await transfer.downloadAll()
//   transfer.onMissionRequestInt(seq, type)          // the MAVLink service's mission messages, via the store
//
// service: the MAVLink service's mission sends, requestHomePosition and the tracked sendSetHome.
// protocol(): the active firmware plugin's missionProtocol, or null for ArduPilot's.
// host: the store "mission" - status(patch), missionSnapshot(), fenceSnapshot(), rallySnapshot(),
//   applyMission({items, home}), applyFence({points, circleRadius, returnPoint, kept}), applyRally(points),
//   uploaded(type), setCurrentWaypoint(localSeq).
// clock: {setTimeout, clearTimeout, now}.
import { ARDUPILOT_MISSION_PROTOCOL } from '../firmwarePlugins/ardupilot.js'

export const MISSION_TYPE = Object.freeze({ MISSION: 0, FENCE: 1, RALLY: 2 })

// The home an upload moves the vehicle's home to with DO_SET_HOME, or null: only a planned home with
// a known altitude that differs from the vehicle's own, and only while the vehicle is known disarmed.
export function homeMoveFor({ home, vehicleHome, armed } = {}) {
  if (armed !== false || !home || (home.lat === 0 && home.lng === 0) || !Number.isFinite(home.alt)) return null
  if (vehicleHome && sameHome(home, vehicleHome)) return null
  return { lat: home.lat, lng: home.lng, alt: home.alt }
}

export function createMissionTransfer({ service, protocol = () => null, host, t = (key) => key, clock = defaultClock() }) {
  const roundTrip = roundTripEstimate()
  // The running transfer, or null. Every timer and awaited step checks that its transfer still runs.
  let run = null

  const text = (key, params) => t(`mission.transfer.${key}`, params)

  function activeProtocol() {
    try {
      return protocol() ?? ARDUPILOT_MISSION_PROTOCOL
    } catch {
      return ARDUPILOT_MISSION_PROTOCOL
    }
  }

  // ---- Life of one transfer ----

  // {done, r}: the transfer's promise and its state, r null (and done rejected) while another runs.
  function begin(kind, type, extra = {}) {
    if (run) return { done: Promise.reject(new Error(text('busy'))), r: null }
    let r = null
    const done = new Promise((resolve, reject) => {
      r = { kind, type, phase: 'start', exchanged: false, resolve, reject, finalTimer: null, resendTimer: null, asked: null, ...extra }
    })
    run = r
    host.status({ loading: kind === 'download', uploading: kind !== 'download', error: '', progress: 0 })
    return { done, r }
  }

  function stopTimers(r) {
    clock.clearTimeout(r.finalTimer)
    clock.clearTimeout(r.resendTimer)
    r.finalTimer = r.resendTimer = null
  }

  function succeed(r) {
    stopTimers(r)
    run = null
    host.status({ loading: false, uploading: false, progress: 100, error: '' })
    r.resolve()
  }

  // error: what `error` shows; a cancel shows none and starts progress afresh.
  // tellVehicle: end the vehicle's side of the exchange too.
  function fail(r, message, { error = message, tellVehicle = false } = {}) {
    stopTimers(r)
    run = null
    if (tellVehicle && r.exchanged) service.sendMissionAck(MAV_MISSION_OPERATION_CANCELLED, r.type)
    host.status({ loading: false, uploading: false, error, ...(error ? {} : { progress: 0 }) })
    r.reject(new Error(message))
  }

  // The final failure of a step; resends never push it back.
  function armFinal(r, message, ms = STEP_TIMEOUT_MS) {
    clock.clearTimeout(r.finalTimer)
    r.finalTimer = clock.setTimeout(() => {
      if (run !== r) return
      console.warn(`[Mission] transfer failed: ${message}`)
      fail(r, message, { tellVehicle: true })
    }, ms)
  }

  // Sends a request (now unless sendNow is false) and again after a few round trips until answered(),
  // the next ask or the end of the transfer; after the first few resends the pauses double.
  function ask(r, send, { sendNow = true } = {}) {
    clock.clearTimeout(r.resendTimer)
    // A request whose first sending was earlier is not timed.
    const asked = { at: clock.now(), resent: 0, timed: sendNow }
    r.asked = asked
    if (sendNow) send()
    const again = () => {
      if (run !== r || r.asked !== asked) return
      asked.resent++
      send()
      r.resendTimer = clock.setTimeout(again, roundTrip.resendAfter(asked.resent))
    }
    r.resendTimer = clock.setTimeout(again, roundTrip.resendAfter(0))
  }

  // The answer to the last request came: a request sent only once times the link.
  function answered(r) {
    if (r.asked?.timed && !r.asked.resent) roundTrip.sample(clock.now() - r.asked.at)
    r.asked = null
    clock.clearTimeout(r.resendTimer)
    r.resendTimer = null
  }

  // ---- Download ----

  function download(type) {
    const { done, r } = begin('download', type, { count: 0, slots: [], filled: 0, awaited: -1 })
    if (!r) return done
    r.phase = 'count'
    r.exchanged = true
    armFinal(r, text(LIST_TIMEOUT_KEYS[type]), LIST_TIMEOUT_MS)
    ask(r, () => service.sendMissionRequestList(type))
    return done
  }

  function requestLowestEmpty(r) {
    const seq = r.slots.findIndex((slot) => slot === undefined)
    r.awaited = seq
    armFinal(r, text('itemTimeout'))
    ask(r, () => service.sendMissionRequestInt(seq, r.type))
  }

  function onMissionCount(count, type = 0) {
    const r = run
    if (r?.kind !== 'download' || r.phase !== 'count' || type !== r.type) return
    answered(r)
    if (!(count > 0)) {
      complete(r, [])
      return
    }
    r.phase = 'items'
    r.count = count
    r.slots = new Array(count).fill(undefined)
    requestLowestEmpty(r)
  }

  function onMissionItemInt(item) {
    const r = run
    const type = item?.mission_type ?? 0
    if (r?.kind !== 'download' || r.phase !== 'items' || type !== r.type) return
    const seq = item.seq
    if (!Number.isInteger(seq) || seq < 0 || seq >= r.count) return
    if (r.slots[seq] === undefined) r.filled++
    r.slots[seq] = wireItem(item)
    if (seq !== r.awaited) return
    answered(r)
    host.status({ progress: Math.round((r.filled / r.count) * 100) })
    if (r.filled < r.count) {
      requestLowestEmpty(r)
      return
    }
    service.sendMissionAck(MAV_MISSION_ACCEPTED, r.type)
    complete(r, r.slots)
  }

  // A list the store cannot take fails the download instead of leaving it running.
  function complete(r, wires) {
    try {
      applyDownload(r, wires)
    } catch (e) {
      console.error('[Mission] applying the downloaded list failed:', e)
      fail(r, e?.message ?? String(e))
      return
    }
    succeed(r)
  }

  function applyDownload(r, wires) {
    if (r.type === MISSION_TYPE.FENCE) host.applyFence(readFence(wires, host.fenceSnapshot().home))
    else if (r.type === MISSION_TYPE.RALLY) host.applyRally(wires.map((w) => ({ lat: w.x / 1e7, lng: w.y / 1e7, alt: w.z ?? 0 })))
    else host.applyMission(activeProtocol().applyDownload(wires.map(localRow)))
  }

  // ---- Upload ----

  function uploadMission() {
    const snapshot = host.missionSnapshot()
    const items = snapshot.items ?? []
    if (!items.length) return Promise.reject(new Error(text('noItems')))
    const proto = activeProtocol()
    const mission = { items, home: snapshot.home ?? null }
    const { done, r } = begin('upload', MISSION_TYPE.MISSION)
    if (!r) return done
    let problems
    try {
      problems = proto.validateUpload(mission) ?? []
    } catch (e) {
      problems = [e?.message ?? String(e)]
    }
    if (problems.length) {
      console.warn('[Mission] upload aborted by validator:', problems)
      fail(r, problems.join('; '), { error: '' })
      return done
    }
    r.phase = 'preflight'
    preflightThenCount(r, proto, mission, homeMoveFor(snapshot))
    return done
  }

  async function preflightThenCount(r, proto, mission, homeMove) {
    try {
      await proto.preflight(service, { home: homeMove, isCancelled: () => run !== r })
    } catch (e) {
      console.warn('[Mission] upload preflight failed, continuing upload:', e)
    }
    if (run !== r) return
    sendCount(r, proto.uploadCount(mission), (seq) => proto.buildUploadItem(mission, seq), (seq, count) =>
      `[Mission] FC requested seq ${seq} but protocol returned no item (items=${count})`)
  }

  function uploadFence() {
    const fence = host.fenceSnapshot()
    const needsHome = !fence.kept && fence.circleRadius > 0 && !isSet(fence.home)
    const rows = fenceRows(fence)
    if (!rows.length) return Promise.reject(new Error(text('noFence')))
    if (needsHome) return Promise.reject(new Error(text('fenceNeedsHome')))
    return uploadRows(MISSION_TYPE.FENCE, rows, (seq) => `[Fence] FC requested seq ${seq} but no fence data for it`)
  }

  function uploadRally() {
    const rows = (host.rallySnapshot() ?? []).map((p) => row(MAV_CMD_NAV_RALLY_POINT, 0, p.lat, p.lng, p.alt ?? 0, 0))
    if (!rows.length) return Promise.reject(new Error(text('noRally')))
    return uploadRows(MISSION_TYPE.RALLY, rows, (seq, count) => `[Rally] FC requested seq ${seq} but only ${count} rally points`)
  }

  function uploadRows(type, rows, pastEnd) {
    const { done, r } = begin('upload', type)
    if (r) sendCount(r, rows.length, (seq) => (rows[seq] ? { ...rows[seq], seq } : null), pastEnd)
    return done
  }

  function sendCount(r, count, build, pastEnd) {
    Object.assign(r, { phase: 'count', count, build, pastEnd, sent: new Set(), exchanged: true })
    armFinal(r, text(FIRST_REQUEST_TIMEOUT_KEYS[r.type]))
    ask(r, () => service.sendMissionCount(count, r.type))
  }

  function onMissionRequestInt(seq, type = 0) {
    const r = run
    if (r?.kind !== 'upload' || (r.phase !== 'count' && r.phase !== 'items')) return
    // A vehicle without mission types asks with type 0 for the fence and rally points too.
    if (type !== r.type && type !== MISSION_TYPE.MISSION) return
    r.phase = 'items'
    const repeat = r.sent.has(seq)
    if (repeat) r.asked = null
    answered(r)
    armFinal(r, text('stoppedRequesting'))
    const item = Number.isInteger(seq) && seq >= 0 ? build(r, seq) : null
    if (!item) {
      console.warn(r.pastEnd(seq, r.count))
      return
    }
    const send = () => service.sendMissionItemInt(seq, item.frame, item.command, item.current, item.autocontinue,
      item.param1, item.param2, item.param3, item.param4, item.x, item.y, item.z, r.type)
    send()
    r.sent.add(seq)
    host.status({ progress: Math.round((r.sent.size / r.count) * 100) })
    // Once every item went out only the acknowledgement is missing: the last item goes again until it comes.
    if (r.sent.size >= r.count) ask(r, send, { sendNow: false })
    else r.asked = { at: clock.now(), resent: 0, timed: !repeat }
  }

  function build(r, seq) {
    try {
      return r.build(seq)
    } catch (e) {
      console.error('[Mission] building the item failed:', e)
      return null
    }
  }

  // ---- Clear, current item ----

  function clearMissionOnFC() {
    const { done, r } = begin('clear', MISSION_TYPE.MISSION)
    if (!r) return done
    r.phase = 'ack'
    r.exchanged = true
    armFinal(r, text('clearTimeout'))
    ask(r, () => service.sendMissionClearAll(MISSION_TYPE.MISSION))
    return done
  }

  // The editor numbers from 1; a vehicle without a home item numbers from 0.
  const homeOffset = () => (activeProtocol().hasHomeAtSeqZero ? 0 : 1)

  function setCurrentOnFC(localSeq) {
    service.sendMissionSetCurrent(Math.max(0, localSeq - homeOffset()))
  }

  function onVehicleCurrent(seq) {
    if (Number.isInteger(seq)) host.setCurrentWaypoint(seq + homeOffset())
  }

  // ---- Acknowledgement, cancel, link loss ----

  function onMissionAck(result, type = 0) {
    const r = run
    // Only a transfer that has asked the vehicle something, of the acknowledged type (or untyped).
    if (!r?.exchanged || (type !== r.type && type !== MISSION_TYPE.MISSION)) return
    if (result === MAV_MISSION_ACCEPTED) {
      // A download ends on its items, an upload only once every item went out.
      if (r.kind === 'download' || (r.kind === 'upload' && r.sent.size < r.count)) return
      succeed(r)
      if (r.kind === 'upload') afterUpload(r.type)
      return
    }
    console.warn(`[Mission] FC rejected ${r.kind} — ack code=${result} (Mission ${resultName(result)}), mission_type=${type}`)
    fail(r, text('rejected', { name: resultName(result) }))
  }

  // The vehicle holds the list now; asking its home again may fail, it re-reports it on its own too.
  function afterUpload(type) {
    try {
      host.uploaded(type)
      if (type === MISSION_TYPE.MISSION) Promise.resolve(service.requestHomePosition()).catch(() => {})
    } catch (e) {
      console.warn('[Mission] after the upload:', e)
    }
  }

  function cancelMissionOperation() {
    const r = run
    if (!r) return
    if (r.phase === 'preflight') fail(r, text('uploadCancelled'), { error: '' })
    else fail(r, text('cancelled'), { error: '', tellVehicle: true })
  }

  function linkLost() {
    roundTrip.reset()
    if (run) fail(run, text('linkLost'))
  }

  // ---- Combined transfers ----

  // steps: [step name, log prefix, operation]; every step runs, every failure is reported.
  async function runSteps(steps, verb) {
    const errors = []
    for (const [step, prefix, operation] of steps) {
      try {
        await operation()
      } catch (e) {
        console.warn(`[${prefix}] ${verb} failed:`, e?.message ?? e)
        errors.push(text('stepFailed', { step: text(`step.${step}`), error: e?.message ?? String(e) }))
      }
    }
    if (errors.length) host.status({ error: errors.join('\n') })
    return { ok: errors.length === 0, errors }
  }

  function downloadAll() {
    return runSteps([
      ['mission', 'Mission', () => download(MISSION_TYPE.MISSION)],
      ['fence', 'Fence', () => download(MISSION_TYPE.FENCE)],
      ['rally', 'Rally', () => download(MISSION_TYPE.RALLY)],
    ], 'Download')
  }

  function uploadAll() {
    const steps = []
    if (host.missionSnapshot().items?.length) steps.push(['mission', 'Mission', uploadMission])
    if (fenceRows(host.fenceSnapshot()).length) steps.push(['fence', 'Fence', uploadFence])
    if (host.rallySnapshot()?.length) steps.push(['rally', 'Rally', uploadRally])
    if (!steps.length) return Promise.resolve({ ok: false, errors: [text('noItems')] })
    return runSteps(steps, 'Upload')
  }

  return {
    downloadMission: () => download(MISSION_TYPE.MISSION),
    downloadFence: () => download(MISSION_TYPE.FENCE),
    downloadRally: () => download(MISSION_TYPE.RALLY),
    uploadMission,
    uploadFence,
    uploadRally,
    clearMissionOnFC,
    setCurrentOnFC,
    cancelMissionOperation,
    linkLost,
    downloadAll,
    uploadAll,
    onMissionCount,
    onMissionItemInt,
    onMissionRequestInt,
    onMissionAck,
    onMissionCurrent: onVehicleCurrent,
    onMissionItemReached: onVehicleCurrent,
    get busy() {
      return run !== null
    },
  }
}

// ---- Fence and rally encoding ----

// The fence as the editor draws it, or, when it holds anything else (exclusion zones, several
// polygons, a circle off home), kept as downloaded so that it goes back unchanged.
export function readFence(wires, home) {
  const present = wires.filter(Boolean)
  const returnRow = present.find((w) => w.command === MAV_CMD_NAV_FENCE_RETURN_POINT)
  const returnPoint = returnRow ? { lat: returnRow.x / 1e7, lng: returnRow.y / 1e7, alt: returnRow.z ?? 0 } : null
  const vertices = present.filter((w) => w.command === MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION)
  const circles = present.filter((w) => w.command === MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION)
  const centre = { x: toE7(isSet(home) ? home.lat : 0), y: toE7(isSet(home) ? home.lng : 0) }
  const editable =
    present.every((w) => EDITOR_FENCE_COMMANDS.has(w.command)) &&
    present.filter((w) => w.command === MAV_CMD_NAV_FENCE_RETURN_POINT).length <= 1 &&
    vertices.every((w) => w.param1 === vertices.length) &&
    circles.length <= 1 &&
    circles.every((w) => Math.abs(w.x - centre.x) <= 1 && Math.abs(w.y - centre.y) <= 1)
  if (editable) {
    return {
      points: vertices.map((w) => ({ lat: w.x / 1e7, lng: w.y / 1e7 })),
      circleRadius: circles.length ? circles[0].param1 || 0 : 0,
      returnPoint,
      kept: null,
    }
  }
  return { points: [], circleRadius: 0, returnPoint, kept: { rows: present.map((w) => ({ ...w })), zones: fenceZones(present) } }
}

// Polygons (consecutive vertices of one kind, as many as their first vertex counts) and circles.
function fenceZones(rows) {
  const zones = []
  for (let i = 0; i < rows.length; i++) {
    const w = rows[i]
    if (w.command === MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION || w.command === MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION) {
      zones.push({ kind: 'circle', inclusion: w.command === MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, center: point(w), radius: w.param1 || 0 })
    } else if (w.command === MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION || w.command === MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION) {
      const points = []
      const wanted = Math.max(1, Math.round(w.param1) || 0)
      while (i < rows.length && rows[i].command === w.command && points.length < wanted) points.push(point(rows[i++]))
      i--
      zones.push({ kind: 'polygon', inclusion: w.command === MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, points })
    }
  }
  return zones
}

// The fence's wire rows (seq given at sending): a kept fence's rows as they came, else the vertices,
// the circle about home and the return point.
function fenceRows({ points = [], circleRadius = 0, home = null, returnPoint = null, kept = null } = {}) {
  if (kept?.rows?.length) return kept.rows.map((w) => ({ ...w }))
  const rows = points.map((p) => row(MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, points.length, p.lat, p.lng, 0, 1))
  if (circleRadius > 0) rows.push(row(MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION, circleRadius, home?.lat ?? 0, home?.lng ?? 0, 0, 1))
  if (isSet(returnPoint)) rows.push(row(MAV_CMD_NAV_FENCE_RETURN_POINT, 0, returnPoint.lat, returnPoint.lng, returnPoint.alt ?? 0, 1))
  return rows
}

const row = (command, param1, lat, lng, z, autocontinue) => ({
  frame: MAV_FRAME_GLOBAL, command, current: 0, autocontinue, param1, param2: 0, param3: 0, param4: 0, x: toE7(lat), y: toE7(lng), z,
})

const point = (w) => ({ lat: w.x / 1e7, lng: w.y / 1e7 })

function wireItem(m) {
  return {
    seq: m.seq, frame: m.frame, command: m.command, current: m.current ?? 0, autocontinue: m.autocontinue ?? 1,
    param1: m.param1 ?? 0, param2: m.param2 ?? 0, param3: m.param3 ?? 0, param4: m.param4 ?? 0,
    x: m.x ?? 0, y: m.y ?? 0, z: m.z ?? 0,
  }
}

function localRow(w) {
  return {
    seq: w.seq, command: w.command, frame: w.frame, param1: w.param1, param2: w.param2, param3: w.param3, param4: w.param4,
    lat: w.x / 1e7, lng: w.y / 1e7, alt: w.z, autocontinue: w.autocontinue,
  }
}

// ---- Round trips ----

// The smoothed time from a request to its answer, measured on requests sent once.
function roundTripEstimate() {
  let smoothed = null
  return {
    sample(ms) {
      smoothed = smoothed === null ? ms : smoothed + (ms - smoothed) / SMOOTHING
    },
    // The pause before resend number resent + 1.
    resendAfter(resent) {
      const backoff = 2 ** Math.max(0, resent - STEADY_RESENDS + 1)
      const wait = RESEND_AFTER_ROUND_TRIPS * (smoothed ?? INITIAL_ROUND_TRIP_MS) * backoff
      return Math.min(MAX_RESEND_MS, Math.max(MIN_RESEND_MS, wait))
    },
    reset() {
      smoothed = null
    },
  }
}

function resultName(result) {
  return MISSION_RESULT_NAMES[result] ?? `ERROR_${result}`
}

// Two homes are the same within a vehicle's report resolution; an unknown altitude matches any.
export function sameHome(a, b) {
  const altitudes = Number.isFinite(a.alt) && Number.isFinite(b.alt)
  return Math.abs(a.lat - b.lat) < HOME_DEGREES && Math.abs(a.lng - b.lng) < HOME_DEGREES && (!altitudes || Math.abs(a.alt - b.alt) < HOME_METRES)
}

const isSet = (p) => !!p && !(p.lat === 0 && p.lng === 0)
const toE7 = (degrees) => Math.round(degrees * 1e7)

function defaultClock() {
  return { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id), now: () => Date.now() }
}

// The final time-outs: waiting for the list's count, and for each later step.
const LIST_TIMEOUT_MS = 10000
const STEP_TIMEOUT_MS = 5000
// Before the first answer is timed: about a slow telemetry radio's round trip, so the first resend is not early.
const INITIAL_ROUND_TRIP_MS = 300
// A request unanswered for one and a half smoothed round trips is taken as lost: an answer queued
// behind a telemetry frame still comes first, and on a lossy radio every lost frame costs this wait.
const RESEND_AFTER_ROUND_TRIPS = 1.5
// The page's event loop and a radio's buffering jitter by tens of milliseconds even on a fast link.
const MIN_RESEND_MS = 30
// A slow link still gets a few resends before the final time-out of its step.
const MAX_RESEND_MS = 1000
// Resends of one request at the steady pace; later ones back off, so a dead link is not flooded
// while the step's time-out runs, and a lossy one still gets a dozen tries within it.
const STEADY_RESENDS = 6
// Weight 1/SMOOTHING of a new sample: a single late answer does not set the pace.
const SMOOTHING = 4
// What the vehicle reports as its home is "the same" within these.
const HOME_DEGREES = 1e-7
const HOME_METRES = 0.05

const LIST_TIMEOUT_KEYS = ['downloadTimeout', 'fenceDownloadTimeout', 'rallyDownloadTimeout']
const FIRST_REQUEST_TIMEOUT_KEYS = ['uploadTimeout', 'fenceUploadTimeout', 'rallyUploadTimeout']

const MAV_MISSION_ACCEPTED = 0
const MAV_MISSION_OPERATION_CANCELLED = 15
const MISSION_RESULT_NAMES = [
  'ACCEPTED', 'ERROR', 'UNSUPPORTED_FRAME', 'UNSUPPORTED', 'NO_SPACE', 'INVALID', 'INVALID_PARAM1', 'INVALID_PARAM2',
  'INVALID_PARAM3', 'INVALID_PARAM4', 'INVALID_PARAM5_X', 'INVALID_PARAM6_Y', 'INVALID_PARAM7', 'INVALID_SEQUENCE',
  'DENIED', 'OPERATION_CANCELLED',
]
const MAV_FRAME_GLOBAL = 0
const MAV_CMD_NAV_FENCE_RETURN_POINT = 5000
const MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION = 5001
const MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION = 5002
const MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION = 5003
const MAV_CMD_NAV_FENCE_CIRCLE_EXCLUSION = 5004
const MAV_CMD_NAV_RALLY_POINT = 5100
const EDITOR_FENCE_COMMANDS = new Set([MAV_CMD_NAV_FENCE_RETURN_POINT, MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION, MAV_CMD_NAV_FENCE_CIRCLE_INCLUSION])
