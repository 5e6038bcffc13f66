import { describe, it, expect, vi } from 'vitest'
import { createFileDownload, SAVE_BLOCK } from './fileDownload.js'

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

const MiB = SAVE_BLOCK

// Bytes whose value tells where they lie, so a piece written at the wrong offset shows.
function patterned(length, from = 0) {
  const bytes = new Uint8Array(length)
  for (let i = 0; i < length; i++) bytes[i] = (from + i) % 251
  return bytes
}

// Where the bytes stop holding the pattern from `from` on, or -1 (deep equality of megabytes is slow).
function patternBreak(bytes, from = 0) {
  for (let i = 0; i < bytes.length; i++) if (bytes[i] !== (from + i) % 251) return i
  return -1
}

// The native save commands, answering as told; calls is the order they came in.
function fakeSaveApi({ open = { handle: '7', path: '/home/pilot/logs/log 1.bin' }, write = () => null, close = () => null } = {}) {
  const calls = []
  const answer = (fn, ...args) => {
    try {
      return Promise.resolve(fn(...args))
    } catch (e) {
      return Promise.reject(e)
    }
  }
  return {
    calls,
    isDesktop: true,
    saveFile: vi.fn(),
    saveFileOpen: vi.fn((opts) => {
      calls.push(['open', opts])
      return typeof open === 'function' ? answer(open) : Promise.resolve(open)
    }),
    saveFileWrite: vi.fn((handle, offset, data) => {
      calls.push(['write', handle, offset, data.length])
      return answer(write, offset, data)
    }),
    saveFileClose: vi.fn((handle, keep) => {
      calls.push(['close', handle, keep])
      return answer(close)
    }),
  }
}

describe('openSaveStream in the desktop', () => {
  it('asks the dialog first and opens nothing when it is cancelled', async () => {
    const api = fakeSaveApi({ open: null })
    const { openSaveStream } = createFileDownload({ api })
    await expect(openSaveStream('00000012.bin', { type: 'application/octet-stream' })).resolves.toBeNull()
    expect(api.calls).toEqual([['open', { defaultPath: '00000012.bin' }]])
  })

  it('splits a write into pieces of at most 1 MiB at their own offsets, each a Uint8Array', async () => {
    const received = []
    const api = fakeSaveApi({ write: (offset, data) => received.push({ offset, data: data.slice() }) })
    const writer = await createFileDownload({ api }).openSaveStream('log.bin')
    expect(writer.path).toBe('/home/pilot/logs/log 1.bin')

    const start = 5 * MiB + 3
    await writer.write(start, patterned(2 * MiB + 10, start))
    await writer.write(0, patterned(4))
    await writer.close()

    expect(api.calls.slice(1)).toEqual([
      ['write', '7', start, MiB],
      ['write', '7', start + MiB, MiB],
      ['write', '7', start + 2 * MiB, 10],
      ['write', '7', 0, 4],
      ['close', '7', true],
    ])
    for (const { offset, data } of received) {
      expect(data).toBeInstanceOf(Uint8Array)
      expect(patternBreak(data, offset)).toBe(-1)
    }
  })

  it('passes a failed write on with the back end text and takes nothing after the close', async () => {
    const api = fakeSaveApi({ write: () => { throw 'No space left on device' } })
    const writer = await createFileDownload({ api }).openSaveStream('log.bin')
    await expect(writer.write(0, patterned(3))).rejects.toBe('No space left on device')
    await writer.close({ keep: false })
    await writer.close()
    await expect(writer.write(0, patterned(3))).rejects.toThrow('The file is already closed')
    expect(api.calls.slice(1)).toEqual([['write', '7', 0, 3], ['close', '7', false]])
  })

  it.each([-1, 1.5, NaN, 2 ** 53])('refuses to write at offset %s', async (offset) => {
    const api = fakeSaveApi()
    const writer = await createFileDownload({ api }).openSaveStream('log.bin')
    await expect(writer.write(offset, patterned(3))).rejects.toThrow(`Cannot write at offset ${offset}`)
    expect(api.saveFileWrite).not.toHaveBeenCalled()
  })
})

