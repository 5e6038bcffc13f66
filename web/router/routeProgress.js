// One progress flag for every page load, shown only when loading takes long enough to notice.
import { ref } from 'vue'

export const SHOW_DELAY_MS = 120

const active = ref(false)
let running = 0
let timer = null

export function useRouteProgress() {
  return { active, start, done, reset }
}

function start() {
  running++
  if (timer === null && !active.value) {
    timer = setTimeout(() => {
      timer = null
      if (running > 0) active.value = true
    }, SHOW_DELAY_MS)
  }
}

function done() {
  running = Math.max(0, running - 1)
  if (running === 0) clear()
}

function reset() {
  running = 0
  clear()
}

function clear() {
  if (timer !== null) clearTimeout(timer)
  timer = null
  active.value = false
}
