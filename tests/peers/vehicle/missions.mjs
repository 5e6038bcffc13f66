// Mission server of the test vehicle: the mission (type 0), geofence (1) and rally points (2) as
// the vehicle holds them, exchanged over the MAVLink mission protocol. Uploads (MISSION_COUNT, then
// the vehicle asks for each item with MISSION_REQUEST_INT, asking again after reRequestMs, and
// ends with MISSION_ACK), downloads (MISSION_REQUEST_LIST -> MISSION_COUNT, then MISSION_REQUEST_INT
// -> MISSION_ITEM_INT and MISSION_REQUEST -> MISSION_ITEM), MISSION_CLEAR_ALL, MISSION_SET_CURRENT
// (answered by MISSION_CURRENT) and DO_SET_HOME (179, COMMAND_INT or COMMAND_LONG: moves
// state.home, then HOME_POSITION; the vehicle itself answers GET_HOME_POSITION and REQUEST_MESSAGE
// with HOME_POSITION), with scriptable faults. What the vehicle received stays in the
// link's frame log (vehicle.frames({ name: 'MISSION_ITEM_INT' })).
//
//   const server = addMissionServer(vehicle, { reRequestMs: 200 })
//   server.setFaults({ order: 'reverse', duplicate: [2], stopAfter: 5 })
//   assert.deepEqual(server.list(0).slice(1).map((r) => r.command), [22, 16, 16, 21])
//
// Numbering: 'ardupilot' (the default for an ArduPilot vehicle) keeps home in row 0 of the mission:
// a download reports state.home there (frame 0, command 16), an uploaded row 0 is stored but does not
// move home, and an empty mission still downloads as that one row. 'px4' (the default for a PX4
// vehicle) numbers the items from 0 and has no home row. strictOrder: a download request must ask
// for the item last sent or the one after it, during a download; any other is answered with
// MISSION_ACK INVALID_SEQUENCE and ends the download. Without it any row may be asked at any time.
//
// Rows are in wire form: { seq, frame, command, current, autocontinue, param1..param4, x, y
// (degrees × 10^7, integers), z (metres), missionType }; missionRow(fields) fills the rest with 0.
//
// Options: numbering, strictOrder, reRequestMs (default 500), maxReRequests (of one item before the
// vehicle gives the upload up, default 20), lists ({0: rows, 1: rows, 2: rows}), faults (setFaults).

import { MESSAGES, encodeFrame, makeMessage } from './mavlink.mjs'
import { AUTOPILOT_PX4 } from './telemetry.mjs'

export const MAV_MISSION_RESULT = Object.freeze({
  ACCEPTED: 0, ERROR: 1, UNSUPPORTED_FRAME: 2, UNSUPPORTED: 3, NO_SPACE: 4, INVALID: 5, INVALID_PARAM1: 6,
  INVALID_PARAM2: 7, INVALID_PARAM3: 8, INVALID_PARAM4: 9, INVALID_PARAM5_X: 10, INVALID_PARAM6_Y: 11,
  INVALID_PARAM7: 12, INVALID_SEQUENCE: 13, DENIED: 14, OPERATION_CANCELLED: 15,
})

export const MISSION_TYPE = Object.freeze({ MISSION: 0, FENCE: 1, RALLY: 2, ALL: 255 })

const MAV_CMD_NAV_WAYPOINT = 16
const MAV_CMD_DO_SET_HOME = 179
// MAV_FRAME: altitudes above home in these; above sea level in the others.
const RELATIVE_FRAMES = new Set([3, 6])
const TYPES = [MISSION_TYPE.MISSION, MISSION_TYPE.FENCE, MISSION_TYPE.RALLY]
// Home re-reports stop once no mission message came for this long.
const IDLE_MS = 5000

const e7 = (deg) => Math.round(deg * 1e7)

export function missionRow(fields = {}) {
  return {
    seq: 0, frame: 0, command: MAV_CMD_NAV_WAYPOINT, current: 0, autocontinue: 1,
    param1: 0, param2: 0, param3: 0, param4: 0, x: 0, y: 0, z: 0, missionType: 0, ...fields,
  }
}

