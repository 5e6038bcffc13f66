// The radio calibration: idle → prompting → recording → centering → confirming → saving → done.
// While recording, every RC_CHANNELS message widens each channel's range (not one sample a frame:
// the extremes between two frames, and all of a hidden window's, would be lost); the page draws
// the ranges once a frame. The RC stream runs at 10 Hz from recording on and goes back to 2 Hz when
// the calibration ends in any way, if it was raised here.
//
//   const cal = createRadioCalibration({ onRcChannels: (fn) => service.onRcChannels(fn), setRcRate })
//   cal.begin(); cal.startRecording()
//   cal.finishRecording(roles)   // [] and centering, or the failing sticks [{ role, ch }] and idle
//   cal.captureMid(values); cal.save(stage)   // stage(name, value) per parameter
import { CHANNEL_COUNT, STICK_ROLES, isValidPulse } from './radioDisplay.js'

export const RECORDING_RATE_HZ = 10
export const RESTING_RATE_HZ = 2

const zeros = () => new Array(CHANNEL_COUNT).fill(0)

// deps: onRcChannels(fn) -> end (or a promise of it); setRcRate(hz).
export function createRadioCalibration({ onRcChannels, setRcRate }) {
  let end = null
  let raised = false
  // A prompt still open when the page closed must not start a recording nobody ends.
  let disposed = false
  // Raised by every reset: a subscription still on its way when the recording ended is dropped.
  let epoch = 0

  const cal = {
    state: 'idle',
    min: zeros(),
    max: zeros(),
    mid: zeros(),
    results: [],
    message: null, // { key, params } once staged
    // Messages taken into this recording, for the benchmark.
    taken: 0,

    begin() {
      if (cal.state === 'idle' || cal.state === 'done') cal.state = 'prompting'
    },
    cancelPrompt() {
      if (cal.state === 'prompting') cal.state = 'idle'
    },
    startRecording() {
      if (cal.state !== 'prompting' || disposed) return
      clearValues()
      cal.taken = 0
      cal.state = 'recording'
      listen()
      if (!raised) {
        raised = true
        setRcRate(RECORDING_RATE_HZ)
      }
    },
    // One message's pulses (16, 0 for none).
    take(values) {
      if (cal.state !== 'recording') return
      cal.taken++
      for (let i = 0; i < CHANNEL_COUNT; i++) {
        const p = values[i]
        if (!isValidPulse(p)) continue
        if (cal.min[i] === 0) {
          cal.min[i] = p
          cal.max[i] = p
        } else if (p < cal.min[i]) cal.min[i] = p
        else if (p > cal.max[i]) cal.max[i] = p
      }
    },
    // roles: { roll, pitch, throttle, yaw } channels. Returns the sticks without a valid range;
    // any of them ends the calibration.
    finishRecording(roles) {
      if (cal.state !== 'recording') return []
      const failed = badSticks(cal, roles)
      if (failed.length) {
        cal.reset()
        return failed
      }
      stopListening()
      cal.state = 'centering'
      return []
    },
    // values: the current pulses.
    captureMid(values) {
      if (cal.state !== 'centering') return
      for (let i = 0; i < CHANNEL_COUNT; i++) {
        cal.mid[i] = cal.min[i] > 0 && cal.max[i] > 0 ? Math.min(cal.max[i], Math.max(cal.min[i], values[i] || 0)) : 0
      }
      cal.state = 'confirming'
    },
    backToRecording() {
      if (cal.state !== 'centering' && cal.state !== 'confirming') return
      cal.mid = zeros()
      cal.state = 'recording'
      listen()
    },
    // stage(name, value): the parameters store's staging. Returns the staged count.
    save(stage) {
      if (cal.state !== 'confirming') return 0
      cal.state = 'saving'
      cal.results = calibrationResults(cal)
      const params = savedParams(cal.results)
      for (const { name, value } of params) stage(name, value)
      cal.message = { key: 'radio.calStaged', params: { channels: cal.results.filter((r) => r.ok).length, count: params.length } }
      cal.state = 'done'
      restoreRate()
      return params.length
    },
    // Back to idle from any state: values cleared, the stream back to its resting rate.
    reset() {
      stopListening()
      clearValues()
      cal.results = []
      cal.message = null
      cal.state = 'idle'
      restoreRate()
    },
    // The page closes.
    dispose() {
      disposed = true
      stopListening()
      restoreRate()
    },
  }

  function clearValues() {
    cal.min = zeros()
    cal.max = zeros()
    cal.mid = zeros()
  }

  function listen() {
    stopListening()
    const mine = epoch
    const got = onRcChannels((values) => cal.take(values))
    if (typeof got === 'function') end = got
    else Promise.resolve(got).then((fn) => {
      if (mine === epoch && cal.state === 'recording') end = fn
      else fn?.()
    }, () => {})
  }

  function stopListening() {
    epoch++
    end?.()
    end = null
  }

  function restoreRate() {
    if (!raised) return
    raised = false
    setRcRate(RESTING_RATE_HZ)
  }

  return cal
}

// The sticks whose channel has no valid, moving range.
export function badSticks({ min, max }, roles) {
  const failed = []
  for (const role of STICK_ROLES) {
    const i = roles[role] - 1
    if (!(isValidPulse(min[i]) && isValidPulse(max[i]) && min[i] !== max[i])) failed.push({ role, ch: roles[role] })
  }
  return failed
}

// Per channel {ch, min, mid, max, ok}: ok with a range and a centre inside it.
export function calibrationResults({ min, mid, max }) {
  return Array.from({ length: CHANNEL_COUNT }, (_, i) => {
    const [lo, c, hi] = [min[i], mid[i], max[i]]
    return { ch: i + 1, min: lo, mid: c, max: hi, ok: lo > 0 && hi > 0 && lo < hi && c > 0 && lo <= c && c <= hi }
  })
}

// RCn_MIN, RCn_MAX and RCn_TRIM of each ok channel.
export function savedParams(results) {
  return results.filter((r) => r.ok).flatMap((r) => [
    { name: `RC${r.ch}_MIN`, value: r.min },
    { name: `RC${r.ch}_MAX`, value: r.max },
    { name: `RC${r.ch}_TRIM`, value: r.mid },
  ])
}
