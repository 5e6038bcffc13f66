// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { dataflashBytes } from '../../tests/peers/vehicle/dataflash.mjs'

describe('logParser worker', () => {
  const posted = []
  let fileSlices
  beforeAll(async () => {
    vi.stubGlobal('self', { postMessage: (data, transfer) => posted.push({ data, transfer }) })
    ;({ fileSlices } = await import('./logParser.worker.js'))
  })
  beforeEach(() => { posted.length = 0 })
  afterAll(() => vi.unstubAllGlobals())

  const { bytes, manifest } = dataflashBytes({ seconds: 5, seed: 2 })
  const buffer = () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)

  it.each([
    ['a buffer', () => ({ command: 'parse', buffer: buffer() })],
    ['a file, read in slices', () => ({ command: 'parse', file: new Blob([bytes]) })],
  ])('answers the parse of %s with rising progress, then the result, its columns transferred', async (_, data) => {
    await self.onmessage({ data: data() })
    const progress = posted.filter((m) => m.data.type === 'progress').map((m) => m.data.percent)
    expect(progress.at(-1)).toBe(100)
    const done = posted.at(-1)
    expect(done.data.type).toBe('done')
    const { messages, metadata } = done.data.result
    expect(metadata.totalMessages).toBe(Object.values(manifest.counts).reduce((a, b) => a + b, 0))
    expect(done.transfer).toContain(messages.IMU.TimeUS.buffer)
    expect(done.transfer).toContain(messages.ATT.Roll.buffer)
  })

  it('reads a file in slices of the size asked, the last one shorter', async () => {
    const sizes = []
    for await (const slice of fileSlices(new Blob([new Uint8Array(10)]), 4)) sizes.push(slice.length)
    expect(sizes).toEqual([4, 4, 2])
  })

  it('answers a failure with its message and ignores other commands', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await self.onmessage({ data: { command: 'parse' } })
    expect(posted.at(-1).data.type).toBe('error')
    expect(posted.at(-1).data.message).toBe('A log is an ArrayBuffer or a view of one')
    posted.length = 0
    await self.onmessage({ data: { command: 'other', buffer: buffer() } })
    expect(posted).toEqual([])
  })
})
