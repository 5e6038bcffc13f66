// The page's side of the telemetry-log worker: one worker per parse, wrapped in a promise. A new
// parse, or cancelTlogParse(), ends the running one and rejects its promise.
//
//   const result = await parseTlog(arrayBuffer, { onProgress: (percent) => ... })
//
// The buffer is transferred to the worker: the caller's ArrayBuffer is empty afterwards, and the
// result reads its snapshots from the same bytes when they come back.

import table from 'virtual:mavlink-table'
import { createTlogResult } from './tlogResult.js'

export const CANCELLED_MESSAGE = 'Tlog parse cancelled'

let running = null

export function parseTlog(arrayBuffer, { onProgress } = {}) {
  cancelTlogParse()
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('../../workers/tlogParser.worker.js', import.meta.url), { type: 'module' })
    const job = { worker, reject }
    running = job
    const end = () => {
      worker.terminate()
      if (running === job) running = null
    }
    worker.onmessage = ({ data }) => {
      if (running !== job) return
      if (data?.type === 'progress') {
        onProgress?.(data.percent)
      } else if (data?.type === 'done') {
        end()
        try {
          resolve(createTlogResult(data.result, { table }))
        } catch (error) {
          reject(error)
        }
      } else if (data?.type === 'error') {
        end()
        reject(new Error(data.message))
      }
    }
    const failed = (event) => {
      if (running !== job) return
      event?.preventDefault?.()
      end()
      reject(new Error(event?.message || 'Worker error'))
    }
    worker.onerror = failed
    worker.onmessageerror = failed
    worker.postMessage({ command: 'parse', buffer: arrayBuffer }, [arrayBuffer])
  })
}

export function cancelTlogParse() {
  const job = running
  if (!job) return
  running = null
  job.worker.terminate()
  job.reject(new Error(CANCELLED_MESSAGE))
}
export { seekIndexForTime } from './tlogResult.js'
