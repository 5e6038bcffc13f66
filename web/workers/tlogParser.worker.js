// Parses a .tlog off the page's thread: { command: 'parse', buffer } or, for a stored log,
// { command: 'parse', address } (the worker fetches the bytes itself) in; progress, then done (the
// buffer comes back with the result's columns, all transferred), empty (a file of no bytes) or error.
import table from 'virtual:mavlink-table'
import { fetchParkedBytes } from '../services/tlog/tlogFetch.js'
import { parseTlogBuffer, transferList } from '../services/tlog/tlogParse.js'

self.onmessage = async ({ data }) => {
  if (data?.command !== 'parse') return
  try {
    const buffer = data.address ? await fetchParkedBytes(data.address) : data.buffer
    if (!buffer.byteLength) return self.postMessage({ type: 'empty' })
    const result = parseTlogBuffer(buffer, { table, onProgress: (percent) => self.postMessage({ type: 'progress', percent }) })
    self.postMessage({ type: 'done', result }, transferList(result))
  } catch (error) {
    console.error('[TlogWorker] parse error:', error)
    self.postMessage({ type: 'error', message: error?.message ?? String(error) })
  }
}