export function addMissionServer(vehicle, options = {}) {
  const numbering = options.numbering ?? (vehicle.autopilot === AUTOPILOT_PX4 ? 'px4' : 'ardupilot')
  if (numbering !== 'ardupilot' && numbering !== 'px4') throw new Error(`numbering ${numbering}; ardupilot or px4`)
  const strictOrder = Boolean(options.strictOrder)
  const reRequestMs = options.reRequestMs ?? 500
  const maxReRequests = options.maxReRequests ?? 20
  const lists = { 0: [], 1: [], 2: [] }
  for (const [type, rows] of Object.entries(options.lists ?? {})) lists[type] = stored(rows, Number(type))
  let faults = normaliseFaults(options.faults)
  let current = 0
  // Who asked last: answers go there.
  let gcs = { sys: 255, comp: 190 }
  let upload = null // { type, count, rows, plan, step, answered, token, reRequests, stopped }
  let download = null // { type, rows, last }
  // The last upload's end, so that its last item sent again (the ACK went missing) is acknowledged again.
  let finished = null // { type, seq, result, missionType, at }
  let lastActivity = 0
  let homeReporting = false
  let foreignSeq = 0
  const homeSets = []

  const targets = () => ({ targetSystem: gcs.sys, targetComponent: gcs.comp })
  const ack = (result, missionType) => vehicle.send('MISSION_ACK', { ...targets(), type: result, missionType })

  function homeRow() {
    const { home } = vehicle.state
    return missionRow({ x: e7(home.lat), y: e7(home.lon), z: home.altMsl })
  }

  // The rows as a download reports them.
  function reported(type) {
    const rows = lists[type].map((r) => ({ ...r }))
    if (type === MISSION_TYPE.MISSION && numbering === 'ardupilot') rows[0] = homeRow()
    return rows.map((r, seq) => ({ ...r, seq, missionType: type }))
  }

  function sendForeign(name, fields = {}, { sys = 2, comp = 1 } = {}) {
    const addressed = MESSAGES[name]?.FIELDS.some((field) => field.name === 'targetSystem')
    const withTargets = addressed ? { ...targets(), ...fields } : fields
    const frame = encodeFrame(makeMessage(name, withTargets), { seq: foreignSeq, systemId: sys, componentId: comp })
    foreignSeq = (foreignSeq + 1) & 255
    vehicle.link._send(frame)
  }

  const fromForeign = (fn) => { for (const from of faults.foreignFrom) fn(from) }

  function touched(record) {
    gcs = { sys: record.sysid, comp: record.compid }
    lastActivity = Date.now()
    if (faults.homeReportMs > 0 && !homeReporting) reportHomeWhileBusy()
  }

  // HOME_POSITION every homeReportMs while a transfer runs (a vehicle that keeps telling its home).
  function reportHomeWhileBusy() {
    homeReporting = true
    const tick = () => {
      const busy = (upload || download) && Date.now() - lastActivity < IDLE_MS
      if (!busy || !(faults.homeReportMs > 0)) {
        homeReporting = false
        return
      }
      vehicle.sendTelemetry('HOME_POSITION')
      vehicle.later(faults.homeReportMs, tick)
    }
    vehicle.later(faults.homeReportMs, tick)
  }

  // ---- upload: the program sends, the vehicle asks --------------------------------------------

  function onCount(record) {
    const { count } = record.fields
    const type = record.fields.missionType ?? 0
    if (!TYPES.includes(type)) return ack(MAV_MISSION_RESULT.UNSUPPORTED, type)
    // The same count again before any item: the first request went missing, ask again.
    if (upload && !upload.stopped && upload.type === type && upload.count === count && upload.answered === 0) return request()
    upload = null
    finished = null
    if (faults.ackAfter === 0) return ack(faults.ackResult ?? MAV_MISSION_RESULT.ACCEPTED, faults.ackMissionType ?? type)
    if (count === 0) {
      lists[type] = []
      return ack(faults.ackResult ?? MAV_MISSION_RESULT.ACCEPTED, faults.ackMissionType ?? type)
    }
    upload = { type, count, rows: new Array(count), plan: requestPlan(count, faults), step: 0, answered: 0, token: 0, reRequests: 0, stopped: false }
    request()
  }

  function request() {
    const u = upload
    const token = ++u.token
    vehicle.send('MISSION_REQUEST_INT', { ...targets(), seq: u.plan[u.step], missionType: u.type })
    vehicle.later(reRequestMs, () => {
      if (upload !== u || u.token !== token || u.stopped) return
      if (u.reRequests >= maxReRequests) {
        upload = null
        return
      }
      u.reRequests += 1
      request()
    })
  }

  function onItem(record) {
    const u = upload
    const f = record.fields
    if (!u && finished && (f.missionType ?? 0) === finished.type && f.seq === finished.seq && Date.now() - finished.at < IDLE_MS) {
      return ack(finished.result, finished.missionType)
    }
    if (!u || u.stopped || (f.missionType ?? 0) !== u.type || f.seq !== u.plan[u.step]) return
    u.rows[f.seq] = fromWire(record, u.type)
    u.step += 1
    u.answered += 1
    u.reRequests = 0
    u.token += 1
    if (u.answered === faults.foreignAckAfter) {
      fromForeign((from) => sendForeign('MISSION_ACK', { type: MAV_MISSION_RESULT.ACCEPTED, missionType: u.type }, from))
    }
    if (faults.stopAfter !== null && u.answered >= faults.stopAfter) {
      u.stopped = true
      return
    }
    const last = u.step >= u.plan.length
    if (!last && u.answered !== faults.ackAfter) return request()
    upload = null
    const result = faults.ackResult ?? MAV_MISSION_RESULT.ACCEPTED
    if (last && result === MAV_MISSION_RESULT.ACCEPTED) lists[u.type] = u.rows.map((r, seq) => ({ ...r, seq }))
    finished = { type: u.type, seq: f.seq, result, missionType: faults.ackMissionType ?? u.type, at: Date.now() }
    ack(finished.result, finished.missionType)
  }

  // A MISSION_ACK from the program ends the transfer of its type on the vehicle (a finished
  // download, a cancelled upload).
  function onAck(record) {
    const type = record.fields.missionType ?? 0
    if (upload?.type === type) upload = null
    if (download?.type === type) download = null
  }

  // ---- download: the program asks, the vehicle answers ----------------------------------------

  function onRequestList(record) {
    const type = record.fields.missionType ?? 0
    if (!TYPES.includes(type)) return ack(MAV_MISSION_RESULT.UNSUPPORTED, type)
    const rows = reported(type)
    download = rows.length > 0 ? { type, rows, last: -1 } : null
    if (faults.foreignItems) fromForeign((from) => sendForeign('MISSION_COUNT', { count: rows.length + 3, missionType: type }, from))
    vehicle.send('MISSION_COUNT', { ...targets(), count: rows.length, missionType: type })
  }

  function onRequest(record) {
    const type = record.fields.missionType ?? 0
    const { seq } = record.fields
    if (!TYPES.includes(type)) return ack(MAV_MISSION_RESULT.UNSUPPORTED, type)
    const active = download?.type === type ? download : null
    if (strictOrder && (!active || (seq !== active.last && seq !== active.last + 1))) {
      download = null
      return ack(MAV_MISSION_RESULT.INVALID_SEQUENCE, type)
    }
    const rows = active ? active.rows : reported(type)
    if (seq >= rows.length) return ack(MAV_MISSION_RESULT.INVALID_SEQUENCE, type)
    if (active) active.last = seq
    const asFloat = record.name === 'MISSION_REQUEST'
    const name = asFloat ? 'MISSION_ITEM' : 'MISSION_ITEM_INT'
    const fields = toWire(rows[seq], asFloat)
    const times = faults.duplicateItems ? 2 : 1
    for (let i = 0; i < times; i++) vehicle.send(name, { ...targets(), ...fields })
    if (faults.foreignItems) {
      // The same seq from someone else, somewhere else, after the vehicle's: taken, it would replace it.
      const moved = toWire({ ...rows[seq], x: rows[seq].x + 1e6, y: rows[seq].y + 1e6, command: MAV_CMD_NAV_WAYPOINT }, asFloat)
      fromForeign((from) => sendForeign(name, moved, from))
    }
  }

  // ---- clear, current item, home --------------------------------------------------------------

  function onClearAll(record) {
    const type = record.fields.missionType ?? 0
    if (type !== MISSION_TYPE.ALL && !TYPES.includes(type)) return ack(MAV_MISSION_RESULT.UNSUPPORTED, type)
    const result = faults.clearResult ?? MAV_MISSION_RESULT.ACCEPTED
    if (result === MAV_MISSION_RESULT.ACCEPTED) {
      for (const t of type === MISSION_TYPE.ALL ? TYPES : [type]) {
        lists[t] = []
        if (upload?.type === t) upload = null
        if (download?.type === t) download = null
      }
      if (type === MISSION_TYPE.ALL || type === MISSION_TYPE.MISSION) current = 0
    }
    ack(result, faults.ackMissionType ?? type)
  }

  function sendCurrent() {
    vehicle.send('MISSION_CURRENT', { seq: current, total: reported(MISSION_TYPE.MISSION).length })
  }

  function onSetCurrent(record) {
    // A seq past the mission leaves the current item as it was; the answer says which it is.
    if (record.fields.seq < reported(MISSION_TYPE.MISSION).length) current = record.fields.seq
    sendCurrent()
  }

  // DO_SET_HOME: param1 1 = here, else the given position (COMMAND_INT: x, y in degrees × 10^7 and
  // its frame; COMMAND_LONG: degrees, altitude above sea level). Refusing it while armed is the
  // program's business: the vehicle moves its home whenever asked, and notes whether it was armed.
  function onSetHome(v, { params, kind, record }) {
    const { state } = v
    let home
    if (params[0] === 1) {
      home = { lat: state.lat, lon: state.lon, altMsl: state.altMsl }
    } else {
      const [lat, lon] = kind === 'int' ? [params[4] / 1e7, params[5] / 1e7] : [params[4], params[5]]
      const relative = kind === 'int' && RELATIVE_FRAMES.has(record.fields.frame)
      home = { lat, lon, altMsl: relative ? state.home.altMsl + params[6] : params[6] }
    }
    homeSets.push({ ...home, armed: Boolean(state.armed), kind })
    state.home = home
    return { after: () => v.sendTelemetry('HOME_POSITION') }
  }

  const handlers = {
    MISSION_COUNT: onCount,
    MISSION_ITEM_INT: onItem,
    MISSION_ITEM: onItem,
    MISSION_ACK: onAck,
    MISSION_REQUEST_LIST: onRequestList,
    MISSION_REQUEST_INT: onRequest,
    MISSION_REQUEST: onRequest,
    MISSION_CLEAR_ALL: onClearAll,
    MISSION_SET_CURRENT: onSetCurrent,
  }
  for (const [name, handler] of Object.entries(handlers)) {
    vehicle.handle(name, (record) => {
      if (faults.silent) return
      touched(record)
      handler(record)
    })
  }
  vehicle.command(MAV_CMD_DO_SET_HOME, onSetHome)

  return {
    numbering,
    // The rows of a list as a download reports them (copies).
    list: (type) => reported(type),
    // Replaces a list behind the program's back (no message); seq follows the position. For the
    // ArduPilot mission, rows[0] is the home slot: a download reports the vehicle's home there.
    setList(type, rows) {
      if (!TYPES.includes(type)) throw new Error(`mission type ${type}; one of ${TYPES.join(', ')}`)
      lists[type] = stored(rows, type)
    },
    // order ('reverse' | 'shuffle' (from seed) | a list of seqs | fn(count) -> seqs): the order the
    // vehicle asks for items in on upload; duplicate [seqs]: each asked twice in a row; skip [seqs]:
    // passed over at first and asked for at the end; stopAfter n: the vehicle stops asking (and
    // never acknowledges) after n answers; ackResult: the MAV_MISSION_RESULT of the final ACK
    // (uploads and, unless clearResult says otherwise, nothing else); ackMissionType: the mission
    // type the vehicle's ACKs name; ackAfter n: the ACK comes after n answers (0: at once, on
    // MISSION_COUNT) and ends the upload; clearResult: the answer to MISSION_CLEAR_ALL (anything
    // but ACCEPTED keeps the lists); homeReportMs: HOME_POSITION this often while a transfer runs;
    // foreignAckAfter n: after n answers each sender of foreignFrom acknowledges the upload as
    // accepted; foreignItems: a download's MISSION_COUNT is preceded, and each item followed, by a
    // different one from each sender of foreignFrom; foreignFrom (default system 2 and component
    // 100 of system 1); duplicateItems: each download answer sent twice; silent: no mission
    // message answered at all; seed (of 'shuffle'). Faults hold for every transfer until changed.
    setFaults(partial) {
      faults = normaliseFaults({ ...faults, ...partial })
    },
    get faults() { return { ...faults } },
    // The vehicle's current mission item, in its own numbering.
    get current() { return current },
    // The vehicle moves on to another item by itself: MISSION_CURRENT, as it flies.
    setCurrent(seq) {
      current = seq
      sendCurrent()
    },
    reportHome: () => vehicle.sendTelemetry('HOME_POSITION'),
    // Each DO_SET_HOME carried out: { lat, lon, altMsl, armed (at the time), kind ('int' | 'long') }.
    get homeSets() { return homeSets.map((h) => ({ ...h })) },
    // Whether an upload is under way (asked, not yet acknowledged or given up).
    get uploading() { return upload !== null },
    // A frame of another system or component on the same link, addressed to the program unless
    // fields say otherwise.
    sendForeign,
    remove() {
      for (const name of Object.keys(handlers)) vehicle.handle(name, null)
      vehicle.command(MAV_CMD_DO_SET_HOME, null)
      upload = null
      download = null
    },
  }
}

