// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { buildTlog } from '../../tests/peers/vehicle/tlog.mjs'

describe('tlogParser worker', () => {
  const posted = []
  beforeAll(async () => {
    vi.stubGlobal('self', { postMessage: (data, transfer) => posted.push({ data, transfer }) })
    await import('./tlogParser.worker.js')
  })
  beforeEach(() => { posted.length = 0 })
  afterAll(() => vi.unstubAllGlobals())

  it('answers a parse with rising progress, then the result with the file buffer and columns transferred', () => {
    const { bytes, manifest } = buildTlog({ seed: 1, durationS: 20 })
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)
    self.onmessage({ data: { command: 'parse', buffer } })
    const progress = posted.filter((m) => m.data.type === 'progress').map((m) => m.data.percent)
    expect(progress.at(-1)).toBe(100)
    const done = posted.at(-1)
    expect(done.data.type).toBe('done')
    expect(done.data.result.totalPackets).toBe(manifest.frames)
    expect(done.transfer).toContain(buffer)
    expect(done.transfer).toContain(done.data.result.times.buffer)
    for (const column of done.data.result.offsets) expect(done.transfer).toContain(column.buffer)
  })

  describe('a stored log, fetched by the worker from its address', () => {
    const address = 'pellan://localhost/__bytes/00ff'
    const { bytes, manifest } = buildTlog({ seed: 2, durationS: 10 })
    afterEach(() => vi.restoreAllMocks())

    it.each([
      ['the log', () => new Response(bytes), (last) => {
        expect(last.data.type).toBe('done')
        expect(last.data.result.totalPackets).toBe(manifest.frames)
        expect(last.transfer).toContain(last.data.result.buffer)
      }],
      ['a file of no bytes', () => new Response(new Uint8Array(0)), (last) => expect(last.data).toEqual({ type: 'empty' })],
      ['an answer that is gone', () => new Response('no such answer', { status: 404 }),
        (last) => expect(last.data).toEqual({ type: 'error', message: 'IPC request failed: the answer was gone' })],
    ])('answers %s', async (_, respond, check) => {
      const fetch = vi.fn(async () => respond())
      vi.stubGlobal('fetch', fetch)
      vi.spyOn(console, 'error').mockImplementation(() => {})
      await self.onmessage({ data: { command: 'parse', address } })
      expect(fetch).toHaveBeenCalledWith(address)
      check(posted.at(-1))
    })
  })
})