describe('saveBlob in the desktop', () => {
  const failAt = (at, text) => (offset) => {
    if (offset === at) throw text
  }
  // [what, api answers, blob size, expected result, expected calls after the dialog]
  it.each([
    ['writes slice by slice and keeps the file', {}, 2 * MiB + 1, { saved: true },
      [['write', '7', 0, MiB], ['write', '7', MiB, MiB], ['write', '7', 2 * MiB, 1], ['close', '7', true]]],
    ['keeps an empty file', {}, 0, { saved: true }, [['close', '7', true]]],
    ['writes nothing when the dialog is cancelled', { open: null }, MiB, { saved: false, cancelled: true }, []],
    ['says why the dialog failed', { open: () => { throw 'No file dialog available: install xdg-desktop-portal or zenity' } }, 10,
      { saved: false, error: 'No file dialog available: install xdg-desktop-portal or zenity' }, []],
    ['throws the file away after a failed write', { write: failAt(MiB, 'No space left on device') }, 3 * MiB,
      { saved: false, error: 'No space left on device' },
      [['write', '7', 0, MiB], ['write', '7', MiB, MiB], ['close', '7', false]]],
    ['says why the close failed', { close: () => { throw 'Input/output error' } }, 5,
      { saved: false, error: 'Input/output error' }, [['write', '7', 0, 5], ['close', '7', true]]],
  ])('%s', async (what, answers, size, result, calls) => {
    const api = fakeSaveApi(answers)
    const blob = new Blob([patterned(size)], { type: 'text/csv' })
    await expect(createFileDownload({ api }).saveBlob('export.csv', blob, { type: 'text/csv' })).resolves.toEqual(result)
    expect(api.calls[0]).toEqual(['open', { defaultPath: 'export.csv' }])
    expect(api.calls.slice(1)).toEqual(calls)
    expect(api.saveFile).not.toHaveBeenCalled()
  })

  it('writes the blob content at the right offsets', async () => {
    const written = new Uint8Array(MiB + 100)
    const api = fakeSaveApi({ write: (offset, data) => written.set(data, offset) })
    const blob = new Blob([patterned(MiB + 50), patterned(50, MiB + 50)])
    await createFileDownload({ api }).saveBlob('log.json', blob)
    expect(patternBreak(written)).toBe(-1)
  })
})

describe('streamed saves in a browser', () => {
  function browser() {
    const URL = fakeUrl()
    const downloads = []
    const createElement = document.createElement.bind(document)
    const doc = {
      createElement: (tag) => {
        const el = createElement(tag)
        el.click = () => downloads.push({ name: el.download, blob: URL.createObjectURL.mock.calls.at(-1)[0] })
        return el
      },
    }
    const api = { isDesktop: false, saveFileOpen: vi.fn() }
    return { downloads, URL, api, ...createFileDownload({ api, document: doc, URL }) }
  }

  it('gathers the writes into one Blob, later writes over earlier ones and gaps as zeros', async () => {
    const { downloads, api, openSaveStream } = browser()
    const writer = await openSaveStream('log.bin', { type: 'application/octet-stream' })
    expect(writer.path).toBe('log.bin')
    const reused = Uint8Array.of(1, 2, 3, 4)
    await writer.write(0, reused)
    reused.fill(9) // the caller may reuse its buffer at once
    await writer.write(6, Uint8Array.of(7))
    await writer.write(2, Uint8Array.of(5))
    await writer.close()
    expect(downloads).toHaveLength(1)
    expect(downloads[0].name).toBe('log.bin')
    expect(downloads[0].blob.type).toBe('application/octet-stream')
    expect(new Uint8Array(await downloads[0].blob.arrayBuffer())).toEqual(Uint8Array.of(1, 2, 5, 4, 0, 0, 7))
    expect(api.saveFileOpen).not.toHaveBeenCalled()
  })

  it('downloads nothing when the stream is thrown away', async () => {
    const { downloads, openSaveStream } = browser()
    const writer = await openSaveStream('log.bin')
    await writer.write(0, Uint8Array.of(1))
    await writer.close({ keep: false })
    expect(downloads).toEqual([])
  })

  it('saveBlob hands the blob to one download link under the given type', async () => {
    const { downloads, saveBlob } = browser()
    const blob = new Blob(['a,b\n1,2\n'])
    await expect(saveBlob('messages.csv', blob, { type: 'text/csv' })).resolves.toEqual({ saved: true })
    expect(downloads).toHaveLength(1)
    expect(downloads[0].name).toBe('messages.csv')
    expect(downloads[0].blob.type).toBe('text/csv')
    expect(await downloads[0].blob.text()).toBe('a,b\n1,2\n')
  })
})
