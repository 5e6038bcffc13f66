import { describe, expect, it, vi } from 'vitest'
import { CANCELLED_MESSAGE } from '../../services/tlog/tlogParseClient.js'
import { createLogLoader } from './logLoader.js'

const bytes = (n) => new Uint8Array(n).fill(1)
const quiet = { error: vi.fn() }

function loaderWith(parse) {
  const state = { name: '', result: null, parsing: false, progress: 0, failure: null }
  return { state, loader: createLogLoader(state, { parse, log: quiet }) }
}

describe('opening a log', () => {
  it('shows the new name only together with its result', async () => {
    let finish
    const { state, loader } = loaderWith((buffer, { onProgress }) => {
      onProgress(40)
      return new Promise((r) => { finish = () => r({ size: buffer.byteLength }) })
    })
    const opening = loader.open('b.tlog', async () => bytes(12))
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'))
    expect(state).toMatchObject({ name: '', result: null, parsing: true, progress: 40 })
    finish()
    expect(await opening).toBe('loaded')
    expect(state).toMatchObject({ name: 'b.tlog', result: { size: 12 }, parsing: false, failure: null })
  })

  it.each([
    ['a parse error', () => Promise.reject(new Error('bad magic')), async () => bytes(12), 'bad magic'],
    ['a refused read', () => Promise.resolve({}), () => Promise.reject('not a log of the folder'), 'not a log of the folder'],
  ])('keeps the previous log and its name after %s, and says which file failed', async (_, parse, read, reason) => {
    const { state, loader } = loaderWith(async () => ({ first: true }))
    await loader.open('a.tlog', async () => bytes(12))
    const second = createLogLoader(state, { parse, log: quiet })
    expect(await second.open('b.tlog', read)).toBe('failed')
    expect(state).toMatchObject({ name: 'a.tlog', result: { first: true }, parsing: false, failure: { name: 'b.tlog', reason } })
  })

  it('ignores an empty read and a cancelled parse without a notice', async () => {
    const { state, loader } = loaderWith(() => Promise.reject(new Error(CANCELLED_MESSAGE)))
    expect(await loader.open('empty.tlog', async () => new Uint8Array(0))).toBe('empty')
    expect(await loader.open('c.tlog', async () => bytes(12))).toBe('cancelled')
    expect(state).toMatchObject({ name: '', failure: null, parsing: false })
  })

  it('lets the newer of two opens win, whichever finishes first', async () => {
    const resolvers = []
    const { state, loader } = loaderWith(() => new Promise((r) => resolvers.push(r)))
    const first = loader.open('old.tlog', async () => bytes(12))
    await vi.waitFor(() => expect(resolvers).toHaveLength(1))
    const second = loader.open('new.tlog', async () => bytes(12))
    await vi.waitFor(() => expect(resolvers).toHaveLength(2))
    resolvers[1]({ id: 'new' })
    resolvers[0]({ id: 'old' })
    expect([await first, await second]).toEqual(['superseded', 'loaded'])
    expect(state).toMatchObject({ name: 'new.tlog', result: { id: 'new' } })
  })

  it.each([
    ['shows what the worker made of them', { packets: 5 }, 'loaded'],
    ['ignores a file of no bytes', null, 'empty'],
  ])('passes the address of parked bytes to the worker untouched and %s', async (_, result, outcome) => {
    const parse = vi.fn(async () => result)
    const { state, loader } = loaderWith(parse)
    const source = { address: 'pellan://localhost/__bytes/00ff' }
    expect(await loader.open('stored.tlog', async () => source)).toBe(outcome)
    expect(parse.mock.calls[0][0]).toBe(source)
    expect(state).toMatchObject({ name: result ? 'stored.tlog' : '', result, parsing: false, failure: null })
  })

  it('hands the worker exactly the file\'s bytes when they sit inside a larger buffer', async () => {
    const parse = vi.fn(async () => ({}))
    const { loader } = loaderWith(parse)
    const big = new Uint8Array(100)
    big.set([9, 8, 7], 10)
    await loader.open('part.tlog', async () => big.subarray(10, 13))
    expect([...new Uint8Array(parse.mock.calls[0][0])]).toEqual([9, 8, 7])
  })
})
