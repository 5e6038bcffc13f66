// The page's side of the telemetry-log worker: one worker per parse, wrapped in a promise. A new
// parse, or cancelTlogParse(), ends the running one and rejects its promise.
//
//   const result = await parseTlog(arrayBuffer, { onProgress: (percent) => ... })
//   const result = await parseTlog({ address }, ...)   // a stored log, fetched by the worker
//
// source: an ArrayBuffer or a view of one, or { address } of bytes the back end parks for one fetch
// (tlogFileAddress). A buffer is transferred to the worker: the caller's copy is empty afterwards,
// and the result reads its snapshots from the same bytes when they come back. A file of no bytes
// resolves with null.

import table from 'virtual:mavlink-table'
import { createTlogResult } from './tlogResult.js'

export const CANCELLED_MESSAGE = 'Tlog parse cancelled'

let running = null

export function parseTlog(source, { onProgress } = {}) {
  cancelTlogParse()
  const [message, transfer] = typeof source?.address === 'string'
    ? [{ command: 'parse', address: source.address }, []]
    : parseBuffer(wholeBuffer(source))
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
      } else if (data?.type === 'empty') {
        end()
        resolve(null)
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
    worker.postMessage(message, transfer)
  })
}

const parseBuffer = (buffer) => [{ command: 'parse', buffer }, [buffer]]

// The worker reads offsets from the start of the buffer it gets: a view into a larger one is copied.
function wholeBuffer(bytes) {
  if (bytes instanceof ArrayBuffer) return bytes
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)
}

export function cancelTlogParse() {
  const job = running
  if (!job) return
  running = null
  job.worker.terminate()
  job.reject(new Error(CANCELLED_MESSAGE))
}
export { seekIndexForTime } from './tlogResult.js'
