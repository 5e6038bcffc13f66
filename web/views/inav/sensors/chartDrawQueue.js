// Redraws of the sensor charts, shared by all of them: the charts waiting for a redraw are drawn
// together in one animation frame, and the next such frame comes no sooner than REDRAW_MS later. Data
// faster than that (the IMU at 10 ms) then costs a few busy frames a second instead of every frame.
//
//   const queue = createDrawQueue()
//   queue.request(chartKey, draw)   // draw() at a coming frame; asking again while waiting changes nothing
//   queue.cancel(chartKey)          // a chart that goes away

export const REDRAW_MS = 50

export function createDrawQueue({ frame = (fn) => requestAnimationFrame(fn), now = () => performance.now(), intervalMs = REDRAW_MS } = {}) {
  const waiting = new Map()
  let scheduled = false
  let lastRound = -Infinity

  function run() {
    scheduled = false
    if (now() - lastRound < intervalMs) return schedule()
    lastRound = now()
    const due = [...waiting.values()]
    waiting.clear()
    for (const draw of due) {
      try {
        draw()
      } catch (error) {
        console.error('[sensors] chart draw failed:', error)
      }
    }
    schedule()
  }

  function schedule() {
    if (scheduled || waiting.size === 0) return
    scheduled = true
    frame(run)
  }

  return {
    request(key, draw) {
      if (!waiting.has(key)) waiting.set(key, draw)
      schedule()
    },
    cancel(key) {
      waiting.delete(key)
    },
  }
}

// The one queue of the page's charts.
export const chartDrawQueue = createDrawQueue()