// The order the vehicle asks for items in, under the order, skip and duplicate faults.
export function requestPlan(count, { order = null, skip = [], duplicate = [], seed = 1 } = {}) {
  const all = Array.from({ length: count }, (_, i) => i)
  let plan
  if (order === 'reverse') plan = all.reverse()
  else if (order === 'shuffle') plan = shuffled(all, seed)
  else if (typeof order === 'function') plan = order(count)
  else if (Array.isArray(order)) plan = [...order]
  else plan = all
  plan = plan.filter((seq) => seq >= 0 && seq < count)
  // Whatever the order left out comes last: every item is asked for.
  for (let seq = 0; seq < count; seq++) if (!plan.includes(seq)) plan.push(seq)
  const skipped = new Set(skip.filter((seq) => seq < count))
  plan = [...plan.filter((seq) => !skipped.has(seq)), ...plan.filter((seq) => skipped.has(seq))]
  const twice = new Set(duplicate)
  return plan.flatMap((seq) => (twice.has(seq) ? [seq, seq] : [seq]))
}

function normaliseFaults(faults = {}) {
  return {
    order: faults.order ?? null,
    duplicate: [...(faults.duplicate ?? [])],
    skip: [...(faults.skip ?? [])],
    stopAfter: faults.stopAfter ?? null,
    ackResult: faults.ackResult ?? null,
    ackMissionType: faults.ackMissionType ?? null,
    ackAfter: faults.ackAfter ?? null,
    clearResult: faults.clearResult ?? null,
    homeReportMs: faults.homeReportMs ?? 0,
    foreignAckAfter: faults.foreignAckAfter ?? null,
    foreignItems: Boolean(faults.foreignItems),
    foreignFrom: faults.foreignFrom ?? [{ sys: 2, comp: 1 }, { sys: 1, comp: 100 }],
    duplicateItems: Boolean(faults.duplicateItems),
    silent: Boolean(faults.silent),
    seed: faults.seed ?? 1,
  }
}

