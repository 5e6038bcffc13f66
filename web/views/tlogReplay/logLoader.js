// Opening a log: read, parse, then show the name and the result together. A failed open keeps the
// previous log on screen under its own name and says which file could not be opened and why.

import { CANCELLED_MESSAGE } from '../../services/tlog/tlogParseClient.js'

// state: { name, result, parsing, progress, failure } (the page passes a reactive record).
export function createLogLoader(state, { parse, log = console }) {
  let epoch = 0

  // read() gives the file's bytes (Uint8Array or ArrayBuffer), or { address } of bytes the worker
  // fetches itself; an empty file is ignored.
  async function open(name, read) {
    const mine = ++epoch
    const current = () => mine === epoch
    state.failure = null
    state.parsing = true
    state.progress = 0
    try {
      const source = await read()
      if (!current()) return 'superseded'
      if (!source || source.byteLength === 0) return 'empty'
      const input = source.address === undefined ? toArrayBuffer(source) : source
      const result = await parse(input, { onProgress: (p) => { if (current()) state.progress = p } })
      if (!current()) return 'superseded'
      if (!result) return 'empty'
      state.name = name
      state.result = result
      return 'loaded'
    } catch (e) {
      if (!current()) return 'superseded'
      const reason = errorText(e)
      if (reason === CANCELLED_MESSAGE) return 'cancelled'
      log.error('[TlogReplay] parse error:', e)
      state.failure = { name, reason }
      return 'failed'
    } finally {
      if (current()) state.parsing = false
    }
  }

  return {
    open,
    // Leaving the page or deleting the shown log: whatever is still running ends quietly.
    cancel() {
      epoch++
      state.parsing = false
    },
    clear() {
      state.name = ''
      state.result = null
    },
  }
}

export function errorText(e) {
  if (typeof e === 'string') return e
  return e?.message ? String(e.message) : String(e)
}

// The worker takes the buffer over; a view into a larger buffer is copied so only the file travels.
function toArrayBuffer(bytes) {
  if (bytes instanceof ArrayBuffer) return bytes
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)
}
