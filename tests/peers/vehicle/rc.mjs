// RC input of the test vehicle from a scripted trace: a transmitter whose sticks sweep to their
// ends and back, a switch stepped through its positions, a channel held at 1500, one with 799 and
// 2201 µs spikes, and unconnected channels reading 0. Each RC_CHANNELS the vehicle sends while the
// trace is attached (its own stream included) is numbered and takes the trace's next sample, so a
// short extreme lasts exactly one message whatever the rates.
//
//   const rc = addRcTrace(vehicle, { hz: 50 })
//   rc.play()                 // the trace from its first sample, one message each 1/hz s as well
//   await rc.finished()       // the last scripted sample went out; the rest position repeats after
//   rc.sent()                 // RC_CHANNELS sent since attached
//   rc.expected()             // per channel { min, max, trim } a calibration of the trace gives, or null
//   rc.stop()                 // the peer's own sending stops; the vehicle's stream keeps the rest
//
// RC_CHANNELS (MAVLink common): chan1_raw .. chan18_raw in µs, UINT16_MAX for a channel not sent;
// chancount the channels received; rssi 0..254, 255 unknown.

export const PULSE_MIN = 800
export const PULSE_MAX = 2200
export const RC_CHANNEL_FIELDS = 18
const MAX_HZ = 50
const LEG = 25

// Where each channel rests before and after the sweep (throttle low, sticks near their centres).
export const REST = Object.freeze([1504, 1496, 1000, 1508, 1000, 1500, 1500])
// The ends each sweeping channel reaches.
export const ENDS = Object.freeze({ 1: [1096, 1904], 2: [1092, 1912], 3: [1000, 2000], 4: [1080, 1920], 7: [1200, 1800] })
const SWITCH_POSITIONS = [1000, 1500, 2000, 1500, 1000]
const HELD = 6
const SPIKY = 7
// Sample index -> spike value on the spiky channel.
const SPIKES = { 10: 799, 40: 2201, 70: 799 }

// A sweep trace: a list of samples, each the pulses of the connected channels (7 of them).
export function sweepTrace({ leg = LEG } = {}) {
  const total = leg * 4
  const samples = []
  for (let k = 0; k <= total; k++) {
    const sample = REST.map((rest, i) => {
      const ch = i + 1
      if (ch === HELD) return rest
      if (ch === 5) return SWITCH_POSITIONS[Math.min(SWITCH_POSITIONS.length - 1, Math.floor((k / total) * (SWITCH_POSITIONS.length - 1) + 0.5))]
      const [lo, hi] = ENDS[ch]
      // Rest → one end → the other → rest; the throttle goes up first.
      const [first, second] = ch === 3 ? [hi, lo] : [lo, hi]
      if (k <= leg) return lerp(rest, first, k / leg)
      if (k <= 3 * leg) return lerp(first, second, (k - leg) / (2 * leg))
      return lerp(second, rest, (k - 3 * leg) / leg)
    })
    if (SPIKES[k] !== undefined) sample[SPIKY - 1] = SPIKES[k]
    samples.push(sample)
  }
  return samples
}

// options: trace (samples, default sweepTrace()), hz (the peer's own rate while playing, at most 50),
// rssi (default 200).
export function addRcTrace(vehicle, { trace = sweepTrace(), hz = MAX_HZ, rssi = 200 } = {}) {
  const rate = Math.min(MAX_HZ, Math.max(1, hz))
  const log = [] // { n, at, channels }
  let next = -1 // the sample the next message takes; -1 before play
  let timer = null
  let done = null
  let whenDone = null
  const armEnd = () => { whenDone = new Promise((resolve) => { done = resolve }) }
  armEnd()

  const sample = () => {
    if (next < 0) return trace[0]
    const s = trace[Math.min(next, trace.length - 1)]
    if (next < trace.length) next++
    if (next === trace.length) {
      done()
      timer?.unref()
    }
    return s
  }

  vehicle.simulate('RC_CHANNELS', (v) => {
    const channels = sample()
    log.push({ n: log.length + 1, at: Date.now(), channels })
    const fields = { timeBootMs: v.bootMs(), chancount: channels.filter((p) => p > 0).length, rssi }
    for (let i = 0; i < RC_CHANNEL_FIELDS; i++) fields[`chan${i + 1}Raw`] = channels[i] ?? 0
    return fields
  })

  return {
    // Again from the first sample when called again.
    play() {
      if (next >= 0) armEnd()
      next = 0
      clearInterval(timer)
      timer = setInterval(() => vehicle.sendTelemetry('RC_CHANNELS'), 1000 / rate)
      timer.unref()
    },
    // While someone waits for the end, the sending keeps the process alive.
    finished() {
      if (next < trace.length) timer?.ref()
      return whenDone
    },
    stop() {
      clearInterval(timer)
      timer = null
    },
    // Back to the vehicle's own RC_CHANNELS.
    detach() {
      clearInterval(timer)
      vehicle.simulate('RC_CHANNELS', null)
    },
    sent: () => log.length,
    messages: () => log.map((m) => ({ ...m, channels: [...m.channels] })),
    expected: () => expectedCalibration(trace),
  }
}

// What a calibration that saw every sample gives: the valid extremes, the last sample clamped
// into them as the trim; null for a channel that never moved or never had a valid pulse.
export function expectedCalibration(trace) {
  const count = Math.max(...trace.map((s) => s.length))
  return Array.from({ length: count }, (_, i) => {
    const valid = trace.map((s) => s[i] ?? 0).filter((p) => p >= PULSE_MIN && p <= PULSE_MAX)
    if (!valid.length) return null
    const min = Math.min(...valid)
    const max = Math.max(...valid)
    if (min === max) return null
    const last = trace[trace.length - 1][i]
    return { min, max, trim: Math.min(max, Math.max(min, last)) }
  })
}

const lerp = (a, b, f) => Math.round(a + (b - a) * f)
