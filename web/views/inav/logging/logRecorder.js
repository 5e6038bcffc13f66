// One logging run: a sample timer that asks the controller for the chosen properties and writes a CSV
// row of the store's values, and a flush timer that moves the pending rows into the text once a second.
// A row is written only once requests have gone out before it, so the first tick only asks.
//
//   const recorder = createLogRecorder({ fc, send, saveText })
//   await recorder.start({ properties, periodMs: 100, fileName: 'flight.csv' })
//   recorder.state.samples; recorder.state.bytes
//   await recorder.stop()    // the rest of the rows, then the file
import { reactive } from 'vue'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { columnCounts, csvHeader, csvRow } from './logRules.js'

export const REQUEST_TIMEOUT_MS = 1500
export const FLUSH_INTERVAL_MS = 1000

export function createLogRecorder({ fc, send, saveText, now = () => Date.now(), timers = globalThis }) {
  const state = reactive({ running: false, samples: 0, bytes: 0 })
  let run = null
  let starting = false

  async function start({ properties, periodMs, fileName }) {
    if (run || starting) return
    starting = true
    try {
      await begin({ properties, periodMs, fileName })
    } finally {
      starting = false
    }
  }

  async function begin({ properties, periodMs, fileName }) {
    // The column counts of RC and motors come from these replies.
    for (const code of [MSP_CODES.MSP_RC, MSP_CODES.MSP_MOTOR]) {
      try {
        await send(code, null, { timeout: REQUEST_TIMEOUT_MS })
      } catch (e) {
        console.warn('[logging] first request failed:', e?.message ?? e)
      }
    }
    const counts = columnCounts(fc)
    run = { properties, counts, fileName, pending: [csvHeader(properties, counts)], parts: [], asked: false, outstanding: new Set() }
    Object.assign(state, { running: true, samples: 0, bytes: 0 })
    run.sampleTimer = timers.setInterval(() => sample(run), periodMs)
    run.flushTimer = timers.setInterval(() => flush(run), FLUSH_INTERVAL_MS)
  }

  function sample(current) {
    if (current.asked) current.pending.push(csvRow(current.properties, fc, current.counts, now()))
    current.asked = true
    for (const { code } of current.properties) {
      // A reply still on its way is not asked for again: at short periods the requests would pile up.
      if (current.outstanding.has(code)) continue
      current.outstanding.add(code)
      send(code, null, { timeout: REQUEST_TIMEOUT_MS }).catch(() => {}).finally(() => current.outstanding.delete(code))
    }
  }

  function flush(current) {
    if (!current.pending.length) return
    const text = current.pending.map((row) => `${row}\n`).join('')
    // The header is no sample.
    const rows = current.parts.length ? current.pending.length : current.pending.length - 1
    current.parts.push(text)
    current.pending = []
    state.samples += rows
    state.bytes += text.length
  }

  async function stop() {
    const current = run
    if (!current) return
    run = null
    timers.clearInterval(current.sampleTimer)
    timers.clearInterval(current.flushTimer)
    flush(current)
    state.running = false
    if (!current.parts.length || !current.fileName) return
    try {
      await saveText(current.fileName, current.parts.join(''))
    } catch (e) {
      console.warn('[logging] saving the log failed:', e?.message ?? e)
    }
  }

  return { state, start, stop }
}
