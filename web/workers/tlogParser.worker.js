// Parses a .tlog off the page's thread: { command: 'parse', buffer } in; progress, then done
// (the buffer comes back with the result's columns, all transferred) or error.
import table from 'virtual:mavlink-table'
import { parseTlogBuffer, transferList } from '../services/tlog/tlogParse.js'

self.onmessage = ({ data }) => {
  if (data?.command !== 'parse') return
  try {
    const result = parseTlogBuffer(data.buffer, { table, onProgress: (percent) => self.postMessage({ type: 'progress', percent }) })
    self.postMessage({ type: 'done', result }, transferList(result))
  } catch (error) {
    console.error('[TlogWorker] parse error:', error)
    self.postMessage({ type: 'error', message: error?.message ?? String(error) })
  }
}
