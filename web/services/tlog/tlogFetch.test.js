// @vitest-environment node
import { describe, expect, it, vi } from 'vitest'
import { GONE_MESSAGE, fetchParkedBytes } from './tlogFetch.js'

const ADDRESS = 'pellan://localhost/__bytes/0123456789abcdef0123456789abcdef'

// A body that arrives in the given pieces, with the length header the back end sends (or none).
function answer(pieces, length = pieces.reduce((n, p) => n + p.length, 0)) {
  const body = new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(Uint8Array.from(piece))
      controller.close()
    },
  })
  const headers = length === null ? {} : { 'Content-Length': String(length) }
  return new Response(body, { status: 200, headers })
}

describe('fetchParkedBytes', () => {
  it.each([
    ['pieces that fill the announced length', [[1, 2, 3], [4], [5, 6]], undefined],
    ['no length header', [[1, 2, 3], [4], [5, 6]], null],
    ['fewer bytes than announced', [[1, 2], [3, 4, 5, 6]], 10],
    ['more bytes than announced', [[1, 2, 3, 4], [5, 6]], 3],
  ])('gives exactly the bytes sent for %s', async (_, pieces, length) => {
    const fetch = vi.fn(async () => answer(pieces, length))
    const buffer = await fetchParkedBytes(ADDRESS, { fetch })
    expect(fetch).toHaveBeenCalledWith(ADDRESS)
    expect(buffer).toBeInstanceOf(ArrayBuffer)
    expect([...new Uint8Array(buffer)]).toEqual([1, 2, 3, 4, 5, 6])
  })

  it('gives an empty buffer for a file of no bytes', async () => {
    const buffer = await fetchParkedBytes(ADDRESS, { fetch: async () => answer([]) })
    expect(buffer.byteLength).toBe(0)
  })

  it.each([
    ['an answer already fetched or dropped', async () => new Response('no such answer', { status: 404 }), GONE_MESSAGE],
    ['a failed fetch', async () => { throw new TypeError('Load failed') }, 'IPC request failed: Load failed'],
  ])('rejects %s with a readable text', async (_, fetch, message) => {
    await expect(fetchParkedBytes(ADDRESS, { fetch })).rejects.toThrow(message)
  })
})
