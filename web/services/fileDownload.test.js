import { describe, it, expect, vi } from 'vitest'
import { createFileDownload } from './fileDownload.js'

const blobOf = (...values) => new Blob([new Uint8Array(values)], { type: 'application/octet-stream' })

function fakeUrl() {
  return { createObjectURL: vi.fn(() => 'blob:fake/1'), revokeObjectURL: vi.fn() }
}

describe('downloadFile in the desktop', () => {
  it('hands the bytes as plain numbers to saveFile with the proposed name', async () => {
    const api = { isDesktop: true, saveFile: vi.fn(() => Promise.resolve(null)) }
    const URL = fakeUrl()
    const { downloadFile } = createFileDownload({ api, URL })
    await downloadFile(blobOf(0, 127, 128, 255), 'params.param')
    expect(api.saveFile).toHaveBeenCalledTimes(1)
    const [data, opts] = api.saveFile.mock.calls[0]
    expect(Array.isArray(data)).toBe(true)
    expect(data).toEqual([0, 127, 128, 255])
    expect(opts).toStrictEqual({ defaultPath: 'params.param' })
    expect(URL.createObjectURL).not.toHaveBeenCalled()
  })

  it('waits for the save and passes its rejection on', async () => {
    const api = { isDesktop: true, saveFile: vi.fn(() => Promise.reject('Failed to write file: Permission denied')) }
    const { downloadFile } = createFileDownload({ api })
    await expect(downloadFile(blobOf(1), 'a.bin')).rejects.toBe('Failed to write file: Permission denied')
  })
})

describe('downloadFile in a browser', () => {
  it('clicks a link to the object URL under the file name, then revokes the URL', async () => {
    const api = { isDesktop: false, saveFile: vi.fn() }
    const URL = fakeUrl()
    const clicked = []
    const createElement = document.createElement.bind(document)
    const doc = {
      createElement: (tag) => {
        const el = createElement(tag)
        el.click = () => clicked.push({ tag, href: el.getAttribute('href'), download: el.download, revoked: URL.revokeObjectURL.mock.calls.length })
        return el
      },
    }
    const blob = blobOf(1, 2, 3)
    await createFileDownload({ api, document: doc, URL }).downloadFile(blob, 'mission.waypoints')

    expect(URL.createObjectURL).toHaveBeenCalledWith(blob)
    expect(clicked).toEqual([{ tag: 'a', href: 'blob:fake/1', download: 'mission.waypoints', revoked: 0 }])
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:fake/1')
    expect(api.saveFile).not.toHaveBeenCalled()
  })
})
