import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { joinPath, parentOf, safeLocalName, useMavFtpBrowserStore, userMessageKey } from './mavFtpBrowser.js'

const fakes = vi.hoisted(() => ({ service: null, downloadFile: null }))
vi.mock('../services/mavlinkService.js', () => ({ get mavlinkService() { return fakes.service } }))
vi.mock('../services/fileDownload.js', () => ({ downloadFile: (...args) => fakes.downloadFile(...args) }))

const bytes = (text) => new TextEncoder().encode(text)
const dir = (name) => ({ name, isDirectory: true, size: 0 })
const file = (name, size = 0) => ({ name, isDirectory: false, size })
const localFile = (name, text) => ({ name, size: text.length, arrayBuffer: async () => bytes(text).buffer })
const deferred = () => {
  let resolve
  const promise = new Promise((r) => { resolve = r })
  return { promise, resolve }
}

// An FTP client over a fixed listing per directory and file contents per path. `hold(op)` makes the
// next call of that operation wait until released (or canceled), so a test can look at the middle.
function createFakeFtp({ listings = {}, files = {}, crcs = {} } = {}) {
  const holds = new Map()
  let rejectCurrent = null
  const calls = []
  async function run(op, args, work) {
    calls.push([op, ...args])
    const hold = holds.get(op)
    if (hold) {
      holds.delete(op)
      await new Promise((resolve, reject) => {
        rejectCurrent = reject
        hold.promise.then(resolve)
      })
      rejectCurrent = null
    }
    return work()
  }
  const fail = (text) => { throw new Error(text) }
  const client = {
    calls,
    onProgress: null,
    hold(op) {
      const d = deferred()
      holds.set(op, d)
      return d.resolve
    },
    _resetSessions: vi.fn(async () => { calls.push(['reset']) }),
    resetSessionsPublic: vi.fn(async () => { calls.push(['resetPublic']); return true }),
    cancel: vi.fn(() => rejectCurrent?.(new Error('FTP: canceled'))),
    destroy: vi.fn(() => rejectCurrent?.(new Error('FTP: canceled'))),
    listDirectory: (path) => run('list', [path], () => listings[path] ?? fail(`FTP list: directory not found — ${path}`)),
    getFile: (path, burst) => run('get', [path, burst], () => {
      if (!(path in files)) fail(`FTP open: file not found — ${path}`)
      client.onProgress?.(50)
      return files[path]
    }),
    uploadFile: (path, data) => run('upload', [path], () => {
      files[path] = data
      client.onProgress?.(100, `${path} (1.0 KB/s)`)
      return true
    }),
    calcFileCRC32: (path) => run('crc', [path], () => crcs[path] ?? fail('FTP crc32: FileNotFound (code 10)')),
    createDirectory: (path) => run('mkdir', [path], () => undefined),
    removeDirectory: (path) => run('rmdir', [path], () => undefined),
    removeFile: (path) => run('remove', [path], () => undefined),
    rename: (from, to) => run('rename', [from, to], () => undefined),
  }
  return client
}

let ftp
let store

function useVehicle(options) {
  ftp = createFakeFtp(options)
  fakes.service = { createBrowserFtp: vi.fn(() => ftp), setFtpBrowser: vi.fn() }
}

