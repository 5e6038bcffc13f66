// Live servo mode: the first change of a burst sends the live part of the configuration 100 ms later,
// once for the whole burst, unless sending is not allowed by then (armed, motor test running).
//
//   const liveSave = createLiveSave({ save: () => mspService.saveOutputsLive(), allowed })
//   liveSave.changed()   // from every edit while the mode is on
export const LIVE_SAVE_DELAY_MS = 100

export function createLiveSave({ save, allowed, timers = globalThis, log = (...args) => console.error(...args) }) {
  let timer = null

  function changed() {
    if (timer !== null) return
    timer = timers.setTimeout(() => {
      timer = null
      if (!allowed()) return
      Promise.resolve().then(save).catch((e) => log('[Outputs] live save failed:', e))
    }, LIVE_SAVE_DELAY_MS)
  }

  function cancel() {
    timers.clearTimeout(timer)
    timer = null
  }

  return { changed, cancel }
}
