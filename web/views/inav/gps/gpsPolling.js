// The GPS page's live reads: every period, the GPS data while the GPS sensor is active and, where the
// controller relays ADS-B, the vehicle list; a read still out is never asked again, and failed reads
// are dropped (the next period asks anew).
//
//   const poller = createGpsPoller({ service: mspService, gpsActive, adsbShown, onAdsb: redraw })
//   poller.start()   // again: replaces the running timer
//   poller.stop()    // answers still out after it are ignored
export const GPS_POLL_MS = 200

const GLOBAL_TIMERS = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
}

export function createGpsPoller({ service, gpsActive, adsbShown, onAdsb = () => {}, timers = GLOBAL_TIMERS, periodMs = GPS_POLL_MS }) {
  let timer = null
  let generation = 0
  const busy = { gps: false, adsb: false }

  function ask(kind, load, then) {
    if (busy[kind]) return
    busy[kind] = true
    const current = generation
    Promise.resolve()
      .then(load)
      .then(() => { if (current === generation) then() }, () => {})
      .finally(() => { busy[kind] = false })
  }

  function tick() {
    if (gpsActive()) ask('gps', () => service.loadGpsData(), () => {})
    if (adsbShown()) ask('adsb', () => service.loadAdsbList(), onAdsb)
  }

  function stop() {
    generation++
    if (timer !== null) timers.clearInterval(timer)
    timer = null
  }

  function start() {
    stop()
    timer = timers.setInterval(tick, periodMs)
  }

  return { start, stop, get running() { return timer !== null } }
}