function stored(rows, type) {
  return rows.map((r, seq) => missionRow({ ...r, seq, missionType: type }))
}

// A received MISSION_ITEM_INT or MISSION_ITEM as a stored row (MISSION_ITEM's degrees made integers).
function fromWire(record, type) {
  const f = record.fields
  const int = record.name === 'MISSION_ITEM_INT'
  return missionRow({
    seq: f.seq, frame: f.frame, command: f.command, current: f.current, autocontinue: f.autocontinue,
    param1: f.param1, param2: f.param2, param3: f.param3, param4: f.param4,
    x: int ? f.x : e7(f.x), y: int ? f.y : e7(f.y), z: f.z, missionType: type,
  })
}

function toWire(row, asFloat) {
  const { seq, frame, command, current, autocontinue, param1, param2, param3, param4, x, y, z, missionType } = row
  return {
    seq, frame, command, current, autocontinue, param1, param2, param3, param4,
    x: asFloat ? x / 1e7 : x, y: asFloat ? y / 1e7 : y, z, missionType,
  }
}

// Fisher-Yates from a small seeded generator: the same order on every run.
function shuffled(list, seed) {
  let state = (Number(seed) * 2654435761) >>> 0 || 1
  const next = () => {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    return (state >>> 0) / 2 ** 32
  }
  const out = [...list]
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(next() * (i + 1))
    ;[out[i], out[j]] = [out[j], out[i]]
  }
  return out
}
