// Saves a blob under a proposed name: through the native save dialog in the desktop, a download link in a browser.
// Large files (a downloaded log, an export) are streamed: the dialog first, then writes of at most
// SAVE_BLOCK bytes at their offsets, so the whole file is never one array in the page.
import { desktopAPI } from './desktopAPI.js'

// The largest piece one native write carries.
export const SAVE_BLOCK = 1 << 20

export function createFileDownload({ api = desktopAPI, document = globalThis.document, URL = globalThis.URL } = {}) {
  function anchorDownload(blob, fileName) {
    const url = URL.createObjectURL(blob)
    try {
      const link = document.createElement('a')
      link.href = url
      link.download = fileName
      link.click()
    } finally {
      URL.revokeObjectURL(url)
    }
  }

  async function downloadFile(blob, fileName) {
    if (api.isDesktop) {
      const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()))
      // A cancelled dialog resolves like a save; a write error rejects with the back end's text.
      await api.saveFile(bytes, { defaultPath: fileName })
      return
    }
    anchorDownload(blob, fileName)
  }

  // Resolves to null when the user cancels the save dialog, otherwise to a writer:
  //   write(offset, bytes): any number of bytes at offset, sent in pieces of at most SAVE_BLOCK;
  //   close({ keep = true }): keep puts the file in place, keep false throws it away (the chosen
  //   file stays as it was); path: the chosen file.
  // Writes reject with the back end's text; after the close a writer takes no more writes.
  async function openSaveStream(fileName, { type } = {}) {
    if (!api.isDesktop) return browserStream(fileName, type)
    const opened = await api.saveFileOpen({ defaultPath: fileName })
    if (!opened) return null
    const { handle, path } = opened
    let closed = false
    return {
      path,
      async write(offset, bytes) {
        const view = checkedWrite(closed, offset, bytes)
        for (let at = 0; at < view.length; at += SAVE_BLOCK) {
          await api.saveFileWrite(handle, offset + at, view.subarray(at, at + SAVE_BLOCK))
        }
      },
      async close({ keep = true } = {}) {
        if (closed) return
        closed = true
        await api.saveFileClose(handle, keep)
      },
    }
  }

  // Without the desktop there is no dialog: the writes are gathered and the close hands one Blob
  // to a download link.
  function browserStream(fileName, type) {
    const pieces = []
    let closed = false
    return {
      path: fileName,
      async write(offset, bytes) {
        pieces.push({ offset, bytes: checkedWrite(closed, offset, bytes).slice() })
      },
      async close({ keep = true } = {}) {
        if (closed) return
        closed = true
        if (keep) anchorDownload(assemble(pieces, type), fileName)
        pieces.length = 0
      },
    }
  }

  // Resolves to { saved: true }, { saved: false, cancelled: true } or { saved: false, error }.
  // A failed save throws its half-written file away.
  async function saveBlob(fileName, blob, { type } = {}) {
    if (!api.isDesktop) {
      anchorDownload(type && type !== blob.type ? new Blob([blob], { type }) : blob, fileName)
      return { saved: true }
    }
    let writer
    try {
      writer = await openSaveStream(fileName, { type })
    } catch (e) {
      return { saved: false, error: errorText(e) }
    }
    if (!writer) return { saved: false, cancelled: true }
    try {
      for (let offset = 0; offset < blob.size; offset += SAVE_BLOCK) {
        const piece = new Uint8Array(await blob.slice(offset, offset + SAVE_BLOCK).arrayBuffer())
        await writer.write(offset, piece)
      }
    } catch (e) {
      await writer.close({ keep: false }).catch(() => {})
      return { saved: false, error: errorText(e) }
    }
    try {
      await writer.close()
    } catch (e) {
      return { saved: false, error: errorText(e) }
    }
    return { saved: true }
  }

  return { downloadFile, openSaveStream, saveBlob }
}

// The bytes as a Uint8Array, once the write is known to be one the file can take.
function checkedWrite(closed, offset, bytes) {
  if (closed) throw new Error('The file is already closed')
  if (!Number.isSafeInteger(offset) || offset < 0) throw new Error(`Cannot write at offset ${offset}`)
  return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)
}

// Writes in order, later ones over earlier ones, gaps as zeros. Writes that follow each other
// end to end (the usual case) become the Blob's parts as they are.
function assemble(pieces, type) {
  const options = type ? { type } : undefined
  let end = 0
  let inOrder = true
  for (const { offset, bytes } of pieces) {
    if (offset !== end) inOrder = false
    end = Math.max(end, offset + bytes.length)
  }
  if (inOrder) return new Blob(pieces.map((p) => p.bytes), options)
  const whole = new Uint8Array(end)
  for (const { offset, bytes } of pieces) whole.set(bytes, offset)
  return new Blob([whole], options)
}

// The back end rejects with a bare string; anything else thrown carries a message.
function errorText(e) {
  if (typeof e === 'string') return e
  return e?.message ? String(e.message) : String(e)
}

export const { downloadFile, openSaveStream, saveBlob } = createFileDownload()
export default downloadFile