beforeEach(() => {
  setActivePinia(createPinia())
  fakes.downloadFile = vi.fn(async () => {})
  useVehicle({ listings: { '/': [] } })
  store = useMavFtpBrowserStore()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const opsOf = (name) => ftp.calls.filter(([op]) => op === name)

describe('paths', () => {
  it.each([
    ['', 'a', 'a'],
    ['/', 'APM', '/APM'],
    ['/APM', 'LOGS', '/APM/LOGS'],
    ['/APM//', 'x.bin', '/APM/x.bin'],
    ['@SYS', 'uavcan.bin', '@SYS/uavcan.bin'],
  ])('joinPath(%j, %j) is %j', (dirPath, name, expected) => {
    expect(joinPath(dirPath, name)).toBe(expected)
  })

  it.each([
    ['', '/'],
    ['/', '/'],
    ['@SYS', '@SYS'],
    ['/APM', '/'],
    ['/APM/LOGS/', '/APM'],
    ['@SYS/tasks', '@SYS'],
    ['@SYS/a/b', '@SYS/a'],
    ['orphan', '/'],
  ])('parentOf(%j) is %j', (path, expected) => {
    expect(parentOf(path)).toBe(expected)
  })

  it.each([
    ['', []],
    ['/', [['/', '/']]],
    ['/APM/LOGS', [['/', '/'], ['APM', '/APM'], ['LOGS', '/APM/LOGS']]],
    ['@SYS', [['@SYS', '@SYS']]],
    ['@SYS/tasks', [['@SYS', '@SYS'], ['tasks', '@SYS/tasks']]],
    ['elsewhere', [['elsewhere', 'elsewhere']]],
  ])('breadcrumbs of %j', (path, expected) => {
    store.selectedPath = path
    expect(store.breadcrumbs.map((c) => [c.label, c.path])).toEqual(expected)
  })
})

describe('safeLocalName', () => {
  it.each([
    ['00000012.BIN', '00000012.BIN'],
    ['../../etc/passwd', 'passwd'],
    ['..\\..\\boot.ini', 'boot.ini'],
    ['APM/LOGS/', 'download.bin'],
    ['.bashrc', 'bashrc'],
    ['...', 'download.bin'],
    ['a..b.txt', 'ab.txt'],
    ['re\u0000port\u001b\n.txt', 'report.txt'],
    ['.\u0001.hidden', 'hidden'],
    ['', 'download.bin'],
    [undefined, 'download.bin'],
  ])('%j is saved as %j', (name, expected) => {
    expect(safeLocalName(name)).toBe(expected)
  })
})

describe('user messages', () => {
  it.each([
    ['FTP: canceled', 'errCanceled'],
    ['FTP: timeout opcode 3', 'errTimeout'],
    ['CRC mismatch — local 0x1 vs remote 0x2', 'errCrcMismatch'],
    ['FTP open: file not found — /x', 'errNotFound'],
    ['FTP remove: ENOENT (2)', 'errNotFound'],
    ['FTP createfile /x: EACCES (13)', 'errAccess'],
    ['FTP rename: EEXIST (17)', 'errExists'],
    ['FTP write: ENOSPC (28)', 'errNoSpace'],
    ['FTP write: EFBIG (27)', 'errNoSpace'],
    ['FTP createfile /x: EROFS (30)', 'errReadOnly'],
    ['FTP rmdir: ENOTEMPTY (39)', 'errNotEmpty'],
    ['FTP remove: EISDIR (21)', 'errNotEmpty'],
    ['FTP mkdir: EINVAL (22)', 'errInvalidName'],
    ['FTP mkdir: ENAMETOOLONG (36)', 'errInvalidName'],
    ['FTP read: Fail (code 1)', 'errFailed'],
    // First match wins: a canceled request that also timed out reads as canceled.
    ['canceled after timeout', 'errCanceled'],
  ])('%j -> %s', (text, key) => {
    expect(userMessageKey(new Error(text))).toBe(`mavftp.${key}`)
  })
})

describe('sorting', () => {
  const list = [file('b10.log', 5), file('B2.txt', 300), dir('zeta'), file('écho.bin', 40), dir('Alpha'), file('a1', 7)]
  const namesBy = (key, order) => {
    store.entries = list
    store.sortKey = key
    store.sortOrder = order
    return store.sortedEntries.map((e) => e.name)
  }

  it.each([
    ['name', 'asc', ['Alpha', 'zeta', 'a1', 'B2.txt', 'b10.log', 'écho.bin']],
    ['name', 'desc', ['zeta', 'Alpha', 'écho.bin', 'b10.log', 'B2.txt', 'a1']],
    // Equal keys keep the vehicle's order.
    ['size', 'asc', ['zeta', 'Alpha', 'b10.log', 'a1', 'écho.bin', 'B2.txt']],
    ['size', 'desc', ['zeta', 'Alpha', 'B2.txt', 'écho.bin', 'a1', 'b10.log']],
    ['type', 'asc', ['zeta', 'Alpha', 'a1', 'écho.bin', 'b10.log', 'B2.txt']],
    ['type', 'desc', ['zeta', 'Alpha', 'B2.txt', 'b10.log', 'écho.bin', 'a1']],
  ])('by %s %s, directories first', (key, order, expected) => {
    expect(namesBy(key, order)).toEqual(expected)
  })

  it('setSort toggles the order of the active key and starts a new key ascending', () => {
    store.setSort('name')
    expect([store.sortKey, store.sortOrder]).toEqual(['name', 'desc'])
    store.setSort('size')
    expect([store.sortKey, store.sortOrder]).toEqual(['size', 'asc'])
    store.setSort('size')
    expect([store.sortKey, store.sortOrder]).toEqual(['size', 'desc'])
  })
})

describe('listing and the tree', () => {
  it('creates and registers one client and resets its sessions once, even when that reset fails', async () => {
    useVehicle({ listings: { '/': [dir('APM')], '/APM': [] } })
    ftp._resetSessions.mockImplementationOnce(async () => {
      ftp.calls.push(['reset'])
      throw new Error('FTP: timeout opcode 2')
    })
    await store.openPath('/')
    await store.openPath('/APM')
    await store.expandNode(store.treeRoots[1])
    expect(fakes.service.createBrowserFtp).toHaveBeenCalledTimes(1)
    expect(fakes.service.setFtpBrowser).toHaveBeenCalledWith(ftp)
    expect(ftp.calls.map(([op]) => op)).toEqual(['reset', 'list', 'list', 'list'])
  })

  it('shows the label while listing and fills list, selection and tree after', async () => {
    useVehicle({ listings: { '/': [dir('APM'), file('a.txt', 3), dir('.'), dir('..')] } })
    const release = ftp.hold('list')
    store.selection.add('old')
    const opened = store.openPath('/')
    expect([store.loading, store.listingPath]).toEqual([true, '/'])
    release()
    await opened
    expect([store.loading, store.listingPath, store.selectedPath]).toEqual([false, '', '/'])
    expect(store.entries.map((e) => e.name)).toEqual(['APM', 'a.txt', '.', '..'])
    expect(store.selection.size).toBe(0)
    const root = store.treeRoots[0]
    expect(root).toMatchObject({ loaded: true, expanded: true })
    expect(root.children.map((c) => [c.path, c.label])).toEqual([['/APM', 'APM']])
  })

  it('shows an empty "/" without children when the vehicle has no file system', async () => {
    useVehicle({ listings: {} })
    await store.openPath('/')
    expect(store.entries).toEqual([])
    expect(store.treeRoots[0]).toMatchObject({ loaded: true, expanded: true, children: [] })
    expect(console.error).toHaveBeenCalledWith('[MavFtp] list failed:', '/', 'FTP list: directory not found — /')
    expect(store.loading).toBe(false)
  })

  it('keeps the child nodes a new listing of the directory still has', async () => {
    const listings = { '/': [dir('APM'), dir('old')], '/APM': [dir('LOGS')] }
    useVehicle({ listings })
    await store.openPath('/')
    await store.expandNode(store.treeRoots[0].children[0])
    const apm = store.treeRoots[0].children[0]
    listings['/'] = [dir('APM'), dir('new')]
    await store.refresh()
    expect(store.treeRoots[0].children.map((c) => c.path)).toEqual(['/APM', '/new'])
    expect(store.treeRoots[0].children[0]).toBe(apm)
    expect(apm.children.map((c) => c.path)).toEqual(['/APM/LOGS'])
  })

  it('adds a directory opened directly as a node under its parent node, when there is one', async () => {
    useVehicle({ listings: { '/': [dir('APM')], '/APM/LOGS': [dir('2024')], '/X/Y': [] } })
    await store.openPath('/')
    await store.openPath('/APM/LOGS')
    const logs = store.treeRoots[0].children[0].children[0]
    expect(logs).toMatchObject({ path: '/APM/LOGS', label: 'LOGS', loaded: true, expanded: true })
    expect(logs.children.map((c) => c.path)).toEqual(['/APM/LOGS/2024'])
    await store.openPath('/X/Y')
    expect(store.treeRoots[0].children.map((c) => c.path)).toEqual(['/APM'])
    expect(store.selectedPath).toBe('/X/Y')
  })

  it('expands a node once, then only toggles it; a failure leaves it loaded, expanded and empty', async () => {
    useVehicle({ listings: { '@SYS': [dir('tasks'), file('uavcan.bin')] } })
    const sys = store.treeRoots[1]
    const release = ftp.hold('list')
    const expanding = store.expandNode(sys)
    expect(sys.loading).toBe(true)
    await store.expandNode(sys) // ignored while loading
    release()
    await expanding
    expect(sys).toMatchObject({ loaded: true, expanded: true, loading: false })
    expect(sys.children.map((c) => c.path)).toEqual(['@SYS/tasks'])
    await store.expandNode(sys)
    expect(sys.expanded).toBe(false)
    expect(opsOf('list')).toHaveLength(1)

    const root = store.treeRoots[0]
    await store.expandNode(root)
    expect(root).toMatchObject({ loaded: true, expanded: true, children: [] })
    expect(console.error).toHaveBeenCalledWith('[MavFtp] tree expand failed:', '/', expect.stringContaining('not found'))
  })

  it('refresh lists the selected directory again', async () => {
    useVehicle({ listings: { '/': [file('a')] } })
    await store.openPath('/')
    await store.refresh()
    expect(opsOf('list')).toEqual([['list', '/'], ['list', '/']])
  })
})

describe('operation chain', () => {
  it('runs operations strictly one after another, each caller getting its own outcome', async () => {
    useVehicle({ listings: { '/': [file('a.bin', 1)] }, files: { '/a.bin': bytes('A') }, crcs: {} })
    await store.openPath('/')
    ftp.calls.length = 0
    const release = ftp.hold('get')
    const first = store.downloadEntry(store.entries[0])
    const second = store.computeCRC32(store.entries[0])
    const third = store.downloadEntry(store.entries[0], { returnData: true })
    await new Promise((r) => setTimeout(r, 0))
    expect(ftp.calls.map(([op]) => op)).toEqual(['get'])
    release()
    await expect(first).resolves.toEqual(bytes('A'))
    await expect(second).rejects.toThrow('FileNotFound')
    await expect(third).resolves.toEqual(bytes('A'))
    expect(ftp.calls.map(([op]) => op)).toEqual(['get', 'crc', 'get'])
  })
})

describe('downloads', () => {
  it('tracks a transfer from pending to completed and saves the bytes under the entry name', async () => {
    useVehicle({ listings: { '/APM': [file('log.bin', 2)] }, files: { '/APM/log.bin': bytes('hi') } })
    await store.openPath('/APM')
    const release = ftp.hold('get')
    const done = store.downloadEntry(store.entries[0], { burst: false })
    expect(store.transfers[0]).toMatchObject({ id: 1, type: 'download', path: '/APM/log.bin', localName: 'log.bin', size: 2, burst: false, status: 'pending' })
    await new Promise((r) => setTimeout(r, 0))
    expect(store.transfers[0].status).toBe('running')
    release()
    await expect(done).resolves.toEqual(bytes('hi'))
    expect(store.transfers[0]).toMatchObject({ status: 'completed', progress: 100 })
    expect(opsOf('get')).toEqual([['get', '/APM/log.bin', false]])
    const [blob, name] = fakes.downloadFile.mock.calls[0]
    expect(name).toBe('log.bin')
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(bytes('hi'))
    expect(ftp.onProgress).toBeNull()
  })

  it('proposes only a bare, safe file name when the vehicle lists a path-like name', async () => {
    useVehicle({ listings: { '/': [file('../../.bashrc', 1)] }, files: { '/../../.bashrc': bytes('x') } })
    await store.openPath('/')
    await store.downloadEntry(store.entries[0])
    expect(opsOf('get')[0][1]).toBe('/../../.bashrc')
    expect(fakes.downloadFile.mock.calls[0][1]).toBe('bashrc')
  })

  it('does not save with returnData, and a preview reads in bursts under its own name', async () => {
    useVehicle({ listings: { '/': [file('a.txt', 1)] }, files: { '/a.txt': bytes('a') } })
    await store.openPath('/')
    await store.downloadEntry(store.entries[0], { returnData: true, burst: false })
    await expect(store.previewEntry(store.entries[0])).resolves.toEqual(bytes('a'))
    expect(fakes.downloadFile).not.toHaveBeenCalled()
    expect(store.transfers[0]).toMatchObject({ localName: 'a.txt (preview)', burst: true, status: 'completed' })
    expect(opsOf('get').map(([, , burst]) => burst)).toEqual([false, true])
  })

  it('retries a missing doubled-type-letter name without that letter and keeps the corrected name', async () => {
    useVehicle({ listings: { '/': [file('FFoo.bin', 3), file('Sx', 1), file('Bar', 1)] }, files: { '/Foo.bin': bytes('foo') } })
    await store.openPath('/')
    const [foo, sx, bar] = store.entries
    await expect(store.downloadEntry(foo)).resolves.toEqual(bytes('foo'))
    expect(foo.name).toBe('Foo.bin')
    expect(fakes.downloadFile.mock.calls[0][1]).toBe('Foo.bin')
    // "Sx" is retried as "x" (missing too); "Bar" does not start with a type letter.
    await expect(store.downloadEntry(sx)).rejects.toThrow('not found — /x')
    expect(sx.name).toBe('Sx')
    await expect(store.downloadEntry(bar)).rejects.toThrow('not found — /Bar')
    expect(opsOf('get').map(([, path]) => path)).toEqual(['/FFoo.bin', '/Foo.bin', '/Sx', '/x', '/Bar'])
  })

  it('marks a failed download with the error and passes the error on', async () => {
    useVehicle({ listings: { '/': [file('gone.bin', 1)] } })
    await store.openPath('/')
    await expect(store.downloadEntry(store.entries[0])).rejects.toThrow('file not found')
    expect(store.transfers[0]).toMatchObject({ status: 'failed', err: 'FTP open: file not found — /gone.bin' })
    expect(ftp.onProgress).toBeNull()
  })

  it('does nothing for a directory', async () => {
    await expect(store.downloadEntry(dir('APM'))).resolves.toBeUndefined()
    expect(store.transfers).toEqual([])
  })

  it('cancels the running download, resets the sessions and works again afterwards', async () => {
    useVehicle({ listings: { '/': [file('big.bin', 9)] }, files: { '/big.bin': bytes('ok') } })
    await store.openPath('/')
    ftp.hold('get')
    const running = store.downloadEntry(store.entries[0])
    await new Promise((r) => setTimeout(r, 0))
    const reset = store.cancelTransfer(store.transfers[0].id)
    await expect(running).rejects.toThrow('FTP: canceled')
    expect(store.transfers[0]).toMatchObject({ status: 'failed', err: 'FTP: canceled' })
    await expect(reset).resolves.toBe(true)
    await expect(store.downloadEntry(store.entries[0])).resolves.toEqual(bytes('ok'))
    expect(ftp.calls.map(([op]) => op).slice(-3)).toEqual(['get', 'resetPublic', 'get'])
  })

  it('cancels only a running transfer', async () => {
    useVehicle({ listings: { '/': [file('a', 1)] }, files: { '/a': bytes('a') } })
    await store.openPath('/')
    await store.downloadEntry(store.entries[0])
    await expect(store.cancelTransfer(store.transfers[0].id)).resolves.toBe(false)
    expect(ftp.cancel).not.toHaveBeenCalled()
  })
})

describe('uploads', () => {
  // crc32("abc") of the vehicle's CRC variant.
  const ABC_CRC = 0xca6598d0

  it.each([
    ['matching', ABC_CRC, 'completed', 'CRC OK 0xCA6598D0', ''],
    ['differing', 0x1234, 'failed', 'CRC32…', 'CRC mismatch — local 0xCA6598D0 vs remote 0x1234'],
  ])('checks the vehicle CRC of an upload: %s', async (_, remoteCrc, status, speed, err) => {
    useVehicle({ listings: { '/APM': [] }, crcs: { '/APM/abc.txt': remoteCrc } })
    await store.openPath('/APM')
    const done = store.uploadFile(localFile('abc.txt', 'abc'))
    expect(store.transfers[0]).toMatchObject({ type: 'upload', path: '/APM/abc.txt', localName: 'abc.txt', size: 3, verifyCrc: true })
    if (err) await expect(done).rejects.toThrow(err)
    else await expect(done).resolves.toBe(true)
    expect(store.transfers[0]).toMatchObject({ status, speed, err, progress: 100 })
  })

  it('uploads without a check into the given directory, "/" when there is none', async () => {
    await store.uploadFile(localFile('a.txt', 'abc'), '@SYS', false)
    await store.uploadFile(localFile('b.txt', 'abc'), '', false)
    expect(opsOf('upload')).toEqual([['upload', '@SYS/a.txt'], ['upload', '/b.txt']])
    expect(opsOf('crc')).toEqual([])
    expect(store.transfers.map((t) => [t.status, t.speed])).toEqual([['completed', '1.0 KB/s'], ['completed', '1.0 KB/s']])
  })
})

describe('changes to the file system', () => {
  it.each([
    ['mkdir', (s) => s.mkdir('new_folder'), ['mkdir', '/APM/new_folder']],
    ['remove a file', (s) => s.removeEntry(file('a.bin')), ['remove', '/APM/a.bin']],
    ['remove a directory', (s) => s.removeEntry(dir('LOGS')), ['rmdir', '/APM/LOGS']],
    ['rename', (s) => s.rename(file('a.bin'), 'b.bin'), ['rename', '/APM/a.bin', '/APM/b.bin']],
  ])('%s runs and then lists the directory again', async (_, act, call) => {
    useVehicle({ listings: { '/APM': [] } })
    await store.openPath('/APM')
    ftp.calls.length = 0
    await act(store)
    expect(ftp.calls).toEqual([call, ['list', '/APM']])
  })

  it('computeCRC32 returns the vehicle CRC as an unsigned number', async () => {
    useVehicle({ listings: { '/': [] }, crcs: { '/a': -1 } })
    await store.openPath('/')
    await expect(store.computeCRC32(file('a'))).resolves.toBe(0xffffffff)
  })
})

describe('selection and transfers list', () => {
  it('toggles, selects all and clears', async () => {
    useVehicle({ listings: { '/': [file('a'), file('b')] } })
    await store.openPath('/')
    store.toggleSelect('a')
    store.toggleSelect('b')
    store.toggleSelect('a')
    expect([...store.selection]).toEqual(['b'])
    store.selectAll()
    expect([...store.selection].sort()).toEqual(['a', 'b'])
    store.clearSelection()
    expect(store.selection.size).toBe(0)
  })

  it('clearCompleted keeps only running and pending transfers', async () => {
    useVehicle({ listings: { '/': [file('a', 1), file('b', 1)] }, files: { '/a': bytes('a'), '/b': bytes('b') } })
    await store.openPath('/')
    await store.downloadEntry(store.entries[0])
    await store.downloadEntry(file('missing')).catch(() => {})
    const release = ftp.hold('get')
    const running = store.downloadEntry(store.entries[1])
    const pending = store.downloadEntry(store.entries[0])
    await new Promise((r) => setTimeout(r, 0))
    store.clearCompleted()
    expect(store.transfers.map((t) => t.status)).toEqual(['pending', 'running'])
    release()
    await Promise.all([running, pending])
  })
})

describe('dispose', () => {
  it('detaches and destroys the client and returns every member to its initial state', async () => {
    useVehicle({ listings: { '/': [dir('APM'), file('a', 1)] }, files: { '/a': bytes('a') } })
    await store.openPath('/')
    await store.downloadEntry(store.entries[1])
    store.toggleSelect('a')
    store.setSort('size')
    store.dispose()
    expect(ftp.destroy).toHaveBeenCalled()
    expect(fakes.service.setFtpBrowser).toHaveBeenLastCalledWith(null)
    expect({
      selectedPath: store.selectedPath, entries: store.entries, selection: store.selection.size, transfers: store.transfers,
      sort: [store.sortKey, store.sortOrder], loading: store.loading, label: store.listingPath,
    }).toEqual({ selectedPath: '', entries: [], selection: 0, transfers: [], sort: ['name', 'asc'], loading: false, label: '' })
    expect(store.treeRoots.map((n) => [n.path, n.loaded, n.expanded, n.children.length])).toEqual([['/', false, false, 0], ['@SYS', false, false, 0]])
  })

  it('lets neither a listing in flight nor queued work touch the state or revive the client', async () => {
    useVehicle({ listings: { '/': [file('a', 1)] }, files: { '/a': bytes('a') } })
    await store.openPath('/')
    const release = ftp.hold('list')
    const listing = store.refresh()
    const queued = store.downloadEntry(store.entries[0])
    await new Promise((r) => setTimeout(r, 0))
    store.dispose()
    release()
    await listing.catch(() => {})
    await expect(queued).rejects.toThrow('FTP: canceled')
    expect([store.selectedPath, store.entries, store.transfers]).toEqual(['', [], []])
    expect(fakes.service.createBrowserFtp).toHaveBeenCalledTimes(1)
    expect(opsOf('get')).toEqual([])
  })

  it('starts afresh with a new client and transfer ids from 1', async () => {
    await store.openPath('/')
    await store.uploadFile(localFile('a', 'a'), '/', false)
    store.dispose()
    const first = ftp
    useVehicle({ listings: { '/': [] } })
    await store.openPath('/')
    await store.uploadFile(localFile('b', 'b'), '/', false)
    expect(ftp).not.toBe(first)
    expect(store.transfers[0].id).toBe(1)
    expect(ftp.calls[0]).toEqual(['reset'])
  })
})
