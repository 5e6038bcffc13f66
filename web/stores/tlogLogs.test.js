import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useTlogLogsStore } from './tlogLogs.js'

// The back end's log folder: `files` is what it holds; each command can be made to fail.
const folder = vi.hoisted(() => ({ api: null }))
vi.mock('../services/desktopAPI.js', () => ({ get desktopAPI() { return folder.api } }))

const FOLDER = '/home/pilot/.local/share/com.orvane.pellan/tlogs'
const entry = (name) => ({ name, path: `${FOLDER}/${name}`, size: 2048, mtime: 1767225600 })

function fakeFolder(names) {
  let files = names.map(entry)
  return {
    isDesktop: true,
    tlogList: vi.fn(async () => files.map((file) => ({ ...file }))),
    tlogRename: vi.fn(async (path, text) => {
      const name = `${text}.tlog`
      files = files.map((file) => (file.path === path ? entry(name) : file))
      return `${FOLDER}/${name}`
    }),
    tlogDelete: vi.fn(async (path) => {
      files = files.filter((file) => file.path !== path)
    }),
  }
}

const names = (store) => store.logs.map((file) => file.name)

beforeEach(() => {
  setActivePinia(createPinia())
  folder.api = fakeFolder(['a.tlog', 'b.tlog'])
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
})

describe('the list', () => {
  it('shows the folder, loading while the back end answers', async () => {
    const store = useTlogLogsStore()
    const refreshing = store.refresh()
    expect(store.loading).toBe(true)
    await refreshing
    expect([names(store), store.loading]).toEqual([['a.tlog', 'b.tlog'], false])
  })

  it.each([
    ['no answer', (api) => api.tlogList.mockResolvedValueOnce(null), []],
    ['a refusal', (api) => api.tlogList.mockRejectedValueOnce(new Error('Permission denied')), ['a.tlog', 'b.tlog']],
  ])('after %s shows %j', async (_, answer, shown) => {
    const store = useTlogLogsStore()
    await store.refresh()
    answer(folder.api)
    await store.refresh()
    expect([names(store), store.loading]).toEqual([shown, false])
  })

  it('asks nothing outside the desktop', async () => {
    folder.api.isDesktop = false
    const store = useTlogLogsStore()
    await store.refresh()
    expect([folder.api.tlogList.mock.calls.length, store.logs]).toEqual([0, []])
  })
})

describe('rename and delete', () => {
  it.each([
    ['renames', (store, file) => store.rename(file, 'first flight'), 'first flight.tlog', ['first flight.tlog', 'b.tlog']],
    ['deletes', (store, file) => store.remove(file), true, ['b.tlog']],
  ])('%s the file and lists the folder anew', async (_, act, answer, listed) => {
    const store = useTlogLogsStore()
    await store.refresh()
    expect(await act(store, store.logs[0])).toBe(answer)
    expect(names(store)).toEqual(listed)
  })

  const refuse = (command) => (api) => api[command].mockRejectedValueOnce(new Error('Read-only file system'))
  it.each([
    ['a refused rename', refuse('tlogRename'), (store, file) => store.rename(file, 'x'), null],
    ['a rename without a path', (api) => api.tlogRename.mockResolvedValueOnce(undefined), (store, file) => store.rename(file, 'x'), null],
    ['a refused delete', refuse('tlogDelete'), (store, file) => store.remove(file), false],
  ])('%s answers %j and still lists the folder anew', async (_, arrange, act, answer) => {
    const store = useTlogLogsStore()
    await store.refresh()
    arrange(folder.api)
    folder.api.tlogList.mockClear()
    expect(await act(store, store.logs[0])).toBe(answer)
    expect(folder.api.tlogList).toHaveBeenCalledTimes(1)
  })
})
