// The test vehicle's RTK GNSS receiver: it puts GPS_RTCM_DATA fragments back together by the
// MAVLink common message's rules, records every frame it got, and turns the vehicle's 3D fix into
// RTK Float and RTK Fixed while valid corrections come in.
//
// GPS_RTCM_DATA flags: bit 0 fragmented, bits 1-2 fragment number, bits 3-7 sequence. A
// fragmented frame is whole when its four fragments are there, or every fragment before the
// first one shorter than 180 bytes; a fragment of another sequence drops what was pending.

import { crc24q } from '../ntrip/rtcm.mjs'

export const FRAGMENT_SIZE = 180
// GPS_FIX_TYPE: 3D 3, RTK float 5, RTK fixed 6.
export const FIX_3D = 3
export const FIX_RTK_FLOAT = 5
export const FIX_RTK_FIXED = 6
// Fixed needs a base position since the corrections began and this many observation frames
// within the window.
export const FIXED_MSM_FRAMES = 10
export const FIXED_WINDOW_MS = 5000
// Without a valid frame for this long the receiver falls back to its own fix.
export const CORRECTIONS_TIMEOUT_MS = 10_000

const isMsm = (number) => number >= 1071 && number <= 1137
const isBasePosition = (number) => number === 1005 || number === 1006

// The record a test reads as vehicle.rtcm: frames (Buffers, in order of completion), bytes(),
// messages (GPS_RTCM_DATA received), bad (fragments dropped as broken or out of order), badCrc
// (whole frames whose CRC-24Q failed; they are in frames as received).
export class RtcmRecord {
  frames = []
  messages = 0
  bad = 0
  badCrc = 0
  bytes() { return Buffer.concat(this.frames) }
}

// Reassembly and the fix it gives. receive(fields, now) returns the frames it completed.
export class RtkReceiver {
  record = new RtcmRecord()
  #pending = null // { sequence, parts: Buffer[4], count }
  #lastValidAt = -Infinity
  #hasBase = false
  #msmTimes = []

  receive({ flags, len, data }, now = Date.now()) {
    this.record.messages += 1
    const bytes = Buffer.from(data.slice(0, Math.min(len, FRAGMENT_SIZE)))
    if (!(flags & 1)) {
      this.#dropPending()
      return [this.#complete(bytes, now)]
    }
    const fragment = (flags >> 1) & 3
    const sequence = flags >> 3
    if (this.#pending && this.#pending.sequence !== sequence) this.#dropPending()
    if (!this.#pending) this.#pending = { sequence, parts: [null, null, null, null], count: 0 }
    const pending = this.#pending
    if (pending.parts[fragment]) {
      // The same fragment twice: the frame cannot be trusted.
      this.#dropPending()
      this.record.bad += 1
      return []
    }
    pending.parts[fragment] = bytes
    pending.count += 1
    const short = pending.parts.findIndex((part) => part && part.length < FRAGMENT_SIZE)
    const needed = short < 0 ? 4 : short + 1
    if (pending.parts.slice(0, needed).some((part) => !part)) return []
    if (short >= 0 && pending.parts.slice(needed).some(Boolean)) {
      this.#dropPending()
      return []
    }
    this.#pending = null
    return [this.#complete(Buffer.concat(pending.parts.slice(0, needed)), now)]
  }

  // The fix the vehicle reports, from its own fix (ownFix) and the corrections so far.
  fixType(ownFix, now = Date.now()) {
    if (ownFix < FIX_3D || !this.hasCorrections(now)) return ownFix
    this.#prune(now)
    return this.#hasBase && this.#msmTimes.length >= FIXED_MSM_FRAMES ? FIX_RTK_FIXED : FIX_RTK_FLOAT
  }

  hasCorrections(now = Date.now()) { return now - this.#lastValidAt < CORRECTIONS_TIMEOUT_MS }

  // Observation frames in the last second (GPS_RTK's rtk_rate, a byte).
  rate(now = Date.now()) {
    let n = 0
    for (let i = this.#msmTimes.length - 1; i >= 0 && now - this.#msmTimes[i] < 1000 && n < 255; i--) n++
    return n
  }

  #prune(now) {
    let old = 0
    while (old < this.#msmTimes.length && now - this.#msmTimes[old] >= FIXED_WINDOW_MS) old++
    if (old) this.#msmTimes.splice(0, old)
  }

  #dropPending() {
    if (this.#pending) this.record.bad += this.#pending.count
    this.#pending = null
  }

  #complete(frame, now) {
    this.record.frames.push(frame)
    const number = validNumber(frame)
    if (number === null) {
      this.record.badCrc += 1
      return frame
    }
    // After a gap the receiver starts over and waits for the base position again.
    if (!this.hasCorrections(now)) this.#hasBase = false
    this.#lastValidAt = now
    if (isBasePosition(number)) this.#hasBase = true
    if (isMsm(number)) this.#msmTimes.push(now)
    this.#prune(now)
    return frame
  }
}

// The message number of a whole frame with a good CRC-24Q, else null.
function validNumber(frame) {
  if (frame.length < 6 || frame[0] !== 0xd3) return null
  const length = ((frame[1] & 3) << 8) | frame[2]
  if (frame.length !== length + 6) return null
  const crc = (frame[length + 3] << 16) | (frame[length + 4] << 8) | frame[length + 5]
  if (crc24q(frame.subarray(0, length + 3)) !== crc) return null
  return (frame[3] << 4) | (frame[4] >> 4)
}

// GPS_RTK fields for the vehicle's state: the baseline (NED, millimetres) from state.rtkBaseline
// in metres, accuracy and ambiguity hypotheses by the fix. rtk_health 1 = float, 2 = fixed.
export function gpsRtkFields(vehicle, receiver, now = Date.now()) {
  const fix = receiver.fixType(vehicle.state.gpsFix, now)
  const fixed = fix === FIX_RTK_FIXED
  const { n, e, d } = vehicle.state.rtkBaseline ?? { n: 12.345, e: -6.789, d: 0.321 }
  const gpsMs = now - Date.UTC(1980, 0, 6) + 18_000
  const week = 7 * 24 * 3600 * 1000
  return {
    timeLastBaselineMs: vehicle.bootMs() >>> 0,
    rtkReceiverId: 0,
    wn: Math.floor(gpsMs / week),
    tow: Math.floor(gpsMs % week) >>> 0,
    rtkHealth: fixed ? 2 : 1,
    rtkRate: receiver.rate(now),
    nsats: vehicle.state.satellites,
    baselineCoordsType: 1, // NED
    baselineAMm: Math.round(n * 1000),
    baselineBMm: Math.round(e * 1000),
    baselineCMm: Math.round(d * 1000),
    accuracy: fixed ? 14 : 350,
    iarNumHypotheses: fixed ? 1 : 24,
  }
}
