// The page's side of the DataFlash log worker: one worker per parse, wrapped in a promise. A new
// parse, or cancelLogParse(), ends the running one and rejects its promise.
//
//   const result = await parseLog(arrayBuffer, { onProgress: (percent) => ... })
//   const result = await parseLog(file, ...)   // a File or Blob, read by the worker in slices
//
// A buffer is transferred to the worker (the caller's copy is empty afterwards; a view into a
// larger buffer is copied first). A File is only referred to: the worker reads it twice, a slice
// at a time, so a large log is never held whole. The result: { formats, messages, metadata }.

export const CANCELLED_MESSAGE = 'Parse cancelled'

let running = null

export function parseLog(source, { onProgress } = {}) {
  cancelLogParse()
  let message
  let transfer
  try {
    [message, transfer] = source instanceof Blob
      ? [{ command: 'parse', file: source }, []]
      : parseBuffer(wholeBuffer(source))
  } catch (error) {
    return Promise.reject(error)
  }
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('../../workers/logParser.worker.js', import.meta.url), { type: 'module' })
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
        resolve(data.result)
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
  if (!ArrayBuffer.isView(bytes)) throw new TypeError('A log is an ArrayBuffer, a view of one, or a File')
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)
}

export function cancelLogParse() {
  const job = running
  if (!job) return
  running = null
  job.worker.terminate()
  job.reject(new Error(CANCELLED_MESSAGE))
}
