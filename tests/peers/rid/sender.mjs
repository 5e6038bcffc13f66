// Network Remote ID transmitters for the tests: N aircraft sending ASTM F3411 messages (or their JSON
// form) over UDP at a total rate, each aircraft cycling through its Basic ID, Location, System,
// Self ID and Operator ID, optionally arriving and leaving. Unicast to 127.0.0.1 or multicast to a
// group with loop-back on (never broadcast); the multicast form first checks that a local join of
// the group hears it, and is skipped with the reason logged where it does not.
//
//   const sender = await startRidSender({ port: 5555, host: '127.0.0.1', aircraft: 20, rate: 200 })
//   sender.sent()      // {datagrams, messages}
//   sender.aircraft()  // the aircraft on the air now: [{uasId, latitude, longitude, ...}]
//   await sender.stop()
//
// Options: port; host '127.0.0.1' (default) or multicast '224.0.0.1'; aircraft (default 5); rate
// (datagrams per second over all aircraft, default 50); arriveLeave (false, or {lifetimeMs}: each
// aircraft leaves after its lifetime and a new one with a new UAS ID takes its place; true = 5000 ms);
// json (every datagram in the JSON form); pack (each datagram a Message Pack of all five messages);
// prefix (UAS ID prefix, default 'PELLAN-'); maxLifetimeMs (the sender stops itself, default 15 minutes).
import { createSocket } from 'node:dgram'

import { encodeBasicId, encodeLocation, encodeOperatorId, encodePack, encodeSelfId, encodeSystem, toJson } from './odid.mjs'

const LOOPBACK = '127.0.0.1'
const TICK_MS = 5
const DEFAULT_LIFETIME_MS = 15 * 60 * 1000
const DEFAULT_ARRIVE_LEAVE_MS = 5000
const PROBE_MS = 1000
// Aircraft circle a point near Zurich, each on its own radius.
const CENTRE = { latitude: 47.3977, longitude: 8.5456 }
const PARTS = ['basicId', 'location', 'system', 'selfId', 'operatorId']

export async function startRidSender({
  port, host = LOOPBACK, multicast = null, aircraft = 5, rate = 50, arriveLeave = false, json = false, pack = false,
  prefix = 'PELLAN-', maxLifetimeMs = DEFAULT_LIFETIME_MS,
} = {}) {
  if (!port) throw new Error('startRidSender needs the port to send to')
  if (!multicast && host !== LOOPBACK) throw new Error(`the sender only sends to ${LOOPBACK} or a multicast group, not to ${host}`)
  if (multicast) {
    const reason = await multicastUnavailable(multicast)
    if (reason) {
      console.log(`[rid sender] multicast to ${multicast} skipped: ${reason}`)
      return skipped(reason)
    }
  }
  const socket = createSocket('udp4')
  socket.on('error', () => {})
  // A multicast datagram leaves by the group's route, which a socket bound to loopback cannot take.
  await new Promise((resolve) => socket.bind(0, multicast ? undefined : LOOPBACK, resolve))
  if (multicast) {
    socket.setMulticastLoopback(true)
    socket.setMulticastTTL(1)
  }
  const target = multicast ?? host
  const lifetimeMs = arriveLeave === true ? DEFAULT_ARRIVE_LEAVE_MS : arriveLeave ? arriveLeave.lifetimeMs : Infinity
  const counts = { datagrams: 0, messages: 0, departed: 0 }
  let serial = 0
  const fleet = Array.from({ length: aircraft }, () => newAircraft(serial++, prefix, Date.now()))
  let cursor = 0
  const startedAt = Date.now()
  let owed = 0
  let last = startedAt
  let stopped = false

  // Sends what the elapsed time owes, so the rate holds whatever the timer's granularity.
  const tick = () => {
    const now = Date.now()
    owed += ((now - last) * rate) / 1000
    last = now
    for (let i = 0; i < fleet.length; i++) {
      if (now - fleet[i].arrivedAt >= lifetimeMs) {
        fleet[i] = newAircraft(serial++, prefix, now)
        counts.departed += 1
      }
    }
    while (owed >= 1) {
      owed -= 1
      const craft = fleet[cursor]
      cursor = (cursor + 1) % fleet.length
      const datagram = nextDatagram(craft, now - startedAt, { json, pack })
      socket.send(datagram.bytes, port, target)
      counts.datagrams += 1
      counts.messages += datagram.messages
    }
  }
  const timer = setInterval(tick, TICK_MS)
  const lifetime = setTimeout(() => stop(), maxLifetimeMs)
  lifetime.unref()

  async function stop() {
    if (stopped) return
    stopped = true
    clearInterval(timer)
    clearTimeout(lifetime)
    await new Promise((resolve) => socket.close(resolve))
  }

  return {
    skipped: null,
    stop,
    sent: () => ({ datagrams: counts.datagrams, messages: counts.messages }),
    departed: () => counts.departed,
    aircraft: () => fleet.map((craft) => ({ uasId: craft.uasId, ...craft.position(Date.now() - startedAt) })),
  }
}

