// Onboard-log server of the test vehicle: LOG_REQUEST_LIST answered with a LOG_ENTRY per log (or
// the single entry with num_logs 0 of a vehicle without logs), LOG_REQUEST_DATA with 90-byte
// LOG_DATA paced to a set rate and a LOG_DATA of count 0 where the log ends, LOG_REQUEST_END. Like
// a flight controller, listing or sending data stops its logging until LOG_REQUEST_END.
//
//   const server = addLogServer(vehicle, { logs: [{ id: 1, bytes: dataflashBytes({ size: 65536 }) }] })
//   server.setFaults({ drop: 0.05, seed: 3 })          // lose 5 % of the LOG_DATA, the same ones each run
//   assert.equal(server.loggingStopped, false)         // the program ended the session
//
// logs: [{ id, bytes (Buffer), timeUtc (s, default 0), size (announced in LOG_ENTRY; default the
// real length: set it above or below to play a vehicle whose listed size is approximate) }].
// packetsPerSecond: LOG_DATA pace (default 2000; Infinity sends as fast as the event loop allows).
// faults: drop, duplicate (probabilities per LOG_DATA), seed, latestOnly (a new request replaces the
// one being served, as ArduPilot does; by default requests are served in turn), silent (answers
// nothing at all).

export const LOG_DATA_BYTES = 90
// The pacing timer's period; each tick sends what the rate allows since the transfer began.
const TICK_MS = 5
// Packets per event-loop turn when unpaced, so the vehicle still hears requests meanwhile.
const UNPACED_BATCH = 256

export function addLogServer(vehicle, options = {}) {
  const logs = (options.logs ?? []).map((log) => ({
    id: log.id,
    bytes: Buffer.from(log.bytes),
    timeUtc: log.timeUtc ?? 0,
    size: log.size ?? log.bytes.length,
  }))
  const packetsPerSecond = options.packetsPerSecond ?? 2000
  let faults = normaliseFaults(options.faults)
  let random = prng(faults.seed)
  // Requests waiting to be served, the first being served: { log, next, end }.
  let queue = []
  let pump = null
  const state = { loggingStopped: false, requests: [], sent: 0, ends: 0 }

  function onList({ fields: f }) {
    state.loggingStopped = true
    const listed = logs.filter((log) => log.id >= f.start && log.id <= f.end)
    if (!logs.length) {
      vehicle.send('LOG_ENTRY', { id: 0, numLogs: 0, lastLogNum: 0, timeUtc: 0, size: 0 })
      return
    }
    const last = Math.max(...logs.map((log) => log.id))
    vehicle.sendTogether(listed.map((log) => ['LOG_ENTRY', { id: log.id, numLogs: logs.length, lastLogNum: last, timeUtc: log.timeUtc, size: log.size }]))
  }

  function onData({ fields: f }) {
    state.loggingStopped = true
    state.requests.push({ id: f.id, ofs: f.ofs, count: f.count })
    const log = logs.find((l) => l.id === f.id)
    if (!log) return
    const request = { log, next: f.ofs, end: Math.min(f.ofs + f.count, 0x100000000), started: Date.now(), sentSince: 0 }
    if (faults.latestOnly) queue = [request]
    else queue.push(request)
    startPump()
  }

  function onEnd() {
    state.loggingStopped = false
    state.ends += 1
    queue = []
    stopPump()
  }

  // Packets one request still owes: its data up to the log's real end, then the end-of-log mark
  // when it asked past it.
  function nextPacket(request) {
    const { log } = request
    if (request.next >= request.end) return null
    const real = log.bytes.length
    if (request.next >= real) {
      request.next = request.end
      return { id: log.id, ofs: real, count: 0, data: [] }
    }
    const ofs = request.next
    const count = Math.min(LOG_DATA_BYTES, request.end - ofs, real - ofs)
    request.next = ofs + count
    return { id: log.id, ofs, count, data: log.bytes.subarray(ofs, ofs + count) }
  }

  function sendPackets(n) {
    const batch = []
    while (batch.length < n && queue.length) {
      const packet = nextPacket(queue[0])
      if (!packet) {
        queue.shift()
        if (queue[0]) Object.assign(queue[0], { started: Date.now(), sentSince: 0 })
        continue
      }
      queue[0].sentSince += 1
      state.sent += 1
      if (faults.drop && random() < faults.drop) continue
      const data = new Array(LOG_DATA_BYTES).fill(0)
      for (let i = 0; i < packet.data.length; i++) data[i] = packet.data[i]
      const fields = ['LOG_DATA', { ...packet, data }]
      batch.push(fields)
      if (faults.duplicate && random() < faults.duplicate) batch.push(fields)
    }
    if (batch.length) vehicle.sendTogether(batch)
    return queue.length > 0
  }

  function startPump() {
    if (pump) return
    if (packetsPerSecond === Infinity) {
      pump = { stopped: false }
      const current = pump
      const step = () => {
        if (current.stopped) return
        if (sendPackets(UNPACED_BATCH)) setImmediate(step)
        else if (pump === current) pump = null
      }
      setImmediate(step)
      return
    }
    const timer = setInterval(() => {
      const request = queue[0]
      if (!request) {
        stopPump()
        return
      }
      const due = Math.floor(((Date.now() - request.started) / 1000) * packetsPerSecond) - request.sentSince
      if (due > 0 && !sendPackets(Math.min(due, packetsPerSecond))) stopPump()
    }, TICK_MS)
    timer.unref()
    pump = { timer }
  }

  function stopPump() {
    if (!pump) return
    clearInterval(pump.timer)
    pump.stopped = true
    pump = null
  }

  const handlers = { LOG_REQUEST_LIST: onList, LOG_REQUEST_DATA: onData, LOG_REQUEST_END: onEnd }
  for (const [name, handler] of Object.entries(handlers)) {
    vehicle.handle(name, (record) => {
      if (!faults.silent) handler(record)
    })
  }
  vehicle.on?.('rebooting', () => {
    queue = []
    stopPump()
  })

  return {
    get loggingStopped() { return state.loggingStopped },
    // Every LOG_REQUEST_DATA heard, oldest first: { id, ofs, count }.
    get requests() { return [...state.requests] },
    // LOG_DATA packets served (including the lost ones) and LOG_REQUEST_END heard.
    get sentPackets() { return state.sent },
    get ends() { return state.ends },
    logs: () => logs.map(({ id, bytes, size }) => ({ id, bytes, size })),
    setFaults(next) {
      faults = normaliseFaults(next)
      random = prng(faults.seed)
    },
    stop() {
      queue = []
      stopPump()
    },
  }
}

function normaliseFaults(faults = {}) {
  return { drop: 0, duplicate: 0, seed: 1, latestOnly: false, silent: false, ...faults }
}

// mulberry32 from a number or text seed: the same losses on every run with the same traffic.
function prng(seed) {
  let h = 0x811c9dc5
  for (const ch of String(seed)) h = Math.imul(h ^ ch.charCodeAt(0), 0x01000193)
  let a = h >>> 0
  return () => {
    a = (a + 0x6d2b79f5) | 0
    let t = Math.imul(a ^ (a >>> 15), 1 | a)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
