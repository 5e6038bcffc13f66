// Saves a blob under a proposed name: through the native save dialog in the desktop, a download link in a browser.
import { desktopAPI } from './desktopAPI.js'

export function createFileDownload({ api = desktopAPI, document = globalThis.document, URL = globalThis.URL } = {}) {
  async function downloadFile(blob, fileName) {
    if (api.isDesktop) {
      const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()))
      // A cancelled dialog resolves like a save; a write error rejects with the back end's text.
      await api.saveFile(bytes, { defaultPath: fileName })
      return
    }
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
  return { downloadFile }
}

export const { downloadFile } = createFileDownload()
export default downloadFile
