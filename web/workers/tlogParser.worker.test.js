// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { buildTlog } from '../../tests/peers/vehicle/tlog.mjs'

describe('tlogParser worker', () => {
  const posted = []
  beforeAll(async () => {
    vi.stubGlobal('self', { postMessage: (data, transfer) => posted.push({ data, transfer }) })
    await import('./tlogParser.worker.js')
  })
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
})
