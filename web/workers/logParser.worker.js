// Parses a DataFlash log off the page's thread: { command: 'parse', buffer } (the bytes, handed
// over) or { command: 'parse', file } (a File or Blob, read here in slices, once per pass, never
// whole) in; progress, then done (the numeric columns transferred) or error.
import { parseDataflash, parseDataflashSlices, transferList } from '../services/logs/dataflash.js'

export const SLICE_BYTES = 8 * 1024 * 1024

// The file's slices in order, the next one read while the current one is parsed.
export async function* fileSlices(file, sliceBytes = SLICE_BYTES) {
  const read = (start) => (start < file.size
    ? file.slice(start, Math.min(file.size, start + sliceBytes)).arrayBuffer()
    : null)
  let pending = read(0)
  for (let start = 0; pending; start += sliceBytes) {
    const bytes = new Uint8Array(await pending)
    pending = read(start + sliceBytes)
    yield bytes
  }
}

self.onmessage = async ({ data }) => {
  if (data?.command !== 'parse') return
  try {
    const onProgress = (percent) => self.postMessage({ type: 'progress', percent })
    const result = data.file
      ? await parseDataflashSlices(() => fileSlices(data.file), data.file.size, { onProgress })
      : parseDataflash(data.buffer, { onProgress })
    self.postMessage({ type: 'done', result }, transferList(result))
  } catch (error) {
    console.error('[LogParserWorker] parse error:', error)
    self.postMessage({ type: 'error', message: error?.message ?? String(error) })
  }
}