// The text of why a local join of the group does not hear a looped-back datagram, or null.
export async function multicastUnavailable(group) {
  const receiver = createSocket({ type: 'udp4', reuseAddr: true })
  const sender = createSocket('udp4')
  receiver.on('error', () => {})
  sender.on('error', () => {})
  try {
    await new Promise((resolve) => receiver.bind(0, resolve))
    try {
      receiver.addMembership(group)
    } catch (error) {
      return `joining ${group} failed: ${error.message}`
    }
    const heard = new Promise((resolve) => {
      receiver.once('message', () => resolve(true))
      setTimeout(() => resolve(false), PROBE_MS).unref()
    })
    await new Promise((resolve) => sender.bind(0, resolve))
    sender.setMulticastLoopback(true)
    sender.setMulticastTTL(1)
    const sendError = await new Promise((resolve) => sender.send(Buffer.from('probe'), receiver.address().port, group, resolve))
    if (sendError) return `sending to ${group} failed: ${sendError.message}`
    return (await heard) ? null : `a datagram to ${group} did not come back within ${PROBE_MS} ms`
  } finally {
    receiver.close()
    sender.close()
  }
}

function skipped(reason) {
  return { skipped: reason, stop: async () => {}, sent: () => ({ datagrams: 0, messages: 0 }), departed: () => 0, aircraft: () => [] }
}

function newAircraft(n, prefix, now) {
  const radius = 0.001 + (n % 50) * 0.0002
  const uasId = `${prefix}${String(n + 1).padStart(4, '0')}`
  return {
    uasId,
    arrivedAt: now,
    next: 0,
    records: {
      basicId: { idType: 1, uaType: 2 },
      system: { operatorLatitude: CENTRE.latitude, operatorLongitude: CENTRE.longitude, areaCount: 1, classificationType: 1, categoryEu: 1, classEu: 1 },
      selfId: { descriptionType: 0, description: `survey ${n + 1}` },
      operatorId: { operatorIdType: 0, operatorId: `FIN${String(n + 1).padStart(8, '0')}` },
    },
    position(ms) {
      const angle = (ms / 20000) * 2 * Math.PI + n
      return {
        latitude: round7(CENTRE.latitude + radius * Math.cos(angle)),
        longitude: round7(CENTRE.longitude + radius * Math.sin(angle)),
        altGeodetic: 450 + (n % 20),
        speedHorizontal: 10,
        direction: Math.round((((angle * 180) / Math.PI) + 90) % 360),
        status: 2,
      }
    },
  }
}

const round7 = (deg) => Math.round(deg * 1e7) / 1e7

const ENCODERS = {
  basicId: (craft) => encodeBasicId({ ...craft.records.basicId, uasId: craft.uasId }),
  location: (craft, ms) => encodeLocation(craft.position(ms)),
  system: (craft) => encodeSystem(craft.records.system),
  selfId: (craft) => encodeSelfId(craft.records.selfId),
  operatorId: (craft) => encodeOperatorId(craft.records.operatorId),
}

function nextDatagram(craft, ms, { json, pack }) {
  if (json) {
    const record = { uasId: craft.uasId, ...craft.records, location: craft.position(ms) }
    return { bytes: Buffer.from(toJson(record, 'snake')), messages: 1 }
  }
  if (pack) return { bytes: encodePack(PARTS.map((part) => ENCODERS[part](craft, ms))), messages: PARTS.length }
  const part = PARTS[craft.next]
  craft.next = (craft.next + 1) % PARTS.length
  return { bytes: ENCODERS[part](craft, ms), messages: 1 }
}
