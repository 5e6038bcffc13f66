// Playback of the snapshots in log time: one timer step per snapshot, scaled by the speed.

export const SPEEDS = [0.5, 1, 2, 4, 8]
export const MIN_STEP_MS = 5

// Wait before moving from one snapshot to the next; unknown times (0) and clock jumps back wait the least.
export function stepDelay(currentTime, nextTime, speed) {
  if (!(currentTime > 0) || !(nextTime > 0) || !(speed > 0)) return MIN_STEP_MS
  return Math.max(MIN_STEP_MS, (nextTime - currentTime) / speed)
}

// count(), timeAt(i): the snapshots; onChange({ index, playing }) after every change; timers injected.
export function createPlayback({ count, timeAt, onChange, timers = globalThis }) {
  const state = { index: 0, playing: false, speed: 1 }
  let timer = null

  const last = () => count() - 1
  const publish = () => onChange?.({ index: state.index, playing: state.playing, speed: state.speed })

  function cancel() {
    if (timer !== null) timers.clearTimeout(timer)
    timer = null
  }

  function schedule() {
    cancel()
    if (state.index >= last()) {
      state.playing = false
      return
    }
    const delay = stepDelay(timeAt(state.index), timeAt(state.index + 1), state.speed)
    timer = timers.setTimeout(() => {
      timer = null
      state.index += 1
      if (state.index >= last()) state.playing = false
      else schedule()
      publish()
    }, delay)
  }

  return {
    state,
    play() {
      if (count() === 0) return
      if (state.index >= last()) state.index = 0
      state.playing = true
      schedule()
      publish()
    },
    pause() {
      cancel()
      state.playing = false
      publish()
    },
    seek(index) {
      const n = count()
      if (n === 0) return
      state.index = Math.min(Math.max(0, Math.round(Number(index) || 0)), n - 1)
      if (state.playing) schedule()
      publish()
    },
    setSpeed(speed) {
      if (!SPEEDS.includes(speed)) return
      state.speed = speed
      if (state.playing) schedule()
      publish()
    },
    // A new log (or none): back to the first snapshot, stopped.
    reset() {
      cancel()
      state.index = 0
      state.playing = false
      publish()
    },
    stop() {
      cancel()
      state.playing = false
    },
  }
}
