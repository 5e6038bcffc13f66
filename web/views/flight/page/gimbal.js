// The gimbal card's rules: when it shows, and how a dragged pitch reaches the vehicle.
//
//   const sender = createPitchSender({ send: (pitch) => mavlinkService.sendMountControl(pitch, 0, 0) })
//   sender.set(-30)   // sent at once, or at the end of the current 100 ms
//   sender.cancel()   // nothing pending is sent

export const PITCH_MIN = -90
export const PITCH_MAX = 30
export const PITCH_STEP = 5
export const SEND_INTERVAL_MS = 100

// MOUNT_STATUS reports nothing but zeros until a gimbal is there.
export const gimbalShown = (t) => [t.gimbalPitch, t.gimbalRoll, t.gimbalYaw].some((angle) => (angle ?? 0) !== 0)

// At most one command per interval while a slider is dragged, and always the last value: every
// command turns the camera and supersedes the one before, so a flood only queues useless turns.
export function createPitchSender({ send, intervalMs = SEND_INTERVAL_MS, clock = globalThis }) {
  let timer = null
  let pending = null
  let lastSent = null

  function fire(pitch) {
    lastSent = pitch
    timer = clock.setTimeout(settle, intervalMs)
    send(pitch)
  }

  function settle() {
    timer = null
    const next = pending
    pending = null
    if (next !== null && next !== lastSent) fire(next)
  }

  return {
    set(pitch) {
      if (timer) pending = pitch
      else fire(pitch)
    },
    cancel() {
      if (timer) clock.clearTimeout(timer)
      timer = null
      pending = null
    },
  }
}
