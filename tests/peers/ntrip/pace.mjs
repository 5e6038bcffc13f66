// Timing of an RTCM source shared by the caster and the base receivers: which frames make each
// epoch, and when each epoch goes out.

import { epochFrames } from './rtcm.mjs'

// frames: epoch -> Buffer[], or an array of epochs' Buffer[]; by default the generator's epochs
// (epoch + seed, around base). Returns { produce(epoch), count } with count = epochs to send.
export function epochSource({ frames, base, seed = 0, epochs = Infinity }) {
  if (Array.isArray(frames)) return { produce: (epoch) => frames[epoch], count: Math.min(epochs, frames.length) }
  return { produce: frames ?? ((epoch) => epochFrames(epoch + seed, base ? { base } : {})), count: epochs }
}

// Calls send(epoch) for epoch 0, 1, ... count - 1, `rate` epochs a second on a fixed schedule, or
// with rate 0 as fast as the writer takes them: send returns false when the writer is full and
// waitDrain(fn) calls fn once it has room. Then done(). Resolves nothing; stop() ends it.
export function paceEpochs({ rate = 1, count = Infinity, send, waitDrain, done = () => {} }) {
  let epoch = 0
  let timer = null
  let stopped = false
  if (rate > 0) {
    const period = 1000 / rate
    const started = performance.now()
    const tick = () => {
      timer = null
      if (stopped) return
      if (epoch >= count) return done()
      send(epoch++)
      timer = setTimeout(tick, Math.max(0, started + epoch * period - performance.now()))
      return undefined
    }
    tick()
  } else {
    const pump = () => {
      while (!stopped) {
        if (epoch >= count) return done()
        if (!send(epoch++)) return waitDrain(pump)
      }
      return undefined
    }
    pump()
  }
  return { stop: () => { stopped = true; clearTimeout(timer) } }
}
